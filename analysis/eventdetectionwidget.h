#ifndef VX4_ANALYSIS_EVENTDETECTIONWIDGET_H
#define VX4_ANALYSIS_EVENTDETECTIONWIDGET_H

#include "analysis/analysiswidget.h"
#include "analysis/eventdetectionconsumer.h"
#include "analysis/fitmodels.h"

#include <vector>

class AnalysisPlot;
class Curve;
class GaussianDataFitter;
class HistogramCurve;
class QDoubleSpinBox;
class QLabel;

// The event detection panel of one current channel: the detector's
// parameters, the dwell-time and amplitude histograms and the events as
// (amplitude, dwell time) points in three plots, the count, mean dwell time,
// mean time between events and event rate, Gaussian fits of the two
// histograms ("D gauss", "A gauss"), a labbook entry and the CSV export.
//
// The thresholds are in the unit of the panel's own channel's current range:
// their limits, unit, step and decimals follow every range change of that
// channel, and their values are converted to the new prefix. It takes
// results only while its own channel runs.
class EventDetectionWidget : public AnalysisWidget {
    Q_OBJECT

public:
    // `currentRange` is the channel's current range at construction.
    EventDetectionWidget(int currentChannelIdx, const ChannelCounts_t &counts,
                         const vx4cl::RangedMeasurement_t &currentRange, QWidget *parent = nullptr);
    ~EventDetectionWidget() override;

    void connectConsumer(AnalysisConsumer *consumer) override;
    QString analysisKey() const override { return QStringLiteral("eventDetection"); }
    QString exportText() override;

    AnalysisPlot *dwellPlot() const { return dwellPlot_; }
    AnalysisPlot *amplitudePlot() const { return amplitudePlot_; }
    AnalysisPlot *eventsPlot() const { return eventsPlot_; }
    HistogramCurve *dwellHistogram() const { return dwellHistogram_; }
    HistogramCurve *amplitudeHistogram() const { return amplitudeHistogram_; }
    const Curve *eventsCurve() const { return eventsCurve_; }
    const std::vector<Curve *> &fitCurves() const { return fitCurves_; }

signals:
    void setOptions(int currentChannelIdx, const EventDetectionConsumer::Options_t &options);

public slots:
    void onApplyParameters();
    void onCurrentRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) override;

private slots:
    void onResult();
    void onTimeFitted(GaussianFitModel model);
    void onCurrentFitted(GaussianFitModel model);

protected slots:
    void onLimitToRoi(bool flag) override;
    void onSaveToLabbook() override;
    void onLinearFit() override {}
    void onBoltzmannSigmoidFit() override {}
    void onGaussianFit() override;

private:
    void buildParameters();
    // Step, decimals, limits and unit of the threshold boxes from thresholdRange_.
    void applyThresholdFormat();
    void addFit(GaussianDataFitter *fitter, AnalysisPlot *plot, const QString &name, const GaussianFitModel &model);
    void clearFits();
    bool fitting() const;

    EventDetectionConsumer *consumer_ = nullptr;
    AnalysisPlot *dwellPlot_;
    AnalysisPlot *amplitudePlot_;
    AnalysisPlot *eventsPlot_;
    HistogramCurve *dwellHistogram_;
    HistogramCurve *amplitudeHistogram_;
    Curve *eventsCurve_ = nullptr;
    std::vector<Curve *> fitCurves_;
    int fitColourIndex_ = 0;
    int fitRows_ = 0;
    GaussianDataFitter *dwellFitter_;
    GaussianDataFitter *amplitudeFitter_;
    bool firstResult_ = true;
    bool limitToRoi_ = false;
    // This panel's channel runs: results of other channels leave it alone.
    bool running_ = false;

    vx4cl::RangedMeasurement_t thresholdRange_;
    QDoubleSpinBox *threshold1Box_;
    QDoubleSpinBox *threshold2Box_;
    QDoubleSpinBox *minDwellBox_;
    QDoubleSpinBox *maxDwellBox_;
    QDoubleSpinBox *tauBox_;
    QLabel *threshold1Unit_;
    QLabel *threshold2Unit_;
    QLabel *countLabel_;
    QLabel *dwellLabel_;
    QLabel *interEventLabel_;
    QLabel *rateLabel_;

    int eventCount_ = 0;
    vx4cl::Measurement_t meanDwellTime_{0.0, 5, "s"};
    vx4cl::Measurement_t meanInterEventTime_{0.0, 5, "s"};
    vx4cl::Measurement_t eventRate_{0.0, 5, "Hz"};
};

#endif
