#ifndef VX4_ACQUISITION_SETTINGSFANOUT_H
#define VX4_ACQUISITION_SETTINGSFANOUT_H

#include "devicelib/measurement.h"

#include <QObject>

class DeviceDataConsumer;

// The one place from which the sampling rate and the ranges of the connected
// device reach their receivers: every consumer, the panels of the analyses,
// the plot tab, the recording properties and the acquisition information are
// connected to these signals when they are created, and whoever sets a rate
// or a range (the initial values at connect, later the controls) emits them
// here. GUI thread only: the signals are emitted in the GUI thread.
class SettingsFanOut : public QObject {
    Q_OBJECT

public:
    explicit SettingsFanOut(QObject *parent = nullptr);

    // Connects the consumer's rate and range slots to the signals. The
    // connections are direct: the slots run in the GUI thread, inside the
    // emit, where a consumer takes them into its pending settings (before its
    // thread starts, so that nothing arrives after it). A consumer receives
    // the real rate as both of its rates. The connections end with the
    // consumer.
    void connectConsumer(DeviceDataConsumer *consumer);

signals:
    // The real sampling rate of the selected rate and its nominal value.
    void samplingRateChanged(vx4cl::Measurement_t real, vx4cl::Measurement_t nominal);
    void voltageRangeChanged(vx4cl::RangedMeasurement_t range);
    void currentRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx);
    void gpRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx);
};

#endif
