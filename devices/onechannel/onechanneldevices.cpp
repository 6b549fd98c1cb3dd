#include "devices/onechannel/onechanneldevices.h"

#include "devicelib/devicetyperegistry.h"
#include "devices/onechannel/messagedispatcher_vurkb.h"
#include "devices/onechannel/messagedispatcher_vurklightlegacy.h"
#include "devices/onechannel/messagedispatcher_vurkplusgen2.h"

namespace vx4CommLib {

namespace {

template <class Device> MessageDispatcher *construct(std::string deviceId) {
    return new Device(std::move(deviceId));
}

struct Registration_t {
    int typeCode;
    MessageDispatcher *(*construct)(std::string);
};

// Type code -> class.
const Registration_t registrations[] = {
    {0, &construct<MessageDispatcher_Vurkb_Kt03c_LegacyVexa3_PCBV02_FWV02>},
    {3, &construct<MessageDispatcher_VurkLight_Kt03c_LegacyVexa3_V01>},
    {7, &construct<MessageDispatcher_VurkPlus_Gen2_KT03c_PCBV01>},
    {8, &construct<MessageDispatcher_VurkLight_Kt03f_LegacyVexa3_V01>},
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
