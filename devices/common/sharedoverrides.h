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

// The one-channel initial settings, before the base step: the default
// sampling rate (not queued), then the digital offset compensation off on
// every channel (queued where the device offers it for all channels; its
// answer is not looked at), then the base initialisation.
void initializeOneChannelDevice(MessageDispatcher &device);

// The front-end reset denoiser window. Inputs: the selected sampling rate
// index r, the selected range index c of current channel 0, the selected real
// rate f and oversampling ratio k; n = round(f / 50 kHz) x k.
// Range-dependent form: r <= 2 bypassed; r == 3 gives 2k samples below the
// range threshold and is bypassed at or above it; a faster rate gives n x 128
// samples below the threshold, n x 32 at or above it; alpha is 2/258 below the
// threshold, 2/1026 at or above it.
// Rate-only form: r at most the threshold is bypassed, a faster rate gives
// n x 32 samples; alpha is always 2/1026.
// The thresholds are table indexes of the boards, not rates or currents.
enum class DenoiserForm_t { RangeDependent, RateOnly };
struct DenoiserRule_t {
    DenoiserForm_t form;
    uint16_t threshold;
};
constexpr DenoiserRule_t fourChannelDenoiser{DenoiserForm_t::RangeDependent, 3};

RawDataFilterWindow_t denoiserWindow(const DenoiserRule_t &rule, uint16_t samplingRateIdx, uint16_t channel0RangeIdx,
                                     const Measurement_t &samplingRate, uint16_t oversamplingRatio);
// The same window from the selections of a definition.
RawDataFilterWindow_t denoiserWindow(const DenoiserRule_t &rule, const DeviceDefinition_t &definition);

// The window of the four-channel boards: the range-dependent form, threshold 3.
inline RawDataFilterWindow_t fourChannelDenoiserWindow(uint16_t samplingRateIdx, uint16_t channel0RangeIdx,
                                                       const Measurement_t &samplingRate, uint16_t oversamplingRatio) {
    return denoiserWindow(fourChannelDenoiser, samplingRateIdx, channel0RangeIdx, samplingRate, oversamplingRatio);
}
inline RawDataFilterWindow_t fourChannelDenoiserWindow(const DeviceDefinition_t &definition) {
    return denoiserWindow(fourChannelDenoiser, definition);
}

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

// The value coders of a voltage reference whose zero point the device
// EEPROM calibrates: one 16-bit offset-binary coder per reference range, all
// on the field at `byte`, bit 0. The calibration word counts steps of range 0
// (0.0625 mV on the known boards); with c that many millivolts, range 0 starts
// at -(zeroMv + c) and range i at that times step i / step 0. Each coder
// spans exactly its field (minimum + 65535 steps), so no value wraps round
// whatever the word. The sixteen-channel boards put the zero at 1650 mV.
void buildCalibratedVoltageReferenceCoders(DeviceDefinition_t &definition, int16_t calibrationWord, uint16_t byte,
                                           double zeroMv = 1650.0);

// The set-point limits of the partner temperature controller, in degrees Celsius.
ErrorCodes_t reportTemperatureControllerRange(int32_t minLimit, int32_t maxLimit, int32_t &minTemperature,
                                              int32_t &maxTemperature);

} // namespace vx4CommLib

#endif
