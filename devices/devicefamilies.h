#ifndef VX4_DEVICES_DEVICEFAMILIES_H
#define VX4_DEVICES_DEVICEFAMILIES_H

#include "devicelib/ftdieeprom.h"

#include <string>
#include <vector>

namespace vx4CommLib {

// A device that the `sim` back end offers for a family when no list of
// simulated devices is given: its serial (without the channel letter) and the
// identity its EEPROM answers.
struct SimulatedIdentity_t {
    std::string serial;
    DeviceTuple_t tuple;
};

// Registers the device classes of every family that is built with the device
// type registry, so that the factory can construct them. The registry starts
// empty: the program and the simulator call this before the first detection
// or connect. Idempotent: every call registers the same constructors again.
void registerDeviceFamilies();

// The default simulated device of every family that is built, in the order the
// families register. Registration data only: nothing is registered by asking.
std::vector<SimulatedIdentity_t> defaultSimulatedIdentities();

} // namespace vx4CommLib

#endif
