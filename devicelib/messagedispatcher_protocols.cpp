// Voltage protocols of MessageDispatcher: the catalogue and the parameter
// pools, staging and judging a protocol, encoding the selection and the
// parameters, the start pulse, and the custom fast-pulse waveforms.
#include "devicelib/messagedispatcher.h"

#include <algorithm>
#include <cmath>

namespace vx4CommLib {

namespace {

// NaN and both infinities fail here. The callers test before they stage or encode, because a NaN
// compares false with every bound and would slip through the later range and min/max comparisons.
bool isFinite(const Measurement_t &m) {
    return std::isfinite(m.value);
}

// `m` expressed with the prefix of `range`.
Measurement_t inRangePrefix(Measurement_t m, const RangedMeasurement_t &range) {
    // `m` is a by-value copy, so the caller's measurement keeps its own prefix.
    m.convertValue(range.prefix);
    return m;
}

// Gives the bare number, so that two measurements can be compared or subtracted in one prefix:
// 0.01 s asked for in milli gives 10. Working on a copy leaves stored entries unscaled.
double valueIn(Measurement_t m, int prefix) {
    m.convertValue(prefix);
    return m.value;
}

// Past the end of the list the result is null, and the `encode` overloads skip a null coder. A
// parameter without a coder is therefore still accepted and staged, but writes nothing to the
// message.
template <class Coder> Coder *coderAt(const std::vector<Coder *> &coders, size_t idx) {
    return idx < coders.size() ? coders[idx] : nullptr;
}

// A null coder leaves the message as it was and reports nothing, so callers carry on to queue it.
void encode(DoubleCoder *coder, double value, std::vector<uint8_t> &message) {
    if (coder != nullptr) {
        coder->encode(value, message);
    }
}

// The type of the coder pointer picks between the two overloads, not the type of the value.
void encode(BoolCoder *coder, uint32_t value, std::vector<uint8_t> &message) {
    if (coder != nullptr) {
        coder->encode(value, message);
    }
}

} // namespace

// ---- Catalogue and pools ----------------------------------------------------------

ErrorCodes_t MessageDispatcher::getProtocolList(std::vector<std::string> &names, std::vector<std::string> &images,
                                                std::vector<std::vector<uint16_t>> &voltages,
                                                std::vector<std::vector<uint16_t>> &times,
                                                std::vector<std::vector<uint16_t>> &slopes,
                                                std::vector<std::vector<uint16_t>> &frequencies,
                                                std::vector<std::vector<uint16_t>> &adimensionals) {
    // The position of a name in this list is the protocol index that checkSelectedProtocol and
    // selectVoltageProtocol test against `protocolsNames.size()`.
    names = protocolsNames;
    images = protocolsImages;
    voltages = protocolsAvailableVoltages;
    times = protocolsAvailableTimes;
    slopes = protocolsAvailableSlopes;
    frequencies = protocolsAvailableFrequencies;
    adimensionals = protocolsAvailableAdimensionals;
    return Success;
}

// Shared body of the five getters below, which differ only in the pool they name. It hands out the
// defaults, not the values staged by the check methods.
ErrorCodes_t MessageDispatcher::getProtocolParameters(ProtocolParameterKind_t kind, std::vector<std::string> &names,
                                                      std::vector<RangedMeasurement_t> &ranges,
                                                      std::vector<Measurement_t> &defaults) {
    // The pool holds pointers to the lists of one kind, so the assignments below dereference them
    // to copy the contents into the caller's vectors.
    const ProtocolParameterPool_t pool = protocolParameterPool(kind);
    names = *pool.names;
    ranges = *pool.ranges;
    defaults = *pool.defaults;
    return Success;
}

ErrorCodes_t MessageDispatcher::getProtocolVoltages(std::vector<std::string> &names,
                                                    std::vector<RangedMeasurement_t> &ranges,
                                                    std::vector<Measurement_t> &defaults) {
    return getProtocolParameters(ProtocolVoltages, names, ranges, defaults);
}

ErrorCodes_t MessageDispatcher::getProtocolTimes(std::vector<std::string> &names,
                                                 std::vector<RangedMeasurement_t> &ranges,
                                                 std::vector<Measurement_t> &defaults) {
    return getProtocolParameters(ProtocolTimes, names, ranges, defaults);
}

ErrorCodes_t MessageDispatcher::getProtocolSlopes(std::vector<std::string> &names,
                                                  std::vector<RangedMeasurement_t> &ranges,
                                                  std::vector<Measurement_t> &defaults) {
    return getProtocolParameters(ProtocolSlopes, names, ranges, defaults);
}

ErrorCodes_t MessageDispatcher::getProtocolFrequencies(std::vector<std::string> &names,
                                                       std::vector<RangedMeasurement_t> &ranges,
                                                       std::vector<Measurement_t> &defaults) {
    return getProtocolParameters(ProtocolFrequencies, names, ranges, defaults);
}

ErrorCodes_t MessageDispatcher::getProtocolAdimensionals(std::vector<std::string> &names,
                                                         std::vector<RangedMeasurement_t> &ranges,
                                                         std::vector<Measurement_t> &defaults) {
    return getProtocolParameters(ProtocolAdimensionals, names, ranges, defaults);
}

// ---- Staging and judging ------------------------------------------------------------

ErrorCodes_t MessageDispatcher::judgeProtocol(std::string &message) {
    // Takes no protocol or value: the verdict rests on what has been staged in the members, so
    // callers must stage first. `message` is passed on by reference to the validity check.
    return checkProtocolValidity(message) ? Success : ErrorInvalidProtocolParameters;
}

// Stages the index and judges it with the parameters staged so far. Nothing is encoded or queued;
// selectVoltageProtocol does that.
ErrorCodes_t MessageDispatcher::checkSelectedProtocol(uint16_t protocolIdx, std::string &message) {
    // The device's check reads the catalogue at this index.
    if (protocolIdx >= protocolsNames.size()) {
        // Leaves both the staged protocol and `message` as they were, so a caller must not read
        // `message` as the reason for this code.
        return ErrorValueOutOfRange;
    }
    // Must come before the judgement, which gets no index of its own. The index stays staged even
    // when the verdict is ErrorInvalidProtocolParameters.
    stagedProtocol = protocolIdx;
    return judgeProtocol(message);
}

// Stages one parameter and judges the protocol again. The value is stored as given, in the
// caller's prefix, and nothing goes to the device message.
ErrorCodes_t MessageDispatcher::checkProtocolParameter(ProtocolParameterKind_t kind, uint32_t idx,
                                                       const Measurement_t &value, std::string &message) {
    const ProtocolParameterPool_t pool = protocolParameterPool(kind);
    // The declared count and the real list size are both tested, since either may be the smaller:
    // with a count of 3 and two stored values, index 2 is refused instead of writing past the end.
    if (idx >= *pool.num || idx >= pool.values->size() || !isFinite(value)) {
        return ErrorValueOutOfRange;
    }
    (*pool.values)[idx] = value;
    // There is no rollback on a bad verdict. The value remains staged, so a later check of another
    // parameter is judged together with it.
    return judgeProtocol(message);
}

ErrorCodes_t MessageDispatcher::checkProtocolVoltage(uint32_t idx, Measurement_t voltage, std::string &message) {
    return checkProtocolParameter(ProtocolVoltages, idx, voltage, message);
}

ErrorCodes_t MessageDispatcher::checkProtocolTime(uint32_t idx, Measurement_t time, std::string &message) {
    return checkProtocolParameter(ProtocolTimes, idx, time, message);
}

ErrorCodes_t MessageDispatcher::checkProtocolSlope(uint32_t idx, Measurement_t slope, std::string &message) {
    return checkProtocolParameter(ProtocolSlopes, idx, slope, message);
}

ErrorCodes_t MessageDispatcher::checkProtocolFrequency(uint32_t idx, Measurement_t frequency, std::string &message) {
    return checkProtocolParameter(ProtocolFrequencies, idx, frequency, message);
}

ErrorCodes_t MessageDispatcher::checkProtocolAdimensional(uint32_t idx, Measurement_t adimensional,
                                                          std::string &message) {
    return checkProtocolParameter(ProtocolAdimensionals, idx, adimensional, message);
}

// Stages the offset of one channel, then recomputes the lowest and highest offset over all current
// channels before judging, so that the verdict can take the extremes into account.
ErrorCodes_t MessageDispatcher::checkVoltageOffset(uint32_t channelIdx, Measurement_t offset, std::string &message) {
    const uint16_t channels = currentChannelsNum;
    if (channelIdx >= channels || !isFinite(offset)) {
        return ErrorValueOutOfRange;
    }
    // The list is filled on first use. With 4 channels and a first offset of 5 mV it grows to four
    // entries of 0 mV, and the new value then replaces one of them. Entries already present are
    // kept.
    if (voltageOffsetValues.size() < channels) {
        voltageOffsetValues.resize(channels, Measurement_t(0.0, offset.prefix, offset.unit));
    }
    Measurement_t &entry = voltageOffsetValues[channelIdx];
    // The entry keeps the prefix it already had and only the number is converted, while the unit
    // follows the new offset. An entry held in milli that receives 0.005 V becomes 5 mV.
    entry = Measurement_t(valueIn(offset, entry.prefix), entry.prefix, offset.unit);
    // The extremes over every channel, compared in one prefix.
    minVoltageOffset = entry;
    maxVoltageOffset = entry;
    // These two numbers are kept in the prefix of `entry`, whereas the min and max members take
    // over whole measurements, each with the prefix of its own channel.
    double minValue = entry.value;
    double maxValue = entry.value;
    // The search starts from the new entry, so the extremes are valid even with one channel. With
    // offsets 0, -2, 0 and 3 mV it ends at -2 and 3. The comparisons are strict, so on a tie the
    // earlier find stays.
    for (uint16_t k = 0; k < channels; k++) {
        const double v = valueIn(voltageOffsetValues[k], entry.prefix);
        if (v < minValue) {
            minValue = v;
            minVoltageOffset = voltageOffsetValues[k];
        }
        if (v > maxValue) {
            maxValue = v;
            maxVoltageOffset = voltageOffsetValues[k];
        }
    }
    return judgeProtocol(message);
}

// ---- Selection, parameters, start ----------------------------------------------------------

ErrorCodes_t MessageDispatcher::selectVoltageProtocol(uint32_t protocolIdx, bool applyFlagIn) {
    // The fast-pulses protocol sits past the catalogue at a fixed index; only a device that offers fast pulses
    // (with or without trains) takes it.
    constexpr uint32_t fastPulsesProtocolIdx = 15;
    // Either feature is enough, because a device may offer trains without plain fast pulses.
    const bool fastPulsesOffered = fastPulsesImplemented || fastPulsesTrainsImplemented;
    const bool isFastPulses = protocolIdx == fastPulsesProtocolIdx && fastPulsesOffered;
    // With 10 names in the catalogue, indices 0 to 9 pass, 12 is refused, and 15 passes only when
    // fast pulses are offered.
    if (protocolIdx >= protocolsNames.size() && !isFastPulses) {
        return ErrorValueOutOfRange;
    }
    // Only the message changes here. `stagedProtocol`, which the check methods work with, is left
    // alone.
    encode(selectedProtocolCoder, protocolIdx, txMessage);
    return queueMessage(applyFlagIn);
}

// Shared body of the five setters: it checks the value, optionally stages it, writes it into the
// message and queues the message. Unlike checkProtocolParameter it does not judge the protocol.
ErrorCodes_t MessageDispatcher::setProtocolParameter(ProtocolParameterKind_t kind, uint32_t idx,
                                                     const Measurement_t &value, bool stage, bool applyFlag) {
    const ProtocolParameterPool_t pool = protocolParameterPool(kind);
    // `ranges` is tested as well as `values`, because the prefix of the range at this index is
    // read below. The coder list needs no test, since coderAt copes with a short one.
    if (idx >= *pool.num || idx >= pool.ranges->size() || idx >= pool.values->size() || !isFinite(value)) {
        return ErrorValueOutOfRange;
    }
    if (stage) {
        (*pool.values)[idx] = value;
    }
    // The coder receives a bare number, so the value must first be in the prefix of its range:
    // 0.05 V against a range in milli is encoded as 50. The staged copy above keeps the caller's
    // prefix.
    encode(coderAt(*pool.coders, idx), inRangePrefix(value, (*pool.ranges)[idx]).value, txMessage);
    return queueMessage(applyFlag);
}

// Voltages are staged as well as encoded. The four setters below pass false, so they leave the
// staged values to the matching check methods.
ErrorCodes_t MessageDispatcher::setProtocolVoltage(uint16_t idx, Measurement_t voltage, bool applyFlagIn) {
    return setProtocolParameter(ProtocolVoltages, idx, voltage, true, applyFlagIn);
}

ErrorCodes_t MessageDispatcher::setProtocolTime(uint32_t idx, Measurement_t time, bool applyFlagIn) {
    return setProtocolParameter(ProtocolTimes, idx, time, false, applyFlagIn);
}

ErrorCodes_t MessageDispatcher::setProtocolSlope(uint32_t idx, Measurement_t slope, bool applyFlagIn) {
    return setProtocolParameter(ProtocolSlopes, idx, slope, false, applyFlagIn);
}

ErrorCodes_t MessageDispatcher::setProtocolFrequency(uint32_t idx, Measurement_t frequency, bool applyFlagIn) {
    return setProtocolParameter(ProtocolFrequencies, idx, frequency, false, applyFlagIn);
}

ErrorCodes_t MessageDispatcher::setProtocolAdimensional(uint32_t idx, Measurement_t adimensional, bool applyFlagIn) {
    return setProtocolParameter(ProtocolAdimensionals, idx, adimensional, false, applyFlagIn);
}

ErrorCodes_t MessageDispatcher::applyProtocol() {
    // Runs before the start pulse, so that what it updates is in place when the protocol starts.
    updateDerivedProtocolParameters();
    return pulseStartBit(protocolStartCoder);
}

// ---- Fast-pulse waveforms ---------------------------------------------------------------------

ErrorCodes_t MessageDispatcher::getFastPulsesWaveform1Ranges(RangedMeasurement_t &voltageRange,
                                                             RangedMeasurement_t &durationRange,
                                                             uint16_t &maxSegments) {
    // Waveform 1 is offered with either feature. On refusal the outputs are left untouched.
    if (!fastPulsesImplemented && !fastPulsesTrainsImplemented) {
        return ErrorCommandNotImplemented;
    }
    voltageRange = fastPulsesW1VoltageRange;
    durationRange = fastPulsesW1DurationRange;
    maxSegments = fastPulsesMaxSegments;
    return Success;
}

ErrorCodes_t MessageDispatcher::getFastPulsesWaveform2Ranges(RangedMeasurement_t &voltageRange,
                                                             RangedMeasurement_t &waitTimeRange,
                                                             RangedMeasurement_t &durationRange, uint16_t &maxPulses) {
    // Needs plain fast pulses. A device with trains only reports its waveform 2 ranges through
    // getFastPulsesTrainRanges.
    if (!fastPulsesImplemented) {
        return ErrorCommandNotImplemented;
    }
    voltageRange = fastPulsesW2VoltageRange;
    waitTimeRange = fastPulsesW2WaitTimeRange;
    durationRange = fastPulsesW2DurationRange;
    maxPulses = fastPulsesMaxPulses;
    return Success;
}

ErrorCodes_t MessageDispatcher::getFastPulsesTrainRanges(RangedMeasurement_t &voltageRange,
                                                         RangedMeasurement_t &waitTimeRange,
                                                         RangedMeasurement_t &durationRange,
                                                         RangedMeasurement_t &periodRange, uint16_t &maxTrainPulses,
                                                         uint16_t &maxPulses) {
    if (!fastPulsesTrainsImplemented) {
        return ErrorCommandNotImplemented;
    }
    // A train is built from waveform 2 pulses, so the voltage, wait time and duration ranges are
    // the same ones, with the period added.
    voltageRange = fastPulsesW2VoltageRange;
    waitTimeRange = fastPulsesW2WaitTimeRange;
    durationRange = fastPulsesW2DurationRange;
    periodRange = fastPulsesW2PeriodRange;
    // The limit on pulses per train is the one getReferencePulseTrainRanges also reports, so
    // changing it affects both features.
    maxTrainPulses = referencePulseTrainPulsesNumRange;
    maxPulses = fastPulsesMaxPulses;
    return Success;
}

namespace {

// Stages `value` in the prefix of `range` and encodes it.
ErrorCodes_t stageAndEncode(uint32_t idx, uint16_t count, const Measurement_t &value, const RangedMeasurement_t &range,
                            std::vector<Measurement_t> &staged, DoubleCoder *coder, std::vector<uint8_t> &message) {
    // All tests come before the first write, so a refusal leaves the staged list and the message
    // unchanged.
    if (idx >= count || idx >= staged.size() || !isFinite(value)) {
        return ErrorValueOutOfRange;
    }
    // Staged and encoded numbers are the same: 0.002 s against a range in milli is staged as 2 ms
    // and encoded as 2. Queuing is left to the caller.
    staged[idx] = inRangePrefix(value, range);
    encode(coder, staged[idx].value, message);
    return Success;
}

} // namespace

ErrorCodes_t MessageDispatcher::setFastPulsesWaveform1Voltage(uint32_t segmentIdx, Measurement_t voltage,
                                                              bool applyFlagIn) {
    const ErrorCodes_t code =
        stageAndEncode(segmentIdx, fastPulsesMaxSegments, voltage, fastPulsesW1VoltageRange, fastPulsesW1Voltages,
                       coderAt(fastPulsesW1VoltageCoders, segmentIdx), txMessage);
    // The message is queued only if the value was accepted; otherwise the range error goes back to
    // the caller.
    return code != Success ? code : queueMessage(applyFlagIn);
}

ErrorCodes_t MessageDispatcher::setFastPulsesWaveform1Duration(uint32_t segmentIdx, Measurement_t duration,
                                                               bool applyFlagIn) {
    const ErrorCodes_t code =
        stageAndEncode(segmentIdx, fastPulsesMaxSegments, duration, fastPulsesW1DurationRange, fastPulsesW1Durations,
                       coderAt(fastPulsesW1DurationCoders, segmentIdx), txMessage);
    return code != Success ? code : queueMessage(applyFlagIn);
}

// The voltage is encoded even for a pulse that is switched off. Activity depends on the wait time
// alone and shows in the duration, off-time and count fields.
ErrorCodes_t MessageDispatcher::setFastPulsesWaveform2Voltage(uint32_t pulseIdx, Measurement_t voltage,
                                                              bool applyFlagIn) {
    const ErrorCodes_t code =
        stageAndEncode(pulseIdx, fastPulsesMaxPulses, voltage, fastPulsesW2VoltageRange, fastPulsesW2Voltages,
                       coderAt(fastPulsesW2VoltageCoders, pulseIdx), txMessage);
    return code != Success ? code : queueMessage(applyFlagIn);
}

// There is no bounds check, so callers must first have tested the index against
// `fastPulsesW2WaitTimes`.
bool MessageDispatcher::fastPulseActive(uint32_t pulseIdx) const {
    // A pulse whose wait time is not above 0 is switched off.
    return fastPulsesW2WaitTimes[pulseIdx].value > 0.0;
}

// Rewrites the chosen fields of one pulse from the staged values. A switched-off pulse gets 0 for
// off time and duration and 1 for the count, while its staged values survive, ready for when it is
// switched on again. The index must already be valid for each list that the flags cause to be
// read.
void MessageDispatcher::encodeFastPulseFields(uint32_t pulseIdx, bool offTime, bool duration, bool pulsesNum) {
    const bool active = fastPulseActive(pulseIdx);
    const Measurement_t &staged = fastPulsesW2Durations[pulseIdx];
    if (offTime) {
        // The period is brought to the prefix of the duration before subtracting: a period of 0.01
        // s and a duration of 2 ms give 10 - 2 = 8 ms of off time.
        const double period = valueIn(fastPulsesW2Periods[pulseIdx], staged.prefix);
        encode(coderAt(fastPulsesW2OffTimeCoders, pulseIdx), active ? period - staged.value : 0.0, txMessage);
    }
    if (duration) {
        encode(coderAt(fastPulsesW2DurationCoders, pulseIdx), active ? staged.value : 0.0, txMessage);
    }
    if (pulsesNum) {
        encode(coderAt(fastPulsesW2PulsesNumCoders, pulseIdx), active ? fastPulsesW2PulsesNums[pulseIdx] : 1,
               txMessage);
    }
}

namespace {

// Each setter lists just the vectors it is about to index. With a maximum of 5 and sizes 5, 5 and
// 3, pulse 3 is refused.
bool validPulse(uint32_t pulseIdx, uint16_t maxPulses, std::initializer_list<size_t> sizes) {
    return pulseIdx < maxPulses && std::all_of(sizes.begin(), sizes.end(), [&](size_t s) { return pulseIdx < s; });
}

} // namespace

// The wait time is also the on/off switch of the pulse, so the fields that depend on it are
// written again in the same message.
ErrorCodes_t MessageDispatcher::setFastPulsesWaveform2WaitTime(uint32_t pulseIdx, Measurement_t waitTime,
                                                               bool applyFlagIn) {
    // Tested before staging, so that a wait time is not stored for a pulse whose other fields
    // cannot be read afterwards.
    if (!validPulse(pulseIdx, fastPulsesMaxPulses,
                    {fastPulsesW2Durations.size(), fastPulsesW2Periods.size(), fastPulsesW2PulsesNums.size()})) {
        return ErrorValueOutOfRange;
    }
    const ErrorCodes_t code =
        stageAndEncode(pulseIdx, fastPulsesMaxPulses, waitTime, fastPulsesW2WaitTimeRange, fastPulsesW2WaitTimes,
                       coderAt(fastPulsesW2WaitTimeCoders, pulseIdx), txMessage);
    if (code != Success) {
        return code;
    }
    // Must follow the staging, because it reads the new wait time to decide whether the pulse is
    // active. A wait of 0 writes duration 0; a later wait of 1 ms brings the staged duration back.
    // Off time and count are written only on devices with trains.
    encodeFastPulseFields(pulseIdx, fastPulsesTrainsImplemented, true, fastPulsesTrainsImplemented);
    return queueMessage(applyFlagIn);
}

// On devices with trains the duration must be strictly shorter than the period: 10 ms in a 10 ms
// period is refused, as it would leave no off time. Without trains the period is ignored.
ErrorCodes_t MessageDispatcher::setFastPulsesWaveform2Duration(uint32_t pulseIdx, Measurement_t duration,
                                                               bool applyFlagIn) {
    // The wait times are in the list because fastPulseActive reads them without a check of its
    // own.
    if (!validPulse(pulseIdx, fastPulsesMaxPulses,
                    {fastPulsesW2Durations.size(), fastPulsesW2Periods.size(), fastPulsesW2WaitTimes.size()}) ||
        !isFinite(duration)) {
        return ErrorValueOutOfRange;
    }
    Measurement_t &staged = fastPulsesW2Durations[pulseIdx];
    staged = inRangePrefix(duration, fastPulsesW2DurationRange);
    // The new duration stays staged even when the period refuses it.
    if (fastPulsesTrainsImplemented && staged.value >= valueIn(fastPulsesW2Periods[pulseIdx], staged.prefix)) {
        return ErrorValueOutOfRange;
    }
    // Off time is period minus duration, so it changes with the duration and is rewritten for an
    // active pulse. For an inactive one only the duration field is written, as 0.
    encodeFastPulseFields(pulseIdx, fastPulsesTrainsImplemented && fastPulseActive(pulseIdx), true, false);
    return queueMessage(applyFlagIn);
}

// Counterpart of the duration setter: the period has no field of its own and reaches the device as
// the off time, which is period minus duration.
ErrorCodes_t MessageDispatcher::setFastPulsesWaveform2Period(uint32_t pulseIdx, Measurement_t period,
                                                             bool applyFlagIn) {
    // Only a device with pulse trains has the off-time field a period writes.
    if (!fastPulsesTrainsImplemented) {
        return ErrorCommandNotImplemented;
    }
    if (!validPulse(pulseIdx, fastPulsesMaxPulses,
                    {fastPulsesW2Durations.size(), fastPulsesW2Periods.size(), fastPulsesW2WaitTimes.size()}) ||
        !isFinite(period)) {
        return ErrorValueOutOfRange;
    }
    Measurement_t &staged = fastPulsesW2Periods[pulseIdx];
    staged = inRangePrefix(period, fastPulsesW2PeriodRange);
    // The new period stays staged even when the duration refuses it.
    if (staged.value <= valueIn(fastPulsesW2Durations[pulseIdx], staged.prefix)) {
        return ErrorValueOutOfRange;
    }
    // For an inactive pulse the period is just staged; the off time follows when
    // setFastPulsesWaveform2WaitTime switches the pulse on.
    encodeFastPulseFields(pulseIdx, fastPulseActive(pulseIdx), true, false);
    return queueMessage(applyFlagIn);
}

ErrorCodes_t MessageDispatcher::setFastPulsesWaveform2PulsesNumber(uint32_t pulseIdx, uint16_t pulsesNum,
                                                                   bool applyFlagIn) {
    if (!fastPulsesTrainsImplemented) {
        return ErrorCommandNotImplemented;
    }
    // Zero pulses are refused. A pulse is switched off through its wait time, and then its count
    // field holds 1.
    if (!validPulse(pulseIdx, fastPulsesMaxPulses, {fastPulsesW2PulsesNums.size(), fastPulsesW2WaitTimes.size()}) ||
        pulsesNum == 0) {
        return ErrorValueOutOfRange;
    }
    fastPulsesW2PulsesNums[pulseIdx] = pulsesNum;
    // The count of an inactive pulse is staged without touching its field, and is written once a
    // wait time above 0 is set.
    if (fastPulseActive(pulseIdx)) {
        encode(coderAt(fastPulsesW2PulsesNumCoders, pulseIdx), pulsesNum, txMessage);
    }
    return queueMessage(applyFlagIn);
}

} // namespace vx4CommLib
