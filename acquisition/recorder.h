#ifndef VX4_ACQUISITION_RECORDER_H
#define VX4_ACQUISITION_RECORDER_H

#include <QList>

class DataWriterConsumer;
class SampleRing;

// A connection's recordings as its session sees them. Holds the writers
// (one per format, raw first) and whether the next Record wants the
// device's reset. GUI thread.
class Recorder {
public:
    Recorder() = default;
    Recorder(QList<DataWriterConsumer *> writers, SampleRing &ring);

    // The next Record asks for the device's reset and purge.
    void wantReset() { resetWanted = true; }
    // record and stop return at once; endNow is the disconnect's. Each acts
    // on every writer, as DataWriterConsumer's slots describe.
    void record();
    void stop();
    void endNow();

    // True when any writer's is.
    bool isRecording() const;
    bool isStoring() const;

private:
    QList<DataWriterConsumer *> writers;
    SampleRing *ring = nullptr;
    bool resetWanted = false;
};

#endif
