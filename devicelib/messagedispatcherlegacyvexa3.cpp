#include "devicelib/messagedispatcherlegacyvexa3.h"

namespace vx4CommLib {

MessageDispatcherLegacyVexa3::MessageDispatcherLegacyVexa3(std::string deviceId)
    : MessageDispatcher(std::move(deviceId)) {
    legacyFrame = true;
}

MessageDispatcherLegacyVexa3::~MessageDispatcherLegacyVexa3() = default;

void MessageDispatcherLegacyVexa3::parseDataPackets(uint32_t packetsNum) {
    parsePackets(packetsNum, true, legacyVoltageZeroCode);
}

} // namespace vx4CommLib
