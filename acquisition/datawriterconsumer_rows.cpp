// Where a recording's rows begin and end: the device's rows at its Record
// and Stop clicks, its reset's row, the end of its files at the Stop.
#include "acquisition/datawriterconsumer.h"

#include <algorithm>

bool DataWriterConsumer::tellTheAccountOfTheStop() {
    if (!stage().has(RecordingStage::Step_t::Stopped)) {
        return false;
    }
    current->account.stopClicked(current->stopMoment);
    return true;
}

void DataWriterConsumer::resolveStopRow(bool last) {
    if (current->account.endKnown() || !tellTheAccountOfTheStop()) {
        return;
    }
    uint64_t row = 0;
    DeviceRowMarks::Reached_t reached;
    DeviceRowMarks::Answer_t answer = DeviceRowMarks::Unmeasured;
    bool streamStopped = true;
    {
        std::lock_guard<std::mutex> lock(detachMutex);
        if (current->detached) {
            // As the ring answered when the recording was detached.
            answer = current->stopAnswerAtDetach;
            row = current->stopRowAtDetach;
        } else {
            answer = ring.deviceRowMarks().answer(current->stopQuestion, row, reached);
            streamStopped = ring.isStopped();
        }
    }
    // While the producer runs, its first look after the click is awaited;
    // without a producer no look comes: the rows received are all there is.
    if (answer == DeviceRowMarks::Pending && !last && !streamStopped) {
        return;
    }
    const uint64_t stopRow = current->recordingEnd->stopRowOf(answer, row);
    const bool measured = answer == DeviceRowMarks::Measured && row == stopRow;
    current->account.stopAtMarks(stopRow, measured ? &reached : nullptr, filesEndAt(stopRow));
}

uint64_t DataWriterConsumer::filesEndAt(uint64_t row) const {
    if (!current->settings.episodic || current->sweepSamples <= 0 || row <= current->firstRecordedRow) {
        return row;
    }
    // The sweep in progress at that row: counted in the rows the files hold
    // by then (the files end only at sweep ends).
    const uint64_t rows = uint64_t(valuesWritten / std::max<int64_t>(1, totalChannels));
    const uint64_t filesRow = row >= current->storedEnd
                                  ? rows + current->account.rowsHeldBetween(current->storedEnd, row)
                                  : rows - std::min(rows, current->account.rowsHeldBetween(row, current->storedEnd));
    const uint64_t into = filesRow % uint64_t(current->sweepSamples);
    return into == 0 ? row : row + (uint64_t(current->sweepSamples) - into);
}

void DataWriterConsumer::resolveClickRow(bool last) {
    if (current->clickRowKnown) {
        return;
    }
    uint64_t row = 0;
    DeviceRowMarks::Reached_t reached;
    DeviceRowMarks::Answer_t answer = DeviceRowMarks::Unmeasured;
    bool streamStopped = true;
    {
        std::lock_guard<std::mutex> lock(detachMutex);
        if (!current->detached) {
            answer = ring.deviceRowMarks().answer(current->recordQuestion, row, reached);
            streamStopped = ring.isStopped();
        }
    }
    if (answer == DeviceRowMarks::Pending && !last && !streamStopped) {
        return;
    }
    current->clickRowKnown = true;
    if (answer == DeviceRowMarks::Measured) {
        current->account.clickAt(row, reached);
    }
}

void DataWriterConsumer::placeFirstRow() {
    // The producer marks where the device stands before it publishes the
    // rows of its look: the latest mark counts the first row and every row
    // the device made after it by then.
    uint64_t markRow = 0;
    DeviceRowMarks::Clock::time_point markAt{};
    {
        std::lock_guard<std::mutex> lock(detachMutex);
        if (current->detached || !ring.deviceRowMarks().latestMark(markRow, markAt)) {
            return;
        }
    }
    current->account.firstRowStored(current->firstRecordedRow, markRow, markAt);
}

void DataWriterConsumer::resolveStartRow() {
    if (stage().has(RecordingStage::Step_t::StartKnown)) {
        return;
    }
    const bool stopped = stage().has(RecordingStage::Step_t::Stopped);
    if ((stopped || stage().has(RecordingStage::Step_t::Disconnected)) &&
        stage().has(RecordingStage::Step_t::Withdrawn)) {
        // Stopped (or disconnected) before its reset came: it never began,
        // and ends at its start. The device made the rows between its
        // clicks.
        const DeviceRowMarks::Clock::time_point end = stopped ? current->stopMoment : current->disconnectMoment;
        current->account.stopClicked(end);
        current->account.startedAfterStop(
            current->firstRecordedRow,
            end > current->recordMoment ? current->account.rowsIn(end - current->recordMoment) : 0);
        stage().reach(RecordingStage::Step_t::StartKnown);
        return;
    }
    uint64_t row = 0;
    bool reset = false;
    bool waited = false;
    vx4::Clock::TimePoint resetAt{};
    {
        // Detached by a disconnect before the reset came: none of its rows
        // is the recording's.
        std::lock_guard<std::mutex> lock(detachMutex);
        if (current->detached ||
            !ring.recordStartResets().startRow(current->startRequest, row, &reset, &resetAt, &waited)) {
            return;
        }
    }
    tellTheAccountOfTheStop();
    if (reset) {
        current->account.startAtReset(row, resetAt, waited); // losses count from the row after it
    }
    current->firstRecordedRow = std::max(current->firstRecordedRow, row);
    current->storedEnd = current->firstRecordedRow;
    stage().reach(RecordingStage::Step_t::StartKnown);
}

bool DataWriterConsumer::writesAbandoned() {
    // The time to reach the Stop's row, and in sweeps to finish the last
    // sweep (as long as a later recording's reset waits for it), ends with
    // a stop that ends the recording where it stands (a disconnect keeps
    // every row it took; the writer's end has a limit of its own).
    if (!stage().has(RecordingStage::Step_t::StoresNothing) && stage().has(RecordingStage::Step_t::Stopped) &&
        !stage().has(RecordingStage::Step_t::EndsNow) &&
        DeviceRowMarks::deviceNow() - current->stopMoment >= stopLimit + current->recordingEnd->sweepTime()) {
        stage().reach(RecordingStage::Step_t::StoresNothing);
    }
    return stage().has(RecordingStage::Step_t::StoresNothing);
}

void DataWriterConsumer::endAtStop(uint64_t next) {
    stage().reach(RecordingStage::Step_t::FilesEndSet);
    // At a sweep end (or before the first row) a recording in sweeps is
    // complete.
    const int64_t end = current->settings.episodic && current->sweepValues > 0
                            ? (valuesWritten + current->sweepValues - 1) / current->sweepValues * current->sweepValues
                            : valuesWritten;
    fileLimit = std::min(fileLimit, end);
    moreFiles = false;
    current->valuesRemaining = 0;
    if (current->settings.episodic && current->sweepValues > 0 && current->account.endKnown() &&
        next >= current->account.stopRow()) {
        // The files go on to the end of the sweep, past the Stop's row: the
        // sweep they are in is the one in progress there. (Files that a
        // later recording's reset ended before the Stop's row keep the end
        // told at the Stop: that sweep's.)
        const int64_t rowValues = std::max<int64_t>(1, totalChannels);
        current->account.endAt(next + uint64_t(std::max<int64_t>(0, fileLimit - valuesWritten) / rowValues));
    }
}
