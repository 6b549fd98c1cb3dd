#ifndef VX4_DEVICES_TWOFOUR_MESSAGEDISPATCHER_DOSKHC_H
#define VX4_DEVICES_TWOFOUR_MESSAGEDISPATCHER_DOSKHC_H

#include "devicelib/messagedispatcher.h"

#include <cstdint>
#include <string>

namespace vx4CommLib {

// Two-channel amplifier with current ranges up to ±4 µA and rates up to
// 250 kHz. The later boards differ only in their sampling rates (and V02 in
// the default range of channel 1).
class MessageDispatcher_DoskHC_V00 : public MessageDispatcher {
public:
    explicit MessageDispatcher_DoskHC_V00(std::string deviceId);
    ~MessageDispatcher_DoskHC_V00() override = default;

    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;

protected:
    // The stimulus scale: voltage steps are max x 2^-bits x numerator / denominator.
    static constexpr double stimulusScaleNumerator = 1.1;
    static constexpr double stimulusScaleDenominator = 0.5;
};

class MessageDispatcher_DoskHC_V01 : public MessageDispatcher_DoskHC_V00 {
public:
    explicit MessageDispatcher_DoskHC_V01(std::string deviceId);
};

class MessageDispatcher_DoskHC_V02 : public MessageDispatcher_DoskHC_V00 {
public:
    explicit MessageDispatcher_DoskHC_V02(std::string deviceId);
};

} // namespace vx4CommLib

#endif
