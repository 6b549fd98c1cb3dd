/*
 * Builds device definitions as plain values and runs a dispatcher on them. layoutDefinition makes
 * the base with its channel counts and framing, the set functions then fill its tables from the
 * range builders, and the finished value moves into a DefinedDevice, which hands it to the
 * protocol check on request.
 */
#include "tests/support/defineddevice.h"

#include <utility>

namespace vx4test {

namespace {

constexpr int micro = 3, milli = 4, kilo = noPrefixIndex + 1;

} // namespace

DefinedDevice::DefinedDevice(DeviceDefinition_t definition, ProtocolCheck_t protocolCheck)
    : MessageDispatcher(std::move(definition)), protocolCheck(std::move(protocolCheck)) {}

bool DefinedDevice::checkProtocolValidity(std::string &message) {
    // An empty std::function tests false; calling it would throw std::bad_function_call.
    if (protocolCheck) {
        return protocolCheck(definition(), message);
    }
    message = "Valid protocol";
    return true;
}

DeviceDefinition_t layoutDefinition(std::string deviceId, uint16_t currentChannels, uint16_t gpChannels, bool legacy) {
    DeviceDefinition_t d(std::move(deviceId));
    d.rxChannel = 'B';
    d.txChannel = 'B';
    d.rxSyncWord = legacy ? 0xFFFF0000 : 0x7FFF8000;
    d.legacyFrame = legacy;
    d.txSyncByte = 0x80;
    d.packetSamplesNum = 16;
    d.voltageChannelsNum = 1;
    d.currentChannelsNum = currentChannels;
    d.gpChannelsNum = gpChannels;
    d.oversamplingRatiosArray = {1};
    // Comes last because the framing is derived from the fields set above.
    d.deriveFraming();
    return d;
}

RangedMeasurement_t currentRange(double fullScale, int prefix) {
    // Code 32767 lands exactly on fullScale: for 200 the step is 200 / 32767, about 0.0061.
    return {-fullScale, fullScale, fullScale / 32767.0, prefix, "A"};
}

RangedMeasurement_t millivoltRange(double fullScale) {
    // Here code -32768 is exactly -fullScale, and 32767 stays one step below +fullScale.
    return {-fullScale, fullScale, fullScale / 32768.0, milli, "V"};
}

RangedMeasurement_t gpRange(double min, double max) {
    // From 0 to 10 V a step is about 0.153 mV, so the top code 65535 reads one step short of max.
    return {min, max, (max - min) / 65536.0, noPrefixIndex, "V"};
}

void setCurrentRanges(DeviceDefinition_t &definition, std::vector<RangedMeasurement_t> ranges,
                      std::vector<uint16_t> defaultIdx) {
    // The count is read before the move empties the parameter.
    definition.currentRangesNum = static_cast<uint32_t>(ranges.size());
    definition.currentRangesArray = std::move(ranges);
    definition.defaultCurrentRangesIdx = std::move(defaultIdx);
    definition.selectDefaultCurrentRanges();
}

void setVoltageRanges(DeviceDefinition_t &definition, std::vector<RangedMeasurement_t> ranges, uint16_t defaultIdx) {
    definition.voltageRangesNum = static_cast<uint32_t>(ranges.size());
    definition.voltageRangesArray = std::move(ranges);
    definition.defaultVoltageRangeIdx = defaultIdx;
    definition.selectDefaultVoltageRange();
}

void setGpRanges(DeviceDefinition_t &definition, std::vector<std::vector<RangedMeasurement_t>> ranges,
                 std::vector<uint16_t> defaultIdx) {
    // Cleared first, so that a second call replaces the counts instead of appending to them.
    definition.gpRangesNum.clear();
    for (const auto &channelRanges : ranges) {
        definition.gpRangesNum.push_back(static_cast<uint32_t>(channelRanges.size()));
    }
    definition.gpRangesArray = std::move(ranges);
    definition.defaultGpRangesIdx = std::move(defaultIdx);
    definition.selectDefaultGpRanges();
}

void setSamplingRates(DeviceDefinition_t &definition, const std::vector<double> &ratesKHz, uint16_t defaultIdx) {
    definition.samplingRatesNum = static_cast<uint32_t>(ratesKHz.size());
    definition.samplingRatesArray.clear();
    definition.integrationStepArray.clear();
    for (double rate : ratesKHz) {
        definition.samplingRatesArray.emplace_back(rate, kilo, "Hz");
        // The inverse of kHz is ms, hence the 1000 for µs: 50 kHz gives 20 µs. A rate must not be
        // zero.
        definition.integrationStepArray.emplace_back(1000.0 / rate, micro, "s");
    }
    definition.realSamplingRatesArray = definition.samplingRatesArray;
    definition.defaultSamplingRateIdx = defaultIdx;
    definition.selectDefaultSamplingRate();
}

void setOversamplingRatios(DeviceDefinition_t &definition, std::vector<uint16_t> ratios) {
    // Unlike the other setters, this one selects no default.
    definition.oversamplingImplemented = ratios.size() > 1;
    definition.oversamplingRatiosNum = static_cast<uint32_t>(ratios.size());
    definition.oversamplingRatiosArray = std::move(ratios);
}

} // namespace vx4test
