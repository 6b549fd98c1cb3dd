// The sample ring under load: one writer storing rows as fast as it can while
// twelve cursors read concurrently, as at a connection with the plot, both
// recording writers and nine analyses running. Prints the rows stored per
// second of the writer's processor time and the ratio to a device streaming
// at 200 kHz (x_realtime; x_realtime_wall against wall-clock time), and the
// readers' cost (reader_x_realtime: rows per second of a reader's own
// processor time against 200 kHz); their pace by the clock and their losses
// only where at least two cores are usable. The ring
// is written through once before timing, as a running acquisition has long
// since touched every page of it.
#include "acquisition/datahook.h"
#include "acquisition/samplering.h"
#include "bench/support/benchtime.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

constexpr double realTimeRate = 200000.0;
constexpr uint32_t batchRows = 256; // about a millisecond of frames at 200 kHz

struct ReaderTotals_t {
    std::atomic<uint64_t> rows{0};
    std::atomic<uint64_t> lost{0};
    // Processor time of all readers, in nanoseconds.
    std::atomic<uint64_t> cpuNs{0};
};

// Processors this process may run on.
int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
}

// Reader i behaves like: 0 the plot (50 ms of rows, max/min decimation),
// 1 and 2 the recording writers (any new row, converted and raw), the others
// analyses (50 ms chunks).
void readUntilStopped(SampleRing &ring, DataHook &hook, int i, ReaderTotals_t &totals) {
    const uint32_t chunk = uint32_t(realTimeRate * 0.05);
    std::vector<double> rows;
    std::vector<int16_t> codes;
    rows.reserve(std::size_t(SampleRing::rowCount) * hook.totalChannels);
    codes.reserve(std::size_t(SampleRing::rowCount) * hook.totalChannels);
    const uint32_t width = hook.totalChannels;
    uint64_t consumed = 0;
    const vx4bench::Stopwatch clock;
    for (;;) {
        const bool stopped = ring.isStopped();
        uint64_t delivered = 0;
        if (i == 0) {
            hook.read(rows, true, 49, chunk);
            delivered = rows.size() / width / 2 * 98; // a max/min pair per 98 rows
        } else if (i == 2) {
            hook.readRaw(codes, true, 1, 0);
            delivered = codes.size() / width;
        } else {
            hook.read(rows, false, 1, i == 1 ? 0 : chunk);
            delivered = rows.size() / width;
        }
        totals.lost += hook.takeLostRows();
        consumed += delivered;
        if (stopped && delivered == 0) {
            break;
        }
    }
    totals.rows += consumed;
    totals.cpuNs += uint64_t(clock.cpu() * 1e9);
}

void BM_WriterWithTwelveReaders(benchmark::State &state) {
    const auto width = uint32_t(state.range(0));
    SampleRing ring;
    if (!ring.allocateTables(1, width - 2, 1)) {
        state.SkipWithError("no memory for the ring");
        return;
    }
    std::vector<int16_t> frames(std::size_t(batchRows) * width);
    for (std::size_t v = 0; v < frames.size(); ++v) {
        frames[v] = int16_t(v * 37);
    }
    const double scale = 1.0 / 32767.0;
    auto storeBatch = [&] {
        SampleRing::Batch batch(ring);
        for (uint32_t f = 0; f < batchRows; ++f) {
            const SampleRing::WriteRow_t row = batch.row();
            const int16_t *codes = &frames[std::size_t(f) * width];
            for (uint32_t c = 0; c < width; ++c) {
                row.rawA[c] = codes[c];
                row.convertedA[c] = codes[c] * scale;
                row.rawB[c] = codes[c];
                row.convertedB[c] = codes[c] * scale;
            }
            batch.commitRow();
        }
    };
    for (uint32_t row = 0; row < SampleRing::rowCount; row += batchRows) {
        storeBatch();
    }

    ring.setStopped(false);
    ReaderTotals_t totals;
    std::vector<DataHook *> hooks;
    std::vector<std::thread> readers;
    for (int i = 0; i < 12; ++i) {
        hooks.push_back(ring.createDataHook());
        readers.emplace_back(readUntilStopped, std::ref(ring), std::ref(*hooks.back()), i, std::ref(totals));
    }

    uint64_t written = 0;
    const vx4bench::Stopwatch clock;
    for (auto _ : state) {
        storeBatch();
        written += batchRows;
    }
    const double cpu = clock.cpu();
    const double seconds = clock.wall();
    ring.setStopped(true);
    for (auto &reader : readers) {
        reader.join();
    }
    for (DataHook *hook : hooks) {
        delete hook;
    }

    // Rows delivered per reader include rows still on their way when the
    // writer stopped; lost rows are those the writer lapped.
    state.counters["rows_per_s"] = double(written) / cpu;
    vx4bench::reportRealTime(state, double(written) / realTimeRate, cpu, seconds);
    // Rows a reader takes per second of its own processor time, against the
    // device's rate: what one reader costs, whatever the number of cores.
    const double readerCpu = double(totals.cpuNs) * 1e-9 / 12.0;
    state.counters["reader_x_realtime"] = readerCpu > 0.0 ? double(totals.rows) / 12.0 / readerCpu / realTimeRate : 0.0;
    // Whether the readers keep up with the writer (their pace by the clock,
    // the rows the writer lapped) means something only when they can run
    // beside it: on one core they merely get the writer's left-over slices.
    if (usableCores() >= 2) {
        state.counters["reader_x_realtime_wall"] = double(totals.rows) / 12.0 / seconds / realTimeRate;
        state.counters["reader_lost_%"] = 100.0 * double(totals.lost) / (12.0 * double(written));
    } else {
        state.SetLabel("one core: readers' pace and losses not reported");
    }
}

} // namespace

BENCHMARK(BM_WriterWithTwelveReaders)->ArgName("values_per_row")->Arg(5)->Arg(17)->Arg(34)->UseRealTime()->MinTime(2.0);
