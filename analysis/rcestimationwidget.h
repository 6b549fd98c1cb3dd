#ifndef VX4_ANALYSIS_RCESTIMATIONWIDGET_H
#define VX4_ANALYSIS_RCESTIMATIONWIDGET_H

#include "analysis/analysiswidget.h"
#include "analysis/rcestimationconsumer.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QFrame;
class QLabel;
class QSettings;
class SteppedSpinBox;

// The panel of the resistance and capacitance estimations: which of the two
// run, overrides of the parameters of the device's two estimation protocols,
// and one resistance and one capacitance per current channel in a table that
// exports as CSV and copies to the labbook. With both estimations checked
// they alternate, one one-shot estimate each, until the user stops.
//
// The protocol dock plays the protocols: the panel asks for them with
// resistanceEstimationRequest and capacitanceEstimationRequest. The panel
// selects the estimation protocol in the library before it checks or stages
// its overrides; after a check while idle it emits protocolReleased so that
// the dock stages its own protocol and values again (the session does the
// same after the dock has stopped an estimation).
class RCEstimationWidget : public AnalysisWidget {
    Q_OBJECT

public:
    enum Pool_t { Voltages, Times, Slopes, Frequencies, Adimensionals, PoolsNum };

    struct Pool_s {
        std::vector<std::string> names;
        std::vector<vx4cl::RangedMeasurement_t> ranges;
        std::vector<vx4cl::Measurement_t> defaults;
        // Per protocol, the pool positions it uses.
        std::vector<std::vector<uint16_t>> lists;
    };
    // The device's protocol catalogue as the panel needs it; a protocol index
    // of -1 means the device has no such estimation protocol.
    struct Catalogue_t {
        Pool_s pools[PoolsNum];
        int resistanceProtocol = -1;
        int capacitanceProtocol = -1;
    };
    // The library's side: select a protocol, check one value against the
    // selected protocol (0 when valid, else a message), stage one value.
    struct ProtocolAccess_t {
        std::function<void(uint16_t protocol)> select;
        std::function<int(Pool_t pool, uint32_t position, vx4cl::Measurement_t value, std::string &message)> check;
        std::function<void(Pool_t pool, uint32_t position, vx4cl::Measurement_t value)> stage;
    };
    static Catalogue_t deviceCatalogue();
    static ProtocolAccess_t deviceAccess();

    RCEstimationWidget(int currentChannelIdx, const ChannelCounts_t &counts, QWidget *parent = nullptr);
    // Saves the overrides.
    ~RCEstimationWidget() override;

    // Builds the check boxes, the override rows of both estimation protocols
    // (never the holding voltage) and the table, then loads the overrides.
    void initialize(int currentChannels, const Catalogue_t &catalogue = deviceCatalogue(),
                    ProtocolAccess_t access = deviceAccess());
    void connectConsumers(RcEstimationConsumer *resistance, RcEstimationConsumer *capacitance);

    QString analysisKey() const override { return QStringLiteral("rcEstimation"); }
    QString exportText() override;
    // Stores the overrides in `settings` where they differ from what it
    // holds (the destructor stores them too, and then writes nothing when
    // they were stored here already).
    void saveSettings(QSettings &settings) const;

    // For the tests.
    QCheckBox *resistanceBox() const { return resistanceBox_; }
    QCheckBox *capacitanceBox() const { return capacitanceBox_; }
    QFrame *resistanceOverrides() const { return resistanceOverrides_; }
    QFrame *capacitanceOverrides() const { return capacitanceOverrides_; }
    QLabel *messageLabel() const { return messageLabel_; }
    SteppedSpinBox *parameterBox(Pool_t pool, int position) const;
    QAction *startAction() const { return startAction_; }
    QAction *labbookAction() const { return labbookAction_; }
    QAction *exportAction() const { return exportAction_; }
    QToolButton *startButton() const { return startButton_; }
    QToolButton *stopButton() const { return stopButton_; }
    QToolButton *resetButton() const { return resetButton_; }
    class CopyableTable *resultsTable() const {
        return table_;
    }

    static QString settingsKey(const std::string &name);
    // What a table cell and the export show for an estimate from clipped
    // current.
    static constexpr const char *saturatedText = "saturated";

signals:
    void resistanceEstimationRequest();
    void capacitanceEstimationRequest();
    void protocolReleased();

public slots:
    void onResult(REstimationConsumer::Result_t result);
    void onResult(CEstimationConsumer::Result_t result);

protected slots:
    void onLimitToRoi(bool) override {}
    void onSaveToLabbook() override;
    void onLinearFit() override {}
    void onBoltzmannSigmoidFit() override {}
    void onGaussianFit() override {}

private:
    void onApplyParameters();
    void checkParameter(Pool_t pool, size_t position);
    void setLocked(bool locked);
    void startSequence();
    void resetSequence();
    // Fills column `column` from `values` ("saturated" where `saturated`
    // says so).
    void takeResult(const std::vector<double> &values, const std::vector<bool> &saturated,
                    std::vector<vx4cl::Measurement_t> &stored, std::vector<bool> &storedSaturated, int column);
    void loadSettings();
    void saveSettings();
    bool isRunning() const;

    QCheckBox *resistanceBox_ = nullptr;
    QCheckBox *capacitanceBox_ = nullptr;
    QFrame *resistanceOverrides_ = nullptr;
    QFrame *capacitanceOverrides_ = nullptr;
    QLabel *messageLabel_ = nullptr;
    class CopyableTable *table_ = nullptr;

    Catalogue_t catalogue_;
    ProtocolAccess_t access_;
    // Per pool: one spin box per parameter, and which estimation protocols
    // use it (resistance, capacitance).
    std::vector<SteppedSpinBox *> boxes_[PoolsNum];
    std::vector<bool> inResistance_[PoolsNum];
    std::vector<bool> inCapacitance_[PoolsNum];
    bool checkFailed_ = false;
    // The device has the estimation's protocol.
    bool hasResistance_ = true;
    bool hasCapacitance_ = true;
    bool built_ = false;
    int channels_ = 1;
    std::vector<vx4cl::Measurement_t> resistances_;
    std::vector<vx4cl::Measurement_t> capacitances_;
    // Per channel: the last estimate came from clipped current.
    std::vector<bool> resistancesSaturated_;
    std::vector<bool> capacitancesSaturated_;
    RcEstimationConsumer *resistanceConsumer_ = nullptr;
    RcEstimationConsumer *capacitanceConsumer_ = nullptr;
};

#endif
