#ifndef VX4_DEVICES_TWOFOUR_TWOFOURDEVICES_H
#define VX4_DEVICES_TWOFOUR_TWOFOURDEVICES_H

#include "devices/devicefamilies.h"

namespace vx4CommLib {

// Registers the constructor of every two- and four-channel device class under
// the type codes the device identification table gives it (Dosk and Quib
// families, the Vuzivi debug boards). Registering again replaces the
// constructors with the same ones.
void registerTwoFourDevices();
// The family's device on the `sim` back end when none is listed: a
// four-channel Quibn_V01.
SimulatedIdentity_t twoFourSimulatedIdentity();

} // namespace vx4CommLib

#endif
