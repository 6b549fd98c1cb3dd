// Latency of the live view: a simulated type-24 board (the heaviest built
// device, 34 values per row) at the rate given as the benchmark's argument
// (1.25, 20 and 200 kHz) through the whole pipeline (the
// device library's receive thread, the data producer, the plot consumer, the
// plot tab) to the paint of the channel canvases (offscreen platform). At
// every canvas paint that shows new rows it takes the age of the oldest
// sample drawn for the first time: the time since that sample was due on the
// simulated device.
//
// A sample's due time is t0 + position / rate, position being its row in the
// sample ring. t0 is estimated by a reader of its own that waits for rows as
// the plot consumer does (a read's worth of rows, 25 ms of them, and a whole
// maximum/minimum pair) and is woken by the publication that brings them:
// the smallest (arrival time - position / rate) over the run, i.e. as if the
// fastest arrival had taken no time at all. The ages printed are therefore
// lower bounds, short of the truth by the pipeline's fastest delivery. The
// reader waits as long as the live view: one that took every row at once
// would make the receive thread and the producer hand over rows in runs of
// 10 ms instead of the live view's wait, a set-up the program never runs.
//
// Where the age comes from: the oldest new sample of a redraw is the one
// after the newest of the previous redraw, so its age is the interval
// between the two redraws plus the newest sample's age at the previous one.
// The bench prints both, and the ring's lag (how late rows reach the sample
// ring: the receive thread and the producer); the newest sample's age minus
// the ring's lag is the consumer's share (its read wait, the sweep, the
// queued hand-over to the GUI thread and the paint that follows).
#include "acquisition/datahook.h"
#include "acquisition/devicedataproducer.h"
#include "acquisition/samplering.h"
#include "bench/support/canvaspaints.h"
#include "bench/support/pipelinesupport.h"
#include "bench/support/qtbenchmain.h"
#include "devicelib/vx4commlib.h"
#include "plots/gapfreeplotconsumer.h"
#include "plots/plottab.h"
#include "plots/protocoldataplot.h"
#include "plots/sweepengine.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr const char *serial = "SIMLAT24";
constexpr int warmUpMs = 1000;
constexpr int measureMs = 10000;

double secondsSince(std::chrono::steady_clock::time_point origin) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
}

// Reads the rows as they reach the ring, waiting for as many as the plot
// consumer's reads do, and keeps the smallest arrival time minus due offset.
class ArrivalWatcher {
public:
    ArrivalWatcher(std::chrono::steady_clock::time_point origin, double rate, uint32_t rowsWanted)
        : origin(origin), rate(rate), rowsWanted(rowsWanted), hook(DeviceDataProducer::createDataHook()) {
        hook->setStopFlag(&stop);
        thread = std::thread([this] { watch(); });
    }
    ~ArrivalWatcher() {
        stop = true;
        thread.join();
        delete hook;
    }
    // Starts a new estimate (rows before a purge of the device's queues do
    // not follow the same line).
    void restart() {
        std::lock_guard<std::mutex> lock(mutex);
        best = HUGE_VAL;
        arrivals.clear();
    }
    double t0() const {
        std::lock_guard<std::mutex> lock(mutex);
        return best;
    }
    // The time between two of this reader's reads since the restart, in ms:
    // how often rows reach a reader that waits as the live view does.
    std::vector<double> spacings() const {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<double> out;
        for (size_t i = 1; i < arrivals.size(); ++i) {
            out.push_back(1000.0 * (arrivals[i].first - arrivals[i - 1].first));
        }
        return out;
    }
    // How late each read's newest row reached the ring since the restart, in
    // ms after its due time on the estimate t0.
    std::vector<double> lags(double t0) const {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<double> out;
        out.reserve(arrivals.size());
        for (const auto &[arrived, newest] : arrivals) {
            out.push_back(1000.0 * (arrived - (t0 + static_cast<double>(newest) / rate)));
        }
        return out;
    }

private:
    void watch() {
        ReadBuffer_t<int16_t> rows;
        while (!stop) {
            hook->readRaw(rows, true, 1, rowsWanted);
            if (rows.empty()) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            const double arrived = secondsSince(origin);
            const uint64_t end = hook->lastReadStart() + rows.size() / hook->totalChannels;
            std::lock_guard<std::mutex> lock(mutex);
            best = std::min(best, arrived - static_cast<double>(end - 1) / rate);
            arrivals.emplace_back(arrived, end - 1);
        }
    }

    std::chrono::steady_clock::time_point origin;
    double rate;
    uint32_t rowsWanted;
    DataHook *hook;
    std::atomic<bool> stop{false};
    mutable std::mutex mutex;
    double best = HUGE_VAL;
    std::vector<std::pair<double, uint64_t>> arrivals; // (arrival time, newest row)
    std::thread thread;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const auto at = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
    return values[std::min(at, values.size() - 1)];
}

void plotLatency(benchmark::State &state) {
    vx4bench::ensureApplication();
    const vx4bench::ConnectedSimDevice device(serial, "3/14/129");
    if (!device.connected()) {
        state.SkipWithError("the simulated type-24 board does not connect");
        return;
    }
    double rate = 0.0;
    vx4cl::Measurement_t rateMeasurement;
    // The rate (Hz) is the benchmark's argument: the device's rate closest to it.
    const auto targetRate = static_cast<double>(state.range(0));
    if (!vx4bench::selectRateClosestTo(targetRate, rateMeasurement)) {
        state.SkipWithError("no sampling rate could be set");
        return;
    }
    {
        vx4cl::Measurement_t hertz = rateMeasurement;
        hertz.convertValue(vx4cl::noPrefixIndex);
        rate = hertz.value;
    }

    std::vector<double> ages;
    std::vector<double> newestAges;
    std::vector<double> intervals;
    std::vector<double> ringLags;
    std::vector<double> handOvers;
    std::vector<double> ringSpacings;
    double redraws = 0.0;
    int losses = 0;
    for (auto _ : state) {
        const auto origin = std::chrono::steady_clock::now();
        auto producer = std::make_unique<DeviceDataProducer>();
        auto consumer = std::make_unique<GapFreePlotConsumer>(producer.get());
        consumer->onSamplingRateChanged(rateMeasurement, rateMeasurement);
        consumer->onDurationChanged(vx4cl::Measurement_t(2.0, vx4cl::noPrefixIndex, "s"));
        consumer->applySettings();
        // The live view as the window holds it: every channel plot shown.
        auto tab = std::make_unique<PlotTab>(consumer.get());
        tab->setDuration(2.0);
        tab->resize(1280, 800);
        tab->show();

        std::atomic<bool> measuring{false};
        uint64_t shownEnd = 0;
        struct Redraw_t {
            double at;       // s since origin
            uint64_t oldest; // stream position of the oldest newly drawn row
            uint64_t end;    // after the newest drawn row
        };
        std::vector<Redraw_t> redrawn;
        // When the consumer's thread asked for each hand-over (its report).
        std::mutex reportsMutex;
        std::vector<double> reports;
        QObject::connect(
            consumer.get(), &PlotConsumer::publicationPending, consumer.get(),
            [&] {
                std::lock_guard<std::mutex> lock(reportsMutex);
                reports.push_back(secondsSince(origin));
            },
            Qt::DirectConnection);
        // The first canvas paint after a hand-over draws its rows (the
        // arrays hold them from the hand-over on); the others of the same
        // pass find nothing newer.
        CanvasPaints paints([&] {
            const uint64_t end = consumer->shownRowsEnd();
            if (measuring && end > shownEnd) {
                redrawn.push_back(Redraw_t{secondsSince(origin), shownEnd, end});
            }
            shownEnd = end;
        });
        for (ProtocolDataPlot *plot : tab->findChildren<ProtocolDataPlot *>()) {
            if (plot->channel() >= 0 && plot->isVisible()) {
                plot->canvas()->installEventFilter(&paints);
            }
        }
        // A loss shifts every later row's due time by the rows lost (the
        // bench counts positions): ages after one are too large, so losses
        // are counted and printed beside them.
        std::atomic<int> lossReports{0};
        QObject::connect(
            producer.get(), &DeviceDataProducer::dataLost, consumer.get(),
            [&](DataLoss_t) {
                if (measuring) {
                    ++lossReports;
                }
            },
            Qt::DirectConnection);
        consumer->onStartConsuming();
        producer->start();
        // The rows the plot consumer's reads wait for at this rate and
        // duration (its engine plans them so).
        const SampleRing::ChannelCounts_t counts = SampleRing::instance().channelCounts();
        SweepEngine plan(int(counts.voltage), int(counts.current), int(counts.gp));
        plan.setTiming(rate, 2.0);
        ArrivalWatcher watcher(origin, rate, plan.rowsWanted());
        vx4bench::runFor(warmUpMs);
        watcher.restart();
        measuring = true;
        vx4bench::runFor(measureMs);
        measuring = false;
        const double t0 = watcher.t0();
        producer->onStopProducing();
        consumer->onStopConsuming();
        for (size_t i = 0; i < redrawn.size(); ++i) {
            const Redraw_t &r = redrawn[i];
            ages.push_back(1000.0 * (r.at - (t0 + static_cast<double>(r.oldest) / rate)));
            newestAges.push_back(1000.0 * (r.at - (t0 + static_cast<double>(r.end - 1) / rate)));
            if (i > 0) {
                intervals.push_back(1000.0 * (r.at - redrawn[i - 1].at));
            }
        }
        {
            // The GUI thread's share: from the report to the paint that
            // follows it.
            std::lock_guard<std::mutex> lock(reportsMutex);
            for (const Redraw_t &r : redrawn) {
                const auto after = std::upper_bound(reports.begin(), reports.end(), r.at);
                if (after != reports.begin()) {
                    handOvers.push_back(1000.0 * (r.at - *(after - 1)));
                }
            }
        }
        const std::vector<double> lags = watcher.lags(t0);
        ringLags.insert(ringLags.end(), lags.begin(), lags.end());
        const std::vector<double> spacings = watcher.spacings();
        ringSpacings.insert(ringSpacings.end(), spacings.begin(), spacings.end());
        redraws += static_cast<double>(redrawn.size()) / (measureMs / 1000.0);
        losses += lossReports.load();
        tab.reset();
        consumer.reset();
        producer.reset();
    }
    state.counters["age_p50_ms"] = percentile(ages, 0.5);
    state.counters["age_p90_ms"] = percentile(ages, 0.9);
    state.counters["age_max_ms"] = ages.empty() ? 0.0 : *std::max_element(ages.begin(), ages.end());
    state.counters["newest_p50_ms"] = percentile(newestAges, 0.5);
    state.counters["newest_p90_ms"] = percentile(newestAges, 0.9);
    state.counters["interval_p50_ms"] = percentile(intervals, 0.5);
    state.counters["interval_p90_ms"] = percentile(intervals, 0.9);
    state.counters["ring_p50_ms"] = percentile(ringLags, 0.5);
    state.counters["ring_p90_ms"] = percentile(ringLags, 0.9);
    state.counters["ring_spacing_p50_ms"] = percentile(ringSpacings, 0.5);
    state.counters["ring_spacing_p90_ms"] = percentile(ringSpacings, 0.9);
    state.counters["handover_p50_ms"] = percentile(handOvers, 0.5);
    state.counters["handover_p90_ms"] = percentile(handOvers, 0.9);
    state.counters["loss_reports"] = losses;
    state.counters["redraws_per_s"] = redraws / static_cast<double>(state.iterations());
    char label[64];
    std::snprintf(label, sizeof label, "type 24 at %.4g kHz", rate / 1000.0);
    state.SetLabel(label);
}

// At the default rate, at a middle one and at the highest.
BENCHMARK(plotLatency)
    ->ArgName("rate_hz")
    ->Arg(1250)
    ->Arg(20000)
    ->Arg(200000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

VX4_BENCHMARK_MAIN_WITH_QT(QApplication)
