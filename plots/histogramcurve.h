#ifndef VX4_PLOTS_HISTOGRAMCURVE_H
#define VX4_PLOTS_HISTOGRAMCURVE_H

#include <QList>
#include <QVector>
#include <qwt_plot_histogram.h>
#include <qwt_samples.h>
#include <qwt_series_data.h>

// A histogram drawn as a blue outline with a solid blue brush, whose bins are
// given as a start, a width and a list of counts.
class HistogramCurve : public QwtPlotHistogram {
public:
    HistogramCurve();

    // Replaces the bins by binsNumber bins [start + i·width, start + (i+1)·width)
    // (lower edges built by repeated addition), bin i holding counts[i]. Bins
    // beyond the end of counts hold 0. The new bins show at the next replot.
    void setBins(int binsNumber, double start, double binWidth, QList<int> counts);

private:
    QVector<QwtIntervalSample> samples;
    // Shares samples with the histogram; created and installed by the first
    // setBins, then owned by the histogram.
    QwtIntervalSeriesData *seriesData = nullptr;
};

#endif
