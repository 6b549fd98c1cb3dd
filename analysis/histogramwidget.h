#ifndef VX4_ANALYSIS_HISTOGRAMWIDGET_H
#define VX4_ANALYSIS_HISTOGRAMWIDGET_H

#include "analysis/analysiswidget.h"
#include "analysis/fitmodels.h"

#include <vector>

class AnalysisPlot;
class Curve;
class GaussianDataFitter;
class HistogramConsumer;
class HistogramCurve;

// The histogram panel of one current channel: the distribution of its
// current as bars, optionally over the region between the cursors, a
// Gaussian fit ("I gauss", mean and std in the fit table) and the CSV export
// of the bars. It takes results only while its own channel runs, so a
// stopped panel keeps its last histogram.
class HistogramWidget : public AnalysisWidget {
    Q_OBJECT

public:
    HistogramWidget(int currentChannelIdx, const ChannelCounts_t &counts, QWidget *parent = nullptr);
    ~HistogramWidget() override;

    void connectConsumer(AnalysisConsumer *consumer) override;
    QString analysisKey() const override { return QStringLiteral("histogram"); }
    QString exportText() override;

    AnalysisPlot *plot() const { return plot_; }
    HistogramCurve *bars() const { return bars_; }
    const std::vector<Curve *> &fitCurves() const { return fitCurves_; }

private slots:
    void onResult();
    void onCurrentFitted(GaussianFitModel model);

protected slots:
    void onLimitToRoi(bool flag) override;
    void onSaveToLabbook() override {}
    void onLinearFit() override {}
    void onBoltzmannSigmoidFit() override {}
    void onGaussianFit() override;

private:
    void clearFits();

    HistogramConsumer *consumer_ = nullptr;
    AnalysisPlot *plot_;
    HistogramCurve *bars_;
    GaussianDataFitter *fitter_;
    std::vector<Curve *> fitCurves_;
    int fitCount_ = 0;
    int fitRows_ = 0;
    // This panel's channel runs: results of other channels leave it alone.
    bool running_ = false;
};

#endif
