// The library's connection and data functions on the `sim` back end with
// two devices of the test definition: connect and its roll-back, identities,
// merged rows, the queue status over devices, and the drift tracker.
#include "devicelib/devicetyperegistry.h"
#include "devicelib/vx4commlib.h"
#include "devicelib/vx4commlibstate.h"
#include "platform/clock/clock.h"
#include "tests/support/dispatcherfixture.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace {

using namespace vx4test;
namespace api = vx4CommLib;

constexpr int typeCode = 56; // the table's type of 254/14/1 and 254/14/129
constexpr uint32_t rowsPerSimPacket = 16;

// The test definition, counting the packets its parser has taken; a count
// of the driver's queue that finds a read under way calls
// `countWaitsForReadHook` (set before the count starts) as it begins to wait.
class CountingDevice : public TestDevice {
public:
    using TestDevice::TestDevice;
    void parseDataPackets(uint32_t packetsNum) override {
        TestDevice::parseDataPackets(packetsNum);
        parsedPackets += packetsNum;
    }
    std::atomic<uint64_t> parsedPackets{0};
    std::function<void()> countWaitsForReadHook;

protected:
    void countWaitsForRead() override {
        if (countWaitsForReadHook) {
            countWaitsForReadHook();
        }
    }
};

// Frame m of device d: every value tells the device and the frame.
std::vector<int16_t> frameRow(int d, uint32_t m) {
    const auto low = static_cast<int16_t>(m % 1000);
    const auto high = static_cast<int16_t>(m / 1000);
    return {static_cast<int16_t>(d * 1000 + low), low, high, static_cast<int16_t>(d), static_cast<int16_t>(-d),
            static_cast<int16_t>(d * 100 + 7)};
}

uint32_t frameOf(const int16_t *currents) {
    return static_cast<uint32_t>(currents[1]) * 1000 + static_cast<uint32_t>(currents[0]);
}

class ApiSim : public DispatcherTest {
protected:
    static constexpr const char *second = "SIM00002";

    void SetUp() override {
        DispatcherTest::SetUp();
        ASSERT_TRUE(sim.addDevice(testDeviceIdentity(second)));
        registerDeviceType(typeCode, [](std::string id) { return new CountingDevice(std::move(id)); });
    }
    void TearDown() override {
        api::disconnect();
        unregisterDeviceType(typeCode);
        EXPECT_EQ(sim.openHandleCount(), 0u);
    }

    static CountingDevice &deviceAt(size_t i) {
        return static_cast<CountingDevice &>(*detail::libraryState.connectedDevices.at(i));
    }

    // Streams `packets` packets of device d's frames, starting at its frame
    // `first`, and waits until its parser has taken them.
    void stream(int d, uint32_t first, uint32_t packets) {
        const std::string serial = d == 0 ? DispatcherTest::serial : second;
        std::vector<uint8_t> bytes;
        for (uint32_t p = 0; p < packets; p++) {
            std::vector<std::vector<int16_t>> rows;
            for (uint32_t r = 0; r < rowsPerSimPacket; r++) {
                rows.push_back(frameRow(d, first + p * rowsPerSimPacket + r));
            }
            const std::vector<uint8_t> packet = newFramePacket(rows);
            bytes.insert(bytes.end(), packet.begin(), packet.end());
        }
        CountingDevice &device = deviceAt(static_cast<size_t>(d));
        const uint64_t target = device.parsedPackets + packets;
        sim.queueReceiveBytes(serial, 'B', bytes);
        ASSERT_TRUE(waitFor([&] { return device.parsedPackets >= target; }));
    }

    // The bytes of `count` packets of device 0 whose rows all hold the
    // packet's number: what a test leaves waiting in the driver.
    static std::vector<uint8_t> waitingPackets(uint32_t count) {
        std::vector<uint8_t> bytes;
        for (uint32_t p = 0; p < count; p++) {
            const std::vector<uint8_t> packet =
                newFramePacket(std::vector<std::vector<int16_t>>(rowsPerSimPacket, frameRow(0, p)));
            bytes.insert(bytes.end(), packet.begin(), packet.end());
        }
        return bytes;
    }

    QueueStatus_t queueStatus(ErrorCodes_t expected = Success) {
        QueueStatus_t status;
        EXPECT_EQ(api::getQueueStatus(status), expected);
        return status;
    }

    // Holds the receive thread inside its next read that takes bytes, until
    // released (the hook is removed at the end of the test); released, the
    // read goes on for `linger` before it returns.
    class HeldRead {
    public:
        explicit HeldRead(ftdi::SimDriver &driver, std::chrono::microseconds linger = {})
            : sim(driver), linger(linger) {
            sim.setAfterReadHook([this](uint32_t) {
                std::unique_lock<std::mutex> lock(mutex);
                if (released) {
                    return;
                }
                held = true;
                changed.notify_all();
                changed.wait(lock, [this] { return released; });
                lock.unlock();
                if (this->linger.count() > 0) {
                    std::this_thread::sleep_for(this->linger);
                }
            });
        }
        ~HeldRead() {
            release();
            sim.setAfterReadHook({});
        }
        bool waitUntilHeld() {
            return waitFor([this] {
                std::lock_guard<std::mutex> lock(mutex);
                return held;
            });
        }
        void release() {
            {
                std::lock_guard<std::mutex> lock(mutex);
                released = true;
            }
            changed.notify_all();
        }

    private:
        ftdi::SimDriver &sim;
        const std::chrono::microseconds linger;
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        bool released = false;
    };
};

TEST_F(ApiSim, ConnectRulesAndIdentity) {
    EXPECT_EQ(api::connect({}), ErrorDeviceTypeNotRecognized);
    ASSERT_EQ(api::connect({serial}), Success);
    EXPECT_EQ(api::connect({second}), ErrorDeviceAlreadyConnected);
    uint8_t version = 0, subversion = 0;
    uint32_t firmware = 0;
    ASSERT_EQ(api::getDeviceInfo(version, subversion, firmware), Success);
    EXPECT_EQ(std::vector<int>({version, subversion, static_cast<int>(firmware)}), std::vector<int>({254, 14, 1}));
    ASSERT_EQ(api::getDeviceInfoById("Zoph Demo", version, subversion, firmware), Success);
    EXPECT_EQ(std::vector<int>({version, subversion, static_cast<int>(firmware)}), std::vector<int>({253, 3, 129}));
    std::vector<std::string> ids;
    ASSERT_EQ(api::detectDevices(ids), Success);
    EXPECT_EQ(ids, (std::vector<std::string>{serial, second}));
    EXPECT_EQ(api::disconnect(), Success);
    EXPECT_EQ(api::disconnect(), ErrorDeviceNotConnected);
    EXPECT_FALSE(sim.channelState(serial, 'B').open);
}

TEST_F(ApiSim, DevicesOfDifferentIdentitiesAreNotConnected) {
    // Another firmware of the same device class.
    ASSERT_TRUE(sim.addDevice(testDeviceIdentity("SIM00003", 129)));
    EXPECT_EQ(api::connect({serial, "SIM00003"}), ErrorConnectingDifferentDevices);
    EXPECT_EQ(sim.channelState(serial, 'B').opens, 0u) << "nothing is connected";
    uint32_t v = 0, c = 0, g = 0;
    EXPECT_EQ(api::getChannelsNumber(v, c, g), ErrorDeviceNotConnected);
}

TEST_F(ApiSim, FailureOnTheSecondDeviceRollsTheFirstBack) {
    sim.injectFault({ftdi::SimCall_t::Open, ftdi::StatusIoError, std::string(second) + "B", 0, 1, 0});
    EXPECT_EQ(api::connect({serial, second}), ErrorDeviceConnectionFailed);
    EXPECT_EQ(sim.channelState(serial, 'B').opens, 1u);
    EXPECT_FALSE(sim.channelState(serial, 'B').open);
    EXPECT_EQ(sim.openHandleCount(), 0u);
    uint32_t v = 0, c = 0, g = 0;
    EXPECT_EQ(api::getChannelsNumber(v, c, g), ErrorDeviceNotConnected);
    // The library is free for the next attempt.
    ASSERT_EQ(api::connect({serial, second}), Success);
    ASSERT_EQ(api::getChannelsNumber(v, c, g), Success);
    EXPECT_EQ(std::vector<uint32_t>({v, c, g}), std::vector<uint32_t>({1, 8, 1}));
}

// A failed identity read is tried again; a chip that fails every try is
// reported as unreadable, not as a device of an unknown type.
TEST_F(ApiSim, AnIdentityThatCannotBeReadIsReportedAsSuch) {
    struct Case_t {
        const char *name;
        std::string failing;
        int32_t failures;
        std::vector<std::string> ids;
        ErrorCodes_t expected;
    };
    const Case_t cases[] = {
        {"fails once", serial, 1, {serial}, Success},
        {"fails twice", serial, 2, {serial}, Success},
        {"fails three times", serial, 3, {serial}, ErrorEepromReadFailed},
        {"the second of two fails three times", second, 3, {serial, second}, ErrorEepromReadFailed},
    };
    const ftdi::SimFault_t noFault;
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        ftdi::SimFault_t fault = noFault;
        fault.call = ftdi::SimCall_t::ReadEepromWord;
        fault.target = c.failing;
        fault.times = c.failures;

        sim.clearFaults();
        sim.injectFault(fault);
        uint8_t version = 0, subversion = 0;
        uint32_t firmware = 0;
        EXPECT_EQ(api::getDeviceInfoById(c.failing, version, subversion, firmware), c.expected);

        sim.clearFaults();
        sim.injectFault(fault);
        EXPECT_EQ(api::connect(c.ids), c.expected);
        api::disconnect();
        EXPECT_EQ(sim.openHandleCount(), 0u);
    }
}

TEST_F(ApiSim, MergedRowsAndTheQueueStatusOverDevices) {
    ASSERT_EQ(api::connect({serial, second}), Success);
    // Device 1 streams 2 packets more than device 0, one of them saturated.
    stream(0, 0, 8);
    stream(1, 0, 9);
    std::vector<uint8_t> saturated = newFramePacket(std::vector<std::vector<int16_t>>(16, {0, 0, 0, 32766, 0, 0}));
    const uint64_t target = deviceAt(1).parsedPackets + 1;
    sim.queueReceiveBytes(second, 'B', saturated);
    ASSERT_TRUE(waitFor([&] { return deviceAt(1).parsedPackets >= target; }));

    const QueueStatus_t status = queueStatus();
    EXPECT_EQ(status.availableDataPackets, 8 * rowsPerSimPacket) << "the fewest frames of any device";
    EXPECT_TRUE(status.saturationFlag) << "a flag of any device";
    EXPECT_EQ(detail::libraryState.drift.syncAvailableFrames, (std::vector<uint32_t>{128, 160}));

    // Rows of V + C·N + G values: device 0's voltage and currents, device 1's
    // currents, device 0's general-purpose value.
    uint32_t frames = 0;
    int16_t *rows = nullptr;
    int16_t *unfiltered = nullptr;
    ASSERT_EQ(api::readData(128, frames, rows, unfiltered), Success);
    ASSERT_EQ(frames, 128u);
    constexpr int width = 10;
    for (uint32_t n = 0; n < frames; n++) {
        const std::vector<int16_t> d0 = frameRow(0, n), d1 = frameRow(1, n);
        const std::vector<int16_t> expected = {d0[0], d0[1], d0[2], d0[3], d0[4], d1[1], d1[2], d1[3], d1[4], d0[5]};
        ASSERT_EQ(std::vector<int16_t>(rows + n * width, rows + (n + 1) * width), expected) << n;
        ASSERT_EQ(std::vector<int16_t>(unfiltered + n * width, unfiltered + (n + 1) * width), expected) << n;
    }

    // Device 0 has nothing left: no row is made of a device 1 value alone.
    EXPECT_EQ(api::readData(0, frames, rows, unfiltered), WarningNoDataAvailable);
    EXPECT_EQ(api::readData(32, frames, rows, unfiltered), WarningNotEnoughAvailableData);
    EXPECT_EQ(frames, 0u);
    queueStatus(WarningNoDataAvailable);
}

// Bytes the receive threads have not taken yet (their reads fail) count as
// whole frames of the device that has the fewest; a cut packet counts in the
// bytes only.
TEST_F(ApiSim, DriverQueueTellsTheFramesWaitingForTheReceiveThreads) {
    uint32_t bytes = 1, frames = 1;
    bool whole = false;
    EXPECT_EQ(api::getDriverQueue(bytes, frames, whole), ErrorDeviceNotConnected);
    EXPECT_EQ(bytes + frames, 0u);
    ASSERT_EQ(api::connect({serial, second}), Success);
    stream(0, 0, 2);
    stream(1, 0, 2);
    int16_t *rows = nullptr;
    int16_t *unfiltered = nullptr;
    ASSERT_EQ(api::readData(32, frames, rows, unfiltered), Success);
    ASSERT_EQ(api::getDriverQueue(bytes, frames, whole), Success);
    EXPECT_EQ(bytes, 0u) << "everything was taken";
    EXPECT_EQ(frames, 0u);

    for (const char *device : {DispatcherTest::serial, second}) {
        sim.injectFault({ftdi::SimCall_t::Read, ftdi::StatusIoError, device, 0, -1, 0});
    }
    const std::vector<uint8_t> first = waitingPackets(5);
    std::vector<uint8_t> cut = waitingPackets(4);
    const size_t packetBytes = first.size() / 5;
    cut.resize(cut.size() - packetBytes / 2);
    sim.queueReceiveBytes(DispatcherTest::serial, 'B', first);
    sim.queueReceiveBytes(second, 'B', cut);
    ASSERT_EQ(api::getDriverQueue(bytes, frames, whole), Success);
    EXPECT_EQ(bytes, first.size() + cut.size());
    EXPECT_EQ(frames, 3 * rowsPerSimPacket) << "whole packets of the device with the fewest";
    QueueStatus_t status;
    api::getQueueStatus(status);
    EXPECT_EQ(status.availableDataPackets, 0u) << "none of them has reached the output rings";

    // A driver that stops answering still holds what its receive thread
    // last saw there: those bytes come first when it answers again.
    const uint64_t calls = sim.callCount(ftdi::SimCall_t::QueueStatus);
    ASSERT_TRUE(waitFor([&] { return sim.callCount(ftdi::SimCall_t::QueueStatus) >= calls + 8; }));
    sim.injectFault({ftdi::SimCall_t::QueueStatus, ftdi::StatusIoError, second, 0, -1, 0});
    EXPECT_EQ(api::getDriverQueue(bytes, frames, whole), ErrorDeviceCommunicationFailed);
    EXPECT_EQ(bytes, first.size() + cut.size());
    EXPECT_EQ(frames, 3 * rowsPerSimPacket);
    sim.clearFaults();
}

// Frames framed between the status and the driver's count (the data reader
// held between its two calls) are counted by the second: none is in neither.
TEST_F(ApiSim, FramesParsedBetweenTheTwoCountsAreInTheSecond) {
    ASSERT_EQ(api::connect({serial}), Success);
    stream(0, 0, 2);
    QueueStatus_t status = queueStatus();
    EXPECT_EQ(status.availableDataPackets, 2 * rowsPerSimPacket);
    stream(0, 2 * rowsPerSimPacket, 3);
    uint32_t bytes = 1, frames = 0;
    bool whole = false;
    ASSERT_EQ(api::getDriverQueue(bytes, frames, whole), Success);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(frames, 3 * rowsPerSimPacket) << "framed after the status";
    status = queueStatus();
    EXPECT_EQ(status.availableDataPackets, 5 * rowsPerSimPacket);
    ASSERT_EQ(api::getDriverQueue(bytes, frames, whole), Success);
    EXPECT_EQ(frames, 0u) << "counted by the new status";
    ASSERT_EQ(api::purgeData(false), Success);
    stream(0, 5 * rowsPerSimPacket, 1);
    ASSERT_EQ(api::getDriverQueue(bytes, frames, whole), Success);
    EXPECT_EQ(frames, rowsPerSimPacket) << "only what came after the purge";
}

// Two devices connected as one: a merged row has come once every device has
// its part, in its library or in its driver. One device's rows framed while
// the other's still wait in its driver are rows that have come, not missing.
TEST_F(ApiSim, MergedRowsCountWhereverEachDevicesPartWaits) {
    ASSERT_EQ(api::connect({serial, second}), Success);
    stream(0, 0, 3);
    sim.injectFault({ftdi::SimCall_t::Read, ftdi::StatusIoError, second, 0, -1, 0});
    sim.queueReceiveBytes(second, 'B', waitingPackets(3));
    QueueStatus_t status;
    api::getQueueStatus(status);
    EXPECT_EQ(status.availableDataPackets, 0u) << "the second device's rows have not been framed";
    uint32_t bytes = 0, frames = 0;
    bool whole = false;
    ASSERT_EQ(api::getDriverQueue(bytes, frames, whole), Success);
    EXPECT_EQ(status.availableDataPackets + frames, 3 * rowsPerSimPacket) << "every part of three packets came";
    sim.clearFaults();
    stream(0, 3 * rowsPerSimPacket, 1);
    ASSERT_TRUE(waitFor([&] {
        api::getQueueStatus(status);
        return status.availableDataPackets == 3 * rowsPerSimPacket;
    })) << "the second device's rows framed";
    ASSERT_EQ(api::getDriverQueue(bytes, frames, whole), Success);
    EXPECT_EQ(frames, 0u) << "the first device's fourth packet lacks the second's part";
}

// A count taken while the receive thread is in the middle of a read misses
// the bytes the read takes, and says so; once the read has ended they are
// counted, and the count is whole again. (The receive thread is held inside
// its read: the count's look at the driver waits for the read to return.)
// The count waits half a millisecond for a read under way: a read that ends
// within that (here released as soon as the count begins to wait) is
// counted, and the count is whole.
TEST_F(ApiSim, ACountTakenDuringAReadWaitsForAShortOneElseSaysItIsNotWhole) {
    ASSERT_EQ(api::connect({serial}), Success);
    queueStatus(WarningNoDataAvailable);
    {
        SCOPED_TRACE("a read held far longer than the count waits");
        HeldRead read(sim);
        sim.queueReceiveBytes(DispatcherTest::serial, 'B', waitingPackets(3));
        ASSERT_TRUE(read.waitUntilHeld());
        uint32_t bytes = 1, frames = 1;
        bool whole = true;
        std::future<ErrorCodes_t> count =
            std::async(std::launch::async, [&] { return api::getDriverQueue(bytes, frames, whole); });
        count.wait_for(std::chrono::milliseconds(50));
        read.release();
        ASSERT_EQ(count.get(), Success);
        EXPECT_FALSE(whole) << "a read was under way";
        EXPECT_EQ(frames, 0u) << "the bytes the read took are in neither count";
        ASSERT_TRUE(waitFor([&] {
            return api::getDriverQueue(bytes, frames, whole) == Success && whole && frames == 3 * rowsPerSimPacket;
        })) << "whole: "
            << whole << ", frames: " << frames;
    }
    {
        SCOPED_TRACE("a read that ends while the count waits");
        // The read ends a tenth of a millisecond after the count began to
        // wait. A receive thread kept off the processor may take longer than
        // the wait to leave it: the count is then rightly not whole, so reads
        // are tried until three counts were whole. A count that does not
        // wait is whole only where the machine kept the counting thread from
        // its look for longer than the read lasted.
        constexpr int wholeWanted = 3;
        CountingDevice &device = deviceAt(0);
        int waits = 0;
        int wholeCounts = 0;
        for (int attempt = 0; attempt < 40 && wholeCounts < wholeWanted; attempt++) {
            QueueStatus_t status;
            api::getQueueStatus(status); // what was framed so far is counted there
            HeldRead read(sim, std::chrono::microseconds(100));
            sim.queueReceiveBytes(DispatcherTest::serial, 'B', waitingPackets(3));
            ASSERT_TRUE(read.waitUntilHeld());
            device.countWaitsForReadHook = [&] {
                waits++;
                read.release();
            };
            uint32_t bytes = 1, frames = 0;
            bool whole = false;
            const ErrorCodes_t code = api::getDriverQueue(bytes, frames, whole);
            device.countWaitsForReadHook = nullptr;
            ASSERT_EQ(code, Success);
            if (whole) {
                wholeCounts++;
                EXPECT_GE(frames, 3 * rowsPerSimPacket) << "the read's bytes are counted";
            }
        }
        EXPECT_GT(waits, 0) << "no count found the read under way";
        EXPECT_EQ(wholeCounts, wholeWanted) << "counts did not wait for the read to end";
    }
}

// The receive thread's looks at the driver tell, against a whole count,
// how many rows fewer had reached the computer at each: the rows queued in
// the driver count from the look that saw them, purged ones too; no look
// after the count, none before the time asked for. With two devices none is
// told (their looks are not taken together).
TEST_F(ApiSim, TheReceiveThreadsLooksTellWhenRowsArrived) {
    ASSERT_EQ(api::connect({serial}), Success);
    stream(0, 0, 2);
    using namespace std::chrono_literals;
    const auto looked = [&](int more) {
        const uint64_t calls = sim.callCount(ftdi::SimCall_t::QueueStatus);
        ASSERT_TRUE(waitFor([&] { return sim.callCount(ftdi::SimCall_t::QueueStatus) >= calls + uint64_t(more); }));
    };
    // The device's time moves a millisecond between the steps.
    const auto from = clock.now();
    clock.advance(1ms);
    ASSERT_NO_FATAL_FAILURE(looked(3));
    // Three packets wait in the driver (the receive thread's reads fail),
    // then the purge drops them.
    sim.injectFault({ftdi::SimCall_t::Read, ftdi::StatusIoError, DispatcherTest::serial, 0, -1, 0});
    ASSERT_NO_FATAL_FAILURE(looked(2));
    clock.advance(1ms);
    const auto queuedAt = clock.now();
    sim.queueReceiveBytes(DispatcherTest::serial, 'B', waitingPackets(3));
    clock.advance(1ms);
    ASSERT_NO_FATAL_FAILURE(looked(3));
    ASSERT_EQ(api::purgeData(true), Success);
    sim.clearFaults();
    clock.advance(1ms);
    ASSERT_NO_FATAL_FAILURE(looked(3));
    uint32_t bytes = 0, frames = 0;
    bool whole = false;
    ASSERT_TRUE(waitFor([&] { return api::getDriverQueue(bytes, frames, whole) == Success && whole; }));
    const auto countedAt = clock.now();
    clock.advance(1ms);
    ASSERT_NO_FATAL_FAILURE(looked(2)); // looks after the count are not told

    std::array<ArrivalLook_t, 1024> looks{};
    size_t count = 0;
    ASSERT_EQ(api::getArrivalLooks(from, looks.data(), looks.size(), count), Success);
    ASSERT_GE(count, 8u);
    size_t before = 0;
    for (size_t i = 0; i < count; i++) {
        EXPECT_GT(looks[i].at, from);
        EXPECT_LE(looks[i].at, countedAt);
        EXPECT_TRUE(looks[i].behind == 0 || looks[i].behind == 3 * rowsPerSimPacket) << looks[i].behind;
        if (i > 0) {
            EXPECT_LE(looks[i].behind, looks[i - 1].behind) << "rows never leave the computer";
            EXPECT_GE(looks[i].at, looks[i - 1].at);
        }
        before += looks[i].at < queuedAt ? 1 : 0;
        if (looks[i].at < queuedAt) {
            EXPECT_EQ(looks[i].behind, 3 * rowsPerSimPacket) << "look " << i << " came before the packets";
        }
    }
    EXPECT_GE(before, 4u);
    EXPECT_EQ(looks[count - 1].behind, 0u) << "the purged packets had reached the computer";
    // Only the newest `max`, and none at or before `after`.
    ASSERT_EQ(api::getArrivalLooks(from, looks.data(), 2, count), Success);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(api::getArrivalLooks(countedAt, looks.data(), looks.size(), count), Success);
    EXPECT_EQ(count, 0u);

    ASSERT_EQ(api::disconnect(), Success);
    ASSERT_EQ(api::connect({serial, second}), Success);
    ASSERT_NO_FATAL_FAILURE(looked(3));
    ASSERT_EQ(api::getDriverQueue(bytes, frames, whole), Success);
    ASSERT_EQ(api::getArrivalLooks(from, looks.data(), looks.size(), count), Success);
    EXPECT_EQ(count, 0u);
}

// A receive thread kept off the processor looks at the driver seldom: the
// bytes the data reader saw there at its own last look are still there when
// the driver stops answering, and are told as held. Here the receive thread
// has just found the driver failing (it then waits 100 ms) when the bytes
// arrive and the reader looks.
TEST_F(ApiSim, ADriverThatStopsAnsweringHoldsWhatTheReaderLastSawThere) {
    ASSERT_EQ(api::connect({serial}), Success);
    stream(0, 0, 2);
    queueStatus(); // the framed rows are counted there
    sim.injectFault({ftdi::SimCall_t::Read, ftdi::StatusIoError, DispatcherTest::serial, 0, -1, 0});
    const ftdi::SimFault_t silent{ftdi::SimCall_t::QueueStatus, ftdi::StatusIoError, DispatcherTest::serial, 0, -1, 0};
    sim.injectFault(silent);
    const uint64_t calls = sim.callCount(ftdi::SimCall_t::QueueStatus);
    ASSERT_TRUE(waitFor([&] { return sim.callCount(ftdi::SimCall_t::QueueStatus) > calls; }));
    const std::vector<uint8_t> waiting = waitingPackets(4);
    sim.queueReceiveBytes(DispatcherTest::serial, 'B', waiting);
    sim.clearFaults();
    sim.injectFault({ftdi::SimCall_t::Read, ftdi::StatusIoError, DispatcherTest::serial, 0, -1, 0});
    uint32_t bytes = 0, frames = 0;
    bool whole = false;
    ASSERT_EQ(api::getDriverQueue(bytes, frames, whole), Success);
    ASSERT_EQ(bytes, waiting.size());
    sim.injectFault(silent);
    EXPECT_EQ(api::getDriverQueue(bytes, frames, whole), ErrorDeviceCommunicationFailed);
    EXPECT_EQ(bytes, waiting.size());
    EXPECT_EQ(frames, 4 * rowsPerSimPacket);
    sim.clearFaults();
}

// A purge counts what it drops: the frames in the output rings, and with the
// USB buffer those waiting in the driver, in whole packets.
TEST_F(ApiSim, APurgeCountsTheFramesItDropped) {
    uint64_t purged = 1;
    EXPECT_EQ(api::getPurgedFrames(purged), ErrorDeviceNotConnected);
    ASSERT_EQ(api::connect({serial}), Success);
    ASSERT_EQ(api::getPurgedFrames(purged), Success);
    EXPECT_EQ(purged, 0u);
    stream(0, 0, 2);
    ASSERT_EQ(api::purgeData(false), Success);
    ASSERT_EQ(api::getPurgedFrames(purged), Success);
    EXPECT_EQ(purged, 2 * rowsPerSimPacket) << "the output rings' frames";

    stream(0, 2 * rowsPerSimPacket, 1);
    sim.injectFault({ftdi::SimCall_t::Read, ftdi::StatusIoError, DispatcherTest::serial, 0, -1, 0});
    std::vector<uint8_t> waiting = waitingPackets(3);
    waiting.resize(waiting.size() - 10); // the last packet is cut
    sim.queueReceiveBytes(DispatcherTest::serial, 'B', waiting);
    ASSERT_EQ(api::purgeData(true), Success);
    sim.clearFaults();
    ASSERT_EQ(api::getPurgedFrames(purged), Success);
    EXPECT_EQ(purged, 2 * rowsPerSimPacket + rowsPerSimPacket + 2 * rowsPerSimPacket)
        << "the output rings' frame and the driver's two whole packets";
}

// A purge that drops the packet the receive thread holds back (it waits for
// the next sync word, or for the stream to stop) counts it once: the driver's
// count after the purge no longer holds it, though the receive thread drops
// it only at its next pass. A reader that took it for rows still to come
// would count rows that never come, and find as many missing later. The
// purge meets the packets at varied points of the thread's passes.
TEST_F(ApiSim, APurgedPacketTheReceiveThreadHoldsIsNotCountedAgain) {
    ASSERT_EQ(api::connect({serial}), Success);
    // At the slowest rate a packet waits longest for the stream to stop.
    std::vector<Measurement_t> rates;
    ASSERT_EQ(api::getRealSamplingRates(rates), Success);
    ASSERT_FALSE(rates.empty());
    const auto slowest = std::min_element(rates.begin(), rates.end());
    ASSERT_EQ(api::setSamplingRate(uint16_t(slowest - rates.begin())), Success);
    const std::vector<uint8_t> waiting = waitingPackets(3);
    for (int i = 0; i < 60; i++) {
        SCOPED_TRACE(i);
        uint64_t before = 0;
        ASSERT_EQ(api::getPurgedFrames(before), Success);
        sim.queueReceiveBytes(DispatcherTest::serial, 'B', waiting);
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (i % 30)));
        ASSERT_EQ(api::purgeData(true), Success);
        uint32_t bytes = 0, frames = 0;
        bool whole = false;
        ASSERT_EQ(api::getDriverQueue(bytes, frames, whole), Success);
        const QueueStatus_t status = queueStatus(WarningNoDataAvailable);
        uint64_t purged = 0;
        ASSERT_EQ(api::getPurgedFrames(purged), Success);
        EXPECT_EQ(purged - before, 3 * rowsPerSimPacket) << "every packet sent before the purge";
        EXPECT_EQ(frames + status.availableDataPackets, 0u) << "none of them counted as still to come";
        // The receive thread has dropped them before the next round.
        ASSERT_TRUE(waitFor([&] { return api::getDriverQueue(bytes, frames, whole) == Success && frames == 0; }));
    }
}

// Purges in a row before the receive thread acts on the first count the
// packet it holds back once: it is still in the receive buffer at the later
// ones, but counted as dropped by the first. The thread takes three packets
// in one read and frames the two followed by a sync word; then its looks at
// the driver fail, so it never comes to drop the third until the test lets
// it.
TEST_F(ApiSim, PurgesBeforeTheReceiveThreadActsCountTheHeldPacketOnce) {
    ASSERT_EQ(api::connect({serial}), Success);
    // At the slowest rate one packet is worth a read.
    std::vector<Measurement_t> rates;
    ASSERT_EQ(api::getRealSamplingRates(rates), Success);
    ASSERT_FALSE(rates.empty());
    ASSERT_EQ(api::setSamplingRate(uint16_t(std::min_element(rates.begin(), rates.end()) - rates.begin())), Success);
    CountingDevice &device = deviceAt(0);
    for (const int purges : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << purges << " purges");
        uint64_t before = 0;
        ASSERT_EQ(api::getPurgedFrames(before), Success);
        const uint64_t parsedBefore = device.parsedPackets;
        {
            HeldRead read(sim);
            sim.queueReceiveBytes(DispatcherTest::serial, 'B', waitingPackets(3));
            ASSERT_TRUE(read.waitUntilHeld());
            sim.injectFault({ftdi::SimCall_t::QueueStatus, ftdi::StatusIoError, DispatcherTest::serial, 0, -1, 0});
            const uint64_t looks = sim.callCount(ftdi::SimCall_t::QueueStatus);
            read.release();
            // Back at its look, the read framed.
            ASSERT_TRUE(waitFor([&] { return sim.callCount(ftdi::SimCall_t::QueueStatus) > looks; }));
        }
        ASSERT_EQ(device.parsedPackets, parsedBefore + 2) << "the third packet waits for a sync word";
        for (int i = 0; i < purges; i++) {
            ASSERT_EQ(api::purgeData(true), Success);
        }
        uint32_t bytes = 0, frames = 0;
        bool whole = false;
        api::getDriverQueue(bytes, frames, whole);
        EXPECT_EQ(frames, 0u) << "a dropped packet counted as still to come";
        uint64_t purged = 0;
        ASSERT_EQ(api::getPurgedFrames(purged), Success);
        EXPECT_EQ(purged - before, 3 * rowsPerSimPacket) << "every packet sent before the purges, once";
        sim.clearFaults();
        // Its looks answer again: nothing of the held packet is framed.
        QueueStatus_t status;
        ASSERT_TRUE(waitFor([&] { return api::getQueueStatus(status) != ErrorDeviceCommunicationFailed; }));
        EXPECT_EQ(status.availableDataPackets, 0u);
    }
}

// A purge that comes while the receive thread holds bytes it has just taken
// from the driver (read, not yet in the receive buffer) drops them with the
// rest, and counts them: a reader that checks its rows against the rate
// would otherwise find them missing, and tell a loss of rows dropped on
// purpose. The thread is held right after its read; the purge is let run
// meanwhile for as long as it does not wait for the read.
TEST_F(ApiSim, APurgeCountsTheBytesAReadHasJustTaken) {
    ASSERT_EQ(api::connect({serial}), Success);
    uint64_t before = 0;
    ASSERT_EQ(api::getPurgedFrames(before), Success);
    HeldRead read(sim);
    const std::vector<uint8_t> waiting = waitingPackets(3);
    sim.queueReceiveBytes(DispatcherTest::serial, 'B', waiting);
    ASSERT_TRUE(read.waitUntilHeld());
    std::future<ErrorCodes_t> purge = std::async(std::launch::async, [] { return api::purgeData(true); });
    purge.wait_for(std::chrono::milliseconds(200));
    read.release();
    ASSERT_EQ(purge.get(), Success);
    uint64_t purged = 0;
    ASSERT_EQ(api::getPurgedFrames(purged), Success);
    EXPECT_EQ(purged - before, 3 * rowsPerSimPacket) << "the three packets the read had taken";
    QueueStatus_t status;
    EXPECT_EQ(api::getQueueStatus(status), WarningNoDataAvailable) << "and none of them is framed after the purge";
}

TEST_F(ApiSim, OneDeviceReadsItsOwnRows) {
    ASSERT_EQ(api::connect({serial}), Success);
    stream(0, 0, 2);
    uint32_t frames = 0;
    int16_t *rows = nullptr;
    int16_t *unfiltered = nullptr;
    ASSERT_EQ(api::readData(40, frames, rows, unfiltered), WarningNotEnoughAvailableData);
    ASSERT_EQ(frames, 32u);
    EXPECT_EQ(std::vector<int16_t>(rows + 31 * 6, rows + 32 * 6), frameRow(0, 31));
}

// A purge of the USB buffer while the receive thread is at work, at varied
// points of its passes: what is read after it is one unbroken run of the
// frames sent after it, up to the last one.
TEST_F(ApiSim, RowsAfterAPurgeFollowOnWhileTheReceiveThreadRuns) {
    ASSERT_EQ(api::connect({serial}), Success);
    CountingDevice &device = deviceAt(0);
    auto packetsOf = [](uint32_t first, uint32_t packets) {
        std::vector<uint8_t> bytes;
        for (uint32_t p = 0; p < packets; p++) {
            std::vector<std::vector<int16_t>> rows;
            for (uint32_t r = 0; r < rowsPerSimPacket; r++) {
                rows.push_back(frameRow(0, first + p * rowsPerSimPacket + r));
            }
            const std::vector<uint8_t> packet = newFramePacket(rows);
            bytes.insert(bytes.end(), packet.begin(), packet.end());
        }
        return bytes;
    };
    constexpr uint32_t packetsEach = 40;
    uint32_t next = 0;
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE(round);
        sim.queueReceiveBytes(serial, 'B', packetsOf(next, packetsEach));
        next += packetsEach * rowsPerSimPacket;
        std::this_thread::sleep_for(std::chrono::microseconds(round * 300));
        ASSERT_EQ(api::purgeData(true), Success);
        // The frames the purge dropped are never sent again.
        next += 3 * rowsPerSimPacket;
        const uint32_t first = next;
        const uint64_t parsedBefore = device.parsedPackets;
        sim.queueReceiveBytes(serial, 'B', packetsOf(next, packetsEach));
        next += packetsEach * rowsPerSimPacket;
        std::vector<uint32_t> read;
        ASSERT_TRUE(waitFor([&] {
            uint32_t frames = 0;
            int16_t *rows = nullptr;
            int16_t *unfiltered = nullptr;
            api::readData(rowsPerSimPacket * packetsEach, frames, rows, unfiltered);
            for (uint32_t n = 0; n < frames; n++) {
                read.push_back(frameOf(unfiltered + n * 6 + 1));
            }
            return device.parsedPackets > parsedBefore && !read.empty() && read.back() == next - 1;
        }));
        ASSERT_GE(read.front(), first) << "a frame from before the purge";
        for (size_t n = 1; n < read.size(); n++) {
            ASSERT_EQ(read[n], read[n - 1] + 1) << "after frame " << read[n - 1];
        }
    }
}

TEST_F(ApiSim, DriftTrackerDropsFramesOfTheFasterDevice) {
    ASSERT_EQ(api::connect({serial, second}), Success);
    // Device 1 runs ahead by one packet every 500 reads of 320 frames each
    // (about 1e-4), a little more than one frame in 10000.
    constexpr uint32_t reads = 1000, packetsPerRead = 20, extraEvery = 500;
    uint32_t produced[2] = {0, 0};
    uint32_t rowsRead = 0;
    uint32_t previousLead = 0;
    uint32_t leadGrowth = 0;
    for (uint32_t t = 0; t < reads; t++) {
        for (int d = 0; d < 2; d++) {
            const uint32_t packets = packetsPerRead + (d == 1 && t % extraEvery == 0 ? 1 : 0);
            stream(d, produced[d], packets);
            produced[d] += packets * rowsPerSimPacket;
        }
        const QueueStatus_t status = queueStatus();
        ASSERT_EQ(status.availableDataPackets, packetsPerRead * rowsPerSimPacket);
        uint32_t frames = 0;
        int16_t *rows = nullptr;
        int16_t *unfiltered = nullptr;
        ASSERT_EQ(api::readData(status.availableDataPackets, frames, rows, unfiltered), Success);
        ASSERT_EQ(frames, status.availableDataPackets);
        // Device 0 (the slowest) gives every frame in order; device 1 is
        // paired with a frame of its own that lies ahead by its lead.
        for (uint32_t n = 0; n < frames; n++) {
            const int16_t *row = rows + n * 10;
            ASSERT_EQ(frameOf(row + 1), rowsRead + n);
            const uint32_t lead = frameOf(row + 5) - (rowsRead + n);
            if (n == 0 && lead != previousLead) {
                // Frames are dropped only at the end of a read.
                ASSERT_GT(lead, previousLead);
                leadGrowth += lead - previousLead;
                previousLead = lead;
            }
            ASSERT_EQ(lead, previousLead) << "read " << t << " row " << n;
        }
        rowsRead += frames;
    }
    const auto &drift = detail::libraryState.drift;
    EXPECT_LT(drift.syncDrift[0], 0.0) << "the slowest device";
    EXPECT_GT(drift.syncDrift[1], 0.0);
    EXPECT_GT(leadGrowth, 0u) << "no frame of the faster device was dropped";
    // Every frame of device 1 was read or dropped, or is still waiting.
    const QueueStatus_t status = queueStatus(WarningNoDataAvailable);
    EXPECT_EQ(status.availableDataPackets, 0u);
    EXPECT_EQ(produced[1] - rowsRead - leadGrowth, drift.syncAvailableFrames[1]);

    // A reset starts the estimate again.
    EXPECT_EQ(api::resetSynchronization(), Success);
    queueStatus(WarningNoDataAvailable);
    EXPECT_EQ(drift.syncDrift, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(drift.syncDirectionSum, (std::vector<double>{0.0, 0.0}));
}

} // namespace
