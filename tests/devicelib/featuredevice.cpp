#include "tests/devicelib/featuredevice.h"

#include <sstream>

namespace vx4test {

namespace {

constexpr int pico = 1, micro = 3, milli = 4, none = noPrefixIndex, kilo = noPrefixIndex + 1;

DoubleCoderConfig_t field(uint16_t byte, uint8_t bits, double resolution, double min, double max) {
    return DoubleCoderConfig_t{byte, 0, bits, resolution, min, max};
}

std::ostream &operator<<(std::ostream &out, const Measurement_t &m) {
    return out << m.value << '/' << m.prefix << m.unit;
}

template <class T> void put(std::ostream &out, const char *name, const std::vector<T> &values) {
    out << name << '[';
    for (const T &v : values) {
        out << v << ' ';
    }
    out << "] ";
}

} // namespace

FeatureDevice::FeatureDevice(std::string deviceId) : TestDevice(std::move(deviceId)) {
    txDataBytes = featureMessageBytes;

    voltageRangesNum = 2;
    voltageRangesArray.push_back({-50.0, 50.0, 50.0 / 32768.0, milli, "V"});
    voltageRangeExtensions = {"", "fine"};

    voltageReferenceImplemented = true;
    voltageReferenceRangesNum = 2;
    voltageReferenceRangesArray = {{-2000.0, 2000.0, 0.5, milli, "V"}, {-200.0, 200.0, 0.0625, milli, "V"}};
    selectDefaultVoltageReferenceRange();
    voltageReferenceRangeCoder = makeCoder<BoolArrayCoder>(fieldWord(16, 0, 1));
    voltageReferenceCoders = {makeCoder<DoubleTwosCompCoder>(field(22, 14, 0.5, -2000.0, 2000.0)),
                              makeCoder<DoubleTwosCompCoder>(field(22, 14, 0.0625, -200.0, 200.0))};

    oversamplingImplemented = true;
    oversamplingRatiosNum = 3;
    oversamplingRatiosArray = {1, 2, 4};
    oversamplingRatioCoder = makeCoder<BoolArrayCoder>(fieldWord(16, 1, 2));

    voltageReferenceLpfImplemented = true;
    voltageReferenceLpfOptions = {{100.0, none, "Hz"}, {1.0, kilo, "Hz"}};
    voltageReferenceLpfOptionsNum = 2;
    defaultVoltageReferenceLpfIdx = 1;
    voltageReferenceLpfCoder = makeCoder<BoolArrayCoder>(fieldWord(16, 3, 1));

    deviceSwitchesNum = 2;
    deviceSwitchesNames = {"Bypass", "Ground"};
    deviceSwitchesDefault = {false, true};
    deviceSwitchesCoders = {makeCoder<BoolArrayCoder>(fieldWord(16, 4, 1)),
                            makeCoder<BoolArrayCoder>(fieldWord(16, 5, 1))};
    fpgaSyncResetCoder = makeCoder<BoolArrayCoder>(fieldWord(16, 6, 1));

    deviceOptionsNum = 1;
    deviceOptionsNames = {"Gain"};
    deviceOptionsChoices = {{"x1", "x2", "x4"}};
    deviceOptionsDefault = {0};
    deviceOptionsCoders = {makeCoder<BoolArrayCoder>(fieldWord(17, 0, 2))};
    digitalOffsetCompensationAutostopImplemented = true;
    digitalOffsetCompensationAutostopCoder = makeCoder<BoolArrayCoder>(fieldWord(17, 2, 1));
    digitalOffsetCompensationResetImplemented = true;
    digitalOffsetCompensationResetCoder = makeCoder<BoolArrayCoder>(fieldWord(17, 3, 1));
    overrideReferencePulseImplemented = true;
    overrideReferencePulseCoder = makeCoder<BoolArrayCoder>(fieldWord(17, 4, 1));

    zapImplemented = allZapImplemented = true;
    zapCoder = makeCoder<BoolArrayCoder>(fieldWord(18, 0, 4));
    ttlPulseTrainImplemented = true;
    ttlPulseTrainStartCoder = makeCoder<BoolArrayCoder>(fieldWord(18, 4, 1));
    ledsNum = 2;
    ledsColors = {0xFF0000, 0x00FF00};
    ledsCoders = {makeCoder<BoolArrayCoder>(fieldWord(18, 5, 1)), makeCoder<BoolArrayCoder>(fieldWord(18, 6, 1))};

    channelOnImplemented = allChannelOnImplemented = true;
    channelOnCoder = makeCoder<BoolArrayCoder>(fieldWord(19, 0, 4));
    digitalOffsetCompensationImplemented = allDigitalOffsetCompensationImplemented = true;
    digitalOffsetCompensationCoder = makeCoder<BoolArrayCoder>(fieldWord(20, 0, 4));

    deviceNumericParametersNum = 1;
    deviceNumericParametersNames = {"Threshold"};
    deviceNumericParametersRanges = {{0.0, 12.7, 0.1, none, "V"}};
    deviceNumericParametersDefault = {1.0};
    deviceNumericParametersCoders = {makeCoder<DoubleOffsetBinaryCoder>(field(24, 7, 0.1, 0.0, 12.7))};

    ttlPulsesNum = 2;
    ttlPulsesNumCoder = makeCoder<BoolArrayCoder>(fieldWord(25, 0, 7));
    ttlPulseDurationCoder = makeCoder<DoubleTwosCompCoder>(field(26, 14, 1e-5, 0.0, 0.08));
    ttlPulseDelayCoder = makeCoder<DoubleTwosCompCoder>(field(28, 14, 1e-5, 0.0, 0.08));
    ttlPulsePeriodCoder = makeCoder<DoubleTwosCompCoder>(field(30, 14, 1e-3, 0.0, 8.0));

    voltageOffsetImplemented = true;
    voltageOffsetRange = {-63.0, 63.0, 1.0, milli, "V"};
    voltageOffsetValues.assign(currentChannelsNum, Measurement_t(0.0, milli, "V"));
    for (uint16_t k = 0; k < currentChannelsNum; k++) {
        voltageOffsetCoders.push_back(
            makeCoder<DoubleTwosCompCoder>(field(static_cast<uint16_t>(32 + k), 7, 1.0, -63.0, 63.0)));
    }

    insertionPulseImplemented = true;
    insertionPulseVoltageRange = {-63.0, 63.0, 1.0, milli, "V"};
    insertionPulseDurationRange = {0.0, 127.0, 1.0, milli, "s"};
    insertionPulseVoltageCoder = makeCoder<DoubleTwosCompCoder>(field(36, 7, 1.0, -63.0, 63.0));
    insertionPulseDurationCoder = makeCoder<DoubleOffsetBinaryCoder>(field(37, 7, 1.0, 0.0, 127.0));
    insertionPulseApplyCoder = makeCoder<BoolArrayCoder>(fieldWord(17, 5, 1));

    referencePulseImplemented = referencePulseTrainImplemented = true;
    referencePulseVoltageRange = {-63.0, 63.0, 1.0, milli, "V"};
    referencePulseDurationRange = {0.0, 127.0, 1.0, micro, "s"};
    referencePulseTrainPeriodRange = {1.0, 254.0, 1.0, micro, "s"};
    referencePulseTrainPulsesNumRange = 127;
    referencePulseVoltageCoder = makeCoder<DoubleTwosCompCoder>(field(38, 7, 1.0, -63.0, 63.0));
    referencePulseDurationCoder = makeCoder<DoubleOffsetBinaryCoder>(field(39, 7, 1.0, 0.0, 127.0));
    referencePulseWaitTimeCoder = makeCoder<DoubleOffsetBinaryCoder>(field(40, 7, 1.0, 0.0, 127.0));
    referencePulsePulsesNumCoder = makeCoder<BoolArrayCoder>(fieldWord(41, 0, 7));
    referencePulseApplyCoder = makeCoder<BoolArrayCoder>(fieldWord(17, 6, 1));

    cFastCompensationControl = {true, 0.0, 63.5, 63.5, 128.0, 0.5, 1, 0.0, pico, "F", "CFast"};
    cFastCompensationOptions = {"Slow", "Fast"};
    for (uint16_t k = 0; k < currentChannelsNum; k++) {
        cFastCompensationCoders.push_back(
            makeCoder<DoubleOffsetBinaryCoder>(field(static_cast<uint16_t>(42 + k), 7, 0.5, 0.0, 63.5)));
        cFastCompensationOnCoders.push_back(makeCoder<BoolArrayCoder>(fieldWord(21, static_cast<uint8_t>(1 + k), 1)));
    }

    voltageOffsetRampDurationRange = {0.0, 127.0, 1.0, milli, "s"};
    std::vector<DoubleCoder *> initial, final, slope, residual;
    for (uint16_t k = 0; k < currentChannelsNum; k++) {
        const auto at = static_cast<uint16_t>(46 + 5 * k);
        initial.push_back(makeCoder<DoubleTwosCompCoder>(field(at, 7, 1.0, -63.0, 63.0)));
        final.push_back(makeCoder<DoubleTwosCompCoder>(field(at + 1, 7, 1.0, -63.0, 63.0)));
        slope.push_back(makeCoder<DoubleTwosCompCoder>(field(at + 2, 7, 0.125, -8.0, 7.875)));
        residual.push_back(makeCoder<DoubleTwosCompCoder>(field(at + 3, 7, 0.125, -8.0, 7.875)));
        voltageOffsetRampDurationCoders.push_back(
            makeCoder<DoubleOffsetBinaryCoder>(field(at + 4, 7, 1.0, 0.0, 127.0)));
    }
    // One set of ramp fields serves both voltage ranges.
    voltageOffsetRampInitialCoders = {initial, initial};
    voltageOffsetRampFinalCoders = {final, final};
    voltageOffsetRampSlopeCoders = {slope, slope};
    voltageOffsetRampResidualCoders = {residual, residual};
    voltageOffsetRampStartCoders = {
        makeCoder<BoolArrayCoder>(fieldWord(20, 4, 1)), makeCoder<BoolArrayCoder>(fieldWord(20, 5, 1)),
        makeCoder<BoolArrayCoder>(fieldWord(20, 6, 1)), makeCoder<BoolArrayCoder>(fieldWord(21, 0, 1))};

    fastPulsesImplemented = fastPulsesTrainsImplemented = true;
    fastPulsesMaxSegments = 2;
    fastPulsesW1VoltageRange = {-63.0, 63.0, 1.0, milli, "V"};
    fastPulsesW1DurationRange = {0.0, 127.0, 1.0, milli, "s"};
    fastPulsesW1Voltages.assign(2, Measurement_t(0.0, milli, "V"));
    fastPulsesW1Durations.assign(2, Measurement_t(0.0, milli, "s"));
    fastPulsesMaxPulses = 2;
    fastPulsesW2VoltageRange = {-63.0, 63.0, 1.0, milli, "V"};
    fastPulsesW2WaitTimeRange = {0.0, 127.0, 1.0, milli, "s"};
    fastPulsesW2DurationRange = {0.0, 127.0, 1.0, micro, "s"};
    fastPulsesW2PeriodRange = {1.0, 127.0, 1.0, micro, "s"};
    fastPulsesW2Voltages.assign(2, Measurement_t(0.0, milli, "V"));
    fastPulsesW2WaitTimes.assign(2, Measurement_t(0.0, milli, "s"));
    fastPulsesW2Durations.assign(2, Measurement_t(10.0, micro, "s"));
    fastPulsesW2Periods.assign(2, Measurement_t(50.0, micro, "s"));
    fastPulsesW2PulsesNums.assign(2, 1);
    for (uint16_t s = 0; s < 2; s++) {
        const auto at = static_cast<uint16_t>(66 + 2 * s);
        fastPulsesW1VoltageCoders.push_back(makeCoder<DoubleTwosCompCoder>(field(at, 7, 1.0, -63.0, 63.0)));
        fastPulsesW1DurationCoders.push_back(makeCoder<DoubleOffsetBinaryCoder>(field(at + 1, 7, 1.0, 0.0, 127.0)));
    }
    for (uint16_t p = 0; p < 2; p++) {
        const auto at = static_cast<uint16_t>(70 + 5 * p);
        fastPulsesW2VoltageCoders.push_back(makeCoder<DoubleTwosCompCoder>(field(at, 7, 1.0, -63.0, 63.0)));
        fastPulsesW2WaitTimeCoders.push_back(makeCoder<DoubleOffsetBinaryCoder>(field(at + 1, 7, 1.0, 0.0, 127.0)));
        fastPulsesW2DurationCoders.push_back(makeCoder<DoubleOffsetBinaryCoder>(field(at + 2, 7, 1.0, 0.0, 127.0)));
        fastPulsesW2OffTimeCoders.push_back(makeCoder<DoubleOffsetBinaryCoder>(field(at + 3, 7, 1.0, 0.0, 127.0)));
        fastPulsesW2PulsesNumCoders.push_back(makeCoder<BoolArrayCoder>(fieldWord(at + 4, 0, 7)));
    }

    protocolSlopesNum = 1;
    protocolSlopesNames = {"Slope"};
    protocolSlopeRanges = {{-6.3, 6.3, 0.1, milli, "V/s"}};
    protocolSlopeDefaults = protocolSlopeValues = {{1.0, milli, "V/s"}};
    protocolSlopeCoders = {makeCoder<DoubleTwosCompCoder>(field(80, 7, 0.1, -6.3, 6.3))};
    protocolFrequenciesNum = 1;
    protocolFrequenciesNames = {"Frequency"};
    protocolFrequencyRanges = {{0.0, 127.0, 1.0, none, "Hz"}};
    protocolFrequencyDefaults = protocolFrequencyValues = {{10.0, none, "Hz"}};
    protocolFrequencyCoders = {makeCoder<DoubleOffsetBinaryCoder>(field(81, 7, 1.0, 0.0, 127.0))};

    frontEndResetDenoiserImplemented = true;
    capacitanceEstimationProtocol = 0;
    dataHeaderTemplate = "rate %samplingRate%";

    const std::vector<uint8_t> message = templateMessage();
    initializeTxMessage(std::vector<uint8_t>(message.begin() + 1, message.end()));
}

std::vector<uint8_t> FeatureDevice::templateMessage() {
    std::vector<uint8_t> message = TestDevice::templateMessage();
    message.resize(featureMessageBytes, 0);
    return message;
}

bool FeatureDevice::checkProtocolValidity(std::string &message) {
    Measurement_t hold = protocolVoltageValues[0];
    hold.convertValue(milli);
    Measurement_t low = minVoltageOffset;
    Measurement_t high = maxVoltageOffset;
    low.convertValue(milli);
    high.convertValue(milli);
    if (hold.value + low.value < -500.0 || hold.value + high.value > 500.0) {
        message = offsetText;
        return false;
    }
    Measurement_t pulse = protocolTimeValues[1];
    pulse.convertValue(milli);
    if (stagedProtocol == 1 && (pulse.value < 1.0 || pulse.value > 8191.0)) {
        message = pulseTimeText;
        return false;
    }
    message = validText;
    return true;
}

void FeatureDevice::setupRawDataFilter() {
    setupRawDataFilterCalls++;
    MessageDispatcher::setupRawDataFilter();
}

void FeatureDevice::updateDerivedProtocolParameters() {
    derivedParameterUpdates++;
}

void FeatureDevice::prepareCommandRing() {
    std::lock_guard<std::mutex> lock(txMutex);
    commandRing.assign(commandRingSize, std::vector<uint8_t>());
    commandRingWriteIdx = 0;
    commandRingPending = 0;
}

std::vector<std::vector<uint8_t>> FeatureDevice::queuedMessages() {
    std::lock_guard<std::mutex> lock(txMutex);
    std::vector<std::vector<uint8_t>> messages;
    for (uint32_t i = 0; i < commandRingPending; i++) {
        messages.push_back(
            commandRing[(commandRingWriteIdx + commandRingSize - commandRingPending + i) % commandRingSize]);
    }
    return messages;
}

void FeatureDevice::clearQueue() {
    std::lock_guard<std::mutex> lock(txMutex);
    commandRingPending = 0;
}

std::string FeatureDevice::snapshot() {
    std::ostringstream out;
    put(out, "message", std::vector<int>(txMessage.begin(), txMessage.end()));
    out << "queued " << queuedMessages().size() << ' ';
    out << "filter " << digitalFilterActive << digitalFilterLowPass << digitalFilterCutoff << ' ';
    out << "denoiser " << frontEndResetDenoiserEnabled << " protocol " << stagedProtocol << ' ';
    put(out, "voltages", protocolVoltageValues);
    put(out, "times", protocolTimeValues);
    put(out, "slopes", protocolSlopeValues);
    put(out, "frequencies", protocolFrequencyValues);
    put(out, "adimensionals", protocolAdimensionalValues);
    put(out, "offsets", voltageOffsetValues);
    put(out, "cfast", cFastCompensationValues);
    out << "compensated " << cFastCompensatedChannel << ' ';
    put(out, "ranges", selectedCurrentRangesIdx);
    put(out, "resolutions", currentResolutions);
    out << "reference " << appliedVoltageReference << " rate " << selectedSamplingRateIdx << " ttl " << ttlPulsesNum;
    put(out, "w1", fastPulsesW1Voltages);
    put(out, "w1", fastPulsesW1Durations);
    put(out, "w2", fastPulsesW2Voltages);
    put(out, "w2", fastPulsesW2WaitTimes);
    put(out, "w2", fastPulsesW2Durations);
    put(out, "w2", fastPulsesW2Periods);
    put(out, "w2", fastPulsesW2PulsesNums);
    return out.str();
}

} // namespace vx4test
