// The plot base: zoom stack and its synchronisation signals, mouse gestures,
// the wheel and the tick density; the analysis plot's cursors.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QWheelEvent>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <qwt_text_label.h>

#include "plots/analysisplot.h"
#include "plots/curve.h"
#include "plots/plot.h"
#include "tests/plots/plottesthelpers.h"

namespace {

// The view most tests start from. Table rows also use these two as the expected result when an
// axis must stay unchanged.
const QwtInterval baseX(0.0, 10.0);
const QwtInterval baseY(0.0, 100.0);

using plottest::TestPlot;

// The signals pass a pointer to a Rect4, so the view is stored by value to remain readable after
// the emission.
struct ZoomSignal {
    std::string name;
    Rect4 view; // copied during the emission
};

// The name is captured by value because the table it comes from ends with this function; the
// output list is captured by reference and has to outlive the recording. Signals emitted before
// this call are not recorded.
void recordZoomSignals(Plot &plot, std::vector<ZoomSignal> &out) {
    const std::vector<std::pair<std::string, void (Plot::*)(Rect4 *)>> signalsToRecord = {
        {"xAxisZoomed", &Plot::xAxisZoomed},
        {"yAxisZoomed", &Plot::yAxisZoomed},
        {"bothAxisZoomed", &Plot::bothAxisZoomed},
        {"zoomPopped", &Plot::zoomPopped},
        {"zoomReset", &Plot::zoomReset}};
    for (const auto &entry : signalsToRecord) {
        const std::string name = entry.first;
        QObject::connect(&plot, entry.second, &plot, [&out, name](Rect4 *rect) { out.push_back({name, *rect}); });
    }
}

// Sets the bottom and left axes; the other axes keep what a default Rect4 holds.
Rect4 view(double x0, double x1, double y0, double y1) {
    Rect4 rect;
    rect[plotAxis::xBottom] = QwtInterval(x0, x1);
    rect[plotAxis::yLeft] = QwtInterval(y0, y1);
    return rect;
}

// Takes the view by value because the request wants a pointer to a mutable Rect4. The shared
// constants passed in therefore cannot be changed by it.
void zoomTo(Plot &plot, Rect4 rect, ZoomSynchType_t type) {
    plot.onZoomInRequest(&rect, type);
}

// One scenario: the requests to make, then the view, the number of saved views and the emitted
// signal names, in order, that must result.
struct ZoomCase {
    const char *name;
    std::function<void(TestPlot &)> act;
    QwtInterval x;
    QwtInterval y;
    int stack;
    std::vector<std::string> signalNames;
};

class PlotZoomStack : public ::testing::TestWithParam<ZoomCase> {};

// Recording starts after the base view is shown, so the list holds what the scenario itself emits.
// The names are compared as a whole list, which catches extra, missing and reordered signals.
TEST_P(PlotZoomStack, ShowsViewKeepsStackAndEmitsBySynchronisation) {
    const ZoomCase &c = GetParam();
    TestPlot plot;
    plottest::showWithView(plot, 600, 400, baseX, baseY);
    std::vector<ZoomSignal> emitted;
    recordZoomSignals(plot, emitted);

    c.act(plot);

    EXPECT_EQ(plotAxis::interval(plot, plotAxis::xBottom), c.x);
    EXPECT_EQ(plotAxis::interval(plot, plotAxis::yLeft), c.y);
    EXPECT_EQ(plot.stackSize(), c.stack);
    std::vector<std::string> names;
    for (const ZoomSignal &s : emitted) {
        names.push_back(s.name);
        // Every signal carries the view the plot now shows.
        EXPECT_EQ(s.view.at(plotAxis::xBottom), c.x) << s.name;
        EXPECT_EQ(s.view.at(plotAxis::yLeft), c.y) << s.name;
    }
    EXPECT_EQ(names, c.signalNames);
}

// Three views nested inside one another, so each zoom in the scenarios goes deeper and the
// interval shown tells which view is current.
const Rect4 a = view(2, 8, 10, 90);
const Rect4 b = view(3, 7, 20, 80);
const Rect4 c3 = view(4, 6, 30, 70);

// The synchronisation type decides the signal. Zooming in announces the axis or axes named by the
// type, whereas the rows for zooming out and resetting expect a signal for ZoomSynchX and none for
// the Y or Both type they try. A request of zero width or height leaves the view, the stack and
// the signal list untouched.
INSTANTIATE_TEST_SUITE_P(
    Table, PlotZoomStack,
    ::testing::Values(
        ZoomCase{
            "ZoomInWithoutSynchronisation", [](TestPlot &p) { zoomTo(p, a, ZoomSynchNone); }, {2, 8}, {10, 90}, 1, {}},
        ZoomCase{"ZoomInX", [](TestPlot &p) { zoomTo(p, a, ZoomSynchX); }, {2, 8}, {10, 90}, 1, {"xAxisZoomed"}},
        ZoomCase{"ZoomInY", [](TestPlot &p) { zoomTo(p, a, ZoomSynchY); }, {2, 8}, {10, 90}, 1, {"yAxisZoomed"}},
        ZoomCase{
            "ZoomInBoth", [](TestPlot &p) { zoomTo(p, a, ZoomSynchBoth); }, {2, 8}, {10, 90}, 1, {"bothAxisZoomed"}},
        ZoomCase{"ZeroWidthChangesNothing",
                 [](TestPlot &p) { zoomTo(p, view(5, 5, 10, 90), ZoomSynchX); },
                 baseX,
                 baseY,
                 0,
                 {}},
        ZoomCase{"ZeroHeightChangesNothing",
                 [](TestPlot &p) { zoomTo(p, view(2, 8, 50, 50), ZoomSynchX); },
                 baseX,
                 baseY,
                 0,
                 {}},
        ZoomCase{"HorizontalKeepsY",
                 [](TestPlot &p) {
                     // A copy, since the request needs a mutable rectangle and the constant is
                     // const. Its y range of 10 to 90 must be ignored: the left axis stays at 0 to
                     // 100.
                     Rect4 r = a;
                     p.onHorzZoomInRequest(&r, ZoomSynchX);
                 },
                 {2, 8},
                 baseY,
                 1,
                 {"xAxisZoomed"}},
        ZoomCase{"HorizontalWithZeroWidthChangesNothing",
                 [](TestPlot &p) {
                     // The height is valid here, so it is the zero width alone that makes the
                     // request void.
                     Rect4 r = view(5, 5, 10, 90);
                     p.onHorzZoomInRequest(&r, ZoomSynchX);
                 },
                 baseX,
                 baseY,
                 0,
                 {}},
        ZoomCase{"VerticalKeepsX",
                 [](TestPlot &p) {
                     // The mirror case: the rectangle's x range of 2 to 8 must be ignored.
                     Rect4 r = a;
                     p.onVertZoomInRequest(&r, ZoomSynchY);
                 },
                 baseX,
                 {10, 90},
                 1,
                 {"yAxisZoomed"}},
        ZoomCase{"ZoomOutReturnsToPreviousView",
                 [](TestPlot &p) {
                     // The stack grows to 2 and the zoom out takes it back to 1, showing the first
                     // zoomed view again. The zooms run without synchronisation, which leaves the
                     // zoom out as the sole source of a signal.
                     zoomTo(p, a, ZoomSynchNone);
                     zoomTo(p, b, ZoomSynchNone);
                     p.onZoomOutRequest(ZoomSynchX);
                 },
                 {2, 8},
                 {10, 90},
                 1,
                 {"zoomPopped"}},
        ZoomCase{"ZoomOutWithYSynchronisationEmitsNothing",
                 [](TestPlot &p) {
                     // The view is still popped and the stack emptied; just the signal is missing.
                     zoomTo(p, a, ZoomSynchNone);
                     p.onZoomOutRequest(ZoomSynchY);
                 },
                 baseX,
                 baseY,
                 0,
                 {}},
        ZoomCase{"ResetAfterThreeZoomsShowsFirstView",
                 [](TestPlot &p) {
                     // Three saved views are dropped by one reset, which emits a single signal
                     // instead of one per level.
                     zoomTo(p, a, ZoomSynchNone);
                     zoomTo(p, b, ZoomSynchNone);
                     zoomTo(p, c3, ZoomSynchNone);
                     p.onZoomResetRequest(ZoomSynchX);
                 },
                 baseX,
                 baseY,
                 0,
                 {"zoomReset"}},
        ZoomCase{"ResetWithBothSynchronisationEmitsNothing",
                 [](TestPlot &p) {
                     zoomTo(p, a, ZoomSynchNone);
                     p.onZoomResetRequest(ZoomSynchBoth);
                 },
                 baseX,
                 baseY,
                 0,
                 {}},
        ZoomCase{"ZoomOutAfterResetKeepsCurrentView",
                 [](TestPlot &p) {
                     // The reset has emptied the stack, so the zoom out has nothing to pop. The
                     // view stays at the base and the count at 0, yet zoomPopped is still emitted.
                     zoomTo(p, a, ZoomSynchNone);
                     zoomTo(p, b, ZoomSynchNone);
                     p.onZoomResetRequest(ZoomSynchNone);
                     p.onZoomOutRequest(ZoomSynchX);
                 },
                 baseX,
                 baseY,
                 0,
                 {"zoomPopped"}}),
    [](const ::testing::TestParamInfo<ZoomCase> &info) { return std::string(info.param.name); });

// The data spans -3 to 7 while the axis starts at 0 to 100, so a real fit has to both extend the
// axis below zero and shrink it a lot.
TEST(Plot, FullHeightZoomFitsLeftAxisToDataOnceAndSavesView) {
    TestPlot plot;
    plottest::showWithView(plot, 600, 400, baseX, baseY);
    const double xs[] = {0, 5, 10};
    const double ys[] = {-3, 7, 2};
    Curve curve(0, 1.0);
    // The curve reads these arrays in place, so they must remain alive while it is attached.
    curve.setRawSamples(xs, ys, 3);
    curve.attach(&plot);
    std::vector<ZoomSignal> emitted;
    recordZoomSignals(plot, emitted);

    plot.onVertZoomFullRequest(ZoomSynchBoth);

    const QwtInterval y = plotAxis::interval(plot, plotAxis::yLeft);
    // The bound of 20 rules out the old width of 100 but leaves the scale room to round outwards
    // from the data's width of 10.
    EXPECT_TRUE(y.contains(-3) && y.contains(7) && y.width() < 20) << y.minValue() << " " << y.maxValue();
    // The fit happens once: the axis ends up with a fixed scale and would not follow later data by
    // itself.
    EXPECT_FALSE(plotAxis::autoScale(plot, plotAxis::yLeft));
    EXPECT_EQ(plotAxis::interval(plot, plotAxis::xBottom), baseX);
    EXPECT_EQ(plot.stackSize(), 1);
    // Fatal on a wrong count, because the first element is read next.
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].name, "bothAxisZoomed");
    EXPECT_EQ(emitted[0].view.at(plotAxis::yLeft), y);

    // The request saved the view it replaced, so one step out brings back 0 to 100.
    plot.onZoomOutRequest(ZoomSynchNone);
    EXPECT_EQ(plotAxis::interval(plot, plotAxis::yLeft), baseY);
    curve.detach();
}

// It takes two steps. The first pops the saved view and leaves the scales fixed; the second finds
// the stack empty, and it is then that the option turns auto scaling on for both axes.
TEST(Plot, UnzoomingPastTheFirstViewSwitchesToAutoScaleWhenAsked) {
    TestPlot plot;
    plot.setAutoScaleWhenUnzoomed(true);
    plottest::showWithView(plot, 600, 400, baseX, baseY);
    zoomTo(plot, a, ZoomSynchNone);

    plot.onZoomOutRequest(ZoomSynchNone);
    EXPECT_EQ(plotAxis::interval(plot, plotAxis::xBottom), baseX);
    EXPECT_FALSE(plotAxis::autoScale(plot, plotAxis::xBottom));

    plot.onZoomOutRequest(ZoomSynchNone);
    EXPECT_TRUE(plotAxis::autoScale(plot, plotAxis::xBottom));
    EXPECT_TRUE(plotAxis::autoScale(plot, plotAxis::yLeft));
}

TEST(Plot, BaselineCentresTheAxisOnTheLastZoomedHalfWidth) {
    TestPlot plot;
    plottest::showWithView(plot, 600, 400, baseX, baseY);
    zoomTo(plot, a, ZoomSynchNone); // left width 80
    // Half of the zoomed width of 80 is 40, so a baseline of 500 gives 460 to 540. Half of the
    // base width would have given 450 to 550.
    plot.onUpdateBaseline(plotAxis::yLeft, 500.0);
    // Qwt brings its axes up to date on a replot, so the new scale is read after one.
    plot.replot();
    EXPECT_EQ(plotAxis::interval(plot, plotAxis::yLeft), QwtInterval(460, 540));
}

// Drags on the canvas, in plot coordinates of a 0..10 × 0..100 view.
struct DragCase {
    const char *name;
    QPointF from;
    QPointF to;
    QwtInterval x; // expected, within a pixel
    QwtInterval y;
    int stack;
};

class PlotDrag : public ::testing::TestWithParam<DragCase> {};

// The drag's ends are converted to canvas pixels after the plot is shown, since the conversion
// depends on the laid-out canvas and the current scales.
TEST_P(PlotDrag, ZoomsTheAxesTheDragShapeSelects) {
    const DragCase &c = GetParam();
    TestPlot plot;
    plottest::showWithView(plot, 600, 400, baseX, baseY);

    plottest::drag(plot.canvas(), plottest::canvasPixel(plot, c.from.x(), c.from.y()),
                   plottest::canvasPixel(plot, c.to.x(), c.to.y()));

    const QwtInterval x = plotAxis::interval(plot, plotAxis::xBottom);
    const QwtInterval y = plotAxis::interval(plot, plotAxis::yLeft);
    // Mouse positions are whole pixels, so the result cannot be exact. Both tolerances are half a
    // percent of the full range: 0.05 of 10 and 0.5 of 100.
    EXPECT_NEAR(x.minValue(), c.x.minValue(), 0.05);
    EXPECT_NEAR(x.maxValue(), c.x.maxValue(), 0.05);
    EXPECT_NEAR(y.minValue(), c.y.minValue(), 0.5);
    EXPECT_NEAR(y.maxValue(), c.y.maxValue(), 0.5);
    EXPECT_EQ(plot.stackSize(), c.stack);
    // The gesture is reported once per drag, even for the zero-size drag that changes no axis.
    EXPECT_EQ(plot.gestures, std::vector<std::string>{"drag"});
}

// The shape is judged on screen, not in axis units. The mostly horizontal drag covers 60 percent
// of the width but 1 percent of the height; the mostly vertical one covers 0.5 percent of the
// width and 70 percent of the height. The axis with the tiny extent keeps its base range.
INSTANTIATE_TEST_SUITE_P(Table, PlotDrag,
                         ::testing::Values(DragCase{"Rectangle", {2, 80}, {6, 40}, {2, 6}, {40, 80}, 1},
                                           DragCase{"MostlyHorizontalZoomsXOnly", {2, 50}, {8, 51}, {2, 8}, baseY, 1},
                                           DragCase{
                                               "MostlyVerticalZoomsYOnly", {5, 20}, {5.05, 90}, baseX, {20, 90}, 1},
                                           DragCase{"ZeroSizeDoesNothing", {5, 50}, {5, 50}, baseX, baseY, 0}),
                         [](const ::testing::TestParamInfo<DragCase> &info) { return std::string(info.param.name); });

// One double click triggers two gestures, and their order matters. With three views saved, the
// zoom out alone would show the second zoomed view and leave two on the stack; the reset then
// returns to the base view and empties it.
TEST(Plot, RightDoubleClickZoomsOutThenResets) {
    TestPlot plot;
    plottest::showWithView(plot, 600, 400, baseX, baseY);
    zoomTo(plot, a, ZoomSynchNone);
    zoomTo(plot, b, ZoomSynchNone);
    zoomTo(plot, c3, ZoomSynchNone);

    plottest::doubleClick(plot.canvas(), QPoint(100, 100), Qt::RightButton);

    EXPECT_EQ(plot.gestures, (std::vector<std::string>{"out", "reset"}));
    EXPECT_EQ(plotAxis::interval(plot, plotAxis::xBottom), baseX);
    EXPECT_EQ(plotAxis::interval(plot, plotAxis::yLeft), baseY);
    EXPECT_EQ(plot.stackSize(), 0);
}

// One wheel turn: where the pointer is, whether the right axis is visible, and which y axis must
// move. A negative shift moves the axis range towards lower values.
struct WheelCase {
    const char *name;
    bool rightAxis;
    double pointerXFraction; // of the plot width
    int angleDelta;
    plotAxis::Id movedAxis;
    double shiftFraction; // of the moved axis' width
};

class PlotWheel : public ::testing::TestWithParam<WheelCase> {};

TEST_P(PlotWheel, ShiftsOneYAxisByFivePercent) {
    const WheelCase &c = GetParam();
    TestPlot plot;
    // The right axis gets a known scale even when hidden, so that a shift applied to it by mistake
    // would be noticed.
    plotAxis::setEnabled(plot, plotAxis::yRight, c.rightAxis);
    plotAxis::setScale(plot, plotAxis::yRight, 0.0, 10.0);
    plottest::showWithView(plot, 600, 400, baseX, baseY);
    const Rect4 before(plot);
    // The height is the same in all rows; the horizontal fraction is what chooses the axis. At 600
    // wide, 0.25 is x 150 in the left half and 0.75 is x 450 in the right half.
    const QPointF pos(plot.width() * c.pointerXFraction, plot.height() / 2.0);

    // Qt reports one notch of a common wheel as 120. The event goes straight to the plot and is
    // handled before sendEvent returns, so the axes can be read right after it.
    QWheelEvent event(pos, QPointF(plot.mapToGlobal(pos.toPoint())), QPoint(), QPoint(0, c.angleDelta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&plot, &event);

    const Rect4 after(plot);
    for (plotAxis::Id axis : {plotAxis::yLeft, plotAxis::yRight}) {
        // For the left axis, 0 to 100 with a fraction of -0.05 becomes -5 to 95; for the right
        // axis, 0 to 10 with 0.05 becomes 0.5 to 10.5. The axis not named in the row must have a
        // shift of zero.
        const double shift = axis == c.movedAxis ? c.shiftFraction * before.at(axis).width() : 0.0;
        EXPECT_DOUBLE_EQ(after.at(axis).minValue(), before.at(axis).minValue() + shift) << "axis " << axis;
        EXPECT_DOUBLE_EQ(after.at(axis).maxValue(), before.at(axis).maxValue() + shift) << "axis " << axis;
    }
    // Scrolling is not zooming: the bottom axis stays put and no view is saved.
    EXPECT_EQ(after.at(plotAxis::xBottom), before.at(plotAxis::xBottom));
    EXPECT_EQ(plot.stackSize(), 0);
}

// The hidden-axis row puts the pointer in the right half, where a visible right axis would scroll,
// and expects the left axis to move instead.
INSTANTIATE_TEST_SUITE_P(
    Table, PlotWheel,
    ::testing::Values(WheelCase{"ForwardMovesLeftDown", false, 0.25, 120, plotAxis::yLeft, -0.05},
                      WheelCase{"BackMovesLeftUp", false, 0.25, -120, plotAxis::yLeft, 0.05},
                      WheelCase{"HiddenRightAxisNeverScrolls", false, 0.75, 120, plotAxis::yLeft, -0.05},
                      WheelCase{"RightHalfScrollsRightAxis", true, 0.75, -120, plotAxis::yRight, 0.05},
                      WheelCase{"LeftHalfScrollsLeftAxis", true, 0.25, 120, plotAxis::yLeft, -0.05}),
    [](const ::testing::TestParamInfo<WheelCase> &info) { return std::string(info.param.name); });

TEST(Plot, TickCountsFollowTheSizeAndChangeOnlyWithIt) {
    TestPlot plot;
    plottest::showWithView(plot, 600, 400, baseX, baseY);
    // The expected counts fit one tick per full 40 pixels. Both sizes are one pixel short of a
    // multiple, so rounding down gives 9 and 19 where rounding to nearest would give 10 and 20.
    plot.resize(399, 799);
    QApplication::processEvents();
    EXPECT_EQ(plotAxis::maxMajor(plot, plotAxis::xBottom), 9);
    EXPECT_EQ(plotAxis::maxMajor(plot, plotAxis::yLeft), 19);
    EXPECT_EQ(plotAxis::maxMajor(plot, plotAxis::yRight), 19);

    // Same tick numbers: the axes are left as they are.
    plotAxis::setMaxMajor(plot, plotAxis::xBottom, 3);
    // The 3 set by hand serves as a marker. These sizes still give 9 and 19, so it survives only
    // if an unchanged count leaves the axis alone.
    plot.resize(380, 790);
    QApplication::processEvents();
    EXPECT_EQ(plotAxis::maxMajor(plot, plotAxis::xBottom), 3);

    // The width now gives 11 instead of 9, so the marker is overwritten. The height is the same as
    // before and keeps 19.
    plot.resize(440, 790);
    QApplication::processEvents();
    EXPECT_EQ(plotAxis::maxMajor(plot, plotAxis::xBottom), 11);
    EXPECT_EQ(plotAxis::maxMajor(plot, plotAxis::yLeft), 19);
}

TEST(Plot, CornerLabelsShowUnitsInBracketsAsPlainText) {
    TestPlot plot;
    plottest::showWithView(plot, 600, 400, baseX, baseY);
    plot.setXLabel(QStringLiteral("ms"));
    plot.setYLabel(QStringLiteral("<b>pA</b>"));
    plot.setTitleLabel(QStringLiteral("Ch1"));
    EXPECT_EQ(plot.xLabel(), QStringLiteral("[ms]"));
    EXPECT_EQ(plot.yLabel(), QStringLiteral("[<b>pA</b>]"));
    // Shown as typed, tags included, never as rich text.
    const QFont font;
    // Read as rich text, the label would be as wide as the four characters of [pA]. With the tags
    // drawn literally it has eleven characters, hence the demand for more than twice the width.
    EXPECT_GT(plot.yLabelText().textSize(font).width(),
              QwtText(QStringLiteral("[pA]"), QwtText::RichText).textSize(font).width() * 2);
    EXPECT_EQ(plot.titleLabelText().text(), QStringLiteral("Ch1"));
    EXPECT_EQ(plot.titleLabelText().renderFlags() & Qt::AlignRight, Qt::AlignRight);

    // The labels sit in the corners of the canvas.
    plot.resize(640, 480);
    // Lets pending resize and layout work finish, so the label positions belong to the new size.
    QApplication::processEvents();
    const QRect canvas = plot.canvas()->geometry();
    int corners = 0;
    for (QwtTextLabel *label : plot.findChildren<QwtTextLabel *>()) {
        const QString text = label->text().text();
        if (text != QStringLiteral("Ch1") && text != QStringLiteral("[ms]") && !text.contains(QStringLiteral("pA"))) {
            continue; // Qwt's own title and footer
        }
        // The checks below run only for labels that are found; the count after the loop catches
        // one that is missing.
        ++corners;
        const QRect g = label->geometry();
        EXPECT_TRUE(canvas.contains(g.topLeft()) && canvas.contains(g.bottomRight())) << text.toStdString();
        // Title and x label right-aligned, y label at the left.
        EXPECT_EQ(text.contains(QStringLiteral("pA")) ? g.left() == canvas.left() : g.right() == canvas.right(), true)
            << text.toStdString();
        // The x label at the bottom, the others at the top.
        EXPECT_EQ(text == QStringLiteral("[ms]") ? g.bottom() == canvas.bottom() : g.top() == canvas.top(), true)
            << text.toStdString();
    }
    EXPECT_EQ(corners, 3);
}

// On a canvas too narrow for both, the title goes under the unit: they
// never overlap, at any width (the small plots of sixteen channels).
TEST(Plot, TitleAndUnitNeverOverlapOnANarrowCanvas) {
    TestPlot plot;
    plottest::showWithView(plot, 600, 400, baseX, baseY);
    plot.setYLabel(QStringLiteral("pA"));
    plot.setTitleLabel(QStringLiteral("Ch16"));
    QwtTextLabel *unit = nullptr;
    QwtTextLabel *title = nullptr;
    for (QwtTextLabel *label : plot.findChildren<QwtTextLabel *>()) {
        // Labels are told apart by their text, and the current value is kept when a label does not
        // match, so later children cannot clear an earlier find.
        unit = label->text().text() == QStringLiteral("[pA]") ? label : unit;
        title = label->text().text() == QStringLiteral("Ch16") ? label : title;
    }
    ASSERT_TRUE(unit != nullptr && title != nullptr);
    // The same plot shrinks step by step, so a label position left over from a wider canvas would
    // show up as an overlap or a wrong right edge.
    for (const int width : {640, 200, 150, 130, 110, 100}) {
        SCOPED_TRACE(width);
        plot.resize(width, 150);
        QApplication::processEvents();
        plot.replot();
        // Events are processed once more after the replot, so that layout work it may have posted
        // is done before the geometry is read.
        QApplication::processEvents();
        const QRect canvas = plot.canvas()->geometry();
        EXPECT_FALSE(unit->geometry().intersects(title->geometry()))
            << "canvas " << canvas.width() << " wide; unit " << unit->width() << ", title " << title->width();
        EXPECT_EQ(title->geometry().right(), canvas.right());
        // Dropping below the unit is allowed only when the two widths do not fit side by side. The
        // right edge is checked above at each width, whichever row the title is in.
        if (unit->width() + title->width() <= canvas.width()) {
            EXPECT_EQ(title->y(), canvas.top()) << "the title leaves the top with room beside the unit";
        }
    }
}

// Placing the cursors without a pointer leaves them where two mouse drags
// leave them: the same interval, and the same places once the bottom axis
// rescales itself.
TEST(AnalysisPlot, DroppedCursorsLandWhereMouseDragsLeaveThem) {
    // Two identical plots: one has its cursors moved by simulated mouse drags, the other by a
    // direct call, and the two are then compared.
    AnalysisPlot dragged(nullptr, QStringLiteral("Ch1"), QStringLiteral("pA"));
    AnalysisPlot dropped(nullptr, QStringLiteral("Ch1"), QStringLiteral("pA"));
    // The spies are attached before the plots are shown, so the counts checked later also prove
    // that showing a plot emits no cursor movement.
    QSignalSpy dragMoves(&dragged, &AnalysisPlot::cursorsMoved);
    QSignalSpy dropMoves(&dropped, &AnalysisPlot::cursorsMoved);
    // The cursors start at a tenth and nine tenths of the axis.
    const QwtInterval view(0.0, 1000.0);
    for (AnalysisPlot *plot : {&dragged, &dropped}) {
        plottest::showWithView(*plot, 600, 400, view, baseY);
    }
    EXPECT_EQ(dragged.getCursorsInterval(), QwtInterval(100.0, 900.0));

    // The pointer rests on a cursor, then drags it.
    const auto dragCursor = [&](double from, double to) {
        QWidget *canvas = dragged.canvas();
        const QPoint start = plottest::canvasPixel(dragged, from, 50.0);
        // The first move lands one pixel to the side, so the second is a real movement onto the
        // cursor before the button goes down.
        plottest::move(canvas, start + QPoint(1, 0));
        plottest::move(canvas, start);
        plottest::drag(canvas, start, plottest::canvasPixel(dragged, to, 50.0));
    };
    // The lower cursor goes first, from 100 to 300, then the upper from 900 to 600, so the two do
    // not cross on the way.
    dragCursor(100.0, 300.0);
    dragCursor(900.0, 600.0);
    // The positions are given high to low on purpose; the interval must still come out as 300 to
    // 600.
    dropped.dropCursorsAt(600.0, 300.0);

    // The width of one canvas pixel in axis units. Drags end on whole pixels, so their result is
    // allowed to be 1.5 of these off, while the direct call must be exact.
    const double pixel = view.width() / dragged.canvas()->width();
    const QwtInterval byMouse = dragged.getCursorsInterval();
    EXPECT_NEAR(byMouse.minValue(), 300.0, 1.5 * pixel);
    EXPECT_NEAR(byMouse.maxValue(), 600.0, 1.5 * pixel);
    // Each of the two drags announces one movement, while the direct call places both cursors and
    // announces them together.
    EXPECT_EQ(dragMoves.count(), 2);
    EXPECT_EQ(dropped.getCursorsInterval(), QwtInterval(300.0, 600.0));
    EXPECT_EQ(dropMoves.count(), 1);

    // Not anchored, both keep their places relative to the rescaled axis.
    const double xs[] = {0, 4000};
    // The data reaches x 4000, four times the current range, so auto scaling has to change the
    // bottom axis.
    const double ys[] = {0, 100};
    // The curves are owned here, not by the plots, and are detached at the end before this vector
    // frees them.
    std::vector<std::unique_ptr<Curve>> curves;
    for (AnalysisPlot *plot : {&dragged, &dropped}) {
        curves.push_back(std::make_unique<Curve>(0, 1.0));
        curves.back()->setRawSamples(xs, ys, 2);
        curves.back()->attach(plot);
        plotAxis::setAutoScale(*plot, plotAxis::xBottom, true);
        plot->replot();
    }
    const QwtInterval bottom = plotAxis::interval(dropped, plotAxis::xBottom);
    // Makes sure that the axis really was rescaled; on the old range the cursors would pass
    // without having moved.
    ASSERT_GE(bottom.width(), 4000.0);
    EXPECT_EQ(plotAxis::interval(dragged, plotAxis::xBottom), bottom);
    // On the old axis 300 and 600 lay at 0.3 and 0.6 of the width. On an axis of 0 to 4000 the
    // same fractions give 1200 and 2400.
    const QwtInterval expected(bottom.minValue() + 0.3 * bottom.width(), bottom.minValue() + 0.6 * bottom.width());
    for (const QwtInterval &cursors : {dragged.getCursorsInterval(), dropped.getCursorsInterval()}) {
        // A pixel's error from the drag grows with the axis, so the tolerance is scaled by the
        // ratio of the widths, a factor of 4 for a range of 4000.
        EXPECT_NEAR(cursors.minValue(), expected.minValue(), 1.5 * pixel * bottom.width() / view.width());
        EXPECT_NEAR(cursors.maxValue(), expected.maxValue(), 1.5 * pixel * bottom.width() / view.width());
    }
    for (auto &curve : curves) {
        curve->detach();
    }
}

} // namespace
