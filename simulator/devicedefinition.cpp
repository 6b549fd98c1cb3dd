/*
 * Turns the device library's definition of a device into the simulator's own table, a
 * DeviceLayout_t with values in base units. An identity is resolved to a dispatcher, the private
 * constructor copies its definition through readLayout() and readAccessories(), and consistent()
 * then decides whether the caller gets the object or nullptr. The layout holds plain pointers to
 * coders that belong to the dispatcher, so a layout or a coder taken from it must not outlive its
 * DeviceDefinition. Voltage-reference coders have to exist before the layout is read, because the
 * lists are copied once and not refreshed.
 */
#include "simulator/devicedefinition.h"

#include "devicelib/devicetyperegistry.h"
#include "devicelib/measurement.h"
#include "devicelib/messagedispatcher.h"

#include <algorithm>
#include <cmath>

namespace vx4sim {

using vx4CommLib::MessageDispatcher;

namespace {

constexpr uint32_t syncBytes = 4;
constexpr uint32_t infoPairBytes = 2;

// The limits and the step share the range's one prefix: 0 to 200 with step 0.1, one prefix below
// none, becomes 0 to 0.2 with step 0.0001.
SimRange_t baseRange(const vx4CommLib::RangedMeasurement_t &range) {
    return {toBaseUnit(range.min, range.prefix), toBaseUnit(range.max, range.prefix),
            toBaseUnit(range.step, range.prefix)};
}

std::vector<SimRange_t> baseRanges(const std::vector<vx4CommLib::RangedMeasurement_t> &ranges) {
    std::vector<SimRange_t> result;
    result.reserve(ranges.size());
    for (const auto &range : ranges) {
        result.push_back(baseRange(range));
    }
    return result;
}

// A vector of Coder * does not convert to a vector of const Coder *, so the pointers are copied
// one by one; the coders themselves stay with their owner.
template <class Coder> std::vector<const Coder *> constCoders(const std::vector<Coder *> &coders) {
    return std::vector<const Coder *>(coders.begin(), coders.end());
}

// A positive range whose 2^bits steps fill the field exactly, its largest
// value wrapping to code 0.
bool countsModuloField(const DoubleCoder &coder) {
    const double resolution = coder.getResolution();
    const uint8_t bits = coder.getBitsNum();
    // The negated comparisons also turn away NaN, which a plain "<= 0.0" would let through.
    if (!(resolution > 0.0) || !(coder.getMinValue() > 0.0) || bits == 0 || bits > 16) {
        return false;
    }
    const double fieldCodes = std::ldexp(1.0, bits);
    // Both ends count, hence the + 1: 25 to 100 in steps of 25 gives 75 / 25 + 1 = 4 steps, which
    // is 2^2 for a two-bit field.
    const double steps = (coder.getMaxValue() - coder.getMinValue()) / resolution + 1.0;
    // The step count alone is not enough: 0.5 to 3.5 in steps of 1 also has four values, but its
    // largest is only 3.5 steps from zero and does not reach code 4, the one that wraps to 0. The
    // 1e-9 absorbs rounding in the divisions.
    return std::fabs(steps - fieldCodes) < 1e-9 && coder.getMaxValue() / resolution >= fieldCodes - 1e-9;
}

// An empty list fails as well, so a caller that accepts it must first know that it has no channels
// of that kind.
bool usableRanges(const std::vector<SimRange_t> &ranges) {
    return !ranges.empty() && std::all_of(ranges.begin(), ranges.end(), [](const SimRange_t &range) {
        return std::isfinite(range.step) && range.step > 0.0 && std::isfinite(range.min) && std::isfinite(range.max);
    });
}

} // namespace

double toBaseUnit(double value, int prefix) {
    // The distance from "no prefix" is the power of 1000: one index above multiplies by 1000, one
    // below divides by 1000, and zero leaves the value as it is.
    const int d = prefix - vx4CommLib::noPrefixIndex;
    return d >= 0 ? value * vx4CommLib::powerOf1000(d) : value / vx4CommLib::powerOf1000(-d);
}

double perSecondFactor(const std::string &unit) {
    // The last slash counts, so only the final denominator is compared.
    const size_t slash = unit.rfind('/');
    if (slash == std::string::npos) {
        return 1.0;
    }
    const std::string denominator = unit.substr(slash + 1);
    // Each factor is the number of such units in one second: 2 V/ms becomes 2000 V/s, and 60 V/min
    // becomes 1 V/s. A denominator not listed here leaves the value unscaled.
    static const std::pair<const char *, double> seconds[] = {{"s", 1.0},  {"ms", 1e3},         {"us", 1e6},
                                                              {"ns", 1e9}, {"min", 1.0 / 60.0}, {"h", 1.0 / 3600.0}};
    for (const auto &[name, factor] : seconds) {
        if (denominator == name) {
            return factor;
        }
    }
    return 1.0;
}

std::unique_ptr<DeviceDefinition> DeviceDefinition::forIdentity(const vx4CommLib::DeviceTuple_t &tuple,
                                                                const std::string &deviceId, int16_t calibrationWord) {
    vx4CommLib::DeviceConstructor_t constructor;
    if (vx4CommLib::findDeviceConstructor(tuple, constructor) != vx4CommLib::Success) {
        return nullptr;
    }
    std::unique_ptr<MessageDispatcher> dispatcher(constructor(deviceId));
    if (dispatcher) {
        // Must come before fromDispatcher(), whose constructor call copies the list of reference
        // coders; coders built later would be missing from the layout.
        dispatcher->buildVoltageReferenceCoders(calibrationWord);
    }
    return fromDispatcher(std::move(dispatcher));
}

std::unique_ptr<DeviceDefinition> DeviceDefinition::fromDispatcher(std::unique_ptr<MessageDispatcher> dispatcher) {
    if (!dispatcher) {
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it. From here on the
    // definition owns the dispatcher, and a rejected one is destroyed together with it.
    std::unique_ptr<DeviceDefinition> definition(new DeviceDefinition(std::move(dispatcher)));
    if (!definition->consistent()) {
        return nullptr;
    }
    return definition;
}

DeviceDefinition::DeviceDefinition(std::unique_ptr<MessageDispatcher> dispatcher) : dispatcher_(std::move(dispatcher)) {
    readLayout();
}

// Defined here because the header only forward-declares MessageDispatcher, and destroying the
// unique_ptr needs the complete type.
DeviceDefinition::~DeviceDefinition() = default;

void DeviceDefinition::readLayout() {
    const vx4CommLib::DeviceDefinition_t &d = dispatcher_->definition();
    DeviceLayout_t &l = layout_;

    l.rxChannel = d.rxChannel;
    l.txChannel = d.txChannel;
    l.syncWord = d.rxSyncWord;
    l.legacyFrame = d.legacyFrame;
    l.legacyVoltageZero = d.legacyFrame ? d.legacyVoltageZeroCode : 0;
    l.txSyncByte = d.txSyncByte;
    l.txBytes = d.txDataBytes;
    l.initialMessage = d.txMessage;
    l.packetSamples = d.packetSamplesNum;
    l.voltageChannels = d.voltageChannelsNum;
    l.currentChannels = d.currentChannelsNum;
    l.gpChannels = d.gpChannelsNum;
    l.totalChannels = d.totalChannelsNum;
    l.packetBytes = d.rxPacketBytes;
    l.infoRegisters = d.infoRegistersNum;

    l.currentRanges = baseRanges(d.currentRangesArray);
    l.defaultCurrentRanges = d.defaultCurrentRangesIdx;
    // Forces exactly one default index per current channel: missing entries select range 0,
    // surplus ones are dropped.
    l.defaultCurrentRanges.resize(l.currentChannels, 0);
    l.currentRangeCoders = constCoders(d.currentRangeCoders);
    l.voltageRanges = baseRanges(d.voltageRangesArray);
    l.defaultVoltageRange = d.defaultVoltageRangeIdx;
    l.voltageRangeCoder = d.voltageRangeCoder;
    for (const auto &ranges : d.gpRangesArray) {
        l.gpRanges.push_back(baseRanges(ranges));
    }
    // A general-purpose channel without ranges gets an empty list here, which consistent() then
    // rejects.
    l.gpRanges.resize(l.gpChannels);
    l.defaultGpRanges = d.defaultGpRangesIdx;
    l.defaultGpRanges.resize(l.gpChannels, 0);
    l.gpRangeCoders = constCoders(d.gpRangeCoders);

    for (const auto &rate : d.realSamplingRatesArray) {
        l.samplingRates.push_back(toBaseUnit(rate.value, rate.prefix));
    }
    l.defaultSamplingRate = d.defaultSamplingRateIdx;
    l.samplingRateCoder = d.samplingRateCoder;
    l.oversamplingRatios = d.oversamplingRatiosArray;
    if (l.oversamplingRatios.empty()) {
        // A ratio of 1 stands for a device without oversampling; maxByteRate() dereferences the
        // largest element and needs at least one.
        l.oversamplingRatios = {1};
    }
    l.oversamplingRatioCoder = d.oversamplingRatioCoder;
    // A negative index means no such option. The coders and the choices are separate arrays, so
    // the index has to fit both before either is read.
    if (d.clockDividerOptionIdx >= 0 && static_cast<size_t>(d.clockDividerOptionIdx) < d.deviceOptionsCoders.size() &&
        static_cast<size_t>(d.clockDividerOptionIdx) < d.deviceOptionsChoices.size()) {
        l.clockDividerCoder = d.deviceOptionsCoders[d.clockDividerOptionIdx];
        l.clockDividerChoices = static_cast<uint16_t>(d.deviceOptionsChoices[d.clockDividerOptionIdx].size());
    }

    // The order must match ProtocolPool_t, since the same index picks the list here and the pool
    // in the entry.
    const std::vector<std::vector<uint16_t>> *lists[protocolPoolsNum] = {
        &d.protocolsAvailableVoltages, &d.protocolsAvailableTimes, &d.protocolsAvailableSlopes,
        &d.protocolsAvailableFrequencies, &d.protocolsAvailableAdimensionals};
    for (size_t p = 0; p < d.protocolsNames.size(); p++) {
        ProtocolEntry_t entry;
        entry.name = d.protocolsNames[p];
        for (size_t pool = 0; pool < protocolPoolsNum; pool++) {
            // A list shorter than the protocol names leaves that protocol without parameters from
            // this pool.
            if (p < lists[pool]->size()) {
                entry.parameters[pool] = (*lists[pool])[p];
            }
        }
        l.protocols.push_back(std::move(entry));
    }
    l.defaultProtocol = d.defaultProtocol;
    l.selectedProtocolCoder = d.selectedProtocolCoder;
    l.protocolStartCoder = d.protocolStartCoder;
    for (size_t pool = 0; pool < protocolPoolsNum; pool++) {
        // The cast relies on the library's parameter kinds being numbered like ProtocolPool_t.
        const vx4CommLib::ConstProtocolParameterPool_t source =
            d.protocolParameterPool(static_cast<vx4CommLib::ProtocolParameterKind_t>(pool));
        // The declared number is capped by the names present, and the coders, ranges and defaults
        // are each checked below, so a short array leaves the member at its default value.
        const size_t count = std::min<size_t>(*source.num, source.names->size());
        for (size_t i = 0; i < count; i++) {
            ProtocolParameter_t parameter;
            parameter.name = (*source.names)[i];
            if (i < source.coders->size()) {
                parameter.coder = (*source.coders)[i];
                parameter.countsModuloField = parameter.coder != nullptr && countsModuloField(*parameter.coder);
            }
            // A rate per time unit ("V/ms") becomes a rate per second.
            if (i < source.ranges->size()) {
                const vx4CommLib::RangedMeasurement_t &range = (*source.ranges)[i];
                // For a range in mV/ms the scale is 0.001 * 1000 = 1, so a field value of 5 means
                // 5 V/s.
                parameter.scale = toBaseUnit(1.0, range.prefix) * perSecondFactor(range.unit);
            }
            if (i < source.defaults->size()) {
                const vx4CommLib::Measurement_t &value = (*source.defaults)[i];
                // The default is converted with its own prefix and unit, which need not be those
                // of the range.
                parameter.defaultValue = toBaseUnit(value.value, value.prefix) * perSecondFactor(value.unit);
            }
            l.pools[pool].push_back(std::move(parameter));
        }
    }

    l.channelOnCoder = d.channelOnCoder;
    l.stimulusChannelCoder = d.stimulusChannelCoder;
    for (const BoolCoder *coder : {d.fpgaResetCoder, d.fpgaSyncResetCoder}) {
        if (coder != nullptr) {
            l.fpgaResetCoders.push_back(coder);
        }
    }
    l.frontEndResetCoder = d.frontEndResetCoder;

    if (d.voltageReferenceImplemented) {
        for (size_t r = 0; r < d.voltageReferenceCoders.size(); r++) {
            l.voltageReferenceCoders.push_back(d.voltageReferenceCoders[r]);
            // A coder without a matching range counts as unprefixed and gets a scale of 1.
            const int prefix = r < d.voltageReferenceRangesArray.size() ? d.voltageReferenceRangesArray[r].prefix
                                                                        : vx4CommLib::noPrefixIndex;
            l.voltageReferenceScales.push_back(toBaseUnit(1.0, prefix));
        }
        l.voltageReferenceRangeCoder = d.voltageReferenceRangeCoder;
        l.voltageReferenceNegated = d.invertedVoltageReference;
        // The index is kept below gpChannels because the per-channel lists are cut to that size.
        // With several matching names the last one wins.
        for (size_t g = 0; g < d.gpChannelsNames.size() && g < l.gpChannels; g++) {
            if (d.gpChannelsNames[g] == "Voltage reference") {
                l.referenceGpChannel = static_cast<int>(g);
            }
        }
    }
    // Only a device that reads the offsets back sends them.
    std::vector<vx4CommLib::Measurement_t> offsets(d.currentChannelsNum);
    // The call serves as a probe: only its status is used and the measured values are discarded.
    // Each channel takes two info registers, so four channels need at least eight.
    if (dispatcher_->getVoltageOffsets(offsets) == vx4CommLib::Success &&
        d.infoRegistersNum >= 2u * d.currentChannelsNum) {
        l.voltageOffsetCoders = constCoders(d.voltageOffsetCoders);
        l.voltageOffsetScale = toBaseUnit(1.0, d.voltageOffsetRange.prefix);
        l.voltageOffsetLsb = toBaseUnit(d.voltageOffsetLsb.value, d.voltageOffsetLsb.prefix);
    }
    // Word w occupies registers 2w and 2w + 1, so word 3 needs at least eight registers. Otherwise
    // temperatureWord stays at -1.
    if (d.deviceTemperatureWord >= 0 && 2u * d.deviceTemperatureWord + 1 < d.infoRegistersNum) {
        l.temperatureWord = d.deviceTemperatureWord;
        l.temperatureGain = d.deviceTemperatureGain;
        l.temperatureOffset = d.deviceTemperatureOffset;
    }
    readAccessories();
}

void DeviceDefinition::readAccessories() {
    const vx4CommLib::DeviceDefinition_t &d = dispatcher_->definition();
    DeviceLayout_t &l = layout_;
    // Five registers are required because the board answers in registers 0 to 4. If a condition
    // fails, the start coder stays null, which marks the washer as absent.
    if (d.washerImplemented && d.washerStartCoder != nullptr && d.infoRegistersNum >= 5) {
        l.washerResetErrorCoder = d.washerResetErrorCoder;
        l.washerSpeedsWriteCoder = d.washerSpeedsWriteCoder;
        l.washerStartCoder = d.washerStartCoder;
        l.washerPresetIndexCoder = d.washerPresetIndexCoder;
        l.washerPresetSpeedCoders = constCoders(d.washerPresetSpeedCoders);
    }
    if (d.cFastCompensationControl.implemented) {
        l.cFastCoders = constCoders(d.cFastCompensationCoders);
        l.cFastOnCoders = constCoders(d.cFastCompensationOnCoders);
        l.cFastScale = toBaseUnit(1.0, d.cFastCompensationControl.prefix);
    }
    if (d.fastPulsesImplemented || d.fastPulsesTrainsImplemented) {
        // The fast-pulses protocol follows every catalogue protocol in the 4-bit field.
        l.fastPulsesProtocol = 15;
        l.segmentVoltageCoders = constCoders(d.fastPulsesW1VoltageCoders);
        l.segmentDurationCoders = constCoders(d.fastPulsesW1DurationCoders);
        l.pulseVoltageCoders = constCoders(d.fastPulsesW2VoltageCoders);
        l.pulseWaitCoders = constCoders(d.fastPulsesW2WaitTimeCoders);
        l.pulseDurationCoders = constCoders(d.fastPulsesW2DurationCoders);
        l.pulseOffTimeCoders = constCoders(d.fastPulsesW2OffTimeCoders);
        l.pulseCountCoders = constCoders(d.fastPulsesW2PulsesNumCoders);
        l.segmentVoltageScale = toBaseUnit(1.0, d.fastPulsesW1VoltageRange.prefix);
        l.segmentDurationScale = toBaseUnit(1.0, d.fastPulsesW1DurationRange.prefix);
        l.pulseVoltageScale = toBaseUnit(1.0, d.fastPulsesW2VoltageRange.prefix);
        l.pulseWaitScale = toBaseUnit(1.0, d.fastPulsesW2WaitTimeRange.prefix);
        l.pulseDurationScale = toBaseUnit(1.0, d.fastPulsesW2DurationRange.prefix);
    }
}

bool DeviceDefinition::consistent() const {
    const DeviceLayout_t &l = layout_;
    // Legacy frames carry the sync word alone (4 bytes); the others add an info pair (6 bytes).
    const uint32_t header = l.legacyFrame ? syncBytes : syncBytes + infoPairBytes;
    // The packet size must follow exactly from the counts: 16 samples of two channels at two bytes
    // each make 64 bytes, so 70 with the info pair or 68 in a legacy frame. The initial message
    // must fill the transmit size exactly.
    const bool framing = l.rxChannel != '\0' && l.txChannel != '\0' && l.packetSamples > 0 && l.totalChannels > 0 &&
                         l.totalChannels == l.voltageChannels + l.currentChannels + l.gpChannels &&
                         l.packetBytes == header + 2u * l.packetSamples * l.totalChannels && l.infoRegisters > 0 &&
                         l.txBytes > 0 && l.initialMessage.size() == l.txBytes;
    // These checks also let maxByteRate() take the largest rate and ratio without testing for
    // empty lists.
    const bool rates =
        !l.samplingRates.empty() &&
        std::all_of(l.samplingRates.begin(), l.samplingRates.end(),
                    [](double rate) { return std::isfinite(rate) && rate > 0.0; }) &&
        std::all_of(l.oversamplingRatios.begin(), l.oversamplingRatios.end(), [](uint16_t r) { return r > 0; });
    // Current and voltage ranges matter only when such channels exist; gpRanges has one list per
    // channel, so it passes when there are none.
    const bool ranges = (l.currentChannels == 0 || usableRanges(l.currentRanges)) &&
                        (l.voltageChannels == 0 || usableRanges(l.voltageRanges)) &&
                        std::all_of(l.gpRanges.begin(), l.gpRanges.end(), usableRanges);
    return framing && rates && ranges;
}

double DeviceDefinition::maxByteRate() const {
    const DeviceLayout_t &l = layout_;
    const double rate = *std::max_element(l.samplingRates.begin(), l.samplingRates.end()) *
                        *std::max_element(l.oversamplingRatios.begin(), l.oversamplingRatios.end());
    // Samples per second over samples per packet gives packets per second: 100 kHz with ratio 1,
    // 16 samples and 70 bytes is 6250 packets, or 437500 bytes. The clock divider is left out
    // because it can only lower the rate.
    return rate / l.packetSamples * l.packetBytes;
}

} // namespace vx4sim
