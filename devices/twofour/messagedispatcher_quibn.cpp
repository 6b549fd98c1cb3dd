#include "devices/twofour/messagedispatcher_quibn.h"

#include "devices/twofour/twofourbuilder.h"

namespace vx4CommLib {

using namespace twofour;
using B = TwoFourBuilder;

MessageDispatcher_Quibn_V01::MessageDispatcher_Quibn_V01(std::string deviceId)
    : MessageDispatcher(std::move(deviceId)) {
    B::buildQuib(*this, {false, 4, 0, 51, 8});
    voltageOffsetLsb = millivolts(100.0 / 1023.0);
    digitalOffsetCompensationResetImplemented = true;
    temperatureControllerImplemented = true;
    B::addDeviceSwitch(*this, "Trigger selection", B::boolField<BoolArrayCoder>(*this, 5, 4, 1));
}

ErrorCodes_t MessageDispatcher_Quibn_V01::getTemperatureControllerRange(int32_t &minTemperature,
                                                                        int32_t &maxTemperature) {
    return reportTemperatureControllerRange(minControllerTemperature, maxControllerTemperature, minTemperature,
                                            maxTemperature);
}

ErrorCodes_t MessageDispatcher_Quibn_V01::getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) {
    return B::voltageOffsetsFromRegisters(*this, voltageOffsets);
}

void MessageDispatcher_Quibn_V01::initializeDevice() {
    B::initializeMultiChannel(*this);
}

bool MessageDispatcher_Quibn_V01::checkProtocolValidity(std::string &message) {
    return checkStandardProtocol(B::stagedProtocol(*this), voltageLimits500, message);
}

void MessageDispatcher_Quibn_V01::setupRawDataFilter() {
    B::setupFourChannelDenoiser(*this);
}

MessageDispatcher_Quibn_FWV01::MessageDispatcher_Quibn_FWV01(std::string deviceId)
    : MessageDispatcher_Quibn_V01(std::move(deviceId)) {
    digitalOffsetCompensationAutostopImplemented = true;
    digitalOffsetCompensationAutostopCoder = B::boolField<BoolArrayCoder>(*this, 6, 5, 1);
}

} // namespace vx4CommLib
