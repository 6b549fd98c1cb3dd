// The analyses' cost on one core: 50 ms chunks of rows (one second of them per
// timed iteration) through the noise
// report, the spectrum, the histogram, event detection (100 events per
// second per channel), the I/V graph (65 535 voltage bins, the voltage
// sweeping them), the resistance and capacitance estimations (on their
// square and triangular waves), the membrane monitor and the voltage
// automatic controller (both thresholds on, every channel), every current
// channel enabled, at 200 kHz × 25 columns and 800 kHz × 2, reported as the
// ratio to real time (goal: 10 or more); and the time of one
// Levenberg–Marquardt fit on 200 histogram bins and on 65 535 sigmoid points
// (wall time: the fit runs in its thread).
#include "analysis/datafitter.h"
#include "analysis/eventdetectionconsumer.h"
#include "analysis/histogramconsumer.h"
#include "analysis/ivgraphconsumer.h"
#include "analysis/membranemonitorconsumer.h"
#include "analysis/noisereportconsumer.h"
#include "analysis/rcestimationconsumer.h"
#include "analysis/spectrumconsumer.h"
#include "analysis/voltageautomaticcontrollerconsumer.h"

#include "bench/analysis/drivenanalysis.h"
#include "bench/support/benchtime.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using vx4bench::Driven;

struct Layout_t {
    double rate;
    uint32_t voltage, current, gp;
};

// 200 kHz with 1 V + 24 I columns; 800 kHz with 1 V + 1 I.
const Layout_t layouts[] = {{200000, 1, 24, 0}, {800000, 1, 1, 0}};

std::vector<double> noiseChunk(const Layout_t &layout) {
    std::mt19937 generator(3);
    std::normal_distribution<double> normal(0.0, 1.0);
    const size_t rows = size_t(std::lround(layout.rate * 0.05));
    std::vector<double> chunk(rows * (layout.voltage + layout.current + layout.gp));
    for (double &v : chunk) {
        v = normal(generator);
    }
    return chunk;
}

// Every current channel gets a rectangular event of 10 (σ of the noise) and
// 1 ms every 10 ms; the voltage column sweeps −32 767 to 32 767 in steps of 1.
void addEventsAndSweep(const Layout_t &layout, std::vector<double> &chunk) {
    const size_t width = layout.voltage + layout.current + layout.gp;
    const size_t rows = chunk.size() / width;
    const size_t period = size_t(std::lround(layout.rate * 0.01));
    const size_t length = size_t(std::lround(layout.rate * 0.001));
    for (size_t r = 0; r < rows; ++r) {
        double *row = chunk.data() + r * width;
        row[0] = -32767.0 + double((r * 7) % 65535);
        if (r % period < length) {
            for (size_t c = 0; c < layout.current; ++c) {
                row[layout.voltage + c] += 10.0;
            }
        }
    }
}

// Chunks of 50 ms in one timed iteration: one second of signal, so that every
// iteration holds the same share of the analyses' periodic work (reports
// every 0.5 s, spectra integrated over 1 s). One chunk per iteration timed
// only the first chunks, with their one-time work, at the default minimum time.
constexpr int chunksPerIteration = 20;
// Seconds of each benchmark's signal, at least, in its timed iterations.
constexpr double minimumSeconds = 3.0;

// Seconds of signal analysed per second of this thread's CPU time: the ratio
// to real time on one core, whatever else loads the machine. One second of
// signal is analysed before the timing starts (first touches, first reports).
template <typename Driven>
void timeChunks(benchmark::State &state, Driven &analysis, const std::vector<double> &chunk) {
    for (int i = 0; i < chunksPerIteration; ++i) {
        analysis.process(chunk);
    }
    const vx4bench::Stopwatch clock;
    for (auto _ : state) {
        for (int i = 0; i < chunksPerIteration; ++i) {
            analysis.process(chunk);
        }
    }
    vx4bench::reportRealTime(state, 0.05 * chunksPerIteration * double(state.iterations()), clock.cpu(), clock.wall());
}

template <typename Analysis, typename Prepare>
void runChunks(benchmark::State &state, const Layout_t &layout, Prepare prepare, bool eventsAndSweep = false) {
    SampleRing ring;
    ring.allocateTables(layout.voltage, layout.current, layout.gp);
    Driven<Analysis> analysis(ring, layout.rate);
    prepare(analysis);
    std::vector<double> chunk = noiseChunk(layout);
    if (eventsAndSweep) {
        addEventsAndSweep(layout, chunk);
    }
    timeChunks(state, analysis, chunk);
}

// The chunk of noiseChunk whose first column follows `millivolts` of the
// row index.
template <typename Wave> std::vector<double> waveChunk(const Layout_t &layout, Wave millivolts) {
    std::vector<double> chunk = noiseChunk(layout);
    const size_t stride = layout.voltage + layout.current + layout.gp;
    for (size_t row = 0; row * stride < chunk.size(); ++row) {
        chunk[row * stride] = millivolts(row);
    }
    return chunk;
}

template <typename Analysis>
void runWaveChunks(benchmark::State &state, const Layout_t &layout, const std::vector<double> &chunk) {
    SampleRing ring;
    ring.allocateTables(layout.voltage, layout.current, layout.gp);
    Driven<Analysis> analysis(ring, layout.rate);
    analysis.setContinuous(true);
    timeChunks(state, analysis, chunk);
}

// Levels of 1000 rows: 0, +10, −10 mV.
void rEstimation(benchmark::State &state) {
    const Layout_t &layout = layouts[state.range(0)];
    runWaveChunks<REstimationConsumer>(state, layout, waveChunk(layout, [](size_t row) {
                                           const double levels[] = {0.0, 10.0, -10.0};
                                           return levels[(row / 1000) % 3];
                                       }));
}
BENCHMARK(rEstimation)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(minimumSeconds);

// Ramps of 1000 rows, 10 mV.
void cEstimation(benchmark::State &state) {
    const Layout_t &layout = layouts[state.range(0)];
    runWaveChunks<CEstimationConsumer>(state, layout, waveChunk(layout, [](size_t row) {
                                           const size_t m = row % 2000;
                                           return 0.01 * double(m <= 1000 ? m : 2000 - m);
                                       }));
}
BENCHMARK(cEstimation)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(minimumSeconds);

// Saturation mode on ±200 pA ranges: the noise stays inside the limits.
void membraneMonitor(benchmark::State &state) {
    runChunks<MembraneMonitorConsumer>(state, layouts[state.range(0)],
                                       [](auto &analysis) { analysis.setPicoampereRanges(); });
}
BENCHMARK(membraneMonitor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(minimumSeconds);

// Every channel watched against ±100 pA on ±200 pA ranges, both tests on,
// no hold-off: the noise stays between the thresholds, so every sample goes
// through both tests.
void voltageController(benchmark::State &state) {
    runChunks<VoltageAutomaticControllerConsumer>(state, layouts[state.range(0)], [](auto &analysis) {
        analysis.setPicoampereRanges();
        analysis.onHighThCurrentChanged({100, 1, "A"});
        analysis.onLowThCurrentChanged({-100, 1, "A"});
        analysis.onHighThActive(true);
        analysis.onLowThActive(true);
        analysis.onResetTimeChanged({0, 4, "s"});
    });
}
BENCHMARK(voltageController)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(minimumSeconds);

void noiseReport(benchmark::State &state) {
    runChunks<NoiseReportConsumer>(state, layouts[state.range(0)], [](auto &) {});
}
BENCHMARK(noiseReport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(minimumSeconds);

void spectrum(benchmark::State &state) {
    const Layout_t &layout = layouts[state.range(0)];
    const int n = int(state.range(1));
    runChunks<SpectrumConsumer>(state, layout, [&](auto &analysis) {
        SpectrumConsumer::Options_t options;
        options.fftBins = n;
        options.minimumIntegrationTime = vx4cl::Measurement_t(1.0, 5, "s");
        for (int c = 0; c < int(layout.current); ++c) {
            analysis.onSetOptions(c, options);
        }
    });
}
BENCHMARK(spectrum)
    ->Args({0, 512})
    ->Args({0, 32768})
    ->Args({1, 512})
    ->Args({1, 32768})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(minimumSeconds);

const vx4cl::RangedMeasurement_t sweepRange(-32767, 32767, 1, 4, "V");
const vx4cl::RangedMeasurement_t currentRange(-200, 200, 200.0 / 32767, 1, "A");

void histogram(benchmark::State &state) {
    runChunks<HistogramConsumer>(
        state, layouts[state.range(0)], [](auto &analysis) { analysis.setRanges(sweepRange, currentRange); }, true);
}
BENCHMARK(histogram)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(minimumSeconds);

void eventDetection(benchmark::State &state) {
    const Layout_t &layout = layouts[state.range(0)];
    runChunks<EventDetectionConsumer>(
        state, layout,
        [&](auto &analysis) {
            analysis.setRanges(sweepRange, currentRange);
            EventDetectionConsumer::Options_t options;
            options.dwellTime = vx4cl::RangedMeasurement_t(0, 200, 1, 4, "s");
            options.threshold1 = vx4cl::Measurement_t(5, 1, "A");
            options.threshold2 = vx4cl::Measurement_t(2, 1, "A");
            options.baselineTau = vx4cl::Measurement_t(0.1, 5, "s");
            for (int c = 0; c < int(layout.current); ++c) {
                analysis.onSetOptions(c, options);
            }
        },
        true);
}
BENCHMARK(eventDetection)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(minimumSeconds);

void ivGraph(benchmark::State &state) {
    runChunks<IvGraphConsumer>(
        state, layouts[state.range(0)], [](auto &analysis) { analysis.setRanges(sweepRange, currentRange); }, true);
}
BENCHMARK(ivGraph)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(minimumSeconds);

template <typename Fitter>
void fitOnce(benchmark::State &state, const std::vector<double> &x, const std::vector<double> &y) {
    Fitter fitter;
    for (auto _ : state) {
        fitter.setData(x, y);
        fitter.startFit();
        fitter.wait();
    }
}

void gaussianFit200Bins(benchmark::State &state) {
    std::vector<double> x, y;
    for (int b = 0; b < 200; ++b) {
        x.push_back(b * 0.12);
        y.push_back(1e6 * 0.12 / (std::sqrt(2 * M_PI) * 3.0) * std::exp(-std::pow(x.back() - 12.0, 2) / 18.0));
    }
    fitOnce<GaussianDataFitter>(state, x, y);
}
BENCHMARK(gaussianFit200Bins)->Unit(benchmark::kMillisecond)->UseRealTime();

void sigmoidFit65535Points(benchmark::State &state) {
    std::mt19937 generator(11);
    std::normal_distribution<double> noise(0.0, 2.0);
    std::vector<double> x, y;
    for (int i = 0; i < 65535; ++i) {
        x.push_back(-100.0 + 200.0 * i / 65534);
        y.push_back(395.0 / (1.0 + std::exp((-20.0 - x.back()) / 8.0)) + 5.0 + noise(generator));
    }
    fitOnce<BoltzmannSigmoidDataFitter>(state, x, y);
}
BENCHMARK(sigmoidFit65535Points)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
