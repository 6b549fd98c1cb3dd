#ifndef VX4_TESTS_ACQUISITION_SIMULATEDBOARDTEST_H
#define VX4_TESTS_ACQUISITION_SIMULATEDBOARDTEST_H

// A test on the heaviest board (type 24, 34 values a row) that the test's own
// simulator serves with its row counter on, connected through the device
// library. At the end the producer, if the test made one, stops first, the
// device is disconnected and no driver handle stays open.
#include "acquisition/devicedataproducer.h"
#include "devicelib/vx4commlib.h"
#include "platform/ftdi/activedriver.h"
#include "platform/ftdi/simdriver.h"
#include "simulator/devicedefinition.h"
#include "simulator/simulator.h"
#include "tests/support/recordingtestsupport.h"
#include "tests/support/simtestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace vx4test {

// The index of the fastest of `rates` (0 for none).
inline uint16_t fastestRateIndex(const std::vector<vx4cl::Measurement_t> &rates) {
    uint16_t top = 0;
    for (uint16_t i = 0; i < rates.size(); i++) {
        if (vx4sim::toBaseUnit(rates[i].value, rates[i].prefix) >
            vx4sim::toBaseUnit(rates[top].value, rates[top].prefix)) {
            top = i;
        }
    }
    return top;
}

class SimulatedBoardTest : public ::testing::Test {
protected:
    // Lists `serial` as the board, attaches a fresh amplifier for it and
    // connects it. Call through ASSERT_NO_FATAL_FAILURE.
    void connectBoard(const std::string &serial) {
        const std::string listed = serial + ":3/14/129";
        setenv("VEXA4_SIM_DEVICES", listed.c_str(), 1);
        vx4sim::installSimulator();
        driver = ftdi::SimDriver::fromEnvironment();
        ftdi::setActiveDriver(driver.get());
        simulator = std::make_unique<vx4sim::Simulator>(*driver);
        ASSERT_TRUE(simulator->attach(simDevice(serial, 3, 14, 129)));
        amplifier = simulator->amplifier(serial);
        ASSERT_NE(amplifier, nullptr);
        amplifier->setRowCounter(true);
        std::vector<std::string> ids;
        ASSERT_EQ(vx4CommLib::detectDevices(ids), vx4cl::Success);
        ASSERT_NE(std::find(ids.begin(), ids.end(), serial), ids.end());
        ASSERT_EQ(vx4CommLib::connect({serial}), vx4cl::Success);
        connected = true;
        ASSERT_EQ(vx4CommLib::getChannelsNumber(voltageChannels, currentChannels, gpChannels), vx4cl::Success);
        ASSERT_GE(currentChannels, 2u);
    }

    // Puts the highest real rate up to 50 kHz in force at the device, waiting
    // at most `waitMs` for the device to take it. Call through
    // ASSERT_NO_FATAL_FAILURE.
    void useModerateRate(int waitMs) {
        std::vector<vx4cl::Measurement_t> rates;
        ASSERT_EQ(vx4CommLib::getRealSamplingRates(rates), vx4cl::Success);
        int chosen = -1;
        for (size_t i = 0; i < rates.size(); i++) {
            const double hz = vx4sim::toBaseUnit(rates[i].value, rates[i].prefix);
            if (hz <= 50000.0 && hz > realRateHz) {
                chosen = int(i);
                realRateHz = hz;
            }
        }
        ASSERT_GE(chosen, 0);
        ASSERT_EQ(vx4CommLib::setSamplingRate(uint16_t(chosen)), vx4cl::Success);
        ASSERT_TRUE(waitFor([&] { return amplifier->status().received.samplingRate == chosen; }, waitMs));
        realRate = rates[size_t(chosen)];
        ASSERT_EQ(vx4CommLib::getSamplingRate(rate), vx4cl::Success);
    }

    int64_t rows(double seconds) const { return int64_t(seconds * realRateHz); }
    int64_t packetRows() const { return amplifier->layout().packetSamples; }

    void TearDown() override {
        if (producer) {
            producer->onStopProducing();
        }
        producer.reset();
        if (simulator) {
            simulator->clearTransportFaults();
        }
        if (connected) {
            EXPECT_EQ(vx4CommLib::disconnect(), vx4cl::Success);
        }
        ftdi::setActiveDriver(nullptr);
        vx4sim::uninstallSimulator();
        unsetenv("VEXA4_SIM_DEVICES");
        if (driver) {
            EXPECT_EQ(driver->openHandleCount(), 0u);
        }
    }

    std::unique_ptr<ftdi::SimDriver> driver;
    std::unique_ptr<vx4sim::Simulator> simulator;
    std::shared_ptr<vx4sim::SimAmplifier> amplifier;
    std::unique_ptr<DeviceDataProducer> producer;
    bool connected = false;
    uint32_t voltageChannels = 0;
    uint32_t currentChannels = 0;
    uint32_t gpChannels = 0;
    // The rate `useModerateRate` chose: real, nominal and the real one in Hz.
    vx4cl::Measurement_t realRate, rate;
    double realRateHz = 0.0;
};

} // namespace vx4test

#endif
