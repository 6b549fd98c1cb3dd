// Bytes from a device, however damaged, through framing, parsing, the digital
// filter and the denoiser, and out through the reader. One registered class
// per frame kind: the new frame with an info pair (two/four-channel and
// sixteen-channel boards), the legacy frame, and a one-channel board with
// oversampling. The first input byte picks the device, the second the size of
// the reads the driver delivers; a flush at the end plays a stopped stream.
#include "devicelib/devicetyperegistry.h"
#include "devicelib/messagedispatcher.h"
#include "devices/devicefamilies.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace vx4CommLib;

// Republishes the receive path. Never instantiated.
struct ReceiveAccess : MessageDispatcher {
    using MessageDispatcher::feedReceivedBytes;
    using MessageDispatcher::frameReceivedBytes;
};

std::vector<std::unique_ptr<MessageDispatcher>> makeDevices() {
    registerDeviceFamilies();
    const DeviceTuple_t identities[] = {
        {4, 3, 129},  // two-/four-channel board, new frame
        {3, 11, 130}, // sixteen-channel high-current board, new frame with GP channels
        {9, 1, 2},    // one-channel legacy board, legacy frame
        {9, 10, 129}, // one-channel board with oversampling and the long denoiser
    };
    std::vector<std::unique_ptr<MessageDispatcher>> devices;
    for (const DeviceTuple_t &identity : identities) {
        DeviceConstructor_t construct;
        if (findDeviceConstructor(identity, construct) != Success) {
            std::abort(); // the fuzz target must not silently lose a frame kind
        }
        std::unique_ptr<MessageDispatcher> device(construct("FUZZ0001"));
        device->initialize();
        const DeviceDefinition_t &d = device->definition();
        device->setSamplingRate(static_cast<uint16_t>(d.samplingRatesNum - 1), false);
        device->setDigitalFilter({10.0, noPrefixIndex + 1, "Hz"}, true, true);
        device->enableFrontEndResetDenoiser(true);
        devices.push_back(std::move(device));
    }
    return devices;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::vector<std::unique_ptr<MessageDispatcher>> devices = makeDevices();
    static std::vector<int16_t> sink;
    if (size < 2) {
        return 0;
    }
    MessageDispatcher &device = *devices[data[0] % devices.size()];
    const size_t readSize = 1 + data[1] * 16u;
    data += 2;
    size -= 2;

    auto feed = &ReceiveAccess::feedReceivedBytes;
    for (size_t at = 0; at < size; at += readSize) {
        const auto count = static_cast<uint32_t>(std::min(readSize, size - at));
        (device.*feed)(data + at, count);
    }
    (device.*(&ReceiveAccess::frameReceivedBytes))(true);

    // Every row the parser produced is read out whole.
    QueueStatus_t status;
    device.getQueueStatus(status);
    const uint16_t values = device.definition().totalChannelsNum;
    for (;;) {
        int16_t *filtered = nullptr;
        int16_t *unfiltered = nullptr;
        uint32_t frames = 0;
        device.readData(filtered, unfiltered, 4096, frames);
        if (frames == 0) {
            break;
        }
        sink.assign(filtered, filtered + static_cast<size_t>(frames) * values);
        sink.assign(unfiltered, unfiltered + static_cast<size_t>(frames) * values);
    }
    return 0;
}
