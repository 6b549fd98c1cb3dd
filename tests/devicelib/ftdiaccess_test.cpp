/*
 * Tests the functions that wrap the FTDI driver calls: the mutex kept for each open handle, the
 * passing on of arguments and statuses, the listing of devices and the search for an SPI channel
 * by name. The first two tests run against the fixture's simulated driver. The others install a
 * small scripted driver through ScopedDriver, which lets them hold a read open, make a listing
 * fail or refuse an open at a chosen point. Those drivers record what reached them, and the tests
 * compare that record with the order or the choice they expect.
 */
#include "devicelib/ftdiaccess.h"
#include "tests/support/simdriverfixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <set>
#include <thread>

using namespace vx4CommLib;
using namespace std::chrono_literals;

namespace {

// Bounds a wait that only fails when the code under test hangs.
constexpr auto hangGuard = 20s;

class AccessLayer : public vx4test::SimDriverTest {
protected:
    // Tests open this device's channels by appending a letter to the serial number, as in
    // SIM00001A and SIM00001B.
    void SetUp() override { sim.addDevice(device("SIM00001")); }
};

TEST_F(AccessLayer, ReopenedHandleValueGetsAFreshMutex) {
    FtdiHandle first = nullptr;
    ASSERT_EQ(ftdiOpenEx("SIM00001A", ftdiOpenBySerialNumber, first), 0u);
    // Holding the shared_ptr keeps the old mutex allocated after the close, so a new mutex cannot
    // get the same address and the inequality check further down means something.
    const std::shared_ptr<std::mutex> before = ftdiHandleMutex(first);
    EXPECT_EQ(ftdiHandleMutex(first), before) << "one mutex per handle";
    uint32_t queued = 0;
    ASSERT_EQ(ftdiGetQueueStatus(first, queued), 0u);

    // A failed close keeps the entry.
    sim.injectFault({ftdi::SimCall_t::Close, ftdi::StatusIoError, "", 0, 1, 0});
    // The injected fault covers a single close, so this call fails and the next one, with the same
    // handle, goes through.
    EXPECT_EQ(ftdiCloseLocked(first), ftdi::StatusIoError);
    EXPECT_EQ(ftdiHandleMutex(first), before);

    ASSERT_EQ(ftdiCloseLocked(first), 0u);
    FtdiHandle second = nullptr;
    ASSERT_EQ(ftdiOpenEx("SIM00001A", ftdiOpenBySerialNumber, second), 0u);
    // Without a recycled value the mutex comparison would prove nothing: a different handle would
    // have its own mutex anyway.
    ASSERT_EQ(second, first) << "the simulated driver recycles handle values";
    EXPECT_NE(ftdiHandleMutex(second), before);
    EXPECT_EQ(ftdiCloseLocked(second), 0u);

    // A null handle has no mutex, and a read on it is answered with a status instead of reaching
    // for a lock.
    EXPECT_EQ(ftdiHandleMutex(nullptr), nullptr);
    EXPECT_EQ(ftdiRead(nullptr, nullptr, 0, queued), ftdi::StatusInvalidHandle);
}

TEST_F(AccessLayer, PassesStatusesAndArgumentsThrough) {
    FtdiHandle handle = nullptr;
    EXPECT_EQ(ftdiOpenEx("SIM00009A", ftdiOpenBySerialNumber, handle), ftdi::StatusDeviceNotFound);
    ASSERT_EQ(ftdiOpenEx("SIM00001B", ftdiOpenBySerialNumber, handle), 0u);
    EXPECT_EQ(ftdiSetBitMode(handle, 0, 0x40), 0u);
    EXPECT_EQ(ftdiSetLatencyTimer(handle, 2), 0u);
    EXPECT_EQ(ftdiSetUsbParameters(handle, 4096, 4096), 0u);
    EXPECT_EQ(ftdiSetFlowControl(handle, 0x100, 0, 0), 0u);
    EXPECT_EQ(ftdiPurge(handle, 3), 0u);
    const uint8_t message[] = {0x80, 1, 2};
    uint32_t written = 0;
    EXPECT_EQ(ftdiWrite(handle, message, 3, written), 0u);
    EXPECT_EQ(written, 3u);
    // Two bytes wait for a buffer of four: a short read still counts as success, and the count
    // tells how much arrived.
    sim.queueReceiveBytes("SIM00001", 'B', {5, 6});
    uint8_t buffer[4] = {};
    uint32_t read = 0;
    EXPECT_EQ(ftdiRead(handle, buffer, 4, read), 0u);
    EXPECT_EQ(read, 2u);
    // The refused purge must not show up in the recorded state, which is why the purges checked
    // below hold 3 but not 1.
    sim.injectFault({ftdi::SimCall_t::Purge, ftdi::StatusIoError, "", 0, 1, 0});
    EXPECT_EQ(ftdiPurge(handle, 1), ftdi::StatusIoError);

    const ftdi::SimChannelState_t state = sim.channelState("SIM00001", 'B');
    EXPECT_EQ(state.bitModes, std::vector<uint8_t>{0x40});
    EXPECT_EQ(state.latencyTimer, 2);
    EXPECT_EQ(state.flowControl, 0x100);
    EXPECT_EQ(state.purges, std::vector<uint32_t>{3});
    EXPECT_EQ(ftdiCloseLocked(handle), 0u);
}

// A driver whose reads on handle `gated` block until released, and which
// records when each read and write runs.
class GateDriver : public ftdi::UnavailableDriver {
public:
    // These values are compared and never dereferenced by this driver. They are not null because
    // the access layer refuses a null handle.
    static inline const FtdiHandle gated = reinterpret_cast<FtdiHandle>(1);
    static inline const FtdiHandle other = reinterpret_cast<FtdiHandle>(2);

    // Announces its arrival, then blocks until release() or the hang guard. The event is recorded
    // after the wait, so its place in the list marks the end of the read, not its start.
    ftdi::Status read(FtdiHandle handle, void *, uint32_t, uint32_t &bytesRead) override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (handle == gated) {
            readEntered = true;
            changed_.notify_all();
            // Waiting gives up mutex_, so write() and eventsSoFar() can run on other threads
            // meanwhile. The predicate also covers a release() that came before the wait began.
            changed_.wait_for(lock, hangGuard, [&] { return released_; });
            events.push_back("read done");
        }
        bytesRead = 0;
        return ftdi::StatusOk;
    }
    ftdi::Status write(FtdiHandle handle, const void *, uint32_t count, uint32_t &written) override {
        std::lock_guard<std::mutex> lock(mutex_);
        events.push_back(handle == gated ? "write" : "other write");
        written = count;
        return ftdi::StatusOk;
    }
    // Returns false if no gated read arrives in time. A read that entered before this call is seen
    // too, since the flag stays set.
    bool waitForRead() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, hangGuard, [&] { return readEntered; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> eventsSoFar() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events;
    }

    // May be read directly once the threads using the driver have finished; until then
    // eventsSoFar() takes a copy under the lock.
    std::vector<std::string> events;
    bool readEntered = false;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
};

TEST(AccessLayerLocks, ReadBlocksAWriteOnTheSameHandleOnly) {
    GateDriver driver;
    // Declared after the driver, so it is destroyed first and the driver outlives its
    // installation.
    vx4test::ScopedDriver installed(driver);

    auto reader = std::async(std::launch::async, [] {
        uint32_t n = 0;
        return ftdiRead(GateDriver::gated, nullptr, 16, n);
    });
    ASSERT_TRUE(driver.waitForRead());
    // The mutex is tried from the test's thread, which does not own it; a thread must not call
    // try_lock on a std::mutex it already holds.
    EXPECT_FALSE(ftdiHandleMutex(GateDriver::gated)->try_lock()) << "the read holds the handle's mutex";

    // Another handle is not held up.
    uint32_t written = 0;
    auto otherWriter = std::async(std::launch::async, [&] { return ftdiWrite(GateDriver::other, "x", 1, written); });
    ASSERT_EQ(otherWriter.wait_for(hangGuard), std::future_status::ready);

    // Set from inside the writer's thread, so the pause below starts when that thread is running.
    // Otherwise a slow thread start could pass for a write held back by the lock.
    std::atomic<bool> writeStarted{false};
    auto writer = std::async(std::launch::async, [&] {
        uint32_t n = 0;
        writeStarted = true;
        return ftdiWrite(GateDriver::gated, "y", 1, n);
    });
    while (!writeStarted) {
        std::this_thread::yield();
    }
    // Give a write that ignored the lock every chance to overtake the read.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(driver.eventsSoFar(), std::vector<std::string>{"other write"});
    driver.release();
    // Collecting both results first means no thread can still be adding events when the list is
    // read without the lock.
    EXPECT_EQ(reader.get(), 0u);
    EXPECT_EQ(writer.get(), 0u);
    EXPECT_EQ(driver.events, (std::vector<std::string>{"other write", "read done", "write"}));
}

// A driver that lists fixed texts (an empty optional fails) and offers SPI
// channels whose opens succeed or fail as scripted.
class ListingDriver : public ftdi::UnavailableDriver {
public:
    struct Spi_t {
        std::string serial;
        bool infoFails;
        bool opens;
    };
    std::vector<std::string> listed;
    std::set<uint32_t> failing;
    bool countFails = false;
    std::vector<Spi_t> spi;
    std::vector<uint32_t> opened;

    ftdi::Status listCount(uint32_t &count) override {
        if (countFails) {
            return ftdi::StatusIoError;
        }
        count = static_cast<uint32_t>(listed.size());
        return ftdi::StatusOk;
    }
    // An index past the end and an index in `failing` give the same status, so callers see both as
    // a missing device.
    ftdi::Status listSerial(uint32_t index, std::string &serial) override {
        if (index >= listed.size() || failing.count(index) != 0) {
            return ftdi::StatusDeviceNotFound;
        }
        serial = listed[index];
        return ftdi::StatusOk;
    }
    ftdi::Status spiChannelCount(uint32_t &count) override {
        count = static_cast<uint32_t>(spi.size());
        return ftdi::StatusOk;
    }
    ftdi::Status spiChannelInfo(uint32_t index, ftdi::SpiChannelInfo_t &info) override {
        // The index must be below the count given by spiChannelCount().
        if (spi[index].infoFails) {
            return ftdi::StatusIoError;
        }
        info.serialNumber = spi[index].serial;
        return ftdi::StatusOk;
    }
    ftdi::Status spiOpen(uint32_t index, ftdi::SpiHandle &handle) override {
        // Recorded before the outcome is decided, so refused opens are listed as well.
        opened.push_back(index);
        if (!spi[index].opens) {
            return ftdi::StatusDeviceNotOpened;
        }
        // The handle carries the index: channel 3 gives 103. The offset also keeps channel 0 from
        // yielding a null handle.
        handle = reinterpret_cast<ftdi::SpiHandle>(static_cast<uintptr_t>(100 + index));
        return ftdi::StatusOk;
    }
};

TEST(AccessLayerListing, StripsTheChannelLetterAndTurnsFailuresIntoEmptyTexts) {
    ListingDriver driver;
    driver.listed = {"AB12CDA", "A", "", "AB12CDB", std::string(70, 'x')};
    driver.failing = {3};
    vx4test::ScopedDriver installed(driver);

    uint32_t count = 99;
    ASSERT_TRUE(ftdiListDeviceCount(count));
    EXPECT_EQ(count, 5u);
    // Index 1 is nothing but a letter and strips to an empty text, index 3 is scripted to fail,
    // index 9 lies past the five entries, and the 70 characters of index 4 come back cut to 63.
    const struct {
        uint32_t index;
        bool strip;
        std::string expected;
    } cases[] = {
        {0, true, "AB12CD"}, {0, false, "AB12CDA"}, {1, true, ""},
        {2, true, ""},       {3, true, ""},         {4, false, std::string(63, 'x')},
        {9, true, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ftdiListDeviceString(c.index, c.strip), c.expected) << c.index << " strip " << c.strip;
    }
    EXPECT_EQ(ftdiListDevices(nullptr, nullptr, 0), ftdi::StatusInvalidParameter);

    driver.countFails = true;
    // Set to a value the call must overwrite, so the zero below comes from the failed call.
    count = 99;
    EXPECT_FALSE(ftdiListDeviceCount(count));
    EXPECT_EQ(count, 0u);
}

TEST(AccessLayerSpi, OpensTheFirstExactlyNamedChannelThatOpens) {
    ListingDriver driver;
    driver.spi = {{"AB12CDA", true, true},   // information unreadable: skipped
                  {"AB12CD", false, true},   // a prefix is no match
                  {"AB12CDA", false, false}, // matches but fails to open
                  {"AB12CDA", false, true},
                  {"AB12CDA", false, true}};
    vx4test::ScopedDriver installed(driver);
    EXPECT_EQ(openSpiChannelByName("AB12CDA"), reinterpret_cast<ftdi::SpiHandle>(103));
    // Channels 0 and 1 are passed over without an open, 2 is tried and refused, 3 opens and ends
    // the search, and 4 is never tried.
    EXPECT_EQ(driver.opened, (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(openSpiChannelByName("ZZ"), nullptr);
}

} // namespace
