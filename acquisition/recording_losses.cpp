// The losses a recording tells: its share of each, marked at its row in its
// files, and the wait for the judgment of its last rows.
#include "acquisition/recording.h"

#include "acquisition/datahook.h"
#include "acquisition/datawriterconsumer.h"

#include <QDebug>

#include <algorithm>

void Recording::watchLoss(const DataLoss_t &loss) {
    if (lossWatch.add(loss.position, loss.rows, loss.cause)) {
        // The disk is blamed only where the writer's own losses make it.
        const char *text = LossRateWatch::textOf(lossWatch.blame());
        DataWriterConsumer *to = &writer;
        QMetaObject::invokeMethod(
            to, [to, text] { to->warnUser(QString::fromLatin1(text != nullptr ? text : heavyLossText)); },
            Qt::QueuedConnection);
    }
}

int64_t Recording::fileRowOf(uint64_t position) const {
    // Counted from the current file's end in the rows the files hold there;
    // within the file, and never past its share.
    const int64_t rowValues = std::max<int64_t>(1, totalChannels);
    const int64_t rows = valuesWritten / rowValues;
    constexpr uint64_t far = uint64_t(1) << 62;
    if (position <= storedEnd) {
        return std::max<int64_t>(0, rows - int64_t(std::min(account.rowsHeldBetween(position, storedEnd), far)));
    }
    return std::min<int64_t>(rows + int64_t(std::min(account.rowsHeldBetween(storedEnd, position), far)),
                             fileLimit / rowValues);
}

void Recording::tellLoss(const DataLoss_t &loss, int64_t fileRow) {
    {
        std::lock_guard<std::mutex> lock(fileMutex);
        markLoss(fileRow, loss);
    }
    if (loss.cause == DataLoss_t::ReaderLapped) {
        qWarning().noquote() << QStringLiteral("Recording: %1 rows were lost: the writer fell a full ring behind")
                                    .arg(static_cast<qlonglong>(loss.rows));
        emit writer.dataLost(loss);
        emit writer.recordingDataLost(number_, loss);
    } else {
        emit writer.recordingLoss(loss);
        emit writer.recordingLossOf(number_, loss);
    }
    watchLoss(loss);
}

void Recording::tellDecided() {
    std::vector<DataLoss_t> waiting;
    waiting.swap(undecided);
    tellShares(waiting, nullptr);
}

void Recording::tellShares(const std::vector<DataLoss_t> &losses, const Read_t *read) {
    if (losses.empty()) {
        return;
    }
    // Every loss of a read is weighed by one mark, so that the parts of one
    // stall share one count.
    uint64_t markRow = 0;
    DeviceRowMarks::Clock::time_point markAt{};
    bool marked = false;
    {
        std::lock_guard<std::mutex> lock(detachMutex);
        marked = !detached && ring.deviceRowMarks().latestMark(markRow, markAt);
    }
    if (marked) {
        // A mark is noted once its count is taken, maybe well after the
        // moment it names: by now its rows had all arrived.
        account.arrivedBy(markRow, DeviceRowMarks::deviceNow());
        for (const DataLoss_t &taken : losses) {
            account.weighStood(taken, markRow, markAt);
        }
    }
    for (const DataLoss_t &taken : losses) {
        DataLoss_t loss = taken;
        const RecordingAccount::Verdict_t verdict = account.share(loss);
        if (verdict == RecordingAccount::Undecided) {
            undecided.push_back(taken);
        }
        if (verdict == RecordingAccount::Own) {
            tellLoss(loss, fileRowOfLoss(loss.position, read));
            if (betweenLosses) {
                betweenLosses();
            }
        }
    }
}

int64_t Recording::fileRowOfLoss(uint64_t position, const Read_t *read) {
    std::lock_guard<std::mutex> lock(fileMutex);
    if (read == nullptr) {
        return fileRowOf(position);
    }
    // A loss beyond the file's share is marked at its end; one placed at an
    // earlier row (a shortfall found after the rows that followed it) is
    // counted back in the file's rows, at the earliest to its start.
    const int64_t rowValues = std::max<int64_t>(1, totalChannels);
    const int64_t offset =
        position > read->start
            ? std::min<int64_t>(int64_t(position - read->start), read->values / rowValues)
            : -int64_t(std::min<uint64_t>(account.rowsHeldBetween(position, read->start), uint64_t(1) << 62));
    return std::min(std::max<int64_t>(0, valuesWritten / rowValues + offset), fileLimit / rowValues);
}

void Recording::reportLosses(const Read_t &read) {
    // Before the reset the recording asked for, no row is its own.
    if (read.losses.empty() || !stage().has(RecordingStage::Step_t::StartKnown)) {
        return;
    }
    // Read after the click: a loss may lie past the Stop's row.
    tellTheAccountOfTheStop();
    resolveClickRow(false);
    // The laps first: a loss before one of them is counted back past the
    // rows it skipped.
    for (const DataLoss_t &taken : read.losses) {
        account.noteLap(taken);
    }
    tellShares(read.losses, &read);
}

void Recording::tellLastLosses(bool wait) {
    const uint64_t end = storedEnd;
    std::vector<DataLoss_t> losses;
    {
        std::lock_guard<std::mutex> lock(detachMutex);
        if (detached) {
            // Taken at the detach; a disconnect ends the wait.
            losses.swap(lossesAtDetach);
        } else if (dataHook != nullptr) {
            if (wait) {
                // The gap detector tells a shortfall only after its window
                // and settling, so a loss among the last rows comes after
                // they were stored. When the stream stood at the Stop, a loss
                // just after the last row may be the recording's too.
                const uint64_t judgedTo = end + (account.mayHaveStood() ? 1 : 0);
                ring.judgedRows().waitFor(judgedTo, JudgedRows::Clock::now() + DataWriterConsumer::lastLossesLimit,
                                          [this] {
                                              return stage().has(RecordingStage::Step_t::EndsNow) ||
                                                     stage().has(RecordingStage::Step_t::StoresNothing);
                                          });
            }
            losses = dataHook->takeLosses(account.mayHaveStood());
        }
    }
    for (const DataLoss_t &taken : losses) {
        account.noteLap(taken);
    }
    // A loss at or after the files' end is told by the closing line, or
    // (where the stream stood at the Stop) at the last row.
    account.lastRowsTo(end);
    tellDecided();
    tellShares(losses, nullptr);
}
