/*
 * Passes record, stop and disconnect calls on to every writer in list order; a wanted reset is put
 * to the ring before the writers start and dropped once all have been called.
 */
#include "acquisition/recorder.h"

#include "acquisition/datawriterconsumer.h"
#include "acquisition/samplering.h"

#include <utility>

Recorder::Recorder(QList<DataWriterConsumer *> writers, SampleRing &ring) : writers(std::move(writers)), ring(&ring) {}

void Recorder::record() {
    stop();
    if (resetWanted && ring != nullptr) {
        ring->recordStartResets().want();
    }
    // One wantReset serves one Record, even with no ring to ask.
    resetWanted = false;
    for (DataWriterConsumer *writer : writers) {
        writer->onStartConsuming();
    }
    if (ring != nullptr) {
        ring->recordStartResets().dropWant();
    }
}

void Recorder::stop() {
    for (DataWriterConsumer *writer : writers) {
        writer->onStopRecording();
    }
}

void Recorder::endNow() {
    DataWriterConsumer::endRecordingsNow(writers);
    // The plans are cleared only after the call ending all the recordings has returned.
    for (DataWriterConsumer *writer : writers) {
        writer->setRecordPlan(nullptr);
    }
}

bool Recorder::isRecording() const {
    bool runs = false;
    for (DataWriterConsumer *writer : writers) {
        // With the call left of the ||, each writer is asked even after one said yes.
        runs = writer->isRecording() || runs;
    }
    return runs;
}

bool Recorder::isStoring() const {
    bool stores = false;
    for (DataWriterConsumer *writer : writers) {
        stores = writer->isStoring() || stores;
    }
    return stores;
}
