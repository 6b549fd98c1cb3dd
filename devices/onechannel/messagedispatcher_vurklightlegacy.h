#ifndef VX4_DEVICES_ONECHANNEL_MESSAGEDISPATCHER_VURKLIGHTLEGACY_H
#define VX4_DEVICES_ONECHANNEL_MESSAGEDISPATCHER_VURKLIGHTLEGACY_H

#include "devicelib/messagedispatcherlegacyvexa3.h"

#include <string>

namespace vx4CommLib {

// VurkLight amplifier (KT03f chip) on the legacy frame: two current ranges,
// ±500 mV, voltage zero 0x2000, a voltage command filter.
class MessageDispatcher_VurkLight_Kt03f_LegacyVexa3_V01 : public MessageDispatcherLegacyVexa3 {
public:
    explicit MessageDispatcher_VurkLight_Kt03f_LegacyVexa3_V01(std::string deviceId);
    ~MessageDispatcher_VurkLight_Kt03f_LegacyVexa3_V01() override = default;

    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
    void setupRawDataFilter() override;
};

// The same board with the KT03c chip: it answers every query alike.
class MessageDispatcher_VurkLight_Kt03c_LegacyVexa3_V01 : public MessageDispatcher_VurkLight_Kt03f_LegacyVexa3_V01 {
public:
    explicit MessageDispatcher_VurkLight_Kt03c_LegacyVexa3_V01(std::string deviceId);
};

} // namespace vx4CommLib

#endif
