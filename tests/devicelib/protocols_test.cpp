// Voltage protocols of the dispatcher: staging values and selections, the
// device's verdict and its text, encoding in the range's prefix, the start
// pulse, and the fast-pulse waveforms with their interlocks.
#include "tests/devicelib/featuredevice.h"
#include "tests/devicelib/prefixedvalues.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace vx4test;
using Message = std::vector<uint8_t>;

// Compares number, prefix and unit exactly, so 0.2 V and 200 mV count as different. The tests rely
// on this to see in which prefix a value was stored.
bool same(const Measurement_t &a, const Measurement_t &b) {
    return a.value == b.value && a.prefix == b.prefix && a.unit == b.unit;
}

// Every test starts with its own device, so values staged by one test cannot reach the next. The
// message string is reused between calls, so its text is checked right after the call that set it.
class Protocols : public ::testing::Test {
protected:
    void SetUp() override { device.prepareCommandRing(); }
    FeatureDevice device;
    std::string message;
};

TEST_F(Protocols, StagedValuesAreJudgedTogetherAndStayWhenInvalid) {
    ASSERT_EQ(device.checkSelectedProtocol(1, message), Success);
    EXPECT_EQ(message, FeatureDevice::validText);

    // A bad Tpulse: refused with the device's text, kept as given.
    const Measurement_t tooShort(0.5, milli, "s");
    // Refusal does not undo the staging: 0.5 ms stays in place and later checks judge the whole
    // set again, so they fail until it is replaced or a protocol that ignores it is chosen.
    EXPECT_EQ(device.checkProtocolTime(1, tooShort, message), ErrorInvalidProtocolParameters);
    EXPECT_EQ(message, FeatureDevice::pulseTimeText);
    EXPECT_TRUE(same(device.stagedTimes()[1], tooShort));
    EXPECT_EQ(device.checkSelectedProtocol(1, message), ErrorInvalidProtocolParameters) << "still staged";
    EXPECT_EQ(message, FeatureDevice::pulseTimeText);
    // Protocol 0 does not use Tpulse.
    EXPECT_EQ(device.checkSelectedProtocol(0, message), Success);
    EXPECT_EQ(message, FeatureDevice::validText);
    // The choice of protocol is staged by the check too, which is why protocol 1 is chosen again
    // before the new time is judged.
    EXPECT_EQ(device.stagedProtocolIdx(), 0);
    // The value is stored unchanged, prefix and all: 2 s is fine for protocol 1.
    EXPECT_EQ(device.checkSelectedProtocol(1, message), ErrorInvalidProtocolParameters);
    EXPECT_EQ(device.checkProtocolTime(1, {2.0, none, "s"}, message), Success);
    EXPECT_TRUE(same(device.stagedTimes()[1], {2.0, none, "s"}));
    EXPECT_EQ(device.queuedMessages().size(), 0u) << "checks send nothing";
    EXPECT_EQ(device.getTxMessage(), FeatureDevice::templateMessage());
}

TEST_F(Protocols, VoltageOffsetsJoinTheCheckThroughTheirExtremes) {
    ASSERT_EQ(device.checkProtocolVoltage(0, mV(250), message), Success);
    // Given in volts, stored in the channel's own prefix.
    EXPECT_EQ(device.checkVoltageOffset(1, {0.2, none, "V"}, message), Success);
    EXPECT_TRUE(same(device.offsetValues()[1], mV(200)));
    EXPECT_EQ(device.checkVoltageOffset(3, mV(-300), message), Success);
    EXPECT_TRUE(same(device.minOffset(), mV(-300)));
    EXPECT_TRUE(same(device.maxOffset(), mV(200)));
    // The holding voltage and the offset count together: 250 mV with 200 mV makes 450 mV and
    // passes, with 260 mV it makes 510 mV and is refused.
    EXPECT_EQ(device.checkVoltageOffset(2, mV(260), message), ErrorInvalidProtocolParameters);
    EXPECT_EQ(message, FeatureDevice::offsetText);
    EXPECT_TRUE(same(device.maxOffset(), mV(260)));
    // Lowering the holding voltage makes the same offsets valid.
    EXPECT_EQ(device.checkProtocolVoltage(0, mV(0), message), Success);
}

TEST_F(Protocols, ChecksRefuseIndexesAndValuesTheDeviceCouldNotJudge) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Unlike a value the device judged invalid, one refused here as out of range must leave no
    // trace, so the whole snapshot is compared rather than one field.
    const std::string before = device.snapshot();
    EXPECT_EQ(device.checkSelectedProtocol(2, message), ErrorValueOutOfRange);
    EXPECT_EQ(device.checkProtocolVoltage(2, mV(1), message), ErrorValueOutOfRange);
    EXPECT_EQ(device.checkProtocolTime(2, ms(1), message), ErrorValueOutOfRange);
    EXPECT_EQ(device.checkProtocolSlope(1, {1, milli, "V/s"}, message), ErrorValueOutOfRange);
    // NaN makes every ordered comparison false, so a plain below-minimum or above-maximum test
    // would let it pass.
    EXPECT_EQ(device.checkProtocolAdimensional(0, {nan, none, ""}, message), ErrorValueOutOfRange);
    EXPECT_EQ(device.checkVoltageOffset(4, mV(1), message), ErrorValueOutOfRange);
    EXPECT_EQ(device.snapshot(), before);
}

TEST_F(Protocols, SettersEncodeInTheRangesPrefixAndOnlyVoltagesAreStaged) {
    // Three spellings of 100 ms must give the same byte. The last is in microseconds, so a setter
    // that staged its time would leave 100000 at the micro prefix and fail the comparison below.
    for (const Measurement_t &time : {ms(100), Measurement_t(0.1, none, "s"), Measurement_t(100000, micro, "s")}) {
        ASSERT_EQ(device.setProtocolTime(0, time, false), Success);
        EXPECT_EQ(device.getTxMessage()[10], 100) << time.prefix;
    }
    EXPECT_TRUE(same(device.stagedTimes()[0], {0.1, none, "s"})) << "the default, untouched";
    // 20 mV over 0.0625 mV is 320, and 0x2000 is the sign bit. Bytes 6 and 7 carry seven bits
    // each, low part first: 64, then 2 with the sign as 0x40, which is 66.
    ASSERT_EQ(device.setProtocolVoltage(0, {-0.02, none, "V"}, false), Success);
    EXPECT_TRUE(same(device.stagedVoltages()[0], {-0.02, none, "V"}));
    // -20 mV in 0.0625 mV steps, sign and magnitude in 14 bits.
    EXPECT_EQ(device.getTxMessage()[6] | (device.getTxMessage()[7] << 7), 0x2000 | 320);
    EXPECT_EQ(device.selectVoltageProtocol(2, false), ErrorValueOutOfRange);
    EXPECT_EQ(device.selectVoltageProtocol(1, false), Success);
    EXPECT_EQ(device.queuedMessages().size(), 0u);
}

TEST_F(Protocols, ApplyQueuesOneMessageWithTheStartBitThenClearsIt) {
    ASSERT_EQ(device.selectVoltageProtocol(1, false), Success);
    ASSERT_EQ(device.setProtocolAdimensional(0, {9, none, ""}, false), Success);
    ASSERT_EQ(device.applyProtocol(), Success);
    EXPECT_EQ(device.derivedParameterUpdates, 1);
    // The cleared start bit shows only in the next message, so an unrelated switch is applied to
    // produce one.
    ASSERT_EQ(device.setDeviceSwitch(0, true, true), Success);
    const auto sent = device.queuedMessages();
    ASSERT_EQ(sent.size(), 2u);
    // Protocol and start bit share the low four bits: 1 for the protocol plus 0x08 for the start
    // gives 0x09.
    EXPECT_EQ(sent[0][5] & 0x0F, 0x09) << "protocol 1 and the start bit";
    EXPECT_EQ(sent[0][14], 9);
    EXPECT_EQ(sent[1][5] & 0x0F, 0x01) << "the next message has the start bit cleared";
}

TEST_F(Protocols, FastPulseWaveformInterlocks) {
    // Pulse 1 is off (wait 0): its duration goes out as 0, off time 0, count 1.
    ASSERT_EQ(device.setFastPulsesWaveform2PulsesNumber(1, 4, false), Success);
    EXPECT_EQ(device.getTxMessage()[79], 0) << "an inactive pulse's count is not written";
    ASSERT_EQ(device.setFastPulsesWaveform2WaitTime(1, ms(0), false), Success);
    EXPECT_EQ(device.getTxMessage()[77], 0);
    EXPECT_EQ(device.getTxMessage()[78], 0);
    EXPECT_EQ(device.getTxMessage()[79], 1);
    // Switched on, the staged duration, off time and count take effect.
    ASSERT_EQ(device.setFastPulsesWaveform2WaitTime(1, ms(3), false), Success);
    // Off time is the staged period less the duration, so these two bytes add up to the period: 50
    // us less 10 us gives 40.
    EXPECT_EQ(device.getTxMessage()[77], 10);
    EXPECT_EQ(device.getTxMessage()[78], 40);
    EXPECT_EQ(device.getTxMessage()[79], 4);

    // Period and duration must keep period > duration; a refused value stays
    // staged and writes no field.
    Message before = device.getTxMessage();
    // A period of 10 us equals the staged duration and would leave no off time. The refused 10 us
    // still replaces the staged 50 us, so the next call is judged against it, and the period has
    // to be raised before a duration of 10 us or more can pass.
    EXPECT_EQ(device.setFastPulsesWaveform2Period(1, us(10), false), ErrorValueOutOfRange);
    EXPECT_EQ(device.getTxMessage(), before);
    EXPECT_EQ(device.setFastPulsesWaveform2Duration(1, {0.01, milli, "s"}, false), ErrorValueOutOfRange)
        << "equal to the staged period of 10 us";
    EXPECT_EQ(device.getTxMessage(), before);
    ASSERT_EQ(device.setFastPulsesWaveform2Period(1, us(30), false), Success);
    EXPECT_EQ(device.getTxMessage()[77], 10) << "the staged 10 us duration";
    EXPECT_EQ(device.getTxMessage()[78], 20);
    ASSERT_EQ(device.setFastPulsesWaveform2Duration(1, us(25), false), Success);
    EXPECT_EQ(device.getTxMessage()[77], 25);
    EXPECT_EQ(device.getTxMessage()[78], 5);

    EXPECT_EQ(device.setFastPulsesWaveform2PulsesNumber(1, 0, false), ErrorValueOutOfRange);
    EXPECT_EQ(device.setFastPulsesWaveform2Voltage(2, mV(1), false), ErrorValueOutOfRange);
    EXPECT_EQ(device.setFastPulsesWaveform1Voltage(2, mV(1), false), ErrorValueOutOfRange);
    EXPECT_EQ(device.queuedMessages().size(), 0u);

    RangedMeasurement_t voltage, wait, duration, period;
    uint16_t trainPulses = 0, pulses = 0, segments = 0;
    ASSERT_EQ(device.getFastPulsesTrainRanges(voltage, wait, duration, period, trainPulses, pulses), Success);
    EXPECT_EQ(trainPulses, 127);
    EXPECT_EQ(pulses, 2);
    // A device whose definition offers no fast pulses must say so by its return code; zeroed
    // ranges could be taken for real limits.
    DefinedDevice empty(emptyDefinition());
    EXPECT_EQ(empty.getFastPulsesWaveform1Ranges(voltage, duration, segments), ErrorCommandNotImplemented);
    EXPECT_EQ(empty.getFastPulsesWaveform2Ranges(voltage, wait, duration, pulses), ErrorCommandNotImplemented);
    EXPECT_EQ(empty.getFastPulsesTrainRanges(voltage, wait, duration, period, trainPulses, pulses),
              ErrorCommandNotImplemented);
}

// The fast-pulses protocol (index 15, past every catalogue) is taken by a
// device offering either fast-pulses flag and written into the protocol
// field; every other device refuses it and writes nothing.
TEST(FastPulsesProtocolSelection, OnlyDevicesOfferingFastPulsesTakeIndex15) {
    struct Case_t {
        const char *name;
        bool pulses;
        bool trains;
        ErrorCodes_t expected;
    };
    const Case_t cases[] = {
        {"fast pulses", true, false, Success},
        {"trains", false, true, Success},
        {"both", true, true, Success},
        {"neither", false, false, ErrorValueOutOfRange},
    };
    for (const Case_t &c : cases) {
        DeviceDefinition_t d = featureDefinition("FEAT0015");
        d.fastPulsesImplemented = c.pulses;
        d.fastPulsesTrainsImplemented = c.trains;
        // A four-bit protocol field so that 15 fits whole.
        d.selectedProtocolCoder = d.makeCoder<BoolArrayCoder>(fieldWord(5, 0, 4));
        // The definition is moved into the device, so it has to be complete here and each case
        // builds a new one.
        FeatureDevice device(std::move(d));
        device.prepareCommandRing();
        const Message before = device.getTxMessage();
        EXPECT_EQ(device.selectVoltageProtocol(15, false), c.expected) << c.name;
        if (c.expected == Success) {
            EXPECT_EQ(device.getTxMessage()[5] & 0x0F, 15) << c.name;
        } else {
            EXPECT_EQ(device.getTxMessage(), before) << c.name;
        }
        // 15 is a single extra value, not a higher upper limit: 14 and 16 are refused even when
        // both flags are set.
        EXPECT_EQ(device.selectVoltageProtocol(14, false), ErrorValueOutOfRange) << c.name << ": not a protocol";
        EXPECT_EQ(device.selectVoltageProtocol(16, false), ErrorValueOutOfRange) << c.name << ": not a protocol";
    }
}

} // namespace
