// Curves: pen and symbol by style code, sample buffers read in place, and the
// histogram's bins.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPen>
#include <cmath>
#include <qwt_scale_map.h>
#include <qwt_symbol.h>
#include <random>
#include <vector>

#include "plots/curve.h"
#include "plots/histogramcurve.h"
#include "plots/plot.h"
#include "tests/plots/plottesthelpers.h"

namespace {

// One row of the style table: the code given to the constructor and the pen and symbol it must
// produce. The pen colour is compared before the recolouring only, since setColor replaces it; the
// line style and the symbol's kind are expected to outlast that call.
struct StyleCase {
    int style;
    QColor penColor;         // before setColor
    Qt::PenStyle lineStyle;  // before and after setColor
    QwtSymbol::Style symbol; // NoSymbol or Ellipse
};

class CurveStyle : public ::testing::TestWithParam<StyleCase> {};

// The reported colour and the pen's colour are checked apart because they can differ at first:
// code 1 reports blue while its pen is red. After setColor both must be dark green.
TEST_P(CurveStyle, PenAndSymbolFollowTheStyleCode) {
    const StyleCase &c = GetParam();
    Curve curve(c.style, 1.5);
    EXPECT_EQ(curve.color(), QColor(Qt::blue));
    EXPECT_EQ(curve.pen().color(), c.penColor);
    EXPECT_EQ(curve.pen().style(), c.lineStyle);
    EXPECT_DOUBLE_EQ(curve.pen().widthF(), 1.5);
    // Fatal on null, because the next lines dereference the pointer. A symbol object is expected
    // even for the codes whose style is NoSymbol.
    ASSERT_NE(curve.symbol(), nullptr);
    EXPECT_EQ(curve.symbol()->style(), c.symbol);
    const QwtSymbol *symbol = curve.symbol();
    if (c.symbol == QwtSymbol::Ellipse) {
        EXPECT_EQ(symbol->size(), QSize(4, 4));
        EXPECT_DOUBLE_EQ(symbol->pen().widthF(), 2.0);
        EXPECT_EQ(symbol->brush().color(), QColor(Qt::blue));
    }

    curve.setColor(Qt::darkGreen);

    EXPECT_EQ(curve.color(), QColor(Qt::darkGreen));
    EXPECT_EQ(curve.pen().color(), QColor(Qt::darkGreen));
    EXPECT_EQ(curve.pen().style(), c.lineStyle);
    EXPECT_EQ(curve.symbol(), symbol) << "the symbol is changed in place";
    if (c.symbol == QwtSymbol::Ellipse) {
        // Recolouring is expected to thicken the outline too, from 2.0 to 3.0. Neither width
        // follows the curve's own 1.5.
        EXPECT_DOUBLE_EQ(symbol->pen().widthF(), 3.0);
        EXPECT_EQ(symbol->pen().color(), QColor(Qt::darkGreen));
        EXPECT_EQ(symbol->brush().color(), QColor(Qt::darkGreen));
        EXPECT_EQ(symbol->brush().style(), Qt::SolidPattern);
    }
}

// Codes 0 and 2 expect the same look. Code 5 is the one without a line: its points show through
// the ellipse symbols alone.
INSTANTIATE_TEST_SUITE_P(Table, CurveStyle,
                         ::testing::Values(StyleCase{0, Qt::blue, Qt::SolidLine, QwtSymbol::NoSymbol},
                                           StyleCase{1, Qt::red, Qt::DashLine, QwtSymbol::NoSymbol},
                                           StyleCase{2, Qt::blue, Qt::SolidLine, QwtSymbol::NoSymbol},
                                           StyleCase{3, Qt::blue, Qt::DotLine, QwtSymbol::NoSymbol},
                                           StyleCase{4, Qt::blue, Qt::DashLine, QwtSymbol::NoSymbol},
                                           StyleCase{5, Qt::blue, Qt::NoPen, QwtSymbol::Ellipse}));

// Code 7 lies outside the table's 0 to 5. Comparing whole pens also shows that the requested width
// of 3.0 is not applied, and taking the default from a fresh QwtPlotCurve avoids spelling out its
// values here.
TEST(Curve, UnknownStyleKeepsTheDefaultPenAndOnlyReportsTheColour) {
    const QPen defaultPen = QwtPlotCurve().pen();
    Curve curve(7, 3.0);
    EXPECT_EQ(curve.pen(), defaultPen);
    curve.setColor(Qt::magenta);
    EXPECT_EQ(curve.pen(), defaultPen);
    EXPECT_EQ(curve.color(), QColor(Qt::magenta));
}

// The curve is given the arrays once and reads them again on each query, so the arrays must stay
// alive and in place while it uses them.
TEST(Curve, RawSamplesAreReadInPlaceAndBoundsFollowTheBuffer) {
    double x[4] = {0, 1, 2, 3};
    double y[4] = {1, 2, 3, 4};
    Curve curve(0, 1.0);
    curve.setRawSamples(x, y, 4);
    ASSERT_EQ(curve.dataSize(), 4u);
    // QRectF takes left, top, width and height: x runs 0 to 3 and y runs 1 to 4, hence (0, 1, 3,
    // 3).
    EXPECT_EQ(curve.boundingRect(), QRectF(0, 1, 3, 3));

    // The owner rewrites its buffer (as the plot consumer does between redraws).
    y[2] = -10;
    // The whole last point drops out, its x of 3 included. What remains spans x 0 to 2 and y -10
    // to 2, giving (0, -10, 2, 12). The bounds were already asked for above, so a stale cached
    // rectangle would show here.
    y[3] = qQNaN();
    EXPECT_EQ(curve.sample(2), QPointF(2, -10));
    EXPECT_EQ(curve.boundingRect(), QRectF(0, -10, 2, 12)) << "non-finite points are left out";

    // A null array with a count of 4 must give an empty curve, not four unreadable samples.
    curve.setRawSamples(nullptr, y, 4);
    EXPECT_EQ(curve.dataSize(), 0u);
    EXPECT_FALSE(curve.boundingRect().isValid());
}

TEST(Curve, FullHeightZoomFitsWhatTheBufferHoldsNow) {
    double x[3] = {0, 5, 10};
    double y[3] = {0, 1, 2};
    plottest::TestPlot plot;
    plottest::showWithView(plot, 600, 400, QwtInterval(0, 10), QwtInterval(0, 2));
    Curve curve(0, 1.0);
    curve.setRawSamples(x, y, 3);
    curve.attach(&plot);
    plot.onVertZoomFullRequest(ZoomSynchNone);
    // The first fit has to stay close to the data's 0 to 2; otherwise finding 500 inside the axis
    // later would prove nothing.
    EXPECT_LT(plotAxis::interval(plot, plotAxis::yLeft).maxValue(), 10);

    // No setRawSamples call follows the write, so the second request can include 500 only by
    // reading the buffer afresh.
    y[1] = 500;
    plot.onVertZoomFullRequest(ZoomSynchNone);
    EXPECT_TRUE(plotAxis::interval(plot, plotAxis::yLeft).contains(500));
    curve.detach();
}

// Dense lines are drawn through each pixel column's extremes; the picture must
// be the one the full polyline gives, peaks, steps and clipped parts included.
TEST(Curve, DenseLineDrawsExactlyThePixelsOfTheFullPolyline) {
    // Over 400 pixel columns this is about 50 samples per column in the whole view and about 7.5
    // in the zoomed one, which shows 0.15 of the range.
    constexpr int n = 20000;
    std::vector<double> x(n);
    std::vector<double> y(n);
    // The fixed seed repeats the same noise from run to run.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 0.2);
    for (int i = 0; i < n; ++i) {
        x[i] = i / double(n - 1);
        // A sine, a step of 0.7 switched every 1500 samples, noise, and a single spike at sample
        // 9000. The spike falls near column 180 of the whole view and far above its top; in the
        // zoomed view it lies just past the right edge.
        y[i] = std::sin(12.0 * x[i]) + ((i / 1500) % 2 ? 0.7 : 0.0) + noise(random) + (i == 9000 ? 25.0 : 0.0);
    }
    struct View {
        const char *name;
        double x0, x1, y0, y1;
    };
    const View views[] = {{"whole", 0, 1, -2.5, 2.5}, {"zoomed and clipped", 0.3, 0.45, -0.5, 0.8}};
    for (const View &view : views) {
        SCOPED_TRACE(view.name);
        QwtScaleMap xMap;
        xMap.setScaleInterval(view.x0, view.x1);
        xMap.setPaintInterval(0, 400);
        QwtScaleMap yMap;
        yMap.setScaleInterval(view.y0, view.y1);
        // Pixel rows grow downwards, so the paint interval is reversed to put larger values
        // higher.
        yMap.setPaintInterval(300, 0);
        const QRectF canvas(0, 0, 400, 300);

        // Same pen and same buffers as the curve under test, so any difference between the
        // pictures comes from how the line is drawn.
        QwtPlotCurve reference;
        reference.setPen(QPen(Qt::black, 1.0, Qt::SolidLine));
        reference.setRawSamples(x.data(), y.data(), n);
        // The reference is the whole polyline as Qt draws it, unclipped.
        reference.setPaintAttribute(QwtPlotCurve::ClipPolygons, false);
        Curve curve(0, 1.0);
        curve.setColor(Qt::black);
        curve.setRawSamples(x.data(), y.data(), n);

        QImage expected(400, 300, QImage::Format_ARGB32);
        expected.fill(Qt::white);
        QImage drawn = expected;
        {
            // The inner block ends the painter, and with it the painting, before the pixels are
            // read.
            QPainter painter(&expected);
            reference.draw(&painter, xMap, yMap, canvas);
        }
        {
            QPainter painter(&drawn);
            curve.draw(&painter, xMap, yMap, canvas);
        }
        int differing = 0;
        int black = 0;
        for (int row = 0; row < expected.height(); ++row) {
            for (int col = 0; col < expected.width(); ++col) {
                differing += expected.pixel(col, row) != drawn.pixel(col, row);
                black += expected.pixel(col, row) != QColor(Qt::white).rgba();
            }
        }
        // Qt leaves out a join pixel here and there where a polyline turns
        // back on itself; the reduced line turns at other places. Anything
        // beyond such single pixels is a fault.
        EXPECT_LE(differing, 10) << "of " << black << " drawn pixels";
        // Two blank pictures would match as well; this bound makes sure that a line was really
        // drawn.
        EXPECT_GT(black, 5000);
    }
}

struct Bin {
    double min;
    double max;
    double value;
};

// The border flags are checked here because Bin does not carry them. Excluding the maximum puts a
// value on a shared edge into one bin, the upper.
std::vector<Bin> binsOf(const HistogramCurve &histogram) {
    std::vector<Bin> bins;
    for (size_t i = 0; i < histogram.dataSize(); ++i) {
        const QwtIntervalSample s = histogram.sample(i);
        EXPECT_EQ(s.interval.borderFlags(), QwtInterval::ExcludeMaximum);
        bins.push_back({s.interval.minValue(), s.interval.maxValue(), s.value});
    }
    return bins;
}

// Exact comparison works because the edges used here, multiples of 0.25, are represented exactly
// in binary.
bool operator==(const Bin &a, const Bin &b) {
    return a.min == b.min && a.max == b.max && a.value == b.value;
}

// GoogleTest finds this overload through Bin's namespace and uses it to print bins when a
// comparison fails.
void PrintTo(const Bin &bin, std::ostream *os) {
    *os << "[" << bin.min << ", " << bin.max << ") = " << bin.value;
}

TEST(HistogramCurve, SetBinsReplacesTheBinsAndFillsMissingCountsWithZero) {
    HistogramCurve histogram;
    EXPECT_EQ(histogram.dataSize(), 0u);

    histogram.setBins(3, 0.0, 0.5, {4, 0, 2});
    EXPECT_EQ(binsOf(histogram), (std::vector<Bin>{{0, 0.5, 4}, {0.5, 1.0, 0}, {1.0, 1.5, 2}}));

    // The arguments are bin count, left edge, bin width and values. Two bins take 7 and 8; the
    // surplus 9 is dropped.
    histogram.setBins(2, -1.0, 0.25, {7, 8, 9});
    EXPECT_EQ(binsOf(histogram), (std::vector<Bin>{{-1, -0.75, 7}, {-0.75, -0.5, 8}}));

    // Fewer counts than bins: the rest are empty bins, never a read past the end.
    histogram.setBins(4, 0.0, 1.0, {5, 6});
    EXPECT_EQ(binsOf(histogram), (std::vector<Bin>{{0, 1, 5}, {1, 2, 6}, {2, 3, 0}, {3, 4, 0}}));

    // A negative bin count empties the histogram, clearing the four bins set before.
    histogram.setBins(-2, 0.0, 1.0, {});
    EXPECT_EQ(histogram.dataSize(), 0u);
}

TEST(HistogramCurve, AutoScaleSeesEveryNewSetOfBins) {
    plottest::TestPlot plot;
    plot.resize(600, 400);
    plot.show();
    HistogramCurve histogram;
    histogram.attach(&plot);
    histogram.setBins(2, 0.0, 1.0, {3, 4});
    plot.replot();
    EXPECT_LT(plotAxis::interval(plot, plotAxis::yLeft).maxValue(), 10);

    // Three bins of width 10 end at 30, and the tallest is 400. Both axes must grow from the first
    // set, which ended at 2 and peaked at 4.
    histogram.setBins(3, 0.0, 10.0, {3, 400, 1});
    plot.replot();
    EXPECT_TRUE(plotAxis::interval(plot, plotAxis::yLeft).contains(400));
    EXPECT_TRUE(plotAxis::interval(plot, plotAxis::xBottom).contains(30));
    histogram.detach();
}

} // namespace
