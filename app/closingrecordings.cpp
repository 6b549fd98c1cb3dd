#include "app/closingrecordings.h"

#include "acquisition/datawriterconsumer.h"
#include "acquisition/labbook.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

// Every instance not yet deleted (GUI thread).
std::vector<ClosingRecordings *> &instances() {
    static std::vector<ClosingRecordings *> all;
    return all;
}

// How often a labbook that still writes is looked at again.
constexpr int labbookLookMs = 20;

// Handles the GUI thread's events (the recordings' notes for the labbooks,
// their ends, the deletions) until no instance is left or `deadline` passes.
bool handleEventsUntilNoneLeft(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (instances().empty()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        QThread::msleep(5);
    }
}

} // namespace

void ClosingRecordings::adopt(const QList<DataWriterConsumer *> &writers, Labbook *labbook) {
    new ClosingRecordings(writers, labbook);
}

int ClosingRecordings::count() {
    return static_cast<int>(instances().size());
}

bool ClosingRecordings::finishAll(std::chrono::milliseconds limit) {
    if (handleEventsUntilNoneLeft(std::chrono::steady_clock::now() + limit)) {
        return true;
    }
    // A disk that takes too long: what the recordings have not stored yet is
    // told as not stored, and their files are closed.
    const std::vector<ClosingRecordings *> left = instances();
    for (ClosingRecordings *closing : left) {
        closing->storeNothingMore();
    }
    if (handleEventsUntilNoneLeft(std::chrono::steady_clock::now() + limit)) {
        return true;
    }
    // Deleting a writer whose thread runs would end the program at once:
    // they are left to the process's exit.
    qWarning().noquote() << QStringLiteral("%1 recordings did not close their files in time").arg(count());
    return false;
}

ClosingRecordings::ClosingRecordings(const QList<DataWriterConsumer *> &writers, Labbook *labbook)
    : writers_(writers), labbook_(labbook) {
    instances().push_back(this);
    for (DataWriterConsumer *writer : writers_) {
        // Each recording that ends is looked at once it has been told.
        connect(
            writer, &DataWriterConsumer::recording, this,
            [this](bool on) {
                if (!on) {
                    check();
                }
            },
            Qt::QueuedConnection);
    }
    // Those that ended meanwhile.
    QTimer::singleShot(0, this, [this] { check(); });
}

ClosingRecordings::~ClosingRecordings() {
    instances().erase(std::remove(instances().begin(), instances().end(), this), instances().end());
    // The recordings have ended: the writers only wait for their threads to
    // leave; the labbook's lines are written.
    qDeleteAll(writers_);
    delete labbook_;
}

void ClosingRecordings::check() {
    if (going_) {
        return;
    }
    for (DataWriterConsumer *writer : writers_) {
        if (writer->closing()) {
            return; // its end will come
        }
    }
    if (labbook_ != nullptr && !labbook_->filesWritten()) {
        // Its lines wait on the disk: its deletion would wait with them.
        QTimer::singleShot(labbookLookMs, this, [this] { check(); });
        return;
    }
    going_ = true;
    deleteLater();
}

void ClosingRecordings::storeNothingMore() {
    for (DataWriterConsumer *writer : writers_) {
        writer->storeNothingMore();
    }
}
