#ifndef VX4_PLATFORM_FTDI_ACTIVEDRIVER_H
#define VX4_PLATFORM_FTDI_ACTIVEDRIVER_H

#include "platform/ftdi/driver.h"

#include <memory>
#include <string>

namespace ftdi {

// The process has one active driver. Unless a test installed one, it is
// created at first use from the environment variable VEXA4_FTDI_BACKEND:
// "libftdi" (the default when built with libftdi1) or "sim" (the default
// otherwise). An unknown or unbuilt name gives a driver that finds no device,
// and a message on standard error.
Driver &activeDriver();

// Installs `driver` as the active driver; nullptr goes back to the one chosen
// from the environment. The caller keeps ownership and keeps the driver alive
// while it is active; install it before any thread uses the driver.
void setActiveDriver(Driver *driver);

// Names of the back ends this build offers, and the default among them.
bool backendAvailable(const std::string &name);
std::string defaultBackendName();

// A new driver of the named back end; nullptr when the name is unknown or
// the back end is not built. "sim" is filled from the environment
// (SimDriver::fromEnvironment).
std::unique_ptr<Driver> createDriver(const std::string &name);

} // namespace ftdi

#endif
