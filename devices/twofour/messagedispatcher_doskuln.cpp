/*
 * Defines a two-channel low-noise amplifier: the constructor fills the inherited definition with
 * ranges, features and command fields, and the overrides hand the device to shared helpers.
 * Measured voltage offsets come from the info registers, scaled by the voltageOffsetLsb set in the
 * constructor. The denoiser offered there gets its window from setupRawDataFilter.
 */
#include "devices/twofour/messagedispatcher_doskuln.h"

#include "devices/common/protocolchecks.h"
#include "devices/common/sharedoverrides.h"
#include "devices/twofour/twofourlayout.h"

namespace vx4CommLib {

using namespace twofour;

MessageDispatcher_Doskuln_V01::MessageDispatcher_Doskuln_V01(std::string deviceId)
    : MessageDispatcher(std::move(deviceId)) {
    DefinitionBuilder b(*this);
    // The final 4 is the number of info registers, two for each channel, from which
    // getVoltageOffsets reads.
    b.setFraming(channelBFraming(false, 2, 0, 47, 4));
    b.setCurrentRanges(decadeCurrentRanges(), {0, 0});
    b.setVoltageRange(millivoltRange(-700.0, 700.0, 0.0625));
    b.setSamplingRates(sevenSamplingRates(), 0);
    b.selectDefaults();
    b.setStandardProtocols(-700.0, 700.0, 1.0, millivoltRange(-700.0, 700.0, 0.0625));
    b.offerStimulusSelection();
    b.offerOffsetCompensation();
    digitalOffsetCompensationResetImplemented = true;
    b.offerZap();
    b.offerChannelOn();
    b.offerVoltageOffsets(millivoltRange(-700.0, 700.0, 1.0));
    // A reading of 1023 counts is 100 mV, so one count is about 0.098 mV.
    voltageOffsetLsb = millivolts(100.0 / 1023.0);
    b.offerInsertionPulse(millivoltRange(-700.0, 700.0, 1.0), millisecondRange(1.0, 15000.0, 1.0));
    b.offerStimulusLpf({{100.0, noPrefixIndex, "Hz"}, {10.0, kiloPrefix, "Hz"}});
    b.offerDenoiser();
    b.setDataHeader("Ostrevin Dosk-ULN");

    voltageRangeCoder = b.boolField<BoolArrayCoder>(0, 0, 1);
    fpgaResetCoder = b.boolField<BoolArrayCoder>(1, 0, 1);
    // One coder sets both channels. The codes follow the order of the ranges, so the fourth range
    // writes 7 and fills the three bits.
    currentRangeCoders = {b.codedField(1, 1, 3, {0, 2, 3, 7})};
    // Inverted: 100 Hz (index 0) writes 1 and 10 kHz writes 0. The template leaves this bit at 0,
    // the 10 kHz setting.
    voltageStimulusLpfCoder = b.boolField<BoolNegatedArrayCoder>(1, 4, 1);
    samplingRateCoder = b.codedField(2, 3, 4, {0, 1, 2, 3, 8, 9, 10});
    zapCoder = b.boolField<BoolArrayCoder>(3, 0, 2);
    digitalOffsetCompensationCoder = b.boolField<BoolArrayCoder>(3, 5, 2);
    selectedProtocolCoder = b.boolField<BoolArrayCoder>(4, 2, 4);
    protocolStartCoder = b.boolField<BoolArrayCoder>(4, 6, 1);
    // Inverted: a channel that is on is written as 0. The zero the template gives byte 5 therefore
    // starts both channels switched on.
    channelOnCoder = b.boolField<BoolNegatedArrayCoder>(5, 0, 2);
    b.addDeviceSwitch("Trigger selection", b.boolField<BoolArrayCoder>(5, 4, 1));
    insertionPulseApplyCoder = b.boolField<BoolArrayCoder>(5, 5, 1);
    stimulusChannelCoder = b.boolField<BoolArrayCoder>(6, 0, 2);
    digitalOffsetCompensationResetCoder = b.boolField<BoolArrayCoder>(6, 4, 1);

    const DoubleCoding_t signAbs = DoubleCoding_t::SignAbs;
    // Eleven bits hold a sign and 10 bits of magnitude, so steps of 1 mV reach 1023 mV and cover
    // the ±700 mV limits.
    auto voltage = [&](uint16_t byte) { return DoubleField_t{signAbs, byte, 0, 11, 1.0, -700.0, 700.0}; };
    protocolVoltageCoders =
        b.doubleFields({voltage(7), voltage(13), voltage(17), amplitudeField(37), voltage(43), voltage(45)});
    protocolTimeCoders = b.doubleFields(
        {durationField(19), durationField(23), stepDurationField(29), rampDurationField(39), periodField(37)});
    protocolAdimensionalCoders = b.doubleFields({countField(33), countField(35)});
    // Two bytes per channel fill bytes 9 to 12, just before the voltage field at byte 13.
    b.setVoltageOffsetFields(voltage(9), currentChannelsNum, 2);
    insertionPulseVoltageCoder = b.doubleField(voltage(15));
    insertionPulseDurationCoder = b.doubleField(insertionDurationField(27));

    // Byte 1 bit 5 is a constant one; byte 6 starts with both stimulus channels selected.
    b.setCommandTemplate({0x20, 0x00, 0x00, 0x00, 0x00, 0x03});
}

// Works on a snapshot of the registers, not on a fresh request to the board.
ErrorCodes_t MessageDispatcher_Doskuln_V01::getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) {
    return voltageOffsetsFromRegisters(infoRegistersSnapshot(), *this, voltageOffsets);
}

void MessageDispatcher_Doskuln_V01::initializeDevice() {
    initializeMultiChannelDevice(*this);
}

bool MessageDispatcher_Doskuln_V01::checkProtocolValidity(std::string &message) {
    return checkStandardProtocol(*this, voltageLimits700, message);
}

void MessageDispatcher_Doskuln_V01::setupRawDataFilter() {
    configureRawDataFilter(fourChannelDenoiserWindow(*this));
}

} // namespace vx4CommLib
