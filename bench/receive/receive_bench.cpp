// Receive path throughput: bytes as the driver delivers them, through framing,
// parsing, the digital filter and the denoiser, into the output rings.
#include "bench/support/benchtime.h"
#include "devicelib/devicetyperegistry.h"
#include "devices/devicefamilies.h"
#include "devices/sixteen/messagedispatcher_sarphc.h"
#include "tests/support/defineddevice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <string>

namespace {

using namespace vx4CommLib;

constexpr double realTimeRowsPerSecond = 200000.0;
constexpr uint32_t samplesPerPacket = 16;
constexpr uint32_t readBytes = 65536;

// A new-frame definition of 1 voltage, `currents` current and `gps`
// general-purpose channels, sampling at 200 kHz, with the denoiser.
DeviceDefinition_t receiveDefinition(uint16_t currents, uint16_t gps) {
    DeviceDefinition_t d = vx4test::layoutDefinition("BENCH001", currents, gps);
    d.txDataBytes = 8;
    d.frontEndResetDenoiserImplemented = true;
    d.rawDataFilterMaxLength = 64;
    vx4test::setSamplingRates(d, {200.0});
    d.initializeTxMessage({});
    return d;
}

// A device of that definition, fed from memory with the filter and the
// denoiser on.
class LayoutDevice : public vx4test::DefinedDevice {
public:
    LayoutDevice(uint16_t currents, uint16_t gps) : DefinedDevice(receiveDefinition(currents, gps)) {}

    void prepare() {
        initialize();
        initializeRawDataFilterBuffers();
        setDigitalFilter({10.0, noPrefixIndex + 1, "Hz"}, true, true);
        configureRawDataFilter(32, 0.05, false);
        frontEndResetDenoiserEnabled = true;
        // A running acquisition has long since touched every page of its rings.
        const size_t values = static_cast<size_t>(outputRingFrames) * totalChannelsNum;
        std::fill_n(outputFilteredRows.get(), values, int16_t{0});
        std::fill_n(outputUnfilteredRows.get(), values, int16_t{0});
    }

    using MessageDispatcher::feedReceivedBytes;
};

std::vector<uint8_t> stream(uint16_t channels, uint32_t packets) {
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0.0, 400.0);
    std::vector<uint8_t> bytes;
    for (uint32_t p = 0; p < packets; p++) {
        const uint8_t header[] = {0x7F, 0xFF, 0x80, 0x00, static_cast<uint8_t>(p & 7), static_cast<uint8_t>(p)};
        bytes.insert(bytes.end(), std::begin(header), std::end(header));
        for (uint32_t s = 0; s < samplesPerPacket * channels; s++) {
            const auto code = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, 3000.0 + noise(random))));
            bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(code) >> 8));
            bytes.push_back(static_cast<uint8_t>(code & 0xFF));
        }
    }
    return bytes;
}

// Feeds a prepared device the stream of its row layout and reports the rate.
template <class Device> void feedStream(benchmark::State &state, Device &device, const std::string &label) {
    const uint16_t channels = device.getTotalChannelsNum();
    const uint32_t packets = 4000;
    const std::vector<uint8_t> bytes = stream(channels, packets);
    uint64_t rows = 0;
    const vx4bench::Stopwatch clock;
    for (auto _ : state) {
        for (size_t at = 0; at < bytes.size(); at += readBytes) {
            const auto count = static_cast<uint32_t>(std::min<size_t>(readBytes, bytes.size() - at));
            device.feedReceivedBytes(bytes.data() + at, count);
        }
        device.purgeData(false);
        rows += static_cast<uint64_t>(packets) * samplesPerPacket;
    }
    const double cpu = clock.cpu();
    state.counters["values_per_s"] = static_cast<double>(rows) * channels / cpu;
    vx4bench::reportRealTime(state, static_cast<double>(rows) / realTimeRowsPerSecond, cpu, clock.wall());
    state.SetLabel(std::to_string(channels) + " values per row, " + label);
    device.deinitialize();
}

void receive(benchmark::State &state) {
    const auto currents = static_cast<uint16_t>(state.range(0));
    const auto gps = static_cast<uint16_t>(state.range(1));
    LayoutDevice device(currents, gps);
    device.prepare();
    feedStream(state, device, "filter and denoiser on");
}

// The heaviest device of the built families as its constructor defines it:
// the high-current board with seventeen general-purpose channels (type 24,
// 34 values per row) at 200 kHz, with the digital filter on (the board has
// no denoiser).
class Type24Device : public MessageDispatcher_SarpHC_PCBV01_KT06f_V01 {
public:
    Type24Device() : MessageDispatcher_SarpHC_PCBV01_KT06f_V01("BENCH024") {}

    void prepare() {
        initialize();
        initializeRawDataFilterBuffers();
        setSamplingRate(static_cast<uint16_t>(samplingRatesNum - 1), false);
        setDigitalFilter({10.0, noPrefixIndex + 1, "Hz"}, true, true);
        const size_t values = static_cast<size_t>(outputRingFrames) * totalChannelsNum;
        std::fill_n(outputFilteredRows.get(), values, int16_t{0});
        std::fill_n(outputUnfilteredRows.get(), values, int16_t{0});
    }

    using MessageDispatcher::feedReceivedBytes;
};

// The resident memory of the process in MiB (Linux), 0 where unknown.
double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0.0;
}

void receiveType24(benchmark::State &state) {
    const double before = residentMiB();
    Type24Device device;
    device.prepare();
    // What one connected type-24 device holds once its rings have been
    // written through.
    state.counters["device_MiB"] = residentMiB() - before;
    feedStream(state, device, "type 24 at 200 kHz, filter on");
}

// 1 voltage + 4 currents = 5 values; 1 voltage + 32 currents + 1 general purpose = 34 values.
BENCHMARK(receive)->Args({4, 0})->Args({32, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(receiveType24)->Unit(benchmark::kMillisecond)->UseRealTime();

// Republishes the receive path of a registered device class. Never instantiated.
struct ReceiveAccess : MessageDispatcher {
    using MessageDispatcher::feedReceivedBytes;
    using MessageDispatcher::outputFilteredRows;
    using MessageDispatcher::outputRingFrames;
    using MessageDispatcher::outputUnfilteredRows;
    using MessageDispatcher::rawDataFilterLength;
};

// One-channel packets of the legacy frame: sync word, then unsigned words.
std::vector<uint8_t> legacyStream(uint32_t packets) {
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0.0, 400.0);
    std::vector<uint8_t> bytes;
    for (uint32_t p = 0; p < packets; p++) {
        const uint8_t header[] = {0xFF, 0xFF, 0x00, 0x00};
        bytes.insert(bytes.end(), std::begin(header), std::end(header));
        for (uint32_t s = 0; s < samplesPerPacket * 2; s++) {
            const auto code = static_cast<uint16_t>(std::max(0.0, std::min(65535.0, 0x8000 + 3000.0 + noise(random))));
            bytes.push_back(static_cast<uint8_t>(code >> 8));
            bytes.push_back(static_cast<uint8_t>(code & 0xFF));
        }
    }
    return bytes;
}

// A registered class as the program builds it, at its fastest
// rate with oversampling ratio `ratioIdx` and the denoiser on (the class
// sizes the window); x_realtime is against the effective rate (rate x ratio).
void receiveRegistered(benchmark::State &state) {
    registerDeviceFamilies();
    const DeviceTuple_t identity{static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                                 static_cast<int>(state.range(2))};
    DeviceConstructor_t construct;
    if (findDeviceConstructor(identity, construct) != Success) {
        state.SkipWithError("the identity has no registered class");
        return;
    }
    std::unique_ptr<MessageDispatcher> device(construct("BENCH001"));
    device->initialize();
    const DeviceDefinition_t &d = device->definition();
    device->setSamplingRate(static_cast<uint16_t>(d.samplingRatesNum - 1), false);
    if (state.range(3) != 0) {
        device->setOversamplingRatio(static_cast<uint16_t>(state.range(3)), false);
    }
    device->setDigitalFilter({10.0, noPrefixIndex + 1, "Hz"}, true, true);
    device->enableFrontEndResetDenoiser(true);
    MessageDispatcher &dispatcher = *device;
    const size_t values = static_cast<size_t>(ReceiveAccess::outputRingFrames) * d.totalChannelsNum;
    std::fill_n((dispatcher.*(&ReceiveAccess::outputFilteredRows)).get(), values, int16_t{0});
    std::fill_n((dispatcher.*(&ReceiveAccess::outputUnfilteredRows)).get(), values, int16_t{0});
    const uint32_t window = dispatcher.*(&ReceiveAccess::rawDataFilterLength);
    Measurement_t effective = d.effectiveSamplingRate;
    effective.convertValue(noPrefixIndex);

    const uint32_t packets = 4000;
    const std::vector<uint8_t> bytes = d.legacyFrame ? legacyStream(packets) : stream(d.totalChannelsNum, packets);
    auto feed = &ReceiveAccess::feedReceivedBytes;
    // Every packet must reach the rings whole, or the figures measure a discard.
    (dispatcher.*feed)(bytes.data(), static_cast<uint32_t>(bytes.size()));
    QueueStatus_t status;
    device->getQueueStatus(status);
    if (status.lostDataFlag || status.availableDataPackets + samplesPerPacket < packets * samplesPerPacket) {
        state.SkipWithError("the stream was not parsed whole");
        device->deinitialize();
        return;
    }
    device->purgeData(false);
    uint64_t rows = 0;
    const vx4bench::Stopwatch clock;
    for (auto _ : state) {
        for (size_t at = 0; at < bytes.size(); at += readBytes) {
            const auto count = static_cast<uint32_t>(std::min<size_t>(readBytes, bytes.size() - at));
            (dispatcher.*feed)(bytes.data() + at, count);
        }
        device->purgeData(false);
        rows += static_cast<uint64_t>(packets) * samplesPerPacket;
    }
    const double cpu = clock.cpu();
    state.counters["values_per_s"] = static_cast<double>(rows) * d.totalChannelsNum / cpu;
    vx4bench::reportRealTime(state, static_cast<double>(rows) / effective.value, cpu, clock.wall());
    state.SetLabel(std::string(d.legacyFrame ? "legacy frame" : "new frame") + ", " +
                   std::to_string(static_cast<int>(effective.value / 1000.0)) + " kHz effective, denoiser window " +
                   std::to_string(window));
    device->deinitialize();
}

// VurkULN V01 at 200 kHz x 4 (800 kHz, window 2048); the legacy Vurkb at 200 kHz (window 512);
// the two-channel nanopore reader V02 at 200 kHz x 4 (three values per row, window 2048).
BENCHMARK(receiveRegistered)
    ->Args({9, 10, 129, 1})
    ->Args({9, 1, 2, 0})
    ->Args({254, 17, 130, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
