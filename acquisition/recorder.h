#ifndef VX4_ACQUISITION_RECORDER_H
#define VX4_ACQUISITION_RECORDER_H

#include <QList>

class DataWriterConsumer;
class SampleRing;

// What a connection's session asks of its recordings: record, stop, end
// every recording now, and what is recording. It holds the connection's
// writers (one per format, the raw one first; each runs the recordings of
// its format) and the want of the device's reset for the next Record.
// GUI thread.
class Recorder {
public:
    Recorder() = default;
    Recorder(QList<DataWriterConsumer *> writers, SampleRing &ring);

    // The next Record asks for the device's reset and purge.
    void wantReset() { resetWanted = true; }
    // Record: every recording still storing ends at the click, as at Stop,
    // and the writer of the record plan's format starts a new one (with the
    // reset when it is wanted). Returns at once.
    void record();
    // The user's Stop of every recording; returns at once.
    void stop();
    // A disconnect: every recording ends where it stands, without waiting
    // for the disk, and no longer uses the ring or the record plan, which go
    // with the connection.
    void endNow();

    // A recording runs that no stop has ended.
    bool isRecording() const;
    // A recording still stores or closes its files, a stopped one too.
    bool isStoring() const;

private:
    QList<DataWriterConsumer *> writers;
    SampleRing *ring = nullptr;
    bool resetWanted = false;
};

#endif
