#ifndef VX4_TESTS_SUPPORT_SIMULATEDDEVICEFIXTURE_H
#define VX4_TESTS_SUPPORT_SIMULATEDDEVICEFIXTURE_H

// The program's own start-up on the `sim` back end: the simulator installed,
// the back end made from the environment (its default devices), the
// two-/four-channel family's default device connected through the device
// library, and a data producer for the test to run. A test that connects
// otherwise (through the main window) overrides SetUp with attachDevice().

#include "acquisition/devicedataproducer.h"
#include "devicelib/vx4commlib.h"
#include "platform/ftdi/activedriver.h"
#include "platform/ftdi/simdriver.h"
#include "simulator/simulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace vx4test {

class SimulatedDeviceTest : public ::testing::Test {
protected:
    // The default simulated device of the two-/four-channel family.
    static constexpr const char *serial = "SIM00401";

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(attachDevice());
        ASSERT_EQ(vx4CommLib::connect({serial}), vx4cl::Success);
        connected = true;
        readChannelCounts();
    }

    // The back end of the environment with the family's default device (or
    // the default device of another family, `which`), a fresh amplifier on
    // it and the device listed; not connected.
    void attachDevice(const std::string &which = serial) {
        unsetenv("VEXA4_SIM_DEVICES");
        vx4sim::installSimulator();
        driver = ftdi::SimDriver::fromEnvironment();
        ftdi::setActiveDriver(driver.get());
        simulator = std::make_unique<vx4sim::Simulator>(*driver);
        const std::vector<ftdi::SimDeviceConfig_t> defaults = ftdi::simDefaultDevices();
        const auto device = std::find_if(defaults.begin(), defaults.end(),
                                         [&](const ftdi::SimDeviceConfig_t &c) { return c.serial == which; });
        ASSERT_NE(device, defaults.end()) << "the family's default device is not offered";
        // A fresh amplifier the test can see and fault (the one the back end
        // made is not reachable from here).
        ASSERT_TRUE(simulator->attach(*device));
        amplifier = simulator->amplifier(which);

        std::vector<std::string> ids;
        ASSERT_EQ(vx4CommLib::detectDevices(ids), vx4cl::Success);
        ASSERT_NE(std::find(ids.begin(), ids.end(), which), ids.end());
    }

    // The channel counts of the connected device.
    void readChannelCounts() {
        ASSERT_EQ(vx4CommLib::getChannelsNumber(voltageChannels, currentChannels, gpChannels), vx4cl::Success);
        totalChannels = voltageChannels + currentChannels + gpChannels;
    }

    void TearDown() override {
        producer.reset();
        // Disconnected here only when connected here.
        if (connected) {
            EXPECT_EQ(vx4CommLib::disconnect(), vx4cl::Success);
        }
        ftdi::setActiveDriver(nullptr);
        vx4sim::uninstallSimulator();
        EXPECT_EQ(driver->openHandleCount(), 0u);
    }

    std::unique_ptr<ftdi::SimDriver> driver;
    std::unique_ptr<vx4sim::Simulator> simulator;
    std::shared_ptr<vx4sim::SimAmplifier> amplifier;
    bool connected = false;
    uint32_t voltageChannels = 0;
    uint32_t currentChannels = 0;
    uint32_t gpChannels = 0;
    uint32_t totalChannels = 0;
    // Deleted before the device is disconnected; every cursor of a test must
    // be gone by then.
    std::unique_ptr<DeviceDataProducer> producer;
};

} // namespace vx4test

#endif
