// What the connected program costs while it only streams: a simulated
// type-24 board (34 values per row) at a given sampling rate through the
// whole pipeline (the device library's receive and transmit threads, the
// data producer, the sample ring, and a reader waiting on the ring as every
// consumer does), with the GUI thread's event loop running. Prints the
// processor time of the whole process per second of wall-clock time, in
// percent of one core (`cpu_percent`), and how many rows reached the ring per
// second (`rows_per_s`, the device's rate when nothing is lost).
//
// Two cases: fresh rings, as in the first minutes after a connect, when the
// stream still touches pages of the rings for the first time (each a page
// fault: at 1.25 kHz the sample ring is written through after about 3.5
// minutes, the library's output rings after about an hour); and touched
// rings, the state of every later moment, for which the process locks its
// memory before it connects, so every page is present from the allocation on.
#include "acquisition/datahook.h"
#include "acquisition/devicedataproducer.h"
#include "bench/support/benchtime.h"
#include "bench/support/pipelinesupport.h"
#include "devicelib/vx4commlib.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <sys/mman.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char *serial = "SIMIDL24";
constexpr int warmUpMs = 1000;
constexpr int measureMs = 10000;

// Takes every new row as a consumer does: a wait on the ring, then a read.
class RingReader {
public:
    RingReader() : hook(DeviceDataProducer::createDataHook()) {
        hook->setStopFlag(&stop);
        thread = std::thread([this] {
            ReadBuffer_t<int16_t> rows;
            while (!stop) {
                hook->readRaw(rows, true, 1, 0);
                taken += rows.size() / std::max<uint32_t>(hook->totalChannels, 1);
            }
        });
    }
    ~RingReader() {
        stop = true;
        thread.join();
        delete hook;
    }
    uint64_t rows() const { return taken; }

private:
    DataHook *hook;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> taken{0};
    std::thread thread;
};

void idleCost(benchmark::State &state) {
    vx4bench::ensureApplication();
    const bool touched = state.range(1) != 0;
    if (touched && mlockall(MCL_CURRENT | MCL_FUTURE) != 0) {
        state.SkipWithError("the memory could not be locked");
        return;
    }
    // Unlocked after the device's rings are gone (declared first, ends last).
    struct Unlock {
        bool locked;
        ~Unlock() {
            if (locked) {
                munlockall();
            }
        }
    } unlock{touched};
    const vx4bench::ConnectedSimDevice device(serial, "3/14/129");
    if (!device.connected()) {
        state.SkipWithError("the simulated type-24 board does not connect");
        return;
    }
    double rate = 0.0;
    if (!vx4bench::selectRateClosestTo(static_cast<double>(state.range(0)), rate)) {
        state.SkipWithError("no sampling rate could be set");
        return;
    }
    double cpuPercent = 0.0;
    double rowsPerSecond = 0.0;
    for (auto _ : state) {
        auto producer = std::make_unique<DeviceDataProducer>();
        producer->start();
        RingReader reader;
        vx4bench::runFor(warmUpMs);
        const uint64_t rowsBefore = reader.rows();
        const vx4bench::Stopwatch clock(CLOCK_PROCESS_CPUTIME_ID);
        vx4bench::runFor(measureMs);
        cpuPercent += 100.0 * clock.cpu() / clock.wall();
        rowsPerSecond += static_cast<double>(reader.rows() - rowsBefore) / clock.wall();
        producer->onStopProducing();
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["cpu_percent"] = cpuPercent / iterations;
    state.counters["rows_per_s"] = rowsPerSecond / iterations;
    state.SetLabel("type 24 at " + std::to_string(rate) + " Hz, " + (touched ? "touched rings" : "fresh rings"));
}

BENCHMARK(idleCost)->Args({1250, 0})->Args({1250, 1})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
