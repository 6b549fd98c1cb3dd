// What the connected program costs while it only streams: a simulated
// type-24 board (34 values per row) at a given sampling rate through the
// whole pipeline (the device library's receive and transmit threads, the
// data producer, the sample ring, and a reader waiting on the ring as the
// live view does, for 25 ms of rows at a time), with the GUI thread's event
// loop running. Prints the processor time of the whole process per second of
// wall-clock time, in percent of one core (`cpu_percent`), how many rows
// reached the ring per second (`rows_per_s`, the device's rate when nothing
// is lost), and the wake-ups per second (voluntary context switches, told
// apart by thread name) of the producer (`producer_wakeups_per_s`), the
// reader (`reader_wakeups_per_s`) and the device library's threads together
// (`library_wakeups_per_s`: receive and transmit, the simulator running
// inside them; `receive_wakeups_per_s` the receive thread alone).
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
#include "tests/support/threadwakeups.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <pthread.h>
#include <sys/mman.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char *serial = "SIMIDL24";
constexpr int warmUpMs = 1000;
constexpr int measureMs = 10000;

constexpr const char *readerName = "bench reader";

// Takes the new rows as the live view does: a wait for more than `wanted`
// rows on the ring, then a read of every new row.
class RingReader {
public:
    explicit RingReader(uint32_t wanted) : hook(DeviceDataProducer::createDataHook()) {
        hook->setStopFlag(&stop);
        thread = std::thread([this, wanted] {
            pthread_setname_np(pthread_self(), readerName);
            ReadBuffer_t<int16_t> rows;
            while (!stop) {
                hook->readRaw(rows, true, 1, wanted);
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
    // The live view waits for 25 ms of rows at a time.
    const auto wanted = static_cast<uint32_t>(std::lround(rate * 0.025));
    double cpuPercent = 0.0;
    double rowsPerSecond = 0.0;
    std::map<std::string, double> wakeUps;
    for (auto _ : state) {
        auto producer = std::make_unique<DeviceDataProducer>();
        producer->start();
        RingReader reader(wanted);
        vx4bench::runFor(warmUpMs);
        const uint64_t rowsBefore = reader.rows();
        const std::map<std::string, long> wakeUpsBefore = vx4test::wakeUpsByName();
        const vx4bench::Stopwatch clock(CLOCK_PROCESS_CPUTIME_ID);
        vx4bench::runFor(measureMs);
        const double wall = clock.wall();
        cpuPercent += 100.0 * clock.cpu() / wall;
        rowsPerSecond += static_cast<double>(reader.rows() - rowsBefore) / wall;
        for (const auto &[name, count] : vx4test::wakeUpsByName()) {
            const auto before = wakeUpsBefore.find(name);
            wakeUps[name] += double(count - (before == wakeUpsBefore.end() ? 0 : before->second)) / wall;
        }
        producer->onStopProducing();
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["cpu_percent"] = cpuPercent / iterations;
    state.counters["rows_per_s"] = rowsPerSecond / iterations;
    // Qt names a QThread's thread after its class, cut to 15 characters.
    state.counters["producer_wakeups_per_s"] = wakeUps["DeviceDataProdu"] / iterations;
    state.counters["reader_wakeups_per_s"] = wakeUps[readerName] / iterations;
    state.counters["receive_wakeups_per_s"] = wakeUps["vx4 receive"] / iterations;
    state.counters["library_wakeups_per_s"] = (wakeUps["vx4 receive"] + wakeUps["vx4 transmit"]) / iterations;
    state.SetLabel("type 24 at " + std::to_string(rate) + " Hz, " + (touched ? "touched rings" : "fresh rings"));
}

BENCHMARK(idleCost)->Args({1250, 0})->Args({1250, 1})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
