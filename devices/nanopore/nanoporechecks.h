#ifndef VX4_DEVICES_NANOPORE_NANOPORECHECKS_H
#define VX4_DEVICES_NANOPORE_NANOPORECHECKS_H

#include "devicelib/devicedefinition.h"

#include <cstdint>
#include <string>

// The protocol checks of the nanopore readers.
namespace vx4CommLib {
namespace nanopore {

// The limits the reader's voltage messages quote for the selected voltage
// range: "[-700,700]" for range 0, "[-2000,2000]" for range 1 and "[-,]" for
// any other index (the check itself reads the range's check range).
const char *readerVoltageLimits(uint16_t voltageRangeIdx);

// The standard catalogue judged against the check range of the selected
// voltage range.
bool checkReaderProtocol(const DeviceDefinition_t &definition, std::string &message);
// The same with the catalogue with Slope (the Slope within [0, 1000] mV/ms).
bool checkSlopeReaderProtocol(const DeviceDefinition_t &definition, std::string &message);
// The two-channel readers: the standard catalogue with the fixed text
// "[-500,500]"; with `sinusoid`, protocol 8 ("Sinusoid") tests Vhold+Vpulse,
// Vhold-Vpulse and the frequency check range ("[0,35]Hz").
bool checkTwoChannelProtocol(const DeviceDefinition_t &definition, bool sinusoid, std::string &message);

} // namespace nanopore
} // namespace vx4CommLib

#endif
