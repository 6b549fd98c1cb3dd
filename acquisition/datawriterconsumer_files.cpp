// The recording's files: its folder, header and data files, their switch and
// their counters, and the tags; the format's own writes are its
// RecordingFormat's.
#include "acquisition/datawriterconsumer.h"

#include "acquisition/datahook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>

// Channel counts and sweep sizes are copied, but the rate and ranges go in as pointers, so the
// format sees the values in use whenever it looks. Those members and this writer, which both
// callbacks capture, must outlive the format's use of them.
RecordingFormat::Files_t DataWriterConsumer::formatFiles() {
    RecordingFormat::Files_t files;
    files.voltageChannels = voltageChannels;
    files.currentChannels = currentChannels;
    files.gpChannels = gpChannels;
    files.totalChannels = totalChannels;
    files.recorded = current->activeFlagsInUse;
    files.episodic = current->settings.episodic;
    files.sweepSamples = current->sweepSamples;
    files.sweepValues = current->sweepValues;
    files.samplingRate = &samplingRate;
    files.voltageRange = &voltageRange;
    files.currentRanges = &currentRanges;
    files.gpRanges = &gpRanges;
    files.writesAbandoned = [this] { return writesAbandoned(); };
    files.note = [this](const QString &text) { note(text); };
    return files;
}

bool DataWriterConsumer::openFile() {
    // Read before prepareNextFile(), which sets fileOpened; afterwards every file would look like
    // a later one.
    const bool first = !current->fileOpened;
    QString path;
    if (!prepareNextFile(path)) {
        return false;
    }
    return current->format->openFile(path, first);
}

bool DataWriterConsumer::writeValues(int64_t offset, int64_t count) {
    return current->format->writeRows(offset, count);
}

int64_t DataWriterConsumer::readValues() {
    // The filter choice is loaded at each read, so a change made on the GUI thread takes effect at
    // the next one.
    return current->format->readRows(*dataHook, filteredData.load());
}

int64_t DataWriterConsumer::readSpareValues() {
    return current->format->readSpareRows(*dataHook, filteredData.load());
}

void DataWriterConsumer::useSpareValues() {
    current->format->useSpareRows();
}

void DataWriterConsumer::markLoss(int64_t row, const DataLoss_t &loss) {
    current->format->markLoss(row, loss);
}

// Sets how many values this file may take and whether another follows. A negative valuesRemaining
// means a recording without a set length. With chunkValues 1000 and 2500 values remaining,
// successive files get 1000, 1000 and 500, and only the last clears moreFiles.
bool DataWriterConsumer::beginFile() {
    valuesWritten = 0;
    // This file's share of the recording.
    int64_t share = 0;
    if (current->chunkValues > 0) {
        moreFiles = current->valuesRemaining < 0 || current->valuesRemaining > current->chunkValues;
        share = moreFiles ? current->chunkValues : current->valuesRemaining;
    } else {
        moreFiles = false;
        share = current->valuesRemaining < 0 ? std::numeric_limits<int64_t>::max() : current->valuesRemaining;
    }
    // What the format cannot hold in one file goes to further files.
    const int64_t rowValues = std::max<int64_t>(1, totalChannels);
    // The division comes first so that the product cannot overflow; with the default limit the
    // share is left as it is.
    if (maxRowsPerFile <= std::numeric_limits<int64_t>::max() / rowValues && share > maxRowsPerFile * rowValues) {
        share = maxRowsPerFile * rowValues;
        // A limit of 1000 values with sweeps of 300 gives 900. A share shorter than one sweep
        // stays uncut, since rounding it down would leave a file of nothing.
        if (current->settings.episodic && current->sweepValues > 0 && share >= current->sweepValues) {
            share -= share % current->sweepValues; // whole sweeps
        }
        moreFiles = true;
    }
    fileLimit = share;
    // The whole share is deducted in advance; switchFile() gives back what a file did not use.
    if (current->valuesRemaining >= 0) {
        current->valuesRemaining -= share;
    }
    switchPending = false;
    splitPending = false;
    return current->format->beginFile();
}

bool DataWriterConsumer::closeFile() {
    const bool stored = current->format->closeFile(valuesWritten);
    // During a switch the read cursor is kept, so the next file goes on at the row where this one
    // ended. Only a final close gives it up.
    if (!switchPending) {
        delete dataHook;
        dataHook = nullptr;
    }
    return stored;
}

bool DataWriterConsumer::prepareNextFile(QString &path) {
    QString displayName;
    if (!current->fileOpened) {
        path = current->firstPath;
        displayName = current->firstDisplayName;
    } else {
        // Once detached, the recording names its chunks without the plan,
        // which went with the connection.
        std::lock_guard<std::mutex> lock(detachMutex);
        // The lock is held through the plan's naming call, so a detach that takes it cannot come
        // between the check and the use.
        if (current->detached || recordPlan == nullptr) {
            nameNextChunk(current->naming, channelPart, dataExtension, path, displayName);
        } else {
            recordPlan->nameFiles(current->naming, true, path, displayName, channelPart, dataExtension);
        }
    }
    emit face->newRecordFile(displayName);
    current->fileOpened = true;
    return true;
}

DataWriterConsumer::FolderMade_t DataWriterConsumer::makeFolder(const QString &folder) {
    // Without its closing "/": a file of the name is there too.
    const QString name = QDir::cleanPath(folder);
    if (QDir().mkdir(name)) {
        return FolderMade;
    }
    // mkdir() also fails when the name exists; telling the two apart lets the caller try another
    // number instead of giving up.
    return QFileInfo::exists(name) ? FolderTaken : FolderFailed;
}

// Claims a new folder by creating it rather than by looking first, so two recordings cannot both
// get the same one. Taken names lead to the next number; a real failure, or running out of
// numbers, returns false.
bool DataWriterConsumer::makeRecordingFolder() {
    if (!current->naming.newFolder) {
        return makeFolder(current->naming.folder) != FolderFailed; // made, or there
    }
    // The names were given to the unnumbered folder.
    const QString namedFolder = current->naming.folder;
    const QString namedRelativeFolder = current->naming.relativeFolder;
    constexpr int numbersTried = 100000;
    for (int number = 0; number < numbersTried; ++number) {
        numberFolder(current->naming, number);
        const FolderMade_t made = makeFolder(current->naming.folder);
        if (made == FolderTaken) {
            continue;
        }
        if (made == FolderFailed) {
            return false;
        }
        // Only the leading folder is exchanged: if "/d/run/" became "/d/run7/", then
        // "/d/run/x.dat" becomes "/d/run7/x.dat".
        if (current->firstPath.startsWith(namedFolder)) {
            current->firstPath.replace(0, namedFolder.size(), current->naming.folder);
        }
        if (current->firstDisplayName.startsWith(namedRelativeFolder)) {
            current->firstDisplayName.replace(0, namedRelativeFolder.size(), current->naming.relativeFolder);
        }
        current->headerPath = current->naming.folder + current->naming.fileName + headerExtension;
        std::lock_guard<std::mutex> lock(detachMutex);
        if (!current->detached && recordPlan != nullptr) {
            recordPlan->folderMade(current->naming);
        }
        return true;
    }
    return false;
}

bool DataWriterConsumer::writeHeaderFile(const QString &path, const QByteArray &bytes) {
    QFile header(path);
    if (!header.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    const bool written = header.write(bytes) == bytes.size() && header.flush();
    header.close();
    // The error is read after close(), so a failure while closing counts as well as a short write
    // or a failed flush.
    return written && header.error() == QFileDevice::NoError;
}

// Closes the current file and begins the next under the files' lock, so no tag is handled between
// the two. Success is judged by `failure` being empty, so it must be empty on entry.
bool DataWriterConsumer::switchFile(QString &failure) {
    std::lock_guard<std::mutex> lock(fileMutex);
    switchPending = true;
    // Must come before beginFile() resets both counters. A file with a share of 1000 that ended at
    // 600 while 500 remained leaves 900 for the next ones.
    if (current->valuesRemaining >= 0 && valuesWritten < fileLimit) {
        // A file ended early: the rest of its share goes to the next files.
        current->valuesRemaining += fileLimit - valuesWritten;
    }
    if (!closeFile()) {
        failure = QString::fromLatin1(writeFailedText);
    } else if (!openFile()) {
        failure = QString::fromLatin1(openFailedText);
    } else if (!beginFile()) {
        failure = QString::fromLatin1(writeFailedText);
    }
    // beginFile() clears this itself; a switch that failed earlier needs it cleared here, or the
    // final closeFile() would keep the cursor.
    switchPending = false;
    return failure.isEmpty();
}

void DataWriterConsumer::markTagTime() {
    // A format without tags never waits for the files' lock.
    if (current->format == nullptr || !current->format->keepsTags()) {
        return;
    }
    std::lock_guard<std::mutex> lock(fileMutex);
    current->format->markTag(current->recordingOpen);
}

void DataWriterConsumer::saveTagString(const QString &tagString) {
    if (current->format == nullptr || !current->format->keepsTags()) {
        return;
    }
    // Keeps a file switch on the recording thread from closing the file while the tag is saved.
    std::lock_guard<std::mutex> lock(fileMutex);
    current->format->saveTag(current->recordingOpen, tagString);
}
