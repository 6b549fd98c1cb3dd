#ifndef VX4_DEVICELIB_MESSAGEDISPATCHER_H
#define VX4_DEVICELIB_MESSAGEDISPATCHER_H

#include "devicelib/coders/coders.h"
#include "devicelib/devicedefinition.h"
#include "devicelib/diagnosticlog.h"
#include "devicelib/dispatchertypes.h"
#include "devicelib/errorcodes.h"
#include "devicelib/measurement.h"
#include "devicelib/relaxedaccess.h"
#include "platform/clock/clock.h"
#include "platform/ftdi/driver.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vx4CommLib {

class FtdiEeprom;
class SpiChannel;

// One connected amplifier: its device definition (DeviceDefinition_t: what
// tells one model, chip and board version from another) and the run-time
// state of its connection (FTDI handles, receive and transmit threads, rings,
// filters).
//
// A device class derives from this class (or from MessageDispatcherLegacyVexa3
// for boards that send the legacy frame), fills the definition in its
// constructor with the definition builder, and overrides a few of the
// virtual operations. All behaviour is written here against the definition.
class MessageDispatcher : protected DeviceDefinition_t {
public:
    explicit MessageDispatcher(std::string deviceId);
    // A dispatcher for a definition built elsewhere (test and benchmark devices).
    explicit MessageDispatcher(DeviceDefinition_t definition);
    virtual ~MessageDispatcher();

    MessageDispatcher(const MessageDispatcher &) = delete;
    MessageDispatcher &operator=(const MessageDispatcher &) = delete;

    // ---- Detection and factory -------------------------------------------
    // The identifiers of the devices attached (serials without channel letter).
    static ErrorCodes_t detectDevices(std::vector<std::string> &deviceIds);
    // Identifies the device, constructs its class, initialises and connects
    // it. On success `messageDispatcher` holds the running dispatcher (owned
    // by the caller, ended with disconnect and delete); otherwise it is null.
    static ErrorCodes_t connectDevice(std::string deviceId, MessageDispatcher *&messageDispatcher);

    // ---- Virtual operations, in slot order -------------------------------
    virtual ErrorCodes_t disconnect();
    virtual ErrorCodes_t setCurrentRange(uint16_t currentRangeIdx, uint16_t channelIdx, bool applyFlagIn);
    virtual ErrorCodes_t setGpRange(uint16_t gpRangeIdx, uint16_t gpChannelIdx, bool applyFlagIn);
    virtual ErrorCodes_t setSamplingRate(uint16_t samplingRateIdx, bool applyFlagIn);
    virtual ErrorCodes_t setOversamplingRatio(uint16_t oversamplingRatioIdx, bool applyFlagIn);
    virtual ErrorCodes_t selectStimulusChannel(uint16_t channelIdx, bool on, bool applyFlagIn);
    virtual ErrorCodes_t digitalOffsetCompensation(uint16_t channelIdx, bool on, bool applyFlagIn);
    virtual ErrorCodes_t digitalOffsetCompensationAutostop(bool on, bool applyFlagIn);
    virtual ErrorCodes_t setProtocolVoltage(uint16_t idx, Measurement_t voltage, bool applyFlagIn);
    virtual ErrorCodes_t resetWasherError();
    virtual ErrorCodes_t setWasherPresetSpeeds(std::vector<int8_t> speedValues);
    virtual ErrorCodes_t startWasher(uint16_t speedValue);
    virtual ErrorCodes_t updateWasherStatus();
    virtual ErrorCodes_t updateWasherPresetSpeeds();
    virtual ErrorCodes_t getVoltageReferenceRanges(std::vector<RangedMeasurement_t> &ranges, uint16_t &defaultIdx);
    virtual ErrorCodes_t getTemperatureControllerRange(int32_t &minTemperature, int32_t &maxTemperature);
    virtual ErrorCodes_t getWasherSpeedRange(RangedMeasurement_t &range);
    virtual ErrorCodes_t getWasherStatus(int &status, int &error);
    virtual ErrorCodes_t getWasherPresetSpeeds(std::vector<int8_t> &speedValue);
    virtual ErrorCodes_t getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets);
    virtual ErrorCodes_t getDeviceTemperatures(std::vector<Measurement_t> &temperatures);
    // Takes ownership of `eeprom` (the identity reader) from this call on.
    virtual ErrorCodes_t connect(FtdiEeprom *eeprom);
    virtual void initializeDevice();
    virtual bool checkProtocolValidity(std::string &message) = 0;
    virtual void updateDerivedProtocolParameters();
    virtual void setupRawDataFilter();
    virtual void parseDataPackets(uint32_t packetsNum);

    // Builds the voltage-reference value coders of a device whose reference
    // zero the EEPROM calibration word shifts (at every connect, and by the
    // simulator for the word of a simulated device); other devices keep theirs.
    virtual void buildVoltageReferenceCoders(int16_t calibrationWord);

    // ---- Connection lifecycle --------------------------------------------
    // Allocates the working memory (rings, row tables, buffers).
    ErrorCodes_t initialize();
    ErrorCodes_t deinitialize();
    ErrorCodes_t resetFpga();
    ErrorCodes_t restartFpga();
    ErrorCodes_t resetFrontEndLogic();
    ErrorCodes_t resetDigitalOffsetCompensations();
    // Hands the device over to the on-board SPI EEPROM (data threads stopped,
    // data channels closed) and back.
    ErrorCodes_t setEepromAccessMode(bool on);
    // Values assembled big-endian from sizes[i] (1 to 4) bytes at addresses[i].
    ErrorCodes_t readEeprom(std::vector<uint32_t> &values, std::vector<uint32_t> addresses,
                            std::vector<uint32_t> sizes);
    // Writes only the values that differ from what the EEPROM holds.
    ErrorCodes_t writeEeprom(std::vector<uint32_t> values, std::vector<uint32_t> addresses,
                             std::vector<uint32_t> sizes);
    // Zeroes the dither buffer, or fills it with uniform noise of one sample unit.
    void fillDitherBuffer(bool clear);

    // ---- Receive path ----------------------------------------------------
    // Copies up to framesNum frames into the dispatcher's two output buffers
    // (digitally filtered first, unfiltered second) and points the arguments
    // at them; they stay valid until the next call or the disconnect.
    ErrorCodes_t readData(int16_t *&filteredBuffer, int16_t *&unfilteredBuffer, uint32_t framesNum,
                          uint32_t &readFrames);
    // Reports the frames available and the flags raised since the last call,
    // then clears the flags. Answers ErrorDeviceCommunicationFailed while the
    // driver keeps failing.
    ErrorCodes_t getQueueStatus(QueueStatus_t &status);
    // The bytes the USB driver holds for the receive thread, and the whole
    // frames they make with those the receive thread has taken but not yet
    // framed. When the driver does not answer: ErrorDeviceCommunicationFailed,
    // with the bytes it held at the receive thread's last look (less those
    // read since) and the frames they make with the unframed bytes. `whole`:
    // no read of the receive thread was under way (one is waited for up to
    // readUnderWayWait), so no byte is in neither count.
    ErrorCodes_t getDriverQueue(uint32_t &bytes, uint32_t &frames, bool &whole);
    // The receive thread's looks at the driver taken after `after`, oldest
    // first (at most `max`, the newest), each with the rows it had fewer
    // than the last whole count of getDriverQueue; none after that count.
    // The thread looks every poll, however long a reader is kept from its
    // counts, so these tell when rows stopped and began arriving again.
    size_t getArrivalLooks(std::chrono::steady_clock::time_point after, ArrivalLook_t *looks, size_t max) const;
    // Frames dropped by purgeData since the connection was made.
    uint64_t getPurgedFrames() const { return purgedFrames.load(std::memory_order_relaxed); }
    // Command messages queued for the device since it was made, and those of
    // them written to it (in the order they were queued).
    void getCommandCounts(uint64_t &queued, uint64_t &written) const {
        written = commandsWritten.load();
        queued = commandsQueued.load();
    }
    ErrorCodes_t purgeData(bool purgeRx);
    // Host-side digital filter of the current channels; nothing is sent.
    ErrorCodes_t setDigitalFilter(Measurement_t cutoffFrequency, bool lowPass, bool active);
    void computeFilterCoefficients();
    void updateRxPollingParameters();
    // Rows the data reader's nearest reader waits for (0: any): the receive
    // thread's runs are paced to it (vx4cl::setReaderWait).
    void setReaderWait(uint32_t rows);
    // Called by the receive thread after every run of packets it has put in
    // the output rings, outside the data lock; empty for none. Once this
    // returns, no call of the previous listener is running or will begin.
    void setRowsParsedListener(std::function<void()> listener);
    // Most frames one readData call returns.
    void setMaxReadFrames(uint32_t frames);

    // ---- Transmit path ---------------------------------------------------
    // Queues a copy of `message` for the transmit thread. Refuses with
    // ErrorSendMessageFailed when the device is stopping or not initialised,
    // or when the ring stays full for a second.
    ErrorCodes_t stackOutgoingMessage(const std::vector<uint8_t> &message);

    // ---- Definition queries used across the library -----------------------
    // The device definition, read-only (the simulator, generic checks, tests).
    const DeviceDefinition_t &definition() const { return *this; }
    const std::string &getDeviceId() const { return deviceId; }
    uint16_t getTotalChannelsNum() const { return totalChannelsNum; }
    const std::vector<uint8_t> &getTxMessage() const { return txMessage; }
    using DeviceDefinition_t::getCoders;

    // ===== Device setting commands, voltage protocols, switches ===========
    // (messagedispatcher_commands.cpp, _queries.cpp, _protocols.cpp,
    // _switches.cpp). Setters take a final apply flag: false only rewrites
    // the command message, true also queues it.

    // ---- Ranges, rates, filters --------------------------------------------
    ErrorCodes_t setVoltageRange(uint16_t voltageRangeIdx, bool applyFlagIn);
    ErrorCodes_t setVoltageReferenceRange(uint16_t voltageReferenceRangeIdx, bool applyFlagIn);
    ErrorCodes_t setVoltageReference(Measurement_t voltage, bool applyFlagIn);
    ErrorCodes_t setVoltageStimulusLpf(uint16_t optionIdx, bool applyFlagIn);
    ErrorCodes_t setVoltageReferenceLpf(uint16_t optionIdx, bool applyFlagIn);
    // ---- Device-defined switches, options and numbers ----------------------
    ErrorCodes_t setDeviceSwitch(uint16_t switchIdx, bool on, bool applyFlagIn);
    ErrorCodes_t setDeviceOption(uint16_t optionIdx, uint16_t choiceIdx, bool applyFlagIn);
    ErrorCodes_t setDeviceNumericParameter(uint16_t parameterIdx, double value, bool applyFlagIn);
    ErrorCodes_t enableFrontEndResetDenoiser(bool on);
    // ---- TTL pulse train (staged; startTtlPulseTrain sends it) -------------
    ErrorCodes_t setTtlPulseTrain(Measurement_t pulseDuration, Measurement_t pulseDelay, Measurement_t period,
                                  uint16_t pulsesNum);
    ErrorCodes_t enableTtlPulseTrain(bool on);
    // ---- Voltage offsets and their ramps -----------------------------------
    ErrorCodes_t applyVoltageOffset(uint16_t channelIdx, Measurement_t offset, bool applyFlagIn);
    ErrorCodes_t applyVoltageOffsetRamp(uint16_t channelIdx, Measurement_t initialVoltage, Measurement_t finalVoltage,
                                        Measurement_t duration, bool applyFlagIn);
    // ---- Pulses, FPGA reset hold, debug ------------------------------------
    ErrorCodes_t applyInsertionPulse(Measurement_t voltage, Measurement_t duration);
    ErrorCodes_t applyReferencePulse(Measurement_t voltage, Measurement_t duration);
    ErrorCodes_t applyReferencePulseTrain(Measurement_t voltage, Measurement_t duration, Measurement_t period,
                                          uint16_t pulsesNum);
    ErrorCodes_t holdFpgaReset(bool hold);
    ErrorCodes_t setDebugBit(uint16_t byteIdx, uint16_t bitIdx, bool value);
    ErrorCodes_t setDebugByte(uint16_t byteIdx, uint16_t value);

    // ---- Channel switches, zap, LEDs, compensation --------------------------
    ErrorCodes_t turnChannelOn(uint16_t channelIdx, bool on, bool applyFlagIn);
    ErrorCodes_t zap(uint16_t channelIdx, bool applyFlagIn);
    ErrorCodes_t turnLedOn(uint16_t ledIdx, bool on);
    // Both act on cFastCompensatedChannel (currentChannelsNum: every channel).
    ErrorCodes_t setCFastCompensation(Measurement_t value);
    ErrorCodes_t turnCFastCompensationOn(bool on);
    ErrorCodes_t overrideReferencePulse(bool on, bool applyFlagIn);
    ErrorCodes_t startTtlPulseTrain();
    // The channel the compensation commands address next.
    void setCFastCompensatedChannel(uint16_t channelIdx) { cFastCompensatedChannel = channelIdx; }

    // ---- Voltage protocols ---------------------------------------------------
    ErrorCodes_t getProtocolList(std::vector<std::string> &names, std::vector<std::string> &images,
                                 std::vector<std::vector<uint16_t>> &voltages,
                                 std::vector<std::vector<uint16_t>> &times, std::vector<std::vector<uint16_t>> &slopes,
                                 std::vector<std::vector<uint16_t>> &frequencies,
                                 std::vector<std::vector<uint16_t>> &adimensionals);
    ErrorCodes_t getProtocolVoltages(std::vector<std::string> &names, std::vector<RangedMeasurement_t> &ranges,
                                     std::vector<Measurement_t> &defaults);
    ErrorCodes_t getProtocolTimes(std::vector<std::string> &names, std::vector<RangedMeasurement_t> &ranges,
                                  std::vector<Measurement_t> &defaults);
    ErrorCodes_t getProtocolSlopes(std::vector<std::string> &names, std::vector<RangedMeasurement_t> &ranges,
                                   std::vector<Measurement_t> &defaults);
    ErrorCodes_t getProtocolFrequencies(std::vector<std::string> &names, std::vector<RangedMeasurement_t> &ranges,
                                        std::vector<Measurement_t> &defaults);
    ErrorCodes_t getProtocolAdimensionals(std::vector<std::string> &names, std::vector<RangedMeasurement_t> &ranges,
                                          std::vector<Measurement_t> &defaults);
    // Stage a value or a selection and let the device judge the protocol:
    // Success when valid, ErrorInvalidProtocolParameters with the reason in
    // `message` when not (the staged value stays either way).
    ErrorCodes_t checkSelectedProtocol(uint16_t protocolIdx, std::string &message);
    ErrorCodes_t checkProtocolVoltage(uint32_t idx, Measurement_t voltage, std::string &message);
    ErrorCodes_t checkProtocolTime(uint32_t idx, Measurement_t time, std::string &message);
    ErrorCodes_t checkProtocolSlope(uint32_t idx, Measurement_t slope, std::string &message);
    ErrorCodes_t checkProtocolFrequency(uint32_t idx, Measurement_t frequency, std::string &message);
    ErrorCodes_t checkProtocolAdimensional(uint32_t idx, Measurement_t adimensional, std::string &message);
    ErrorCodes_t checkVoltageOffset(uint32_t channelIdx, Measurement_t offset, std::string &message);
    ErrorCodes_t selectVoltageProtocol(uint32_t protocolIdx, bool applyFlagIn);
    ErrorCodes_t setProtocolTime(uint32_t idx, Measurement_t time, bool applyFlagIn);
    ErrorCodes_t setProtocolSlope(uint32_t idx, Measurement_t slope, bool applyFlagIn);
    ErrorCodes_t setProtocolFrequency(uint32_t idx, Measurement_t frequency, bool applyFlagIn);
    ErrorCodes_t setProtocolAdimensional(uint32_t idx, Measurement_t adimensional, bool applyFlagIn);
    // Derived parameters, start bit, one queued message, start bit cleared.
    ErrorCodes_t applyProtocol();
    // Custom fast-pulse waveforms (staged; sent when their protocol starts).
    ErrorCodes_t getFastPulsesWaveform1Ranges(RangedMeasurement_t &voltageRange, RangedMeasurement_t &durationRange,
                                              uint16_t &maxSegments);
    ErrorCodes_t getFastPulsesWaveform2Ranges(RangedMeasurement_t &voltageRange, RangedMeasurement_t &waitTimeRange,
                                              RangedMeasurement_t &durationRange, uint16_t &maxPulses);
    ErrorCodes_t getFastPulsesTrainRanges(RangedMeasurement_t &voltageRange, RangedMeasurement_t &waitTimeRange,
                                          RangedMeasurement_t &durationRange, RangedMeasurement_t &periodRange,
                                          uint16_t &maxTrainPulses, uint16_t &maxPulses);
    ErrorCodes_t setFastPulsesWaveform1Voltage(uint32_t segmentIdx, Measurement_t voltage, bool applyFlagIn);
    ErrorCodes_t setFastPulsesWaveform1Duration(uint32_t segmentIdx, Measurement_t duration, bool applyFlagIn);
    ErrorCodes_t setFastPulsesWaveform2Voltage(uint32_t pulseIdx, Measurement_t voltage, bool applyFlagIn);
    ErrorCodes_t setFastPulsesWaveform2WaitTime(uint32_t pulseIdx, Measurement_t waitTime, bool applyFlagIn);
    ErrorCodes_t setFastPulsesWaveform2Duration(uint32_t pulseIdx, Measurement_t duration, bool applyFlagIn);
    ErrorCodes_t setFastPulsesWaveform2Period(uint32_t pulseIdx, Measurement_t period, bool applyFlagIn);
    ErrorCodes_t setFastPulsesWaveform2PulsesNumber(uint32_t pulseIdx, uint16_t pulsesNum, bool applyFlagIn);

    // ---- Getters of the definition -------------------------------------------
    ErrorCodes_t getChannelsNumber(uint32_t &voltageChannels, uint32_t &currentChannels, uint32_t &gpChannels);
    ErrorCodes_t getCurrentRanges(std::vector<RangedMeasurement_t> &ranges, std::vector<uint16_t> &defaultIdx);
    ErrorCodes_t getCurrentRange(RangedMeasurement_t &range, uint16_t channelIdx);
    ErrorCodes_t getVoltageRanges(std::vector<RangedMeasurement_t> &ranges, uint16_t &defaultIdx,
                                  std::vector<std::string> &extensions);
    ErrorCodes_t getVoltageRange(RangedMeasurement_t &range);
    ErrorCodes_t getVoltageReferenceRange(RangedMeasurement_t &range);
    ErrorCodes_t getGpRanges(std::vector<std::vector<RangedMeasurement_t>> &ranges, std::vector<uint16_t> &defaultIdx,
                             std::vector<std::string> &names);
    ErrorCodes_t getGpRange(RangedMeasurement_t &range, uint16_t gpChannelIdx);
    ErrorCodes_t getSamplingRates(std::vector<Measurement_t> &rates, uint16_t &defaultIdx);
    ErrorCodes_t getRealSamplingRates(std::vector<Measurement_t> &rates);
    ErrorCodes_t getSamplingRate(Measurement_t &rate);
    ErrorCodes_t getOversamplingRatios(std::vector<uint16_t> &ratios);
    ErrorCodes_t getOversamplingRatio(uint16_t &ratio);
    ErrorCodes_t getDigitalFilterRange(RangedMeasurement_t &cutoffRange, Measurement_t &defaultCutoff);
    ErrorCodes_t getVoltageStimulusLpfs(std::vector<Measurement_t> &options, uint16_t &defaultIdx,
                                        int16_t &rangeOffset);
    ErrorCodes_t getVoltageReferenceLpfs(std::vector<Measurement_t> &options, uint16_t &defaultIdx,
                                         int16_t &rangeOffset);
    ErrorCodes_t getDeviceSwitches(std::vector<std::string> &names, std::vector<bool> &defaults);
    ErrorCodes_t getDeviceOptions(std::vector<std::string> &names, std::vector<std::vector<std::string>> &choices,
                                  std::vector<uint16_t> &defaultIdx);
    ErrorCodes_t getDeviceNumericParameters(std::vector<std::string> &names, std::vector<RangedMeasurement_t> &ranges,
                                            std::vector<double> &defaults);
    ErrorCodes_t getCFastCompensationControl(CompensationControl_t &control);
    ErrorCodes_t getCFastCompensationOptions(std::vector<std::string> &options);
    ErrorCodes_t getInsertionPulseRanges(RangedMeasurement_t &voltageRange, RangedMeasurement_t &durationRange);
    ErrorCodes_t getReferencePulseRanges(RangedMeasurement_t &voltageRange, RangedMeasurement_t &durationRange);
    ErrorCodes_t getReferencePulseTrainRanges(RangedMeasurement_t &voltageRange, RangedMeasurement_t &durationRange,
                                              RangedMeasurement_t &periodRange, uint16_t &maxPulsesNum);
    ErrorCodes_t getVoltageOffsetRange(RangedMeasurement_t &range);
    ErrorCodes_t getVoltageOffsetRampRanges(std::vector<RangedMeasurement_t> &voltageRanges,
                                            RangedMeasurement_t &durationRange);
    // Writes the count even when there is no LED (then ErrorFeatureNotImplemented).
    ErrorCodes_t getLedsNumber(uint16_t &ledsNumber);
    ErrorCodes_t getLedColors(std::vector<uint32_t> &colors);
    ErrorCodes_t getDeviceInfo(uint8_t &deviceVersion, uint8_t &deviceSubversion, uint32_t &firmwareVersion);
    ErrorCodes_t getDataHeaderTemplate(std::string &text);
    // Bytes of the command message, the start byte included; always Success.
    // Each byte after the start byte carries 7 payload bits (0 to 6), and the
    // debug commands accept byte indexes below this length.
    ErrorCodes_t getCommandMessageLength(uint32_t &length);
    // The protocol indexes are written even when 0 (then ErrorFeatureNotImplemented).
    ErrorCodes_t getREstimationProtocolIndex(uint16_t &protocolIdx);
    ErrorCodes_t getCEstimationProtocolIndex(uint16_t &protocolIdx);
    // Feature flags: Success when offered, ErrorFeatureNotImplemented when not.
    ErrorCodes_t hasCFastCompensation();
    ErrorCodes_t hasDigitalTrigger();
    ErrorCodes_t hasDigitalOffsetCompensationReset();
    ErrorCodes_t hasFrontEndResetDenoiser();
    ErrorCodes_t hasAutoCurrentRange();
    ErrorCodes_t hasTemperatureController();
    ErrorCodes_t hasTtlPulseTrain();
    ErrorCodes_t hasWasher();
    // The flag pairs of the channel operations; always Success.
    ErrorCodes_t hasStimulusChannelSelection(bool &singleChannel, bool &allChannels);
    ErrorCodes_t hasDigitalOffsetCompensation(bool &singleChannel, bool &allChannels, bool &autostop);
    ErrorCodes_t hasZap(bool &allChannels, bool &singleChannel);
    ErrorCodes_t hasChannelSwitches(bool &allChannels, bool &singleChannel);

    // ---- Value conversion, once per sample on the data reader's thread ------
    // No lock and no allocation: the factors are read with relaxedLoad, the
    // dither read index belongs to the data reader's thread.
    void convertVoltageValue(uint16_t raw, double &value) {
        value = (static_cast<int16_t>(raw) + nextDither()) * relaxedLoad(voltageResolution);
    }
    void convertCurrentValue(uint16_t raw, uint16_t channelIdx, double &value) {
        const double step = channelIdx < currentResolutions.size() ? relaxedLoad(currentResolutions[channelIdx]) : 0.0;
        value = (static_cast<int16_t>(raw) + nextDither()) * step;
    }
    void convertGpValue(uint16_t raw, uint16_t gpChannelIdx, double &value) {
        if (gpChannelIdx >= gpResolutions.size() || gpChannelIdx >= gpOffsets.size()) {
            value = 0.0;
            return;
        }
        value = raw * relaxedLoad(gpResolutions[gpChannelIdx]) + relaxedLoad(gpOffsets[gpChannelIdx]);
    }
    // The factors of the three conversions above, for converting many rows
    // at once: a voltage or current value is int16_t(raw) * step, a
    // general-purpose value raw * step + offset (step and offset 0 for a
    // channel the per-value call answers with 0), written for as many
    // channels as the vectors hold (gpStepOffsets as long as gpSteps). These
    // give the per-value
    // calls' doubles bit for bit while the dither buffer holds zeros; while
    // it holds noise the result is false and the per-value calls must be used.
    bool getConversionFactors(double &voltageStep, std::vector<double> &currentSteps, std::vector<double> &gpSteps,
                              std::vector<double> &gpStepOffsets) const;

protected:
    // Capacities of the working memory.
    static constexpr uint32_t outputRingFrames = 0x400000;
    static constexpr uint32_t outputRingMask = outputRingFrames - 1;
    static constexpr uint32_t outputBufferValues = outputBufferValuesNum;
    static constexpr uint32_t rxRawBufferSize = 0x100000;
    static constexpr uint32_t rxRawBufferMask = rxRawBufferSize - 1;
    static constexpr uint32_t ditherBufferSize = 0x40000;
    static constexpr uint32_t commandRingSize = 256;

    // ---- Lifecycle steps -------------------------------------------------
    ErrorCodes_t initializeFtdiChannels();
    ErrorCodes_t initializeFtdiChannel(ftdi::Handle &handle, char channel);
    ErrorCodes_t initializeCommunicationThreads();
    void initializeCompensations();
    void initializeRawDataFilterBuffers();
    ErrorCodes_t deinitializeFtdiChannels();
    // Sets the stop flag and joins both threads (transmit first).
    void stopCommunicationThreads();
    // Writes 1 into the coder, queues, writes 0, queues.
    ErrorCodes_t pulseCoder(BoolCoder *coder);
    // Releases what disconnect releases; safe on a partly built connection.
    void releaseConnection();
    // Reopens the data channels and restarts the threads after EEPROM access mode.
    ErrorCodes_t restartDataChannels();
    // The voltage samples' offset from the applied voltage reference.
    void updateVoltageReferenceOffset();
    // Diagnostic logs of the commands sent and the bytes received.
    void openDiagnosticLogs();
    void closeDiagnosticLogs();
    void logCommandSent(const uint8_t *message, uint32_t length, uint32_t written);
    void logBytesReceived(const uint8_t *bytes, uint32_t length);

    // ---- Receive path steps ----------------------------------------------
    void rxFunction();
    // Called by getDriverQueue when it finds a read of the receive thread
    // under way, just before it waits (readUnderWayWait) for the read to end.
    // Nothing here; a test device releases a read it holds.
    virtual void countWaitsForRead() {}
    // Accounts `bytesNum` bytes just written at rxRawWriteOffset, and frames
    // and parses the pending bytes once a run of packets is due.
    // `purgesBeforeRead` is rxPurgesRequested as it was before the bytes were
    // read: after a purge, the bytes pending from before it are dropped, and
    // so are these when the purge may have come after their read.
    void commitReceivedBytes(uint32_t bytesNum, uint64_t purgesBeforeRead);
    // The two halves of commitReceivedBytes: the count of the bytes (done
    // under rxReadMutex with their read), then their framing.
    void noteReceivedBytes(uint32_t bytesNum);
    void frameNotedBytes(uint32_t bytesNum, uint64_t purgesBeforeRead);
    // Copies bytes into the receive ring as a driver read would, then commits
    // them. Used where bytes come from elsewhere than the driver.
    void feedReceivedBytes(const uint8_t *data, uint32_t bytesNum);
    // Finds whole packets in the pending bytes and hands them to the parser.
    // A packet is parsed once the next packet's sync word is seen where
    // expected; with `flush` (the stream has stopped) a last whole packet is
    // parsed without it. After a purge of the USB receive buffer the bytes
    // pending (all read before it) are dropped, not parsed.
    void frameReceivedBytes(bool flush);
    // Under rxMutex: whether a purge of the USB receive buffer came since the
    // receive thread last looked.
    bool takePurgeLocked();
    // Drops the pending bytes of the byte ring but the newest `keptBytes`.
    void dropPendingBytes(uint32_t keptBytes = 0);
    // The parser shared by both frame formats.
    void parsePackets(uint32_t packetsNum, bool legacyFrame, uint16_t legacyVoltageZeroCode);
    double applyDigitalFilter(uint16_t channelIdx, double x);
    // Sets the denoiser window (length held in 1..rawDataFilterMaxLength) and
    // restarts it, under the data lock. Device classes call it from their
    // setupRawDataFilter override.
    void configureRawDataFilter(uint32_t length, double alpha, bool bypass);
    void configureRawDataFilter(const RawDataFilterWindow_t &window) {
        configureRawDataFilter(window.length, window.alpha, window.bypass);
    }
    // A copy of the published info registers taken under the data lock: each
    // word whole, as its high byte arrived.
    InfoRegisters_t infoRegistersSnapshot();
    // Called by the parser, under the data lock, after register `address` was written.
    void publishInfoRegister(uint8_t address);
    // After the stream has stopped: parses the whole packets still pending and
    // drops the rest, raising the lost-data flag when a packet was cut.
    void endStoppedStream();
    // Counts consecutive failed driver calls of the receive thread; after 10,
    // or 500 ms of them, the device is reported as failing until a call succeeds.
    bool rxCallSucceeded(bool succeeded);
    // Sets the run, read and poll sizes from the packet rate and the nearest
    // reader's wait. Called with rxMutex held.
    void updateRxPacingLocked();

    // ---- Transmit path steps ---------------------------------------------
    void txFunction();
    // Writes txScratch until the device takes it whole. Failed tries are
    // repeated after a pause; after txLostAfter of them the device counts as
    // lost and the tries go on more slowly until a write succeeds (the device
    // is back and gets this full message) or the connection stops. False only
    // when stopped.
    bool writeCommandMessage();
    // After connect has queued its messages: waits until they are written,
    // when the transmit thread may write them yet. ErrorSendMessageFailed when
    // the device was lost on them.
    ErrorCodes_t awaitConnectMessages();

    // ===== Helpers of the setting commands, protocols and switches =========
    // Queues txMessage when `applyFlag` is set: the queue's answer, else Success.
    ErrorCodes_t queueMessage(bool applyFlag);
    // What a rate or ratio change shares once the selection is stored: the
    // effective rate and period, the digital filter, the receive polling, the
    // denoiser, the coder and the queue.
    ErrorCodes_t applySamplingSelection(BoolCoder *coder, uint16_t idx, bool applyFlag);
    // The range field of a channel (the first field serves channels beyond the list).
    BoolCoder *currentRangeCoder(uint16_t channelIdx) const;
    // Stores range `rangeIdx` for the channel and for every channel whose
    // range the same field switches.
    void selectCurrentRange(uint16_t channelIdx, uint16_t rangeIdx);
    // A per-channel mask setting: its two flags, its coder and its bits.
    struct ChannelMask_t {
        bool single;
        bool all;
        BoolCoder *coder;
        std::vector<bool> *states;
    };
    // Sets (or, with `toggle`, inverts) the mask bit of one channel or of all
    // of them, encodes the mask and queues it when asked.
    ErrorCodes_t setChannelMask(const ChannelMask_t &mask, uint16_t channelIdx, bool on, bool toggle, bool applyFlag);
    // Writes one channel's ramp fields (not its start bit).
    void encodeVoltageOffsetRamp(uint16_t channelIdx, double initialVoltage, double finalVoltage, double durationMs);
    // Selects the holding protocol (when there are protocols) and restarts it.
    ErrorCodes_t restartHoldingProtocol();
    // Writes 1 into the coder, queues, writes 0: the next message carries the 0.
    ErrorCodes_t pulseStartBit(BoolCoder *coder);
    ErrorCodes_t getProtocolParameters(ProtocolParameterKind_t kind, std::vector<std::string> &names,
                                       std::vector<RangedMeasurement_t> &ranges, std::vector<Measurement_t> &defaults);
    ErrorCodes_t checkProtocolParameter(ProtocolParameterKind_t kind, uint32_t idx, const Measurement_t &value,
                                        std::string &message);
    // Encodes a pool value in its range's prefix; `stage` also keeps it as the staged value.
    ErrorCodes_t setProtocolParameter(ProtocolParameterKind_t kind, uint32_t idx, const Measurement_t &value,
                                      bool stage, bool applyFlag);
    ErrorCodes_t judgeProtocol(std::string &message);
    // A waveform-2 pulse is on while its staged wait time is above 0.
    bool fastPulseActive(uint32_t pulseIdx) const;
    // Writes the chosen off-time, duration and count fields of a waveform-2
    // pulse from its staged values (0, 0 and 1 for a pulse that is off).
    void encodeFastPulseFields(uint32_t pulseIdx, bool offTime, bool duration, bool pulsesNum);
    // The next dither value of the data reader's conversions (0 before initialize).
    double nextDither() {
        if (!ditherBuffer) {
            return 0.0;
        }
        const double dither = ditherBuffer[ditherReadIdx];
        ditherReadIdx = (ditherReadIdx + 1) & (ditherBufferSize - 1);
        return dither;
    }
    // Read index of the dither buffer; used only by the data reader's thread.
    uint32_t ditherReadIdx = 0;
    // Whether the dither buffer holds noise rather than zeros.
    std::atomic<bool> ditherAdded{false};

    // ===================== Run-time state =================================
    // The info registers the device sends one per packet (the address is a
    // byte), and the whole words read-backs see (0 before the first packet).
    InfoRegisters_t infoRegisters{};
    InfoRegisters_t publishedInfoRegisters{};
    // Read by getQueueStatus on the data reader's thread.
    std::atomic<uint16_t> selectedCurrentRangeIdx{0};
    // Voltage sample units the parser adds to every voltage sample.
    std::atomic<int16_t> voltageReferenceOffset{0};
    std::unique_ptr<FtdiEeprom> eeprom;
    ftdi::Handle rxHandle = nullptr;
    ftdi::Handle txHandle = nullptr;
    bool connected = false;
    bool threadsStarted = false;
    std::atomic<bool> stopConnectionFlag{false};
    std::atomic<bool> rxDataSeen{false};
    std::mutex rowsParsedListenerMutex;
    std::function<void()> rowsParsedListener;
    std::unique_ptr<SpiChannel> spiEeprom;
    bool spiChannelOpen = false;

    // Guards the output rings, their counters, the status flags and the
    // settings the parser reads (filter, denoiser, polling parameters).
    std::mutex rxMutex;
    // Held by the receive thread from its read of the driver until the bytes
    // read are counted in the receive buffer, and by a purge (taken before
    // rxMutex): a purge finds every byte it drops in the driver or the
    // receive buffer, none in between. Every look at the driver's queue that
    // is kept in rxDriverBytesSeen is taken and kept under it too, so that
    // no look older than a read or a purge is kept after it. A count of the
    // driver's queue waits at most readUnderWayWait for a read under way.
    std::timed_mutex rxReadMutex;
    static constexpr std::chrono::microseconds readUnderWayWait{500};
    // Bytes read from the driver since the connection was made, and those
    // purged from it (written under rxReadMutex): with the driver's queue,
    // the bytes that had reached the computer at a look.
    std::atomic<uint64_t> rxBytesReached{0};
    // The receive thread's looks at the driver (bytes reached at each), the
    // newest arrivalLooksKept of them; and the bytes reached at the last
    // whole count of getDriverQueue, and when. Under arrivalMutex.
    struct ReachedLook_t {
        std::chrono::steady_clock::time_point at;
        uint64_t bytes = 0;
    };
    static constexpr size_t arrivalLooksKept = 1024;
    // A look is kept only when the driver answered within this: its bytes
    // had all arrived by the moment it is stamped with, and hardly any more.
    static constexpr std::chrono::milliseconds lookTimeLimit{1};
    mutable std::mutex arrivalMutex;
    std::array<ReachedLook_t, arrivalLooksKept> arrivalLooks{};
    uint64_t arrivalLooksTaken = 0;
    uint64_t bytesReachedAtCount = 0;
    std::chrono::steady_clock::time_point reachedCountAt;
    bool countReached = false;
    uint32_t rxMinPacketsPerRead = 10;
    // Packets of one parse run: 10 ms of them, or the nearest reader's wait
    // where that is longer.
    uint32_t rxPacketsPerRun = 10;
    uint32_t rxMaxEmptyPolls = 3;
    uint32_t rxPollSleepUs = 2000;
    // Rows per second at the effective rate (0: not known yet), and the rows
    // the nearest reader waits for; the four values above follow from them
    // (updateRxPacingLocked).
    double rxRowsPerSecond = 0.0;
    uint32_t rxReaderWaitRows = 0;

    // Receive byte ring; touched only by the receive thread.
    std::unique_ptr<uint8_t[]> rxRawBuffer;
    uint32_t rxRawReadOffset = 0;
    uint32_t rxRawWriteOffset = 0;
    uint32_t rxRawPendingBytes = 0;
    // The pending bytes as the data reader may read them (getDriverQueue).
    std::atomic<uint32_t> rxUnframedBytes{0};
    // The bytes the driver held at the last look at its queue (the receive
    // thread's, or the data reader's in getDriverQueue), less those read
    // since: what getDriverQueue tells while the driver fails. A receive
    // thread kept off the processor looks seldom; the reader's looks keep
    // the count as fresh as its own passes.
    std::atomic<uint32_t> rxDriverBytesSeen{0};
    bool rxSynchronized = false;
    // One packet gathered from both ends of the ring when it wraps inside it.
    std::vector<uint8_t> rxPacketScratch;

    // Output rings: outputRingFrames rows of totalChannelsNum values each.
    std::unique_ptr<int16_t[]> outputFilteredRows;
    std::unique_ptr<int16_t[]> outputUnfilteredRows;
    uint32_t outputWriteIdx = 0;
    uint32_t outputReadIdx = 0;
    uint32_t outputAvailablePacketsNum = 0;
    // Frames that reached the output ring since the last getQueueStatus
    // (under rxMutex): getDriverQueue counts them, as that status did not.
    uint64_t framesParsedSinceStatus = 0;
    std::unique_ptr<int16_t[]> outputBuffer;
    std::unique_ptr<int16_t[]> outputUnfilteredBuffer;

    bool bufferOverflowFlag = false;
    bool lostDataFlag = false;
    bool saturationFlag = false;
    bool currentRangeIncreaseFlag = false;
    bool currentRangeDecreaseFlag = false;
    // Purges of the USB receive buffer asked for (counted under rxMutex once
    // the buffer is purged), and those the receive thread has acted on (under
    // rxMutex): the bytes it read before a purge go with the buffer they came
    // from.
    std::atomic<uint64_t> rxPurgesRequested{0};
    uint64_t rxPurgesTaken = 0;
    // The bytes of the receive buffer a purge counted as dropped, while the
    // receive thread has not acted on it yet (under rxMutex): they are still
    // in the buffer, but no count holds them any more.
    uint64_t rxPurgedUnframedBytes = 0;
    // Frames purgeData dropped (getPurgedFrames).
    std::atomic<uint64_t> purgedFrames{0};

    // Driver failures in a row on the receive handle, and since when.
    uint32_t rxFailedCallsNum = 0;
    vx4::Clock::TimePoint rxFirstFailureTime;
    std::atomic<bool> communicationFailing{false};
    // Set by the transmit thread while no command message can be written;
    // txLossUnreported keeps a loss until a status call has answered it.
    std::atomic<bool> txLost{false};
    std::atomic<bool> txLossUnreported{false};

    // Command ring (guarded by txMutex).
    std::vector<std::vector<uint8_t>> commandRing;
    uint32_t commandRingWriteIdx = 0;
    uint32_t commandRingPending = 0;
    // Counted for getCommandCounts (written only by the transmit thread, or
    // with the message where no thread sends).
    std::atomic<uint64_t> commandsQueued{0};
    std::atomic<uint64_t> commandsWritten{0};
    std::vector<uint8_t> txScratch;
    std::mutex txMutex;
    std::condition_variable txMsgQueued;
    std::condition_variable txSlotFreed;

    std::unique_ptr<double[]> ditherBuffer;

    // Digital filter (guarded by rxMutex).
    bool digitalFilterLowPass = true;
    bool digitalFilterActive = false;
    Measurement_t digitalFilterCutoff;
    double iirB0 = 1.0, iirB1 = 0.0, iirB2 = 0.0;
    double iirA0 = 1.0, iirA1 = 0.0, iirA2 = 0.0;
    // Six tables of one value per channel of the row: the last 3 inputs, then
    // the last 3 outputs (iirHistoryIdx selects the newest).
    std::vector<double> iirHistories;
    uint32_t iirHistoryIdx = 2;

    // Front-end reset denoiser (guarded by rxMutex, except the user switch).
    std::atomic<bool> frontEndResetDenoiserEnabled{false};
    bool rawDataFilterBypass = true;
    uint32_t rawDataFilterLength = 1;
    double rawDataFilterLengthInverse = 1.0;
    uint32_t rawDataFilterIdx = 0;
    double rawDataFilterAlpha = 0.0;
    // rawDataFilterMaxLength tables of one template value per channel of the
    // row, one table per phase; a running mean and a previous template value
    // per channel.
    std::vector<double> rawDataFilterTemplates;
    std::vector<double> rawDataFilterMeans;
    std::vector<double> rawDataFilterPreviousValues;

    std::thread rxThread;
    std::thread txThread;

    // Open only when their diagnostic category is enabled.
    DiagnosticLogFile txLogFile{DiagnosticLog_t::Transmit};
    DiagnosticLogFile rxRawLogFile{DiagnosticLog_t::RawReceive};
};

} // namespace vx4CommLib

#endif
