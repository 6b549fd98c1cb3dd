/*
 * Builds three fast-pulses boards from one function, buildSarpFastPulses, with a FastPulsesBoard_t
 * value choosing the sheet. V01 derives from V02 and inherits its overrides, while the legacy
 * board has another base class and repeats the ones it needs. A change to V02's initial settings,
 * protocol check or denoiser must therefore be made in the legacy class as well if the boards are
 * to stay alike.
 */
#include "devices/sixteen/messagedispatcher_sarpfastpulses.h"

#include "devices/common/protocolchecks.h"
#include "devices/common/sharedoverrides.h"
#include "devices/sixteen/sarpnlayout.h"

namespace vx4CommLib {

using namespace sixteen;

MessageDispatcher_SarpFastPulses_V02::MessageDispatcher_SarpFastPulses_V02(std::string deviceId)
    : MessageDispatcher_SarpFastPulses_V02(std::move(deviceId), FastPulsesBoard_t::V02) {}

// Takes the board as an argument so that buildSarpFastPulses runs once per object, with the right
// sheet. If V01 went through the public constructor, V02's sheet would be laid down first and
// anything V01's sheet does not set would remain from it.
MessageDispatcher_SarpFastPulses_V02::MessageDispatcher_SarpFastPulses_V02(std::string deviceId,
                                                                           FastPulsesBoard_t board)
    : MessageDispatcher(std::move(deviceId)) {
    buildSarpFastPulses(*this, board);
}

ErrorCodes_t MessageDispatcher_SarpFastPulses_V02::getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) {
    return voltageOffsetsFromRegisters(infoRegistersSnapshot(), *this, voltageOffsets);
}

void MessageDispatcher_SarpFastPulses_V02::initializeDevice() {
    initializeMultiChannelDevice(*this);
}

bool MessageDispatcher_SarpFastPulses_V02::checkProtocolValidity(std::string &message) {
    return checkStandardProtocol(*this, voltageLimits500, message);
}

void MessageDispatcher_SarpFastPulses_V02::setupRawDataFilter() {
    configureRawDataFilter(fourChannelDenoiserWindow(*this));
}

MessageDispatcher_SarpFastPulses_V01::MessageDispatcher_SarpFastPulses_V01(std::string deviceId)
    : MessageDispatcher_SarpFastPulses_V02(std::move(deviceId), FastPulsesBoard_t::V01) {}

MessageDispatcher_SarpFastPulses_LegacyVexa3_V03::MessageDispatcher_SarpFastPulses_LegacyVexa3_V03(std::string deviceId)
    : MessageDispatcherLegacyVexa3(std::move(deviceId)) {
    buildSarpFastPulses(*this, FastPulsesBoard_t::LegacyV03);
}

void MessageDispatcher_SarpFastPulses_LegacyVexa3_V03::initializeDevice() {
    initializeMultiChannelDevice(*this);
}

bool MessageDispatcher_SarpFastPulses_LegacyVexa3_V03::checkProtocolValidity(std::string &message) {
    return checkStandardProtocol(*this, voltageLimits500, message);
}

void MessageDispatcher_SarpFastPulses_LegacyVexa3_V03::setupRawDataFilter() {
    configureRawDataFilter(fourChannelDenoiserWindow(*this));
}

} // namespace vx4CommLib
