#ifndef VX4_DEVICES_NANOPORE_NANOPOREDEVICES_H
#define VX4_DEVICES_NANOPORE_NANOPOREDEVICES_H

#include "devices/devicefamilies.h"

namespace vx4CommLib {

// Registers the constructor of every nanopore-reader class (the Zoph family)
// under the type codes the device identification table gives it.
// Registering again replaces the constructors with the same ones.
void registerNanoporeDevices();
// The family's device on the `sim` back end when none is listed: the
// one-channel reader.
SimulatedIdentity_t nanoporeSimulatedIdentity();

} // namespace vx4CommLib

#endif
