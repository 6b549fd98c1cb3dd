#ifndef VX4_ANALYSIS_VOLTAGEAUTOMATICCONTROLLERWIDGET_H
#define VX4_ANALYSIS_VOLTAGEAUTOMATICCONTROLLERWIDGET_H

#include "analysis/analysiswidget.h"
#include "analysis/voltageautomaticcontrollerconsumer.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;
class QTemporaryFile;
class QTimer;

// The voltage automatic controller's panel, one for the whole device: the
// watched channel (or all), a high and a low row (threshold current, how
// long the current must stay beyond it, the voltage to apply then) and
// whether, and after how long, the previous setting is restored.
//
// A report applies the row's voltage. With per-channel voltage offsets as
// that channel's constant offset, the channel taken out of the voltage
// stimulus, with one restore timer per channel; otherwise as the holding
// voltage of the first protocol, started at once, with one restore timer.
// While a timer runs, reports it covers are ignored. The protocol to restore
// is kept in a private temporary file, removed after the restore or with the
// panel; a protocol that cannot be saved changes nothing, and one that cannot
// be read back is not re-applied: both are reported.
//
// The panel reaches the protocol dock, the offsets dock and the plot tab
// through Actions_t, which the connected session fills in.
class VoltageAutomaticControllerWidget : public AnalysisWidget {
    Q_OBJECT

public:
    struct Actions_t {
        // The protocol dock: write or read its selected protocol's parameter
        // file, set the holding voltage without applying, select protocol n
        // (-1: the current selection) and apply it.
        std::function<bool(const QString &path)> writeProtocolFile;
        std::function<bool(const QString &path)> readProtocolFile;
        std::function<void(vx4cl::Measurement_t value)> setHoldingVoltage;
        std::function<void(int protocolIdx)> startProtocol;
        // The offsets dock; both empty when the connection has none.
        std::function<vx4cl::Measurement_t(int channel)> constantOffset;
        std::function<bool(int channel, vx4cl::Measurement_t value)> applyConstantOffset;
        // The plot tab: include or exclude a channel in the voltage stimulus.
        std::function<void(int channel, bool on)> selectStimulusChannel;
    };

    // A whole-device panel: currentChannelIdx is the number of current
    // channels.
    VoltageAutomaticControllerWidget(int currentChannelIdx, const ChannelCounts_t &counts, QWidget *parent = nullptr);
    ~VoltageAutomaticControllerWidget() override;

    // Builds the controls: thresholds in the unit of `currentRange` (the
    // device's default current range), voltages in mV within
    // `voltageRange` (its default voltage range).
    void initialize(int channelCount, const vx4cl::RangedMeasurement_t &currentRange,
                    const vx4cl::RangedMeasurement_t &voltageRange);
    // What a report acts on, and the restore timers it needs (one per
    // channel when the actions include the offsets).
    void setActions(Actions_t actions);
    // The base's connections, results (queued), the settings (direct), then
    // everything the panel shows.
    void connectConsumer(AnalysisConsumer *consumer) override;

    QString analysisKey() const override { return QStringLiteral("voltageAutomaticController"); }
    QString exportText() override { return QString(); }

    // How a failed save or restore is reported (ErrorManager by default).
    void setRestoreErrorReporter(std::function<void(const QString &)> reporter) {
        restoreErrorReporter_ = std::move(reporter);
    }
    // The file the protocol to restore is kept in; empty when none is.
    QString savedProtocolPath() const;

    // For the tests.
    QSpinBox *channelBox() const { return channelBox_; }
    QCheckBox *highBox() const { return highBox_; }
    QCheckBox *lowBox() const { return lowBox_; }
    QDoubleSpinBox *highCurrentBox() const { return highCurrentBox_; }
    QDoubleSpinBox *lowCurrentBox() const { return lowCurrentBox_; }
    QLabel *highUnitLabel() const { return highUnitLabel_; }
    QDoubleSpinBox *highDurationBox() const { return highDurationBox_; }
    QDoubleSpinBox *lowDurationBox() const { return lowDurationBox_; }
    QDoubleSpinBox *highVoltageBox() const { return highVoltageBox_; }
    QDoubleSpinBox *lowVoltageBox() const { return lowVoltageBox_; }
    QCheckBox *restoreBox() const { return restoreBox_; }
    QDoubleSpinBox *restoreTimeBox() const { return restoreTimeBox_; }
    const std::vector<QTimer *> &restoreTimers() const { return restoreTimers_; }

signals:
    void channelChanged(int channelIdx);
    void highActiveChanged(bool on);
    void lowActiveChanged(bool on);
    void highCurrentChanged(vx4cl::Measurement_t current);
    void highDurationChanged(vx4cl::Measurement_t time);
    void lowCurrentChanged(vx4cl::Measurement_t current);
    void lowDurationChanged(vx4cl::Measurement_t time);
    void resetTimeChanged(vx4cl::Measurement_t time);

public slots:
    void onCurrentRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) override;
    void onResult(VoltageAutomaticControllerConsumer::Result_t result);

protected slots:
    void onLimitToRoi(bool) override {}
    void onSaveToLabbook() override {}
    void onLinearFit() override {}
    void onBoltzmannSigmoidFit() override {}
    void onGaussianFit() override {}

private:
    bool hasOffsets() const { return bool(actions_.applyConstantOffset) && bool(actions_.constantOffset); }
    vx4cl::Measurement_t thresholdOf(double value) const;
    int restoreMilliseconds() const;
    void emitEverything();
    void resultWithOffsets(int channel, bool rowOn, const vx4cl::Measurement_t &voltage);
    void resultWithProtocol(bool rowOn, const vx4cl::Measurement_t &voltage);
    void restoreChannel(int channel);
    void restoreProtocol();
    void reportRestoreError(const QString &message);

    int channelCount_ = 0;
    QSpinBox *channelBox_ = nullptr;
    QCheckBox *highBox_ = nullptr;
    QCheckBox *lowBox_ = nullptr;
    QDoubleSpinBox *highCurrentBox_ = nullptr;
    QDoubleSpinBox *lowCurrentBox_ = nullptr;
    QLabel *highUnitLabel_ = nullptr;
    QLabel *lowUnitLabel_ = nullptr;
    QDoubleSpinBox *highDurationBox_ = nullptr;
    QDoubleSpinBox *lowDurationBox_ = nullptr;
    QDoubleSpinBox *highVoltageBox_ = nullptr;
    QDoubleSpinBox *lowVoltageBox_ = nullptr;
    QCheckBox *restoreBox_ = nullptr;
    QDoubleSpinBox *restoreTimeBox_ = nullptr;

    Actions_t actions_;
    std::vector<QTimer *> restoreTimers_;
    std::vector<vx4cl::Measurement_t> savedOffsets_;
    std::unique_ptr<QTemporaryFile> savedProtocol_;
    std::function<void(const QString &)> restoreErrorReporter_;
};

#endif
