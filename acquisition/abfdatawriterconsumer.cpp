/*
 * Supplies the ABF side of a recording: makeFormat builds an AbfFormat whose callbacks come back
 * here for new file objects and the latest holding voltage.
 */
#include "acquisition/abfdatawriterconsumer.h"

#include <mutex>
#include <utility>

AbfDataWriterConsumer::AbfDataWriterConsumer(QObject *owner, SampleRing &ring)
    : DataWriterConsumer(owner, ring, 1, QStringLiteral(".abf"), QStringLiteral("_CH%1")) {
    maxRowsPerFile = maxFileRows;
}

AbfDataWriterConsumer::~AbfDataWriterConsumer() {
    // Stops here, not only in the base destructor: the format's callbacks use this object's
    // createFile and holding voltage, which are gone by then.
    DataWriterConsumer::onStopConsuming();
}

std::unique_ptr<ABF> AbfDataWriterConsumer::createFile() {
    return std::make_unique<ABF>();
}

void AbfDataWriterConsumer::onHoldingVoltageChanged(vx4cl::Measurement_t voltage) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    receivedHoldingVoltage = std::move(voltage);
    holdingVoltageKnown = true;
}

std::unique_ptr<RecordingFormat> AbfDataWriterConsumer::makeFormat(RecordingFormat::Files_t files) {
    return std::make_unique<AbfFormat>(
        std::move(files), [this] { return createFile(); },
        [this](vx4cl::Measurement_t &voltage) {
            // Value and flag are copied under one lock, so they always match.
            std::lock_guard<std::mutex> lock(settingsMutex);
            voltage = receivedHoldingVoltage;
            return holdingVoltageKnown;
        });
}
