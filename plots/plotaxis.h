#ifndef VX4_PLOTS_PLOTAXIS_H
#define VX4_PLOTS_PLOTAXIS_H

#include <qwt_interval.h>
#include <qwt_scale_map.h>

class QwtPlot;
class QwtScaleDraw;
class QwtScaleWidget;

// Every call that reads or changes an axis of a Qwt plot goes through these
// functions. Qwt 6.1 names axes by int and switches them with enableAxis();
// Qwt 6.2 names them by QwtAxisId and uses setAxisVisible(). The difference is
// handled here and nowhere else.
namespace plotAxis {

// The axis position, used as an index into Rect4 as well.
using Id = int;
constexpr Id yLeft = 0;
constexpr Id yRight = 1;
constexpr Id xBottom = 2;
constexpr Id xTop = 3;
constexpr int count = 4;

bool isEnabled(const QwtPlot &plot, Id axis);
void setEnabled(QwtPlot &plot, Id axis, bool on);

QwtInterval interval(const QwtPlot &plot, Id axis);
void setScale(QwtPlot &plot, Id axis, double min, double max);
void setScale(QwtPlot &plot, Id axis, const QwtInterval &interval);

bool autoScale(const QwtPlot &plot, Id axis);
void setAutoScale(QwtPlot &plot, Id axis, bool on);

int maxMajor(const QwtPlot &plot, Id axis);
void setMaxMajor(QwtPlot &plot, Id axis, int ticks);

QwtScaleWidget *widget(QwtPlot &plot, Id axis);
const QwtScaleDraw *scaleDraw(const QwtPlot &plot, Id axis);
// The plot takes ownership of the scale draw.
void setScaleDraw(QwtPlot &plot, Id axis, QwtScaleDraw *draw);

// Maps between plot values and canvas pixels.
QwtScaleMap canvasMap(const QwtPlot &plot, Id axis);
double transform(const QwtPlot &plot, Id axis, double value);
double invTransform(const QwtPlot &plot, Id axis, double pixel);

} // namespace plotAxis

#endif
