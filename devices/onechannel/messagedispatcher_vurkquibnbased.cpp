/*
 * Describes a multichannel device on the legacy frame: the constructor declares the options and
 * protocols, then maps settings to a byte, a start bit and a width in the command. Channel
 * switches are four-bit masks, and the voltage offsets repeat one field per channel at a fixed
 * spacing. Initialization goes through the multichannel helper, while the protocol check is the
 * one-channel one, told to expect the slope catalogue. No denoiser is offered, so
 * setupRawDataFilter is not overridden.
 */
#include "devices/onechannel/messagedispatcher_vurkquibnbased.h"

#include "devices/common/protocolchecks.h"
#include "devices/common/sharedoverrides.h"
#include "devices/onechannel/onechannellayout.h"

namespace vx4CommLib {

using namespace onechannel;

MessageDispatcher_Vurk_QuibnBased_V01::MessageDispatcher_Vurk_QuibnBased_V01(std::string deviceId)
    : MessageDispatcherLegacyVexa3(std::move(deviceId)) {
    DefinitionBuilder b(*this);
    b.setFraming(onechannel::framing(true, 49, 1));
    // 0x200 is 512, so with 1 mV steps the ±511 mV range covers the codes 1 to 1023, the top of
    // ten bits.
    legacyVoltageZeroCode = 0x200;
    b.setCurrentRanges(decadeCurrentRanges(), {0});
    b.setVoltageRange(millivoltRange(-511.0, 511.0, 1.0));
    b.setSamplingRates(sevenSamplingRates(), 0);
    b.offerStimulusLpf({{100.0, noPrefixIndex, "Hz"}, {10.0, kiloPrefix, "Hz"}});
    b.selectDefaults();
    b.offerStimulusSelection();
    b.offerOffsetCompensation();
    b.offerZap();
    b.offerChannelOn();
    b.setProtocols({quibnSlopeProtocolCatalog(),
                    slopeVoltagePool(-511.0, 511.0, 1.0),
                    slopeTimePool(),
                    slopePool(slopeRange(1.0)),
                    {},
                    standardAdimensionalPool(),
                    millivoltRange(-511.0, 511.0, 1.0),
                    standardTimeCheckRanges(),
                    {slopeRange(1.0)}});
    b.offerVoltageOffsets(millivoltRange(-500.0, 500.0, 1.0));
    b.offerInsertionPulse(millivoltRange(-500.0, 500.0, 1.0), millisecondRange(1.0, 15000.0, 1.0));
    b.setDataHeader("Ostrevin Quib");

    voltageRangeCoder = b.boolField<BoolArrayCoder>(0, 0, 1);
    fpgaResetCoder = b.boolField<BoolArrayCoder>(1, 0, 1);
    currentRangeCoders = {b.codedField(1, 1, 3, {0, 2, 3, 7})};
    voltageStimulusLpfCoder = b.boolField<BoolNegatedArrayCoder>(1, 4, 1);
    samplingRateCoder = b.codedField(2, 3, 4, {0, 1, 2, 3, 8, 9, 10});
    // The channel masks are four bits wide; channel 0 is the lowest.
    zapCoder = b.boolField<BoolArrayCoder>(3, 0, 4);
    // With seven payload bits per byte, this mask takes bits 5 and 6 of byte 3 and bits 0 and 1 of
    // byte 4. The protocol selection therefore starts at bit 2 there.
    digitalOffsetCompensationCoder = b.boolField<BoolArrayCoder>(3, 5, 4);
    selectedProtocolCoder = b.boolField<BoolArrayCoder>(4, 2, 4);
    protocolStartCoder = b.boolField<BoolArrayCoder>(4, 6, 1);
    // The coder is inverted: a channel that is on sends 0, so the zero for byte 5 in the command
    // template stands for channels switched on.
    channelOnCoder = b.boolField<BoolNegatedArrayCoder>(5, 0, 4);
    insertionPulseApplyCoder = b.boolField<BoolArrayCoder>(5, 5, 1);
    stimulusChannelCoder = b.boolField<BoolArrayCoder>(6, 0, 4);

    // Eleven bits give a sign and ten magnitude bits, which could reach 1023; the limit of 511
    // keeps the values within the voltage range.
    auto voltage = [](uint16_t byte) { return voltageField(byte, 0, 11, 1.0, 511.0); };
    // Vhold is offset binary: code = value + 511 mV.
    protocolVoltageCoders = b.doubleFields({{DoubleCoding_t::OffsetBinary, 7, 0, 11, 1.0, -511.0, 511.0},
                                            voltage(17),
                                            voltage(21),
                                            amplitudeField(41),
                                            voltage(45),
                                            voltage(47)});
    protocolTimeCoders = b.doubleFields({durationField(23), durationField(27), stepDurationField(33), periodField(41)});
    protocolSlopeCoders = {b.doubleField({DoubleCoding_t::OffsetBinary, 43, 0, 10, 1.0, 1.0, 1000.0})};
    protocolAdimensionalCoders = b.doubleFields({countField(37), countField(39)});
    // The offsets take the limits of Vhold, in sign and magnitude.
    b.setVoltageOffsetFields(voltage(9), currentChannelsNum, 2);
    // The pulse voltage has bytes 19 and 20 to itself, between Vpulse at 17 and Vstep at 21, so
    // writing it does not disturb those two.
    insertionPulseVoltageCoder = b.doubleField(voltageField(19, 0, 11, 1.0, 500.0));
    insertionPulseDurationCoder = b.doubleField(insertionDurationField(31));

    // Byte 1 bit 5 and byte 2 bits 0 and 1 are constant ones; byte 6 selects
    // the stimulus on all four mask bits until the first selection is written.
    b.setCommandTemplate({0x20, 0x03, 0x00, 0x00, 0x00, 0x0F});
}

void MessageDispatcher_Vurk_QuibnBased_V01::initializeDevice() {
    initializeMultiChannelDevice(*this);
}

bool MessageDispatcher_Vurk_QuibnBased_V01::checkProtocolValidity(std::string &message) {
    return checkOneChannelProtocol(*this, {voltageLimits500, OneChannelCatalog_t::Slope, false}, message);
}

} // namespace vx4CommLib
