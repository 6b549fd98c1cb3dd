/*
 * Manages the recordings of one file format: it starts them, passes on stops, tags and setting
 * changes, and drops each one after its thread has finished. An earlier recording may still be
 * storing when the next starts, so they are held in a list with the newest last. Setting changes
 * go to every held recording and are also kept as pending values under settingsMutex. Once
 * ringGone is set, no new recording starts and the ring is no longer woken.
 */
#include "acquisition/datawriterconsumer.h"

#include "acquisition/recording.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <utility>

// activeFlags has entries for the current and gp channels only, whereas activeCount starts from
// totalChannelsNum.
DataWriterConsumer::DataWriterConsumer(QObject *owner, SampleRing &ring, int format, QString dataExtension,
                                       QString channelPart)
    : DeviceDataConsumer(owner, ring), format(format), dataExtension(std::move(dataExtension)),
      channelPart(std::move(channelPart)), activeFlags(currentChannels + gpChannels, true),
      activeCount(totalChannelsNum) {}

// The recordings still held have ended (the subclass's end stopped them).
DataWriterConsumer::~DataWriterConsumer() = default;

void DataWriterConsumer::setRecordPlan(RecordPlan *plan) {
    recordPlan = plan;
}

// The old state is taken out of the count before the new one is added, so repeating a call changes
// nothing: active set to active again gives -1 + 1. A position outside the flags is ignored.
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

bool DataWriterConsumer::isRecording() {
    return std::any_of(recordings.begin(), recordings.end(), [](const auto &r) { return r->recordsOn(); });
}

bool DataWriterConsumer::isStoring() {
    return std::any_of(recordings.begin(), recordings.end(), [](const auto &r) { return r->storing(); });
}

void DataWriterConsumer::setBetweenReadsHook(std::function<void()> hook) {
    betweenReads = std::move(hook);
}

void DataWriterConsumer::setBetweenLossesHook(std::function<void()> hook) {
    betweenLosses = std::move(hook);
}

// Earlier recordings are told to stop even when this writer then starts none, because the plan
// asks for another format.
void DataWriterConsumer::onStartConsuming() {
    onStopRecording();
    if (ringGone || recordPlan == nullptr || recordPlan->getRecordFormat() != format) {
        return; // the other writer records
    }
    // isStoring is asked before the new recording joins the list, so the argument tells whether an
    // earlier one still stores.
    auto made = std::make_unique<Recording>(*this, !isStoring());
    Recording *recording = made.get();
    // recording(true) and finished both come from the recording's thread,
    // so the receivers get them queued in this order.
    connect(
        recording, &QThread::finished, this, [this, recording] { recordingFinished(recording); }, Qt::QueuedConnection);
    recordings.push_back(std::move(made));
    lastNumber = recording->number();
    // Started last: the finished signal is connected and the list holds the recording by then, so
    // even one that ends at once is found and dropped.
    recording->onStartConsuming();
}

// Runs from a queued call, so the pointer may be stale by the time it arrives; it must not be
// dereferenced before it is found in the list.
void DataWriterConsumer::recordingFinished(Recording *recording) {
    // Compared only: a recording dropped already is not looked at.
    const auto at = std::find_if(recordings.begin(), recordings.end(),
                                 [recording](const auto &held) { return held.get() == recording; });
    if (at == recordings.end()) {
        return;
    }
    (*at)->stopOwnRecording();
    // Erasing destroys the recording, hence the stop before it.
    recordings.erase(at);
    // Last: a receiver may end this writer's life.
    emit this->recording(false);
}

// With the ring gone, the recordings are only stopped; otherwise all are asked, then woken, then
// stopped one by one.
void DataWriterConsumer::onStopConsuming() {
    if (ringGone) {
        for (const auto &recording : recordings) {
            recording->stopOwnRecording();
        }
        return;
    }
    // Every recording is asked first, so that they end together.
    for (const auto &recording : recordings) {
        recording->askToEndWhereItStands();
    }
    // The requests are made before the wake-ups, so a thread that wakes finds its request already
    // there instead of going back to waiting.
    ring.wakeReaders();
    ring.judgedRows().wake();
    for (const auto &recording : recordings) {
        recording->stopOwnRecording();
    }
}

// Ends the recordings of several writers in separate passes: ask all, detach all, and only then
// let the writers leave the ring. Merging the passes would make later recordings wait for earlier
// ones. ringGone is set first, which also keeps onStartConsuming from adding a recording
// afterwards.
void DataWriterConsumer::endRecordingsNow(const QList<DataWriterConsumer *> &writers) {
    std::vector<Recording *> all;
    for (DataWriterConsumer *writer : writers) {
        writer->ringGone = true;
        for (const auto &recording : writer->recordings) {
            all.push_back(recording.get());
        }
    }
    // Every recording is asked first, so that they end together.
    for (Recording *recording : all) {
        recording->askToEndNow();
    }
    for (Recording *recording : all) {
        recording->detach();
    }
    for (DataWriterConsumer *writer : writers) {
        writer->leaveRing();
    }
}

bool DataWriterConsumer::closing() {
    return isStoring();
}

void DataWriterConsumer::storeNothingMore() {
    for (const auto &recording : recordings) {
        recording->stage().reach(RecordingStage::Step_t::StoresNothing);
    }
}

// The recordings stay in the list; recordingFinished removes each one when its thread has ended.
void DataWriterConsumer::onStopRecording() {
    for (const auto &recording : recordings) {
        recording->userStop();
    }
}

void DataWriterConsumer::onSamplingRateChanged(vx4cl::Measurement_t baseSamplingRate, vx4cl::Measurement_t rate) {
    // Every recording still running hears of every change.
    for (const auto &recording : recordings) {
        recording->onSamplingRateChanged(baseSamplingRate, rate);
    }
    // rate is this method's own copy and the recordings were told before, so they got it with its
    // original prefix. The pending value is a plain number without prefix: 200 with a kilo prefix
    // is kept as 200000.
    rate.convertValue(vx4cl::noPrefixIndex);
    std::lock_guard<std::mutex> lock(settingsMutex);
    pendingSamplingRate = rate.value;
}

void DataWriterConsumer::onVoltageRangeChanged(vx4cl::RangedMeasurement_t range) {
    for (const auto &recording : recordings) {
        recording->onVoltageRangeChanged(range);
    }
    std::lock_guard<std::mutex> lock(settingsMutex);
    // Moved only after the loop, since the recordings need the range intact.
    pendingVoltageRange = std::move(range);
}

void DataWriterConsumer::onCurrentRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) {
    for (const auto &recording : recordings) {
        recording->onCurrentRangeChanged(range, channelIdx);
    }
    std::lock_guard<std::mutex> lock(settingsMutex);
    // An index outside the current channels leaves the pending ranges as they are.
    if (channelIdx >= 0 && channelIdx < currentChannelsNum) {
        pendingCurrentRanges[static_cast<std::size_t>(channelIdx)] = std::move(range);
    }
}

void DataWriterConsumer::onGpRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) {
    for (const auto &recording : recordings) {
        recording->onGpRangeChanged(range, channelIdx);
    }
    std::lock_guard<std::mutex> lock(settingsMutex);
    if (channelIdx >= 0 && channelIdx < gpChannelsNum) {
        pendingGpRanges[static_cast<std::size_t>(channelIdx)] = std::move(range);
    }
}

// Tags go to the newest recording only; older ones that are still storing get none, and without a
// recording the call does nothing.
void DataWriterConsumer::onMarkTagTime() {
    if (!recordings.empty()) {
        recordings.back()->markTagTime();
    }
}

void DataWriterConsumer::onSaveTagString(QString tagString) {
    if (!recordings.empty()) {
        recordings.back()->saveTagString(tagString);
    }
}

void DataWriterConsumer::warnUser(const QString &text) {
    emit warning(text);
}

bool DataWriterConsumer::openFile(Recording &recording) {
    return recording.openNextFile();
}

bool DataWriterConsumer::writeValues(Recording &recording, int64_t offset, int64_t count) {
    return recording.writeRows(offset, count);
}

// Creating first and looking afterwards lets the caller tell a folder made here from a name
// already in use, with no gap between check and creation. mkdir makes no parent folders, so a
// missing parent ends as FolderFailed.
DataWriterConsumer::FolderMade_t DataWriterConsumer::makeFolder(const QString &folder) {
    // Without its closing "/": a file of the name is there too.
    const QString name = QDir::cleanPath(folder);
    if (QDir().mkdir(name)) {
        return FolderMade;
    }
    return QFileInfo::exists(name) ? FolderTaken : FolderFailed;
}

// Succeeds only if every byte was accepted and flushed and closing raised no error. After a
// failure, a truncated or partly written file may remain at the path.
bool DataWriterConsumer::writeHeaderFile(const QString &path, const QByteArray &bytes) {
    QFile header(path);
    if (!header.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    const bool written = header.write(bytes) == bytes.size() && header.flush();
    header.close();
    return written && header.error() == QFileDevice::NoError;
}
