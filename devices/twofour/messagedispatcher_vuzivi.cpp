#include "devices/twofour/messagedispatcher_vuzivi.h"

#include "devices/twofour/twofourbuilder.h"

namespace vx4CommLib {

using namespace twofour;
using B = TwoFourBuilder;

namespace {

// Stimulus selection and offset compensation: the field carries channel 0's
// bit in bit 0 and channel 2's bit in bit 1, whatever channels 1 and 3 hold.
constexpr std::initializer_list<uint32_t> evenChannelsCodes = {0, 1, 0, 1, 2, 3, 2, 3, 0, 1, 0, 1, 2, 3, 2, 3};

} // namespace

MessageDispatcher_Vuzivi_debug::MessageDispatcher_Vuzivi_debug(std::string deviceId)
    : MessageDispatcher(std::move(deviceId)) {
    B::setFraming(*this, {false, 4, 0, 54, 1});
    B::setCurrentRanges(*this, {{1.0, nanoPrefix}, {10.0, nanoPrefix}, {100.0, nanoPrefix}}, {1, 0, 1, 0});
    B::setVoltageRange(*this, millivoltRange(-511.0, 511.0, 0.125));
    voltageReferenceRangesNum = 1;
    voltageReferenceRangesArray = {millivoltRange(-1250.0, 1250.0, 0.0625)};
    defaultVoltageReferenceRangeIdx = 0;
    B::setSamplingRates(*this, eightSamplingRates(), 0);
    B::selectDefaults(*this);
    B::setStandardProtocols(*this, -511.0, 511.0, 0.125, millivoltRange(-500.0, 500.0, 0.125));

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

    B::offerStimulusSelection(*this);
    B::offerOffsetCompensation(*this);
    B::offerVoltageOffsets(*this, millivoltRange(-500.0, 500.0, 1.0));
    B::offerInsertionPulse(*this, millivoltRange(-500.0, 500.0, 1.0), millisecondRange(1.0, 15000.0, 1.0));
    B::offerStimulusLpf(*this, {{1.0, kiloPrefix, "Hz"}, {10.0, kiloPrefix, "Hz"}, {20.0, kiloPrefix, "Hz"}});
    voltageReferenceImplemented = true;
    invertedVoltageReference = true;
    addVoltageReferenceToVoltage = true;
    voltageReferenceLpfImplemented = true;
    voltageReferenceLpfOptions = {{3.0, noPrefixIndex, "Hz"}, {180.0, kiloPrefix, "Hz"}};
    voltageReferenceLpfOptionsNum = 2;
    defaultVoltageReferenceLpfIdx = 0;
    autoCurrentRangeImplemented = true;
    B::setDataHeader(*this, "Ostrevin Zoph QC01a");

    voltageRangeCoder = B::boolField<BoolArrayCoder>(*this, 0, 0, 1);
    voltageReferenceRangeCoder = B::codedField(*this, 0, 0, 1, {0});
    fpgaResetCoder = B::boolField<BoolArrayCoder>(*this, 1, 0, 1);
    samplingRateCoder = B::codedField(*this, 1, 1, 6, {48, 49, 50, 51, 52, 8, 9, 10});
    deviceOptionsCoders = {B::boolField<BoolArrayCoder>(*this, 2, 0, 2), B::boolField<BoolArrayCoder>(*this, 2, 2, 2),
                           B::boolField<BoolArrayCoder>(*this, 2, 4, 2)};
    const DoubleCoding_t offsetBinary = DoubleCoding_t::OffsetBinary;
    deviceNumericParametersCoders =
        B::doubleFields(*this, {{offsetBinary, 4, 0, 7, 1.0, -64.0, 63.0}, {offsetBinary, 7, 0, 7, 1.0, -64.0, 63.0}});
    // Channels 0 and 2 tell only ±100 nA (1) from the two smaller ranges (0);
    // channels 1 and 3 set one bit per range.
    currentRangeCoders = {B::codedField(*this, 3, 0, 1, {0, 0, 1}), B::boolField<BoolOneHotCoder>(*this, 5, 3, 3),
                          B::codedField(*this, 6, 0, 1, {0, 0, 1}), B::boolField<BoolOneHotCoder>(*this, 8, 3, 3)};
    insertionPulseApplyCoder = B::boolField<BoolArrayCoder>(*this, 9, 0, 1);
    stimulusChannelCoder = B::codedField(*this, 9, 1, 2, evenChannelsCodes);
    voltageStimulusLpfCoder = B::codedField(*this, 9, 3, 2, {0, 1, 2});
    voltageReferenceLpfCoder = B::boolField<BoolArrayCoder>(*this, 9, 5, 1);
    digitalOffsetCompensationCoder = B::codedField(*this, 10, 0, 2, evenChannelsCodes);
    selectedProtocolCoder = B::boolField<BoolArrayCoder>(*this, 10, 2, 4);
    protocolStartCoder = B::boolField<BoolArrayCoder>(*this, 10, 6, 1);

    const DoubleCoding_t twosComp = DoubleCoding_t::TwosComp;
    auto voltage = [&](uint16_t byte) { return DoubleField_t{twosComp, byte, 0, 13, 0.125, -511.0, 511.0}; };
    constexpr uint16_t channelsWithOffsetField = 2;
    B::setVoltageOffsetFields(*this, voltage(11), channelsWithOffsetField, 2);
    protocolVoltageCoders =
        B::doubleFields(*this, {voltage(15), voltage(17), voltage(21), amplitudeField(41), voltage(47), voltage(49)});
    insertionPulseVoltageCoder = B::doubleField(*this, {twosComp, 19, 0, 13, 1.0, -500.0, 500.0});
    protocolTimeCoders = B::doubleFields(
        *this, {durationField(23), durationField(27), stepDurationField(33), rampDurationField(43), periodField(41)});
    insertionPulseDurationCoder = B::doubleField(*this, insertionDurationField(31));
    protocolAdimensionalCoders = B::doubleFields(*this, {countField(37), countField(39)});
    // The reference's 16-bit code spans -1650 mV to 65535 steps above it.
    voltageReferenceCoders = {B::doubleField(*this, {offsetBinary, 51, 0, 16, 0.0625, -1650.0, 2445.9375})};

    B::setCommandTemplate(*this, {0x60, 0x00, 0x1A, 0x40, 0x08, 0x1A, 0x40, 0x08, 0x26});
}

void MessageDispatcher_Vuzivi_debug::initializeDevice() {
    B::initializeMultiChannel(*this);
}

bool MessageDispatcher_Vuzivi_debug::checkProtocolValidity(std::string &message) {
    return checkStandardProtocol(B::stagedProtocol(*this), voltageLimits500, message);
}

MessageDispatcher_Vuzivi_debug_interval_vcm::MessageDispatcher_Vuzivi_debug_interval_vcm(std::string deviceId)
    : MessageDispatcher_Vuzivi_debug(std::move(deviceId)) {
    txMessage[5] = 0x09;
    txMessage[8] = 0x09;
}

} // namespace vx4CommLib
