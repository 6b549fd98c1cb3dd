#ifndef VX4_PLOTS_CURVE_H
#define VX4_PLOTS_CURVE_H

#include <QColor>
#include <QPointF>
#include <qwt_plot_curve.h>
#include <vector>

class QwtSymbol;

// A plot curve whose pen and symbol follow a style code and one colour:
//   0, 2  solid line        3  dotted line        4  dashed line
//   1     dashed line, drawn red until the first setColor
//   5     no line, filled circles of 4 pixels
//   other Qwt's default pen; setColor only changes the reported colour.
class Curve : public QwtPlotCurve {
public:
    Curve(int style, double width);

    // Re-applies pen and symbol in the new colour; shows at the next replot.
    void setColor(const QColor &color);
    QColor color() const { return curveColor; }
    int style() const { return styleCode; }

    // Draws size points read in place from xData and yData at every redraw;
    // the caller keeps both arrays alive while the curve uses them. Replaces
    // the previous data.
    void setRawSamples(const double *xData, const double *yData, int size);

protected:
    // Under a clip narrower than the canvas (a redraw of some columns), the
    // live curves, whose times ascend, go only through the points that can
    // reach the clip: those from the last point left of it to the first point
    // right of it, with a margin of a few pixels. Within the clip that draws
    // the same pixels as the whole curve. Points of the live curves without
    // a value (not a number: nothing acquired there) are left out, each
    // stretch of valued points drawn on its own.
    void drawSeries(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect,
                    int from, int to) const override;
    // Solid lines of many more points than pixel columns are drawn through
    // the first, lowest, highest and last point of every column they cross:
    // with an aliased pen that covers exactly the pixels of the full polyline
    // and keeps every peak, at a fraction of the cost. Anything else is drawn
    // by Qwt.
    void drawLines(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect,
                   int from, int to) const override;

private:
    void applyStyle(const QColor &penColor, double symbolPenWidth);

    const int styleCode;
    const double width;
    QColor curveColor = Qt::blue;
    // Owned by the curve once given to it; changed in place by setColor.
    QwtSymbol *curveSymbol;
    // Reused by every redraw so that drawing allocates nothing once warmed up.
    mutable std::vector<QPointF> reducedLine;
};

#endif
