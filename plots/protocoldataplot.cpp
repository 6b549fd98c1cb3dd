/*
 * Shows live curves and turns mouse gestures into signals for the owner. Zoom gestures leave as
 * requests, while a trigger pick is announced, marked with two lines and followed by a delayed
 * signal to end picking. Zoom and trigger pickers share the canvas and are enabled in turn. New
 * points take a short path: showNewData schedules the changed columns, eventFilter notes the
 * painted rectangle and drawCanvas clips to it. Range, duration and marker changes replot the
 * whole plot. The stored channel ranges are the full ones, whereas an axis may show only a zoomed
 * part.
 */
#include "plots/protocoldataplot.h"

#include "widgets/sharedimages.h"

#include <QBitmap>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <qwt_picker_machine.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_picker.h>
#include <qwt_scale_widget.h>
#include <utility>

#include "plots/conversionscaledraw.h"

namespace {

constexpr int triggerPickerDelayMs = 50;

// 1000^(from - to): turns a value written with prefix `from` into one written
// with prefix `to`.
double prefixFactor(int fromPrefix, int toPrefix) {
    // Going from prefix index 3 to 4 gives exponent -1 and the factor 1/1000, so 1500 becomes 1.5.
    // The sign is split off so that powerOf1000 gets no negative exponent.
    const int exponent = fromPrefix - toPrefix;
    return exponent >= 0 ? vx4cl::powerOf1000(exponent) : 1.0 / vx4cl::powerOf1000(-exponent);
}

QString prefixedUnit(int prefix, const std::string &unit) {
    return QString::fromStdString(vx4cl::prefixText(prefix)) + QString::fromStdString(unit);
}

// Values are compared exactly, so even a rounding difference counts as a new range.
bool sameRange(const vx4cl::RangedMeasurement_t &a, const vx4cl::RangedMeasurement_t &b) {
    return a.min == b.min && a.max == b.max && a.step == b.step && a.prefix == b.prefix && a.unit == b.unit;
}

// Guards the indexing of channelRanges, which has plotAxis::count entries.
bool validAxis(plotAxis::Id axis) {
    return axis >= 0 && axis < plotAxis::count;
}

QCursor makeRiseTriggerCursor() {
    const QPixmap image = vx4::sharedPixmap(QStringLiteral(":/imgs/cursor rise.png"));
    if (image.isNull()) {
        return QCursor(Qt::UpArrowCursor);
    }
    const QBitmap bitmap = QBitmap::fromImage(image.toImage(), Qt::ThresholdDither);
    // The bitmap serves as its own mask, so set pixels are drawn black and the rest is
    // transparent. A hot spot of -1, -1 is the centre in Qt.
    return QCursor(bitmap, bitmap, -1, -1);
}

// The cursor is made once and shared by every plot (a tab has one plot per
// channel). Never destroyed: it holds bitmaps, which must not be freed after
// the application object.
const QCursor &sharedRiseTriggerCursor() {
    static const auto *cursor = new QCursor(makeRiseTriggerCursor());
    return *cursor;
}

// Reports a single click. Both trigger pickers sit on the same canvas, so each gets its own mouse
// button; they stay off until onEnableTriggerPicker.
QwtPlotPicker *makeTriggerPicker(QWidget *canvas, Qt::MouseButton button) {
    auto *picker = new QwtPlotPicker(canvas);
    picker->setStateMachine(new QwtPickerClickPointMachine);
    picker->setMousePattern(QwtEventPattern::MouseSelect1, button);
    picker->setTrackerMode(QwtPicker::AlwaysOff);
    picker->setEnabled(false);
    return picker;
}

QwtPlotMarker *makeTriggerMarker(QwtPlotMarker::LineStyle style, QwtPlot *plot) {
    auto *marker = new QwtPlotMarker;
    marker->setLineStyle(style);
    marker->setLinePen(QColor(QStringLiteral("green")), 1.0, Qt::DashLine);
    marker->attach(plot);
    marker->hide();
    return marker;
}

} // namespace

ProtocolDataPlot::ProtocolDataPlot(int channel, QWidget *parent, const QString &title, const QString &unit)
    : Plot(parent, title, unit), channelIndex(channel) {
    // The trigger type travels in signals that may be queued or recorded.
    qRegisterMetaType<ProtocolDataPlot::TriggerType_t>();
    // The curves shown here belong to the plot consumer: detach them at
    // destruction, never delete them.
    setAutoDelete(false);

    riseTriggerPicker = makeTriggerPicker(canvas(), Qt::LeftButton);
    // Picks made with the mouse pass true, so that the tab's boxes follow them.
    connect(riseTriggerPicker, qOverload<const QPointF &>(&QwtPlotPicker::selected), this,
            [this](const QPointF &point) { onRiseTriggerRequest(point, true); });
    fallTriggerPicker = makeTriggerPicker(canvas(), Qt::RightButton);
    connect(fallTriggerPicker, qOverload<const QPointF &>(&QwtPlotPicker::selected), this,
            [this](const QPointF &point) { onFallTriggerRequest(point, true); });

    triggerPickerTimer = new QTimer(this);
    triggerPickerTimer->setSingleShot(true);
    triggerPickerTimer->setInterval(triggerPickerDelayMs);
    connect(triggerPickerTimer, &QTimer::timeout, this, &ProtocolDataPlot::disableTriggerPicker);

    riseTriggerCursor = sharedRiseTriggerCursor();
    triggerLevelMarker = makeTriggerMarker(QwtPlotMarker::HLine, this);
    triggerTimeMarker = makeTriggerMarker(QwtPlotMarker::VLine, this);

    setZoomPickersEnabled(true);
    canvas()->setCursor(Qt::CrossCursor);
    plotAxis::widget(*this, plotAxis::xBottom)->setMinBorderDist(50, 0);
    // New points are drawn into the columns they changed only: the canvas
    // paints straight into the window, with no picture of its own that would
    // have to be drawn whole again.
    if (auto *plotCanvas = qobject_cast<QwtPlotCanvas *>(canvas())) {
        plotCanvas->setPaintAttribute(QwtPlotCanvas::BackingStore, false);
    }
}

// With auto-delete off, Qwt only detaches the items at destruction, so the two markers made by the
// constructor have to be deleted here. The plot still exists at this point, and each marker
// detaches itself from it.
ProtocolDataPlot::~ProtocolDataPlot() {
    delete triggerLevelMarker;
    delete triggerTimeMarker;
}

// Takes over the range whole, prefix and unit included, and drops any zoomed view of that axis. No
// replot is called here; onRangeUpdated is the way to change a range while keeping the zoom.
void ProtocolDataPlot::setAxisRange(const vx4cl::RangedMeasurement_t &range, plotAxis::Id axis) {
    if (!validAxis(axis)) {
        return;
    }
    channelRanges[axis] = range;
    plotAxis::setScale(*this, axis, range.min, range.max);
    if (axis == plotAxis::yLeft) {
        // Half the height of the range: -10 to 10 gives 10.
        baselineHalfRange = (range.max - range.min) / 2.0;
        setYLabel(prefixedUnit(range.prefix, range.unit));
    } else {
        setTitleLabel(prefixedUnit(range.prefix, range.unit));
    }
}

Rect4 ProtocolDataPlot::zoomBase() {
    if (!zoomStack.isEmpty()) {
        return Plot::zoomBase();
    }
    Rect4 view;
    // The time axis is taken as shown, while the y axes come from the stored full ranges, whatever
    // part of them is in view.
    view[plotAxis::xBottom] = plotAxis::interval(*this, plotAxis::xBottom);
    view[plotAxis::yLeft] = QwtInterval(channelRanges[plotAxis::yLeft].min, channelRanges[plotAxis::yLeft].max);
    if (rightAxisEnabled()) {
        view[plotAxis::yRight] = QwtInterval(channelRanges[plotAxis::yRight].min, channelRanges[plotAxis::yRight].max);
    }
    return view;
}

// Scales the width into 1 to 1000 by changing the prefix: 0.0025 becomes 2.5 one prefix lower,
// 2500 becomes 2.5 one prefix higher. The bounds on the index stop the loops at the smallest and
// largest prefix.
void ProtocolDataPlot::setTimeSpan(double width) {
    double value = width;
    int prefix = vx4cl::noPrefixIndex;
    // Zero and infinity would run through the loops to the last possible prefix, so they keep no
    // prefix at all.
    if (value != 0.0 && std::isfinite(value)) {
        while (std::abs(value) >= 1000.0 && prefix < vx4cl::unitPrefixesNum - 1) {
            value /= 1000.0;
            ++prefix;
        }
        while (std::abs(value) < 1.0 && prefix > 0) {
            value *= 1000.0;
            --prefix;
        }
    }
    timeSpan = vx4cl::Measurement_t(value, prefix, "s");
    // The labels depend on the prefix alone, so the relayout below is skipped while it stays the
    // same.
    if (prefix == timePrefix) {
        return;
    }
    timePrefix = prefix;
    // Other tick labels: the axes are laid out again at the next replot.
    invalidateAxes();
    // The axis itself stays in seconds. One prefix below seconds the factor is 1000, which turns
    // 0.002 into 2.
    timeScaleDraw->setFactor(prefixFactor(vx4cl::noPrefixIndex, prefix));
    setXLabel(prefixedUnit(prefix, "s"));
    // The scale division may be unchanged, in which case Qwt would keep showing
    // the labels of the old factor: relayout and repaint the axis now.
    QwtScaleWidget *axisWidget = plotAxis::widget(*this, plotAxis::xBottom);
    axisWidget->updateGeometry();
    axisWidget->update();
}

void ProtocolDataPlot::showNewData(const QVector<QwtInterval> &changed) {
    if (!isVisible()) {
        // However many updates arrive while hidden, the flag leads to a single replot in
        // showEvent.
        newDataHidden = true;
        return;
    }
    // A partial redraw would use the old layout of the axes, so a pending layout needs the full
    // replot.
    if (axesNeedLayout()) {
        replot();
        return;
    }
    // Columns on either side of a change: the line into and out of the
    // changed points, and the width of the pen.
    constexpr int marginPixels = 4;
    const QRect area = canvas()->contentsRect();
    const QwtScaleMap map = plotAxis::canvasMap(*this, plotAxis::xBottom);
    QRegion region;
    for (const QwtInterval &times : changed) {
        // One invalid interval covers the whole canvas, so the remaining ones can add nothing.
        if (!times.isValid()) {
            region = area;
            break;
        }
        double left = map.transform(times.minValue());
        double right = map.transform(times.maxValue());
        // On an axis that runs backwards the earlier time lies further right.
        if (left > right) {
            std::swap(left, right);
        }
        // Written as a negated test so that a NaN position is skipped too, since any comparison
        // with NaN is false.
        if (!(right >= area.left() - marginPixels && left <= area.right() + marginPixels)) {
            continue;
        }
        // Limited before the conversion to int: in a deep zoom a time can lie further outside the
        // canvas than an int can hold.
        left = std::max(left, double(area.left() - marginPixels));
        right = std::min(right, double(area.right() + marginPixels));
        const int from = int(std::floor(left)) - marginPixels;
        const int to = int(std::ceil(right)) + marginPixels;
        // Positions 100.4 to 103.2 give columns 96 to 108, which is 13 with both ends counted. The
        // intersection cuts off what the margin adds outside the canvas.
        region += QRect(from, area.top(), to - from + 1, area.height()) & area;
    }
    if (region.isEmpty()) {
        return;
    }
    countCanvasRedraw();
    // This only schedules a paint. Qt may merge several such calls into one, whose rectangle
    // eventFilter then sees.
    canvas()->update(region);
}

void ProtocolDataPlot::showEvent(QShowEvent *event) {
    Plot::showEvent(event);
    if (newDataHidden) {
        newDataHidden = false;
        replot();
    }
}

// Runs before the canvas handles its paint event, which is the moment to note the rectangle for
// drawCanvas. A paint of the whole canvas is noted as an empty rectangle, meaning no extra clip.
// The event is passed on either way.
bool ProtocolDataPlot::eventFilter(QObject *object, QEvent *event) {
    if (object == canvas() && event->type() == QEvent::Paint) {
        const QRect rect = static_cast<QPaintEvent *>(event)->rect();
        paintedRect = rect.contains(canvas()->contentsRect()) ? QRect() : rect;
    }
    return Plot::eventFilter(object, event);
}

void ProtocolDataPlot::drawCanvas(QPainter *painter) {
    // Reading the rectangle also clears it, so a later drawing that does not come from a canvas
    // paint event is not cut to an old region.
    const QRect clip = std::exchange(paintedRect, QRect());
    if (clip.isEmpty()) {
        Plot::drawCanvas(painter);
        return;
    }
    painter->save();
    // Intersecting keeps a clip the painter already has; save and restore give it back afterwards.
    painter->setClipRect(clip, Qt::IntersectClip);
    Plot::drawCanvas(painter);
    painter->restore();
}

// Converts an axis to a new range without losing the zoom. Going one prefix up gives the factor
// 0.001, so a shown part from 200 to 800 becomes 0.2 to 0.8.
void ProtocolDataPlot::onRangeUpdated(vx4cl::RangedMeasurement_t newRange, plotAxis::Id axis) {
    if (!validAxis(axis)) {
        return;
    }
    vx4cl::RangedMeasurement_t &stored = channelRanges[axis];
    if (sameRange(stored, newRange)) {
        // Nothing to show differently, unless an axis is still to be laid out.
        if (axesNeedLayout()) {
            replot();
        }
        return;
    }
    // Has to be computed before the stored prefix is overwritten below, because `stored` refers to
    // the entry itself.
    const double factor = prefixFactor(stored.prefix, newRange.prefix);
    stored.min = newRange.min;
    stored.max = newRange.max;
    stored.step *= factor;
    stored.prefix = newRange.prefix;

    // The user's zoom stays, expressed in the new prefix.
    const QwtInterval shown = plotAxis::interval(*this, axis);
    plotAxis::setScale(*this, axis, shown.minValue() * factor, shown.maxValue() * factor);
    if (axis == plotAxis::yLeft) {
        baselineHalfRange = factor * shown.width() * 0.5;
        setYLabel(prefixedUnit(stored.prefix, stored.unit));
        // The level marker is measured on the left axis; a change of the right
        // axis (the overlap plot's voltage) leaves it where it is.
        if (triggerLevelMarker->isVisible()) {
            triggerY *= factor;
            triggerLevelMarker->setYValue(triggerY);
            emit updateTriggerY(triggerY);
        }
    } else {
        setTitleLabel(prefixedUnit(stored.prefix, stored.unit));
    }
    replot();
}

void ProtocolDataPlot::onDurationUpdated(double duration) {
    plotAxis::setScale(*this, plotAxis::xBottom, 0.0, duration);
    setTimeSpan(duration);
    if (triggerTimeMarker->isVisible()) {
        // The marker keeps its relative place: set at 2 s of 10 s the fraction is 0.2, and a new
        // duration of 4 s moves it to 0.8 s.
        const double x = duration * triggerRelX;
        triggerTimeMarker->setXValue(x);
        emit updateTriggerX(x);
    }
    replot();
}

// The zoom pickers go off first, so that a click on the canvas is not taken as a zoom gesture as
// well.
void ProtocolDataPlot::onEnableTriggerPicker() {
    setZoomPickersEnabled(false);
    riseTriggerPicker->setEnabled(true);
    fallTriggerPicker->setEnabled(true);
    canvas()->setCursor(riseTriggerCursor);
}

void ProtocolDataPlot::onDisableTriggerPicker() {
    setZoomPickersEnabled(true);
    riseTriggerPicker->setEnabled(false);
    fallTriggerPicker->setEnabled(false);
    canvas()->setCursor(Qt::CrossCursor);
}

void ProtocolDataPlot::onRiseTriggerRequest(QPointF point, bool notifyPlotTab) {
    requestTrigger(RisingEdgeTrigger, point, notifyPlotTab);
}

void ProtocolDataPlot::onFallTriggerRequest(QPointF point, bool notifyPlotTab) {
    requestTrigger(FallingEdgeTrigger, point, notifyPlotTab);
}

void ProtocolDataPlot::onEnableTriggerMarker(double x, double y) {
    const double span = plotAxis::interval(*this, plotAxis::xBottom).width();
    // Kept as a fraction of the shown width, for onDurationUpdated. A width of zero gives 0
    // instead of a division by zero.
    triggerRelX = span != 0.0 ? x / span : 0.0;
    triggerY = y;
    triggerLevelMarker->setYValue(y);
    triggerTimeMarker->setXValue(x);
    triggerLevelMarker->show();
    triggerTimeMarker->show();
    replot();
}

// Hidden markers no longer follow range or duration changes, since both updates test the markers'
// visibility first.
void ProtocolDataPlot::onDisableTriggerMarker() {
    triggerLevelMarker->hide();
    triggerTimeMarker->hide();
    replot();
}

void ProtocolDataPlot::onZoomInPickerSelected(const QRectF &rect) {
    Rect4 view(rect);
    const QwtInterval left = plotAxis::interval(*this, plotAxis::yLeft);
    const QwtInterval right = plotAxis::interval(*this, plotAxis::yRight);
    // The selected y range expressed on the right axis.
    const double scale = left.width() != 0.0 ? right.width() / left.width() : 0.0;
    const double rightStart = (rect.top() - left.minValue()) * scale + right.minValue();
    const QwtInterval rightEquivalent(rightStart, rightStart + rect.height() * scale);
    // The view starts out with the selected time and left range. Each mode puts back the shown
    // interval of the axes it must not zoom.
    switch (zoomMode) {
    case RectangleZoom:
        if (rightAxisEnabled()) {
            view[plotAxis::yRight] = rightEquivalent;
        }
        break;
    case HorizontalZoom:
        view[plotAxis::yLeft] = left;
        view[plotAxis::yRight] = right;
        break;
    case VerticalZoom:
        view[plotAxis::xBottom] = plotAxis::interval(*this, plotAxis::xBottom);
        if (rightAxisEnabled()) {
            view[plotAxis::yRight] = rightEquivalent;
        }
        break;
    default:
        break;
    }
    // The signal carries the address of a local variable, so receivers must be connected directly
    // and must not keep the pointer.
    emit zoomInRequest(&view);
}

void ProtocolDataPlot::onZoomOutPickerSelected(const QPointF &) {
    emit zoomOutRequest();
}

void ProtocolDataPlot::onZoomResetPickerSelected(const QPointF &) {
    emit zoomResetRequest();
}

// Common path of picked and typed triggers: announce it, move the markers, then start the timer. A
// further trigger within the delay restarts the timer, so disableTriggerPicker comes once, after
// the last one.
void ProtocolDataPlot::requestTrigger(TriggerType_t type, const QPointF &point, bool notifyPlotTab) {
    emit triggerEnabled(type, point.x(), point.y(), channelIndex, notifyPlotTab);
    onEnableTriggerMarker(point.x(), point.y());
    triggerPickerTimer->start();
}

void ProtocolDataPlot::setZoomPickersEnabled(bool on) {
    zoomInPicker->setEnabled(on);
    zoomOutPicker->setEnabled(on);
    zoomResetPicker->setEnabled(on);
}
