/*
 * Connects the recording writer to ABF files. A holding voltage received by the slot is kept until
 * a recording opens its first file; later changes reach only the next recording.
 */
#ifndef VX4_ACQUISITION_ABFDATAWRITERCONSUMER_H
#define VX4_ACQUISITION_ABFDATAWRITERCONSUMER_H

#include "acquisition/abfformat.h"
#include "acquisition/datawriterconsumer.h"
#include "platform/abf/abf.h"

#include <cstdint>
#include <memory>

// The ABF recording writer; keeps the protocol's holding voltage for the
// files.
class AbfDataWriterConsumer : public DataWriterConsumer {
    Q_OBJECT

public:
    explicit AbfDataWriterConsumer(QObject *owner, SampleRing &ring = SampleRing::instance());
    ~AbfDataWriterConsumer() override;

    // 2147483647 / 2 = 1073741823 rows, as each row stores two samples.
    static constexpr int64_t maxFileRows = AbfFormat::maxFileRows;
    static constexpr const char *invalidTagText = AbfFormat::invalidTagText;

public slots:
    void onHoldingVoltageChanged(vx4cl::Measurement_t voltage);

protected:
    std::unique_ptr<RecordingFormat> makeFormat(RecordingFormat::Files_t files) override;
    // Called for each recorded channel whenever files open; the result must be unopened.
    virtual std::unique_ptr<ABF> createFile();

private:
    // settingsMutex.
    bool holdingVoltageKnown = false;
    vx4cl::Measurement_t receivedHoldingVoltage;
};

#endif
