#ifndef VX4_TESTS_APP_SIMULATEDAPPFIXTURE_H
#define VX4_TESTS_APP_SIMULATEDAPPFIXTURE_H

#include "app/homefolders.h"
#include "app/metatypes.h"
#include "devices/devicefamilies.h"
#include "platform/ftdi/activedriver.h"
#include "platform/ftdi/simdriver.h"
#include "simulator/simulator.h"
#include "tests/support/recordingtestsupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vx4test {

// The program's start-up for window and session tests: its metatypes and
// device families once, then per test a private home and settings, the data
// folders and the simulated amplifiers behind an active `sim` driver. The
// teardown releases the driver and checks that every handle was closed;
// objects that hold a connection must be gone before it runs.
class SimulatedAppTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        registerMetaTypes();
        vx4CommLib::registerDeviceFamilies();
    }

    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        createHomeFolders();
        vx4sim::installSimulator();
    }

    void TearDown() override {
        ftdi::setActiveDriver(nullptr);
        simulator.reset();
        vx4sim::uninstallSimulator();
        if (driver) {
            EXPECT_EQ(driver->openHandleCount(), 0u);
        }
    }

    // A new driver with exactly these devices attached, made the active one.
    void attachDevices(const std::vector<ftdi::SimDeviceConfig_t> &devices) {
        ftdi::setActiveDriver(nullptr);
        simulator.reset();
        driver = std::make_unique<ftdi::SimDriver>();
        simulator = std::make_unique<vx4sim::Simulator>(*driver);
        for (const ftdi::SimDeviceConfig_t &device : devices) {
            ASSERT_TRUE(simulator->addDevice(device)) << device.serial;
        }
        ftdi::setActiveDriver(driver.get());
    }

    HomeSandbox home;
    SettingsSandbox settings;
    std::unique_ptr<ftdi::SimDriver> driver;
    std::unique_ptr<vx4sim::Simulator> simulator;
};

} // namespace vx4test

#endif
