#include "devicelib/messagedispatcher.h"

#include "devicelib/ftdieeprom.h"
#include "devicelib/spichannel.h"

#include <algorithm>

namespace vx4CommLib {

MessageDispatcher::MessageDispatcher(std::string deviceId) : deviceId(std::move(deviceId)) {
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

std::vector<const CommandCoder *> MessageDispatcher::getCoders() const {
    std::vector<const CommandCoder *> coders;
    coders.reserve(ownedCoders.size());
    for (const auto &coder : ownedCoders) {
        coders.push_back(coder.get());
    }
    return coders;
}

// ---- Helpers for the device constructors ------------------------------------

void MessageDispatcher::selectDefaultCurrentRanges() {
    selectedCurrentRangesIdx = defaultCurrentRangesIdx;
    selectedCurrentRanges.resize(selectedCurrentRangesIdx.size());
    currentResolutions.resize(selectedCurrentRangesIdx.size());
    for (size_t channel = 0; channel < selectedCurrentRangesIdx.size(); channel++) {
        const uint16_t idx = selectedCurrentRangesIdx[channel];
        if (idx < currentRangesArray.size()) {
            selectedCurrentRanges[channel] = currentRangesArray[idx];
            currentResolutions[channel] = currentRangesArray[idx].step;
        }
    }
}

void MessageDispatcher::selectDefaultVoltageRange() {
    selectedVoltageRangeIdx = defaultVoltageRangeIdx;
    if (selectedVoltageRangeIdx < voltageRangesArray.size()) {
        selectedVoltageRange = voltageRangesArray[selectedVoltageRangeIdx];
        voltageResolution = voltageRangeDivider * selectedVoltageRange.step;
    }
}

void MessageDispatcher::selectDefaultVoltageReferenceRange() {
    selectedVoltageReferenceRangeIdx = defaultVoltageReferenceRangeIdx;
    if (selectedVoltageReferenceRangeIdx < voltageReferenceRangesArray.size()) {
        selectedVoltageReferenceRange = voltageReferenceRangesArray[selectedVoltageReferenceRangeIdx];
    }
}

void MessageDispatcher::selectDefaultGpRanges() {
    selectedGpRangesIdx = defaultGpRangesIdx;
    selectedGpRanges.resize(selectedGpRangesIdx.size());
    gpResolutions.resize(selectedGpRangesIdx.size());
    gpOffsets.resize(selectedGpRangesIdx.size());
    for (size_t channel = 0; channel < selectedGpRangesIdx.size() && channel < gpRangesArray.size(); channel++) {
        const uint16_t idx = selectedGpRangesIdx[channel];
        if (idx < gpRangesArray[channel].size()) {
            selectedGpRanges[channel] = gpRangesArray[channel][idx];
            gpResolutions[channel] = selectedGpRanges[channel].step;
            gpOffsets[channel] = selectedGpRanges[channel].min;
        }
    }
}

void MessageDispatcher::selectDefaultSamplingRate() {
    selectedSamplingRateIdx = defaultSamplingRateIdx;
    if (selectedSamplingRateIdx < realSamplingRatesArray.size()) {
        samplingRate = realSamplingRatesArray[selectedSamplingRateIdx];
        effectiveSamplingRate = samplingRate;
        effectiveSamplingRate.value *= oversamplingRatio;
    }
    if (selectedSamplingRateIdx < integrationStepArray.size()) {
        integrationStep = integrationStepArray[selectedSamplingRateIdx];
        integrationStep.value /= std::max<uint16_t>(oversamplingRatio, 1);
    }
}

void MessageDispatcher::copyProtocolDefaultsToValues() {
    for (int kind = 0; kind < protocolParameterKindsNum; kind++) {
        ProtocolParameterPool_t pool = protocolParameterPool(static_cast<ProtocolParameterKind_t>(kind));
        *pool.values = *pool.defaults;
    }
}

void MessageDispatcher::initializeTxMessage(const std::vector<uint8_t> &templateBytes) {
    txMessage.assign(txDataBytes, 0);
    if (txMessage.empty()) {
        return;
    }
    txMessage[0] = txSyncByte;
    const size_t count = std::min(templateBytes.size(), txMessage.size() - 1);
    std::copy_n(templateBytes.begin(), count, txMessage.begin() + 1);
}

ProtocolParameterPool_t MessageDispatcher::protocolParameterPool(ProtocolParameterKind_t kind) {
    switch (kind) {
    case ProtocolTimes:
        return {&protocolTimesNum,   &protocolTimesNames,   &protocolTimeRanges,
                &protocolTimeCoders, &protocolTimeDefaults, &protocolTimeValues};
    case ProtocolSlopes:
        return {&protocolSlopesNum,   &protocolSlopesNames,   &protocolSlopeRanges,
                &protocolSlopeCoders, &protocolSlopeDefaults, &protocolSlopeValues};
    case ProtocolFrequencies:
        return {&protocolFrequenciesNum,  &protocolFrequenciesNames,  &protocolFrequencyRanges,
                &protocolFrequencyCoders, &protocolFrequencyDefaults, &protocolFrequencyValues};
    case ProtocolAdimensionals:
        return {&protocolAdimensionalsNum,   &protocolAdimensionalsNames,   &protocolAdimensionalRanges,
                &protocolAdimensionalCoders, &protocolAdimensionalDefaults, &protocolAdimensionalValues};
    case ProtocolVoltages:
    default:
        return {&protocolVoltagesNum,   &protocolVoltagesNames,   &protocolVoltageRanges,
                &protocolVoltageCoders, &protocolVoltageDefaults, &protocolVoltageValues};
    }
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

} // namespace vx4CommLib
