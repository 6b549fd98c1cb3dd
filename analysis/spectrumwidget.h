#ifndef VX4_ANALYSIS_SPECTRUMWIDGET_H
#define VX4_ANALYSIS_SPECTRUMWIDGET_H

#include "analysis/analysiswidget.h"
#include "analysis/spectrumconsumer.h"

#include <vector>

class AnalysisPlot;
class Curve;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;

// The spectrum panel of one current channel: FFT length and minimum
// integration time, the channel's density (pA²/Hz, or pA/√Hz with "Squared"
// off) on optionally logarithmic axes, and its CSV export. It takes results
// only while its own channel runs, so a stopped panel keeps its last curve.
class SpectrumWidget : public AnalysisWidget {
    Q_OBJECT

public:
    SpectrumWidget(int currentChannelIdx, const ChannelCounts_t &counts, QWidget *parent = nullptr);
    ~SpectrumWidget() override;

    void connectConsumer(AnalysisConsumer *consumer) override;
    QString analysisKey() const override { return QStringLiteral("spectrum"); }
    QString exportText() override;

    AnalysisPlot *plot() const { return spectrumPlot_; }
    // The shown points (frequency, value).
    const std::vector<double> &shownFrequencies() const { return frequencies_; }
    const std::vector<double> &shownValues() const { return values_; }

signals:
    void setOptions(int currentChannelIdx, const SpectrumConsumer::Options_t &options);

private slots:
    void onApplyParameters();
    void onLogAxisRequest();
    void onResult();

protected slots:
    void onLimitToRoi(bool) override {}
    void onSaveToLabbook() override {}
    void onLinearFit() override {}
    void onBoltzmannSigmoidFit() override {}
    void onGaussianFit() override {}

private:
    SpectrumConsumer *consumer_ = nullptr;
    AnalysisPlot *spectrumPlot_;
    Curve *spectrumCurve_;
    QComboBox *fftBinsBox_;
    QDoubleSpinBox *integrationTimeBox_;
    QCheckBox *logXBox_;
    QCheckBox *logYBox_;
    QCheckBox *squaredBox_;
    bool logX_ = false;
    bool logY_ = false;
    // This panel's channel runs: results of other channels leave it alone.
    bool running_ = false;
    std::vector<double> frequencies_;
    std::vector<double> values_;
};

#endif
