/*
 * Chooses the driver the process uses: activeDriver returns the installed pointer when it is set,
 * and otherwise a driver built from the environment. Back ends are made by name in createDriver,
 * and the build flag decides whether libftdi is among them.
 */
#include "platform/ftdi/activedriver.h"

#include "platform/ftdi/simdriver.h"
#ifdef VX4_FTDI_HAVE_LIBFTDI
#include "platform/ftdi/libftdidriver.h"
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace ftdi {

namespace {

std::atomic<Driver *> installedDriver{nullptr};

std::unique_ptr<Driver> driverFromEnvironment() {
    const char *value = std::getenv("VEXA4_FTDI_BACKEND");
    // A variable that is set but empty counts as unset and gives the build's default.
    const std::string name = value != nullptr && *value != '\0' ? value : defaultBackendName();
    std::unique_ptr<Driver> driver = createDriver(name);
    if (!driver) {
        std::fprintf(stderr, "VEXA4_FTDI_BACKEND: back end \"%s\" is not available; no FTDI device will be found\n",
                     name.c_str());
        driver = std::make_unique<UnavailableDriver>(name);
    }
    return driver;
}

Driver &environmentDriver() {
    // The static makes the choice once, even when several threads ask first; changing the variable
    // later has no effect.
    static const std::unique_ptr<Driver> driver = driverFromEnvironment();
    return *driver;
}

} // namespace

Driver &activeDriver() {
    Driver *driver = installedDriver.load(std::memory_order_acquire);
    return driver != nullptr ? *driver : environmentDriver();
}

void setActiveDriver(Driver *driver) {
    installedDriver.store(driver, std::memory_order_release);
}

bool backendAvailable(const std::string &name) {
#ifdef VX4_FTDI_HAVE_LIBFTDI
    if (name == "libftdi") {
        return true;
    }
#endif
    return name == "sim";
}

std::string defaultBackendName() {
#ifdef VX4_FTDI_HAVE_LIBFTDI
    return "libftdi";
#else
    return "sim";
#endif
}

std::unique_ptr<Driver> createDriver(const std::string &name) {
    if (name == "sim") {
        return SimDriver::fromEnvironment();
    }
#ifdef VX4_FTDI_HAVE_LIBFTDI
    if (name == "libftdi") {
        return std::make_unique<LibftdiDriver>();
    }
#endif
    return nullptr;
}

} // namespace ftdi
