// The library's command and query families. Each function is one dispatcher
// operation put into one of the shapes of vx4commlibstate.h: broadcast with
// early exit, first-device query, feature flag, channel index across devices,
// the compensated channel's device, and the concatenated offsets.
#include "devicelib/vx4commlib.h"

#include "devicelib/vx4commlibstate.h"

#include <algorithm>

namespace vx4CommLib {

using namespace detail;
using Device = MessageDispatcher;

// ---- Broadcast commands ----------------------------------------------------------------

ErrorCodes_t setVoltageRange(uint16_t rangeIdx) {
    // The lambda can hold rangeIdx by reference because the helper has finished calling it by the
    // time it returns a code; the same goes for the other wrappers that capture by reference. With
    // three devices where the second one refuses, the first has already been given the new range
    // and the third is not asked, and nothing here puts the first one back.
    return forEachDevice([&](Device &d) { return d.setVoltageRange(rangeIdx, true); });
}

ErrorCodes_t setVoltageReferenceRange(uint16_t rangeIdx) {
    return forEachDevice([&](Device &d) { return d.setVoltageReferenceRange(rangeIdx, true); });
}

ErrorCodes_t setVoltageReference(Measurement_t voltage) {
    return forEachDevice([&](Device &d) { return d.setVoltageReference(voltage, true); });
}

// gpChannel goes unchanged to every device, so it is an index within one device and is not
// numbered across devices as current channels are. Although only the first device's
// general-purpose values appear in the rows, the range is set on all of them.
ErrorCodes_t setGpRange(uint16_t rangeIdx, uint16_t gpChannel) {
    return forEachDevice([&](Device &d) { return d.setGpRange(rangeIdx, gpChannel, true); });
}

// A device that switched its digital filter off for the new rate reports it,
// yet has taken the rate: the others must take it as well.
ErrorCodes_t setSamplingRate(uint16_t rateIdx) {
    return forAllDevices([&](Device &d) { return d.setSamplingRate(rateIdx, true); });
}

// Takes the same all-devices shape as setSamplingRate: a non-zero code from one device does not
// keep the ratio from the next one. A caller that sees an error therefore cannot conclude that the
// later devices still use the old ratio.
ErrorCodes_t setOversamplingRatio(uint16_t ratioIdx) {
    return forAllDevices([&](Device &d) { return d.setOversamplingRatio(ratioIdx, true); });
}

ErrorCodes_t setVoltageStimulusLpf(uint16_t optionIdx) {
    return forEachDevice([&](Device &d) { return d.setVoltageStimulusLpf(optionIdx, true); });
}

ErrorCodes_t setVoltageReferenceLpf(uint16_t optionIdx) {
    return forEachDevice([&](Device &d) { return d.setVoltageReferenceLpf(optionIdx, true); });
}

// The dispatcher's name for this is the digital filter, the same words used for what a device may
// switch off on a rate change. There is no trailing flag here, unlike in the range setters above.
ErrorCodes_t setRawDataFilter(Measurement_t cutoffFrequency, bool lowPass, bool active) {
    return forEachDevice([&](Device &d) { return d.setDigitalFilter(cutoffFrequency, lowPass, active); });
}

ErrorCodes_t digitalOffsetCompensationAutostop(bool on) {
    return forEachDevice([&](Device &d) { return d.digitalOffsetCompensationAutostop(on, true); });
}

ErrorCodes_t resetDigitalOffsetCompensations() {
    return forEachDevice([&](Device &d) { return d.resetDigitalOffsetCompensations(); });
}

ErrorCodes_t enableFrontEndResetDenoiser(bool on) {
    return forEachDevice([&](Device &d) { return d.enableFrontEndResetDenoiser(on); });
}

// Custom flags are the dispatcher's device switches. getCustomFlags lists them from the first
// device only, and the same idx is then sent to every device, which works because devices
// connected together are of one type.
ErrorCodes_t setCustomFlag(uint16_t idx, bool on) {
    return forEachDevice([&](Device &d) { return d.setDeviceSwitch(idx, on, true); });
}

// Two indexes are at work: idx picks the option and choice picks an entry for that option.
// getCustomOptions mirrors this with one inner list of choices per option name, read from the
// first device.
ErrorCodes_t setCustomOption(uint16_t idx, uint16_t choice) {
    return forEachDevice([&](Device &d) { return d.setDeviceOption(idx, choice, true); });
}

ErrorCodes_t setCustomDouble(uint16_t idx, double value) {
    return forEachDevice([&](Device &d) { return d.setDeviceNumericParameter(idx, value, true); });
}

ErrorCodes_t switchLedOn(uint16_t ledIdx, bool on) {
    return forEachDevice([&](Device &d) { return d.turnLedOn(ledIdx, on); });
}

ErrorCodes_t setDebugBit(uint16_t byteIdx, uint16_t bitIdx, bool value) {
    return forEachDevice([&](Device &d) { return d.setDebugBit(byteIdx, bitIdx, value); });
}

// One message word carries 7 payload bits, so 127 (bits 0 to 6 all set) is the largest value that
// fits in one. The indexes and the value are handed on unchanged; any range check is up to the
// dispatcher.
ErrorCodes_t setDebugByte(uint16_t byteIdx, uint16_t value) {
    return forEachDevice([&](Device &d) { return d.setDebugByte(byteIdx, value); });
}

ErrorCodes_t holdFpgaReset(bool hold) {
    return forEachDevice([&](Device &d) { return d.holdFpgaReset(hold); });
}

ErrorCodes_t resetFpga() {
    return forEachDevice([&](Device &d) { return d.resetFpga(); });
}

// This goes to the dispatcher's restartFpga, a different operation from the resetFpga used just
// above, so the two wrappers are not interchangeable.
ErrorCodes_t quickResetFpga() {
    return forEachDevice([&](Device &d) { return d.restartFpga(); });
}

// Only passes the parameters on; enabling and starting the train are the separate calls below.
// Duration, delay and period share one type, so swapping two of them would still compile: keep the
// order the dispatcher takes.
ErrorCodes_t setTtlParameters(Measurement_t duration, Measurement_t delay, Measurement_t period, uint16_t pulsesNum) {
    return forEachDevice([&](Device &d) { return d.setTtlPulseTrain(duration, delay, period, pulsesNum); });
}

ErrorCodes_t enableTtlPulses(bool on) {
    return forEachDevice([&](Device &d) { return d.enableTtlPulseTrain(on); });
}

// The start is issued to one device after another in connect order, not as one shared trigger. If
// a device refuses, those before it have already been told to start.
ErrorCodes_t startTtlPulseTrain() {
    return forEachDevice([&](Device &d) { return d.startTtlPulseTrain(); });
}

ErrorCodes_t applyInsertionPulse(Measurement_t voltage, Measurement_t duration) {
    return forEachDevice([&](Device &d) { return d.applyInsertionPulse(voltage, duration); });
}

ErrorCodes_t applyReferencePulse(Measurement_t voltage, Measurement_t duration) {
    return forEachDevice([&](Device &d) { return d.applyReferencePulse(voltage, duration); });
}

// Duration comes before period here, with no delay between them as there is in setTtlParameters.
// All three measurements have the same type, so the compiler does not catch a mix-up.
ErrorCodes_t applyReferencePulseTrain(Measurement_t voltage, Measurement_t duration, Measurement_t period,
                                      uint16_t pulsesNum) {
    return forEachDevice([&](Device &d) { return d.applyReferencePulseTrain(voltage, duration, period, pulsesNum); });
}

ErrorCodes_t overrideReferencePulse(bool on) {
    return forEachDevice([&](Device &d) { return d.overrideReferencePulse(on, true); });
}

// All devices are handed the same message string, and the loop ends at the first refusal. No later
// device can then write over the text left by the one that refused, so message and returned code
// belong to the same device. The other protocol checks below work the same way.
ErrorCodes_t checkSelectedProtocol(uint16_t protocolIdx, std::string &message) {
    return forEachDevice([&](Device &d) { return d.checkSelectedProtocol(protocolIdx, message); });
}

ErrorCodes_t checkProtocolVoltage(uint32_t idx, Measurement_t voltage, std::string &message) {
    return forEachDevice([&](Device &d) { return d.checkProtocolVoltage(idx, voltage, message); });
}

ErrorCodes_t checkProtocolTime(uint32_t idx, Measurement_t time, std::string &message) {
    return forEachDevice([&](Device &d) { return d.checkProtocolTime(idx, time, message); });
}

ErrorCodes_t checkProtocolSlope(uint32_t idx, Measurement_t slope, std::string &message) {
    return forEachDevice([&](Device &d) { return d.checkProtocolSlope(idx, slope, message); });
}

ErrorCodes_t checkProtocolFrequency(uint32_t idx, Measurement_t frequency, std::string &message) {
    return forEachDevice([&](Device &d) { return d.checkProtocolFrequency(idx, frequency, message); });
}

ErrorCodes_t checkProtocolAdimensional(uint32_t idx, Measurement_t adimensional, std::string &message) {
    return forEachDevice([&](Device &d) { return d.checkProtocolAdimensional(idx, adimensional, message); });
}

// The trailing false stages the selection in the command message instead of putting it into force,
// and the setProtocol functions below pass the same false. A protocol is thus built up by one
// select and several set calls, and takes effect with applyProtocol. Passing true here would act
// on a selection whose values are not all set yet.
ErrorCodes_t selectVoltageProtocol(uint32_t protocolIdx) {
    return forEachDevice([&](Device &d) { return d.selectVoltageProtocol(protocolIdx, false); });
}

ErrorCodes_t setProtocolVoltage(uint32_t idx, Measurement_t voltage) {
    // Pool indexes beyond the dispatcher's 16-bit index are beyond every pool.
    if (idx > UINT16_MAX) {
        // Without this test the cast below would wrap: 65536 would become 0 and 65537 would become
        // 1, silently changing another entry. This path never reaches the helper, so it has to ask
        // for the connection itself; with no device, the library's promise of
        // ErrorDeviceNotConnected comes before any complaint about the index.
        return connected() ? ErrorValueOutOfRange : ErrorDeviceNotConnected;
    }
    // At most 65535 arrives here, so the cast to 16 bits loses nothing.
    return forEachDevice([&](Device &d) { return d.setProtocolVoltage(static_cast<uint16_t>(idx), voltage, false); });
}

// idx counts within the times alone: each kind of parameter has its own list and its own setter,
// so time 0 and voltage 0 are different entries.
ErrorCodes_t setProtocolTime(uint32_t idx, Measurement_t time) {
    return forEachDevice([&](Device &d) { return d.setProtocolTime(idx, time, false); });
}

ErrorCodes_t setProtocolSlope(uint32_t idx, Measurement_t slope) {
    return forEachDevice([&](Device &d) { return d.setProtocolSlope(idx, slope, false); });
}

ErrorCodes_t setProtocolFrequency(uint32_t idx, Measurement_t frequency) {
    return forEachDevice([&](Device &d) { return d.setProtocolFrequency(idx, frequency, false); });
}

ErrorCodes_t setProtocolAdimensional(uint32_t idx, Measurement_t adimensional) {
    return forEachDevice([&](Device &d) { return d.setProtocolAdimensional(idx, adimensional, false); });
}

// Last step of the sequence, after the selection and its values have been staged on every device.
// The early exit matters here: if the second of three devices refuses, the first has been told to
// start and the third has not.
ErrorCodes_t applyProtocol() {
    return forEachDevice([&](Device &d) { return d.applyProtocol(); });
}

// The fast-pulse setters pass the same false as the protocol setters, so a waveform can be
// described segment by segment or pulse by pulse without each call acting on a half-described one.
ErrorCodes_t setFastPulsesWaveform1Voltage(uint32_t segment, Measurement_t voltage) {
    return forEachDevice([&](Device &d) { return d.setFastPulsesWaveform1Voltage(segment, voltage, false); });
}

ErrorCodes_t setFastPulsesWaveform1Duration(uint32_t segment, Measurement_t duration) {
    return forEachDevice([&](Device &d) { return d.setFastPulsesWaveform1Duration(segment, duration, false); });
}

ErrorCodes_t setFastPulsesWaveform2Voltage(uint32_t pulse, Measurement_t voltage) {
    return forEachDevice([&](Device &d) { return d.setFastPulsesWaveform2Voltage(pulse, voltage, false); });
}

ErrorCodes_t setFastPulsesWaveform2WaitTime(uint32_t pulse, Measurement_t waitTime) {
    return forEachDevice([&](Device &d) { return d.setFastPulsesWaveform2WaitTime(pulse, waitTime, false); });
}

ErrorCodes_t setFastPulsesWaveform2Duration(uint32_t pulse, Measurement_t duration) {
    return forEachDevice([&](Device &d) { return d.setFastPulsesWaveform2Duration(pulse, duration, false); });
}

ErrorCodes_t setFastPulsesWaveform2Period(uint32_t pulse, Measurement_t period) {
    return forEachDevice([&](Device &d) { return d.setFastPulsesWaveform2Period(pulse, period, false); });
}

// Takes a plain 16-bit count where its neighbours take a measurement. The pulse argument is the
// index of the entry being described; pulsesNum is how many pulses that entry has.
ErrorCodes_t setFastPulsesWaveform2PulsesNumber(uint32_t pulse, uint16_t pulsesNum) {
    return forEachDevice([&](Device &d) { return d.setFastPulsesWaveform2PulsesNumber(pulse, pulsesNum, false); });
}

ErrorCodes_t resetWasherError() {
    return forEachDevice([&](Device &d) { return d.resetWasherError(); });
}

ErrorCodes_t startWasher(uint16_t presetIdx) {
    return forEachDevice([&](Device &d) { return d.startWasher(presetIdx); });
}

// Only a code comes back from here; the status values themselves are read with getWasherStatus.
// This call goes to every device while that query asks the first one alone, so the other devices'
// status is not visible through it.
ErrorCodes_t updateWasherStatus() {
    return forEachDevice([&](Device &d) { return d.updateWasherStatus(); });
}

// Paired with getWasherPresetSpeeds in the same way as the status calls: this one goes to every
// device, and the speeds are then read from the first.
ErrorCodes_t updateWasherPresetSpeeds() {
    return forEachDevice([&](Device &d) { return d.updateWasherPresetSpeeds(); });
}

// speeds must not be moved into the call, although it is a by-value parameter: the lambda runs
// once per device, and a move for the first device would leave nothing for the second. Contrast
// writeEeprom, where the lambda runs for one device only.
ErrorCodes_t setWasherPresetSpeeds(std::vector<int8_t> speeds) {
    // Each device takes its own copy.
    return forEachDevice([&](Device &d) { return d.setWasherPresetSpeeds(speeds); });
}

// ---- First-device queries ------------------------------------------------------------------

ErrorCodes_t getChannelsNumber(uint32_t &voltageChannels, uint32_t &currentChannels, uint32_t &gpChannels) {
    return forFirstDevice([&](Device &d) {
        const ErrorCodes_t code = d.getChannelsNumber(voltageChannels, currentChannels, gpChannels);
        // Only the current channels grow with the number of devices; the voltage and
        // general-purpose values in a row are the first device's. Three devices with 1 voltage, 4
        // current and 2 general-purpose channels each give 1, 12 and 2, hence rows of 15 values.
        // The multiplication sits inside the lambda so that, with no device connected, the
        // caller's variable is left untouched.
        currentChannels *= libraryState.devicesNum;
        return code;
    });
}

ErrorCodes_t getPacketRows(uint32_t &rows) {
    return forFirstDevice([&](Device &d) {
        // Read straight from the device's definition, a fixed property of its type, so no query
        // can fail here. With packets of 16 rows, for example, a reader's wait for 20 rows is
        // rounded up to 32, two whole packets, as long as the time and size limits of
        // setReaderWait allow it.
        rows = d.definition().packetSamplesNum;
        return Success;
    });
}

ErrorCodes_t getCurrentRanges(std::vector<RangedMeasurement_t> &ranges, std::vector<uint16_t> &defaultIdx) {
    return forFirstDevice([&](Device &d) { return d.getCurrentRanges(ranges, defaultIdx); });
}

ErrorCodes_t getVoltageRanges(std::vector<RangedMeasurement_t> &ranges, uint16_t &defaultIdx,
                              std::vector<std::string> &extensions) {
    return forFirstDevice([&](Device &d) { return d.getVoltageRanges(ranges, defaultIdx, extensions); });
}

ErrorCodes_t getVoltageRange(RangedMeasurement_t &range) {
    return forFirstDevice([&](Device &d) { return d.getVoltageRange(range); });
}

ErrorCodes_t getVoltageReferenceRanges(std::vector<RangedMeasurement_t> &ranges, uint16_t &defaultIdx) {
    return forFirstDevice([&](Device &d) { return d.getVoltageReferenceRanges(ranges, defaultIdx); });
}

ErrorCodes_t getVoltageReferenceRange(RangedMeasurement_t &range) {
    return forFirstDevice([&](Device &d) { return d.getVoltageReferenceRange(range); });
}

ErrorCodes_t getGpRanges(std::vector<std::vector<RangedMeasurement_t>> &ranges, std::vector<uint16_t> &defaultIdx,
                         std::vector<std::string> &names) {
    return forFirstDevice([&](Device &d) { return d.getGpRanges(ranges, defaultIdx, names); });
}

ErrorCodes_t getSamplingRates(std::vector<Measurement_t> &rates, uint16_t &defaultIdx) {
    return forFirstDevice([&](Device &d) { return d.getSamplingRates(rates, defaultIdx); });
}

ErrorCodes_t getRealSamplingRates(std::vector<Measurement_t> &rates) {
    return forFirstDevice([&](Device &d) { return d.getRealSamplingRates(rates); });
}

// One of the four getters that a recording writer may call while the GUI thread uses the library;
// the others are getOversamplingRatio, getHeaderTemplate and getCurrentRange. Anything added to
// them has to be fit for calls from two threads at once.
ErrorCodes_t getSamplingRate(Measurement_t &rate) {
    return forFirstDevice([&](Device &d) { return d.getSamplingRate(rate); });
}

ErrorCodes_t getOversamplingRatios(std::vector<uint16_t> &ratios) {
    return forFirstDevice([&](Device &d) { return d.getOversamplingRatios(ratios); });
}

ErrorCodes_t getOversamplingRatio(uint16_t &ratio) {
    return forFirstDevice([&](Device &d) { return d.getOversamplingRatio(ratio); });
}

// Describes the filter that setRawDataFilter sets: both go to the dispatcher's digital filter
// operations, this one on the first device only and the setter on all of them.
ErrorCodes_t getRawDataFilterCutoffFrequency(RangedMeasurement_t &cutoffRange, Measurement_t &defaultCutoff) {
    return forFirstDevice([&](Device &d) { return d.getDigitalFilterRange(cutoffRange, defaultCutoff); });
}

ErrorCodes_t getVoltageStimulusLpfs(std::vector<Measurement_t> &options, uint16_t &defaultIdx, int16_t &rangeOffset) {
    return forFirstDevice([&](Device &d) { return d.getVoltageStimulusLpfs(options, defaultIdx, rangeOffset); });
}

ErrorCodes_t getVoltageReferenceLpfs(std::vector<Measurement_t> &options, uint16_t &defaultIdx, int16_t &rangeOffset) {
    return forFirstDevice([&](Device &d) { return d.getVoltageReferenceLpfs(options, defaultIdx, rangeOffset); });
}

ErrorCodes_t getCustomFlags(std::vector<std::string> &names, std::vector<bool> &defaults) {
    return forFirstDevice([&](Device &d) { return d.getDeviceSwitches(names, defaults); });
}

ErrorCodes_t getCustomOptions(std::vector<std::string> &names, std::vector<std::vector<std::string>> &choices,
                              std::vector<uint16_t> &defaultIdx) {
    return forFirstDevice([&](Device &d) { return d.getDeviceOptions(names, choices, defaultIdx); });
}

// The ranges and defaults belong to the numeric parameters that setCustomDouble sets by index.
// They come from the first device and hold for the others because all are of one type.
ErrorCodes_t getCustomDoubles(std::vector<std::string> &names, std::vector<RangedMeasurement_t> &ranges,
                              std::vector<double> &defaults) {
    return forFirstDevice([&](Device &d) { return d.getDeviceNumericParameters(names, ranges, defaults); });
}

ErrorCodes_t getCFastCompensationControl(CompensationControl_t &control) {
    return forFirstDevice([&](Device &d) { return d.getCFastCompensationControl(control); });
}

ErrorCodes_t getCFastCompensationOptions(std::vector<std::string> &options) {
    return forFirstDevice([&](Device &d) { return d.getCFastCompensationOptions(options); });
}

ErrorCodes_t getInsertionPulseRanges(RangedMeasurement_t &voltage, RangedMeasurement_t &duration) {
    return forFirstDevice([&](Device &d) { return d.getInsertionPulseRanges(voltage, duration); });
}

ErrorCodes_t getReferencePulseRanges(RangedMeasurement_t &voltage, RangedMeasurement_t &duration) {
    return forFirstDevice([&](Device &d) { return d.getReferencePulseRanges(voltage, duration); });
}

ErrorCodes_t getReferencePulseTrainRanges(RangedMeasurement_t &voltage, RangedMeasurement_t &duration,
                                          RangedMeasurement_t &period, uint16_t &maxPulsesNum) {
    return forFirstDevice(
        [&](Device &d) { return d.getReferencePulseTrainRanges(voltage, duration, period, maxPulsesNum); });
}

ErrorCodes_t getVoltageOffsetRange(RangedMeasurement_t &range) {
    return forFirstDevice([&](Device &d) { return d.getVoltageOffsetRange(range); });
}

ErrorCodes_t getVoltageOffsetRampRanges(std::vector<RangedMeasurement_t> &voltageRanges,
                                        RangedMeasurement_t &durationRange) {
    return forFirstDevice([&](Device &d) { return d.getVoltageOffsetRampRanges(voltageRanges, durationRange); });
}

ErrorCodes_t getLedsNumber(uint16_t &ledsNum) {
    return forFirstDevice([&](Device &d) { return d.getLedsNumber(ledsNum); });
}

ErrorCodes_t getLedsColors(std::vector<uint32_t> &colors) {
    return forFirstDevice([&](Device &d) { return d.getLedColors(colors); });
}

// May be called from a recording writer's thread as well as from the GUI thread, so it must stay
// free of unguarded writes to shared state.
ErrorCodes_t getHeaderTemplate(std::string &text) {
    return forFirstDevice([&](Device &d) { return d.getDataHeaderTemplate(text); });
}

// The count includes the start byte, so the highest index for setDebugBit and setDebugByte is
// length − 1: a message of 20 bytes has indexes 0 to 19.
ErrorCodes_t getCommandMessageLength(uint32_t &length) {
    return forFirstDevice([&](Device &d) { return d.getCommandMessageLength(length); });
}

// The five nested lists share one type, so exchanging two of them would compile and mix up the
// parameter kinds. The order voltages, times, slopes, frequencies, adimensionals has to match
// between declaration, definition and the dispatcher call.
ErrorCodes_t getProtocolList(std::vector<std::string> &names, std::vector<std::string> &images,
                             std::vector<std::vector<uint16_t>> &voltages, std::vector<std::vector<uint16_t>> &times,
                             std::vector<std::vector<uint16_t>> &slopes,
                             std::vector<std::vector<uint16_t>> &frequencies,
                             std::vector<std::vector<uint16_t>> &adimensionals) {
    return forFirstDevice([&](Device &d) {
        return d.getProtocolList(names, images, voltages, times, slopes, frequencies, adimensionals);
    });
}

// An index into these lists is what setProtocolVoltage and checkProtocolVoltage take. Index 2 here
// and index 2 in getProtocolTimes name different parameters.
ErrorCodes_t getProtocolVoltages(std::vector<std::string> &names, std::vector<RangedMeasurement_t> &ranges,
                                 std::vector<Measurement_t> &defaults) {
    return forFirstDevice([&](Device &d) { return d.getProtocolVoltages(names, ranges, defaults); });
}

ErrorCodes_t getProtocolTimes(std::vector<std::string> &names, std::vector<RangedMeasurement_t> &ranges,
                              std::vector<Measurement_t> &defaults) {
    return forFirstDevice([&](Device &d) { return d.getProtocolTimes(names, ranges, defaults); });
}

ErrorCodes_t getProtocolSlopes(std::vector<std::string> &names, std::vector<RangedMeasurement_t> &ranges,
                               std::vector<Measurement_t> &defaults) {
    return forFirstDevice([&](Device &d) { return d.getProtocolSlopes(names, ranges, defaults); });
}

ErrorCodes_t getProtocolFrequencies(std::vector<std::string> &names, std::vector<RangedMeasurement_t> &ranges,
                                    std::vector<Measurement_t> &defaults) {
    return forFirstDevice([&](Device &d) { return d.getProtocolFrequencies(names, ranges, defaults); });
}

ErrorCodes_t getProtocolAdimensionals(std::vector<std::string> &names, std::vector<RangedMeasurement_t> &ranges,
                                      std::vector<Measurement_t> &defaults) {
    return forFirstDevice([&](Device &d) { return d.getProtocolAdimensionals(names, ranges, defaults); });
}

ErrorCodes_t getREstimationProtocolIndex(uint16_t &protocolIdx) {
    return forFirstDevice([&](Device &d) { return d.getREstimationProtocolIndex(protocolIdx); });
}

ErrorCodes_t getCEstimationProtocolIndex(uint16_t &protocolIdx) {
    return forFirstDevice([&](Device &d) { return d.getCEstimationProtocolIndex(protocolIdx); });
}

ErrorCodes_t getFastPulsesWaveform1Ranges(RangedMeasurement_t &voltage, RangedMeasurement_t &duration,
                                          uint16_t &maxSegments) {
    return forFirstDevice([&](Device &d) { return d.getFastPulsesWaveform1Ranges(voltage, duration, maxSegments); });
}

ErrorCodes_t getFastPulsesWaveform2Ranges(RangedMeasurement_t &voltage, RangedMeasurement_t &waitTime,
                                          RangedMeasurement_t &duration, uint16_t &maxPulses) {
    return forFirstDevice(
        [&](Device &d) { return d.getFastPulsesWaveform2Ranges(voltage, waitTime, duration, maxPulses); });
}

// Differs from the waveform 2 query by the period and by a second limit. maxTrainPulses and
// maxPulses stand side by side with the same type, the train limit first, so a swap would go
// unnoticed by the compiler.
ErrorCodes_t getFastPulsesTrainRanges(RangedMeasurement_t &voltage, RangedMeasurement_t &waitTime,
                                      RangedMeasurement_t &duration, RangedMeasurement_t &period,
                                      uint16_t &maxTrainPulses, uint16_t &maxPulses) {
    return forFirstDevice([&](Device &d) {
        return d.getFastPulsesTrainRanges(voltage, waitTime, duration, period, maxTrainPulses, maxPulses);
    });
}

ErrorCodes_t getTemperatureControlRange(int32_t &minTemperature, int32_t &maxTemperature) {
    return forFirstDevice([&](Device &d) { return d.getTemperatureControllerRange(minTemperature, maxTemperature); });
}

ErrorCodes_t getTemperatures(std::vector<Measurement_t> &temperatures) {
    return forFirstDevice([&](Device &d) { return d.getDeviceTemperatures(temperatures); });
}

ErrorCodes_t getWasherSpeedRange(RangedMeasurement_t &range) {
    return forFirstDevice([&](Device &d) { return d.getWasherSpeedRange(range); });
}

ErrorCodes_t getWasherStatus(int &status, int &error) {
    return forFirstDevice([&](Device &d) { return d.getWasherStatus(status, error); });
}

ErrorCodes_t getWasherPresetSpeeds(std::vector<int8_t> &speeds) {
    return forFirstDevice([&](Device &d) { return d.getWasherPresetSpeeds(speeds); });
}

// The three EEPROM functions use the first-device shape even where they change something.
// Broadcasting them would put the same content into every connected device.
ErrorCodes_t setEepromAccessMode(bool on) {
    return forFirstDevice([&](Device &d) { return d.setEepromAccessMode(on); });
}

// addresses and sizes can be moved out because this shape calls the lambda once at most; in a
// broadcast the second device would get empty vectors. values is the output and stays a reference
// to the caller's vector.
ErrorCodes_t readEeprom(std::vector<uint32_t> &values, std::vector<uint32_t> addresses, std::vector<uint32_t> sizes) {
    return forFirstDevice([&](Device &d) { return d.readEeprom(values, std::move(addresses), std::move(sizes)); });
}

// All three vectors are moved, values included, as they are inputs used up by a single call. They
// share one type, so the order values, addresses, sizes must be kept.
ErrorCodes_t writeEeprom(std::vector<uint32_t> values, std::vector<uint32_t> addresses, std::vector<uint32_t> sizes) {
    return forFirstDevice(
        [&](Device &d) { return d.writeEeprom(std::move(values), std::move(addresses), std::move(sizes)); });
}

// ---- Feature flags ------------------------------------------------------------------------------

ErrorCodes_t hasCFastCompensation() {
    // The code itself is the answer in these feature queries. Success is the zero code, so testing
    // the result as a truth value reads the wrong way round; compare with Success. With no device
    // connected the answer is also non-zero, so a caller that must tell "not offered" from "not
    // connected" has to look at the code.
    return forFirstDevice([](Device &d) { return d.hasCFastCompensation(); });
}

ErrorCodes_t hasDigitalTrigger() {
    return forFirstDevice([](Device &d) { return d.hasDigitalTrigger(); });
}

ErrorCodes_t hasDigitalOffsetCompensationReset() {
    return forFirstDevice([](Device &d) { return d.hasDigitalOffsetCompensationReset(); });
}

ErrorCodes_t hasFrontEndResetDenoiser() {
    return forFirstDevice([](Device &d) { return d.hasFrontEndResetDenoiser(); });
}

ErrorCodes_t hasAutoCurrentRange() {
    return forFirstDevice([](Device &d) { return d.hasAutoCurrentRange(); });
}

ErrorCodes_t hasTemperatureController() {
    return forFirstDevice([](Device &d) { return d.hasTemperatureController(); });
}

ErrorCodes_t hasTtlPulseTrain() {
    return forFirstDevice([](Device &d) { return d.hasTtlPulseTrain(); });
}

ErrorCodes_t hasWasher() {
    return forFirstDevice([](Device &d) { return d.hasWasher(); });
}

// The code tells whether the feature is offered at all, and the two flags tell in which form. The
// single-channel flag comes first here and in hasDigitalOffsetCompensation.
ErrorCodes_t hasStimulusChannelSelection(bool &singleChannel, bool &allChannels) {
    return forFirstDevice([&](Device &d) { return d.hasStimulusChannelSelection(singleChannel, allChannels); });
}

ErrorCodes_t hasDigitalOffsetCompensation(bool &singleChannel, bool &allChannels, bool &autostop) {
    return forFirstDevice(
        [&](Device &d) { return d.hasDigitalOffsetCompensation(singleChannel, allChannels, autostop); });
}

// The flag order is the reverse of hasStimulusChannelSelection. Both flags are bool references, so
// a call copied from there would compile and report the two forms exchanged.
ErrorCodes_t hasZap(bool &allChannels, bool &singleChannel) {
    return forFirstDevice([&](Device &d) { return d.hasZap(allChannels, singleChannel); });
}

ErrorCodes_t hasChannelSwitches(bool &allChannels, bool &singleChannel) {
    return forFirstDevice([&](Device &d) { return d.hasChannelSwitches(allChannels, singleChannel); });
}

// ---- Channel-indexed commands --------------------------------------------------------------------

ErrorCodes_t setCurrentRange(uint16_t rangeIdx, uint16_t channel) {
    // The helper turns the library's channel number into a device and an index within it. With two
    // devices of 4 current channels, channel 6 is index 2 of the second device (6 = 1·4 + 2), and
    // 8 means every channel of both. The lambda must pass on local and not channel, which the
    // second device would not know as its own.
    return forChannel(channel, [&](Device &d, uint16_t local) { return d.setCurrentRange(rangeIdx, local, true); });
}

ErrorCodes_t digitalOffsetCompensation(uint16_t channel, bool on) {
    return forChannel(channel, [&](Device &d, uint16_t local) { return d.digitalOffsetCompensation(local, on, true); });
}

ErrorCodes_t selectStimulusChannel(uint16_t channel, bool on) {
    return forChannel(channel, [&](Device &d, uint16_t local) { return d.selectStimulusChannel(local, on, true); });
}

ErrorCodes_t switchChannelOn(uint16_t channel, bool on) {
    return forChannel(channel, [&](Device &d, uint16_t local) { return d.turnChannelOn(local, on, true); });
}

ErrorCodes_t zap(uint16_t channel) {
    return forChannel(channel, [&](Device &d, uint16_t local) { return d.zap(local, true); });
}

// The channel is 32 bits wide here and in the ramp below, but 16 bits in the other channel
// commands. The lambda gets a 16-bit index in either case, since it counts within one device only.
ErrorCodes_t setVoltageOffset(uint32_t channel, Measurement_t offset) {
    return forChannel(channel, [&](Device &d, uint16_t local) { return d.applyVoltageOffset(local, offset, true); });
}

ErrorCodes_t setVoltageOffsetRamp(uint32_t channel, Measurement_t initialVoltage, Measurement_t finalVoltage,
                                  Measurement_t duration) {
    // Initial and final voltage have the same type; exchanging them would run the ramp backwards
    // without any compile error.
    return forChannel(channel, [&](Device &d, uint16_t local) {
        return d.applyVoltageOffsetRamp(local, initialVoltage, finalVoltage, duration, true);
    });
}

// Uses the one-channel shape because a single range cannot answer for all channels. With two
// devices of 4 channels, 7 is the last index accepted, and 8, which setCurrentRange takes as every
// channel, is not.
ErrorCodes_t getCurrentRange(RangedMeasurement_t &range, uint16_t channel) {
    return forOneChannel(channel, [&](Device &d, uint16_t local) { return d.getCurrentRange(range, local); });
}

ErrorCodes_t getGpRange(RangedMeasurement_t &range, uint16_t gpChannel) {
    // connected() is tested first so that, with no device, the call falls through to
    // forFirstDevice and answers ErrorDeviceNotConnected instead of a range error. With 2
    // general-purpose channels, 0 and 1 pass and 2 is refused; there is no index for all of them.
    if (connected() && gpChannel >= libraryState.gpChannelsPerDevice) {
        return ErrorValueOutOfRange;
    }
    return forFirstDevice([&](Device &d) { return d.getGpRange(range, gpChannel); });
}

// Judges one offset for one channel, so the every-channel index that setVoltageOffset accepts is
// not valid here. The message comes from the device that owns the channel.
ErrorCodes_t checkVoltageOffset(uint32_t channel, Measurement_t offset, std::string &message) {
    return forOneChannel(channel,
                         [&](Device &d, uint16_t local) { return d.checkVoltageOffset(local, offset, message); });
}

ErrorCodes_t setCompensatedChannel(uint16_t channel) {
    return forOneChannel(channel, [&](Device &d, uint16_t local) {
        // Whole-number division finds the owning device: with 4 current channels per device,
        // channel 6 gives 6 / 4 = 1, the second device. The divisor cannot be zero here, since a
        // channel within 0 … C·N − 1 exists only when C is at least 1. The index is kept in the
        // shared state because the compensation commands carry no channel of their own; a refused
        // channel never gets this far and leaves the earlier choice in place.
        libraryState.compensatedDeviceIdx = channel / libraryState.currentChannelsPerDevice;
        // The device is given its own index, 2 for channel 6 in the example above, and not the
        // library-wide number.
        d.setCFastCompensatedChannel(local);
        return Success;
    });
}

// ---- The compensated channel's device ----------------------------------------------------------------

ErrorCodes_t setCFastCompensation(Measurement_t value) {
    // The target is whichever device setCompensatedChannel last stored in the shared state, so the
    // channel has to be chosen before the value is set. Choosing channel 6 of two 4-channel
    // devices sends the value to the second device only.
    return forCompensatedDevice([&](Device &d) { return d.setCFastCompensation(value); });
}

ErrorCodes_t switchCFastCompensationOn(bool on) {
    return forCompensatedDevice([&](Device &d) { return d.turnCFastCompensationOn(on); });
}

// Has no path that returns Success: it only picks which error fits. Asking the first device is
// enough, since the answer depends on what the device type offers and not on the compensated
// channel.
ErrorCodes_t setCFastCompensationOptions(uint16_t option) {
    return forFirstDevice([&](Device &d) {
        std::vector<std::string> options;
        if (d.hasCFastCompensation() != Success) {
            return ErrorCommandNotImplemented;
        }
        // The list is fetched for its length alone. With 3 options, 0 to 2 answer
        // ErrorCommandNotImplemented and 3 answers ErrorValueOutOfRange; with an empty list every
        // option is out of range.
        d.getCFastCompensationOptions(options);
        return option < options.size() ? ErrorCommandNotImplemented : ErrorValueOutOfRange;
    });
}

// ---- Offsets measured by the devices ----------------------------------------------------------------------

ErrorCodes_t getAutoVoltageOffsets(std::vector<Measurement_t> &offsets) {
    // This function loops over the devices itself instead of using a helper, so it has to check
    // the connection on its own. The check must come before the resize below, because no output
    // may be written when no device is connected.
    if (!connected()) {
        return ErrorDeviceNotConnected;
    }
    const uint32_t perDevice = libraryState.currentChannelsPerDevice;
    // One entry per current channel of every device, whatever size the caller gave.
    offsets.resize(libraryState.totalCurrentChannels);
    // With one device the total equals that device's channel count, so it can fill the caller's
    // vector directly and the temporary copy is spared.
    if (libraryState.devicesNum == 1) {
        return libraryState.connectedDevices.front()->getVoltageOffsets(offsets);
    }
    ErrorCodes_t code = Success;
    std::vector<Measurement_t> deviceOffsets;
    for (size_t i = 0; i < libraryState.connectedDevices.size(); i++) {
        // Starts each device from default values, so that an entry the device does not fill cannot
        // carry over the previous device's offset.
        deviceOffsets.assign(perDevice, Measurement_t());
        code = libraryState.connectedDevices[i]->getVoltageOffsets(deviceOffsets);
        // Forces the length back to one device's share, whatever the call left in the vector. With
        // 4 channels per device, a fifth entry from the first device would spill into the second
        // device's slot, and one from the last device would run past the end of the result.
        deviceOffsets.resize(perDevice);
        // Device i fills entries i·C to i·C + C − 1, the same numbering the channel commands use:
        // with 4 channels per device, the second device's offsets land in entries 4 to 7.
        std::copy(deviceOffsets.begin(), deviceOffsets.end(),
                  offsets.begin() + static_cast<std::ptrdiff_t>(i * perDevice));
    }
    return code;
}

} // namespace vx4CommLib
