#ifndef VX4_DEVICES_TWOFOUR_MESSAGEDISPATCHER_QUIBN_H
#define VX4_DEVICES_TWOFOUR_MESSAGEDISPATCHER_QUIBN_H

#include "devicelib/messagedispatcher.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx4CommLib {

// Four-channel Quibn recorder: the Quibe tables with the reset of the offset
// compensations, the "Trigger selection" switch and the partner's
// temperature controller.
class MessageDispatcher_Quibn_V01 : public MessageDispatcher {
public:
    explicit MessageDispatcher_Quibn_V01(std::string deviceId);
    ~MessageDispatcher_Quibn_V01() override = default;

    ErrorCodes_t getTemperatureControllerRange(int32_t &minTemperature, int32_t &maxTemperature) override;
    ErrorCodes_t getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) override;
    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
    void setupRawDataFilter() override;

protected:
    int32_t minControllerTemperature = -10;
    int32_t maxControllerTemperature = 60;
};

// Firmware variant that also offers the autostop of the offset compensation.
class MessageDispatcher_Quibn_FWV01 : public MessageDispatcher_Quibn_V01 {
public:
    explicit MessageDispatcher_Quibn_FWV01(std::string deviceId);
};

} // namespace vx4CommLib

#endif
