/*
 * Binds the shared recording writer to the raw format: format number 0, extension .dat, no channel
 * part in names.
 */
#include "acquisition/datdatawriterconsumer.h"

#include "acquisition/rawformat.h"

#include <utility>

DatDataWriterConsumer::DatDataWriterConsumer(QObject *owner, SampleRing &ring)
    : DataWriterConsumer(owner, ring, 0, QStringLiteral(".dat"), QString()) {}

DatDataWriterConsumer::~DatDataWriterConsumer() {
    // Stops the recordings while virtual calls still reach this class; in the base destructor they
    // no longer would.
    DataWriterConsumer::onStopConsuming();
}

std::unique_ptr<RecordingFormat> DatDataWriterConsumer::makeFormat(RecordingFormat::Files_t files) {
    return std::make_unique<RawFormat>(std::move(files));
}
