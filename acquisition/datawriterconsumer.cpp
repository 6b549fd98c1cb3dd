#include "acquisition/datawriterconsumer.h"

#include "acquisition/datahook.h"
#include "acquisition/recordingheader.h"
#include "devicelib/vx4commlib.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <cmath>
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

// A received range replaces the one in use once something was received:
// every range of a device has a step.
void takeOver(vx4cl::RangedMeasurement_t &inUse, const vx4cl::RangedMeasurement_t &received) {
    if (received.step > 0.0) {
        inUse = received;
    }
}

bool sameRange(const vx4cl::RangedMeasurement_t &a, const vx4cl::RangedMeasurement_t &b) {
    return a.min == b.min && a.max == b.max && a.step == b.step && a.prefix == b.prefix && a.unit == b.unit;
}

} // namespace

DataWriterConsumer::DataWriterConsumer(QObject *owner, SampleRing &ring, int format, QString dataExtension,
                                       QString channelPart)
    : DeviceDataConsumer(owner, ring), format(format), dataExtension(std::move(dataExtension)),
      channelPart(std::move(channelPart)), activeFlags(currentChannels + gpChannels, true),
      activeCount(totalChannelsNum) {
    // recording(true) comes from the recording thread once the folder of
    // the recording's files is there (or could not be made); finished comes
    // from the recording thread, and the receivers get both queued, in this
    // order.
    connect(this, &QThread::finished, this, [this] { threadEnded(); });
}

DataWriterConsumer::~DataWriterConsumer() = default;

void DataWriterConsumer::setRecordPlan(RecordPlan *plan) {
    recordPlan = plan;
    for (DataWriterConsumer *sibling : siblings) {
        sibling->recordPlan = plan;
    }
}

void DataWriterConsumer::setChannelActive(int pos, bool active) {
    if (pos < 0 || pos >= static_cast<int>(activeFlags.size())) {
        return;
    }
    const auto at = static_cast<std::size_t>(pos);
    if (activeFlags[at]) {
        --activeCount;
    }
    activeFlags[at] = active;
    if (active) {
        ++activeCount;
    }
}

namespace {

// Recording numbers are unique in the process.
std::atomic<quint64> lastRecordingNumber{0};

} // namespace

void DataWriterConsumer::threadEnded() {
    emit face->recording(false);
}

bool DataWriterConsumer::storing() {
    return isConsumerThreadBusy();
}

bool DataWriterConsumer::isRecording() {
    for (DataWriterConsumer *writer : everyWriter()) {
        if (writer->storing() && !writer->stage().has(RecordingStage::Step_t::Stopped) && !writer->isStopRequested()) {
            return true;
        }
    }
    return false;
}

bool DataWriterConsumer::isStoring() {
    for (DataWriterConsumer *writer : everyWriter()) {
        if (writer->storing()) {
            return true;
        }
    }
    return false;
}

void DataWriterConsumer::setBetweenReadsHook(std::function<void()> hook) {
    betweenReads = std::move(hook);
}

void DataWriterConsumer::setBetweenLossesHook(std::function<void()> hook) {
    betweenLosses = std::move(hook);
}

std::vector<DataWriterConsumer *> DataWriterConsumer::everyWriter() {
    std::vector<DataWriterConsumer *> writers{this};
    writers.insert(writers.end(), siblings.begin(), siblings.end());
    return writers;
}

DataWriterConsumer *DataWriterConsumer::newest() {
    return newestWriter != nullptr ? newestWriter : this;
}

void DataWriterConsumer::configureSibling(DataWriterConsumer &sibling) {
    sibling.recordPlan = recordPlan;
    sibling.activeFlags = activeFlags;
    sibling.activeCount = activeCount;
    sibling.stopLimit = stopLimit;
    sibling.maxRowsPerFile = maxRowsPerFile;
    sibling.filteredData.store(filteredData.load());
    std::lock_guard<std::mutex> lock(settingsMutex);
    std::lock_guard<std::mutex> siblingLock(sibling.settingsMutex);
    sibling.pendingSamplingRate = pendingSamplingRate;
    sibling.pendingVoltageRange = pendingVoltageRange;
    sibling.pendingCurrentRanges = pendingCurrentRanges;
    sibling.pendingGpRanges = pendingGpRanges;
}

void DataWriterConsumer::onStartConsuming() {
    // A recording in progress ends at the device's row of now, as at the
    // user's Stop, and goes on storing beside the new one.
    onStopRecording();
    if (recordPlan == nullptr || recordPlan->getRecordFormat() != format) {
        return; // the other writer records
    }
    DataWriterConsumer *writer = this;
    if (storing()) {
        // Siblings whose recording has ended are deleted as they end; one
        // whose thread has just ended may still be in the list.
        writer = nullptr;
        for (DataWriterConsumer *sibling : siblings) {
            if (!sibling->storing()) {
                writer = sibling;
                break;
            }
        }
        if (writer == nullptr) {
            writer = makeSibling();
            writer->setParent(this);
            siblings.push_back(writer);
            // It speaks as this writer (face): the receivers see one writer.
            writer->face = this;
            // Deleted once its recording has ended and been told.
            connect(
                writer, &QThread::finished, this,
                [this, writer] {
                    const auto at = std::find(siblings.begin(), siblings.end(), writer);
                    if (at == siblings.end() || writer->storing()) {
                        return; // started again meanwhile
                    }
                    siblings.erase(at);
                    if (newestWriter == writer) {
                        newestWriter = nullptr;
                    }
                    writer->stopOwnRecording();
                    writer->deleteLater();
                },
                Qt::QueuedConnection);
        }
        configureSibling(*writer);
    }
    newestWriter = writer == this ? nullptr : writer;
    writer->startOwnRecording();
}

void DataWriterConsumer::startOwnRecording() {
    // The last recording of this writer has ended: its cursor goes, and a
    // new recording takes its place.
    stopOwnRecording();
    current = std::make_unique<Recording_t>();
    // The reads stop waiting at the user's Stop too: the thread then watches
    // for the device's row and the time left.
    readStopFlag = &current->readsReturn;
    current->activeFlagsInUse = activeFlags;

    // What the recording needs is in place before its thread starts: from
    // then on the GUI thread may mark tags in it.
    current->settings = recordPlan->getDataSize();
    const int64_t rowValues = totalChannels;
    if (current->settings.episodic) {
        current->sweepSamples = wholeCount(current->settings.sweepSamples);
        current->sweepValues = current->sweepSamples * rowValues;
    }
    // In sweeps, files end only at sweep ends: the recording's length and
    // the chunks round up to whole sweeps.
    const int64_t sweepRows = current->settings.episodic ? current->sweepSamples : 0;
    auto wholeSweeps = [sweepRows](int64_t rows) {
        return sweepRows > 0 && rows % sweepRows != 0 ? (rows / sweepRows + 1) * sweepRows : rows;
    };
    current->valuesRemaining =
        current->settings.unlimited ? -1 : wholeSweeps(wholeCount(current->settings.recordSamples)) * rowValues;
    const int64_t chunkRows = current->settings.chunked ? wholeSweeps(wholeCount(current->settings.chunkSamples)) : 0;
    current->chunkValues = chunkRows > 0 ? chunkRows * rowValues : -1;
    current->format = makeFormat(formatFiles());
    {
        // The ranges in force now are those of the recording's first file;
        // later changes are taken into use at their row.
        std::lock_guard<std::mutex> lock(settingsMutex);
        samplingRate = pendingSamplingRate;
        takeOver(voltageRange, pendingVoltageRange);
        for (std::size_t c = 0; c < currentRanges.size(); ++c) {
            takeOver(currentRanges[c], pendingCurrentRanges[c]);
        }
        for (std::size_t g = 0; g < gpRanges.size(); ++g) {
            takeOver(gpRanges[g], pendingGpRanges[g]);
        }
        current->notingRangeChanges = true;
    }
    // The names are made now, from the settings the user sees; the folder
    // and the files are made by the thread.
    current->number = ++lastRecordingNumber;
    recordPlan->nameFiles(current->naming, false, current->firstPath, current->firstDisplayName, channelPart,
                          dataExtension);
    current->headerPath = current->naming.folder + current->naming.fileName + headerExtension;
    current->headerBytes = recordingHeaderText(current->activeFlagsInUse, currentChannels).toUtf8();
    current->headerPending = true;
    {
        std::lock_guard<std::mutex> lock(fileMutex);
        current->recordingOpen = true;
    }
    // The recording holds the rows written from now on, or, when it asked
    // for the device's reset, those after it.
    current->recordMoment = DeviceRowMarks::deviceNow();
    current->recordQuestion = ring.deviceRowMarks().ask(current->recordMoment);
    current->startRequest = ring.recordStartResets().take(&current->startWaitedFor, &current->startWaits);
    // Entered after its own request: a later recording's reset waits for
    // its end, its own does not.
    current->recordingEnd = ring.recordStartResets().enter();
    if (current->startRequest == 0) {
        stage().reach(RecordingStage::Step_t::StartKnown);
    }
    dataHook = createDataHook();
    current->firstRecordedRow = dataHook->readEnd();
    current->account.start(current->firstRecordedRow, samplingRate, current->recordMoment, current->recordingEnd);
    current->account.runsAt(realSamplingRate());
    current->storedEnd = current->firstRecordedRow;
    current->settledPosition = ring.rowsWritten();
    current->stopPosition = current->settledPosition;
    current->lossWatch.start(samplingRate);
    startConsumerThread();
}

void DataWriterConsumer::askToEndWhereItStands() {
    // The first stop tells where the recording ends; a later one (a new
    // start while the last recording still closes) changes nothing.
    if (!isStopRequested()) {
        current->stopPosition = ring.rowsWritten();
    }
    current->readsReturn = true;
    stage().reach(RecordingStage::Step_t::EndsNow);
}

bool DataWriterConsumer::stopStoring() {
    askToEndWhereItStands();
    ring.judgedRows().wake();
    if (stopConsumerThreadWithin(stopGrace)) {
        return true;
    }
    stage().reach(RecordingStage::Step_t::StoresNothing);
    return false;
}

void DataWriterConsumer::stopOwnRecording() {
    if (disconnected) {
        // Ended by a disconnect without the ring: the thread ends by itself.
        stopConsumerThread();
    } else if (!stopStoring()) {
        stopConsumerThread(); // ends at its next write
    }
    delete dataHook;
    dataHook = nullptr;
    std::lock_guard<std::mutex> lock(settingsMutex);
    current->notingRangeChanges = false;
}

void DataWriterConsumer::onStopConsuming() {
    if (disconnected) {
        for (DataWriterConsumer *writer : everyWriter()) {
            writer->stopOwnRecording();
        }
        return;
    }
    // Every recording is asked first, so that they end together; each is
    // then waited for within stopGrace.
    for (DataWriterConsumer *writer : everyWriter()) {
        writer->askToEndWhereItStands();
    }
    ring.wakeReaders();
    ring.judgedRows().wake();
    for (DataWriterConsumer *writer : everyWriter()) {
        writer->stopOwnRecording();
    }
}

void DataWriterConsumer::endRecordingsNow(const QList<DataWriterConsumer *> &writers) {
    std::vector<DataWriterConsumer *> all;
    for (DataWriterConsumer *writer : writers) {
        const std::vector<DataWriterConsumer *> own = writer->everyWriter();
        all.insert(all.end(), own.begin(), own.end());
    }
    // Every recording is asked first, so that they end together.
    for (DataWriterConsumer *writer : all) {
        writer->askToEndNow();
    }
    for (DataWriterConsumer *writer : all) {
        writer->detach();
    }
}

void DataWriterConsumer::askToEndNow() {
    disconnected = true;
    if (!storing()) {
        return;
    }
    if (!isStopRequested()) {
        current->stopPosition = ring.rowsWritten();
    }
    // The device's row now, before the thread may see the stop (a read it
    // waits in holds detachMutex until then): the rows the ring holds, those
    // on their way as the producer's last mark counted them, and, while the
    // stream runs, those the device made at its rate since that mark (a
    // producer held back by a busy machine marks nothing meanwhile). A
    // recording the user stopped ends at the Stop's row instead.
    // A device whose connection is lost makes no row the program will see.
    const DeviceRowMarks::Clock::time_point now = DeviceRowMarks::deviceNow();
    uint64_t row = ring.rowsWritten();
    uint64_t markRow = 0;
    DeviceRowMarks::Clock::time_point markAt{};
    bool lost = false;
    if (ring.deviceRowMarks().latestMark(markRow, markAt, &lost)) {
        const bool running = !ring.isStopped() && !lost;
        row = std::max(row, running ? RecordingAccount::rowsMadeSince(markRow, markAt, now, samplingRate) : markRow);
    }
    current->disconnectMoment = now;
    // A recording whose reset has not come never begins, as at a Stop.
    if (!stage().has(RecordingStage::Step_t::Stopped)) {
        ring.recordStartResets().withdraw(current->startRequest, *current->recordingEnd);
    }
    if (lost) {
        stage().reach(RecordingStage::Step_t::ConnectionLost);
    }
    current->disconnectRow.store(row, std::memory_order_relaxed);
    stage().reach(RecordingStage::Step_t::Disconnected);
    current->readsReturn = true;
    stage().reach(RecordingStage::Step_t::EndsNow);
    requestStop();
    // A read that waits for rows, or a wait for the judgment of the last
    // rows, sees the stop at once.
    ring.wakeReaders();
    ring.judgedRows().wake();
}

void DataWriterConsumer::detach() {
    {
        // The thread is not reading now (a read it had begun, which the stop
        // no longer lets wait, has ended): it may be on the disk.
        std::lock_guard<std::mutex> lock(detachMutex);
        if (!current->detached) {
            // What the thread still needs of the ring is taken for it now:
            // the rows it has not read (unless it has made its last read),
            // and the losses the cursor read past.
            if (dataHook != nullptr && !current->lastRowsTaken) {
                current->spareRead.values = readSpareValues();
                current->spareRead.losses = dataHook->takeLosses();
                current->spareRead.start = dataHook->lastReadStart();
                current->spareTaken = true;
            }
            if (dataHook != nullptr) {
                // The rows the recording has: those before its cursor.
                current->rowsAtDetach = dataHook->readEnd();
                current->lossesAtDetach = dataHook->takeLosses();
                delete dataHook;
                dataHook = nullptr;
            } else {
                current->rowsAtDetach = ring.rowsWritten();
            }
            if (stage().has(RecordingStage::Step_t::Stopped)) {
                current->stopAnswerAtDetach =
                    ring.deviceRowMarks().answer(current->stopQuestion, current->stopRowAtDetach);
            }
            current->detached = true;
        }
    }
    leaveRing();
}

bool DataWriterConsumer::closing() {
    return isStoring();
}

void DataWriterConsumer::storeNothingMore() {
    for (DataWriterConsumer *writer : everyWriter()) {
        writer->stage().reach(RecordingStage::Step_t::StoresNothing);
    }
}

bool DataWriterConsumer::takeRead(Read_t &read, bool last) {
    std::lock_guard<std::mutex> lock(detachMutex);
    read.values = 0;
    read.losses.clear();
    current->lastRowsTaken = current->lastRowsTaken || last;
    if (current->detached) {
        if (!current->spareTaken) {
            return false;
        }
        // The rows copied out for it at the detach.
        current->spareTaken = false;
        useSpareValues();
        read.values = current->spareRead.values;
        read.start = current->spareRead.start;
        read.losses.swap(current->spareRead.losses);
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

bool DataWriterConsumer::streamEnded() {
    std::lock_guard<std::mutex> lock(detachMutex);
    return current->detached || ring.isStopped();
}

uint64_t DataWriterConsumer::ringRows() {
    std::lock_guard<std::mutex> lock(detachMutex);
    return current->detached ? current->rowsAtDetach : ring.rowsWritten();
}

void DataWriterConsumer::detachFromRing() {
    std::lock_guard<std::mutex> lock(detachMutex);
    if (!current->detached) {
        delete dataHook;
        dataHook = nullptr;
        current->detached = true;
    }
    current->lastRowsTaken = true;
}

void DataWriterConsumer::onStopRecording() {
    for (DataWriterConsumer *writer : everyWriter()) {
        writer->userStopOwnRecording();
    }
}

void DataWriterConsumer::userStopOwnRecording() {
    if (!storing()) {
        stopOwnRecording(); // ended by itself, or never started
        return;
    }
    if (stage().has(RecordingStage::Step_t::Stopped)) {
        return; // the first Stop tells where the recording ends
    }
    // A recording whose reset has not come never begins: none is made for
    // it, and a later Record's reset does not wait for it. Withdrawn before
    // the click's moment is taken, so that a reset made first came before it.
    ring.recordStartResets().withdraw(current->startRequest, *current->recordingEnd);
    // The device's row now: the producer's next look tells it.
    current->stopMoment = DeviceRowMarks::deviceNow();
    current->stopQuestion = ring.deviceRowMarks().ask(current->stopMoment);
    const uint64_t rowsAtStop = ring.rowsWritten();
    current->stopPosition = rowsAtStop;
    // A reset a later recording asks for waits for this one's end: in sweeps
    // at most a sweep past the Stop's row.
    const uint64_t sweepRows =
        current->settings.episodic && current->sweepSamples > 0 ? uint64_t(current->sweepSamples) : 0;
    current->recordingEnd->stopped(
        current->stopQuestion, rowsAtStop, sweepRows,
        std::chrono::nanoseconds(samplingRate > 0.0 ? int64_t(1e9 * double(sweepRows) / samplingRate) : 0));
    current->readsReturn = true;
    ring.wakeReaders();
}

void DataWriterConsumer::onSamplingRateChanged(vx4cl::Measurement_t baseSamplingRate, vx4cl::Measurement_t rate) {
    // Every recording still running hears of every change.
    for (DataWriterConsumer *sibling : siblings) {
        sibling->onSamplingRateChanged(baseSamplingRate, rate);
    }
    rate.convertValue(vx4cl::noPrefixIndex);
    std::lock_guard<std::mutex> lock(settingsMutex);
    pendingSamplingRate = rate.value;
}

void DataWriterConsumer::onVoltageRangeChanged(vx4cl::RangedMeasurement_t range) {
    for (DataWriterConsumer *sibling : siblings) {
        sibling->onVoltageRangeChanged(range);
    }
    std::lock_guard<std::mutex> lock(settingsMutex);
    noteRangeChange(0, pendingVoltageRange, range);
    pendingVoltageRange = std::move(range);
}

void DataWriterConsumer::onCurrentRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) {
    for (DataWriterConsumer *sibling : siblings) {
        sibling->onCurrentRangeChanged(range, channelIdx);
    }
    std::lock_guard<std::mutex> lock(settingsMutex);
    if (channelIdx >= 0 && channelIdx < currentChannelsNum) {
        const auto c = static_cast<std::size_t>(channelIdx);
        noteRangeChange(voltageChannels + static_cast<uint32_t>(c), pendingCurrentRanges[c], range);
        pendingCurrentRanges[c] = std::move(range);
    }
}

void DataWriterConsumer::onGpRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) {
    for (DataWriterConsumer *sibling : siblings) {
        sibling->onGpRangeChanged(range, channelIdx);
    }
    std::lock_guard<std::mutex> lock(settingsMutex);
    if (channelIdx >= 0 && channelIdx < gpChannelsNum) {
        const auto g = static_cast<std::size_t>(channelIdx);
        noteRangeChange(voltageChannels + currentChannels + static_cast<uint32_t>(g), pendingGpRanges[g], range);
        pendingGpRanges[g] = std::move(range);
    }
}

void DataWriterConsumer::noteRangeChange(uint32_t column, const vx4cl::RangedMeasurement_t &previous,
                                         const vx4cl::RangedMeasurement_t &range) {
    // The controls send every channel's range when one control serves all:
    // a range that did not change is no change.
    if (!current->notingRangeChanges || range.step <= 0.0 || sameRange(previous, range)) {
        return;
    }
    current->rangeChanges.push_back({ring.rowsWritten(), column, range});
}

std::vector<DataWriterConsumer::RangeChange_t> DataWriterConsumer::takeRangeChanges(uint64_t end) {
    std::vector<RangeChange_t> due;
    std::lock_guard<std::mutex> lock(settingsMutex);
    while (!current->rangeChanges.empty() && current->rangeChanges.front().position < end) {
        due.push_back(std::move(current->rangeChanges.front()));
        current->rangeChanges.pop_front();
    }
    return due;
}

bool DataWriterConsumer::isRecordedColumn(uint32_t column) const {
    if (column < voltageChannels) {
        return true; // every file holds the voltage
    }
    const std::size_t flag = column - voltageChannels;
    return flag < current->activeFlagsInUse.size() && current->activeFlagsInUse[flag];
}

const vx4cl::RangedMeasurement_t &DataWriterConsumer::rangeInUse(uint32_t column) const {
    if (column < voltageChannels) {
        return voltageRange;
    }
    if (column < voltageChannels + currentChannels) {
        return currentRanges[column - voltageChannels];
    }
    return gpRanges[column - voltageChannels - currentChannels];
}

QString DataWriterConsumer::columnName(uint32_t column) const {
    if (column < voltageChannels) {
        return QStringLiteral("V");
    }
    if (column < voltageChannels + currentChannels) {
        return QStringLiteral("I%1").arg(column - voltageChannels);
    }
    return QStringLiteral("GP%1").arg(column - voltageChannels - currentChannels);
}

void DataWriterConsumer::applyRangeChange(uint32_t column, const vx4cl::RangedMeasurement_t &range) {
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
    if (current->format->switchRange(column, previous, range, text)) {
        splitPending = true;
    }
}

QString DataWriterConsumer::rangeChangeNote(uint32_t column, const vx4cl::RangedMeasurement_t &range) const {
    return QString::fromLatin1(rangeChangedText)
        .arg(columnName(column), QString::fromStdString(range.label(8)).simplified());
}

void DataWriterConsumer::onMarkTagTime() {
    newest()->markTagTime();
}

void DataWriterConsumer::onSaveTagString(QString tagString) {
    newest()->saveTagString(tagString);
}

void DataWriterConsumer::note(const QString &text) {
    emit face->labbookNote(text);
    emit face->recordingNote(current->number, text);
}

void DataWriterConsumer::warnUser(const QString &text) {
    if (face != this) {
        face->warnUser(text); // a sibling warns as the writer that made it
        return;
    }
    emit warning(text);
}

// What the steps of one recording's thread share.
struct DataWriterConsumer::Pass_t {
    QString failure;
    // It stored up to its end (its length, or the Stop's end).
    bool complete = false;
    bool anyRows = false;
    uint64_t readStart = 0;
    Read_t read;
    // How it ended, once its stores are over.
    bool byDisconnect = false;
    bool disconnectCame = false;
    bool streamStopped = false;
    bool cutShort = false;
};

void DataWriterConsumer::run() {
    Pass_t pass;
    openFiles(pass);
    storeToTheEnd(pass);
    settleTheEnd(pass);
    // A recording that reached its end is told of the losses among its
    // last rows before it closes; any other tells what is known now.
    tellLastLosses(pass.complete && pass.failure.isEmpty() && pass.anyRows);
    closeFiles(pass);
    tellTheEnd(pass);
}

void DataWriterConsumer::openFiles(Pass_t &pass) {
    // The recording's folder, header and first file: the window did not
    // wait for them. Its labbook is told of it once the folder is there.
    const bool folderMade = makeRecordingFolder();
    emit face->recording(true);
    if (!folderMade) {
        pass.failure = QString::fromLatin1(openFailedText);
    } else {
        emit face->recordingStarted(current->number, current->naming.folder + current->naming.fileName,
                                    current->firstRecordedRow);
        // Its reset waits for the last sweep of the recording before: told
        // now, not once it begins.
        if (current->startWaits) {
            note(QString::fromLatin1(resetWaitsText));
        }
        if (current->headerPending) {
            current->headerPending = false;
            if (!writeHeaderFile(current->headerPath, current->headerBytes)) {
                pass.failure = QString::fromLatin1(openFailedText);
            }
        }
    }
    if (pass.failure.isEmpty()) {
        std::lock_guard<std::mutex> lock(fileMutex);
        if (!openFile()) {
            pass.failure = QString::fromLatin1(openFailedText);
        } else {
            current->filesMade = true;
            if (!beginFile()) {
                pass.failure = QString::fromLatin1(writeFailedText);
            }
        }
    }
}

void DataWriterConsumer::storeValues(Pass_t &pass, int64_t first, int64_t count) {
    // Writes the `count` values just read. A read that crosses the end of
    // files goes on in as many further files as it needs (each opened when
    // there is something to put in it); what lies beyond the recording's end
    // (its length, or the device's row at the user's Stop) is dropped.
    // Writes go in pieces of at most storeRows rows: a stop that no longer
    // waits for the disk ends the recording between two.
    const int64_t rowValues = std::max<int64_t>(1, totalChannels);
    constexpr int64_t storeRows = 2048;
    for (int64_t offset = first; offset < first + count && pass.failure.isEmpty() && !pass.complete;) {
        if (writesAbandoned()) {
            break;
        }
        const uint64_t at = pass.readStart + uint64_t(offset / rowValues);
        if (current->account.endKnown() && !stage().has(RecordingStage::Step_t::FilesEndSet) &&
            at >= current->account.endRow()) {
            endAtStop(at);
        }
        if (valuesWritten >= fileLimit && !moreFiles) {
            pass.complete = true; // the rest lies beyond the recording's end
            break;
        }
        if (stage().has(RecordingStage::Step_t::FilesEndSet) && at >= current->account.endRow()) {
            // A later recording's reset cut the last sweep short.
            pass.complete = true;
            requestStop();
            break;
        }
        if ((valuesWritten >= fileLimit || splitPending) && !switchFile(pass.failure)) {
            break;
        }
        int64_t take = std::min({first + count - offset, fileLimit - valuesWritten, storeRows * rowValues});
        if (current->account.endKnown()) {
            take = std::min(take, int64_t(current->account.endRow() - at) * rowValues);
        }
        if (!writeValues(offset, take)) {
            pass.failure = QString::fromLatin1(writeFailedText);
            break;
        }
        valuesWritten += take;
        current->account.stored(uint64_t(take / rowValues));
        offset += take;
        current->settledPosition = std::max(current->settledPosition, pass.readStart + uint64_t(offset / rowValues));
        current->storedEnd = pass.readStart + uint64_t(offset / rowValues);
        pass.anyRows = pass.anyRows || take > 0;
        current->format->rowsCommitted(valuesWritten, fileLimit);
        if (valuesWritten >= fileLimit && !moreFiles) {
            pass.complete = true;
            requestStop(); // the recording is complete
            break;
        }
    }
}

void DataWriterConsumer::storeRead(Pass_t &pass, const Read_t &taken) {
    // Stores a read, taking each range change into use at its row.
    const int64_t rowValues = std::max<int64_t>(1, totalChannels);
    const int64_t count = taken.values;
    const uint64_t start = taken.start;
    pass.readStart = start;
    // Rows before the read were stored or, skipped by the cursor, reported.
    current->settledPosition = std::max(current->settledPosition, start);
    // The producer notes where the device stands before it publishes the
    // rows of its look: rows read before the answer came were taken before
    // the Stop.
    resolveStopRow(false);
    // Rows before the reset the recording asked for are not its own (all of
    // the read while the reset is still to come: the producer answers before
    // it stores a row after the reset).
    const uint64_t readEnd = start + uint64_t(count / rowValues);
    int64_t done = 0;
    if (!stage().has(RecordingStage::Step_t::StartKnown) || current->firstRecordedRow >= readEnd) {
        done = count;
    } else if (current->firstRecordedRow > start) {
        done = int64_t(current->firstRecordedRow - start) * rowValues;
    }
    if (done > 0) {
        current->settledPosition = std::max(current->settledPosition, start + uint64_t(done / rowValues));
    }
    for (const RangeChange_t &change : takeRangeChanges(readEnd)) {
        const int64_t at = change.position > start ? int64_t(change.position - start) * rowValues : 0;
        if (at > done) {
            storeValues(pass, done, at - done);
            done = at;
        }
        if (!pass.failure.isEmpty() || pass.complete) {
            return;
        }
        applyRangeChange(change.column, change.range);
    }
    storeValues(pass, done, count - done);
}

void DataWriterConsumer::storeToTheEnd(Pass_t &pass) {
    Read_t &read = pass.read;
    while (pass.failure.isEmpty() && !isStopRequested()) {
        resolveClickRow(false);
        resolveStopRow(false);
        tellDecided();
        if (current->account.endKnown() && !stage().has(RecordingStage::Step_t::FilesEndSet) &&
            current->settledPosition >= current->account.endRow()) {
            endAtStop(current->settledPosition); // every row before the Stop is stored
        }
        if (valuesWritten >= fileLimit && !moreFiles) {
            pass.complete = true;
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
            // Reads return at once while the ring is stopped (no producer),
            // and after the user's Stop.
            std::this_thread::sleep_for(
                std::chrono::milliseconds(stage().has(RecordingStage::Step_t::Stopped) ? 5 : 1));
            continue;
        }
        storeRead(pass, read);
        tellDecided();
        if (pass.anyRows && !current->firstRowPlaced) {
            current->firstRowPlaced = true;
            placeFirstRow();
            // The rows it lacks before its first row are known now.
            const QString late = recordinglines::lateStart(current->account, samplingRate);
            if (!late.isEmpty()) {
                note(late);
            }
        }
    }
    // Stopped before its end, the recording still takes the rows that were
    // in the ring when the stop came (the read no longer waits; after a
    // disconnect, the rows copied out for it, unless it took them already).
    const bool wantLast = pass.failure.isEmpty() && !pass.complete &&
                          !stage().has(RecordingStage::Step_t::StoresNothing) &&
                          !stage().has(RecordingStage::Step_t::NeverBegan);
    if (wantLast && takeRead(read, true)) {
        resolveStartRow();
        reportLosses(read);
        storeRead(pass, read);
    }
}

void DataWriterConsumer::settleTheEnd(Pass_t &pass) {
    // A recording that a disconnect ended before its reset came never
    // began.
    resolveStartRow();
    resolveStopRow(true);
    // Ended by a disconnect before any Stop: it ends at the device's row
    // then, and lacks what its files do not hold of the rows up to it.
    pass.disconnectCame = stage().has(RecordingStage::Step_t::Disconnected);
    pass.byDisconnect = pass.disconnectCame && !current->account.endKnown();
    pass.streamStopped = streamEnded();
    if (pass.byDisconnect) {
        const uint64_t row = std::max(current->disconnectRow.load(std::memory_order_relaxed), current->settledPosition);
        current->account.stopClicked(current->disconnectMoment);
        current->account.stopAt(row, 0, row);
    }
    if (pass.disconnectCame || pass.streamStopped) {
        // No row came after the ring's last: a last sweep past the Stop
        // holds none of the device's later rows.
        current->account.streamEndedAt(ringRows());
    }
    // A stop that could not wait for the disk: the rows that had arrived by
    // then (after the user's Stop, those before its row) and were not stored
    // are lost.
    uint64_t stoppedAt = current->stopPosition.load();
    if (current->account.endKnown()) {
        stoppedAt = std::min(std::max(stoppedAt, ringRows()), current->account.endRow());
    }
    pass.cutShort = stage().has(RecordingStage::Step_t::StoresNothing) && pass.failure.isEmpty() && !pass.complete &&
                    stoppedAt > current->settledPosition;
    if (pass.cutShort) {
        DataLoss_t loss;
        loss.cause = DataLoss_t::RecordingCutShort;
        loss.rows = static_cast<int64_t>(stoppedAt - current->settledPosition);
        loss.position = stoppedAt;
        // After the user's Stop or a disconnect the line of what the
        // recording lacks before its end tells these rows with the rest; a
        // row is told once.
        if (!current->account.endKnown()) {
            {
                std::lock_guard<std::mutex> lock(fileMutex);
                markLoss(valuesWritten / std::max<int64_t>(1, totalChannels), loss);
            }
            emit face->dataLost(loss);
            emit face->recordingDataLost(current->number, loss);
        }
        watchLoss(loss);
    }
    // It stores nothing more: a later recording's reset no longer waits for
    // it.
    current->recordingEnd->done();
}

void DataWriterConsumer::closeFiles(Pass_t &pass) {
    // Nothing more is taken from the ring: the cursor goes before the files
    // close (the disk may keep them a while).
    detachFromRing();
    bool closed = false;
    {
        std::lock_guard<std::mutex> lock(fileMutex);
        switchPending = false;
        closed = closeFile();
        current->recordingOpen = false;
    }
    if (pass.failure.isEmpty() && !closed) {
        pass.failure = QString::fromLatin1(writeFailedText);
    }
}

void DataWriterConsumer::tellTheEnd(Pass_t &pass) {
    RecordingClose_t end;
    end.failure = pass.failure;
    end.withdrawn = stage().has(RecordingStage::Step_t::Withdrawn);
    end.waitedFor = current->startWaitedFor;
    end.byStop = stage().has(RecordingStage::Step_t::Stopped);
    end.byDisconnect = pass.byDisconnect;
    end.disconnected = pass.disconnectCame;
    end.connectionLost = stage().has(RecordingStage::Step_t::ConnectionLost);
    end.streamEnded = pass.streamStopped;
    end.endingAtStop = stage().has(RecordingStage::Step_t::FilesEndSet);
    end.complete = pass.complete;
    end.anyRows = pass.anyRows;
    end.cutShort = pass.cutShort;
    end.filesMade = current->filesMade;
    end.storedEnd = current->storedEnd;
    end.samplingRate = samplingRate;
    for (const QString &line : recordinglines::closing(end, current->account)) {
        note(line);
    }
    if (!pass.failure.isEmpty()) {
        requestStop();
        // Shown by the GUI thread; dropped if the writer is deleted first.
        const QString failure = pass.failure;
        QMetaObject::invokeMethod(
            this, [this, failure] { warnUser(failure); }, Qt::QueuedConnection);
    }
    emit face->recordingEnded(current->number);
    stage().reach(RecordingStage::Step_t::Ended);
    signalThreadFinished();
}
