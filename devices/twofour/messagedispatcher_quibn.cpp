/*
 * Defines the four-channel Quibn boards on top of the shared Quib tables: buildQuib fills in
 * ranges, rates, protocols and command fields, and the constructors then add what these boards
 * have beyond them. The overridden operations hand the finished object to shared helpers, so their
 * results follow from the members set during construction.
 */
#include "devices/twofour/messagedispatcher_quibn.h"

#include "devices/common/protocolchecks.h"
#include "devices/common/sharedoverrides.h"
#include "devices/twofour/twofourlayout.h"

namespace vx4CommLib {

MessageDispatcher_Quibn_V01::MessageDispatcher_Quibn_V01(std::string deviceId)
    : MessageDispatcher(std::move(deviceId)) {
    twofour::buildQuib(*this, channelBFraming(false, 4, 0, 51, 8));
    DefinitionBuilder b(*this);
    // One count of the offset reading is about 0.098 mV, so 1023 counts make 100 mV.
    voltageOffsetLsb = millivolts(100.0 / 1023.0);
    digitalOffsetCompensationResetImplemented = true;
    temperatureControllerImplemented = true;
    // Byte 5 bit 4 lies between the four channel-on bits and the insertion pulse bit, so the
    // switch disturbs neither.
    b.addDeviceSwitch("Trigger selection", b.boolField<BoolArrayCoder>(5, 4, 1));
}

ErrorCodes_t MessageDispatcher_Quibn_V01::getTemperatureControllerRange(int32_t &minTemperature,
                                                                        int32_t &maxTemperature) {
    return reportTemperatureControllerRange(minControllerTemperature, maxControllerTemperature, minTemperature,
                                            maxTemperature);
}

ErrorCodes_t MessageDispatcher_Quibn_V01::getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) {
    return voltageOffsetsFromRegisters(infoRegistersSnapshot(), *this, voltageOffsets);
}

void MessageDispatcher_Quibn_V01::initializeDevice() {
    initializeMultiChannelDevice(*this);
}

bool MessageDispatcher_Quibn_V01::checkProtocolValidity(std::string &message) {
    return checkStandardProtocol(*this, voltageLimits500, message);
}

// The window follows the selected rate and channel 0's range, which can stand for all four
// channels because they share one range field.
void MessageDispatcher_Quibn_V01::setupRawDataFilter() {
    configureRawDataFilter(fourChannelDenoiserWindow(*this));
}

MessageDispatcher_Quibn_FWV01::MessageDispatcher_Quibn_FWV01(std::string deviceId)
    : MessageDispatcher_Quibn_V01(std::move(deviceId)) {
    digitalOffsetCompensationAutostopImplemented = true;
    digitalOffsetCompensationAutostopCoder = DefinitionBuilder(*this).boolField<BoolArrayCoder>(6, 5, 1);
}

} // namespace vx4CommLib
