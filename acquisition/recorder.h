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
    // Recordings still storing end at the click as at Stop; the plan's
    // format's writer starts a new one. Returns at once.
    void record();
    // Returns at once.
    void stop();
    // A disconnect: every recording ends where it stands and lets go of the
    // ring and the record plan.
    void endNow();

    // A recording runs that no stop has ended.
    bool isRecording() const;
    // Stopped ones too, until their files are closed.
    bool isStoring() const;

private:
    QList<DataWriterConsumer *> writers;
    SampleRing *ring = nullptr;
    bool resetWanted = false;
};

#endif
