#include "devices/twofour/messagedispatcher_doskhc.h"

#include "devices/twofour/twofourbuilder.h"

#include <cmath>

namespace vx4CommLib {

using namespace twofour;
using B = TwoFourBuilder;

MessageDispatcher_DoskHC_V00::MessageDispatcher_DoskHC_V00(std::string deviceId)
    : MessageDispatcher(std::move(deviceId)) {
    const double scale = stimulusScaleNumerator / stimulusScaleDenominator;
    const double voltageMax = 500.0;
    // One sample count of the ±500 mV range, and one step of the 14-bit voltage fields.
    const double voltageStep = voltageMax * std::ldexp(1.0, -15) * scale;
    const double fieldStep = voltageMax * std::ldexp(1.0, -13) * scale;

    B::setFraming(*this, {false, 2, 0, 51, 1});
    B::setCurrentRanges(*this, {{200.0, nanoPrefix}, {4.0, microPrefix}}, {0, 1});
    B::setVoltageRange(*this, millivoltRange(-voltageMax, voltageMax, voltageStep));
    B::setSamplingRates(*this, {{62.5, 62.5, 16.0}, {250.0, 250.0, 4.0}}, 1);
    B::selectDefaults(*this);
    B::setStandardProtocols(*this, -voltageMax, voltageMax, 0.25, millivoltRange(-500.0, 500.0, 0.0625));
    B::offerStimulusSelection(*this);
    B::offerOffsetCompensation(*this);
    B::offerChannelOn(*this);
    B::offerVoltageOffsets(*this, millivoltRange(-voltageMax, voltageMax, 0.25));
    B::offerInsertionPulse(*this, millivoltRange(-voltageMax, voltageMax, 0.25), millisecondRange(1.0, 15000.0, 1.0));
    B::offerStimulusLpf(*this, {{10.0, kiloPrefix, "Hz"}});
    autoCurrentRangeImplemented = true;
    B::setDataHeader(*this, "Ostrevin DoskHC");

    voltageRangeCoder = B::boolField<BoolArrayCoder>(*this, 0, 0, 1);
    fpgaResetCoder = B::boolField<BoolArrayCoder>(*this, 1, 0, 1);
    currentRangeCoders = {B::codedField(*this, 1, 1, 1, {1, 0}), B::codedField(*this, 1, 2, 1, {1, 0})};
    voltageStimulusLpfCoder = B::boolField<BoolNegatedArrayCoder>(*this, 1, 5, 1);
    samplingRateCoder = B::codedField(*this, 2, 0, 5, {17, 8});
    digitalOffsetCompensationCoder = B::boolField<BoolArrayCoder>(*this, 3, 5, 2);
    selectedProtocolCoder = B::boolField<BoolArrayCoder>(*this, 4, 2, 4);
    protocolStartCoder = B::boolField<BoolArrayCoder>(*this, 4, 6, 1);
    channelOnCoder = B::boolField<BoolArrayCoder>(*this, 5, 0, 2);
    insertionPulseApplyCoder = B::boolField<BoolArrayCoder>(*this, 5, 5, 1);
    stimulusChannelCoder = B::boolField<BoolArrayCoder>(*this, 6, 0, 2);

    const DoubleCoding_t signAbs = DoubleCoding_t::SignAbs;
    auto voltage = [&](uint16_t byte) { return DoubleField_t{signAbs, byte, 0, 14, fieldStep, -500.0, 500.0}; };
    protocolVoltageCoders =
        B::doubleFields(*this, {voltage(7), voltage(17), voltage(21), amplitudeField(41), voltage(47), voltage(49)});
    protocolTimeCoders = B::doubleFields(
        *this, {durationField(23), durationField(27), stepDurationField(33), rampDurationField(43), periodField(41)});
    protocolAdimensionalCoders = B::doubleFields(*this, {countField(37), countField(39)});
    B::setVoltageOffsetFields(*this, voltage(9), currentChannelsNum, 2);
    insertionPulseVoltageCoder = B::doubleField(*this, voltage(19));
    insertionPulseDurationCoder = B::doubleField(*this, insertionDurationField(31));

    // Byte 1 bits 3 and 4 and byte 3 bits 0 and 2 are constant ones.
    B::setCommandTemplate(*this, {0x3A, 0x01, 0x05, 0x00, 0x03, 0x03});
}

void MessageDispatcher_DoskHC_V00::initializeDevice() {
    B::initializeMultiChannel(*this);
}

bool MessageDispatcher_DoskHC_V00::checkProtocolValidity(std::string &message) {
    return checkStandardProtocol(B::stagedProtocol(*this), voltageLimits500, message);
}

MessageDispatcher_DoskHC_V01::MessageDispatcher_DoskHC_V01(std::string deviceId)
    : MessageDispatcher_DoskHC_V00(std::move(deviceId)) {
    B::setSamplingRates(*this, {{50.0, 48.828125, 20.48}, {25.0, 24.4140625, 40.96}, {12.5, 12.20703125, 81.92}}, 1);
    B::selectDefaults(*this);
    samplingRateCoder = B::codedField(*this, 2, 0, 5, {1, 9, 17});
}

MessageDispatcher_DoskHC_V02::MessageDispatcher_DoskHC_V02(std::string deviceId)
    : MessageDispatcher_DoskHC_V00(std::move(deviceId)) {
    defaultCurrentRangesIdx = {0, 0};
    B::setSamplingRates(*this,
                        {{12.5, 12.20703125, 81.92},
                         {25.0, 24.4140625, 40.96},
                         {50.0, 48.828125, 20.48},
                         {100.0, 97.65625, 10.24},
                         {200.0, 195.3125, 5.12}},
                        1);
    B::selectDefaults(*this);
    samplingRateCoder = B::codedField(*this, 2, 0, 6, {5, 11, 17, 24, 32});
}

} // namespace vx4CommLib
