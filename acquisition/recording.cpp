// A recording's life on its own thread: its start at the click, its stops,
// its detach at a disconnect, its range changes, and the thread's steps.
#include "acquisition/recording.h"

#include "acquisition/datahook.h"
#include "acquisition/datawriterconsumer.h"
#include "acquisition/recordingheader.h"
#include "devicelib/vx4commlib.h"

#include <QDebug>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>

namespace {

// Rounds half away from zero; negative and non-finite counts give 0.
int64_t wholeCount(double samples) {
    if (!(samples > 0.0)) {
        return 0;
    }
    if (samples >= 9.0e18) {
        return std::numeric_limits<int64_t>::max() / 4096;
    }
    return std::llround(samples);
}

// Only a received range has a step: every device range has one.
void takeOver(vx4cl::RangedMeasurement_t &inUse, const vx4cl::RangedMeasurement_t &received) {
    if (received.step > 0.0) {
        inUse = received;
    }
}

bool sameRange(const vx4cl::RangedMeasurement_t &a, const vx4cl::RangedMeasurement_t &b) {
    return a.min == b.min && a.max == b.max && a.step == b.step && a.prefix == b.prefix && a.unit == b.unit;
}

std::atomic<quint64> lastRecordingNumber{0};

} // namespace

Recording::Recording(DataWriterConsumer &writer, bool watched)
    : DeviceDataConsumer(writer.owner, writer.ring), writer(writer), recordPlan(writer.recordPlan),
      stopLimit(writer.stopLimit), maxRowsPerFile(writer.maxRowsPerFile), watched(watched),
      betweenReads(watched ? writer.betweenReads : std::function<void()>()),
      betweenLosses(watched ? writer.betweenLosses : std::function<void()>()),
      recordingEnd(std::make_shared<RecordingEnd>()) {
    // The reads stop waiting at the user's Stop too: the thread then watches
    // for the device's row and the time left.
    readStopFlag = &readsReturn;
    activeFlagsInUse = writer.activeFlags;

    // All set before its thread starts: from then on tags may come.
    settings = recordPlan->getDataSize();
    const int64_t rowValues = totalChannels;
    if (settings.episodic) {
        sweepSamples = wholeCount(settings.sweepSamples);
        sweepValues = sweepSamples * rowValues;
    }
    // In sweeps files end only at sweep ends: lengths round up to sweeps.
    const int64_t sweepRows = settings.episodic ? sweepSamples : 0;
    auto wholeSweeps = [sweepRows](int64_t rows) {
        return sweepRows > 0 && rows % sweepRows != 0 ? (rows / sweepRows + 1) * sweepRows : rows;
    };
    valuesRemaining = settings.unlimited ? -1 : wholeSweeps(wholeCount(settings.recordSamples)) * rowValues;
    const int64_t chunkRows = settings.chunked ? wholeSweeps(wholeCount(settings.chunkSamples)) : 0;
    chunkValues = chunkRows > 0 ? chunkRows * rowValues : -1;
    format = writer.makeFormat(formatFiles());
    {
        // The ranges received by now are the first file's.
        std::lock_guard<std::mutex> writerLock(writer.settingsMutex);
        std::lock_guard<std::mutex> lock(settingsMutex);
        pendingSamplingRate = writer.pendingSamplingRate;
        pendingVoltageRange = writer.pendingVoltageRange;
        pendingCurrentRanges = writer.pendingCurrentRanges;
        pendingGpRanges = writer.pendingGpRanges;
        samplingRate = pendingSamplingRate;
        takeOver(voltageRange, pendingVoltageRange);
        for (std::size_t c = 0; c < currentRanges.size(); ++c) {
            takeOver(currentRanges[c], pendingCurrentRanges[c]);
        }
        for (std::size_t g = 0; g < gpRanges.size(); ++g) {
            takeOver(gpRanges[g], pendingGpRanges[g]);
        }
        notingRangeChanges = true;
    }
    // Named now, from the settings the user sees; the thread makes the files.
    number_ = ++lastRecordingNumber;
    recordPlan->nameFiles(naming, false, firstPath, firstDisplayName, writer.channelPart, writer.dataExtension);
    headerPath = naming.folder + naming.fileName + writer.headerExtension;
    headerBytes = recordingHeaderText(activeFlagsInUse, currentChannels).toUtf8();
    headerPending = true;
    // Its rows: those written from now on, or those after its reset.
    recordMoment = DeviceRowMarks::deviceNow();
    recordQuestion = ring.deviceRowMarks().ask(recordMoment);
    startRequest = ring.recordStartResets().take(&startWaitedFor, &startWaits);
    // Entered after its own request: a later recording's reset waits for
    // its end, its own does not.
    recordingEnd = ring.recordStartResets().enter();
    if (startRequest == 0) {
        stage().reach(RecordingStage::Step_t::StartKnown);
    }
    dataHook = createDataHook();
    firstRecordedRow = dataHook->readEnd();
    account.start(firstRecordedRow, samplingRate, recordMoment, recordingEnd);
    account.runsAt(realSamplingRate());
    storedEnd = firstRecordedRow;
    settledPosition = ring.rowsWritten();
    stopPosition = settledPosition;
    lossWatch.start(samplingRate);
}

Recording::~Recording() = default;

void Recording::onStartConsuming() {
    startConsumerThread();
}

void Recording::onStopConsuming() {
    if (!hasLeftRing()) {
        askToEndWhereItStands();
    }
    stopOwnRecording();
}

bool Recording::recordsOn() {
    using Step = RecordingStage::Step_t;
    const RecordingStage &at = stage();
    return storing() && !at.has(Step::Stopped) && !at.has(Step::EndsNow) && !at.has(Step::ReachedEnd) &&
           !at.has(Step::Failed) && !at.has(Step::StoredAll);
}

void Recording::onSamplingRateChanged(vx4cl::Measurement_t, vx4cl::Measurement_t rate) {
    rate.convertValue(vx4cl::noPrefixIndex);
    std::lock_guard<std::mutex> lock(settingsMutex);
    pendingSamplingRate = rate.value;
}

void Recording::onVoltageRangeChanged(vx4cl::RangedMeasurement_t range) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    noteRangeChange(0, pendingVoltageRange, range);
    pendingVoltageRange = std::move(range);
}

void Recording::onCurrentRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    if (channelIdx >= 0 && channelIdx < currentChannelsNum) {
        const auto c = static_cast<std::size_t>(channelIdx);
        noteRangeChange(voltageChannels + static_cast<uint32_t>(c), pendingCurrentRanges[c], range);
        pendingCurrentRanges[c] = std::move(range);
    }
}

void Recording::onGpRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    if (channelIdx >= 0 && channelIdx < gpChannelsNum) {
        const auto g = static_cast<std::size_t>(channelIdx);
        noteRangeChange(voltageChannels + currentChannels + static_cast<uint32_t>(g), pendingGpRanges[g], range);
        pendingGpRanges[g] = std::move(range);
    }
}

void Recording::markTagTime() {
    // A format without tags never waits for the files' lock.
    if (format == nullptr || !format->keepsTags()) {
        return;
    }
    std::lock_guard<std::mutex> lock(fileMutex);
    format->markTag(!stage().has(RecordingStage::Step_t::StoredAll));
}

void Recording::saveTagString(const QString &tagString) {
    if (format == nullptr || !format->keepsTags()) {
        return;
    }
    std::lock_guard<std::mutex> lock(fileMutex);
    format->saveTag(!stage().has(RecordingStage::Step_t::StoredAll), tagString);
}

// What the steps of one recording's thread share.
struct Recording::Pass_t {
    QString failure;
    bool anyRows = false;
    uint64_t readStart = 0;
    Read_t read;
    // Set once its stores are over.
    bool byDisconnect = false;
    bool disconnectCame = false;
    bool streamStopped = false;
    bool cutShort = false;
};

void Recording::fail(Pass_t &pass, const char *text) {
    // The first failure is the one told.
    if (!stage().has(RecordingStage::Step_t::Failed)) {
        pass.failure = QString::fromLatin1(text);
        stage().reach(RecordingStage::Step_t::Failed);
    }
}

void Recording::askToEndWhereItStands() {
    // Only the first stop sets the end (a new start may come while this one
    // still closes).
    if (!isStopRequested()) {
        stopPosition = ring.rowsWritten();
    }
    readsReturn = true;
    stage().reach(RecordingStage::Step_t::EndsNow);
}

bool Recording::stopStoring() {
    askToEndWhereItStands();
    ring.judgedRows().wake();
    if (stopConsumerThreadWithin(DataWriterConsumer::stopGrace)) {
        return true;
    }
    stage().reach(RecordingStage::Step_t::StoresNothing);
    return false;
}

void Recording::stopOwnRecording() {
    if (hasLeftRing()) {
        stopConsumerThread(); // detached: the thread ends by itself
    } else if (!stopStoring()) {
        stopConsumerThread(); // ends at its next write
    }
    delete dataHook;
    dataHook = nullptr;
    std::lock_guard<std::mutex> lock(settingsMutex);
    notingRangeChanges = false;
}

void Recording::askToEndNow() {
    if (!storing()) {
        return;
    }
    if (!isStopRequested()) {
        stopPosition = ring.rowsWritten();
    }
    // The device's row now, set before the thread may see the stop: the
    // ring's rows or, if more, the last mark's row plus, while the stream
    // runs, the rows made at its rate since (a producer held back by a busy
    // machine marks nothing). A lost connection makes no more rows. A user
    // Stop's row takes precedence.
    const DeviceRowMarks::Clock::time_point now = DeviceRowMarks::deviceNow();
    uint64_t row = ring.rowsWritten();
    uint64_t markRow = 0;
    DeviceRowMarks::Clock::time_point markAt{};
    bool lost = false;
    if (ring.deviceRowMarks().latestMark(markRow, markAt, &lost)) {
        const bool running = !ring.isStopped() && !lost;
        row = std::max(row, running ? RecordingAccount::rowsMadeSince(markRow, markAt, now, samplingRate) : markRow);
    }
    disconnectMoment = now;
    // A recording whose reset has not come never begins, as at a Stop.
    if (!stage().has(RecordingStage::Step_t::Stopped)) {
        ring.recordStartResets().withdraw(startRequest, *recordingEnd);
    }
    if (lost) {
        stage().reach(RecordingStage::Step_t::ConnectionLost);
    }
    disconnectRow.store(row, std::memory_order_relaxed);
    stage().reach(RecordingStage::Step_t::Disconnected);
    readsReturn = true;
    stage().reach(RecordingStage::Step_t::EndsNow);
    requestStop();
    // Wake a read waiting for rows and the wait for the last rows' judgement.
    ring.wakeReaders();
    ring.judgedRows().wake();
}

void Recording::detach() {
    {
        // The thread is not reading now (a read it had begun, which the stop
        // no longer lets wait, has ended): it may be on the disk.
        std::lock_guard<std::mutex> lock(detachMutex);
        if (!detached) {
            // Take for the thread the rows it has not read (unless it made
            // its last read) and the losses the cursor read past.
            if (dataHook != nullptr && !lastRowsTaken) {
                spareRead.values = readSpareValues();
                spareRead.losses = dataHook->takeLosses();
                spareRead.start = dataHook->lastReadStart();
                spareTaken = true;
            }
            if (dataHook != nullptr) {
                rowsAtDetach = dataHook->readEnd();
                lossesAtDetach = dataHook->takeLosses();
                delete dataHook;
                dataHook = nullptr;
            } else {
                rowsAtDetach = ring.rowsWritten();
            }
            if (stage().has(RecordingStage::Step_t::Stopped)) {
                stopAnswerAtDetach = ring.deviceRowMarks().answer(stopQuestion, stopRowAtDetach);
            }
            detached = true;
        }
    }
    leaveRing();
}

bool Recording::takeRead(Read_t &read, bool last) {
    std::lock_guard<std::mutex> lock(detachMutex);
    read.values = 0;
    read.losses.clear();
    lastRowsTaken = lastRowsTaken || last;
    if (detached) {
        if (!spareTaken) {
            return false;
        }
        spareTaken = false;
        useSpareValues();
        read.values = spareRead.values;
        read.start = spareRead.start;
        read.losses.swap(spareRead.losses);
        return true;
    }
    if (dataHook == nullptr) {
        return false;
    }
    read.values = readValues();
    read.losses = dataHook->takeLosses();
    read.start = dataHook->lastReadStart();
    return true;
}

bool Recording::streamEnded() {
    std::lock_guard<std::mutex> lock(detachMutex);
    return detached || ring.isStopped();
}

uint64_t Recording::ringRows() {
    std::lock_guard<std::mutex> lock(detachMutex);
    return detached ? rowsAtDetach : ring.rowsWritten();
}

void Recording::detachFromRing() {
    std::lock_guard<std::mutex> lock(detachMutex);
    if (!detached) {
        delete dataHook;
        dataHook = nullptr;
        detached = true;
    }
    lastRowsTaken = true;
}

void Recording::userStop() {
    if (!storing()) {
        stopOwnRecording(); // ended by itself, or never started
        return;
    }
    if (stage().has(RecordingStage::Step_t::Stopped)) {
        return; // the first Stop tells where the recording ends
    }
    // A recording whose reset has not come never begins, and a later reset
    // does not wait for it. Withdrawn before the Stop's moment is taken, so
    // that a reset made first came before it.
    ring.recordStartResets().withdraw(startRequest, *recordingEnd);
    // The device's row now: the producer's next look tells it.
    stopMoment = DeviceRowMarks::deviceNow();
    stopQuestion = ring.deviceRowMarks().ask(stopMoment);
    const uint64_t rowsAtStop = ring.rowsWritten();
    stopPosition = rowsAtStop;
    // A reset a later recording asks for waits for this one's end: in sweeps
    // at most a sweep past the Stop's row.
    const uint64_t sweepRows = settings.episodic && sweepSamples > 0 ? uint64_t(sweepSamples) : 0;
    recordingEnd->stopped(
        stopQuestion, rowsAtStop, sweepRows,
        std::chrono::nanoseconds(samplingRate > 0.0 ? int64_t(1e9 * double(sweepRows) / samplingRate) : 0));
    readsReturn = true;
    ring.wakeReaders();
}

void Recording::noteRangeChange(uint32_t column, const vx4cl::RangedMeasurement_t &previous,
                                const vx4cl::RangedMeasurement_t &range) {
    // One control may serve all channels and send every range: only a
    // changed one counts.
    if (!notingRangeChanges || range.step <= 0.0 || sameRange(previous, range)) {
        return;
    }
    rangeChanges.push_back({ring.rowsWritten(), column, range});
}

std::vector<Recording::RangeChange_t> Recording::takeRangeChanges(uint64_t end) {
    std::vector<RangeChange_t> due;
    std::lock_guard<std::mutex> lock(settingsMutex);
    while (!rangeChanges.empty() && rangeChanges.front().position < end) {
        due.push_back(std::move(rangeChanges.front()));
        rangeChanges.pop_front();
    }
    return due;
}

bool Recording::isRecordedColumn(uint32_t column) const {
    if (column < voltageChannels) {
        return true; // every file holds the voltage
    }
    const std::size_t flag = column - voltageChannels;
    return flag < activeFlagsInUse.size() && activeFlagsInUse[flag];
}

const vx4cl::RangedMeasurement_t &Recording::rangeInUse(uint32_t column) const {
    if (column < voltageChannels) {
        return voltageRange;
    }
    if (column < voltageChannels + currentChannels) {
        return currentRanges[column - voltageChannels];
    }
    return gpRanges[column - voltageChannels - currentChannels];
}

QString Recording::columnName(uint32_t column) const {
    if (column < voltageChannels) {
        return QStringLiteral("V");
    }
    if (column < voltageChannels + currentChannels) {
        return QStringLiteral("I%1").arg(column - voltageChannels);
    }
    return QStringLiteral("GP%1").arg(column - voltageChannels - currentChannels);
}

void Recording::applyRangeChange(uint32_t column, const vx4cl::RangedMeasurement_t &range) {
    const vx4cl::RangedMeasurement_t previous = column < totalChannels ? rangeInUse(column) : range;
    if (column < voltageChannels) {
        voltageRange = range;
    } else if (column < voltageChannels + currentChannels) {
        currentRanges[column - voltageChannels] = range;
    } else if (column < totalChannels) {
        gpRanges[column - voltageChannels - currentChannels] = range;
    } else {
        return;
    }
    if (!isRecordedColumn(column)) {
        return;
    }
    const QString text = rangeChangeNote(column, range);
    note(text);
    std::lock_guard<std::mutex> lock(fileMutex);
    if (format->switchRange(column, previous, range, text)) {
        splitPending = true;
    }
}

QString Recording::rangeChangeNote(uint32_t column, const vx4cl::RangedMeasurement_t &range) const {
    return QString::fromLatin1(rangeChangedText)
        .arg(columnName(column), QString::fromStdString(range.label(8)).simplified());
}

void Recording::note(const QString &text) {
    emit writer.labbookNote(text);
    emit writer.recordingNote(number_, text);
}

void Recording::run() {
    Pass_t pass;
    openFiles(pass);
    storeToTheEnd(pass);
    settleTheEnd(pass);
    // Only a recording that reached its end waits for its last rows' losses.
    tellLastLosses(stage().has(RecordingStage::Step_t::ReachedEnd) && !stage().has(RecordingStage::Step_t::Failed) &&
                   pass.anyRows);
    closeFiles(pass);
    tellTheEnd(pass);
}

void Recording::openFiles(Pass_t &pass) {
    // The window did not wait for the folder, header and first file.
    const bool folderMade = makeRecordingFolder();
    emit writer.recording(true);
    if (!folderMade) {
        fail(pass, openFailedText);
    } else {
        emit writer.recordingStarted(number_, naming.folder + naming.fileName, firstRecordedRow);
        // Told now, not once it begins.
        if (startWaits) {
            note(QString::fromLatin1(resetWaitsText));
        }
        if (headerPending) {
            headerPending = false;
            if (!writeHeaderFile()) {
                fail(pass, openFailedText);
            }
        }
    }
    if (!stage().has(RecordingStage::Step_t::Failed)) {
        std::lock_guard<std::mutex> lock(fileMutex);
        if (!openFile()) {
            fail(pass, openFailedText);
        } else {
            filesMade = true;
            if (!beginFile()) {
                fail(pass, writeFailedText);
            }
        }
    }
}

void Recording::storeValues(Pass_t &pass, int64_t first, int64_t count) {
    // A read crossing a file's end goes on in further files, each opened
    // when something goes in it; what lies beyond the recording's end is
    // dropped. Writes of at most storeRows rows let a stop that no longer
    // waits for the disk end the recording between two.
    const int64_t rowValues = std::max<int64_t>(1, totalChannels);
    constexpr int64_t storeRows = 2048;
    for (int64_t offset = first; offset < first + count && !stage().has(RecordingStage::Step_t::Failed) &&
                                 !stage().has(RecordingStage::Step_t::ReachedEnd);) {
        if (writesAbandoned()) {
            break;
        }
        const uint64_t at = pass.readStart + uint64_t(offset / rowValues);
        if (account.endKnown() && !stage().has(RecordingStage::Step_t::FilesEndSet) && at >= account.endRow()) {
            endAtStop(at);
        }
        if (valuesWritten >= fileLimit && !moreFiles) {
            stage().reach(RecordingStage::Step_t::ReachedEnd); // the rest lies beyond the recording's end
            break;
        }
        if (stage().has(RecordingStage::Step_t::FilesEndSet) && at >= account.endRow()) {
            // A later recording's reset cut the last sweep short.
            stage().reach(RecordingStage::Step_t::ReachedEnd);
            requestStop();
            break;
        }
        if ((valuesWritten >= fileLimit || splitPending) && !switchFile(pass)) {
            break;
        }
        int64_t take = std::min({first + count - offset, fileLimit - valuesWritten, storeRows * rowValues});
        if (account.endKnown()) {
            take = std::min(take, int64_t(account.endRow() - at) * rowValues);
        }
        if (!writeValues(offset, take)) {
            fail(pass, writeFailedText);
            break;
        }
        valuesWritten += take;
        account.stored(uint64_t(take / rowValues));
        offset += take;
        settledPosition = std::max(settledPosition, pass.readStart + uint64_t(offset / rowValues));
        storedEnd = pass.readStart + uint64_t(offset / rowValues);
        pass.anyRows = pass.anyRows || take > 0;
        format->rowsCommitted(valuesWritten, fileLimit);
        if (valuesWritten >= fileLimit && !moreFiles) {
            stage().reach(RecordingStage::Step_t::ReachedEnd);
            requestStop(); // the recording is complete
            break;
        }
    }
}

void Recording::storeRead(Pass_t &pass, const Read_t &taken) {
    // Each range change is taken into use at its row.
    const int64_t rowValues = std::max<int64_t>(1, totalChannels);
    const int64_t count = taken.values;
    const uint64_t start = taken.start;
    pass.readStart = start;
    // Rows before the read were stored or, skipped by the cursor, reported.
    settledPosition = std::max(settledPosition, start);
    // The producer answers before it publishes its look's rows: rows read
    // before the answer came are before the Stop.
    resolveStopRow(false);
    // Rows before its reset are not its own (the producer answers before it
    // stores a row after the reset).
    const uint64_t readEnd = start + uint64_t(count / rowValues);
    int64_t done = 0;
    if (!stage().has(RecordingStage::Step_t::StartKnown) || firstRecordedRow >= readEnd) {
        done = count;
    } else if (firstRecordedRow > start) {
        done = int64_t(firstRecordedRow - start) * rowValues;
    }
    if (done > 0) {
        settledPosition = std::max(settledPosition, start + uint64_t(done / rowValues));
    }
    for (const RangeChange_t &change : takeRangeChanges(readEnd)) {
        const int64_t at = change.position > start ? int64_t(change.position - start) * rowValues : 0;
        if (at > done) {
            storeValues(pass, done, at - done);
            done = at;
        }
        if (stage().has(RecordingStage::Step_t::Failed) || stage().has(RecordingStage::Step_t::ReachedEnd)) {
            return;
        }
        applyRangeChange(change.column, change.range);
    }
    storeValues(pass, done, count - done);
}

void Recording::storeToTheEnd(Pass_t &pass) {
    Read_t &read = pass.read;
    while (!stage().has(RecordingStage::Step_t::Failed) && !isStopRequested()) {
        resolveClickRow(false);
        resolveStopRow(false);
        tellDecided();
        if (account.endKnown() && !stage().has(RecordingStage::Step_t::FilesEndSet) &&
            settledPosition >= account.endRow()) {
            endAtStop(settledPosition); // every row before the Stop is stored
        }
        if (valuesWritten >= fileLimit && !moreFiles) {
            stage().reach(RecordingStage::Step_t::ReachedEnd);
            break; // a recording with room for nothing, or ended at the Stop
        }
        if (writesAbandoned()) {
            break; // the rows before the Stop did not come in time
        }
        if (betweenReads) {
            betweenReads();
        }
        if (!takeRead(read)) {
            break; // detached by a disconnect, and its rows taken
        }
        resolveStartRow();
        if (stage().has(RecordingStage::Step_t::NeverBegan)) {
            break; // its start came only after its Stop: no row is its own
        }
        reportLosses(read);
        if (read.values == 0) {
            if (stage().has(RecordingStage::Step_t::Stopped) && streamEnded()) {
                break; // the stream has ended: a last sweep stays partial
            }
            // Reads return at once with no producer and after the Stop.
            std::this_thread::sleep_for(
                std::chrono::milliseconds(stage().has(RecordingStage::Step_t::Stopped) ? 5 : 1));
            continue;
        }
        storeRead(pass, read);
        tellDecided();
        if (pass.anyRows && !firstRowPlaced) {
            firstRowPlaced = true;
            placeFirstRow();
            const QString late = recordinglines::lateStart(account, samplingRate);
            if (!late.isEmpty()) {
                note(late);
            }
        }
    }
    // Stopped before its end, it still takes the rows in the ring at the
    // stop (after a disconnect, those copied out for it).
    const bool wantLast =
        !stage().has(RecordingStage::Step_t::Failed) && !stage().has(RecordingStage::Step_t::ReachedEnd) &&
        !stage().has(RecordingStage::Step_t::StoresNothing) && !stage().has(RecordingStage::Step_t::NeverBegan);
    if (wantLast && takeRead(read, true)) {
        resolveStartRow();
        reportLosses(read);
        storeRead(pass, read);
    }
}

void Recording::settleTheEnd(Pass_t &pass) {
    // A disconnect before its reset came: it never began.
    resolveStartRow();
    resolveStopRow(true);
    // A disconnect before any Stop ends it at the device's row then.
    pass.disconnectCame = stage().has(RecordingStage::Step_t::Disconnected);
    pass.byDisconnect = pass.disconnectCame && !account.endKnown();
    pass.streamStopped = streamEnded();
    if (pass.byDisconnect) {
        const uint64_t row = std::max(disconnectRow.load(std::memory_order_relaxed), settledPosition);
        account.stopClicked(disconnectMoment);
        account.stopAt(row, 0, row);
    }
    if (pass.disconnectCame || pass.streamStopped) {
        // No row came after the ring's last.
        account.streamEndedAt(ringRows());
    }
    // A stop that could not wait for the disk: rows arrived by then (after
    // the Stop, those before its row) and not stored are lost.
    uint64_t stoppedAt = stopPosition.load();
    if (account.endKnown()) {
        stoppedAt = std::min(std::max(stoppedAt, ringRows()), account.endRow());
    }
    pass.cutShort = stage().has(RecordingStage::Step_t::StoresNothing) &&
                    !stage().has(RecordingStage::Step_t::Failed) && !stage().has(RecordingStage::Step_t::ReachedEnd) &&
                    stoppedAt > settledPosition;
    if (pass.cutShort) {
        DataLoss_t loss;
        loss.cause = DataLoss_t::RecordingCutShort;
        loss.rows = static_cast<int64_t>(stoppedAt - settledPosition);
        loss.position = stoppedAt;
        // After a Stop or a disconnect the closing line tells them.
        if (!account.endKnown()) {
            {
                std::lock_guard<std::mutex> lock(fileMutex);
                markLoss(valuesWritten / std::max<int64_t>(1, totalChannels), loss);
            }
            emit writer.dataLost(loss);
            emit writer.recordingDataLost(number_, loss);
        }
        watchLoss(loss);
    }
    // A later recording's reset no longer waits for it.
    recordingEnd->done();
}

void Recording::closeFiles(Pass_t &pass) {
    // The cursor goes before the files close (the disk may take a while).
    detachFromRing();
    bool closed = false;
    {
        std::lock_guard<std::mutex> lock(fileMutex);
        switchPending = false;
        closed = closeFile();
    }
    if (!stage().has(RecordingStage::Step_t::Failed) && !closed) {
        fail(pass, writeFailedText);
    }
}

void Recording::tellTheEnd(Pass_t &pass) {
    RecordingClose_t end;
    end.failure = pass.failure;
    end.waitedFor = startWaitedFor;
    end.byDisconnect = pass.byDisconnect;
    end.disconnected = pass.disconnectCame;
    end.streamEnded = pass.streamStopped;
    end.anyRows = pass.anyRows;
    end.cutShort = pass.cutShort;
    end.filesMade = filesMade;
    end.storedEnd = storedEnd;
    end.samplingRate = samplingRate;
    for (const QString &line : recordinglines::closing(end, account)) {
        note(line);
    }
    if (stage().has(RecordingStage::Step_t::Failed)) {
        requestStop();
        // Shown by the GUI thread; dropped if the writer is deleted first.
        const QString failure = pass.failure;
        DataWriterConsumer *to = &writer;
        QMetaObject::invokeMethod(
            to, [to, failure] { to->warnUser(failure); }, Qt::QueuedConnection);
    }
    emit writer.recordingEnded(number_);
    stage().reach(RecordingStage::Step_t::Ended);
    signalThreadFinished();
}
