#include "devices/sixteen/messagedispatcher_chipboards.h"

#include "devices/common/definitionbuilder.h"
#include "devices/common/fieldtables.h"
#include "devices/common/protocolchecks.h"
#include "devices/common/sharedoverrides.h"

#include <initializer_list>

namespace vx4CommLib {

namespace {

constexpr DoubleCoding_t signAbs = DoubleCoding_t::SignAbs;
constexpr DoubleCoding_t twosComp = DoubleCoding_t::TwosComp;
constexpr DoubleCoding_t offsetBinary = DoubleCoding_t::OffsetBinary;

// A named option whose choice index `coder` writes; choice 0 is the default.
void addDeviceOption(DeviceDefinition_t &d, const std::string &name, std::vector<std::string> choices,
                     BoolCoder *coder) {
    d.deviceOptionsNum++;
    d.deviceOptionsNames.push_back(name);
    d.deviceOptionsChoices.push_back(std::move(choices));
    d.deviceOptionsDefault.push_back(0);
    d.deviceOptionsCoders.push_back(coder);
}

// The "Clock Divider" of the KT06f and KT09a boards: choice k divides every
// rate by 2^k.
void addClockDivider(DeviceDefinition_t &d, std::vector<std::string> choices, BoolCoder *coder) {
    d.clockDividerOptionIdx = d.deviceOptionsNum;
    addDeviceOption(d, "Clock Divider", std::move(choices), coder);
}

// The voltage fields of the boards with 11-bit sign-magnitude fields of 1 mV
// (KT09a, KT08b): Vhold to Vfinal every three bytes from byte 16, Vamp and
// TPeriod at byte 51, the times from byte 31, N and NR at 47 and 49, the
// protocol selection, start and insertion trigger in byte 15.
void setChipProtocolFields(DeviceDefinition_t &d) {
    DefinitionBuilder b(d);
    auto voltage = [](uint16_t byte) { return DoubleField_t{signAbs, byte, 0, 11, 1.0, -511.0, 511.0}; };
    // Pool order: Vhold, Vpulse, Vstep, Vamp, Vfinal, Vinit (Vinit lies before Vfinal).
    d.protocolVoltageCoders =
        b.doubleFields({voltage(16), voltage(19), voltage(22), amplitudeField(51), voltage(28), voltage(25)});
    d.protocolTimeCoders = b.doubleFields(
        {durationField(31), durationField(35), stepDurationField(39), rampDurationField(43), periodField(51)});
    d.protocolAdimensionalCoders = b.doubleFields({countField(47), countField(49)});
    d.selectedProtocolCoder = b.boolField<BoolArrayCoder>(15, 0, 4);
    d.protocolStartCoder = b.boolField<BoolArrayCoder>(15, 4, 1);
    d.insertionPulseApplyCoder = b.boolField<BoolArrayCoder>(15, 5, 1);
}

// The standard check with the ±500 mV messages, as the one-channel boards judge it.
bool checkChipProtocol(const DeviceDefinition_t &d, std::string &message) {
    return checkOneChannelProtocol(d, {voltageLimits500, OneChannelCatalog_t::Ramps, false}, message);
}

// ---- KT06 ------------------------------------------------------------------------

constexpr uint16_t kt06Channels = 16;

// A KT06 voltage field: 16 bits of `step` up to ±500 mV (KT06b, KT06c), or 12
// bits from bit 4 of 1 mV up to ±`limit` (KT06d and later).
struct Kt06Voltage_t {
    uint8_t bit;
    uint8_t bits;
    double step;
    double limit;
    DoubleField_t at(uint16_t byte) const { return {signAbs, byte, bit, bits, step, -limit, limit}; }
    DoubleField_t insertionAt(uint16_t byte) const { return {signAbs, byte, bit, bits, step, -500.0, 500.0}; }
};

// Everything a KT06 board's constructor writes, but the rate table and the
// options of KT06f. `voltageRangeMin..Max`: the voltage range; the pool
// voltages take its limits with `poolStep`.
struct Kt06Sheet_t {
    double voltageRangeMin;
    double voltageRangeMax;
    double voltageRangeStep;
    double poolStep;
    double checkStep;
    Kt06Voltage_t field;
    // The insertion-pulse duration field: 14 bits from byte 82 on KT06b and
    // KT06c; 12 bits from bit 4 on the later boards, whose durations stop at
    // what 12 bits hold.
    DoubleField_t insertionDuration;
    uint8_t templateByte3;
};

void buildKt06(DeviceDefinition_t &d, const Kt06Sheet_t &s) {
    DefinitionBuilder b(d);
    b.setFraming(channelBFraming(false, kt06Channels, 0, 107, 1));
    b.setCurrentRanges({{200.0, nanoPrefix}, {4.0, microPrefix}}, std::vector<uint16_t>(kt06Channels, 0));
    b.setVoltageRange(millivoltRange(s.voltageRangeMin, s.voltageRangeMax, s.voltageRangeStep));
    b.offerVoltageReference({millivoltRange(-1250.0, 1250.0, 0.0625)}, true, true);
    b.setSamplingRates({{50.0, 48.828125, 20.48}}, 0);
    b.offerStimulusLpf({{10.0, kiloPrefix, "Hz"}});
    b.selectDefaults();
    b.setStandardProtocols(s.voltageRangeMin, s.voltageRangeMax, s.poolStep,
                           millivoltRange(-500.0, 500.0, s.checkStep));
    b.offerStimulusSelection();
    b.offerOffsetCompensation();
    b.offerChannelOn();
    b.offerVoltageOffsets(millivoltRange(-500.0, 500.0, 0.25));
    b.offerInsertionPulse(millivoltRange(-500.0, 500.0, 0.25), millisecondRange(1.0, s.insertionDuration.max, 1.0));
    b.setDataHeader("Ostrevin Testboard KT06bcde");

    d.voltageRangeCoder = b.boolField<BoolArrayCoder>(0, 0, 1);
    d.voltageReferenceRangeCoder = b.codedField(0, 0, 1, {0});
    d.fpgaResetCoder = b.boolField<BoolArrayCoder>(1, 0, 1);
    d.currentRangeCoders = {b.codedField(1, 1, 1, {1, 0})};
    d.voltageStimulusLpfCoder = b.boolField<BoolNegatedArrayCoder>(1, 5, 1);
    d.samplingRateCoder = b.boolField<BoolArrayCoder>(2, 3, 2);
    // The insertion trigger is the lowest bit of the protocol selection: the
    // pulse runs from protocol 0.
    d.selectedProtocolCoder = b.boolField<BoolArrayCoder>(4, 2, 4);
    d.insertionPulseApplyCoder = b.boolField<BoolArrayCoder>(4, 2, 1);
    d.protocolStartCoder = b.boolField<BoolArrayCoder>(4, 6, 1);
    d.digitalOffsetCompensationCoder = b.boolField<BoolArrayCoder>(5, 0, 16);
    d.channelOnCoder = b.boolField<BoolArrayCoder>(8, 0, 16);
    d.stimulusChannelCoder = b.boolField<BoolArrayCoder>(11, 0, 16);

    const Kt06Voltage_t &v = s.field;
    d.protocolVoltageCoders = b.doubleFields({v.at(14), v.at(65), v.at(71), amplitudeField(92), v.at(98), v.at(101)});
    b.setVoltageOffsetFields(v.at(17), kt06Channels, 3);
    d.insertionPulseVoltageCoder = b.doubleField(v.insertionAt(68));
    d.insertionPulseDurationCoder = b.doubleField(s.insertionDuration);
    d.protocolTimeCoders = b.doubleFields(
        {durationField(74), durationField(78), stepDurationField(84), rampDurationField(94), periodField(92)});
    d.protocolAdimensionalCoders = b.doubleFields({countField(88), countField(90)});
    // 65536 codes of 0.0625 mV from -1650 mV.
    d.voltageReferenceCoders = {b.doubleField({offsetBinary, 104, 0, 16, 0.0625, -1650.0, -1650.0 + 65535.0 * 0.0625})};

    // Range 0, stimulus filter 0, every channel on and selected.
    b.setCommandTemplate({0x22, 0x01, s.templateByte3, 0, 0, 0, 0, 0x7F, 0x7F, 0x03, 0x7F, 0x7F, 0x03});
}

const Kt06Sheet_t kt06bSheet = {-500.0, 500.0, 0.0625, 0.25, 0.0625, {0, 16, 0.0625, 500.0}, insertionDurationField(82),
                                0};
const Kt06Sheet_t kt06cSheet = {
    -500.0, 500.0, 0.03125, 0.25, 0.03125, {0, 16, 0.03125, 500.0}, insertionDurationField(82), 0};
const Kt06Sheet_t kt06dSheet = {
    -511.0, 511.0, 0.03125, 1.0, 0.003125, {4, 12, 1.0, 511.0}, {twosComp, 82, 4, 12, 1.0, 1.0, 4095.0}, 0x05};

} // namespace

// ---- KT03ce ----------------------------------------------------------------------

MessageDispatcher_KT03ce_Char_LegacyVexa3::MessageDispatcher_KT03ce_Char_LegacyVexa3(std::string deviceId)
    : MessageDispatcherLegacyVexa3(std::move(deviceId)) {
    static const std::vector<ProtocolEntry_t> catalog = {{"Constant", "holdingVoltage001", {VHoldIdx}, {}, {}, {}, {}}};
    const RangedMeasurement_t voltageRange = millivoltRange(-512.0, 511.0, 1.0);
    DefinitionBuilder b(*this);
    b.setFraming({'A', 'A', legacyFrameSyncWord, commandSyncByte, true, 16, 1, 1, 0, 1, 22});
    // Raw voltage codes 0 to 1023 read as -512 to 511 mV.
    legacyVoltageZeroCode = 512;
    b.setCurrentRanges(decadeCurrentRanges(), {0});
    b.setVoltageRange(voltageRange);
    b.setSamplingRates(sevenSamplingRates(), 0);
    // Both options read as kilohertz.
    b.offerStimulusLpf({{1.0, noPrefixIndex, "kHz"}, {10.0, kiloPrefix, "Hz"}});
    b.selectDefaults();
    b.setProtocols({catalog, {{"Vhold", voltageRange, millivolts(0.0)}}, {}, {}, {}, {}, voltageRange});
    capacitanceEstimationProtocol = 0;
    resistanceEstimationProtocol = 0;
    b.offerZap();
    b.setDataHeader("Ostrevin KT03c characterizer");

    voltageRangeCoder = b.boolField<BoolArrayCoder>(0, 0, 1);
    protocolVoltageCoders = {b.doubleField({offsetBinary, 1, 0, 10, 1.0, -512.0, 511.0})};
    zapCoder = b.boolField<BoolArrayCoder>(7, 0, 1);
    addDeviceOption(*this, "Read data from channel", {"1", "2"}, b.boolField<BoolArrayCoder>(7, 5, 1));
    addDeviceOption(*this, "Close input switch on channel", {"1", "2"}, b.boolField<BoolArrayCoder>(7, 1, 1));
    fpgaResetCoder = b.boolField<BoolArrayCoder>(8, 0, 1);
    currentRangeCoders = {
        b.ensembleField({b.boolField<BoolArrayCoder>(8, 1, 2), b.boolField<BoolArrayCoder>(9, 4, 1)}, {0, 1, 3, 7})};
    samplingRateCoder = b.codedField(8, 3, 4, {0, 1, 2, 3, 8, 9, 10});
    voltageStimulusLpfCoder = b.boolField<BoolNegatedArrayCoder>(9, 2, 1);
    selectedProtocolCoder = b.boolField<BoolArrayCoder>(10, 0, 3);
    protocolStartCoder = b.boolField<BoolArrayCoder>(10, 5, 1);

    // Byte 4 bit 2, byte 7 bit 6 and byte 9 bits 0, 1 and 3 are constant ones.
    b.setCommandTemplate({0, 0, 0, 0x04, 0, 0, 0x40, 0, 0x0B});
}

void MessageDispatcher_KT03ce_Char_LegacyVexa3::initializeDevice() {
    initializeOneChannelDevice(*this);
}

bool MessageDispatcher_KT03ce_Char_LegacyVexa3::checkProtocolValidity(std::string &message) {
    // Only "Constant" is judged: Vhold within the voltage check range.
    ProtocolChecker check(stagedProtocolValues(*this), voltageLimits500, message);
    return check.staged.protocol != ConstantProtocol || check.voltageWithin(check.voltage(VHoldIdx), "Vhold");
}

// ---- KT06 ------------------------------------------------------------------------

MessageDispatcher_KT06b::MessageDispatcher_KT06b(std::string deviceId) : MessageDispatcher(std::move(deviceId)) {
    buildKt06(*this, kt06bSheet);
}

ErrorCodes_t MessageDispatcher_KT06b::setProtocolVoltage(uint16_t idx, Measurement_t voltage, bool applyFlagIn) {
    // Vhold is every channel's voltage: it overwrites the sixteen channel
    // fields. A refused value writes none of them.
    const ErrorCodes_t code = MessageDispatcher::setProtocolVoltage(idx, voltage, applyFlagIn);
    if (code != Success || idx != VHoldIdx) {
        return code;
    }
    return applyVoltageOffset(currentChannelsNum, voltage, applyFlagIn);
}

void MessageDispatcher_KT06b::initializeDevice() {
    initializeMultiChannelDevice(*this);
}

bool MessageDispatcher_KT06b::checkProtocolValidity(std::string &message) {
    return checkChipProtocol(*this, message);
}

MessageDispatcher_KT06c::MessageDispatcher_KT06c(std::string deviceId) : MessageDispatcher_KT06b(std::move(deviceId)) {
    buildKt06(*this, kt06cSheet);
}

MessageDispatcher_KT06d_KT06e::MessageDispatcher_KT06d_KT06e(std::string deviceId)
    : MessageDispatcher_KT06b(std::move(deviceId)) {
    buildKt06(*this, kt06dSheet);
}

MessageDispatcher_KT06f::MessageDispatcher_KT06f(std::string deviceId)
    : MessageDispatcher_KT06d_KT06e(std::move(deviceId)) {
    DefinitionBuilder b(*this);
    b.setSamplingRates({{5.0, 5.0, 200.0},
                        {10.0, 10.0, 100.0},
                        {20.0, 20.0, 50.0},
                        {40.0, 40.0, 25.0},
                        {80.0, 80.0, 12.5},
                        {160.0, 160.0, 6.25}},
                       0);
    selectDefaultSamplingRate();
    samplingRateCoder = b.codedField(2, 0, 5, {0x10, 0x11, 0x12, 0x13, 0x04, 0x05});
    addClockDivider(*this, {"/ 1", "/ 2", "/ 4", "/ 8"}, b.boolField<BoolArrayCoder>(2, 5, 2));
}

// ---- KT09a -----------------------------------------------------------------------

MessageDispatcher_KT09a_TB::MessageDispatcher_KT09a_TB(std::string deviceId) : MessageDispatcher(std::move(deviceId)) {
    DefinitionBuilder b(*this);
    b.setFraming(channelBFraming(false, 1, 0, 70, 2));
    // Ranges 3 and 4 are the same ±20 nA reached through two hardware codes.
    b.setCurrentRanges({{20.0, picoPrefix},
                        {200.0, picoPrefix},
                        {2.0, nanoPrefix},
                        {20.0, nanoPrefix},
                        {20.0, nanoPrefix},
                        {200.0, nanoPrefix},
                        {2.0, microPrefix},
                        {20.0, microPrefix}},
                       {0});
    b.setVoltageRange(millivoltRange(-511.0, 511.0, 1.0));
    b.setSamplingRates(eightSamplingRates(), 0);
    b.offerStimulusLpf(
        {{1.0, kiloPrefix, "Hz"}, {2.5, kiloPrefix, "Hz"}, {10.0, kiloPrefix, "Hz"}, {25.0, kiloPrefix, "Hz"}});
    b.selectDefaults();
    b.setStandardProtocols(-511.0, 511.0, 1.0, millivoltRange(-500.0, 500.0, 1.0));
    b.offerVoltageOffsets(millivoltRange(-500.0, 500.0, 1.0));
    b.offerInsertionPulse(millivoltRange(-500.0, 500.0, 1.0), millisecondRange(1.0, 15000.0, 1.0));
    b.setDataHeader("Ostrevin KT09a testboardn");
    // The chip temperature: registers 0 and 1, -0.354 degrees per count from 303 degrees.
    deviceTemperatureWord = 0;
    deviceTemperatureGain = -0.354;
    deviceTemperatureOffset = 303.0;

    fpgaResetCoder = b.boolField<BoolArrayCoder>(1, 0, 1);
    b.addDeviceSwitch("DAC 1 ext cap", b.boolField<BoolArrayCoder>(1, 1, 1));
    deviceSwitchesDefault.back() = true;
    addDeviceOption(*this, "Dac write selection", {"DAC1", "DAC2", "DAC3", "all"}, b.codedField(1, 2, 3, {1, 2, 4, 7}));
    addDeviceOption(*this, "Dac apply selection", {"DAC1", "DAC2", "DAC3", "none"},
                    b.boolField<BoolArrayCoder>(3, 0, 2));
    // The rate codes 0 to 7 take bits 0 to 3 of byte 2; the divider bits 4
    // and 5 are the option's alone, so a rate change keeps the divider.
    samplingRateCoder = b.codedField(2, 0, 4, {0, 1, 2, 3, 4, 5, 6, 7});
    addClockDivider(*this, {"ck/1", "ck/2", "ck/4", "ck/8"}, b.boolField<BoolArrayCoder>(2, 4, 2));
    voltageRangeCoder = b.boolField<BoolArrayCoder>(11, 0, 1);
    currentRangeCoders = {b.codedField(12, 0, 3, {1, 3, 5, 7, 0, 2, 4, 6})};
    voltageStimulusLpfCoder = b.boolField<BoolArrayCoder>(13, 0, 2);
    setChipProtocolFields(*this);
    b.setVoltageOffsetFields({signAbs, 53, 0, 11, 1.0, -511.0, 511.0}, 1, 3);
    insertionPulseVoltageCoder = b.doubleField({signAbs, 56, 0, 11, 1.0, -500.0, 500.0});
    insertionPulseDurationCoder = b.doubleField(insertionDurationField(59));
    b.addDeviceNumericParameter("R Shunt Corr", {-8.0, 7.0, 1.0, noPrefixIndex, ""}, 0.0,
                                b.doubleField({offsetBinary, 67, 0, 4, 1.0, -8.0, 7.0}));
    constexpr double dacStep = 0.01953125;
    b.addDeviceNumericParameter("DAC 10mV", millivoltRange(-10.0, -10.0 + 1023.0 * dacStep, dacStep), 0.0,
                                b.doubleField({offsetBinary, 68, 0, 10, dacStep, -10.0, -10.0 + 1023.0 * dacStep}));

    // The switch on, DAC 1 written; byte 1 bit 6 and byte 66 are constants.
    std::vector<uint8_t> bytes(66, 0);
    bytes[0] = 0x46;
    bytes[1] = 0x30;
    bytes[11] = 0x01;
    bytes[65] = 0x08;
    b.setCommandTemplate(bytes);
}

ErrorCodes_t MessageDispatcher_KT09a_TB::getDeviceTemperatures(std::vector<Measurement_t> &temperatures) {
    // The register word read whole (0 before the first pair), unclamped.
    const InfoRegisters_t registers = infoRegistersSnapshot();
    const size_t low = 2 * static_cast<size_t>(deviceTemperatureWord);
    const uint16_t word = static_cast<uint16_t>(registers[low] | (registers[low + 1] << 8));
    temperatures.assign(1, Measurement_t(deviceTemperatureGain * word + deviceTemperatureOffset, noPrefixIndex,
                                         "\xC2\xB0"
                                         "C"));
    return Success;
}

void MessageDispatcher_KT09a_TB::initializeDevice() {
    setSamplingRate(defaultSamplingRateIdx, false);
    // The template's divider bits select ck/8 and its numeric fields code
    // -8 and -10 mV: the defaults the device reports are written instead.
    setDeviceOption(static_cast<uint16_t>(clockDividerOptionIdx), deviceOptionsDefault[clockDividerOptionIdx], false);
    for (uint16_t i = 0; i < deviceNumericParametersNum; i++) {
        setDeviceNumericParameter(i, deviceNumericParametersDefault[i], false);
    }
    MessageDispatcher::initializeDevice();
}

bool MessageDispatcher_KT09a_TB::checkProtocolValidity(std::string &message) {
    return checkChipProtocol(*this, message);
}

// ---- KT08b -----------------------------------------------------------------------

MessageDispatcher_KT08b_TB::MessageDispatcher_KT08b_TB(std::string deviceId) : MessageDispatcher(std::move(deviceId)) {
    constexpr uint16_t channels = 8;
    DefinitionBuilder b(*this);
    b.setFraming(channelBFraming(false, channels, 0, 93, 1));
    b.setCurrentRanges({{1.0, nanoPrefix}, {10.0, nanoPrefix}, {100.0, nanoPrefix}, {1000.0, nanoPrefix}},
                       std::vector<uint16_t>(channels, 0));
    b.setVoltageRange(millivoltRange(-511.0, 511.0, 0.0625));
    b.setSamplingRates(eightSamplingRates(), 0);
    b.offerStimulusLpf(
        {{26.0, noPrefixIndex, "Hz"}, {1.0, kiloPrefix, "Hz"}, {5.0, kiloPrefix, "Hz"}, {20.0, kiloPrefix, "Hz"}});
    b.selectDefaults();
    b.setStandardProtocols(-511.0, 511.0, 1.0, millivoltRange(-500.0, 500.0, 0.0625));
    b.offerStimulusSelection();
    b.offerOffsetCompensation();
    b.offerZap();
    b.offerChannelOn();
    b.offerVoltageOffsets(millivoltRange(-500.0, 500.0, 1.0));
    b.offerInsertionPulse(millivoltRange(-500.0, 500.0, 1.0), millisecondRange(1.0, 15000.0, 1.0));
    b.setDataHeader("Ostrevin KT08b testboardn");

    voltageRangeCoder = b.boolField<BoolArrayCoder>(0, 0, 1);
    fpgaResetCoder = b.boolField<BoolArrayCoder>(1, 0, 1);
    // The rate index in byte 2 bits 0-3, then two bits more there and two in byte 14.
    samplingRateCoder = b.ensembleField({b.boolField<BoolArrayCoder>(2, 0, 4), b.boolField<BoolArrayCoder>(2, 4, 2),
                                         b.boolField<BoolArrayCoder>(14, 0, 2)},
                                        {48, 49, 50, 99, 148, 213, 198, 199});
    currentRangeCoders = {b.boolField<BoolArrayCoder>(12, 0, 2)};
    voltageStimulusLpfCoder = b.codedField(13, 0, 2, {3, 0, 1, 2});
    setChipProtocolFields(*this);
    b.setVoltageOffsetFields({twosComp, 53, 0, 10, 1.0, -511.0, 511.0}, channels, 3);
    insertionPulseVoltageCoder = b.doubleField({signAbs, 77, 0, 11, 1.0, -500.0, 500.0});
    insertionPulseDurationCoder = b.doubleField(insertionDurationField(80));
    channelOnCoder = b.boolField<BoolNegatedArrayCoder>(84, 0, 8);
    stimulusChannelCoder = b.boolField<BoolArrayCoder>(86, 0, 8);
    zapCoder = b.boolField<BoolArrayCoder>(88, 0, 8);
    digitalOffsetCompensationCoder = b.boolField<BoolArrayCoder>(90, 0, 8);
    addDeviceOption(*this, "Zap Level", {"0V", "0.7V", "1.05V", "1.65V", "2.25V", "2.6V", "2.95V", "3.3V"},
                    b.boolField<BoolArrayCoder>(92, 0, 3));

    // Bytes 3 to 10 are constants; every channel selected for stimulation.
    std::vector<uint8_t> bytes(87, 0);
    for (size_t i = 2; i <= 9; i++) {
        bytes[i] = 0x07;
    }
    bytes[85] = 0x7F;
    bytes[86] = 0x01;
    b.setCommandTemplate(bytes);
}

void MessageDispatcher_KT08b_TB::initializeDevice() {
    initializeMultiChannelDevice(*this);
}

bool MessageDispatcher_KT08b_TB::checkProtocolValidity(std::string &message) {
    return checkChipProtocol(*this, message);
}

} // namespace vx4CommLib
