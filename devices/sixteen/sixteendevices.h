#ifndef VX4_DEVICES_SIXTEEN_SIXTEENDEVICES_H
#define VX4_DEVICES_SIXTEEN_SIXTEENDEVICES_H

#include "devices/devicefamilies.h"

namespace vx4CommLib {

// Registers the constructor of every sixteen-channel device class built so
// far (the FPGA boards, the Nox board and the high-current boards) under the
// type codes the device identification table gives it. Registering again
// replaces the constructors with the same ones.
void registerSixteenDevices();
// The family's device on the `sim` back end when none is listed: a
// high-current board with its "Voltage reference" channel.
SimulatedIdentity_t sixteenSimulatedIdentity();
// Two more devices of the family, which carry other accessories: the
// standard board with its washer and temperature controller, and the
// fast-pulses board with CFast and the fast-pulse waveforms.
SimulatedIdentity_t sarpnSimulatedIdentity();
SimulatedIdentity_t fastPulsesSimulatedIdentity();

} // namespace vx4CommLib

#endif
