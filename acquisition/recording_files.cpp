// The recording's folder, header and data files, their switches and counts,
// and the tags; the format does its own writes.
#include "acquisition/recording.h"

#include "acquisition/datahook.h"
#include "acquisition/datawriterconsumer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>

RecordingFormat::Files_t Recording::formatFiles() {
    RecordingFormat::Files_t files;
    files.voltageChannels = voltageChannels;
    files.currentChannels = currentChannels;
    files.gpChannels = gpChannels;
    files.totalChannels = totalChannels;
    files.recorded = activeFlagsInUse;
    files.episodic = settings.episodic;
    files.sweepSamples = sweepSamples;
    files.sweepValues = sweepValues;
    // The format gets the addresses of the rate and ranges, and the callbacks below capture this
    // recording, so whatever keeps these files must not outlive it.
    files.samplingRate = &samplingRate;
    files.voltageRange = &voltageRange;
    files.currentRanges = &currentRanges;
    files.gpRanges = &gpRanges;
    files.writesAbandoned = [this] { return writesAbandoned(); };
    files.note = [this](const QString &text) { note(text); };
    return files;
}

bool Recording::openFile() {
    // The qualified call bypasses virtual dispatch: an overriding step runs only for a watched
    // recording. Either way the step comes back through openNextFile(), with fileMutex held.
    return watched ? writer.openFile(*this) : writer.DataWriterConsumer::openFile(*this);
}

bool Recording::writeValues(int64_t offset, int64_t count) {
    return watched ? writer.writeValues(*this, offset, count)
                   : writer.DataWriterConsumer::writeValues(*this, offset, count);
}

DataWriterConsumer::FolderMade_t Recording::makeFolder(const QString &folder) {
    return watched ? writer.makeFolder(folder) : writer.DataWriterConsumer::makeFolder(folder);
}

bool Recording::writeHeaderFile() {
    return watched ? writer.writeHeaderFile(headerPath, headerBytes)
                   : writer.DataWriterConsumer::writeHeaderFile(headerPath, headerBytes);
}

bool Recording::openNextFile() {
    // Read before prepareNextFile(), which sets fileOpened.
    const bool first = !fileOpened;
    QString path;
    if (!prepareNextFile(path)) {
        return false;
    }
    return format->openFile(path, first);
}

bool Recording::writeRows(int64_t offset, int64_t count) {
    return format->writeRows(offset, count);
}

int64_t Recording::readValues() {
    // The filter setting is loaded anew for each read, so a change applies from the next read on.
    return format->readRows(*dataHook, writer.filteredData.load());
}

int64_t Recording::readSpareValues() {
    return format->readSpareRows(*dataHook, writer.filteredData.load());
}

void Recording::useSpareValues() {
    format->useSpareRows();
}

void Recording::markLoss(int64_t row, const DataLoss_t &loss) {
    format->markLoss(row, loss);
}

// Sets how many values the new file may take and deducts them from valuesRemaining at once. With
// 2500 values to store in chunks of 1000, the files get 1000, 1000 and 500, and valuesRemaining
// goes 1500, 500, 0.
bool Recording::beginFile() {
    valuesWritten = 0;
    // This file's share of the recording.
    int64_t share = 0;
    if (chunkValues > 0) {
        // A remainder of exactly one chunk leaves moreFiles false, so no empty file follows.
        moreFiles = valuesRemaining < 0 || valuesRemaining > chunkValues;
        share = moreFiles ? chunkValues : valuesRemaining;
    } else {
        moreFiles = false;
        share = valuesRemaining < 0 ? std::numeric_limits<int64_t>::max() : valuesRemaining;
    }
    const int64_t rowValues = std::max<int64_t>(1, totalChannels);
    // The division rules out an overflow in the product; a limit too large to multiply sets no
    // cap.
    if (maxRowsPerFile <= std::numeric_limits<int64_t>::max() / rowValues && share > maxRowsPerFile * rowValues) {
        share = maxRowsPerFile * rowValues;
        // With 2 channels, 1000 rows and sweeps of 600 values, the cap of 2000 becomes 1800, three
        // sweeps. A sweep longer than the cap is split instead, as rounding down would leave a
        // share of 0.
        if (settings.episodic && sweepValues > 0 && share >= sweepValues) {
            share -= share % sweepValues; // whole sweeps
        }
        moreFiles = true;
    }
    fileLimit = share;
    if (valuesRemaining >= 0) {
        valuesRemaining -= share;
    }
    switchPending = false;
    splitPending = false;
    return format->beginFile();
}

bool Recording::closeFile() {
    const bool stored = format->closeFile(valuesWritten);
    // During a switch the next file reads on through the same dataHook. Only the last close
    // deletes it, even if the format reports a failure; the null tells tellLastLosses() that there
    // is nothing left to ask.
    if (!switchPending) {
        delete dataHook;
        dataHook = nullptr;
    }
    return stored;
}

bool Recording::prepareNextFile(QString &path) {
    QString displayName;
    if (!fileOpened) {
        path = firstPath;
        displayName = firstDisplayName;
    } else {
        // Once detached, chunks are named without the plan.
        std::lock_guard<std::mutex> lock(detachMutex);
        if (detached || recordPlan == nullptr) {
            nameNextChunk(naming, writer.channelPart, writer.dataExtension, path, displayName);
        } else {
            recordPlan->nameFiles(naming, true, path, displayName, writer.channelPart, writer.dataExtension);
        }
    }
    emit writer.newRecordFile(displayName);
    fileOpened = true;
    return true;
}

bool Recording::makeRecordingFolder() {
    if (!naming.newFolder) {
        return makeFolder(naming.folder) != DataWriterConsumer::FolderFailed; // made, or there
    }
    // The names were given to the unnumbered folder.
    const QString namedFolder = naming.folder;
    const QString namedRelativeFolder = naming.relativeFolder;
    constexpr int numbersTried = 100000;
    for (int number = 0; number < numbersTried; ++number) {
        numberFolder(naming, number);
        const DataWriterConsumer::FolderMade_t made = makeFolder(naming.folder);
        // Only a taken folder moves on to the next number; any other failure ends the search at
        // once.
        if (made == DataWriterConsumer::FolderTaken) {
            continue;
        }
        if (made == DataWriterConsumer::FolderFailed) {
            return false;
        }
        // numberFolder() has changed naming, so the old prefix comes from the copy saved above the
        // loop.
        if (firstPath.startsWith(namedFolder)) {
            firstPath.replace(0, namedFolder.size(), naming.folder);
        }
        if (firstDisplayName.startsWith(namedRelativeFolder)) {
            firstDisplayName.replace(0, namedRelativeFolder.size(), naming.relativeFolder);
        }
        headerPath = naming.folder + naming.fileName + writer.headerExtension;
        std::lock_guard<std::mutex> lock(detachMutex);
        // After a detach the plan is not told, but the folder exists and the recording goes on.
        if (!detached && recordPlan != nullptr) {
            recordPlan->folderMade(naming);
        }
        return true;
    }
    return false;
}

bool Recording::switchFile(Pass_t &pass) {
    // openFile() may take detachMutex under this lock, so code holding detachMutex must not wait
    // for fileMutex.
    std::lock_guard<std::mutex> lock(fileMutex);
    // Set before closeFile(), which would otherwise delete dataHook.
    switchPending = true;
    if (valuesRemaining >= 0 && valuesWritten < fileLimit) {
        // A file ended early: the rest of its share goes to the next files.
        valuesRemaining += fileLimit - valuesWritten;
    }
    if (!closeFile()) {
        fail(pass, writeFailedText);
    } else if (!openFile()) {
        fail(pass, openFailedText);
    } else if (!beginFile()) {
        fail(pass, writeFailedText);
    }
    // A failed close or open never reaches beginFile(), which also clears this; left set, it would
    // make the final closeFile() keep dataHook.
    switchPending = false;
    return !stage().has(RecordingStage::Step_t::Failed);
}
