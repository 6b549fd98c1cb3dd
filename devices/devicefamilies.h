#ifndef VX4_DEVICES_DEVICEFAMILIES_H
#define VX4_DEVICES_DEVICEFAMILIES_H

#include "devicelib/devicetyperegistry.h"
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

// registerDeviceFamilies() (declared with the type registry, defined in
// devicefamilies.cpp) registers the device classes of every family that is
// built. The registry calls it itself before its first use, so no caller
// needs to; calling it again registers the same constructors again.

// The default simulated device of every family that is built, in the order the
// families register. Registration data only: nothing is registered by asking.
std::vector<SimulatedIdentity_t> defaultSimulatedIdentities();

} // namespace vx4CommLib

#endif
