#ifndef VX4_DEVICES_ONECHANNEL_MESSAGEDISPATCHER_VURKULNV01_H
#define VX4_DEVICES_ONECHANNEL_MESSAGEDISPATCHER_VURKULNV01_H

#include "devicelib/messagedispatcher.h"

#include <string>

namespace vx4CommLib {

// First ultra-low-noise Vurk board on the new frame with one info register:
// ±700 mV, oversampling by 4, a voltage command filter and a 2048-sample
// denoiser row; it writes the "Ostrevin Zoph" header with its oversampling line.
class MessageDispatcher_VurkULN_V01 : public MessageDispatcher {
public:
    explicit MessageDispatcher_VurkULN_V01(std::string deviceId);
    ~MessageDispatcher_VurkULN_V01() override = default;

    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
    void setupRawDataFilter() override;
};

} // namespace vx4CommLib

#endif
