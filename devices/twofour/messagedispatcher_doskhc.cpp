/*
 * Defines a two-channel amplifier by filling the definition its dispatcher inherits, from framing
 * and ranges to the position of each command field. The V00 constructor does the full setup; V01
 * and V02 run it first and then replace the sampling rates together with the coder that selects
 * them. Initialization and protocol checks are delegated to shared helpers, and the later boards
 * inherit both.
 */
#include "devices/twofour/messagedispatcher_doskhc.h"

#include "devices/common/protocolchecks.h"
#include "devices/common/sharedoverrides.h"
#include "devices/twofour/twofourlayout.h"

#include <cmath>

namespace vx4CommLib {

using namespace twofour;

MessageDispatcher_DoskHC_V00::MessageDispatcher_DoskHC_V00(std::string deviceId)
    : MessageDispatcher(std::move(deviceId)) {
    // The scale is 1.1 / 0.5 = 2.2, which makes a sample count about 0.0336 mV and a field step
    // about 0.1343 mV, four times as much.
    const double scale = stimulusScaleNumerator / stimulusScaleDenominator;
    const double voltageMax = 500.0;
    // One sample count of the ±500 mV range, and one step of the 14-bit voltage fields.
    const double voltageStep = voltageMax * std::ldexp(1.0, -15) * scale;
    const double fieldStep = voltageMax * std::ldexp(1.0, -13) * scale;

    DefinitionBuilder b(*this);
    b.setFraming(channelBFraming(false, 2, 0, 51, 1));
    b.setCurrentRanges({{200.0, nanoPrefix}, {4.0, microPrefix}}, {0, 1});
    b.setVoltageRange(millivoltRange(-voltageMax, voltageMax, voltageStep));
    b.setSamplingRates({{62.5, 62.5, 16.0}, {250.0, 250.0, 4.0}}, 1);
    b.selectDefaults();
    b.setStandardProtocols(-voltageMax, voltageMax, 0.25, millivoltRange(-500.0, 500.0, 0.0625));
    b.offerStimulusSelection();
    b.offerOffsetCompensation();
    b.offerChannelOn();
    b.offerVoltageOffsets(millivoltRange(-voltageMax, voltageMax, 0.25));
    b.offerInsertionPulse(millivoltRange(-voltageMax, voltageMax, 0.25), millisecondRange(1.0, 15000.0, 1.0));
    b.offerStimulusLpf({{10.0, kiloPrefix, "Hz"}});
    autoCurrentRangeImplemented = true;
    b.setDataHeader("Ostrevin DoskHC");

    voltageRangeCoder = b.boolField<BoolArrayCoder>(0, 0, 1);
    fpgaResetCoder = b.boolField<BoolArrayCoder>(1, 0, 1);
    // Each channel has its own range bit, and 200 nA writes 1 while 4 µA writes 0. With the
    // defaults {0, 1}, channel 0 starts with its bit set and channel 1 with its bit clear, as in
    // the template's 0x3A for byte 1.
    currentRangeCoders = {b.codedField(1, 1, 1, {1, 0}), b.codedField(1, 2, 1, {1, 0})};
    // The coder inverts the bit, so the single filter option, index 0, is written as 1.
    voltageStimulusLpfCoder = b.boolField<BoolNegatedArrayCoder>(1, 5, 1);
    samplingRateCoder = b.codedField(2, 0, 5, {17, 8});
    digitalOffsetCompensationCoder = b.boolField<BoolArrayCoder>(3, 5, 2);
    selectedProtocolCoder = b.boolField<BoolArrayCoder>(4, 2, 4);
    protocolStartCoder = b.boolField<BoolArrayCoder>(4, 6, 1);
    channelOnCoder = b.boolField<BoolArrayCoder>(5, 0, 2);
    insertionPulseApplyCoder = b.boolField<BoolArrayCoder>(5, 5, 1);
    stimulusChannelCoder = b.boolField<BoolArrayCoder>(6, 0, 2);

    const DoubleCoding_t signAbs = DoubleCoding_t::SignAbs;
    // Fourteen bits hold a sign and 13 bits of magnitude. 500 mV is about 3724 steps, well below
    // the limit of 8191.
    auto voltage = [&](uint16_t byte) { return DoubleField_t{signAbs, byte, 0, 14, fieldStep, -500.0, 500.0}; };
    protocolVoltageCoders =
        b.doubleFields({voltage(7), voltage(17), voltage(21), amplitudeField(41), voltage(47), voltage(49)});
    // The period and the amplitude both start at byte 41, so one message can carry only one of
    // them.
    protocolTimeCoders = b.doubleFields(
        {durationField(23), durationField(27), stepDurationField(33), rampDurationField(43), periodField(41)});
    protocolAdimensionalCoders = b.doubleFields({countField(37), countField(39)});
    b.setVoltageOffsetFields(voltage(9), currentChannelsNum, 2);
    insertionPulseVoltageCoder = b.doubleField(voltage(19));
    insertionPulseDurationCoder = b.doubleField(insertionDurationField(31));

    // Byte 1 bits 3 and 4 and byte 3 bits 0 and 2 are constant ones.
    b.setCommandTemplate({0x3A, 0x01, 0x05, 0x00, 0x03, 0x03});
}

void MessageDispatcher_DoskHC_V00::initializeDevice() {
    initializeMultiChannelDevice(*this);
}

bool MessageDispatcher_DoskHC_V00::checkProtocolValidity(std::string &message) {
    return checkStandardProtocol(*this, voltageLimits500, message);
}

MessageDispatcher_DoskHC_V01::MessageDispatcher_DoskHC_V01(std::string deviceId)
    : MessageDispatcher_DoskHC_V00(std::move(deviceId)) {
    DefinitionBuilder b(*this);
    // Each entry gives the nominal rate, the real rate and the sampling period: 48.828125 kHz
    // corresponds to 20.48 µs. The default index 1 is 25 kHz.
    b.setSamplingRates({{50.0, 48.828125, 20.48}, {25.0, 24.4140625, 40.96}, {12.5, 12.20703125, 81.92}}, 1);
    b.selectDefaults();
    // Has to be replaced along with the rates, because V00's coder knows two codes and this board
    // has three rates.
    samplingRateCoder = b.codedField(2, 0, 5, {1, 9, 17});
}

MessageDispatcher_DoskHC_V02::MessageDispatcher_DoskHC_V02(std::string deviceId)
    : MessageDispatcher_DoskHC_V00(std::move(deviceId)) {
    DefinitionBuilder b(*this);
    // Set before selectDefaults, so that the new default applies: both channels start at 200 nA.
    defaultCurrentRangesIdx = {0, 0};
    b.setSamplingRates({{12.5, 12.20703125, 81.92},
                        {25.0, 24.4140625, 40.96},
                        {50.0, 48.828125, 20.48},
                        {100.0, 97.65625, 10.24},
                        {200.0, 195.3125, 5.12}},
                       1);
    b.selectDefaults();
    // The field is one bit wider than in V00 and V01 because code 32 does not fit in five bits.
    samplingRateCoder = b.codedField(2, 0, 6, {5, 11, 17, 24, 32});
}

} // namespace vx4CommLib
