#ifndef VX4_DEVICES_ONECHANNEL_ONECHANNELDEVICES_H
#define VX4_DEVICES_ONECHANNEL_ONECHANNELDEVICES_H

#include "devices/devicefamilies.h"

namespace vx4CommLib {

// Registers the constructor of every one-channel device class (the Vurk
// family) under the type codes the device identification table gives it.
// Registering again replaces the constructors with the same ones.
void registerOneChannelDevices();
// The family's device on the `sim` back end when none is listed: a
// VurkPlus Gen2 board.
SimulatedIdentity_t oneChannelSimulatedIdentity();

} // namespace vx4CommLib

#endif
