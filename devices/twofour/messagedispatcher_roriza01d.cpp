/*
 * Defines the Roriza01d boards from tables: value ranges and protocol pools first, then the coders
 * that place each value in the 56-byte command, then the template with the constant bits. V02 runs
 * the whole V01 constructor and afterwards replaces only what concerns the current range. Bytes
 * after the sync byte carry seven bits each, so a field can run on into the next byte.
 */
#include "devices/twofour/messagedispatcher_roriza01d.h"

#include "devices/common/protocolchecks.h"
#include "devices/common/sharedoverrides.h"
#include "devices/twofour/twofourlayout.h"

namespace vx4CommLib {

using namespace twofour;

MessageDispatcher_Roriza01d_V01::MessageDispatcher_Roriza01d_V01(std::string deviceId)
    : MessageDispatcher(std::move(deviceId)) {
    DefinitionBuilder b(*this);
    b.setFraming(channelBFraming(false, 4, 0, 56, 8));
    b.setCurrentRanges({{312.5, picoPrefix}, {1.25, nanoPrefix}, {10.0, nanoPrefix}, {100.0, nanoPrefix}},
                       {2, 2, 2, 2});
    b.setVoltageRange(millivoltRange(-511.0, 511.0, 0.125));
    b.setSamplingRates(eightSamplingRates(), 0);
    b.selectDefaults();
    b.setStandardProtocols(-511.0, 511.0, 0.125, millivoltRange(-500.0, 500.0, 0.125));
    // The per-channel states offered from here on are sized by the channel count, so setFraming
    // has to come earlier.
    b.offerStimulusSelection();
    b.offerOffsetCompensation();
    b.offerZap();
    b.offerChannelOn();
    b.offerVoltageOffsets(millivoltRange(-500.0, 500.0, 0.125));
    voltageOffsetLsb = millivolts(0.125);
    b.offerInsertionPulse(millivoltRange(-500.0, 500.0, 0.125), millisecondRange(1.0, 15000.0, 1.0));
    b.offerStimulusLpf({{1.0, kiloPrefix, "Hz"}, {10.0, kiloPrefix, "Hz"}, {20.0, kiloPrefix, "Hz"}});
    temperatureControllerImplemented = true;
    b.setDataHeader("Ostrevin Quib");

    fpgaResetCoder = b.boolField<BoolArrayCoder>(1, 0, 1);
    stimulusChannelCoder = b.boolField<BoolArrayCoder>(5, 3, 4);
    // Four bits starting at bit 6: one ends byte 4 and three open byte 5, just below the stimulus
    // selection in bits 3 to 6.
    digitalOffsetCompensationCoder = b.boolField<BoolArrayCoder>(4, 6, 4);
    digitalOffsetCompensationResetCoder = b.boolField<BoolArrayCoder>(10, 1, 1);
    zapCoder = b.boolField<BoolArrayCoder>(4, 2, 4);
    // Negated, so a 0 bit means the channel is on; byte 10 therefore needs no entry in the
    // template.
    channelOnCoder = b.boolField<BoolNegatedArrayCoder>(10, 3, 4);
    // One field sets the range of all four channels. The default, index 2 (±10 nA), writes 0,
    // while index 0 (±312.5 pA) writes 4.
    currentRangeCoders = {b.codedField(2, 0, 3, {4, 2, 0, 1})};
    voltageRangeCoder = b.boolField<BoolArrayCoder>(0, 0, 1);
    // Codes do not rise with the index: index 0 writes 16, which shifted up to bit 1 is the
    // template's 0x20 in byte 1, and index 5 writes 8.
    samplingRateCoder = b.codedField(1, 1, 5, {16, 17, 18, 19, 20, 8, 9, 10});
    selectedProtocolCoder = b.boolField<BoolArrayCoder>(11, 2, 4);
    protocolStartCoder = b.boolField<BoolArrayCoder>(11, 6, 1);

    const DoubleCoding_t twosComp = DoubleCoding_t::TwosComp;
    const DoubleCoding_t offsetBinary = DoubleCoding_t::OffsetBinary;
    // At 0.125 mV per step ±511 mV is ±4088, inside the -4096 to 4095 of 13-bit two's complement.
    auto voltage = [&](uint16_t byte) { return DoubleField_t{twosComp, byte, 0, 13, 0.125, -511.0, 511.0}; };
    // The list follows the order of the voltage pool (Vhold, Vpulse, Vstep, Vamp, Vfinal, Vinit);
    // reordering it would send values to the wrong bytes.
    protocolVoltageCoders =
        b.doubleFields({voltage(20), voltage(22), voltage(26), amplitudeField(46), voltage(52), voltage(54)});
    // Tramp comes before TPeriod in the pool although its bytes lie later. TPeriod starts at bit 2
    // of byte 46 because Vamp occupies bits 0 and 1.
    protocolTimeCoders = b.doubleFields(
        {durationField(28), durationField(32), stepDurationField(38), rampDurationField(48), periodField(46)});
    protocolAdimensionalCoders = b.doubleFields({countField(42, offsetBinary), countField(44, offsetBinary)});
    voltageStimulusLpfCoder = b.boolField<BoolArrayCoder>(11, 0, 2);
    b.setVoltageOffsetFields(voltage(12), currentChannelsNum, 2);
    insertionPulseVoltageCoder = b.doubleField({twosComp, 24, 0, 13, 0.125, -500.0, 500.0});
    insertionPulseDurationCoder = b.doubleField(insertionDurationField(36));
    insertionPulseApplyCoder = b.boolField<BoolArrayCoder>(10, 0, 1);
    b.addDeviceSwitch("Trigger selection", b.boolField<BoolArrayCoder>(1, 6, 1));

    // Rate code 16 and range code 0 selected, every stimulus channel selected
    // and every channel on; byte 2 bit 3, byte 3 bits 5 and 6, byte 4 bit 0
    // and bit 6 of bytes 6 to 9 are constant ones.
    b.setCommandTemplate({0x20, 0x08, 0x60, 0x01, 0x78, 0x40, 0x40, 0x40, 0x40});
}

ErrorCodes_t MessageDispatcher_Roriza01d_V01::getTemperatureControllerRange(int32_t &minTemperature,
                                                                            int32_t &maxTemperature) {
    return reportTemperatureControllerRange(minControllerTemperature, maxControllerTemperature, minTemperature,
                                            maxTemperature);
}

ErrorCodes_t MessageDispatcher_Roriza01d_V01::getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) {
    return voltageOffsetsFromRegisters(infoRegistersSnapshot(), *this, voltageOffsets);
}

void MessageDispatcher_Roriza01d_V01::initializeDevice() {
    initializeMultiChannelDevice(*this);
}

// The fields can carry ±511 mV, but the check works with the narrower ±500 mV limits.
bool MessageDispatcher_Roriza01d_V01::checkProtocolValidity(std::string &message) {
    return checkStandardProtocol(*this, voltageLimits500, message);
}

MessageDispatcher_Roriza01d_V02::MessageDispatcher_Roriza01d_V02(std::string deviceId)
    : MessageDispatcher_Roriza01d_V01(std::move(deviceId)) {
    DefinitionBuilder b(*this);
    b.setCurrentRanges({{5.0, nanoPrefix}}, {0, 0, 0, 0});
    // Selecting again is needed because V01 left index 2 selected for each channel, and the new
    // table has only index 0.
    b.selectDefaults();
    currentRangeCoders = {b.codedField(2, 0, 3, {2})};
    // The constant bit 3 plus range code 2.
    txMessage[2] = 0x0A;
}

} // namespace vx4CommLib
