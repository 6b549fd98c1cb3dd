// The I/V panel's update with the largest record a channel can hold: 65 535
// voltage bins, each with its point. One update copies the record out of the
// analysis, hands the points to the series and redraws the plot (offscreen,
// 800 × 600). The panel updates at most every 500 ms, so the update's wall
// time against those 500 ms is what it costs the window.
#include "analysis/ivgraphconsumer.h"
#include "analysis/ivgraphwidget.h"
#include "bench/analysis/drivenanalysis.h"
#include "bench/support/benchtime.h"
#include "bench/support/qtbenchmain.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <vector>

namespace {

constexpr int bins = 65535;

void ivPanelUpdate65535Bins(benchmark::State &state) {
    SampleRing ring;
    ring.allocateTables(1, 1, 0);
    vx4bench::Driven<IvGraphConsumer> analysis(ring, 200000);
    analysis.setRanges(vx4cl::RangedMeasurement_t(-32767, 32767, 1, 4, "V"),
                       vx4cl::RangedMeasurement_t(-200, 200, 200.0 / 32767, 1, "A"));
    // One row per voltage code, its current on a line through the origin.
    std::vector<double> rows;
    for (int code = -32767; code <= 32767; ++code) {
        rows.push_back(double(code));
        rows.push_back(0.005 * double(code));
    }
    analysis.process(rows);

    IvGraphWidget panel(0, {1, 1, 0});
    panel.connectConsumer(&analysis);
    // The panel's own start and reset without the analysis thread: the
    // record above stays as it is.
    QObject::disconnect(&panel, nullptr, &analysis, nullptr);
    emit panel.resetConsuming();
    panel.resize(800, 600);
    panel.show();
    QApplication::processEvents();
    panel.onUpdatePlot();
    if (panel.lastSeriesPoints().size() != size_t(bins)) {
        state.SkipWithError("the record does not hold a point per bin");
        return;
    }

    const vx4bench::Stopwatch clock;
    for (auto _ : state) {
        panel.onUpdatePlot();
        QApplication::processEvents();
    }
    const double updates = double(state.iterations());
    state.counters["ms_per_update_wall"] = 1e3 * clock.wall() / updates;
    state.counters["ms_per_update_cpu"] = 1e3 * clock.cpu() / updates;
    // Share of the panel's 500 ms update period spent updating.
    state.counters["share_of_period"] = clock.wall() / updates / 0.5;
}
BENCHMARK(ivPanelUpdate65535Bins)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

VX4_BENCHMARK_MAIN_WITH_QT(QApplication)
