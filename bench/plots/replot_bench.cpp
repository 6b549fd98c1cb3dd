// Time to redraw the live view: 16 channel plots of 8192 points each, drawn
// offscreen at the size of a full-screen plot tab. The counter ms_per_frame is
// the result; the goal is under 8 ms per frame. canvas_paints_per_frame must
// read 16 (every plot really drawn in every frame). With appended:1 each frame
// shows 100 ms of new points of a 2 s sweep, as the live view does: only
// their columns of each canvas are drawn.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGridLayout>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "bench/support/qtbenchmain.h"
#include "plots/curve.h"
#include "plots/protocoldataplot.h"

namespace {

constexpr int plotCount = 16;
constexpr int sweepPoints = 8192;
constexpr double sweepSeconds = 2.0;

// Counts the canvas paints, to be sure every frame really draws every plot.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

// Sweep arrays as the plot consumer fills them: max/min pairs of a noisy
// signal with a slow wave and occasional steps.
struct Buffers {
    std::vector<double> time = std::vector<double>(sweepPoints);
    std::vector<std::vector<double>> channels = std::vector<std::vector<double>>(plotCount);

    Buffers() {
        std::mt19937 random(42);
        std::normal_distribution<double> noise(0.0, 0.05);
        for (int i = 0; i < sweepPoints; ++i) {
            time[i] = i * sweepSeconds / sweepPoints;
        }
        for (int c = 0; c < plotCount; ++c) {
            std::vector<double> &values = channels[c];
            values.resize(sweepPoints);
            for (int i = 0; i < sweepPoints; ++i) {
                const double wave = 0.8 * std::sin(2.0 * M_PI * (c + 1) * time[i]) + ((i / 700) % 2 ? 0.3 : 0.0);
                values[i] = wave + (i % 2 ? -1.0 : 1.0) * std::abs(noise(random));
            }
        }
    }
};

// A frame of the live view: 0, every plot replotted whole; 1, every plot
// shown the points of 100 ms appended to its sweep (a twentieth of it, moving
// on from frame to frame), as the plot tab does at each redraw request.
void replotChannelPlots(benchmark::State &state) {
    const bool appended = state.range(0) != 0;
    Buffers buffers;
    QWidget window;
    auto *grid = new QGridLayout(&window);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    std::vector<std::unique_ptr<Curve>> curves;
    std::vector<ProtocolDataPlot *> plots;
    PaintCounter counter;
    for (int c = 0; c < plotCount; ++c) {
        auto *plot = new ProtocolDataPlot(c, &window, QStringLiteral("Ch%1").arg(c + 1), QString());
        plot->setXLabel(QStringLiteral("s"));
        plot->setAxisRange(vx4cl::RangedMeasurement_t(-2.0, 2.0, 4.0 / 65535, 2, "A"), plotAxis::yLeft);
        curves.push_back(std::make_unique<Curve>(0, 1.0));
        curves.back()->setColor(QColor::fromHsv(c * 360 / plotCount, 255, 200));
        curves.back()->setRawSamples(buffers.time.data(), buffers.channels[c].data(), sweepPoints);
        curves.back()->attach(plot);
        plot->onDurationUpdated(sweepSeconds);
        plot->canvas()->installEventFilter(&counter);
        grid->addWidget(plot, c % 4, c / 4);
        plots.push_back(plot);
    }
    window.resize(1920, 1080);
    window.show();
    QApplication::processEvents();

    // One frame first, so that no timed frame pays for first-time layout.
    for (ProtocolDataPlot *plot : plots) {
        plot->replot();
    }
    QApplication::processEvents();

    counter.paints = 0;
    QElapsedTimer timer;
    timer.start();
    constexpr int framesPerSweep = 20;
    constexpr int pointsPerFrame = sweepPoints / framesPerSweep;
    int frame = 0;
    for (auto _ : state) {
        if (appended) {
            const int first = (frame++ % framesPerSweep) * pointsPerFrame;
            const int last = std::min(first + pointsPerFrame, sweepPoints - 1);
            const QVector<QwtInterval> changed = {
                QwtInterval(buffers.time[size_t(std::max(first - 1, 0))], buffers.time[size_t(last)])};
            for (ProtocolDataPlot *plot : plots) {
                plot->showNewData(changed);
            }
        } else {
            for (ProtocolDataPlot *plot : plots) {
                plot->replot();
            }
        }
        QApplication::processEvents();
    }
    const double elapsedMs = timer.nsecsElapsed() * 1e-6;
    const double frames = static_cast<double>(state.iterations());
    state.counters["canvas_paints_per_frame"] = counter.paints / frames;
    state.counters["ms_per_frame"] = benchmark::Counter(elapsedMs, benchmark::Counter::kAvgIterations);
    for (auto &curve : curves) {
        curve->detach();
    }
}

} // namespace

BENCHMARK(replotChannelPlots)
    ->ArgName("appended")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

VX4_BENCHMARK_MAIN_WITH_QT(QApplication)
