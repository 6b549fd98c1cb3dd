/*
 * Draws a plot with its title and units in the canvas corners, and lets the mouse zoom and the
 * wheel shift its axes. A zoom first saves the present view on a stack, then sets the scales,
 * replots and emits the signal chosen by the synchronisation type; unzooming takes views back off
 * that stack. Drawing goes through replot, which lays out the axes again or redraws just the
 * canvas, depending on axesInvalid and a snapshot of the axis settings. The corner labels are
 * placed by hand, on a resize or when a draw finds them out of date.
 */
#include "plots/plot.h"

#include <QPen>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>
#include <qwt_picker_machine.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_picker.h>
#include <qwt_scale_widget.h>
#include <qwt_text_label.h>

#include "plots/conversionscaledraw.h"
#include "plots/doubleclickmachine.h"

namespace {

constexpr int titleRenderFlags = Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
constexpr int unitRenderFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
// One major tick per this many pixels of widget size.
constexpr int pixelsPerMajorTick = 40;
// The y axes ask for at least this many major steps: with two, a low plot
// over a range such as -511..511 mV rounds its step up to 1 V and labels
// only 0.
constexpr int leastYMajorTicks = 3;
// A drag this much wider than high (in pixels) zooms x only; the inverse, y only.
constexpr double oneAxisDragRatio = 10.0;
// Share of the visible range that one wheel event shifts: a range 200 wide moves by 10.
constexpr double wheelStepFraction = 0.05;

// Labels show their text as plain text: channel names come from the device.
QwtText labelText(const QString &text, int renderFlags) {
    QwtText result(text, QwtText::PlainText);
    result.setRenderFlags(renderFlags);
    return result;
}

// The label is a bare child of the plot, in no layout; placeCornerLabels gives it its size and
// position.
QwtTextLabel *makeCornerLabel(const QString &text, QWidget *parent) {
    auto *label = new QwtTextLabel(QwtText(text, QwtText::PlainText), parent);
    QFont font;
    font.setPointSize(10);
    label->setFont(font);
    label->setMargin(0);
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    return label;
}

} // namespace

Plot::Plot(QWidget *parent, const QString &title, const QString &unit) : QwtPlot(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    plotLayout()->setAlignCanvasToScales(true);
    for (int axis = 0; axis < plotAxis::count; ++axis) {
        plotAxis::widget(*this, axis)->setMargin(0);
    }

    timeScaleDraw = new ConversionScaleDraw;
    plotAxis::setScaleDraw(*this, plotAxis::xBottom, timeScaleDraw);

    auto *plotCanvas = new QwtPlotCanvas;
    plotCanvas->setFrameStyle(0);
    setCanvas(plotCanvas);
    setCanvasBackground(QBrush(Qt::white, Qt::SolidPattern));

    grid = new QwtPlotGrid;
    grid->setPen(QColor(Qt::lightGray), 0.5, Qt::SolidLine);
    grid->setMinorPen(QColor(Qt::lightGray), 0.3, Qt::SolidLine);
    grid->enableXMin(true);
    grid->attach(this);
    grid->show();

    titleLabel = makeCornerLabel(title, this);
    xUnitLabel = makeCornerLabel(unit, this);
    yUnitLabel = makeCornerLabel(unit, this);

    zoomInPicker = new QwtPlotPicker(canvas());
    zoomInPicker->setStateMachine(new QwtPickerDragRectMachine);
    zoomInPicker->setTrackerMode(QwtPicker::ActiveOnly);
    zoomInPicker->setRubberBand(QwtPicker::RectRubberBand);
    zoomInPicker->setRubberBandPen(QColor(Qt::blue));
    connect(zoomInPicker, qOverload<const QPointF &>(&QwtPlotPicker::appended), this, &Plot::onZoomInPickerAppended);
    connect(zoomInPicker, qOverload<const QPointF &>(&QwtPlotPicker::moved), this, &Plot::onZoomInPickerMoved);
    connect(zoomInPicker, qOverload<const QRectF &>(&QwtPlotPicker::selected), this, &Plot::onZoomInPickerSelected);

    // Qt delivers an ordinary press before the double click event, so a right double click first
    // selects a point here and then in zoomResetPicker.
    zoomOutPicker = new QwtPlotPicker(canvas());
    zoomOutPicker->setStateMachine(new QwtPickerClickPointMachine);
    zoomOutPicker->setTrackerMode(QwtPicker::AlwaysOff);
    zoomOutPicker->setMousePattern(QwtEventPattern::MouseSelect1, Qt::RightButton);
    connect(zoomOutPicker, qOverload<const QPointF &>(&QwtPlotPicker::selected), this, &Plot::onZoomOutPickerSelected);

    zoomResetPicker = new QwtPlotPicker(canvas());
    zoomResetPicker->setStateMachine(new DoubleClickMachine(Qt::RightButton));
    zoomResetPicker->setTrackerMode(QwtPicker::AlwaysOff);
    zoomResetPicker->setMousePattern(QwtEventPattern::MouseSelect1, Qt::RightButton);
    connect(zoomResetPicker, qOverload<const QPointF &>(&QwtPlotPicker::selected), this,
            &Plot::onZoomResetPickerSelected);

    canvas()->setCursor(Qt::CrossCursor);

    // Starting values for resizeEvent, which sets the tick limits and replots only when its own
    // numbers differ from these.
    xMajorTicks = plotAxis::maxMajor(*this, plotAxis::xBottom);
    yMajorTicks = plotAxis::maxMajor(*this, plotAxis::yLeft);
    baselineHalfRange = plotAxis::interval(*this, plotAxis::yLeft).width() * 0.5;
}

// The grid is deleted here rather than left to the item dictionary, so that
// derived plots may switch the dictionary's auto-delete off.
Plot::~Plot() {
    // A plot item detaches itself when destroyed, so the base class does not meet the grid again.
    delete grid;
}

// Returns the view from before the first zoom and empties the stack, so calling it discards the
// steps in between. Without a zoom it returns the current view, whose right entry is filled only
// while the right axis is shown.
Rect4 Plot::zoomBase() {
    if (!zoomStack.isEmpty()) {
        const Rect4 oldest = zoomStack.first();
        zoomStack.clear();
        return oldest;
    }
    Rect4 view;
    view[plotAxis::xBottom] = plotAxis::interval(*this, plotAxis::xBottom);
    view[plotAxis::yLeft] = plotAxis::interval(*this, plotAxis::yLeft);
    if (rightAxisEnabled()) {
        view[plotAxis::yRight] = plotAxis::interval(*this, plotAxis::yRight);
    }
    return view;
}

// Does nothing here; onZoomInRequest and unzoom pass it the new width of the x range.
void Plot::setTimeSpan(double) {}

QSize Plot::sizeHint() const {
    return {100, 100};
}

QSize Plot::minimumSizeHint() const {
    return {100, 100};
}

void Plot::setTitleLabel(const QString &text) {
    titleLabel->setText(labelText(text, titleRenderFlags));
    // The text is only marked as changed; the next drawCanvas measures the label and moves it to
    // its corner.
    labelsChanged = true;
}

void Plot::setXLabel(const QString &unit) {
    xUnitLabel->setText(labelText(QStringLiteral("[") + unit + QStringLiteral("]"), unitRenderFlags));
    labelsChanged = true;
}

void Plot::setYLabel(const QString &unit) {
    yUnitLabel->setText(labelText(QStringLiteral("[") + unit + QStringLiteral("]"), unitRenderFlags));
    labelsChanged = true;
}

// The text comes back with its brackets: after setXLabel("ms") this is "[ms]", and passing that to
// setXLabel again would add a second pair.
QString Plot::xLabel() const {
    return xUnitLabel->text().text();
}

QString Plot::yLabel() const {
    return yUnitLabel->text().text();
}

QwtText Plot::titleLabelText() const {
    return titleLabel->text();
}

QwtText Plot::xLabelText() const {
    return xUnitLabel->text();
}

QwtText Plot::yLabelText() const {
    return yUnitLabel->text();
}

// Takes the text with its own format and render flags, so a label read with titleLabelText can be
// handed over unchanged.
void Plot::setTitleLabelText(const QwtText &text) {
    titleLabel->setText(text);
    labelsChanged = true;
}

void Plot::setXLabelText(const QwtText &text) {
    xUnitLabel->setText(text);
    labelsChanged = true;
}

void Plot::setYLabelText(const QwtText &text) {
    yUnitLabel->setText(text);
    labelsChanged = true;
}

void Plot::onZoomInRequest(Rect4 *rect, ZoomSynchType_t type) {
    if (rect == nullptr || rect->size() != plotAxis::count) {
        return;
    }
    // An entry is applied only where it can be shown: a collapsed left range
    // never reaches the axis, and the right entry counts only with the right
    // axis shown (a rectangle from the mouse always carries a default one).
    const bool leftUsable = Rect4::isUsable(rect->at(plotAxis::yLeft));
    const bool rightUsable = rightAxisEnabled() && Rect4::isUsable(rect->at(plotAxis::yRight));
    // Returning before pushZoom keeps a refused request from leaving a step on the stack that
    // would undo nothing.
    if ((!leftUsable && !rightUsable) || !Rect4::isUsable(rect->at(plotAxis::xBottom))) {
        return;
    }
    Rect4 view = *rect;
    // Has to come before the first setScale, or the stack would hold the new view instead of the
    // one to go back to.
    pushZoom();
    plotAxis::setScale(*this, plotAxis::xBottom, view[plotAxis::xBottom]);
    setTimeSpan(view[plotAxis::xBottom].width());
    if (leftUsable) {
        setLeftAxis(view[plotAxis::yLeft]);
    }
    if (rightUsable) {
        plotAxis::setScale(*this, plotAxis::yRight, view[plotAxis::yRight]);
    }
    replot();
    // Receivers get a pointer to the local copy, valid only until the emit returns; the caller's
    // rectangle stays untouched.
    emitZoomed(type, &view);
}

void Plot::onHorzZoomInRequest(Rect4 *rect, ZoomSynchType_t type) {
    if (rect == nullptr || rect->size() != plotAxis::count || !Rect4::isUsable(rect->at(plotAxis::xBottom))) {
        return;
    }
    Rect4 view = *rect;
    // The plot's own y ranges replace those of the request, so only the time axis changes, while
    // the step is still saved and signalled as a full view.
    view[plotAxis::yLeft] = plotAxis::interval(*this, plotAxis::yLeft);
    if (rightAxisEnabled()) {
        view[plotAxis::yRight] = plotAxis::interval(*this, plotAxis::yRight);
    }
    onZoomInRequest(&view, type);
}

void Plot::onVertZoomInRequest(Rect4 *rect, ZoomSynchType_t type) {
    if (rect == nullptr || rect->size() != plotAxis::count ||
        !(Rect4::isUsable(rect->at(plotAxis::yLeft)) || Rect4::isUsable(rect->at(plotAxis::yRight)))) {
        return;
    }
    Rect4 view = *rect;
    // The plot keeps its own time range, so the x entry of the request may be anything, even
    // unusable.
    view[plotAxis::xBottom] = plotAxis::interval(*this, plotAxis::xBottom);
    onZoomInRequest(&view, type);
}

void Plot::onVertZoomFullRequest(ZoomSynchType_t type) {
    pushZoom();
    // Auto-scale for one replot: the left axis keeps the range fitted to the data.
    plotAxis::setAutoScale(*this, plotAxis::yLeft, true);
    replot();
    plotAxis::setAutoScale(*this, plotAxis::yLeft, false);
    // Read after the replot, because only then does the left axis hold the fitted range that the
    // other plots are to receive.
    Rect4 view(*this);
    emitZoomed(type, &view);
}

void Plot::onZoomOutRequest(ZoomSynchType_t type) {
    unzoom(false, type);
}

void Plot::onZoomResetRequest(ZoomSynchType_t type) {
    unzoom(true, type);
}

// Centres the axis on the baseline with the half width last noted from the left axis: a half width
// of 50 and a baseline of 20 give -30..70. The caller has to replot.
void Plot::onUpdateBaseline(plotAxis::Id axis, double baseline) {
    plotAxis::setScale(*this, axis, baseline - baselineHalfRange, baseline + baselineHalfRange);
}

void Plot::onZoomInPickerAppended(const QPointF &point) {
    zoomStart = point;
    const double denominator = canvas()->height() * plotAxis::interval(*this, plotAxis::xBottom).width();
    // Factor that turns a ratio of axis units into one of pixels. With a canvas of 400 by 200
    // pixels, x range 10 and y range 100 it is 400·100 / (200·10) = 20; a drag of 1 by 10 units
    // then has the ratio 1/10·20 = 2, matching its 40 by 20 pixels. An empty x range or a canvas
    // without height would divide by zero and uses 1.
    zoomAspect =
        denominator != 0.0 ? canvas()->width() * plotAxis::interval(*this, plotAxis::yLeft).width() / denominator : 1.0;
    zoomInPicker->setRubberBand(QwtPicker::RectRubberBand);
    zoomMode = RectangleZoom;
}

void Plot::onZoomInPickerMoved(const QPointF &point) {
    const double dx = zoomStart.x() - point.x();
    const double dy = zoomStart.y() - point.y();
    // Horizontal-to-vertical ratio of the drag in pixels; a drag with no
    // movement at all has none and counts as a rectangle.
    double ratio = std::numeric_limits<double>::quiet_NaN();
    if (dy != 0.0) {
        ratio = std::abs(dx / dy * zoomAspect);
    } else if (dx != 0.0) {
        ratio = std::numeric_limits<double>::infinity();
    }
    // Both comparisons are false for a NaN, which leads a drag without movement to the rectangle
    // branch. A drag of 5 pixels across and 60 down has the ratio 0.083, below 0.1, and zooms y
    // only. The mode is worked out anew at every move, so the last position decides.
    if (ratio < 1.0 / oneAxisDragRatio) {
        zoomInPicker->setRubberBand(QwtPicker::VLineRubberBand);
        zoomMode = VerticalZoom;
    } else if (ratio > oneAxisDragRatio) {
        zoomInPicker->setRubberBand(QwtPicker::HLineRubberBand);
        zoomMode = HorizontalZoom;
    } else {
        zoomInPicker->setRubberBand(QwtPicker::RectRubberBand);
        zoomMode = RectangleZoom;
    }
}

void Plot::wheelEvent(QWheelEvent *event) {
    // With the right axis shown, the half of the widget under the pointer decides which y axis
    // moves.
    const plotAxis::Id axis =
        rightAxisEnabled() && event->position().x() > width() / 2.0 ? plotAxis::yRight : plotAxis::yLeft;
    const QwtInterval range = plotAxis::interval(*this, axis);
    double step = wheelStepFraction * range.width();
    if (event->angleDelta().y() >= 0) {
        // Turning the wheel up lowers the range, so the curves rise: -100..100 becomes -110..90.
        // The width stays the same, so baselineHalfRange still fits, and no zoom step is saved.
        step = -step;
    }
    plotAxis::setScale(*this, axis, range.minValue() + step, range.maxValue() + step);
    replot();
    event->accept();
}

void Plot::resizeEvent(QResizeEvent *event) {
    // A null event is allowed: it skips the base class and just brings ticks and labels up to
    // date.
    if (event != nullptr) {
        QwtPlot::resizeEvent(event);
    }
    const int xTicks = width() / pixelsPerMajorTick;
    // A widget 400 pixels wide and 100 high gets at most 10 major steps on x; on y the division
    // gives 2, which is raised to 3.
    const int yTicks = std::max(leastYMajorTicks, height() / pixelsPerMajorTick);
    if (xTicks != xMajorTicks || yTicks != yMajorTicks) {
        xMajorTicks = xTicks;
        yMajorTicks = yTicks;
        plotAxis::setMaxMajor(*this, plotAxis::xBottom, xTicks);
        plotAxis::setMaxMajor(*this, plotAxis::yLeft, yTicks);
        plotAxis::setMaxMajor(*this, plotAxis::yRight, yTicks);
        replot();
    }
    // Comes after the replot, since a new layout can move the canvas whose corners are used here.
    placeCornerLabels();
}

void Plot::placeCornerLabels() {
    const QRect area = canvas()->geometry();
    // Remembers what the labels were fitted to; drawCanvas leaves them alone until the canvas
    // geometry differs or a text changes.
    labelsPlacedAt = area;
    labelsChanged = false;
    for (QwtTextLabel *label : {titleLabel, xUnitLabel, yUnitLabel}) {
        label->resize(label->minimumSizeHint());
    }
    // A canvas too narrow for the unit and the title side by side (the
    // sixteen small plots on a laptop screen) shows the title under the
    // unit, still at the right.
    const bool sideBySide = yUnitLabel->width() + titleLabel->width() <= area.width();
    titleLabel->move(area.x() + area.width() - titleLabel->width(), area.y() + (sideBySide ? 0 : yUnitLabel->height()));
    xUnitLabel->move(area.x() + area.width() - xUnitLabel->width(), area.y() + area.height() - xUnitLabel->height());
    yUnitLabel->move(area.x(), area.y());
}

void Plot::drawCanvas(QPainter *painter) {
    QwtPlot::drawCanvas(painter);
    // An axis may have grown since the last resize, or a label changed: keep
    // the labels in their corners (measuring them only then).
    if (labelsChanged || canvas()->geometry() != labelsPlacedAt) {
        placeCornerLabels();
    }
}

// Collects the settings replot compares to decide on a new layout. The range of an axis is not
// among them, so for a fixed axis a change of range alone leads to a layout only if axesInvalid is
// set. Engine and scale draw are noted as objects; changes inside them do not show here either.
Plot::AxesState_t Plot::axesState() const {
    AxesState_t state;
    for (int a = 0; a < plotAxis::count; ++a) {
        AxesState_t::Axis_t &axis = state.axes[a];
        axis.enabled = plotAxis::isEnabled(*this, a);
        axis.autoScale = plotAxis::autoScale(*this, a);
        axis.maxMajor = axisMaxMajor(a);
        axis.maxMinor = axisMaxMinor(a);
        axis.stepSize = axisStepSize(a);
        axis.engine = axisScaleEngine(a);
        axis.draw = plotAxis::scaleDraw(*this, a);
    }
    state.items = itemList().size();
    return state;
}

bool Plot::axesNeedLayout() const {
    if (axesInvalid) {
        return true;
    }
    const AxesState_t state = axesState();
    // A hidden axis that scales itself does not count, or its setting alone would force a full
    // layout at every replot.
    for (const AxesState_t::Axis_t &axis : state.axes) {
        // An axis that follows the data may change with every redraw.
        if (axis.autoScale && axis.enabled) {
            return true;
        }
    }
    return !(state == laidOutAxes);
}

void Plot::replot() {
    if (axesNeedLayout()) {
        // Cleared before the layout, so that an invalidation raised while it runs is kept for the
        // next replot.
        axesInvalid = false;
        ++axisLayouts;
        QwtPlot::replot();
        // Taken after the layout, so that later calls compare with the axes as they are now shown.
        laidOutAxes = axesState();
        return;
    }
    ++canvasRedraws;
    // The axes are as they were laid out: only the canvas is drawn again.
    if (auto *plotCanvas = qobject_cast<QwtPlotCanvas *>(canvas())) {
        // Discards the canvas's cached picture as well; a plain update could paint the old curves
        // from that cache.
        plotCanvas->replot();
    } else {
        canvas()->update(canvas()->contentsRect());
    }
}

// Saves the ranges as they are now, so it must run before any axis is changed.
void Plot::pushZoom() {
    zoomStack.append(Rect4(*this));
}

bool Plot::rightAxisEnabled() const {
    return plotAxis::isEnabled(*this, plotAxis::yRight);
}

// Sets the left range and its half width together, so that onUpdateBaseline keeps the zoom. Code
// that changes the width of the left range should come through here.
void Plot::setLeftAxis(const QwtInterval &interval) {
    plotAxis::setScale(*this, plotAxis::yLeft, interval);
    baselineHalfRange = interval.width() * 0.5;
}

void Plot::zoomInOwnView(const QRectF &rect) {
    Rect4 view(rect);
    // A drag along one axis has next to no extent on the other, so that axis keeps its present
    // range instead of collapsing to the drag's.
    if (zoomMode == HorizontalZoom) {
        view[plotAxis::yLeft] = plotAxis::interval(*this, plotAxis::yLeft);
    } else if (zoomMode == VerticalZoom) {
        view[plotAxis::xBottom] = plotAxis::interval(*this, plotAxis::xBottom);
    }
    // ZoomSynchNone emits no signal, so this zoom stays in this plot.
    onZoomInRequest(&view, ZoomSynchNone);
}

// Goes back one view, or with reset to the oldest. With A and B on the stack, one step shows B and
// leaves A, while a reset shows A and empties the stack.
void Plot::unzoom(bool reset, ZoomSynchType_t type) {
    // With nothing left to undo, a plot that allows it follows its data again. Auto-scaling stays
    // on here, unlike in onVertZoomFullRequest, so later replots take the full layout.
    if (zoomStack.isEmpty() && autoScaleWhenUnzoomed) {
        plotAxis::setAutoScale(*this, plotAxis::xBottom, true);
        plotAxis::setAutoScale(*this, plotAxis::yLeft, true);
        if (rightAxisEnabled()) {
            plotAxis::setAutoScale(*this, plotAxis::yRight, true);
        }
    } else {
        Rect4 view;
        if (!reset && !zoomStack.isEmpty()) {
            view = zoomStack.takeLast();
        } else {
            view = zoomBase();
        }
        plotAxis::setScale(*this, plotAxis::xBottom, view[plotAxis::xBottom]);
        setLeftAxis(view[plotAxis::yLeft]);
        if (rightAxisEnabled()) {
            plotAxis::setScale(*this, plotAxis::yRight, view[plotAxis::yRight]);
        }
    }
    replot();
    // Follows the replot because an auto-scaled axis gets its new range only there.
    setTimeSpan(plotAxis::interval(*this, plotAxis::xBottom).width());
    // Only ZoomSynchX passes an unzoom on to others; with any other type it stays in this plot.
    if (type == ZoomSynchX) {
        Rect4 current(*this);
        if (reset) {
            emit zoomReset(&current);
        } else {
            emit zoomPopped(&current);
        }
    }
}

// Emits at most one signal. A plot that follows another can be zoomed with ZoomSynchNone, which
// keeps the request from being passed on again.
void Plot::emitZoomed(ZoomSynchType_t type, Rect4 *rect) {
    switch (type) {
    case ZoomSynchX:
        emit xAxisZoomed(rect);
        break;
    case ZoomSynchY:
        emit yAxisZoomed(rect);
        break;
    case ZoomSynchBoth:
        emit bothAxisZoomed(rect);
        break;
    case ZoomSynchNone:
        break;
    }
}
