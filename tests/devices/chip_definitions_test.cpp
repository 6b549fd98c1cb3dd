// One expectation row per chip board class (identity, type, framing and
// sizes, ranges and codes, rates and codes, features, options, header,
// command template), the golden command bytes of each board's edge cases,
// the KT03ce check, the KT09a temperature and the clock divider.
#include "devicelib/deviceidtable.h"
#include "devices/sixteen/messagedispatcher_chipboards.h"
#include "tests/devices/classrows.h"
#include "tests/devices/commandcases.h"
#include "tests/devices/definitionview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <typeindex>

namespace vx4test {
namespace chipdefinitions {
namespace {

// Checks seven chip board classes against hand-written expectations, using two tables and a group
// of board-specific scenarios. Each case builds a fresh dispatcher through the registry, so no
// device state passes from one case to the next. The row table is compared with the getters and
// the definition; the command table pairs a setter call with the result and the message bits it
// must leave. The bit helpers in between turn a field's code into byte, mask and value entries.
// Scenarios that feed packets initialise the dispatcher first and deinitialise it last. The prefix
// numbers go on past these three: 4 marks millivolts, 5 a plain unit and 6 kilo.
constexpr int pico = 1, nano = 2, micro = 3;

// Holds only the positive end of a symmetric current range. The row test derives the rest: the
// minimum is -max and the step is max / 32767, so {200, nano} stands for -200 to 200 nA in steps
// of about 0.0061 nA.
struct Range_t {
    double max;
    int prefix;
};

// Filled by position in the row table, so a new member has to be added at the same place in each
// row. Many neighbours are plain numbers, and two swapped values of compatible types would still
// compile.
struct ChipRow_t {
    std::type_index type;
    // Each code must build the row's class, while the row test itself inspects only the device
    // built from the first code.
    std::vector<int> typeCodes;
    // Identities the id table must send to one of the type codes above. One class can serve
    // several: {6, 7, 13} and {6, 8, 13} both lead to code 51.
    std::vector<DeviceTuple_t> identities;
    // The same letter is expected for receiving and for transmitting.
    char channel;
    bool legacyFrame;
    uint16_t currentChannels;
    // Among the rows without the legacy frame this grows by 32 bytes for each further current
    // channel: 70 for one channel, 294 for eight, 550 for sixteen.
    uint32_t packetBytes;
    uint32_t frameCap;
    uint32_t infoRegisters;
    uint16_t messageBytes;
    std::vector<Range_t> currentRanges;
    // The row test compares the minimum, maximum and step. The step describes the measured voltage
    // and may differ from the command's step: KT06d/e measures in 0.03125 mV steps but takes Vhold
    // in 1 mV steps.
    RangedMeasurement_t voltageRange;
    // Nominal rates as offered to the user, each expected with prefix 6. The rate a board really
    // runs at can differ: KT09a offers 1.25 at index 0 but reports 1.220703125 once initialised.
    std::vector<double> nominalKHz;
    // The codes of the range field (none where it holds the index).
    std::vector<uint32_t> rangeCodes;
    // A set, because the order in which features are offered does not matter.
    std::set<std::string> features;
    // Options, switches and numbers are kept in order, since the setters address them by index:
    // option(2, 1) on KT09a means "Clock Divider". An empty list also means that the matching
    // getter must answer ErrorFeatureNotImplemented.
    std::vector<std::string> options;
    std::vector<std::string> switches;
    std::vector<std::string> numbers;
    size_t protocols;
    // The capacitance and resistance estimation protocols (0: none).
    uint16_t cEstimation, rEstimation;
    std::string model;
    int headerChannels;
    // The whole command template.
    std::vector<uint8_t> messageTemplate;
};

// The command template shared by the KT06 rows, which differ only in byte 3: 0 for KT06b and
// KT06c, 0x05 from KT06d on. Bytes 8 to 10 and 11 to 13 each have the layout of word16 with all 16
// bits set (0x7F, 0x7F, 0x03).
std::vector<uint8_t> kt06Template(uint8_t byte3) {
    return messageOf(
        107, {{1, 0x22}, {2, 0x01}, {3, byte3}, {8, 0x7F}, {9, 0x7F}, {10, 0x03}, {11, 0x7F}, {12, 0x7F}, {13, 0x03}});
}

// Builds the header text as the template getter must return it, with the %...% marks still
// unfilled. The comparison is exact, so each blank line and the final newline count.
std::string chipHeader(const std::string &model, int channels) {
    return "VXH Version: 2.0\n\n" + model + "\nChannels: " + std::to_string(channels) +
           "\n\nData header file\n\nAmplifier Setup\nRange: %currentRange%\nSampling frequency (SR): "
           "%samplingRate%\nFinal Bandwidth: SR/2 (no filter)\n\nAcquisition start time: %dateHour%\n\nActive "
           "channels: %activeChannels%\n";
}

const std::set<std::string> kt06Features = {"stimulus",       "compensation", "channelOn",       "voltageOffset",
                                            "insertionPulse", "stimulusLpf",  "voltageReference"};
const std::vector<Range_t> kt06Ranges = {{200, nano}, {4, micro}};
const std::vector<double> eightNominal = {1.25, 2.5, 5, 10, 20, 50, 100, 200};
const RangedMeasurement_t voltage511 = {-511, 511, 1, 4, "V"};

// The rows sit in a function-local static and are built at the first call from a running test. By
// then the namespace-level constants they copy, such as kt06Ranges and eightNominal, are already
// initialised.
const std::vector<ChipRow_t> &chipRows() {
    // clang-format off
    static const std::vector<ChipRow_t> rows = {
        {typeid(MessageDispatcher_KT03ce_Char_LegacyVexa3), {48}, {{6, 3, 4}},
         'A', true, 1, 68, 2097152, 1, 22,
         {{200, pico}, {2, nano}, {20, nano}, {200, nano}}, {-512, 511, 1, 4, "V"},
         {1.25, 5, 10, 20, 50, 100, 200}, {0, 1, 3, 7},
         {"zap", "stimulusLpf"},
         {"Read data from channel", "Close input switch on channel"}, {}, {},
         1, 0, 0, "Ostrevin KT03c characterizer", 1,
         messageOf(22, {{4, 0x04}, {7, 0x40}, {9, 0x0B}})},
        {typeid(MessageDispatcher_KT06b), {49}, {{6, 5, 5}},
         'B', false, 16, 550, 246723, 1, 107,
         kt06Ranges, {-500, 500, 0.0625, 4, "V"}, {50}, {1, 0},
         kt06Features, {}, {}, {}, 8, 1, 2, "Ostrevin Testboard KT06bcde", 16, kt06Template(0)},
        {typeid(MessageDispatcher_KT06c), {50}, {{6, 6, 5}},
         'B', false, 16, 550, 246723, 1, 107,
         kt06Ranges, {-500, 500, 0.03125, 4, "V"}, {50}, {1, 0},
         kt06Features, {}, {}, {}, 8, 1, 2, "Ostrevin Testboard KT06bcde", 16, kt06Template(0)},
        {typeid(MessageDispatcher_KT06d_KT06e), {51}, {{6, 7, 13}, {6, 8, 13}},
         'B', false, 16, 550, 246723, 1, 107,
         kt06Ranges, {-511, 511, 0.03125, 4, "V"}, {50}, {1, 0},
         kt06Features, {}, {}, {}, 8, 1, 2, "Ostrevin Testboard KT06bcde", 16, kt06Template(0x05)},
        {typeid(MessageDispatcher_KT06f), {52}, {{6, 12, 1}},
         'B', false, 16, 550, 246723, 1, 107,
         kt06Ranges, {-511, 511, 0.03125, 4, "V"}, {5, 10, 20, 40, 80, 160}, {1, 0},
         kt06Features, {"Clock Divider"}, {}, {}, 8, 1, 2, "Ostrevin Testboard KT06bcde", 16, kt06Template(0x05)},
        {typeid(MessageDispatcher_KT09a_TB), {53}, {{6, 16, 1}},
         'B', false, 1, 70, 2097152, 2, 70,
         {{20, pico}, {200, pico}, {2, nano}, {20, nano}, {20, nano}, {200, nano}, {2, micro}, {20, micro}},
         voltage511, eightNominal, {1, 3, 5, 7, 0, 2, 4, 6},
         {"voltageOffset", "insertionPulse", "stimulusLpf"},
         {"Dac write selection", "Dac apply selection", "Clock Divider"}, {"DAC 1 ext cap"},
         {"R Shunt Corr", "DAC 10mV"}, 8, 1, 2, "Ostrevin KT09a testboardn", 1,
         messageOf(70, {{1, 0x46}, {2, 0x30}, {12, 0x01}, {66, 0x08}})},
        {typeid(MessageDispatcher_KT08b_TB), {54}, {{6, 22, 1}},
         'B', false, 8, 294, 0x71C71, 1, 93,
         {{1, nano}, {10, nano}, {100, nano}, {1000, nano}}, {-511, 511, 0.0625, 4, "V"}, eightNominal, {},
         {"stimulus", "compensation", "zap", "channelOn", "voltageOffset", "insertionPulse", "stimulusLpf"},
         {"Zap Level"}, {}, {}, 8, 1, 2, "Ostrevin KT08b testboardn", 8,
         messageOf(93, {{3, 7}, {4, 7}, {5, 7}, {6, 7}, {7, 7}, {8, 7}, {9, 7}, {10, 7}, {86, 0x7F}, {87, 0x01}})},
    };
    // clang-format on
    return rows;
}

// Makes a new dispatcher for each call, so a test can change settings without affecting others.
// The result is null for a code without a registered class, so the tests need codes that the
// registry knows.
std::unique_ptr<MessageDispatcher> build(int typeCode) {
    return buildRegistered(typeCode, "CHIP0001");
}

TEST(ChipDefinitions, IdentityTableRowsBuildTheirClass) {
    expectRowsBuildTheirClass(chipRows(), "CHIP0001");
}

// Compares a freshly built device, before any setter or initialisation, with its row. A failing
// ASSERT ends the whole test, so later rows are then not examined; the trace names the class that
// failed.
TEST(ChipDefinitions, EachClassMatchesItsRow) {
    for (const ChipRow_t &row : chipRows()) {
        SCOPED_TRACE(row.type.name());
        std::unique_ptr<MessageDispatcher> d = build(row.typeCodes[0]);
        ASSERT_NE(d, nullptr);
        const DeviceDefinition_t &v = d->definition();

        uint32_t voltage = 0, current = 0, gp = 0;
        d->getChannelsNumber(voltage, current, gp);
        EXPECT_EQ(voltage, 1u);
        EXPECT_EQ(current, row.currentChannels);
        EXPECT_EQ(gp, 0u);
        EXPECT_EQ(v.rxChannel, row.channel);
        EXPECT_EQ(v.txChannel, row.channel);
        EXPECT_FALSE(v.ftdiFifoMode);
        EXPECT_EQ(v.legacyFrame, row.legacyFrame);
        // Legacy frames carry the voltage as an unsigned code with 0 mV in the middle, at 512; the
        // other boards need no shift.
        EXPECT_EQ(v.legacyVoltageZeroCode, row.legacyFrame ? 512 : 0);
        EXPECT_EQ(v.rxPacketBytes, row.packetBytes);
        EXPECT_EQ(v.maxOutputPacketsNum, row.frameCap);
        EXPECT_EQ(v.infoRegistersNum, row.infoRegisters);
        EXPECT_EQ(v.txDataBytes, row.messageBytes);
        EXPECT_EQ(v.txMessage, row.messageTemplate);

        std::vector<RangedMeasurement_t> ranges;
        std::vector<uint16_t> defaults;
        ASSERT_EQ(d->getCurrentRanges(ranges, defaults), Success);
        ASSERT_EQ(ranges.size(), row.currentRanges.size());
        for (size_t i = 0; i < ranges.size(); i++) {
            EXPECT_EQ(ranges[i].min, -row.currentRanges[i].max) << i;
            EXPECT_EQ(ranges[i].max, row.currentRanges[i].max) << i;
            EXPECT_EQ(ranges[i].prefix, row.currentRanges[i].prefix) << i;
            // Compared for exact equality, so the class must obtain its step by this same
            // division; a rounded literal would fail.
            EXPECT_EQ(ranges[i].step, row.currentRanges[i].max / 32767.0) << i;
            EXPECT_EQ(ranges[i].unit, "A");
        }
        // One default index per current channel, all 0: sixteen zeros for a KT06 board, one for
        // KT09a.
        EXPECT_EQ(defaults, std::vector<uint16_t>(row.currentChannels, 0));
        // One field serves every channel.
        ASSERT_EQ(v.currentRangeCoders.size(), 1u);
        EXPECT_EQ(codesOf(v.currentRangeCoders[0]), row.rangeCodes);

        std::vector<RangedMeasurement_t> voltageRanges;
        // Starts at 9, an index no board can mean here, so the later check for 0 passes only if
        // the getter really writes the default. The rate default below starts at 99 for the same
        // reason.
        uint16_t voltageDefault = 9;
        std::vector<std::string> names;
        ASSERT_EQ(d->getVoltageRanges(voltageRanges, voltageDefault, names), Success);
        ASSERT_EQ(voltageRanges.size(), 1u);
        EXPECT_EQ(voltageRanges[0].min, row.voltageRange.min);
        EXPECT_EQ(voltageRanges[0].max, row.voltageRange.max);
        EXPECT_EQ(voltageRanges[0].step, row.voltageRange.step);
        EXPECT_EQ(voltageDefault, 0);

        std::vector<Measurement_t> rates;
        uint16_t rateDefault = 99;
        ASSERT_EQ(d->getSamplingRates(rates, rateDefault), Success);
        ASSERT_EQ(rates.size(), row.nominalKHz.size());
        for (size_t r = 0; r < rates.size(); r++) {
            EXPECT_EQ(rates[r].value, row.nominalKHz[r]) << r;
            EXPECT_EQ(rates[r].prefix, 6) << r;
        }
        EXPECT_EQ(rateDefault, 0);

        EXPECT_EQ(offeredFeatures(*d), row.features);
        std::vector<std::string> optionNames;
        std::vector<std::vector<std::string>> choices;
        std::vector<uint16_t> optionDefaults;
        EXPECT_EQ(d->getDeviceOptions(optionNames, choices, optionDefaults),
                  row.options.empty() ? ErrorFeatureNotImplemented : Success);
        EXPECT_EQ(optionNames, row.options);
        std::vector<std::string> switchNames;
        std::vector<bool> switchDefaults;
        EXPECT_EQ(d->getDeviceSwitches(switchNames, switchDefaults),
                  row.switches.empty() ? ErrorFeatureNotImplemented : Success);
        EXPECT_EQ(switchNames, row.switches);
        std::vector<std::string> numberNames;
        std::vector<RangedMeasurement_t> numberRanges;
        std::vector<double> numberDefaults;
        EXPECT_EQ(d->getDeviceNumericParameters(numberNames, numberRanges, numberDefaults),
                  row.numbers.empty() ? ErrorFeatureNotImplemented : Success);
        EXPECT_EQ(numberNames, row.numbers);
        std::vector<uint32_t> colors;
        d->getLedColors(colors);
        EXPECT_TRUE(colors.empty());

        EXPECT_EQ(v.protocolsNames.size(), row.protocols);
        EXPECT_EQ(v.protocolsNames[0], "Constant");
        EXPECT_EQ(v.protocolsImages[0], "holdingVoltage001");
        EXPECT_EQ(v.capacitanceEstimationProtocol, row.cEstimation);
        EXPECT_EQ(v.resistanceEstimationProtocol, row.rEstimation);

        std::string header;
        ASSERT_EQ(d->getDataHeaderTemplate(header), Success);
        EXPECT_EQ(header, chipHeader(row.model, row.headerChannels));
        std::string message;
        // The settings a device is built with must already form a valid protocol, before anything
        // has been applied.
        EXPECT_TRUE(d->checkProtocolValidity(message));
        EXPECT_EQ(message, "Valid protocol");
    }
}

// What one board's tables hold beyond the row: the options' choices, the
// switch and numbers' defaults and ranges, the stimulus filters.
TEST(ChipDefinitions, OptionsSwitchesAndNumbersOfTheBoards) {
    std::unique_ptr<MessageDispatcher> kt09a = build(53);
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> choices;
    std::vector<uint16_t> defaults;
    ASSERT_EQ(kt09a->getDeviceOptions(names, choices, defaults), Success);
    EXPECT_EQ(choices, (std::vector<std::vector<std::string>>{{"DAC1", "DAC2", "DAC3", "all"},
                                                              {"DAC1", "DAC2", "DAC3", "none"},
                                                              {"ck/1", "ck/2", "ck/4", "ck/8"}}));
    EXPECT_EQ(defaults, (std::vector<uint16_t>{0, 0, 0}));
    std::vector<bool> switchDefaults;
    ASSERT_EQ(kt09a->getDeviceSwitches(names, switchDefaults), Success);
    EXPECT_EQ(switchDefaults, std::vector<bool>{true});
    std::vector<RangedMeasurement_t> ranges;
    std::vector<double> numberDefaults;
    ASSERT_EQ(kt09a->getDeviceNumericParameters(names, ranges, numberDefaults), Success);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].min, -8);
    EXPECT_EQ(ranges[0].max, 7);
    EXPECT_EQ(ranges[1].min, -10);
    // The range ends at the top code of a 10-bit field: -10 + 1023 * 0.01953125 = 9.98046875, one
    // step short of 10. On the same scale 0 lies at code 10 / 0.01953125 = 512.
    EXPECT_EQ(ranges[1].max, -10 + 1023 * 0.01953125);
    EXPECT_EQ(ranges[1].unit, "V");
    EXPECT_EQ(numberDefaults, (std::vector<double>{0, 0}));

    struct {
        int type;
        std::vector<std::string> choices;
    } optionCases[] = {
        {52, {"/ 1", "/ 2", "/ 4", "/ 8"}},
        {54, {"0V", "0.7V", "1.05V", "1.65V", "2.25V", "2.6V", "2.95V", "3.3V"}},
        {48, {"1", "2"}},
    };
    for (const auto &c : optionCases) {
        std::unique_ptr<MessageDispatcher> d = build(c.type);
        ASSERT_EQ(d->getDeviceOptions(names, choices, defaults), Success);
        // Only the first option's choices are compared, which is enough for these boards: KT06f
        // and KT08b have a single option, and KT03ce is probed by its first.
        EXPECT_EQ(choices[0], c.choices) << c.type;
    }

    // Value, prefix and unit text are checked separately because boards spell a frequency
    // differently. KT03ce gives 1 kHz as a plain 1 with the unit "kHz", but 10 kHz as 10 with the
    // kilo prefix and "Hz". On KT08b the first filter is 26 Hz and the next is 1 kHz.
    struct {
        int type;
        std::vector<double> values;
        std::vector<int> prefixes;
        std::vector<std::string> units;
    } filterCases[] = {
        {48, {1, 10}, {5, 6}, {"kHz", "Hz"}},
        {49, {10}, {6}, {"Hz"}},
        {53, {1, 2.5, 10, 25}, {6, 6, 6, 6}, {"Hz", "Hz", "Hz", "Hz"}},
        {54, {26, 1, 5, 20}, {5, 6, 6, 6}, {"Hz", "Hz", "Hz", "Hz"}},
    };
    for (const auto &c : filterCases) {
        std::unique_ptr<MessageDispatcher> d = build(c.type);
        std::vector<Measurement_t> options;
        uint16_t defaultIdx = 9;
        int16_t offset = 0;
        ASSERT_EQ(d->getVoltageStimulusLpfs(options, defaultIdx, offset), Success) << c.type;
        ASSERT_EQ(options.size(), c.values.size()) << c.type;
        for (size_t i = 0; i < options.size(); i++) {
            EXPECT_EQ(options[i].value, c.values[i]) << c.type << " " << i;
            EXPECT_EQ(options[i].prefix, c.prefixes[i]) << c.type << " " << i;
            EXPECT_EQ(options[i].unit, c.units[i]) << c.type << " " << i;
        }
        EXPECT_EQ(defaultIdx, 0);
    }
}

// This and the following factories wrap one setter call as an action that the command table can
// store and run later on a device. They capture by value because the arguments are gone by the
// time the action runs, and they return the setter's own result so that refusals can be checked
// too.
Action_t option(uint16_t idx, uint16_t choice) {
    return [=](MessageDispatcher &d) { return d.setDeviceOption(idx, choice, false); };
}
Action_t number(uint16_t idx, double value) {
    return [=](MessageDispatcher &d) { return d.setDeviceNumericParameter(idx, value, false); };
}
Action_t offset(uint16_t channel, double millivolts) {
    return [=](MessageDispatcher &d) { return d.applyVoltageOffset(channel, mV(millivolts), false); };
}
Action_t zapChannel(uint16_t channel) {
    return [=](MessageDispatcher &d) { return d.zap(channel, false); };
}
// A channel number equal to the channel count addresses all channels at once: channelOn(8, true)
// on the eight-channel KT08b switches on 0 to 7. The range and stimulus cases of that board use 8
// in the same way.
Action_t channelOn(uint16_t channel, bool on) {
    return [=](MessageDispatcher &d) { return d.turnChannelOn(channel, on, false); };
}
Action_t stimulus(uint16_t channel, bool on) {
    return [=](MessageDispatcher &d) { return d.selectStimulusChannel(channel, on, false); };
}
Action_t stimulusFilter(uint16_t idx) {
    return [=](MessageDispatcher &d) { return d.setVoltageStimulusLpf(idx, false); };
}
Action_t reference(double millivolts) {
    return [=](MessageDispatcher &d) { return d.setVoltageReference(mV(millivolts), false); };
}

// A 16-bit field of 7-bit bytes from `byte` holding `code` (KT06b, KT06c).
std::vector<Bits_t> word16(size_t byte, uint32_t code) {
    // Splits the code into 7, 7 and 2 bits, lowest first. Code 24800 gives 0x60, 0x41 and 1, since
    // 96 + 65 * 128 + 16384 = 24800. The code must stay below 65536, because the last part is not
    // masked and would exceed its 0x03 mask.
    return {{byte, 0x7F, static_cast<uint8_t>(code & 0x7F)},
            {byte + 1, 0x7F, static_cast<uint8_t>((code >> 7) & 0x7F)},
            {byte + 2, 0x03, static_cast<uint8_t>(code >> 14)}};
}
// The same code in Vhold's field and every channel's field (bytes 17 to 62).
std::vector<Bits_t> everyChannelVoltage(uint32_t code) {
    std::vector<Bits_t> bits = word16(14, code);
    // Channel k's field starts at byte 17 + 3k, so channel 3 is at byte 26 and channel 15 takes
    // bytes 62 to 64. The next field, Vpulse, starts right after at byte 65.
    for (size_t k = 0; k < 16; k++) {
        for (const Bits_t &b : word16(17 + 3 * k, code)) {
            bits.push_back(b);
        }
    }
    return bits;
}

// A 12-bit field from bit 4 of `byte` holding `code` (KT06d and later).
std::vector<Bits_t> word12(size_t byte, uint32_t code) {
    // Splits the code into 3, 7 and 2 bits, with the lowest three shifted up to bit 4. For -511 mV
    // the code is 0x9FF, magnitude 511 plus the sign bit 11, which gives 0x70, 0x3F and 2. The low
    // four bits of the first byte lie outside the mask and are not looked at.
    return {{byte, 0x70, static_cast<uint8_t>((code & 0x07) << 4)},
            {byte + 1, 0x7F, static_cast<uint8_t>((code >> 3) & 0x7F)},
            {byte + 2, 0x03, static_cast<uint8_t>(code >> 10)}};
}
// Uses the same byte positions as the 16-bit variant; only the packing inside each group of three
// bytes differs.
std::vector<Bits_t> everyChannelVoltage12(uint32_t code) {
    std::vector<Bits_t> bits = word12(14, code);
    for (size_t k = 0; k < 16; k++) {
        for (const Bits_t &b : word12(17 + 3 * k, code)) {
            bits.push_back(b);
        }
    }
    return bits;
}

// Each case gives type code, title, action, expected result and expected bits. Negative values are
// coded differently per board: KT03ce counts up from -512 mV, KT06 and KT09a use magnitude plus a
// sign bit, KT08b's offsets use two's complement. KT08b's rate 3 has code 99, with its low six
// bits (0x23) in byte 2 and the rest (1) in byte 14. The KT06b reference runs backwards: 26400 -
// 100 / 0.0625 = 24800. In KT08b's bytes 84 and 85 a set bit means the channel is off.
const std::vector<CommandCase_t> &commandCases() {
    // clang-format off
    static const std::vector<CommandCase_t> cases = {
        // KT03ce: the range code split over byte 8 bits 1-2 and byte 9 bit 4.
        {48, "range 3 writes 3 and 1", range(3, 0), Success, {{8, 0x06, 0x06}, {9, 0x10, 0x10}}},
        {48, "range 0 clears both parts", steps({range(3, 0), range(0, 0)}), Success, {{8, 0x06, 0}, {9, 0x10, 0}}},
        {48, "range 4 is refused", range(4, 0), ErrorValueOutOfRange, {}},
        {48, "rate 4 writes code 8 into bits 3-6 of byte 8", rate(4), Success, {{8, 0x78, 0x40}}},
        {48, "rate 0 writes 0", steps({rate(4), rate(0)}), Success, {{8, 0x78, 0}}},
        {48, "rate 7 is refused", rate(7), ErrorValueOutOfRange, {}},
        {48, "Vhold -512 mV encodes 0", voltage(0, -512), Success, {{1, 0x7F, 0}, {2, 0x07, 0}}},
        {48, "Vhold 511 mV encodes 1023", voltage(0, 511), Success, {{1, 0x7F, 0x7F}, {2, 0x07, 0x07}}},
        {48, "Vhold 600 mV is clamped to 511 mV", voltage(0, 600), Success, {{1, 0x7F, 0x7F}, {2, 0x07, 0x07}}},
        {48, "one zap sets the bit", zapChannel(0), Success, {{7, 0x01, 1}}},
        {48, "two zaps leave the bit as it was", steps({zapChannel(0), zapChannel(0)}), Success, {{7, 0x01, 0}}},
        {48, "option 0 choice 1 sets byte 7 bit 5", option(0, 1), Success, {{7, 0x20, 0x20}}},
        {48, "option 1 choice 1 sets byte 7 bit 1", option(1, 1), Success, {{7, 0x02, 0x02}}},
        {48, "option 2 is refused", option(2, 0), ErrorValueOutOfRange, {}},
        {48, "choice 2 is refused", option(0, 2), ErrorValueOutOfRange, {}},
        {48, "stimulus filter 1 clears the negated bit", stimulusFilter(1), Success, {{9, 0x04, 0}}},
        {48, "stimulus filter 2 is refused", stimulusFilter(2), ErrorValueOutOfRange, {}},
        // KT06b: Vhold is every channel's voltage, 0.0625 mV steps in 16 bits.
        {49, "Vhold 10 mV into byte 14 and bytes 17 to 62", voltage(0, 10), Success, everyChannelVoltage(160)},
        {49, "Vpulse writes none of the channel fields", voltage(1, 10), Success, word16(65, 160)},
        {49, "an offset of channel 3 writes only byte 26", offset(3, 20), Success, word16(26, 320)},
        {49, "a later Vhold overwrites the offset", steps({offset(3, 20), voltage(0, 10)}), Success,
         everyChannelVoltage(160)},
        {49, "Vhold -0.0625 mV: magnitude 1 and the sign bit 15", voltage(0, -0.0625), Success,
         everyChannelVoltage(0x8001)},
        {49, "Vhold 600 mV is sent as 500 mV", voltage(0, 600), Success, everyChannelVoltage(8000)},
        {49, "a refused Vhold writes no channel field", voltage(0, std::nan("")), ErrorValueOutOfRange, {}},
        {49, "Vamp 75 mV writes 3", voltage(3, 75), Success, {{92, 0x03, 3}}},
        {49, "Vamp 100 mV writes 0", steps({voltage(3, 75), voltage(3, 100)}), Success, {{92, 0x03, 0}}},
        {49, "range 1 of channel 7 clears the board's one bit", range(1, 7), Success, {{1, 0x02, 0}}},
        {49, "range 2 is refused", range(2, 0), ErrorValueOutOfRange, {}},
        {49, "reference +100 mV is sent as -100 mV", reference(100), Success, word16(104, 24800)},
        {49, "reference 0 mV writes 26400", reference(0), Success, word16(104, 26400)},
        {50, "Vhold 1 mV counts 0.03125 mV steps", voltage(0, 1), Success, everyChannelVoltage(32)},
        {50, "the reference keeps 0.0625 mV steps", reference(100), Success, word16(104, 24800)},
        // KT06d/e: 12-bit 1 mV fields from bit 4.
        {51, "Vhold -511 mV in 12 bits from bit 4", voltage(0, -511), Success, everyChannelVoltage12(0x9FF)},
        {51, "Vpulse 1 mV at byte 65 bit 4", voltage(1, 1), Success, word12(65, 1)},
        // KT06f: five rate bits, the divider in bits 5 and 6.
        {52, "rate 4 writes 0x04", rate(4), Success, {{2, 0x1F, 0x04}}},
        {52, "rate 0 writes 0x10", steps({rate(4), rate(0)}), Success, {{2, 0x1F, 0x10}}},
        {52, "divider choice 3 writes 3 into bits 5 and 6 beside rate 0", option(0, 3), Success,
         {{2, 0x60, 0x60}, {2, 0x1F, 0x10}}},
        {52, "a rate change keeps the divider", steps({option(0, 2), rate(4)}), Success,
         {{2, 0x1F, 0x04}, {2, 0x60, 0x40}}},
        {52, "rate 6 is refused", rate(6), ErrorValueOutOfRange, {}},
        // KT09a.
        {53, "range 3 writes code 7", range(3, 0), Success, {{12, 0x07, 7}}},
        {53, "range 4 writes code 0", range(4, 0), Success, {{12, 0x07, 0}}},
        {53, "option 0 choice 3 writes 7 into bits 2-4 of byte 1", option(0, 3), Success, {{1, 0x1C, 0x1C}}},
        {53, "option 1 choice 2 writes 2 into byte 3", option(1, 2), Success, {{3, 0x03, 2}}},
        {53, "divider ck/2 writes 1 into bits 4 and 5", option(2, 1), Success, {{2, 0x30, 0x10}}},
        {53, "a rate change keeps the divider", steps({option(2, 1), rate(5)}), Success,
         {{2, 0x0F, 5}, {2, 0x30, 0x10}}},
        {53, "DAC 10mV 0 mV writes 512", number(1, 0), Success, {{68, 0x7F, 0}, {69, 0x07, 4}}},
        {53, "R Shunt Corr 0 writes 8", number(0, 0), Success, {{67, 0x0F, 8}}},
        {53, "Vamp 100 mV writes 0", steps({voltage(3, 75), voltage(3, 100)}), Success, {{51, 0x03, 0}}},
        {53, "rate 8 is refused", rate(8), ErrorValueOutOfRange, {}},
        {53, "Vinit -1 mV at byte 25", voltage(5, -1), Success, {{25, 0x7F, 1}, {26, 0x0F, 0x08}}},
        {53, "offset -3 mV at byte 53", offset(0, -3), Success, {{53, 0x7F, 3}, {54, 0x0F, 0x08}}},
        // KT08b.
        {54, "rate 3 writes 99 as 3, 2 and 1", rate(3), Success, {{2, 0x3F, 0x23}, {14, 0x03, 1}}},
        {54, "rate 7 writes 199", rate(7), Success, {{2, 0x3F, 0x07}, {14, 0x03, 3}}},
        {54, "stimulus filter 0 writes 3", steps({stimulusFilter(1), stimulusFilter(0)}), Success, {{13, 0x03, 3}}},
        {54, "stimulus filter 1 writes 0", stimulusFilter(1), Success, {{13, 0x03, 0}}},
        {54, "channel 2 off among channels on", steps({channelOn(8, true), channelOn(2, false)}), Success,
         {{84, 0x7F, 0x04}, {85, 0x01, 0}}},
        {54, "two zaps of channel 5 leave its bit", steps({zapChannel(5), zapChannel(5)}), Success, {{88, 0x20, 0}}},
        {54, "no channel selected for stimulation", stimulus(8, false), Success, {{86, 0x7F, 0}, {87, 0x01, 0}}},
        {54, "Zap Level 3.3V writes 7", option(0, 7), Success, {{92, 0x07, 7}}},
        {54, "Zap Level choice 8 is refused", option(0, 8), ErrorValueOutOfRange, {}},
        {54, "range 2 for all channels writes 2", range(2, 8), Success, {{12, 0x03, 2}}},
        {54, "offset -1 mV of channel 7 in two's complement at byte 74", offset(7, -1), Success,
         {{74, 0x7F, 0x7F}, {75, 0x07, 0x07}}},
    };
    // clang-format on
    return cases;
}

TEST(ChipCommands, SettingsWriteTheirFields) {
    expectCommandCases(commandCases());
}

TEST(ChipOverrides, InsertionPulseDurationsStayInsideTheirFields) {
    // KT06b and KT06c: 14 bits from byte 82, 15000 ms fits and Tstep's byte
    // 84 is left alone; the later boards' 12 bits from byte 82 bit 4 hold at
    // most 4095 ms, so a longer pulse is held there instead of wrapping.
    const struct {
        int type;
        double ms;
        // The duration the coder reports back as really written, which differs from the request
        // once the field is full: 5000 ms comes back as 4095.
        double written;
        std::vector<Bits_t> bits;
    } cases[] = {
        {49, 15000, 15000, {{82, 0x7F, 0x18}, {83, 0x7F, 0x75}, {84, 0x7F, 0}}},
        {50, 1, 1, {{82, 0x7F, 1}, {83, 0x7F, 0}, {84, 0x7F, 0}}},
        {51, 5000, 4095, {{82, 0x70, 0x70}, {83, 0x7F, 0x7F}, {84, 0x03, 0x03}}},
        {52, 904, 904, {{82, 0x70, 0x00}, {83, 0x7F, 0x71}, {84, 0x03, 0x00}}},
    };
    for (const auto &c : cases) {
        std::unique_ptr<MessageDispatcher> d = build(c.type);
        const DeviceDefinition_t &v = d->definition();
        RangedMeasurement_t voltageRange, durationRange;
        ASSERT_EQ(d->getInsertionPulseRanges(voltageRange, durationRange), Success);
        EXPECT_EQ(durationRange.max, c.type <= 50 ? 15000 : 4095) << c.type;
        // Encodes into a zeroed buffer instead of the device's template, so any bit found set was
        // written by this coder. 15000 is 117 * 128 + 24, hence 0x75 in byte 83 and 0x18 in byte
        // 82; 904 is 113 * 8, hence 0x71 in byte 83 and no bits in byte 82.
        std::vector<uint8_t> message(v.txDataBytes, 0);
        EXPECT_EQ(v.insertionPulseDurationCoder->encode(c.ms, message), c.written) << c.type;
        for (const Bits_t &b : c.bits) {
            EXPECT_EQ(message[b.byte] & b.mask, b.value) << c.type << " byte " << b.byte;
        }
    }
}

TEST(ChipOverrides, Kt03ceChecksOnlyTheHoldingVoltageAgainstItsRange) {
    const struct {
        double vhold;
        bool valid;
    } cases[] = {{511, true}, {505, true}, {-512, true}, {-513, false}, {512, false}};
    for (const auto &c : cases) {
        std::unique_ptr<MessageDispatcher> d = build(48);
        // The setter accepts out-of-range voltages, and the validity check judges the value as
        // requested. With 512 mV the check must fail, although the command field clamps to 511 mV;
        // a check on the clamped value would let it pass.
        ASSERT_EQ(d->setProtocolVoltage(0, mV(c.vhold), false), Success);
        std::string message;
        EXPECT_EQ(d->checkProtocolValidity(message), c.valid) << c.vhold;
        EXPECT_EQ(message, c.valid ? "Valid protocol" : "Vhold\nmust be within [-500,500]mV") << c.vhold;
    }
}

TEST(ChipOverrides, Kt03ceVoltageSamplesCountFromCode512) {
    const struct {
        uint16_t word;
        double millivolts;
    } cases[] = {{512, 0}, {0, -512}, {1023, 511}};
    for (const auto &c : cases) {
        std::unique_ptr<MessageDispatcher> d = build(48);
        ASSERT_EQ(d->initialize(), Success);
        const DispatcherProbe probe(*d);
        // A legacy packet here holds the voltage word followed by the single current channel's
        // word. Both packets carry the same words, so the first parsed row has the expected
        // voltage whichever packet it came from.
        std::vector<uint8_t> bytes = legacyPacket({c.word, 0x8000});
        const std::vector<uint8_t> second = legacyPacket({c.word, 0x8000});
        bytes.insert(bytes.end(), second.begin(), second.end());
        probe.receive(bytes);
        const std::vector<std::vector<int16_t>> rows = parsedRows(*d);
        ASSERT_FALSE(rows.empty());
        d->fillDitherBuffer(true);
        double value = 0;
        // The voltage is the first entry of a row. Rows hold signed words, so it is cast back to
        // the unsigned form the converter takes. With 1 mV per code, word 0 gives 0 - 512 = -512
        // mV and word 1023 gives 511 mV.
        d->convertVoltageValue(static_cast<uint16_t>(rows[0][0]), value);
        EXPECT_DOUBLE_EQ(value, c.millivolts) << c.word;
        d->deinitialize();
    }
}

TEST(ChipOverrides, Kt08bRangeOfOneChannelConvertsEveryChannel) {
    // One field switches all eight channels: every channel converts on the
    // range the board runs.
    std::unique_ptr<MessageDispatcher> d = build(54);
    // Sets range 2, 100 nA, on channel 3 alone, then reads the range of all eight channels.
    // Keeping a separate range per channel would scale the other seven channels' samples wrongly.
    ASSERT_EQ(d->setCurrentRange(2, 3, false), Success);
    for (uint16_t k = 0; k < 8; k++) {
        RangedMeasurement_t r;
        ASSERT_EQ(d->getCurrentRange(r, k), Success);
        EXPECT_EQ(r.max, 100) << k;
    }
    EXPECT_EQ(d->resetDigitalOffsetCompensations(), ErrorFeatureNotImplemented);
}

TEST(ChipOverrides, Kt09aTemperatureIsTheWholeRegisterWord) {
    const struct {
        uint8_t low, high;
        double celsius;
    } cases[] = {{0x20, 0x03, 19.8}, {0, 0, 303.0}, {0xFF, 0xFF, -22896.39}};
    for (const auto &c : cases) {
        std::unique_ptr<MessageDispatcher> d = build(53);
        ASSERT_EQ(d->initialize(), Success);
        const DispatcherProbe probe(*d);
        const std::vector<uint16_t> row(2, 0);
        std::vector<uint8_t> bytes = newPacket(0, c.low, row);
        // Register 0 brings the low byte and register 1 the high byte. The third packet starts a
        // new pair with low byte 0x55; joined to the old high byte 0x03 it would make 853 and read
        // about 1.04 instead of 19.8.
        for (const std::vector<uint8_t> &p : {newPacket(1, c.high, row), newPacket(0, 0x55, row)}) {
            bytes.insert(bytes.end(), p.begin(), p.end());
        }
        probe.receive(bytes);
        // Every call answers one value; a low byte without its high byte
        // (the last packet) is not mixed into the word.
        for (int call = 0; call < 2; call++) {
            // Starts with three entries so that the size check proves the getter replaces the
            // list's contents instead of adding to them.
            std::vector<Measurement_t> temperatures(3);
            ASSERT_EQ(d->getDeviceTemperatures(temperatures), Success);
            ASSERT_EQ(temperatures.size(), 1u);
            EXPECT_NEAR(temperatures[0].value, c.celsius, 1e-9) << c.celsius;
            EXPECT_EQ(temperatures[0].prefix, 5);
            // The literal is split because a hex escape takes all hex digits that follow it:
            // written together, C would be read as part of \xB0. The two bytes are the degree sign
            // in UTF-8.
            EXPECT_EQ(temperatures[0].unit, "\xC2\xB0"
                                            "C");
        }
        d->deinitialize();
    }
}

TEST(ChipOverrides, ClockDividerDividesTheReportedRatesAndSurvivesRateChanges) {
    const struct {
        int type;
        uint16_t option;
        uint16_t rateIdx;
        double tableKHz;
        double tableStepUs;
    } cases[] = {{52, 0, 2, 20, 50}, {53, 2, 7, 200, 5}};
    for (const auto &c : cases) {
        for (uint16_t choice = 0; choice < 4; choice++) {
            SCOPED_TRACE(std::to_string(c.type) + " choice " + std::to_string(choice));
            std::unique_ptr<MessageDispatcher> d = build(c.type);
            // Choices 0 to 3 divide by 1, 2, 4 and 8. For KT06f at 20 kHz, choice 3 must report
            // 2.5 kHz and stretch the step from 50 to 400 microseconds.
            const double divider = 1 << choice;
            // The divider is set before the rate on purpose: a rate change that reset the divider
            // or reported the undivided table rate would fail the checks below.
            ASSERT_EQ(d->setDeviceOption(c.option, choice, false), Success);
            ASSERT_EQ(d->setSamplingRate(c.rateIdx, false), Success);
            // A reference to the live definition, so the checks after the return to choice 0 see
            // the new rate. That return must recompute the rate by itself, as the sampling rate is
            // not set again.
            const DeviceDefinition_t &v = d->definition();
            EXPECT_DOUBLE_EQ(v.samplingRate.value, c.tableKHz / divider);
            EXPECT_DOUBLE_EQ(v.effectiveSamplingRate.value, c.tableKHz / divider);
            EXPECT_DOUBLE_EQ(v.integrationStep.value, c.tableStepUs * divider);
            std::vector<Measurement_t> real;
            ASSERT_EQ(d->getRealSamplingRates(real), Success);
            EXPECT_DOUBLE_EQ(real[c.rateIdx].value, c.tableKHz / divider);
            // Back to ck/1: the table's rates again.
            ASSERT_EQ(d->setDeviceOption(c.option, 0, false), Success);
            EXPECT_DOUBLE_EQ(v.samplingRate.value, c.tableKHz);
            EXPECT_DOUBLE_EQ(v.integrationStep.value, c.tableStepUs);
        }
    }
}

TEST(ChipOverrides, Kt09aInitialisationWritesTheReportedDefaults) {
    // The template selects ck/8 and codes -8 and -10 mV in the numeric
    // fields; initialisation writes ck/1 and the 0 and 0 mV the device reports.
    std::unique_ptr<MessageDispatcher> d = build(53);
    ASSERT_EQ(d->initialize(), Success);
    // Has to follow initialize(); the checks below read the command message that these two calls
    // leave behind.
    d->initializeDevice();
    const std::vector<uint8_t> &m = d->definition().txMessage;
    EXPECT_EQ(m[2] & 0x30, 0);
    EXPECT_EQ(m[67] & 0x0F, 8);
    EXPECT_EQ(m[68], 0);
    // The field holds 10 bits, seven in byte 68 and three in byte 69, so 4 here means 4 * 128 =
    // 512, the code of 0 mV.
    EXPECT_EQ(m[69] & 0x07, 4);
    // Rate index 0 with the divider at 1. Had the template's ck/8 stayed in force, the reported
    // value would be an eighth of this, about 0.1526.
    EXPECT_EQ(d->definition().samplingRate.value, 1.220703125);
    d->deinitialize();
}

} // namespace
} // namespace chipdefinitions
} // namespace vx4test
