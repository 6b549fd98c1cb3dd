#ifndef VX4_CONTROLS_PROTOCOLDOCKWIDGET_H
#define VX4_CONTROLS_PROTOCOLDOCKWIDGET_H

#include "devicelib/measurement.h"

#include <QDockWidget>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class FastPulsesCustomProtocolWidget;
class QComboBox;
class QDialog;
class QLabel;
class QPushButton;
class QScrollArea;
class QWidget;
class ProtocolImageButton;
class RecordSettingsDialog;
class SteppedSpinBox;
class TimerDisplay;

// A file name chosen by the user in a dialog (empty when cancelled).
using FileChooser_t = std::function<QString(QWidget *parent, const QString &caption, const QString &folder)>;

// The modal boxes and file dialogs of the protocol dock, replaceable so that
// tests can answer them.
struct ProtocolDockPrompts_t {
    // A warning box titled "Vexa4" with one Ok button.
    std::function<void(const QString &text)> warn;
    // The device library's message for a refused request.
    std::function<void(int code)> showError;
    FileChooser_t saveFileName;
    FileChooser_t openFileName;
    // Runs a dialog modally; QDialog::Accepted or Rejected.
    std::function<int(QDialog *dialog)> exec;
};

// The "Voltage stimulus" dock: the user picks one of the device's voltage
// protocols, edits its parameters (every edit is checked by the device at
// once, a refusal is explained in the message label), applies or stops it,
// records, drives the holding voltage and keeps parameter sets in files.
//
// Every parameter of the five pools (voltages, times, slopes, frequencies,
// adimensionals) has a row; only the rows of the selected protocol are shown.
// Each protocol remembers the values it was last shown with. The message label
// shows the outcome of the latest check of any kind, the voltage offsets' too;
// while it shows a refusal no protocol is applied.
//
// The dock owns the recording properties dialog that the recording writers
// name their files with. GUI thread only; every connection inside is direct.
class ProtocolDockWidget : public QDockWidget {
    Q_OBJECT

public:
    enum Pool_t { Voltages, Times, Slopes, Frequencies, Adimensionals, PoolsNum };

    ProtocolDockWidget();
    // Writes the shown protocol to the last-session file.
    ~ProtocolDockWidget() override;

    // Process-wide; the real boxes and dialogs when never set.
    static void setPrompts(ProtocolDockPrompts_t prompts);
    static const ProtocolDockPrompts_t &prompts();

    RecordSettingsDialog *getRecordSettingsDialog() const { return recordSettingsDialog_; }
    // It shows a recording running (onRecording(true)): the Record button's
    // recording icon and the record timer counting.
    bool showsRecording() const;
    bool areParametersValid() const { return !checkMessageShown_; }
    // Shows (not valid) or hides the message label.
    void setCheckMessage(bool valid, QString message);
    void setRecordPathLabel(QString path, QString file);

    // Protocol parameter files. Only regular files of at most 1 MiB are
    // read; the reason another was refused is kept for the message.
    bool writeProtocolFile(QString path);
    bool readProtocolFile(QString path);
    // Reads "lastSessionParams.txt"; a file there that is refused (a FIFO,
    // a device, too large) is reported, a missing or foreign one is not.
    void loadLastSessionParameters();
    void saveProtocolParameters();
    void loadProtocolParameters();
    static QString lastSessionPath();

    void requestRecording(bool start);

    // For the tests and the analyses that look at the dock.
    int currentProtocolIdx() const { return currentProtocolIdx_; }
    int protocolsNum() const { return static_cast<int>(protocolNames_.size()); }
    QComboBox *protocolCombo() const { return protocolCombo_; }
    SteppedSpinBox *parameterBox(Pool_t pool, int position) const;
    QWidget *parameterRow(Pool_t pool, int position) const;
    QLabel *messageLabel() const { return messageLabel_; }
    bool isEstimationRunning() const { return estimationRunning_; }
    // The fast-pulses editor (null on devices without fast pulses) and
    // whether its "Fast pulses" entry is selected.
    FastPulsesCustomProtocolWidget *fastPulsesEditor() const { return fastPulsesEditor_; }
    bool isFastPulsesMode() const { return fastPulsesMode_; }
    // The holding voltage the device holds since the last protocol the dock
    // applied or stopped; none before the first.
    std::optional<vx4cl::Measurement_t> holdingVoltage() const { return holdingVoltage_; }

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void recordRequest(bool start);
    // Comes just before recordRequest(true) when the recording starts with
    // the device's reset and purge (the record settings ask for it): the
    // protocol then begins with the recording's first row. The session has
    // them made once no recording still storing needs the rows they drop.
    void recordStartResetWanted();
    // The holding voltage in force changed: a protocol with another holding
    // voltage was applied, or the protocol was stopped (0 V).
    void holdingVoltageChanged(vx4cl::Measurement_t voltage);

public slots:
    void onStimulusRangeChanged(vx4cl::RangedMeasurement_t range);
    void onNewRecordFile(QString fileName);
    void onRecording(bool flag);
    void onStartProtocolByShortCut(int protocolIdx);
    void onRecordProtocolByShortCut(int protocolIdx);
    void onApplyVhold(vx4cl::Measurement_t value, bool applyFlag = true);
    void onIncreaseVhold();
    void onDecreaseVhold();
    void onInvertVhold();
    void onREstimationRequest(bool flag);
    void onCEstimationRequest(bool flag);
    // Selects the shown protocol in the library again and stages and checks
    // every shown value, without applying (another panel used the library's
    // selection meanwhile). Does nothing while an estimation runs.
    void onRestageShownProtocol();
    void onProtocolChanged(int index);

private slots:
    void onApplyProtocol(bool apply);
    void onRestoreDefaultProtocolParameters();

private:
    struct PoolData_t {
        std::vector<std::string> names;
        std::vector<vx4cl::RangedMeasurement_t> ranges;
        std::vector<vx4cl::Measurement_t> defaults;
        // Per protocol: the pool positions it uses, in file order.
        std::vector<std::vector<uint16_t>> lists;
        // Per protocol: one value per entry of its list.
        std::vector<std::vector<double>> saved;
        std::vector<QWidget *> rows;
        std::vector<SteppedSpinBox *> boxes;
    };

    void buildGrid(QWidget *content);
    void buildPictureDialog();
    void buildRows(QWidget *parameters);
    void addRow(Pool_t pool, size_t position, QWidget *parameters);
    QWidget *holdingVoltageControls(SteppedSpinBox *box);
    void setLockState(bool locked);
    // Runs the device's check of one box and shows its outcome.
    void checkParameter(Pool_t pool, size_t position);
    // Box `position` takes `value` and is checked even when it kept its value.
    void putValue(Pool_t pool, size_t position, double value);
    void checkSelectedProtocol(int index);
    void estimationRequest(bool flag, int code, uint16_t protocolIdx);
    // The number of parameter lines a file of `protocol` holds, -1 when the
    // dock cannot take it.
    int fileParameterCount(bool readable, int protocol) const;
    // The save or load dialog: starts in the stored folder, stores the chosen
    // file's folder, `use`s the file and warns with `failure` when it fails.
    void runFileDialog(const FileChooser_t &choose, const QString &caption,
                       const std::function<bool(const QString &)> &use, const QString &failure);
    SteppedSpinBox *vholdBox() const;
    // The parameters while a catalogue protocol is selected, the fast-pulses
    // editor while "Fast pulses" is.
    void showFastPulsesEditor(bool show);
    // Starts the editor's waveforms as the fast-pulses protocol; false, with
    // the reason shown and nothing started, when the waveforms are invalid or
    // the device refuses.
    bool applyFastPulsesProtocol();
    // Notes the holding voltage the device now holds; tells it when it changed.
    void setHoldingVoltageInForce(const vx4cl::Measurement_t &voltage);

    std::array<PoolData_t, PoolsNum> pools_;
    std::vector<std::string> protocolNames_;
    std::vector<std::string> protocolImages_;
    int currentProtocolIdx_ = 0;
    uint16_t rEstimationIdx_ = 0;
    uint16_t cEstimationIdx_ = 0;
    int rEstimationCode_ = 0;
    int cEstimationCode_ = 0;
    bool checkMessageShown_ = false;
    bool fastPulsesMode_ = false;
    bool estimationRunning_ = false;
    QString recordFolderPath_;
    // Why the last file read was refused unread; empty when it was read or
    // did not exist.
    QString fileRefusal_;

    RecordSettingsDialog *recordSettingsDialog_ = nullptr;
    TimerDisplay *timerDisplay_ = nullptr;
    QDialog *pictureDialog_ = nullptr;
    QLabel *pictureLabel_ = nullptr;
    ProtocolImageButton *pictureButton_ = nullptr;
    QComboBox *protocolCombo_ = nullptr;
    QLabel *messageLabel_ = nullptr;
    QWidget *parametersWidget_ = nullptr;
    // Owned through the dock's layout.
    FastPulsesCustomProtocolWidget *fastPulsesEditor_ = nullptr;
    // The editor's own scrolled area, shown with it.
    QScrollArea *fastPulsesArea_ = nullptr;
    QPushButton *recordButton_ = nullptr;
    QPushButton *recordPathButton_ = nullptr;
    QPushButton *lockButton_ = nullptr;
    bool vholdLocked_ = true;
    std::optional<vx4cl::Measurement_t> holdingVoltage_;
};

#endif
