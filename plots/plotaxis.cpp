/*
 * Forwards axis queries and changes to QwtPlot and picks the visibility call that matches the Qwt
 * version at compile time. Every setter first marks the plot's axes as changed and only then calls
 * Qwt, so a replot started inside that call already lays the axes out again. The getters forward
 * without marking anything.
 */
#include "plots/plotaxis.h"

#include "plots/plot.h"

#include <qwt_global.h>
#include <qwt_plot.h>
#include <qwt_scale_widget.h>

#if QWT_VERSION >= 0x060200
#include <qwt_axis.h>
// Axis ids are handed to Qwt unconverted, so their numbers must equal Qwt's. A difference stops
// the build instead of addressing another axis.
static_assert(plotAxis::yLeft == QwtAxis::YLeft && plotAxis::yRight == QwtAxis::YRight &&
                  plotAxis::xBottom == QwtAxis::XBottom && plotAxis::xTop == QwtAxis::XTop,
              "axis positions differ from Qwt's");
#else
static_assert(plotAxis::yLeft == QwtPlot::yLeft && plotAxis::yRight == QwtPlot::yRight &&
                  plotAxis::xBottom == QwtPlot::xBottom && plotAxis::xTop == QwtPlot::xTop,
              "axis positions differ from Qwt's");
#endif

namespace plotAxis {

namespace {

// Tells a plot of ours that an axis changes, before the change (Qwt may
// replot at once): its next replot lays the axes out again.
void axisChanges(QwtPlot &plot) {
    // A QwtPlot that is not a Plot has no such mark; the cast then gives null and nothing is done.
    if (auto *ours = qobject_cast<Plot *>(&plot)) {
        ours->invalidateAxes();
    }
}

} // namespace

bool isEnabled(const QwtPlot &plot, Id axis) {
#if QWT_VERSION >= 0x060200
    return plot.isAxisVisible(axis);
#else
    return plot.axisEnabled(axis);
#endif
}

void setEnabled(QwtPlot &plot, Id axis, bool on) {
    axisChanges(plot);
#if QWT_VERSION >= 0x060200
    plot.setAxisVisible(axis, on);
#else
    plot.enableAxis(axis, on);
#endif
}

QwtInterval interval(const QwtPlot &plot, Id axis) {
    return plot.axisInterval(axis);
}

void setScale(QwtPlot &plot, Id axis, double min, double max) {
    axisChanges(plot);
    // Fixing the range also ends Qwt's autoscaling of this axis. The step is left at its default,
    // so Qwt derives it from the range and the tick limits.
    plot.setAxisScale(axis, min, max);
}

void setScale(QwtPlot &plot, Id axis, const QwtInterval &interval) {
    axisChanges(plot);
    plot.setAxisScale(axis, interval.minValue(), interval.maxValue());
}

bool autoScale(const QwtPlot &plot, Id axis) {
    return plot.axisAutoScale(axis);
}

void setAutoScale(QwtPlot &plot, Id axis, bool on) {
    axisChanges(plot);
    plot.setAxisAutoScale(axis, on);
}

int maxMajor(const QwtPlot &plot, Id axis) {
    return plot.axisMaxMajor(axis);
}

void setMaxMajor(QwtPlot &plot, Id axis, int ticks) {
    axisChanges(plot);
    plot.setAxisMaxMajor(axis, ticks);
}

QwtScaleWidget *widget(QwtPlot &plot, Id axis) {
    return plot.axisWidget(axis);
}

const QwtScaleDraw *scaleDraw(const QwtPlot &plot, Id axis) {
    return plot.axisScaleDraw(axis);
}

void setScaleDraw(QwtPlot &plot, Id axis, QwtScaleDraw *draw) {
    axisChanges(plot);
    plot.setAxisScaleDraw(axis, draw);
}

QwtScaleMap canvasMap(const QwtPlot &plot, Id axis) {
    return plot.canvasMap(axis);
}

double transform(const QwtPlot &plot, Id axis, double value) {
    return plot.transform(axis, value);
}

double invTransform(const QwtPlot &plot, Id axis, double pixel) {
    // The map takes a double, so a fractional pixel position is not rounded first.
    return canvasMap(plot, axis).invTransform(pixel);
}

} // namespace plotAxis
