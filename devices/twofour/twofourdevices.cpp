#include "devices/twofour/twofourdevices.h"

#include "devicelib/devicetyperegistry.h"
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

template <class Device> MessageDispatcher *construct(std::string deviceId) {
    return new Device(std::move(deviceId));
}

struct Registration_t {
    int typeCode;
    MessageDispatcher *(*construct)(std::string);
};

// Type code -> class. The DoskHC V01 and V02 classes serve two codes each.
const Registration_t registrations[] = {
    {31, &construct<MessageDispatcher_Vuzivi_debug>},
    {32, &construct<MessageDispatcher_Vuzivi_debug_interval_vcm>},
    {33, &construct<MessageDispatcher_Quibn_Kt03c_LegacyVexa3_V04>},
    {34, &construct<MessageDispatcher_Quibn_Kt03c_LegacyVexa3_V05>},
    {35, &construct<MessageDispatcher_Quibe_Kt03c_LegacyVexa3_V05>},
    {36, &construct<MessageDispatcher_Quibn_V01>},
    {37, &construct<MessageDispatcher_Quibn_FWV01>},
    {38, &construct<MessageDispatcher_Quibe_V01>},
    {39, &construct<MessageDispatcher_Roriza01d_V01>},
    {40, &construct<MessageDispatcher_Roriza01d_V02>},
    {46, &construct<MessageDispatcher_DoskHC_V01>},
    {47, &construct<MessageDispatcher_DoskHC_V02>},
    {56, &construct<MessageDispatcher_DoskHC_V00>},
    {57, &construct<MessageDispatcher_DoskHC_V01>},
    {58, &construct<MessageDispatcher_DoskHC_V02>},
    {64, &construct<MessageDispatcher_Quibn_SineInputSync>},
    {68, &construct<MessageDispatcher_Quibe_trigger_V01>},
    {69, &construct<MessageDispatcher_Doskuln_V01>},
};

} // namespace

void registerTwoFourDevices() {
    for (const Registration_t &r : registrations) {
        registerDeviceType(r.typeCode, r.construct);
    }
}

SimulatedIdentity_t twoFourSimulatedIdentity() {
    return {"SIM00401", {4, 3, 129}};
}

} // namespace vx4CommLib
