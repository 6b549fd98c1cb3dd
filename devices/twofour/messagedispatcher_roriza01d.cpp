#include "devices/twofour/messagedispatcher_roriza01d.h"

#include "devices/twofour/twofourbuilder.h"

namespace vx4CommLib {

using namespace twofour;
using B = TwoFourBuilder;

MessageDispatcher_Roriza01d_V01::MessageDispatcher_Roriza01d_V01(std::string deviceId)
    : MessageDispatcher(std::move(deviceId)) {
    B::setFraming(*this, {false, 4, 0, 56, 8});
    B::setCurrentRanges(*this, {{312.5, picoPrefix}, {1.25, nanoPrefix}, {10.0, nanoPrefix}, {100.0, nanoPrefix}},
                        {2, 2, 2, 2});
    B::setVoltageRange(*this, millivoltRange(-511.0, 511.0, 0.125));
    B::setSamplingRates(*this, eightSamplingRates(), 0);
    B::selectDefaults(*this);
    B::setStandardProtocols(*this, -511.0, 511.0, 0.125, millivoltRange(-500.0, 500.0, 0.125));
    B::offerStimulusSelection(*this);
    B::offerOffsetCompensation(*this);
    B::offerZap(*this);
    B::offerChannelOn(*this);
    B::offerVoltageOffsets(*this, millivoltRange(-500.0, 500.0, 0.125));
    voltageOffsetLsb = millivolts(0.125);
    B::offerInsertionPulse(*this, millivoltRange(-500.0, 500.0, 0.125), millisecondRange(1.0, 15000.0, 1.0));
    B::offerStimulusLpf(*this, {{1.0, kiloPrefix, "Hz"}, {10.0, kiloPrefix, "Hz"}, {20.0, kiloPrefix, "Hz"}});
    temperatureControllerImplemented = true;
    B::setDataHeader(*this, "Ostrevin Quib");

    fpgaResetCoder = B::boolField<BoolArrayCoder>(*this, 1, 0, 1);
    stimulusChannelCoder = B::boolField<BoolArrayCoder>(*this, 5, 3, 4);
    digitalOffsetCompensationCoder = B::boolField<BoolArrayCoder>(*this, 4, 6, 4);
    digitalOffsetCompensationResetCoder = B::boolField<BoolArrayCoder>(*this, 10, 1, 1);
    zapCoder = B::boolField<BoolArrayCoder>(*this, 4, 2, 4);
    channelOnCoder = B::boolField<BoolNegatedArrayCoder>(*this, 10, 3, 4);
    currentRangeCoders = {B::codedField(*this, 2, 0, 3, {4, 2, 0, 1})};
    voltageRangeCoder = B::boolField<BoolArrayCoder>(*this, 0, 0, 1);
    samplingRateCoder = B::codedField(*this, 1, 1, 5, {16, 17, 18, 19, 20, 8, 9, 10});
    selectedProtocolCoder = B::boolField<BoolArrayCoder>(*this, 11, 2, 4);
    protocolStartCoder = B::boolField<BoolArrayCoder>(*this, 11, 6, 1);

    const DoubleCoding_t twosComp = DoubleCoding_t::TwosComp;
    const DoubleCoding_t offsetBinary = DoubleCoding_t::OffsetBinary;
    auto voltage = [&](uint16_t byte) { return DoubleField_t{twosComp, byte, 0, 13, 0.125, -511.0, 511.0}; };
    protocolVoltageCoders =
        B::doubleFields(*this, {voltage(20), voltage(22), voltage(26), amplitudeField(46), voltage(52), voltage(54)});
    protocolTimeCoders = B::doubleFields(
        *this, {durationField(28), durationField(32), stepDurationField(38), rampDurationField(48), periodField(46)});
    protocolAdimensionalCoders = B::doubleFields(*this, {countField(42, offsetBinary), countField(44, offsetBinary)});
    voltageStimulusLpfCoder = B::boolField<BoolArrayCoder>(*this, 11, 0, 2);
    B::setVoltageOffsetFields(*this, voltage(12), currentChannelsNum, 2);
    insertionPulseVoltageCoder = B::doubleField(*this, {twosComp, 24, 0, 13, 0.125, -500.0, 500.0});
    insertionPulseDurationCoder = B::doubleField(*this, insertionDurationField(36));
    insertionPulseApplyCoder = B::boolField<BoolArrayCoder>(*this, 10, 0, 1);
    B::addDeviceSwitch(*this, "Trigger selection", B::boolField<BoolArrayCoder>(*this, 1, 6, 1));

    // Rate code 16 and range code 0 selected, every stimulus channel selected
    // and every channel on; byte 2 bit 3, byte 3 bits 5 and 6, byte 4 bit 0
    // and bit 6 of bytes 6 to 9 are constant ones.
    B::setCommandTemplate(*this, {0x20, 0x08, 0x60, 0x01, 0x78, 0x40, 0x40, 0x40, 0x40});
}

ErrorCodes_t MessageDispatcher_Roriza01d_V01::getTemperatureControllerRange(int32_t &minTemperature,
                                                                            int32_t &maxTemperature) {
    return reportTemperatureControllerRange(minControllerTemperature, maxControllerTemperature, minTemperature,
                                            maxTemperature);
}

ErrorCodes_t MessageDispatcher_Roriza01d_V01::getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) {
    return B::voltageOffsetsFromRegisters(*this, voltageOffsets);
}

void MessageDispatcher_Roriza01d_V01::initializeDevice() {
    B::initializeMultiChannel(*this);
}

bool MessageDispatcher_Roriza01d_V01::checkProtocolValidity(std::string &message) {
    return checkStandardProtocol(B::stagedProtocol(*this), voltageLimits500, message);
}

MessageDispatcher_Roriza01d_V02::MessageDispatcher_Roriza01d_V02(std::string deviceId)
    : MessageDispatcher_Roriza01d_V01(std::move(deviceId)) {
    B::setCurrentRanges(*this, {{5.0, nanoPrefix}}, {0, 0, 0, 0});
    B::selectDefaults(*this);
    currentRangeCoders = {B::codedField(*this, 2, 0, 3, {2})};
    // The constant bit 3 plus range code 2.
    txMessage[2] = 0x0A;
}

} // namespace vx4CommLib
