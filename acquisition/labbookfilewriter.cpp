/*
 * Queues open, append and close jobs from the callers and carries them out in order on one thread.
 * One mutex guards the queue and both flags; one condition variable wakes the thread for work and
 * the waiters for completion.
 */
#include "acquisition/labbookfilewriter.h"

#include <QFile>

#include <map>
#include <memory>
#include <utility>

namespace {

std::mutex hookMutex;
std::function<void()> writeHook;

void callWriteHook() {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(hookMutex);
        // Calls a copy outside the lock, so a slow hook doesn't block setWriteHook and may even
        // call it.
        hook = writeHook;
    }
    if (hook) {
        hook();
    }
}

} // namespace

// The thread is the last member declared, so the mutex, queue and flags exist before run() uses
// them.
LabbookFileWriter::LabbookFileWriter() : thread([this] { run(); }) {}

LabbookFileWriter::~LabbookFileWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    // run() leaves its loop only once the queue is empty, so joining waits for the remaining jobs.
    thread.join();
}

void LabbookFileWriter::setWriteHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(hookMutex);
    writeHook = std::move(hook);
}

void LabbookFileWriter::open(File_t file, const QString &path, QIODevice::OpenMode mode) {
    post({Open, file, path, mode});
}

void LabbookFileWriter::append(File_t file, const QString &line) {
    post({Append, file, line, QIODevice::NotOpen});
}

void LabbookFileWriter::close(File_t file) {
    post({Close, file, QString(), QIODevice::NotOpen});
}

void LabbookFileWriter::post(Job_t job) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        jobs.push_back(std::move(job));
    }
    changed.notify_all();
}

void LabbookFileWriter::waitUntilWritten() {
    std::unique_lock<std::mutex> lock(mutex);
    // An empty queue isn't enough: the last job leaves it before its line is written, and busy
    // covers that gap.
    changed.wait(lock, [this] { return jobs.empty() && !busy; });
}

bool LabbookFileWriter::written() {
    std::lock_guard<std::mutex> lock(mutex);
    return jobs.empty() && !busy;
}

void LabbookFileWriter::run() {
    // The files belong to this thread alone.
    std::map<File_t, std::unique_ptr<QFile>> files;
    for (;;) {
        Job_t job;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return !jobs.empty() || stopping; });
            if (jobs.empty()) {
                break; // stopping, and everything is written
            }
            job = std::move(jobs.front());
            jobs.pop_front();
            // Set under the same lock as the pop, so no waiter sees an empty queue with the job
            // unmarked.
            busy = true;
        }
        // An unknown key gets a null entry here, which makes Append drop the line.
        std::unique_ptr<QFile> &file = files[job.file];
        switch (job.action) {
        case Open:
            file = std::make_unique<QFile>(job.text);
            if (!file->open(job.mode)) {
                file.reset();
            }
            break;
        case Append:
            if (file) {
                callWriteHook();
                file->write((job.text + QLatin1Char('\n')).toUtf8());
                file->flush();
            }
            break;
        case Close:
            files.erase(job.file);
            break;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            busy = false;
        }
        changed.notify_all();
    }
}
