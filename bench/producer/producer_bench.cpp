// The producer's conversion loop: device frames stored raw and converted
// with the device library's conversion factors into the sample ring.
#include "acquisition/rowstore.h"
#include "acquisition/samplering.h"
#include "bench/support/benchtime.h"
#include "devicelib/devicetyperegistry.h"
#include "devicelib/vx4commlib.h"
#include "devices/devicefamilies.h"
#include "platform/ftdi/activedriver.h"
#include "platform/ftdi/simdriver.h"
#include "tests/support/testdevice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace vx4CommLib;

constexpr double realTimeRowsPerSecond = 200000.0;
constexpr uint32_t framesPerBatch = 4096;
// The identity of the device table row whose type code the bench registers.
constexpr const char *serial = "BENCH001";
constexpr int typeCode = 56;

// A definition of 1 voltage, `currents` current and `gps` general-purpose
// channels with one range each, enough to connect on the `sim` back end.
DeviceDefinition_t producerDefinition(std::string id, uint16_t currents, uint16_t gps) {
    DeviceDefinition_t d = vx4test::layoutDefinition(std::move(id), currents, gps);
    d.txDataBytes = 8;
    vx4test::setCurrentRanges(d, {vx4test::currentRange(200.0, 1)}, std::vector<uint16_t>(currents, 0));
    vx4test::setVoltageRanges(d, {vx4test::millivoltRange(500.0)});
    vx4test::setGpRanges(d, std::vector<std::vector<RangedMeasurement_t>>(gps, {vx4test::gpRange(-10.0, 10.0)}),
                         std::vector<uint16_t>(gps, 0));
    d.gpChannelsNames.assign(gps, "Gp");
    vx4test::setSamplingRates(d, {200.0});
    d.initializeTxMessage({});
    return d;
}

// Converts batches of noise frames of the connected device into the ring.
void convertConnected(benchmark::State &state) {
    uint32_t v = 0, c = 0, g = 0;
    getChannelsNumber(v, c, g);
    const SampleRing::ChannelCounts_t counts{v, c, g};
    SampleRing ring;
    ring.allocateTables(v, c, g);
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0.0, 3000.0);
    std::vector<int16_t> framesA(size_t(framesPerBatch) * counts.total());
    for (int16_t &code : framesA) {
        code = static_cast<int16_t>(std::clamp(noise(random), -32768.0, 32767.0));
    }
    std::vector<int16_t> framesB = framesA;
    ConversionFactors_t factors;
    // A running acquisition has long since touched every page of the ring:
    // one lap before timing.
    for (uint32_t row = 0; row < SampleRing::rowCount; row += framesPerBatch) {
        SampleRing::Batch batch(ring);
        storeRows(batch, counts, factors, framesA.data(), framesB.data(), framesPerBatch);
    }

    uint64_t rows = 0;
    const vx4bench::Stopwatch clock;
    for (auto _ : state) {
        SampleRing::Batch batch(ring);
        storeRows(batch, counts, factors, framesA.data(), framesB.data(), framesPerBatch);
        batch.finish();
        rows += framesPerBatch;
    }
    const double cpu = clock.cpu();
    state.counters["rows_per_s"] = static_cast<double>(rows) / cpu;
    vx4bench::reportRealTime(state, static_cast<double>(rows) / realTimeRowsPerSecond, cpu, clock.wall());
    state.SetLabel(std::to_string(counts.total()) + " values per row");

    ring.releaseTables();
}

void convert(benchmark::State &state) {
    const auto currents = static_cast<uint16_t>(state.range(0));
    const auto gps = static_cast<uint16_t>(state.range(1));
    ftdi::SimDriver sim({vx4test::testDeviceIdentity(serial)});
    ftdi::setActiveDriver(&sim);
    registerDeviceType(typeCode, [=](std::string id) {
        return new vx4test::DefinedDevice(producerDefinition(std::move(id), currents, gps));
    });
    if (connect({serial}) != Success) {
        state.SkipWithError("the bench device does not connect");
        ftdi::setActiveDriver(nullptr);
        return;
    }

    convertConnected(state);
    disconnect();
    unregisterDeviceType(typeCode);
    ftdi::setActiveDriver(nullptr);
}

// The heaviest device of the built families, built by the factory from its
// identity: the high-current board with seventeen general-purpose channels
// (type 24: 1 voltage, 16 current and 17 general-purpose values per row).
void convertType24(benchmark::State &state) {
    ftdi::SimDeviceConfig_t device = vx4test::testDeviceIdentity("BENCH024");
    device.version = 3;
    device.subversion = 14;
    device.fwVersion = 129;
    ftdi::SimDriver sim({device});
    ftdi::setActiveDriver(&sim);
    registerDeviceFamilies();
    if (connect({"BENCH024"}) != Success) {
        state.SkipWithError("the type 24 device does not connect");
        ftdi::setActiveDriver(nullptr);
        return;
    }
    convertConnected(state);
    disconnect();
    ftdi::setActiveDriver(nullptr);
}

// 5, 17 and 34 values per row.
BENCHMARK(convert)->Args({4, 0})->Args({16, 0})->Args({32, 1})->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(convertType24)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
