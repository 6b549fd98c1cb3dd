/*
 * Builds a device definition that offers many features at once, and the dispatcher the tests run
 * on it. The definition starts from the plain test definition, and each feature gets its ranges,
 * defaults and the coders that place its value in the outgoing message. Field positions are fixed
 * by hand, so moving one means checking its neighbours and the layout in the header. The
 * dispatcher adds call counters, access to the queued messages and a text of its state, which lets
 * a test compare before and after a command.
 */
#include "tests/devicelib/featuredevice.h"

#include <sstream>

namespace vx4test {

namespace {

// Positions in the unit prefix table, not powers of ten; kilo is the entry right after no prefix.
constexpr int pico = 1, micro = 3, milli = 4, none = noPrefixIndex, kilo = noPrefixIndex + 1;

// Describes a number that starts at bit 0 of its byte. Message bytes carry seven bits here, so a
// 14-bit field also takes the following byte: the one at 22 fills 22 and 23, and 24 is the next
// free byte.
DoubleCoderConfig_t field(uint16_t byte, uint8_t bits, double resolution, double min, double max) {
    return DoubleCoderConfig_t{byte, 0, bits, resolution, min, max};
}

std::ostream &operator<<(std::ostream &out, const Measurement_t &m) {
    return out << m.value << '/' << m.prefix << m.unit;
}

// Writes a labelled list, with a space after each value so that neighbours cannot run together: 1
// and 2 under the name message give "message[1 2 ] ".
template <class T> void put(std::ostream &out, const char *name, const std::vector<T> &values) {
    out << name << '[';
    for (const T &v : values) {
        out << v << ' ';
    }
    out << "] ";
}

} // namespace

// The counts are set by hand beside their tables and must change with them. Coders are made
// through the definition, and its tables refer to them by pointer.
DeviceDefinition_t featureDefinition(std::string deviceId) {
    DeviceDefinition_t d = testDeviceDefinition(std::move(deviceId));
    d.txDataBytes = FeatureDevice::featureMessageBytes;

    d.voltageRangesNum = 2;
    // Added behind the range the test definition already has. The step splits 50 mV into 32768
    // parts, about 0.0015 mV.
    d.voltageRangesArray.push_back({-50.0, 50.0, 50.0 / 32768.0, milli, "V"});
    d.voltageRangeExtensions = {"", "fine"};

    d.voltageReferenceImplemented = true;
    d.voltageReferenceRangesNum = 2;
    d.voltageReferenceRangesArray = {{-2000.0, 2000.0, 0.5, milli, "V"}, {-200.0, 200.0, 0.0625, milli, "V"}};
    d.selectDefaultVoltageReferenceRange();
    d.voltageReferenceRangeCoder = d.makeCoder<BoolArrayCoder>(fieldWord(16, 0, 1));
    // Both coders write the same 14 bits, and their order must follow the ranges: 100 mV is 200
    // steps of 0.5 mV in range 0 but 1600 steps of 0.0625 mV in range 1.
    d.voltageReferenceCoders = {d.makeCoder<DoubleTwosCompCoder>(field(22, 14, 0.5, -2000.0, 2000.0)),
                                d.makeCoder<DoubleTwosCompCoder>(field(22, 14, 0.0625, -200.0, 200.0))};

    d.oversamplingImplemented = true;
    d.oversamplingRatiosNum = 3;
    d.oversamplingRatiosArray = {1, 2, 4};
    d.oversamplingRatioCoder = d.makeCoder<BoolArrayCoder>(fieldWord(16, 1, 2));

    d.voltageReferenceLpfImplemented = true;
    d.voltageReferenceLpfOptions = {{100.0, none, "Hz"}, {1.0, kilo, "Hz"}};
    d.voltageReferenceLpfOptionsNum = 2;
    // Index 1 selects the 1 kHz option.
    d.defaultVoltageReferenceLpfIdx = 1;
    d.voltageReferenceLpfCoder = d.makeCoder<BoolArrayCoder>(fieldWord(16, 3, 1));

    d.deviceSwitchesNum = 2;
    d.deviceSwitchesNames = {"Bypass", "Ground"};
    d.deviceSwitchesDefault = {false, true};
    d.deviceSwitchesCoders = {d.makeCoder<BoolArrayCoder>(fieldWord(16, 4, 1)),
                              d.makeCoder<BoolArrayCoder>(fieldWord(16, 5, 1))};
    d.fpgaSyncResetCoder = d.makeCoder<BoolArrayCoder>(fieldWord(16, 6, 1));

    d.deviceOptionsNum = 1;
    d.deviceOptionsNames = {"Gain"};
    d.deviceOptionsChoices = {{"x1", "x2", "x4"}};
    d.deviceOptionsDefault = {0};
    d.deviceOptionsCoders = {d.makeCoder<BoolArrayCoder>(fieldWord(17, 0, 2))};
    d.digitalOffsetCompensationAutostopImplemented = true;
    d.digitalOffsetCompensationAutostopCoder = d.makeCoder<BoolArrayCoder>(fieldWord(17, 2, 1));
    d.digitalOffsetCompensationResetImplemented = true;
    d.digitalOffsetCompensationResetCoder = d.makeCoder<BoolArrayCoder>(fieldWord(17, 3, 1));
    d.overrideReferencePulseImplemented = true;
    d.overrideReferencePulseCoder = d.makeCoder<BoolArrayCoder>(fieldWord(17, 4, 1));

    d.zapImplemented = d.allZapImplemented = true;
    d.zapCoder = d.makeCoder<BoolArrayCoder>(fieldWord(18, 0, 4));
    d.ttlPulseTrainImplemented = true;
    d.ttlPulseTrainStartCoder = d.makeCoder<BoolArrayCoder>(fieldWord(18, 4, 1));
    d.ledsNum = 2;
    d.ledsColors = {0xFF0000, 0x00FF00};
    d.ledsCoders = {d.makeCoder<BoolArrayCoder>(fieldWord(18, 5, 1)), d.makeCoder<BoolArrayCoder>(fieldWord(18, 6, 1))};

    d.channelOnImplemented = d.allChannelOnImplemented = true;
    d.channelOnCoder = d.makeCoder<BoolArrayCoder>(fieldWord(19, 0, 4));
    d.digitalOffsetCompensationImplemented = d.allDigitalOffsetCompensationImplemented = true;
    d.digitalOffsetCompensationCoder = d.makeCoder<BoolArrayCoder>(fieldWord(20, 0, 4));

    d.deviceNumericParametersNum = 1;
    d.deviceNumericParametersNames = {"Threshold"};
    // The top of the range is the largest value seven bits can hold: 127 steps of 0.1 make 12.7.
    d.deviceNumericParametersRanges = {{0.0, 12.7, 0.1, none, "V"}};
    d.deviceNumericParametersDefault = {1.0};
    d.deviceNumericParametersCoders = {d.makeCoder<DoubleOffsetBinaryCoder>(field(24, 7, 0.1, 0.0, 12.7))};

    d.ttlPulsesNum = 2;
    d.ttlPulsesNumCoder = d.makeCoder<BoolArrayCoder>(fieldWord(25, 0, 7));
    // A 14-bit two's complement field reaches 8191 steps, so 10 us steps go up to 81.91 ms and 1
    // ms steps up to 8.191 s. The limits of 0.08 and 8.0 seconds stay just below that.
    d.ttlPulseDurationCoder = d.makeCoder<DoubleTwosCompCoder>(field(26, 14, 1e-5, 0.0, 0.08));
    d.ttlPulseDelayCoder = d.makeCoder<DoubleTwosCompCoder>(field(28, 14, 1e-5, 0.0, 0.08));
    d.ttlPulsePeriodCoder = d.makeCoder<DoubleTwosCompCoder>(field(30, 14, 1e-3, 0.0, 8.0));

    d.voltageOffsetImplemented = true;
    d.voltageOffsetRange = {-63.0, 63.0, 1.0, milli, "V"};
    d.voltageOffsetValues.assign(d.currentChannelsNum, Measurement_t(0.0, milli, "V"));
    for (uint16_t k = 0; k < d.currentChannelsNum; k++) {
        d.voltageOffsetCoders.push_back(
            d.makeCoder<DoubleTwosCompCoder>(field(static_cast<uint16_t>(32 + k), 7, 1.0, -63.0, 63.0)));
    }

    d.insertionPulseImplemented = true;
    d.insertionPulseVoltageRange = {-63.0, 63.0, 1.0, milli, "V"};
    d.insertionPulseDurationRange = {0.0, 127.0, 1.0, milli, "s"};
    d.insertionPulseVoltageCoder = d.makeCoder<DoubleTwosCompCoder>(field(36, 7, 1.0, -63.0, 63.0));
    d.insertionPulseDurationCoder = d.makeCoder<DoubleOffsetBinaryCoder>(field(37, 7, 1.0, 0.0, 127.0));
    d.insertionPulseApplyCoder = d.makeCoder<BoolArrayCoder>(fieldWord(17, 5, 1));

    d.referencePulseImplemented = d.referencePulseTrainImplemented = true;
    d.referencePulseVoltageRange = {-63.0, 63.0, 1.0, milli, "V"};
    d.referencePulseDurationRange = {0.0, 127.0, 1.0, micro, "s"};
    // The message has no field for the period, only for the pulse and the off time after it. Each
    // reaches 127 us, hence the longest period of 254 us.
    d.referencePulseTrainPeriodRange = {1.0, 254.0, 1.0, micro, "s"};
    d.referencePulseTrainPulsesNumRange = 127;
    d.referencePulseVoltageCoder = d.makeCoder<DoubleTwosCompCoder>(field(38, 7, 1.0, -63.0, 63.0));
    d.referencePulseDurationCoder = d.makeCoder<DoubleOffsetBinaryCoder>(field(39, 7, 1.0, 0.0, 127.0));
    d.referencePulseWaitTimeCoder = d.makeCoder<DoubleOffsetBinaryCoder>(field(40, 7, 1.0, 0.0, 127.0));
    d.referencePulsePulsesNumCoder = d.makeCoder<BoolArrayCoder>(fieldWord(41, 0, 7));
    d.referencePulseApplyCoder = d.makeCoder<BoolArrayCoder>(fieldWord(17, 6, 1));

    d.cFastCompensationControl = {true, 0.0, 63.5, 63.5, 128.0, 0.5, 1, 0.0, pico, "F", "CFast"};
    d.cFastCompensationOptions = {"Slow", "Fast"};
    for (uint16_t k = 0; k < d.currentChannelsNum; k++) {
        d.cFastCompensationCoders.push_back(
            d.makeCoder<DoubleOffsetBinaryCoder>(field(static_cast<uint16_t>(42 + k), 7, 0.5, 0.0, 63.5)));
        // Bit 0 of byte 21 is the ramp start of channel 3, so these switches begin at bit 1 and
        // channel 3 ends up at bit 4.
        d.cFastCompensationOnCoders.push_back(
            d.makeCoder<BoolArrayCoder>(fieldWord(21, static_cast<uint8_t>(1 + k), 1)));
    }

    d.voltageOffsetRampDurationRange = {0.0, 127.0, 1.0, milli, "s"};
    std::vector<DoubleCoder *> initial, final, slope, residual;
    for (uint16_t k = 0; k < d.currentChannelsNum; k++) {
        // Five bytes per channel: channel 0 takes 46 to 50 and channel 3 takes 61 to 65, directly
        // before the waveform segments at 66.
        const auto at = static_cast<uint16_t>(46 + 5 * k);
        initial.push_back(d.makeCoder<DoubleTwosCompCoder>(field(at, 7, 1.0, -63.0, 63.0)));
        final.push_back(d.makeCoder<DoubleTwosCompCoder>(field(at + 1, 7, 1.0, -63.0, 63.0)));
        // Slope and residual use the whole seven-bit span, -64 to 63 steps of 0.125, while the
        // voltages leave out -64 to stay symmetrical.
        slope.push_back(d.makeCoder<DoubleTwosCompCoder>(field(at + 2, 7, 0.125, -8.0, 7.875)));
        residual.push_back(d.makeCoder<DoubleTwosCompCoder>(field(at + 3, 7, 0.125, -8.0, 7.875)));
        d.voltageOffsetRampDurationCoders.push_back(
            d.makeCoder<DoubleOffsetBinaryCoder>(field(at + 4, 7, 1.0, 0.0, 127.0)));
    }
    // One set of ramp fields serves both voltage ranges.
    d.voltageOffsetRampInitialCoders = {initial, initial};
    d.voltageOffsetRampFinalCoders = {final, final};
    d.voltageOffsetRampSlopeCoders = {slope, slope};
    d.voltageOffsetRampResidualCoders = {residual, residual};
    // Bits 0 to 3 of byte 20 hold the compensation mask, which leaves room for three start bits;
    // the one for channel 3 therefore moves to byte 21.
    d.voltageOffsetRampStartCoders = {
        d.makeCoder<BoolArrayCoder>(fieldWord(20, 4, 1)), d.makeCoder<BoolArrayCoder>(fieldWord(20, 5, 1)),
        d.makeCoder<BoolArrayCoder>(fieldWord(20, 6, 1)), d.makeCoder<BoolArrayCoder>(fieldWord(21, 0, 1))};

    d.fastPulsesImplemented = d.fastPulsesTrainsImplemented = true;
    d.fastPulsesMaxSegments = 2;
    d.fastPulsesW1VoltageRange = {-63.0, 63.0, 1.0, milli, "V"};
    d.fastPulsesW1DurationRange = {0.0, 127.0, 1.0, milli, "s"};
    d.fastPulsesW1Voltages.assign(2, Measurement_t(0.0, milli, "V"));
    d.fastPulsesW1Durations.assign(2, Measurement_t(0.0, milli, "s"));
    d.fastPulsesMaxPulses = 2;
    d.fastPulsesW2VoltageRange = {-63.0, 63.0, 1.0, milli, "V"};
    d.fastPulsesW2WaitTimeRange = {0.0, 127.0, 1.0, milli, "s"};
    d.fastPulsesW2DurationRange = {0.0, 127.0, 1.0, micro, "s"};
    d.fastPulsesW2PeriodRange = {1.0, 127.0, 1.0, micro, "s"};
    d.fastPulsesW2Voltages.assign(2, Measurement_t(0.0, milli, "V"));
    d.fastPulsesW2WaitTimes.assign(2, Measurement_t(0.0, milli, "s"));
    // With these defaults a 10 us pulse in a 50 us period leaves 40 us for the off-time field.
    d.fastPulsesW2Durations.assign(2, Measurement_t(10.0, micro, "s"));
    d.fastPulsesW2Periods.assign(2, Measurement_t(50.0, micro, "s"));
    d.fastPulsesW2PulsesNums.assign(2, 1);
    for (uint16_t s = 0; s < 2; s++) {
        // Two bytes per segment, 66 to 69 in all; the pulses follow at 70.
        const auto at = static_cast<uint16_t>(66 + 2 * s);
        d.fastPulsesW1VoltageCoders.push_back(d.makeCoder<DoubleTwosCompCoder>(field(at, 7, 1.0, -63.0, 63.0)));
        d.fastPulsesW1DurationCoders.push_back(d.makeCoder<DoubleOffsetBinaryCoder>(field(at + 1, 7, 1.0, 0.0, 127.0)));
    }
    for (uint16_t p = 0; p < 2; p++) {
        // Five bytes per pulse: 70 to 74 and 75 to 79. The slope at 80 and the frequency at 81
        // then complete the 82 bytes.
        const auto at = static_cast<uint16_t>(70 + 5 * p);
        d.fastPulsesW2VoltageCoders.push_back(d.makeCoder<DoubleTwosCompCoder>(field(at, 7, 1.0, -63.0, 63.0)));
        d.fastPulsesW2WaitTimeCoders.push_back(d.makeCoder<DoubleOffsetBinaryCoder>(field(at + 1, 7, 1.0, 0.0, 127.0)));
        d.fastPulsesW2DurationCoders.push_back(d.makeCoder<DoubleOffsetBinaryCoder>(field(at + 2, 7, 1.0, 0.0, 127.0)));
        d.fastPulsesW2OffTimeCoders.push_back(d.makeCoder<DoubleOffsetBinaryCoder>(field(at + 3, 7, 1.0, 0.0, 127.0)));
        d.fastPulsesW2PulsesNumCoders.push_back(d.makeCoder<BoolArrayCoder>(fieldWord(at + 4, 0, 7)));
    }

    d.protocolSlopesNum = 1;
    d.protocolSlopesNames = {"Slope"};
    d.protocolSlopeRanges = {{-6.3, 6.3, 0.1, milli, "V/s"}};
    // The defaults and the current values start out equal.
    d.protocolSlopeDefaults = d.protocolSlopeValues = {{1.0, milli, "V/s"}};
    d.protocolSlopeCoders = {d.makeCoder<DoubleTwosCompCoder>(field(80, 7, 0.1, -6.3, 6.3))};
    d.protocolFrequenciesNum = 1;
    d.protocolFrequenciesNames = {"Frequency"};
    d.protocolFrequencyRanges = {{0.0, 127.0, 1.0, none, "Hz"}};
    d.protocolFrequencyDefaults = d.protocolFrequencyValues = {{10.0, none, "Hz"}};
    d.protocolFrequencyCoders = {d.makeCoder<DoubleOffsetBinaryCoder>(field(81, 7, 1.0, 0.0, 127.0))};

    d.frontEndResetDenoiserImplemented = true;
    d.capacitanceEstimationProtocol = 0;
    d.dataHeaderTemplate = "rate %samplingRate%";

    const std::vector<uint8_t> message = FeatureDevice::templateMessage();
    // The first byte of the template is left out, so 81 of its 82 bytes are handed over.
    d.initializeTxMessage(std::vector<uint8_t>(message.begin() + 1, message.end()));
    return d;
}

// Static because featureDefinition needs it before a device exists. The base message keeps its
// place at the front and the added bytes start at zero.
std::vector<uint8_t> FeatureDevice::templateMessage() {
    std::vector<uint8_t> message = TestDevice::templateMessage();
    message.resize(featureMessageBytes, 0);
    return message;
}

// Converts copies to millivolts and milliseconds, leaving the definition as it was. The offsets
// are checked first, so their text wins when both rules are broken: a hold of 400 mV with a
// highest offset of 150 mV gives 550 and is refused. The first voltage and the second time are
// read whichever protocol is staged, so both entries must exist.
bool featureProtocolCheck(const DeviceDefinition_t &definition, std::string &message) {
    Measurement_t hold = definition.protocolVoltageValues[0];
    hold.convertValue(milli);
    Measurement_t low = definition.minVoltageOffset;
    Measurement_t high = definition.maxVoltageOffset;
    low.convertValue(milli);
    high.convertValue(milli);
    if (hold.value + low.value < -500.0 || hold.value + high.value > 500.0) {
        message = FeatureDevice::offsetText;
        return false;
    }
    Measurement_t pulse = definition.protocolTimeValues[1];
    pulse.convertValue(milli);
    if (definition.stagedProtocol == 1 && (pulse.value < 1.0 || pulse.value > 8191.0)) {
        message = FeatureDevice::pulseTimeText;
        return false;
    }
    message = FeatureDevice::validText;
    return true;
}

// Counts the call and still runs the dispatcher's own set-up, so behaviour stays the same.
void FeatureDevice::setupRawDataFilter() {
    setupRawDataFilterCalls++;
    MessageDispatcher::setupRawDataFilter();
}

// Only counts; nothing is passed on to a base class.
void FeatureDevice::updateDerivedProtocolParameters() {
    derivedParameterUpdates++;
}

// Gives the ring its full number of empty slots and resets both positions, under the mutex that
// guards the queue. Messages queued before the call are lost.
void FeatureDevice::prepareCommandRing() {
    std::lock_guard<std::mutex> lock(txMutex);
    commandRing.assign(commandRingSize, std::vector<uint8_t>());
    commandRingWriteIdx = 0;
    commandRingPending = 0;
}

// Copies the pending messages, oldest first, without removing them.
std::vector<std::vector<uint8_t>> FeatureDevice::queuedMessages() {
    std::lock_guard<std::mutex> lock(txMutex);
    std::vector<std::vector<uint8_t>> messages;
    for (uint32_t i = 0; i < commandRingPending; i++) {
        // The oldest message lies as many slots behind the write position as there are pending
        // ones. Adding the ring size before subtracting keeps the unsigned sum from dropping below
        // zero: with 8 slots, write position 2 and 3 pending, the slots are 7, 0 and 1.
        messages.push_back(
            commandRing[(commandRingWriteIdx + commandRingSize - commandRingPending + i) % commandRingSize]);
    }
    return messages;
}

// Forgets the pending messages but leaves the slots and the write position alone. That is enough,
// because queuedMessages counts back from the write position.
void FeatureDevice::clearQueue() {
    std::lock_guard<std::mutex> lock(txMutex);
    commandRingPending = 0;
}

// The two call counters are not part of the text, so a test that cares about them must compare
// them separately.
std::string FeatureDevice::snapshot() {
    std::ostringstream out;
    // The bytes are widened to int because a stream would print uint8_t values as characters.
    put(out, "message", std::vector<int>(txMessage.begin(), txMessage.end()));
    // Only the number of queued messages is recorded, not their bytes. queuedMessages locks
    // txMutex itself, so a caller must not already hold it.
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
    // Labels repeat within a waveform, so the fixed order of these lists tells voltages, times and
    // counts apart.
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
