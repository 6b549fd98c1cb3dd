#ifndef VX4_ANALYSIS_IVGRAPHWIDGET_H
#define VX4_ANALYSIS_IVGRAPHWIDGET_H

#include "analysis/analysiswidget.h"
#include "analysis/fitmodels.h"

#include <QTimer>

#include <vector>

class AnalysisPlot;
class BoltzmannSigmoidDataFitter;
class Curve;
class IvGraphConsumer;
class LinearDataFitter;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QwtPlotLegendItem;

// The I/V graph panel of one current channel: the transient to ignore and
// the reduction of each voltage bin's current, the channel's points as one
// series per run of the channel (replacing the previous series or appended
// to them, each with its title and colour in the legend), a line fit
// (conductance, current offset and reversal potential, written to the
// labbook) and a Boltzmann sigmoid fit of the last series, and the CSV
// export of every curve.
//
// A series starts at the panel's own start or reset of its channel and
// takes the channel's points until it stops; its current stays in the unit
// it started with when the range changes prefix. The fit actions stay
// disabled while there is no series.
class IvGraphWidget : public AnalysisWidget {
    Q_OBJECT

public:
    IvGraphWidget(int currentChannelIdx, const ChannelCounts_t &counts, QWidget *parent = nullptr);
    ~IvGraphWidget() override;

    void connectConsumer(AnalysisConsumer *consumer) override;
    QString analysisKey() const override { return QStringLiteral("ivGraph"); }
    QString exportText() override;

    AnalysisPlot *plot() const { return plot_; }
    const std::vector<Curve *> &series() const { return series_; }
    const std::vector<Curve *> &fitCurves() const { return fitCurves_; }
    // The points the last series shows (voltage, current).
    std::vector<QPointF> lastSeriesPoints() const;

public slots:
    void onUpdatePlot();
    void onFitted(LinearFitModel model);
    void onFitted(BoltzmannSigmoidFitModel model);

private slots:
    void onResult();

protected slots:
    void onLimitToRoi(bool flag) override;
    void onSaveToLabbook() override {}
    void onLinearFit() override;
    void onBoltzmannSigmoidFit() override;
    void onGaussianFit() override {}

private:
    void startSeries(const QString &voltageUnit, const QString &currentUnit, double voltageScale, double currentScale);
    void clearSeries();
    void clearFits();
    std::vector<QPointF> fitData() const;
    Curve *addFitCurve(const std::vector<double> &xs, const std::vector<double> &ys, const char *suffix);

    IvGraphConsumer *consumer_ = nullptr;
    AnalysisPlot *plot_;
    QwtPlotLegendItem *legend_;
    QDoubleSpinBox *transientBox_;
    QComboBox *newDataBox_;
    QComboBox *currentValueBox_;
    QLabel *conductanceLabel_;
    QLabel *offsetLabel_;
    QLabel *reversalLabel_;
    QTimer updateTimer_;
    LinearDataFitter *linearFitter_;
    BoltzmannSigmoidDataFitter *sigmoidFitter_;
    std::vector<Curve *> series_;
    std::vector<Curve *> fitCurves_;
    int fitRows_ = 0;
    bool newSeries_ = false;
    bool limitToRoi_ = false;
    // This panel's channel runs: results of other channels leave it alone.
    bool running_ = false;
    double voltageScale_ = 1.0;
    double currentScale_ = 1.0;
};

#endif
