// Device setting commands of MessageDispatcher: ranges, sampling rate and
// oversampling, filters, channel masks, device-defined switches, options and
// numbers, the voltage reference, voltage offsets and ramps, the TTL pulse
// train, insertion and reference pulses, the FPGA reset hold and the debug
// bits. Every setter rewrites its field of txMessage through the field's coder
// and queues the message when its apply flag says so.
#include "devicelib/messagedispatcher.h"

#include <algorithm>
#include <cmath>

namespace vx4CommLib {

namespace {

// One prefix step below the bare unit. Ramp durations are converted to it, so ramp slopes are
// voltage units per millisecond.
constexpr int milliPrefix = noPrefixIndex - 1;
// Bits of one message byte that carry payload.
constexpr uint16_t payloadBitsPerByte = 7;

// Comparisons with NaN are false, so an ordinary range test cannot be relied on to catch one.
// Setters that take measurements call this before they touch txMessage or any stored state.
bool isFinite(const Measurement_t &m) {
    return std::isfinite(m.value);
}

// The value of `m` expressed with another prefix.
double valueIn(Measurement_t m, int prefix) {
    // `m` is a copy, so the caller's measurement keeps its own prefix and can be converted again
    // for another field.
    m.convertValue(prefix);
    return m.value;
}

// A null coder means the device lacks the field. The write is then skipped without an error, and
// the setter still goes on to queue the message.
void encode(BoolCoder *coder, uint32_t value, std::vector<uint8_t> &message) {
    if (coder != nullptr) {
        coder->encode(value, message);
    }
}

// The value the field now holds; the value itself when the device has no such field.
double encode(DoubleCoder *coder, double value, std::vector<uint8_t> &message) {
    return coder != nullptr ? coder->encode(value, message) : value;
}

// An index past the end gives the same null as an empty slot, and both encode() overloads accept
// null. Setters can therefore look up a coder without checking the table size first.
template <class Coder> Coder *coderAt(const std::vector<Coder *> &coders, size_t idx) {
    return idx < coders.size() ? coders[idx] : nullptr;
}

// For the ramp tables the row is the selected voltage range and the index is the channel.
template <class Coder> Coder *coderAt(const std::vector<std::vector<Coder *>> &coders, size_t row, size_t idx) {
    return row < coders.size() ? coderAt(coders[row], idx) : nullptr;
}

// The raw contents of every protocol parameter field of `message`.
using FieldContents_t = std::vector<std::pair<const CommandCoder *, uint32_t>>;
// Reads raw field codes rather than physical values, so writing them back involves no conversion
// or rounding. Pairs with restoreFieldContents().
FieldContents_t protocolFieldContents(const DeviceDefinition_t &definition, const std::vector<uint8_t> &message) {
    FieldContents_t contents;
    for (int kind = 0; kind < protocolParameterKindsNum; kind++) {
        const ConstProtocolParameterPool_t pool =
            definition.protocolParameterPool(static_cast<ProtocolParameterKind_t>(kind));
        for (const DoubleCoder *coder : *pool.coders) {
            // A field that does not fit in a message of this size is left out, and so is never
            // written back either.
            if (coder != nullptr && coder->fitsIn(message.size())) {
                contents.emplace_back(coder, coder->decodeValue(message));
            }
        }
    }
    return contents;
}

// The coder pointers come from the device definition, so the contents must be used while that
// definition is still alive, and on a message of the same layout.
void restoreFieldContents(const FieldContents_t &contents, std::vector<uint8_t> &message) {
    for (const auto &[coder, value] : contents) {
        coder->encodeValue(value, message);
    }
}

} // namespace

// With the flag off the change stays in txMessage and leaves with the next message that is queued,
// whichever setter queues it. This lets a caller gather several settings into one message.
ErrorCodes_t MessageDispatcher::queueMessage(bool applyFlag) {
    return applyFlag ? stackOutgoingMessage(txMessage) : Success;
}

// ---- Ranges -------------------------------------------------------------------

BoolCoder *MessageDispatcher::currentRangeCoder(uint16_t channelIdx) const {
    if (currentRangeCoders.empty()) {
        return nullptr;
    }
    // A channel beyond the table falls back to the first coder. With one coder and four channels,
    // all four get coder 0, which is how selectCurrentRange() recognises a shared field.
    return channelIdx < currentRangeCoders.size() ? currentRangeCoders[channelIdx] : currentRangeCoders[0];
}

// Updates only the host's view of the range; the caller writes the field. `rangeIdx` must already
// be checked, because it indexes currentRangesArray directly.
void MessageDispatcher::selectCurrentRange(uint16_t channelIdx, uint16_t rangeIdx) {
    // Where one field serves several channels the hardware switches all of
    // them: each one's conversion must follow.
    const BoolCoder *field = currentRangeCoder(channelIdx);
    // The smallest of the per-channel sizes bounds the loop, so no vector is indexed past its end
    // if one is shorter than the channel count.
    const size_t channels = std::min<size_t>(
        {currentChannelsNum, selectedCurrentRangesIdx.size(), selectedCurrentRanges.size(), currentResolutions.size()});
    for (size_t k = 0; k < channels; k++) {
        // The first test updates the requested channel even when it has no coder. The null check
        // keeps channels without a field from being taken as sharing one.
        if (k == channelIdx || (field != nullptr && currentRangeCoder(static_cast<uint16_t>(k)) == field)) {
            selectedCurrentRangesIdx[k] = rangeIdx;
            selectedCurrentRanges[k] = currentRangesArray[rangeIdx];
            relaxedStore(currentResolutions[k], currentRangesArray[rangeIdx].step);
        }
    }
}

// A channel index equal to currentChannelsNum stands for all channels. With four channels, 0 to 3
// pick one, 4 picks all and 5 is refused.
ErrorCodes_t MessageDispatcher::setCurrentRange(uint16_t currentRangeIdx, uint16_t channelIdx, bool applyFlagIn) {
    if (currentRangeIdx >= currentRangesNum || currentRangeIdx >= currentRangesArray.size() ||
        channelIdx > currentChannelsNum) {
        return ErrorValueOutOfRange;
    }
    selectedCurrentRangeIdx = currentRangeIdx;
    if (channelIdx < currentChannelsNum) {
        selectCurrentRange(channelIdx, currentRangeIdx);
        setupRawDataFilter();
        encode(currentRangeCoder(channelIdx), currentRangeIdx, txMessage);
    } else {
        // When channels share a field it is simply rewritten with the same index, so the loop
        // needs no special case for shared coders.
        for (uint16_t k = 0; k < currentChannelsNum; k++) {
            selectCurrentRange(k, currentRangeIdx);
            encode(currentRangeCoder(k), currentRangeIdx, txMessage);
        }
        // Runs once after the loop, when every channel's new resolution is in place.
        setupRawDataFilter();
    }
    return queueMessage(applyFlagIn);
}

// Unlike setCurrentRange(), this has no all-channels form: an index equal to gpChannelsNum is
// refused.
ErrorCodes_t MessageDispatcher::setGpRange(uint16_t gpRangeIdx, uint16_t gpChannelIdx, bool applyFlagIn) {
    if (gpChannelIdx >= gpChannelsNum || gpChannelIdx >= gpRangesNum.size() ||
        gpRangeIdx >= gpRangesNum[gpChannelIdx] || gpChannelIdx >= gpRangesArray.size() ||
        gpRangeIdx >= gpRangesArray[gpChannelIdx].size()) {
        return ErrorValueOutOfRange;
    }
    // All four per-channel vectors must already have a slot for this channel before the first is
    // written, so a refusal leaves none of them half updated. Channel 2, for instance, needs a
    // size of at least 3.
    const size_t channels = static_cast<size_t>(gpChannelIdx) + 1;
    if (selectedGpRangesIdx.size() < channels || selectedGpRanges.size() < channels ||
        gpResolutions.size() < channels || gpOffsets.size() < channels) {
        return ErrorValueOutOfRange;
    }
    const RangedMeasurement_t &range = gpRangesArray[gpChannelIdx][gpRangeIdx];
    selectedGpRangesIdx[gpChannelIdx] = gpRangeIdx;
    selectedGpRanges[gpChannelIdx] = range;
    relaxedStore(gpResolutions[gpChannelIdx], range.step);
    relaxedStore(gpOffsets[gpChannelIdx], range.min);
    encode(coderAt(gpRangeCoders, gpChannelIdx), gpRangeIdx, txMessage);
    return queueMessage(applyFlagIn);
}

// The selected index also picks the row of ramp coders and the voltage prefix in
// applyVoltageOffsetRamp(), so ramps encoded after this call use the new range's scale.
ErrorCodes_t MessageDispatcher::setVoltageRange(uint16_t voltageRangeIdx, bool applyFlagIn) {
    if (voltageRangeIdx >= voltageRangesNum || voltageRangeIdx >= voltageRangesArray.size()) {
        return ErrorValueOutOfRange;
    }
    selectedVoltageRangeIdx = voltageRangeIdx;
    selectedVoltageRange = voltageRangesArray[voltageRangeIdx];
    // The divider scales the step: a divider of 10 with a step of 0.1 gives a resolution of 1.
    // This must precede the reference offset update below, which depends on it.
    relaxedStore(voltageResolution, voltageRangeDivider * selectedVoltageRange.step);
    // The reference offset is counted in voltage sample units, which just changed.
    updateVoltageReferenceOffset();
    setupRawDataFilter();
    encode(voltageRangeCoder, voltageRangeIdx, txMessage);
    return queueMessage(applyFlagIn);
}

ErrorCodes_t MessageDispatcher::setVoltageReferenceRange(uint16_t voltageReferenceRangeIdx, bool applyFlagIn) {
    if (voltageReferenceRangeIdx >= voltageReferenceRangesNum ||
        voltageReferenceRangeIdx >= voltageReferenceRangesArray.size()) {
        return ErrorValueOutOfRange;
    }
    // Compared before the index is overwritten. Choosing the range already in use then rewrites
    // only the range field and leaves the reference value alone.
    const bool rangeChanged = voltageReferenceRangeIdx != selectedVoltageReferenceRangeIdx;
    selectedVoltageReferenceRangeIdx = voltageReferenceRangeIdx;
    selectedVoltageReferenceRange = voltageReferenceRangesArray[voltageReferenceRangeIdx];
    encode(voltageReferenceRangeCoder, voltageReferenceRangeIdx, txMessage);
    // The value field holds a code of the old range's scale: read on the new
    // range it would apply another voltage (ten times the old one between
    // ranges of 0.0625 and 0.625 mV). The applied reference is written again
    // with the new range's coder, held inside that range, in the same message.
    DoubleCoder *valueCoder = coderAt(voltageReferenceCoders, voltageReferenceRangeIdx);
    if (voltageReferenceImplemented && rangeChanged && valueCoder != nullptr) {
        Measurement_t applied = appliedVoltageReference;
        applied.convertValue(selectedVoltageReferenceRange.prefix);
        // The minus sign turns the stored reference back into the coder's sign. With a stored
        // value of -300 and a range of -250 to 250, the coder's value is 300 and is held at 250,
        // so about -250 is stored afterwards.
        const double held =
            std::max(selectedVoltageReferenceRange.min, std::min(selectedVoltageReferenceRange.max, -applied.value));
        const double encoded = valueCoder->encode(held, txMessage);
        // Built from the coder's return value rather than from `held`, so the stored reference
        // includes the rounding of the new range's field.
        appliedVoltageReference = Measurement_t(-encoded, applied.prefix, applied.unit);
    }
    const ErrorCodes_t code = queueMessage(applyFlagIn);
    updateVoltageReferenceOffset();
    return code;
}

ErrorCodes_t MessageDispatcher::setVoltageReference(Measurement_t voltage, bool applyFlagIn) {
    if (!voltageReferenceImplemented) {
        return ErrorFeatureNotImplemented;
    }
    if (!isFinite(voltage)) {
        return ErrorValueOutOfRange;
    }
    // Each reference range has its own coder, and the value must be in that range's prefix before
    // it is encoded.
    voltage.convertValue(selectedVoltageReferenceRange.prefix);
    // The stored reference is always the negation of what the coder receives.
    const double encoded = invertedVoltageReference ? -voltage.value : voltage.value;
    appliedVoltageReference = Measurement_t(-encoded, voltage.prefix, voltage.unit);
    encode(coderAt(voltageReferenceCoders, selectedVoltageReferenceRangeIdx), encoded, txMessage);
    const ErrorCodes_t code = queueMessage(applyFlagIn);
    updateVoltageReferenceOffset();
    return code;
}

// ---- Sampling rate and oversampling ----------------------------------------------

ErrorCodes_t MessageDispatcher::setSamplingRate(uint16_t samplingRateIdx, bool applyFlagIn) {
    if (samplingRateIdx >= samplingRatesNum || samplingRateIdx >= realSamplingRatesArray.size()) {
        return ErrorValueOutOfRange;
    }
    selectedSamplingRateIdx = samplingRateIdx;
    // Starts again from the table instead of scaling the current rate, so clock dividers do not
    // pile up. Going from a divider of 2 to 4 on a table rate of 200 gives 50, not 25.
    samplingRate = realSamplingRatesArray[samplingRateIdx];
    // The lower bound of 1 keeps a zero divider from causing a division by zero.
    samplingRate.value /= std::max<uint16_t>(clockDivider, 1);
    return applySamplingSelection(samplingRateCoder, samplingRateIdx, applyFlagIn);
}

ErrorCodes_t MessageDispatcher::setOversamplingRatio(uint16_t oversamplingRatioIdx, bool applyFlagIn) {
    // A device without oversampling has no ratio table to pick from.
    if (!oversamplingImplemented || oversamplingRatioIdx >= oversamplingRatiosNum ||
        oversamplingRatioIdx >= oversamplingRatiosArray.size() || oversamplingRatiosArray[oversamplingRatioIdx] == 0) {
        // A table entry of zero is refused as well, since it would make the effective sampling
        // rate zero.
        return ErrorValueOutOfRange;
    }
    // The index and ratio must be stored before applySamplingSelection(), which derives the
    // effective rate and integration step from the members, not from its arguments.
    selectedOversamplingRatioIdx = oversamplingRatioIdx;
    oversamplingRatio = oversamplingRatiosArray[oversamplingRatioIdx];
    return applySamplingSelection(oversamplingRatioCoder, oversamplingRatioIdx, applyFlagIn);
}

// Shared tail of setSamplingRate() and setOversamplingRatio(). It recomputes what depends on rate,
// ratio and clock divider, then writes the one field that changed. `coder` and `idx` serve only
// that write.
ErrorCodes_t MessageDispatcher::applySamplingSelection(BoolCoder *coder, uint16_t idx, bool applyFlag) {
    effectiveSamplingRate = samplingRate;
    effectiveSamplingRate.value *= oversamplingRatio;
    if (selectedSamplingRateIdx < integrationStepArray.size()) {
        // The table step belongs to an undivided clock without oversampling. A table step of 5
        // with a ratio of 2 and a divider of 4 becomes 5 / 2 * 4 = 10.
        integrationStep = integrationStepArray[selectedSamplingRateIdx];
        integrationStep.value /= std::max<uint16_t>(oversamplingRatio, 1);
        integrationStep.value *= std::max<uint16_t>(clockDivider, 1);
    }
    // An active filter whose cut-off the new rate no longer allows is switched
    // off rather than left with coefficients of the old rate; the caller
    // learns of it from the result.
    ErrorCodes_t filterCode = setDigitalFilter(digitalFilterCutoff, digitalFilterLowPass, digitalFilterActive);
    if (filterCode != Success) {
        // The result is dropped on purpose, so that the first refusal is what reaches the caller.
        setDigitalFilter(digitalFilterCutoff, digitalFilterLowPass, false);
    }
    updateRxPollingParameters();
    setupRawDataFilter();
    encode(coder, idx, txMessage);
    const ErrorCodes_t code = queueMessage(applyFlag);
    // A queueing error takes precedence over the filter's. An error from the filter does not mean
    // the rate was refused: by then the new rate is stored and its field written.
    return code != Success ? code : filterCode;
}

// ---- Filters, switches, options, numbers -------------------------------------------

ErrorCodes_t MessageDispatcher::setVoltageStimulusLpf(uint16_t optionIdx, bool applyFlagIn) {
    // The option index is itself the field's code, and no copy is kept beside txMessage.
    if (optionIdx >= voltageStimulusLpfOptionsNum) {
        return ErrorValueOutOfRange;
    }
    encode(voltageStimulusLpfCoder, optionIdx, txMessage);
    return queueMessage(applyFlagIn);
}

ErrorCodes_t MessageDispatcher::setVoltageReferenceLpf(uint16_t optionIdx, bool applyFlagIn) {
    if (optionIdx >= voltageReferenceLpfOptionsNum) {
        return ErrorValueOutOfRange;
    }
    encode(voltageReferenceLpfCoder, optionIdx, txMessage);
    return queueMessage(applyFlagIn);
}

ErrorCodes_t MessageDispatcher::setDeviceSwitch(uint16_t switchIdx, bool on, bool applyFlagIn) {
    if (switchIdx >= deviceSwitchesNum) {
        return ErrorValueOutOfRange;
    }
    encode(coderAt(deviceSwitchesCoders, switchIdx), on ? 1 : 0, txMessage);
    return queueMessage(applyFlagIn);
}

ErrorCodes_t MessageDispatcher::setDeviceOption(uint16_t optionIdx, uint16_t choiceIdx, bool applyFlagIn) {
    if (optionIdx >= deviceOptionsNum || optionIdx >= deviceOptionsChoices.size() ||
        choiceIdx >= deviceOptionsChoices[optionIdx].size()) {
        return ErrorValueOutOfRange;
    }
    // Written before the clock divider branch, so that the message queued by setSamplingRate()
    // carries the option field too.
    encode(coderAt(deviceOptionsCoders, optionIdx), choiceIdx, txMessage);
    // The divider is a power of two: choice 0 gives 1 and choice 3 gives 8. Choice 15 gives 32768,
    // the largest power that fits in 16 bits, hence the limit.
    if (optionIdx == clockDividerOptionIdx && choiceIdx < 16) {
        // A divided clock is a rate change: the reported rate, the filter and
        // the denoiser follow it, in the same message.
        clockDivider = static_cast<uint16_t>(1u << choiceIdx);
        return setSamplingRate(selectedSamplingRateIdx, applyFlagIn);
    }
    return queueMessage(applyFlagIn);
}

// The value is passed on without prefix conversion, so it must already be in the unit the
// parameter's coder works in.
ErrorCodes_t MessageDispatcher::setDeviceNumericParameter(uint16_t parameterIdx, double value, bool applyFlagIn) {
    if (parameterIdx >= deviceNumericParametersNum || !std::isfinite(value)) {
        return ErrorValueOutOfRange;
    }
    // No range check: the coder clamps.
    encode(coderAt(deviceNumericParametersCoders, parameterIdx), value, txMessage);
    return queueMessage(applyFlagIn);
}

// Changes a host-side flag only; txMessage is not touched and nothing is queued.
ErrorCodes_t MessageDispatcher::enableFrontEndResetDenoiser(bool on) {
    if (!frontEndResetDenoiserImplemented) {
        return ErrorFeatureNotImplemented;
    }
    frontEndResetDenoiserEnabled = on;
    return Success;
}

// ---- Channel masks --------------------------------------------------------------------

ErrorCodes_t MessageDispatcher::setChannelMask(const ChannelMask_t &mask, uint16_t channelIdx, bool on, bool toggle,
                                               bool applyFlag) {
    const uint16_t channels = currentChannelsNum;
    // An index equal to the channel count asks for all channels, and only a larger one is out of
    // range.
    if (channelIdx > channels) {
        return ErrorValueOutOfRange;
    }
    // The single-channel and all-channels forms are separate device features, so the one that
    // matches the index is the one tested.
    if (channelIdx < channels ? !mask.single : !mask.all) {
        return ErrorFeatureNotImplemented;
    }
    // The states live in the dispatcher between calls. They are what lets a change to one channel
    // write the whole mask without losing the other channels' bits.
    std::vector<bool> &states = *mask.states;
    if (states.size() < channels) {
        states.resize(channels, false);
    }
    // The all-channels form applies the single-channel step to each channel;
    // a channel whose step is refused is left as it is.
    const uint16_t first = channelIdx < channels ? channelIdx : 0;
    // The range is half open: channel 2 gives 2 to 3, and all of four channels gives 0 to 4.
    const uint16_t end = channelIdx < channels ? channelIdx + 1 : (mask.single ? channels : 0);
    for (uint16_t k = first; k < end; k++) {
        // When toggling, `on` is ignored and each channel flips from its own state, so a mixed
        // selection stays mixed.
        states[k] = toggle ? !states[k] : on;
    }
    uint32_t bits = 0;
    // Channel k goes to bit k, so channels 0 and 2 on give 1 + 4 = 5. The bound of 32 is the width
    // of the mask word; a longer shift would be undefined.
    for (uint16_t k = 0; k < channels && k < 32; k++) {
        bits |= static_cast<uint32_t>(states[k]) << k;
    }
    encode(mask.coder, bits, txMessage);
    return queueMessage(applyFlag);
}

// The mask description is built for each call but points at the member vector, so the selection
// lasts from one call to the next.
ErrorCodes_t MessageDispatcher::selectStimulusChannel(uint16_t channelIdx, bool on, bool applyFlagIn) {
    return setChannelMask({stimulusChannelSelectionImplemented, allStimulusChannelSelectionImplemented,
                           stimulusChannelCoder, &stimulusChannelsSelected},
                          channelIdx, on, false, applyFlagIn);
}

ErrorCodes_t MessageDispatcher::digitalOffsetCompensation(uint16_t channelIdx, bool on, bool applyFlagIn) {
    return setChannelMask({digitalOffsetCompensationImplemented, allDigitalOffsetCompensationImplemented,
                           digitalOffsetCompensationCoder, &digitalOffsetCompensationStates},
                          channelIdx, on, false, applyFlagIn);
}

// A single bit for the whole device, with no per-channel state to keep.
ErrorCodes_t MessageDispatcher::digitalOffsetCompensationAutostop(bool on, bool applyFlagIn) {
    if (!digitalOffsetCompensationAutostopImplemented) {
        return ErrorFeatureNotImplemented;
    }
    encode(digitalOffsetCompensationAutostopCoder, on ? 1 : 0, txMessage);
    return queueMessage(applyFlagIn);
}

// ---- TTL pulse train ----------------------------------------------------------------

ErrorCodes_t MessageDispatcher::setTtlPulseTrain(Measurement_t pulseDuration, Measurement_t pulseDelay,
                                                 Measurement_t period, uint16_t pulsesNum) {
    if (!ttlPulseTrainImplemented) {
        return ErrorFeatureNotImplemented;
    }
    if (!isFinite(pulseDuration) || !isFinite(pulseDelay) || !isFinite(period)) {
        return ErrorValueOutOfRange;
    }
    // A count wider than its field would reach the device cut to its low bits.
    if (ttlPulsesNumCoder != nullptr && ttlPulsesNumCoder->getBitsNum() < 16 &&
        pulsesNum >= (1u << ttlPulsesNumCoder->getBitsNum())) {
        // An 8-bit field takes up to 255, and 256 is refused. Fields of 16 bits or more skip the
        // test because a uint16_t always fits, which also keeps the shift within range.
        return ErrorValueOutOfRange;
    }
    // The coders take seconds. Nothing is queued: the start bit carries them.
    encode(ttlPulseDelayCoder, valueIn(pulseDelay, noPrefixIndex), txMessage);
    encode(ttlPulseDurationCoder, valueIn(pulseDuration, noPrefixIndex), txMessage);
    encode(ttlPulsePeriodCoder, valueIn(period, noPrefixIndex), txMessage);
    encode(ttlPulsesNumCoder, pulsesNum, txMessage);
    // Remembered so that enableTtlPulseTrain() can put the count back after switching the train
    // off has written zero.
    ttlPulsesNum = pulsesNum;
    return Success;
}

// The pulse count doubles as the on/off control: zero pulses means no train. Nothing is queued
// here, so the change waits in txMessage for the next message.
ErrorCodes_t MessageDispatcher::enableTtlPulseTrain(bool on) {
    if (!ttlPulseTrainImplemented) {
        return ErrorFeatureNotImplemented;
    }
    encode(ttlPulsesNumCoder, on ? ttlPulsesNum : 0, txMessage);
    return Success;
}

// ---- Voltage offsets and ramps -----------------------------------------------------------

ErrorCodes_t MessageDispatcher::applyVoltageOffset(uint16_t channelIdx, Measurement_t offset, bool applyFlagIn) {
    if (!isFinite(offset)) {
        return ErrorValueOutOfRange;
    }
    if (voltageOffsetCoders.empty()) {
        // Without constant-offset fields the offset is a ramp of zero duration.
        return applyVoltageOffsetRamp(channelIdx, offset, offset, Measurement_t(0.0, noPrefixIndex, "s"), applyFlagIn);
    }
    if (channelIdx > currentChannelsNum) {
        return ErrorValueOutOfRange;
    }
    const uint16_t first = channelIdx < currentChannelsNum ? channelIdx : 0;
    const uint16_t end = channelIdx < currentChannelsNum ? channelIdx + 1 : currentChannelsNum;
    for (uint16_t k = first; k < end; k++) {
        // Each channel's field is written in the prefix of that channel's stored offset. A channel
        // without a stored entry gets the number in the prefix the caller used.
        const int prefix = k < voltageOffsetValues.size() ? voltageOffsetValues[k].prefix : offset.prefix;
        encode(coderAt(voltageOffsetCoders, k), valueIn(offset, prefix), txMessage);
    }
    return queueMessage(applyFlagIn);
}

// Encodes one channel's ramp so that the rounded fields still add up to the final voltage. Each
// later field is computed from what the earlier ones hold after rounding, so initial, final and
// duration must come before slope, and the residual last.
void MessageDispatcher::encodeVoltageOffsetRamp(uint16_t channelIdx, double initialVoltage, double finalVoltage,
                                                double durationMs) {
    const uint16_t r = selectedVoltageRangeIdx;
    DoubleCoder *initialCoder = coderAt(voltageOffsetRampInitialCoders, r, channelIdx);
    double initial = encode(initialCoder, initialVoltage, txMessage);
    const double finalValue = encode(coderAt(voltageOffsetRampFinalCoders, r, channelIdx), finalVoltage, txMessage);
    const double duration = encode(coderAt(voltageOffsetRampDurationCoders, channelIdx), durationMs, txMessage);
    DoubleCoder *slopeCoder = coderAt(voltageOffsetRampSlopeCoders, r, channelIdx);
    double slope = 0.0;
    // Tests the duration as encoded, not as requested. One too short for the field's resolution,
    // which rounds to zero, is therefore handled as a step and never used as a divisor.
    if (duration != 0.0) {
        slope = encode(slopeCoder, (finalValue - initial) / duration, txMessage);
    } else {
        // A step: the initial voltage is already the final one.
        initial = encode(initialCoder, finalValue, txMessage);
        encode(slopeCoder, 0.0, txMessage);
    }
    // The residual takes up what the rounded slope misses. From 0 to 100 in 3 ms the slope is
    // 33.33; if its field holds 33.5, the ramp covers 100.5 and the residual is -0.5.
    encode(coderAt(voltageOffsetRampResidualCoders, r, channelIdx), finalValue - initial - slope * duration, txMessage);
}

// Converts the ramp to the units of the fields, encodes it for one channel or for all when the
// index equals currentChannelsNum, then starts the channels together.
ErrorCodes_t MessageDispatcher::applyVoltageOffsetRamp(uint16_t channelIdx, Measurement_t initialVoltage,
                                                       Measurement_t finalVoltage, Measurement_t duration,
                                                       bool applyFlagIn) {
    if (voltageOffsetRampInitialCoders.empty()) {
        return ErrorFeatureNotImplemented;
    }
    if (channelIdx > currentChannelsNum || !isFinite(initialVoltage) || !isFinite(finalVoltage) ||
        !isFinite(duration)) {
        return ErrorValueOutOfRange;
    }
    // The ramp voltage coders are chosen by voltage range, so both voltages are expressed in the
    // selected range's prefix. This also makes them directly subtractable.
    const int voltagePrefix = selectedVoltageRangeIdx < voltageRangesArray.size()
                                  ? voltageRangesArray[selectedVoltageRangeIdx].prefix
                                  : initialVoltage.prefix;
    const double initial = valueIn(initialVoltage, voltagePrefix);
    const double finalValue = valueIn(finalVoltage, voltagePrefix);
    const double durationMs = valueIn(duration, milliPrefix);
    const uint16_t first = channelIdx < currentChannelsNum ? channelIdx : 0;
    const uint16_t end = channelIdx < currentChannelsNum ? channelIdx + 1 : currentChannelsNum;
    // All ramp fields are written before any start bit is set, so the message that starts the
    // ramps already holds every channel's parameters.
    for (uint16_t k = first; k < end; k++) {
        encodeVoltageOffsetRamp(k, initial, finalValue, durationMs);
    }
    // Every ramp written starts with the one message that carries it; the
    // start bits are cleared again for the messages after it.
    for (uint16_t k = first; k < end; k++) {
        encode(coderAt(voltageOffsetRampStartCoders, k), 1, txMessage);
    }
    const ErrorCodes_t code = queueMessage(applyFlagIn);
    for (uint16_t k = first; k < end; k++) {
        encode(coderAt(voltageOffsetRampStartCoders, k), 0, txMessage);
    }
    return code;
}

// ---- Pulses ------------------------------------------------------------------------------

ErrorCodes_t MessageDispatcher::pulseStartBit(BoolCoder *coder) {
    encode(coder, 1, txMessage);
    const ErrorCodes_t code = stackOutgoingMessage(txMessage);
    // Only txMessage is cleared and nothing more is queued, so the zero travels with the next
    // message. Were the bit left set, later messages would carry the start bit again. This counts
    // on the queued message no longer depending on txMessage.
    encode(coder, 0, txMessage);
    return code;
}

// Selects protocol 0 and applies it ahead of a pulse. A device without protocols, or without a
// field to select one, has nothing to restart, and that counts as success.
ErrorCodes_t MessageDispatcher::restartHoldingProtocol() {
    if (protocolsNames.empty() || selectedProtocolCoder == nullptr) {
        return Success;
    }
    selectedProtocolCoder->encode(0, txMessage);
    return applyProtocol();
}

ErrorCodes_t MessageDispatcher::applyInsertionPulse(Measurement_t voltage, Measurement_t duration) {
    if (!insertionPulseImplemented) {
        return ErrorFeatureNotImplemented;
    }
    // Checked before the restart, so a value that is not finite is refused without disturbing the
    // running protocol.
    if (!isFinite(voltage) || !isFinite(duration)) {
        return ErrorValueOutOfRange;
    }
    // The restart comes before the snapshot and the pulse fields. Its message thus goes out with
    // the protocol's own values, and the snapshot reflects the state after the restart.
    const ErrorCodes_t restartCode = restartHoldingProtocol();
    // On boards whose pulse fields share bits with protocol fields, the
    // protocol fields hold their own values again once the pulse message is
    // queued, so that the next protocol message carries them.
    const FieldContents_t protocolFields = protocolFieldContents(*this, txMessage);
    // No range check: the coders clamp.
    encode(insertionPulseVoltageCoder, valueIn(voltage, insertionPulseVoltageRange.prefix), txMessage);
    encode(insertionPulseDurationCoder, valueIn(duration, insertionPulseDurationRange.prefix), txMessage);
    const ErrorCodes_t code = pulseStartBit(insertionPulseApplyCoder);
    restoreFieldContents(protocolFields, txMessage);
    // The pulse is attempted even if the restart failed. The restart's error is then the one
    // reported, and the pulse's own result is seen only when the restart succeeded.
    return restartCode != Success ? restartCode : code;
}

ErrorCodes_t MessageDispatcher::applyReferencePulse(Measurement_t voltage, Measurement_t duration) {
    if (!referencePulseImplemented) {
        return ErrorFeatureNotImplemented;
    }
    if (!isFinite(voltage) || !isFinite(duration)) {
        return ErrorValueOutOfRange;
    }
    // As with the insertion pulse, a failed restart does not stop the pulse, but its code is
    // returned first.
    const ErrorCodes_t restartCode = restartHoldingProtocol();
    encode(referencePulseVoltageCoder, valueIn(voltage, referencePulseVoltageRange.prefix), txMessage);
    encode(referencePulseDurationCoder, valueIn(duration, referencePulseDurationRange.prefix), txMessage);
    const ErrorCodes_t code = pulseStartBit(referencePulseApplyCoder);
    return restartCode != Success ? restartCode : code;
}

ErrorCodes_t MessageDispatcher::applyReferencePulseTrain(Measurement_t voltage, Measurement_t duration,
                                                         Measurement_t period, uint16_t pulsesNum) {
    if (!referencePulseTrainImplemented) {
        return ErrorFeatureNotImplemented;
    }
    if (!isFinite(voltage) || !isFinite(duration) || !isFinite(period)) {
        return ErrorValueOutOfRange;
    }
    const ErrorCodes_t restartCode = restartHoldingProtocol();
    // Duration and period are brought to one prefix so that they can be compared and subtracted,
    // whatever prefixes the caller used.
    const int timePrefix = referencePulseDurationRange.prefix;
    const double durationValue = valueIn(duration, timePrefix);
    const double periodValue = valueIn(period, timePrefix);
    // The protocol restart above has gone out already; only the train is refused.
    if (periodValue <= durationValue || pulsesNum == 0) {
        return ErrorValueOutOfRange;
    }
    encode(referencePulseVoltageCoder, valueIn(voltage, referencePulseVoltageRange.prefix), txMessage);
    encode(referencePulseDurationCoder, durationValue, txMessage);
    // The device takes the gap between pulses, not the period: a period of 10 with a duration of 3
    // gives a wait of 7. The check above ensures the gap is positive.
    encode(referencePulseWaitTimeCoder, periodValue - durationValue, txMessage);
    // Uses the same start bit as the single reference pulse; the count and wait time fields are
    // what this call adds to it.
    encode(referencePulsePulsesNumCoder, pulsesNum, txMessage);
    const ErrorCodes_t code = pulseStartBit(referencePulseApplyCoder);
    return restartCode != Success ? restartCode : code;
}

// ---- FPGA reset hold and debug -------------------------------------------------------------

ErrorCodes_t MessageDispatcher::holdFpgaReset(bool hold) {
    if (fpgaResetCoder == nullptr) {
        return ErrorFeatureNotImplemented;
    }
    if (hold) {
        // The bit stays set in txMessage, so messages queued later keep the reset asserted until
        // this method is called with false.
        fpgaResetCoder->encode(1, txMessage);
        return stackOutgoingMessage(txMessage);
    }
    // Cleared before the sync reset is handled, so that the message built for the pulse already
    // carries the released reset.
    fpgaResetCoder->encode(0, txMessage);
    if (fpgaSyncResetCoder == nullptr) {
        return stackOutgoingMessage(txMessage);
    }
    // Queueing is left to pulseCoder() here, which is why this path does not call
    // stackOutgoingMessage() itself.
    return pulseCoder(fpgaSyncResetCoder);
}

// Builds a one-bit coder on the spot, so any payload bit can be set without a field defined for
// it. The bit may belong to a regular field; it then keeps the debug value until that field is
// written again.
ErrorCodes_t MessageDispatcher::setDebugBit(uint16_t byteIdx, uint16_t bitIdx, bool value) {
    // Bits 0 to 6 are accepted; bit 7 is not payload.
    if (byteIdx >= txMessage.size() || bitIdx >= payloadBitsPerByte) {
        return ErrorValueOutOfRange;
    }
    BoolArrayCoder coder(fieldWord(byteIdx, static_cast<uint8_t>(bitIdx), 1));
    coder.encode(value ? 1 : 0, txMessage);
    return stackOutgoingMessage(txMessage);
}

// Overwrites the whole payload of one byte, and with it any regular fields that lie there. Like
// setDebugBit(), it queues at once and has no apply flag.
ErrorCodes_t MessageDispatcher::setDebugByte(uint16_t byteIdx, uint16_t value) {
    if (byteIdx >= txMessage.size()) {
        return ErrorValueOutOfRange;
    }
    BoolArrayCoder coder(fieldWord(byteIdx, 0, payloadBitsPerByte));
    coder.encode(value, txMessage);
    return stackOutgoingMessage(txMessage);
}

} // namespace vx4CommLib
