// Golden command bytes of the two- and four-channel devices: each setting
// lands in its own bits of the command message and nowhere else; the shared
// current-range field switches the conversion of every channel; the TTL
// fields; the sine-input board's derived protocol parameters.
#include "devicelib/devicetyperegistry.h"
#include "devices/twofour/twofourdevices.h"
#include "tests/devices/commandcases.h"
#include "tests/devices/definitionview.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vx4test {
namespace twofourcommands {
namespace {

// Exercises two- and four-channel devices by changing settings and comparing the resulting command
// message with expected bits. Small step functions and their constexpr builders feed a case table,
// which one test hands to expectCommandCases. The other tests build a dispatcher here without
// connecting it, call its setters, then read back the message, the parameter pools or the current
// conversion. Registration comes before the constructor lookup, and a lookup that finds no
// constructor gives a null pointer, so callers pass registered type codes.
std::unique_ptr<MessageDispatcher> build(int typeCode) {
    registerTwoFourDevices();
    DeviceConstructor_t construct = deviceConstructor(typeCode);
    return std::unique_ptr<MessageDispatcher>(construct ? construct("CMD00001") : nullptr);
}

// The unnamed second double is there because a step function takes two numbers, whatever its
// setting needs. The option index travels as a double and is cast back, which is exact for any
// uint16_t.
ErrorCodes_t setStimulusLpf(MessageDispatcher &d, double option, double) {
    // The final false stages the change in the command message without sending it, as in the other
    // step functions.
    return d.setVoltageStimulusLpf(uint16_t(option), false);
}
// Any nonzero `on` means on. The table uses channel 2 on the two-channel type 69 to address all
// its channels, one past the last index.
ErrorCodes_t setChannelOn(MessageDispatcher &d, double channel, double on) {
    return d.turnChannelOn(uint16_t(channel), on != 0, false);
}
// Selects or deselects a channel as stimulus; on type 56 the index 2, one past its last channel,
// stands for all of them.
ErrorCodes_t setStimulus(MessageDispatcher &d, double channel, double on) {
    return d.selectStimulusChannel(uint16_t(channel), on != 0, false);
}
// The value is passed on unrounded, so coding and clamping are left to the device. On type 31,
// parameter 0 is coded as value + 64: -64 mV gives 0, 63 mV gives 127, and 100 mV is held at 127.
ErrorCodes_t setNumeric(MessageDispatcher &d, double idx, double value) {
    return d.setDeviceNumericParameter(uint16_t(idx), value, false);
}
// The builders are constexpr because the case table is, so a step can hold only plain values and a
// function pointer. The 0 fills the argument that setStimulusLpf ignores.
constexpr Step_t stimulusLpfStep(uint16_t option) {
    return {&setStimulusLpf, double(option), 0, nullptr};
}
// The flag becomes 1.0 or 0.0, which setChannelOn compares with 0. It is the logical state, not
// the wire bit: on type 69 switching a channel off sets its bit.
constexpr Step_t channelOnStep(uint16_t channel, bool on) {
    return {&setChannelOn, double(channel), on ? 1.0 : 0.0, nullptr};
}
constexpr Step_t stimulusStep(uint16_t channel, bool on) {
    return {&setStimulus, double(channel), on ? 1.0 : 0.0, nullptr};
}
constexpr Step_t numericStep(uint16_t idx, double value) {
    return {&setNumeric, double(idx), value, nullptr};
}
// A TTL train: pulse duration and delay in us, period in ms, pulse count.
template <int durationUs, int delayUs, int periodMs, int count> ErrorCodes_t ttl(MessageDispatcher &d) {
    // The numbers are template arguments so that each instantiation is a plain function taking
    // only the dispatcher, as callStep expects. On type 68, ttl<100, 200, 1000, 14000> puts the
    // 200 us delay in bytes 51 and 52 as 2000 steps of 0.1 us, the 100 us duration in 53 and 54 as
    // 1000, and the period in 57 to 60 as 10000000. The count 14000 is split into 0x30 and 0x6D
    // (109 * 128 + 48).
    return d.setTtlPulseTrain(us(durationUs), us(delayUs), ms(periodMs), count);
}
ErrorCodes_t ttlOn(MessageDispatcher &d) {
    return d.enableTtlPulseTrain(true);
}
// Disabling zeroes the count field but the device remembers the count, so a later ttlOn brings
// 14000 back without a new train being set.
ErrorCodes_t ttlOff(MessageDispatcher &d) {
    return d.enableTtlPulseTrain(false);
}

// clang-format off
constexpr PlainCase_t commandCases[] = {
    // DoskHC: 14-bit sign-magnitude voltages of 0.13427734375 mV, a 2-bit Vamp.
    {56, "Vhold 500 mV is 3724 steps", {voltageStep(0, 500)}, Success, {{7, 0x7F, 0x0C}, {8, 0x7F, 0x1D}}},
    {56, "Vhold -500 mV sets the sign", {voltageStep(0, -500)}, Success, {{7, 0x7F, 0x0C}, {8, 0x7F, 0x5D}}},
    {56, "Vamp 25 mV", {voltageStep(3, 25)}, Success, {{41, 0x03, 1}}},
    {56, "Vamp 50 mV", {voltageStep(3, 50)}, Success, {{41, 0x03, 2}}},
    {56, "Vamp 75 mV", {voltageStep(3, 75)}, Success, {{41, 0x03, 3}}},
    {56, "Vamp 100 mV keeps the count's low bits", {voltageStep(3, 75), voltageStep(3, 100)}, Success,
     {{41, 0x03, 0}}},
    {56, "the only voltage range leaves the start byte",
     {callStep([](MessageDispatcher &d) { return d.setVoltageRange(0, false); })}, Success, {{0, 0xFF, 0x80}}},
    {56, "channel 0 to 4 uA", {rangeStep(1, 0)}, Success, {{1, 0x02, 0x00}}},
    {56, "channel 1 to 200 nA", {rangeStep(0, 1)}, Success, {{1, 0x04, 0x04}}},
    {56, "all channels deselected as stimulus", {stimulusStep(2, false)}, Success, {{6, 0x03, 0}}},
    {46, "rate index 2 (12.5 kHz)", {rateStep(2)}, Success, {{2, 0x1F, 17}}},
    {46, "rate index 3 is refused", {rateStep(3)}, ErrorValueOutOfRange, {}},
    {47, "rate index 4 (200 kHz)", {rateStep(4)}, Success, {{2, 0x3F, 32}}},

    // Doskuln: one 3-bit range field, 11-bit voltages of 1 mV.
    {69, "range 3 on all channels", {rangeStep(3, 2)}, Success, {{1, 0x0E, 0x0E}}},
    {69, "range 3 on channel 1 writes the one field", {rangeStep(3, 1)}, Success, {{1, 0x0E, 0x0E}}},
    {69, "range index 4 is refused", {rangeStep(4, 0)}, ErrorValueOutOfRange, {}},
    {69, "rate index 4 writes code 8", {rateStep(4)}, Success, {{2, 0x78, 0x40}}},
    {69, "rate index 7 is refused", {rateStep(7)}, ErrorValueOutOfRange, {}},
    {69, "channel 0 off sets its bit", {channelOnStep(2, true), channelOnStep(0, false)}, Success,
     {{5, 0x03, 0x01}}},
    {69, "channel 0 on clears it again", {channelOnStep(2, true), channelOnStep(0, false), channelOnStep(0, true)},
     Success, {{5, 0x03, 0x00}}},
    {69, "Ramp: Tramp beside Vfinal and Vinit", {voltageStep(4, 100), voltageStep(5, -100), timeStep(3, 1000)}, Success,
     {{39, 0x7F, 0x68}, {40, 0x7F, 0x07}, {41, 0x7F, 0}, {42, 0x7F, 0},
      {43, 0x7F, 0x64}, {44, 0x0F, 0x00}, {45, 0x7F, 0x64}, {46, 0x0F, 0x08}}},
    {69, "stimulus filter option 0 (100 Hz)", {stimulusLpfStep(0)}, Success, {{1, 0x10, 0x10}}},
    {69, "stimulus filter option 1 (10 kHz)", {stimulusLpfStep(0), stimulusLpfStep(1)}, Success, {{1, 0x10, 0}}},

    // Vuzivi: range fields per channel, mask codes of the even channels, debug controls.
    {31, "1 nA on channel 0", {rangeStep(0, 0)}, Success, {{3, 0x01, 0}}},
    {31, "10 nA on channel 0", {rangeStep(1, 0)}, Success, {{3, 0x01, 0}}},
    {31, "100 nA on channel 0", {rangeStep(2, 0)}, Success, {{3, 0x01, 1}}},
    {31, "10 nA on channel 1 is one hot", {rangeStep(1, 1)}, Success, {{5, 0x38, 0x10}}},
    {31, "channel 1 alone as stimulus sends code 0", {stimulusStep(1, true)}, Success, {{9, 0x06, 0}}},
    {31, "channels 0 and 2 as stimulus send code 3", {stimulusStep(0, true), stimulusStep(2, true)}, Success,
     {{9, 0x06, 0x06}}},
    {31, "Range Divider choice 3", {callStep([](MessageDispatcher &d) { return d.setDeviceOption(2, 3, false); })},
     Success,
     {{2, 0x30, 0x30}}},
    {31, "DAC 2 Core 1 at -64 mV", {numericStep(0, -64)}, Success, {{4, 0x7F, 0}}},
    {31, "DAC 2 Core 1 at 0 mV", {numericStep(0, 5), numericStep(0, 0)}, Success, {{4, 0x7F, 64}}},
    {31, "DAC 2 Core 1 at 63 mV", {numericStep(0, 63)}, Success, {{4, 0x7F, 127}}},
    {31, "DAC 2 Core 1 clamps 100 mV", {numericStep(0, 100)}, Success, {{4, 0x7F, 127}}},
    {31, "rate index 0 writes code 48", {rateStep(5), rateStep(0)}, Success, {{1, 0x7E, 0x60}}},
    {31, "offset of channel 0 in its own field",
     {callStep([](MessageDispatcher &d) { return d.applyVoltageOffset(0, mV(100), false); })}, Success,
     {{11, 0x7F, 0x20}, {12, 0x3F, 0x06}}},
    {31, "channel 2 has no offset field: Vhold stays",
     {callStep([](MessageDispatcher &d) { return d.applyVoltageOffset(2, mV(100), false); })}, Success, {}},
    {32, "interval board keeps bit 0 of byte 5", {rangeStep(2, 1)}, Success, {{5, 0x39, 0x21}}},
    {32, "interval board keeps bit 0 of byte 8", {rangeStep(0, 3)}, Success, {{8, 0x39, 0x09}}},

    // Quibe: the standard Quib layout.
    {38, "range index 4 is refused", {rangeStep(4, 0)}, ErrorValueOutOfRange, {}},
    {38, "2 nA on channel 0 then 200 nA on channel 3", {rangeStep(1, 0), rangeStep(3, 3)}, Success,
     {{1, 0x0E, 0x0E}}},
    {38, "rate index 4 with the constant bits", {rateStep(4)}, Success, {{2, 0x7F, 0x43}}},
    {38, "voltage range 1 is refused", {callStep([](MessageDispatcher &d) { return d.setVoltageRange(1, false); })},
     ErrorValueOutOfRange, {}},
    {38, "stimulus filter option 0", {stimulusLpfStep(0)}, Success, {{1, 0x10, 0x10}}},
    {38, "Vamp 75 mV", {voltageStep(3, 75)}, Success, {{41, 0x03, 3}}},
    {38, "negative Tstep sets bit 27", {timeStep(2, -20)}, Success,
     {{33, 0x7F, 20}, {34, 0x7F, 0}, {35, 0x7F, 0}, {36, 0x7F, 0x40}}},
    {35, "legacy board: the same layout", {rateStep(4)}, Success, {{2, 0x7F, 0x43}}},

    // Quibe trigger: the TTL fields after byte 50.
    {68, "TTL train of 100 us pulses every 1 s after 200 us",
     {callStep(ttl<100, 200, 1000, 14000>)}, Success,
     {{51, 0x7F, 0x50}, {52, 0x1F, 0x0F}, {53, 0x7F, 0x68}, {54, 0x1F, 0x07},
      {55, 0x7F, 0x30}, {56, 0x7F, 0x6D}, {57, 0x7F, 0x00}, {58, 0x7F, 0x2D}, {59, 0x7F, 0x62}, {60, 0x0F, 0x04}}},
    {68, "a 300 us delay is clamped to 200 us", {callStep(ttl<0, 300, 0, 1>)}, Success,
     {{51, 0x7F, 0x50}, {52, 0x1F, 0x0F}, {55, 0x7F, 1}, {56, 0x7F, 0}}},
    {68, "a count beyond 14 bits is refused", {callStep(ttl<100, 200, 1000, 16384>)}, ErrorValueOutOfRange, {}},
    {68, "the train disabled sends no pulse",
     {callStep(ttl<0, 0, 0, 14000>), callStep(ttlOff)}, Success,
     {{55, 0x7F, 0}, {56, 0x7F, 0}}},
    {68, "enabled again it sends the last count",
     {callStep(ttl<0, 0, 0, 14000>), callStep(ttlOff), callStep(ttlOn)}, Success,
     {{55, 0x7F, 0x30}, {56, 0x7F, 0x6D}}},
    {68, "trigger range 0", {callStep([](MessageDispatcher &d) { return d.setGpRange(0, 0, false); })}, Success,
     {{0, 0xFF, 0x80}}},
    {68, "trigger range 1 is refused", {callStep([](MessageDispatcher &d) { return d.setGpRange(1, 0, false); })},
     ErrorValueOutOfRange, {}},
    {68, "general-purpose channel 1 is refused",
     {callStep([](MessageDispatcher &d) { return d.setGpRange(0, 1, false); })},
     ErrorValueOutOfRange, {}},

    // Roriza01d: its own 56-byte layout.
    {39, "312.5 pA writes code 4", {rangeStep(0, 4)}, Success, {{2, 0x7F, 0x0C}}},
    {39, "10 nA writes code 0", {rangeStep(0, 4), rangeStep(2, 4)}, Success, {{2, 0x7F, 0x08}}},
    {40, "the single 5 nA range writes code 2", {rangeStep(0, 4)}, Success, {{2, 0x7F, 0x0A}}},
    {40, "range index 1 is refused", {rangeStep(1, 0)}, ErrorValueOutOfRange, {}},
    {39, "rate index 4 writes code 20", {rateStep(4)}, Success, {{1, 0x7F, 0x28}}},
    {39, "Vhold -0.125 mV is all ones", {voltageStep(0, -0.125)}, Success, {{20, 0x7F, 0x7F}, {21, 0x3F, 0x3F}}},
    {39, "stimulus filter option 2", {stimulusLpfStep(2)}, Success, {{11, 0x03, 2}}},
    {39, "stimulus filter option 3 is refused", {stimulusLpfStep(3)}, ErrorValueOutOfRange, {}},
    {39, "Trigger selection on", {callStep([](MessageDispatcher &d) { return d.setDeviceSwitch(0, true, false); })},
     Success,
     {{1, 0x40, 0x40}}},

    // Quibn boards.
    {33, "legacy V04: Vhold -511 mV is offset binary 0", {voltageStep(0, -511)}, Success,
     {{7, 0x7F, 0}, {8, 0x0F, 0}}},
    {33, "legacy V04: Vhold 0 mV is 511", {voltageStep(0, 0)}, Success, {{7, 0x7F, 0x7F}, {8, 0x0F, 0x03}}},
    {36, "Vamp 100 mV", {voltageStep(3, 100)}, Success, {{41, 0x03, 0}}},
    {36, "Vamp 75 mV", {voltageStep(3, 75)}, Success, {{41, 0x03, 3}}},
    {36, "range 3 on channel 2", {rangeStep(3, 2)}, Success, {{1, 0x0E, 0x0E}}},
    {37, "compensation autostop",
     {callStep([](MessageDispatcher &d) { return d.digitalOffsetCompensationAutostop(true, false); })},
     Success, {{6, 0x20, 0x20}}},
    {36, "no autostop on the V01 firmware",
     {callStep([](MessageDispatcher &d) { return d.digitalOffsetCompensationAutostop(true, false); })},
     ErrorFeatureNotImplemented, {}},
};
// clang-format on

TEST(TwoFourCommands, EachSettingWritesOnlyItsBits) {
    // A row holds the type code, a name, the steps, the expected answer and triples of byte index,
    // mask and value. Message bytes carry seven payload bits, low part first: 500 mV on type 56 is
    // 3724 steps, so 0x0C in byte 7 and 0x1D in byte 8, with 0x40 added there for the negative
    // sign. Where a field may already hold the expected value, an earlier step moves it away
    // first; otherwise the row would pass without any write.
    expectCommandCases(commandCases);
}

// One range field for all channels: the hardware switches every channel, so
// every channel's conversion must follow; per-channel fields switch one.
TEST(TwoFourCommands, ARangeChangeConvertsEveryChannelTheFieldSwitched) {
    const struct {
        int type;
        // True where one field serves all channels; false where each channel has its own field, so
        // a change to channel 1 must leave the others alone.
        bool shared;
    } cases[] = {{38, true}, {35, true}, {68, true},  {36, true}, {33, true},
                 {69, true}, {39, true}, {56, false}, {31, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        std::unique_ptr<MessageDispatcher> d = build(c.type);
        std::vector<RangedMeasurement_t> ranges;
        std::vector<uint16_t> defaults;
        d->getCurrentRanges(ranges, defaults);
        // The last range is taken from the device's own list, so the test fits boards with
        // different range counts. The list must not be empty, or the index would wrap to 65535.
        const uint16_t chosen = static_cast<uint16_t>(ranges.size() - 1);
        // The change is asked for channel 1 only; what happens to the other channels is the point
        // of the test. A refusal ends the whole test, including the types still to come.
        ASSERT_EQ(d->setCurrentRange(chosen, 1, false), Success);
        // `defaults` has one entry per channel, so its size also serves as the channel count.
        for (uint16_t channel = 0; channel < defaults.size(); channel++) {
            // The condition groups as (shared or channel 1). On type 38 all channels expect the
            // chosen range; on type 56 channel 0 still expects its default.
            const uint16_t expected = c.shared || channel == 1 ? chosen : defaults[channel];
            RangedMeasurement_t selected;
            d->getCurrentRange(selected, channel);
            EXPECT_EQ(selected.max, ranges[expected].max) << "channel " << channel;
            double value = 0;
            d->convertCurrentValue(1000, channel, value);
            // Checked besides the reported range because the two could drift apart: a channel
            // might report the new range and still scale samples with the old step.
            EXPECT_DOUBLE_EQ(value, 1000 * ranges[expected].step) << "channel " << channel;
        }
    }
}

// The sine-input board runs "Triangular" as cyclic voltammetry between
// Vhold - Vamp and Vhold + Vamp, each ramp half the period.
TEST(TwoFourCommands, SineBoardDerivesTheTriangularParameters) {
    const struct {
        uint16_t protocol;
        double vAmp;
        // The number expected in the protocol field, which can differ from the protocol index:
        // index 1 goes out as 7, the same code as index 7, and index 9 goes out as 15.
        uint32_t code;
        bool derived;
    } cases[] = {
        {1, 100, 7, true},   // "Triangular"
        {9, 100, 15, true},  // "Triangular + Sine"
        {1, 200, 7, true},   // the pool takes 200 mV; the 2-bit Vamp field does not
        {7, 100, 7, false},  // "Cyclic Voltammetry" derives nothing
        {14, 100, 14, false} // "Ramp + Sine"
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.protocol);
        std::unique_ptr<MessageDispatcher> d = build(64);
        const DeviceDefinition_t &v = d->definition();
        std::string message;
        // Holding voltage 0 mV, the amplitude and a 100 ms period. The answers are not asserted;
        // the effects are read from the pools and the message below.
        d->checkProtocolVoltage(0, mV(0), message);
        d->checkProtocolVoltage(3, mV(c.vAmp), message);
        d->checkProtocolTime(4, ms(100), message);
        d->checkSelectedProtocol(c.protocol, message);
        ASSERT_EQ(d->selectVoltageProtocol(c.protocol, false), Success);
        ASSERT_EQ(d->setProtocolVoltage(3, mV(c.vAmp), false), Success);
        d->applyProtocol();

        // Read after applyProtocol, so this is the message as it stands once the protocol has been
        // applied.
        const std::vector<uint8_t> &m = d->getTxMessage();
        EXPECT_EQ(v.selectedProtocolCoder->decodeValue(m), c.code);
        // The field keeps the low two bits of a count of 25 mV steps: 100 mV is 4 and 200 mV is 8,
        // both 0 here. The derived voltages therefore cannot be worked out from the message and
        // have to come from the pool.
        EXPECT_EQ(m[41] & 0x03, 0) << "Vamp 100 and 200 mV both leave 0 in the 2-bit field";
        // Derived values are Vhold + Vamp and Vhold - Vamp with Vhold at 0; otherwise the pool
        // keeps 100 and -100. With Vamp 100 mV both cases give the same pool values, so the 200 mV
        // row and the decoded fields tell them apart.
        const double vFinal = c.derived ? c.vAmp : 100;
        const double vInit = c.derived ? -c.vAmp : -100;
        // Values and coders are parallel lists, so one index names the same parameter in both.
        const ConstProtocolParameterPool_t voltages = v.protocolParameterPool(ProtocolVoltages);
        const ConstProtocolParameterPool_t times = v.protocolParameterPool(ProtocolTimes);
        EXPECT_EQ((*voltages.values)[4].value, vFinal);
        EXPECT_EQ((*voltages.values)[5].value, vInit);
        // Pool and message are checked separately: for a protocol that derives nothing the pool
        // holds 100 mV while the message field still reads 0.
        EXPECT_EQ((*voltages.coders)[4]->decode(m), c.derived ? vFinal : 0);
        EXPECT_EQ((*voltages.coders)[5]->decode(m), c.derived ? vInit : 0);
        EXPECT_EQ((*times.values)[0].value, c.derived ? 0 : 100);
        // Half of the 100 ms period is 50 ms for each ramp; without derivation the ramp time stays
        // at 1000 ms.
        EXPECT_EQ((*times.values)[3].value, c.derived ? 50 : 1000);
        EXPECT_EQ((*times.coders)[3]->decode(m), c.derived ? 50 : 0);
        EXPECT_EQ((*v.protocolParameterPool(ProtocolAdimensionals).values)[1].value, 0);
        // Later settings are written into the same message, so a start bit left at 1 would go out
        // again with the next of them and restart the protocol.
        EXPECT_EQ(m[4] & 0x40, 0) << "the start bit is written back to 0";
    }
}

TEST(TwoFourCommands, InitialSettingsOfTheSineAndVuziviBoards) {
    std::unique_ptr<MessageDispatcher> sine = build(64);
    sine->initializeDevice();
    const std::vector<uint8_t> &s = sine->getTxMessage();
    // Asserted, not just expected, because the next check indexes bytes 51 and 52.
    ASSERT_EQ(s.size(), 55u);
    // 10 Hz * 2^32 / 10 MHz is 4294.97, rounded to 4295, which is 33 * 128 + 71. It fits in 14
    // bits, so two bytes are enough to read it.
    EXPECT_EQ(s[51] | (s[52] & 0x7F) << 7, 4295) << "10 Hz in steps of 10 MHz / 2^32";

    std::unique_ptr<MessageDispatcher> vuzivi = build(31);
    vuzivi->initializeDevice();
    const std::vector<uint8_t> &m = vuzivi->getTxMessage();
    // The 16-bit code is spread as 7, 7 and 2 bits: 26400 = 32 + 78 * 128 + 1 * 16384. The mask on
    // byte 53 drops the bits above the code.
    EXPECT_EQ(m[51] | m[52] << 7 | (m[53] & 0x03) << 14, 26400) << "0 mV reference: (0 + 1650) / 0.0625";
    // The two bits stand for channels 0 and 2. Selecting channel 1 alone sends code 0, so its
    // selection does not show in this field.
    EXPECT_EQ(m[9] & 0x06, 0x06) << "every stimulus channel selected";
}

} // namespace
} // namespace twofourcommands
} // namespace vx4test
