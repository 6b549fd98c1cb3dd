#include "plots/curve.h"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <qwt_painter.h>
#include <qwt_scale_map.h>
#include <qwt_symbol.h>

#include "plots/samplebufferdata.h"

namespace {

constexpr int symbolStyle = 5;
// Reduce a line only when it has at least this many points per pixel column.
constexpr double reductionThreshold = 4.0;

// Line style of each style code; codes outside the table keep Qwt's default pen.
bool lineStyleOf(int style, Qt::PenStyle &lineStyle) {
    switch (style) {
    case 0:
    case 2:
        lineStyle = Qt::SolidLine;
        return true;
    case 1:
    case 4:
        lineStyle = Qt::DashLine;
        return true;
    case 3:
        lineStyle = Qt::DotLine;
        return true;
    case symbolStyle:
        lineStyle = Qt::NoPen;
        return true;
    default:
        return false;
    }
}

// Clips the segment a-b to rect (Liang-Barsky); false when nothing is left.
bool clipSegment(QPointF &a, QPointF &b, const QRectF &rect) {
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    double t0 = 0.0;
    double t1 = 1.0;
    auto edge = [&](double p, double q) {
        if (p == 0.0) {
            return q >= 0.0;
        }
        const double t = q / p;
        if (p < 0.0) {
            if (t > t1) {
                return false;
            }
            t0 = std::max(t0, t);
        } else {
            if (t < t0) {
                return false;
            }
            t1 = std::min(t1, t);
        }
        return true;
    };
    if (!edge(-dx, a.x() - rect.left()) || !edge(dx, rect.right() - a.x()) || !edge(-dy, a.y() - rect.top()) ||
        !edge(dy, rect.bottom() - a.y())) {
        return false;
    }
    const QPointF start = a;
    if (t1 < 1.0) {
        b = QPointF(start.x() + t1 * dx, start.y() + t1 * dy);
    }
    if (t0 > 0.0) {
        a = QPointF(start.x() + t0 * dx, start.y() + t0 * dy);
    }
    return true;
}

// Reduces a polyline in pixel coordinates to the first, lowest, highest and
// last point of each pixel column it passes through, clips it segment by
// segment (a clipped line is the same line, only shorter) and draws it.
class ColumnReducer {
public:
    ColumnReducer(QPainter *painter, std::vector<QPointF> &line, bool clip, const QRectF &clipRect)
        : painter(painter), line(line), clip(clip), clipRect(clipRect) {
        line.clear();
    }

    void add(double px, double py) {
        // Rounded as Qwt rounds (half up); far-off points without converting to int.
        double x = 0.0;
        double y = 0.0;
        if (std::abs(px) < intRangeLimit && std::abs(py) < intRangeLimit) {
            x = qRound(px);
            y = qRound(py);
        } else if (std::isfinite(px) && std::isfinite(py)) {
            x = std::floor(px + 0.5);
            y = std::floor(py + 0.5);
        } else {
            // A point that cannot be drawn interrupts the line.
            finish();
            return;
        }
        if (inColumn && x == column) {
            lowest = std::min(lowest, y);
            highest = std::max(highest, y);
            last = y;
            return;
        }
        flushColumn();
        inColumn = true;
        column = x;
        first = lowest = highest = last = y;
    }

    void finish() {
        flushColumn();
        drawLine();
        hasPrevious = false;
    }

private:
    static constexpr double intRangeLimit = 1e9;

    void flushColumn() {
        if (!inColumn) {
            return;
        }
        inColumn = false;
        // Visit the extreme nearer to the entry point first: less overdraw.
        const bool lowFirst = std::abs(first - lowest) <= std::abs(first - highest);
        lineTo(QPointF(column, first));
        lineTo(QPointF(column, lowFirst ? lowest : highest));
        lineTo(QPointF(column, lowFirst ? highest : lowest));
        lineTo(QPointF(column, last));
    }

    static bool same(const QPointF &a, const QPointF &b) { return a.x() == b.x() && a.y() == b.y(); }

    bool inside(const QPointF &p) const {
        return p.x() >= clipRect.left() && p.x() <= clipRect.right() && p.y() >= clipRect.top() &&
               p.y() <= clipRect.bottom();
    }

    void lineTo(const QPointF &point) {
        if (hasPrevious && same(point, previous)) {
            return;
        }
        if (!hasPrevious) {
            hasPrevious = true;
            previous = point;
            return;
        }
        QPointF a = previous;
        QPointF b = point;
        previous = point;
        if (clip && !(inside(a) && inside(b)) && !clipSegment(a, b, clipRect)) {
            drawLine();
            return;
        }
        if (line.empty() || !same(line.back(), a)) {
            drawLine();
            line.push_back(a);
        }
        line.push_back(b);
    }

    void drawLine() {
        if (line.size() > 1) {
            QwtPainter::drawPolyline(painter, line.data(), static_cast<int>(line.size()));
        }
        line.clear();
    }

    QPainter *painter;
    std::vector<QPointF> &line;
    const bool clip;
    const QRectF clipRect;
    bool inColumn = false;
    double column = 0.0;
    double first = 0.0;
    double lowest = 0.0;
    double highest = 0.0;
    double last = 0.0;
    bool hasPrevious = false;
    QPointF previous;
};

} // namespace

Curve::Curve(int style, double width)
    : QwtPlotCurve(QString()), styleCode(style), width(width), curveSymbol(new QwtSymbol) {
    setSymbol(curveSymbol);
    // Style 1 starts red although the reported colour is blue.
    applyStyle(style == 1 ? QColor(Qt::red) : curveColor, 2.0);
}

void Curve::setColor(const QColor &color) {
    curveColor = color;
    applyStyle(color, 3.0);
}

void Curve::setRawSamples(const double *xData, const double *yData, int size) {
    setData(new SampleBufferData(xData, yData, size));
}

void Curve::applyStyle(const QColor &penColor, double symbolPenWidth) {
    Qt::PenStyle lineStyle = Qt::SolidLine;
    if (!lineStyleOf(styleCode, lineStyle)) {
        return;
    }
    setPen(penColor, width, lineStyle);
    if (styleCode == symbolStyle) {
        curveSymbol->setStyle(QwtSymbol::Ellipse);
        curveSymbol->setSize(4, 4);
        curveSymbol->setPen(curveColor, symbolPenWidth, Qt::SolidLine);
        curveSymbol->setBrush(QBrush(curveColor, Qt::SolidPattern));
    }
}

void Curve::drawSeries(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect,
                       int from, int to) const {
    const auto *buffers = dynamic_cast<const SampleBufferData *>(data());
    if (to < 0) {
        to = int(dataSize()) - 1;
    }
    if (buffers != nullptr && painter->hasClipping() && from < to && buffers->xData() != nullptr) {
        const double *x = buffers->xData();
        // Pixels beyond the clip from which a line or a symbol still reaches it.
        const double margin =
            std::max(pen().widthF(), 1.0) + 4.0 + (symbol() != nullptr ? symbol()->size().width() : 0);
        const QRectF clip = painter->clipBoundingRect();
        double low = xMap.invTransform(clip.left() - margin);
        double high = xMap.invTransform(clip.right() + margin);
        if (low > high) {
            std::swap(low, high);
        }
        const bool narrower = clip.left() > canvasRect.left() || clip.right() < canvasRect.right();
        if (narrower && x[from] <= x[to] && std::isfinite(low) && std::isfinite(high)) {
            const double *begin = x + from;
            const double *end = x + to + 1;
            // The last point left of the range and the first point right of it.
            const int first = int(std::lower_bound(begin, end, low) - x) - 1;
            const int last = int(std::upper_bound(begin, end, high) - x);
            from = std::max(from, first);
            to = std::min(to, last);
            if (from > to) {
                return;
            }
        }
    }
    if (buffers == nullptr || buffers->yData() == nullptr || buffers->xData() == nullptr) {
        QwtPlotCurve::drawSeries(painter, xMap, yMap, canvasRect, from, to);
        return;
    }
    // Points without a value (nothing acquired there) are not drawn: each
    // stretch of points with values is drawn on its own.
    const double *x = buffers->xData();
    const double *y = buffers->yData();
    const auto valued = [x, y](int i) { return std::isfinite(x[i]) && std::isfinite(y[i]); };
    for (int i = std::max(from, 0); i <= to;) {
        while (i <= to && !valued(i)) {
            ++i;
        }
        const int first = i;
        while (i <= to && valued(i)) {
            ++i;
        }
        if (first < i) {
            QwtPlotCurve::drawSeries(painter, xMap, yMap, canvasRect, first, i - 1);
        }
    }
}

void Curve::drawLines(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect,
                      int from, int to) const {
    const int points = to - from + 1;
    const bool reducible = QwtPainter::roundingAlignment(painter) && pen().style() == Qt::SolidLine &&
                           !testCurveAttribute(Fitted) && brush().style() == Qt::NoBrush &&
                           points >= reductionThreshold * canvasRect.width();
    if (!reducible) {
        QwtPlotCurve::drawLines(painter, xMap, yMap, canvasRect, from, to);
        return;
    }
    const double penMargin = std::max(pen().widthF(), 1.0);
    const QRectF clipRect = canvasRect.adjusted(-penMargin, -penMargin, penMargin, penMargin);
    ColumnReducer reducer(painter, reducedLine, testPaintAttribute(ClipPolygons), clipRect);
    reducedLine.reserve(static_cast<size_t>(4 * canvasRect.width()) + 8);
    // The live curves read the consumer's arrays directly; other data through Qwt.
    if (const auto *buffers = dynamic_cast<const SampleBufferData *>(data())) {
        const double *x = buffers->xData();
        const double *y = buffers->yData();
        for (int i = from; i <= to; ++i) {
            reducer.add(xMap.transform(x[i]), yMap.transform(y[i]));
        }
    } else {
        for (int i = from; i <= to; ++i) {
            const QPointF point = sample(i);
            reducer.add(xMap.transform(point.x()), yMap.transform(point.y()));
        }
    }
    reducer.finish();
}
