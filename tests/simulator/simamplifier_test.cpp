// The simulated amplifier as the driver sees it: bytes written in, packets out,
// paced by a manual clock.
#include "devicelib/deviceidtable.h"
#include "devicelib/devicetyperegistry.h"
#include "simulator/commanddecoder.h"
#include "simulator/simamplifier.h"
#include "tests/simulator/simtestunits.h"
#include "tests/support/manualclock.h"
#include "tests/support/simtestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>

namespace {

using namespace vx4test;
using namespace simtest;
using namespace std::chrono_literals;
using vx4sim::CommandDecoder;
using vx4sim::DeviceDefinition;
using vx4sim::DeviceSettings_t;
using vx4sim::SimAmplifier;
using vx4sim::SimCell_t;
using Rows = std::vector<std::vector<int32_t>>;

// Current steps of the test definition's ranges (200 pA, 2 nA, 20 nA).
const double currentSteps[] = {200 * pA / 32767, 2 * nA / 32767, 20 * nA / 32767};

SimCell_t quietCell(double resistance, double capacitance = 0.0) {
    SimCell_t cell;
    cell.resistance = resistance;
    cell.capacitance = capacitance;
    cell.noiseCodes = 0.0;
    cell.eventAmplitude = 0.0;
    return cell;
}

class AmplifierTest : public ::testing::Test {
protected:
    // A new-frame (or legacy-frame) amplifier with its receive channel open.
    std::shared_ptr<SimAmplifier> openAmplifier(bool legacy = false) {
        auto device = SimAmplifier::create(legacy ? legacyFrameDevice("SIM1") : newFrameDevice("SIM1"));
        EXPECT_NE(device, nullptr);
        device->onChannelOpen('B', true);
        return device;
    }
    static void send(SimAmplifier &device, const std::vector<uint8_t> &message) {
        device.onWrite('B', message.data(), message.size());
    }
    // Advances the clock and takes what the device sent meanwhile.
    std::vector<uint8_t> after(SimAmplifier &device, vx4::Clock::Duration duration, size_t room = unlimited) {
        clock.advance(duration);
        std::vector<uint8_t> out;
        device.produce('B', out, room);
        return out;
    }
    Rows rowsAfter(SimAmplifier &device, vx4::Clock::Duration duration) {
        return allRows(splitPackets(after(device, duration), device.layout()));
    }

    AmplifierTest() { commands.initializeDevice(); }

    ManualClock clock;
    ScopedSimTestDevices registered;
    // Builds the command messages, starting from the defaults.
    SimTestDevice commands{"CMD"};
};

TEST_F(AmplifierTest, DefinitionsComeFromTheRegistryAndMustHoldTogether) {
    EXPECT_EQ(SimAmplifier::create(simDevice("X", 1, 1, 1)), nullptr); // no table row
    // A row whose type no built family serves (while there is one).
    for (const vx4CommLib::DeviceTypeEntry_t &row : vx4CommLib::deviceIdTable) {
        if (!vx4CommLib::deviceConstructor(row.type)) {
            EXPECT_EQ(SimAmplifier::create(simDevice("X", static_cast<uint8_t>(row.version),
                                                     static_cast<uint8_t>(row.subversion),
                                                     static_cast<uint16_t>(row.fwVersion))),
                      nullptr)
                << row.type;
            break;
        }
    }

    const auto legacy = DeviceDefinition::forIdentity({8, 2, 4}, "X");
    ASSERT_NE(legacy, nullptr);
    EXPECT_TRUE(legacy->layout().legacyFrame);
    EXPECT_EQ(legacy->layout().legacyVoltageZero, SimTestLegacyDevice::voltageZero);
    EXPECT_EQ(legacy->layout().packetBytes, SimTestLegacyDevice::packetBytes);
    const auto current = DeviceDefinition::forIdentity({8, 2, 129}, "X");
    ASSERT_NE(current, nullptr);
    EXPECT_FALSE(current->layout().legacyFrame);
    EXPECT_DOUBLE_EQ(current->layout().samplingRates[2], 50000.0);
    EXPECT_DOUBLE_EQ(current->layout().pools[vx4sim::PoolTimes][Tramp].defaultValue, 1.0);

    // A packet size that does not match the channels is refused.
    DeviceDefinition_t broken = simTestDefinition("X", false);
    broken.rxPacketBytes += 2;
    EXPECT_EQ(DeviceDefinition::fromDispatcher(std::make_unique<DefinedDevice>(std::move(broken))), nullptr);
}

TEST_F(AmplifierTest, PacketsAreFramedAndPacedByTheClockInEitherFrame) {
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy frame" : "new frame");
        auto device = openAmplifier(legacy);
        device->setInfoRegister(2, 0xAB);
        const uint32_t sync = legacy ? 0xFFFF0000 : 0x7FFF8000;
        const size_t packetBytes = legacy ? SimTestLegacyDevice::packetBytes : SimTestDevice::packetBytes;

        // 5 kHz, 16 rows per packet: a packet every 3.2 ms, made once its last row is due.
        EXPECT_EQ(after(*device, 3ms).size(), 0u);
        EXPECT_EQ(after(*device, 7ms).size(), 3 * packetBytes);
        const auto packets = splitPackets(after(*device, 990ms), device->layout());
        EXPECT_EQ(packets.size(), 312u - 3u); // floor(1 s * 5000 / 16)
        for (size_t i = 0; i < packets.size(); i++) {
            ASSERT_EQ(packets[i].sync, sync) << "packet " << i;
            if (!legacy) {
                EXPECT_EQ(packets[i].infoAddress, (i + 3) % 4);
                EXPECT_EQ(packets[i].infoValue, packets[i].infoAddress == 2 ? 0xAB : 0);
            }
        }
        // Nothing on the other channel, nothing once the host closed the channel.
        std::vector<uint8_t> other;
        device->produce('A', other, unlimited);
        EXPECT_TRUE(other.empty());
        device->onChannelOpen('B', false);
        EXPECT_TRUE(after(*device, 100ms).empty());
    }
}

TEST_F(AmplifierTest, RateAndOversamplingTakeEffectFromTheNextPacket) {
    auto device = openAmplifier();
    EXPECT_EQ(after(*device, 100ms).size(), 31 * SimTestDevice::packetBytes);
    // 50 kHz x 4: from the packet that starts after the command (at 102.4 ms), one every 0.08 ms.
    commands.encodeSamplingRate(2);
    commands.encodeOversampling(1);
    send(*device, commands.message());
    const size_t packets = after(*device, 100100us).size() / SimTestDevice::packetBytes;
    EXPECT_EQ(packets, 1u + 1221u);
    EXPECT_EQ(device->status().settings.samplingRate, 2);
    EXPECT_EQ(device->status().settings.oversamplingRatio, 1);
}

TEST_F(AmplifierTest, CodesFollowTheSelectedRangesAndSaturateAsTheHardwareDoes) {
    struct Case_t {
        const char *name;
        double vhold;          // mV
        uint16_t voltageRange; // +-500 mV, +-2000 mV
        uint16_t ranges[2];    // current range per channel
        uint32_t channelsOn;
        double resistances[2];
        int32_t voltageCode; // before the hardware's limits
        int32_t currentCodes[2];
    };
    const Case_t cases[] = {
        // 100 pA: 1638.35 codes of 2 nA, 16383.5 of 200 pA.
        {"in range", 100, 0, {1, 0}, 3, {1e9, 1e9}, 6554, {1638, 16384}},
        {"wider ranges", 100, 1, {2, 2}, 3, {1e9, 1e9}, 1638, {164, 164}},
        // The top code is never sent: it would be the first half of a sync word.
        {"saturated high", 500, 0, {0, 1}, 3, {1e8, 1e8}, 32768, {32766, 32766}},
        {"saturated low", -500, 0, {0, 1}, 3, {1e8, 1e8}, -32768, {-32768, -32768}},
        {"channel 1 off", 100, 0, {1, 1}, 1, {1e9, 1e9}, 6554, {1638, 0}},
    };
    for (bool legacy : {false, true}) {
        for (const Case_t &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (legacy ? ", legacy frame" : ", new frame"));
            auto device = openAmplifier(legacy);
            device->setCell(0, quietCell(c.resistances[0]));
            device->setCell(1, quietCell(c.resistances[1]));
            commands.encodeVoltageRange(c.voltageRange);
            commands.encodeCurrentRange(0, c.ranges[0]);
            commands.encodeCurrentRange(1, c.ranges[1]);
            commands.encodeChannelsOn(c.channelsOn);
            commands.encodeStimulusChannels(3);
            send(*device, commands.startMessage(Constant, {{Vhold, c.vhold}}));
            const Rows rows = rowsAfter(*device, 20ms);
            ASSERT_FALSE(rows.empty());
            const std::vector<int32_t> &last = rows.back();
            // Legacy voltage words are unsigned around their zero code (0x2000 here).
            const int32_t low = legacy ? -SimTestLegacyDevice::voltageZero : -32768;
            const int32_t high = legacy ? 65534 - SimTestLegacyDevice::voltageZero : 32766;
            EXPECT_EQ(last[0], std::clamp(c.voltageCode, low, high));
            EXPECT_EQ(last[1], c.currentCodes[0]);
            EXPECT_EQ(last[2], c.currentCodes[1]);
        }
    }
}

TEST_F(AmplifierTest, GeneralPurposeChannelIsASlowWaveInEitherRange) {
    auto device = openAmplifier();
    const Rows narrow = rowsAfter(*device, 500ms);
    commands.encodeGpRange(1);
    send(*device, commands.message());
    const Rows wide = rowsAfter(*device, 6400us);
    // 0..5 V in 65536 words, then -10..10 V: the same slowly moving value.
    const double before = narrow.back()[3] * 5.0 / 65536;
    const double afterSwitch = wide.back()[3] * 20.0 / 65536 - 10.0;
    EXPECT_GT(before, 1.25);
    EXPECT_LT(before, 3.75);
    EXPECT_NEAR(afterSwitch, before, 0.01);
    EXPECT_NE(narrow.front()[3], narrow.back()[3]);
}

TEST_F(AmplifierTest, DecoderReadsEveryFieldWithTheDefinitionsCoders) {
    const auto definition = DeviceDefinition::forIdentity({8, 2, 129}, "X");
    CommandDecoder decoder(definition->layout());
    DeviceSettings_t settings = decoder.powerOnSettings();
    std::mt19937 random(7);
    auto pick = [&](uint32_t n) { return static_cast<uint16_t>(random() % n); };
    for (int i = 0; i < 50; i++) {
        SimTestDevice device("X");
        const uint16_t rate = pick(3), oversampling = pick(2), voltageRange = pick(2), gpRange = pick(2);
        const uint16_t ranges[2] = {pick(3), pick(3)};
        const uint32_t on = pick(4), stimulus = pick(4);
        const uint16_t protocol = pick(7);
        const double vhold = (static_cast<int>(pick(16001)) - 8000) * 0.0625;
        const double tpulse = pick(8192);
        const double count = pick(128);
        device.encodeSamplingRate(rate);
        device.encodeOversampling(oversampling);
        device.encodeVoltageRange(voltageRange);
        device.encodeGpRange(gpRange);
        device.encodeCurrentRange(0, ranges[0]);
        device.encodeCurrentRange(1, ranges[1]);
        device.encodeChannelsOn(on);
        device.encodeStimulusChannels(stimulus);
        device.encodeFpgaReset(i % 2 == 0);
        const std::vector<uint8_t> message =
            device.startMessage(protocol, {{Vhold, vhold}}, {{Tpulse, tpulse}}, {{NR, count}});
        decoder.decode(message, settings);
        EXPECT_EQ(settings.samplingRate, rate);
        EXPECT_EQ(settings.oversamplingRatio, oversampling);
        EXPECT_EQ(settings.voltageRange, voltageRange);
        EXPECT_EQ(settings.gpRanges[0], gpRange);
        EXPECT_EQ(settings.currentRanges[0], ranges[0]);
        EXPECT_EQ(settings.currentRanges[1], ranges[1]);
        EXPECT_EQ(settings.channelsOn, (std::vector<bool>{(on & 1) != 0, (on & 2) != 0}));
        EXPECT_EQ(settings.stimulusChannels, (std::vector<bool>{(stimulus & 1) != 0, (stimulus & 2) != 0}));
        EXPECT_EQ(settings.protocol, protocol);
        EXPECT_TRUE(settings.protocolStart);
        EXPECT_EQ(settings.fpgaReset, i % 2 == 0);
        EXPECT_NEAR(settings.protocolValues[vx4sim::PoolVoltages][Vhold], vhold * 1e-3, 1e-12);
        EXPECT_NEAR(settings.protocolValues[vx4sim::PoolTimes][Tpulse], tpulse * 1e-3, 1e-12);
        EXPECT_EQ(settings.protocolValues[vx4sim::PoolAdimensionals][NR], count);
    }

    // A code no table index has leaves the setting as it was.
    SimTestDevice device("X");
    device.encodeSamplingRate(0);
    std::vector<uint8_t> message = device.message();
    message[3] &= 0x78; // rate code 0
    settings.samplingRate = 1;
    decoder.decode(message, settings);
    EXPECT_EQ(settings.samplingRate, 1);

    // Messages are found by their start byte; a cut one is dropped.
    std::vector<std::vector<uint8_t>> seen;
    std::vector<uint8_t> bytes(message.begin(), message.begin() + 10);
    bytes.insert(bytes.end(), message.begin(), message.end());
    bytes.insert(bytes.end(), {0x01, 0x02}); // stray payload bytes
    bytes.insert(bytes.end(), message.begin(), message.end());
    for (size_t at = 0; at < bytes.size(); at += 7) { // arbitrary write boundaries
        decoder.feed(bytes.data() + at, std::min<size_t>(7, bytes.size() - at),
                     [&](const std::vector<uint8_t> &m) { seen.push_back(m); });
    }
    EXPECT_EQ(seen, (std::vector<std::vector<uint8_t>>{message, message}));
    EXPECT_EQ(decoder.truncatedMessages(), 1u);
}

TEST_F(AmplifierTest, AProtocolStartsWithThePacketAfterItsCommand) {
    auto device = openAmplifier();
    EXPECT_EQ(rowsAfter(*device, 50ms).size(), 15u * 16u);
    // At 50 ms; the next packet starts at 51.2 ms (row 256).
    send(*device, commands.startMessage(VariableAmplitude, {{Vhold, -10}, {Vpulse, 20}, {Vstep, 10}},
                                        {{Thold, 10}, {Tpulse, 20}}, {{N, 2}, {NR, 1}}));
    const std::vector<int32_t> volts = column(rowsAfter(*device, 250ms), 0);
    // Codes of 500 mV / 32768: -10 mV = -655.36, +10 mV = 655.36, +20 mV = 1310.72.
    const std::vector<std::pair<int32_t, size_t>> expected = {{0, 256 - 240}, {-655, 50},  {655, 100},
                                                              {-655, 50},     {1311, 100}, {-655, volts.size() - 316}};
    EXPECT_EQ(runs(volts), expected);
    EXPECT_EQ(device->status().protocolStarts, 1u);
    EXPECT_DOUBLE_EQ(device->status().holdingVoltage, -0.01);
}

TEST_F(AmplifierTest, CellCurrentIsVOverRPlusCdVdtOnStimulatedChannels) {
    auto device = openAmplifier();
    SimCell_t noisy = quietCell(500e6);
    noisy.noiseCodes = 2.0;
    device->setCell(0, noisy);
    device->setCell(1, quietCell(500e6));
    commands.encodeStimulusChannels(1); // channel 1 stays at the holding voltage
    send(*device, commands.startMessage(Constant, {{Vhold, 100}}));
    (void)after(*device, 10ms);
    const Rows rows = rowsAfter(*device, 2s);
    double sum = 0.0, squares = 0.0;
    for (const auto &row : rows) {
        sum += row[1];
        squares += static_cast<double>(row[1]) * row[1];
    }
    const double n = static_cast<double>(rows.size());
    const double mean = sum / n;
    const double expected = 100e-3 / 500e6 / currentSteps[1]; // 200 pA
    EXPECT_NEAR(mean, expected, 0.1);
    EXPECT_NEAR(std::sqrt(squares / n - mean * mean), 2.0, 0.1);

    // A triangle of +-50 mV in 100 ms: +-2 V/s through 20 pF adds +-40 pA.
    device->setCell(0, quietCell(std::numeric_limits<double>::infinity(), 20 * pA));
    device->setCell(1, quietCell(std::numeric_limits<double>::infinity(), 20 * pA));
    send(*device, commands.startMessage(Triangular, {{Vhold, 0}, {Vamp, 50}}, {{TPeriod, 100}}));
    (void)after(*device, 10ms); // the start, with the step of the holding voltage
    const Rows ramps = rowsAfter(*device, 200ms);
    const std::vector<int32_t> charging = column(ramps, 1);
    const int32_t plateau = static_cast<int32_t>(std::lround(40 * pA / currentSteps[1]));
    const auto levels = runs(charging);
    ASSERT_GE(levels.size(), 3u);
    for (size_t i = 1; i + 1 < levels.size(); i++) {
        EXPECT_EQ(std::abs(levels[i].first), plateau);
        EXPECT_EQ(levels[i].second, 250u); // half a period at 5 kHz
    }
    // The channel without the stimulus sees the holding voltage: no charging current.
    EXPECT_EQ(runs(column(ramps, 2)).size(), 1u);
}

TEST_F(AmplifierTest, EventsStepTheCurrentWithExponentialDwellTimes) {
    auto device = openAmplifier();
    SimCell_t cell = quietCell(std::numeric_limits<double>::infinity());
    cell.eventAmplitude = 100 * pA;
    cell.eventOpenTime = 0.01;
    cell.eventClosedTime = 0.04;
    device->setCell(0, cell);
    device->setCell(1, quietCell(1e9));
    const int32_t open = static_cast<int32_t>(std::lround(100 * pA / currentSteps[1]));
    std::vector<std::pair<int32_t, size_t>> levels;
    for (int second = 0; second < 120; second++) {
        for (const auto &run : runs(column(rowsAfter(*device, 1s), 1))) {
            if (!levels.empty() && levels.back().first == run.first) {
                levels.back().second += run.second;
            } else {
                levels.push_back(run);
            }
        }
    }
    // The device counts every opening its rows show: the first row is
    // closed, so each run of open rows began with one.
    const size_t openRuns =
        size_t(std::count_if(levels.begin(), levels.end(), [&](const auto &level) { return level.first == open; }));
    ASSERT_EQ(device->status().eventsOpened.size(), size_t(device->layout().currentChannels));
    EXPECT_EQ(device->status().eventsOpened[0], openRuns);
    EXPECT_EQ(device->status().eventsOpened[1], 0u);

    double openRows = 0.0, totalRows = 0.0, openDwells = 0.0;
    for (size_t i = 1; i + 1 < levels.size(); i++) { // whole dwells only
        ASSERT_TRUE(levels[i].first == 0 || levels[i].first == open) << levels[i].first;
        totalRows += static_cast<double>(levels[i].second);
        if (levels[i].first == open) {
            openRows += static_cast<double>(levels[i].second);
            openDwells++;
        }
    }
    EXPECT_NEAR(openRows / totalRows, 0.2, 0.03);
    EXPECT_NEAR(openRows / openDwells / 5000.0, 0.01, 0.002); // mean open time, s
    EXPECT_NEAR(openDwells, 120 / 0.05, 250.0);
}

TEST_F(AmplifierTest, StreamFaultsHitTheNextPackets) {
    const size_t packet = SimTestDevice::packetBytes;
    struct Case_t {
        const char *name;
        std::function<void(SimAmplifier &)> inject;
        size_t missingBytes;
        std::vector<size_t> changedBytes; // positions in the undamaged stream
    };
    const Case_t cases[] = {
        {"sync word corrupted", [](SimAmplifier &d) { d.corruptBytes(4); }, 0, {0, 1, 2, 3}},
        {"across a packet boundary",
         [&](SimAmplifier &d) { d.corruptBytes(3, static_cast<uint32_t>(packet - 1)); },
         0,
         {packet - 1, packet, packet + 1}},
        {"wrong sync words", [](SimAmplifier &d) { d.sendWrongSyncWords(2); }, 0, {3, packet + 3}},
        {"bytes dropped", [](SimAmplifier &d) { d.dropBytes(5, 10); }, 5, {}},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        // Two devices with the same seed make the same stream; one is damaged.
        ftdi::SimDeviceConfig_t config = newFrameDevice("SAME");
        auto clean = SimAmplifier::create(config);
        auto damaged = SimAmplifier::create(config);
        clean->onChannelOpen('B', true);
        damaged->onChannelOpen('B', true);
        c.inject(*damaged);
        clock.advance(16ms); // 5 packets
        std::vector<uint8_t> good, bad;
        clean->produce('B', good, unlimited);
        damaged->produce('B', bad, unlimited);
        ASSERT_EQ(good.size(), 5 * packet);
        ASSERT_EQ(bad.size(), good.size() - c.missingBytes);
        if (c.missingBytes > 0) {
            std::vector<uint8_t> expected = good;
            expected.erase(expected.begin() + 10, expected.begin() + 15);
            EXPECT_EQ(bad, expected);
            continue;
        }
        std::vector<size_t> changed;
        for (size_t i = 0; i < good.size(); i++) {
            if (good[i] != bad[i]) {
                changed.push_back(i);
            }
        }
        EXPECT_EQ(changed, c.changedBytes);
    }
}

TEST_F(AmplifierTest, StallAndFullQueueLoseWhatFallsIntoThemAndKeepNoBacklog) {
    auto device = openAmplifier();
    device->stall(100ms);
    EXPECT_TRUE(after(*device, 99ms).empty());
    // Packets starting from 100 ms on are sent again (the first at 102.4 ms).
    EXPECT_EQ(after(*device, 11ms).size(), 2 * SimTestDevice::packetBytes);
    EXPECT_EQ(device->status().packetsLost, 32u);

    // Room for 10 packets out of 3125 due: the rest is lost, nothing is owed afterwards.
    const uint64_t lostBefore = device->status().packetsLost;
    EXPECT_EQ(after(*device, 10s, 10 * SimTestDevice::packetBytes + 5).size(), 10 * SimTestDevice::packetBytes);
    EXPECT_EQ(device->status().packetsLost - lostBefore, 3125u - 10u);
    EXPECT_EQ(after(*device, 3200us).size(), SimTestDevice::packetBytes);
    // An hour without room costs no more than a second.
    EXPECT_TRUE(after(*device, std::chrono::hours(1), 0).empty());
    EXPECT_EQ(after(*device, 3200us).size(), SimTestDevice::packetBytes);
}

// Where a stall lies in the device's rows: from the first packet due to start
// once it began, whenever the host asks (the device's count may lag its
// clock when it is asked late), and whether its packets were lost to it or
// for want of room.
TEST_F(AmplifierTest, TheLastStallIsKnownByTheRowsItKeptBack) {
    auto device = openAmplifier();
    const uint64_t packetRows = device->layout().packetSamples;
    ASSERT_EQ(packetRows, 16u); // a packet every 3.2 ms
    EXPECT_EQ(after(*device, 16ms).size(), 5 * SimTestDevice::packetBytes);
    EXPECT_EQ(device->status().lastStall.rows, 0u);

    // Asked for at 16 ms, stalled at 21 ms: the device has counted 5 packets,
    // its clock is in packet 6; packets 7 (22.4 ms) to 37 (118.4 ms) fall
    // into the stall. Nothing is known until the host asks again.
    clock.advance(5ms);
    device->stall(100ms);
    EXPECT_EQ(device->status().rowNumber, 5 * packetRows);
    EXPECT_EQ(device->status().lastStall.rows, 0u);
    EXPECT_EQ(after(*device, 179ms).size(), (62 - 5 - 31) * SimTestDevice::packetBytes);
    vx4sim::SimAmplifierStatus_t status = device->status();
    EXPECT_EQ(status.lastStall.first, 7 * packetRows);
    EXPECT_EQ(status.lastStall.rows, 31 * packetRows);
    EXPECT_EQ(status.rowNumber, 62 * packetRows);

    // A stall at 200 ms whose packets, 63 (201.6 ms) to 78 (249.6 ms), find
    // no room: they are the stall's rows all the same, inside the overrun.
    device->stall(50ms);
    EXPECT_EQ(device->status().lastStall.rows, 0u);
    EXPECT_TRUE(after(*device, 200ms, 0).empty());
    status = device->status();
    EXPECT_EQ(status.lastStall.first, 63 * packetRows);
    EXPECT_EQ(status.lastStall.rows, 16 * packetRows);
    ASSERT_EQ(status.overruns.size(), 1u);
    EXPECT_EQ(status.overruns[0].first, 62 * packetRows);

    // An unplug restarts the row numbers and forgets the stall.
    device->onUnplug();
    EXPECT_EQ(device->status().lastStall.rows, 0u);
}

// The row counter: current channels 0 and 1 number every row since power-on
// (low and high 14 bits), lost rows included, in either frame.
TEST_F(AmplifierTest, RowCounterNumbersEveryRowAndJumpsOverLostRows) {
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy frame" : "new frame");
        auto device = openAmplifier(legacy);
        device->setRowCounter(true);
        const size_t low = device->layout().voltageChannels;
        auto number = [&](const std::vector<int32_t> &row) {
            return int64_t(row[low]) + int64_t(row[low + 1]) * (int64_t(1) << SimAmplifier::rowCounterBits);
        };
        auto numbers = [&](const Rows &rows) {
            std::vector<int64_t> out;
            for (const auto &row : rows) {
                out.push_back(number(row));
            }
            return out;
        };
        const uint32_t packetRows = device->layout().packetSamples;

        Rows rows = rowsAfter(*device, 16ms);
        ASSERT_FALSE(rows.empty());
        std::vector<int64_t> expected(rows.size());
        for (size_t i = 0; i < expected.size(); i++) {
            expected[i] = int64_t(i);
        }
        EXPECT_EQ(numbers(rows), expected);

        // A stall: the next row sent is numbered after every row that was not.
        const int64_t next = int64_t(rows.size());
        const uint64_t lostBefore = device->status().packetsLost;
        device->stall(10ms);
        rows = rowsAfter(*device, 30ms);
        ASSERT_FALSE(rows.empty());
        const int64_t lostRows = int64_t((device->status().packetsLost - lostBefore) * packetRows);
        EXPECT_GT(lostRows, 0);
        EXPECT_EQ(number(rows.front()), next + lostRows);
        EXPECT_EQ(number(rows.back()), next + lostRows + int64_t(rows.size()) - 1);

        // Past the low channel's range: the high channel carries on. The
        // rows due meanwhile found no room: one overrun, the stall's rows
        // not in it, which ends where the numbers go on.
        EXPECT_TRUE(device->status().overruns.empty());
        const int64_t firstOverrun = number(rows.back()) + 1;
        EXPECT_TRUE(after(*device, 100s, 0).empty());
        rows = rowsAfter(*device, 3200us);
        ASSERT_FALSE(rows.empty());
        const std::vector<vx4sim::SimRowSpan_t> overruns = device->status().overruns;
        ASSERT_EQ(overruns.size(), 1u);
        EXPECT_EQ(int64_t(overruns[0].first), firstOverrun);
        EXPECT_EQ(int64_t(overruns[0].first + overruns[0].rows), number(rows.front()));
        const int64_t sentOrLost = int64_t((device->status().packetsSent + device->status().packetsLost) * packetRows);
        EXPECT_GT(sentOrLost, int64_t(1) << SimAmplifier::rowCounterBits);
        EXPECT_EQ(number(rows.back()), sentOrLost - 1);

        // Off: the cells come back.
        device->setRowCounter(false);
        rows = rowsAfter(*device, 16ms);
        ASSERT_FALSE(rows.empty());
        EXPECT_NE(numbers(rows).back(), sentOrLost - 1 + int64_t(rows.size()));
    }
}

TEST_F(AmplifierTest, UnplugReturnsToPowerOnAndPartialCommandsAreDropped) {
    auto device = openAmplifier();
    const DeviceSettings_t powerOn = device->status().settings;
    commands.encodeCurrentRange(0, 2);
    const std::vector<uint8_t> message = commands.startMessage(Constant, {{Vhold, 50}});

    // Half a message, a transmit purge, then the rest: nothing is decoded.
    device->onWrite('B', message.data(), 10);
    device->onPurge('B', ftdi::PurgeTransmit);
    device->onWrite('B', message.data() + 10, message.size() - 10);
    EXPECT_EQ(device->status().messagesReceived, 0u);
    EXPECT_EQ(device->status().messagesTruncated, 1u);
    // Writes on the other channel are not commands.
    device->onWrite('A', message.data(), message.size());
    EXPECT_EQ(device->status().messagesReceived, 0u);

    send(*device, message);
    (void)after(*device, 10ms);
    EXPECT_EQ(device->status().settings.currentRanges[0], 2);
    EXPECT_DOUBLE_EQ(device->status().holdingVoltage, 0.05);

    device->onUnplug();
    const auto status = device->status();
    EXPECT_FALSE(status.streaming);
    EXPECT_EQ(status.settings.currentRanges, powerOn.currentRanges);
    EXPECT_EQ(status.settings.protocol, powerOn.protocol);
    EXPECT_DOUBLE_EQ(status.holdingVoltage, 0.0);
    device->onChannelOpen('B', true);
    EXPECT_EQ(after(*device, 3200us).size(), SimTestDevice::packetBytes);
}

} // namespace
