#include "devices/onechannel/messagedispatcher_vurklightlegacy.h"

#include "devices/common/protocolchecks.h"
#include "devices/common/sharedoverrides.h"
#include "devices/onechannel/onechannellayout.h"

namespace vx4CommLib {

using namespace onechannel;

MessageDispatcher_VurkLight_Kt03f_LegacyVexa3_V01::MessageDispatcher_VurkLight_Kt03f_LegacyVexa3_V01(
    std::string deviceId)
    : MessageDispatcherLegacyVexa3(std::move(deviceId)) {
    DefinitionBuilder b(*this);
    // One info register, as on every legacy board: the legacy parser never writes it.
    b.setFraming(onechannel::framing(true, 43, 1));
    b.setCurrentRanges({{200.0, picoPrefix}, {20.0, nanoPrefix}}, {0});
    b.setVoltageRange(millivoltRange(-500.0, 500.0, 0.0625));
    legacyVoltageZeroCode = 0x2000;
    b.setSamplingRates(sevenSamplingRates(), 0);
    // Option 0 carries its scale in the unit text, option 1 in the prefix: both kHz.
    b.offerStimulusLpf({{1.0, noPrefixIndex, "kHz"}, {10.0, kiloPrefix, "Hz"}});
    b.offerDenoiser();
    b.selectDefaults();
    b.setStandardProtocols(-500.0, 500.0, 1.0, millivoltRange(-500.0, 500.0, 0.0625));
    b.offerInsertionPulse(millivoltRange(-500.0, 500.0, 1.0), millisecondRange(1.0, 15000.0, 1.0));
    b.setDataHeader("Ostrevin VurkLight");
    b.offerOffsetCompensation();
    b.offerZap();

    voltageRangeCoder = b.boolField<BoolArrayCoder>(0, 0, 1);
    fpgaResetCoder = b.boolField<BoolArrayCoder>(1, 0, 1);
    currentRangeCoders = {b.codedField(1, 1, 3, {0, 3})};
    voltageStimulusLpfCoder = b.boolField<BoolNegatedArrayCoder>(1, 4, 1);
    samplingRateCoder = b.codedField(2, 3, 4, {0, 1, 2, 3, 8, 9, 10});
    zapCoder = b.boolField<BoolArrayCoder>(3, 0, 1);
    digitalOffsetCompensationCoder = b.boolField<BoolArrayCoder>(3, 1, 1);
    selectedProtocolCoder = b.boolField<BoolArrayCoder>(3, 2, 4);
    protocolStartCoder = b.boolField<BoolArrayCoder>(3, 6, 1);
    insertionPulseApplyCoder = b.boolField<BoolArrayCoder>(4, 0, 1);

    // Vhold has 10 bits (up to 511 mV), the other voltages 11.
    auto voltage = [](uint16_t byte) { return voltageField(byte, 0, 11, 1.0, 500.0); };
    protocolVoltageCoders = b.doubleFields(
        {voltageField(5, 0, 10, 1.0, 500.0), voltage(9), voltage(13), amplitudeField(33), voltage(39), voltage(41)});
    protocolTimeCoders = b.doubleFields(
        {durationField(15), durationField(19), stepDurationField(25), rampDurationField(35), periodField(33)});
    protocolAdimensionalCoders = b.doubleFields({countField(29), countField(31)});
    insertionPulseVoltageCoder = b.doubleField(voltage(11));
    insertionPulseDurationCoder = b.doubleField(insertionDurationField(23));

    // Byte 1 bit 5 and byte 2 bits 0 and 1 are constant ones; byte 1 bit 4 is
    // the default filter option, byte 6 bit 2 the sign of Vhold until it is written.
    b.setCommandTemplate({0x30, 0x03, 0x00, 0x00, 0x00, 0x04});
}

void MessageDispatcher_VurkLight_Kt03f_LegacyVexa3_V01::initializeDevice() {
    initializeOneChannelDevice(*this);
}

bool MessageDispatcher_VurkLight_Kt03f_LegacyVexa3_V01::checkProtocolValidity(std::string &message) {
    return checkOneChannelProtocol(*this, {voltageLimits500, OneChannelCatalog_t::Ramps, false}, message);
}

void MessageDispatcher_VurkLight_Kt03f_LegacyVexa3_V01::setupRawDataFilter() {
    configureRawDataFilter(denoiserWindow({DenoiserForm_t::RateOnly, 3}, *this));
}

MessageDispatcher_VurkLight_Kt03c_LegacyVexa3_V01::MessageDispatcher_VurkLight_Kt03c_LegacyVexa3_V01(
    std::string deviceId)
    : MessageDispatcher_VurkLight_Kt03f_LegacyVexa3_V01(std::move(deviceId)) {}

} // namespace vx4CommLib
