// Value conversions as the data producer calls them: once per value of every
// merged row, through the library's free functions.
#include "devicelib/vx4commlib.h"
#include "devicelib/vx4commlibstate.h"
#include "tests/support/defineddevice.h"

#include "bench/support/benchtime.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace vx4CommLib;

constexpr double realTimeRowsPerSecond = 200000.0;
constexpr uint16_t currentsPerDevice = 16;
constexpr uint16_t gpChannels = 2;
constexpr uint32_t devices = 2;
// One voltage, 16 × 2 = 32 currents and 2 GP values: 35 per row. Voltage and GP columns count once
// per row, not once per device.
constexpr uint32_t rowValues = 1 + currentsPerDevice * devices + gpChannels;

// A definition with only what the conversions read.
DeviceDefinition_t conversionDefinition() {
    DeviceDefinition_t d = vx4test::layoutDefinition("BENCH002", currentsPerDevice, gpChannels);
    vx4test::setCurrentRanges(d, {vx4test::currentRange(200.0, 1)}, std::vector<uint16_t>(currentsPerDevice, 0));
    vx4test::setVoltageRanges(d, {vx4test::millivoltRange(500.0)});
    vx4test::setGpRanges(d, std::vector<std::vector<RangedMeasurement_t>>(gpChannels, {vx4test::gpRange(0.0, 5.0)}),
                         std::vector<uint16_t>(gpChannels, 0));
    return d;
}

// A device of that definition converting with a dither buffer of zeros, as
// real devices do.
class ConversionDevice : public vx4test::DefinedDevice {
public:
    // The trailing () zeroes the array; a plain new double[n] would leave indeterminate values in
    // the buffer.
    ConversionDevice() : DefinedDevice(conversionDefinition()) { ditherBuffer.reset(new double[ditherBufferSize]()); }
};

void BM_ConvertMergedRows(benchmark::State &state) {
    std::vector<std::unique_ptr<MessageDispatcher>> list;
    for (uint32_t d = 0; d < devices; d++) {
        list.push_back(std::make_unique<ConversionDevice>());
    }
    // The free functions take no device argument, so the devices must be handed over before the
    // first conversion and stay until the loop has ended.
    detail::adoptDevices(std::move(list));
    std::vector<uint16_t> row(rowValues);
    for (uint32_t k = 0; k < rowValues; k++) {
        // The largest code is 34 * 997 = 33898, so the cast never wraps and each column gets a
        // different value.
        row[k] = static_cast<uint16_t>(k * 997);
    }
    std::vector<double> converted(rowValues);
    const vx4bench::Stopwatch clock;
    for (auto _ : state) {
        uint32_t k = 0;
        convertVoltageValue(row[k], converted[k]);
        k++;
        // c runs on across the devices, 0 to 31, while k keeps the column: the currents fill
        // columns 1 to 32 and the GP values 33 and 34.
        for (uint16_t c = 0; c < currentsPerDevice * devices; c++, k++) {
            convertCurrentValue(row[k], c, converted[k]);
        }
        for (uint16_t g = 0; g < gpChannels; g++, k++) {
            convertGpValue(row[k], g, converted[k]);
        }
        // Nothing reads the results, so these two calls keep the compiler from dropping the
        // stores.
        benchmark::DoNotOptimize(converted.data());
        benchmark::ClobberMemory();
    }
    detail::releaseDevices();
    const double rows = static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(rows * rowValues));
    // Rows divided by the row rate give seconds of signal: 1000000 rows count as 5 s.
    vx4bench::reportRealTime(state, rows / realTimeRowsPerSecond, clock.cpu(), clock.wall());
}

BENCHMARK(BM_ConvertMergedRows);

} // namespace
