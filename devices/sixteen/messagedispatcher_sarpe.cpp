/*
 * Describes the sixteen-channel boards to the library: buildSarpe lays down the common sheet, then
 * the two derived boards overwrite framing, ranges, field coders and command template through a
 * DefinitionBuilder. Because a base constructor runs first, whatever a derived constructor does
 * not set keeps the value buildSarpe gave it. The overrides hand the dispatcher itself to shared
 * helpers, so the derived boards inherit them and need none of their own.
 */
#include "devices/sixteen/messagedispatcher_sarpe.h"

#include "devices/common/protocolchecks.h"
#include "devices/common/sharedoverrides.h"
#include "devices/sixteen/sixteenlayout.h"

#include <algorithm>
#include <iterator>

namespace vx4CommLib {

using namespace sixteen;

MessageDispatcher_Sarpe_Artix7_PCBV01_V01::MessageDispatcher_Sarpe_Artix7_PCBV01_V01(std::string deviceId)
    : MessageDispatcher(std::move(deviceId)) {
    buildSarpe(*this, false);
}

ErrorCodes_t MessageDispatcher_Sarpe_Artix7_PCBV01_V01::getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) {
    return voltageOffsetsFromRegisters(infoRegistersSnapshot(), *this, voltageOffsets);
}

void MessageDispatcher_Sarpe_Artix7_PCBV01_V01::initializeDevice() {
    initializeMultiChannelDevice(*this);
}

bool MessageDispatcher_Sarpe_Artix7_PCBV01_V01::checkProtocolValidity(std::string &message) {
    return checkStandardProtocol(*this, voltageLimits500, message);
}

void MessageDispatcher_Sarpe_Artix7_PCBV01_V01::setupRawDataFilter() {
    configureRawDataFilter(fourChannelDenoiserWindow(*this));
}

MessageDispatcher_Sarpe_Artix7_PCBV01_fwV01::MessageDispatcher_Sarpe_Artix7_PCBV01_fwV01(std::string deviceId)
    : MessageDispatcher_Sarpe_Artix7_PCBV01_V01(std::move(deviceId)) {
    constexpr uint16_t channels = 16;
    constexpr double step = 0.0625;
    DefinitionBuilder b(*this);
    b.setFraming({'A', 'A', newFrameSyncWord, commandSyncByte, false, 16, 1, channels, 0, 32, 123});
    b.setStandardProtocols(-511.0, 511.0, step, millivoltRange(-500.0, 500.0, step));
    b.offerInsertionPulse(millivoltRange(-500.0, 500.0, step), millisecondRange(1.0, 15000.0, 1.0));
    b.offerVoltageOffsets(millivoltRange(-500.0, 500.0, step));
    voltageOffsetLsb = millivolts(step);

    voltageReferenceRangeCoder = b.codedField(0, 0, 1, {0});
    fpgaResetCoder = b.boolField<BoolArrayCoder>(1, 0, 1);
    // Seven rates in a four-bit field that starts at bit 2. The position in the list is the rate's
    // index and the codes jump from 3 to 8, so index 4 is sent as 8.
    samplingRateCoder = b.codedField(1, 2, 4, {0, 1, 2, 3, 8, 9, 10});
    voltageRangeCoder = b.boolField<BoolArrayCoder>(11, 0, 3);
    currentRangeCoders = {b.codedField(12, 0, 3, {0, 2, 3, 7})};
    voltageStimulusLpfCoder = b.boolField<BoolArrayCoder>(13, 0, 1);
    voltageReferenceLpfCoder = b.boolField<BoolArrayCoder>(13, 1, 1);
    selectedProtocolCoder = b.boolField<BoolArrayCoder>(15, 0, 4);
    protocolStartCoder = b.boolField<BoolArrayCoder>(15, 4, 1);
    insertionPulseApplyCoder = b.boolField<BoolArrayCoder>(15, 5, 1);
    // Sixteen flags take three bytes of 7, 7 and 2 bits, hence the distance of three to each of
    // the next fields. This one alone is negated: a channel that is on is sent as 0.
    channelOnCoder = b.boolField<BoolNegatedArrayCoder>(111, 0, 16);
    stimulusChannelCoder = b.boolField<BoolArrayCoder>(114, 0, 16);
    zapCoder = b.boolField<BoolArrayCoder>(117, 0, 16);
    digitalOffsetCompensationCoder = b.boolField<BoolArrayCoder>(120, 0, 16);

    const DoubleCoding_t twosComp = DoubleCoding_t::TwosComp;
    auto voltage = [&](uint16_t byte) { return DoubleField_t{twosComp, byte, 0, 16, step, -511.0, 511.0}; };
    // The list order, not the byte order, ties a coder to its quantity: the last entry sits at
    // byte 25, before the fifth at 28. The amplitude starts at byte 51 like the period below, so
    // the two overwrite each other and a protocol can carry only one.
    protocolVoltageCoders =
        b.doubleFields({voltage(16), voltage(19), voltage(22), amplitudeField(51), voltage(28), voltage(25)});
    protocolTimeCoders = b.doubleFields(
        {durationField(31), durationField(35), stepDurationField(39), rampDurationField(43), periodField(51)});
    protocolAdimensionalCoders = b.doubleFields({countField(47), countField(49)});
    // Sixteen offsets of three bytes each fill bytes 53 to 100, right up to the insertion pulse at
    // 101.
    b.setVoltageOffsetFields(voltage(53), channels, 3);
    insertionPulseVoltageCoder = b.doubleField({twosComp, 101, 0, 16, step, -500.0, 500.0});
    insertionPulseDurationCoder = b.doubleField(insertionDurationField(104));
    voltageReferenceCoders = {
        b.doubleField({DoubleCoding_t::OffsetBinary, 108, 0, 16, step, -1800.0, -1800.0 + 65535.0 * step})};

    // Bytes 2 to 7 are constant; bytes 108 to 110 hold the reference's 0 mV.
    std::vector<uint8_t> bytes(122, 0);
    // The template leaves out byte 0 of the command, so entry n is command byte n + 1: the six
    // constants in entries 1 to 6 land in bytes 2 to 7.
    const uint8_t constants[] = {0, 127, 127, 3, 127, 127, 3};
    std::copy(std::begin(constants), std::end(constants), bytes.begin());
    // 0 mV lies 1800 / 0.0625 = 28800 steps above the field's minimum. In groups of seven bits,
    // lowest first, that is 0, 97 and 1 (97 × 128 + 1 × 16384 = 28800), and entry 107 already
    // holds the 0. A field left at zero would ask for -1800 mV.
    bytes[108] = 97;
    bytes[109] = 1;
    b.setCommandTemplate(bytes);
}

MessageDispatcher_Sarpe_LegacyVexa3_V00::MessageDispatcher_Sarpe_LegacyVexa3_V00(std::string deviceId)
    : MessageDispatcherLegacyVexa3(std::move(deviceId)) {
    buildSarpe(*this, true);
}

void MessageDispatcher_Sarpe_LegacyVexa3_V00::initializeDevice() {
    initializeMultiChannelDevice(*this);
}

bool MessageDispatcher_Sarpe_LegacyVexa3_V00::checkProtocolValidity(std::string &message) {
    return checkStandardProtocol(*this, voltageLimits500, message);
}

void MessageDispatcher_Sarpe_LegacyVexa3_V00::setupRawDataFilter() {
    configureRawDataFilter(fourChannelDenoiserWindow(*this));
}

MessageDispatcher_SarpNox_LegacyVexa3_V01::MessageDispatcher_SarpNox_LegacyVexa3_V01(std::string deviceId)
    : MessageDispatcher_Sarpe_LegacyVexa3_V00(std::move(deviceId)) {
    constexpr uint16_t channels = 16;
    constexpr double offsetMax = 15000.0;
    DefinitionBuilder b(*this);
    b.setFraming(channelBFraming(true, channels, 0, 100, 1));
    protocolVoltageCheckRanges = {millivoltRange(-511.0, 511.0, 0.0625)};
    b.offerVoltageOffsets(millivoltRange(-offsetMax, offsetMax, 1.0));
    b.offerStimulusLpf({{100.0, noPrefixIndex, "Hz"}, {10.0, kiloPrefix, "Hz"}});
    b.setDataHeader("Ostrevin Sarp Nox");

    // Masks, ranges, rate and protocol selection keep the legacy Sarpe
    // bytes; the offsets grow to 16 bits (the largest magnitude 32767 is
    // 15000 mV) and every field after them moves.
    const DoubleCoding_t signAbs = DoubleCoding_t::SignAbs;
    auto voltage = [&](uint16_t byte) { return DoubleField_t{signAbs, byte, 0, 11, 1.0, -511.0, 511.0}; };
    // One bit is the sign, which leaves 15 for the magnitude, so a count is about 0.458 mV, finer
    // than the 1 mV step offered above. The sixteen fields fill bytes 18 to 65 and the next field
    // starts at 66.
    b.setVoltageOffsetFields({signAbs, 18, 0, 16, offsetMax / 32767.0, -offsetMax, offsetMax}, channels, 3);
    protocolVoltageCoders =
        b.doubleFields({voltage(16), voltage(66), voltage(70), amplitudeField(90), voltage(96), voltage(98)});
    protocolTimeCoders = b.doubleFields(
        {durationField(72), durationField(76), stepDurationField(82), rampDurationField(92), periodField(90)});
    protocolAdimensionalCoders = b.doubleFields({countField(86), countField(88)});
    insertionPulseVoltageCoder = b.doubleField({signAbs, 68, 0, 11, 1.0, -500.0, 500.0});
    // The one free pair of bytes, between Tpulse and Tstep.
    insertionPulseDurationCoder = b.doubleField(insertionDurationField(80));

    // Stimulus channels 6 and 13 start unselected; initialisation selects all.
    b.setCommandTemplate({0x30, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0x3F, 0x03});
}

} // namespace vx4CommLib
