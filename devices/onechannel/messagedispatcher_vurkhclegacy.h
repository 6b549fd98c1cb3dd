#ifndef VX4_DEVICES_ONECHANNEL_MESSAGEDISPATCHER_VURKHCLEGACY_H
#define VX4_DEVICES_ONECHANNEL_MESSAGEDISPATCHER_VURKHCLEGACY_H

#include "devicelib/messagedispatcherlegacyvexa3.h"

#include <string>

namespace vx4CommLib {

// High-current Vurk amplifier (KT03f chip) on the legacy frame: the 52-byte
// board with three microampere ranges and ±1800 mV.
class MessageDispatcher_VurkHc_Kt03f_LegacyVexa3_V00 : public MessageDispatcherLegacyVexa3 {
public:
    explicit MessageDispatcher_VurkHc_Kt03f_LegacyVexa3_V00(std::string deviceId);
    ~MessageDispatcher_VurkHc_Kt03f_LegacyVexa3_V00() override = default;

    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
    void setupRawDataFilter() override;
};

// The same board with the KT03c chip: it answers every query alike.
class MessageDispatcher_VurkHc_Kt03c_LegacyVexa3_V00 : public MessageDispatcher_VurkHc_Kt03f_LegacyVexa3_V00 {
public:
    explicit MessageDispatcher_VurkHc_Kt03c_LegacyVexa3_V00(std::string deviceId);
};

} // namespace vx4CommLib

#endif
