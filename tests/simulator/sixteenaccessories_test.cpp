// The accessories of the sixteen-channel boards as the simulated device plays
// them: the washer (presets, rotation, error code in the info registers),
// CFast taken off a channel's capacitive current, and the fast-pulse
// waveforms run by the protocol field's value 15. Commands are the host
// class's own messages with the fields written by its coders.
#include "devicelib/deviceidtable.h"
#include "devicelib/devicetyperegistry.h"
#include "devicelib/messagedispatcher.h"
#include "devices/devicefamilies.h"
#include "simulator/simamplifier.h"
#include "tests/simulator/simtestunits.h"
#include "tests/support/manualclock.h"
#include "tests/support/simtestsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

namespace {

using namespace vx4test;
using namespace simtest;
using namespace std::chrono_literals;
using vx4sim::SimAmplifier;

class SixteenAccessories : public ::testing::Test {
protected:
    // The simulated board of an identity and a host object of its class,
    // whose message starts as its initial settings.
    void open(uint8_t version, uint8_t subversion, uint16_t firmware) {
        registerDeviceFamilies();
        device = SimAmplifier::create(simDevice("ACC", version, subversion, firmware));
        ASSERT_NE(device, nullptr);
        const int type = findDeviceType({version, subversion, firmware});
        host.reset(deviceConstructor(type)("ACC"));
        ASSERT_NE(host, nullptr);
        host->initializeDevice();
        message = host->getTxMessage();
        device->onChannelOpen('B', true);
    }
    const DeviceDefinition_t &d() const { return host->definition(); }
    void send() { device->onWrite('B', message.data(), message.size()); }
    // Sends the message with `bit` set, then clears it in the message.
    void pulse(BoolCoder *bit) {
        bit->encode(1, message);
        send();
        bit->encode(0, message);
    }
    std::vector<ParsedPacket_t> after(vx4::Clock::Duration duration) {
        clock.advance(duration);
        std::vector<uint8_t> out;
        device->produce('B', out, unlimited);
        return splitPackets(out, device->layout());
    }
    // The latest value of each info register over the packets.
    static std::map<uint8_t, uint8_t> registers(const std::vector<ParsedPacket_t> &packets) {
        std::map<uint8_t, uint8_t> latest;
        for (const ParsedPacket_t &p : packets) {
            latest[p.infoAddress] = p.infoValue;
        }
        return latest;
    }

    ManualClock clock;
    std::shared_ptr<SimAmplifier> device;
    std::unique_ptr<MessageDispatcher> host;
    std::vector<uint8_t> message;
};

TEST_F(SixteenAccessories, WasherKeepsWrittenPresetsRotatesAndReportsItsError) {
    open(3, 5, 135);
    // Presets in the message do nothing until the write bit comes.
    const int8_t speeds[] = {10, -20, 100, -100};
    for (size_t i = 0; i < 4; i++) {
        d().washerPresetSpeedCoders[i]->encode(speeds[i], message);
    }
    send();
    std::map<uint8_t, uint8_t> r = registers(after(100ms));
    EXPECT_EQ(r[1], 0);
    pulse(d().washerSpeedsWriteCoder);
    send();
    r = registers(after(100ms));
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(static_cast<int8_t>(r[1 + i]), speeds[i]) << i;
    }
    EXPECT_EQ(r[0], 0x00) << "idle, no error";

    // A start: status 1 for a second of device time, then 0.
    d().washerPresetIndexCoder->encode(2, message);
    pulse(d().washerStartCoder);
    EXPECT_EQ(registers(after(500ms))[0], 0x10);
    EXPECT_EQ(registers(after(700ms))[0], 0x00);

    // An error stays until the reset-error request.
    device->setWasherError(5);
    EXPECT_EQ(registers(after(100ms))[0], 0x05);
    send();
    EXPECT_EQ(registers(after(100ms))[0], 0x05);
    pulse(d().washerResetErrorCoder);
    EXPECT_EQ(registers(after(100ms))[0], 0x00);
}

TEST_F(SixteenAccessories, CFastShrinksOnlyItsChannelsTransient) {
    open(3, 4, 130);
    for (uint16_t k = 0; k < 16; k++) {
        vx4sim::SimCell_t cell;
        cell.resistance = 1e15;
        cell.capacitance = 20e-12;
        cell.noiseCodes = 0.0;
        cell.eventAmplitude = 0.0;
        device->setCell(k, cell);
    }
    // A triangle of ±75 mV over 100 ms (the 2-bit Vamp field's code 3), so
    // 3 V/s: 60 pA through 20 pF.
    d().selectedProtocolCoder->encode(1, message);
    d().protocolVoltageCoders[3]->encode(75.0, message);
    d().protocolTimeCoders[4]->encode(100.0, message);
    // CFast 18 pF on channel 3 only (the other channels carry 18 pF switched off).
    for (uint16_t k = 0; k < 16; k++) {
        d().cFastCompensationCoders[k]->encode(18.0, message);
    }
    d().cFastCompensationOnCoders[3]->encode(1, message);
    pulse(d().protocolStartCoder);
    after(20ms);
    const std::vector<std::vector<int32_t>> rows = allRows(after(400ms));
    ASSERT_FALSE(rows.empty());
    auto meanAbs = [&](size_t channel) {
        double sum = 0.0;
        for (const std::vector<int32_t> &row : rows) {
            sum += std::fabs(row[1 + channel]);
        }
        return sum / static_cast<double>(rows.size());
    };
    const double stepA = 200e-12 / 32767.0;
    const double plain = meanAbs(0) * stepA;
    EXPECT_NEAR(plain, 60e-12, 3e-12);
    EXPECT_NEAR(meanAbs(5) * stepA, plain, plain * 0.01);
    // 2 pF of 20 pF left: a tenth of the transient.
    EXPECT_NEAR(meanAbs(3) * stepA, plain * 0.1, plain * 0.02);
}

TEST_F(SixteenAccessories, ProtocolFifteenPlaysTheFullFastPulsesProtocolOnceThenHolds) {
    open(3, 4, 130);
    // 50 kHz (20 µs rows), Vhold 5 mV.
    d().samplingRateCoder->encode(4, message);
    d().protocolVoltageCoders[0]->encode(5.0, message);
    // Waveform 1: -60 mV for 100 ms, 40 mV for 50 ms.
    d().fastPulsesW1VoltageCoders[0]->encode(-60.0, message);
    d().fastPulsesW1DurationCoders[0]->encode(100.0, message);
    d().fastPulsesW1VoltageCoders[1]->encode(40.0, message);
    d().fastPulsesW1DurationCoders[1]->encode(50.0, message);
    // Waveform 2: after 10 ms, +20 mV for 500 µs; 30 ms later a train of
    // three +30 mV pulses of 100 µs every 300 µs.
    const double step = 1250.0 / 2047.0;
    d().fastPulsesW2VoltageCoders[0]->encode(20.0, message);
    d().fastPulsesW2WaitTimeCoders[0]->encode(10.0, message);
    d().fastPulsesW2DurationCoders[0]->encode(500.0, message);
    d().fastPulsesW2VoltageCoders[1]->encode(30.0, message);
    d().fastPulsesW2WaitTimeCoders[1]->encode(30.0, message);
    d().fastPulsesW2DurationCoders[1]->encode(100.0, message);
    d().fastPulsesW2OffTimeCoders[1]->encode(200.0, message);
    d().fastPulsesW2PulsesNumCoders[1]->encode(3, message);
    send();
    after(10ms);
    // The protocol field's 15 selects the waveforms.
    d().selectedProtocolCoder->encode(15, message);
    pulse(d().protocolStartCoder);
    const std::vector<int32_t> volts = column(allRows(after(400ms)), 0);
    ASSERT_GT(volts.size(), 15000u);

    // Runs of equal codes (0.0625 mV): the levels in order with their lengths in rows.
    std::vector<std::pair<double, size_t>> levels;
    for (const auto &[code, length] : runs(volts)) {
        levels.emplace_back(code * 0.0625, length);
    }
    const double p20 = std::round(20.0 / step) * step, p30 = std::round(30.0 / step) * step;
    const std::vector<std::pair<double, size_t>> expected = {
        {-60.0, 500},     {-60.0 + p20, 25}, {-60.0, 1500},
        {-60.0 + p30, 5}, {-60.0, 10},       {-60.0 + p30, 5},
        {-60.0, 10},      {-60.0 + p30, 5},  {-60.0, 5000 - 500 - 25 - 1500 - 35},
        {40.0, 2500},     {5.0, 0}};
    // The first run holds what came before the start (Vhold); the last one
    // lasts to the end of the data.
    ASSERT_GE(levels.size(), expected.size() + 1);
    for (size_t i = 0; i < expected.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(levels[1 + i].first, expected[i].first, 0.0625);
        if (expected[i].second != 0) {
            EXPECT_NEAR(static_cast<double>(levels[1 + i].second), static_cast<double>(expected[i].second), 1.0);
        }
    }
    EXPECT_EQ(levels.size(), expected.size() + 1) << "played once, then the holding voltage";
}

} // namespace
