// A dispatcher of the test definition connected to a simulated amplifier over
// the `sim` back end: the whole receive and transmit paths, the amplifier and
// its faults, paced by a clock the test moves.
#include "devicelib/devicedetection.h"
#include "platform/ftdi/activedriver.h"
#include "simulator/simulator.h"
#include "tests/simulator/simtestunits.h"
#include "tests/support/simtestsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

namespace {

using namespace vx4test;
using namespace simtest;
using namespace std::chrono_literals;
using Rows = std::vector<std::vector<int32_t>>;

constexpr const char *serial = "SIM00001";
constexpr double voltageStep = 0.5 / 32768;                                                    // V, +-500 mV range
const double streamCurrentSteps[] = {200 * pA / 32767, 2000 * pA / 32767, 20000 * pA / 32767}; // A

class DeviceStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        ftdi::setActiveDriver(&sim);
        ASSERT_TRUE(simulator.addDevice(newFrameDevice(serial)));
        amplifier = simulator.amplifier(serial);
        ASSERT_NE(amplifier, nullptr);
        SimCell_t cell;
        cell.resistance = 300e6;
        cell.eventAmplitude = 0.0;
        amplifier->setCell(0, cell);
        connectDevice();
    }
    void TearDown() override {
        if (device) {
            device->disconnect();
        }
        ftdi::setActiveDriver(nullptr);
    }
    using SimCell_t = vx4sim::SimCell_t;

    void connectDevice() {
        device = std::make_unique<SimTestDevice>(serial);
        ASSERT_EQ(device->initialize(), Success);
        ASSERT_EQ(device->connect(nullptr), Success);
    }

    // Moves the clock on in steps (each worth more than one read of packets)
    // and, after each, waits until the device has read and parsed everything
    // the amplifier sent, then collects the rows.
    void run(vx4::Clock::Duration total, vx4::Clock::Duration step = 60ms) {
        for (vx4::Clock::Duration done{0}; done < total; done += step) {
            clock.advance(std::min(step, total - done));
            const uint64_t polled = sim.callCount(ftdi::SimCall_t::QueueStatus);
            ASSERT_TRUE(waitFor([&] { return sim.callCount(ftdi::SimCall_t::QueueStatus) >= polled + 2; }));
            ASSERT_TRUE(waitFor([&] { return sim.channelState(serial, 'B').queuedBytes == 0; }));
            // Enough empty polls for the receive thread to take the stream as
            // stopped and parse its last packet.
            const uint64_t drained = sim.callCount(ftdi::SimCall_t::QueueStatus);
            ASSERT_TRUE(waitFor([&] { return sim.callCount(ftdi::SimCall_t::QueueStatus) >= drained + 20; }));
            collect();
        }
    }
    void collect() {
        QueueStatus_t status;
        if (device->getQueueStatus(status) == ErrorDeviceCommunicationFailed) {
            return;
        }
        lostData = lostData || status.lostDataFlag;
        int16_t *filtered = nullptr;
        int16_t *unfiltered = nullptr;
        uint32_t read = 0;
        device->readData(filtered, unfiltered, status.availableDataPackets, read);
        const uint16_t width = device->getTotalChannelsNum();
        for (uint32_t r = 0; r < read; r++) {
            rows.emplace_back(unfiltered + r * width, unfiltered + (r + 1) * width);
        }
    }
    // Queues a message and waits until the amplifier has taken it.
    void send(const std::vector<uint8_t> &message) {
        const uint64_t before = amplifier->status().messagesReceived;
        ASSERT_EQ(device->stackOutgoingMessage(message), Success);
        ASSERT_TRUE(waitFor([&] { return amplifier->status().messagesReceived > before; }));
    }
    // Rows sent from now on, while running `duration`.
    Rows rowsOf(vx4::Clock::Duration duration) {
        const size_t from = rows.size();
        run(duration);
        return Rows(rows.begin() + static_cast<std::ptrdiff_t>(from), rows.end());
    }

    StillClock clock;
    ScopedSimTestDevices registered;
    ftdi::SimDriver sim;
    vx4sim::Simulator simulator{sim};
    std::shared_ptr<vx4sim::SimAmplifier> amplifier;
    std::unique_ptr<SimTestDevice> device;
    Rows rows;
    bool lostData = false;
};

TEST_F(DeviceStreamTest, RowsArriveAtRateTimesTimeAndFollowTheRate) {
    run(1200ms);
    EXPECT_EQ(rows.size(), 375u * 16u); // 5 kHz for 1.2 s
    EXPECT_FALSE(lostData);
    // The initial settings arrived: defaults in force, protocol "Constant" at 0 V.
    EXPECT_GE(amplifier->status().messagesReceived, 3u);
    EXPECT_GE(amplifier->status().fpgaResets, 1u);

    // 50 kHz from the packet that starts at 1.2 s, a packet boundary.
    device->encodeSamplingRate(2);
    send(device->message());
    run(600ms);
    EXPECT_EQ(rows.size(), 375u * 16u + 1875u * 16u);
    EXPECT_FALSE(lostData);
}

TEST_F(DeviceStreamTest, VoltageAndCellCurrentReadBackInEveryRange) {
    run(120ms);
    send(device->startMessage(Constant, {{Vhold, 37.5}}));
    run(120ms);
    const Rows held = rowsOf(1200ms);
    double sum = 0.0;
    for (const auto &row : held) {
        EXPECT_NEAR(row[0] * voltageStep, 37.5e-3, voltageStep);
        sum += row[1];
    }
    // 37.5 mV over 300 MOhm: 125 pA, noise 2 codes RMS.
    const double mean = sum / static_cast<double>(held.size());
    EXPECT_NEAR(mean * streamCurrentSteps[1], 125 * pA, 4.0 / std::sqrt(held.size()) * streamCurrentSteps[1]);

    // A tenfold finer range: ten times the codes for the same current.
    device->encodeCurrentRange(0, 0);
    send(device->message());
    run(120ms);
    sum = 0.0;
    const Rows fine = rowsOf(1200ms);
    for (const auto &row : fine) {
        sum += row[1];
    }
    EXPECT_NEAR(sum / static_cast<double>(fine.size()) * streamCurrentSteps[0], 125 * pA,
                4.0 / std::sqrt(fine.size()) * streamCurrentSteps[0]);
}

TEST_F(DeviceStreamTest, ProtocolStepsAppearWithTheirDurations) {
    run(120ms);
    send(device->startMessage(VariableAmplitude, {{Vhold, -20}, {Vpulse, 30}, {Vstep, 15}}, {{Thold, 20}, {Tpulse, 30}},
                              {{N, 3}, {NR, 1}}));
    const Rows played = rowsOf(600ms);
    const auto levels = runs(column(played, 0));
    ASSERT_GE(levels.size(), 7u);
    // Thold 20 ms = 100 rows, Tpulse 30 ms = 150 rows at 5 kHz; steps of 15 mV.
    const std::vector<std::pair<double, size_t>> expected = {{-20, 100}, {10, 150},  {-20, 100},
                                                             {25, 150},  {-20, 100}, {40, 150}};
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_NEAR(levels[i + 1].first * voltageStep * 1e3, expected[i].first, 0.02) << "level " << i;
        EXPECT_EQ(levels[i + 1].second, expected[i].second) << "level " << i;
    }
    EXPECT_NEAR(levels.back().first * voltageStep * 1e3, -20, 0.02);
}

TEST_F(DeviceStreamTest, DamagedStreamsRaiseLostDataAndRecover) {
    // Faults hit the middle of the next batch: a batch that starts after the
    // clock stood still is searched for its first sync word, and what comes
    // before that is skipped without a loss being reported.
    const uint32_t packet = SimTestDevice::packetBytes;
    const uint32_t inside = 5 * packet;
    struct Case_t {
        const char *name;
        std::function<void()> inject;
        size_t maxLostPackets;
    };
    const Case_t cases[] = {
        {"corrupted sync word", [&] { simulator.corruptBytes(serial, 2, inside + 1); }, 1},
        {"corrupted bytes across packets", [&] { simulator.corruptBytes(serial, 200, inside + packet / 2); }, 3},
        {"dropped bytes", [&] { simulator.dropBytes(serial, 7, inside + 20); }, 2},
        // Three bad sync words in a row also cost the packet before them.
        {"wrong sync words", [&] { simulator.sendWrongSyncWords(serial, 3, 5); }, 4},
    };
    run(120ms);
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        lostData = false;
        const size_t before = rows.size();
        const uint64_t sentBefore = amplifier->status().packetsSent;
        c.inject();
        run(240ms);
        const uint64_t sent = amplifier->status().packetsSent - sentBefore;
        const size_t received = rows.size() - before;
        EXPECT_TRUE(lostData);
        EXPECT_LE(received, sent * 16);
        EXPECT_GE(received + c.maxLostPackets * 16, sent * 16);
        // Recovered: the next stretch arrives whole.
        lostData = false;
        const size_t sentAgain = amplifier->status().packetsSent;
        const size_t again = rowsOf(240ms).size();
        EXPECT_EQ(again, (amplifier->status().packetsSent - sentAgain) * 16);
        EXPECT_FALSE(lostData);
    }
}

TEST_F(DeviceStreamTest, StalledStreamResumes) {
    // The stall starts and ends on packet boundaries (3.2 ms), so that the
    // counts are exact.
    run(118400us);
    const size_t before = rows.size();
    simulator.stall(serial, 480ms);
    run(480ms);
    EXPECT_EQ(rows.size(), before);
    run(240ms);
    // Sent again from the packet that starts when the stall ends; nothing lost on the way.
    EXPECT_EQ(rows.size(), amplifier->status().packetsSent * 16);
    EXPECT_EQ(amplifier->status().packetsLost, 150u);
}

TEST_F(DeviceStreamTest, LostCommunicationIsReportedUntilItEnds) {
    run(120ms);
    QueueStatus_t status;
    // A passing failure of the queue status calls: reported, then data again.
    // The calls fail until the failure has been seen: on the still clock the
    // receive thread's pauses between failed calls are short real pauses, so
    // a fixed number of failures could pass between two looks of this thread.
    simulator.failCalls(serial, ftdi::SimCall_t::QueueStatus, -1);
    ASSERT_TRUE(waitFor([&] { return device->getQueueStatus(status) == ErrorDeviceCommunicationFailed; }));
    simulator.clearTransportFaults();
    ASSERT_TRUE(waitFor([&] { return device->getQueueStatus(status) != ErrorDeviceCommunicationFailed; }));
    const size_t before = rows.size();
    run(120ms);
    EXPECT_GT(rows.size(), before);

    // Unplugged: reported until the end; plugged in again, the device is listed
    // and a new connection streams.
    simulator.unplug(serial);
    ASSERT_TRUE(waitFor([&] { return device->getQueueStatus(status) == ErrorDeviceCommunicationFailed; }));
    std::vector<std::string> ids;
    EXPECT_EQ(detectDeviceIdentifiers(ids), ErrorNoDeviceFound);
    simulator.replug(serial);
    EXPECT_EQ(detectDeviceIdentifiers(ids), Success);
    EXPECT_EQ(ids, std::vector<std::string>{serial});
    EXPECT_EQ(device->getQueueStatus(status), ErrorDeviceCommunicationFailed);
    EXPECT_EQ(device->disconnect(), Success);
    connectDevice();
    rows.clear();
    run(600ms);
    EXPECT_EQ(rows.size(), 187u * 16u); // from power-on: 5 kHz
}

TEST_F(DeviceStreamTest, FailedAndShortWritesAreRetriedAndDecodedOnce) {
    run(120ms);
    // A message of the connect sequence still waiting on a slow machine meets
    // the failures first and is the one whose arrival `send` sees: wait for
    // the new range itself.
    simulator.failWrites(serial, 3);
    device->encodeCurrentRange(1, 2);
    send(device->message());
    EXPECT_TRUE(waitFor([&] { return amplifier->status().received.currentRanges[1] == 2; }));

    const uint64_t truncated = amplifier->status().messagesTruncated;
    simulator.shortenWrites(serial, 5, 1);
    device->encodeCurrentRange(1, 0);
    send(device->message());
    EXPECT_TRUE(waitFor([&] { return amplifier->status().received.currentRanges[1] == 0; }));
    EXPECT_EQ(amplifier->status().messagesTruncated, truncated + 1);
}

TEST_F(DeviceStreamTest, IdentityReadFailsWhileTheEepromDoes) {
    simulator.failEepromReads(serial, -1);
    EXPECT_EQ(createEepromReader(serial)->getDeviceTuple(), FtdiEeprom::unreadTuple);
    simulator.clearTransportFaults();
    EXPECT_EQ(createEepromReader(serial)->getDeviceTuple(), (DeviceTuple_t{8, 2, 129}));
}

} // namespace
