// One expectation row per one-channel device class (identity, type, frame
// and sizes, ranges and codes, rates and codes, oversampling ratios, filter
// options, features, switch, catalogue, pools, header) and the golden command
// bytes of each class's edge cases.
#include "devicelib/deviceidtable.h"
#include "devicelib/devicetyperegistry.h"
#include "devices/devicefamilies.h"
#include "devices/onechannel/messagedispatcher_vurkb.h"
#include "devices/onechannel/messagedispatcher_vurkhcgen2.h"
#include "devices/onechannel/messagedispatcher_vurkhclegacy.h"
#include "devices/onechannel/messagedispatcher_vurklightgen2.h"
#include "devices/onechannel/messagedispatcher_vurklightlegacy.h"
#include "devices/onechannel/messagedispatcher_vurkplusgen2.h"
#include "devices/onechannel/messagedispatcher_vurkpluskt03f.h"
#include "devices/onechannel/messagedispatcher_vurkquibnbased.h"
#include "devices/onechannel/messagedispatcher_vurkulngen2.h"
#include "devices/onechannel/messagedispatcher_vurkulnv01.h"
#include "tests/devices/classrows.h"
#include "tests/devices/commandcases.h"
#include "tests/devices/definitionview.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <set>
#include <typeindex>

namespace vx4test {
namespace onechanneldefinitions {
namespace {

// These are prefix indices, not exponents. They are compared directly with the prefix field of the
// dispatcher's measurements, so they must keep the numbering used there.
constexpr int pico = 1, nano = 2, micro = 3, milli = 4, none = 5, kilo = 6;

// A number with its prefix index; the unit is left out because each column of the table implies
// it.
struct Value_t {
    double value;
    int prefix;
};

// Holds what one class must report. A class can serve several type codes and identities, and then
// all of them share the row.
struct ClassRow_t {
    std::type_index type;
    // Must not be empty, as the row test builds the device from the first entry.
    std::vector<int> typeCodes;
    std::vector<DeviceTuple_t> identities;
    bool legacyFrame;
    uint32_t packetBytes;
    uint32_t infoRegisters;
    // Length of the command message in bytes, which also bounds the byte positions that the
    // command cases can name.
    uint16_t messageBytes;
    std::vector<Value_t> currentRanges;
    // Parallel to the current ranges: the code at index i is written for range i.
    std::vector<uint32_t> rangeCodes;
    RangedMeasurement_t voltageRange;
    std::vector<std::string> voltageRangeNames;
    std::vector<double> nominalKHz;
    // Parallel to the nominal rates. An empty list means that the rate field carries the rate
    // index itself.
    std::vector<uint32_t> rateCodes;
    std::vector<uint16_t> oversamplingRatios;
    std::vector<Value_t> stimulusLpf; // options in Hz with their prefix
    std::vector<Value_t> referenceLpf;
    // A set, so the order in which a row lists its features has no effect.
    std::set<std::string> features;
    std::vector<std::string> switches;
    // Exactly two entries are read: the first for protocol 6, the second for protocol 7.
    std::vector<std::string> rampImages; // Ramp and Cyclic Voltammetry
    std::vector<std::string> voltagePool;
    std::vector<std::string> timePool;
    std::vector<std::string> slopePool;
    std::string header;
    // The sample word that stands for 0 mV, or -1 on the new frame, to match what
    // legacyVoltageZero returns.
    int legacyZero;
    uint32_t denoiserBuffer; // 1 without the denoiser
};

// The rows are plain data (numbers, texts, lists in static arrays) that
// classRows() turns into ClassRow_t once, in a loop: written as ClassRow_t in
// braces, every vector, set and string of every row would be a temporary of
// one huge function, slow to compile under the sanitizers.
struct Span_t {
    // A voltage range in a form that a constexpr row can hold: the unit is a pointer to a literal
    // instead of a string.
    double min, max, step;
    int prefix;
    const char *unit;
};

// The fields follow the order of ClassRow_t up to the slope pool. The initialisers are positional,
// so a new field has to be inserted at the same place in both structs, in every row and in the
// loop of classRows().
struct PlainRow_t {
    // A pointer, because std::type_index cannot be built in a constant expression. A type_info
    // object lives as long as the program.
    const std::type_info *type;
    List_t<int> typeCodes;
    List_t<DeviceTuple_t> identities;
    bool legacyFrame;
    uint32_t packetBytes;
    uint32_t infoRegisters;
    uint16_t messageBytes;
    List_t<Value_t> currentRanges;
    List_t<uint32_t> rangeCodes;
    Span_t voltageRange;
    List_t<const char *> voltageRangeNames;
    List_t<double> nominalKHz;
    List_t<uint32_t> rateCodes;
    List_t<uint16_t> oversamplingRatios;
    List_t<Value_t> stimulusLpf;
    List_t<Value_t> referenceLpf;
    List_t<const char *> features;
    List_t<const char *> switches;
    List_t<const char *> rampImages;
    List_t<const char *> voltagePool;
    List_t<const char *> timePool;
    List_t<const char *> slopePool;
    const char *model;           // the header's model line
    // Either empty or a full line with its own line break, because oneChannelHeader adds none
    // after it.
    const char *headerExtraLine; // after the bandwidth line
    int legacyZero;
    uint32_t denoiserBuffer;
};

// Rows with these four ranges use the codes 0, 2, 3 and 7, in the same order.
constexpr List_t<Value_t> decadeRanges = {{200, pico}, {2, nano}, {20, nano}, {200, nano}};
// In kHz and parallel to sevenRateCodes: index 4 is 50 kHz and is written as code 8.
constexpr List_t<double> sevenNominal = {1.25, 5, 10, 20, 50, 100, 200};
constexpr List_t<uint32_t> sevenRateCodes = {0, 1, 2, 3, 8, 9, 10};
// Adds 2.5 kHz at index 1, so each index from there on means another rate than in the list of
// seven: index 4 is 20 kHz here and 50 kHz there.
constexpr List_t<double> eightNominal = {1.25, 2.5, 5, 10, 20, 50, 100, 200};
// Expected from codesOf for a rate field without a code table.
constexpr List_t<uint32_t> noCodes = {};
// The position in the list is the parameter index used by the setters and the command cases: Vamp
// is 3, Vfinal 4 and Vinit 5.
constexpr List_t<const char *> rampVoltages = {"Vhold", "Vpulse", "Vstep", "Vamp", "Vfinal", "Vinit"};
constexpr List_t<const char *> rampTimes = {"Thold", "Tpulse", "Tstep", "Tramp", "TPeriod"};
// Indices match those of rampVoltages; just the last two have other names.
constexpr List_t<const char *> slopeVoltages = {"Vhold", "Vpulse", "Vstep", "Vamp", "Vmax", "Vmin"};
// Tramp is missing because a slope replaces it, so TPeriod sits at index 3 instead of 4.
constexpr List_t<const char *> slopeTimes = {"Thold", "Tpulse", "Tstep", "TPeriod"};

// The text after the extra line starts with a line break. With an empty extra line this gives the
// blank line before the start time; a given line ends in its own break, so the blank line stays.
std::string oneChannelHeader(const std::string &model, const std::string &extraLine) {
    return "VXH Version: 2.0\n\n" + model +
           "\nChannels: 1\n\nData header file\n\nAmplifier Setup\nRange: %currentRange%\nSampling frequency (SR): "
           "%samplingRate%\nFinal Bandwidth: SR/2 (no filter)\n" +
           extraLine + "\nAcquisition start time: %dateHour%\n\nActive channels: %activeChannels%\n";
}

// clang-format off
constexpr PlainRow_t plainRows[] = {
    {&typeid(MessageDispatcher_Vurkb_Kt03c_LegacyVexa3_PCBV02_FWV02), {0}, {{9, 1, 2}},
     true, 68, 1, 49,
     decadeRanges, {0, 2, 3, 7}, {-2047, 2047, 1, milli, "V"}, {},
     sevenNominal, sevenRateCodes, {1},
     {}, {{3, none}, {180, kilo}},
     {"compensation", "zap", "insertionPulse", "referenceLpf", "denoiser"}, {"Trigger selection"},
     {"ramp5_vexa3", "cyclicvolt3_vexa3"}, slopeVoltages, slopeTimes, {"Slope"},
     "Ostrevin Vurkb", "", 0x800, 512},
    // VurkLight legacy: two ranges, a voltage command filter (option 0
    // carries its scale in the unit text).
    {&typeid(MessageDispatcher_VurkLight_Kt03f_LegacyVexa3_V01), {8}, {{9, 7, 1}, {9, 7, 2}, {9, 15, 2}},
     true, 68, 1, 43,
     {{200, pico}, {20, nano}}, {0, 3}, {-500, 500, 0.0625, milli, "V"}, {},
     sevenNominal, sevenRateCodes, {1},
     {{1, none}, {10, kilo}}, {},
     {"compensation", "zap", "insertionPulse", "stimulusLpf", "denoiser"}, {},
     {"ramp002", "cyclicVoltammetry002"}, rampVoltages, rampTimes, {},
     "Ostrevin VurkLight", "", 0x2000, 512},
    {&typeid(MessageDispatcher_VurkLight_Kt03c_LegacyVexa3_V01), {3}, {{9, 4, 2}},
     true, 68, 1, 43,
     {{200, pico}, {20, nano}}, {0, 3}, {-500, 500, 0.0625, milli, "V"}, {},
     sevenNominal, sevenRateCodes, {1},
     {{1, none}, {10, kilo}}, {},
     {"compensation", "zap", "insertionPulse", "stimulusLpf", "denoiser"}, {},
     {"ramp002", "cyclicVoltammetry002"}, rampVoltages, rampTimes, {},
     "Ostrevin VurkLight", "", 0x2000, 512},
    // VurkPlus KT03f: one 52-byte layout on either frame.
    {&typeid(MessageDispatcher_VurkPlus_KT03f_FWV03), {6}, {{9, 8, 3}},
     false, 70, 2, 52,
     decadeRanges, {0, 2, 3, 7}, {-2047.9375, 2047.9375, 0.0625, milli, "V"}, {},
     sevenNominal, sevenRateCodes, {1},
     {}, {{3, none}, {180, kilo}},
     {"compensation", "zap", "insertionPulse", "referenceLpf", "denoiser", "measuredOffsets"}, {"Trigger selection"},
     {"ramp002", "cyclicVoltammetry002"}, rampVoltages, rampTimes, {},
     "Ostrevin Vurk+", "", -1, 512},
    {&typeid(MessageDispatcher_VurkPlus_Kt03f_LegacyVexa3_V00), {1, 2, 5}, {{9, 2, 6}, {9, 5, 6}, {9, 8, 1}, {9, 8, 2}},
     true, 68, 1, 52,
     decadeRanges, {0, 2, 3, 7}, {-2047.9375, 2047.9375, 0.0625, milli, "V"}, {},
     sevenNominal, sevenRateCodes, {1},
     {}, {{3, none}, {180, kilo}},
     {"compensation", "zap", "insertionPulse", "referenceLpf", "denoiser"}, {"Trigger selection"},
     {"ramp002", "cyclicVoltammetry002"}, rampVoltages, rampTimes, {},
     "Ostrevin Vurk+", "", 0x8000, 512},
    // VurkLight Gen2: the Gen2 board with two ranges and the command filter.
    {&typeid(MessageDispatcher_VurkLight_Gen2_KT03c_PCBV01), {9}, {{9, 11, 1}},
     false, 70, 2, 67,
     {{200, pico}, {20, nano}}, {0, 3}, {-500, 500, 0.0625, milli, "V"}, {},
     eightNominal, noCodes, {1},
     {{0.1, none}, {10, kilo}}, {},
     {"compensation", "zap", "voltageOffset", "measuredOffsets", "insertionPulse", "stimulusLpf", "denoiser"}, {},
     {"ramp002", "cyclicVoltammetry002"}, rampVoltages, rampTimes, {},
     "Ostrevin Vurk Light", "", -1, 512},
    {&typeid(MessageDispatcher_VurkLight_Gen2_KT03c_PCBULNV067), {15}, {{9, 16, 2}},
     false, 70, 2, 67,
     {{200, pico}, {20, nano}}, {0, 3}, {-500, 500, 0.0625, milli, "V"}, {},
     eightNominal, noCodes, {1},
     {{10, none}, {10, kilo}}, {},
     {"compensation", "zap", "voltageOffset", "measuredOffsets", "insertionPulse", "stimulusLpf", "denoiser"}, {},
     {"ramp002", "cyclicVoltammetry002"}, rampVoltages, rampTimes, {},
     "Ostrevin Vurk Light", "", -1, 512},
    // VurkULN Gen2: the Gen2 board with four ranges and ±700 mV.
    {&typeid(MessageDispatcher_VurkULN_Gen2_KT03c_PCBV06), {13}, {{9, 13, 2}},
     false, 70, 2, 67,
     decadeRanges, {0, 2, 3, 7}, {-700, 700, 0.0625, milli, "V"}, {},
     eightNominal, noCodes, {1},
     {{10, none}, {10, kilo}}, {},
     {"compensation", "zap", "voltageOffset", "measuredOffsets", "insertionPulse", "stimulusLpf", "denoiser"}, {},
     {"ramp002", "cyclicVoltammetry002"}, rampVoltages, rampTimes, {},
     "Ostrevin Vurk ULN", "", -1, 512},
    // With the Sine protocol and Vsine after the standard voltages.
    {&typeid(MessageDispatcher_VurkULN_Gen2_KT03c_PCBV067_FWV03), {14}, {{9, 10, 3}, {9, 13, 3}},
     false, 70, 2, 73,
     decadeRanges, {0, 2, 3, 7}, {-700, 700, 0.0625, milli, "V"}, {},
     eightNominal, noCodes, {1},
     {{10, none}, {10, kilo}}, {},
     {"compensation", "zap", "voltageOffset", "measuredOffsets", "insertionPulse", "stimulusLpf", "denoiser"}, {},
     {"ramp002", "cyclicVoltammetry002"},
     {"Vhold", "Vpulse", "Vstep", "Vamp", "Vfinal", "Vinit", "Vsine"}, rampTimes, {},
     "Ostrevin Vurk ULN", "", -1, 512},
    // VurkHc legacy: the 52-byte board with microampere ranges, ±1800 mV, no switch.
    {&typeid(MessageDispatcher_VurkHc_Kt03f_LegacyVexa3_V00), {10}, {{9, 9, 1}},
     true, 68, 1, 52,
     {{2, micro}, {20, micro}, {200, micro}}, {2, 3, 7}, {-1800, 1800, 0.0625, milli, "V"}, {},
     sevenNominal, sevenRateCodes, {1},
     {}, {{3, none}, {180, kilo}},
     {"compensation", "zap", "insertionPulse", "referenceLpf", "denoiser"}, {},
     {"ramp002", "cyclicVoltammetry002"}, rampVoltages, rampTimes, {},
     "Ostrevin Vurk+", "", 0x8000, 512},
    {&typeid(MessageDispatcher_VurkHc_Kt03c_LegacyVexa3_V00), {4}, {{9, 6, 7}},
     true, 68, 1, 52,
     {{2, micro}, {20, micro}, {200, micro}}, {2, 3, 7}, {-1800, 1800, 0.0625, milli, "V"}, {},
     sevenNominal, sevenRateCodes, {1},
     {}, {{3, none}, {180, kilo}},
     {"compensation", "zap", "insertionPulse", "referenceLpf", "denoiser"}, {},
     {"ramp002", "cyclicVoltammetry002"}, rampVoltages, rampTimes, {},
     "Ostrevin Vurk+", "", 0x8000, 512},
    // The rate field carries the rate index.
    {&typeid(MessageDispatcher_VurkPlus_Gen2_KT03c_PCBV01), {7}, {{9, 12, 1}},
     false, 70, 2, 67,
     decadeRanges, {0, 2, 3, 7}, {-2000, 2000, 0.0625, milli, "V"}, {},
     eightNominal, noCodes, {1},
     {}, {{3, none}, {180, kilo}},
     {"compensation", "zap", "voltageOffset", "measuredOffsets", "insertionPulse", "referenceLpf", "denoiser"}, {},
     {"ramp002", "cyclicVoltammetry002"}, rampVoltages, rampTimes, {},
     "Ostrevin Vurk Plus", "", -1, 512},
    // VurkHC Gen2: the Gen2 board with coded rates, KT09a ranges, no zap, no denoiser.
    {&typeid(MessageDispatcher_VurkHC_Gen2_KT09a_PCBV01), {11}, {{9, 14, 1}},
     false, 70, 2, 67,
     {{20, nano}, {200, nano}, {2, micro}, {20, micro}}, {0, 1, 2, 3}, {-2000, 2000, 0.0625, milli, "V"}, {},
     eightNominal, {0x20, 0x21, 0x22, 0x23, 0x14, 0x15, 0x06, 0x07}, {1},
     {}, {{3, none}, {180, kilo}},
     {"compensation", "voltageOffset", "measuredOffsets", "insertionPulse", "referenceLpf"}, {},
     {"ramp002", "cyclicVoltammetry002"}, rampVoltages, rampTimes, {},
     "Ostrevin Vurk HC", "", -1, 1},
    // VurkULN V01: one info register, oversampling by 4, the nanopore model's header.
    {&typeid(MessageDispatcher_VurkULN_V01), {12}, {{9, 10, 129}, {254, 21, 129}, {254, 23, 129}},
     false, 70, 1, 49,
     decadeRanges, {0, 2, 3, 7}, {-700, 700, 0.0625, milli, "V"}, {"Ultra Low Noise"},
     sevenNominal, sevenRateCodes, {1, 4},
     {{1, kilo}, {10, kilo}}, {},
     {"compensation", "zap", "insertionPulse", "stimulusLpf", "denoiser", "oversampling"}, {},
     {"ramp002", "cyclicVoltammetry002"}, rampVoltages, rampTimes, {},
     "Ostrevin Zoph", "Oversampling x%oversamplingRatio%: %oversamplingFlag%\n", -1, 2048},
    // Quibn-based: four-bit channel masks, the Slope catalogue, voltage zero 0x200.
    {&typeid(MessageDispatcher_Vurk_QuibnBased_V01), {55}, {{254, 1, 10}},
     true, 68, 1, 49,
     decadeRanges, {0, 2, 3, 7}, {-511, 511, 1, milli, "V"}, {},
     sevenNominal, sevenRateCodes, {1},
     {{100, none}, {10, kilo}}, {},
     {"stimulus", "compensation", "zap", "channelOn", "voltageOffset", "insertionPulse", "stimulusLpf"}, {},
     {"ramp003", "cyclicVoltammetry003"}, slopeVoltages, slopeTimes, {"Slope"},
     "Ostrevin Quib", "", 0x200, 1},
};
// clang-format on

const std::vector<ClassRow_t> &classRows() {
    // Built on first use and then shared by the tests; the returned reference stays valid to the
    // end of the program.
    static const std::vector<ClassRow_t> rows = [] {
        std::vector<ClassRow_t> built;
        for (const PlainRow_t &p : plainRows) {
            const Span_t &v = p.voltageRange;
            // The values are matched to ClassRow_t by position. Neighbouring columns of the same
            // type, such as the two filter lists or the three pools, would compile just as well if
            // swapped, so the order needs care.
            built.push_back({*p.type,
                             vectorOf<int>(p.typeCodes),
                             vectorOf<DeviceTuple_t>(p.identities),
                             p.legacyFrame,
                             p.packetBytes,
                             p.infoRegisters,
                             p.messageBytes,
                             vectorOf<Value_t>(p.currentRanges),
                             vectorOf<uint32_t>(p.rangeCodes),
                             {v.min, v.max, v.step, v.prefix, v.unit},
                             vectorOf<std::string>(p.voltageRangeNames),
                             vectorOf<double>(p.nominalKHz),
                             vectorOf<uint32_t>(p.rateCodes),
                             vectorOf<uint16_t>(p.oversamplingRatios),
                             vectorOf<Value_t>(p.stimulusLpf),
                             vectorOf<Value_t>(p.referenceLpf),
                             std::set<std::string>(p.features.begin(), p.features.end()),
                             vectorOf<std::string>(p.switches),
                             vectorOf<std::string>(p.rampImages),
                             vectorOf<std::string>(p.voltagePool),
                             vectorOf<std::string>(p.timePool),
                             vectorOf<std::string>(p.slopePool),
                             oneChannelHeader(p.model, p.headerExtraLine),
                             p.legacyZero,
                             p.denoiserBuffer});
        }
        return built;
    }();
    return rows;
}

// The serial number is the same fixed text for all devices. The result can be tested for null, as
// the row test does, before it is used.
std::unique_ptr<MessageDispatcher> build(int typeCode) {
    return buildRegistered(typeCode, "ONE00001");
}

// Values are compared exactly, along with prefix and unit. The value 3 separates the two uses of
// an entry without prefix: {1, none} must read 1 kHz, while {3, none} must read 3 Hz and {10,
// none} 10 Hz.
void expectOptions(const std::vector<Measurement_t> &options, const std::vector<Value_t> &expected) {
    // A mismatch here leaves just this helper; the calling test goes on with its next check.
    ASSERT_EQ(options.size(), expected.size());
    for (size_t i = 0; i < options.size(); i++) {
        EXPECT_EQ(options[i].value, expected[i].value) << i;
        EXPECT_EQ(options[i].prefix, expected[i].prefix) << i;
        // A scale without prefix is kept in the unit text ("kHz").
        EXPECT_EQ(options[i].unit, options[i].prefix == none && options[i].value < 3 ? "kHz" : "Hz") << i;
    }
}

TEST(OneChannelDefinitions, IdentityTableRowsBuildTheirClass) {
    // Covers the identity and type code columns. The test below builds just the first type code of
    // each row.
    expectRowsBuildTheirClass(classRows(), "ONE00001");
}

// Compares one freshly built device per row with its columns. Sizes are asserted before the loops
// that index by them, while single values use EXPECT, so one run reports all the differences of a
// row.
TEST(OneChannelDefinitions, EachClassMatchesItsRow) {
    for (const ClassRow_t &row : classRows()) {
        // Names the class in a failure message, since the row itself has no name.
        SCOPED_TRACE(row.type.name());
        // A new device per row, so the defaults checked below are those of the definition and not
        // the result of earlier settings.
        std::unique_ptr<MessageDispatcher> d = build(row.typeCodes[0]);
        ASSERT_NE(d, nullptr);
        const DeviceDefinition_t &v = d->definition();

        EXPECT_EQ(v.legacyFrame, row.legacyFrame);
        uint32_t voltage = 0, current = 0, gp = 0;
        // Fills all three counts, of which a one-channel device has one voltage, one current and
        // no general-purpose channel.
        d->getChannelsNumber(voltage, current, gp);
        EXPECT_EQ(voltage, 1u);
        EXPECT_EQ(current, 1u);
        EXPECT_EQ(gp, 0u);
        // The legacy frame's 68 bytes are a 4-byte header and 16 samples of 2 channels with 2
        // bytes each. The new frame's header is 2 bytes longer, for a register address and its
        // value, which makes 70.
        EXPECT_EQ(v.rxPacketBytes, row.packetBytes);
        // Not to be derived from the packet size: VurkULN V01 has packets of 70 bytes and one
        // register, the other new-frame classes have two.
        EXPECT_EQ(v.infoRegistersNum, row.infoRegisters);
        EXPECT_EQ(v.txDataBytes, row.messageBytes);
        EXPECT_EQ(v.rxChannel, 'B');
        EXPECT_EQ(v.txChannel, 'B');
        // The helper returns -1 for the new frame, so this line also ties the zero code to the
        // frame type.
        EXPECT_EQ(legacyVoltageZero(v), row.legacyZero);

        std::vector<RangedMeasurement_t> ranges;
        std::vector<uint16_t> defaults;
        ASSERT_EQ(d->getCurrentRanges(ranges, defaults), Success);
        ASSERT_EQ(ranges.size(), row.currentRanges.size());
        for (size_t i = 0; i < ranges.size(); i++) {
            EXPECT_EQ(ranges[i].max, row.currentRanges[i].value) << i;
            EXPECT_EQ(ranges[i].prefix, row.currentRanges[i].prefix) << i;
            // The comparison is exact, so the definition has to derive its step by the same
            // division. A 200 pA range has steps of 200 / 32767, about 0.0061 pA.
            EXPECT_EQ(ranges[i].step, row.currentRanges[i].value / 32767.0) << i;
        }
        // One default per current channel, so a single 0.
        EXPECT_EQ(defaults, std::vector<uint16_t>{0});
        // Must hold before the first coder is read below.
        ASSERT_EQ(v.currentRangeCoders.size(), 1u);
        // Compares the codes in range order. Swapped codes would select the wrong range in the
        // device without any other sign.
        EXPECT_EQ(codesOf(v.currentRangeCoders[0]), row.rangeCodes);

        std::vector<RangedMeasurement_t> voltageRanges;
        // Starts at a value that no row expects, so a call that does not write the default fails
        // below. The defaults of the rates and filters are treated the same way.
        uint16_t voltageDefault = 9;
        std::vector<std::string> names;
        ASSERT_EQ(d->getVoltageRanges(voltageRanges, voltageDefault, names), Success);
        ASSERT_EQ(voltageRanges.size(), 1u);
        EXPECT_EQ(voltageDefault, 0);
        EXPECT_EQ(voltageRanges[0].min, row.voltageRange.min);
        EXPECT_EQ(voltageRanges[0].max, row.voltageRange.max);
        EXPECT_EQ(voltageRanges[0].step, row.voltageRange.step);
        EXPECT_EQ(voltageRanges[0].prefix, row.voltageRange.prefix);
        // The list is empty for classes whose voltage range has no name; just VurkULN V01 has one.
        EXPECT_EQ(names, row.voltageRangeNames);

        std::vector<Measurement_t> rates, realRates;
        uint16_t rateDefault = 99;
        ASSERT_EQ(d->getSamplingRates(rates, rateDefault), Success);
        ASSERT_EQ(d->getRealSamplingRates(realRates), Success);
        // Guards the loop over both lists, which reads the real rates at the same index.
        ASSERT_EQ(rates.size(), row.nominalKHz.size());
        for (size_t r = 0; r < rates.size(); r++) {
            // A nominal 20 kHz must come with a real rate of 20 / 1.024 = 19.53125 kHz, while 50
            // kHz is both nominal and real.
            EXPECT_EQ(rates[r].value, row.nominalKHz[r]) << r;
            // Below 50 kHz the real rate is the nominal one / 1.024.
            EXPECT_DOUBLE_EQ(realRates[r].value, row.nominalKHz[r] < 50 ? row.nominalKHz[r] / 1.024 : row.nominalKHz[r])
                << r;
        }
        EXPECT_EQ(rateDefault, 0);
        // An empty list in the row asserts that the field has no code table, as on most Gen2
        // classes.
        EXPECT_EQ(codesOf(v.samplingRateCoder), row.rateCodes);
        // A list of just 1 means that the class offers no oversampling.
        EXPECT_EQ(v.oversamplingRatiosArray, row.oversamplingRatios);

        std::vector<Measurement_t> options;
        uint16_t optionDefault = 9;
        int16_t offset = 0;
        // The test follows the device's answer in both directions: an offered filter must match
        // the row's options, and a refused one requires an empty list in the row. A filter added
        // to a class without its row therefore fails in expectOptions.
        if (d->getVoltageStimulusLpfs(options, optionDefault, offset) == Success) {
            expectOptions(options, row.stimulusLpf);
            EXPECT_EQ(optionDefault, 0);
        } else {
            EXPECT_TRUE(row.stimulusLpf.empty());
        }
        if (d->getVoltageReferenceLpfs(options, optionDefault, offset) == Success) {
            expectOptions(options, row.referenceLpf);
            EXPECT_EQ(optionDefault, 0);
        } else {
            EXPECT_TRUE(row.referenceLpf.empty());
        }

        // Compares whole sets, so a feature that appears unexpectedly fails as much as a missing
        // one.
        EXPECT_EQ(offeredFeatures(*d), row.features);
        std::vector<std::string> switches;
        std::vector<bool> switchDefaults;
        // The list stays empty for a class without switches, which is what its row then expects.
        d->getDeviceSwitches(switches, switchDefaults);
        EXPECT_EQ(switches, row.switches);
        // All switches start off. The parentheses matter: they make a vector of that many false
        // values, where braces would list two elements.
        EXPECT_EQ(switchDefaults, std::vector<bool>(row.switches.size(), false));

        // At least eight and not exactly eight, because the class with the Sine protocol has nine.
        ASSERT_GE(v.protocolsImages.size(), 8u);
        // Index 6 is Ramp and index 7 Cyclic Voltammetry, the two protocols whose image depends on
        // whether the class uses Tramp or a slope.
        EXPECT_EQ(v.protocolsImages[6], row.rampImages[0]);
        EXPECT_EQ(v.protocolsImages[7], row.rampImages[1]);
        // The estimations refer to protocols by index, so a change in the order of the catalogue
        // must keep 1 and 2 in place.
        EXPECT_EQ(v.capacitanceEstimationProtocol, 1);
        EXPECT_EQ(v.resistanceEstimationProtocol, 2);
        EXPECT_EQ(v.protocolVoltagesNames, row.voltagePool);
        EXPECT_EQ(v.protocolTimesNames, row.timePool);
        EXPECT_EQ(v.protocolSlopesNames, row.slopePool);
        // Counts samples: 512 for the plain denoiser, four times that for the class that can
        // oversample by 4, and 1 where there is no denoiser.
        EXPECT_EQ(v.rawDataFilterMaxLength, row.denoiserBuffer);

        std::string header;
        ASSERT_EQ(d->getDataHeaderTemplate(header), Success);
        // Compared as one text, so line breaks and blank lines count as well.
        EXPECT_EQ(header, row.header);
        // A fresh definition holds Vhold 0 mV in the Constant protocol: valid.
        std::string message;
        // Run last on a device that no setter has touched, so it judges the defaults themselves.
        EXPECT_TRUE(d->checkProtocolValidity(message));
        EXPECT_EQ(message, "Valid protocol");
    }
}

// Has the signature that a step needs. The first number is unused, because slope parameter 0 is
// the only one.
ErrorCodes_t setSlope(MessageDispatcher &d, double, double mvPerMs) {
    return d.setProtocolSlope(0, {mvPerMs, milli, "V/ms"}, false);
}
// Being constexpr, it can be used in the constant case table. The last field is the slot for a
// free callback, which stays null because the function pointer does the work.
constexpr Step_t slopeStep(double mvPerMs) {
    return {&setSlope, 0, mvPerMs, nullptr};
}

// clang-format off
constexpr PlainCase_t commandCases[] = {
    // Vurkb: 3-bit range codes after the reset bit, 4-bit rate codes.
    {0, "range 3 writes code 7", {rangeStep(3, 0)}, Success, {{1, 0x7F, 0x2E}}},
    {0, "range 1 writes code 2", {rangeStep(1, 0)}, Success, {{1, 0x7F, 0x24}}},
    {0, "rate 4 (50 kHz) writes code 8", {rateStep(4)}, Success, {{2, 0x7F, 0x43}}},
    {0, "Vhold -2047 mV: magnitude and sign in 12 bits", {voltageStep(0, -2047)}, Success,
     {{7, 0x7F, 0x7F}, {8, 0x1F, 0x1F}}},
    {0, "Vamp 100 mV writes code 0", {voltageStep(3, 75), voltageStep(3, 100)}, Success, {{35, 0x03, 0}}},
    {0, "Vamp 75 mV writes code 3", {voltageStep(3, 75)}, Success, {{35, 0x03, 3}}},
    {0, "Vamp 60 mV rounds to 50 mV", {voltageStep(3, 60)}, Success, {{35, 0x03, 2}}},
    {0, "Vamp 10 mV clamps to 25 mV", {voltageStep(3, 10)}, Success, {{35, 0x03, 1}}},
    {0, "Slope 1 mV/ms writes 0", {slopeStep(1000), slopeStep(1)}, Success, {{37, 0x7F, 0}, {38, 0x07, 0}}},
    {0, "Slope 1000 mV/ms writes 999", {slopeStep(1000)}, Success, {{37, 0x7F, 0x67}, {38, 0x07, 0x07}}},
    // The 11-bit fields hold ±1023 mV: a larger Vstep is clamped, never
    // wrapped into the sign bit (1500 mV would reach the device as -476 mV).
    {0, "Vstep 1500 mV is sent as 1023 mV", {voltageStep(2, 1500)}, Success, {{15, 0x7F, 0x7F}, {16, 0x0F, 0x07}}},
    {0, "Vmax -1023 mV", {voltageStep(4, -1023)}, Success, {{39, 0x7F, 0x7F}, {40, 0x0F, 0x0F}}},
    {0, "Tstep -(2^27 - 1) ms", {timeStep(2, -134217727)}, Success,
     {{27, 0x7F, 0x7F}, {28, 0x7F, 0x7F}, {29, 0x7F, 0x7F}, {30, 0x7F, 0x7F}}},
    // VurkPlus Gen2: 16-bit two's complement voltages of 0.0625 mV.
    {7, "range 3 writes code 7", {rangeStep(3, 0)}, Success, {{12, 0x07, 7}}},
    {7, "range 1 writes code 2", {rangeStep(1, 0)}, Success, {{12, 0x07, 2}}},
    {7, "rate index 7 as is", {rateStep(7)}, Success, {{2, 0x0F, 7}}},
    {7, "Vhold -2000 mV is -32000", {voltageStep(0, -2000)}, Success,
     {{16, 0x7F, 0x00}, {17, 0x7F, 0x06}, {18, 0x03, 2}}},
    {7, "Vhold 2500 mV is clamped to 2000 mV", {voltageStep(0, 2500)}, Success,
     {{16, 0x7F, 0x00}, {17, 0x7F, 0x7A}, {18, 0x03, 1}}},
    {7, "Vamp 75 mV writes code 3", {voltageStep(3, 75)}, Success, {{51, 0x03, 3}}},
    {7, "Vamp 10 mV clamps to 25 mV", {voltageStep(3, 10)}, Success, {{51, 0x03, 1}}},
    {7, "Tstep -20 ms: magnitude and bit 27", {timeStep(2, -20)}, Success,
     {{39, 0x7F, 20}, {40, 0x7F, 0}, {41, 0x7F, 0}, {42, 0x7F, 0x40}}},
    {7, "voltage offset of channel 0 at bytes 53 to 55",
     {callStep([](MessageDispatcher &d) { return d.applyVoltageOffset(0, mV(1), false); })}, Success,
     {{53, 0x7F, 16}, {54, 0x7F, 0}, {55, 0x03, 0}}},
    // VurkLight legacy: a 10-bit Vhold, 11-bit voltages, an inverted filter bit.
    {8, "range 1 writes code 3", {rangeStep(1, 0)}, Success, {{1, 0x0E, 0x06}}},
    {8, "range 2 is refused", {rangeStep(2, 0)}, ErrorValueOutOfRange, {}},
    {8, "filter option 1 clears bit 4",
     {callStep([](MessageDispatcher &d) { return d.setVoltageStimulusLpf(1, false); })},
     Success, {{1, 0x10, 0x00}}},
    {8, "Vhold -500 mV: sign in bit 9", {voltageStep(0, -500)}, Success, {{5, 0x7F, 0x74}, {6, 0x07, 0x07}}},
    {8, "Vpulse -500 mV: sign in bit 10", {voltageStep(1, -500)}, Success, {{9, 0x7F, 0x74}, {10, 0x0F, 0x0B}}},
    {3, "Vhold 500 mV on the KT03c chip", {voltageStep(0, 500)}, Success, {{5, 0x7F, 0x74}, {6, 0x07, 0x03}}},
    // VurkPlus KT03f: 12-bit sign-and-magnitude voltages from bit 4.
    {6, "rate 4 writes code 8", {rateStep(4)}, Success, {{2, 0x78, 0x40}}},
    {5, "rate 6 writes code 10", {rateStep(6)}, Success, {{2, 0x78, 0x50}}},
    {1, "range 3 beside the reset bit", {rangeStep(3, 0)}, Success, {{1, 0x0F, 0x0E}}},
    {6, "Vhold -100 mV: magnitude and bit 11", {voltageStep(0, -100)}, Success,
     {{7, 0x70, 0x40}, {8, 0x7F, 0x0C}, {9, 0x03, 0x02}}},
    {6, "Vhold 100.4 mV writes 100", {voltageStep(0, 100.4)}, Success,
     {{7, 0x70, 0x40}, {8, 0x7F, 0x0C}, {9, 0x03, 0}}},
    // ±2047 mV is what 11 magnitude bits hold: the range's 2047.9375 mV
    // would round to 2048 and wrap to -0.
    {6, "Vstep 2047.9375 mV is sent as 2047 mV", {voltageStep(2, 2047.9375)}, Success,
     {{19, 0x70, 0x70}, {20, 0x7F, 0x7F}, {21, 0x03, 0x01}}},
    {2, "Vfinal -2047.9375 mV is sent as -2047 mV", {voltageStep(4, -2047.9375)}, Success,
     {{46, 0x70, 0x70}, {47, 0x7F, 0x7F}, {48, 0x03, 0x03}}},
    {6, "the switch on sets byte 3 bit 4",
     {callStep([](MessageDispatcher &d) { return d.setDeviceSwitch(0, true, false); })},
     Success, {{3, 0x30, 0x10}}},
    // VurkLight Gen2.
    {9, "range 1 writes code 3", {rangeStep(1, 0)}, Success, {{12, 0x07, 3}}},
    {15, "rate 7 writes 7", {rateStep(7)}, Success, {{2, 0x0F, 7}}},
    {9, "Vamp 75 mV sets both bits", {voltageStep(3, 75)}, Success, {{51, 0x03, 3}}},
    {15, "command filter option 1", {callStep([](MessageDispatcher &d) { return d.setVoltageStimulusLpf(1, false); })},
     Success, {{13, 0x01, 1}}},
    {9, "Vhold -500 mV is -8000", {voltageStep(0, -500)}, Success, {{16, 0x7F, 0x40}, {17, 0x7F, 0x41}, {18, 0x03, 3}}},
    // VurkULN Gen2.
    {13, "range 3 writes code 7", {rangeStep(3, 0)}, Success, {{12, 0x07, 7}}},
    {13, "range 1 writes code 2", {rangeStep(1, 0)}, Success, {{12, 0x07, 2}}},
    {13, "Vhold -700.0625 mV is clamped to -700 mV", {voltageStep(0, -700.0625)}, Success,
     {{16, 0x7F, 0x40}, {17, 0x7F, 0x28}, {18, 0x03, 3}}},
    {14, "10 Hz writes code 4295 from byte 67",
     {callStep([](MessageDispatcher &d) { return d.setProtocolFrequency(0, {10.0, none, "Hz"}, false); })}, Success,
     {{67, 0x7F, 0x47}, {68, 0x7F, 0x21}, {69, 0x7F, 0}}},
    {14, "Vsine -100 mV: 1600 and bit 15", {voltageStep(6, -100)}, Success,
     {{70, 0x7F, 0x40}, {71, 0x7F, 0x0C}, {72, 0x03, 2}}},
    {14, "Vsine 700 mV: 11200", {voltageStep(6, 700)}, Success, {{70, 0x7F, 0x40}, {71, 0x7F, 0x57}, {72, 0x03, 0}}},
    // VurkHc legacy.
    {10, "range 0 writes code 2", {rangeStep(2, 0), rangeStep(0, 0)}, Success, {{1, 0x0E, 0x04}}},
    {4, "Vhold 1900 mV is clamped to 1800 mV", {voltageStep(0, 1900)}, Success,
     {{7, 0x70, 0x00}, {8, 0x7F, 0x61}, {9, 0x03, 0x01}}},
    {0, "reference filter option 1",
     {callStep([](MessageDispatcher &d) { return d.setVoltageReferenceLpf(1, false); })},
     Success, {{6, 0x40, 0x40}}},
    {10, "a fourth range is refused", {rangeStep(3, 0)}, ErrorValueOutOfRange, {}},
    // VurkHC Gen2: a two-bit range index, six-bit rate codes under the template's bit 6.
    {11, "range 3 writes 3", {rangeStep(3, 0)}, Success, {{12, 0x03, 3}}},
    {11, "rate 4 (20 kHz) writes 0x14", {rateStep(4)}, Success, {{2, 0x7F, 0x54}}},
    {11, "rate 0 writes 0x20", {rateStep(7), rateStep(0)}, Success, {{2, 0x7F, 0x60}}},
    {11, "Vhold -1000 mV is -16000", {voltageStep(0, -1000)}, Success,
     {{16, 0x7F, 0x00}, {17, 0x7F, 0x03}, {18, 0x03, 3}}},
    {11, "reference filter option 1 sets byte 13 bit 0",
     {callStep([](MessageDispatcher &d) { return d.setVoltageReferenceLpf(1, false); })}, Success, {{13, 0x01, 1}}},
    {11, "reference filter option 2 is refused",
     {callStep([](MessageDispatcher &d) { return d.setVoltageReferenceLpf(2, false); })}, ErrorValueOutOfRange, {}},
    {11, "voltage offset of channel 0 at bytes 53 to 55",
     {callStep([](MessageDispatcher &d) { return d.applyVoltageOffset(0, mV(-1), false); })}, Success,
     {{53, 0x7F, 0x70}, {54, 0x7F, 0x7F}, {55, 0x03, 0x03}}},
    {11, "no zap", {callStep([](MessageDispatcher &d) { return d.zap(0, false); })}, ErrorFeatureNotImplemented, {}},
    {11, "no denoiser", {callStep([](MessageDispatcher &d) { return d.enableFrontEndResetDenoiser(true); })},
     ErrorFeatureNotImplemented, {}},
    // VurkULN V01: 12-bit sign-and-magnitude voltages from bit 4, oversampling in byte 4 bit 0.
    {12, "Vhold -700 mV is 0xABC", {voltageStep(0, -700)}, Success, {{7, 0x70, 0x40}, {8, 0x7F, 0x57}, {9, 0x03, 2}}},
    {12, "Vinit 700 mV at byte 46", {voltageStep(5, 700)}, Success,
     {{46, 0x70, 0x40}, {47, 0x7F, 0x57}, {48, 0x03, 0}}},
    {12, "ratio index 1 sets byte 4 bit 0",
     {callStep([](MessageDispatcher &d) { return d.setOversamplingRatio(1, false); })},
     Success, {{4, 0x01, 1}}},
    {12, "ratio index 2 is refused", {callStep([](MessageDispatcher &d) { return d.setOversamplingRatio(2, false); })},
     ErrorValueOutOfRange, {}},
    {12, "command filter option 0 sets bit 4",
     {callStep([](MessageDispatcher &d) { return d.setVoltageStimulusLpf(1, false); }),
            callStep([](MessageDispatcher &d) { return d.setVoltageStimulusLpf(0, false); })},
     Success, {{1, 0x10, 0x10}}},
    {12, "command filter option 1 clears bit 4",
     {callStep([](MessageDispatcher &d) { return d.setVoltageStimulusLpf(1, false); })}, Success, {{1, 0x10, 0}}},
    {12, "the only voltage range writes byte 1 bit 6",
     {callStep([](MessageDispatcher &d) { return d.setVoltageRange(0, false); })}, Success, {{1, 0x40, 0x40}}},
    {12, "range 3 writes code 7", {rangeStep(3, 0)}, Success, {{1, 0x0E, 0x0E}}},
    {12, "rate 6 writes code 10", {rateStep(6)}, Success, {{2, 0x78, 0x50}}},
    {12, "no voltage offset", {callStep([](MessageDispatcher &d) { return d.applyVoltageOffset(0, mV(1), false); })},
     ErrorFeatureNotImplemented, {}},
    // Quibn-based: offset-binary Vhold and Slope, four-bit channel masks.
    {55, "Vhold -511 mV is code 0", {voltageStep(0, -511)}, Success, {{7, 0x7F, 0}, {8, 0x0F, 0}}},
    {55, "Vhold 0 mV is code 511", {voltageStep(0, -511), voltageStep(0, 0)}, Success, {{7, 0x7F, 0x7F}, {8, 0x0F, 3}}},
    {55, "Vhold 511 mV is code 1022", {voltageStep(0, 511)}, Success, {{7, 0x7F, 0x7E}, {8, 0x0F, 7}}},
    {55, "Vpulse -1 mV is 0x401", {voltageStep(1, -1)}, Success, {{17, 0x7F, 1}, {18, 0x0F, 8}}},
    {55, "Slope 1000 mV/ms writes 999", {slopeStep(1000)}, Success, {{43, 0x7F, 0x67}, {44, 0x07, 0x07}}},
    {55, "Slope 1 mV/ms writes 0", {slopeStep(1000), slopeStep(1)}, Success, {{43, 0x7F, 0}, {44, 0x07, 0}}},
    {55, "offset -500 mV is 0x5F4 in bytes 9 and 10",
     {callStep([](MessageDispatcher &d) { return d.applyVoltageOffset(0, mV(-500), false); })}, Success,
     {{9, 0x7F, 0x74}, {10, 0x0F, 0x0B}}},
    {55, "command filter option 1 clears bit 4",
     {callStep([](MessageDispatcher &d) { return d.setVoltageStimulusLpf(0, false); }),
            callStep([](MessageDispatcher &d) { return d.setVoltageStimulusLpf(1, false); })},
     Success, {{1, 0x10, 0}}},
    {55, "range 1 writes code 2", {rangeStep(1, 0)}, Success, {{1, 0x0E, 0x04}}},
    {55, "zap on channel index 1 reaches every channel",
     {callStep([](MessageDispatcher &d) { return d.zap(1, false); })},
     Success, {{3, 0x01, 0x01}}},
    {55, "channel index 2 is refused",
     {callStep([](MessageDispatcher &d) { return d.zap(2, false); })}, ErrorValueOutOfRange,
     {}},
    {55, "no denoiser", {callStep([](MessageDispatcher &d) { return d.enableFrontEndResetDenoiser(true); })},
     ErrorFeatureNotImplemented, {}},
};
// clang-format on

TEST(OneChannelCommands, EachSettingWritesOnlyItsBits) {
    // A case holds a type code, a text, the settings to make, the code expected from them, and the
    // expected bytes as index, mask and value. Values are spread over bytes of seven bits, lowest
    // first. On type 7 a Vhold of 2500 mV is clamped to 2000, which is 32000 steps of 0.0625 mV:
    // 32000 % 128 = 0, then 250 % 128 = 122 (0x7A), then 1. On type 8 code 3 sits above bit 0, so
    // it reads 0x06 under the mask 0x0E.
    expectCommandCases(commandCases);
}

TEST(OneChannelCommands, ProtocolFieldsHoldTheirValuesAgainAfterAnInsertionPulse) {
    // The Vurkb's pulse fields share bits with Thold, Tstep and N; after the
    // pulse the message carries the protocol's own values again, so that the
    // next protocol message (an estimation restages only Vhold) sends them.
    std::unique_ptr<MessageDispatcher> d = build(0);
    // Three recognisable values in fields that the pulse overwrites, so a field left with the
    // pulse's code would decode to something else.
    ASSERT_EQ(d->setProtocolTime(0, ms(1234), false), Success);
    ASSERT_EQ(d->setProtocolTime(2, ms(-77), false), Success);
    ASSERT_EQ(d->setProtocolAdimensional(0, {9.0, none, ""}, false), Success);
    // Copied after the settings and before the pulse, as it is the state that the message has to
    // return to.
    const std::vector<uint8_t> before = d->getTxMessage();
    // Borrows the shared bits for the pulse's own voltage and duration.
    d->applyInsertionPulse(mV(-300), ms(15000));
    const std::vector<uint8_t> after = d->getTxMessage();
    const DeviceDefinition_t &v = d->definition();
    // Goes through all the protocol's coders and not just the three set above, so a further field
    // that shares bits with the pulse is covered too.
    for (const std::vector<DoubleCoder *> *coders :
         {&v.protocolVoltageCoders, &v.protocolTimeCoders, &v.protocolSlopeCoders, &v.protocolAdimensionalCoders}) {
        for (const DoubleCoder *coder : *coders) {
            // Decoded values are compared instead of raw bytes, because bits outside the protocol
            // fields may differ. The cast to int in the message makes the start bit print as a
            // number and not as a character.
            EXPECT_EQ(coder->decodeValue(after), coder->decodeValue(before))
                << "field at byte " << coder->getInitialByte() << " bit " << int(coder->getInitialBit());
        }
    }
    // The apply bit must be back at 0, or the next message would ask for the pulse again.
    EXPECT_EQ(v.insertionPulseApplyCoder->decodeValue(after), 0u);
}

// A range shown to the user must not exceed what the command field can carry. Otherwise a value
// that is accepted would be clamped on its way to the device.
TEST(OneChannelDefinitions, VoltageParametersOfferWhatTheirFieldsHold) {
    // Pool maxima and coder maxima of Vhold, Vpulse, Vstep, Vamp, Vfinal/Vmax,
    // Vinit/Vmin. Vurkb: 11-bit fields hold ±1023 mV, Vhold's 12 bits the
    // range; KT03f: 11 magnitude bits hold ±2047 mV, not the range's 2047.9375.
    const struct {
        int type;
        // In mV and in pool order. An 11-bit field with a sign bit leaves 10 bits of magnitude,
        // 2^10 - 1 = 1023, and 11 bits of magnitude give 2047. Vamp stops at 100 because its
        // two-bit field knows just 25, 50, 75 and 100 mV.
        std::vector<double> limits;
    } cases[] = {
        {0, {2047, 1023, 1023, 100, 1023, 1023}},
        {6, {2047, 2047, 2047, 100, 2047, 2047}},
        {5, {2047, 2047, 2047, 100, 2047, 2047}},
    };
    for (const auto &c : cases) {
        std::unique_ptr<MessageDispatcher> d = build(c.type);
        const DeviceDefinition_t &v = d->definition();
        // All six voltages must have a limit, so the names and coders below can be read by the
        // same index.
        ASSERT_EQ(v.protocolVoltageRanges.size(), c.limits.size()) << c.type;
        for (size_t i = 0; i < c.limits.size(); i++) {
            // The offered range and the coder are checked separately against the same number, so
            // neither can drift from the other.
            EXPECT_EQ(v.protocolVoltageRanges[i].max, c.limits[i]) << c.type << " " << v.protocolVoltagesNames[i];
            EXPECT_EQ(v.protocolVoltageCoders[i]->getMaxValue(), c.limits[i])
                << c.type << " " << v.protocolVoltagesNames[i];
        }
    }
}

// Separates classes that share a board layout but differ in a template byte or in the check range
// behind an identical message text.
TEST(OneChannelDefinitions, FreshCommandAndCheckRangeBeyondItsText) {
    // Template byte 1, and Vhold + Vpulse of 505 mV against the check range
    // (±511 mV on PCBV01, ±500 mV on PCBULNV067; both texts say 500).
    const struct {
        int type;
        uint8_t byte1;
        // Whether a sum of 505 mV is accepted: ±511, ±700 and ±2000 mV let it through, ±500 mV
        // does not.
        bool passes505;
    } cases[] = {{9, 0x04, true}, {15, 0x0C, false}, {7, 0x04, true}, {13, 0x0C, true}};
    for (const auto &c : cases) {
        std::unique_ptr<MessageDispatcher> d = build(c.type);
        // Asserted before the first bytes are read.
        ASSERT_GE(d->getTxMessage().size(), 3u);
        // The message starts with a byte whose top bit is set. The command cases expect values of
        // seven bits at most in the bytes they look at, so this bit marks the start.
        EXPECT_EQ(d->getTxMessage()[0], 0x80) << c.type;
        // Read before any setting is made, so it is the template's byte together with the default
        // settings.
        EXPECT_EQ(d->getTxMessage()[1], c.byte1) << c.type;
        std::string message;
        // Has to come first: it selects protocol 2, whose check adds Vpulse to Vhold, and the
        // voltage check below is made against it.
        ASSERT_EQ(d->checkSelectedProtocol(2, message), Success);
        // 405 mV and the default Vpulse of 100 mV make 505 mV. Vhold alone would pass on all four
        // classes, so just the sum can decide.
        d->checkProtocolVoltage(0, {405.0, milli, "V"}, message);
        // The verdict is read from the message, which is printed on failure to show which limit
        // was applied.
        EXPECT_EQ(message == "Valid protocol", c.passes505) << c.type << " " << message;
    }
}

// Checks that the extra protocol, its voltage and its frequency refer to each other by the right
// indices, and that the sibling class without Sine has none of them.
TEST(OneChannelDefinitions, SineProtocolAndItsFrequencyCheck) {
    std::unique_ptr<MessageDispatcher> d = build(14);
    const DeviceDefinition_t &v = d->definition();
    // The eight standard protocols and Sine, which therefore has index 8.
    ASSERT_EQ(v.protocolsNames.size(), 9u);
    EXPECT_EQ(v.protocolsNames[8], "Sine");
    EXPECT_EQ(v.protocolsImages[8], "sineWave001");
    // Vhold and Vsine; index 6 is valid because Vsine follows the six standard voltages in this
    // class's pool.
    EXPECT_EQ(v.protocolsAvailableVoltages[8], (std::vector<uint16_t>{0, 6}));
    EXPECT_EQ(v.protocolsAvailableFrequencies[8], std::vector<uint16_t>{0});
    EXPECT_EQ(v.protocolFrequenciesNames, std::vector<std::string>{"Frequency"});
    // This is what 21 bits in three bytes of seven can hold: 2097151 steps of about 0.00232831 Hz.
    // The same step turns 10 Hz into code 4295 in the command cases.
    EXPECT_DOUBLE_EQ(v.protocolFrequencyRanges[0].max, 4882.8101716935635);
    std::string message;
    // Selects Sine for the checks that follow; the frequency has no effect on the other protocols.
    ASSERT_EQ(d->checkSelectedProtocol(8, message), Success);
    // The limit itself is accepted, here given in kHz.
    EXPECT_EQ(d->checkProtocolFrequency(0, {4.5, kilo, "Hz"}, message), Success);
    // The pool reaches 4882.81 Hz; the check stops at 4.5 kHz and says so.
    EXPECT_EQ(d->checkProtocolFrequency(0, {4.6, kilo, "Hz"}, message), ErrorInvalidProtocolParameters);
    // The message gives the limit in Hz although the value was passed in kHz.
    EXPECT_EQ(message, "Frequency\nmust be within [0,4500]Hz");
    // Type 13 is the ULN board without Sine. It must keep eight protocols and an empty frequency
    // pool, so the addition stays confined to type 14.
    std::unique_ptr<MessageDispatcher> v06 = build(13);
    EXPECT_EQ(v06->definition().protocolsNames.size(), 8u);
    EXPECT_TRUE(v06->definition().protocolFrequenciesNames.empty());
}

// Follows the window through two settings on one device: first the rate, then the current range.
TEST(OneChannelDefinitions, DenoiserWindowsAndNoMeasuredOffset) {
    std::unique_ptr<MessageDispatcher> d = build(0);
    // The probe keeps a reference, so it must not outlive the device.
    const DispatcherProbe probe(*d);
    // Rate index 6 is 200 kHz, and the current range is still the default 0, which calls for the
    // long window.
    ASSERT_EQ(d->setSamplingRate(6, false), Success);
    EXPECT_EQ(probe.rawDataFilterLength(), 512u);
    EXPECT_DOUBLE_EQ(probe.rawDataFilterAlpha(), 2.0 / 258);
    // Changing just the range must recompute the window for the rate already set: 128 samples and
    // the smaller alpha.
    ASSERT_EQ(d->setCurrentRange(3, 0, false), Success);
    EXPECT_EQ(probe.rawDataFilterLength(), 128u);
    EXPECT_DOUBLE_EQ(probe.rawDataFilterAlpha(), 2.0 / 1026);
    std::vector<Measurement_t> offsets(1);
    // The query is refused even with a vector of the right size, as this class does not report a
    // measured offset.
    EXPECT_EQ(d->getVoltageOffsets(offsets), ErrorFeatureNotImplemented);
}

// Checks the values as the device applies them, through its own setters, where the other denoiser
// test calls the window function directly.
TEST(OneChannelDefinitions, EachClassSizesItsDenoiserWindow) {
    // A rate, an oversampling ratio and a current range: the window the class
    // gives, or none on the classes without the denoiser.
    const struct {
        int type;
        // All three are indices: on type 12 ratio index 1 means oversampling by 4 and index 0 no
        // oversampling. For instance, range 3 at 200 kHz has 128 samples, and 128 * 4 = 512, while
        // range 2 at 20 kHz has 2 * 4 = 8.
        uint16_t rate, ratio, range;
        uint32_t length;
        bool bypass;
    } cases[] = {
        {12, 6, 1, 0, 2048, false}, // 200 kHz x 4 on the lowest range: the full row
        {12, 6, 0, 0, 512, false},  {12, 6, 1, 3, 512, false}, {12, 3, 1, 3, 1, true},
        {12, 3, 1, 2, 8, false},    {11, 7, 0, 0, 1, true},    {55, 6, 0, 0, 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " rate " + std::to_string(c.rate) + " ratio " + std::to_string(c.ratio) +
                     " range " + std::to_string(c.range));
        // A new device per case, so no window or ratio is left over from the case before.
        std::unique_ptr<MessageDispatcher> d = build(c.type);
        const DispatcherProbe probe(*d);
        ASSERT_EQ(d->setSamplingRate(c.rate, false), Success);
        // Index 0 is the default and is not set, so the classes without oversampling are not asked
        // to set a ratio.
        if (c.ratio != 0) {
            ASSERT_EQ(d->setOversamplingRatio(c.ratio, false), Success);
        }
        // Set last, after the rate and the ratio, so the window must take all three into account
        // and not just the latest setting.
        ASSERT_EQ(d->setCurrentRange(c.range, 0, false), Success);
        EXPECT_EQ(probe.rawDataFilterLength(), c.length);
        // Types 11 and 55 have no denoiser and must stay at one sample and bypass, even at 200
        // kHz.
        EXPECT_EQ(probe.rawDataFilterBypass(), c.bypass);
    }
}

// The offset is a signed 16-bit word sent as two registers, in steps of 0.0625 mV. The bytes 0x10
// and 0x00 give 16 * 0.0625 = 1 mV, and 0x10 with 0xFF gives 0xFF10, which is -240 and so -15 mV.
TEST(OneChannelOverrides, MeasuredOffsetIsTheWholeInfoRegisterWord) {
    const struct {
        // In register order: the low byte has address 0, the high byte address 1.
        uint8_t low, high;
        double millivolts;
    } cases[] = {{0x10, 0x00, 1.0}, {0xFF, 0xFF, -0.0625}, {0x10, 0xFF, -15.0}, {0xF0, 0xFF, -1.0}};
    for (const auto &c : cases) {
        // Four classes that list measuredOffsets among their features.
        for (int type : {6, 7, 9, 15}) {
            SCOPED_TRACE(type);
            std::unique_ptr<MessageDispatcher> d = build(type);
            // The receive path needs an initialised device, and deinitialize() below is its
            // counterpart at the end of the round.
            ASSERT_EQ(d->initialize(), Success);
            const DispatcherProbe probe(*d);
            // One word per channel, voltage and current. Their values play no part here, as the
            // offset travels in the header.
            const std::vector<uint16_t> row = {0, 0};
            std::vector<Measurement_t> offsets(1);
            // Registers read 0 before the first packet.
            ASSERT_EQ(d->getVoltageOffsets(offsets), Success);
            EXPECT_EQ(offsets[0].value, 0.0);

            // A low byte alone publishes nothing: the word moves when its high byte arrives.
            std::vector<uint8_t> bytes = newPacket(0, c.low, row);
            // Addresses another register, so its value 0x55 must leave the offset word alone. The
            // same packet is sent again after the high byte.
            const std::vector<uint8_t> next = newPacket(5, 0x55, row);
            bytes.insert(bytes.end(), next.begin(), next.end());
            probe.receive(bytes);
            ASSERT_EQ(d->getVoltageOffsets(offsets), Success);
            // If a low byte counted at once, 0x10 would already read as 1 mV here.
            EXPECT_EQ(offsets[0].value, 0.0);

            // The high byte completes the word together with the low byte received in the round
            // before.
            bytes = newPacket(1, c.high, row);
            bytes.insert(bytes.end(), next.begin(), next.end());
            probe.receive(bytes);
            ASSERT_EQ(d->getVoltageOffsets(offsets), Success);
            // The sign shows that both bytes are read as one word: 0xFF and 0xFF must give -1
            // step, not 65535.
            EXPECT_DOUBLE_EQ(offsets[0].value, c.millivolts);
            EXPECT_EQ(offsets[0].prefix, milli);
            EXPECT_EQ(offsets[0].unit, "V");
            d->deinitialize();
        }
    }
}

// Follows a sample from the raw packet to millivolts. The zero code is 2048 on type 0 and 0x2000
// on types 3 and 8, and the steps are 1 mV and 0.0625 mV. So 4095 becomes 2047 counts and 2047 mV,
// and 0x2010 becomes 16 counts and 1 mV.
TEST(OneChannelOverrides, LegacyParserSubtractsTheVoltageZero) {
    const struct {
        int type;
        uint16_t word;
        // Signed counts after the zero is subtracted, as they are found in the parsed row.
        int16_t counts;
        double millivolts;
    } cases[] = {{0, 2048, 0, 0},   {0, 4095, 2047, 2047}, {0, 0, -2048, -2048},
                 {8, 0x2000, 0, 0}, {8, 0x2010, 16, 1},    {3, 0x1FF0, -16, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " word " + std::to_string(c.word));
        std::unique_ptr<MessageDispatcher> d = build(c.type);
        ASSERT_EQ(d->initialize(), Success);
        const DispatcherProbe probe(*d);
        // The voltage word comes first in the row and the current word second, so the voltage is
        // column 0 below.
        std::vector<uint8_t> bytes = legacyPacket({c.word, 0x8000});
        // Same contents as the first packet, so the first row has the expected value whichever
        // packet it came from.
        const std::vector<uint8_t> second = legacyPacket({c.word, 0x8000});
        bytes.insert(bytes.end(), second.begin(), second.end());
        probe.receive(bytes);
        const std::vector<std::vector<int16_t>> rows = parsedRows(*d);
        // An empty result would make the access to the first row invalid.
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0][0], c.counts);
        // Has to come before the conversion: the comparison below leaves no room for dither on the
        // value.
        d->fillDitherBuffer(true);
        double value = 0;
        // The cast keeps the bit pattern, so -16 is passed as 0xFFF0. The conversion must read it
        // as signed again to reach -1 mV.
        d->convertVoltageValue(static_cast<uint16_t>(rows[0][0]), value);
        EXPECT_DOUBLE_EQ(value, c.millivolts);
        // Ends the session begun by initialize() before the device is destroyed at the end of the
        // round.
        d->deinitialize();
    }
}

} // namespace
} // namespace onechanneldefinitions
} // namespace vx4test
