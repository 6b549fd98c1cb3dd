#ifndef VX4_DEVICELIB_MESSAGEDISPATCHERLEGACYVEXA3_H
#define VX4_DEVICELIB_MESSAGEDISPATCHERLEGACYVEXA3_H

#include "devicelib/messagedispatcher.h"

namespace vx4CommLib {

// Base of the boards that send the legacy frame: a sync word (0xFFFF0000 on
// these boards) followed at once by unsigned samples, without info register.
// Current codes have their zero at 0x8000, the voltage code at
// legacyVoltageZeroCode, which every legacy device sets. The constructor
// marks the definition's frame as legacy; the base's parser reads that mark.
class MessageDispatcherLegacyVexa3 : public MessageDispatcher {
public:
    explicit MessageDispatcherLegacyVexa3(std::string deviceId);
    ~MessageDispatcherLegacyVexa3() override;
};

} // namespace vx4CommLib

#endif
