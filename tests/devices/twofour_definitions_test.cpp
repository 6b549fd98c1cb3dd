// One expectation row per two- and four-channel device class: identity and
// type codes, channels, packet and command sizes, ranges with their steps and
// codes, rates and their codes, catalogue, feature answers, header template.
#include "devicelib/deviceidtable.h"
#include "devicelib/devicetyperegistry.h"
#include "devices/twofour/messagedispatcher_doskhc.h"
#include "devices/twofour/messagedispatcher_doskuln.h"
#include "devices/twofour/messagedispatcher_quibe.h"
#include "devices/twofour/messagedispatcher_quibetrigger.h"
#include "devices/twofour/messagedispatcher_quibn.h"
#include "devices/twofour/messagedispatcher_quibnlegacy.h"
#include "devices/twofour/messagedispatcher_quibnsineinputsync.h"
#include "devices/twofour/messagedispatcher_roriza01d.h"
#include "devices/twofour/messagedispatcher_vuzivi.h"
#include "devices/twofour/twofourdevices.h"
#include "tests/devices/definitionview.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <typeindex>

namespace vx4test {
namespace twofourdefinitions {
namespace {

// These are the prefix numbers that the measurements carry, so {200, nano} means 200 nA. The rates
// use a further value, 6, for kHz, which is checked as a literal.
constexpr int pico = 1, nano = 2, micro = 3, milli = 4;

// A row gives no step here because EachClassMatchesItsRow derives it as max / 32767, in the unit
// of the same prefix.
struct Range_t {
    double max;
    int prefix;
};

// Rows fill this struct by position, so the field order is part of the table. Neighbours of the
// same type, such as currentChannels and gpChannels, can be swapped without a compile error; a new
// field needs a value at the same place in each row.
struct ClassRow_t {
    std::type_index type;
    // Must hold at least one code. EachClassMatchesItsRow builds the device from the first one,
    // while the identity test builds one device per code.
    std::vector<int> typeCodes;
    // Each identity has to resolve to one of the row's type codes, but the table does not say
    // which one when a class has two.
    std::vector<DeviceTuple_t> identities;
    bool legacyFrame;
    uint16_t currentChannels;
    uint16_t gpChannels;
    // For the non-legacy boards this is 16 rows of 16-bit words plus 6 bytes: one voltage and four
    // currents give 16 * 5 * 2 + 6 = 166, two currents give 102, and the extra trigger word gives
    // 198. The legacy boards have 164, which is 4 bytes over the same 160.
    uint32_t packetBytes;
    uint32_t infoRegisters;
    uint16_t messageBytes;
    std::vector<Range_t> currentRanges;
    // Holds one index into currentRanges per current channel. The values are used as subscripts
    // without a bounds check, so keep them below the number of ranges.
    std::vector<uint16_t> defaultRanges;
    // Codes of channel 0's range field; whether one field serves every channel.
    std::vector<uint32_t> rangeCodes;
    // True when the definition has exactly one range coder, which then covers all the channels;
    // false expects some other number of coders.
    bool sharedRangeField;
    RangedMeasurement_t voltageRange;
    std::vector<double> nominalKHz;
    // Runs parallel to nominalKHz and must have the same length, since one loop index reads both.
    std::vector<double> realKHz;
    // An index into the rate lists, not a rate. For DoskHC_V01 with {50, 25, 12.5}, the value 1
    // selects 25 kHz.
    uint16_t defaultRate;
    std::vector<uint32_t> rateCodes;
    size_t protocols;
    // Compared as a whole set, so a feature the device offers beyond the row fails just like one
    // it lacks. The names "temperature" and "denoiser" also decide which temperature limits and
    // filter length the test expects.
    std::set<std::string> features;
    // An empty list means the switch query must answer ErrorFeatureNotImplemented, not Success
    // with no names.
    std::vector<std::string> switches;
    std::string model;
    // Counts the general-purpose channel too, so the trigger board has 5 here with four current
    // channels.
    int headerChannels;
    // Measured voltage offsets: value of one count in mV (0 when not offered).
    double offsetLsbMv;
    // The count that stands for 0 mV in a legacy voltage word, or -1 on boards that do not use the
    // legacy frame. Both legacy values equal 512 mV: 512 counts of 1 mV, and 0x2000 = 8192 counts
    // of 0.0625 mV.
    int legacyZero;
};

// The order is the range index the devices use, and the codes {0, 2, 3, 7} in the rows follow it:
// index 3, 200 nA, has code 7.
const std::vector<Range_t> quibRanges = {{200, pico}, {2, nano}, {20, nano}, {200, nano}};
// Has no 2.5 kHz entry, so a rate index means something else here than in eightNominal: index 1 is
// 5 kHz here and 2.5 kHz there.
const std::vector<double> sevenNominal = {1.25, 5, 10, 20, 50, 100, 200};
// Up to 20 kHz the real rate is the nominal one divided by 1.024, for example 5 / 1.024 =
// 4.8828125. From 50 kHz upward the two are equal. The decimals are exact in binary, which lets
// the test compare them with plain equality.
const std::vector<double> sevenReal = {1.220703125, 4.8828125, 9.765625, 19.53125, 50, 100, 200};
const std::vector<double> eightNominal = {1.25, 2.5, 5, 10, 20, 50, 100, 200};
const std::vector<double> eightReal = {1.220703125, 2.44140625, 4.8828125, 9.765625, 19.53125, 50, 100, 200};
// One code per entry of sevenNominal. The jump from 3 to 8 falls at 50 kHz, the same place where
// the real rates start to match the nominal ones.
const std::vector<uint32_t> quibRateCodes = {0, 1, 2, 3, 8, 9, 10};
const std::set<std::string> doskFeatures = {"stimulus",       "compensation", "channelOn", "voltageOffset",
                                            "insertionPulse", "stimulusLpf",  "autoRange"};
// The base set for the Quib family and Doskuln, which the rows extend through plus. Adding a name
// here changes the expectation of each row built from it.
const std::set<std::string> quibFeatures = {"stimulus",      "compensation",   "zap",         "channelOn",
                                            "voltageOffset", "insertionPulse", "stimulusLpf", "denoiser"};
const std::set<std::string> vuziviFeatures = {"stimulus",    "compensation", "voltageOffset",    "insertionPulse",
                                              "stimulusLpf", "referenceLpf", "voltageReference", "autoRange"};

// Takes the base set by value, so the shared constant stays as it was and the enlarged copy is
// returned. A name already in the set is simply kept once.
std::set<std::string> plus(std::set<std::string> set, std::initializer_list<std::string> more) {
    set.insert(more);
    return set;
}

// The table is a function-local static: it is built on the first call, and later calls return a
// reference to the same rows. The reference therefore stays valid for the whole test run.
const std::vector<ClassRow_t> &classRows() {
    // The step is 1100 / 32768 mV, so the full count span reaches about 1100 mV although the range
    // itself ends at 500 mV. RangeStepsAndVoltageResolution checks this from the conversion side.
    const RangedMeasurement_t mv500dosk(-500, 500, 0.0335693359375, milli, "V");
    const RangedMeasurement_t mv511fine(-511, 511, 0.0625, milli, "V");
    const RangedMeasurement_t mv511eighth(-511, 511, 0.125, milli, "V");
    const std::vector<Range_t> doskRanges = {{200, nano}, {4, micro}};
    const std::vector<Range_t> vuziviRanges = {{1, nano}, {10, nano}, {100, nano}};
    // The Roriza01d_V01 row defaults to index 2 of this list, 10 nA. Its codes {4, 2, 0, 1} do not
    // rise with the range, so the order must be kept when either list is edited.
    const std::vector<Range_t> rorizaRanges = {{312.5, pico}, {1.25, nano}, {10, nano}, {100, nano}};
    // One code per entry of eightNominal: 48 to 52 for 1.25 to 20 kHz, then 8, 9 and 10 for 50,
    // 100 and 200 kHz, the same three that the Quib boards use.
    const std::vector<uint32_t> vuziviRateCodes = {48, 49, 50, 51, 52, 8, 9, 10};
    const std::vector<uint32_t> rorizaRateCodes = {16, 17, 18, 19, 20, 8, 9, 10};
    const std::set<std::string> rorizaFeatures = {"stimulus",       "compensation",  "zap",
                                                  "channelOn",      "voltageOffset", "measuredOffsets",
                                                  "insertionPulse", "stimulusLpf",   "temperature"};
    const std::set<std::string> quibnFeatures =
        plus(quibFeatures, {"compensationReset", "measuredOffsets", "temperature"});
    const std::vector<std::string> trigger = {"Trigger selection"};
    // About 0.0978 mV per count. The 100.0 keeps the division in floating point; with two integers
    // it would give 0, which the rows use for "not offered".
    const double lsb = 100.0 / 1023;
    // clang-format off
    static const std::vector<ClassRow_t> rows = {
        // type, type codes, identities,
        // legacy, current and gp channels, packet bytes, info registers, message bytes,
        // current ranges, defaults, range codes, shared field, voltage range,
        // nominal and real rates, default rate, rate codes,
        // protocols, features, switches, header model and channels, offset LSB, legacy zero
        {typeid(MessageDispatcher_DoskHC_V00), {56}, {{254, 14, 1}, {254, 14, 129}},
         false, 2, 0, 102, 1, 51,
         doskRanges, {0, 1}, {1, 0}, false, mv500dosk,
         {62.5, 250}, {62.5, 250}, 1, {17, 8},
         8, doskFeatures, {}, "Ostrevin DoskHC", 2, 0, -1},
        {typeid(MessageDispatcher_DoskHC_V01), {46, 57}, {{11, 1, 130}, {12, 1, 130}, {254, 15, 1}, {254, 15, 129}},
         false, 2, 0, 102, 1, 51,
         doskRanges, {0, 1}, {1, 0}, false, mv500dosk,
         {50, 25, 12.5}, {48.828125, 24.4140625, 12.20703125}, 1, {1, 9, 17},
         8, doskFeatures, {}, "Ostrevin DoskHC", 2, 0, -1},
        {typeid(MessageDispatcher_DoskHC_V02), {47, 58}, {{12, 1, 131}, {12, 2, 1}, {254, 15, 131}},
         false, 2, 0, 102, 1, 51,
         doskRanges, {0, 0}, {1, 0}, false, mv500dosk,
         {12.5, 25, 50, 100, 200}, {12.20703125, 24.4140625, 48.828125, 97.65625, 195.3125}, 1, {5, 11, 17, 24, 32},
         8, doskFeatures, {}, "Ostrevin DoskHC", 2, 0, -1},
        {typeid(MessageDispatcher_Doskuln_V01), {69}, {{254, 24, 129}},
         false, 2, 0, 102, 4, 47,
         quibRanges, {0, 0}, {0, 2, 3, 7}, true, {-700, 700, 0.0625, milli, "V"},
         sevenNominal, sevenReal, 0, quibRateCodes,
         8, plus(quibFeatures, {"compensationReset", "measuredOffsets"}), trigger, "Ostrevin Dosk-ULN", 2, lsb, -1},
        {typeid(MessageDispatcher_Vuzivi_debug), {31}, {{8, 10, 130}, {8, 10, 131}, {8, 10, 132}},
         false, 4, 0, 166, 1, 54,
         vuziviRanges, {1, 0, 1, 0}, {0, 0, 1}, false, mv511eighth,
         eightNominal, eightReal, 0, vuziviRateCodes,
         8, vuziviFeatures, {}, "Ostrevin Zoph QC01a", 4, 0, -1},
        {typeid(MessageDispatcher_Vuzivi_debug_interval_vcm), {32}, {{8, 11, 130}, {8, 11, 131}, {8, 11, 132}},
         false, 4, 0, 166, 1, 54,
         vuziviRanges, {1, 0, 1, 0}, {0, 0, 1}, false, mv511eighth,
         eightNominal, eightReal, 0, vuziviRateCodes,
         8, vuziviFeatures, {}, "Ostrevin Zoph QC01a", 4, 0, -1},
        {typeid(MessageDispatcher_Quibe_V01), {38}, {{4, 8, 129}},
         false, 4, 0, 166, 8, 51,
         quibRanges, {0, 0, 0, 0}, {0, 2, 3, 7}, true, mv511fine,
         sevenNominal, sevenReal, 0, quibRateCodes,
         8, plus(quibFeatures, {"measuredOffsets"}), {}, "Ostrevin Quib", 4, lsb, -1},
        {typeid(MessageDispatcher_Quibe_Kt03c_LegacyVexa3_V05), {35}, {{4, 8, 15}},
         true, 4, 0, 164, 1, 51,
         quibRanges, {0, 0, 0, 0}, {0, 2, 3, 7}, true, mv511fine,
         sevenNominal, sevenReal, 0, quibRateCodes,
         8, quibFeatures, {}, "Ostrevin Quib", 4, 0, 0x2000},
        {typeid(MessageDispatcher_Quibe_trigger_V01), {68}, {{254, 22, 129}, {254, 22, 130}},
         false, 4, 1, 198, 8, 61,
         quibRanges, {0, 0, 0, 0}, {0, 2, 3, 7}, true, mv511fine,
         sevenNominal, sevenReal, 0, quibRateCodes,
         8, plus(quibFeatures, {"measuredOffsets", "ttl"}), {}, "Ostrevin Quib", 5, lsb, -1},
        {typeid(MessageDispatcher_Roriza01d_V01), {39}, {{4, 9, 129}, {4, 10, 129}},
         false, 4, 0, 166, 8, 56,
         rorizaRanges, {2, 2, 2, 2}, {4, 2, 0, 1}, true, mv511eighth,
         eightNominal, eightReal, 0, rorizaRateCodes,
         8, rorizaFeatures, trigger, "Ostrevin Quib", 4, 0.125, -1},
        {typeid(MessageDispatcher_Roriza01d_V02), {40}, {{4, 9, 130}, {4, 10, 130}},
         false, 4, 0, 166, 8, 56,
         {{5, nano}}, {0, 0, 0, 0}, {2}, true, mv511eighth,
         eightNominal, eightReal, 0, rorizaRateCodes,
         8, rorizaFeatures, trigger, "Ostrevin Quib", 4, 0.125, -1},
        {typeid(MessageDispatcher_Quibn_Kt03c_LegacyVexa3_V04), {33}, {{4, 3, 10}, {4, 3, 11}},
         true, 4, 0, 164, 1, 49,
         quibRanges, {0, 0, 0, 0}, {0, 2, 3, 7}, true, {-511, 511, 1, milli, "V"},
         sevenNominal, sevenReal, 0, quibRateCodes,
         8, {"stimulus", "compensation", "zap", "channelOn", "voltageOffset", "insertionPulse", "stimulusLpf",
             "temperature"}, trigger, "Ostrevin Quib", 4, 0, 512},
        {typeid(MessageDispatcher_Quibn_Kt03c_LegacyVexa3_V05), {34}, {{4, 3, 15}},
         true, 4, 0, 164, 1, 51,
         quibRanges, {0, 0, 0, 0}, {0, 2, 3, 7}, true, mv511fine,
         sevenNominal, sevenReal, 0, quibRateCodes,
         8, plus(quibFeatures, {"compensationReset", "temperature"}), trigger, "Ostrevin Quib", 4, 0, 0x2000},
        {typeid(MessageDispatcher_Quibn_V01), {36}, {{4, 3, 129}},
         false, 4, 0, 166, 8, 51,
         quibRanges, {0, 0, 0, 0}, {0, 2, 3, 7}, true, mv511fine,
         sevenNominal, sevenReal, 0, quibRateCodes,
         8, quibnFeatures, trigger, "Ostrevin Quib", 4, lsb, -1},
        {typeid(MessageDispatcher_Quibn_FWV01), {37}, {{4, 3, 1}},
         false, 4, 0, 166, 8, 51,
         quibRanges, {0, 0, 0, 0}, {0, 2, 3, 7}, true, mv511fine,
         sevenNominal, sevenReal, 0, quibRateCodes,
         8, plus(quibnFeatures, {"autostop"}), trigger, "Ostrevin Quib", 4, lsb, -1},
        {typeid(MessageDispatcher_Quibn_SineInputSync), {64}, {{254, 18, 1}},
         false, 4, 0, 166, 8, 55,
         quibRanges, {0, 0, 0, 0}, {0, 2, 3, 7}, true, mv511fine,
         sevenNominal, sevenReal, 0, quibRateCodes,
         16, plus(quibnFeatures, {"digitalTrigger", "sendsBeforeData", "syncReset"}), trigger, "Ostrevin Quib", 4,
         lsb, -1},
    };
    // clang-format on
    return rows;
}

// A fresh device of a type code, built by the registered constructor.
std::unique_ptr<MessageDispatcher> build(int typeCode) {
    // Registering on each build lets a test run alone or in any order, without relying on another
    // test having filled the registry.
    registerTwoFourDevices();
    DeviceConstructor_t construct = deviceConstructor(typeCode);
    // A code with no registered constructor yields a null pointer, so EachClassMatchesItsRow
    // asserts on the result before it uses the device.
    return std::unique_ptr<MessageDispatcher>(construct ? construct("ROW00001") : nullptr);
}

// The %...% fields are expected literally, because the template is compared before anything is
// filled in. The comparison covers the whole string, so blank lines and the final newline count as
// well.
std::string headerText(const std::string &model, int channels) {
    return "VXH Version: 2.0\n\n" + model + "\nChannels: " + std::to_string(channels) +
           "\n\nData header file\n\nAmplifier Setup\nRange: %currentRange%\nSampling frequency (SR): %samplingRate%\n"
           "Final Bandwidth: SR/2 (no filter)\n\nAcquisition start time: %dateHour%\n\nActive channels: "
           "%activeChannels%\n";
}

// Checks two mappings: type code to class through the registry, and identity to type code through
// the identity table. Together they show that a device's identity leads to the class of its row.
TEST(TwoFourDefinitions, IdentityTableRowsBuildTheirClass) {
    registerTwoFourDevices();
    std::set<int> codes;
    for (const ClassRow_t &row : classRows()) {
        for (int code : row.typeCodes) {
            codes.insert(code);
            DeviceConstructor_t construct = deviceConstructor(code);
            // Has to be an ASSERT, since the next line calls the constructor.
            ASSERT_TRUE(construct) << code;
            std::unique_ptr<MessageDispatcher> d(construct("ROW00001"));
            // With a reference to a polymorphic object, typeid gives the class that was really
            // built, so a constructor returning a base or sibling class fails. The reference also
            // keeps the pointer's operator call out of the typeid operand.
            const MessageDispatcher &device = *d;
            EXPECT_EQ(std::type_index(typeid(device)), row.type) << code;
            EXPECT_EQ(d->getDeviceId(), "ROW00001");
        }
        for (const DeviceTuple_t &id : row.identities) {
            const int type = findDeviceType(id);
            EXPECT_NE(std::find(row.typeCodes.begin(), row.typeCodes.end(), type), row.typeCodes.end())
                << row.type.name() << " " << id.version << "/" << id.subversion << "/" << id.fwVersion;
        }
    }
    // The set drops duplicates, so a code entered in two rows lowers the count just like a
    // forgotten one. Two classes have two codes and fourteen have one: 4 + 14 = 18.
    EXPECT_EQ(codes.size(), 18u) << "eighteen type codes, sixteen classes";
}

// Compares a fresh device with its row without initializing it, so what is checked comes from
// construction alone. The trace adds the class name to each failure message, as the loop indexes
// alone would not tell the rows apart.
TEST(TwoFourDefinitions, EachClassMatchesItsRow) {
    for (const ClassRow_t &row : classRows()) {
        SCOPED_TRACE(row.type.name());
        std::unique_ptr<MessageDispatcher> d = build(row.typeCodes[0]);
        ASSERT_NE(d, nullptr);
        const DeviceDefinition_t &v = d->definition();

        EXPECT_EQ(v.legacyFrame, row.legacyFrame);
        uint32_t voltage = 0, current = 0, gp = 0;
        d->getChannelsNumber(voltage, current, gp);
        EXPECT_EQ(voltage, 1u);
        EXPECT_EQ(current, row.currentChannels);
        EXPECT_EQ(gp, row.gpChannels);
        EXPECT_EQ(v.rxPacketBytes, row.packetBytes);
        EXPECT_EQ(v.infoRegistersNum, row.infoRegisters);
        EXPECT_EQ(v.txDataBytes, row.messageBytes);
        EXPECT_EQ(v.rxChannel, 'B');
        EXPECT_EQ(v.txChannel, 'B');
        EXPECT_EQ(v.spiChannel, 'A');
        EXPECT_FALSE(v.ftdiFifoMode);
        EXPECT_EQ(legacyVoltageZero(v), row.legacyZero);

        std::vector<RangedMeasurement_t> ranges;
        std::vector<uint16_t> defaults;
        ASSERT_EQ(d->getCurrentRanges(ranges, defaults), Success);
        // The sizes must agree before the loop, which subscripts both lists with one index.
        ASSERT_EQ(ranges.size(), row.currentRanges.size());
        for (size_t i = 0; i < ranges.size(); i++) {
            EXPECT_EQ(ranges[i].max, row.currentRanges[i].max) << i;
            EXPECT_EQ(ranges[i].prefix, row.currentRanges[i].prefix) << i;
            // Exact equality works because the expectation does the same double division. The
            // divisor is 32767, the largest positive 16-bit count, so that count maps exactly to
            // the range's maximum.
            EXPECT_EQ(ranges[i].step, row.currentRanges[i].max / 32767.0) << i;
        }
        EXPECT_EQ(defaults, row.defaultRanges);
        // The defaults must also be in effect on a new device, not just be reported. On Vuzivi,
        // with {1, 0, 1, 0}, channel 0 starts at 10 nA and channel 1 at 1 nA.
        for (uint16_t c = 0; c < row.currentChannels; c++) {
            RangedMeasurement_t selected;
            ASSERT_EQ(d->getCurrentRange(selected, c), Success);
            EXPECT_EQ(selected.max, row.currentRanges[row.defaultRanges[c]].max) << "fresh channel " << c;
        }
        EXPECT_EQ(codesOf(v.currentRangeCoders[0]), row.rangeCodes);
        EXPECT_EQ(v.currentRangeCoders.size() == 1, row.sharedRangeField);

        std::vector<RangedMeasurement_t> voltageRanges;
        // Starts at 9, a value no row expects, so a call that leaves the argument untouched fails
        // the check for 0. The 99 for the rate default below serves the same purpose.
        uint16_t voltageDefault = 9;
        std::vector<std::string> extensions;
        ASSERT_EQ(d->getVoltageRanges(voltageRanges, voltageDefault, extensions), Success);
        ASSERT_EQ(voltageRanges.size(), 1u);
        EXPECT_EQ(voltageDefault, 0);
        EXPECT_EQ(voltageRanges[0].min, row.voltageRange.min);
        EXPECT_EQ(voltageRanges[0].max, row.voltageRange.max);
        EXPECT_EQ(voltageRanges[0].step, row.voltageRange.step);
        EXPECT_EQ(voltageRanges[0].prefix, row.voltageRange.prefix);

        std::vector<Measurement_t> rates, realRates;
        uint16_t rateDefault = 99;
        ASSERT_EQ(d->getSamplingRates(rates, rateDefault), Success);
        ASSERT_EQ(d->getRealSamplingRates(realRates), Success);
        ASSERT_EQ(rates.size(), row.nominalKHz.size());
        for (size_t r = 0; r < rates.size(); r++) {
            EXPECT_EQ(rates[r].value, row.nominalKHz[r]) << r;
            EXPECT_EQ(realRates[r].value, row.realKHz[r]) << r;
            EXPECT_EQ(rates[r].prefix, 6);
        }
        EXPECT_EQ(rateDefault, row.defaultRate);
        EXPECT_EQ(codesOf(v.samplingRateCoder), row.rateCodes);
        // The definition starts with the real rate of the default index, not the nominal one:
        // DoskHC_V01 holds 24.4140625, not 25.
        EXPECT_EQ(v.samplingRate.value, row.realKHz[row.defaultRate]);

        EXPECT_EQ(v.protocolsNames.size(), row.protocols);
        EXPECT_EQ(v.defaultProtocol, 0);
        // In the catalogue checked below, index 1 is Triangular and index 2 is Square wave. The
        // sine-input board keeps these indexes valid because its extra protocols come after the
        // first eight.
        EXPECT_EQ(v.capacitanceEstimationProtocol, 1);
        EXPECT_EQ(v.resistanceEstimationProtocol, 2);

        EXPECT_EQ(offeredFeatures(*d), row.features);
        std::vector<std::string> switches;
        std::vector<bool> switchDefaults;
        EXPECT_EQ(d->getDeviceSwitches(switches, switchDefaults),
                  row.switches.empty() ? ErrorFeatureNotImplemented : Success);
        EXPECT_EQ(switches, row.switches);
        // Also holds for rows without switches, where both vectors are empty after the refused
        // call.
        EXPECT_EQ(switchDefaults, std::vector<bool>(row.switches.size(), false));
        if (row.offsetLsbMv != 0) {
            EXPECT_DOUBLE_EQ(v.voltageOffsetLsb.value, row.offsetLsbMv);
            EXPECT_EQ(v.voltageOffsetLsb.prefix, milli);
        }
        int32_t minTemperature = 0, maxTemperature = 0;
        const bool temperature = row.features.count("temperature") != 0;
        EXPECT_EQ(d->getTemperatureControllerRange(minTemperature, maxTemperature),
                  temperature ? Success : ErrorFeatureNotImplemented);
        if (temperature) {
            EXPECT_EQ(minTemperature, -10);
            EXPECT_EQ(maxTemperature, 60);
        }
        // 512 is the longest window that the denoiser cases in the overrides test reach without
        // oversampling; boards without the feature keep a single sample.
        EXPECT_EQ(v.rawDataFilterMaxLength, row.features.count("denoiser") != 0 ? 512u : 1u);

        std::string header;
        ASSERT_EQ(d->getDataHeaderTemplate(header), Success);
        EXPECT_EQ(header, headerText(row.model, row.headerChannels));
    }
}

TEST(TwoFourDefinitions, StandardCatalogueAndItsVariants) {
    const std::vector<std::string> names = {"Constant",    "Triangular",         "Square wave",
                                            "Conductance", "Variable Amplitude", "Variable Duration",
                                            "Ramp",        "Cyclic Voltammetry"};
    const std::vector<std::string> images = {"holdingVoltage001", "triangularParametric001",  "sealTest001",
                                             "conductance001",    "stepVariableAmplitude001", "stepVariableDuration001",
                                             "ramp002",           "cyclicVoltammetry002"};
    using Lists = std::vector<std::vector<uint16_t>>;
    // Each inner list belongs to the protocol at the same position in names and holds indexes into
    // the voltage pool. In the pool listed below for code 33, {0, 4, 5} reads as Vhold, Vmax,
    // Vmin.
    const Lists voltages = {{0}, {0, 3}, {0, 1}, {0, 1, 2}, {0, 1, 2}, {0, 1}, {0, 4, 5}, {0, 4, 5}};
    const Lists times = {{}, {4}, {0, 1}, {0, 1}, {0, 1}, {0, 1, 2}, {0, 1, 3}, {0, 3}};
    const Lists counts = {{}, {}, {}, {0, 1}, {0, 1}, {0, 1}, {1}, {0, 1}};

    // The result type is an unnamed struct that callers take with auto. It owns its strings and
    // lists, so it remains usable after the device is destroyed at the end of the lambda.
    auto catalogue = [](int type) {
        std::unique_ptr<MessageDispatcher> d = build(type);
        struct {
            std::vector<std::string> names, images;
            Lists v, t, s, f, a;
        } c;
        d->getProtocolList(c.names, c.images, c.v, c.t, c.s, c.f, c.a);
        return c;
    };
    // Codes 33 and 64 are absent because their catalogues differ from the standard one and have
    // their own checks below.
    for (int type : {31, 35, 36, 38, 39, 56, 68, 69}) {
        const auto c = catalogue(type);
        EXPECT_EQ(c.names, names) << type;
        EXPECT_EQ(c.images, images) << type;
        EXPECT_EQ(c.v, voltages) << type;
        EXPECT_EQ(c.t, times) << type;
        EXPECT_EQ(c.a, counts) << type;
        EXPECT_EQ(c.s, Lists(8)) << type;
        EXPECT_EQ(c.f, Lists(8)) << type;
    }

    // The legacy Quibn board: ramps by Vmax, Vmin and a slope, no Tramp.
    const auto legacy = catalogue(33);
    EXPECT_EQ(legacy.names, names);
    EXPECT_EQ(legacy.images[3], "conductance002");
    EXPECT_EQ(legacy.images[6], "ramp003");
    EXPECT_EQ(legacy.images[7], "cyclicVoltammetry003");
    // With four names in this board's time pool, TPeriod sits at index 3, so Triangular uses {3}
    // where the standard list has {4}. Ramp and Cyclic Voltammetry each lose the index 3 they have
    // in the standard list and take slope 0 instead.
    EXPECT_EQ(legacy.t, (Lists{{}, {3}, {0, 1}, {0, 1}, {0, 1}, {0, 1, 2}, {0, 1}, {0}}));
    EXPECT_EQ(legacy.s, (Lists{{}, {}, {}, {}, {}, {}, {0}, {0}}));
    std::unique_ptr<MessageDispatcher> v04 = build(33);
    std::vector<std::string> poolNames;
    std::vector<RangedMeasurement_t> poolRanges;
    std::vector<Measurement_t> poolDefaults;
    v04->getProtocolVoltages(poolNames, poolRanges, poolDefaults);
    EXPECT_EQ(poolNames, (std::vector<std::string>{"Vhold", "Vpulse", "Vstep", "Vamp", "Vmax", "Vmin"}));
    // The pool vectors are reused from call to call, so the checks also rely on each call
    // replacing the old contents. Appending would leave the six voltage names in front of these
    // four.
    v04->getProtocolTimes(poolNames, poolRanges, poolDefaults);
    EXPECT_EQ(poolNames, (std::vector<std::string>{"Thold", "Tpulse", "Tstep", "TPeriod"}));
    v04->getProtocolSlopes(poolNames, poolRanges, poolDefaults);
    ASSERT_EQ(poolNames, std::vector<std::string>{"Slope"});
    EXPECT_EQ(poolRanges[0].unit, "V/ms");
    EXPECT_EQ(poolDefaults[0].value, 1.0);

    // The sine-input board: each plain protocol then its sine twin.
    const auto sine = catalogue(64);
    ASSERT_EQ(sine.names.size(), 16u);
    for (size_t p = 0; p < 8; p++) {
        EXPECT_EQ(sine.names[p], names[p]);
        EXPECT_EQ(sine.names[p + 8], names[p] + " + Sine");
        EXPECT_EQ(sine.images[p + 8], images[p]);
        // A twin takes its plain protocol's voltages plus index 6, Vsine: Triangular's {0, 3}
        // becomes {0, 3, 6}. It also uses frequency 0, the single entry of that pool.
        std::vector<uint16_t> withSine = voltages[p];
        withSine.push_back(6);
        EXPECT_EQ(sine.v[p + 8], withSine);
        EXPECT_EQ(sine.f[p + 8], std::vector<uint16_t>{0});
        EXPECT_TRUE(sine.f[p].empty());
    }
    std::unique_ptr<MessageDispatcher> sineDevice = build(64);
    sineDevice->getProtocolVoltages(poolNames, poolRanges, poolDefaults);
    ASSERT_EQ(poolNames.size(), 7u);
    EXPECT_EQ(poolNames[6], "Vsine");
    EXPECT_EQ(poolRanges[3].min, -511) << "Vamp spans the voltage range on this board";
    sineDevice->getProtocolFrequencies(poolNames, poolRanges, poolDefaults);
    ASSERT_EQ(poolNames, std::vector<std::string>{"Frequency"});
    // The step equals 10,000,000 / 2^32, and the maximum on the next line is 16383 of these steps.
    EXPECT_DOUBLE_EQ(poolRanges[0].step, 0.0023283064365386963);
    EXPECT_DOUBLE_EQ(poolRanges[0].max, 38.14464434981346);
    EXPECT_EQ(poolDefaults[0].value, 10.0);
}

TEST(TwoFourDefinitions, RangeStepsAndVoltageResolution) {
    std::unique_ptr<MessageDispatcher> dosk = build(56);
    RangedMeasurement_t range;
    dosk->getCurrentRange(range, 0);
    EXPECT_EQ(range.step, 0.0061037018951994385) << "200/32767 nA, not 200/32767.5";
    double value = 0;
    // The largest positive count gives 32767 * 0.0335693359375 = 1099.966, which also shows that
    // the conversion does not clip at the 500 mV end of the range. The tolerance is well below one
    // count.
    dosk->convertVoltageValue(32767, value);
    EXPECT_NEAR(value, 1099.97, 0.005) << "one count of the DoskHC voltage is 0.0335693359375 mV";
}

} // namespace
} // namespace twofourdefinitions
} // namespace vx4test
