// The program's way to the simulator: the `sim` back end made from the
// environment, its devices given amplifiers by installSimulator.
#include "devicelib/vx4commlib.h"
#include "devices/devicefamilies.h"
#include "platform/ftdi/activedriver.h"
#include "simulator/simulator.h"
#include "tests/support/simtestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using namespace vx4test;
using namespace std::chrono_literals;
namespace api = vx4CommLib;

// Exercises the route from the VEXA4_SIM_DEVICES variable to streamed bytes: a test sets or clears
// the variable, creates the "sim" driver, then reads frames from it directly or through the
// library's connect calls. The fixture registers the device families and installs the simulator
// before the driver exists, and undoes the process-wide state afterwards. Simulated time moves
// only when a test advances the clock, so the amount of data does not depend on how fast the
// machine runs.
class Environment : public ::testing::Test {
protected:
    void SetUp() override {
        api::registerDeviceFamilies();
        vx4sim::installSimulator();
    }
    void TearDown() override {
        vx4sim::uninstallSimulator();
        ftdi::setActiveDriver(nullptr);
        // The environment outlives the test, so a list left here would reach later tests in the
        // same process.
        unsetenv("VEXA4_SIM_DEVICES");
    }

    // Bytes the device's data channel holds after `duration`; empty when the
    // channel cannot be opened.
    std::vector<uint8_t> streamOf(ftdi::Driver &driver, const std::string &serial, vx4::Clock::Duration duration) {
        ftdi::Handle handle = nullptr;
        if (driver.openEx(serial + "B", ftdi::OpenBySerialNumber, handle) != ftdi::StatusOk) {
            return {};
        }
        // The channel has to be open before time moves, because the bytes wanted are those
        // produced during `duration`.
        clock.advance(duration);
        uint32_t queued = 0;
        EXPECT_EQ(driver.queueStatus(handle, queued), ftdi::StatusOk);
        std::vector<uint8_t> bytes(queued);
        uint32_t read = 0;
        EXPECT_EQ(driver.read(handle, bytes.data(), queued, read), ftdi::StatusOk);
        EXPECT_EQ(driver.close(handle), ftdi::StatusOk);
        // Keeps only what was really read, so a short read leaves no zero padding at the end.
        bytes.resize(read);
        return bytes;
    }
    // Compares the first four bytes as a big-endian word: 7F FF 80 00 matches 0x7FFF8000. Fewer
    // than four bytes never match, so an empty stream fails the check. The first byte is widened
    // before the shift because 0xFF << 24 does not fit a signed int.
    static bool startsWith(const std::vector<uint8_t> &bytes, uint32_t sync) {
        return bytes.size() >= 4 &&
               (static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3]) == sync;
    }

    StillClock clock;
};

TEST_F(Environment, ListedDevicesStreamWhenABuiltFamilyServesThem) {
    setenv("VEXA4_SIM_DEVICES", "SIM00001:4/3/129,SIM00002:4/3/15:12,SIM00003:1/1/1", 1);
    const std::unique_ptr<ftdi::Driver> driver = ftdi::createDriver("sim");
    ASSERT_NE(driver, nullptr);
    uint32_t count = 0;
    ASSERT_EQ(driver->listCount(count), ftdi::StatusOk);
    // Two channels for each of the three listed devices; SIM00003 counts although no family plays
    // it.
    EXPECT_EQ(count, 6u);

    const std::vector<uint8_t> current = streamOf(*driver, "SIM00001", 100ms);
    EXPECT_GT(current.size(), 0u);
    EXPECT_TRUE(startsWith(current, 0x7FFF8000));
    const std::vector<uint8_t> legacy = streamOf(*driver, "SIM00002", 100ms);
    EXPECT_TRUE(startsWith(legacy, 0xFFFF0000));
    // Listed, with its identity in the EEPROM, but no family plays it.
    EXPECT_TRUE(streamOf(*driver, "SIM00003", 100ms).empty());
}

TEST_F(Environment, WithoutTheListEveryFamilysDefaultDeviceIsOfferedAndConnects) {
    unsetenv("VEXA4_SIM_DEVICES");
    const std::unique_ptr<ftdi::Driver> driver = ftdi::createDriver("sim");
    ASSERT_NE(driver, nullptr);
    ftdi::setActiveDriver(driver.get());

    std::vector<std::string> ids;
    ASSERT_EQ(api::detectDevices(ids), Success);
    std::vector<std::string> defaults;
    for (const ftdi::SimDeviceConfig_t &config : ftdi::simDefaultDevices()) {
        defaults.push_back(config.serial);
    }
    // The comparison below depends on order and only this side is sorted, so detectDevices must
    // return its serials in ascending order.
    std::sort(defaults.begin(), defaults.end());
    EXPECT_EQ(ids, defaults);
    ASSERT_FALSE(ids.empty());

    // What the demonstration run does: connect and read live data.
    ASSERT_EQ(api::connect({ids[0]}), Success);
    QueueStatus_t status;
    // Gives up after 40 steps of 50 ms, which is 2 s of simulated time, and stops at the first
    // packet.
    for (int step = 0; step < 40 && status.availableDataPackets == 0; step++) {
        clock.advance(50ms);
        ASSERT_TRUE(waitFor([&] { return api::getQueueStatus(status) != ErrorDeviceCommunicationFailed; }));
        // A real pause, since advancing the simulated clock gives other threads no time to run.
        std::this_thread::sleep_for(5ms);
        api::getQueueStatus(status);
    }
    EXPECT_GT(status.availableDataPackets, 0u);
    EXPECT_EQ(api::disconnect(), Success);

    // A family registered after the driver was made joins it, with its amplifier.
    ftdi::addSimDefaultDevice(simDevice("SIMLATE", 4, 3, 15));
    EXPECT_TRUE(startsWith(streamOf(*driver, "SIMLATE", 100ms), 0xFFFF0000));
}

} // namespace
