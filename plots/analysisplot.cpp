/*
 * Two pickers on the canvas share the work of moving the cursors. The tracker picker follows the
 * bare pointer, notes the nearest cursor and, when it is close enough, hands the mouse from the
 * zoom-in picker to the drag picker. The drag picker then reports press, moves and release, and
 * the cursor is placed on release. Each cursor has an x value and a fraction of the bottom axis in
 * cursorPositions; when the axis autoscales, one is recomputed from the other.
 */
#include "plots/analysisplot.h"

#include <QPen>
#include <algorithm>
#include <cmath>
#include <qwt_picker_machine.h>
#include <qwt_plot_picker.h>
#include <qwt_scale_widget.h>

#include "plots/analysiscursor.h"

namespace {
// The pointer grabs a cursor within this many pixels of it.
constexpr double cursorGrabPixels = 10.0;
} // namespace

AnalysisPlot::AnalysisPlot(QWidget *parent, const QString &title, const QString &unit) : Plot(parent, title, unit) {
    autoScaleWhenUnzoomed = true;

    const QwtInterval bottom = plotAxis::interval(*this, plotAxis::xBottom);
    for (double position : cursorPositions) {
        auto *cursor = new AnalysisCursor;
        // With the initial fractions 0.1 and 0.9, an axis from 0 to 1000 puts the cursors at 100
        // and 900.
        cursor->setXValue(bottom.minValue() + bottom.width() * position);
        cursor->attach(this);
        cursors.append(cursor);
    }

    cursorTrackerPicker = new QwtPlotPicker(canvas());
    cursorTrackerPicker->setStateMachine(new QwtPickerTrackerMachine);
    cursorTrackerPicker->setTrackerMode(QwtPicker::AlwaysOff);

    cursorDragPicker = new QwtPlotPicker(canvas());
    cursorDragPicker->setStateMachine(new QwtPickerDragPointMachine);
    cursorDragPicker->setTrackerMode(QwtPicker::ActiveOnly);
    cursorDragPicker->setRubberBand(QwtPicker::VLineRubberBand);
    cursorDragPicker->setRubberBandPen(QColor(Qt::lightGray));
    // Matches cursorHovered, which starts false; setCursorHovered() acts only on a change.
    cursorDragPicker->setEnabled(false);

    connect(cursorTrackerPicker, qOverload<const QPointF &>(&QwtPlotPicker::moved), this,
            &AnalysisPlot::onCursorDetectorPickerMoved);
    connect(cursorDragPicker, qOverload<const QPointF &>(&QwtPlotPicker::appended), this,
            &AnalysisPlot::onCursorPickerAppended);
    connect(cursorDragPicker, qOverload<const QPointF &>(&QwtPlotPicker::moved), this,
            &AnalysisPlot::onCursorPickerMoved);
    connect(cursorDragPicker, qOverload<const QPointF &>(&QwtPlotPicker::selected), this,
            &AnalysisPlot::onCursorPickerSelected);
    connect(plotAxis::widget(*this, plotAxis::xBottom), &QwtScaleWidget::scaleDivChanged, this,
            &AnalysisPlot::onScaleDivChanged);

    // The cursors are found by plain pointer moves, without a button held.
    canvas()->setMouseTracking(true);
}

AnalysisPlot::~AnalysisPlot() {
    // Deleting a cursor detaches it; hidden cursors are not in the plot's
    // item list, so the plot would not delete them.
    qDeleteAll(cursors);
}

QwtInterval AnalysisPlot::getCursorsInterval() const {
    // The cursors may be dragged past each other, so index 0 is not necessarily the left one.
    const double a = cursors.at(0)->xValue();
    const double b = cursors.at(1)->xValue();
    return QwtInterval(std::min(a, b), std::max(a, b), QwtInterval::IncludeBorders);
}

void AnalysisPlot::setCursorsAnchored(bool anchored) {
    cursorsAnchored = anchored;
}

void AnalysisPlot::showCursors(bool on) {
    cursorsShown = on;
    for (AnalysisCursor *cursor : cursors) {
        // A detached cursor stays in the list and keeps its x value, so it can be read and
        // rescaled while hidden.
        cursor->attach(on ? this : nullptr);
    }
}

void AnalysisPlot::dropCursorsAt(double first, double second) {
    placeCursor(0, first);
    placeCursor(1, second);
    emit cursorsMoved();
    replot();
}

void AnalysisPlot::placeCursor(int index, double x) {
    cursors.at(index)->setXValue(x);
    const QwtInterval bottom = plotAxis::interval(*this, plotAxis::xBottom);
    // An axis of zero width has no fractions; the old one is kept rather than dividing by zero.
    if (bottom.width() != 0.0) {
        cursorPositions[index] = (x - bottom.minValue()) / bottom.width();
    }
}

void AnalysisPlot::onZoomInPickerAppended(const QPointF &point) {
    // While a zoom rectangle is drawn, passing over a cursor must not switch the zoom-in picker
    // off.
    cursorTrackerPicker->setEnabled(false);
    Plot::onZoomInPickerAppended(point);
}

void AnalysisPlot::onZoomInPickerSelected(const QRectF &rect) {
    zoomInOwnView(rect);
    cursorTrackerPicker->setEnabled(true);
}

void AnalysisPlot::onZoomOutPickerSelected(const QPointF &) {
    onZoomOutRequest(ZoomSynchNone);
}

void AnalysisPlot::onZoomResetPickerSelected(const QPointF &) {
    onZoomResetRequest(ZoomSynchNone);
}

void AnalysisPlot::onCursorDetectorPickerMoved(const QPointF &point) {
    bool hovering = false;
    if (cursorsShown) {
        nearestCursor = 0;
        // On a tie the cursor with the lower index wins.
        for (int i = 1; i < cursors.size(); ++i) {
            if (std::abs(point.x() - cursors.at(i)->xValue()) <
                std::abs(point.x() - cursors.at(nearestCursor)->xValue())) {
                nearestCursor = i;
            }
        }
        // Measured in pixels, so the grab range looks the same at every zoom. On an axis of 0 to
        // 1000 across 500 pixels, a pointer at 115 is 7.5 pixels from a cursor at 100 and grabs
        // it.
        const QwtScaleMap map = plotAxis::canvasMap(*this, plotAxis::xBottom);
        const double pixels = std::abs(map.transform(point.x()) - map.transform(cursors.at(nearestCursor)->xValue()));
        hovering = pixels < cursorGrabPixels;
    }
    setCursorHovered(hovering);
}

void AnalysisPlot::onCursorPickerAppended(const QPointF &) {
    // The index is -1 until the tracker has first seen the pointer with the cursors shown.
    if (nearestCursor < 0) {
        return;
    }
    // Keeps nearestCursor and the hover state fixed until the drag ends, even if the pointer
    // passes the other cursor.
    cursorTrackerPicker->setEnabled(false);
    cursors.at(nearestCursor)->setMoving(true);
    canvas()->setCursor(Qt::ClosedHandCursor);
    replot();
}

void AnalysisPlot::onCursorPickerMoved(const QPointF &) {
    // Only notes that the pointer moved; the rubber band shows the place until the release.
    cursorMoved = true;
}

void AnalysisPlot::onCursorPickerSelected(const QPointF &point) {
    if (nearestCursor < 0) {
        return;
    }
    AnalysisCursor *cursor = cursors.at(nearestCursor);
    // A click without a move leaves the cursor where it is, instead of shifting it to a pointer
    // that may be some pixels away. cursorsMoved is emitted even so.
    if (cursorMoved) {
        placeCursor(nearestCursor, point.x());
    }
    cursor->setMoving(false);
    emit cursorsMoved();
    replot();
    canvas()->setCursor(Qt::OpenHandCursor);
    cursorMoved = false;
    cursorTrackerPicker->setEnabled(true);
}

void AnalysisPlot::onScaleDivChanged() {
    // On an axis with a fixed scale, x values and fractions both stay as they are.
    if (!plotAxis::autoScale(*this, plotAxis::xBottom)) {
        return;
    }
    const QwtInterval bottom = plotAxis::interval(*this, plotAxis::xBottom);
    if (bottom.width() == 0.0) {
        return;
    }
    for (int i = 0; i < cursors.size(); ++i) {
        if (cursorsAnchored) {
            // If the axis grows from 0..1000 to 0..2000, an anchored cursor at 500 stays there and
            // its fraction falls from 0.5 to 0.25; otherwise the fraction stays and the cursor
            // moves to 1000.
            cursorPositions[i] = (cursors.at(i)->xValue() - bottom.minValue()) / bottom.width();
        } else {
            cursors.at(i)->setXValue(bottom.minValue() + bottom.width() * cursorPositions.at(i));
        }
    }
}

void AnalysisPlot::setCursorHovered(bool hovered) {
    if (hovered == cursorHovered) {
        return;
    }
    cursorHovered = hovered;
    // The two pickers are switched in opposite directions, so that one press does not both zoom
    // and drag.
    zoomInPicker->setEnabled(!hovered);
    cursorDragPicker->setEnabled(hovered);
    canvas()->setCursor(hovered ? Qt::OpenHandCursor : Qt::CrossCursor);
}
