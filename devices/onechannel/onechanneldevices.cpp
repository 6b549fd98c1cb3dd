#include "devices/onechannel/onechanneldevices.h"

#include "devicelib/devicetyperegistry.h"
#include "devices/onechannel/messagedispatcher_vurkb.h"
#include "devices/onechannel/messagedispatcher_vurkhclegacy.h"
#include "devices/onechannel/messagedispatcher_vurklightgen2.h"
#include "devices/onechannel/messagedispatcher_vurklightlegacy.h"
#include "devices/onechannel/messagedispatcher_vurkplusgen2.h"
#include "devices/onechannel/messagedispatcher_vurkpluskt03f.h"
#include "devices/onechannel/messagedispatcher_vurkulngen2.h"

namespace vx4CommLib {

namespace {

template <class Device> MessageDispatcher *construct(std::string deviceId) {
    return new Device(std::move(deviceId));
}

struct Registration_t {
    int typeCode;
    MessageDispatcher *(*construct)(std::string);
};

// Type code -> class. The legacy VurkPlus KT03f class serves three codes.
const Registration_t registrations[] = {
    {0, &construct<MessageDispatcher_Vurkb_Kt03c_LegacyVexa3_PCBV02_FWV02>},
    {1, &construct<MessageDispatcher_VurkPlus_Kt03f_LegacyVexa3_V00>},
    {2, &construct<MessageDispatcher_VurkPlus_Kt03f_LegacyVexa3_V00>},
    {3, &construct<MessageDispatcher_VurkLight_Kt03c_LegacyVexa3_V01>},
    {4, &construct<MessageDispatcher_VurkHc_Kt03c_LegacyVexa3_V00>},
    {5, &construct<MessageDispatcher_VurkPlus_Kt03f_LegacyVexa3_V00>},
    {6, &construct<MessageDispatcher_VurkPlus_KT03f_FWV03>},
    {7, &construct<MessageDispatcher_VurkPlus_Gen2_KT03c_PCBV01>},
    {8, &construct<MessageDispatcher_VurkLight_Kt03f_LegacyVexa3_V01>},
    {9, &construct<MessageDispatcher_VurkLight_Gen2_KT03c_PCBV01>},
    {10, &construct<MessageDispatcher_VurkHc_Kt03f_LegacyVexa3_V00>},
    {13, &construct<MessageDispatcher_VurkULN_Gen2_KT03c_PCBV06>},
    {14, &construct<MessageDispatcher_VurkULN_Gen2_KT03c_PCBV067_FWV03>},
    {15, &construct<MessageDispatcher_VurkLight_Gen2_KT03c_PCBULNV067>},
};

} // namespace

void registerOneChannelDevices() {
    for (const Registration_t &r : registrations) {
        registerDeviceType(r.typeCode, r.construct);
    }
}

SimulatedIdentity_t oneChannelSimulatedIdentity() {
    return {"SIM00901", {9, 12, 1}};
}

} // namespace vx4CommLib
