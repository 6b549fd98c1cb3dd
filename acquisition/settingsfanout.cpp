/*
 * Wires a consumer's slots to the rate and range signals, all as direct connections, so each slot
 * runs in the emitting thread before the emit returns.
 */
#include "acquisition/settingsfanout.h"

#include "acquisition/devicedataconsumer.h"

SettingsFanOut::SettingsFanOut(QObject *parent) : QObject(parent) {}

void SettingsFanOut::connectConsumer(DeviceDataConsumer *consumer) {
    // Passing the consumer as context makes Qt drop the connection when it is destroyed, so the
    // captured pointer is not used afterwards.
    connect(
        this, &SettingsFanOut::samplingRateChanged, consumer,
        [consumer](vx4cl::Measurement_t real, vx4cl::Measurement_t /*nominal*/) {
            consumer->onSamplingRateChanged(real, real);
        },
        Qt::DirectConnection);
    connect(this, &SettingsFanOut::voltageRangeChanged, consumer, &DeviceDataConsumer::onVoltageRangeChanged,
            Qt::DirectConnection);
    connect(this, &SettingsFanOut::currentRangeChanged, consumer, &DeviceDataConsumer::onCurrentRangeChanged,
            Qt::DirectConnection);
    connect(this, &SettingsFanOut::gpRangeChanged, consumer, &DeviceDataConsumer::onGpRangeChanged,
            Qt::DirectConnection);
}
