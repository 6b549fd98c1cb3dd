#include "devices/sixteen/sixteendevices.h"

#include "devices/common/registration.h"
#include "devices/sixteen/messagedispatcher_sarpe.h"
#include "devices/sixteen/messagedispatcher_sarphc.h"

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
};

} // namespace

void registerSixteenDevices() {
    registerDevices(registrations);
}

SimulatedIdentity_t sixteenSimulatedIdentity() {
    return {"SIM02301", {3, 11, 130}};
}

} // namespace vx4CommLib
