// What a live channel plot redraws when new points arrive: nothing for an
// unchanged or hidden plot, only the canvas columns of the new points while
// the axes stay, the axes too once one of them changed; and the window shows
// the same pixels as a redraw of the whole plot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPixmap>
#include <QScreen>
#include <cmath>
#include <vector>

#include "plots/curve.h"
#include "plots/protocoldataplot.h"
#include "tests/plots/plottesthelpers.h"

namespace {

using Range = vx4cl::RangedMeasurement_t;

// Pixels that differ between two pictures of the same size.
int differingPixels(const QImage &a, const QImage &b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size()) {
        return -1;
    }
    int count = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column) {
            count += p[column] != q[column] ? 1 : 0;
        }
    }
    return count;
}

// Records the canvas rectangles painted.
class CanvasPaints : public QObject {
public:
    std::vector<QRect> rects;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            for (const QRect &rect : static_cast<QPaintEvent *>(event)->region()) {
                rects.push_back(rect);
            }
        }
        return false;
    }
};

class ChannelPlotRedraw : public ::testing::Test {
protected:
    static constexpr int points = 2000;
    static constexpr double seconds = 2.0;

    void SetUp() override {
        for (int i = 0; i < points; ++i) {
            times[size_t(i)] = i * seconds / points;
            values[size_t(i)] = std::sin(6.0 * times[size_t(i)]);
        }
        curve.setRawSamples(times.data(), values.data(), points);
        curve.attach(&plot);
        plot.setXLabel(QStringLiteral("s"));
        plot.setAxisRange(Range(-2.0, 2.0, 4.0 / 65535, 2, "A"), plotAxis::yLeft);
        plot.onDurationUpdated(seconds);
        plottest::showWithView(plot, 600, 400, QwtInterval(0, seconds), QwtInterval(-2, 2));
        plot.canvas()->installEventFilter(&paints);
    }
    void TearDown() override { curve.detach(); }

    // New values for points [first, end): a step the old line is far from.
    QwtInterval changePoints(int first, int end, double level) {
        for (int i = first; i < end; ++i) {
            values[size_t(i)] = level;
        }
        return QwtInterval(times[size_t(std::max(first - 1, 0))], times[size_t(std::min(end, points - 1))]);
    }

    void settle() {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
        }
    }

    // What the window shows now (its backing store, not a fresh rendering).
    QImage shown() {
        settle();
        return QGuiApplication::primaryScreen()->grabWindow(plot.winId()).toImage();
    }

    std::vector<double> times = std::vector<double>(points);
    std::vector<double> values = std::vector<double>(points);
    ProtocolDataPlot plot{0, nullptr, QStringLiteral("Ch1"), QString()};
    Curve curve{0, 1.0};
    CanvasPaints paints;
};

TEST_F(ChannelPlotRedraw, UnchangedPlotIsNotRedrawn) {
    settle();
    paints.rects.clear();
    const int layouts = plot.axisLayoutCount();
    const int redraws = plot.canvasRedrawCount();

    // The consumer repeats every range when one of them changes, and reports
    // the end of a run that brought no new point.
    plot.onRangeUpdated(Range(-2.0, 2.0, 4.0 / 65535, 2, "A"), plotAxis::yLeft);
    plot.showNewData({});
    // New points all outside the view.
    plotAxis::setScale(plot, plotAxis::xBottom, 0.0, 1.0);
    plot.replot();
    settle();
    paints.rects.clear();
    const int layoutsZoomed = plot.axisLayoutCount();
    const int redrawsZoomed = plot.canvasRedrawCount();
    plot.showNewData({changePoints(1500, 1600, 1.5)});
    settle();

    EXPECT_EQ(layoutsZoomed, layouts + 1) << "the zoom changed an axis";
    EXPECT_EQ(redrawsZoomed, redraws);
    EXPECT_EQ(plot.axisLayoutCount(), layoutsZoomed);
    EXPECT_EQ(plot.canvasRedrawCount(), redrawsZoomed);
    EXPECT_TRUE(paints.rects.empty());
}

TEST_F(ChannelPlotRedraw, AppendedPointsRedrawTheirColumnsOnlyAndShowWhatAWholeRedrawShows) {
    const QImage before = shown();
    paints.rects.clear();
    const int layouts = plot.axisLayoutCount();
    const int redraws = plot.canvasRedrawCount();

    // Two stretches, as when the sweep wraps; the second one's line starts
    // at the first point.
    const QVector<QwtInterval> changed = {changePoints(1200, 1300, 1.5), changePoints(0, 40, -1.5)};
    plot.showNewData(changed);
    const QImage partly = shown();

    EXPECT_EQ(plot.axisLayoutCount(), layouts);
    EXPECT_EQ(plot.canvasRedrawCount(), redraws + 1);
    ASSERT_FALSE(paints.rects.empty());
    for (const QRect &rect : paints.rects) {
        EXPECT_LT(rect.width(), plot.canvas()->width() / 2) << "only the changed columns";
    }
    // The two steps, each a few hundred pixels long, in place of the sine.
    EXPECT_GT(differingPixels(partly, before), 200);

    // The same points drawn by a whole redraw, axes included. Qt may set a
    // stray pixel of a long line differently once another part of the line
    // changed; an old line left standing, or a new one missing, differs by
    // hundreds.
    plot.invalidateAxes();
    plot.replot();
    const int differing = differingPixels(shown(), partly);
    EXPECT_GE(differing, 0);
    EXPECT_LE(differing, 3);
}

TEST_F(ChannelPlotRedraw, AxisChangeLaysTheAxesOutAgainAtTheNextNewPoints) {
    settle();
    const int layouts = plot.axisLayoutCount();
    // Baseline tracking moves the axis without a replot; the next points show it.
    plot.onUpdateBaseline(plotAxis::yLeft, 0.5);
    plot.showNewData({changePoints(100, 200, 1.0)});
    settle();
    EXPECT_EQ(plot.axisLayoutCount(), layouts + 1);
    EXPECT_EQ(plotAxis::interval(plot, plotAxis::yLeft), QwtInterval(-1.5, 2.5));

    // A new time prefix relabels the ticks.
    const int relabelled = plot.axisLayoutCount();
    plot.onDurationUpdated(0.02);
    EXPECT_EQ(plot.axisLayoutCount(), relabelled + 1);
    EXPECT_EQ(plot.xLabel(), QStringLiteral("[ms]"));
}

TEST_F(ChannelPlotRedraw, HiddenPlotCatchesUpOnceWhenShown) {
    plot.hide();
    settle();
    paints.rects.clear();
    const int layouts = plot.axisLayoutCount();
    const int redraws = plot.canvasRedrawCount();
    for (int frame = 0; frame < 5; ++frame) {
        plot.showNewData({changePoints(frame * 100, frame * 100 + 100, 1.0)});
    }
    settle();
    EXPECT_EQ(plot.axisLayoutCount() + plot.canvasRedrawCount(), layouts + redraws);
    EXPECT_TRUE(paints.rects.empty());

    plot.show();
    const QImage caughtUp = shown();
    EXPECT_EQ(plot.axisLayoutCount() + plot.canvasRedrawCount(), layouts + redraws + 1);
    plot.invalidateAxes();
    plot.replot();
    EXPECT_EQ(differingPixels(shown(), caughtUp), 0);
}

} // namespace
