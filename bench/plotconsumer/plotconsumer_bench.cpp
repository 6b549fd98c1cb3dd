// The plot consumer's work per read: the ring cursor merges the new rows into
// maximum/minimum pairs and the sweep engine writes them into the sweep (and,
// with a trigger, searches every row for the crossing). Each iteration
// handles one read of 50 ms of rows; the rows are stored into the ring with
// the timer paused. Prints the rows handled per second and the ratio to the
// device's real-time rate.
#include "acquisition/datahook.h"
#include "acquisition/samplering.h"
#include "plots/sweepengine.h"

#include "bench/support/benchtime.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

void BM_PlotRead(benchmark::State &state) {
    const double rate = double(state.range(0));
    const auto channels = uint32_t(state.range(1));
    const double duration = double(state.range(2)) / 1000.0;
    const bool triggered = state.range(3) != 0;
    // One voltage channel, the general-purpose channel when there are more
    // than two, current channels for the rest.
    const uint32_t gp = channels > 2 ? 1 : 0;
    const uint32_t current = channels - 1 - gp;

    SampleRing ring;
    if (!ring.allocateTables(1, current, gp)) {
        state.SkipWithError("no memory for the ring");
        return;
    }
    std::unique_ptr<DataHook> hook(ring.createDataHook());
    SweepEngine engine(1, int(current), int(gp));
    engine.setTiming(rate, duration);
    if (triggered) {
        engine.setTrigger(SweepEngine::RisingEdge, 0.25, 0.0, 1, false);
    }

    // 50 ms of rows: a 50 Hz wave with a little ripple on every channel.
    const auto rowsPerRead = uint32_t(std::lround(rate * SweepEngine::readInterval));
    std::vector<double> wave(std::size_t(rowsPerRead) * channels);
    for (uint32_t r = 0; r < rowsPerRead; ++r) {
        for (uint32_t c = 0; c < channels; ++c) {
            wave[std::size_t(r) * channels + c] =
                std::sin(2.0 * M_PI * 50.0 * r / rate + c) + 0.01 * std::sin(0.37 * r * (c + 1));
        }
    }
    std::vector<double> buffer;
    buffer.reserve(std::size_t(SampleRing::rowCount) * channels);

    uint64_t rowsHandled = 0;
    double cpu = 0.0;
    double wall = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            SampleRing::Batch batch(ring);
            for (uint32_t r = 0; r < rowsPerRead; ++r) {
                const SampleRing::WriteRow_t row = batch.row();
                const double *values = &wave[std::size_t(r) * channels];
                std::copy_n(values, channels, row.convertedA);
                batch.commitRow();
            }
        }
        state.ResumeTiming();
        const vx4bench::Stopwatch clock;
        // The ring is stopped: the read returns at once with every new row.
        hook->read(buffer, true, uint32_t(engine.decimation()), engine.rowsWanted());
        engine.beginRead();
        engine.addRows(buffer.data(), buffer.size());
        benchmark::DoNotOptimize(engine.sweep(0));
        cpu += clock.cpu();
        wall += clock.wall();
        rowsHandled += rowsPerRead;
    }
    state.counters["decimation"] = engine.decimation();
    state.counters["rows_per_s"] = cpu > 0.0 ? double(rowsHandled) / cpu : 0.0;
    vx4bench::reportRealTime(state, double(rowsHandled) / rate, cpu, wall);
}

} // namespace

// rate (Hz), channels, plotted duration (ms), trigger (0/1).
BENCHMARK(BM_PlotRead)
    ->ArgNames({"rate", "channels", "duration_ms", "trigger"})
    ->Args({200000, 25, 2000, 0})
    ->Args({200000, 25, 20, 0})
    ->Args({200000, 25, 2000, 1})
    ->Args({800000, 2, 2000, 0})
    ->Args({800000, 2, 10, 0})
    ->Args({800000, 2, 10, 1})
    ->UseRealTime();
