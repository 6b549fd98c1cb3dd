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

std::unique_ptr<MessageDispatcher> build(int typeCode) {
    registerTwoFourDevices();
    DeviceConstructor_t construct = deviceConstructor(typeCode);
    return std::unique_ptr<MessageDispatcher>(construct ? construct("CMD00001") : nullptr);
}

Action_t stimulusLpf(uint16_t option) {
    return [=](MessageDispatcher &d) { return d.setVoltageStimulusLpf(option, false); };
}
Action_t channelOn(uint16_t channel, bool on) {
    return [=](MessageDispatcher &d) { return d.turnChannelOn(channel, on, false); };
}
Action_t stimulus(uint16_t channel, bool on) {
    return [=](MessageDispatcher &d) { return d.selectStimulusChannel(channel, on, false); };
}
Action_t numeric(uint16_t idx, double value) {
    return [=](MessageDispatcher &d) { return d.setDeviceNumericParameter(idx, value, false); };
}
Action_t ttl(double durationUs, double delayUs, double periodMs, uint16_t count) {
    return [=](MessageDispatcher &d) { return d.setTtlPulseTrain(us(durationUs), us(delayUs), ms(periodMs), count); };
}

const std::vector<CommandCase_t> &commandCases() {
    // clang-format off
    static const std::vector<CommandCase_t> cases = {
        // DoskHC: 14-bit sign-magnitude voltages of 0.13427734375 mV, a 2-bit Vamp.
        {56, "Vhold 500 mV is 3724 steps", voltage(0, 500), Success, {{7, 0x7F, 0x0C}, {8, 0x7F, 0x1D}}},
        {56, "Vhold -500 mV sets the sign", voltage(0, -500), Success, {{7, 0x7F, 0x0C}, {8, 0x7F, 0x5D}}},
        {56, "Vamp 25 mV", voltage(3, 25), Success, {{41, 0x03, 1}}},
        {56, "Vamp 50 mV", voltage(3, 50), Success, {{41, 0x03, 2}}},
        {56, "Vamp 75 mV", voltage(3, 75), Success, {{41, 0x03, 3}}},
        {56, "Vamp 100 mV keeps the count's low bits", steps({voltage(3, 75), voltage(3, 100)}), Success,
         {{41, 0x03, 0}}},
        {56, "the only voltage range leaves the start byte",
         [](MessageDispatcher &d) { return d.setVoltageRange(0, false); }, Success, {{0, 0xFF, 0x80}}},
        {56, "channel 0 to 4 uA", range(1, 0), Success, {{1, 0x02, 0x00}}},
        {56, "channel 1 to 200 nA", range(0, 1), Success, {{1, 0x04, 0x04}}},
        {56, "all channels deselected as stimulus", stimulus(2, false), Success, {{6, 0x03, 0}}},
        {46, "rate index 2 (12.5 kHz)", rate(2), Success, {{2, 0x1F, 17}}},
        {46, "rate index 3 is refused", rate(3), ErrorValueOutOfRange, {}},
        {47, "rate index 4 (200 kHz)", rate(4), Success, {{2, 0x3F, 32}}},

        // Doskuln: one 3-bit range field, 11-bit voltages of 1 mV.
        {69, "range 3 on all channels", range(3, 2), Success, {{1, 0x0E, 0x0E}}},
        {69, "range 3 on channel 1 writes the one field", range(3, 1), Success, {{1, 0x0E, 0x0E}}},
        {69, "range index 4 is refused", range(4, 0), ErrorValueOutOfRange, {}},
        {69, "rate index 4 writes code 8", rate(4), Success, {{2, 0x78, 0x40}}},
        {69, "rate index 7 is refused", rate(7), ErrorValueOutOfRange, {}},
        {69, "channel 0 off sets its bit", steps({channelOn(2, true), channelOn(0, false)}), Success,
         {{5, 0x03, 0x01}}},
        {69, "channel 0 on clears it again", steps({channelOn(2, true), channelOn(0, false), channelOn(0, true)}),
         Success, {{5, 0x03, 0x00}}},
        {69, "Ramp: Tramp beside Vfinal and Vinit", steps({voltage(4, 100), voltage(5, -100), time(3, 1000)}), Success,
         {{39, 0x7F, 0x68}, {40, 0x7F, 0x07}, {41, 0x7F, 0}, {42, 0x7F, 0},
          {43, 0x7F, 0x64}, {44, 0x0F, 0x00}, {45, 0x7F, 0x64}, {46, 0x0F, 0x08}}},
        {69, "stimulus filter option 0 (100 Hz)", stimulusLpf(0), Success, {{1, 0x10, 0x10}}},
        {69, "stimulus filter option 1 (10 kHz)", steps({stimulusLpf(0), stimulusLpf(1)}), Success, {{1, 0x10, 0}}},

        // Vuzivi: range fields per channel, mask codes of the even channels, debug controls.
        {31, "1 nA on channel 0", range(0, 0), Success, {{3, 0x01, 0}}},
        {31, "10 nA on channel 0", range(1, 0), Success, {{3, 0x01, 0}}},
        {31, "100 nA on channel 0", range(2, 0), Success, {{3, 0x01, 1}}},
        {31, "10 nA on channel 1 is one hot", range(1, 1), Success, {{5, 0x38, 0x10}}},
        {31, "channel 1 alone as stimulus sends code 0", stimulus(1, true), Success, {{9, 0x06, 0}}},
        {31, "channels 0 and 2 as stimulus send code 3", steps({stimulus(0, true), stimulus(2, true)}), Success,
         {{9, 0x06, 0x06}}},
        {31, "Range Divider choice 3", [](MessageDispatcher &d) { return d.setDeviceOption(2, 3, false); }, Success,
         {{2, 0x30, 0x30}}},
        {31, "DAC 2 Core 1 at -64 mV", numeric(0, -64), Success, {{4, 0x7F, 0}}},
        {31, "DAC 2 Core 1 at 0 mV", steps({numeric(0, 5), numeric(0, 0)}), Success, {{4, 0x7F, 64}}},
        {31, "DAC 2 Core 1 at 63 mV", numeric(0, 63), Success, {{4, 0x7F, 127}}},
        {31, "DAC 2 Core 1 clamps 100 mV", numeric(0, 100), Success, {{4, 0x7F, 127}}},
        {31, "rate index 0 writes code 48", steps({rate(5), rate(0)}), Success, {{1, 0x7E, 0x60}}},
        {31, "offset of channel 0 in its own field",
         [](MessageDispatcher &d) { return d.applyVoltageOffset(0, mV(100), false); }, Success,
         {{11, 0x7F, 0x20}, {12, 0x3F, 0x06}}},
        {31, "channel 2 has no offset field: Vhold stays",
         [](MessageDispatcher &d) { return d.applyVoltageOffset(2, mV(100), false); }, Success, {}},
        {32, "interval board keeps bit 0 of byte 5", range(2, 1), Success, {{5, 0x39, 0x21}}},
        {32, "interval board keeps bit 0 of byte 8", range(0, 3), Success, {{8, 0x39, 0x09}}},

        // Quibe: the standard Quib layout.
        {38, "range index 4 is refused", range(4, 0), ErrorValueOutOfRange, {}},
        {38, "2 nA on channel 0 then 200 nA on channel 3", steps({range(1, 0), range(3, 3)}), Success,
         {{1, 0x0E, 0x0E}}},
        {38, "rate index 4 with the constant bits", rate(4), Success, {{2, 0x7F, 0x43}}},
        {38, "voltage range 1 is refused", [](MessageDispatcher &d) { return d.setVoltageRange(1, false); },
         ErrorValueOutOfRange, {}},
        {38, "stimulus filter option 0", stimulusLpf(0), Success, {{1, 0x10, 0x10}}},
        {38, "Vamp 75 mV", voltage(3, 75), Success, {{41, 0x03, 3}}},
        {38, "negative Tstep sets bit 27", time(2, -20), Success,
         {{33, 0x7F, 20}, {34, 0x7F, 0}, {35, 0x7F, 0}, {36, 0x7F, 0x40}}},
        {35, "legacy board: the same layout", rate(4), Success, {{2, 0x7F, 0x43}}},

        // Quibe trigger: the TTL fields after byte 50.
        {68, "TTL train of 100 us pulses every 1 s after 200 us",
         ttl(100, 200, 1000, 14000), Success,
         {{51, 0x7F, 0x50}, {52, 0x1F, 0x0F}, {53, 0x7F, 0x68}, {54, 0x1F, 0x07},
          {55, 0x7F, 0x30}, {56, 0x7F, 0x6D}, {57, 0x7F, 0x00}, {58, 0x7F, 0x2D}, {59, 0x7F, 0x62}, {60, 0x0F, 0x04}}},
        {68, "a 300 us delay is clamped to 200 us", ttl(0, 300, 0, 1), Success,
         {{51, 0x7F, 0x50}, {52, 0x1F, 0x0F}, {55, 0x7F, 1}, {56, 0x7F, 0}}},
        {68, "a count beyond 14 bits is refused", ttl(100, 200, 1000, 16384), ErrorValueOutOfRange, {}},
        {68, "the train disabled sends no pulse",
         steps({ttl(0, 0, 0, 14000), [](MessageDispatcher &d) { return d.enableTtlPulseTrain(false); }}), Success,
         {{55, 0x7F, 0}, {56, 0x7F, 0}}},
        {68, "enabled again it sends the last count",
         steps({ttl(0, 0, 0, 14000), [](MessageDispatcher &d) { return d.enableTtlPulseTrain(false); },
                [](MessageDispatcher &d) { return d.enableTtlPulseTrain(true); }}), Success,
         {{55, 0x7F, 0x30}, {56, 0x7F, 0x6D}}},
        {68, "trigger range 0", [](MessageDispatcher &d) { return d.setGpRange(0, 0, false); }, Success,
         {{0, 0xFF, 0x80}}},
        {68, "trigger range 1 is refused", [](MessageDispatcher &d) { return d.setGpRange(1, 0, false); },
         ErrorValueOutOfRange, {}},
        {68, "general-purpose channel 1 is refused", [](MessageDispatcher &d) { return d.setGpRange(0, 1, false); },
         ErrorValueOutOfRange, {}},

        // Roriza01d: its own 56-byte layout.
        {39, "312.5 pA writes code 4", range(0, 4), Success, {{2, 0x7F, 0x0C}}},
        {39, "10 nA writes code 0", steps({range(0, 4), range(2, 4)}), Success, {{2, 0x7F, 0x08}}},
        {40, "the single 5 nA range writes code 2", range(0, 4), Success, {{2, 0x7F, 0x0A}}},
        {40, "range index 1 is refused", range(1, 0), ErrorValueOutOfRange, {}},
        {39, "rate index 4 writes code 20", rate(4), Success, {{1, 0x7F, 0x28}}},
        {39, "Vhold -0.125 mV is all ones", voltage(0, -0.125), Success, {{20, 0x7F, 0x7F}, {21, 0x3F, 0x3F}}},
        {39, "stimulus filter option 2", stimulusLpf(2), Success, {{11, 0x03, 2}}},
        {39, "stimulus filter option 3 is refused", stimulusLpf(3), ErrorValueOutOfRange, {}},
        {39, "Trigger selection on", [](MessageDispatcher &d) { return d.setDeviceSwitch(0, true, false); }, Success,
         {{1, 0x40, 0x40}}},

        // Quibn boards.
        {33, "legacy V04: Vhold -511 mV is offset binary 0", voltage(0, -511), Success,
         {{7, 0x7F, 0}, {8, 0x0F, 0}}},
        {33, "legacy V04: Vhold 0 mV is 511", voltage(0, 0), Success, {{7, 0x7F, 0x7F}, {8, 0x0F, 0x03}}},
        {36, "Vamp 100 mV", voltage(3, 100), Success, {{41, 0x03, 0}}},
        {36, "Vamp 75 mV", voltage(3, 75), Success, {{41, 0x03, 3}}},
        {36, "range 3 on channel 2", range(3, 2), Success, {{1, 0x0E, 0x0E}}},
        {37, "compensation autostop", [](MessageDispatcher &d) { return d.digitalOffsetCompensationAutostop(true, false); },
         Success, {{6, 0x20, 0x20}}},
        {36, "no autostop on the V01 firmware",
         [](MessageDispatcher &d) { return d.digitalOffsetCompensationAutostop(true, false); },
         ErrorFeatureNotImplemented, {}},
    };
    // clang-format on
    return cases;
}

TEST(TwoFourCommands, EachSettingWritesOnlyItsBits) {
    expectCommandCases(commandCases());
}

// One range field for all channels: the hardware switches every channel, so
// every channel's conversion must follow; per-channel fields switch one.
TEST(TwoFourCommands, ARangeChangeConvertsEveryChannelTheFieldSwitched) {
    const struct {
        int type;
        bool shared;
    } cases[] = {{38, true}, {35, true}, {68, true},  {36, true}, {33, true},
                 {69, true}, {39, true}, {56, false}, {31, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        std::unique_ptr<MessageDispatcher> d = build(c.type);
        std::vector<RangedMeasurement_t> ranges;
        std::vector<uint16_t> defaults;
        d->getCurrentRanges(ranges, defaults);
        const uint16_t chosen = static_cast<uint16_t>(ranges.size() - 1);
        ASSERT_EQ(d->setCurrentRange(chosen, 1, false), Success);
        for (uint16_t channel = 0; channel < defaults.size(); channel++) {
            const uint16_t expected = c.shared || channel == 1 ? chosen : defaults[channel];
            RangedMeasurement_t selected;
            d->getCurrentRange(selected, channel);
            EXPECT_EQ(selected.max, ranges[expected].max) << "channel " << channel;
            double value = 0;
            d->convertCurrentValue(1000, channel, value);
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
        d->checkProtocolVoltage(0, mV(0), message);
        d->checkProtocolVoltage(3, mV(c.vAmp), message);
        d->checkProtocolTime(4, ms(100), message);
        d->checkSelectedProtocol(c.protocol, message);
        ASSERT_EQ(d->selectVoltageProtocol(c.protocol, false), Success);
        ASSERT_EQ(d->setProtocolVoltage(3, mV(c.vAmp), false), Success);
        d->applyProtocol();

        const std::vector<uint8_t> &m = d->getTxMessage();
        EXPECT_EQ(v.selectedProtocolCoder->decodeValue(m), c.code);
        EXPECT_EQ(m[41] & 0x03, 0) << "Vamp 100 and 200 mV both leave 0 in the 2-bit field";
        const double vFinal = c.derived ? c.vAmp : 100;
        const double vInit = c.derived ? -c.vAmp : -100;
        const ConstProtocolParameterPool_t voltages = v.protocolParameterPool(ProtocolVoltages);
        const ConstProtocolParameterPool_t times = v.protocolParameterPool(ProtocolTimes);
        EXPECT_EQ((*voltages.values)[4].value, vFinal);
        EXPECT_EQ((*voltages.values)[5].value, vInit);
        EXPECT_EQ((*voltages.coders)[4]->decode(m), c.derived ? vFinal : 0);
        EXPECT_EQ((*voltages.coders)[5]->decode(m), c.derived ? vInit : 0);
        EXPECT_EQ((*times.values)[0].value, c.derived ? 0 : 100);
        EXPECT_EQ((*times.values)[3].value, c.derived ? 50 : 1000);
        EXPECT_EQ((*times.coders)[3]->decode(m), c.derived ? 50 : 0);
        EXPECT_EQ((*v.protocolParameterPool(ProtocolAdimensionals).values)[1].value, 0);
        EXPECT_EQ(m[4] & 0x40, 0) << "the start bit is written back to 0";
    }
}

TEST(TwoFourCommands, InitialSettingsOfTheSineAndVuziviBoards) {
    std::unique_ptr<MessageDispatcher> sine = build(64);
    sine->initializeDevice();
    const std::vector<uint8_t> &s = sine->getTxMessage();
    ASSERT_EQ(s.size(), 55u);
    EXPECT_EQ(s[51] | (s[52] & 0x7F) << 7, 4295) << "10 Hz in steps of 10 MHz / 2^32";

    std::unique_ptr<MessageDispatcher> vuzivi = build(31);
    vuzivi->initializeDevice();
    const std::vector<uint8_t> &m = vuzivi->getTxMessage();
    EXPECT_EQ(m[51] | m[52] << 7 | (m[53] & 0x03) << 14, 26400) << "0 mV reference: (0 + 1650) / 0.0625";
    EXPECT_EQ(m[9] & 0x06, 0x06) << "every stimulus channel selected";
}

} // namespace
} // namespace twofourcommands
} // namespace vx4test
