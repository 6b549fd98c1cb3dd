/*
 * Fills the device definition d step by step: framing and channel counts, measurement ranges,
 * sampling rates, protocol tables, optional features and the coders that place values in command
 * fields. The channel counts come first, because the feature masks, the voltage offsets and the
 * data header are sized from them when they are called. Setters replace what an earlier call
 * stored, offers also raise a feature's flag, and the add calls append. Nothing here reports an
 * error or compares list lengths, so the caller must keep parallel lists and default indexes
 * consistent.
 */
#include "devices/common/definitionbuilder.h"

#include <utility>

namespace vx4CommLib {

// The channel counts are in place before deriveFraming runs, since it takes no arguments and can
// only work from what d holds. The info register count and the tx data size are assigned after it,
// so the values from framing stand whatever the derivation leaves in those two fields.
void DefinitionBuilder::setFraming(const Framing_t &framing) {
    d.rxChannel = framing.rxChannel;
    d.txChannel = framing.txChannel;
    d.rxSyncWord = framing.rxSyncWord;
    d.txSyncByte = framing.txSyncByte;
    d.legacyFrame = framing.legacyFrame;
    d.packetSamplesNum = framing.packetSamplesNum;
    d.voltageChannelsNum = framing.voltageChannelsNum;
    d.currentChannelsNum = framing.currentChannelsNum;
    d.gpChannelsNum = framing.gpChannelsNum;
    d.deriveFraming();
    d.infoRegistersNum = framing.infoRegistersNum;
    d.txDataBytes = framing.txDataBytes;
}

// Each range is symmetric around zero and its step is max divided by currentRangeCodes: a max of
// 200 spans -200 to 200 in steps of 200 / currentRangeCodes. The defaults are stored unchecked, so
// each must be a valid index into ranges.
void DefinitionBuilder::setCurrentRanges(const std::vector<CurrentRange_t> &ranges, std::vector<uint16_t> defaults) {
    d.currentRangesNum = static_cast<uint32_t>(ranges.size());
    d.currentRangesArray.clear();
    for (const CurrentRange_t &r : ranges) {
        d.currentRangesArray.emplace_back(-r.max, r.max, r.max / currentRangeCodes, r.prefix, "A");
    }
    d.defaultCurrentRangesIdx = std::move(defaults);
}

// An empty name leaves the extension list empty while there is still one range, so the two lists
// can differ in length.
void DefinitionBuilder::setVoltageRange(const RangedMeasurement_t &range, const std::string &name) {
    d.voltageRangesNum = 1;
    d.voltageRangesArray = {range};
    d.voltageRangeExtensions.clear();
    if (!name.empty()) {
        d.voltageRangeExtensions.push_back(name);
    }
    d.defaultVoltageRangeIdx = 0;
}

void DefinitionBuilder::setVoltageRanges(const std::vector<RangedMeasurement_t> &ranges, std::vector<std::string> names,
                                         uint16_t defaultIdx) {
    d.voltageRangesNum = static_cast<uint32_t>(ranges.size());
    d.voltageRangesArray = ranges;
    d.voltageRangeExtensions = std::move(names);
    d.defaultVoltageRangeIdx = defaultIdx;
}

// Stores the single range without touching voltageReferenceImplemented; only offerVoltageReference
// raises that flag. Both replace the same range list, so the later call wins.
void DefinitionBuilder::setVoltageReferenceRange(const RangedMeasurement_t &range) {
    d.voltageReferenceRangesNum = 1;
    d.voltageReferenceRangesArray = {range};
    d.defaultVoltageReferenceRangeIdx = 0;
}

void DefinitionBuilder::offerVoltageReference(const std::vector<RangedMeasurement_t> &ranges, bool negated,
                                              bool shiftsSamples) {
    d.voltageReferenceImplemented = true;
    d.invertedVoltageReference = negated;
    d.addVoltageReferenceToVoltage = shiftsSamples;
    d.voltageReferenceRangesNum = static_cast<uint32_t>(ranges.size());
    d.voltageReferenceRangesArray = ranges;
    d.defaultVoltageReferenceRangeIdx = 0;
}

// Builds lists indexed by general-purpose channel, each channel starting on its range 0.
// gpChannelsNum is not updated here but comes from setFraming, so the length of channels has to
// agree with it.
void DefinitionBuilder::setGpChannels(const std::vector<GpChannel_t> &channels) {
    d.gpRangesNum.clear();
    d.gpRangesArray.clear();
    d.gpChannelsNames.clear();
    d.gpRangeCoders.clear();
    for (const GpChannel_t &channel : channels) {
        d.gpRangesNum.push_back(static_cast<uint32_t>(channel.ranges.size()));
        d.gpRangesArray.push_back(channel.ranges);
        d.gpChannelsNames.push_back(channel.name);
        d.gpRangeCoders.push_back(channel.rangeCoder);
    }
    d.defaultGpRangesIdx.assign(channels.size(), 0);
}

// One index selects the nominal rate, the real rate and the integration step together. The step is
// taken from periodUs rather than computed from realKHz, so the table must supply matching values,
// such as 200 kHz with 5 us.
void DefinitionBuilder::setSamplingRates(const std::vector<SamplingRate_t> &rates, uint16_t defaultIdx) {
    d.samplingRatesNum = static_cast<uint32_t>(rates.size());
    d.samplingRatesArray.clear();
    d.realSamplingRatesArray.clear();
    d.integrationStepArray.clear();
    for (const SamplingRate_t &rate : rates) {
        d.samplingRatesArray.emplace_back(rate.nominalKHz, kiloPrefix, "Hz");
        d.realSamplingRatesArray.emplace_back(rate.realKHz, kiloPrefix, "Hz");
        d.integrationStepArray.emplace_back(rate.periodUs, microPrefix, "s");
    }
    d.defaultSamplingRateIdx = defaultIdx;
    // Falls back to the single ratio 1, so offerOversampling has to be called after this method or
    // its ratios are lost.
    d.oversamplingImplemented = false;
    d.oversamplingRatiosNum = 1;
    d.oversamplingRatiosArray = {1};
}

// A single ratio does not count as oversampling: {1} leaves the flag false, while {1, 2, 4} sets
// it and starts at ratio 1, the first entry.
void DefinitionBuilder::offerOversampling(std::vector<uint16_t> ratios, BoolCoder *coder) {
    d.oversamplingImplemented = ratios.size() > 1;
    d.oversamplingRatiosNum = static_cast<uint32_t>(ratios.size());
    d.oversamplingRatiosArray = std::move(ratios);
    d.oversamplingRatioCoder = coder;
    d.selectedOversamplingRatioIdx = 0;
    // Reads the stored array because ratios has been moved from by now. An empty list gives ratio
    // 1 instead of an access past the end.
    d.oversamplingRatio = d.oversamplingRatiosArray.empty() ? 1 : d.oversamplingRatiosArray[0];
}

// Call this once the ranges, rates and their default indexes are set, as these selections take no
// arguments and work from d alone. Oversampling is absent because offerOversampling selects its
// own first ratio.
void DefinitionBuilder::selectDefaults() {
    d.selectDefaultCurrentRanges();
    d.selectDefaultVoltageRange();
    d.selectDefaultVoltageReferenceRange();
    d.selectDefaultGpRanges();
    d.selectDefaultSamplingRate();
}

// Splits the catalog into lists that share the protocol's position as index, then fills one
// parameter pool per kind. Both the default and the staged protocol go back to ConstantProtocol,
// so a staged choice does not survive a new set of tables.
void DefinitionBuilder::setProtocols(const ProtocolTables_t &tables) {
    d.protocolsNames.clear();
    d.protocolsImages.clear();
    d.protocolsAvailableVoltages.clear();
    d.protocolsAvailableTimes.clear();
    d.protocolsAvailableSlopes.clear();
    d.protocolsAvailableFrequencies.clear();
    d.protocolsAvailableAdimensionals.clear();
    for (const ProtocolEntry_t &p : tables.catalog) {
        d.protocolsNames.push_back(p.name);
        d.protocolsImages.push_back(p.image);
        d.protocolsAvailableVoltages.push_back(p.voltages);
        d.protocolsAvailableTimes.push_back(p.times);
        d.protocolsAvailableSlopes.push_back(p.slopes);
        d.protocolsAvailableFrequencies.push_back(p.frequencies);
        d.protocolsAvailableAdimensionals.push_back(p.adimensionals);
    }
    d.defaultProtocol = ConstantProtocol;
    d.stagedProtocol = ConstantProtocol;
    d.capacitanceEstimationProtocol = TriangularProtocol;
    d.resistanceEstimationProtocol = SquareWaveProtocol;
    fillProtocolPool(d.protocolParameterPool(ProtocolVoltages), tables.voltages);
    fillProtocolPool(d.protocolParameterPool(ProtocolTimes), tables.times);
    fillProtocolPool(d.protocolParameterPool(ProtocolSlopes), tables.slopes);
    fillProtocolPool(d.protocolParameterPool(ProtocolFrequencies), tables.frequencies);
    fillProtocolPool(d.protocolParameterPool(ProtocolAdimensionals), tables.adimensionals);
    // The main check range always sits at index 0, with the further ones following in their given
    // order.
    d.protocolVoltageCheckRanges = {tables.voltageCheckRange};
    d.protocolVoltageCheckRanges.insert(d.protocolVoltageCheckRanges.end(), tables.furtherVoltageCheckRanges.begin(),
                                        tables.furtherVoltageCheckRanges.end());
    d.protocolTimeCheckRanges = tables.timeCheckRanges;
    d.protocolLegacyCheckRanges = tables.slopeCheckRanges;
    d.protocolSineCheckRanges = tables.frequencyCheckRanges;
}

// Swaps the protocol tables but keeps the coders already in the pools. The pointer lists are
// copied first because setProtocols refills those pools.
void DefinitionBuilder::setProtocolsKeepingFields(const ProtocolTables_t &tables) {
    std::vector<std::vector<DoubleCoder *>> kept;
    for (int kind = 0; kind < protocolParameterKindsNum; kind++) {
        kept.push_back(*d.protocolParameterPool(static_cast<ProtocolParameterKind_t>(kind)).coders);
    }
    setProtocols(tables);
    for (int kind = 0; kind < protocolParameterKindsNum; kind++) {
        std::vector<DoubleCoder *> &coders =
            *d.protocolParameterPool(static_cast<ProtocolParameterKind_t>(kind)).coders;
        // Restores by position up to the shorter list. With 5 kept coders and 7 new ones, the
        // first 5 are put back and the last 2 stay as setProtocols left them; with 3 new ones, the
        // kept coders 3 and 4 are dropped.
        for (size_t i = 0; i < coders.size() && i < kept[kind].size(); i++) {
            coders[i] = kept[kind][i];
        }
    }
}

void DefinitionBuilder::setStandardProtocols(double voltageMin, double voltageMax, double voltageStep,
                                             const RangedMeasurement_t &voltageCheckRange) {
    // The initializers are positional: the two empty braces stand for slopes and frequencies, so
    // reordering the members of ProtocolTables_t would change what is passed here. Members after
    // the voltage check range keep their defaults.
    setProtocols({standardProtocolCatalog(),
                  standardVoltagePool(voltageMin, voltageMax, voltageStep),
                  standardTimePool(),
                  {},
                  {},
                  standardAdimensionalPool(),
                  voltageCheckRange});
}

void DefinitionBuilder::offerStimulusSelection() {
    offerChannelMask(d.stimulusChannelSelectionImplemented, d.allStimulusChannelSelectionImplemented,
                     d.stimulusChannelsSelected);
}

void DefinitionBuilder::offerOffsetCompensation() {
    offerChannelMask(d.digitalOffsetCompensationImplemented, d.allDigitalOffsetCompensationImplemented,
                     d.digitalOffsetCompensationStates);
}

void DefinitionBuilder::offerZap() {
    offerChannelMask(d.zapImplemented, d.allZapImplemented, d.zapStates);
}

void DefinitionBuilder::offerChannelOn() {
    offerChannelMask(d.channelOnImplemented, d.allChannelOnImplemented, d.channelOnStates);
}

// Needs the current channel count from setFraming. Every channel starts at zero, expressed in the
// range's own prefix and unit, and the tracked minimum and maximum start at the same zero to
// match.
void DefinitionBuilder::offerVoltageOffsets(const RangedMeasurement_t &range) {
    d.voltageOffsetImplemented = true;
    d.voltageOffsetRange = range;
    const Measurement_t zero(0.0, range.prefix, range.unit);
    d.voltageOffsetValues.assign(d.currentChannelsNum, zero);
    d.minVoltageOffset = zero;
    d.maxVoltageOffset = zero;
}

void DefinitionBuilder::offerInsertionPulse(const RangedMeasurement_t &voltage, const RangedMeasurement_t &duration) {
    d.insertionPulseImplemented = true;
    d.insertionPulseVoltageRange = voltage;
    d.insertionPulseDurationRange = duration;
}

void DefinitionBuilder::offerStimulusLpf(std::vector<Measurement_t> options) {
    d.voltageStimulusLpfImplemented = true;
    // The count is taken before the move, which leaves options without a dependable size.
    d.voltageStimulusLpfOptionsNum = static_cast<uint32_t>(options.size());
    d.voltageStimulusLpfOptions = std::move(options);
    d.defaultVoltageStimulusLpfIdx = 0;
}

void DefinitionBuilder::offerVoltageReferenceLpf(std::vector<Measurement_t> options) {
    d.voltageReferenceLpfImplemented = true;
    d.voltageReferenceLpfOptionsNum = static_cast<uint32_t>(options.size());
    d.voltageReferenceLpfOptions = std::move(options);
    d.defaultVoltageReferenceLpfIdx = 0;
}

void DefinitionBuilder::offerDenoiser(uint32_t rowLength) {
    d.frontEndResetDenoiserImplemented = true;
    d.rawDataFilterMaxLength = rowLength;
}

void DefinitionBuilder::offerLeds(const std::vector<uint32_t> &colors, const std::vector<BoolCoder *> &coders) {
    d.ledsNum = static_cast<uint16_t>(colors.size());
    d.ledsColors = colors;
    d.ledsCoders = coders;
}

// Appends one entry, off by default, so the order of calls fixes each switch's index and repeating
// a call adds a second entry. The count is incremented separately and must stay in step with the
// lists.
void DefinitionBuilder::addDeviceSwitch(const std::string &name, BoolCoder *coder) {
    d.deviceSwitchesNum++;
    d.deviceSwitchesNames.push_back(name);
    d.deviceSwitchesDefault.push_back(false);
    d.deviceSwitchesCoders.push_back(coder);
}

void DefinitionBuilder::addDeviceNumericParameter(const std::string &name, const RangedMeasurement_t &range,
                                                  double defaultValue, DoubleCoder *coder) {
    d.deviceNumericParametersNum++;
    d.deviceNumericParametersNames.push_back(name);
    d.deviceNumericParametersRanges.push_back(range);
    d.deviceNumericParametersDefault.push_back(defaultValue);
    d.deviceNumericParametersCoders.push_back(coder);
}

// Counts current plus general-purpose channels, leaving the voltage channels out: 16 and 2 give
// 18. The sum is taken at the time of the call, so setFraming must come first.
void DefinitionBuilder::setDataHeader(const std::string &model, bool oversamplingLine) {
    d.dataHeaderTemplate = standardDataHeaderTemplate(model, d.currentChannelsNum + d.gpChannelsNum, oversamplingLine);
}

BoolRandomArrayCoder *DefinitionBuilder::codedField(uint16_t byte, uint8_t bit, uint8_t bits,
                                                    std::initializer_list<uint32_t> codes) {
    return d.makeCoder<BoolRandomArrayCoder>(fieldWord(byte, bit, bits), codes);
}

// Serves code lists held in a vector, which cannot be passed as an initializer list; the codes are
// added one by one in the vector's order.
BoolRandomArrayCoder *DefinitionBuilder::codedField(uint16_t byte, uint8_t bit, uint8_t bits,
                                                    const std::vector<uint32_t> &codes) {
    BoolRandomArrayCoder *coder = d.makeCoder<BoolRandomArrayCoder>(fieldWord(byte, bit, bits));
    for (uint32_t code : codes) {
        coder->addCode(code);
    }
    return coder;
}

EnsembleCoder *DefinitionBuilder::ensembleField(std::initializer_list<BoolCoder *> parts,
                                                std::initializer_list<uint32_t> codes) {
    return d.makeCoder<EnsembleCoder>(parts, codes);
}

DoubleCoder *DefinitionBuilder::doubleField(const DoubleField_t &field) {
    const DoubleCoderConfig_t config{field.byte, field.bit, field.bits, field.resolution, field.min, field.max};
    switch (field.coding) {
    case DoubleCoding_t::TwosComp:
        return d.makeCoder<DoubleTwosCompCoder>(config);
    case DoubleCoding_t::OffsetBinary:
        return d.makeCoder<DoubleOffsetBinaryCoder>(config);
    // Shares its branch with default, so a coding value not listed above also yields a
    // sign-and-magnitude coder.
    case DoubleCoding_t::SignAbs:
    default:
        return d.makeCoder<DoubleSignAbsCoder>(config);
    }
}

std::vector<DoubleCoder *> DefinitionBuilder::doubleFields(std::initializer_list<DoubleField_t> fields) {
    std::vector<DoubleCoder *> coders;
    for (const DoubleField_t &field : fields) {
        coders.push_back(doubleField(field));
    }
    return coders;
}

// Makes one coder per channel, stride bytes apart: first byte 10, stride 2 and 3 channels give
// bytes 10, 12 and 14. The field is passed by value, so the caller's copy is unchanged.
void DefinitionBuilder::setVoltageOffsetFields(DoubleField_t field, uint16_t channelsNum, uint16_t stride) {
    d.voltageOffsetCoders.clear();
    // Saved because the loop overwrites field.byte; adding stride * i to the running value would
    // give 10, 12, 16 in that example.
    const uint16_t firstByte = field.byte;
    for (uint16_t i = 0; i < channelsNum; i++) {
        field.byte = static_cast<uint16_t>(firstByte + stride * i);
        d.voltageOffsetCoders.push_back(doubleField(field));
    }
}

// The references let one body serve every per-channel switch. The mask gets one false entry per
// current channel, so setFraming must have run, and calling it again clears earlier states.
void DefinitionBuilder::offerChannelMask(bool &implemented, bool &allImplemented, std::vector<bool> &states) {
    implemented = true;
    allImplemented = true;
    states.assign(d.currentChannelsNum, false);
}

void DefinitionBuilder::setCommandTemplate(const std::vector<uint8_t> &bytes) {
    d.initializeTxMessage(bytes);
}

} // namespace vx4CommLib
