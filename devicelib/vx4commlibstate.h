#ifndef VX4_DEVICELIB_VX4COMMLIBSTATE_H
#define VX4_DEVICELIB_VX4COMMLIBSTATE_H

// The process-wide state behind the free functions of vx4commlib.h and the
// shapes every family of them follows. Internal to the device library.

#include "devicelib/messagedispatcher.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace vx4CommLib {
namespace detail {

// Values of one merge buffer: 8 MiB of int16.
constexpr uint32_t mergedBufferValues = 0x400000;

// How far each device runs ahead of the slowest one, learnt from the frames
// each had available at every read (one entry per device).
struct DriftTracker_t {
    std::vector<double> syncDirection;
    std::vector<double> syncDirectionSum;
    std::vector<double> syncVariance;
    std::vector<double> syncInnovation;
    std::vector<double> syncInnovationVariance;
    std::vector<double> syncDrift;
    std::vector<uint32_t> syncFramesCounter;
    std::vector<uint32_t> syncAvailableFrames;
    std::vector<uint32_t> syncExtraFrames;
};

struct LibraryState_t {
    // The connected devices in connect order, owned; empty: not connected.
    std::vector<std::unique_ptr<MessageDispatcher>> connectedDevices;
    uint32_t devicesNum = 0;
    uint32_t voltageChannelsPerDevice = 0;
    uint32_t currentChannelsPerDevice = 0;
    uint32_t gpChannelsPerDevice = 0;
    uint32_t channelsPerDevice = 0;
    uint32_t totalCurrentChannels = 0;
    // V + C·N + G: a merged row ends with the first device's general-purpose values.
    uint32_t mergedRowChannels = 0;
    // Values in one row of a device's own output (its definition's row width).
    uint32_t deviceRowChannels = 0;
    uint32_t compensatedDeviceIdx = 0;
    std::unique_ptr<int16_t[]> mergedBuffer;
    std::unique_ptr<int16_t[]> mergedUnfilteredBuffer;
    // Touched by the data reader's thread only; another thread asks for a
    // reset through syncResetRequested, which the reader honours before its
    // next use of the tracker.
    DriftTracker_t drift;
    std::atomic<bool> syncResetRequested{false};
};

extern LibraryState_t libraryState;

// Makes connected devices the library's (connect's last step): the counts,
// the per-read frame caps, the merge buffers and the drift tracker. On
// failure the devices are disconnected and dropped.
ErrorCodes_t adoptDevices(std::vector<std::unique_ptr<MessageDispatcher>> devices);
// Empties the library without disconnecting: the caller gets the devices.
std::vector<std::unique_ptr<MessageDispatcher>> releaseDevices();

// Sizes the tracker to the device count (new entries 0) and zeroes it.
void resizeSyncVariables();
void resetSyncVariables();

// ---- The shapes of the families -------------------------------------------------

inline bool connected() {
    return !libraryState.connectedDevices.empty();
}

// Every device in connect order; the first refusal stops the broadcast.
template <class Op> ErrorCodes_t forEachDevice(Op op) {
    if (!connected()) {
        return ErrorDeviceNotConnected;
    }
    for (const auto &device : libraryState.connectedDevices) {
        const ErrorCodes_t code = op(*device);
        if (code != Success) {
            return code;
        }
    }
    return Success;
}

// Every device in connect order whatever each answers; the first refusal is returned.
template <class Op> ErrorCodes_t forAllDevices(Op op) {
    if (!connected()) {
        return ErrorDeviceNotConnected;
    }
    ErrorCodes_t result = Success;
    for (const auto &device : libraryState.connectedDevices) {
        const ErrorCodes_t code = op(*device);
        result = result != Success ? result : code;
    }
    return result;
}

// The first device answers for all.
template <class Op> ErrorCodes_t forFirstDevice(Op op) {
    if (!connected()) {
        return ErrorDeviceNotConnected;
    }
    return op(*libraryState.connectedDevices.front());
}

// A current channel numbered across devices, or C·N for every channel of
// every device (each with its own all-channels index; the last answer is
// returned). op(device, local channel).
template <class Op> ErrorCodes_t forChannel(uint32_t channel, Op op) {
    if (!connected()) {
        return ErrorDeviceNotConnected;
    }
    const uint32_t perDevice = libraryState.currentChannelsPerDevice;
    if (channel > libraryState.totalCurrentChannels) {
        return ErrorValueOutOfRange;
    }
    if (channel == libraryState.totalCurrentChannels) {
        ErrorCodes_t code = Success;
        for (const auto &device : libraryState.connectedDevices) {
            code = op(*device, static_cast<uint16_t>(perDevice));
        }
        return code;
    }
    return op(*libraryState.connectedDevices[channel / perDevice], static_cast<uint16_t>(channel % perDevice));
}

// One current channel numbered across devices; no all-channels index.
template <class Op> ErrorCodes_t forOneChannel(uint32_t channel, Op op) {
    if (!connected()) {
        return ErrorDeviceNotConnected;
    }
    if (channel >= libraryState.totalCurrentChannels) {
        return ErrorValueOutOfRange;
    }
    const uint32_t perDevice = libraryState.currentChannelsPerDevice;
    return op(*libraryState.connectedDevices[channel / perDevice], static_cast<uint16_t>(channel % perDevice));
}

// The device that holds the compensated channel.
template <class Op> ErrorCodes_t forCompensatedDevice(Op op) {
    if (!connected()) {
        return ErrorDeviceNotConnected;
    }
    const auto &devices = libraryState.connectedDevices;
    const uint32_t idx = libraryState.compensatedDeviceIdx < devices.size() ? libraryState.compensatedDeviceIdx : 0;
    return op(*devices[idx]);
}

} // namespace detail
} // namespace vx4CommLib

#endif
