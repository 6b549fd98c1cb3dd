// Setting commands and switches of the dispatcher on the feature test
// definition: the command message each setter writes, what it queues, what
// it refuses, and the rules that tie several fields or settings together.
#include "tests/devicelib/featuredevice.h"
#include "tests/devicelib/prefixedvalues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>

namespace {

using namespace vx4test;
using Message = std::vector<uint8_t>;

const double nan = std::numeric_limits<double>::quiet_NaN();

// The template message with some bytes replaced. Comparing against it also catches writes to bytes
// a case does not list. The values are whole bytes, so they include neighbouring bits: 0x40 is
// present in byte 1 both for the voltage range (0x41) and for the held FPGA reset (0x42).
Message withBytes(const std::map<int, uint8_t> &bytes) {
    Message message = FeatureDevice::templateMessage();
    for (const auto &[at, value] : bytes) {
        message[at] = value;
    }
    return message;
}

// Gives each test its own device with the command ring ready. Tests that build further devices
// have to call prepareCommandRing() on them before anything is queued; those that only pass apply
// as false do without it.
class Commands : public ::testing::Test {
protected:
    void SetUp() override { device.prepareCommandRing(); }
    FeatureDevice device;
};

// One setter: what it writes (apply false) and how many messages it queues
// without and with its apply flag (setters without the flag ignore it).
struct SetterCase_t {
    const char *name;
    // Takes the device as an argument, so that the loop can run the same call on a new device for
    // each apply value.
    std::function<ErrorCodes_t(FeatureDevice &, bool)> call;
    // Byte index to expected byte value after the call. An empty map means the message ends up
    // equal to the template, as after a start command whose bit is cleared again.
    std::map<int, uint8_t> bytes;
    size_t queuedWithout;
    size_t queuedWith;
    // False where the queued message carries a start bit that is cleared after it.
    bool sentAsWritten = true;
};

TEST_F(Commands, EachSetterWritesItsFieldAndQueuesAsItsApplyFlagSays) {
    // Payload bytes carry 7 bits, low part first, and negative numbers are two's complement. The
    // +100 mV reference is 200 steps of 0.5 mV: 200 = 1 * 128 + 72, hence 0x48 and 0x01. An offset
    // of -2 mV in 7 bits is 128 - 2 = 0x7E.
    const std::vector<SetterCase_t> cases = {
        {"current range, one channel",
         [](FeatureDevice &d, bool a) { return d.setCurrentRange(1, 2, a); },
         {{3, 0x01}},
         0,
         1},
        {"current range, all channels",
         [](FeatureDevice &d, bool a) { return d.setCurrentRange(0, 4, a); },
         {{2, 0x0A}, {3, 0x0A}},
         0,
         1},
        {"gp range", [](FeatureDevice &d, bool a) { return d.setGpRange(1, 0, a); }, {{4, 0x10}}, 0, 1},
        {"voltage range", [](FeatureDevice &d, bool a) { return d.setVoltageRange(1, a); }, {{1, 0x41}}, 0, 1},
        {"sampling rate", [](FeatureDevice &d, bool a) { return d.setSamplingRate(3, a); }, {{4, 0x04}}, 0, 1},
        {"oversampling", [](FeatureDevice &d, bool a) { return d.setOversamplingRatio(2, a); }, {{16, 0x04}}, 0, 1},
        {"stimulus filter (negated)",
         [](FeatureDevice &d, bool a) { return d.setVoltageStimulusLpf(0, a); },
         {{5, 0x10}},
         0,
         1},
        {"reference filter",
         [](FeatureDevice &d, bool a) { return d.setVoltageReferenceLpf(1, a); },
         {{16, 0x08}},
         0,
         1},
        {"reference range",
         [](FeatureDevice &d, bool a) { return d.setVoltageReferenceRange(1, a); },
         {{16, 0x01}},
         0,
         1},
        {"reference +100 mV (0.5 mV steps)",
         [](FeatureDevice &d, bool a) { return d.setVoltageReference(V(0.1), a); },
         {{22, 0x48}, {23, 0x01}},
         0,
         1},
        {"switch", [](FeatureDevice &d, bool a) { return d.setDeviceSwitch(1, true, a); }, {{16, 0x20}}, 0, 1},
        {"option", [](FeatureDevice &d, bool a) { return d.setDeviceOption(0, 2, a); }, {{17, 0x02}}, 0, 1},
        {"numeric 2.26 in 0.1 steps",
         [](FeatureDevice &d, bool a) { return d.setDeviceNumericParameter(0, 2.26, a); },
         {{24, 23}},
         0,
         1},
        {"autostop",
         [](FeatureDevice &d, bool a) { return d.digitalOffsetCompensationAutostop(true, a); },
         {{17, 0x04}},
         0,
         1},
        {"stimulus channel 2",
         [](FeatureDevice &d, bool a) { return d.selectStimulusChannel(2, true, a); },
         {{15, 0x44}},
         0,
         1},
        {"compensation, all channels",
         [](FeatureDevice &d, bool a) { return d.digitalOffsetCompensation(4, true, a); },
         {{20, 0x0F}},
         0,
         1},
        {"channel 1 on", [](FeatureDevice &d, bool a) { return d.turnChannelOn(1, true, a); }, {{19, 0x02}}, 0, 1},
        {"zap channel 3", [](FeatureDevice &d, bool a) { return d.zap(3, a); }, {{18, 0x08}}, 0, 1},
        {"override", [](FeatureDevice &d, bool a) { return d.overrideReferencePulse(true, a); }, {{17, 0x10}}, 0, 1},
        {"offset -2 mV on channel 1",
         [](FeatureDevice &d, bool a) { return d.applyVoltageOffset(1, mV(-2), a); },
         {{33, 0x7E}},
         0,
         1},
        {"offset 3 mV (given in V) on all",
         [](FeatureDevice &d, bool a) { return d.applyVoltageOffset(4, V(0.003), a); },
         {{32, 3}, {33, 3}, {34, 3}, {35, 3}},
         0,
         1},
        // Slope 10/3 mV/ms is written as 27 × 0.125; the residual -0.125 mV covers the rest.
        {"ramp 0 to 10 mV in 3 ms",
         [](FeatureDevice &d, bool a) { return d.applyVoltageOffsetRamp(0, mV(0), mV(10), ms(3), a); },
         {{47, 10}, {48, 27}, {49, 0x7F}, {50, 3}},
         0,
         1,
         false},
        {"protocol 1", [](FeatureDevice &d, bool a) { return d.selectVoltageProtocol(1, a); }, {{5, 0x01}}, 0, 1},
        {"Vpulse 10 mV given in V",
         [](FeatureDevice &d, bool a) { return d.setProtocolVoltage(1, V(0.01), a); },
         {{8, 0x20}, {9, 0x01}},
         0,
         1},
        {"Tpulse 0.1 s",
         [](FeatureDevice &d, bool a) {
             // The time is given in seconds but the field counts milliseconds, so 0.1 s must
             // arrive as 100.
             return d.setProtocolTime(1, {0.1, none, "s"}, a);
         },
         {{12, 100}},
         0,
         1},
        {"N",
         [](FeatureDevice &d, bool a) {
             return d.setProtocolAdimensional(0, {7.0, none, ""}, a);
         },
         {{14, 7}},
         0,
         1},
        {"waveform 1 segment 1 voltage",
         [](FeatureDevice &d, bool a) { return d.setFastPulsesWaveform1Voltage(1, mV(-5), a); },
         {{68, 0x7B}},
         0,
         1},
        {"waveform 2 pulse 0 switched on",
         [](FeatureDevice &d, bool a) { return d.setFastPulsesWaveform2WaitTime(0, ms(2), a); },
         {{71, 2}, {72, 10}, {73, 40}, {74, 1}},
         0,
         1},
        // TTL times reach their coders in seconds; nothing is queued.
        {"TTL 100 us, 50 us, 10 ms, 5",
         [](FeatureDevice &d, bool) { return d.setTtlPulseTrain(us(100), us(50), ms(10), 5); },
         {{25, 5}, {26, 10}, {28, 5}, {30, 10}},
         0,
         0},
        {"LED 1 (always queued)", [](FeatureDevice &d, bool) { return d.turnLedOn(1, true); }, {{18, 0x40}}, 1, 1},
        {"CFast 3 pF on the compensated channel",
         [](FeatureDevice &d, bool) {
             // The field counts steps of 0.5 pF, so 3 pF is written as 6.
             return d.setCFastCompensation({3, pico, "F"});
         },
         {{42, 6}},
         1,
         1},
        {"CFast on", [](FeatureDevice &d, bool) { return d.turnCFastCompensationOn(true); }, {{21, 0x02}}, 1, 1},
        {"debug bit", [](FeatureDevice &d, bool) { return d.setDebugBit(3, 6, true); }, {{3, 0x40}}, 1, 1},
        {"debug byte", [](FeatureDevice &d, bool) { return d.setDebugByte(7, 0x55); }, {{7, 0x55}}, 1, 1},
        {"FPGA reset held", [](FeatureDevice &d, bool) { return d.holdFpgaReset(true); }, {{1, 0x42}}, 1, 1},
        {"FPGA reset released with its sync pulse",
         [](FeatureDevice &d, bool) { return d.holdFpgaReset(false); },
         {},
         2,
         2},
        {"compensation reset pulse",
         [](FeatureDevice &d, bool) { return d.resetDigitalOffsetCompensations(); },
         {},
         2,
         2},
        {"protocol start", [](FeatureDevice &d, bool) { return d.applyProtocol(); }, {}, 1, 1},
        {"TTL start", [](FeatureDevice &d, bool) { return d.startTtlPulseTrain(); }, {}, 1, 1},
        {"denoiser (host side)", [](FeatureDevice &d, bool) { return d.enableFrontEndResetDenoiser(true); }, {}, 0, 0},
        {"digital filter (host side)",
         [](FeatureDevice &d, bool) {
             // The filter works on the host, so a successful call must leave both the command
             // message and the queue as they were.
             return d.setDigitalFilter({1.0, kilo, "Hz"}, true, true);
         },
         {},
         0,
         0},
    };
    for (const SetterCase_t &c : cases) {
        // Both runs expect the same message bytes: the apply flag decides only whether the message
        // is queued, not what is written.
        for (bool apply : {false, true}) {
            FeatureDevice d;
            d.prepareCommandRing();
            // An ASSERT ends the whole test, so after a refused call the remaining cases are not
            // run.
            ASSERT_EQ(c.call(d, apply), Success) << c.name;
            EXPECT_EQ(d.getTxMessage(), withBytes(c.bytes)) << c.name;
            const auto queued = d.queuedMessages();
            EXPECT_EQ(queued.size(), apply ? c.queuedWith : c.queuedWithout) << c.name << " apply " << apply;
            // Compares the queued message only where the flag itself caused exactly one message.
            // Setters that queue regardless have equal counts and drop out here; among them are
            // the start commands, whose queued message carries a bit already cleared in the
            // device's message.
            if (apply && c.queuedWith == c.queuedWithout + 1 && c.sentAsWritten) {
                EXPECT_EQ(queued.back(), d.getTxMessage()) << c.name;
            }
        }
    }
}

TEST_F(Commands, RefusalsChangeNothing) {
    // The lambdas that use this value capture it by reference, so it has to outlive the loop that
    // calls them.
    const Measurement_t nanVolt(nan, milli, "V");
    const std::vector<std::pair<const char *, std::function<ErrorCodes_t(FeatureDevice &)>>> outOfRange = {
        {"current range index", [](FeatureDevice &d) { return d.setCurrentRange(3, 0, true); }},
        {"current channel beyond all", [](FeatureDevice &d) { return d.setCurrentRange(0, 5, true); }},
        {"gp range index", [](FeatureDevice &d) { return d.setGpRange(2, 0, true); }},
        {"gp channel", [](FeatureDevice &d) { return d.setGpRange(0, 1, true); }},
        {"voltage range", [](FeatureDevice &d) { return d.setVoltageRange(2, true); }},
        {"reference range", [](FeatureDevice &d) { return d.setVoltageReferenceRange(2, true); }},
        {"sampling rate", [](FeatureDevice &d) { return d.setSamplingRate(4, true); }},
        {"oversampling", [](FeatureDevice &d) { return d.setOversamplingRatio(3, true); }},
        {"stimulus filter", [](FeatureDevice &d) { return d.setVoltageStimulusLpf(2, true); }},
        {"reference filter", [](FeatureDevice &d) { return d.setVoltageReferenceLpf(2, true); }},
        {"switch", [](FeatureDevice &d) { return d.setDeviceSwitch(2, true, true); }},
        {"option", [](FeatureDevice &d) { return d.setDeviceOption(1, 0, true); }},
        {"option choice", [](FeatureDevice &d) { return d.setDeviceOption(0, 3, true); }},
        {"numeric index", [](FeatureDevice &d) { return d.setDeviceNumericParameter(1, 1.0, true); }},
        {"mask channel", [](FeatureDevice &d) { return d.turnChannelOn(5, true, true); }},
        {"zap channel", [](FeatureDevice &d) { return d.zap(5, true); }},
        {"LED", [](FeatureDevice &d) { return d.turnLedOn(2, true); }},
        {"offset channel", [](FeatureDevice &d) { return d.applyVoltageOffset(5, mV(1), true); }},
        {"ramp channel", [](FeatureDevice &d) { return d.applyVoltageOffsetRamp(5, mV(0), mV(1), ms(1), true); }},
        {"debug byte beyond the message", [](FeatureDevice &d) { return d.setDebugBit(82, 0, true); }},
        {"debug bit 7 is no payload bit", [](FeatureDevice &d) { return d.setDebugBit(3, 7, true); }},
        {"debug byte index", [](FeatureDevice &d) { return d.setDebugByte(82, 1); }},
        {"protocol", [](FeatureDevice &d) { return d.selectVoltageProtocol(2, true); }},
        {"pool index", [](FeatureDevice &d) { return d.setProtocolTime(2, ms(1), true); }},
        {"segment", [](FeatureDevice &d) { return d.setFastPulsesWaveform1Duration(2, ms(1), true); }},
        {"NaN reference", [&](FeatureDevice &d) { return d.setVoltageReference(nanVolt, true); }},
        {"NaN numeric", [](FeatureDevice &d) { return d.setDeviceNumericParameter(0, nan, true); }},
        {"infinite offset", [](FeatureDevice &d) { return d.applyVoltageOffset(0, mV(INFINITY), true); }},
        {"NaN ramp duration",
         [](FeatureDevice &d) { return d.applyVoltageOffsetRamp(0, mV(0), mV(1), ms(nan), true); }},
        {"NaN TTL period", [](FeatureDevice &d) { return d.setTtlPulseTrain(us(1), us(1), ms(nan), 1); }},
        {"NaN protocol voltage", [&](FeatureDevice &d) { return d.setProtocolVoltage(0, nanVolt, true); }},
        {"NaN CFast",
         [](FeatureDevice &d) {
             // Not-a-number compares false with every limit, so a plain range check written as two
             // comparisons would let it through; it has to be refused explicitly.
             return d.setCFastCompensation({nan, pico, "F"});
         }},
        {"NaN insertion pulse", [&](FeatureDevice &d) { return d.applyInsertionPulse(nanVolt, ms(1)); }},
    };
    for (const auto &[name, call] : outOfRange) {
        FeatureDevice d;
        d.prepareCommandRing();
        // Taken after the ring is prepared, so that the setup does not count as a change. Each
        // refusal gets a new device, and one that did leave a trace could not disturb the next
        // case.
        const std::string before = d.snapshot();
        EXPECT_EQ(call(d), ErrorValueOutOfRange) << name;
        EXPECT_EQ(d.snapshot(), before) << name;
    }

    // The same operations on a device that offers none of these features.
    DefinedDevice empty(emptyDefinition());
    // These calls share one device and so take no argument. The error differs from the group
    // above: a feature that is absent gives ErrorFeatureNotImplemented, although the values passed
    // are ordinary ones.
    const std::vector<std::pair<const char *, std::function<ErrorCodes_t()>>> missing = {
        {"reference", [&] { return empty.setVoltageReference(mV(1), true); }},
        {"autostop", [&] { return empty.digitalOffsetCompensationAutostop(true, true); }},
        {"denoiser", [&] { return empty.enableFrontEndResetDenoiser(true); }},
        {"TTL", [&] { return empty.setTtlPulseTrain(us(1), us(1), ms(1), 1); }},
        {"TTL enable", [&] { return empty.enableTtlPulseTrain(true); }},
        {"TTL start", [&] { return empty.startTtlPulseTrain(); }},
        {"ramp", [&] { return empty.applyVoltageOffsetRamp(0, mV(0), mV(1), ms(1), true); }},
        {"offset without fields becomes a ramp", [&] { return empty.applyVoltageOffset(0, mV(1), true); }},
        {"insertion pulse", [&] { return empty.applyInsertionPulse(mV(1), ms(1)); }},
        {"reference pulse", [&] { return empty.applyReferencePulse(mV(1), ms(1)); }},
        {"reference train", [&] { return empty.applyReferencePulseTrain(mV(1), us(1), us(3), 1); }},
        {"FPGA hold", [&] { return empty.holdFpgaReset(true); }},
        {"stimulus channel", [&] { return empty.selectStimulusChannel(0, true, true); }},
        {"zap, all channels", [&] { return empty.zap(1, true); }},
        {"CFast",
         [&] {
             return empty.setCFastCompensation({1, pico, "F"});
         }},
        {"CFast on", [&] { return empty.turnCFastCompensationOn(true); }},
        {"override", [&] { return empty.overrideReferencePulse(true, true); }},
    };
    for (const auto &[name, call] : missing) {
        EXPECT_EQ(call(), ErrorFeatureNotImplemented) << name;
    }
    // The command message of this device has no bytes at all, so every setter above has to refuse
    // before it touches one.
    EXPECT_EQ(empty.getTxMessage(), Message());
    // Oversampling reports a bad value instead of a missing feature: with no ratios to choose
    // from, even index 0 is out of range.
    EXPECT_EQ(empty.setOversamplingRatio(0, false), ErrorValueOutOfRange) << "no ratio table";
}

TEST_F(Commands, OneRangeFieldForAllChannelsSwitchesEveryChannelsConversion) {
    device.useOneCurrentRangeField();
    // The expected step of range 1: a full scale of 2 spread over 32767 codes.
    const double nanoStep = 2.0 / 32767.0;
    ASSERT_EQ(device.setCurrentRange(1, 2, false), Success);
    // Channel 2 was the one addressed, yet all four must report range 1 and its resolution. If
    // only channel 2 followed, the samples of the others would be scaled with a range the hardware
    // no longer uses.
    for (uint16_t k = 0; k < 4; k++) {
        EXPECT_EQ(device.selectedRange(k), 1) << k;
        EXPECT_DOUBLE_EQ(device.currentResolution(k), nanoStep) << k;
    }
    EXPECT_EQ(device.getTxMessage(), withBytes({{2, 0x01}}));

    // With a field per channel only the channel given changes.
    FeatureDevice perChannel;
    ASSERT_EQ(perChannel.setCurrentRange(0, 2, false), Success);
    // Channels 1 and 3 were not addressed and keep the ranges they had, which differ from each
    // other and from the range 0 just set on channel 2.
    EXPECT_EQ(perChannel.selectedRange(1), 1);
    EXPECT_EQ(perChannel.selectedRange(3), 2);

    // All channels: every field written, the denoiser set up once.
    perChannel.setupRawDataFilterCalls = 0;
    // 4 is one past the last channel index and stands for all channels; the same convention is
    // used by the masks, offsets and ramps.
    ASSERT_EQ(perChannel.setCurrentRange(1, 4, false), Success);
    EXPECT_EQ(perChannel.setupRawDataFilterCalls, 1);
    for (uint16_t k = 0; k < 4; k++) {
        EXPECT_EQ(perChannel.selectedRange(k), 1) << k;
    }
}

TEST_F(Commands, VoltageReferenceSignAndSampleOffset) {
    // Stored is always the negation of what the coder gets; the parser adds
    // the stored reference in voltage sample units.
    for (bool inverted : {false, true}) {
        FeatureDevice d;
        d.setInvertedVoltageReference(inverted);
        ASSERT_EQ(d.setVoltageReference(V(0.01), false), Success);
        const double stored = inverted ? 10.0 : -10.0;
        // The input was 0.01 V, and the stored value has to come out in millivolts.
        EXPECT_EQ(d.appliedReference().prefix, milli);
        EXPECT_DOUBLE_EQ(d.appliedReference().value, stored);
        const uint32_t code = inverted ? (0x4000 - 20) : 20; // -(stored) / 0.5 mV in 14 bits
        // The field spans two payload bytes with 7 bits each, so the upper one is shifted by 7.
        // Ten millivolts is 20 steps; its negative is 16384 - 20 = 16364.
        EXPECT_EQ(d.getTxMessage()[22] | (d.getTxMessage()[23] << 7), code) << inverted;
        // The cast drops the fraction: 10 / (500 / 32768) is 655.36, so the offset is 655 or -655
        // depending on the sign.
        EXPECT_EQ(d.referenceOffset(), static_cast<int16_t>(stored / (500.0 / 32768.0)));
        // A finer voltage range makes each sample unit smaller: the offset follows.
        ASSERT_EQ(d.setVoltageRange(1, false), Success);
        // The reference is not set again here; changing the range has to recompute the offset by
        // itself. The unit is ten times smaller, so 6553.6 is cut to 6553.
        EXPECT_EQ(d.referenceOffset(), static_cast<int16_t>(stored / (50.0 / 32768.0)));
    }
}

TEST_F(Commands, RateChangeSwitchesOffAFilterItNoLongerAllows) {
    // 5 kHz by default: a 2 kHz filter is allowed.
    ASSERT_EQ(device.setDigitalFilter({2.0, kilo, "Hz"}, true, true), Success);
    ASSERT_TRUE(device.filterActive());
    // 5 kHz × 4: still allowed, the rate and period follow the ratio.
    ASSERT_EQ(device.setOversamplingRatio(2, true), Success);
    // 5 kHz times 4 is 20 kHz, which makes the sample period 50 microseconds.
    EXPECT_DOUBLE_EQ(device.effectiveRate().value, 20.0);
    EXPECT_DOUBLE_EQ(device.period().value, 50.0);
    EXPECT_TRUE(device.filterActive());
    ASSERT_EQ(device.setOversamplingRatio(0, true), Success);
    // 1.25 kHz: the filter is off, the rate is taken and sent all the same.
    EXPECT_EQ(device.setSamplingRate(0, true), ErrorValueOutOfRange);
    EXPECT_FALSE(device.filterActive());
    EXPECT_DOUBLE_EQ(device.rate().value, 1.25);
    // Two ratio changes and one rate change. Setting the filter queued nothing, and the error did
    // not hold back the rate's message.
    EXPECT_EQ(device.queuedMessages().size(), 3u);
    EXPECT_EQ(device.getTxMessage()[4] & 0x07, 1);
    // An inactive filter stores any cut-off and stays off through rate changes.
    EXPECT_EQ(device.setSamplingRate(3, true), Success);
    // Going back to a rate at which 2 kHz was allowed does not switch the filter on again; that
    // takes a new setDigitalFilter() call.
    EXPECT_FALSE(device.filterActive());
}

TEST_F(Commands, ChannelMasks) {
    // Each zap inverts its channel's bit once.
    const Message before = device.getTxMessage();
    ASSERT_EQ(device.zap(2, true), Success);
    ASSERT_EQ(device.zap(2, true), Success);
    const auto sent = device.queuedMessages();
    ASSERT_EQ(sent.size(), 2u);
    // Channel 2 owns bit 2 of the mask, and the first zap flips it relative to the second. The
    // device reacts to the change of the bit, so the value itself may be either 0 or 1.
    EXPECT_EQ(sent[0][18] ^ sent[1][18], 0x04);
    // Two inversions cancel out, which also shows that no other bit moved.
    EXPECT_EQ(sent[1], before);

    // All channels turns every channel's bit; a missing form refuses and
    // changes nothing.
    ASSERT_EQ(device.turnChannelOn(4, true, false), Success);
    EXPECT_EQ(device.getTxMessage()[19], 0x0F);
    device.offerAllChannelsForms(false);
    // Taken once and compared after both groups of refusals, so it relies on snapshot() not
    // covering which forms are offered: those change in between.
    const std::string snapshot = device.snapshot();
    EXPECT_EQ(device.turnChannelOn(4, false, true), ErrorFeatureNotImplemented);
    EXPECT_EQ(device.selectStimulusChannel(4, true, true), ErrorFeatureNotImplemented);
    EXPECT_EQ(device.snapshot(), snapshot);
    device.offerAllChannelsForms(true);
    device.offerSingleChannelForms(false);
    // With only the all-channels form left, addressing a single channel is refused rather than
    // widened to every channel.
    EXPECT_EQ(device.digitalOffsetCompensation(0, true, true), ErrorFeatureNotImplemented);
    EXPECT_EQ(device.snapshot(), snapshot);
}

TEST_F(Commands, VoltageOffsetRamps) {
    // Every channel's ramp starts with the one message that carries them all.
    ASSERT_EQ(device.applyVoltageOffsetRamp(4, mV(-4), mV(4), ms(8), true), Success);
    auto sent = device.queuedMessages();
    ASSERT_EQ(sent.size(), 1u);
    // The start bits of channels 0 to 2 are bits 4-6 of byte 20. Bit 7 carries no payload, so
    // channel 3 continues at bit 0 of byte 21.
    EXPECT_EQ(sent[0][20] & 0x70, 0x70);
    EXPECT_EQ(sent[0][21] & 0x01, 0x01);
    for (int k = 0; k < 4; k++) {
        // Each channel has five bytes in a row from byte 46 on: initial, final, slope, residual
        // and duration. In 7 bits -4 is 128 - 4 = 0x7C, and 8 mV over 8 ms is 1 mV/ms, or 8 steps
        // of 0.125.
        EXPECT_EQ(sent[0][46 + 5 * k], 0x7C) << k; // -4 mV
        EXPECT_EQ(sent[0][48 + 5 * k], 8) << k;    // 1 mV/ms in 0.125 steps
    }
    // Left set, these bits would go out again with the next command of any kind and start the
    // ramps once more.
    EXPECT_EQ(device.getTxMessage()[20] & 0x70, 0) << "start bits cleared for the next message";
    EXPECT_EQ(device.getTxMessage()[21] & 0x01, 0);

    // Without constant-offset fields an offset is a step: a ramp of no duration.
    device.clearQueue();
    device.dropConstantOffsetFields();
    // Fills channel 1's fields with a real ramp, without sending it, so that the zeros expected
    // below must have been written by the step and are not just leftovers.
    ASSERT_EQ(device.applyVoltageOffsetRamp(1, mV(5), mV(9), ms(2), false), Success);
    ASSERT_EQ(device.applyVoltageOffset(1, mV(-3), true), Success);
    sent = device.queuedMessages();
    ASSERT_EQ(sent.size(), 1u);
    const Message &step = sent[0];
    EXPECT_EQ(step[51], 0x7D) << "initial";
    EXPECT_EQ(step[52], 0x7D) << "final";
    EXPECT_EQ(step[53], 0) << "slope";
    EXPECT_EQ(step[54], 0) << "residual";
    EXPECT_EQ(step[55], 0) << "duration";
    // Bit 5 is channel 1's start bit; without it the step would be stored but not carried out.
    EXPECT_EQ(step[20] & 0x20, 0x20) << "start";
}

TEST_F(Commands, PulsesRestartTheHoldingProtocolFirst) {
    // Leaves another protocol selected, so the switch back to protocol 0 is visible in the
    // messages.
    ASSERT_EQ(device.selectVoltageProtocol(1, false), Success);
    ASSERT_EQ(device.applyInsertionPulse(mV(20), ms(5)), Success);
    auto sent = device.queuedMessages();
    ASSERT_EQ(sent.size(), 2u);
    // The first message selects protocol 0 together with its start bit, 0x08. The pulse follows in
    // a second message, in which that bit is already cleared, so the protocol is not started
    // twice.
    EXPECT_EQ(sent[0][5] & 0x0F, 0x08) << "protocol 0 started";
    EXPECT_EQ(sent[1][5] & 0x0F, 0x00);
    EXPECT_EQ(sent[1][17] & 0x20, 0x20) << "insertion start";
    EXPECT_EQ(sent[1][36], 20);
    EXPECT_EQ(sent[1][37], 5);
    EXPECT_EQ(device.getTxMessage()[17] & 0x20, 0);
    // One update in total, although two messages went out.
    EXPECT_EQ(device.derivedParameterUpdates, 1);

    // A train whose period does not exceed its duration is refused after the
    // restart has gone out.
    device.clearQueue();
    // 0.03 ms equals 30 us, so the period is exactly as long as the pulse and leaves no off time.
    // The two values use different prefixes and must be brought to one unit before they are
    // compared.
    EXPECT_EQ(device.applyReferencePulseTrain(mV(1), us(30), {0.03, milli, "s"}, 3), ErrorValueOutOfRange);
    EXPECT_EQ(device.queuedMessages().size(), 1u);
    // A train of zero pulses is refused as well.
    EXPECT_EQ(device.applyReferencePulseTrain(mV(1), us(30), us(100), 0), ErrorValueOutOfRange);
    device.clearQueue();
    ASSERT_EQ(device.applyReferencePulseTrain(mV(1), us(30), {0.1, milli, "s"}, 3), Success);
    sent = device.queuedMessages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1][39], 30);
    // The field holds the pause and not the period: 0.1 ms is 100 us, less the 30 us pulse.
    EXPECT_EQ(sent[1][40], 70) << "off time = period - duration";
    EXPECT_EQ(sent[1][41], 3);
    EXPECT_EQ(sent[1][17] & 0x40, 0x40);
}

TEST_F(Commands, FpgaResetReleaseWithAndWithoutItsSyncField) {
    ASSERT_EQ(device.holdFpgaReset(true), Success);
    ASSERT_EQ(device.holdFpgaReset(false), Success);
    auto sent = device.queuedMessages();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0][1] & 0x02, 0x02);
    // The release and the sync pulse share one message; the next one only takes the sync bit back,
    // so a release queues two.
    EXPECT_EQ(sent[1][1] & 0x02, 0x00);
    EXPECT_EQ(sent[1][16] & 0x40, 0x40) << "sync pulse";
    EXPECT_EQ(sent[2][16] & 0x40, 0x00);

    FeatureDevice plain;
    plain.prepareCommandRing();
    plain.dropSyncResetField();
    ASSERT_EQ(plain.holdFpgaReset(false), Success);
    // Without the sync field there is nothing to take back, so one message is enough. The reset
    // was not held on this device, so that message equals the template.
    EXPECT_EQ(plain.queuedMessages(), std::vector<Message>{FeatureDevice::templateMessage()});
}

TEST_F(Commands, TtlTrainStartAndEnable) {
    ASSERT_EQ(device.setTtlPulseTrain(us(100), us(50), ms(10), 5), Success);
    ASSERT_EQ(device.enableTtlPulseTrain(false), Success);
    // Disabling writes a pulse count of zero, while the device remembers the 5 so that enabling
    // can restore it.
    EXPECT_EQ(device.getTxMessage()[25], 0);
    ASSERT_EQ(device.enableTtlPulseTrain(true), Success);
    EXPECT_EQ(device.getTxMessage()[25], 5);
    ASSERT_EQ(device.startTtlPulseTrain(), Success);
    // An unrelated command, used only to get a further message into the queue. The count of two
    // also shows that setting and enabling the train queued nothing.
    ASSERT_EQ(device.setDeviceSwitch(0, true, true), Success);
    const auto sent = device.queuedMessages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0][18] & 0x10, 0x10);
    EXPECT_EQ(sent[1][18] & 0x10, 0x00) << "the next message carries the start bit cleared";
}

TEST_F(Commands, CFastCompensationFollowsTheCompensatedChannel) {
    device.setCFastCompensatedChannel(2);
    // Each prefix index is a factor of 1000, so three below no prefix is nano, and 0.003 nF is 3
    // pF.
    ASSERT_EQ(device.setCFastCompensation({0.003, noPrefixIndex - 3, "F"}), Success); // 3 pF in nF
    EXPECT_EQ(device.cFastValues(), (std::vector<double>{0, 0, 3, 0}));
    // The fields start at byte 42 with one byte per channel, so channel 2 uses byte 44.
    EXPECT_EQ(device.getTxMessage()[44], 6);
    device.setCFastCompensatedChannel(4);
    ASSERT_EQ(device.setCFastCompensation({1.5, pico, "F"}), Success);
    ASSERT_EQ(device.turnCFastCompensationOn(true), Success);
    EXPECT_EQ(device.cFastValues(), (std::vector<double>{1.5, 1.5, 1.5, 1.5}));
    // Bits 1-4 switch channels 0 to 3. Bit 0 of this byte belongs to a ramp start, so the mask
    // leaves it out.
    EXPECT_EQ(device.getTxMessage()[21] & 0x1E, 0x1E);
    EXPECT_EQ(device.queuedMessages().size(), 3u) << "one message per call";
    // The result of choosing the channel is not checked here; it is the two calls that use the
    // channel that must refuse it.
    device.setCFastCompensatedChannel(5);
    EXPECT_EQ(device.setCFastCompensation({1, pico, "F"}), ErrorValueOutOfRange);
    EXPECT_EQ(device.turnCFastCompensationOn(false), ErrorValueOutOfRange);
}

} // namespace
