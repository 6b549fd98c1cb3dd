// One expectation row per sixteen-channel device class (identity, type,
// framing and sizes, ranges and codes, rates and codes, general-purpose
// channels, voltage reference, features, header, command template) and the
// golden command bytes of each class's edge cases.
#include "devicelib/deviceidtable.h"
#include "devicelib/devicetyperegistry.h"
#include "devices/devicefamilies.h"
#include "devices/sixteen/messagedispatcher_sarpe.h"
#include "devices/sixteen/messagedispatcher_sarphc.h"
#include "tests/devices/classrows.h"
#include "tests/devices/commandcases.h"
#include "tests/devices/definitionview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <typeindex>

namespace vx4test {
namespace sixteendefinitions {
namespace {

// Prefix indices as Measurement_t and RangedMeasurement_t hold them: neighbours differ by a factor
// of 1000, so {4, micro} is 4000 nA. They are compared as plain integers, so a range reported as
// 4000 with the nano index would fail although it is the same current.
constexpr int pico = 1, nano = 2, micro = 3, milli = 4;

// The top of a current range. The step needs no field of its own, because the test derives it as
// value / 32767.
struct Value_t {
    double value;
    int prefix;
};

// What one device class must report. The rows are brace-initialised by position, so a field added
// or moved here has to be added or moved in every row too; two neighbours of the same type that
// change places would still compile and be compared with the wrong getter.
struct ClassRow_t {
    std::type_index type;
    // The first code is the one EachClassMatchesItsRow builds, so this list must not be empty.
    std::vector<int> typeCodes;
    std::vector<DeviceTuple_t> identities;
    // This letter stands for more than the channel: 'B' also makes the test expect the legacy
    // frame and the legacy voltage zero code 0x2000, and 'A' expects neither.
    char channel;
    bool fifoMode;
    // In the rows on channel A each further header channel adds 32 bytes: 550 for 16 channels, 582
    // for 17, 1062 for 32 and 1094 for 33. The legacy frame on B has 548 for 16.
    uint32_t packetBytes;
    // The rows' figures equal 2^27 / (32 × (headerChannels + 1)), rounded down: 134217728 / 544
    // gives 246723 for 16 channels, and 134217728 / 576 gives 233016 for 17.
    uint32_t frameCap;
    uint32_t infoRegisters;
    uint16_t messageBytes;
    std::vector<Value_t> currentRanges;
    // Parallel to currentRanges: entry i is the code sent for range i. Codes need not rise with
    // the index; the high-current boards send 1 for range 0 and 0 for range 1.
    std::vector<uint32_t> rangeCodes;
    // Only min and max are compared with the device. The step it reports is checked against
    // voltageResolution instead.
    RangedMeasurement_t voltageRange;
    double voltageResolution;
    std::vector<double> nominalKHz;
    // Parallel to nominalKHz and not contiguous: on type 23 index 3 sends 19 and index 4 sends 8,
    // so a code can't be computed from the index.
    std::vector<uint32_t> rateCodes;
    // The length is the expected number of general-purpose channels, and the order is their
    // channel index.
    std::vector<std::string> gpNames;
    // The reference ranges offered (their maxima), and the codes of the field.
    std::vector<double> offeredReferenceMaxima;
    // This can be longer than the offered maxima. Type 23 offers one range through the reference
    // call but has the codes 1 and 6, the second being reached through general-purpose channel 0.
    std::vector<uint32_t> referenceRangeCodes;
    // When set, the code sent is that of the opposite voltage: on type 22 a request for +100 mV
    // writes the code of -100 mV.
    bool referenceNegated;
    bool referenceShiftsSamples;
    // The whole set has to match, so a feature the device offers beyond these fails as well. The
    // "denoiser" entry also decides the expected filter length limit.
    std::set<std::string> features;
    std::vector<uint32_t> ledColors;
    std::string model;
    // Sixteen current channels plus the general-purpose ones, as the data header counts them: type
    // 24 has 17 names and so 33 channels.
    int headerChannels;
    // The limit of the protocol voltage check, kept apart from the voltage range because they
    // differ: the range ends at 511 mV on every board, while this is 500, 511 or 512.
    double voltageCheckMax;
    // The command's first bytes from the start byte on.
    std::vector<uint8_t> templateStart;
};

const std::vector<Value_t> highCurrentRanges = {{200, nano}, {4, micro}};
const std::vector<double> sevenNominal = {1.25, 5, 10, 20, 50, 100, 200};
// Without "denoiser" here, the high-current boards are expected to have a filter length limit of
// 1.
const std::set<std::string> highCurrentFeatures = {
    "stimulus",      "compensation",   "autostop",     "channelOn",        "compensationReset",
    "voltageOffset", "insertionPulse", "referenceLpf", "voltageReference", "measuredOffsets"};
// The rows of the other boards use this range too. What differs is the resolution of the samples:
// 0.5 mV on the high-current boards, which is eight of these 0.0625 mV steps, and 0.0625 mV on the
// others.
const RangedMeasurement_t highCurrentVoltage = {-511, 511, 0.0625, milli, "V"};
// Bytes 13 to 15 select the stimulus channels, seven bits to a byte and two in the last. 0x3F,
// 0x3F, 0x03 leaves out bit 6 of the first two bytes, so channels 6 and 13 start unselected.
const std::vector<uint8_t> highCurrentTemplate = {0x80, 0x30, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0x3F, 0x03};

// The first number varies because the boards count differently: (0, 16) gives "Voffset 0" to
// "Voffset 15", and (1, 16) gives "Voffset 1" to "Voffset 16".
std::vector<std::string> voffsetNames(int first, int count) {
    std::vector<std::string> names;
    for (int i = first; i < first + count; i++) {
        names.push_back("Voffset " + std::to_string(i));
    }
    return names;
}

// Puts the reference in front, which makes it general-purpose channel 0, the one the range cases
// of types 23 and 24 address. It also makes "Voffset 1" channel 1, so number and index agree. The
// list is taken by value, so the caller's is not changed.
std::vector<std::string> withReference(std::vector<std::string> names) {
    names.insert(names.begin(), "Voltage reference");
    return names;
}

// The %...% placeholders stay as they are, since the device's template is compared before anything
// is filled in. The comparison is exact, down to blank lines and the final newline.
std::string sixteenHeader(const std::string &model, int channels) {
    return "VXH Version: 2.0\n\n" + model + "\nChannels: " + std::to_string(channels) +
           "\n\nData header file\n\nAmplifier Setup\nRange: %currentRange%\nSampling frequency (SR): "
           "%samplingRate%\nFinal Bandwidth: SR/2 (no filter)\n\nAcquisition start time: %dateHour%\n\nActive "
           "channels: %activeChannels%\n";
}

// The table is built on the first call and lives until the process ends, so the returned reference
// and references to its rows stay valid in every test.
const std::vector<ClassRow_t> &classRows() {
    // clang-format off
    static const std::vector<ClassRow_t> rows = {
        // The FPGA board: four ranges, the denoiser, a reference sent negated.
        {typeid(MessageDispatcher_Sarpe_Artix7_PCBV01_V01), {17}, {{3, 12, 129}, {3, 12, 130}},
         'A', false, 550, 246723, 32, 87,
         {{200, pico}, {2, nano}, {20, nano}, {200, nano}}, {0, 2, 3, 7}, highCurrentVoltage, 0.0625,
         sevenNominal, {0, 1, 2, 3, 8, 9, 10},
         {}, {1250}, {0}, true, true,
         {"stimulus", "compensation", "zap", "channelOn", "denoiser", "voltageOffset", "insertionPulse",
          "stimulusLpf", "referenceLpf", "voltageReference", "measuredOffsets"},
         {}, "Ostrevin Sarp ostrevin", 16, 500,
         {0x80, 0x30, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0x7F, 0x03}},
        // The legacy firmware: the legacy frame on B, no reference.
        {typeid(MessageDispatcher_Sarpe_LegacyVexa3_V00), {16}, {{3, 8, 11}, {3, 13, 12}},
         'B', false, 548, 246723, 1, 84,
         {{200, pico}, {2, nano}, {20, nano}, {200, nano}}, {0, 2, 3, 7}, highCurrentVoltage, 0.0625,
         sevenNominal, {0, 1, 2, 3, 8, 9, 10},
         {}, {}, {}, false, true,
         {"stimulus", "compensation", "zap", "channelOn", "denoiser", "voltageOffset", "insertionPulse",
          "stimulusLpf"},
         {}, "Ostrevin Sarp ostrevin", 16, 512,
         {0x80, 0x30, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0x7F, 0x03}},
        // The Nox board: the legacy sheet with ±15000 mV offsets and a
        // 100-byte command; stimulus channels 6 and 13 start unselected.
        {typeid(MessageDispatcher_SarpNox_LegacyVexa3_V01), {19}, {{3, 9, 4}},
         'B', false, 548, 246723, 1, 100,
         {{200, pico}, {2, nano}, {20, nano}, {200, nano}}, {0, 2, 3, 7}, highCurrentVoltage, 0.0625,
         sevenNominal, {0, 1, 2, 3, 8, 9, 10},
         {}, {}, {}, false, true,
         {"stimulus", "compensation", "zap", "channelOn", "denoiser", "voltageOffset", "insertionPulse",
          "stimulusLpf"},
         {}, "Ostrevin Sarp Nox", 16, 511,
         {0x80, 0x30, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0x3F, 0x03}},
        // The later firmware: 123 bytes, the reference's 0 mV in the template.
        {typeid(MessageDispatcher_Sarpe_Artix7_PCBV01_fwV01), {18}, {{3, 12, 1}},
         'A', false, 550, 246723, 32, 123,
         {{200, pico}, {2, nano}, {20, nano}, {200, nano}}, {0, 2, 3, 7}, highCurrentVoltage, 0.0625,
         sevenNominal, {0, 1, 2, 3, 8, 9, 10},
         {}, {1250}, {0}, true, true,
         {"stimulus", "compensation", "zap", "channelOn", "denoiser", "voltageOffset", "insertionPulse",
          "stimulusLpf", "referenceLpf", "voltageReference", "measuredOffsets"},
         {}, "Ostrevin Sarp ostrevin", 16, 500,
         {0x80, 0, 127, 127, 3, 127, 127, 3, 0, 0, 0, 0, 0, 0, 0, 0}},
        {typeid(MessageDispatcher_SarpHC_PCBV01_V01), {23}, {{3, 11, 7}, {3, 11, 130}, {3, 17, 130}},
         'A', false, 582, 233016, 32, 89,
         highCurrentRanges, {1, 0}, highCurrentVoltage, 0.5,
         sevenNominal, {16, 17, 18, 19, 8, 9, 10},
         {"Voltage reference"}, {1250}, {1, 6}, false, false,
         highCurrentFeatures, {0x00FF00}, "Ostrevin Sarp HC", 17, 512, highCurrentTemplate},
        {typeid(MessageDispatcher_SarpHC_PCBV00_V02), {21}, {{3, 10, 5}, {3, 10, 133}, {3, 11, 6}, {3, 11, 129}},
         'A', false, 550, 246723, 32, 89,
         highCurrentRanges, {1, 0}, highCurrentVoltage, 0.5,
         sevenNominal, {16, 17, 18, 19, 8, 9, 10},
         {}, {1250, 15000}, {1, 2}, true, true,
         highCurrentFeatures, {0x00FF00}, "Ostrevin Sarp HC", 16, 512, highCurrentTemplate},
        {typeid(MessageDispatcher_SarpHC_PCBV00_V01), {20}, {{3, 10, 4}, {3, 10, 132}},
         'A', false, 550, 246723, 32, 89,
         highCurrentRanges, {1, 0}, highCurrentVoltage, 0.5,
         sevenNominal, {16, 17, 18, 19, 8, 9, 10},
         {}, {1250}, {0}, true, true,
         highCurrentFeatures, {0x00FF00}, "Ostrevin Sarp HC", 16, 512, highCurrentTemplate},
        {typeid(MessageDispatcher_SarpHC_PCBV00_V03), {22}, {{3, 10, 134}},
         'A', true, 1062, 127100, 32, 89,
         highCurrentRanges, {1, 0}, highCurrentVoltage, 0.5,
         sevenNominal, {16, 17, 18, 19, 8, 9, 10},
         voffsetNames(0, 16), {1250, 15000}, {1, 6}, true, true,
         highCurrentFeatures, {0x00FF00}, "Ostrevin Sarp HC", 32, 512, highCurrentTemplate},
        {typeid(MessageDispatcher_SarpHC_PCBV01_KT06f_V01), {24}, {{3, 14, 129}, {3, 15, 129}},
         'A', true, 1094, 123361, 32, 89,
         highCurrentRanges, {1, 0}, highCurrentVoltage, 0.5,
         sevenNominal, {16, 18, 19, 20, 8, 9, 10},
         withReference(voffsetNames(1, 16)), {1250}, {1, 6}, false, false,
         highCurrentFeatures, {0x00FF00}, "Ostrevin Sarp HC", 33, 512,
         {0x80, 0x00, 0x03, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0x3F, 0x03}},
    };
    // clang-format on
    return rows;
}

// Gives a new device on each call, not yet initialised, so no setting of one case reaches the
// next. A caller that needs it initialised has to do that itself and deinitialise it afterwards.
std::unique_ptr<MessageDispatcher> build(int typeCode) {
    return buildRegistered(typeCode, "SIX00001");
}

TEST(SixteenDefinitions, IdentityTableRowsBuildTheirClass) {
    expectRowsBuildTheirClass(classRows(), "SIX00001");
}

// Reads the definition and the getters of a device that was built but never initialised, so these
// values must be there after construction. A failing ASSERT leaves the whole test, and the rows
// after it are then not checked; a failing EXPECT goes on.
TEST(SixteenDefinitions, EachClassMatchesItsRow) {
    for (const ClassRow_t &row : classRows()) {
        SCOPED_TRACE(row.type.name());
        std::unique_ptr<MessageDispatcher> d = build(row.typeCodes[0]);
        ASSERT_NE(d, nullptr);
        const DeviceDefinition_t &v = d->definition();

        uint32_t voltage = 0, current = 0, gp = 0;
        d->getChannelsNumber(voltage, current, gp);
        EXPECT_EQ(voltage, 1u);
        EXPECT_EQ(current, 16u);
        EXPECT_EQ(gp, row.gpNames.size());
        EXPECT_EQ(v.rxChannel, row.channel);
        EXPECT_EQ(v.txChannel, row.channel);
        EXPECT_EQ(v.ftdiFifoMode, row.fifoMode);
        EXPECT_EQ(v.legacyFrame, row.channel == 'B');
        EXPECT_EQ(v.legacyVoltageZeroCode, row.channel == 'B' ? 0x2000 : 0);
        EXPECT_EQ(v.rxPacketBytes, row.packetBytes);
        EXPECT_EQ(v.maxOutputPacketsNum, row.frameCap);
        EXPECT_EQ(v.infoRegistersNum, row.infoRegisters);
        EXPECT_EQ(v.txDataBytes, row.messageBytes);
        // Has to stop the test when it fails: the next statement advances an iterator by the
        // template's length, which would run past the end of a shorter message.
        ASSERT_GE(v.txMessage.size(), row.templateStart.size());
        EXPECT_EQ(std::vector<uint8_t>(v.txMessage.begin(), v.txMessage.begin() + row.templateStart.size()),
                  row.templateStart);

        std::vector<RangedMeasurement_t> ranges;
        std::vector<uint16_t> defaults;
        ASSERT_EQ(d->getCurrentRanges(ranges, defaults), Success);
        // Guards the loop below, which indexes the row's ranges with the device's count.
        ASSERT_EQ(ranges.size(), row.currentRanges.size());
        for (size_t i = 0; i < ranges.size(); i++) {
            EXPECT_EQ(ranges[i].max, row.currentRanges[i].value) << i;
            EXPECT_EQ(ranges[i].prefix, row.currentRanges[i].prefix) << i;
            // Compared without tolerance, so the device must get its step by the same division,
            // for example 200 / 32767 or about 0.0061 nA. A step rounded in another way fails,
            // even in the last bit.
            EXPECT_EQ(ranges[i].step, row.currentRanges[i].value / 32767.0) << i;
        }
        EXPECT_EQ(defaults, std::vector<uint16_t>(16, 0));
        // One field serves every channel.
        ASSERT_EQ(v.currentRangeCoders.size(), 1u);
        // Boards with the denoiser allow the 512 samples it uses at the highest rate; a limit of 1
        // leaves no averaging.
        EXPECT_EQ(v.rawDataFilterMaxLength, row.features.count("denoiser") != 0 ? 512u : 1u);
        EXPECT_EQ(codesOf(v.currentRangeCoders[0]), row.rangeCodes);

        std::vector<RangedMeasurement_t> voltageRanges;
        uint16_t voltageDefault = 9;
        std::vector<std::string> names;
        ASSERT_EQ(d->getVoltageRanges(voltageRanges, voltageDefault, names), Success);
        ASSERT_EQ(voltageRanges.size(), 1u);
        EXPECT_EQ(voltageRanges[0].min, row.voltageRange.min);
        EXPECT_EQ(voltageRanges[0].max, row.voltageRange.max);
        // Samples count several steps of the range: the reported step is theirs.
        EXPECT_EQ(voltageRanges[0].step, row.voltageResolution);
        EXPECT_EQ(v.voltageResolution, row.voltageResolution);

        std::vector<Measurement_t> rates;
        // Starts outside the seven valid indices, so the 0 expected below can only come from the
        // call.
        uint16_t rateDefault = 99;
        ASSERT_EQ(d->getSamplingRates(rates, rateDefault), Success);
        ASSERT_EQ(rates.size(), row.nominalKHz.size());
        for (size_t r = 0; r < rates.size(); r++) {
            EXPECT_EQ(rates[r].value, row.nominalKHz[r]) << r;
        }
        EXPECT_EQ(rateDefault, 0);
        EXPECT_EQ(codesOf(v.samplingRateCoder), row.rateCodes);

        std::vector<std::vector<RangedMeasurement_t>> gpRanges;
        std::vector<uint16_t> gpDefaults;
        std::vector<std::string> gpNames;
        d->getGpRanges(gpRanges, gpDefaults, gpNames);
        EXPECT_EQ(gpNames, row.gpNames);
        // Each general-purpose channel starts at range 0. On boards without such channels both
        // lists must come back empty.
        EXPECT_EQ(gpDefaults, std::vector<uint16_t>(row.gpNames.size(), 0));

        std::vector<RangedMeasurement_t> references;
        // 9 is no valid index here, which lets the check below tell a written default from an
        // untouched one.
        uint16_t referenceDefault = 9;
        const ErrorCodes_t offered = d->getVoltageReferenceRanges(references, referenceDefault);
        EXPECT_EQ(offered, row.offeredReferenceMaxima.empty() ? ErrorFeatureNotImplemented : Success);
        std::vector<double> maxima;
        for (const RangedMeasurement_t &r : references) {
            maxima.push_back(r.max);
        }
        EXPECT_EQ(maxima, row.offeredReferenceMaxima);
        // A refused call must leave the caller's index alone, so it still holds 9; a call that
        // succeeds must write 0.
        EXPECT_EQ(referenceDefault, row.offeredReferenceMaxima.empty() ? 9 : 0);
        EXPECT_EQ(codesOf(v.voltageReferenceRangeCoder), row.referenceRangeCodes);
        EXPECT_EQ(v.invertedVoltageReference, row.referenceNegated);
        EXPECT_EQ(v.addVoltageReferenceToVoltage, row.referenceShiftsSamples);

        EXPECT_EQ(offeredFeatures(*d), row.features);
        std::vector<uint32_t> colors;
        d->getLedColors(colors);
        EXPECT_EQ(colors, row.ledColors);

        // Eight protocols give the indices 0 to 7, which is why the command cases expect protocol
        // 8 to be refused.
        ASSERT_EQ(v.protocolsNames.size(), 8u);
        EXPECT_EQ(v.protocolsImages[6], "ramp002");
        EXPECT_EQ(v.protocolsImages[7], "cyclicVoltammetry002");
        EXPECT_EQ(v.capacitanceEstimationProtocol, 1);
        EXPECT_EQ(v.resistanceEstimationProtocol, 2);
        // The order fixes the index that the command cases pass: voltage(0, ...) sets Vhold,
        // voltage(3, ...) Vamp and voltage(5, ...) Vinit. The times below work alike, with time(2,
        // ...) for Tstep. Reordering the names would leave those cases writing other fields than
        // their titles say.
        EXPECT_EQ(v.protocolVoltagesNames,
                  (std::vector<std::string>{"Vhold", "Vpulse", "Vstep", "Vamp", "Vfinal", "Vinit"}));
        EXPECT_EQ(v.protocolTimesNames, (std::vector<std::string>{"Thold", "Tpulse", "Tstep", "Tramp", "TPeriod"}));
        ASSERT_EQ(v.protocolVoltageCheckRanges.size(), 1u);
        EXPECT_EQ(v.protocolVoltageCheckRanges[0].max, row.voltageCheckMax);

        std::string header;
        ASSERT_EQ(d->getDataHeaderTemplate(header), Success);
        EXPECT_EQ(header, sixteenHeader(row.model, row.headerChannels));
        std::string message;
        // The protocol settings a new device starts with must already be valid, before any setter
        // has run.
        EXPECT_TRUE(d->checkProtocolValidity(message));
        EXPECT_EQ(message, "Valid protocol");
    }
}

// Like the helpers after it, returns an action that captures its arguments by value, because it
// runs long after this function has returned. The final false is the apply flag.
Action_t gpRange(uint16_t idx, uint16_t channel) {
    return [=](MessageDispatcher &d) { return d.setGpRange(idx, channel, false); };
}
// The code counts 0.0625 mV steps from the bottom of the range. That is -1650 mV on types 20 to
// 24, so 0 mV gives 1650 / 0.0625 = 26400, and -1800 mV on types 17 and 18, where it gives 28800.
// There +100 mV is negated first: (1800 - 100) / 0.0625 = 27200.
Action_t reference(double millivolts) {
    return [=](MessageDispatcher &d) { return d.setVoltageReference(mV(millivolts), false); };
}
// Switching also rewrites the reference code, since the steps of the ×10 range are ten times as
// large: 100 mV becomes 26400 + 100 / 0.625 = 26560 there. The zero code stays 26400 in both
// ranges.
Action_t referenceRange(uint16_t idx) {
    return [=](MessageDispatcher &d) { return d.setVoltageReferenceRange(idx, false); };
}
// An offset beyond the limit is clamped and still returns Success, unlike an index out of range,
// which is refused. On the Nox board a step is 15000 / 32767 mV, so 1 mV is 2.18 steps and is
// written as 2.
Action_t offset(uint16_t channel, double millivolts) {
    return [=](MessageDispatcher &d) { return d.applyVoltageOffset(channel, mV(millivolts), false); };
}
// A protocol count such as N has neither prefix nor unit, hence noPrefixIndex and the empty
// string.
Action_t count(uint16_t idx, double value) {
    return [=](MessageDispatcher &d) { return d.setProtocolAdimensional(idx, {value, noPrefixIndex, ""}, false); };
}
Action_t protocol(uint16_t idx) {
    return [=](MessageDispatcher &d) { return d.selectVoltageProtocol(idx, false); };
}
Action_t stimulusFilter(uint16_t idx) {
    return [=](MessageDispatcher &d) { return d.setVoltageStimulusLpf(idx, false); };
}
// The 16-bit reference code in bytes 86 to 88 (from `byte` on another layout).
std::vector<Bits_t> referenceCode(uint32_t code, size_t byte = 86) {
    // Splits the code low bits first into 7, 7 and 2 bits, as the payload bytes carry seven bits
    // each. 26400 becomes 0x20, 0x4E and 0x01: 32 + 78 × 128 + 16384. The last part is not masked,
    // so the code must stay below 65536.
    return {{byte, 0x7F, static_cast<uint8_t>(code & 0x7F)},
            {byte + 1, 0x7F, static_cast<uint8_t>((code >> 7) & 0x7F)},
            {byte + 2, 0x03, static_cast<uint8_t>(code >> 14)}};
}

// Adds one more field to a case, so that a range switch is checked for its range bits and for the
// reference code it writes again. The vector is a copy; the argument is left as it was.
std::vector<Bits_t> withBits(std::vector<Bits_t> bits, Bits_t more) {
    bits.push_back(more);
    return bits;
}

// Each case names a type code, an action, the code it must return and the bits expected as byte,
// mask and value, already shifted into place: rate code 10 from bit 2 is 0x28 under mask 0x3C.
// Where the expected value could be there from the start, an earlier step sets another one first,
// as with Vamp 75 mV before the 100 mV that writes 0. Signs differ by board: Vhold -1 mV is 0xFFF0
// in two's complement on type 18, while type 23 sends a magnitude and a sign bit.
const std::vector<CommandCase_t> &commandCases() {
    // clang-format off
    static const std::vector<CommandCase_t> cases = {
        // The FPGA board.
        {17, "range 3 for all channels writes code 7", range(3, 16), Success, {{1, 0x0E, 0x0E}}},
        {17, "range 1 of channel 5 writes the one field", range(1, 5), Success, {{1, 0x0E, 0x04}}},
        {17, "rate 7 is refused", rate(7), ErrorValueOutOfRange, {}},
        {17, "protocol 8 is refused", protocol(8), ErrorValueOutOfRange, {}},
        {18, "protocol 8 is refused", protocol(8), ErrorValueOutOfRange, {}},
        {17, "reference 0 mV writes 28800", reference(0), Success, referenceCode(28800, 84)},
        {17, "reference +100 mV is sent as -100 mV", reference(100), Success, referenceCode(27200, 84)},
        {17, "Vamp 75 mV writes 3", voltage(3, 75), Success, {{74, 0x03, 3}}},
        {17, "Vinit -1 mV at byte 82", voltage(5, -1), Success, {{82, 0x7F, 1}, {83, 0x0F, 0x08}}},
        {18, "range 3 writes code 7 into byte 12", range(3, 16), Success, {{12, 0x07, 7}}},
        {18, "rate 6 writes code 10 from byte 1 bit 2", rate(6), Success, {{1, 0x3C, 0x28}}},
        {18, "Vhold -1 mV is -16 steps in 16 bits", voltage(0, -1), Success,
         {{16, 0x7F, 0x70}, {17, 0x7F, 0x7F}, {18, 0x03, 0x03}}},
        {18, "reference +100 mV is sent as -100 mV", reference(100), Success, referenceCode(27200, 108)},
        {18, "offset of channel 1 at byte 56", offset(1, 1), Success, {{56, 0x7F, 16}, {57, 0x7F, 0}, {58, 0x03, 0}}},
        // The Nox board: 16-bit sign-magnitude offsets of 15000 / 32767 mV
        // every three bytes from byte 18.
        {19, "offset 15000 mV is the largest magnitude", offset(0, 15000), Success,
         {{18, 0x7F, 0x7F}, {19, 0x7F, 0x7F}, {20, 0x03, 0x01}}},
        {19, "offset -15000 mV sets the top bit", offset(0, -15000), Success,
         {{18, 0x7F, 0x7F}, {19, 0x7F, 0x7F}, {20, 0x03, 0x03}}},
        {19, "offset 20000 mV is clamped to 15000 mV", offset(0, 20000), Success,
         {{18, 0x7F, 0x7F}, {19, 0x7F, 0x7F}, {20, 0x03, 0x01}}},
        {19, "offset 1 mV of channel 15 is two steps at byte 63", offset(15, 1), Success,
         {{63, 0x7F, 2}, {64, 0x7F, 0}, {65, 0x03, 0}}},
        {19, "range 1 of channel 5 writes the one field", range(1, 5), Success, {{1, 0x0E, 0x04}}},
        {19, "stimulus filter option 1 clears the inverted bit", stimulusFilter(1), Success, {{1, 0x10, 0}}},
        // The protocol fields after the offsets.
        {19, "Vpulse -1 mV at byte 66", voltage(1, -1), Success, {{66, 0x7F, 1}, {67, 0x0F, 0x08}}},
        {19, "Vstep 3 mV at byte 70", voltage(2, 3), Success, {{70, 0x7F, 3}, {71, 0x0F, 0}}},
        {19, "Thold 200 ms at byte 72", time(0, 200), Success,
         {{72, 0x7F, 72}, {73, 0x7F, 1}, {74, 0x7F, 0}, {75, 0x7F, 0}}},
        {19, "Tstep -1 ms at byte 82: sign in bit 27", time(2, -1), Success,
         {{82, 0x7F, 1}, {83, 0x7F, 0}, {84, 0x7F, 0}, {85, 0x7F, 0x40}}},
        {19, "N 7 at byte 86", count(0, 7), Success, {{86, 0x7F, 7}, {87, 0x07, 0}}},
        {19, "Vamp 75 mV writes 3 into byte 90", voltage(3, 75), Success, {{90, 0x03, 3}}},
        {19, "TPeriod 33 ms from byte 90 bit 2", time(4, 33), Success, {{90, 0x7C, 0x04}, {91, 0x1F, 1}}},
        {19, "Tramp 5 ms at byte 92", time(3, 5), Success,
         {{92, 0x7F, 5}, {93, 0x7F, 0}, {94, 0x7F, 0}, {95, 0x7F, 0}}},
        {19, "Vinit -1 mV at byte 98", voltage(5, -1), Success, {{98, 0x7F, 1}, {99, 0x0F, 0x08}}},
        // One range field for all sixteen channels: code 1 for ±200 nA.
        {23, "range 0 on channel 5 writes code 1", range(0, 5), Success, {{1, 0x02, 0x02}}},
        {23, "rate 4 writes code 8", rate(4), Success, {{1, 0x7C, 0x20}}},
        {24, "rate 1 writes code 18 into byte 3", rate(1), Success, {{3, 0x7F, 18}}},
        {23, "Vhold -10 mV: magnitude and bit 10", voltage(0, -10), Success, {{16, 0x7F, 10}, {17, 0x0F, 0x08}}},
        {23, "Vamp 25 mV writes 1", voltage(3, 25), Success, {{74, 0x03, 1}}},
        {23, "Vamp 50 mV writes 2", voltage(3, 50), Success, {{74, 0x03, 2}}},
        {23, "Vamp 75 mV writes 3", voltage(3, 75), Success, {{74, 0x03, 3}}},
        {23, "Vamp 100 mV writes 0", steps({voltage(3, 75), voltage(3, 100)}), Success, {{74, 0x03, 0}}},
        {23, "offset 512 mV of channel 3 is clamped to 511 mV", offset(3, 512), Success,
         {{24, 0x7F, 0x7F}, {25, 0x0F, 0x03}}},
        // The reference: 0.0625 mV codes from -1650 mV (calibration 0).
        {23, "reference -1650 mV writes 0", reference(-1650), Success, referenceCode(0)},
        {23, "reference 0 mV writes 26400", reference(0), Success, referenceCode(26400)},
        {23, "reference 2445.9375 mV writes 65535", reference(2445.9375), Success, referenceCode(65535)},
        {22, "a negated reference: +100 mV is sent as -100 mV", reference(100), Success, referenceCode(24800)},
        // GP channel 0 selects the reference range of its index.
        // A range switch writes the applied reference (0 mV) on the new scale.
        {23, "GP range 1 of channel 0: reference code 6", gpRange(1, 0), Success,
         withBits(referenceCode(26400), {2, 0x1C, 0x18})},
        {24, "GP range 1 of channel 0: reference code 6", gpRange(1, 0), Success,
         withBits(referenceCode(26400), {2, 0x1C, 0x18})},
        {23, "GP range 2 is refused", gpRange(2, 0), ErrorValueOutOfRange, {}},
        // The single-range "Voffset" channels have no field: the rate code
        // and the reference range code stay.
        {22, "GP range of channel 3 writes nothing", steps({rate(1), gpRange(0, 3)}), Success, {{1, 0x7C, 0x44}}},
        {22, "GP range of channel 0 writes nothing", steps({referenceRange(1), gpRange(0, 0)}), Success,
         withBits(referenceCode(26400), {2, 0x1C, 0x18})},
        {24, "GP range of channel 16 writes nothing", gpRange(0, 16), Success, {}},
        {21, "reference range 1 writes code 2 in two bits", referenceRange(1), Success,
         withBits(referenceCode(26400), {2, 0x0C, 0x08})},
        {20, "the one reference range leaves the start byte", referenceRange(0), Success, {{0, 0xFF, 0x80}}},
        {20, "a second reference range is refused", referenceRange(1), ErrorValueOutOfRange, {}},
        // A range switch keeps the applied reference: 100 mV is written again
        // with the ×10 range's coder ...
        {23, "the applied reference follows the range", steps({reference(100), gpRange(1, 0)}), Success,
         withBits(referenceCode(26560), {2, 0x1C, 0x18})},
        // ... and held inside the new range: 5000 mV becomes 1250 mV, sent
        // negated as -1250 mV.
        {21, "the applied reference is held in the new range",
         steps({referenceRange(1), reference(5000), referenceRange(0)}), Success,
         withBits(referenceCode(6400), {2, 0x0C, 0x04})},
    };
    // clang-format on
    return cases;
}

TEST(SixteenCommands, SettingsWriteTheirFields) {
    expectCommandCases(commandCases());
}

TEST(SixteenCommands, InitialisationWritesTheReferencesZeroAndTheRangesConvertToTheirTops) {
    // The FPGA board's template holds code 0 in the reference field (the
    // later firmware's already holds 0 mV); after the settings sent at
    // connect every board holds 0 mV there. The top raw code of range 0 reads
    // its maximum exactly.
    const struct {
        int type;
        // The first of the three bytes of the reference code. Types 16 and 19 are missing from the
        // table because they have no voltage reference.
        size_t referenceByte;
        uint32_t templateCode;
        uint32_t zeroCode;
        // In the prefix of the board's own range 0: 200 pA for types 17 and 18, 200 nA for the
        // others.
        double range0Max;
    } cases[] = {
        {17, 84, 0, 28800, 200}, {18, 108, 28800, 28800, 200}, {20, 86, 0, 26400, 200}, {21, 86, 0, 26400, 200},
        {22, 86, 0, 26400, 200}, {23, 86, 0, 26400, 200},      {24, 86, 0, 26400, 200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        std::unique_ptr<MessageDispatcher> d = build(c.type);
        // Puts together what referenceCode splits: 0, 97 and 1 give 97 × 128 + 16384 = 28800. The
        // first two bytes are not masked, so this relies on their top bit being clear; a set bit 7
        // would run into the next part.
        auto codeAt = [&](const std::vector<uint8_t> &m) {
            return m[c.referenceByte] | (m[c.referenceByte + 1] << 7) | ((m[c.referenceByte + 2] & 0x03) << 14);
        };
        // Has to come before initialize() and initializeDevice(), while the message is still the
        // bare template.
        EXPECT_EQ(codeAt(d->getTxMessage()), c.templateCode);
        ASSERT_EQ(d->initialize(), Success);
        d->initializeDevice();
        EXPECT_EQ(codeAt(d->getTxMessage()), c.zeroCode);
        d->fillDitherBuffer(true);
        double value = 0;
        // Channel 0 is still on its default range 0, so 32767 steps of 200 / 32767 must give 200
        // with no rounding error left. Because value starts at 0, a conversion that wrote nothing
        // would fail too.
        d->convertCurrentValue(32767, 0, value);
        EXPECT_EQ(value, c.range0Max);
        // Pairs with the initialize() of this pass, before the device is destroyed at the end of
        // the loop body.
        d->deinitialize();
    }
}

} // namespace
} // namespace sixteendefinitions
} // namespace vx4test
