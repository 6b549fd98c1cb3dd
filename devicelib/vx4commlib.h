#ifndef VX4_DEVICELIB_VX4COMMLIB_H
#define VX4_DEVICELIB_VX4COMMLIB_H

// The device library as the rest of the program sees it: free functions that
// reach every connected device. Several connected devices of one type act as
// one: queries answer from the first device; commands go to every device in
// connect order and stop at the first non-zero code; current channels are
// numbered across devices (channel k of device i is i·C + k, C the current
// channels of one device) and the index C·N (N devices) means every channel;
// the voltage and general-purpose channels are those of the first device.
//
// Every function returns an ErrorCodes_t and throws nothing; with no device
// connected every function answers ErrorDeviceNotConnected (0x30004) and
// writes no output, except detectDevices, detectInaccessibleDevices, getDeviceInfoById and
// resetSynchronization, which need no connection.
//
// Threads: the data reader calls only getQueueStatus, getDriverQueue, getPurgedFrames, getCommandCounts, readData,
// setDataListener, setReaderWait, the three conversions and getConversionFactors; a recording writer may call the
// header template, current range, sampling rate and oversampling ratio getters; everything else comes from one other
// thread (the GUI), and connect and disconnect run only while no data reader exists.
//
// Devices: linking the library is enough; every device family built into it
// is known from the first call on (no registration call is needed).
//
// Simulated devices: the environment variable VEXA4_FTDI_BACKEND chooses the
// USB back end: "libftdi" (real chips, the default where it is built) or
// "sim", a simulated USB bus. The simulated bus lists the devices of
// VEXA4_SIM_DEVICES ("SERIAL:VERSION/SUBVERSION/FIRMWARE[:CALIBRATION],...",
// decimal numbers; e.g. "SIM00001:4/3/129") or, when that is unset, one
// default device of each family, and reports on standard error, once, when it
// lists none. Its devices send data only in a program that installed the
// simulated amplifiers: call vx4sim::installSimulator() (simulator/simulator.h,
// library target vx4_simulator) once at start-up, before the first call into
// this library; it also puts the default devices on the bus. Without it,
// connect answers ErrorSimulatorNotInstalled for a simulated device rather
// than connecting one that never sends.

#include "devicelib/dispatchertypes.h"
#include "devicelib/errorcodes.h"
#include "devicelib/measurement.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vx4CommLib {

// ---- Connection, identity, data -------------------------------------------------
ErrorCodes_t detectDevices(std::vector<std::string> &deviceIds);
// Beside detectDevices: where the attached chips are that could be devices but
// may not be opened by the user (on Linux: no USB permission), as
// "bus 001 device 007"; ErrorListDeviceFailed when the chips cannot be
// counted (`locations` left as it was). Needs no connection.
ErrorCodes_t detectInaccessibleDevices(std::vector<std::string> &locations);
// A device whose identity cannot be read (three tries) answers
// ErrorEepromReadFailed, here and in getDeviceInfoById, rather than counting
// as a device of unknown type; a simulated device without the simulator
// installed answers ErrorSimulatorNotInstalled.
ErrorCodes_t connect(std::vector<std::string> deviceIds);
ErrorCodes_t disconnect();
ErrorCodes_t getDeviceInfoById(std::string deviceId, uint8_t &deviceVersion, uint8_t &deviceSubversion,
                               uint32_t &firmwareVersion);
ErrorCodes_t getDeviceInfo(uint8_t &deviceVersion, uint8_t &deviceSubversion, uint32_t &firmwareVersion);
// Frames available on every device (the minimum) and the flags raised on any.
ErrorCodes_t getQueueStatus(QueueStatus_t &status);
// What has reached the computer but not the frames the last getQueueStatus
// counted: the bytes waiting in the USB driver for the receive threads
// (summed over the connected devices), and the whole frames they hold with
// the bytes the receive threads have taken but not yet framed and the frames
// framed since that status. A merged row needs every device's part: with
// several devices these are the frames of the device that has received the
// fewest in all (those the status counted on it and those here), less the
// frames the status counted. Asked after getQueueStatus, it counts no frame
// twice, and every frame that moved on between the two calls but the bytes
// of a driver read under way at the moment (it waits half a millisecond for
// one to end); `whole` tells that none was, on any device (the count then
// holds every frame that had reached the computer when the driver was
// asked). ErrorDeviceCommunicationFailed when a driver does not answer: its
// count is then what it held at the last look at its queue (less what has
// been read since), which still arrives first when the driver answers
// again.
ErrorCodes_t getDriverQueue(uint32_t &bytes, uint32_t &frames, bool &whole);
// The receive thread's looks at the USB driver taken after `after` (the
// device's time), oldest first, at most `max` (the newest of them), each with
// the rows it had fewer than the last whole count of getDriverQueue. A reader
// kept from its counts for a while still learns from them when rows stopped
// arriving and when they came again. With several devices none is told (the
// devices' looks are not taken together).
ErrorCodes_t getArrivalLooks(std::chrono::steady_clock::time_point after, ArrivalLook_t *looks, size_t max,
                             size_t &count);
// The frames purgeData has dropped since connect (the minimum over the
// devices): they had reached the computer, so a data reader that compares the
// frames it gets with the sampling rate counts them as received, not lost.
ErrorCodes_t getPurgedFrames(uint64_t &frames);
// Command messages queued for the devices since connect (the most on any
// device), and those written to them (the fewest on any): once `written`
// reaches the `queued` of an earlier call, every device has been sent every
// command queued before that call (a new sampling rate is in force from
// then on).
ErrorCodes_t getCommandCounts(uint64_t &queued, uint64_t &written);
// Calls `listener` from a device's receive thread each time new frames have
// reached its output rings (empty: no more calls), so a data reader can wait
// for them instead of polling; it must be quick and must not call the
// library. Once this returns, the previous listener is neither running nor
// called again. The data reader sets it, and clears it before it ends.
ErrorCodes_t setDataListener(std::function<void()> listener);
// How many new rows the data reader's nearest reader waits for (0, the state
// at connect: any row). On a slow stream the receive threads take and frame
// the rows in runs of that many (whole 16-row packets, rounded up; never more
// than maxReaderWaitMs of rows, nor more than one 16 KiB read), so the
// listener and the reader are woken once per run instead of once per packet;
// runs never hold more than 10 ms of rows while the nearest reader waits for
// no more than that.
// The data reader sets it from its readers' waits, and back to 0 before it
// ends.
constexpr uint32_t maxReaderWaitMs = 40;
ErrorCodes_t setReaderWait(uint32_t rows);
// Rows of V + C·N + G values: the first device's voltages, every device's
// currents in connect order, the first device's general-purpose values. The
// buffers stay valid until the next readData or disconnect.
ErrorCodes_t readData(uint32_t framesNum, uint32_t &readFrames, int16_t *&buffer, int16_t *&unfilteredBuffer);
// Raw sample words to physical values; once per value, no lock, no allocation.
ErrorCodes_t convertVoltageValue(uint16_t raw, double &value);
ErrorCodes_t convertCurrentValue(uint16_t raw, uint16_t channel, double &value);
ErrorCodes_t convertGpValue(uint16_t raw, uint16_t gpChannel, double &value);
// The three conversions as factors, one per value of a readData row (V + C·N
// + G, as getChannelsNumber counts them), for converting many rows at once: a
// voltage or current value is int16_t(raw) * steps[i], a general-purpose value
// raw * steps[i] + offsets[i] (offsets are 0 for the other values). They give
// the per-value conversions' doubles bit for bit; they change with every
// range change, so a converter takes them again after one. While a device
// adds dither to its conversions, `exact` is false and only the per-value
// calls give the right values. The vectors keep their storage between calls.
struct ConversionFactors_t {
    uint32_t voltageChannels = 0;
    uint32_t currentChannels = 0;
    uint32_t gpChannels = 0;
    std::vector<double> steps;
    std::vector<double> offsets;
    bool exact = false;
};
ErrorCodes_t getConversionFactors(ConversionFactors_t &factors);
// Restarts the alignment of several devices; always Success.
ErrorCodes_t resetSynchronization();
ErrorCodes_t purgeData(bool purgeRx);

// ---- Commands to every device --------------------------------------------------
ErrorCodes_t setVoltageRange(uint16_t rangeIdx);
ErrorCodes_t setVoltageReferenceRange(uint16_t rangeIdx);
ErrorCodes_t setVoltageReference(Measurement_t voltage);
ErrorCodes_t setGpRange(uint16_t rangeIdx, uint16_t gpChannel);
// A rate change reaches every device even when one reports that it had to
// switch its digital filter off (the devices must keep one rate).
ErrorCodes_t setSamplingRate(uint16_t rateIdx);
ErrorCodes_t setOversamplingRatio(uint16_t ratioIdx);
ErrorCodes_t setVoltageStimulusLpf(uint16_t optionIdx);
ErrorCodes_t setVoltageReferenceLpf(uint16_t optionIdx);
ErrorCodes_t setRawDataFilter(Measurement_t cutoffFrequency, bool lowPass, bool active);
ErrorCodes_t digitalOffsetCompensationAutostop(bool on);
ErrorCodes_t resetDigitalOffsetCompensations();
ErrorCodes_t enableFrontEndResetDenoiser(bool on);
ErrorCodes_t setCustomFlag(uint16_t idx, bool on);
ErrorCodes_t setCustomOption(uint16_t idx, uint16_t choice);
ErrorCodes_t setCustomDouble(uint16_t idx, double value);
ErrorCodes_t switchLedOn(uint16_t ledIdx, bool on);
ErrorCodes_t setDebugBit(uint16_t byteIdx, uint16_t bitIdx, bool value);
ErrorCodes_t setDebugByte(uint16_t byteIdx, uint16_t value);
ErrorCodes_t holdFpgaReset(bool hold);
ErrorCodes_t resetFpga();
ErrorCodes_t quickResetFpga();
ErrorCodes_t setTtlParameters(Measurement_t duration, Measurement_t delay, Measurement_t period, uint16_t pulsesNum);
ErrorCodes_t enableTtlPulses(bool on);
ErrorCodes_t startTtlPulseTrain();
ErrorCodes_t applyInsertionPulse(Measurement_t voltage, Measurement_t duration);
ErrorCodes_t applyReferencePulse(Measurement_t voltage, Measurement_t duration);
ErrorCodes_t applyReferencePulseTrain(Measurement_t voltage, Measurement_t duration, Measurement_t period,
                                      uint16_t pulsesNum);
ErrorCodes_t overrideReferencePulse(bool on);
// Voltage protocols: check (stage and judge), select and set (staged in the
// command message), apply (start).
ErrorCodes_t checkSelectedProtocol(uint16_t protocolIdx, std::string &message);
ErrorCodes_t checkProtocolVoltage(uint32_t idx, Measurement_t voltage, std::string &message);
ErrorCodes_t checkProtocolTime(uint32_t idx, Measurement_t time, std::string &message);
ErrorCodes_t checkProtocolSlope(uint32_t idx, Measurement_t slope, std::string &message);
ErrorCodes_t checkProtocolFrequency(uint32_t idx, Measurement_t frequency, std::string &message);
ErrorCodes_t checkProtocolAdimensional(uint32_t idx, Measurement_t adimensional, std::string &message);
ErrorCodes_t selectVoltageProtocol(uint32_t protocolIdx);
ErrorCodes_t setProtocolVoltage(uint32_t idx, Measurement_t voltage);
ErrorCodes_t setProtocolTime(uint32_t idx, Measurement_t time);
ErrorCodes_t setProtocolSlope(uint32_t idx, Measurement_t slope);
ErrorCodes_t setProtocolFrequency(uint32_t idx, Measurement_t frequency);
ErrorCodes_t setProtocolAdimensional(uint32_t idx, Measurement_t adimensional);
ErrorCodes_t applyProtocol();
ErrorCodes_t setFastPulsesWaveform1Voltage(uint32_t segment, Measurement_t voltage);
ErrorCodes_t setFastPulsesWaveform1Duration(uint32_t segment, Measurement_t duration);
ErrorCodes_t setFastPulsesWaveform2Voltage(uint32_t pulse, Measurement_t voltage);
ErrorCodes_t setFastPulsesWaveform2WaitTime(uint32_t pulse, Measurement_t waitTime);
ErrorCodes_t setFastPulsesWaveform2Duration(uint32_t pulse, Measurement_t duration);
ErrorCodes_t setFastPulsesWaveform2Period(uint32_t pulse, Measurement_t period);
ErrorCodes_t setFastPulsesWaveform2PulsesNumber(uint32_t pulse, uint16_t pulsesNum);
ErrorCodes_t resetWasherError();
ErrorCodes_t startWasher(uint16_t presetIdx);
ErrorCodes_t updateWasherStatus();
ErrorCodes_t updateWasherPresetSpeeds();
ErrorCodes_t setWasherPresetSpeeds(std::vector<int8_t> speeds);

// ---- Queries answered by the first device -----------------------------------------
// The current-channel count is that of every device together.
ErrorCodes_t getChannelsNumber(uint32_t &voltageChannels, uint32_t &currentChannels, uint32_t &gpChannels);
// The rows of one data packet: every device sends its rows in whole packets
// of this many (all devices connected together are of one type).
ErrorCodes_t getPacketRows(uint32_t &rows);
ErrorCodes_t getCurrentRanges(std::vector<RangedMeasurement_t> &ranges, std::vector<uint16_t> &defaultIdx);
ErrorCodes_t getVoltageRanges(std::vector<RangedMeasurement_t> &ranges, uint16_t &defaultIdx,
                              std::vector<std::string> &extensions);
ErrorCodes_t getVoltageRange(RangedMeasurement_t &range);
ErrorCodes_t getVoltageReferenceRanges(std::vector<RangedMeasurement_t> &ranges, uint16_t &defaultIdx);
ErrorCodes_t getVoltageReferenceRange(RangedMeasurement_t &range);
ErrorCodes_t getGpRanges(std::vector<std::vector<RangedMeasurement_t>> &ranges, std::vector<uint16_t> &defaultIdx,
                         std::vector<std::string> &names);
ErrorCodes_t getSamplingRates(std::vector<Measurement_t> &rates, uint16_t &defaultIdx);
ErrorCodes_t getRealSamplingRates(std::vector<Measurement_t> &rates);
ErrorCodes_t getSamplingRate(Measurement_t &rate);
ErrorCodes_t getOversamplingRatios(std::vector<uint16_t> &ratios);
ErrorCodes_t getOversamplingRatio(uint16_t &ratio);
ErrorCodes_t getRawDataFilterCutoffFrequency(RangedMeasurement_t &cutoffRange, Measurement_t &defaultCutoff);
ErrorCodes_t getVoltageStimulusLpfs(std::vector<Measurement_t> &options, uint16_t &defaultIdx, int16_t &rangeOffset);
ErrorCodes_t getVoltageReferenceLpfs(std::vector<Measurement_t> &options, uint16_t &defaultIdx, int16_t &rangeOffset);
ErrorCodes_t getCustomFlags(std::vector<std::string> &names, std::vector<bool> &defaults);
ErrorCodes_t getCustomOptions(std::vector<std::string> &names, std::vector<std::vector<std::string>> &choices,
                              std::vector<uint16_t> &defaultIdx);
ErrorCodes_t getCustomDoubles(std::vector<std::string> &names, std::vector<RangedMeasurement_t> &ranges,
                              std::vector<double> &defaults);
ErrorCodes_t getCFastCompensationControl(CompensationControl_t &control);
ErrorCodes_t getCFastCompensationOptions(std::vector<std::string> &options);
ErrorCodes_t getInsertionPulseRanges(RangedMeasurement_t &voltage, RangedMeasurement_t &duration);
ErrorCodes_t getReferencePulseRanges(RangedMeasurement_t &voltage, RangedMeasurement_t &duration);
ErrorCodes_t getReferencePulseTrainRanges(RangedMeasurement_t &voltage, RangedMeasurement_t &duration,
                                          RangedMeasurement_t &period, uint16_t &maxPulsesNum);
ErrorCodes_t getVoltageOffsetRange(RangedMeasurement_t &range);
ErrorCodes_t getVoltageOffsetRampRanges(std::vector<RangedMeasurement_t> &voltageRanges,
                                        RangedMeasurement_t &durationRange);
ErrorCodes_t getLedsNumber(uint16_t &ledsNum);
ErrorCodes_t getLedsColors(std::vector<uint32_t> &colors);
ErrorCodes_t getHeaderTemplate(std::string &text);
// Bytes of the command message, its start byte (index 0) included. A byte is
// one word of the message carrying 7 payload bits (bits 0 to 6):
// setDebugBit and setDebugByte take byte indexes below this length.
ErrorCodes_t getCommandMessageLength(uint32_t &length);
ErrorCodes_t getProtocolList(std::vector<std::string> &names, std::vector<std::string> &images,
                             std::vector<std::vector<uint16_t>> &voltages, std::vector<std::vector<uint16_t>> &times,
                             std::vector<std::vector<uint16_t>> &slopes,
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
ErrorCodes_t getREstimationProtocolIndex(uint16_t &protocolIdx);
ErrorCodes_t getCEstimationProtocolIndex(uint16_t &protocolIdx);
ErrorCodes_t getFastPulsesWaveform1Ranges(RangedMeasurement_t &voltage, RangedMeasurement_t &duration,
                                          uint16_t &maxSegments);
ErrorCodes_t getFastPulsesWaveform2Ranges(RangedMeasurement_t &voltage, RangedMeasurement_t &waitTime,
                                          RangedMeasurement_t &duration, uint16_t &maxPulses);
ErrorCodes_t getFastPulsesTrainRanges(RangedMeasurement_t &voltage, RangedMeasurement_t &waitTime,
                                      RangedMeasurement_t &duration, RangedMeasurement_t &period,
                                      uint16_t &maxTrainPulses, uint16_t &maxPulses);
ErrorCodes_t getTemperatureControlRange(int32_t &minTemperature, int32_t &maxTemperature);
ErrorCodes_t getTemperatures(std::vector<Measurement_t> &temperatures);
ErrorCodes_t getWasherSpeedRange(RangedMeasurement_t &range);
ErrorCodes_t getWasherStatus(int &status, int &error);
ErrorCodes_t getWasherPresetSpeeds(std::vector<int8_t> &speeds);
// EEPROM access reaches the first device only.
ErrorCodes_t setEepromAccessMode(bool on);
ErrorCodes_t readEeprom(std::vector<uint32_t> &values, std::vector<uint32_t> addresses, std::vector<uint32_t> sizes);
ErrorCodes_t writeEeprom(std::vector<uint32_t> values, std::vector<uint32_t> addresses, std::vector<uint32_t> sizes);

// ---- Feature flags of the first device: Success offered, 0x50000 not -------------
ErrorCodes_t hasCFastCompensation();
ErrorCodes_t hasDigitalTrigger();
ErrorCodes_t hasDigitalOffsetCompensationReset();
ErrorCodes_t hasFrontEndResetDenoiser();
// Success when the device asks for one current-range control per channel.
ErrorCodes_t hasAutoCurrentRange();
ErrorCodes_t hasTemperatureController();
ErrorCodes_t hasTtlPulseTrain();
ErrorCodes_t hasWasher();
ErrorCodes_t hasStimulusChannelSelection(bool &singleChannel, bool &allChannels);
ErrorCodes_t hasDigitalOffsetCompensation(bool &singleChannel, bool &allChannels, bool &autostop);
// The all-channels flag comes first here.
ErrorCodes_t hasZap(bool &allChannels, bool &singleChannel);
ErrorCodes_t hasChannelSwitches(bool &allChannels, bool &singleChannel);

// ---- Commands by current channel (0 … C·N − 1; C·N means every channel) ----------
ErrorCodes_t setCurrentRange(uint16_t rangeIdx, uint16_t channel);
ErrorCodes_t digitalOffsetCompensation(uint16_t channel, bool on);
ErrorCodes_t selectStimulusChannel(uint16_t channel, bool on);
ErrorCodes_t switchChannelOn(uint16_t channel, bool on);
ErrorCodes_t zap(uint16_t channel);
ErrorCodes_t setVoltageOffset(uint32_t channel, Measurement_t offset);
ErrorCodes_t setVoltageOffsetRamp(uint32_t channel, Measurement_t initialVoltage, Measurement_t finalVoltage,
                                  Measurement_t duration);
// One channel only (0 … C·N − 1).
ErrorCodes_t getCurrentRange(RangedMeasurement_t &range, uint16_t channel);
ErrorCodes_t getGpRange(RangedMeasurement_t &range, uint16_t gpChannel);
ErrorCodes_t checkVoltageOffset(uint32_t channel, Measurement_t offset, std::string &message);
// Chooses the channel (and so the device) the compensation commands address.
ErrorCodes_t setCompensatedChannel(uint16_t channel);

// ---- Compensation of the compensated channel's device -----------------------------
ErrorCodes_t setCFastCompensation(Measurement_t value);
ErrorCodes_t switchCFastCompensationOn(bool on);
// No device implements an option: ErrorCommandNotImplemented for an option in
// the list (or without CFast compensation), ErrorValueOutOfRange beyond it.
ErrorCodes_t setCFastCompensationOptions(uint16_t option);

// ---- The offsets the devices measure, one per current channel of every device -----
ErrorCodes_t getAutoVoltageOffsets(std::vector<Measurement_t> &offsets);

} // namespace vx4CommLib

#endif
