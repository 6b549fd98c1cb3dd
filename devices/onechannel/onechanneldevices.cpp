/*
 * Links the numeric type code of each one-channel board to a function that constructs its
 * dispatcher, and supplies the identity of the simulated board. The table holds function pointers,
 * so filling it creates no device. Codes 1, 2 and 5 share one class, and the codes jump from 15 to
 * 55. A new board needs its header included and a row in the table, otherwise this family
 * registers no constructor for it.
 */
#include "devices/onechannel/onechanneldevices.h"

#include "devices/common/registration.h"
#include "devices/onechannel/messagedispatcher_vurkb.h"
#include "devices/onechannel/messagedispatcher_vurkhcgen2.h"
#include "devices/onechannel/messagedispatcher_vurkhclegacy.h"
#include "devices/onechannel/messagedispatcher_vurklightgen2.h"
#include "devices/onechannel/messagedispatcher_vurklightlegacy.h"
#include "devices/onechannel/messagedispatcher_vurkplusgen2.h"
#include "devices/onechannel/messagedispatcher_vurkpluskt03f.h"
#include "devices/onechannel/messagedispatcher_vurkquibnbased.h"
#include "devices/onechannel/messagedispatcher_vurkulngen2.h"
#include "devices/onechannel/messagedispatcher_vurkulnv01.h"

namespace vx4CommLib {

namespace {

// Type code -> class. The legacy VurkPlus KT03f class serves three codes.
const DeviceRegistration_t registrations[] = {
    {0, &constructDevice<MessageDispatcher_Vurkb_Kt03c_LegacyVexa3_PCBV02_FWV02>},
    {1, &constructDevice<MessageDispatcher_VurkPlus_Kt03f_LegacyVexa3_V00>},
    {2, &constructDevice<MessageDispatcher_VurkPlus_Kt03f_LegacyVexa3_V00>},
    {3, &constructDevice<MessageDispatcher_VurkLight_Kt03c_LegacyVexa3_V01>},
    {4, &constructDevice<MessageDispatcher_VurkHc_Kt03c_LegacyVexa3_V00>},
    {5, &constructDevice<MessageDispatcher_VurkPlus_Kt03f_LegacyVexa3_V00>},
    {6, &constructDevice<MessageDispatcher_VurkPlus_KT03f_FWV03>},
    {7, &constructDevice<MessageDispatcher_VurkPlus_Gen2_KT03c_PCBV01>},
    {8, &constructDevice<MessageDispatcher_VurkLight_Kt03f_LegacyVexa3_V01>},
    {9, &constructDevice<MessageDispatcher_VurkLight_Gen2_KT03c_PCBV01>},
    {10, &constructDevice<MessageDispatcher_VurkHc_Kt03f_LegacyVexa3_V00>},
    {11, &constructDevice<MessageDispatcher_VurkHC_Gen2_KT09a_PCBV01>},
    {12, &constructDevice<MessageDispatcher_VurkULN_V01>},
    {13, &constructDevice<MessageDispatcher_VurkULN_Gen2_KT03c_PCBV06>},
    {14, &constructDevice<MessageDispatcher_VurkULN_Gen2_KT03c_PCBV067_FWV03>},
    {15, &constructDevice<MessageDispatcher_VurkLight_Gen2_KT03c_PCBULNV067>},
    {55, &constructDevice<MessageDispatcher_Vurk_QuibnBased_V01>},
};

} // namespace

// Hands over the whole table in one call, which must come before a one-channel device is
// constructed by its type code.
void registerOneChannelDevices() {
    registerDevices(registrations);
}

// The serial and the three numbers are constants, so every call returns the same identity.
SimulatedIdentity_t oneChannelSimulatedIdentity() {
    return {"SIM00901", {9, 12, 1}};
}

} // namespace vx4CommLib
