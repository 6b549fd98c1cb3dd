/*
 * Builds the definitions of three high-current nanopore readers on the common tables that
 * buildHighCurrentTables fills. The constructors then assign the coders that place each setting at
 * a byte and bit of the command message. The second reader derives from the first and changes its
 * rates and rate field, while the KT06g board starts from the base class with a layout of its own.
 * The finished definition is what the protocol check reads, together with the voltage range
 * selected at that moment.
 */
#include "devices/nanopore/messagedispatcher_zophhc.h"

#include "devices/common/definitionbuilder.h"
#include "devices/common/fieldtables.h"
#include "devices/common/sharedoverrides.h"
#include "devices/common/standardprotocols.h"
#include "devices/nanopore/nanoporechecks.h"
#include "devices/nanopore/nanoporelayout.h"

namespace vx4CommLib {

using namespace nanopore;

namespace {

// These limits repeat the ranges offered by buildHighCurrentTables, ±2000 mV for the protocol
// voltages and ±700 mV for the insertion pulse, so the two places must change together.
constexpr double voltageLimit = 2000.0;
constexpr double insertionLimit = 700.0;
constexpr double voltageStep = 0.0625;

// 16-bit voltage fields of 0.0625 mV from bit 0.
constexpr DoubleField_t signAbsVoltage(uint16_t byte, double limit) {
    // One bit is the sign, which leaves 15 for the magnitude: 2000 mV is 32000 steps, within the
    // maximum of 32767. With seven data bits per message byte, the field covers two bytes and two
    // bits of a third, so the next field can start three bytes on.
    return {DoubleCoding_t::SignAbs, byte, 0, 16, voltageStep, -limit, limit};
}
constexpr DoubleField_t twosCompVoltage(uint16_t byte, double limit) {
    // Here -2000 mV is -32000 steps, coded as 33536 (0x8300).
    return {DoubleCoding_t::TwosComp, byte, 0, 16, voltageStep, -limit, limit};
}

// The code list is indexed by sampling rate, so it needs one entry per rate in the table from
// highCurrentRates. The 200 kHz rate is index 6 and writes 14.
void setHighCurrentRateField(DeviceDefinition_t &d, bool fastest) {
    DefinitionBuilder b(d);
    d.samplingRateCoder =
        fastest ? b.codedField(2, 2, 5, {1, 5, 7, 9, 11, 12, 14}) : b.codedField(2, 2, 5, {1, 5, 7, 9, 11, 12});
}

} // namespace

MessageDispatcher_Zoph_HC_V01::MessageDispatcher_Zoph_HC_V01(std::string deviceId)
    : MessageDispatcher(std::move(deviceId)) {
    // The tables come first because the coders below are written against their option order.
    buildHighCurrentTables(*this, highCurrentRates(false), 49, 1);
    DefinitionBuilder b(*this);
    // One ratio: the field is there, only its first code is ever written.
    b.offerOversampling({1}, b.codedField(4, 0, 1, {0, 1}));

    fpgaResetCoder = b.boolField<BoolArrayCoder>(1, 0, 1);
    // The codes run against the index: range 0 (200 nA) writes 1 and range 1 (4 µA) writes 0. That
    // is why the template's first byte, message byte 1, has bit 1 set.
    currentRangeCoders = {b.codedField(1, 1, 1, {1, 0})};
    voltageReferenceLpfCoder = b.boolField<BoolArrayCoder>(1, 4, 1);
    voltageRangeCoder = b.codedField(1, 6, 1, {1, 0});
    setHighCurrentRateField(*this, false);
    digitalOffsetCompensationCoder = b.boolField<BoolArrayCoder>(3, 3, 1);
    insertionPulseApplyCoder = b.boolField<BoolArrayCoder>(3, 5, 1);
    // Four bits from bit 2 fill bits 2 to 5, between the oversampling bit 0 and the start bit 6 of
    // the same byte.
    selectedProtocolCoder = b.boolField<BoolArrayCoder>(4, 2, 4);
    protocolStartCoder = b.boolField<BoolArrayCoder>(4, 6, 1);

    auto voltage = [](uint16_t byte) { return signAbsVoltage(byte, voltageLimit); };
    // Pool order: Vhold, Vpulse, Vstep, Vamp, Vfinal, Vinit.
    protocolVoltageCoders =
        b.doubleFields({voltage(7), voltage(10), voltage(16), amplitudeField(37), voltage(43), voltage(46)});
    protocolTimeCoders = b.doubleFields(
        {durationField(19), durationField(23), stepDurationField(29), rampDurationField(39), periodField(37)});
    protocolAdimensionalCoders = b.doubleFields({countField(33), countField(35)});
    insertionPulseVoltageCoder = b.doubleField(signAbsVoltage(13, insertionLimit));
    insertionPulseDurationCoder = b.doubleField(insertionDurationField(27));

    // Current range 0, voltage range 0 and rate 0 already coded.
    b.setCommandTemplate({0x42, 0x04});
}

void MessageDispatcher_Zoph_HC_V01::initializeDevice() {
    initializeOneChannelDevice(*this);
}

bool MessageDispatcher_Zoph_HC_V01::checkProtocolValidity(std::string &message) {
    return checkReaderProtocol(*this, message);
}

// The base constructor has already set every field and the template. Rate 0 keeps its code 1, so
// the inherited template still matches it.
MessageDispatcher_Zoph_HC_V02::MessageDispatcher_Zoph_HC_V02(std::string deviceId)
    : MessageDispatcher_Zoph_HC_V01(std::move(deviceId)) {
    DefinitionBuilder b(*this);
    b.setSamplingRates(highCurrentRates(true), 0);
    // setSamplingRates leaves the ratio list {1} without its field: it is restored.
    b.offerOversampling({1}, oversamplingRatioCoder);
    // Runs again because the rate table has just been replaced.
    b.selectDefaults();
    // The inherited field has six codes, and without this call the seventh rate would have none.
    setHighCurrentRateField(*this, true);
}

MessageDispatcher_Zoph_HC_KT06g_PCBV01_FWV01::MessageDispatcher_Zoph_HC_KT06g_PCBV01_FWV01(std::string deviceId)
    : MessageDispatcher(std::move(deviceId)) {
    // Rate 5 has code 69, binary 1000101: the low four bits (5) go to byte 2 bits 0 to 3, the next
    // two (0) to bits 4 and 5, and the top one to byte 14. The second info register is needed by
    // getVoltageOffsets.
    buildHighCurrentTables(*this, eightSamplingRates(), 67, 2);
    DefinitionBuilder b(*this);
    b.offerVoltageOffsets(millivoltRange(-insertionLimit, insertionLimit, 1.0));
    voltageOffsetLsb = millivolts(1.0);

    fpgaResetCoder = b.boolField<BoolArrayCoder>(1, 0, 1);
    // Rates 5 to 7 set the third part: codes 69 to 71.
    samplingRateCoder = b.ensembleField({b.boolField<BoolArrayCoder>(2, 0, 4), b.boolField<BoolArrayCoder>(2, 4, 2),
                                         b.boolField<BoolArrayCoder>(14, 0, 1)},
                                        {0, 1, 2, 3, 4, 69, 70, 71});
    // The range index is written as it is here, so range 0 is code 0 and needs no bit in the
    // template, unlike on the first reader.
    voltageRangeCoder = b.boolField<BoolArrayCoder>(11, 0, 2);
    currentRangeCoders = {b.boolField<BoolArrayCoder>(12, 0, 1)};
    voltageReferenceLpfCoder = b.boolField<BoolArrayCoder>(13, 0, 1);
    selectedProtocolCoder = b.boolField<BoolArrayCoder>(15, 0, 4);
    protocolStartCoder = b.boolField<BoolArrayCoder>(15, 4, 1);
    insertionPulseApplyCoder = b.boolField<BoolArrayCoder>(15, 5, 1);
    digitalOffsetCompensationCoder = b.boolField<BoolArrayCoder>(66, 0, 1);

    auto voltage = [](uint16_t byte) { return twosCompVoltage(byte, voltageLimit); };
    // Pool order: Vhold, Vpulse, Vstep, Vamp, Vfinal, Vinit (Vinit lies before Vfinal).
    protocolVoltageCoders =
        b.doubleFields({voltage(16), voltage(19), voltage(22), amplitudeField(51), voltage(28), voltage(25)});
    protocolTimeCoders = b.doubleFields(
        {durationField(31), durationField(35), stepDurationField(39), rampDurationField(43), periodField(51)});
    protocolAdimensionalCoders = b.doubleFields({countField(47), countField(49)});
    // The offset is offered in 1 mV steps but coded in 0.0625 mV steps, so 1 mV is sent as 16. Its
    // three bytes end where the insertion pulse voltage starts, at byte 56.
    b.setVoltageOffsetFields(voltage(53), 1, 3);
    insertionPulseVoltageCoder = b.doubleField(twosCompVoltage(56, insertionLimit));
    insertionPulseDurationCoder = b.doubleField(insertionDurationField(59));

    // Byte 1 bits 2 and 3 are constant ones.
    b.setCommandTemplate({0x0C});
}

void MessageDispatcher_Zoph_HC_KT06g_PCBV01_FWV01::initializeDevice() {
    initializeOneChannelDevice(*this);
}

bool MessageDispatcher_Zoph_HC_KT06g_PCBV01_FWV01::checkProtocolValidity(std::string &message) {
    return checkReaderProtocol(*this, message);
}

ErrorCodes_t
MessageDispatcher_Zoph_HC_KT06g_PCBV01_FWV01::getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) {
    // Registers 0 and 1 as one word, read whole (0 before the first packet).
    return voltageOffsetsFromRegisters(infoRegistersSnapshot(), *this, voltageOffsets);
}

} // namespace vx4CommLib
