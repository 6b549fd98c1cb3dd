#ifndef VX4_DEVICES_TWOFOUR_MESSAGEDISPATCHER_DOSKULN_H
#define VX4_DEVICES_TWOFOUR_MESSAGEDISPATCHER_DOSKULN_H

#include "devicelib/messagedispatcher.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx4CommLib {

// Low-noise two-channel amplifier: four current ranges from ±200 pA to
// ±200 nA on one range field, one ±700 mV voltage range, seven rates.
class MessageDispatcher_Doskuln_V01 : public MessageDispatcher {
public:
    explicit MessageDispatcher_Doskuln_V01(std::string deviceId);
    ~MessageDispatcher_Doskuln_V01() override = default;

    ErrorCodes_t getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) override;
    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
    void setupRawDataFilter() override;
};

} // namespace vx4CommLib

#endif
