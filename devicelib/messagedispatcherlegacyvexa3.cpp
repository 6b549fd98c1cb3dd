/*
 * Marks the definition's frame as legacy during construction; everything else is inherited from
 * MessageDispatcher unchanged.
 */
#include "devicelib/messagedispatcherlegacyvexa3.h"

namespace vx4CommLib {

MessageDispatcherLegacyVexa3::MessageDispatcherLegacyVexa3(std::string deviceId)
    : MessageDispatcher(std::move(deviceId)) {
    legacyFrame = true;
}

MessageDispatcherLegacyVexa3::~MessageDispatcherLegacyVexa3() = default;

} // namespace vx4CommLib
