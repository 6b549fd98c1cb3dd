#ifndef VX4_DEVICES_TWOFOUR_MESSAGEDISPATCHER_QUIBNLEGACY_H
#define VX4_DEVICES_TWOFOUR_MESSAGEDISPATCHER_QUIBNLEGACY_H

#include "devicelib/messagedispatcherlegacyvexa3.h"
#include "devices/twofour/messagedispatcher_quibe.h"

#include <cstdint>
#include <string>

namespace vx4CommLib {

// Older Quibn board in the legacy frame (a raw voltage word of 512 is 0 V):
// a 49-byte command, ramps given by Vmax, Vmin and a slope in mV/ms, and a
// protocol check of its own.
class MessageDispatcher_Quibn_Kt03c_LegacyVexa3_V04 : public MessageDispatcherLegacyVexa3 {
public:
    explicit MessageDispatcher_Quibn_Kt03c_LegacyVexa3_V04(std::string deviceId);
    ~MessageDispatcher_Quibn_Kt03c_LegacyVexa3_V04() override = default;

    ErrorCodes_t getTemperatureControllerRange(int32_t &minTemperature, int32_t &maxTemperature) override;
    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;

protected:
    int32_t minControllerTemperature = -10;
    int32_t maxControllerTemperature = 60;
};

// The legacy Quibe board with the temperature controller, the reset of the
// offset compensations and the "Trigger selection" switch.
class MessageDispatcher_Quibn_Kt03c_LegacyVexa3_V05 : public MessageDispatcher_Quibe_Kt03c_LegacyVexa3_V05 {
public:
    explicit MessageDispatcher_Quibn_Kt03c_LegacyVexa3_V05(std::string deviceId);

    ErrorCodes_t getTemperatureControllerRange(int32_t &minTemperature, int32_t &maxTemperature) override;

protected:
    int32_t minControllerTemperature = -10;
    int32_t maxControllerTemperature = 60;
};

} // namespace vx4CommLib

#endif
