#ifndef VX4_PLOTS_RECT4_H
#define VX4_PLOTS_RECT4_H

#include <QList>
#include <QMetaType>
#include <QRectF>
#include <qwt_interval.h>

class QwtPlot;

// A plot view: one interval per axis, indexed by the axis position
// (plotAxis::yLeft 0, yRight 1, xBottom 2, xTop 3). The xTop entry is carried
// along but never applied to an axis.
class Rect4 : public QList<QwtInterval> {
public:
    // Four intervals [0, 1000].
    Rect4();
    // A rectangle in plot coordinates as a zoom picker selects it: yLeft and
    // xBottom from the rectangle, yRight and xTop [0, 1000].
    explicit Rect4(const QRectF &rect);
    // The four current axis intervals of a plot.
    explicit Rect4(const QwtPlot &plot);

    // An interval a zoom can show: valid and of non-zero width.
    static bool isUsable(const QwtInterval &interval);
};

// Tells a zoom slot which signal to emit after it has changed the view, so
// that other plots can follow.
enum ZoomSynchType_t : int {
    ZoomSynchNone = 0,
    ZoomSynchX = 1,    // xAxisZoomed, zoomPopped, zoomReset
    ZoomSynchY = 2,    // yAxisZoomed (zoom-in and full-height zoom only)
    ZoomSynchBoth = 3, // bothAxisZoomed (zoom-in and full-height zoom only)
};

Q_DECLARE_METATYPE(Rect4 *)

#endif
