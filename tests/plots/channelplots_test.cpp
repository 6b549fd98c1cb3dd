// The channel plot (ranges, time labels, triggers, zoom gestures), the preview
// plot and the analysis plot with its cursors.
#include <gtest/gtest.h>

#include <QBitmap>
#include <QCursor>
#include <QSignalSpy>
#include <memory>
#include <qwt_plot_marker.h>
#include <qwt_scale_draw.h>

#include "plots/analysiscursor.h"
#include "plots/analysisplot.h"
#include "plots/curve.h"
#include "plots/previewplot.h"
#include "plots/protocoldataplot.h"
#include "tests/plots/plottesthelpers.h"

namespace {

using Range = vx4cl::RangedMeasurement_t;

// Finds a trigger line by its style: the horizontal line is the level, the vertical one the time.
// Filtering by the marker type is what makes the cast valid. Gives null if no such marker is
// attached; callers here dereference the result at once, so a trigger must have been placed
// before.
QwtPlotMarker *triggerMarker(QwtPlot &plot, QwtPlotMarker::LineStyle style) {
    for (QwtPlotItem *item : plot.itemList(QwtPlotItem::Rtti_PlotMarker)) {
        auto *marker = static_cast<QwtPlotMarker *>(item);
        if (marker->lineStyle() == style) {
            return marker;
        }
    }
    return nullptr;
}

class ChannelPlotTest : public ::testing::Test {
protected:
    void SetUp() override {
        plot.setXLabel(QStringLiteral("s"));
        // The fourth argument selects the unit prefix; the tests show 2 as nA and 1 as pA, and for
        // volts 5 as no prefix and 4 as mV. The step matches 65535 intervals across the range.
        plot.setAxisRange(Range(-2.0, 2.0, 4.0 / 65535, 2, "A"), plotAxis::yLeft);
        plottest::showWithView(plot, 600, 400, QwtInterval(0, 2), QwtInterval(-2, 2));
    }

    // Channel 3 is the number that trigger signals carry as their fourth argument.
    ProtocolDataPlot plot{3, nullptr, QString(), QString()};
};

TEST_F(ChannelPlotTest, PrefixChangeRescalesZoomLabelAndTriggerLevel) {
    plotAxis::setScale(plot, plotAxis::yLeft, -0.5, 0.5);
    plot.replot();
    plot.onEnableTriggerMarker(1.0, 0.3);
    // Created after the marker is placed, so it counts just what the range changes below emit.
    QSignalSpy levels(&plot, &ProtocolDataPlot::updateTriggerY);
    EXPECT_EQ(plot.yLabel(), QStringLiteral("[nA]"));

    // nA -> pA: the user's zoom stays, in the new unit.
    const double oldStep = 4.0 / 65535;
    // From nA to pA the numbers grow by 1000: the zoom of -0.5..0.5 becomes -500..500 and the
    // level 0.3 becomes 300. The zoom is wider than the new range of -200..200 and is kept all the
    // same.
    plot.onRangeUpdated(Range(-200.0, 200.0, 400.0 / 65535, 1, "A"), plotAxis::yLeft);
    EXPECT_EQ(plotAxis::interval(plot, plotAxis::yLeft), QwtInterval(-500, 500));
    EXPECT_EQ(plot.yLabel(), QStringLiteral("[pA]"));
    ASSERT_EQ(levels.count(), 1);
    EXPECT_DOUBLE_EQ(levels.takeFirst().at(0).toDouble(), 300.0);
    EXPECT_DOUBLE_EQ(triggerMarker(plot, QwtPlotMarker::HLine)->yValue(), 300.0);

    // The same range again (the stored step is the old one rescaled): only a replot.
    plot.onRangeUpdated(Range(-200.0, 200.0, oldStep * 1000.0, 1, "A"), plotAxis::yLeft);
    EXPECT_EQ(levels.count(), 0);
    EXPECT_EQ(plotAxis::interval(plot, plotAxis::yLeft), QwtInterval(-500, 500));

    // A different step with the same prefix passes through with factor 1.
    plot.onRangeUpdated(Range(-200.0, 200.0, 400.0 / 65535, 1, "A"), plotAxis::yLeft);
    // The level is sent again although its value has not changed, so listeners must accept
    // repeats.
    ASSERT_EQ(levels.count(), 1);
    EXPECT_DOUBLE_EQ(levels.takeFirst().at(0).toDouble(), 300.0);
    EXPECT_EQ(plotAxis::interval(plot, plotAxis::yLeft), QwtInterval(-500, 500));

    // A whole-range reset now shows the new range.
    plot.onZoomResetRequest(ZoomSynchNone);
    EXPECT_EQ(plotAxis::interval(plot, plotAxis::yLeft), QwtInterval(-200, 200));
}

TEST_F(ChannelPlotTest, RightAxisRangeGoesToTheTitleAndLeavesTheLevelAlone) {
    plotAxis::setEnabled(plot, plotAxis::yRight, true);
    plot.setAxisRange(Range(-1.0, 1.0, 0.001, 5, "V"), plotAxis::yRight);
    plot.replot();
    EXPECT_EQ(plot.titleLabelText().text(), QStringLiteral(" V"));
    plot.onEnableTriggerMarker(1.0, 0.3);
    QSignalSpy levels(&plot, &ProtocolDataPlot::updateTriggerY);

    // From V to mV on the right axis. The trigger level is measured on the left axis, so it must
    // stay at 0.3 and send no signal.
    plot.onRangeUpdated(Range(-1000.0, 1000.0, 1.0, 4, "V"), plotAxis::yRight);

    EXPECT_EQ(plotAxis::interval(plot, plotAxis::yRight), QwtInterval(-1000, 1000));
    EXPECT_EQ(plot.titleLabelText().text(), QStringLiteral("mV"));
    EXPECT_EQ(levels.count(), 0);
    EXPECT_DOUBLE_EQ(triggerMarker(plot, QwtPlotMarker::HLine)->yValue(), 0.3);
}

// Successive durations on one plot whose owner labelled the time axis "s".
TEST_F(ChannelPlotTest, TimeLabelsFollowTheShownWidth) {
    // A duration in seconds, the axis label it should give, and one tick position with its text.
    // Tick positions stay in seconds.
    struct Step {
        double duration;
        const char *xLabel;
        double tick;
        const char *tickLabel;
    };
    // The order of the steps matters, since they run on one plot. The 2 s duration appears twice
    // with different labels: at first the owner's text is untouched, later it is rebuilt with an
    // empty prefix in front. Tick texts are scaled to the prefix: 0.01 s reads 10 in ms, and 2500
    // s reads 2.5 in ks.
    const Step steps[] = {
        {2.0, "[s]", 1.0, "1"}, // prefix never left "no prefix": the owner's label stays
        {0.02, "[ms]", 0.01, "10"}, {2e-5, "[us]", 1e-5, "10"},
        {2.0, "[ s]", 1.0, "1"},    {5000.0, "[ks]", 2500.0, "2.5"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.duration);
        plot.onDurationUpdated(step.duration);
        // The scale itself stays in seconds; just the label and the tick texts change with the
        // prefix.
        EXPECT_EQ(plotAxis::interval(plot, plotAxis::xBottom), QwtInterval(0, step.duration));
        EXPECT_EQ(plot.xLabel(), QString::fromLatin1(step.xLabel));
        EXPECT_EQ(plotAxis::scaleDraw(plot, plotAxis::xBottom)->label(step.tick).text(),
                  QString::fromLatin1(step.tickLabel));
    }
}

TEST_F(ChannelPlotTest, TriggerTimeFollowsTheDuration) {
    QSignalSpy enabled(&plot, &ProtocolDataPlot::triggerEnabled);
    QSignalSpy times(&plot, &ProtocolDataPlot::updateTriggerX);
    plot.onRiseTriggerRequest(QPointF(0.5, 1.0));
    ASSERT_EQ(enabled.count(), 1);
    const QList<QVariant> args = enabled.takeFirst();
    // Arguments in order: trigger type, time, level, channel and whether the trigger is on.
    EXPECT_EQ(args.at(0).value<ProtocolDataPlot::TriggerType_t>(), ProtocolDataPlot::RisingEdgeTrigger);
    EXPECT_DOUBLE_EQ(args.at(1).toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(args.at(2).toDouble(), 1.0);
    EXPECT_EQ(args.at(3).toInt(), 3);
    EXPECT_TRUE(args.at(4).toBool());

    plot.onDurationUpdated(1.0);
    ASSERT_EQ(times.count(), 1);
    // The trigger keeps its relative place in the window: 0.5 s of 2 s is a quarter, which is 0.25
    // s of 1 s.
    EXPECT_DOUBLE_EQ(times.takeFirst().at(0).toDouble(), 0.25);
    EXPECT_DOUBLE_EQ(triggerMarker(plot, QwtPlotMarker::VLine)->xValue(), 0.25);

    plot.onDisableTriggerMarker();
    plot.onDurationUpdated(2.0);
    EXPECT_EQ(times.count(), 0);
    // Disabling hides the marker but leaves it attached, so the lookup still finds it; a hidden
    // trigger no longer follows the duration.
    EXPECT_FALSE(triggerMarker(plot, QwtPlotMarker::VLine)->isVisible());
}

TEST_F(ChannelPlotTest, ArmedPickersSetTriggersInsteadOfZoomingThenDisarm) {
    QSignalSpy enabled(&plot, &ProtocolDataPlot::triggerEnabled);
    QSignalSpy disarm(&plot, &ProtocolDataPlot::disableTriggerPicker);
    QSignalSpy zoomOut(&plot, &ProtocolDataPlot::zoomOutRequest);
    const QPoint at = plottest::canvasPixel(plot, 1.0, 0.5);

    plottest::click(plot.canvas(), at, Qt::LeftButton);
    EXPECT_EQ(enabled.count(), 0) << "not armed";

    plot.onEnableTriggerPicker();
    // While armed, the right button sets a falling edge and the left one a rising edge. The same
    // right click asks for a zoom out once disarmed, as the end of the test shows.
    plottest::click(plot.canvas(), at, Qt::RightButton);
    ASSERT_EQ(enabled.count(), 1);
    EXPECT_EQ(enabled.at(0).at(0).value<ProtocolDataPlot::TriggerType_t>(), ProtocolDataPlot::FallingEdgeTrigger);
    EXPECT_NEAR(enabled.at(0).at(1).toDouble(), 1.0, 0.01);
    EXPECT_NEAR(enabled.at(0).at(2).toDouble(), 0.5, 0.02);
    EXPECT_EQ(zoomOut.count(), 0);
    // The request to disarm comes later from the event loop, hence the wait. It is merely a
    // request: the plot stays armed until its owner calls onDisableTriggerPicker, which is why the
    // next click still sets a trigger.
    EXPECT_TRUE(disarm.wait(5000));

    plottest::click(plot.canvas(), at, Qt::LeftButton);
    ASSERT_EQ(enabled.count(), 2);
    EXPECT_EQ(enabled.at(1).at(0).value<ProtocolDataPlot::TriggerType_t>(), ProtocolDataPlot::RisingEdgeTrigger);

    plot.onDisableTriggerPicker();
    plottest::click(plot.canvas(), at, Qt::RightButton);
    EXPECT_EQ(enabled.count(), 2);
    EXPECT_EQ(zoomOut.count(), 1);
}

// Every plot of a tab arms with the same bitmap cursor, also plots made after
// others were deleted, and disarms back to the cross.
TEST_F(ChannelPlotTest, ArmedPlotsShowTheTriggerCursorUntilDisarmed) {
    // A plot that comes and goes first, so that anything the plots share has been through a
    // destruction before the next one is armed.
    delete new ProtocolDataPlot(4, nullptr, QString(), QString());
    ProtocolDataPlot later(5, nullptr, QString(), QString());
    QImage first;
    for (ProtocolDataPlot *armed : {&plot, &later}) {
        armed->onEnableTriggerPicker();
        const QCursor shown = armed->canvas()->cursor();
        EXPECT_EQ(shown.shape(), Qt::BitmapCursor) << armed->channel();
        const QImage image = shown.bitmap(Qt::ReturnByValue).toImage();
        ASSERT_FALSE(image.isNull()) << armed->channel();
        // The first armed plot supplies the reference image. The null check above comes first, as
        // two missing bitmaps would also compare equal.
        if (first.isNull()) {
            first = image;
        }
        EXPECT_EQ(image, first) << armed->channel();
        armed->onDisableTriggerPicker();
        EXPECT_EQ(armed->canvas()->cursor().shape(), Qt::CrossCursor) << armed->channel();
    }
}

TEST_F(ChannelPlotTest, GesturesBecomeRequestsAndLeaveTheViewToTheOwner) {
    plotAxis::setEnabled(plot, plotAxis::yRight, true);
    plot.setAxisRange(Range(-100.0, 100.0, 0.01, 4, "V"), plotAxis::yRight);
    plot.replot();
    QApplication::processEvents();
    std::vector<Rect4> requests;
    // Copies the rectangle inside the handler, so the checks do not depend on how long the
    // pointed-to object lives.
    QObject::connect(&plot, &Plot::zoomInRequest, [&requests](Rect4 *rect) { requests.push_back(*rect); });
    QSignalSpy zoomOut(&plot, &Plot::zoomOutRequest);
    QSignalSpy zoomReset(&plot, &Plot::zoomResetRequest);

    // A rectangle from y -1..1 on the left (nA) is -50..50 on the right (mV).
    plottest::drag(plot.canvas(), plottest::canvasPixel(plot, 0.5, 1.0), plottest::canvasPixel(plot, 1.0, -1.0));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NEAR(requests[0][plotAxis::xBottom].minValue(), 0.5, 0.01);
    EXPECT_NEAR(requests[0][plotAxis::yLeft].maxValue(), 1.0, 0.02);
    // The right value follows from the position on the canvas: -2..2 on the left spans -100..100
    // on the right, a factor of 50, so -1 maps to -50.
    EXPECT_NEAR(requests[0][plotAxis::yRight].minValue(), -50.0, 1.0);
    EXPECT_NEAR(requests[0][plotAxis::yRight].maxValue(), 50.0, 1.0);

    // Mostly horizontal: both y entries are the current ranges.
    plottest::drag(plot.canvas(), plottest::canvasPixel(plot, 0.5, 0.0), plottest::canvasPixel(plot, 1.5, 0.01));
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1][plotAxis::yLeft], QwtInterval(-2, 2));
    EXPECT_EQ(requests[1][plotAxis::yRight], QwtInterval(-100, 100));

    // One right double click yields both a zoom-out and a reset request, so an owner that handles
    // both signals gets both from this gesture.
    plottest::doubleClick(plot.canvas(), QPoint(50, 50), Qt::RightButton);
    EXPECT_EQ(zoomOut.count(), 1);
    EXPECT_EQ(zoomReset.count(), 1);
    // Nothing is connected that would apply the requests, so the view is still the one set up at
    // the start: the plot emits and leaves the scales alone.
    EXPECT_EQ(plotAxis::interval(plot, plotAxis::xBottom), QwtInterval(0, 2));
    EXPECT_EQ(plotAxis::interval(plot, plotAxis::yLeft), QwtInterval(-2, 2));
}

TEST(ProtocolDataPlot, BorrowedCurvesOutliveThePlot) {
    double x[2] = {0, 1};
    double y[2] = {0, 1};
    Curve curve(0, 1.0);
    // Raw samples are borrowed, not copied, so both arrays have to outlive the curve.
    curve.setRawSamples(x, y, 2);
    {
        ProtocolDataPlot plot(0, nullptr, QString(), QString());
        // A Qwt plot by default deletes the items still attached when it is destroyed. This curve
        // lives on the stack, so the plot has to let go of it first; the null plot pointer below
        // shows that it did.
        curve.attach(&plot);
        plot.onEnableTriggerMarker(0.5, 0.5);
    }
    EXPECT_EQ(curve.plot(), nullptr);
    EXPECT_EQ(curve.dataSize(), 2u);
}

TEST(PreviewPlot, RightDoubleClickWithNothingZoomedSwitchesToAutoScale) {
    PreviewPlot plot(nullptr, QStringLiteral("preview"), QString());
    EXPECT_EQ(plot.sizeHint(), QSize(200, 200));
    plottest::showWithView(plot, 300, 300, QwtInterval(0, 10), QwtInterval(0, 5));
    // Guards the premise: without fixed scales at the start, the checks after the click would pass
    // without it.
    ASSERT_FALSE(plotAxis::autoScale(plot, plotAxis::xBottom));

    plottest::doubleClick(plot.canvas(), QPoint(50, 50), Qt::RightButton);

    EXPECT_TRUE(plotAxis::autoScale(plot, plotAxis::xBottom));
    EXPECT_TRUE(plotAxis::autoScale(plot, plotAxis::yLeft));
}

TEST(AnalysisCursor, FaintWhileMoving) {
    AnalysisCursor cursor;
    EXPECT_EQ(cursor.lineStyle(), QwtPlotMarker::VLine);
    EXPECT_EQ(cursor.xValue(), 0.0);
    EXPECT_EQ(cursor.linePen(), QPen(QColor(160, 160, 160, 255), 2.0, Qt::DotLine));
    cursor.setMoving(true);
    // Moving changes the alpha alone, from 255 to 64; colour, width and dot style stay the same.
    EXPECT_EQ(cursor.linePen(), QPen(QColor(160, 160, 160, 64), 2.0, Qt::DotLine));
    cursor.setMoving(false);
    EXPECT_EQ(cursor.linePen().color().alpha(), 255);
}

// An analysis plot auto-scaled to data spanning 0..1 s: cursors at 0.1 and 0.9.
class AnalysisPlotTest : public ::testing::Test {
protected:
    void SetUp() override {
        curve.setRawSamples(x, y, 2);
        curve.attach(&plot);
        plot.resize(600, 400);
        plot.show();
        plot.replot();
        QApplication::processEvents();
        // Cursor positions and pixel offsets in the tests build on this 0..1 axis, so SetUp stops
        // here if auto-scaling gave anything else.
        ASSERT_EQ(plotAxis::interval(plot, plotAxis::xBottom), QwtInterval(0, 1));
    }
    // Members are destroyed in reverse order, the plot before the curve. Detaching first means the
    // plot no longer holds the curve when it goes.
    void TearDown() override { curve.detach(); }

    // Moves the pointer (twice: the first move only starts the tracking).
    void hover(double x) {
        const QPoint at(qRound(plotAxis::transform(plot, plotAxis::xBottom, x)), 100);
        plottest::move(plot.canvas(), at + QPoint(0, 1));
        plottest::move(plot.canvas(), at);
    }
    // Gives the axis value that lies a number of pixels to the right of 0.1, where the left cursor
    // starts. Working in pixels keeps the grab distance independent of the canvas width; it fits
    // while that cursor has not been moved.
    double pixelsToX(double pixels) const {
        const QwtScaleMap map = plotAxis::canvasMap(plot, plotAxis::xBottom);
        return map.invTransform(map.transform(0.1) + pixels);
    }

    // The curve reads these arrays directly, so a test can change x[1] and replot to rescale the
    // axis.
    double x[2] = {0, 1};
    double y[2] = {0, 1};
    Curve curve{0, 1.0};
    AnalysisPlot plot{nullptr, QString(), QString()};
};

TEST_F(AnalysisPlotTest, CursorsKeepTheirPlaceOrTheirValueWhenRescaled) {
    EXPECT_EQ(plot.getCursorsInterval(), QwtInterval(0.1, 0.9));
    EXPECT_EQ(plot.getCursorsInterval().borderFlags(), QwtInterval::IncludeBorders);

    x[1] = 2.0;
    plot.replot();
    // Unanchored cursors keep their relative place, 10 % and 90 % of the width: on 0..2 that is
    // 0.2 and 1.8.
    EXPECT_EQ(plot.getCursorsInterval(), QwtInterval(0.2, 1.8));

    plot.setCursorsAnchored(true);
    x[1] = 4.0;
    plot.replot();
    // Anchored cursors keep their values; by proportion they would have gone to 0.4 and 3.6 on
    // 0..4.
    EXPECT_EQ(plot.getCursorsInterval(), QwtInterval(0.2, 1.8));

    // Fixed scales never move the cursors.
    plot.setCursorsAnchored(false);
    plotAxis::setScale(plot, plotAxis::xBottom, 0, 10);
    plot.replot();
    EXPECT_EQ(plot.getCursorsInterval(), QwtInterval(0.2, 1.8));
}

TEST_F(AnalysisPlotTest, PointerNearACursorGrabsItAndADragMovesIt) {
    QSignalSpy moved(&plot, &AnalysisPlot::cursorsMoved);

    hover(pixelsToX(12));
    EXPECT_EQ(plot.canvas()->cursor().shape(), Qt::CrossCursor);
    // The reach of a cursor ends somewhere between 9 and 12 pixels; the cross above and the open
    // hand here mark the two sides.
    hover(pixelsToX(9));
    EXPECT_EQ(plot.canvas()->cursor().shape(), Qt::OpenHandCursor);

    const QPoint from(qRound(plotAxis::transform(plot, plotAxis::xBottom, pixelsToX(9))), 100);
    const QPoint to(qRound(plotAxis::transform(plot, plotAxis::xBottom, 0.5)), 120);
    plottest::drag(plot.canvas(), from, to);

    ASSERT_EQ(moved.count(), 1);
    // The cursor lands under the pointer and does not keep the 9 pixel offset it was grabbed with.
    // The other cursor stays at 0.9.
    EXPECT_NEAR(plot.getCursorsInterval().minValue(), 0.5, 0.005);
    EXPECT_EQ(plot.getCursorsInterval().maxValue(), 0.9);
    EXPECT_EQ(plotAxis::interval(plot, plotAxis::xBottom), QwtInterval(0, 1)) << "a cursor drag never zooms";
    EXPECT_EQ(plot.canvas()->cursor().shape(), Qt::OpenHandCursor);
    for (QwtPlotItem *item : plot.itemList(QwtPlotItem::Rtti_PlotMarker)) {
        // Both lines are back to full strength, so the faint look of a moving cursor ends with the
        // drag.
        EXPECT_EQ(static_cast<QwtPlotMarker *>(item)->linePen().color().alpha(), 255);
    }

    // Away from the cursors a drag zooms as usual.
    hover(0.7);
    EXPECT_EQ(plot.canvas()->cursor().shape(), Qt::CrossCursor);
    plottest::drag(plot.canvas(), plottest::canvasPixel(plot, 0.6, 0.5), plottest::canvasPixel(plot, 0.8, 0.51));
    // Unlike the channel plot, this plot applies the zoom itself, so the axis changes without an
    // owner.
    EXPECT_NEAR(plotAxis::interval(plot, plotAxis::xBottom).minValue(), 0.6, 0.005);
    EXPECT_EQ(moved.count(), 1);
}

TEST_F(AnalysisPlotTest, HiddenCursorsAreDetachedAndCannotBeGrabbed) {
    plot.showCursors(false);
    EXPECT_TRUE(plot.itemList(QwtPlotItem::Rtti_PlotMarker).isEmpty());
    // Points exactly at the place of the left cursor, so the cross proves that a hidden cursor is
    // out of reach.
    hover(0.1);
    EXPECT_EQ(plot.canvas()->cursor().shape(), Qt::CrossCursor);

    plot.showCursors(true);
    EXPECT_EQ(plot.itemList(QwtPlotItem::Rtti_PlotMarker).size(), 2);
    // The left cursor is back where it was, so hiding does not lose its position.
    hover(0.1);
    EXPECT_EQ(plot.canvas()->cursor().shape(), Qt::OpenHandCursor);
}

} // namespace
