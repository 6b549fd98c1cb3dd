// Receive path throughput: bytes as the driver delivers them, through framing,
// parsing, the digital filter and the denoiser, into the output rings.
#include "devices/sixteen/messagedispatcher_sarphc.h"
#include "tests/support/defineddevice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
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
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (size_t at = 0; at < bytes.size(); at += readBytes) {
            const auto count = static_cast<uint32_t>(std::min<size_t>(readBytes, bytes.size() - at));
            device.feedReceivedBytes(bytes.data() + at, count);
        }
        device.purgeData(false);
        rows += static_cast<uint64_t>(packets) * samplesPerPacket;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rowsPerSecond = static_cast<double>(rows) / seconds;
    state.counters["values_per_s"] = rowsPerSecond * channels;
    state.counters["x_realtime"] = rowsPerSecond / realTimeRowsPerSecond;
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

} // namespace
