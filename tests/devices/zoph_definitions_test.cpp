// One expectation row per nanopore-reader class (identity, parent, type,
// frame and sizes, ranges with names and codes, rates and codes, oversampling
// ratios, filters, features, switches and numeric parameters, LEDs, reference
// ranges, catalogue, pools, header, template) and the golden command bytes of
// each class's edge cases.
#include "devicelib/messagedispatcherlegacyvexa3.h"
#include "devices/nanopore/messagedispatcher_fakezoph.h"
#include "devices/nanopore/messagedispatcher_zoph.h"
#include "devices/nanopore/messagedispatcher_zoph2channels.h"
#include "devices/nanopore/messagedispatcher_zophhc.h"
#include "devices/nanopore/messagedispatcher_zophkz.h"
#include "devices/nanopore/messagedispatcher_zophlegacy.h"
#include "tests/devices/classrows.h"
#include "tests/devices/commandcases.h"
#include "tests/devices/definitionview.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <set>
#include <typeindex>

namespace vx4test {
namespace zophdefinitions {
namespace {

// Indexes of the unit prefixes as the Measurement_t and RangedMeasurement_t values carry them;
// none (5) means unscaled. The tests compare the index itself, so 0.2 nano would not pass for 200
// pico.
constexpr int pico = 1, nano = 2, micro = 3, milli = 4, none = 5, kilo = 6;

// A number with its prefix but no unit. The filter checks add "Hz" themselves, so {180, kilo} in a
// filter list stands for 180 kHz, while {4, micro} in a current range list stands for 4 µA.
struct Value_t {
    double value;
    int prefix;
};

// The cast is made on a pointer, so a mismatch gives null instead of an exception. It holds for
// indirect descendants as well as for Parent itself. Each instantiation has the signature of the
// hasParent field, which lets a row store its address.
template <class Parent> bool derivesFrom(const MessageDispatcher &d) {
    return dynamic_cast<const Parent *>(&d) != nullptr;
}
// Directly on the base: neither on the legacy base nor on the reader (the
// reader itself is checked by its type).
bool onTheBase(const MessageDispatcher &d) {
    // typeid on a reference gives the dynamic type, so the reader passes by exact match while
    // classes derived from it fail. The high-current V01 and KT06g boards pass through the other
    // branch, as they don't derive from the reader at all.
    return !derivesFrom<MessageDispatcherLegacyVexa3>(d) &&
           (typeid(d) == typeid(MessageDispatcher_Zoph) || !derivesFrom<MessageDispatcher_Zoph>(d));
}

// The expected values in the form the tests compare, with owning containers. zophRows() fills it
// by position from PlainRow_t, so the two structs must keep the same fields in the same order.
struct ZophRow_t {
    std::type_index type;
    bool (*hasParent)(const MessageDispatcher &);
    // Needs at least one entry: EachClassMatchesItsRow builds its device from the first code.
    std::vector<int> typeCodes;
    // May be empty, as in the row of the high-current demonstration device.
    std::vector<DeviceTuple_t> identities;
    // Also settles the expected voltage zero: 0x8000 with the legacy frame, -1 without it.
    bool legacyFrame;
    uint32_t packetBytes;
    uint32_t infoRegisters;
    // Must cover the last byte a command can write. Type 59 has 52 bytes because its reference
    // field fills bytes 49 to 51; type 67 has 62 because its duty cycle fills bytes 60 and 61.
    uint16_t messageBytes;
    uint16_t currentChannels;
    std::vector<Value_t> currentRanges;
    // One range index per current channel. {0, 3} on type 62 means that channel 0 starts at 200 pA
    // and channel 1 at 200 nA.
    std::vector<uint16_t> defaultRanges;
    // Fields are not channels: types 61 and 63 have two channels but one list. Type 62 has a
    // second list, whose codes go to byte 6 from bit 2 up: range 2 has code 6, and 6 << 2 is the
    // 0x18 of its command case.
    std::vector<std::vector<uint32_t>> rangeCodes; // per range field
    // Upper limits in mV. The lower limit is expected to be the same number negated, so it has no
    // field.
    std::vector<double> voltageRangeMax;
    // Can be longer than the list of ranges: types 59 and 63 have one voltage range and still
    // report two names.
    std::vector<std::string> voltageRangeNames;
    std::vector<double> nominalKHz;
    // Parallel to nominalKHz, one code per rate. Codes need not be consecutive: rate 6 of the
    // reader has code 10, sent as 10 << 3 = 0x50 in byte 2. On type 30 a code is split: rate 5 has
    // code 69 = 64 + 5, so byte 2 gets 5 and bit 0 of byte 14 carries the 64.
    std::vector<uint32_t> rateCodes;
    std::vector<uint16_t> oversamplingRatios;
    // Empty when the class is expected to refuse the getter; the same holds for referenceLpf and
    // referenceRangeMax.
    std::vector<Value_t> stimulusLpf;
    std::vector<Value_t> referenceLpf;
    // A set, so the order in which a device or a row lists its features plays no part in the
    // comparison.
    std::set<std::string> features;
    std::vector<std::string> switches;
    // Names of the device's numeric parameters; type 67 has the one entry, "Duty cycle", in place
    // of the switch and the frequency of the other two-channel rows.
    std::vector<std::string> numericParameters;
    std::vector<uint32_t> leds;
    std::vector<double> referenceRangeMax;
    std::vector<std::string> catalogue; // the names beyond the standard eight
    std::vector<std::string> voltagePool;
    std::vector<std::string> timePool;
    std::vector<std::string> slopePool;
    std::vector<std::string> frequencyPool;
    std::string model;
    // Whether the data header has the line about oversampling. It is false on the high-current
    // rows, whose ratio list is just {1}.
    bool oversamplingLine;
    uint32_t denoiserBuffer; // 1 without the denoiser
    // The first bytes of the command template. The test takes the compared length from this list,
    // so a row may give fewer bytes than another, up to seven.
    std::vector<uint8_t> templateStart;
};

// The rows are plain data (numbers, texts, lists in static arrays) that
// zophRows() turns into ZophRow_t once, in a loop: written as ZophRow_t in
// braces, every vector, set and string of every row would be a temporary of
// one huge function, slow to compile under the sanitizers.
// A feature set and the features a row adds to it.
struct Features_t {
    // A shared list, so that rows of one family don't repeat it.
    List_t<const char *> base;
    // What a row has beyond its family: type 59 adds "voltageReference" to the seven reader
    // features, type 62 adds "autoRange" to the two-channel ones.
    List_t<const char *> more;
};

// Holds lists and pointers to static data, which is what allows plainRows to be constexpr. A new
// expectation needs a field here, the same field at the same place in ZophRow_t, a line in the
// copy in zophRows() and a value in the rows.
struct PlainRow_t {
    // A pointer because typeid yields an object that lives for the whole program and a type_index
    // is not needed until the rows are built.
    const std::type_info *type;
    bool (*hasParent)(const MessageDispatcher &);
    List_t<int> typeCodes;
    List_t<DeviceTuple_t> identities;
    bool legacyFrame;
    uint32_t packetBytes;
    uint32_t infoRegisters;
    uint16_t messageBytes;
    uint16_t currentChannels;
    List_t<Value_t> currentRanges;
    List_t<uint16_t> defaultRanges;
    // A list of lists, which zophRows() unpacks in a loop of its own, unlike the flat lists that
    // go straight through vectorOf.
    List_t<List_t<uint32_t>> rangeCodes;
    List_t<double> voltageRangeMax;
    List_t<const char *> voltageRangeNames;
    List_t<double> nominalKHz;
    List_t<uint32_t> rateCodes;
    List_t<uint16_t> oversamplingRatios;
    List_t<Value_t> stimulusLpf;
    List_t<Value_t> referenceLpf;
    Features_t features;
    List_t<const char *> switches;
    List_t<const char *> numericParameters;
    List_t<uint32_t> leds;
    List_t<double> referenceRangeMax;
    List_t<const char *> catalogue;
    List_t<const char *> voltagePool;
    List_t<const char *> timePool;
    List_t<const char *> slopePool;
    List_t<const char *> frequencyPool;
    const char *model;
    bool oversamplingLine;
    uint32_t denoiserBuffer;
    List_t<uint8_t> templateStart;
};

// Four decades from 200 pA to 200 nA. The position in this list is the index that
// setCurrentRange() and the rangeStep cases use.
constexpr List_t<Value_t> decadeRanges = {{200, pico}, {2, nano}, {20, nano}, {200, nano}};
// 200 nA and 4 µA. Types 28 and 29 code them as {1, 0}, so choosing index 1 clears the bit instead
// of setting it.
constexpr List_t<Value_t> highCurrentRanges = {{200, nano}, {4, micro}};
// Code per range index, not contiguous. Index 3 has code 7, which sits from bit 1 of byte 1 up: 7
// << 1 = 0x0E, the value its command case expects.
constexpr List_t<uint32_t> decadeCodes = {0, 2, 3, 7};
// In kHz, in the order of the rate indexes; sevenRateCodes must stay the same length.
constexpr List_t<double> sevenNominal = {1.25, 5, 10, 20, 50, 100, 200};
// The jump from 3 to 8 lies between 20 and 50 kHz. The reader's demonstration device keeps just
// the four codes before it.
constexpr List_t<uint32_t> sevenRateCodes = {0, 1, 2, 3, 8, 9, 10};
// Shared by all rows, including those with a single voltage range.
constexpr List_t<const char *> lowNoise = {"Ultra Low Noise", "Low Noise"};
constexpr List_t<Value_t> stimulusOptions = {{1, kilo}, {10, kilo}};
// 3 Hz and 180 kHz; the prefix matters here, as the two entries don't share one.
constexpr List_t<Value_t> referenceOptions = {{3, none}, {180, kilo}};
// The order gives the index for voltageStep and the setters: Vamp is 3, Vfinal 4, Vinit 5. Type 25
// has Vmax and Vmin at places 4 and 5 and therefore spells out its own list.
constexpr List_t<const char *> rampVoltages = {"Vhold", "Vpulse", "Vstep", "Vamp", "Vfinal", "Vinit"};
// Tramp at 3 pushes TPeriod to 4. Type 25 has a slope and no Tramp, so TPeriod is 3 there, while
// its command case expects the same bytes 37 and 38 as type 26.
constexpr List_t<const char *> rampTimes = {"Thold", "Tpulse", "Tstep", "Tramp", "TPeriod"};
// No voltage reference in this list, which agrees with the command cases where types 27 and 60
// answer ErrorFeatureNotImplemented.
constexpr List_t<const char *> readerFeatures = {"compensation", "zap",      "insertionPulse", "stimulusLpf",
                                                 "referenceLpf", "denoiser", "oversampling"};
// Lacks "referenceLpf", in line with the empty reference filter lists of the two-channel rows. It
// has "voltageReference", so those rows need a reference range too, 1800 mV.
constexpr List_t<const char *> twoChannelFeatures = {"stimulus",       "compensation",  "zap",
                                                     "insertionPulse", "stimulusLpf",   "denoiser",
                                                     "oversampling",   "voltageOffset", "voltageReference"};
// Without "oversampling" and "denoiser" here, the rows that use this list must also have the ratio
// list {1}, no oversampling line and a buffer of 1.
constexpr List_t<const char *> highCurrentFeatures = {"compensation", "insertionPulse", "referenceLpf"};
// Shared by readers whose first seven template bytes are equal. Types 60 and 63 differ in some of
// them and write out their own list.
constexpr List_t<uint8_t> readerTemplate = {0x80, 0x20, 0x03, 0x00, 0x00, 0x00, 0x40};

// clang-format off
constexpr PlainRow_t plainRows[] = {
    {&typeid(MessageDispatcher_Zoph), &onTheBase, {27}, {{8, 2, 129}},
     false, 70, 1, 49, 1, decadeRanges, {0}, {decadeCodes}, {700, 2000}, lowNoise,
     sevenNominal, sevenRateCodes, {1, 4}, stimulusOptions, referenceOptions,
     {readerFeatures, {}}, {}, {}, {}, {},
     {}, rampVoltages, rampTimes, {}, {}, "Ostrevin Zoph", true, 2048, readerTemplate},
    {&typeid(MessageDispatcher_Zoph_Kz_V01), &derivesFrom<MessageDispatcher_Zoph>, {59}, {{254, 16, 129}},
     false, 70, 1, 52, 1, decadeRanges, {0}, {decadeCodes}, {700}, lowNoise,
     sevenNominal, sevenRateCodes, {1, 4}, stimulusOptions, referenceOptions,
     {readerFeatures, {"voltageReference"}}, {}, {}, {255}, {1250},
     {}, rampVoltages, rampTimes, {}, {}, "Ostrevin Zoph", true, 2048, readerTemplate},
    {&typeid(MessageDispatcher_Zoph_Kz_V02), &derivesFrom<MessageDispatcher_Zoph>, {60}, {{254, 16, 130}},
     false, 70, 1, 49, 1, decadeRanges, {0}, {decadeCodes}, {700, 2000}, lowNoise,
     sevenNominal, sevenRateCodes, {1, 4}, stimulusOptions, referenceOptions,
     {readerFeatures, {}}, {}, {}, {255}, {},
     {}, rampVoltages, rampTimes, {}, {}, "Ostrevin Zoph", true, 2048,
     {0x80, 0x20, 0x03, 0x00, 0x00, 0x01, 0x40}},
    {&typeid(MessageDispatcher_Zoph_LegacyVexa3_V04), &derivesFrom<MessageDispatcherLegacyVexa3>, {26}, {{8, 2, 8}},
     true, 68, 1, 49, 1, decadeRanges, {0}, {decadeCodes}, {700, 2000}, lowNoise,
     sevenNominal, sevenRateCodes, {1, 4}, stimulusOptions, referenceOptions,
     {readerFeatures, {}}, {}, {}, {}, {},
     {}, rampVoltages, rampTimes, {}, {}, "Ostrevin Zoph", true, 2048, readerTemplate},
    {&typeid(MessageDispatcher_Zoph_LegacyVexa3_V03), &derivesFrom<MessageDispatcherLegacyVexa3>, {25}, {{8, 2, 4}},
     true, 68, 1, 47, 1, decadeRanges, {0}, {decadeCodes}, {700, 2000}, lowNoise,
     sevenNominal, sevenRateCodes, {1, 4}, stimulusOptions, referenceOptions,
     {readerFeatures, {}}, {}, {}, {}, {},
     {}, {"Vhold", "Vpulse", "Vstep", "Vamp", "Vmax", "Vmin"}, {"Thold", "Tpulse", "Tstep", "TPeriod"}, {"Slope"}, {},
     "Ostrevin Zoph", true, 2048, readerTemplate},
    // Two channels on one range field; one voltage range with the reader's two names.
    {&typeid(MessageDispatcher_Zoph_2Channels_V01_vcm), &derivesFrom<MessageDispatcher_Zoph>, {63}, {{254, 17, 131}},
     false, 102, 1, 60, 2, decadeRanges, {0, 0}, {decadeCodes}, {500}, lowNoise,
     sevenNominal, sevenRateCodes, {1, 4}, stimulusOptions, {},
     {twoChannelFeatures, {}}, {"Differential current"}, {}, {}, {1800},
     {"Sinusoid"}, rampVoltages, rampTimes, {}, {"Frequency"}, "Ostrevin Zoph", true, 2048,
     {0x80, 0x00, 0x03, 0x00, 0x00, 0x30, 0x40}},
    {&typeid(MessageDispatcher_Zoph_2Channels_V01), &derivesFrom<MessageDispatcher_Zoph_2Channels_V01_vcm>, {61},
     {{254, 17, 129}},
     false, 102, 1, 60, 2, decadeRanges, {0, 0}, {decadeCodes}, {500}, lowNoise,
     sevenNominal, sevenRateCodes, {1, 4}, stimulusOptions, {},
     {twoChannelFeatures, {}}, {"Differential current"}, {}, {}, {1800},
     {"Sinusoid"}, rampVoltages, rampTimes, {}, {"Frequency"}, "Ostrevin Zoph", true, 2048, readerTemplate},
    {&typeid(MessageDispatcher_Zoph_2Channels_V02), &derivesFrom<MessageDispatcher_Zoph_2Channels_V01>, {62},
     {{254, 17, 130}},
     false, 102, 1, 60, 2, decadeRanges, {0, 3}, {decadeCodes, {0, 4, 6, 14}}, {500}, lowNoise,
     sevenNominal, sevenRateCodes, {1, 4}, stimulusOptions, {},
     {twoChannelFeatures, {"autoRange"}}, {"Differential current"}, {}, {}, {1800},
     {"Sinusoid"}, rampVoltages, rampTimes, {}, {"Frequency"}, "Ostrevin Zoph", true, 2048, readerTemplate},
    {&typeid(MessageDispatcher_Zoph_2Channels_V03), &derivesFrom<MessageDispatcher_Zoph_2Channels_V02>, {67},
     {{254, 20, 129}},
     false, 102, 1, 62, 2, decadeRanges, {3, 0}, {decadeCodes, {0, 4, 6, 14}}, {500}, lowNoise,
     sevenNominal, sevenRateCodes, {1, 4}, stimulusOptions, {},
     {twoChannelFeatures, {"autoRange"}}, {}, {"Duty cycle"}, {}, {1800},
     {}, rampVoltages, rampTimes, {}, {}, "Ostrevin Zoph", true, 2048, readerTemplate},
    {&typeid(MessageDispatcher_Zoph_HC_V01), &onTheBase, {28}, {{8, 8, 129}},
     false, 70, 1, 49, 1, highCurrentRanges, {0}, {{1, 0}}, {700, 2000}, lowNoise,
     {1.5, 6.25, 12.5, 25, 50, 100}, {1, 5, 7, 9, 11, 12}, {1}, {}, referenceOptions,
     {highCurrentFeatures, {}}, {}, {}, {}, {},
     {}, rampVoltages, rampTimes, {}, {}, "Ostrevin Zoph HC", false, 1, {0x80, 0x42, 0x04, 0x00}},
    {&typeid(MessageDispatcher_Zoph_HC_V02), &derivesFrom<MessageDispatcher_Zoph_HC_V01>, {29}, {{8, 8, 130}},
     false, 70, 1, 49, 1, highCurrentRanges, {0}, {{1, 0}}, {700, 2000}, lowNoise,
     {1.5, 6.25, 12.5, 25, 50, 100, 200}, {1, 5, 7, 9, 11, 12, 14}, {1}, {}, referenceOptions,
     {highCurrentFeatures, {}}, {}, {}, {}, {},
     {}, rampVoltages, rampTimes, {}, {}, "Ostrevin Zoph HC", false, 1, {0x80, 0x42, 0x04, 0x00}},
    // The KT06g board: eight rates coded over three fields, the offset read back.
    {&typeid(MessageDispatcher_Zoph_HC_KT06g_PCBV01_FWV01), &onTheBase, {30}, {{8, 12, 1}},
     false, 70, 2, 67, 1, highCurrentRanges, {0}, {{}}, {700, 2000}, lowNoise,
     {1.25, 2.5, 5, 10, 20, 50, 100, 200}, {0, 1, 2, 3, 4, 69, 70, 71}, {1}, {}, referenceOptions,
     {highCurrentFeatures, {"voltageOffset", "measuredOffsets"}}, {}, {}, {}, {},
     {}, rampVoltages, rampTimes, {}, {}, "Ostrevin Zoph HC", false, 1, {0x80, 0x0C, 0x00}},
    // The demonstration devices: their model's tables with its first four
    // rates (and codes); the high-current one keeps its nominal rates.
    {&typeid(MessageDispatcher_fake_Zoph), &derivesFrom<MessageDispatcher_Zoph>, {71}, {{253, 3, 129}},
     false, 70, 1, 49, 1, decadeRanges, {0}, {decadeCodes}, {700, 2000}, lowNoise,
     {1.25, 5, 10, 20}, {0, 1, 2, 3}, {1, 4}, stimulusOptions, referenceOptions,
     {readerFeatures, {}}, {}, {}, {}, {},
     {}, rampVoltages, rampTimes, {}, {}, "Ostrevin Zoph", true, 2048, readerTemplate},
    {&typeid(MessageDispatcher_fake_Zoph_HC), &derivesFrom<MessageDispatcher_Zoph_HC_V02>, {72}, {},
     false, 70, 1, 49, 1, highCurrentRanges, {0}, {{1, 0}}, {700, 2000}, lowNoise,
     {1.5, 6.25, 12.5, 25}, {1, 5, 7, 9}, {1}, {}, referenceOptions,
     {highCurrentFeatures, {}}, {}, {}, {}, {},
     {}, rampVoltages, rampTimes, {}, {}, "Ostrevin Zoph HC", false, 1, {0x80, 0x42, 0x04, 0x00}},
};
// clang-format on

const std::vector<ZophRow_t> &zophRows() {
    // The lambda runs once, on the first call, and the static keeps the result for the rest of the
    // program. Callers get a reference to the same rows, so nothing may change them.
    static const std::vector<ZophRow_t> rows = [] {
        std::vector<ZophRow_t> built;
        for (const PlainRow_t &p : plainRows) {
            std::vector<std::vector<uint32_t>> rangeCodes;
            for (List_t<uint32_t> codes : p.rangeCodes) {
                // Keeps the nesting: one inner vector per range field, in field order, as the test
                // matches them to the coders by index.
                rangeCodes.push_back(vectorOf<uint32_t>(codes));
            }
            // Joins the family's list with the row's additions. A name present in both would
            // collapse into one entry.
            std::set<std::string> features(p.features.base.begin(), p.features.base.end());
            features.insert(p.features.more.begin(), p.features.more.end());
            // Filled purely by position. Neighbours of the same type, such as packetBytes and
            // infoRegisters or voltagePool and timePool, would still compile when swapped, and the
            // test would then compare the wrong fields.
            built.push_back({*p.type,
                             p.hasParent,
                             vectorOf<int>(p.typeCodes),
                             vectorOf<DeviceTuple_t>(p.identities),
                             p.legacyFrame,
                             p.packetBytes,
                             p.infoRegisters,
                             p.messageBytes,
                             p.currentChannels,
                             vectorOf<Value_t>(p.currentRanges),
                             vectorOf<uint16_t>(p.defaultRanges),
                             rangeCodes,
                             vectorOf<double>(p.voltageRangeMax),
                             vectorOf<std::string>(p.voltageRangeNames),
                             vectorOf<double>(p.nominalKHz),
                             vectorOf<uint32_t>(p.rateCodes),
                             vectorOf<uint16_t>(p.oversamplingRatios),
                             vectorOf<Value_t>(p.stimulusLpf),
                             vectorOf<Value_t>(p.referenceLpf),
                             features,
                             vectorOf<std::string>(p.switches),
                             vectorOf<std::string>(p.numericParameters),
                             vectorOf<uint32_t>(p.leds),
                             vectorOf<double>(p.referenceRangeMax),
                             vectorOf<std::string>(p.catalogue),
                             vectorOf<std::string>(p.voltagePool),
                             vectorOf<std::string>(p.timePool),
                             vectorOf<std::string>(p.slopePool),
                             vectorOf<std::string>(p.frequencyPool),
                             p.model,
                             p.oversamplingLine,
                             p.denoiserBuffer,
                             vectorOf<uint8_t>(p.templateStart)});
        }
        return built;
    }();
    return rows;
}

// Gives all devices of these tests the same serial text, so a case differs by its type code alone.
// The caller owns the result.
std::unique_ptr<MessageDispatcher> buildZoph(int typeCode) {
    return buildRegistered(typeCode, "ZOPH0001");
}

// Builds the full expected header text; the model and the oversampling line are the parts that
// vary between rows. The %...% markers stay as they are, because the test compares the template
// before any value is filled in.
std::string zophHeader(const std::string &model, bool oversamplingLine) {
    return "VXH Version: 2.0\n\n" + model +
           "\nChannels: 1\n\nData header file\n\nAmplifier Setup\nRange: "
           "%currentRange%\nSampling frequency (SR): "
           "%samplingRate%\nFinal Bandwidth: SR/2 (no filter)\n" +
           (oversamplingLine ? "Oversampling x%oversamplingRatio%: %oversamplingFlag%\n" : "") +
           "\nAcquisition start time: %dateHour%\n\nActive channels: "
           "%activeChannels%\n";
}

// Compares filter options with a row's values and expects the unit "Hz" for all of them. The
// length assertion comes first, since the loop indexes both lists; when it fails, it leaves this
// helper and not the calling test.
void expectZophOptions(const std::vector<Measurement_t> &options, const std::vector<Value_t> &expected) {
    ASSERT_EQ(options.size(), expected.size());
    for (size_t i = 0; i < options.size(); i++) {
        EXPECT_EQ(options[i].value, expected[i].value) << i;
        EXPECT_EQ(options[i].prefix, expected[i].prefix) << i;
        EXPECT_EQ(options[i].unit, "Hz") << i;
    }
}

// The identity tuples are left to this shared helper, as the test below doesn't read them. It gets
// the whole table and the serial text that buildZoph() uses too.
TEST(ZophDefinitions, IdentityTableRowsBuildTheirClass) {
    expectRowsBuildTheirClass(zophRows(), "ZOPH0001");
}

// Builds one device per row and compares what it reports, partly through its getters and partly
// through its definition. Plain expectations let a row go on and list several differences; the
// assertions guard later indexing or dereferencing and end the test for the remaining rows as
// well.
TEST(ZophDefinitions, EachClassMatchesItsRow) {
    for (const ZophRow_t &row : zophRows()) {
        SCOPED_TRACE(row.type.name());
        // Further codes in a row would not be built here.
        std::unique_ptr<MessageDispatcher> d = buildZoph(row.typeCodes[0]);
        ASSERT_NE(d, nullptr);
        // A reference into the device, valid as long as d lives, which is until the end of this
        // row.
        const DeviceDefinition_t &v = d->definition();
        // Calls the row's own predicate: onTheBase for the roots of the families, derivesFrom with
        // the nearest class for the others.
        EXPECT_TRUE(row.hasParent(*d));

        EXPECT_EQ(v.legacyFrame, row.legacyFrame);
        EXPECT_EQ(legacyVoltageZero(v), row.legacyFrame ? 0x8000 : -1);
        uint32_t voltage = 0, current = 0, gp = 0;
        d->getChannelsNumber(voltage, current, gp);
        // One voltage channel is expected on the two-channel rows as well; just the number of
        // current channels varies.
        EXPECT_EQ(voltage, 1u);
        EXPECT_EQ(current, row.currentChannels);
        EXPECT_EQ(gp, 0u);
        EXPECT_EQ(v.rxPacketBytes, row.packetBytes);
        EXPECT_EQ(v.infoRegistersNum, row.infoRegisters);
        EXPECT_EQ(v.txDataBytes, row.messageBytes);
        EXPECT_EQ(v.rxChannel, 'B');
        EXPECT_EQ(v.txChannel, 'B');
        // Has to stop the test on a short template, because the next check forms an iterator that
        // many bytes past begin().
        ASSERT_GE(v.txMessage.size(), row.templateStart.size());
        EXPECT_EQ(std::vector<uint8_t>(v.txMessage.begin(), v.txMessage.begin() + row.templateStart.size()),
                  row.templateStart);
        // Starts at 7 because the longest templateStart has seven bytes. From there on a template
        // is expected to be blank, so a default that slips into a later byte shows up here.
        for (size_t i = 7; i < v.txMessage.size(); i++) {
            EXPECT_EQ(v.txMessage[i], 0) << "template byte " << i;
        }

        std::vector<RangedMeasurement_t> ranges;
        std::vector<uint16_t> defaults;
        ASSERT_EQ(d->getCurrentRanges(ranges, defaults), Success);
        ASSERT_EQ(ranges.size(), row.currentRanges.size());
        for (size_t i = 0; i < ranges.size(); i++) {
            EXPECT_EQ(ranges[i].max, row.currentRanges[i].value) << i;
            EXPECT_EQ(ranges[i].prefix, row.currentRanges[i].prefix) << i;
            // The step is the range over the largest signed 16-bit value: about 0.0061 pA for 200
            // pA. The comparison is exact, so dividing by 32768 would fail.
            EXPECT_EQ(ranges[i].step, row.currentRanges[i].value / 32767.0) << i;
        }
        EXPECT_EQ(defaults, row.defaultRanges);
        // Counts range fields, so a two-channel device with a shared field must have one coder and
        // not two.
        ASSERT_EQ(v.currentRangeCoders.size(), row.rangeCodes.size());
        for (size_t i = 0; i < row.rangeCodes.size(); i++) {
            EXPECT_EQ(codesOf(v.currentRangeCoders[i]), row.rangeCodes[i]) << i;
        }

        std::vector<RangedMeasurement_t> voltageRanges;
        // A starting value that can't be right, so a getter that leaves the default untouched
        // fails the check for 0 below. rateDefault starts at 99 for the same reason.
        uint16_t voltageDefault = 9;
        std::vector<std::string> names;
        ASSERT_EQ(d->getVoltageRanges(voltageRanges, voltageDefault, names), Success);
        ASSERT_EQ(voltageRanges.size(), row.voltageRangeMax.size());
        EXPECT_EQ(voltageDefault, 0);
        for (size_t i = 0; i < voltageRanges.size(); i++) {
            EXPECT_EQ(voltageRanges[i].max, row.voltageRangeMax[i]) << i;
            EXPECT_EQ(voltageRanges[i].min, -row.voltageRangeMax[i]) << i;
            // The same step of 1/16 mV for all voltage ranges, so 1 mV is 16 steps. This is the
            // magnitude 16 that type 28 sends for a Vhold of -1 mV.
            EXPECT_EQ(voltageRanges[i].step, 0.0625) << i;
            EXPECT_EQ(voltageRanges[i].prefix, milli) << i;
        }
        // Compared outside the loop, because the number of names may differ from the number of
        // ranges.
        EXPECT_EQ(names, row.voltageRangeNames);

        std::vector<Measurement_t> rates;
        uint16_t rateDefault = 99;
        ASSERT_EQ(d->getSamplingRates(rates, rateDefault), Success);
        ASSERT_EQ(rates.size(), row.nominalKHz.size());
        for (size_t r = 0; r < rates.size(); r++) {
            EXPECT_EQ(rates[r].value, row.nominalKHz[r]) << r;
        }
        EXPECT_EQ(rateDefault, 0);
        EXPECT_EQ(codesOf(v.samplingRateCoder), row.rateCodes);
        EXPECT_EQ(v.oversamplingRatiosArray, row.oversamplingRatios);

        std::vector<Measurement_t> options;
        uint16_t optionDefault = 9;
        int16_t offset = 0;
        // Either outcome can be right, depending on the row: a getter that succeeds must return
        // exactly the row's options, and one that refuses is accepted when the row lists none. The
        // default and the offset are not compared.
        if (d->getVoltageStimulusLpfs(options, optionDefault, offset) == Success) {
            expectZophOptions(options, row.stimulusLpf);
        } else {
            EXPECT_TRUE(row.stimulusLpf.empty());
        }
        // The same rule for the second filter. options is used again, but it is read only after a
        // success.
        if (d->getVoltageReferenceLpfs(options, optionDefault, offset) == Success) {
            expectZophOptions(options, row.referenceLpf);
        } else {
            EXPECT_TRUE(row.referenceLpf.empty());
        }

        EXPECT_EQ(offeredFeatures(*d), row.features);
        std::vector<std::string> switches;
        std::vector<bool> switchDefaults;
        // The result code is not looked at. Both lists start empty, so a class without switches
        // passes as long as the call adds nothing.
        d->getDeviceSwitches(switches, switchDefaults);
        EXPECT_EQ(switches, row.switches);
        EXPECT_EQ(v.deviceNumericParametersNames, row.numericParameters);
        EXPECT_EQ(v.ledsColors, row.leds);
        // One coder per LED, which also holds for the rows without LEDs: both counts are zero.
        ASSERT_EQ(v.ledsCoders.size(), row.leds.size());
        std::vector<RangedMeasurement_t> referenceRanges;
        uint16_t referenceDefault = 9;
        if (d->getVoltageReferenceRanges(referenceRanges, referenceDefault) == Success) {
            ASSERT_EQ(referenceRanges.size(), row.referenceRangeMax.size());
            for (size_t i = 0; i < referenceRanges.size(); i++) {
                EXPECT_EQ(referenceRanges[i].max, row.referenceRangeMax[i]);
                EXPECT_EQ(referenceRanges[i].min, -row.referenceRangeMax[i]);
            }
        } else {
            EXPECT_TRUE(row.referenceRangeMax.empty());
        }

        // Guards the begin() + 8 below as well. The first eight names belong to the standard
        // catalogue and are merely counted here.
        ASSERT_EQ(v.protocolsNames.size(), 8u + row.catalogue.size());
        EXPECT_EQ(std::vector<std::string>(v.protocolsNames.begin() + 8, v.protocolsNames.end()), row.catalogue);
        EXPECT_EQ(v.defaultProtocol, 0);
        // The estimation protocols are expected at the same places, 1 and 2, for all rows.
        EXPECT_EQ(v.capacitanceEstimationProtocol, 1);
        EXPECT_EQ(v.resistanceEstimationProtocol, 2);
        EXPECT_EQ(v.protocolVoltagesNames, row.voltagePool);
        EXPECT_EQ(v.protocolTimesNames, row.timePool);
        EXPECT_EQ(v.protocolSlopesNames, row.slopePool);
        EXPECT_EQ(v.protocolFrequenciesNames, row.frequencyPool);
        EXPECT_EQ(v.rawDataFilterMaxLength, row.denoiserBuffer);

        std::string header;
        ASSERT_EQ(d->getDataHeaderTemplate(header), Success);
        // Compares the whole text, so a changed blank line or space in a template fails too.
        EXPECT_EQ(header, zophHeader(row.model, row.oversamplingLine));
    }
}

TEST(ZophDefinitions, PoolsAndCheckRangesFollowTheVoltageRanges) {
    // Reader parameters span ±2000 mV in 1 mV, high-current ones in 0.0625 mV,
    // two-channel ones ±500 mV; one check range per voltage range.
    struct Case_t {
        int type;
        // In mV and symmetric: the lower limit is expected at -poolLimit.
        double poolLimit;
        // In mV. At 0.0625 a limit of 2000 mV is 32000 steps; at 1 it is 2000 steps, which fit the
        // 11 magnitude bits of the reader's voltage fields.
        double poolStep;
        // Separate from the pool limit: type 59 takes parameters up to 2000 mV but has a single
        // check range of 700 mV.
        std::vector<double> checkLimits;
    };
    // A selection of type codes from the table above, not all of them.
    const std::vector<Case_t> cases = {
        {27, 2000, 1, {700, 2000}},
        {59, 2000, 1, {700}},
        {25, 2000, 1, {700, 2000}},
        {63, 500, 1, {500}},
        {67, 500, 1, {500}},
        {28, 2000, 0.0625, {700, 2000}},
        {30, 2000, 0.0625, {700, 2000}},
        {71, 2000, 1, {700, 2000}},
        {72, 2000, 0.0625, {700, 2000}},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.type);
        std::unique_ptr<MessageDispatcher> d = buildZoph(c.type);
        const DeviceDefinition_t &v = d->definition();
        // Index 3, Vamp, is left out because it doesn't follow the pool's span: the reader sends
        // it as a two-bit code, 0 for 100 mV and 3 for 75 mV, where the other voltages are sent as
        // numbers.
        for (uint16_t idx : {0, 1, 2, 4, 5}) {
            EXPECT_EQ(v.protocolVoltageRanges[idx].max, c.poolLimit) << idx;
            EXPECT_EQ(v.protocolVoltageRanges[idx].min, -c.poolLimit) << idx;
            EXPECT_EQ(v.protocolVoltageRanges[idx].step, c.poolStep) << idx;
        }
        // Must hold before the loop indexes the device's ranges by the length of the expected
        // list.
        ASSERT_EQ(v.protocolVoltageCheckRanges.size(), c.checkLimits.size());
        for (size_t i = 0; i < c.checkLimits.size(); i++) {
            EXPECT_EQ(v.protocolVoltageCheckRanges[i].max, c.checkLimits[i]);
        }
    }
}

// The unnamed second double is there to match the function type that a step stores; this setting
// has one argument.
ErrorCodes_t setReference(MessageDispatcher &d, double millivolts, double) {
    return d.setVoltageReference(mV(millivolts), false);
}
// Steps carry their arguments as double, so the index is converted back here. Small whole numbers
// survive the round trip exactly.
ErrorCodes_t setVoltageRange(MessageDispatcher &d, double idx, double) {
    return d.setVoltageRange(uint16_t(idx), false);
}
// Plain hertz on frequency index 0. On type 67, whose frequency pool is empty, this index is out
// of range, which one of the cases checks.
ErrorCodes_t setFrequency(MessageDispatcher &d, double hertz, double) {
    return d.setProtocolFrequency(0, {hertz, none, "Hz"}, false);
}
// The codes behind these steps differ by device. Type 59 sends 31200 + 16 * mV: 1250 mV gives
// 51200, and -2000 mV would give -800 and is clamped to 0. Type 63 runs the other way, 29600 - 16
// * mV, so 1800 mV gives 800 and -1800 mV gives 58400. Being constexpr, the helper can be used
// inside the constexpr case table.
constexpr Step_t referenceStep(double millivolts) {
    return {&setReference, millivolts, 0, nullptr};
}
// Takes the index as uint16_t, so a case can't pass a fraction or a negative index without a
// narrowing that shows at the call.
constexpr Step_t voltageRangeStep(uint16_t idx) {
    return {&setVoltageRange, double(idx), 0, nullptr};
}
// The case for 10 Hz expects code 4295 in two bytes of seven bits: 33 * 128 + 71. It sets 20 Hz
// first, so the 10 Hz step has a real change to write.
constexpr Step_t hertzStep(double value) {
    return {&setFrequency, value, 0, nullptr};
}

// clang-format off
constexpr PlainCase_t zophCommandCases[] = {
    // The reader: voltage range 0 writes 1, range 1 writes 0, at byte 1 bit 6.
    {27, "voltage range 1 clears byte 1 bit 6", {voltageRangeStep(1)}, Success, {{1, 0x40, 0}}},
    {27, "voltage range 0 sets byte 1 bit 6", {voltageRangeStep(0)}, Success, {{1, 0x40, 0x40}}},
    {27, "voltage range 2 is refused", {voltageRangeStep(2)}, ErrorValueOutOfRange, {}},
    {27, "range 3 writes code 7", {rangeStep(3, 0)}, Success, {{1, 0x0E, 0x0E}}},
    {27, "rate 6 writes code 10", {rateStep(6)}, Success, {{2, 0x78, 0x50}}},
    {27, "Vamp 100 mV writes code 0", {voltageStep(3, 75), voltageStep(3, 100)}, Success, {{37, 0x03, 0}}},
    {27, "Vamp 75 mV writes code 3", {voltageStep(3, 75)}, Success, {{37, 0x03, 3}}},
    {27, "Vhold -2000 mV: magnitude and bit 11", {voltageStep(0, -2000)}, Success,
     {{7, 0x70, 0x00}, {8, 0x7F, 0x7A}, {9, 0x03, 0x03}}},
    {27, "ratio 4 sets byte 4 bit 0", {callStep([](MessageDispatcher &d) { return d.setOversamplingRatio(1, false); })},
     Success, {{4, 0x01, 1}}},
    {27, "stimulus filter option 1 clears byte 1 bit 4",
     {callStep([](MessageDispatcher &d) { return d.setVoltageStimulusLpf(1, false); })}, Success, {{1, 0x10, 0}}},
    // The 28-bit Tstep and Tramp fields hold 27 magnitude bits.
    {27, "Tstep -2^27 ms is sent as -(2^27 - 1) ms", {timeStep(2, -134217728)}, Success,
     {{29, 0x7F, 0x7F}, {30, 0x7F, 0x7F}, {31, 0x7F, 0x7F}, {32, 0x7F, 0x7F}}},
    {27, "Tramp 2^28 - 1 ms is sent as 2^27 - 1 ms", {timeStep(3, 268435455)}, Success,
     {{39, 0x7F, 0x7F}, {40, 0x7F, 0x7F}, {41, 0x7F, 0x7F}, {42, 0x7F, 0x3F}}},
    {27, "no voltage reference", {referenceStep(0)}, ErrorFeatureNotImplemented, {}},
    // Kz V01: the reference field from byte 49, the LED on byte 1 bit 6.
    {59, "+1250 mV is code 51200", {referenceStep(1250)}, Success,
     {{49, 0x7F, 0x00}, {50, 0x7F, 0x10}, {51, 0x03, 0x03}}},
    {59, "-1250 mV is code 11200", {referenceStep(-1250)}, Success,
     {{49, 0x7F, 0x40}, {50, 0x7F, 0x57}, {51, 0x03, 0x00}}},
    {59, "-2000 mV clamps to code 0", {referenceStep(1250), referenceStep(-2000)}, Success,
     {{49, 0x7F, 0}, {50, 0x7F, 0}, {51, 0x03, 0}}},
    {59, "voltage range 1 is refused", {voltageRangeStep(1)}, ErrorValueOutOfRange, {}},
    {59, "voltage range 0 leaves the start byte", {voltageRangeStep(0)}, Success, {{0, 0xFF, 0x80}}},
    {59, "LED 1 is refused", {callStep([](MessageDispatcher &d) { return d.turnLedOn(1, true); })},
     ErrorValueOutOfRange, {}},
    {60, "no voltage reference", {referenceStep(0)}, ErrorFeatureNotImplemented, {}},
    // Legacy V03: the Slope at byte 39, Vmax and Vmin two bytes down.
    {25, "Slope 1000 mV/ms writes 1000",
     {callStep([](MessageDispatcher &d) { return d.setProtocolSlope(0, {1000.0, milli, "V/ms"}, false); })}, Success,
     {{39, 0x7F, 0x68}, {40, 0x07, 0x07}}},
    {25, "Vmax -1 mV at byte 41", {voltageStep(4, -1)}, Success, {{41, 0x70, 0x10}, {42, 0x7F, 0}, {43, 0x03, 0x02}}},
    {25, "Vmin 1 mV at byte 44", {voltageStep(5, 1)}, Success, {{44, 0x70, 0x10}, {45, 0x7F, 0}, {46, 0x03, 0}}},
    {25, "TPeriod is time 3", {timeStep(3, 5)}, Success, {{37, 0x7C, 0x14}, {38, 0x1F, 0}}},
    {26, "TPeriod is time 4", {timeStep(4, 5)}, Success, {{37, 0x7C, 0x14}, {38, 0x1F, 0}}},
    // Two-channel readers.
    {63, "+1800 mV is code 800 before any calibration", {referenceStep(1800)}, Success,
     {{51, 0x7F, 0x20}, {52, 0x7F, 0x06}, {53, 0x03, 0}}},
    {63, "-1800 mV is code 58400", {referenceStep(-1800)}, Success,
     {{51, 0x7F, 0x20}, {52, 0x7F, 0x48}, {53, 0x03, 3}}},
    {63, "10 Hz is code 4295", {hertzStep(20), hertzStep(10)}, Success, {{49, 0x7F, 71}, {50, 0x7F, 33}}},
    {63, "the switch on sets byte 1 bit 6",
     {callStep([](MessageDispatcher &d) { return d.setDeviceSwitch(0, true, false); })},
     Success, {{1, 0x40, 0x40}}},
    {63, "no numeric parameter",
     {callStep([](MessageDispatcher &d) { return d.setDeviceNumericParameter(0, 50.0, false); })},
     ErrorValueOutOfRange, {}},
    {61, "range 2 of channel 1 writes the shared field", {rangeStep(2, 1)}, Success, {{1, 0x0E, 0x06}}},
    {61, "zap of channel 1 sets byte 5 bit 3", {callStep([](MessageDispatcher &d) { return d.zap(1, false); })},
     Success,
     {{5, 0x0C, 0x08}}},
    {61, "every stimulus channel",
     {callStep([](MessageDispatcher &d) { return d.selectStimulusChannel(2, true, false); })},
     Success, {{6, 0x03, 0x03}}},
    {61, "compensation of channel 0",
     {callStep([](MessageDispatcher &d) { return d.digitalOffsetCompensation(0, true, false); })},
     Success, {{5, 0x03, 0x01}}},
    {61, "offset 500 mV of channel 1 at byte 57",
     {callStep([](MessageDispatcher &d) { return d.applyVoltageOffset(1, mV(500), false); })}, Success,
     {{57, 0x70, 0x40}, {58, 0x7F, 0x3E}, {59, 0x03, 0}}},
    {62, "range 2 of channel 1 sets byte 6 bits 3 and 4", {rangeStep(2, 1)}, Success, {{6, 0x3C, 0x18}}},
    {62, "range 3 of channel 1 sets byte 6 bits 3 to 5", {rangeStep(3, 1)}, Success, {{6, 0x3C, 0x38}}},
    {67, "range 3 of channel 1 on V03", {rangeStep(3, 1)}, Success, {{6, 0x3C, 0x38}}},
    {67, "duty cycle 50 % is code 500",
     {callStep([](MessageDispatcher &d) { return d.setDeviceNumericParameter(0, 50.0, false); })}, Success,
     {{60, 0x7F, 0x74}, {61, 0x07, 0x03}}},
    {67, "no switch", {callStep([](MessageDispatcher &d) { return d.setDeviceSwitch(0, true, false); })},
     ErrorValueOutOfRange,
     {}},
    {67, "no frequency", {hertzStep(10)}, ErrorValueOutOfRange, {}},
    // High-current boards.
    {28, "current range 1 clears byte 1 bit 1", {rangeStep(1, 0)}, Success, {{1, 0x02, 0}}},
    {28, "voltage range 1 clears byte 1 bit 6", {voltageRangeStep(1)}, Success, {{1, 0x40, 0}}},
    {28, "rate 6 is refused", {rateStep(6)}, ErrorValueOutOfRange, {}},
    {29, "rate 6 writes code 14", {rateStep(6)}, Success, {{2, 0x7C, 0x38}}},
    {28, "Vhold -1 mV: magnitude 16 and the sign bit", {voltageStep(0, -1)}, Success,
     {{7, 0x7F, 16}, {8, 0x7F, 0}, {9, 0x03, 0x02}}},
    {28, "no zap", {callStep([](MessageDispatcher &d) { return d.zap(0, false); })}, ErrorFeatureNotImplemented, {}},
    // KT06g: rates through three fields, two's complement voltages.
    {30, "rate 5 writes 5, 0 and 1", {rateStep(5)}, Success, {{2, 0x3F, 5}, {14, 0x01, 1}}},
    {30, "rate 4 clears byte 14 bit 0 again", {rateStep(5), rateStep(4)}, Success, {{2, 0x3F, 4}, {14, 0x01, 0}}},
    {30, "rate 7 writes 7, 0 and 1", {rateStep(7)}, Success, {{2, 0x3F, 7}, {14, 0x01, 1}}},
    {30, "Vhold -1 mV is 0xFFF0", {voltageStep(0, -1)}, Success,
     {{16, 0x7F, 0x70}, {17, 0x7F, 0x7F}, {18, 0x03, 0x03}}},
    {30, "Vinit at byte 25", {voltageStep(5, 1)}, Success, {{25, 0x7F, 16}, {26, 0x7F, 0}, {27, 0x03, 0}}},
    {30, "offset -1 mV at byte 53",
     {callStep([](MessageDispatcher &d) { return d.applyVoltageOffset(0, mV(-1), false); })},
     Success, {{53, 0x7F, 0x70}, {54, 0x7F, 0x7F}, {55, 0x03, 0x03}}},
    {30, "no oversampling: nothing is written",
     {callStep([](MessageDispatcher &d) { return d.setOversamplingRatio(0, false); })}, ErrorValueOutOfRange, {}},
    {30, "current range 1 sets byte 12 bit 0", {rangeStep(1, 0)}, Success, {{12, 0x01, 1}}},
};
// clang-format on

TEST(ZophCommands, EachSettingWritesOnlyItsBits) {
    // A case gives the type, a label, the steps, the expected result and the expected bits as
    // byte, mask and value. Vhold -2000 mV on type 27 shows the layout: the magnitude 2000 puts
    // its low 3 bits, 000, in byte 7 from bit 4 up, the next 7 bits, 0x7A, in byte 8, and its top
    // bit in byte 9, where the sign bit beside it makes 0x03. Refused steps list no bits.
    expectCommandCases(zophCommandCases);
}

// Sets a range on channel 1 and looks at what happens to channel 0, first in the selected indexes
// and then in the ranges used for conversion.
TEST(ZophCommands, OneRangeFieldSwitchesBothChannelsOfTheFirstTwoChannelBoards) {
    // V01_vcm and V01: the board applies the last code to both channels, so a
    // range set for one channel is the range of both; V02 keeps them apart.
    struct Case_t {
        int type;
        // The range index of channel 0, then of channel 1, after the call.
        std::vector<uint16_t> expected;
    };
    // Channel 1 of type 62 starts at range 3 already, as its defaultRanges say, so its row is
    // about channel 0 staying at 0. On types 61 and 63 both channels start at 0 and both must move
    // to 3.
    for (const Case_t &c : std::vector<Case_t>{{63, {3, 3}}, {61, {3, 3}}, {62, {0, 3}}}) {
        SCOPED_TRACE(c.type);
        std::unique_ptr<MessageDispatcher> d = buildZoph(c.type);
        // The range index comes first, then the channel: range 3 on channel 1.
        ASSERT_EQ(d->setCurrentRange(3, 1, false), Success);
        EXPECT_EQ(d->definition().selectedCurrentRangesIdx, c.expected);
        // The conversion follows: ±200 pA and ±200 nA differ in their prefix.
        const std::vector<RangedMeasurement_t> &selected = d->definition().selectedCurrentRanges;
        // Must stop the test before both elements are read.
        ASSERT_EQ(selected.size(), 2u);
        // Both sides are yes-or-no answers: the prefixes agree exactly when the expected indexes
        // do. For {3, 3} both are nano; for {0, 3} one is pico and the other nano. This would
        // catch indexes that change while the ranges behind them stay behind.
        EXPECT_EQ(selected[0].prefix == selected[1].prefix, c.expected[0] == c.expected[1]);
    }
}

} // namespace
} // namespace zophdefinitions
} // namespace vx4test
