#ifndef VX4_CONTROLS_PAVIOWASHERCONTROL_H
#define VX4_CONTROLS_PAVIOWASHERCONTROL_H

#include <QDockWidget>
#include <QList>

#include <cstdint>
#include <vector>

class QPushButton;
class QSpinBox;
class QTimer;

// The "Stir bar rotation" dock of the washer: four preset speeds that follow
// the device every 500 ms until the user edits one (then the refresh stops
// for good), and one button per preset that sends the four boxes as the
// preset speeds and starts one rotation at that preset. Edited speeds are
// sent once more when the dock goes. GUI thread only.
class PavioWasherControl : public QDockWidget {
    Q_OBJECT

public:
    static constexpr int presetsNum = 4;

    explicit PavioWasherControl(QWidget *parent = nullptr);
    ~PavioWasherControl() override;

    // Sends the four boxes as the device's preset speeds.
    void sendPresetSpeeds();
    // Takes the preset speeds the device reports; only the speeds it returned
    // move their boxes.
    void refreshPresetSpeeds();

    bool presetsEdited() const { return presetsEdited_; }
    bool isRefreshing() const;
    // For the tests.
    QSpinBox *presetBox(int preset) const { return presetBoxes_.value(preset); }
    QPushButton *rotationButton(int preset) const { return rotationButtons_.value(preset); }

private:
    bool presetsEdited_ = false;
    QList<QSpinBox *> presetBoxes_;
    QList<QPushButton *> rotationButtons_;
    QTimer *refreshTimer_ = nullptr;
    std::vector<int8_t> speeds_;
};

#endif
