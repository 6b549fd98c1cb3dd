// What the nanopore readers override: the denoiser window, the protocol
// checks of the reader, of the legacy firmware 3 and of the two-channel
// boards, the calibrated voltage reference, the KT06g offset read-back and
// the legacy frame's voltage zero.
#include "devices/nanopore/messagedispatcher_zoph2channels.h"
#include "tests/devices/classrows.h"
#include "tests/devices/commandcases.h"
#include "tests/devices/definitionview.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace vx4test {
namespace zophoverrides {
namespace {

// Device type codes passed to buildReader. Several tests run one table over a group of these,
// since different boards are expected to give the same answers.
constexpr int readerType = 27;
constexpr int legacyV04Type = 26;
constexpr int legacyV03Type = 25;
constexpr int kzV01Type = 59;
constexpr int twoChannelVcmType = 63;
constexpr int twoChannelV02Type = 62;
constexpr int twoChannelV03Type = 67;
constexpr int highCurrentType = 28;
constexpr int kt06gType = 30;
constexpr int fakeZophType = 71;
constexpr int fakeZophHcType = 72;

// Every type is built under the same device name, so only the type code distinguishes the devices.
// The caller owns the result, and each test builds its own, so settings don't carry over from one
// case to the next.
std::unique_ptr<MessageDispatcher> buildReader(int typeCode) {
    return buildRegistered(typeCode, "ZOPH0002");
}

// From rate 4 up the expected lengths follow a pattern: range 3 has a quarter of the length of the
// lower ranges, and ratio index 1 has four times that of index 0. At rate 4 this gives 128 for
// range 0, 32 for range 3, and 512 and 128 with ratio index 1. Rate 3 does not follow it
// throughout: range 3 stays at length 1 with either ratio.
TEST(ZophDenoiser, WindowFollowsRateRangeAndRatio) {
    const struct {
        uint16_t rate;
        uint16_t range;
        uint16_t ratioIdx;
        uint32_t length;
        // True in exactly the rows whose length is 1, where there is nothing to average.
        bool bypass;
        // Compared only when the filter is not bypassed; the 0 in the bypass rows is a filler. The
        // smaller value, 2/1026, goes with range 3 and 2/258 with the other ranges.
        double alpha;
    } cases[] = {
        {0, 0, 0, 1, true, 0},
        {2, 0, 1, 1, true, 0},
        {3, 2, 0, 2, false, 2.0 / 258.0},
        {3, 2, 1, 8, false, 2.0 / 258.0},
        {3, 3, 0, 1, true, 0},
        {3, 3, 1, 1, true, 0},
        {4, 0, 0, 128, false, 2.0 / 258.0},
        {4, 3, 0, 32, false, 2.0 / 1026.0},
        {4, 2, 1, 512, false, 2.0 / 258.0},
        {4, 3, 1, 128, false, 2.0 / 1026.0},
        {5, 0, 0, 256, false, 2.0 / 258.0},
        {5, 3, 0, 64, false, 2.0 / 1026.0},
        {5, 1, 1, 1024, false, 2.0 / 258.0},
        {5, 3, 1, 256, false, 2.0 / 1026.0},
        {6, 0, 0, 512, false, 2.0 / 258.0},
        {6, 3, 0, 128, false, 2.0 / 1026.0},
        // The whole row.
        {6, 0, 1, 2048, false, 2.0 / 258.0},
        {6, 3, 1, 512, false, 2.0 / 1026.0},
    };
    for (int type : {readerType, legacyV04Type, legacyV03Type, kzV01Type, twoChannelV02Type}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::to_string(type) + ": rate " + std::to_string(c.rate) + " range " +
                         std::to_string(c.range) + " ratio " + std::to_string(c.ratioIdx));
            // A new device for each row, so the window can depend only on the three settings made
            // below and not on those of the row before.
            std::unique_ptr<MessageDispatcher> d = buildReader(type);
            ASSERT_EQ(d->initialize(), Success);
            ASSERT_EQ(d->setSamplingRate(c.rate, false), Success);
            ASSERT_EQ(d->setOversamplingRatio(c.ratioIdx, false), Success);
            // The second argument is the channel. Channel 0 is the one that counts on the
            // two-channel type in this list, as the next test shows.
            ASSERT_EQ(d->setCurrentRange(c.range, 0, false), Success);
            const DispatcherProbe probe(*d);
            EXPECT_EQ(probe.rawDataFilterLength(), c.length);
            EXPECT_EQ(probe.rawDataFilterBypass(), c.bypass);
            if (!c.bypass) {
                EXPECT_DOUBLE_EQ(probe.rawDataFilterAlpha(), c.alpha);
            }
            d->deinitialize();
        }
    }
}

// Channel 1 has to be switched first. Were channel 0 already in range 3, the length would be 32
// before and after the change on channel 1, and the test could not tell whether that channel is
// ignored.
TEST(ZophDenoiser, TwoChannelWindowFollowsChannel0Only) {
    std::unique_ptr<MessageDispatcher> d = buildReader(twoChannelV02Type);
    ASSERT_EQ(d->initialize(), Success);
    ASSERT_EQ(d->setSamplingRate(4, false), Success);
    ASSERT_EQ(d->setCurrentRange(3, 1, false), Success);
    // At rate 4, 128 is the length of the ranges below 3, so channel 1 moving to range 3 has left
    // the window alone. The same move on channel 0 then cuts it to 32.
    EXPECT_EQ(DispatcherProbe(*d).rawDataFilterLength(), 128u);
    ASSERT_EQ(d->setCurrentRange(3, 0, false), Success);
    EXPECT_EQ(DispatcherProbe(*d).rawDataFilterLength(), 32u);
    d->deinitialize();
}

// One staged setting; the check reads it as the device library stages it.
struct Stage_t {
    // Selects the call that stages the setting. VoltageRange is the only kind that goes through a
    // setter; the others go through the dispatcher's check calls.
    enum Kind_t { Protocol, Voltage, Time, Slope, Frequency, Adimensional, VoltageRange } kind;
    // Index within the settings of its kind: the protocol number for Protocol, the range number
    // for VoltageRange. Slope and Frequency are staged at index 0 only.
    uint16_t idx;
    // Left empty for Protocol and VoltageRange, which need only the index.
    Measurement_t value;
};

Stage_t protocol(uint16_t idx) {
    return {Stage_t::Protocol, idx, {}};
}
// Prefix 4 is milli and 5 is none, so volts(0, 0.7, 5) stages 0.7 V, which has to be judged as 700
// mV. The unit can be replaced to stage a quantity that is no voltage at all.
Stage_t volts(uint16_t idx, double millivolts, int prefix = 4, const char *unit = "V") {
    Measurement_t value{millivolts, prefix, unit};
    return {Stage_t::Voltage, idx, value};
}
Stage_t millis(uint16_t idx, double value) {
    return {Stage_t::Time, idx, ms(value)};
}
// Takes a double because the check call takes a measurement, so a fractional count such as 0.5 can
// be staged as well.
Stage_t count(uint16_t idx, double value) {
    return {Stage_t::Adimensional, idx, {value, 5, ""}};
}
Stage_t slopeOf(double mvPerMs) {
    return {Stage_t::Slope, 0, {mvPerMs, 4, "V/ms"}};
}
// Prefix 6 is kilo: 0.03 stands for 30 Hz and passes the 35 Hz limit, 0.04 stands for 40 Hz and
// does not. This shows that the limit is applied after the prefix is converted.
Stage_t frequencyOf(double value, int prefix = 5) {
    return {Stage_t::Frequency, 0, {value, prefix, "Hz"}};
}
Stage_t voltageRange(uint16_t idx) {
    return {Stage_t::VoltageRange, idx, {}};
}

// Stages are applied in order to a new device. Settings that are not listed keep the device's
// defaults, so many expected results depend on those defaults too; changing a default can turn a
// case around.
struct CheckCase_t {
    int type;
    std::vector<Stage_t> stages;
    bool valid;
    const char *message;
};

// Stages every setting but the last with the setters, and judges with the
// last one's check call, as the controls do.
void expectCheckCases(const std::vector<CheckCase_t> &cases) {
    for (size_t i = 0; i < cases.size(); i++) {
        const CheckCase_t &c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " on type " + std::to_string(c.type));
        std::unique_ptr<MessageDispatcher> d = buildReader(c.type);
        std::string message;
        for (const Stage_t &s : c.stages) {
            switch (s.kind) {
            case Stage_t::Protocol:
                // The results of the check calls are ignored on purpose: a rejected value must
                // still be staged, because the verdict is taken once at the end over all settings
                // together.
                d->checkSelectedProtocol(s.idx, message);
                break;
            case Stage_t::Voltage:
                d->checkProtocolVoltage(s.idx, s.value, message);
                break;
            case Stage_t::Time:
                d->checkProtocolTime(s.idx, s.value, message);
                break;
            case Stage_t::Slope:
                d->checkProtocolSlope(s.idx, s.value, message);
                break;
            case Stage_t::Frequency:
                d->checkProtocolFrequency(s.idx, s.value, message);
                break;
            case Stage_t::Adimensional:
                d->checkProtocolAdimensional(s.idx, s.value, message);
                break;
            case Stage_t::VoltageRange:
                // A failed assertion returns from this function, so the cases after it are not
                // run.
                ASSERT_EQ(d->setVoltageRange(s.idx, false), Success);
                break;
            }
        }
        // The same string has been passed to all the check calls, so this call must replace
        // whatever they left in it: the text is compared whole, including the line break after the
        // name of the quantity.
        EXPECT_EQ(d->checkProtocolValidity(message), c.valid);
        EXPECT_EQ(message, c.message);
    }
}

// The text expected with every accepted protocol.
const char *const valid = "Valid protocol";

// Limits apply to the sums a protocol reaches, not just to single settings. In protocol 3, N = 31
// makes 30 steps and still fits with the default voltages, while N = 32 makes 31 steps and passes
// 700 mV. In protocol 5, a Tstep of -20 ms with N = 6 takes 5 * 20 = 100 ms off the pulse, leaving
// less than the 1 ms minimum. Selecting voltage range 1 widens the same checks to 2000 mV.
TEST(ZophChecks, ReaderLimitsFollowTheSelectedVoltageRange) {
    // clang-format off
    expectCheckCases({
        {readerType, {volts(0, 700)}, true, valid},
        {readerType, {volts(0, 701)}, false, "Vhold\nmust be within [-700,700]mV"},
        {readerType, {voltageRange(1), volts(0, 701)}, true, valid},
        {readerType, {voltageRange(1), volts(0, 2001)}, false, "Vhold\nmust be within [-2000,2000]mV"},
        {readerType, {volts(0, 0.7, 5)}, true, valid},
        {readerType, {volts(0, 0.5, 5, "A")}, false, "Vhold\nmust be within [-700,700]mV"},
        {readerType, {protocol(1), volts(0, 650)}, false, "Vhold+Vamp\nmust be within [-700,700]mV"},
        {readerType, {protocol(1), volts(0, -650)}, false, "Vhold-Vamp\nmust be within [-700,700]mV"},
        {readerType, {protocol(1), millis(4, 0)}, false, "TPeriod\nmust be within [1,1000]ms"},
        {readerType, {protocol(2), millis(1, 0)}, false, "Tpulse\nmust be within [1, 200e6]ms"},
        {readerType, {protocol(3), count(0, 31)}, true, valid},
        {readerType, {protocol(3), count(0, 32)}, false, "Vhold+Vpulse+Vstep(N-1)\nmust be within [-700,700]mV"},
        {readerType, {protocol(3), count(0, 0)}, false, "N\nmust be at least 1"},
        {readerType, {protocol(4), count(0, 0)}, false, "N\nmust be at least 1"},
        {readerType, {protocol(5), count(0, 0)}, false, "N\nmust at least 1"},
        {readerType, {protocol(5), millis(2, -20), count(0, 6)}, false, "Tpulse+Tstep(N-1)\nmust be at least 1ms"},
        {readerType, {protocol(6), millis(3, 0)}, false, "Tramp\nmust be within [1, 30e6]ms"},
        {readerType, {protocol(7), count(0, 0)}, false, "N\nmust at least 1"},
        {readerType, {protocol(8)}, true, valid},
        // The one range of Kz V01 quotes 700 mV.
        {kzV01Type, {volts(0, 800)}, false, "Vhold\nmust be within [-700,700]mV"},
        // The high-current boards and the legacy firmware 4 share the check.
        {highCurrentType, {volts(0, 701)}, false, "Vhold\nmust be within [-700,700]mV"},
        {kt06gType, {voltageRange(1), volts(0, 1500)}, true, valid},
        {legacyV04Type, {protocol(6), volts(4, -701)}, false, "Vfinal\nmust be within [-700,700]mV"},
        // The demonstration devices judge as their models do.
        {fakeZophType, {voltageRange(1), volts(0, 2001)}, false, "Vhold\nmust be within [-2000,2000]mV"},
        {fakeZophType, {protocol(3), count(0, 32)}, false, "Vhold+Vpulse+Vstep(N-1)\nmust be within [-700,700]mV"},
        {fakeZophHcType, {volts(0, 701)}, false, "Vhold\nmust be within [-700,700]mV"},
        {fakeZophHcType, {voltageRange(1), volts(0, 1500)}, true, valid},
    });
    // clang-format on
}

// Here protocol 6 is limited by its slope, where the reader limits the ramp time, and the period
// of protocol 1 is time 3 instead of 4. The Vmin case selects the range after staging the voltage
// and still expects the 2000 mV limit, so limits must be looked up when the protocol is judged,
// not when a value is staged.
TEST(ZophChecks, LegacyFirmware3JudgesRampsBySlope) {
    // clang-format off
    expectCheckCases({
        {legacyV03Type, {protocol(6), slopeOf(0)}, true, valid},
        {legacyV03Type, {protocol(6), slopeOf(1001)}, false, "Slope\nmust be within [0, 1000]mV/ms"},
        {legacyV03Type, {protocol(7), volts(4, 800)}, false, "Vmax\nmust be within [-700,700]mV"},
        {legacyV03Type, {protocol(7), volts(5, -2001), voltageRange(1)}, false, "Vmin\nmust be within [-2000,2000]mV"},
        {legacyV03Type, {protocol(7), count(0, 0)}, false, "N\nmust at least 1"},
        {legacyV03Type, {protocol(1)}, true, valid},
        {legacyV03Type, {protocol(1), millis(3, 0)}, false, "TPeriod\nmust be within [1,1000]ms"},
    });
    // clang-format on
}

// Bounds are inclusive and not rounded: 500 mV passes and 500.0001 mV fails. The sinusoid is
// judged on both sides, so 300 + 201 and -300 - 201 both exceed 500. In protocol 3 the downward
// sum is 200 - 100 - 4 * 101 = -504 mV and fails, while protocol 4 accepts the same settings. For
// Tpulse + Tstep(N-1), four steps of -25 ms fail and four of -24.75 ms pass, which puts the
// default pulse at 100 ms or just above.
TEST(ZophChecks, TwoChannelReadersQuote500AndJudgeTheSinusoid) {
    // clang-format off
    expectCheckCases({
        {twoChannelVcmType, {volts(0, 500)}, true, valid},
        {twoChannelVcmType, {volts(0, 500.0001)}, false, "Vhold\nmust be within [-500,500]mV"},
        {twoChannelVcmType, {volts(0, 0.5, 5)}, true, valid},
        {twoChannelVcmType, {protocol(8), volts(0, 300), volts(1, 200)}, true, valid},
        {twoChannelVcmType, {protocol(8), volts(0, 300), volts(1, 201)}, false, "Vhold+Vpulse\nmust be within [-500,500]mV"},
        {twoChannelVcmType, {protocol(8), volts(0, -300), volts(1, 201)}, false, "Vhold-Vpulse\nmust be within [-500,500]mV"},
        {twoChannelVcmType, {protocol(8), frequencyOf(35)}, true, valid},
        {twoChannelVcmType, {protocol(8), frequencyOf(0)}, true, valid},
        {twoChannelVcmType, {protocol(8), frequencyOf(35.0001)}, false, "Frequency\nmust be within [0,35]Hz"},
        {twoChannelVcmType, {protocol(8), frequencyOf(-0.001)}, false, "Frequency\nmust be within [0,35]Hz"},
        {twoChannelVcmType, {protocol(8), frequencyOf(38)}, false, "Frequency\nmust be within [0,35]Hz"},
        {twoChannelVcmType, {protocol(8), frequencyOf(0.03, 6)}, true, valid},
        {twoChannelVcmType, {protocol(8), frequencyOf(0.04, 6)}, false, "Frequency\nmust be within [0,35]Hz"},
        {twoChannelV02Type, {protocol(9)}, true, valid},
        {twoChannelV02Type, {protocol(3), volts(0, 200), volts(1, 100), volts(2, -101), count(0, 5)}, false,
         "Vhold-Vpulse-Vstep(N-1)\nmust be within [-500,500]mV"},
        {twoChannelV02Type, {protocol(4), volts(0, 200), volts(1, 100), volts(2, -101), count(0, 5)}, true, valid},
        {twoChannelV02Type, {protocol(5), millis(2, -25), count(0, 5)}, false, "Tpulse+Tstep(N-1)\nmust be at least 1ms"},
        {twoChannelV02Type, {protocol(5), millis(2, -24.75), count(0, 5)}, true, valid},
        {twoChannelV02Type, {protocol(3), count(0, 0.5)}, true, valid},
        // V03 has no Sinusoid: protocol 8 passes whatever the frequency.
        {twoChannelV03Type, {protocol(8)}, true, valid},
        {twoChannelV03Type, {volts(0, -501)}, false, "Vhold\nmust be within [-500,500]mV"},
    });
    // clang-format on
}

// The 16-bit code the two-channel reference field (bytes 51 to 53) holds.
uint32_t twoChannelReferenceCode(const std::vector<uint8_t> &message) {
    // Each message byte carries seven bits, lowest first: 7 + 7 + 2 make the 16 bits. Code 29600
    // is held as 32, 103 and 1, that is 32 + 103 * 128 + 16384. The mask keeps only the two bits
    // of byte 53 that belong to the field. The message must have at least 54 bytes, as the indexes
    // are not checked.
    return message[51] | (message[52] << 7) | ((message[53] & 0x03) << 14);
}

TEST(ZophReference, CalibratedCoderSpansExactlyItsField) {
    // The zero lies c steps of 0.0625 mV below -1850 mV; the coder covers the
    // field's 65536 codes, so a positive word never wraps the top codes round
    // (with the fixed top of 2245.9375 mV, word 16 sent -2245 mV as +1851 mV).
    const struct {
        // Signed calibration word, in steps of 0.0625 mV. A positive word lowers the coder's
        // minimum: 16 steps are 1 mV, so -1850 becomes -1851.
        int16_t word;
        double min;
        // Code of 0 mV: 1850 / 0.0625 = 29600 steps above the uncalibrated minimum, plus the word.
        uint32_t zeroCode;
        // Sent as +2245 mV, which is 4095 / 0.0625 = 65520 steps up, plus the word. With word 16
        // that would be 65536, one more than the field holds, so the top code 65535 is expected.
        uint32_t lowestReferenceCode; // -2245 mV
    } cases[] = {{0, -1850, 29600, 65520},
                 {-16, -1849, 29584, 65504},
                 {16, -1851, 29616, 65535},
                 {32767, -1850 - 2047.9375, 62367, 65535}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        std::unique_ptr<MessageDispatcher> d = buildReader(twoChannelVcmType);
        // Must come before the setters below, since they encode with the coder that this call
        // builds from the word.
        d->buildVoltageReferenceCoders(c.word);
        const DeviceDefinition_t &v = d->definition();
        ASSERT_EQ(v.voltageReferenceCoders.size(), 1u);
        EXPECT_DOUBLE_EQ(v.voltageReferenceCoders[0]->getMinValue(), c.min);
        // 65536 codes leave 65535 steps between the lowest and the highest value.
        EXPECT_DOUBLE_EQ(v.voltageReferenceCoders[0]->getMaxValue(), c.min + 65535 * 0.0625);
        ASSERT_EQ(d->setVoltageReference(mV(0), false), Success);
        EXPECT_EQ(twoChannelReferenceCode(d->getTxMessage()), c.zeroCode);
        // Sent negated: the lowest reference is the top code, never a wrapped low one.
        ASSERT_EQ(d->setVoltageReference(mV(-2245), false), Success);
        EXPECT_EQ(twoChannelReferenceCode(d->getTxMessage()), c.lowestReferenceCode);
        ASSERT_EQ(d->setVoltageReference(mV(1800), false), Success);
        // 1800 mV is sent as -1800 mV, 50 mV above the uncalibrated minimum: 50 / 0.0625 = 800
        // steps, moved by the word. This checks the low end of the field, where word -16 gives
        // 784.
        EXPECT_EQ(twoChannelReferenceCode(d->getTxMessage()), static_cast<uint32_t>(800 + c.word));
    }
}

// The range offered to the user and the range of the coders must be the same. If the offer were
// wider, a value could be accepted and then cut short when it is encoded.
TEST(ZophReference, OffsetsAreOfferedAsFarAsTheFieldsHold) {
    std::unique_ptr<MessageDispatcher> d = buildReader(twoChannelVcmType);
    RangedMeasurement_t range;
    ASSERT_EQ(d->getVoltageOffsetRange(range), Success);
    EXPECT_EQ(range.min, -500.0);
    EXPECT_EQ(range.max, 500.0);
    for (const DoubleCoder *coder : d->definition().voltageOffsetCoders) {
        EXPECT_EQ(coder->getMaxValue(), range.max);
        EXPECT_EQ(coder->getMinValue(), range.min);
    }
}

TEST(ZophFields, SignedDurationsStopAtTheirMagnitudeBits) {
    // Tstep and Tramp are 28-bit sign-and-magnitude fields: 27 magnitude
    // bits. A limit of 2^27 or 2^28 - 1 ms would write the sign bit (a
    // negative ramp, a step of the wrong sign) for the largest values.
    constexpr double largest = 134217727.0;
    // Types are given by number because 29, 60 and 61 have no constant above.
    for (int type : {25, 26, 27, 28, 29, 30, 59, 60, 61, 62, 63, 67}) {
        SCOPED_TRACE(type);
        std::unique_ptr<MessageDispatcher> d = buildReader(type);
        const DeviceDefinition_t &v = d->definition();
        for (size_t i = 0; i < v.protocolTimesNames.size(); i++) {
            const std::string &name = v.protocolTimesNames[i];
            if (name != "Tstep" && name != "Tramp") {
                continue;
            }
            // Names and coders are matched by index, so a name without a coder has to stop the
            // test before the access below.
            ASSERT_LT(i, v.protocolTimeCoders.size());
            const DoubleCoder *coder = v.protocolTimeCoders[i];
            ASSERT_NE(coder, nullptr) << name;
            EXPECT_EQ(coder->getMaxValue(), largest) << name;
            // A step may shorten or lengthen a pulse, so its range is symmetric; a ramp time
            // starts at 0.
            EXPECT_EQ(coder->getMinValue(), name == "Tstep" ? -largest : 0.0) << name;
            // 2^28 - 1 has all 28 bits set, sign bit included. If it were written unlimited, the
            // ramp would read back with the wrong sign.
            const Measurement_t beyond = ms(name == "Tstep" ? -268435455.0 : 268435455.0);
            ASSERT_EQ(d->setProtocolTime(static_cast<uint16_t>(i), beyond, false), Success);
            // Decoded from the message itself, so this checks the bits that would be sent and not
            // just the coder's limits. The setter reports Success for the excessive value, which
            // is limited rather than refused.
            EXPECT_EQ(coder->decode(d->getTxMessage()), name == "Tstep" ? -largest : largest) << name;
        }
    }
}

TEST(ZophOffsets, Kt06gReadsTheMeasuredOffsetAsOneWholeWord) {
    // The two bytes form a signed 16-bit number of millivolts: 0xFF10 is 65296 - 65536 = -240,
    // 0x0010 is 16, and 0x8000 is the lowest value, -32768. The first case fails if the sign is
    // lost, the second if the high byte is.
    const struct {
        uint8_t low, high;
        double millivolts;
    } cases[] = {{0x10, 0xFF, -240}, {0x10, 0x00, 16}, {0x00, 0x80, -32768}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.millivolts);
        std::unique_ptr<MessageDispatcher> d = buildReader(kt06gType);
        ASSERT_EQ(d->initialize(), Success);
        std::vector<Measurement_t> offsets(1);
        // Nothing received yet: a defined 0.
        ASSERT_EQ(d->getVoltageOffsets(offsets), Success);
        EXPECT_EQ(offsets[0].value, 0.0);
        const DispatcherProbe probe(*d);
        const std::vector<uint16_t> row(d->getTotalChannelsNum(), 0);
        // The low byte of the new word alone is not read with the old high byte.
        std::vector<uint8_t> bytes = newPacket(0, c.low, row);
        // The first argument tells the halves apart: the packet with 0 brings the low byte, the
        // one with 1 the high byte. The offset may change only once the high byte has arrived.
        const std::vector<uint8_t> next = newPacket(1, c.high, row);
        bytes.insert(bytes.end(), next.begin(), next.end());
        probe.receive(bytes);
        ASSERT_EQ(d->getVoltageOffsets(offsets), Success);
        EXPECT_EQ(offsets[0].value, c.millivolts);
        EXPECT_EQ(offsets[0].prefix, 4);
        EXPECT_EQ(offsets[0].unit, "V");
        // A new low byte without its high byte. Combining it with the old one would give -239
        // instead of -240 in the first case, so the previous offset must still be reported.
        probe.receive(newPacket(0, static_cast<uint8_t>(c.low + 1), row));
        ASSERT_EQ(d->getVoltageOffsets(offsets), Success);
        EXPECT_EQ(offsets[0].value, c.millivolts) << "a torn word was read";
        d->deinitialize();
    }
}

// Legacy words are offset binary: 0x8000 stands for zero, so 0x8010 is +16 and not a large
// negative number, as it would be if read as a signed word.
TEST(ZophLegacyFrame, VoltageWordsCountFromTheirZero) {
    for (int type : {legacyV04Type, legacyV03Type}) {
        SCOPED_TRACE(type);
        std::unique_ptr<MessageDispatcher> d = buildReader(type);
        ASSERT_EQ(d->initialize(), Success);
        const DispatcherProbe probe(*d);
        std::vector<uint8_t> bytes = legacyPacket({0x8010, 0x8000});
        const std::vector<uint8_t> second = legacyPacket({0x8000, 0x8000});
        bytes.insert(bytes.end(), second.begin(), second.end());
        probe.receive(bytes);
        const std::vector<std::vector<int16_t>> rows = parsedRows(*d);
        // Stops here if nothing was parsed, as the checks below read the first row.
        ASSERT_FALSE(rows.empty());
        // 16 counts of 0.0625 mV: 1 mV.
        EXPECT_EQ(rows[0][0] * d->definition().voltageResolution, 1.0);
        // The second word was sent as 0x8000 and must come out as 0 as well.
        EXPECT_EQ(rows[0][1], 0);
        d->deinitialize();
    }
}

} // namespace
} // namespace zophoverrides
} // namespace vx4test
