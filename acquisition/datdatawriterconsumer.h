/*
 * Declares a recording writer that leaves everything to its base class except which format object
 * a recording gets.
 */
#ifndef VX4_ACQUISITION_DATDATAWRITERCONSUMER_H
#define VX4_ACQUISITION_DATDATAWRITERCONSUMER_H

#include "acquisition/datawriterconsumer.h"

#include <memory>

// The raw recording writer.
class DatDataWriterConsumer : public DataWriterConsumer {
    Q_OBJECT

public:
    explicit DatDataWriterConsumer(QObject *owner, SampleRing &ring = SampleRing::instance());
    ~DatDataWriterConsumer() override;

protected:
    std::unique_ptr<RecordingFormat> makeFormat(RecordingFormat::Files_t files) override;
};

#endif
