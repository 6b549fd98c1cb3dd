/*
 * Ties type codes to the device classes of this family and hands the pairs to the common registry.
 * The table holds function pointers, so registering it builds no device; that waits until a
 * constructor is called. A class that serves two codes has two rows with the same constructor, and
 * a new device takes a row here and the include of its dispatcher header.
 */
#include "devices/twofour/twofourdevices.h"

#include "devices/common/registration.h"
#include "devices/twofour/messagedispatcher_doskhc.h"
#include "devices/twofour/messagedispatcher_doskuln.h"
#include "devices/twofour/messagedispatcher_quibe.h"
#include "devices/twofour/messagedispatcher_quibetrigger.h"
#include "devices/twofour/messagedispatcher_quibn.h"
#include "devices/twofour/messagedispatcher_quibnlegacy.h"
#include "devices/twofour/messagedispatcher_quibnsineinputsync.h"
#include "devices/twofour/messagedispatcher_roriza01d.h"
#include "devices/twofour/messagedispatcher_vuzivi.h"

namespace vx4CommLib {

namespace {

// Type code -> class. The DoskHC V01 and V02 classes serve two codes each.
const DeviceRegistration_t registrations[] = {
    {31, &constructDevice<MessageDispatcher_Vuzivi_debug>},
    {32, &constructDevice<MessageDispatcher_Vuzivi_debug_interval_vcm>},
    {33, &constructDevice<MessageDispatcher_Quibn_Kt03c_LegacyVexa3_V04>},
    {34, &constructDevice<MessageDispatcher_Quibn_Kt03c_LegacyVexa3_V05>},
    {35, &constructDevice<MessageDispatcher_Quibe_Kt03c_LegacyVexa3_V05>},
    {36, &constructDevice<MessageDispatcher_Quibn_V01>},
    {37, &constructDevice<MessageDispatcher_Quibn_FWV01>},
    {38, &constructDevice<MessageDispatcher_Quibe_V01>},
    {39, &constructDevice<MessageDispatcher_Roriza01d_V01>},
    {40, &constructDevice<MessageDispatcher_Roriza01d_V02>},
    {46, &constructDevice<MessageDispatcher_DoskHC_V01>},
    {47, &constructDevice<MessageDispatcher_DoskHC_V02>},
    {56, &constructDevice<MessageDispatcher_DoskHC_V00>},
    {57, &constructDevice<MessageDispatcher_DoskHC_V01>},
    {58, &constructDevice<MessageDispatcher_DoskHC_V02>},
    {64, &constructDevice<MessageDispatcher_Quibn_SineInputSync>},
    {68, &constructDevice<MessageDispatcher_Quibe_trigger_V01>},
    {69, &constructDevice<MessageDispatcher_Doskuln_V01>},
};

} // namespace

void registerTwoFourDevices() {
    registerDevices(registrations);
}

// The header promises a four-channel Quibn_V01, which the table holds under code 36, so these
// numbers have to keep identifying that class.
SimulatedIdentity_t twoFourSimulatedIdentity() {
    return {"SIM00401", {4, 3, 129}};
}

} // namespace vx4CommLib
