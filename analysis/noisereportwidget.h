#ifndef VX4_ANALYSIS_NOISEREPORTWIDGET_H
#define VX4_ANALYSIS_NOISEREPORTWIDGET_H

#include "analysis/analysiswidget.h"
#include "analysis/noisereportconsumer.h"

#include <QStringList>

#include <vector>

// The noise report's panel: a table of the average and the RMS of every
// channel, refreshed with every result; copies the current channels to the
// labbook and exports every channel as CSV.
class NoiseReportWidget : public AnalysisWidget {
    Q_OBJECT

public:
    // A whole-device panel: currentChannelIdx is the number of current
    // channels.
    NoiseReportWidget(int currentChannelIdx, const ChannelCounts_t &counts, QWidget *parent = nullptr);

    // Builds the table: one row per channel, the GP rows named and in the
    // units given (one entry per GP channel; missing names read "GP %1").
    void initialize(const QStringList &gpNames, const QStringList &gpUnits);

    void connectConsumer(AnalysisConsumer *consumer) override;
    QString analysisKey() const override { return QStringLiteral("noiseReport"); }
    QString exportText() override;

    // The text a cell shows for a value: "-" for NaN.
    static QString cellText(const vx4cl::Measurement_t &value);

public slots:
    void onResult(NoiseReportConsumer::Result_t result);

protected slots:
    void onLimitToRoi(bool) override {}
    void onSaveToLabbook() override;
    void onLinearFit() override {}
    void onBoltzmannSigmoidFit() override {}
    void onGaussianFit() override {}

private:
    void showRow(int row, const vx4cl::Measurement_t &mean, const vx4cl::Measurement_t &rms);

    class CopyableTable *noiseTable_ = nullptr;
    std::vector<vx4cl::Measurement_t> voltageMeans_, voltageRms_;
    std::vector<vx4cl::Measurement_t> currentMeans_, currentRms_;
    std::vector<vx4cl::Measurement_t> gpMeans_, gpRms_;
    QStringList gpNames_;
};

#endif
