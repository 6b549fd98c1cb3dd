#ifndef VX4_TESTS_SUPPORT_DEFINEDDEVICE_H
#define VX4_TESTS_SUPPORT_DEFINEDDEVICE_H

// The test and benchmark devices: a dispatcher made from a definition built
// as a value, and the small builders of the tables those definitions share.
// No GoogleTest here: the benchmarks link it too.

#include "devicelib/devicedefinition.h"
#include "devicelib/messagedispatcher.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vx4test {

using namespace vx4CommLib;

// Judges the protocol staged in `definition`: false, with the reason in
// `message`, when the device would refuse it.
using ProtocolCheck_t = std::function<bool(const DeviceDefinition_t &definition, std::string &message)>;

// A dispatcher of a definition built elsewhere. It parses the frame its
// definition names (legacyFrame), as every dispatcher does, and checks
// protocols with `protocolCheck`; without one every protocol is valid
// ("Valid protocol").
class DefinedDevice : public MessageDispatcher {
public:
    explicit DefinedDevice(DeviceDefinition_t definition, ProtocolCheck_t protocolCheck = {});

    bool checkProtocolValidity(std::string &message) override;

private:
    ProtocolCheck_t protocolCheck;
};

// 1 voltage, `currentChannels` current and `gpChannels` general-purpose
// channels, 16 rows per packet, both data channels on interface B, sync word
// 0x7FFF8000 (legacy frame: 0xFFFF0000), command start byte 0x80, one
// oversampling ratio of 1, and the framing derived from all that.
DeviceDefinition_t layoutDefinition(std::string deviceId, uint16_t currentChannels, uint16_t gpChannels,
                                    bool legacy = false);

// Ranges as the converters expect them: currents symmetric in 32767 steps,
// voltages of ±fullScale mV in 32768 steps, general-purpose words unsigned
// from min to max V in 65536 steps.
RangedMeasurement_t currentRange(double fullScale, int prefix);
RangedMeasurement_t millivoltRange(double fullScale);
RangedMeasurement_t gpRange(double min, double max);

// Each sets a table, its count and its defaults, then selects the defaults.
void setCurrentRanges(DeviceDefinition_t &definition, std::vector<RangedMeasurement_t> ranges,
                      std::vector<uint16_t> defaultIdx);
void setVoltageRanges(DeviceDefinition_t &definition, std::vector<RangedMeasurement_t> ranges, uint16_t defaultIdx = 0);
// One list of ranges per general-purpose channel.
void setGpRanges(DeviceDefinition_t &definition, std::vector<std::vector<RangedMeasurement_t>> ranges,
                 std::vector<uint16_t> defaultIdx);
// Nominal and real rates alike, in kHz; the sampling periods follow in µs.
void setSamplingRates(DeviceDefinition_t &definition, const std::vector<double> &ratesKHz, uint16_t defaultIdx = 0);
// Oversampling counts as implemented with more than one ratio.
void setOversamplingRatios(DeviceDefinition_t &definition, std::vector<uint16_t> ratios);

} // namespace vx4test

#endif
