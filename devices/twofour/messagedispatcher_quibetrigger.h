#ifndef VX4_DEVICES_TWOFOUR_MESSAGEDISPATCHER_QUIBETRIGGER_H
#define VX4_DEVICES_TWOFOUR_MESSAGEDISPATCHER_QUIBETRIGGER_H

#include "devicelib/messagedispatcher.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx4CommLib {

// The Quibe board that also samples a digital trigger input (a sixth word in
// every sample, 0 to 3.3 V) and drives a TTL pulse train; its 61-byte command
// carries the Quibe fields and the TTL fields after them.
class MessageDispatcher_Quibe_trigger_V01 : public MessageDispatcher {
public:
    explicit MessageDispatcher_Quibe_trigger_V01(std::string deviceId);
    ~MessageDispatcher_Quibe_trigger_V01() override = default;

    ErrorCodes_t getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) override;
    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
    void setupRawDataFilter() override;
};

} // namespace vx4CommLib

#endif
