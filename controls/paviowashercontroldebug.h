#ifndef VX4_CONTROLS_PAVIOWASHERCONTROLDEBUG_H
#define VX4_CONTROLS_PAVIOWASHERCONTROLDEBUG_H

#include "devicelib/measurement.h"

#include <QDialog>
#include <QDockWidget>
#include <QList>
#include <QString>

class LcdDisplay;
class QLabel;
class QRadioButton;
class QSpinBox;
class QTimer;

// The washer's preset-speed editor dialog ("Preset speeds editor"): four
// boxes in the washer's speed range, "Cancel" and "Ok".
class PavioWasherPresetSpeedsDlg : public QDialog {
    Q_OBJECT

public:
    explicit PavioWasherPresetSpeedsDlg(vx4cl::RangedMeasurement_t range, QWidget *parent = nullptr);

    void setSpeed(int preset, int speed);
    int speed(int preset) const;
    QSpinBox *speedBox(int preset) const { return boxes_.value(preset); }

private:
    QList<QSpinBox *> boxes_;
};

// The washer's debug dock ("Stir bar rotation"): the error state and the
// four preset speeds the device reports (every 500 ms), and buttons for each
// washer command. Nothing in the program opens it. GUI thread only.
class PavioWasherControlDebug : public QDockWidget {
    Q_OBJECT

public:
    explicit PavioWasherControlDebug(QWidget *parent = nullptr);
    ~PavioWasherControlDebug() override;

    // The text of a washer error code.
    static QString errorText(int error);

    // Reads the status and the preset speeds; only the speeds the library
    // returned move their displays.
    void refreshStatus();
    // Runs the dialog on the shown speeds and sends its speeds when accepted.
    void editPresetSpeeds();

    // For the tests.
    QLabel *statusLabel() const { return statusLabel_; }
    LcdDisplay *speedDisplay(int preset) const { return displays_.value(preset); }
    QRadioButton *presetChoice(int preset) const { return choices_.value(preset); }
    PavioWasherPresetSpeedsDlg *dialog() const { return dialog_; }

private:
    QLabel *statusLabel_ = nullptr;
    QList<LcdDisplay *> displays_;
    QList<QRadioButton *> choices_;
    PavioWasherPresetSpeedsDlg *dialog_ = nullptr;
    QTimer *refreshTimer_ = nullptr;
};

#endif
