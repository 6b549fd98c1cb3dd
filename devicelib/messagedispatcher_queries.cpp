// Queries of MessageDispatcher: copies of the device definition for the
// library's callers, and the feature flags.
#include "devicelib/messagedispatcher.h"

#include "devicelib/ftdieeprom.h"

#include <algorithm>

namespace vx4CommLib {

namespace {

// Turns a flag into the return code, so callers read the answer from the code itself.
ErrorCodes_t offered(bool flag) {
    return flag ? Success : ErrorFeatureNotImplemented;
}

// A voltage range as the callers see it: one stored sample unit is worth
// divider × step.
RangedMeasurement_t dividedRange(RangedMeasurement_t range, uint16_t divider) {
    // Only the step is scaled, the limits stay as they are: a step of 2 with a divider of 4
    // becomes 8. `range` is a copy, so the device definition is not scaled again on each query.
    range.step *= divider;
    return range;
}

// Common body of the two filter queries below: the option table, the default position in it and
// the range offset.
ErrorCodes_t copyLpfOptions(bool implemented, const std::vector<Measurement_t> &table, uint16_t defaultIdxIn,
                            int16_t rangeIdx, std::vector<Measurement_t> &options, uint16_t &defaultIdx,
                            int16_t &rangeOffset) {
    // Set before the feature test, so a refused caller finds -1 here, while `options` and
    // `defaultIdx` keep whatever they held.
    rangeOffset = -1;
    if (!implemented) {
        return ErrorFeatureNotImplemented;
    }
    options = table;
    defaultIdx = defaultIdxIn;
    rangeOffset = rangeIdx;
    return Success;
}

} // namespace

// ---- Channels and ranges ---------------------------------------------------------

ErrorCodes_t MessageDispatcher::getChannelsNumber(uint32_t &voltageChannels, uint32_t &currentChannels,
                                                  uint32_t &gpChannels) {
    voltageChannels = voltageChannelsNum;
    currentChannels = currentChannelsNum;
    gpChannels = gpChannelsNum;
    return Success;
}

ErrorCodes_t MessageDispatcher::getCurrentRanges(std::vector<RangedMeasurement_t> &ranges,
                                                 std::vector<uint16_t> &defaultIdx) {
    ranges = currentRangesArray;
    defaultIdx = defaultCurrentRangesIdx;
    return Success;
}

// Reports the range now selected for one channel, not the default. The index is tested against the
// channel count and the list, and on refusal `range` is unchanged.
ErrorCodes_t MessageDispatcher::getCurrentRange(RangedMeasurement_t &range, uint16_t channelIdx) {
    if (channelIdx >= currentChannelsNum || channelIdx >= selectedCurrentRanges.size()) {
        return ErrorValueOutOfRange;
    }
    range = selectedCurrentRanges[channelIdx];
    return Success;
}

// Callers get the divided ranges, not the stored ones, so a step read here must not be multiplied
// by the divider again.
ErrorCodes_t MessageDispatcher::getVoltageRanges(std::vector<RangedMeasurement_t> &ranges, uint16_t &defaultIdx,
                                                 std::vector<std::string> &extensions) {
    // The loop appends, so without this a caller who reuses the vector would get the ranges twice.
    ranges.clear();
    for (const RangedMeasurement_t &range : voltageRangesArray) {
        ranges.push_back(dividedRange(range, voltageRangeDivider));
    }
    // The default index needs no adjustment, because the loop keeps the order and the number of
    // the stored ranges.
    defaultIdx = defaultVoltageRangeIdx;
    extensions = voltageRangeExtensions;
    return Success;
}

// Applies the same divider as getVoltageRanges, so that the selected range can be matched with an
// entry of that list.
ErrorCodes_t MessageDispatcher::getVoltageRange(RangedMeasurement_t &range) {
    range = dividedRange(selectedVoltageRange, voltageRangeDivider);
    return Success;
}

ErrorCodes_t MessageDispatcher::getVoltageReferenceRange(RangedMeasurement_t &range) {
    if (!voltageReferenceImplemented) {
        return ErrorFeatureNotImplemented;
    }
    // Handed out as stored: the voltage range divider is not applied to the reference range.
    range = selectedVoltageReferenceRange;
    return Success;
}

// The ranges are nested, one list inside another, unlike the flat list for current.
ErrorCodes_t MessageDispatcher::getGpRanges(std::vector<std::vector<RangedMeasurement_t>> &ranges,
                                            std::vector<uint16_t> &defaultIdx, std::vector<std::string> &names) {
    ranges = gpRangesArray;
    defaultIdx = defaultGpRangesIdx;
    names = gpChannelsNames;
    return Success;
}

// Like getCurrentRange, it reports the present selection and guards against a list shorter than
// the channel count.
ErrorCodes_t MessageDispatcher::getGpRange(RangedMeasurement_t &range, uint16_t gpChannelIdx) {
    if (gpChannelIdx >= gpChannelsNum || gpChannelIdx >= selectedGpRanges.size()) {
        return ErrorValueOutOfRange;
    }
    range = selectedGpRanges[gpChannelIdx];
    return Success;
}

// ---- Rates and filters ---------------------------------------------------------------

ErrorCodes_t MessageDispatcher::getSamplingRates(std::vector<Measurement_t> &rates, uint16_t &defaultIdx) {
    // These are the rates as listed in the definition; getRealSamplingRates gives the ones divided
    // by the clock divider.
    rates = samplingRatesArray;
    defaultIdx = defaultSamplingRateIdx;
    return Success;
}

ErrorCodes_t MessageDispatcher::getRealSamplingRates(std::vector<Measurement_t> &rates) {
    // Copied first and scaled in the copy, so repeated calls do not divide the stored rates again.
    rates = realSamplingRatesArray;
    for (Measurement_t &rate : rates) {
        // A divider of 0 counts as 1, which avoids a division by zero. A rate of 200 becomes 50
        // with a divider of 4, and stays 200 with 0 or 1.
        rate.value /= std::max<uint16_t>(clockDivider, 1);
    }
    return Success;
}

// Looks up the selection in the listed rates, so the clock divider plays no part in the result.
ErrorCodes_t MessageDispatcher::getSamplingRate(Measurement_t &rate) {
    if (selectedSamplingRateIdx >= samplingRatesArray.size()) {
        return ErrorValueOutOfRange;
    }
    rate = samplingRatesArray[selectedSamplingRateIdx];
    return Success;
}

ErrorCodes_t MessageDispatcher::getOversamplingRatios(std::vector<uint16_t> &ratios) {
    if (!oversamplingImplemented) {
        return ErrorFeatureNotImplemented;
    }
    ratios = oversamplingRatiosArray;
    return Success;
}

ErrorCodes_t MessageDispatcher::getOversamplingRatio(uint16_t &ratio) {
    // A selected index outside the list gives the same code as a missing feature, so callers
    // cannot tell the two apart.
    if (!oversamplingImplemented || selectedOversamplingRatioIdx >= oversamplingRatiosArray.size()) {
        return ErrorFeatureNotImplemented;
    }
    ratio = oversamplingRatiosArray[selectedOversamplingRatioIdx];
    return Success;
}

ErrorCodes_t MessageDispatcher::getDigitalFilterRange(RangedMeasurement_t &cutoffRange, Measurement_t &defaultCutoff) {
    cutoffRange = digitalFilterCutoffRange;
    defaultCutoff = digitalFilterDefaultCutoff;
    return Success;
}

// On a device without this filter the call refuses and sets `rangeOffset` to -1; the other outputs
// are untouched.
ErrorCodes_t MessageDispatcher::getVoltageStimulusLpfs(std::vector<Measurement_t> &options, uint16_t &defaultIdx,
                                                       int16_t &rangeOffset) {
    return copyLpfOptions(voltageStimulusLpfImplemented, voltageStimulusLpfOptions, defaultVoltageStimulusLpfIdx,
                          voltageStimulusLpfRangeIdx, options, defaultIdx, rangeOffset);
}

ErrorCodes_t MessageDispatcher::getVoltageReferenceLpfs(std::vector<Measurement_t> &options, uint16_t &defaultIdx,
                                                        int16_t &rangeOffset) {
    return copyLpfOptions(voltageReferenceLpfImplemented, voltageReferenceLpfOptions, defaultVoltageReferenceLpfIdx,
                          voltageReferenceLpfRangeIdx, options, defaultIdx, rangeOffset);
}

// ---- Device-defined controls and compensation ----------------------------------------------

ErrorCodes_t MessageDispatcher::getDeviceSwitches(std::vector<std::string> &names, std::vector<bool> &defaults) {
    // The count decides whether the feature exists. At 0 the outputs are left as they were, so
    // callers must look at the code before using them.
    if (deviceSwitchesNum == 0) {
        return ErrorFeatureNotImplemented;
    }
    names = deviceSwitchesNames;
    defaults = deviceSwitchesDefault;
    return Success;
}

// `choices` holds one list of texts per entry, which is why it is nested while `defaultIdx` is
// flat.
ErrorCodes_t MessageDispatcher::getDeviceOptions(std::vector<std::string> &names,
                                                 std::vector<std::vector<std::string>> &choices,
                                                 std::vector<uint16_t> &defaultIdx) {
    if (deviceOptionsNum == 0) {
        return ErrorFeatureNotImplemented;
    }
    names = deviceOptionsNames;
    choices = deviceOptionsChoices;
    defaultIdx = deviceOptionsDefault;
    return Success;
}

// Defaults are plain numbers without prefix or unit, unlike the protocol parameter defaults, which
// are measurements.
ErrorCodes_t MessageDispatcher::getDeviceNumericParameters(std::vector<std::string> &names,
                                                           std::vector<RangedMeasurement_t> &ranges,
                                                           std::vector<double> &defaults) {
    if (deviceNumericParametersNum == 0) {
        return ErrorFeatureNotImplemented;
    }
    names = deviceNumericParametersNames;
    ranges = deviceNumericParametersRanges;
    defaults = deviceNumericParametersDefault;
    return Success;
}

ErrorCodes_t MessageDispatcher::getCFastCompensationControl(CompensationControl_t &control) {
    // The flag inside the control itself decides, the same one that hasCFastCompensation reports.
    if (!cFastCompensationControl.implemented) {
        return ErrorFeatureNotImplemented;
    }
    control = cFastCompensationControl;
    return Success;
}

ErrorCodes_t MessageDispatcher::getCFastCompensationOptions(std::vector<std::string> &options) {
    // Judged by the list, not by the control's flag, so this query and getCFastCompensationControl
    // can give different answers for one device.
    if (cFastCompensationOptions.empty()) {
        return ErrorFeatureNotImplemented;
    }
    options = cFastCompensationOptions;
    return Success;
}

// ---- Pulses and offsets --------------------------------------------------------------------

ErrorCodes_t MessageDispatcher::getInsertionPulseRanges(RangedMeasurement_t &voltageRange,
                                                        RangedMeasurement_t &durationRange) {
    if (!insertionPulseImplemented) {
        return ErrorFeatureNotImplemented;
    }
    voltageRange = insertionPulseVoltageRange;
    durationRange = insertionPulseDurationRange;
    return Success;
}

ErrorCodes_t MessageDispatcher::getReferencePulseRanges(RangedMeasurement_t &voltageRange,
                                                        RangedMeasurement_t &durationRange) {
    if (!referencePulseImplemented) {
        return ErrorFeatureNotImplemented;
    }
    voltageRange = referencePulseVoltageRange;
    durationRange = referencePulseDurationRange;
    return Success;
}

ErrorCodes_t MessageDispatcher::getReferencePulseTrainRanges(RangedMeasurement_t &voltageRange,
                                                             RangedMeasurement_t &durationRange,
                                                             RangedMeasurement_t &periodRange, uint16_t &maxPulsesNum) {
    // Has its own flag, separate from the single reference pulse, although it reports the same
    // voltage and duration ranges.
    if (!referencePulseTrainImplemented) {
        return ErrorFeatureNotImplemented;
    }
    voltageRange = referencePulseVoltageRange;
    durationRange = referencePulseDurationRange;
    periodRange = referencePulseTrainPeriodRange;
    maxPulsesNum = referencePulseTrainPulsesNumRange;
    return Success;
}

ErrorCodes_t MessageDispatcher::getVoltageOffsetRange(RangedMeasurement_t &range) {
    if (!voltageOffsetImplemented) {
        return ErrorFeatureNotImplemented;
    }
    range = voltageOffsetRange;
    return Success;
}

ErrorCodes_t MessageDispatcher::getVoltageOffsetRampRanges(std::vector<RangedMeasurement_t> &voltageRanges,
                                                           RangedMeasurement_t &durationRange) {
    // Support is judged by whether there are coders for the initial voltage, not by the
    // `voltageOffsetImplemented` flag that getVoltageOffsetRange uses.
    if (voltageOffsetRampInitialCoders.empty()) {
        return ErrorFeatureNotImplemented;
    }
    // The ramp has no voltage ranges of its own: it reports those of the protocol voltages.
    voltageRanges = protocolVoltageRanges;
    durationRange = voltageOffsetRampDurationRange;
    return Success;
}

// ---- LEDs, identity, header, estimation protocols ------------------------------------------------

ErrorCodes_t MessageDispatcher::getLedsNumber(uint16_t &ledsNumber) {
    // Written before the verdict, so a device without LEDs gives 0 together with
    // ErrorFeatureNotImplemented.
    ledsNumber = ledsNum;
    return offered(ledsNum > 0);
}

ErrorCodes_t MessageDispatcher::getLedColors(std::vector<uint32_t> &colors) {
    colors = ledsColors;
    return Success;
}

ErrorCodes_t MessageDispatcher::getDeviceInfo(uint8_t &deviceVersion, uint8_t &deviceSubversion,
                                              uint32_t &firmwareVersion) {
    // Without an EEPROM object there is nothing to read; the three outputs stay unchanged.
    if (!eeprom) {
        return ErrorDeviceNotConnected;
    }
    // One read supplies all three numbers, so they belong to the same tuple. The casts narrow them
    // to the widths of the outputs, where 8 bits hold 0 to 255.
    const DeviceTuple_t tuple = eeprom->getDeviceTuple();
    deviceVersion = static_cast<uint8_t>(tuple.version);
    deviceSubversion = static_cast<uint8_t>(tuple.subversion);
    firmwareVersion = static_cast<uint32_t>(tuple.fwVersion);
    return Success;
}

ErrorCodes_t MessageDispatcher::getDataHeaderTemplate(std::string &text) {
    text = dataHeaderTemplate;
    return Success;
}

ErrorCodes_t MessageDispatcher::getCommandMessageLength(uint32_t &length) {
    // The size in bytes of the buffer into which the setters encode their fields.
    length = static_cast<uint32_t>(txMessage.size());
    return Success;
}

ErrorCodes_t MessageDispatcher::getREstimationProtocolIndex(uint16_t &protocolIdx) {
    // 0 stands for "no such protocol", so the protocol at index 0 of the catalogue cannot be
    // announced here. The value is written even when the code is a refusal.
    protocolIdx = resistanceEstimationProtocol;
    return offered(resistanceEstimationProtocol != 0);
}

// Same convention as for the resistance protocol: 0 means none, and the code must be checked
// before the index is used.
ErrorCodes_t MessageDispatcher::getCEstimationProtocolIndex(uint16_t &protocolIdx) {
    protocolIdx = capacitanceEstimationProtocol;
    return offered(capacitanceEstimationProtocol != 0);
}

// ---- Feature flags ------------------------------------------------------------------------------

ErrorCodes_t MessageDispatcher::hasCFastCompensation() {
    return offered(cFastCompensationControl.implemented);
}

// Like its neighbours with no parameters, it answers through the code alone: Success for yes,
// ErrorFeatureNotImplemented for no.
ErrorCodes_t MessageDispatcher::hasDigitalTrigger() {
    return offered(digitalTriggerImplemented);
}

ErrorCodes_t MessageDispatcher::hasDigitalOffsetCompensationReset() {
    return offered(digitalOffsetCompensationResetImplemented);
}

ErrorCodes_t MessageDispatcher::hasFrontEndResetDenoiser() {
    return offered(frontEndResetDenoiserImplemented);
}

ErrorCodes_t MessageDispatcher::hasAutoCurrentRange() {
    return offered(autoCurrentRangeImplemented);
}

ErrorCodes_t MessageDispatcher::hasTemperatureController() {
    return offered(temperatureControllerImplemented);
}

ErrorCodes_t MessageDispatcher::hasTtlPulseTrain() {
    return offered(ttlPulseTrainImplemented);
}

ErrorCodes_t MessageDispatcher::hasWasher() {
    return offered(washerImplemented);
}

// The answer lies in the two outputs, not in the code, which is Success even when both are false.
ErrorCodes_t MessageDispatcher::hasStimulusChannelSelection(bool &singleChannel, bool &allChannels) {
    singleChannel = stimulusChannelSelectionImplemented;
    allChannels = allStimulusChannelSelectionImplemented;
    return Success;
}

// Three independent flags are copied, and again the code is Success whatever they hold.
ErrorCodes_t MessageDispatcher::hasDigitalOffsetCompensation(bool &singleChannel, bool &allChannels, bool &autostop) {
    singleChannel = digitalOffsetCompensationImplemented;
    allChannels = allDigitalOffsetCompensationImplemented;
    autostop = digitalOffsetCompensationAutostopImplemented;
    return Success;
}

// `allChannels` comes first here, the reverse of hasStimulusChannelSelection and
// hasDigitalOffsetCompensation. Both are bool references, so swapped arguments would compile
// without complaint.
ErrorCodes_t MessageDispatcher::hasZap(bool &allChannels, bool &singleChannel) {
    allChannels = allZapImplemented;
    singleChannel = zapImplemented;
    return Success;
}

// Same order as hasZap, with `allChannels` before `singleChannel`.
ErrorCodes_t MessageDispatcher::hasChannelSwitches(bool &allChannels, bool &singleChannel) {
    allChannels = allChannelOnImplemented;
    singleChannel = channelOnImplemented;
    return Success;
}

} // namespace vx4CommLib
