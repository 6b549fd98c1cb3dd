#ifndef VX4_DEVICES_TWOFOUR_MESSAGEDISPATCHER_RORIZA01D_H
#define VX4_DEVICES_TWOFOUR_MESSAGEDISPATCHER_RORIZA01D_H

#include "devicelib/messagedispatcher.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx4CommLib {

// Four-channel amplifier of the Quib family with its own 56-byte command:
// voltages in 13-bit two's complement of 0.125 mV, eight rates, three
// stimulus filter options, the "Trigger selection" switch and the partner's
// temperature controller.
class MessageDispatcher_Roriza01d_V01 : public MessageDispatcher {
public:
    explicit MessageDispatcher_Roriza01d_V01(std::string deviceId);
    ~MessageDispatcher_Roriza01d_V01() override = default;

    ErrorCodes_t getTemperatureControllerRange(int32_t &minTemperature, int32_t &maxTemperature) override;
    ErrorCodes_t getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) override;
    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;

protected:
    int32_t minControllerTemperature = -10;
    int32_t maxControllerTemperature = 60;
};

// The board with a single ±5 nA current range.
class MessageDispatcher_Roriza01d_V02 : public MessageDispatcher_Roriza01d_V01 {
public:
    explicit MessageDispatcher_Roriza01d_V02(std::string deviceId);
};

} // namespace vx4CommLib

#endif
