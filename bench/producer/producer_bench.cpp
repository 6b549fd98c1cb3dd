// The producer's conversion loop: device frames stored raw and converted
// through the device library into the sample ring.
#include "acquisition/rowstore.h"
#include "acquisition/samplering.h"
#include "devicelib/devicetyperegistry.h"
#include "devicelib/messagedispatcher.h"
#include "devicelib/vx4commlib.h"
#include "platform/ftdi/activedriver.h"
#include "platform/ftdi/simdriver.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

// A device of 1 voltage, `currents` current and `gps` general-purpose
// channels with one range each, enough to connect on the `sim` back end.
class LayoutDevice : public MessageDispatcher {
public:
    LayoutDevice(std::string id, uint16_t currents, uint16_t gps) : MessageDispatcher(std::move(id)) {
        rxChannel = 'B';
        txChannel = 'B';
        rxSyncWord = 0x7FFF8000;
        txSyncByte = 0x80;
        packetSamplesNum = 16;
        voltageChannelsNum = 1;
        currentChannelsNum = currents;
        gpChannelsNum = gps;
        totalChannelsNum = static_cast<uint16_t>(1 + currents + gps);
        rxPacketBytes = 6 + 2 * packetSamplesNum * totalChannelsNum;
        maxOutputPacketsNum = 0x400000 / totalChannelsNum;
        txDataBytes = 8;
        currentRangesNum = 1;
        currentRangesArray = {{-200.0, 200.0, 200.0 / 32767.0, 1, "A"}};
        defaultCurrentRangesIdx.assign(currents, 0);
        voltageRangesNum = 1;
        voltageRangesArray = {{-500.0, 500.0, 500.0 / 32768.0, 4, "V"}};
        gpRangesNum.assign(gps, 1);
        gpRangesArray.assign(gps, {{-10.0, 10.0, 20.0 / 65536.0, noPrefixIndex, "V"}});
        defaultGpRangesIdx.assign(gps, 0);
        gpChannelsNames.assign(gps, "Gp");
        samplingRatesNum = 1;
        samplingRatesArray = {{200.0, noPrefixIndex + 1, "Hz"}};
        realSamplingRatesArray = samplingRatesArray;
        integrationStepArray = {{5.0, 3, "s"}};
        oversamplingRatiosArray = {1};
        selectDefaultCurrentRanges();
        selectDefaultVoltageRange();
        selectDefaultGpRanges();
        selectDefaultSamplingRate();
        initializeTxMessage({});
    }

    bool checkProtocolValidity(std::string &message) override {
        message = "Valid protocol";
        return true;
    }
};

void convert(benchmark::State &state) {
    const auto currents = static_cast<uint16_t>(state.range(0));
    const auto gps = static_cast<uint16_t>(state.range(1));
    ftdi::SimDeviceConfig_t config;
    config.serial = serial;
    config.version = 254;
    config.subversion = 14;
    config.fwVersion = 1;
    ftdi::SimDriver sim({config});
    ftdi::setActiveDriver(&sim);
    registerDeviceType(typeCode, [=](std::string id) { return new LayoutDevice(std::move(id), currents, gps); });
    if (connect({serial}) != Success) {
        state.SkipWithError("the bench device does not connect");
        ftdi::setActiveDriver(nullptr);
        return;
    }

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
    // A running acquisition has long since touched every page of the ring:
    // one lap before timing.
    for (uint32_t row = 0; row < SampleRing::rowCount; row += framesPerBatch) {
        SampleRing::Batch batch(ring);
        storeConvertedRows(batch, counts, framesA.data(), framesB.data(), framesPerBatch);
    }

    uint64_t rows = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        SampleRing::Batch batch(ring);
        storeConvertedRows(batch, counts, framesA.data(), framesB.data(), framesPerBatch);
        batch.finish();
        rows += framesPerBatch;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rowsPerSecond = static_cast<double>(rows) / seconds;
    state.counters["rows_per_s"] = rowsPerSecond;
    state.counters["x_realtime"] = rowsPerSecond / realTimeRowsPerSecond;
    state.SetLabel(std::to_string(counts.total()) + " values per row");

    ring.releaseTables();
    disconnect();
    unregisterDeviceType(typeCode);
    ftdi::setActiveDriver(nullptr);
}

// 5, 17 and 34 values per row.
BENCHMARK(convert)->Args({4, 0})->Args({16, 0})->Args({32, 1})->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
