#ifndef VX4_APP_CLOSINGRECORDINGS_H
#define VX4_APP_CLOSINGRECORDINGS_H

#include <QList>
#include <QObject>

#include <chrono>

class DataWriterConsumer;
class Labbook;

// The recordings a disconnect left closing. The disconnect ends them without
// waiting for the disk (DataWriterConsumer::endRecordingsNow): their writers
// store what they took from the ring and close their files on their own
// threads, and the connection's labbook, taken out of the window, takes
// their last notes (the rows not stored, a partial last sweep, a failed
// write) into each recording's labbook file and the session's. This object
// outlives the connection; it deletes the writers, the labbook and itself
// once every recording has ended and the labbook has written its lines.
// GUI thread.
class ClosingRecordings : public QObject {
    Q_OBJECT

public:
    // Takes `writers`, whose recordings endRecordingsNow ended, and
    // `labbook`, which follows their recordings (may be null).
    static void adopt(const QList<DataWriterConsumer *> &writers, Labbook *labbook);
    // How many disconnects' recordings still close.
    static int count();
    // The program's end: handles the GUI thread's events until every
    // closing recording has ended and its notes are written, for at most
    // `limit`; the recordings still storing then store nothing more and
    // have another `limit` to close their files. True when none is left.
    static bool finishAll(std::chrono::milliseconds limit);

    ~ClosingRecordings() override;
    ClosingRecordings(const ClosingRecordings &) = delete;
    ClosingRecordings &operator=(const ClosingRecordings &) = delete;

private:
    ClosingRecordings(const QList<DataWriterConsumer *> &writers, Labbook *labbook);
    // Goes once every recording has ended and the labbook's lines are
    // written; until then looks again as each recording ends (and, while
    // the labbook writes, a little later).
    void check();
    // The recordings that still store are told to store nothing more.
    void storeNothingMore();

    QList<DataWriterConsumer *> writers_;
    Labbook *labbook_ = nullptr;
    bool going_ = false;
};

#endif
