/*
 * Ties device type codes to the classes of the sixteen-channel boards and hands the pairs to the
 * common registry. A table row pairs a code with a constructDevice function for one class, so
 * adding a board takes its header and a row with an unused code; gaps between codes are fine.
 * Three further functions return fixed identities for simulated devices.
 */
#include "devices/sixteen/sixteendevices.h"

#include "devices/common/registration.h"
#include "devices/sixteen/messagedispatcher_chipboards.h"
#include "devices/sixteen/messagedispatcher_fakesarp.h"
#include "devices/sixteen/messagedispatcher_sarpe.h"
#include "devices/sixteen/messagedispatcher_sarpfastpulses.h"
#include "devices/sixteen/messagedispatcher_sarphc.h"
#include "devices/sixteen/messagedispatcher_sarpn.h"

namespace vx4CommLib {

namespace {

// Type code -> class.
const DeviceRegistration_t registrations[] = {
    {16, &constructDevice<MessageDispatcher_Sarpe_LegacyVexa3_V00>},
    {17, &constructDevice<MessageDispatcher_Sarpe_Artix7_PCBV01_V01>},
    {18, &constructDevice<MessageDispatcher_Sarpe_Artix7_PCBV01_fwV01>},
    {19, &constructDevice<MessageDispatcher_SarpNox_LegacyVexa3_V01>},
    {20, &constructDevice<MessageDispatcher_SarpHC_PCBV00_V01>},
    {21, &constructDevice<MessageDispatcher_SarpHC_PCBV00_V02>},
    {22, &constructDevice<MessageDispatcher_SarpHC_PCBV00_V03>},
    {23, &constructDevice<MessageDispatcher_SarpHC_PCBV01_V01>},
    {24, &constructDevice<MessageDispatcher_SarpHC_PCBV01_KT06f_V01>},
    {41, &constructDevice<MessageDispatcher_SarpFastPulses_V01>},
    {42, &constructDevice<MessageDispatcher_SarpFastPulses_V02>},
    {43, &constructDevice<MessageDispatcher_SarpFastPulses_LegacyVexa3_V03>},
    {44, &constructDevice<MessageDispatcher_Sarpn_V01>},
    {45, &constructDevice<MessageDispatcher_Sarpn_KT08a_V01>},
    {48, &constructDevice<MessageDispatcher_KT03ce_Char_LegacyVexa3>},
    {49, &constructDevice<MessageDispatcher_KT06b>},
    {50, &constructDevice<MessageDispatcher_KT06c>},
    {51, &constructDevice<MessageDispatcher_KT06d_KT06e>},
    {52, &constructDevice<MessageDispatcher_KT06f>},
    {53, &constructDevice<MessageDispatcher_KT09a_TB>},
    {54, &constructDevice<MessageDispatcher_KT08b_TB>},
    {65, &constructDevice<MessageDispatcher_Sarpn_sine_V01>},
    {66, &constructDevice<MessageDispatcher_Sarpn_sine_V02>},
    {70, &constructDevice<MessageDispatcher_Sarpn_ramps_V01>},
    {73, &constructDevice<MessageDispatcher_fake_Sarpn>},
    {74, &constructDevice<MessageDispatcher_fake_SarpFastPulses>},
};

} // namespace

// The table is passed whole, so a new row needs no change here. The rows have no effect until this
// function has run.
void registerSixteenDevices() {
    registerDevices(registrations);
}

// The digits 023 agree with code 23 of the table, a SarpHC board, not with the standard board.
SimulatedIdentity_t sixteenSimulatedIdentity() {
    return {"SIM02301", {3, 11, 130}};
}

// Here 044 agrees with code 44, the standard board.
SimulatedIdentity_t sarpnSimulatedIdentity() {
    return {"SIM04401", {3, 5, 135}};
}

// Here 042 agrees with code 42, the V02 board with pulse trains.
SimulatedIdentity_t fastPulsesSimulatedIdentity() {
    return {"SIM04201", {3, 4, 130}};
}

} // namespace vx4CommLib
