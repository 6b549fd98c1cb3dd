#ifndef VX4_DEVICES_COMMON_SHAREDOVERRIDES_H
#define VX4_DEVICES_COMMON_SHAREDOVERRIDES_H

#include "devicelib/devicedefinition.h"
#include "devicelib/dispatchertypes.h"
#include "devicelib/errorcodes.h"
#include "devicelib/measurement.h"

#include <cstdint>
#include <vector>

// Bodies of virtual operations that device classes of several families
// override with the same code. Each class keeps a one-line override that
// hands itself (its definition, or the dispatcher) to the body.
namespace vx4CommLib {

class MessageDispatcher;

// The initial settings of a multi-channel device, before the base step:
// the default sampling rate (not queued), every channel selected as stimulus
// channel (queued), the digital offset compensation off on every channel
// (queued), every channel on (not queued), then the base initialisation,
// which writes the remaining defaults. A call answering 0x50000 (a feature
// the device does not offer) is skipped and the sequence goes on.
void initializeMultiChannelDevice(MessageDispatcher &device);

// The denoiser window of the four-channel boards: bypassed on the three
// slowest rate indexes, two samples per oversampling step on index 3 with a
// small range on channel 0, and 128 (small ranges) or 32 (range index 3 and
// above) samples per started 50 kHz of the rate above. The thresholds are
// table indexes of these boards, not rates or currents.
RawDataFilterWindow_t fourChannelDenoiserWindow(uint16_t samplingRateIdx, uint16_t channel0RangeIdx,
                                                const Measurement_t &samplingRate, uint16_t oversamplingRatio);
// The same window from the selections of a definition.
RawDataFilterWindow_t fourChannelDenoiserWindow(const DeviceDefinition_t &definition);

// The voltage offsets the device measured: channel i is the signed 16-bit
// count whose low byte is info register 2i and high byte 2i + 1, times `lsb`.
// A vector shorter than the channel count is lengthened first; registers
// beyond `registersNum` read as 0. Answers Success.
ErrorCodes_t readVoltageOffsetRegisters(const uint8_t *registers, uint32_t registersNum, uint16_t channelsNum,
                                        const Measurement_t &lsb, std::vector<Measurement_t> &offsets);
// The same offsets over the definition's registers, current channels and
// voltageOffsetLsb.
ErrorCodes_t voltageOffsetsFromRegisters(const InfoRegisters_t &registers, const DeviceDefinition_t &definition,
                                         std::vector<Measurement_t> &offsets);

// The set-point limits of the partner temperature controller, in degrees Celsius.
ErrorCodes_t reportTemperatureControllerRange(int32_t minLimit, int32_t maxLimit, int32_t &minTemperature,
                                              int32_t &maxTemperature);

} // namespace vx4CommLib

#endif
