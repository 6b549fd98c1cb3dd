#ifndef VX4_ACQUISITION_SETTINGSFANOUT_H
#define VX4_ACQUISITION_SETTINGSFANOUT_H

#include "devicelib/measurement.h"

#include <QObject>

class DeviceDataConsumer;

// The one place from which the device's rate and ranges reach every
// receiver (consumers, analysis panels, plot tab, recording properties,
// acquisition information), each connected when created; whoever sets a
// rate or a range emits it here. GUI thread only.
class SettingsFanOut : public QObject {
    Q_OBJECT

public:
    explicit SettingsFanOut(QObject *parent = nullptr);

    // Connects the consumer's rate and range slots directly: they run inside
    // the emit, into its pending settings, so nothing arrives after its thread
    // starts. A consumer receives the real rate as both of its rates.
    void connectConsumer(DeviceDataConsumer *consumer);

signals:
    // The real sampling rate of the selected rate and its nominal value.
    void samplingRateChanged(vx4cl::Measurement_t real, vx4cl::Measurement_t nominal);
    void voltageRangeChanged(vx4cl::RangedMeasurement_t range);
    void currentRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx);
    void gpRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx);
};

#endif
