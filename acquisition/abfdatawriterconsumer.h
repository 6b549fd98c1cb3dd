#ifndef VX4_ACQUISITION_ABFDATAWRITERCONSUMER_H
#define VX4_ACQUISITION_ABFDATAWRITERCONSUMER_H

#include "acquisition/abfformat.h"
#include "acquisition/datawriterconsumer.h"
#include "platform/abf/abf.h"

#include <cstdint>
#include <memory>

// The ABF recording writer: its recordings' files are AbfFormat's (one ABF
// file per selected channel, tags, sweeps). It keeps the holding voltage
// the protocol applies, which a recording's files take at its first file.
class AbfDataWriterConsumer : public DataWriterConsumer {
    Q_OBJECT

public:
    explicit AbfDataWriterConsumer(QObject *owner, SampleRing &ring = SampleRing::instance());
    ~AbfDataWriterConsumer() override;

    static constexpr int64_t maxFileRows = AbfFormat::maxFileRows;
    static constexpr const char *invalidTagText = AbfFormat::invalidTagText;

public slots:
    // The holding voltage the protocol applies; a recording's files give the
    // one in force at its start as the DAC holding level.
    void onHoldingVoltageChanged(vx4cl::Measurement_t voltage);

protected:
    std::unique_ptr<RecordingFormat> makeFormat(RecordingFormat::Files_t files) override;
    // A new, unopened file object for each channel file.
    virtual std::unique_ptr<ABF> createFile();

private:
    // settingsMutex: the holding voltage received (valid once set).
    bool holdingVoltageKnown = false;
    vx4cl::Measurement_t receivedHoldingVoltage;
};

#endif
