#include "devices/twofour/messagedispatcher_quibe.h"

#include "devices/twofour/twofourbuilder.h"

namespace vx4CommLib {

using namespace twofour;
using B = TwoFourBuilder;

MessageDispatcher_Quibe_V01::MessageDispatcher_Quibe_V01(std::string deviceId)
    : MessageDispatcher(std::move(deviceId)) {
    B::buildQuib(*this, {false, 4, 0, 51, 8});
    voltageOffsetLsb = millivolts(100.0 / 1023.0);
}

ErrorCodes_t MessageDispatcher_Quibe_V01::getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) {
    return B::voltageOffsetsFromRegisters(*this, voltageOffsets);
}

void MessageDispatcher_Quibe_V01::initializeDevice() {
    B::initializeMultiChannel(*this);
}

bool MessageDispatcher_Quibe_V01::checkProtocolValidity(std::string &message) {
    return checkStandardProtocol(B::stagedProtocol(*this), voltageLimits500, message);
}

void MessageDispatcher_Quibe_V01::setupRawDataFilter() {
    B::setupFourChannelDenoiser(*this);
}

MessageDispatcher_Quibe_Kt03c_LegacyVexa3_V05::MessageDispatcher_Quibe_Kt03c_LegacyVexa3_V05(std::string deviceId)
    : MessageDispatcherLegacyVexa3(std::move(deviceId)) {
    B::buildQuib(*this, {true, 4, 0, 51, 1});
    legacyVoltageZeroCode = 0x2000;
}

void MessageDispatcher_Quibe_Kt03c_LegacyVexa3_V05::initializeDevice() {
    B::initializeMultiChannel(*this);
}

bool MessageDispatcher_Quibe_Kt03c_LegacyVexa3_V05::checkProtocolValidity(std::string &message) {
    return checkStandardProtocol(B::stagedProtocol(*this), voltageLimits500, message);
}

void MessageDispatcher_Quibe_Kt03c_LegacyVexa3_V05::setupRawDataFilter() {
    B::setupFourChannelDenoiser(*this);
}

} // namespace vx4CommLib
