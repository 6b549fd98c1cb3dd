#include "devices/twofour/messagedispatcher_doskuln.h"

#include "devices/twofour/twofourbuilder.h"

namespace vx4CommLib {

using namespace twofour;
using B = TwoFourBuilder;

MessageDispatcher_Doskuln_V01::MessageDispatcher_Doskuln_V01(std::string deviceId)
    : MessageDispatcher(std::move(deviceId)) {
    B::setFraming(*this, {false, 2, 0, 47, 4});
    B::setCurrentRanges(*this, quibCurrentRanges(), {0, 0});
    B::setVoltageRange(*this, millivoltRange(-700.0, 700.0, 0.0625));
    B::setSamplingRates(*this, sevenSamplingRates(), 0);
    B::selectDefaults(*this);
    B::setStandardProtocols(*this, -700.0, 700.0, 1.0, millivoltRange(-700.0, 700.0, 0.0625));
    B::offerStimulusSelection(*this);
    B::offerOffsetCompensation(*this);
    digitalOffsetCompensationResetImplemented = true;
    B::offerZap(*this);
    B::offerChannelOn(*this);
    B::offerVoltageOffsets(*this, millivoltRange(-700.0, 700.0, 1.0));
    voltageOffsetLsb = millivolts(100.0 / 1023.0);
    B::offerInsertionPulse(*this, millivoltRange(-700.0, 700.0, 1.0), millisecondRange(1.0, 15000.0, 1.0));
    B::offerStimulusLpf(*this, {{100.0, noPrefixIndex, "Hz"}, {10.0, kiloPrefix, "Hz"}});
    B::offerDenoiser(*this);
    B::setDataHeader(*this, "Ostrevin Dosk-ULN");

    voltageRangeCoder = B::boolField<BoolArrayCoder>(*this, 0, 0, 1);
    fpgaResetCoder = B::boolField<BoolArrayCoder>(*this, 1, 0, 1);
    currentRangeCoders = {B::codedField(*this, 1, 1, 3, {0, 2, 3, 7})};
    voltageStimulusLpfCoder = B::boolField<BoolNegatedArrayCoder>(*this, 1, 4, 1);
    samplingRateCoder = B::codedField(*this, 2, 3, 4, {0, 1, 2, 3, 8, 9, 10});
    zapCoder = B::boolField<BoolArrayCoder>(*this, 3, 0, 2);
    digitalOffsetCompensationCoder = B::boolField<BoolArrayCoder>(*this, 3, 5, 2);
    selectedProtocolCoder = B::boolField<BoolArrayCoder>(*this, 4, 2, 4);
    protocolStartCoder = B::boolField<BoolArrayCoder>(*this, 4, 6, 1);
    channelOnCoder = B::boolField<BoolNegatedArrayCoder>(*this, 5, 0, 2);
    B::addDeviceSwitch(*this, "Trigger selection", B::boolField<BoolArrayCoder>(*this, 5, 4, 1));
    insertionPulseApplyCoder = B::boolField<BoolArrayCoder>(*this, 5, 5, 1);
    stimulusChannelCoder = B::boolField<BoolArrayCoder>(*this, 6, 0, 2);
    digitalOffsetCompensationResetCoder = B::boolField<BoolArrayCoder>(*this, 6, 4, 1);

    const DoubleCoding_t signAbs = DoubleCoding_t::SignAbs;
    auto voltage = [&](uint16_t byte) { return DoubleField_t{signAbs, byte, 0, 11, 1.0, -700.0, 700.0}; };
    protocolVoltageCoders =
        B::doubleFields(*this, {voltage(7), voltage(13), voltage(17), amplitudeField(37), voltage(43), voltage(45)});
    protocolTimeCoders = B::doubleFields(
        *this, {durationField(19), durationField(23), stepDurationField(29), rampDurationField(39), periodField(37)});
    protocolAdimensionalCoders = B::doubleFields(*this, {countField(33), countField(35)});
    B::setVoltageOffsetFields(*this, voltage(9), currentChannelsNum, 2);
    insertionPulseVoltageCoder = B::doubleField(*this, voltage(15));
    insertionPulseDurationCoder = B::doubleField(*this, insertionDurationField(27));

    // Byte 1 bit 5 is a constant one; byte 6 starts with both stimulus channels selected.
    B::setCommandTemplate(*this, {0x20, 0x00, 0x00, 0x00, 0x00, 0x03});
}

ErrorCodes_t MessageDispatcher_Doskuln_V01::getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) {
    return B::voltageOffsetsFromRegisters(*this, voltageOffsets);
}

void MessageDispatcher_Doskuln_V01::initializeDevice() {
    B::initializeMultiChannel(*this);
}

bool MessageDispatcher_Doskuln_V01::checkProtocolValidity(std::string &message) {
    return checkStandardProtocol(B::stagedProtocol(*this), voltageLimits700, message);
}

void MessageDispatcher_Doskuln_V01::setupRawDataFilter() {
    B::setupFourChannelDenoiser(*this);
}

} // namespace vx4CommLib
