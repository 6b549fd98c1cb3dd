/*
 * Defines the Vuzivi debug boards: the constructor declares ranges, protocols and chip settings,
 * places them in the 54-byte command and lays a template that matches the starting selections. The
 * interval variant builds on that template and changes two of its bytes. Channels 0 and 2 are
 * coded differently from channels 1 and 3, so the range, selection and offset fields cannot be
 * treated as a uniform set of four.
 */
#include "devices/twofour/messagedispatcher_vuzivi.h"

#include "devices/common/protocolchecks.h"
#include "devices/common/sharedoverrides.h"
#include "devices/twofour/twofourlayout.h"

namespace vx4CommLib {

using namespace twofour;

namespace {

// Stimulus selection and offset compensation: the field carries channel 0's
// bit in bit 0 and channel 2's bit in bit 1, whatever channels 1 and 3 hold.
constexpr std::initializer_list<uint32_t> evenChannelsCodes = {0, 1, 0, 1, 2, 3, 2, 3, 0, 1, 0, 1, 2, 3, 2, 3};

} // namespace

MessageDispatcher_Vuzivi_debug::MessageDispatcher_Vuzivi_debug(std::string deviceId)
    : MessageDispatcher(std::move(deviceId)) {
    DefinitionBuilder b(*this);
    b.setFraming(channelBFraming(false, 4, 0, 54, 1));
    // The defaults are indices into this table: ±10 nA for channels 0 and 2, ±1 nA for channels 1
    // and 3.
    b.setCurrentRanges({{1.0, nanoPrefix}, {10.0, nanoPrefix}, {100.0, nanoPrefix}}, {1, 0, 1, 0});
    b.setVoltageRange(millivoltRange(-511.0, 511.0, 0.125));
    // Set ahead of selectDefaults, which also picks the starting reference range.
    b.setVoltageReferenceRange(millivoltRange(-1250.0, 1250.0, 0.0625));
    b.setSamplingRates(eightSamplingRates(), 0);
    b.selectDefaults();
    b.setStandardProtocols(-511.0, 511.0, 0.125, millivoltRange(-500.0, 500.0, 0.125));

    deviceOptionsNum = 3;
    deviceOptionsNames = {"Clock Divider AC", "Clock Divider DC", "Range Divider"};
    deviceOptionsChoices = {{"AC ck/1", "AC ck/2", "AC ck/4", "AC ck/8"},
                            {"DC ck/1", "DC ck/2", "DC ck/4", "DC ck/8"},
                            {"range/1", "range/4", "range/16", "range/64"}};
    deviceOptionsDefault = {0, 0, 0};
    deviceNumericParametersNum = 2;
    deviceNumericParametersNames = {"DAC 2 Core 1", "DAC 2 Core 2"};
    deviceNumericParametersRanges = {millivoltRange(-64.0, 63.0, 1.0), millivoltRange(-64.0, 63.0, 1.0)};
    deviceNumericParametersDefault = {0.0, 0.0};

    b.offerStimulusSelection();
    b.offerOffsetCompensation();
    b.offerVoltageOffsets(millivoltRange(-500.0, 500.0, 1.0));
    b.offerInsertionPulse(millivoltRange(-500.0, 500.0, 1.0), millisecondRange(1.0, 15000.0, 1.0));
    b.offerStimulusLpf({{1.0, kiloPrefix, "Hz"}, {10.0, kiloPrefix, "Hz"}, {20.0, kiloPrefix, "Hz"}});
    voltageReferenceImplemented = true;
    invertedVoltageReference = true;
    addVoltageReferenceToVoltage = true;
    b.offerVoltageReferenceLpf({{3.0, noPrefixIndex, "Hz"}, {180.0, kiloPrefix, "Hz"}});
    autoCurrentRangeImplemented = true;
    b.setDataHeader("Ostrevin Zoph QC01a");

    voltageRangeCoder = b.boolField<BoolArrayCoder>(0, 0, 1);
    // Shares byte 0 bit 0 with the voltage range. That works because each has a single range and
    // writes 0, which also leaves the sync byte at 0x80; a second range for either would make them
    // collide.
    voltageReferenceRangeCoder = b.codedField(0, 0, 1, {0});
    fpgaResetCoder = b.boolField<BoolArrayCoder>(1, 0, 1);
    samplingRateCoder = b.codedField(1, 1, 6, {48, 49, 50, 51, 52, 8, 9, 10});
    // Two bits per option hold exactly four choices: "range/64", index 3, sets bits 4 and 5 of
    // byte 2. A fifth choice would not fit.
    deviceOptionsCoders = {b.boolField<BoolArrayCoder>(2, 0, 2), b.boolField<BoolArrayCoder>(2, 2, 2),
                           b.boolField<BoolArrayCoder>(2, 4, 2)};
    const DoubleCoding_t offsetBinary = DoubleCoding_t::OffsetBinary;
    // Counted from the minimum, -64 mV writes 0, 0 mV writes 64 (the template's 0x40 in bytes 4
    // and 7) and 63 mV writes 127, the most seven bits hold.
    deviceNumericParametersCoders =
        b.doubleFields({{offsetBinary, 4, 0, 7, 1.0, -64.0, 63.0}, {offsetBinary, 7, 0, 7, 1.0, -64.0, 63.0}});
    // Channels 0 and 2 tell only ±100 nA (1) from the two smaller ranges (0);
    // channels 1 and 3 set one bit per range.
    currentRangeCoders = {b.codedField(3, 0, 1, {0, 0, 1}), b.boolField<BoolOneHotCoder>(5, 3, 3),
                          b.codedField(6, 0, 1, {0, 0, 1}), b.boolField<BoolOneHotCoder>(8, 3, 3)};
    insertionPulseApplyCoder = b.boolField<BoolArrayCoder>(9, 0, 1);
    // The channel mask is the table index: channels 0 and 2 selected give mask 5, which writes 3,
    // while channels 1 and 3 alone give mask 10, which writes 0.
    stimulusChannelCoder = b.codedField(9, 1, 2, evenChannelsCodes);
    voltageStimulusLpfCoder = b.codedField(9, 3, 2, {0, 1, 2});
    voltageReferenceLpfCoder = b.boolField<BoolArrayCoder>(9, 5, 1);
    digitalOffsetCompensationCoder = b.codedField(10, 0, 2, evenChannelsCodes);
    selectedProtocolCoder = b.boolField<BoolArrayCoder>(10, 2, 4);
    protocolStartCoder = b.boolField<BoolArrayCoder>(10, 6, 1);

    const DoubleCoding_t twosComp = DoubleCoding_t::TwosComp;
    auto voltage = [&](uint16_t byte) { return DoubleField_t{twosComp, byte, 0, 13, 0.125, -511.0, 511.0}; };
    constexpr uint16_t channelsWithOffsetField = 2;
    b.setVoltageOffsetFields(voltage(11), channelsWithOffsetField, 2);
    // Ordered as the voltage pool, not by byte. Vamp at byte 41 uses two bits and leaves the rest
    // of that byte to TPeriod.
    protocolVoltageCoders =
        b.doubleFields({voltage(15), voltage(17), voltage(21), amplitudeField(41), voltage(47), voltage(49)});
    insertionPulseVoltageCoder = b.doubleField({twosComp, 19, 0, 13, 1.0, -500.0, 500.0});
    protocolTimeCoders = b.doubleFields(
        {durationField(23), durationField(27), stepDurationField(33), rampDurationField(43), periodField(41)});
    insertionPulseDurationCoder = b.doubleField(insertionDurationField(31));
    protocolAdimensionalCoders = b.doubleFields({countField(37), countField(39)});
    // The reference's 16-bit code spans -1650 mV to 65535 steps above it.
    voltageReferenceCoders = {b.doubleField({offsetBinary, 51, 0, 16, 0.0625, -1650.0, 2445.9375})};

    // Agrees with the defaults above: 0x60 is rate code 48 from bit 1 up, 0x08 in bytes 5 and 8 is
    // the one-hot bit of ±1 nA, and 0x26 in byte 9 selects stimulus channels 0 and 2 and the 180
    // kHz reference filter. Changing a default means changing its bits here as well.
    b.setCommandTemplate({0x60, 0x00, 0x1A, 0x40, 0x08, 0x1A, 0x40, 0x08, 0x26});
}

void MessageDispatcher_Vuzivi_debug::initializeDevice() {
    initializeMultiChannelDevice(*this);
}

// Limits of ±500 mV apply here, although the voltage fields themselves reach ±511 mV.
bool MessageDispatcher_Vuzivi_debug::checkProtocolValidity(std::string &message) {
    return checkStandardProtocol(*this, voltageLimits500, message);
}

MessageDispatcher_Vuzivi_debug_interval_vcm::MessageDispatcher_Vuzivi_debug_interval_vcm(std::string deviceId)
    : MessageDispatcher_Vuzivi_debug(std::move(deviceId)) {
    // 0x09 keeps the base template's 0x08, the ±1 nA bit of channels 1 and 3, and adds bit 0. The
    // range coders of these bytes start at bit 3, so a later range change leaves bit 0 set.
    txMessage[5] = 0x09;
    txMessage[8] = 0x09;
}

} // namespace vx4CommLib
