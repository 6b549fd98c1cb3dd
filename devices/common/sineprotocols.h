#ifndef VX4_DEVICES_COMMON_SINEPROTOCOLS_H
#define VX4_DEVICES_COMMON_SINEPROTOCOLS_H

#include "devicelib/devicedefinition.h"
#include "devices/common/standardprotocols.h"

#include <cstdint>
#include <string>
#include <vector>

// The catalogue that adds a device-made sine to every standard protocol, its
// check and the parameters its triangular protocols derive. The four-channel
// sine-input board and the sixteen-channel sine board share it.
namespace vx4CommLib {

// Vsine follows the standard voltages; the one frequency is "Frequency".
constexpr uint16_t vSineIdx = 6;
constexpr uint16_t sineFrequencyIdx = 0;
// The frequency field counts 10 MHz / 2^32 steps in 14 bits.
constexpr double sineFrequencyStep = 1e7 / 4294967296.0;
constexpr double maxSineFrequency = 16383.0 * sineFrequencyStep;

// Protocols 0 to 7 as the standard ones, then each again with the sine
// (" + Sine", Vsine and the frequency added), at index + 8.
const std::vector<ProtocolEntry_t> &sineProtocolCatalog();
// The standard voltages within ±511 mV by 1 mV (Vamp too) and Vsine, default 100 mV.
std::vector<ProtocolPoolEntry_t> sineVoltagePool();
// The one "Frequency" entry: 0 to 16383 steps, default 10 Hz.
std::vector<ProtocolPoolEntry_t> sineFrequencyPool();

// Replaces a board's catalogue and pools by `catalog` over `voltages`, the
// standard times and counts and the one frequency (checked within 0 to 35
// Hz), keeping the coders of the fields that stay; the frequency field is
// 14 bits offset binary at `frequencyByte`.
void setSineProtocols(DeviceDefinition_t &definition, const std::vector<ProtocolEntry_t> &catalog,
                      std::vector<ProtocolPoolEntry_t> voltages, uint16_t frequencyByte);

// Protocols 0 to 7 by the standard ±500 mV check; protocol 8 + i by the
// voltage checks of protocol i with Vsine added and taken off in every
// combination, then protocol i's time and count checks; "Constant + Sine"
// also by the frequency check range.
bool checkSineProtocol(const DeviceDefinition_t &definition, std::string &message);

// Before "Triangular" (with or without sine) starts, as the cyclic
// voltammetry the device plays it as: Vfinal = Vhold + Vamp, Vinit = Vhold -
// Vamp, Thold = 0, Tramp = TPeriod / 2 and NR = 0, each encoded and staged.
// Other protocols keep their values.
void deriveTriangularAsCyclicVoltammetry(DeviceDefinition_t &definition);

} // namespace vx4CommLib

#endif
