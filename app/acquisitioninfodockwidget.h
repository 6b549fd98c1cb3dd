#ifndef VX4_APP_ACQUISITIONINFODOCKWIDGET_H
#define VX4_APP_ACQUISITIONINFODOCKWIDGET_H

#include "acquisition/dataloss.h"
#include "devicelib/measurement.h"

#include <QDockWidget>

class ActivationButton;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QSettings;
class QTimer;
class QToolButton;

// The "Acquisition info" dock of a connected device. Left to right: a
// saturation lamp, lit until 500 ms after the last saturation report; the
// lost-data lamp, lit from the first loss of data until the user clicks it
// (its tool tip counts the losses and gives the latest); the
// "Digital filtering" group, which drives the device's raw-data filter (on or
// off, low or high pass, cut-off in kHz); the band that the sampling rate and
// the filter leave; the sample rate measured on the stream; and, on devices
// that measure temperatures, their first temperature, refreshed every second.
//
// Construction switches the device's raw-data filter off and restores the
// cut-off and filter type of the last session ("Parameters/Filters/..."); the
// destructor stores them. The creator names the dock ("acquisitionInfoDw")
// and connects the producer's bitRateComputed and frontEndSaturation and the
// controls' samplingRateChanged to the public slots, then calls
// onSamplingRateChanged once with the current rates. GUI thread only.
class AcquisitionInfoDockWidget : public QDockWidget {
    Q_OBJECT

public:
    AcquisitionInfoDockWidget();
    ~AcquisitionInfoDockWidget() override;

public slots:
    // The real sampling rate of the selected rate and that rate times the
    // oversampling ratio. Sets the cut-off limits (a hundredth to a quarter
    // of samplingRate) and the band shown.
    void onSamplingRateChanged(vx4cl::Measurement_t baseSamplingRate, vx4cl::Measurement_t samplingRate);
    // Samples per second and channel measured by the producer.
    void onBitRateComputed(double kbps);
    // The front end reported saturation: lights the lamp for 500 ms more.
    void onSaturation();
    // Rows were lost: lights the lost-data lamp until acknowledged.
    void onDataLost(DataLoss_t loss);
    // Stores the filter's cut-off and type in `settings` where they differ
    // from what it holds (the destructor stores them too, and then writes
    // nothing when they were stored here already).
    void saveSettings(QSettings &settings) const;

private slots:
    void onExitSaturation();
    // The user clicked the lost-data lamp.
    void onAcknowledgeDataLoss();
    void onLoadSettings();
    void onSaveSettings();

private:
    void buildLayout();
    void onFilterSwitchClicked(bool on);
    void onFilterTypeChanged(int index);
    void onCutoffEdited();
    vx4cl::Measurement_t cutoff() const;
    // The filter type index ("Low pass" 0, "High pass" 1).
    bool lowPass() const;
    void updateBandwidthLabel();
    void updateTemperature();
    void showLamp(const char *image);

    QLabel *saturationLamp_ = nullptr;
    QTimer *saturationTimer_ = nullptr;
    QToolButton *lostDataLamp_ = nullptr;
    int unacknowledgedLosses_ = 0;
    ActivationButton *filterSwitch_ = nullptr;
    QComboBox *filterType_ = nullptr;
    QDoubleSpinBox *cutoffSpinBox_ = nullptr;
    QLabel *bandwidthLabel_ = nullptr;
    QLabel *rateLabel_ = nullptr;
    // Only on devices that measure temperatures.
    QLabel *temperatureLabel_ = nullptr;
    QTimer *temperatureTimer_ = nullptr;

    // Always in kHz: the spin box, its label and the stored value are in kHz.
    vx4cl::RangedMeasurement_t cutoffRange_;
    vx4cl::Measurement_t baseSamplingRate_;
    vx4cl::Measurement_t samplingRate_;
    vx4cl::Measurement_t lowEdge_;
    vx4cl::Measurement_t highEdge_;
    vx4cl::Measurement_t measuredRate_;

    // The cut-off restored from the settings. The spin box clamps it to the
    // limits in force, which are known only with the first sampling rate, so
    // it is applied again then (and stored as is if that never happens).
    double restoredCutoff_ = 0.0;
    bool restoredCutoffPending_ = false;
};

#endif
