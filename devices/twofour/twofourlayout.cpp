/*
 * Fills a device definition with what the Quib boards offer and where each setting sits in their
 * command. buildQuib runs the whole sequence: tables and defaults first, then the features, then
 * quibFields for the shared coders, and last the ramp fields and the command template. quibFields
 * stores the control coders in the definition but returns the protocol coders by name, so that a
 * layout chooses their order in the lists.
 */
#include "devices/twofour/twofourlayout.h"

namespace vx4CommLib {
namespace twofour {

void offerQuibFeatures(DeviceDefinition_t &d) {
    DefinitionBuilder b(d);
    b.offerStimulusSelection();
    b.offerOffsetCompensation();
    b.offerZap();
    b.offerChannelOn();
    b.offerVoltageOffsets(millivoltRange(-500.0, 500.0, 1.0));
    b.offerInsertionPulse(millivoltRange(-500.0, 500.0, 1.0), millisecondRange(1.0, 15000.0, 1.0));
    b.offerStimulusLpf({{100.0, noPrefixIndex, "Hz"}, {10.0, kiloPrefix, "Hz"}});
}

QuibPoolCoders_t quibFields(DeviceDefinition_t &d, DoubleCoding_t vHoldCoding) {
    DefinitionBuilder b(d);
    d.voltageRangeCoder = b.boolField<BoolArrayCoder>(0, 0, 1);
    d.fpgaResetCoder = b.boolField<BoolArrayCoder>(1, 0, 1);
    // One coder for all channels, so they share a range. The list turns a range index into the
    // code written in bits 1 to 3 of byte 1: index 3 gives 7, the most that three bits hold.
    d.currentRangeCoders = {b.codedField(1, 1, 3, {0, 2, 3, 7})};
    d.voltageStimulusLpfCoder = b.boolField<BoolNegatedArrayCoder>(1, 4, 1);
    d.samplingRateCoder = b.codedField(2, 3, 4, {0, 1, 2, 3, 8, 9, 10});
    d.zapCoder = b.boolField<BoolArrayCoder>(3, 0, 4);
    d.digitalOffsetCompensationCoder = b.boolField<BoolArrayCoder>(3, 5, 4);
    d.selectedProtocolCoder = b.boolField<BoolArrayCoder>(4, 2, 4);
    d.protocolStartCoder = b.boolField<BoolArrayCoder>(4, 6, 1);
    d.channelOnCoder = b.boolField<BoolNegatedArrayCoder>(5, 0, 4);
    d.insertionPulseApplyCoder = b.boolField<BoolArrayCoder>(5, 5, 1);
    d.stimulusChannelCoder = b.boolField<BoolArrayCoder>(6, 0, 4);
    d.digitalOffsetCompensationResetCoder = b.boolField<BoolArrayCoder>(6, 4, 1);

    const DoubleCoding_t signAbs = DoubleCoding_t::SignAbs;
    // Each channel's offset starts two bytes after the one before: four channels take bytes 9, 11,
    // 13 and 15 and end just before vPulse at 17. A fifth would run into it.
    b.setVoltageOffsetFields({signAbs, 9, 0, 11, 1.0, -511.0, 511.0}, d.currentChannelsNum, 2);
    d.insertionPulseVoltageCoder = b.doubleField({signAbs, 19, 0, 11, 1.0, -500.0, 500.0});
    d.insertionPulseDurationCoder = b.doubleField(insertionDurationField(31));

    QuibPoolCoders_t c{};
    c.vHold = b.doubleField({vHoldCoding, 7, 0, 11, 1.0, -511.0, 511.0});
    c.vPulse = b.doubleField({signAbs, 17, 0, 11, 1.0, -511.0, 511.0});
    c.vStep = b.doubleField({signAbs, 21, 0, 11, 1.0, -511.0, 511.0});
    c.tHold = b.doubleField(durationField(23));
    c.tPulse = b.doubleField(durationField(27));
    c.tStep = b.doubleField(stepDurationField(33));
    c.n = b.doubleField(countField(37));
    c.nr = b.doubleField(countField(39));
    c.vAmp = b.doubleField(amplitudeField(41));
    c.tPeriod = b.doubleField(periodField(41));
    return c;
}

void buildQuib(DeviceDefinition_t &d, const Framing_t &framing) {
    DefinitionBuilder b(d);
    b.setFraming(framing);
    // currentChannelsNum must be set before this call: it sizes the list of range indices here and
    // the offset fields in quibFields.
    b.setCurrentRanges(decadeCurrentRanges(), std::vector<uint16_t>(d.currentChannelsNum, 0));
    b.setVoltageRange(millivoltRange(-511.0, 511.0, 0.0625));
    b.setSamplingRates(sevenSamplingRates(), 0);
    b.selectDefaults();
    b.setStandardProtocols(-511.0, 511.0, 1.0, millivoltRange(-500.0, 500.0, 0.0625));
    offerQuibFeatures(d);
    b.offerDenoiser();
    b.setDataHeader("Ostrevin Quib");

    const QuibPoolCoders_t c = quibFields(d, DoubleCoding_t::SignAbs);
    const DoubleCoding_t signAbs = DoubleCoding_t::SignAbs;
    DoubleCoder *tRamp = b.doubleField(rampDurationField(43));
    DoubleCoder *vFinal = b.doubleField({signAbs, 47, 0, 11, 1.0, -511.0, 511.0});
    DoubleCoder *vInit = b.doubleField({signAbs, 49, 0, 11, 1.0, -511.0, 511.0});
    // These lists are positional: vFinal is voltage 4, vInit voltage 5 and tRamp time 3, so a
    // coder inserted earlier would shift the indices after it.
    d.protocolVoltageCoders = {c.vHold, c.vPulse, c.vStep, c.vAmp, vFinal, vInit};
    d.protocolTimeCoders = {c.tHold, c.tPulse, c.tStep, tRamp, c.tPeriod};
    d.protocolAdimensionalCoders = {c.n, c.nr};

    // Byte 1 bit 5 and byte 2 bits 0 and 1 are constant ones; byte 6
    // starts with every stimulus channel selected.
    b.setCommandTemplate({0x20, 0x03, 0x00, 0x00, 0x00, 0x0F});
}

} // namespace twofour
} // namespace vx4CommLib
