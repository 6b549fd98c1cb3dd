/*
 * Defines two four-channel boards on the tables of buildQuib, which both constructors call with
 * their own framing. The newer board adds measured voltage offsets read from the info registers;
 * the legacy one derives from the legacy dispatcher and sets the raw code of 0 V instead.
 * Initialization, protocol limits of 500 mV and the denoiser window come from the same helpers for
 * both.
 */
#include "devices/twofour/messagedispatcher_quibe.h"

#include "devices/common/protocolchecks.h"
#include "devices/common/sharedoverrides.h"
#include "devices/twofour/twofourlayout.h"

namespace vx4CommLib {

MessageDispatcher_Quibe_V01::MessageDispatcher_Quibe_V01(std::string deviceId)
    : MessageDispatcher(std::move(deviceId)) {
    // The final 8 is the info register count, two per channel for the measured offsets; the legacy
    // board below asks for 1.
    twofour::buildQuib(*this, channelBFraming(false, 4, 0, 51, 8));
    voltageOffsetLsb = millivolts(100.0 / 1023.0);
}

ErrorCodes_t MessageDispatcher_Quibe_V01::getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) {
    return voltageOffsetsFromRegisters(infoRegistersSnapshot(), *this, voltageOffsets);
}

void MessageDispatcher_Quibe_V01::initializeDevice() {
    initializeMultiChannelDevice(*this);
}

bool MessageDispatcher_Quibe_V01::checkProtocolValidity(std::string &message) {
    return checkStandardProtocol(*this, voltageLimits500, message);
}

void MessageDispatcher_Quibe_V01::setupRawDataFilter() {
    configureRawDataFilter(fourChannelDenoiserWindow(*this));
}

MessageDispatcher_Quibe_Kt03c_LegacyVexa3_V05::MessageDispatcher_Quibe_Kt03c_LegacyVexa3_V05(std::string deviceId)
    : MessageDispatcherLegacyVexa3(std::move(deviceId)) {
    twofour::buildQuib(*this, channelBFraming(true, 4, 0, 51, 1));
    legacyVoltageZeroCode = 0x2000;
}

void MessageDispatcher_Quibe_Kt03c_LegacyVexa3_V05::initializeDevice() {
    initializeMultiChannelDevice(*this);
}

bool MessageDispatcher_Quibe_Kt03c_LegacyVexa3_V05::checkProtocolValidity(std::string &message) {
    return checkStandardProtocol(*this, voltageLimits500, message);
}

void MessageDispatcher_Quibe_Kt03c_LegacyVexa3_V05::setupRawDataFilter() {
    configureRawDataFilter(fourChannelDenoiserWindow(*this));
}

} // namespace vx4CommLib
