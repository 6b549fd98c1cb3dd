#ifndef VX4_DEVICES_DEVICEFAMILIES_H
#define VX4_DEVICES_DEVICEFAMILIES_H

namespace vx4CommLib {

// Registers the device classes of every family that is built with the device
// type registry, so that the factory can construct them. Called once before
// the first detection or connect; calling it again is harmless. Each family
// adds its own registration call here.
void registerDeviceFamilies();

} // namespace vx4CommLib

#endif
