#ifndef VX4_ACQUISITION_LABBOOKFILEWRITER_H
#define VX4_ACQUISITION_LABBOOKFILEWRITER_H

#include <QIODevice>
#include <QString>
#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Writes the labbook's lines to its files (the session's labbook and each
// running recording's own, by key) in a thread of its own, so that the thread that
// hands them over never waits on the disk. Lines are UTF-8, each ended by a
// line feed and flushed, in the order they were handed over. A file that
// cannot be opened drops its lines until it is opened again.
class LabbookFileWriter {
public:
    // Which file: the session's labbook, or a recording's by its key.
    using File_t = quint64;
    static constexpr File_t Session = 0;

    LabbookFileWriter();
    // Writes everything handed over, closes the files and ends the thread.
    ~LabbookFileWriter();
    LabbookFileWriter(const LabbookFileWriter &) = delete;
    LabbookFileWriter &operator=(const LabbookFileWriter &) = delete;

    // Closes the file's current file, if any, and opens `path` with `mode`.
    void open(File_t file, const QString &path, QIODevice::OpenMode mode);
    void append(File_t file, const QString &line);
    void close(File_t file);
    // Returns once everything handed over is written.
    void waitUntilWritten();
    // Everything handed over is written (does not wait).
    bool written();

    // For tests: called in the writing thread before every line it writes.
    static void setWriteHook(std::function<void()> hook);

private:
    enum Action_t { Open, Append, Close };
    struct Job_t {
        Action_t action;
        File_t file;
        QString text; // the path or the line
        QIODevice::OpenMode mode;
    };

    void post(Job_t job);
    void run();

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job_t> jobs;
    bool busy = false;
    bool stopping = false;
    std::thread thread;
};

#endif
