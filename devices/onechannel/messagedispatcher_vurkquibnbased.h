#ifndef VX4_DEVICES_ONECHANNEL_MESSAGEDISPATCHER_VURKQUIBNBASED_H
#define VX4_DEVICES_ONECHANNEL_MESSAGEDISPATCHER_VURKQUIBNBASED_H

#include "devicelib/messagedispatcherlegacyvexa3.h"

#include <string>

namespace vx4CommLib {

// One-channel amplifier on a four-channel board, on the legacy frame: the
// per-channel switch fields are four bits wide with only channel 0 in use,
// the catalogue has a Slope, and the header names the four-channel model.
class MessageDispatcher_Vurk_QuibnBased_V01 : public MessageDispatcherLegacyVexa3 {
public:
    explicit MessageDispatcher_Vurk_QuibnBased_V01(std::string deviceId);
    ~MessageDispatcher_Vurk_QuibnBased_V01() override = default;

    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
};

} // namespace vx4CommLib

#endif
