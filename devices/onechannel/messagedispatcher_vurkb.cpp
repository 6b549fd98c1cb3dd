/*
 * Describes one amplifier to the legacy-frame base class as data. The constructor first declares
 * what the device offers, then says where each setting sits in the command: a byte, a start bit
 * and a width. Command bytes carry seven payload bits, so a wider field runs on into the next
 * byte. Options and their codes pair by position and must change together. The other methods pass
 * the finished dispatcher to shared helpers.
 */
#include "devices/onechannel/messagedispatcher_vurkb.h"

#include "devices/common/protocolchecks.h"
#include "devices/common/sharedoverrides.h"
#include "devices/onechannel/onechannellayout.h"

namespace vx4CommLib {

using namespace onechannel;

namespace {

// Vpulse, Vstep, Vmax and Vmin have 11-bit sign-and-magnitude fields: they
// hold ±1023 mV, half the voltage range.
constexpr double shortVoltageLimit = 1023.0;

const std::vector<ProtocolEntry_t> &vurkbCatalog() {
    static const std::vector<ProtocolEntry_t> catalog = slopeProtocolCatalog("ramp5_vexa3", "cyclicvolt3_vexa3");
    return catalog;
}

// Starts from the full ±2047 mV pool and narrows four entries to what their fields can encode.
// Otherwise a Vpulse of 1500 mV would be on offer, though its ten magnitude bits end at 1023.
std::vector<ProtocolPoolEntry_t> vurkbVoltagePool() {
    std::vector<ProtocolPoolEntry_t> pool = slopeVoltagePool(-2047.0, 2047.0, 1.0);
    narrowVoltages(pool, {VPulseIdx, VStepIdx, VMaxIdx, VMinIdx}, shortVoltageLimit);
    return pool;
}

} // namespace

MessageDispatcher_Vurkb_Kt03c_LegacyVexa3_PCBV02_FWV02::MessageDispatcher_Vurkb_Kt03c_LegacyVexa3_PCBV02_FWV02(
    std::string deviceId)
    : MessageDispatcherLegacyVexa3(std::move(deviceId)) {
    DefinitionBuilder b(*this);
    b.setFraming(onechannel::framing(true, 49, 1));
    b.setCurrentRanges(decadeCurrentRanges(), {0});
    b.setVoltageRange(millivoltRange(-2047.0, 2047.0, 1.0));
    legacyVoltageZeroCode = 2048;
    b.setSamplingRates(sevenSamplingRates(), 0);
    b.offerVoltageReferenceLpf({{3.0, noPrefixIndex, "Hz"}, {180.0, kiloPrefix, "Hz"}});
    b.offerDenoiser();
    b.selectDefaults();
    // Check ranges: a step or ramp end alone, the holding level alone, every sum.
    b.setProtocols({vurkbCatalog(),
                    vurkbVoltagePool(),
                    slopeTimePool(),
                    slopePool(slopeRange(1.0)),
                    {},
                    standardAdimensionalPool(),
                    millivoltRange(-500.0, 500.0, 0.0625),
                    boundedTimeCheckRanges(1000000.0),
                    {slopeRange(1.0)},
                    {},
                    {millivoltRange(-1650.0, 1650.0, 0.0625), millivoltRange(-2000.0, 2000.0, 0.0625)}});
    b.offerInsertionPulse(millivoltRange(-500.0, 500.0, 1.0), millisecondRange(1.0, 15000.0, 1.0));
    b.setDataHeader("Ostrevin Vurkb");
    b.offerOffsetCompensation();
    b.offerZap();

    voltageRangeCoder = b.boolField<BoolArrayCoder>(0, 0, 1);
    fpgaResetCoder = b.boolField<BoolArrayCoder>(1, 0, 1);
    // The option index selects the code: the second current range sends 2, which from bit 1 gives
    // 0x04, or 0x24 together with the constant bit 5.
    currentRangeCoders = {b.codedField(1, 1, 3, {0, 2, 3, 7})};
    samplingRateCoder = b.codedField(2, 3, 4, {0, 1, 2, 3, 8, 9, 10});
    digitalOffsetCompensationCoder = b.boolField<BoolArrayCoder>(3, 3, 1);
    b.addDeviceSwitch("Trigger selection", b.boolField<BoolArrayCoder>(3, 4, 1));
    insertionPulseApplyCoder = b.boolField<BoolArrayCoder>(3, 5, 1);
    zapCoder = b.boolField<BoolArrayCoder>(4, 1, 1);
    selectedProtocolCoder = b.boolField<BoolArrayCoder>(4, 2, 4);
    protocolStartCoder = b.boolField<BoolArrayCoder>(4, 6, 1);
    voltageReferenceLpfCoder = b.boolField<BoolArrayCoder>(6, 6, 1);

    const DoubleField_t shortVoltage = voltageField(0, 0, 11, 1.0, shortVoltageLimit);
    // The field is taken by value, so each call moves a copy and shortVoltage itself stays at byte
    // 0.
    auto at = [](DoubleField_t field, uint16_t byte) {
        field.byte = byte;
        return field;
    };
    protocolVoltageCoders =
        b.doubleFields({voltageField(7, 0, 12, 1.0, 2047.0), at(shortVoltage, 11), at(shortVoltage, 15),
                        amplitudeField(35), at(shortVoltage, 39), at(shortVoltage, 41)});
    protocolTimeCoders = b.doubleFields({durationField(17), durationField(21), stepDurationField(27), periodField(35)});
    // The code counts up from the lower limit: a slope of 1 is sent as 0 and 1000 as 999, within
    // the 1023 that ten bits hold.
    protocolSlopeCoders = {b.doubleField({DoubleCoding_t::OffsetBinary, 37, 0, 10, 1.0, 1.0, 1000.0})};
    protocolAdimensionalCoders = b.doubleFields({countField(31), countField(33)});
    // The pulse fields share bits with Thold, Tstep and N: the pulse runs
    // from the Constant protocol, which reads none of them.
    insertionPulseVoltageCoder = b.doubleField(voltageField(16, 4, 12, 1.0, 500.0));
    // Vstep, 11 bits from byte 15, ends at byte 16 bit 3, so the pulse voltage above begins at the
    // next bit and leaves Vstep alone.
    insertionPulseDurationCoder = b.doubleField(insertionDurationField(30));

    // Byte 1 bit 5 and byte 2 bits 0 and 1 are constant ones.
    b.setCommandTemplate({0x20, 0x03});
}

void MessageDispatcher_Vurkb_Kt03c_LegacyVexa3_PCBV02_FWV02::initializeDevice() {
    initializeOneChannelDevice(*this);
}

// The sum needs a limit of its own: a holding level of 1650 mV and a step of 500 mV each meet
// theirs, but together they make 2150 mV, beyond the 2000 mV range.
bool MessageDispatcher_Vurkb_Kt03c_LegacyVexa3_PCBV02_FWV02::checkProtocolValidity(std::string &message) {
    return checkThreeLimitProtocol(*this, message);
}

void MessageDispatcher_Vurkb_Kt03c_LegacyVexa3_PCBV02_FWV02::setupRawDataFilter() {
    configureRawDataFilter(denoiserWindow({DenoiserForm_t::RangeDependent, 3}, *this));
}

} // namespace vx4CommLib
