/*
 * Builds the whole definition of a one-channel board in its constructor: first the ranges, rates,
 * filters and protocols to choose from, then the coders that place each choice in the 49-byte
 * command, and last the constant bits. It uses neither buildGen2Board nor buildKt03fBoard, so a
 * field moved here moves for this board alone. The overrides pass the filled object to shared
 * helpers.
 */
#include "devices/onechannel/messagedispatcher_vurkulnv01.h"

#include "devices/common/protocolchecks.h"
#include "devices/common/sharedoverrides.h"
#include "devices/onechannel/onechannellayout.h"

namespace vx4CommLib {

using namespace onechannel;

MessageDispatcher_VurkULN_V01::MessageDispatcher_VurkULN_V01(std::string deviceId)
    : MessageDispatcher(std::move(deviceId)) {
    DefinitionBuilder b(*this);
    // The last voltage, at byte 46 bit 4, spreads its 12 bits over bytes 46 to 48, seven bits to a
    // byte, which gives the length of 49.
    b.setFraming(onechannel::framing(false, 49, 1));
    b.setCurrentRanges(decadeCurrentRanges(), {0});
    b.setVoltageRange(millivoltRange(-700.0, 700.0, 0.0625), "Ultra Low Noise");
    b.setSamplingRates(sevenSamplingRates(), 0);
    b.offerOversampling({1, 4}, b.codedField(4, 0, 1, {0, 1}));
    b.offerStimulusLpf({{1.0, kiloPrefix, "Hz"}, {10.0, kiloPrefix, "Hz"}});
    b.offerDenoiser();
    // At 200 kHz oversampled by 4 the window reaches 2048 samples.
    rawDataFilterMaxLength = 2048;
    b.selectDefaults();
    b.setStandardProtocols(-700.0, 700.0, 1.0, millivoltRange(-700.0, 700.0, 0.0625));
    b.offerInsertionPulse(millivoltRange(-500.0, 500.0, 1.0), millisecondRange(1.0, 15000.0, 1.0));
    b.setDataHeader("Ostrevin Zoph", true);
    b.offerOffsetCompensation();
    b.offerZap();

    fpgaResetCoder = b.boolField<BoolArrayCoder>(1, 0, 1);
    currentRangeCoders = {b.codedField(1, 1, 3, {0, 2, 3, 7})};
    // The bit is inverted: option 0, 1 kHz, is sent as 1 and option 1, 10 kHz, as 0.
    voltageStimulusLpfCoder = b.boolField<BoolNegatedArrayCoder>(1, 4, 1);
    // The single range, index 0, is coded as 1, so writing it leaves the template's bit 6 set.
    voltageRangeCoder = b.codedField(1, 6, 1, {1});
    // The codes skip 4 to 7: rate index 4 is sent as 8.
    samplingRateCoder = b.codedField(2, 3, 4, {0, 1, 2, 3, 8, 9, 10});
    digitalOffsetCompensationCoder = b.boolField<BoolArrayCoder>(3, 3, 1);
    insertionPulseApplyCoder = b.boolField<BoolArrayCoder>(3, 5, 1);
    zapCoder = b.boolField<BoolArrayCoder>(4, 1, 1);
    selectedProtocolCoder = b.boolField<BoolArrayCoder>(4, 2, 4);
    protocolStartCoder = b.boolField<BoolArrayCoder>(4, 6, 1);

    // 12-bit sign-and-magnitude voltages of 1 mV from bit 4.
    auto voltage = [](uint16_t byte) { return voltageField(byte, 4, 12, 1.0, 700.0); };
    // Pool order, not byte order: Vhold, Vpulse, Vstep, Vamp, Vfinal, Vinit. Byte 13 is left to
    // the insertion pulse, and Vamp is placed at the same byte 37 as the period below.
    protocolVoltageCoders =
        b.doubleFields({voltage(7), voltage(10), voltage(16), amplitudeField(37), voltage(43), voltage(46)});
    protocolTimeCoders = b.doubleFields(
        {durationField(19), durationField(23), stepDurationField(29), rampDurationField(39), periodField(37)});
    protocolAdimensionalCoders = b.doubleFields({countField(33), countField(35)});
    insertionPulseVoltageCoder = b.doubleField(voltageField(13, 4, 12, 1.0, 500.0));
    insertionPulseDurationCoder = b.doubleField(insertionDurationField(27));

    // Byte 1 bit 5, byte 2 bits 0 and 1 and byte 6 bit 6 are constant ones;
    // byte 1 bit 6 is the only voltage range.
    b.setCommandTemplate({0x60, 0x03, 0x00, 0x00, 0x00, 0x40});
}

void MessageDispatcher_VurkULN_V01::initializeDevice() {
    initializeOneChannelDevice(*this);
}

bool MessageDispatcher_VurkULN_V01::checkProtocolValidity(std::string &message) {
    return checkOneChannelProtocol(*this, {voltageLimits700, OneChannelCatalog_t::Ramps, true}, message);
}

void MessageDispatcher_VurkULN_V01::setupRawDataFilter() {
    configureRawDataFilter(denoiserWindow({DenoiserForm_t::RangeDependent, 3}, *this));
}

} // namespace vx4CommLib
