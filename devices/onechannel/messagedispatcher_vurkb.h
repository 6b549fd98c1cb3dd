#ifndef VX4_DEVICES_ONECHANNEL_MESSAGEDISPATCHER_VURKB_H
#define VX4_DEVICES_ONECHANNEL_MESSAGEDISPATCHER_VURKB_H

#include "devicelib/messagedispatcherlegacyvexa3.h"

#include <string>

namespace vx4CommLib {

// Vurkb amplifier (KT03c chip, board 2, firmware 2) on the legacy frame: a
// ±2047 mV voltage path at 1 mV, the catalogue with Slope and a check with
// three voltage limits.
class MessageDispatcher_Vurkb_Kt03c_LegacyVexa3_PCBV02_FWV02 : public MessageDispatcherLegacyVexa3 {
public:
    explicit MessageDispatcher_Vurkb_Kt03c_LegacyVexa3_PCBV02_FWV02(std::string deviceId);
    ~MessageDispatcher_Vurkb_Kt03c_LegacyVexa3_PCBV02_FWV02() override = default;

    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
    void setupRawDataFilter() override;
};

} // namespace vx4CommLib

#endif
