/*
 * Derives the dependent parts of a device definition from tables and defaults already filled in:
 * packet sizes, selected ranges and rate with their conversion steps, applied protocol values and
 * the initial command message. Results are stored in the definition and do not follow later
 * changes, so channel counts, dividers and the oversampling ratio must be set before the method
 * that reads them. A default index beyond its table is still stored as the selection, but no table
 * entry is copied for it.
 */
#include "devicelib/devicedefinition.h"

#include <algorithm>

namespace vx4CommLib {

PacketFraming_t packetFraming(uint16_t voltageChannelsNum, uint16_t currentChannelsNum, uint16_t gpChannelsNum,
                              uint32_t packetSamplesNum, bool legacyFrame) {
    constexpr uint32_t syncWordBytes = 4;
    constexpr uint32_t infoPairBytes = 2;
    const auto total = static_cast<uint16_t>(voltageChannelsNum + currentChannelsNum + gpChannelsNum);
    PacketFraming_t framing{};
    framing.totalChannelsNum = total;
    // Two channels with 16 samples give 4 + 2 + 2 * 16 * 2 = 70 bytes, or 68 for the legacy frame.
    framing.rxPacketBytes = syncWordBytes + (legacyFrame ? 0 : infoPairBytes) + 2 * packetSamplesNum * total;
    // Only whole rows count: 2 channels give 2097152 rows, and zero channels give 0 instead of a
    // division by zero.
    framing.maxOutputPacketsNum = total > 0 ? outputBufferValuesNum / total : 0;
    return framing;
}

void DeviceDefinition_t::deriveFraming() {
    const PacketFraming_t framing =
        packetFraming(voltageChannelsNum, currentChannelsNum, gpChannelsNum, packetSamplesNum, legacyFrame);
    totalChannelsNum = framing.totalChannelsNum;
    rxPacketBytes = framing.rxPacketBytes;
    maxOutputPacketsNum = framing.maxOutputPacketsNum;
}

std::vector<const CommandCoder *> DeviceDefinition_t::getCoders() const {
    std::vector<const CommandCoder *> coders;
    coders.reserve(ownedCoders.size());
    for (const auto &coder : ownedCoders) {
        coders.push_back(coder.get());
    }
    return coders;
}

void DeviceDefinition_t::selectDefaultCurrentRanges() {
    selectedCurrentRangesIdx = defaultCurrentRangesIdx;
    selectedCurrentRanges.resize(selectedCurrentRangesIdx.size());
    currentResolutions.resize(selectedCurrentRangesIdx.size());
    for (size_t channel = 0; channel < selectedCurrentRangesIdx.size(); channel++) {
        const uint16_t idx = selectedCurrentRangesIdx[channel];
        // A channel whose index is beyond the table still gets its slots; newly added ones hold a
        // zero resolution.
        if (idx < currentRangesArray.size()) {
            selectedCurrentRanges[channel] = currentRangesArray[idx];
            currentResolutions[channel] = currentRangesArray[idx].step;
        }
    }
}

void DeviceDefinition_t::selectDefaultVoltageRange() {
    selectedVoltageRangeIdx = defaultVoltageRangeIdx;
    if (selectedVoltageRangeIdx < voltageRangesArray.size()) {
        selectedVoltageRange = voltageRangesArray[selectedVoltageRangeIdx];
        // A step of 0.5 with a divider of 2 gives 1.0.
        voltageResolution = voltageRangeDivider * selectedVoltageRange.step;
    }
}

void DeviceDefinition_t::selectDefaultVoltageReferenceRange() {
    selectedVoltageReferenceRangeIdx = defaultVoltageReferenceRangeIdx;
    if (selectedVoltageReferenceRangeIdx < voltageReferenceRangesArray.size()) {
        selectedVoltageReferenceRange = voltageReferenceRangesArray[selectedVoltageReferenceRangeIdx];
    }
}

void DeviceDefinition_t::selectDefaultGpRanges() {
    selectedGpRangesIdx = defaultGpRangesIdx;
    selectedGpRanges.resize(selectedGpRangesIdx.size());
    gpResolutions.resize(selectedGpRangesIdx.size());
    gpOffsets.resize(selectedGpRangesIdx.size());
    // Tables are per channel here, so the loop also stops at the last channel that has one; the
    // range minimum becomes the offset.
    for (size_t channel = 0; channel < selectedGpRangesIdx.size() && channel < gpRangesArray.size(); channel++) {
        const uint16_t idx = selectedGpRangesIdx[channel];
        if (idx < gpRangesArray[channel].size()) {
            selectedGpRanges[channel] = gpRangesArray[channel][idx];
            gpResolutions[channel] = selectedGpRanges[channel].step;
            gpOffsets[channel] = selectedGpRanges[channel].min;
        }
    }
}

void DeviceDefinition_t::selectDefaultSamplingRate() {
    selectedSamplingRateIdx = defaultSamplingRateIdx;
    if (selectedSamplingRateIdx < realSamplingRatesArray.size()) {
        samplingRate = realSamplingRatesArray[selectedSamplingRateIdx];
        effectiveSamplingRate = samplingRate;
        // Ratio 4 turns a rate of 10 into 40 here, and an integration step of 100 into 25 below.
        effectiveSamplingRate.value *= oversamplingRatio;
    }
    if (selectedSamplingRateIdx < integrationStepArray.size()) {
        integrationStep = integrationStepArray[selectedSamplingRateIdx];
        // A ratio of 0 counts as 1, avoiding a division by zero.
        integrationStep.value /= std::max<uint16_t>(oversamplingRatio, 1);
    }
}

void DeviceDefinition_t::copyProtocolDefaultsToValues() {
    // The cast relies on the enumerators running from 0 without gaps; a new kind needs the count
    // raised and its own case in protocolParameterPool, or it would resolve to the voltages.
    for (int kind = 0; kind < protocolParameterKindsNum; kind++) {
        ProtocolParameterPool_t pool = protocolParameterPool(static_cast<ProtocolParameterKind_t>(kind));
        *pool.values = *pool.defaults;
    }
}

void DeviceDefinition_t::initializeTxMessage(const std::vector<uint8_t> &templateBytes) {
    txMessage.assign(txDataBytes, 0);
    // Must precede the write to element 0 and the size() - 1 below, which would wrap on an empty
    // message.
    if (txMessage.empty()) {
        return;
    }
    txMessage[0] = txSyncByte;
    // A 4-byte message takes at most 3 template bytes; the rest are dropped.
    const size_t count = std::min(templateBytes.size(), txMessage.size() - 1);
    std::copy_n(templateBytes.begin(), count, txMessage.begin() + 1);
}

// Defaults and values have the same type, so swapping them in an initializer would compile
// unnoticed.
ProtocolParameterPool_t DeviceDefinition_t::protocolParameterPool(ProtocolParameterKind_t kind) {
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

ConstProtocolParameterPool_t DeviceDefinition_t::protocolParameterPool(ProtocolParameterKind_t kind) const {
    // The cast reuses the switch above; that overload only takes addresses, and the returned
    // pointers are const again.
    const ProtocolParameterPool_t pool = const_cast<DeviceDefinition_t *>(this)->protocolParameterPool(kind);
    return {pool.num, pool.names, pool.ranges, pool.coders, pool.defaults, pool.values};
}
} // namespace vx4CommLib
