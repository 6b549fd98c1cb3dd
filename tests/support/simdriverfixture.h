#ifndef VX4_TESTS_SUPPORT_SIMDRIVERFIXTURE_H
#define VX4_TESTS_SUPPORT_SIMDRIVERFIXTURE_H

#include "platform/ftdi/activedriver.h"
#include "platform/ftdi/simdriver.h"
#include "tests/support/manualclock.h"

#include <gtest/gtest.h>

namespace vx4test {

// Installs a driver as the active driver for the lifetime of the object.
class ScopedDriver {
public:
    explicit ScopedDriver(ftdi::Driver &driver) { ftdi::setActiveDriver(&driver); }
    ~ScopedDriver() { ftdi::setActiveDriver(nullptr); }
    ScopedDriver(const ScopedDriver &) = delete;
    ScopedDriver &operator=(const ScopedDriver &) = delete;
};

// A test on the `sim` back end: a fresh simulated driver installed as the
// active driver, and a manual clock, for the duration of each test.
class SimDriverTest : public ::testing::Test {
protected:
    static ftdi::SimDeviceConfig_t device(const std::string &serial, uint8_t version = 8, uint8_t subversion = 2,
                                          uint16_t fwVersion = 129, const std::string &channels = "AB") {
        ftdi::SimDeviceConfig_t config;
        config.serial = serial;
        config.version = version;
        config.subversion = subversion;
        config.fwVersion = fwVersion;
        config.channels = channels;
        return config;
    }

    ManualClock clock;
    ftdi::SimDriver sim;
    ScopedDriver installed{sim};
};

} // namespace vx4test

#endif
