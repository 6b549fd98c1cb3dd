#ifndef VX4_TESTS_SUPPORT_DISPATCHERFIXTURE_H
#define VX4_TESTS_SUPPORT_DISPATCHERFIXTURE_H

#include "tests/support/simdriverfixture.h"
#include "tests/support/stillclock.h"
#include "tests/support/testdevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace vx4test {

// A dispatcher of the test definition on the `sim` back end. The device
// "SIM00001" carries the identity of a table row (254/14/1).
class DispatcherTest : public ::testing::Test {
protected:
    static constexpr const char *serial = "SIM00001";

    void SetUp() override { ASSERT_TRUE(sim.addDevice(testDeviceIdentity(serial))); }

    // A device initialised and connected; false when either step failed.
    ErrorCodes_t connectDevice() {
        device = std::make_unique<TestDevice>(serial);
        const ErrorCodes_t code = device->initialize();
        return code != Success ? code : device->connect(nullptr);
    }

    // Waits (in real time, bounded) until `done` holds.
    static bool waitFor(const std::function<bool()> &done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return true;
    }

    std::vector<std::vector<uint8_t>> writes(char letter = 'B') const {
        return sim.channelState(serial, letter).writes;
    }

    // Lets the transmit thread go: the device has "started streaming".
    void startStreaming() { sim.queueReceiveBytes(serial, 'B', {0x00}); }

    StillClock clock;
    ftdi::SimDriver sim;
    ScopedDriver installed{sim};
    std::unique_ptr<TestDevice> device;
};

} // namespace vx4test

#endif
