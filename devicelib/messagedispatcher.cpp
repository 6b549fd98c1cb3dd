#include "devicelib/messagedispatcher.h"

#include "devicelib/ftdieeprom.h"
#include "devicelib/spichannel.h"

#include <algorithm>

namespace vx4CommLib {

MessageDispatcher::MessageDispatcher(std::string deviceId)
    : MessageDispatcher(DeviceDefinition_t(std::move(deviceId))) {}

MessageDispatcher::MessageDispatcher(DeviceDefinition_t definition) : DeviceDefinition_t(std::move(definition)) {
    digitalFilterCutoff = digitalFilterDefaultCutoff;
    for (int kind = 0; kind < protocolParameterKindsNum; kind++) {
        ProtocolParameterPool_t pool = protocolParameterPool(static_cast<ProtocolParameterKind_t>(kind));
        pool.names->resize(*pool.num);
        pool.ranges->resize(*pool.num);
        pool.coders->resize(*pool.num);
        pool.defaults->resize(*pool.num);
        pool.values->resize(*pool.num);
    }
}

MessageDispatcher::~MessageDispatcher() {
    // The library disconnects before deleting; this only keeps a forgotten
    // connection from leaving threads and handles behind. The device class's
    // own members are gone by now, so a running connection must have been
    // ended before (disconnect) for its parser to be safe.
    releaseConnection();
}

// ---- Base answers of the virtual operations ------------------------------------

ErrorCodes_t MessageDispatcher::resetWasherError() {
    return ErrorFeatureNotImplemented;
}

ErrorCodes_t MessageDispatcher::setWasherPresetSpeeds(std::vector<int8_t> speedValues) {
    // The speeds are taken by value and released here.
    std::vector<int8_t>().swap(speedValues);
    return ErrorFeatureNotImplemented;
}

ErrorCodes_t MessageDispatcher::startWasher(uint16_t) {
    return ErrorFeatureNotImplemented;
}

ErrorCodes_t MessageDispatcher::updateWasherStatus() {
    return ErrorFeatureNotImplemented;
}

ErrorCodes_t MessageDispatcher::updateWasherPresetSpeeds() {
    return ErrorFeatureNotImplemented;
}

ErrorCodes_t MessageDispatcher::getVoltageReferenceRanges(std::vector<RangedMeasurement_t> &ranges,
                                                          uint16_t &defaultIdx) {
    if (!voltageReferenceImplemented) {
        return ErrorFeatureNotImplemented;
    }
    ranges = voltageReferenceRangesArray;
    defaultIdx = defaultVoltageReferenceRangeIdx;
    return Success;
}

ErrorCodes_t MessageDispatcher::getTemperatureControllerRange(int32_t &, int32_t &) {
    return ErrorFeatureNotImplemented;
}

ErrorCodes_t MessageDispatcher::getWasherSpeedRange(RangedMeasurement_t &) {
    return ErrorFeatureNotImplemented;
}

ErrorCodes_t MessageDispatcher::getWasherStatus(int &, int &) {
    return ErrorFeatureNotImplemented;
}

ErrorCodes_t MessageDispatcher::getWasherPresetSpeeds(std::vector<int8_t> &) {
    return ErrorFeatureNotImplemented;
}

ErrorCodes_t MessageDispatcher::getVoltageOffsets(std::vector<Measurement_t> &) {
    return ErrorFeatureNotImplemented;
}

ErrorCodes_t MessageDispatcher::getDeviceTemperatures(std::vector<Measurement_t> &) {
    return ErrorFeatureNotImplemented;
}

void MessageDispatcher::updateDerivedProtocolParameters() {}

void MessageDispatcher::buildVoltageReferenceCoders(int16_t) {}

} // namespace vx4CommLib
