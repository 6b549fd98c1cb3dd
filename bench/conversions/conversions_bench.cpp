// Value conversions as the data producer calls them: once per value of every
// merged row, through the library's free functions.
#include "devicelib/messagedispatcher.h"
#include "devicelib/vx4commlib.h"
#include "devicelib/vx4commlibstate.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace vx4CommLib;

constexpr double realTimeRowsPerSecond = 200000.0;
constexpr uint16_t currentsPerDevice = 16;
constexpr uint16_t gpChannels = 2;
constexpr uint32_t devices = 2;
constexpr uint32_t rowValues = 1 + currentsPerDevice * devices + gpChannels;

// A device definition with only what the conversions read.
class ConversionDevice : public MessageDispatcher {
public:
    ConversionDevice() : MessageDispatcher("BENCH002") {
        voltageChannelsNum = 1;
        currentChannelsNum = currentsPerDevice;
        gpChannelsNum = gpChannels;
        totalChannelsNum = 1 + currentsPerDevice + gpChannels;
        currentRangesNum = 1;
        currentRangesArray = {{-200.0, 200.0, 200.0 / 32767.0, 1, "A"}};
        defaultCurrentRangesIdx.assign(currentsPerDevice, 0);
        voltageRangesNum = 1;
        voltageRangesArray = {{-500.0, 500.0, 500.0 / 32768.0, 4, "V"}};
        gpRangesNum.assign(gpChannels, 1);
        gpRangesArray.assign(gpChannels, {{0.0, 5.0, 5.0 / 65536.0, noPrefixIndex, "V"}});
        defaultGpRangesIdx.assign(gpChannels, 0);
        selectDefaultCurrentRanges();
        selectDefaultVoltageRange();
        selectDefaultGpRanges();
        // Real devices convert with a dither buffer of zeros.
        ditherBuffer.reset(new double[ditherBufferSize]());
    }
    bool checkProtocolValidity(std::string &message) override {
        message = "Valid protocol";
        return true;
    }
};

void BM_ConvertMergedRows(benchmark::State &state) {
    std::vector<std::unique_ptr<MessageDispatcher>> list;
    for (uint32_t d = 0; d < devices; d++) {
        list.push_back(std::make_unique<ConversionDevice>());
    }
    detail::adoptDevices(std::move(list));
    std::vector<uint16_t> row(rowValues);
    for (uint32_t k = 0; k < rowValues; k++) {
        row[k] = static_cast<uint16_t>(k * 997);
    }
    std::vector<double> converted(rowValues);
    for (auto _ : state) {
        uint32_t k = 0;
        convertVoltageValue(row[k], converted[k]);
        k++;
        for (uint16_t c = 0; c < currentsPerDevice * devices; c++, k++) {
            convertCurrentValue(row[k], c, converted[k]);
        }
        for (uint16_t g = 0; g < gpChannels; g++, k++) {
            convertGpValue(row[k], g, converted[k]);
        }
        benchmark::DoNotOptimize(converted.data());
        benchmark::ClobberMemory();
    }
    detail::releaseDevices();
    const double rows = static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(rows * rowValues));
    state.counters["x_realtime"] = benchmark::Counter(rows / realTimeRowsPerSecond, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ConvertMergedRows);

} // namespace
