/*
 * Holds the common bodies behind overrides of several device classes: start-up sequences, the
 * denoiser window, measured voltage offsets and calibrated voltage reference coders. The start-up
 * functions drive a dispatcher through its own operations and end in the base initialisation. The
 * others compute from a definition or from plain arguments; where both forms exist, the definition
 * form only picks the inputs and calls the plain one.
 */
#include "devices/common/sharedoverrides.h"

#include "devicelib/messagedispatcher.h"
#include "devices/common/definitionbuilder.h"

#include <algorithm>
#include <cmath>

namespace vx4CommLib {

void initializeMultiChannelDevice(MessageDispatcher &device) {
    // The channel count, one past the last channel index, is passed as the channel to address all
    // of them at once.
    const uint16_t allChannels = device.definition().currentChannelsNum;
    device.setSamplingRate(device.definition().defaultSamplingRateIdx, false);
    device.selectStimulusChannel(allChannels, true, true);
    device.digitalOffsetCompensation(allChannels, false, true);
    device.turnChannelOn(allChannels, true, false);
    // The qualified name bypasses virtual dispatch. A plain call would land in the device's
    // override again, which is what called this function, and recurse without end.
    device.MessageDispatcher::initializeDevice();
}

void initializeOneChannelDevice(MessageDispatcher &device) {
    device.setSamplingRate(device.definition().defaultSamplingRateIdx, false);
    device.digitalOffsetCompensation(device.definition().currentChannelsNum, false, true);
    device.MessageDispatcher::initializeDevice();
}

namespace {

// round(f / 50 kHz): the started 50 kHz steps of the rate, 0 for no rate.
uint32_t started50kHz(const Measurement_t &samplingRate) {
    Measurement_t rate = samplingRate;
    // The division needs plain hertz: 200 kHz becomes 200000 and gives 4 steps, 20 kHz gives 0.4
    // and rounds to 0.
    rate.convertValue(noPrefixIndex);
    const double steps = std::round(rate.value / 50000.0);
    // Converting a NaN, a negative or an oversized double to an unsigned integer is undefined, so
    // such rates count as 0 steps before the cast.
    return std::isfinite(steps) && steps > 0.0 && steps < 65536.0 ? static_cast<uint32_t>(steps) : 0;
}

} // namespace

RawDataFilterWindow_t denoiserWindow(const DenoiserRule_t &rule, uint16_t samplingRateIdx, uint16_t channel0RangeIdx,
                                     const Measurement_t &samplingRate, uint16_t oversamplingRatio) {
    constexpr double largeRangeAlpha = 2.0 / 1026.0;
    uint32_t length = 1;
    double alpha = largeRangeAlpha;
    if (rule.form == DenoiserForm_t::RateOnly) {
        if (samplingRateIdx > rule.threshold) {
            // At 200 kHz with an oversampling ratio of 2 this is 4 x 2 x 32 = 256 samples.
            length = started50kHz(samplingRate) * oversamplingRatio * 32u;
        }
    } else {
        constexpr uint16_t lastBypassedRate = 2;
        constexpr uint16_t shortWindowRate = 3;
        const bool smallRange = channel0RangeIdx < rule.threshold;
        alpha = smallRange ? 2.0 / (1024.0 / 4.0 + 2.0) : largeRangeAlpha;
        if (samplingRateIdx == shortWindowRate) {
            // This rate index has a fixed window that does not depend on the frequency; 1 sample
            // means bypassed.
            length = smallRange ? 2u * oversamplingRatio : 1u;
        } else if (samplingRateIdx > lastBypassedRate) {
            // 200 kHz with a ratio of 2 gives 1024 samples on a small range and 256 on a large
            // one. A rate that rounds to 0 steps gives 0 and ends up bypassed.
            length = started50kHz(samplingRate) * oversamplingRatio * (smallRange ? 128u : 32u);
        }
    }
    // A window of one sample (or none) leaves the samples as they are.
    return {length > 1 ? length : 1, alpha, length <= 1};
}

RawDataFilterWindow_t denoiserWindow(const DenoiserRule_t &rule, const DeviceDefinition_t &definition) {
    // Without a selected current range, index 0 is assumed instead of reading an empty vector.
    const uint16_t channel0Range =
        definition.selectedCurrentRangesIdx.empty() ? 0 : definition.selectedCurrentRangesIdx[0];
    return denoiserWindow(rule, definition.selectedSamplingRateIdx, channel0Range, definition.samplingRate,
                          definition.oversamplingRatio);
}

ErrorCodes_t readVoltageOffsetRegisters(const uint8_t *registers, uint32_t registersNum, uint16_t channelsNum,
                                        const Measurement_t &lsb, std::vector<Measurement_t> &offsets) {
    if (offsets.size() < channelsNum) {
        // Only grows the vector; entries beyond the channel count keep their values.
        offsets.resize(channelsNum);
    }
    auto reg = [&](uint32_t address) -> uint16_t {
        return registers != nullptr && address < registersNum ? registers[address] : 0;
    };
    for (uint16_t i = 0; i < channelsNum; i++) {
        // The bytes are joined as unsigned first and then reinterpreted as signed, so 0x9C and
        // 0xFF form 0xFF9C, which is -100 counts.
        const auto count = static_cast<int16_t>(static_cast<uint16_t>(reg(2u * i) | (reg(2u * i + 1u) << 8)));
        offsets[i] = Measurement_t(lsb.value * count, lsb.prefix, lsb.unit);
    }
    return Success;
}

ErrorCodes_t voltageOffsetsFromRegisters(const InfoRegisters_t &registers, const DeviceDefinition_t &definition,
                                         std::vector<Measurement_t> &offsets) {
    // The smaller of the two counts is used, so a definition announcing more registers than the
    // array holds does not lead past its end.
    const auto registersNum = std::min<uint32_t>(definition.infoRegistersNum, registers.size());
    return readVoltageOffsetRegisters(registers.data(), registersNum, definition.currentChannelsNum,
                                      definition.voltageOffsetLsb, offsets);
}

ErrorCodes_t reportTemperatureControllerRange(int32_t minLimit, int32_t maxLimit, int32_t &minTemperature,
                                              int32_t &maxTemperature) {
    minTemperature = minLimit;
    maxTemperature = maxLimit;
    return Success;
}

void buildCalibratedVoltageReferenceCoders(DeviceDefinition_t &definition, int16_t calibrationWord, uint16_t byte,
                                           double zeroMv) {
    constexpr double fieldCodes = 65535.0;
    std::vector<DoubleCoder *> coders;
    const std::vector<RangedMeasurement_t> &ranges = definition.voltageReferenceRangesArray;
    // The step of range 0 is the divisor below, so it must be above zero. If this test fails the
    // coder list is left empty, replacing earlier coders too.
    if (!ranges.empty() && ranges[0].step > 0.0) {
        Measurement_t offset(calibrationWord * ranges[0].step, ranges[0].prefix, ranges[0].unit);
        offset.convertValue(milliPrefix);
        const double zero = offset.value + zeroMv;
        DefinitionBuilder b(definition);
        for (const RangedMeasurement_t &range : ranges) {
            const double ratio = range.step / ranges[0].step;
            // A word of 16 at 0.0625 mV is 1 mV, so with zeroMv 1650 range 0 runs from -1651 to
            // 2444.9375 mV. A range with twice the step starts at -3302 mV. The ratio uses bare
            // step numbers, so the ranges must share one prefix.
            const double min = -zero * ratio;
            coders.push_back(b.doubleField(
                {DoubleCoding_t::OffsetBinary, byte, 0, 16, range.step, min, min + fieldCodes * range.step}));
        }
    }
    definition.voltageReferenceCoders = coders;
}

} // namespace vx4CommLib
