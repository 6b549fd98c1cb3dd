// The simulator's own cost while it streams: the heaviest layout of the built
// families at its highest rate, packets made as the receive thread would ask
// for them, so that end-to-end measurements can subtract it.
#include "devicelib/deviceidtable.h"
#include "devicelib/devicetyperegistry.h"
#include "devicelib/messagedispatcher.h"
#include "devices/devicefamilies.h"
#include "platform/clock/clock.h"
#include "simulator/devicedefinition.h"
#include "simulator/protocolwaveform.h"
#include "simulator/simamplifier.h"

#include "bench/support/benchtime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace {

using namespace vx4CommLib;
using namespace std::chrono_literals;

// Time moves only when the benchmark says so.
class BenchClock final : public vx4::Clock {
public:
    TimePoint now() const override { return TimePoint(Duration(ticks_.load())); }
    void sleepFor(Duration duration) override { advance(duration); }
    void advance(Duration duration) { ticks_.fetch_add(duration.count()); }

private:
    std::atomic<int64_t> ticks_{1000000000};
};

// The served identity whose stream carries the most bytes per second.
const DeviceTypeEntry_t *heaviestIdentity() {
    registerDeviceFamilies();
    const DeviceTypeEntry_t *heaviest = nullptr;
    double most = 0.0;
    for (const DeviceTypeEntry_t &row : deviceIdTable) {
        const auto definition =
            vx4sim::DeviceDefinition::forIdentity({row.version, row.subversion, row.fwVersion}, "BENCH");
        if (definition && definition->maxByteRate() > most) {
            most = definition->maxByteRate();
            heaviest = &row;
        }
    }
    return heaviest;
}

// Streams for `range(0)` = 0 with the default protocol, 1 with a triangular
// one (the ramp and the capacitive current on every sample).
void simulate(benchmark::State &state) {
    const DeviceTypeEntry_t *row = heaviestIdentity();
    if (row == nullptr) {
        state.SkipWithError("no device family is built");
        return;
    }
    BenchClock clock;
    vx4::setActiveClock(&clock);
    ftdi::SimDeviceConfig_t config;
    config.serial = "BENCH";
    config.version = static_cast<uint8_t>(row->version);
    config.subversion = static_cast<uint8_t>(row->subversion);
    config.fwVersion = static_cast<uint16_t>(row->fwVersion);
    const auto device = vx4sim::SimAmplifier::create(config);
    const vx4sim::DeviceLayout_t &layout = device->layout();

    // The host's message for the highest rate and oversampling (and the protocol).
    const std::unique_ptr<MessageDispatcher> host(deviceConstructor(row->type)("BENCH"));
    host->initializeDevice();
    const auto fastest = std::max_element(layout.samplingRates.begin(), layout.samplingRates.end());
    const auto deepest = std::max_element(layout.oversamplingRatios.begin(), layout.oversamplingRatios.end());
    host->setSamplingRate(static_cast<uint16_t>(fastest - layout.samplingRates.begin()), false);
    host->setOversamplingRatio(static_cast<uint16_t>(deepest - layout.oversamplingRatios.begin()), false);
    std::string protocol = "default protocol";
    if (state.range(0) == 1) {
        for (size_t p = 0; p < layout.protocols.size(); p++) {
            if (vx4sim::ProtocolWaveform::shapeOf(layout.protocols[p].name) == vx4sim::ProtocolShape_t::Triangular) {
                host->selectVoltageProtocol(static_cast<uint32_t>(p), false);
                protocol = layout.protocols[p].name;
            }
        }
    }
    std::vector<uint8_t> message = host->getTxMessage();
    if (layout.protocolStartCoder != nullptr) {
        layout.protocolStartCoder->encodeValue(1, message); // the start bit
    }
    device->onChannelOpen(layout.rxChannel, true);
    device->onWrite(layout.txChannel, message.data(), message.size());

    // 10 ms of stream per poll, as the receive thread asks at high rates.
    const auto slice = 10ms;
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(host->getTotalChannelsNum()) * 1024 * 1024);
    uint64_t bytes = 0;
    uint64_t polls = 0;
    const vx4bench::Stopwatch stopwatch;
    for (auto _ : state) {
        clock.advance(slice);
        out.clear();
        device->produce(layout.rxChannel, out, out.capacity());
        benchmark::DoNotOptimize(out.data());
        bytes += out.size();
        polls++;
    }
    const double cpu = stopwatch.cpu();
    const double simulated = std::chrono::duration<double>(slice).count() * static_cast<double>(polls);
    const double rowRate = *fastest * *deepest;
    state.counters["bytes_per_s"] = static_cast<double>(bytes) / cpu;
    state.counters["rows_per_s"] = static_cast<double>(bytes) / layout.packetBytes * layout.packetSamples / cpu;
    vx4bench::reportRealTime(state, simulated, cpu, stopwatch.wall());
    state.SetLabel(std::to_string(row->version) + "/" + std::to_string(row->subversion) + "/" +
                   std::to_string(row->fwVersion) + ", " + std::to_string(layout.totalChannels) +
                   " values per row at " + std::to_string(static_cast<int>(rowRate)) + " rows/s, " + protocol);
    vx4::setActiveClock(nullptr);
}

BENCHMARK(simulate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
