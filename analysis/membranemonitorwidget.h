#ifndef VX4_ANALYSIS_MEMBRANEMONITORWIDGET_H
#define VX4_ANALYSIS_MEMBRANEMONITORWIDGET_H

#include "analysis/analysiswidget.h"
#include "analysis/membranemonitorconsumer.h"

#include <QPixmap>
#include <QPointer>

#include <vector>

class PlotTab;
class QCheckBox;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;

// The membrane monitor's panel, one for the whole device: saturation mode or
// the user's current limits with a minimum duration, and one icon per
// current channel (switched on, monitored, switched off) in columns of four.
// A report switches its channel off through switchChannelOn (the plot tab,
// which owns the channels' on/off state, answers with
// onSetIconStatus before the call returns) and writes one labbook line; a
// report for a channel already off is ignored.
//
// The limits start at the ends of channel 1's current range in nA and bound
// each other (min < max), and the panel sends everything it shows when it is
// connected, so the consumer never runs on options the user cannot see.
class MembraneMonitorWidget : public AnalysisWidget {
    Q_OBJECT

public:
    // A whole-device panel: currentChannelIdx is the number of current
    // channels.
    MembraneMonitorWidget(int currentChannelIdx, const ChannelCounts_t &counts, QWidget *parent = nullptr);

    // Builds the controls and one icon per channel; the limits start at the
    // ends of `firstRange` (channel 1's current range), in nA.
    void initialize(int channelCount, const vx4cl::RangedMeasurement_t &firstRange);
    // The base's connections, results (queued), options (direct), then the
    // options as shown.
    void connectConsumer(AnalysisConsumer *consumer) override;
    // The plot tab switches reported channels off and shows monitoring while
    // the analysis runs; its channel buttons' states reach the icons and the
    // consumer's monitored flags.
    void connectPlotTab(PlotTab *plotTab);

    QString analysisKey() const override { return QStringLiteral("membraneMonitor"); }
    QString exportText() override { return QString(); }

    // What the panel shows, as the consumer receives it.
    MembraneMonitorConsumer::Options_t options() const;

    // For the tests.
    QCheckBox *saturationBox() const { return saturationBox_; }
    QDoubleSpinBox *minCurrentBox() const { return minCurrentBox_; }
    QDoubleSpinBox *maxCurrentBox() const { return maxCurrentBox_; }
    QDoubleSpinBox *minDurationBox() const { return minDurationBox_; }
    QGridLayout *channelGrid() const { return channelGrid_; }
    QLabel *stateLabel(int channel) const;
    QToolButton *startButton() const { return startButton_; }
    QToolButton *stopButton() const { return stopButton_; }

signals:
    void setOptions(MembraneMonitorConsumer::Options_t options);
    // Switches a current channel on or off (the plot tab's slot).
    void switchChannelOn(int channelIdx, bool on);

public slots:
    void onSetIconStatus(int channelIdx, bool checked, bool enabled);
    void onResult(MembraneMonitorConsumer::Result_t result);
    void onOpenOnSaturation(bool flag);
    void onRangeSet();
    void onDurationSet();

protected slots:
    void onLimitToRoi(bool) override {}
    void onSaveToLabbook() override {}
    void onLinearFit() override {}
    void onBoltzmannSigmoidFit() override {}
    void onGaussianFit() override {}

private:
    int channelCount_ = 0;
    QCheckBox *saturationBox_ = nullptr;
    QDoubleSpinBox *minCurrentBox_ = nullptr;
    QDoubleSpinBox *maxCurrentBox_ = nullptr;
    QDoubleSpinBox *minDurationBox_ = nullptr;
    QGridLayout *channelGrid_ = nullptr;
    QPixmap powerOnIcon_, monitoringIcon_, switchedOffIcon_;
    std::vector<QLabel *> stateLabels_;
    std::vector<bool> channelOn_;
    QPointer<MembraneMonitorConsumer> consumer_;
};

#endif
