/*
 * Ties the device type codes of the nanopore readers to the functions that construct their
 * classes. The table holds only function pointers, so registering creates no device; one is built
 * when its constructor is called. A separate function supplies the identity of the family's
 * simulated device.
 */
#include "devices/nanopore/nanoporedevices.h"

#include "devices/common/registration.h"
#include "devices/nanopore/messagedispatcher_fakezoph.h"
#include "devices/nanopore/messagedispatcher_zoph.h"
#include "devices/nanopore/messagedispatcher_zoph2channels.h"
#include "devices/nanopore/messagedispatcher_zophhc.h"
#include "devices/nanopore/messagedispatcher_zophkz.h"
#include "devices/nanopore/messagedispatcher_zophlegacy.h"

namespace vx4CommLib {

namespace {

// Type code -> class.
const DeviceRegistration_t registrations[] = {
    {25, &constructDevice<MessageDispatcher_Zoph_LegacyVexa3_V03>},
    {26, &constructDevice<MessageDispatcher_Zoph_LegacyVexa3_V04>},
    {27, &constructDevice<MessageDispatcher_Zoph>},
    {28, &constructDevice<MessageDispatcher_Zoph_HC_V01>},
    {29, &constructDevice<MessageDispatcher_Zoph_HC_V02>},
    {30, &constructDevice<MessageDispatcher_Zoph_HC_KT06g_PCBV01_FWV01>},
    {59, &constructDevice<MessageDispatcher_Zoph_Kz_V01>},
    {60, &constructDevice<MessageDispatcher_Zoph_Kz_V02>},
    {61, &constructDevice<MessageDispatcher_Zoph_2Channels_V01>},
    {62, &constructDevice<MessageDispatcher_Zoph_2Channels_V02>},
    {63, &constructDevice<MessageDispatcher_Zoph_2Channels_V01_vcm>},
    {67, &constructDevice<MessageDispatcher_Zoph_2Channels_V03>},
    {71, &constructDevice<MessageDispatcher_fake_Zoph>},
    {72, &constructDevice<MessageDispatcher_fake_Zoph_HC>},
};

} // namespace

// The array is passed whole with no separate count, so a new row in the table is enough to
// register a class. Each type code should appear there once.
void registerNanoporeDevices() {
    registerDevices(registrations);
}

SimulatedIdentity_t nanoporeSimulatedIdentity() {
    return {"SIM00801", {8, 2, 129}};
}

} // namespace vx4CommLib
