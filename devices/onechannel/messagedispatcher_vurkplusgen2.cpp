#include "devices/onechannel/messagedispatcher_vurkplusgen2.h"

#include "devices/common/protocolchecks.h"
#include "devices/common/sharedoverrides.h"
#include "devices/onechannel/onechannellayout.h"

namespace vx4CommLib {

using namespace onechannel;

MessageDispatcher_VurkPlus_Gen2_KT03c_PCBV01::MessageDispatcher_VurkPlus_Gen2_KT03c_PCBV01(std::string deviceId)
    : MessageDispatcher(std::move(deviceId)) {
    DefinitionBuilder b(*this);
    b.setFraming(onechannel::framing(false, 67, 2));
    b.setCurrentRanges(decadeCurrentRanges(), {0});
    b.setVoltageRange(millivoltRange(-2000.0, 2000.0, 0.0625));
    b.setSamplingRates(eightSamplingRates(), 0);
    voltageOffsetLsb = millivolts(0.0625);
    b.offerVoltageReferenceLpf({{3.0, noPrefixIndex, "Hz"}, {180.0, kiloPrefix, "Hz"}});
    b.offerDenoiser();
    b.selectDefaults();
    // The check range reaches the field's [-2048, 2047] mV; the messages quote 2000.
    b.setStandardProtocols(-2000.0, 2000.0, 0.0625, millivoltRange(-2048.0, 2047.0, 0.0625));
    b.offerVoltageOffsets(millivoltRange(-2000.0, 2000.0, 0.0625));
    b.offerInsertionPulse(millivoltRange(-2000.0, 2000.0, 0.0625), millisecondRange(1.0, 15000.0, 1.0));
    b.setDataHeader("Ostrevin Vurk Plus");
    b.offerOffsetCompensation();
    b.offerZap();

    fpgaResetCoder = b.boolField<BoolArrayCoder>(1, 0, 1);
    samplingRateCoder = b.boolField<BoolArrayCoder>(2, 0, 4);
    voltageRangeCoder = b.boolField<BoolArrayCoder>(11, 0, 1);
    currentRangeCoders = {b.codedField(12, 0, 3, {0, 2, 3, 7})};
    voltageReferenceLpfCoder = b.boolField<BoolArrayCoder>(13, 0, 1);
    selectedProtocolCoder = b.boolField<BoolArrayCoder>(15, 0, 4);
    protocolStartCoder = b.boolField<BoolArrayCoder>(15, 4, 1);
    insertionPulseApplyCoder = b.boolField<BoolArrayCoder>(15, 5, 1);
    zapCoder = b.boolField<BoolArrayCoder>(65, 0, 1);
    digitalOffsetCompensationCoder = b.boolField<BoolArrayCoder>(66, 0, 1);

    const DoubleField_t voltage{DoubleCoding_t::TwosComp, 0, 0, 16, 0.0625, -2000.0, 2000.0};
    auto at = [](DoubleField_t field, uint16_t byte) {
        field.byte = byte;
        return field;
    };
    // Pool order: Vhold, Vpulse, Vstep, Vamp, Vfinal, Vinit.
    protocolVoltageCoders = b.doubleFields(
        {at(voltage, 16), at(voltage, 19), at(voltage, 22), amplitudeField(51), at(voltage, 28), at(voltage, 25)});
    protocolTimeCoders = b.doubleFields(
        {durationField(31), durationField(35), stepDurationField(39), rampDurationField(43), periodField(51)});
    protocolAdimensionalCoders = b.doubleFields({countField(47), countField(49)});
    b.setVoltageOffsetFields(at(voltage, 53), currentChannelsNum, 3);
    insertionPulseVoltageCoder = b.doubleField(at(voltage, 56));
    insertionPulseDurationCoder = b.doubleField(insertionDurationField(59));

    // Byte 1 bit 2 is a constant one.
    b.setCommandTemplate({0x04});
}

ErrorCodes_t
MessageDispatcher_VurkPlus_Gen2_KT03c_PCBV01::getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) {
    return voltageOffsetsFromRegisters(infoRegistersSnapshot(), *this, voltageOffsets);
}

void MessageDispatcher_VurkPlus_Gen2_KT03c_PCBV01::initializeDevice() {
    initializeOneChannelDevice(*this);
}

bool MessageDispatcher_VurkPlus_Gen2_KT03c_PCBV01::checkProtocolValidity(std::string &message) {
    return checkOneChannelProtocol(*this, {voltageLimits2000, OneChannelCatalog_t::Ramps, false}, message);
}

void MessageDispatcher_VurkPlus_Gen2_KT03c_PCBV01::setupRawDataFilter() {
    configureRawDataFilter(denoiserWindow({DenoiserForm_t::RateOnly, 4}, *this));
}

} // namespace vx4CommLib
