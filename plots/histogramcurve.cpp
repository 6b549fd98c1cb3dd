/*
 * Turns a start, a bin width and a list of counts into adjacent intervals and hands them to Qwt
 * through one data object, refilled by later calls.
 */
#include "plots/histogramcurve.h"

#include <QPen>
#include <algorithm>

HistogramCurve::HistogramCurve() : QwtPlotHistogram(QString()) {
    setStyle(QwtPlotHistogram::Outline);
    setSymbol(nullptr);
    setPen(QPen(QBrush(Qt::blue, Qt::SolidPattern), 0.0, Qt::SolidLine));
    setBrush(QBrush(Qt::blue, Qt::SolidPattern));
}

void HistogramCurve::setBins(int binsNumber, double start, double binWidth, QList<int> counts) {
    // A negative number of bins counts as zero and empties the histogram.
    const int bins = std::max(binsNumber, 0);
    samples.resize(bins);
    double lower = start;
    for (int i = 0; i < bins; ++i) {
        const double count = i < counts.size() ? counts.at(i) : 0.0;
        // The upper edge is the same sum that becomes the next lower edge, so neighbours meet
        // exactly: 0 and 0.5 give [0, 0.5), [0.5, 1).
        samples[i] = QwtIntervalSample(count, QwtInterval(lower, lower + binWidth, QwtInterval::ExcludeMaximum));
        lower += binWidth;
    }
    if (seriesData == nullptr) {
        seriesData = new QwtIntervalSeriesData;
        seriesData->setSamples(samples);
        // Deletes the histogram's previous data object and signals the change.
        setData(seriesData);
    } else {
        // Also marks the bounding rectangle for recomputation.
        seriesData->setSamples(samples);
    }
}
