// The standard sixteen-channel boards (Sarpn with its washer) and the
// fast-pulses boards: one expectation row per class (identity, type, sizes,
// ranges, rates and codes, catalogue, pools, features, header, template) and
// the golden command bytes of their edge cases.
#include "devices/devicefamilies.h"
#include "devices/sixteen/messagedispatcher_sarpfastpulses.h"
#include "devices/sixteen/messagedispatcher_sarpn.h"
#include "tests/devices/classrows.h"
#include "tests/devices/commandcases.h"
#include "tests/devices/definitionview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <typeindex>

namespace vx4test {
namespace sarpndefinitions {
namespace {

// Checks built sixteen-channel devices against one table of expected definitions, then checks the
// message bits their setters write. The definition tests build a device from the first type code
// of a row and compare what its getters and its definition report. For the commands, small
// factories return Action_t closures, and each case pairs a type code and a closure with the
// expected answer and the expected bits. The helpers field and join spell numbers as such bits, 7
// per byte, low bits first. Both tables are function-local statics, built on first use from the
// constants and helpers declared before them.
struct SarpnRow_t {
    std::type_index type;
    // The definition test builds entry 0, so the list must not be empty; a second code added here
    // would not have its definition compared by that test.
    std::vector<int> typeCodes;
    std::vector<DeviceTuple_t> identities;
    bool legacyFrame;
    uint32_t packetBytes;
    uint32_t infoRegisters;
    uint16_t messageBytes;
    // Codes, maxima and prefixes are parallel: entry i of each describes range index i, so a range
    // is added to or removed from all three together.
    std::vector<uint32_t> rangeCodes;
    std::vector<double> rangeMaxima; // in their prefixes
    std::vector<int> rangePrefixes;
    // Parallel to rateCodes. Real rates have no column, because the test derives them from these
    // values.
    std::vector<double> nominalKHz;
    std::vector<uint32_t> rateCodes;
    std::vector<double> stimulusFilters; // in Hz
    // Compared as a whole set, so a feature offered but not listed fails just as a listed one that
    // is missing does.
    std::set<std::string> features;
    double voltageCheckMin, voltageCheckMax;
    std::string model;
    // Must be at least 8, since the test reads the first eight protocol names once the count has
    // matched.
    size_t protocolsNum;
    // The whole initial message, as (byte, value) for every byte that is not 0.
    std::vector<std::pair<size_t, uint8_t>> templateBytes;
};

// Rate index i pairs with sevenCodes[i]. The codes are not contiguous: index 3 (20 kHz) has code 3
// and index 4 (50 kHz) has code 8, so an index cannot stand in for its code.
const std::vector<double> sevenKHz = {1.25, 5, 10, 20, 50, 100, 200};
const std::vector<uint32_t> sevenCodes = {0, 1, 2, 3, 8, 9, 10};
const std::set<std::string> sarpnFeatures = {"stimulus",    "compensation",  "autostop",      "zap",
                                             "channelOn",   "denoiser",      "temperature",   "washer",
                                             "stimulusLpf", "voltageOffset", "insertionPulse"};
const std::set<std::string> fastPulsesFeatures = {"stimulus",       "compensation",   "zap",         "channelOn",
                                                  "denoiser",       "cFast",          "stimulusLpf", "voltageOffset",
                                                  "insertionPulse", "measuredOffsets"};

// The set is taken by value, so the shared constant that a row starts from stays as it was and the
// calls can be nested.
std::set<std::string> with(std::set<std::string> features, const std::string &more) {
    features.insert(more);
    return features;
}
std::set<std::string> without(std::set<std::string> features, const std::string &less) {
    // Erasing a name that is not in the set does nothing, so a misspelt name leaves the feature
    // expected and shows up as a failed row.
    features.erase(less);
    return features;
}

std::vector<std::pair<size_t, uint8_t>> sarpnTemplate() {
    return {{0, 0x80}, {1, 0x20}, {2, 0x03}, {13, 0x7F}, {14, 0x7F}, {15, 0x03}};
}
std::vector<std::pair<size_t, uint8_t>> kt08aTemplate() {
    std::vector<std::pair<size_t, uint8_t>> bytes = {{0, 0x80},  {2, 0x01},  {12, 0x1C},
                                                     {13, 0x7F}, {14, 0x7F}, {15, 0x03}};
    // Bytes 19, 21 and so on up to 49 start with bits 3 to 5 set. The offset case of type 45
    // relies on this: it writes bits 0 to 2 of byte 19 and has to leave these three alone.
    for (size_t k = 0; k < 16; k++) {
        bytes.emplace_back(19 + 2 * k, 0x38);
    }
    return bytes;
}
// Prefix indices run in steps of a thousand, with 1 as pico and 2 as nano. With maxima of 200, 2,
// 20 and 200 this gives 200 pA, 2 nA, 20 nA and 200 nA, a factor of ten from each range to the
// next.
const std::vector<int> decadePrefixes = {1, 2, 2, 2};
const std::vector<int> nanoPrefixes = {2, 2, 2, 2};
// The flag picks between two layouts. Boards with trains carry the reference train's extra fields,
// which moves the CFast bytes from 87 to 94, and they give every waveform 2 pulse a count of its
// own.
std::vector<std::pair<size_t, uint8_t>> fastPulsesTemplate(bool trains) {
    std::vector<std::pair<size_t, uint8_t>> bytes = {{0, 0x80},  {1, 0x30},  {2, 0x03},
                                                     {13, 0x3F}, {14, 0x3F}, {15, 0x03}};
    if (trains) {
        // The idle reference train, in units of 0.1 us: a duration of 10 (1 us) at byte 86, an off
        // time of 10 (1 us) at byte 89 and a count of 1 at byte 92.
        bytes.insert(bytes.end(), {{86, 0x0A}, {89, 0x0A}, {92, 0x01}});
    }
    for (size_t k = 0; k < 16; k++) {
        // One CFast byte per channel, 94 to 109 with trains or 87 to 102 without. Bits 0 to 3 hold
        // the value and bit 6 the switch, so 0x10 leaves both at zero.
        bytes.emplace_back((trains ? 94 : 87) + k, 0x10);
    }
    if (trains) {
        for (size_t j = 0; j < 8; j++) {
            // The pulse count of waveform 2 starts at 1. Pulse j begins at 158 + 14j and its count
            // lies 12 bytes further on, so pulse 0 has it at 170 and pulse 7 at 268, within the
            // 270 bytes of the message.
            bytes.emplace_back(170 + 14 * j, 0x01);
        }
    }
    return bytes;
}

// The rows are positional, so their values must stay in the order of the SarpnRow_t members;
// neighbours of the same type, such as packetBytes and infoRegisters, would swap without a compile
// error. Adding a class means adding a row here, and the definition test picks it up. Type 45
// departs most from the others, with its own ranges, rate codes, filters and template.
const std::vector<SarpnRow_t> &sarpnRows() {
    // clang-format off
    static const std::vector<SarpnRow_t> rows = {
        {typeid(MessageDispatcher_Sarpn_V01), {44}, {{3, 5, 135}, {3, 5, 136}}, false, 550, 5, 94,
         {0, 2, 3, 7}, {200, 2, 20, 200}, decadePrefixes, sevenKHz, sevenCodes, {1000, 10000},
         sarpnFeatures, -500, 500, "Ostrevin Sarpn", 8, sarpnTemplate()},
        // The sine boards: the frequency from byte 94, Vsine from byte 96.
        {typeid(MessageDispatcher_Sarpn_sine_V01), {65}, {}, false, 550, 5, 96,
         {0, 2, 3, 7}, {200, 2, 20, 200}, decadePrefixes, sevenKHz, sevenCodes, {1000, 10000},
         sarpnFeatures, -500, 500, "Ostrevin Sarpn", 9, sarpnTemplate()},
        {typeid(MessageDispatcher_Sarpn_sine_V02), {66}, {{254, 19, 130}}, false, 550, 5, 98,
         {0, 2, 3, 7}, {200, 2, 20, 200}, decadePrefixes, sevenKHz, sevenCodes, {1000, 10000},
         sarpnFeatures, -500, 500, "Ostrevin Sarpn", 16, sarpnTemplate()},
        {typeid(MessageDispatcher_Sarpn_ramps_V01), {70}, {{254, 27, 129}}, false, 550, 5, 433,
         {0, 2, 3, 7}, {200, 2, 20, 200}, decadePrefixes, sevenKHz, sevenCodes, {1000, 10000},
         sarpnFeatures, -500, 500, "Ostrevin Sarpn", 8, sarpnTemplate()},
        {typeid(MessageDispatcher_Sarpn_KT08a_V01), {45}, {{3, 16, 1}}, false, 550, 5, 94,
         {0, 2, 1, 3}, {1, 10, 100, 1000}, nanoPrefixes, {1.25, 2.5, 5, 10, 20, 50, 100},
         {3, 19, 34, 50, 69, 85, 104}, {3, 1000, 5000, 20000},
         without(sarpnFeatures, "denoiser"), -500, 500, "Ostrevin Sarpn", 8, kt08aTemplate()},
        {typeid(MessageDispatcher_SarpFastPulses_V02), {42}, {{3, 4, 130}, {3, 4, 131}}, false, 550, 32, 270,
         {0, 2, 3, 7}, {200, 2, 20, 200}, decadePrefixes, sevenKHz, sevenCodes, {100, 10000},
         fastPulsesFeatures, -511, 512, "Ostrevin Pavio", 8, fastPulsesTemplate(true)},
        {typeid(MessageDispatcher_SarpFastPulses_V01), {41}, {{3, 4, 129}}, false, 550, 32, 335,
         {0, 2, 3, 7}, {200, 2, 20, 200}, decadePrefixes, sevenKHz, sevenCodes, {100, 10000},
         with(fastPulsesFeatures, "referencePulse"), -511, 512, "Ostrevin Pavio", 8, fastPulsesTemplate(false)},
        {typeid(MessageDispatcher_SarpFastPulses_LegacyVexa3_V03), {43}, {{3, 4, 4}}, true, 548, 1, 335,
         {0, 2, 3, 7}, {200, 2, 20, 200}, decadePrefixes, sevenKHz, sevenCodes, {100, 10000},
         without(with(fastPulsesFeatures, "referencePulse"), "measuredOffsets"), -511, 512, "Ostrevin Pavio", 8,
         fastPulsesTemplate(false)},
    };
    // clang-format on
    return rows;
}

// The model name is the one part that differs between boards. The %...% marks are expected
// literally, because the getter under test returns the template before any value is filled in.
std::string pavioHeader(const std::string &model) {
    return "VXH Version: 2.0\n\n" + model +
           "\nChannels: 16\n\nData header file\n\nAmplifier Setup\nRange: %currentRange%\nSampling frequency (SR): "
           "%samplingRate%\nFinal Bandwidth: SR/2 (no filter)\n\nAcquisition start time: %dateHour%\n\nActive "
           "channels: %activeChannels%\n";
}

TEST(SarpnDefinitions, IdentityTableRowsBuildTheirClass) {
    expectRowsBuildTheirClass(sarpnRows(), "SRP00001");
}

TEST(SarpnDefinitions, EachClassMatchesItsRow) {
    for (const SarpnRow_t &row : sarpnRows()) {
        SCOPED_TRACE(row.type.name());
        std::unique_ptr<MessageDispatcher> d = buildRegistered(row.typeCodes[0], "SRP00001");
        // A fatal assertion leaves the whole test body, so the rows after a failing one are not
        // examined in that run.
        ASSERT_NE(d, nullptr);
        const DeviceDefinition_t &v = d->definition();

        // The start values differ from the expected ones, so a getter that answers without writing
        // its outputs is caught. The odd defaults 9 and 99 further down serve the same purpose,
        // since there the expected value is 0.
        uint32_t voltage = 0, current = 0, gp = 9;
        d->getChannelsNumber(voltage, current, gp);
        EXPECT_EQ(voltage, 1u);
        EXPECT_EQ(current, 16u);
        EXPECT_EQ(gp, 0u);
        EXPECT_EQ(v.rxChannel, 'B');
        EXPECT_EQ(v.txChannel, 'B');
        EXPECT_FALSE(v.ftdiFifoMode);
        EXPECT_EQ(v.legacyFrame, row.legacyFrame);
        // The voltage zero code goes with the legacy frame: 0x8000 for type 43 and 0 for the other
        // rows.
        EXPECT_EQ(v.legacyVoltageZeroCode, row.legacyFrame ? 0x8000 : 0);
        EXPECT_EQ(v.rxPacketBytes, row.packetBytes);
        EXPECT_EQ(v.maxOutputPacketsNum, 246723u);
        EXPECT_EQ(v.infoRegistersNum, row.infoRegisters);
        EXPECT_EQ(v.txDataBytes, row.messageBytes);

        // Starting from zeros makes the comparison cover the whole message: its length, the listed
        // bytes, and the absence of other non-zero bytes. The indexing is unchecked, so a template
        // byte must lie below messageBytes.
        std::vector<uint8_t> expected(row.messageBytes, 0);
        for (const auto &[byte, value] : row.templateBytes) {
            expected[byte] = value;
        }
        EXPECT_EQ(v.txMessage, expected);

        std::vector<RangedMeasurement_t> ranges;
        std::vector<uint16_t> defaults;
        ASSERT_EQ(d->getCurrentRanges(ranges, defaults), Success);
        ASSERT_EQ(ranges.size(), row.rangeMaxima.size());
        for (size_t i = 0; i < ranges.size(); i++) {
            EXPECT_EQ(ranges[i].max, row.rangeMaxima[i]) << i;
            EXPECT_EQ(ranges[i].prefix, row.rangePrefixes[i]) << i;
            // An exact comparison of doubles. The step is the maximum spread over 32767 codes, so
            // the 200 range has a step of about 0.0061 in its own prefix.
            EXPECT_EQ(ranges[i].step, row.rangeMaxima[i] / 32767.0) << i;
        }
        // One default per channel, sixteen in all, each at range index 0.
        EXPECT_EQ(defaults, std::vector<uint16_t>(16, 0));
        ASSERT_EQ(v.currentRangeCoders.size(), 1u) << "one field serves every channel";
        EXPECT_EQ(codesOf(v.currentRangeCoders[0]), row.rangeCodes);

        std::vector<RangedMeasurement_t> voltageRanges;
        uint16_t voltageDefault = 9;
        std::vector<std::string> names;
        ASSERT_EQ(d->getVoltageRanges(voltageRanges, voltageDefault, names), Success);
        ASSERT_EQ(voltageRanges.size(), 1u);
        EXPECT_EQ(voltageRanges[0].min, -511);
        EXPECT_EQ(voltageRanges[0].max, 511);
        // A sixteenth of a millivolt. The offset ramps of type 70 count in the same step, which is
        // why 100 mV appears there as 1600.
        EXPECT_EQ(voltageRanges[0].step, 0.0625);
        EXPECT_EQ(voltageDefault, 0);

        std::vector<Measurement_t> rates, realRates;
        uint16_t rateDefault = 99;
        ASSERT_EQ(d->getSamplingRates(rates, rateDefault), Success);
        ASSERT_EQ(d->getRealSamplingRates(realRates), Success);
        ASSERT_EQ(rates.size(), row.nominalKHz.size());
        for (size_t r = 0; r < rates.size(); r++) {
            EXPECT_EQ(rates[r].value, row.nominalKHz[r]) << r;
            // Below 50 kHz the real rate is the nominal one divided by 1.024, so 20 becomes
            // 19.53125 and 1.25 becomes 1.220703125; from 50 kHz up the two are equal.
            EXPECT_EQ(realRates[r].value, row.nominalKHz[r] < 50 ? row.nominalKHz[r] / 1.024 : row.nominalKHz[r]) << r;
        }
        EXPECT_EQ(rateDefault, 0);
        EXPECT_EQ(codesOf(v.samplingRateCoder), row.rateCodes);

        std::vector<Measurement_t> filters;
        uint16_t filterDefault = 9;
        int16_t offset = 0;
        ASSERT_EQ(d->getVoltageStimulusLpfs(filters, filterDefault, offset), Success);
        ASSERT_EQ(filters.size(), row.stimulusFilters.size());
        for (size_t i = 0; i < filters.size(); i++) {
            // Works on a copy, because convertValue changes the measurement it is called on. The
            // rows give plain Hz, so a filter held as 10 kHz has to become 10000 first; that
            // scaling may round, hence the tolerant comparison below.
            Measurement_t f = filters[i];
            f.convertValue(noPrefixIndex);
            EXPECT_DOUBLE_EQ(f.value, row.stimulusFilters[i]) << i;
        }
        EXPECT_EQ(filterDefault, 0);

        EXPECT_EQ(offeredFeatures(*d), row.features);

        // Has to be fatal, because the next check forms begin() + 8. The first eight names are
        // common to all rows; the sine boards have more after them, such as Sinusoid at index 8.
        ASSERT_EQ(v.protocolsNames.size(), row.protocolsNum);
        EXPECT_EQ(std::vector<std::string>(v.protocolsNames.begin(), v.protocolsNames.begin() + 8),
                  (std::vector<std::string>{"Constant", "Triangular", "Square wave", "Conductance",
                                            "Variable Amplitude", "Variable Duration", "Ramp", "Cyclic Voltammetry"}));
        EXPECT_EQ(v.protocolsImages[6], "ramp002");
        // In the order of names just checked, 1 is Triangular and 2 is Square wave, so reordering
        // the protocols would mean changing these two as well.
        EXPECT_EQ(v.capacitanceEstimationProtocol, 1);
        EXPECT_EQ(v.resistanceEstimationProtocol, 2);
        // Compares the first six names because the list can go on: type 66 takes Vsine as voltage
        // 6.
        EXPECT_EQ(std::vector<std::string>(v.protocolVoltagesNames.begin(), v.protocolVoltagesNames.begin() + 6),
                  (std::vector<std::string>{"Vhold", "Vpulse", "Vstep", "Vamp", "Vfinal", "Vinit"}));
        EXPECT_EQ(v.protocolTimesNames, (std::vector<std::string>{"Thold", "Tpulse", "Tstep", "Tramp", "TPeriod"}));
        EXPECT_EQ(v.protocolAdimensionalsNames, (std::vector<std::string>{"N", "NR"}));
        EXPECT_EQ(v.protocolVoltageRanges[0].min, -511);
        EXPECT_EQ(v.protocolVoltageRanges[0].max, 511);
        // The defaults are indexed like the names: voltage 5 is Vinit and time 3 is Tramp.
        EXPECT_EQ(v.protocolVoltageDefaults[5].value, -100);
        EXPECT_EQ(v.protocolTimeDefaults[3].value, 1000);
        ASSERT_EQ(v.protocolVoltageCheckRanges.size(), 1u);
        // These limits apply to the protocol as a whole and differ from the range of a single
        // voltage, which is -511 to 511 on every row. The Sarpn rows narrow them to 500 either
        // way, the fast-pulses rows use -511 to 512.
        EXPECT_EQ(v.protocolVoltageCheckRanges[0].min, row.voltageCheckMin);
        EXPECT_EQ(v.protocolVoltageCheckRanges[0].max, row.voltageCheckMax);

        RangedMeasurement_t offsetRange, pulseVoltage, pulseDuration;
        ASSERT_EQ(d->getVoltageOffsetRange(offsetRange), Success);
        EXPECT_EQ(offsetRange.max, 500);
        ASSERT_EQ(d->getInsertionPulseRanges(pulseVoltage, pulseDuration), Success);
        EXPECT_EQ(pulseDuration.max, 15000);

        std::string header;
        ASSERT_EQ(d->getDataHeaderTemplate(header), Success);
        EXPECT_EQ(header, pavioHeader(row.model));
        std::string message;
        // No setting has been made yet, so this shows that the default protocol values of every
        // class pass its own voltage check.
        EXPECT_TRUE(d->checkProtocolValidity(message));
        EXPECT_EQ(message, "Valid protocol");
    }
}

TEST(SarpnDefinitions, WasherAndTemperatureControllerOfTheStandardBoard) {
    std::unique_ptr<MessageDispatcher> d = buildRegistered(44, "SRP00001");
    RangedMeasurement_t speeds;
    ASSERT_EQ(d->getWasherSpeedRange(speeds), Success);
    EXPECT_EQ(speeds.min, -100);
    EXPECT_EQ(speeds.max, 100);
    EXPECT_EQ(speeds.step, 1);
    EXPECT_EQ(speeds.unit, "rpm");
    int32_t low = 0, high = 0;
    ASSERT_EQ(d->getTemperatureControllerRange(low, high), Success);
    EXPECT_EQ(low, -10);
    EXPECT_EQ(high, 60);
    // The fast-pulses board carries neither.
    std::unique_ptr<MessageDispatcher> fast = buildRegistered(42, "SRP00001");
    EXPECT_EQ(fast->getWasherSpeedRange(speeds), ErrorFeatureNotImplemented);
    EXPECT_EQ(fast->getTemperatureControllerRange(low, high), ErrorFeatureNotImplemented);
}

// Each board offers waveform 2 either as single pulses or as trains, and the getter of the other
// kind must refuse.
TEST(SarpnDefinitions, FastPulsesCapabilitiesFollowTheBoard) {
    const struct {
        int type;
        ErrorCodes_t single, trains;
        uint16_t maxPulses;
        double durationMin;
    } cases[] = {
        {42, ErrorCommandNotImplemented, Success, 8, 0.0},
        {41, Success, ErrorCommandNotImplemented, 20, 0.0},
        {43, Success, ErrorCommandNotImplemented, 20, 1.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        std::unique_ptr<MessageDispatcher> d = buildRegistered(c.type, "SRP00001");
        RangedMeasurement_t voltage, wait, duration, period, segmentDuration;
        uint16_t segments = 0, pulses = 0, trainPulses = 0;
        ASSERT_EQ(d->getFastPulsesWaveform1Ranges(voltage, segmentDuration, segments), Success);
        EXPECT_EQ(segments, 8);
        // Has to be read before the waveform 2 calls, which reuse the same variable and bring it
        // to 1200.
        EXPECT_EQ(voltage.max, 500);
        EXPECT_EQ(segmentDuration.max, 10000);
        EXPECT_EQ(d->getFastPulsesWaveform2Ranges(voltage, wait, duration, pulses), c.single);
        // Both getters share voltage, wait, duration and pulses, and the checks below read what
        // the successful one wrote. On types 41 and 43 the refusal comes second, so it must also
        // leave the outputs untouched.
        EXPECT_EQ(d->getFastPulsesTrainRanges(voltage, wait, duration, period, trainPulses, pulses), c.trains);
        EXPECT_EQ(pulses, c.maxPulses);
        EXPECT_EQ(voltage.max, 1200);
        // About 0.6107 mV per code, with rounding to the nearest code. So 1 mV (1.64 steps) is
        // sent as 2 and 1200 mV (1965.1 steps) as 1965.
        EXPECT_DOUBLE_EQ(voltage.step, 1250.0 / 2047.0);
        EXPECT_EQ(duration.min, c.durationMin);
        // Durations are sent in tenths of a microsecond, so the command cases expect 300 for 30
        // us.
        EXPECT_EQ(duration.step, 0.1);
        if (c.trains == Success) {
            EXPECT_EQ(trainPulses, 15000);
            EXPECT_EQ(period.min, 2);
        }
        CompensationControl_t cFast;
        ASSERT_EQ(d->getCFastCompensationControl(cFast), Success);
        EXPECT_EQ(cFast.max, 30);
        EXPECT_EQ(cFast.step, 2);
        // From 0 to 30 pF in steps of 2 pF makes 16 values, which just fill the four bits 0x0F of
        // a channel's byte: 30 pF is code 15.
        EXPECT_EQ(cFast.steps, 16);
        EXPECT_EQ(cFast.decimals, 1);
        EXPECT_EQ(cFast.name, "CFast");
        EXPECT_EQ(cFast.unit, "F");
    }
}

// ---- Golden command bytes ---------------------------------------------------

Action_t presets(std::vector<int8_t> speeds) {
    // The closure captures by copy because it runs long after this call has returned, when the
    // case is finally executed. The same holds for the factories below.
    return [=](MessageDispatcher &d) { return d.setWasherPresetSpeeds(speeds); };
}
Action_t startWasher(uint16_t preset) {
    return [=](MessageDispatcher &d) { return d.startWasher(preset); };
}
Action_t cFast(uint16_t channel, double picofarads) {
    return [=](MessageDispatcher &d) {
        // The value setter has no channel argument, so the channel must be chosen first. Channel
        // 16 is one past the last and stands for all sixteen.
        d.setCFastCompensatedChannel(channel);
        return d.setCFastCompensation({picofarads, 1, "F"});
    };
}
Action_t cFastOn(uint16_t channel) {
    return [=](MessageDispatcher &d) {
        d.setCFastCompensatedChannel(channel);
        return d.turnCFastCompensationOn(true);
    };
}
Action_t referenceTrain(double durationUs, double periodUs, uint16_t pulses) {
    return
        [=](MessageDispatcher &d) { return d.applyReferencePulseTrain(mV(0), us(durationUs), us(periodUs), pulses); };
}
Action_t pulse(uint32_t j, double waitMs, double durationUs, double periodUs, uint16_t count) {
    return [=](MessageDispatcher &d) {
        // The wait comes last so that the case with a wait of 0 finds a duration, period and count
        // already staged and shows that they are overridden. Only the answer of this last setter
        // reaches the case; those of the first three are dropped.
        d.setFastPulsesWaveform2Period(j, us(periodUs), false);
        d.setFastPulsesWaveform2Duration(j, us(durationUs), false);
        d.setFastPulsesWaveform2PulsesNumber(j, count, false);
        return d.setFastPulsesWaveform2WaitTime(j, ms(waitMs), false);
    };
}
Action_t pulseVoltage(uint32_t j, double millivolts) {
    return [=](MessageDispatcher &d) { return d.setFastPulsesWaveform2Voltage(j, mV(millivolts), false); };
}
Action_t segmentVoltage(uint32_t i, double millivolts) {
    // Unlike the pulse voltages, segments count whole millivolts as a magnitude with the sign in
    // bit 10: -3 mV is 3 | 1 << 10.
    return [=](MessageDispatcher &d) { return d.setFastPulsesWaveform1Voltage(i, mV(millivolts), false); };
}
Action_t pulsePeriod(uint32_t j, double periodUs) {
    return [=](MessageDispatcher &d) { return d.setFastPulsesWaveform2Period(j, us(periodUs), false); };
}
Action_t pulsesNumber(uint32_t j, uint16_t count) {
    return [=](MessageDispatcher &d) { return d.setFastPulsesWaveform2PulsesNumber(j, count, false); };
}
Action_t frequency(double hertz) {
    // The code is the frequency times 2^32 / 10 MHz, rounded: 10 Hz gives 4294.97, hence 4295.
    return [=](MessageDispatcher &d) { return d.setProtocolFrequency(0, {hertz, noPrefixIndex, "Hz"}, false); };
}
// Staged (as the protocol dock checks it) and selected.
Action_t select(uint16_t protocol) {
    return [=](MessageDispatcher &d) {
        std::string message;
        // Called for what it stages; its verdict and message are ignored. Type 66 then sends
        // Triangular as protocol 7 when the protocol is applied.
        d.checkSelectedProtocol(protocol, message);
        return d.selectVoltageProtocol(protocol, false);
    };
}
Action_t count(uint16_t idx, double value) {
    // Index 0 is "N" and index 1 is "NR", following the list of names checked above.
    return [=](MessageDispatcher &d) { return d.setProtocolAdimensional(idx, {value, noPrefixIndex, ""}, false); };
}
Action_t apply() {
    // On type 66 with Triangular selected, this step replaces staged values by derived ones: with
    // a period of 100 ms and an amplitude of 100 mV the ramp time becomes 50, the limits 100 and
    // -100, and a Thold of 30 becomes 0.
    return [](MessageDispatcher &d) { return d.applyProtocol(); };
}
Action_t offset(uint16_t channel, double millivolts) {
    // The encoding depends on the board. Type 45 writes a ten-bit two's complement, so -1 mV is
    // ten ones over bytes 18 and 19, while type 70 writes a whole ramp whose two ends are equal
    // and whose duration is 0.
    return [=](MessageDispatcher &d) { return d.applyVoltageOffset(channel, mV(millivolts), false); };
}
Action_t ramp(uint16_t channel, double from, double to, double milliseconds) {
    return [=](MessageDispatcher &d) {
        // On type 70 channel c starts at byte 94 + 21c, so channel 15 is at 409. Its fields are
        // start, end, duration in 0.1 us, slope and remainder. For 0 to 500 mV in 0.5 ms, 8000
        // steps over 5000 ticks round to a slope of 2; that overshoots to 10000, so the remainder
        // is -2000.
        return d.applyVoltageOffsetRamp(channel, mV(from), mV(to), ms(milliseconds), false);
    };
}
Action_t stimulusFilter(uint16_t idx) {
    // Takes the index in the filter list, which need not equal the code sent: index 3 of type 45
    // is 20 kHz and goes out as code 2.
    return [=](MessageDispatcher &d) { return d.setVoltageStimulusLpf(idx, false); };
}
// A value of `bits` bits from bit 0 of `byte`, 7 bits per byte.
std::vector<Bits_t> field(size_t byte, uint64_t value, int bits) {
    std::vector<Bits_t> out;
    // Low bits come first. 300 in 21 bits is 44 in the first byte, 2 in the second (2 * 128 + 44)
    // and 0 in the third.
    for (int shift = 0; shift < bits; shift += 7, byte++) {
        // The last byte takes just the bits that are left, and its mask leaves the rest unchecked,
        // as they may belong to a neighbour. A 16-bit field spans 7, 7 and 2 bits, so three bytes;
        // a 32-bit field spans five.
        const int width = std::min(7, bits - shift);
        out.push_back({byte, static_cast<uint8_t>((1u << width) - 1),
                       static_cast<uint8_t>((value >> shift) & ((1u << width) - 1))});
    }
    return out;
}
std::vector<Bits_t> join(std::initializer_list<std::vector<Bits_t>> parts) {
    std::vector<Bits_t> all;
    for (const std::vector<Bits_t> &p : parts) {
        // Parts are appended, not merged. Two parts may name the same byte if their masks do not
        // overlap, as byte 74 does with 0x03 and 0x7C in the Triangular case.
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// Setters that queue the message at once answer the queue's refusal on a
// device that is not connected; their fields are written all the same.
constexpr ErrorCodes_t notQueued = ErrorSendMessageFailed;

// Bits are given as byte, mask and value, the value already shifted into place: range code 2 under
// mask 0x0E is 0x04. An expectation equal to the initial message would prove nothing, so the case
// of Vamp 100 mV, which writes 0, first stages 75 mV to put a 3 there. Cases that expect a refusal
// have an empty list.
const std::vector<CommandCase_t> &sarpnCommandCases() {
    // clang-format off
    static const std::vector<CommandCase_t> cases = {
        // One range field for the sixteen channels.
        {44, "range 1 of channel 5 writes code 2 for all", range(1, 5), Success, {{1, 0x0E, 0x04}}},
        {44, "range 3 writes code 7", range(3, 16), Success, {{1, 0x0E, 0x0E}}},
        {44, "rate 6 writes code 10", rate(6), Success, {{2, 0x78, 0x50}}},
        {44, "Vamp 25 mV writes 1", voltage(3, 25), Success, {{74, 0x03, 1}}},
        {44, "Vamp 75 mV writes 3", voltage(3, 75), Success, {{74, 0x03, 3}}},
        {44, "Vamp 100 mV writes 0", steps({voltage(3, 75), voltage(3, 100)}), Success, {{74, 0x03, 0}}},
        {44, "Vinit -1 mV at byte 83", voltage(5, -1), Success, {{83, 0x7F, 1}, {84, 0x0F, 0x08}}},
        {44, "Tstep -1 ms: sign in bit 27", time(2, -1), Success, field(66, (1u << 27) | 1, 28)},
        // The washer presets: 8-bit two's complement, the top bit in the next byte.
        {44, "preset -100 rpm is 0x9C", presets({-100, 0, 0, 0}), Success, {{86, 0x7F, 0x1C}, {87, 0x01, 1}}},
        {44, "preset 100 rpm of the last speed", presets({0, 0, 0, 100}), Success, {{92, 0x7F, 100}, {93, 0x01, 0}}},
        {44, "a preset beyond 100 rpm is held at 100", presets({0, 120, 0, 0}), Success,
         {{88, 0x7F, 100}, {89, 0x01, 0}}},
        // The request bits travel with their pulse only.
        {44, "start with preset 3 keeps the index", startWasher(3), Success, {{8, 0x70, 0x60}}},
        {44, "start with preset 4 is refused", startWasher(4), ErrorValueOutOfRange, {}},
        {44, "fewer than four presets are refused", presets({-100, 50, 20}), ErrorValueOutOfRange, {}},
        {44, "reset error leaves no bit set", [](MessageDispatcher &d) { return d.resetWasherError(); }, Success, {}},
        // The fast-pulses boards: CFast of 2 pF steps read unsigned, its switch in bit 6.
        {42, "CFast 30 pF of channel 3", cFast(3, 30), notQueued, {{97, 0x0F, 15}}},
        {42, "CFast 4 pF of every channel", cFast(16, 4), notQueued,
         {{94, 0x0F, 2}, {95, 0x0F, 2}, {96, 0x0F, 2}, {97, 0x0F, 2}, {98, 0x0F, 2}, {99, 0x0F, 2}, {100, 0x0F, 2},
          {101, 0x0F, 2}, {102, 0x0F, 2}, {103, 0x0F, 2}, {104, 0x0F, 2}, {105, 0x0F, 2}, {106, 0x0F, 2},
          {107, 0x0F, 2}, {108, 0x0F, 2}, {109, 0x0F, 2}}},
        {42, "CFast on for channel 15", cFastOn(15), notQueued, {{109, 0x40, 0x40}}},
        {41, "CFast 30 pF of channel 0 at byte 87", cFast(0, 30), notQueued, {{87, 0x0F, 15}}},
        // Reference train: the off time is the period minus the duration.
        {42, "train 100/30 us: off time raw 700", referenceTrain(30, 100, 3), notQueued,
         join({field(86, 300, 21), field(89, 700, 21), field(92, 3, 14)})},
        {42, "train with the period not above the duration is refused", referenceTrain(30, 30, 1),
         ErrorValueOutOfRange, {}},
        // Waveform 2 on V02: pulse j at 158 + 14j.
        {42, "pulse 2 with wait 5 ms, 30 of 100 us", pulse(2, 5, 30, 100, 4), Success,
         join({field(188, 5, 28), field(192, 300, 21), field(195, 700, 21), field(198, 4, 14)})},
        {42, "wait 0 writes 0/20/1 whatever is staged", pulse(2, 0, 30, 100, 4), Success,
         join({field(188, 0, 28), field(192, 0, 21), field(195, 20, 21), field(198, 1, 14)})},
        {42, "pulse voltage 1 mV is 2", pulseVoltage(0, 1), Success, field(158, 2, 13)},
        {42, "pulse voltage -1200 mV: 1965 with the sign", pulseVoltage(7, -1200), Success,
         field(256, 1965 | (1u << 12), 13)},
        {42, "segment 7 voltage at byte 152", segmentVoltage(7, -3), Success, field(152, 3 | (1u << 10), 11)},
        {42, "segment 8 is refused", segmentVoltage(8, 1), ErrorValueOutOfRange, {}},
        {42, "pulse 8 is refused", pulseVoltage(8, 1), ErrorValueOutOfRange, {}},
        {41, "pulse 19 at byte 322", pulseVoltage(19, 1), Success, field(322, 2, 13)},
        {41, "pulse 20 is refused", pulseVoltage(20, 1), ErrorValueOutOfRange, {}},
        {43, "pulse 20 is refused", pulseVoltage(20, 1), ErrorValueOutOfRange, {}},
        // Single pulses: the wait and the duration, no train fields.
        {41, "V01 pulse 1: wait and duration", steps({[](MessageDispatcher &d) {
             // Without trains a pulse takes 9 bytes instead of 14. Pulse 0 starts at 151, so pulse
             // 1 starts at 160, with its wait at 162 and its duration at 166; pulse 19 lands on
             // 322.
             return d.setFastPulsesWaveform2Duration(1, us(30), false); },
             [](MessageDispatcher &d) { return d.setFastPulsesWaveform2WaitTime(1, ms(5), false); }}), Success,
         join({field(162, 5, 28), field(166, 300, 21)})},
        // Boards without trains refuse the train setters and write nothing.
        {41, "no period without trains", pulsePeriod(0, 100), ErrorCommandNotImplemented, {}},
        {41, "no pulse count without trains", pulsesNumber(0, 3), ErrorCommandNotImplemented, {}},
        {43, "no period without trains", pulsePeriod(0, 100), ErrorCommandNotImplemented, {}},
        {43, "no pulse count without trains", pulsesNumber(0, 3), ErrorCommandNotImplemented, {}},
        // The legacy board's durations start at 1 us.
        {43, "an idle pulse's duration is raised to 1 us", [](MessageDispatcher &d) {
             // No duration is staged here, yet a wait of 0 writes a duration of 10, which is the 1
             // us minimum that this board reports for its range.
             return d.setFastPulsesWaveform2WaitTime(0, ms(0), false); }, Success,
         join({field(153, 0, 28), field(157, 10, 21)})},
        {41, "V01 reference pulse at byte 82", [](MessageDispatcher &d) {
             // -0.61 mV is just under one step of 1250 / 2047 mV and rounds to a magnitude of 1.
             // The sign goes into bit 12, above the twelve magnitude bits, and 2 us becomes 20
             // tenths.
             return d.applyReferencePulse(mV(-0.61), us(2)); }, notQueued,
         join({field(82, 1 | (1u << 12), 13), field(84, 20, 21)})},
        {42, "Vinit -1 mV at byte 82", voltage(5, -1), Success, {{82, 0x7F, 1}, {83, 0x0F, 0x08}}},
        {41, "Tramp 5 ms at byte 331", time(3, 5), Success, field(331, 5, 28)},
        // The sine boards: the frequency counts 10 MHz / 2^32 steps.
        {65, "10 Hz is 4295", frequency(10), Success, field(94, 4295, 14)},
        {66, "10 Hz is 4295", frequency(10), Success, field(94, 4295, 14)},
        {66, "Vsine -3 mV at byte 96", voltage(6, -3), Success, field(96, 3 | (1u << 10), 11)},
        {65, "Sinusoid is protocol 8", select(8), Success, {{9, 0x0F, 8}}},
        {65, "Triangular is protocol 1", select(1), Success, {{9, 0x0F, 1}}},
        {66, "Triangular + Sine is sent as 15", select(9), Success, {{9, 0x0F, 15}}},
        // Triangular runs as cyclic voltammetry with its limits, ramp time and NR derived.
        {66, "Triangular derives Vfinal, Vinit, Thold, Tramp and NR",
         steps({select(1), time(0, 30), count(1, 4), voltage(0, 0), voltage(3, 100), time(4, 100), apply()}),
         notQueued,
         join({{{9, 0x0F, 7}}, field(80, 100, 11), field(83, 100 | (1u << 10), 11), field(56, 0, 28),
               field(76, 50, 28), field(72, 0, 10), field(74, 0, 2), {{74, 0x7C, 0x10}, {75, 0x1F, 3}}})},
        {66, "Cyclic Voltammetry keeps its values", steps({select(7), time(0, 30), time(3, 7), apply()}), notQueued,
         join({{{9, 0x0F, 7}}, field(56, 30, 28), field(76, 7, 28)})},
        {65, "Triangular derives nothing", steps({select(1), time(0, 30), apply()}), notQueued,
         join({{{9, 0x0F, 1}}, field(56, 30, 28)})},
        // The ramps: a constant offset is a ramp of no duration.
        {70, "offset 100 mV on channel 3", offset(3, 100), Success,
         join({field(157, 1600, 16), field(160, 1600, 16), field(163, 0, 32), field(173, 0, 32), {{430, 0x08, 0}}})},
        {70, "ramp -100 to 100 mV in 1 ms on channel 15", ramp(15, -100, 100, 1), Success,
         join({field(409, 0x10000 - 1600, 16), field(412, 1600, 16), field(415, 10000, 32), field(420, 0, 32),
               field(425, 3200, 32), {{432, 0x02, 0}}})},
        {70, "ramp 0 to 500 mV in 0.5 ms: slope 2, remainder -125 mV", ramp(0, 0, 500, 0.5), Success,
         join({field(94, 0, 16), field(97, 8000, 16), field(100, 5000, 32), field(105, 2, 32),
               field(110, 0x100000000ull - 2000, 32)})},
        // The KT08a board: its own range and rate codes, two's-complement offsets.
        {45, "range 1 writes code 2", range(1, 0), Success, {{1, 0x0E, 0x04}}},
        {45, "range 2 writes code 1", range(2, 0), Success, {{1, 0x0E, 0x02}}},
        {45, "100 kHz writes 104", rate(6), Success, {{1, 0x40, 0}, {2, 0x7F, 0x34}}},
        {45, "offset -1 mV of channel 0 keeps bits 3 to 5", offset(0, -1), Success, {{18, 0x7F, 0x7F}, {19, 0x07, 0x07}}},
        {45, "stimulus filter 20 kHz writes code 2", stimulusFilter(3), Success, {{1, 0x30, 0x20}}},
    };
    // clang-format on
    return cases;
}

TEST(SarpnCommands, SettingsWriteTheirFields) {
    expectCommandCases(sarpnCommandCases());
}

} // namespace
} // namespace sarpndefinitions
} // namespace vx4test
