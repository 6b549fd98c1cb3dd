// The library's free functions for connection, identity and data: connect
// with roll-back, disconnect, detection, queue status, merged reads with the
// drift tracker, and the value conversions.
#include "devicelib/vx4commlib.h"

#include "devicelib/devicedetection.h"
#include "devicelib/ftdieeprom.h"
#include "devicelib/vx4commlibstate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace vx4CommLib {

namespace detail {

// The one state behind all the free functions: the connected devices, the channel counts taken at
// connect, the merge buffers and the drift tracker.
LibraryState_t libraryState;

// Gives every tracker vector one entry per device. resize zeroes only new entries and keeps old
// values, which is why adoptDevices calls resetSyncVariables straight after it.
void resizeSyncVariables() {
    const size_t n = libraryState.devicesNum;
    DriftTracker_t &d = libraryState.drift;
    for (std::vector<double> *v : {&d.syncDirection, &d.syncDirectionSum, &d.syncVariance, &d.syncInnovation,
                                   &d.syncInnovationVariance, &d.syncDrift}) {
        v->resize(n, 0.0);
    }
    for (std::vector<uint32_t> *v : {&d.syncFramesCounter, &d.syncAvailableFrames, &d.syncExtraFrames}) {
        v->resize(n, 0);
    }
}

void resetSyncVariables() {
    DriftTracker_t &d = libraryState.drift;
    for (std::vector<double> *v : {&d.syncDirection, &d.syncDirectionSum, &d.syncVariance, &d.syncInnovation,
                                   &d.syncInnovationVariance, &d.syncDrift}) {
        std::fill(v->begin(), v->end(), 0.0);
    }
    for (std::vector<uint32_t> *v : {&d.syncFramesCounter, &d.syncAvailableFrames, &d.syncExtraFrames}) {
        std::fill(v->begin(), v->end(), 0u);
    }
}

// Takes ownership of devices that are already connected and works out the layout of the merged
// row. The library state gets its devices and counts only after all checks have passed; on a
// failure the devices are disconnected here and destroyed with the parameter.
ErrorCodes_t adoptDevices(std::vector<std::unique_ptr<MessageDispatcher>> devices) {
    LibraryState_t &s = libraryState;
    if (devices.empty()) {
        return ErrorDeviceTypeNotRecognized;
    }
    const auto n = static_cast<uint32_t>(devices.size());
    uint32_t v = 0, c = 0, g = 0;
    devices.front()->getChannelsNumber(v, c, g);
    const uint32_t rowChannels = devices.front()->getTotalChannelsNum();
    // A device whose row is narrower than its counts say is merged with what its row holds.
    v = std::min(v, rowChannels);
    // Voltages take their place first, then currents, then general-purpose values. A row of 10
    // values with counts 2, 12 and 4 is merged as 2, 8 and 0.
    c = std::min(c, rowChannels - v);
    g = std::min(g, rowChannels - v - c);
    // Voltages and general-purpose values come from device 0 only, currents from every device.
    // Counts of 1, 4 and 2 on 3 devices give 1 + 12 + 2 = 15 values in a row.
    const uint32_t merged = v + c * n + g;
    // A single device hands out its own buffers, so merge buffers exist only for several. The
    // nothrow form turns a lack of memory into an error code, so that the devices can still be
    // disconnected.
    if (n > 1) {
        s.mergedBuffer.reset(new (std::nothrow) int16_t[mergedBufferValues]);
        s.mergedUnfilteredBuffer.reset(new (std::nothrow) int16_t[mergedBufferValues]);
        if (!s.mergedBuffer || !s.mergedUnfilteredBuffer || merged == 0) {
            s.mergedBuffer.reset();
            s.mergedUnfilteredBuffer.reset();
            for (auto &device : devices) {
                device->disconnect();
            }
            return ErrorInitializationFailed;
        }
    }
    // One read must fit the merge buffers and each device's own output buffers.
    const uint32_t mergedCap = merged > 0 ? mergedBufferValues / merged : 0;
    for (const auto &device : devices) {
        const uint32_t own = device->getTotalChannelsNum();
        const uint32_t ownCap = own > 0 ? mergedBufferValues / own : 0;
        // Both caps are whole rows, rounded down. If the buffers held 1000 values, a merged row of
        // 15 would allow 66 frames and a device row of 7 would allow 142, so 66 would be set.
        device->setMaxReadFrames(std::min(mergedCap, ownCap));
    }

    s.connectedDevices = std::move(devices);
    s.voltageChannelsPerDevice = v;
    s.currentChannelsPerDevice = c;
    s.gpChannelsPerDevice = g;
    s.channelsPerDevice = v + c;
    s.totalCurrentChannels = c * n;
    s.mergedRowChannels = merged;
    s.deviceRowChannels = rowChannels;
    s.compensatedDeviceIdx = 0;
    s.devicesNum = n;
    s.syncResetRequested = false;
    // The order matters: the vectors first get their new length, then every entry is zeroed, so no
    // estimate from an earlier connection survives.
    resizeSyncVariables();
    resetSyncVariables();
    return Success;
}

// Passes ownership of the devices to the caller, who still has to disconnect them. With devicesNum
// at zero the conversion functions answer that no device is connected.
std::vector<std::unique_ptr<MessageDispatcher>> releaseDevices() {
    LibraryState_t &s = libraryState;
    // The counts keep their values until the next connect.
    s.devicesNum = 0;
    std::vector<std::unique_ptr<MessageDispatcher>> devices = std::move(s.connectedDevices);
    // A moved-from vector has no guaranteed content; connect and disconnect test it for emptiness,
    // so it is cleared explicitly.
    s.connectedDevices.clear();
    s.mergedBuffer.reset();
    s.mergedUnfilteredBuffer.reset();
    return devices;
}

} // namespace detail

using namespace detail;

namespace {

// The estimator of a device's drift: a one-state Kalman filter.
constexpr double driftProcessNoise = 1e-9;
// With this ratio of noises the gain settles near sqrt(1e-9 / 1e-3) = 0.001, so the estimate
// follows a change over roughly a thousand reads. It starts far lower, near 1e-6, because the
// variance starts at zero.
constexpr double driftMeasurementNoise = 0.001;
// The measured drift is a small step in the direction of the latest sign plus a part that grows
// with the sum of all signs. The two parts are equal once the sum reaches 20000.
constexpr double driftPerSign = 1e-5;
constexpr double driftPerSignSum = 5e-10;

// A reset asked for by another thread is done by the data reader before it
// uses the tracker again.
void applyRequestedSyncReset() {
    // The exchange takes the request and clears it in one step, so one request causes one reset.
    // Acquire pairs with the release in resetSynchronization.
    if (libraryState.syncResetRequested.exchange(false, std::memory_order_acquire)) {
        resetSyncVariables();
    }
}

// Each device is destroyed after its disconnect, whatever code that returns. lastCode may be null,
// as in the roll-back of connect, where the code that caused the roll-back is the one reported.
void disconnectDevices(std::vector<std::unique_ptr<MessageDispatcher>> &devices, ErrorCodes_t *lastCode) {
    for (auto &device : devices) {
        if (device) {
            const ErrorCodes_t code = device->disconnect();
            if (lastCode != nullptr) {
                *lastCode = code;
            }
            device.reset();
        }
    }
    devices.clear();
}

// One merged read step for device i: the drift estimate, then the frames to
// ask for (framesNum plus any extra frame to drop).
uint32_t framesToAsk(size_t i, uint32_t framesNum) {
    DriftTracker_t &d = libraryState.drift;
    // The sign tells whether the device had more frames waiting than this read asks for; an equal
    // count gives -1. The count is the one stored by the latest getQueueStatus, so the estimate
    // depends on that being called between reads.
    const double s = d.syncAvailableFrames[i] > framesNum ? 1.0 : -1.0;
    d.syncDirection[i] = s;
    d.syncDirectionSum[i] += s;
    d.syncVariance[i] += driftProcessNoise;
    // The innovation is the measured drift minus the present estimate.
    d.syncInnovation[i] = driftPerSign * s + driftPerSignSum * d.syncDirectionSum[i] - d.syncDrift[i];
    d.syncInnovationVariance[i] = d.syncVariance[i] + driftMeasurementNoise;
    // The gain is the share of the innovation that is believed. Correcting the estimate then
    // shrinks the variance by the same share.
    const double gain = d.syncVariance[i] / d.syncInnovationVariance[i];
    d.syncDrift[i] += gain * d.syncInnovation[i];
    d.syncVariance[i] = (1.0 - gain) * d.syncVariance[i];
    if (d.syncDrift[i] > 0.0) {
        // In double: a period beyond any count the counter reaches schedules nothing.
        const double period = std::floor(1.0 / d.syncDrift[i]);
        // A drift of 0.00003 gives a period of 33333 frames: at a count of 33334 one extra frame
        // is scheduled and the count falls to 1. The period is cast to an integer only once the
        // counter has passed it, so it fits.
        if (static_cast<double>(d.syncFramesCounter[i]) > period) {
            d.syncExtraFrames[i]++;
            d.syncFramesCounter[i] -= static_cast<uint32_t>(period);
        }
    }
    // Extra frames stay pending until readData has really received and dropped them.
    return framesNum + d.syncExtraFrames[i];
}

// Copies `frames` rows of a device's output into the merge buffer: device 0
// gives its voltages, currents and general-purpose values, the others their
// currents only.
void mergeRows(size_t deviceIdx, const int16_t *rows, int16_t *merged, uint32_t frames) {
    // With counts 1, 4 and 2 on 3 devices, device 0 fills values 0 to 4 and 13 to 14 of the merged
    // row, device 1 fills 5 to 8 and device 2 fills 9 to 12. No device writes over another's part,
    // so the order of the calls does not matter.
    const LibraryState_t &s = libraryState;
    const uint32_t v = s.voltageChannelsPerDevice;
    const uint32_t c = s.currentChannelsPerDevice;
    const uint32_t g = s.gpChannelsPerDevice;
    const uint32_t in = s.deviceRowChannels;
    const uint32_t out = s.mergedRowChannels;
    for (uint32_t n = 0; n < frames; n++) {
        const int16_t *row = rows + static_cast<size_t>(n) * in;
        int16_t *target = merged + static_cast<size_t>(n) * out;
        if (deviceIdx == 0) {
            std::memcpy(target, row, (v + c) * sizeof(int16_t));
            std::memcpy(target + v + c * s.devicesNum, row + v + c, g * sizeof(int16_t));
        } else {
            std::memcpy(target + v + deviceIdx * c, row + v, c * sizeof(int16_t));
        }
    }
}

} // namespace

// ---- Connection ----------------------------------------------------------------------

ErrorCodes_t detectDevices(std::vector<std::string> &deviceIds) {
    return MessageDispatcher::detectDevices(deviceIds);
}

// Identifies a device from its EEPROM without connecting to it. The outputs are written only on
// success, and the reader is released on return.
ErrorCodes_t getDeviceInfoById(std::string deviceId, uint8_t &deviceVersion, uint8_t &deviceSubversion,
                               uint32_t &firmwareVersion) {
    const std::unique_ptr<FtdiEeprom> reader = createEepromReader(deviceId);
    if (!reader) {
        return ErrorEepromNotRecognized;
    }
    if (!reader->hasReadIdentity()) {
        return ErrorEepromReadFailed;
    }
    const DeviceTuple_t tuple = reader->getDeviceTuple();
    deviceVersion = static_cast<uint8_t>(tuple.version);
    deviceSubversion = static_cast<uint8_t>(tuple.subversion);
    firmwareVersion = static_cast<uint32_t>(tuple.fwVersion);
    return Success;
}

ErrorCodes_t connect(std::vector<std::string> deviceIds) {
    LibraryState_t &s = libraryState;
    if (deviceIds.empty()) {
        return ErrorDeviceTypeNotRecognized;
    }
    // A second connect is refused rather than added to the first; disconnect has to come before
    // it.
    if (!s.connectedDevices.empty()) {
        return ErrorDeviceAlreadyConnected;
    }
    if (deviceIds.size() > 1) {
        // Devices act as one only when they are of one type.
        uint8_t version0 = 0, subversion0 = 0;
        uint32_t firmware0 = 0;
        // All identities are compared before the first device is opened, so a mismatch or an
        // unreadable EEPROM leaves nothing to roll back.
        ErrorCodes_t code = getDeviceInfoById(deviceIds[0], version0, subversion0, firmware0);
        if (code != Success) {
            return code;
        }
        for (size_t i = 1; i < deviceIds.size(); i++) {
            uint8_t version = 0, subversion = 0;
            uint32_t firmware = 0;
            code = getDeviceInfoById(deviceIds[i], version, subversion, firmware);
            if (code != Success) {
                return code;
            }
            if (version != version0 || subversion != subversion0 || firmware != firmware0) {
                return ErrorConnectingDifferentDevices;
            }
        }
    }

    std::vector<std::unique_ptr<MessageDispatcher>> devices;
    devices.reserve(deviceIds.size());
    for (const std::string &deviceId : deviceIds) {
        MessageDispatcher *device = nullptr;
        const ErrorCodes_t code = MessageDispatcher::connectDevice(deviceId, device);
        if (code != Success) {
            // A failed connectDevice may leave an object behind, which belongs to this function;
            // deleting null does nothing. The devices connected before it are then disconnected,
            // so connect succeeds for all or for none.
            delete device;
            disconnectDevices(devices, nullptr);
            return code;
        }
        devices.emplace_back(device);
    }

    return adoptDevices(std::move(devices));
}

ErrorCodes_t disconnect() {
    if (libraryState.connectedDevices.empty()) {
        return ErrorDeviceNotConnected;
    }
    // The library state is emptied before the devices are disconnected, so it no longer refers to
    // them while they are being destroyed, and a new connect is possible even if a disconnect
    // fails.
    std::vector<std::unique_ptr<MessageDispatcher>> devices = releaseDevices();
    ErrorCodes_t code = Success;
    disconnectDevices(devices, &code);
    return code;
}

ErrorCodes_t getDeviceInfo(uint8_t &deviceVersion, uint8_t &deviceSubversion, uint32_t &firmwareVersion) {
    // The first device can speak for all, since connect accepts several only with equal version,
    // subversion and firmware.
    return forFirstDevice(
        [&](MessageDispatcher &d) { return d.getDeviceInfo(deviceVersion, deviceSubversion, firmwareVersion); });
}

// ---- Data ------------------------------------------------------------------------------

ErrorCodes_t getQueueStatus(QueueStatus_t &status) {
    LibraryState_t &s = libraryState;
    if (s.connectedDevices.empty()) {
        return ErrorDeviceNotConnected;
    }
    applyRequestedSyncReset();
    QueueStatus_t local;
    int32_t results = Success;
    for (size_t i = 0; i < s.connectedDevices.size(); i++) {
        const ErrorCodes_t code = s.connectedDevices[i]->getQueueStatus(local);
        // Besides answering the caller, this count feeds the drift estimate of the next merged
        // read and the frame count of getDriverQueue.
        s.drift.syncAvailableFrames[i] = local.availableDataPackets;
        if (i == 0) {
            status = local;
        } else {
            // Only as many merged rows can be read as the device with the fewest has waiting.
            // Flags are joined, so a condition on one device shows for the whole group.
            status.availableDataPackets = std::min(status.availableDataPackets, local.availableDataPackets);
            status.bufferOverflowFlag |= local.bufferOverflowFlag;
            status.lostDataFlag |= local.lostDataFlag;
            status.saturationFlag |= local.saturationFlag;
            status.currentRangeIncreaseFlag |= local.currentRangeIncreaseFlag;
            status.currentRangeDecreaseFlag |= local.currentRangeDecreaseFlag;
            status.spareFlag |= local.spareFlag;
        }
        // Having no data is a normal state and the loop goes on. Any other code ends it at once,
        // and the devices after this one are not asked.
        if (code != Success && code != WarningNoDataAvailable) {
            return code;
        }
        results |= code;
    }
    return static_cast<ErrorCodes_t>(results);
}

ErrorCodes_t getDriverQueue(uint32_t &bytes, uint32_t &frames, bool &whole) {
    // The outputs are cleared before the first check, so they hold no old values when the call is
    // refused.
    bytes = 0;
    frames = 0;
    whole = false;
    LibraryState_t &s = libraryState;
    if (s.connectedDevices.empty()) {
        return ErrorDeviceNotConnected;
    }
    uint64_t totalBytes = 0;
    // A merged row needs every device's part: the rows that have come are
    // those of the device that has the fewest in all, whatever part of them
    // waits in its library and whatever part in its driver. (The fewest
    // waiting in the libraries and the fewest in the drivers, added, may be
    // those of two devices and count up to a packet of each too few.)
    uint64_t fewestReceived = UINT64_MAX;
    uint64_t fewestAvailable = UINT64_MAX;
    ErrorCodes_t result = Success;
    bool everyWhole = true;
    for (size_t i = 0; i < s.connectedDevices.size(); i++) {
        uint32_t deviceBytes = 0;
        uint32_t deviceFrames = 0;
        bool deviceWhole = false;
        const ErrorCodes_t code = s.connectedDevices[i]->getDriverQueue(deviceBytes, deviceFrames, deviceWhole);
        // A communication failure does not stop the count. The first one is remembered and
        // returned with the totals, while other errors end the call.
        if (code != Success && code != ErrorDeviceCommunicationFailed) {
            return code;
        }
        // A driver that does not answer still tells what it held last.
        if (result == Success) {
            result = code;
        }
        totalBytes += deviceBytes;
        const uint64_t available = i < s.drift.syncAvailableFrames.size() ? s.drift.syncAvailableFrames[i] : 0;
        fewestAvailable = std::min(fewestAvailable, available);
        // With 100 waiting and 50 in the driver on one device, and 120 and 10 on another, the
        // fewest received is 130 and the fewest available 100, so 30 more rows are reported.
        fewestReceived = std::min(fewestReceived, available + deviceFrames);
        everyWhole = everyWhole && deviceWhole;
    }
    bytes = static_cast<uint32_t>(std::min<uint64_t>(totalBytes, UINT32_MAX));
    // The difference cannot go below zero: each device's sum is at least its own available count,
    // which is at least the fewest.
    frames = static_cast<uint32_t>(std::min<uint64_t>(fewestReceived - fewestAvailable, UINT32_MAX));
    whole = everyWhole;
    return result;
}

ErrorCodes_t getArrivalLooks(std::chrono::steady_clock::time_point after, ArrivalLook_t *looks, size_t max,
                             size_t &count) {
    count = 0;
    LibraryState_t &s = libraryState;
    if (s.connectedDevices.empty()) {
        return ErrorDeviceNotConnected;
    }
    // The looks are those of one device's stream. With several devices count stays 0 and the call
    // still succeeds.
    if (s.connectedDevices.size() == 1) {
        count = s.connectedDevices.front()->getArrivalLooks(after, looks, max);
    }
    return Success;
}

ErrorCodes_t getPurgedFrames(uint64_t &frames) {
    frames = 0;
    LibraryState_t &s = libraryState;
    if (s.connectedDevices.empty()) {
        return ErrorDeviceNotConnected;
    }
    // The empty case was refused above, so the loop runs at least once and this start value never
    // reaches the caller.
    uint64_t fewest = UINT64_MAX;
    for (const auto &device : s.connectedDevices) {
        fewest = std::min(fewest, device->getPurgedFrames());
    }
    frames = fewest;
    return Success;
}

ErrorCodes_t getCommandCounts(uint64_t &queued, uint64_t &written) {
    queued = 0;
    written = 0;
    LibraryState_t &s = libraryState;
    if (s.connectedDevices.empty()) {
        return ErrorDeviceNotConnected;
    }
    // Taking the most queued and the fewest written makes the two numbers meet only when no device
    // lags behind. Queued counts of 5 and 5 with written counts of 5 and 3 give 5 and 3.
    uint64_t most = 0;
    uint64_t fewest = UINT64_MAX;
    for (const auto &device : s.connectedDevices) {
        uint64_t deviceQueued = 0;
        uint64_t deviceWritten = 0;
        device->getCommandCounts(deviceQueued, deviceWritten);
        most = std::max(most, deviceQueued);
        fewest = std::min(fewest, deviceWritten);
    }
    queued = most;
    written = fewest;
    return Success;
}

ErrorCodes_t setDataListener(std::function<void()> listener) {
    LibraryState_t &s = libraryState;
    if (s.connectedDevices.empty()) {
        return ErrorDeviceNotConnected;
    }
    for (const auto &device : s.connectedDevices) {
        // Every device gets the same listener. It is not kept in the library state here, so the
        // devices of a later connect need a new call.
        device->setRowsParsedListener(listener);
    }
    return Success;
}

ErrorCodes_t setReaderWait(uint32_t rows) {
    LibraryState_t &s = libraryState;
    if (s.connectedDevices.empty()) {
        return ErrorDeviceNotConnected;
    }
    for (const auto &device : s.connectedDevices) {
        // Each device gets the full number, not a share, because a merged row takes one row from
        // every device.
        device->setReaderWait(rows);
    }
    return Success;
}

ErrorCodes_t readData(uint32_t framesNum, uint32_t &readFrames, int16_t *&buffer, int16_t *&unfilteredBuffer) {
    LibraryState_t &s = libraryState;
    if (s.connectedDevices.empty()) {
        return ErrorDeviceNotConnected;
    }
    // Returns before the drift tracker is touched, so an empty request does not count as a read
    // step.
    if (framesNum == 0) {
        return WarningNoDataAvailable;
    }
    // A single device needs neither merging nor drift tracking, and its own buffers are handed out
    // directly.
    if (s.devicesNum == 1) {
        return s.connectedDevices.front()->readData(buffer, unfilteredBuffer, framesNum, readFrames);
    }
    applyRequestedSyncReset();
    DriftTracker_t &d = s.drift;
    ErrorCodes_t code = Success;
    // A row is whole only when every device has given its part of it.
    uint32_t wholeFrames = framesNum;
    for (size_t i = 0; i < s.connectedDevices.size(); i++) {
        // A device judged to run ahead is asked for more frames than the caller wants, so that its
        // surplus can be dropped.
        const uint32_t asked = framesToAsk(i, framesNum);
        int16_t *rows = nullptr;
        int16_t *unfilteredRows = nullptr;
        uint32_t got = 0;
        code = s.connectedDevices[i]->readData(rows, unfilteredRows, asked, got);
        // Frames beyond framesNum are the extra frames, dropped at the end of this read.
        const uint32_t used = std::min(got, framesNum);
        // Asked for 101 with framesNum 100: if 101 come, 100 are used and the pending extra falls
        // from 1 to 0; if only 100 come, the extra stays pending for the next read.
        d.syncExtraFrames[i] -= std::min(d.syncExtraFrames[i], got - used);
        // Dropped frames count too, since the period between extra frames is measured in frames
        // received from the device.
        d.syncFramesCounter[i] += got;
        wholeFrames = std::min(wholeFrames, used);
        // A device that gives no rows leaves its columns as they were. wholeFrames is already
        // limited by what it delivered.
        if (rows != nullptr && unfilteredRows != nullptr) {
            mergeRows(i, rows, s.mergedBuffer.get(), used);
            mergeRows(i, unfilteredRows, s.mergedUnfilteredBuffer.get(), used);
        }
    }
    // The buffers stay the library's property: the next merged read overwrites them and disconnect
    // frees them.
    buffer = s.mergedBuffer.get();
    unfilteredBuffer = s.mergedUnfilteredBuffer.get();
    readFrames = wholeFrames;
    // Rows some device could not complete are not handed out, and said so.
    return wholeFrames < framesNum && code == Success ? WarningNotEnoughAvailableData : code;
}

// Only sets a flag, because the tracker belongs to the data reader's thread. The reset happens at
// the next getQueueStatus or merged read; a request still pending at a connect is cleared there.
ErrorCodes_t resetSynchronization() {
    libraryState.syncResetRequested.store(true, std::memory_order_release);
    return Success;
}

ErrorCodes_t purgeData(bool purgeRx) {
    return forEachDevice([&](MessageDispatcher &d) { return d.purgeData(purgeRx); });
}

// ---- Conversions ----------------------------------------------------------------------

ErrorCodes_t convertVoltageValue(uint16_t raw, double &value) {
    const LibraryState_t &s = libraryState;
    if (s.devicesNum == 0) {
        return ErrorDeviceNotConnected;
    }
    // Merged rows carry the voltages of device 0 only, so its conversion is the one that fits
    // them.
    s.connectedDevices.front()->convertVoltageValue(raw, value);
    return Success;
}

ErrorCodes_t convertCurrentValue(uint16_t raw, uint16_t channel, double &value) {
    const LibraryState_t &s = libraryState;
    if (s.devicesNum == 0) {
        return ErrorDeviceNotConnected;
    }
    // This check also protects the division below: with no current channels per device the total
    // is 0 and every channel is refused.
    if (channel >= s.totalCurrentChannels) {
        return ErrorValueOutOfRange;
    }
    // With 4 current channels per device, channel 9 is channel 1 of device 2.
    const uint32_t device = channel / s.currentChannelsPerDevice;
    s.connectedDevices[device]->convertCurrentValue(
        raw, static_cast<uint16_t>(channel - device * s.currentChannelsPerDevice), value);
    return Success;
}

ErrorCodes_t convertGpValue(uint16_t raw, uint16_t gpChannel, double &value) {
    const LibraryState_t &s = libraryState;
    if (s.devicesNum == 0) {
        return ErrorDeviceNotConnected;
    }
    if (gpChannel >= s.gpChannelsPerDevice) {
        return ErrorValueOutOfRange;
    }
    s.connectedDevices.front()->convertGpValue(raw, gpChannel, value);
    return Success;
}

ErrorCodes_t getConversionFactors(ConversionFactors_t &factors) {
    const LibraryState_t &s = libraryState;
    if (s.devicesNum == 0) {
        return ErrorDeviceNotConnected;
    }
    // The row as getChannelsNumber counts it, each value mapped to its device
    // and channel as the per-value conversions map it.
    uint32_t v = 0, c = 0, g = 0;
    // These are the counts the device reports, which can exceed the limited ones kept by
    // adoptDevices. That is why the loops below check both.
    s.connectedDevices.front()->getChannelsNumber(v, c, g);
    c *= s.devicesNum;
    factors.voltageChannels = v;
    factors.currentChannels = c;
    factors.gpChannels = g;
    // Starting from zero leaves a defined factor for any channel that is counted but not held in
    // the merged row.
    factors.steps.assign(v + c + g, 0.0);
    factors.offsets.assign(v + c + g, 0.0);
    factors.exact = true;
    // Scratch of one device's factors, kept by the calling thread.
    thread_local std::vector<double> currentSteps, gpSteps, gpOffsets;
    // assign reuses the storage of earlier calls on the same thread, so repeated calls with the
    // same sizes do not allocate.
    currentSteps.assign(s.currentChannelsPerDevice, 0.0);
    gpSteps.assign(g, 0.0);
    gpOffsets.assign(g, 0.0);
    for (uint32_t d = 0; d < s.devicesNum; d++) {
        double voltageStep = 0.0;
        // One device that cannot give exact factors clears the mark for the whole row; its factors
        // are copied all the same.
        if (!s.connectedDevices[d]->getConversionFactors(voltageStep, currentSteps, gpSteps, gpOffsets)) {
            factors.exact = false;
        }
        for (uint32_t k = 0; k < s.currentChannelsPerDevice; k++) {
            // With 1 voltage and 4 currents per device, channel 1 of device 2 is current channel 9
            // and lands at index 10.
            const uint32_t channel = d * s.currentChannelsPerDevice + k;
            if (channel < c && channel < s.totalCurrentChannels) {
                factors.steps[v + channel] = currentSteps[k];
            }
        }
        // Voltage and general-purpose factors come from device 0 alone, matching the values
        // mergeRows takes from it.
        if (d == 0) {
            std::fill_n(factors.steps.begin(), v, voltageStep);
            for (uint32_t k = 0; k < g && k < s.gpChannelsPerDevice; k++) {
                factors.steps[v + c + k] = gpSteps[k];
                factors.offsets[v + c + k] = gpOffsets[k];
            }
        }
    }
    return Success;
}

} // namespace vx4CommLib
