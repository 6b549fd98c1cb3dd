// Where a recording's rows begin and end: the device's rows at its Record
// and Stop clicks, its reset's row, the end of its files at the Stop.
#include "acquisition/recording.h"

#include "acquisition/datawriterconsumer.h"

#include <algorithm>

bool Recording::tellTheAccountOfTheStop() {
    if (!stage().has(RecordingStage::Step_t::Stopped)) {
        return false;
    }
    account.stopClicked(stopMoment);
    return true;
}

bool Recording::askMarks(uint64_t question, bool last, MarksAnswer_t &got, const MarksAnswer_t &detachedAnswer) {
    bool streamStopped = true;
    {
        std::lock_guard<std::mutex> lock(detachMutex);
        if (detached) {
            got = detachedAnswer;
        } else {
            got.answer = ring.deviceRowMarks().answer(question, got.row, got.reached);
            streamStopped = ring.isStopped();
        }
    }
    // While the producer runs, its first look after the click is awaited;
    // without a producer no look comes: the rows received are all there is.
    return got.answer != DeviceRowMarks::Pending || last || streamStopped;
}

void Recording::resolveStopRow(bool last) {
    if (account.endKnown() || !tellTheAccountOfTheStop()) {
        return;
    }
    MarksAnswer_t got;
    if (!askMarks(stopQuestion, last, got, {stopAnswerAtDetach, stopRowAtDetach, {}})) {
        return;
    }
    const DeviceRowMarks::Answer_t answer = got.answer;
    const uint64_t row = got.row;
    const DeviceRowMarks::Reached_t &reached = got.reached;
    const uint64_t stopRow = recordingEnd->stopRowOf(answer, row);
    const bool measured = answer == DeviceRowMarks::Measured && row == stopRow;
    account.stopAtMarks(stopRow, measured ? &reached : nullptr, filesEndAt(stopRow));
}

uint64_t Recording::filesEndAt(uint64_t row) const {
    if (!settings.episodic || sweepSamples <= 0 || row <= firstRecordedRow) {
        return row;
    }
    // The sweep in progress at that row: counted in the rows the files hold
    // by then (the files end only at sweep ends).
    const uint64_t rows = uint64_t(valuesWritten / std::max<int64_t>(1, totalChannels));
    const uint64_t filesRow = row >= storedEnd ? rows + account.rowsHeldBetween(storedEnd, row)
                                               : rows - std::min(rows, account.rowsHeldBetween(row, storedEnd));
    const uint64_t into = filesRow % uint64_t(sweepSamples);
    return into == 0 ? row : row + (uint64_t(sweepSamples) - into);
}

void Recording::resolveClickRow(bool last) {
    if (clickRowKnown) {
        return;
    }
    MarksAnswer_t got;
    if (!askMarks(recordQuestion, last, got, {})) {
        return;
    }
    clickRowKnown = true;
    if (got.answer == DeviceRowMarks::Measured) {
        account.clickAt(got.row, got.reached);
    }
}

void Recording::placeFirstRow() {
    // The producer marks before it publishes its look's rows: the latest
    // mark counts the first row and every row made after it by then.
    uint64_t markRow = 0;
    DeviceRowMarks::Clock::time_point markAt{};
    {
        std::lock_guard<std::mutex> lock(detachMutex);
        if (detached || !ring.deviceRowMarks().latestMark(markRow, markAt)) {
            return;
        }
    }
    account.firstRowStored(firstRecordedRow, markRow, markAt);
}

void Recording::resolveStartRow() {
    if (stage().has(RecordingStage::Step_t::StartKnown)) {
        return;
    }
    const bool stopped = stage().has(RecordingStage::Step_t::Stopped);
    if ((stopped || stage().has(RecordingStage::Step_t::Disconnected)) &&
        stage().has(RecordingStage::Step_t::Withdrawn)) {
        // Stopped before its reset came: it never began; the device made
        // the rows between its clicks.
        const DeviceRowMarks::Clock::time_point end = stopped ? stopMoment : disconnectMoment;
        account.stopClicked(end);
        account.startedAfterStop(firstRecordedRow, end > recordMoment ? account.rowsIn(end - recordMoment) : 0);
        stage().reach(RecordingStage::Step_t::StartKnown);
        return;
    }
    uint64_t row = 0;
    bool reset = false;
    bool waited = false;
    vx4::Clock::TimePoint resetAt{};
    {
        // Detached before the reset came: no row is its own.
        std::lock_guard<std::mutex> lock(detachMutex);
        if (detached || !ring.recordStartResets().startRow(startRequest, row, &reset, &resetAt, &waited)) {
            return;
        }
    }
    tellTheAccountOfTheStop();
    if (reset) {
        account.startAtReset(row, resetAt, waited); // losses count from the row after it
    }
    firstRecordedRow = std::max(firstRecordedRow, row);
    storedEnd = firstRecordedRow;
    stage().reach(RecordingStage::Step_t::StartKnown);
}

bool Recording::writesAbandoned() {
    // The Stop allows stopLimit, in sweeps plus the last sweep's time, unless
    // a stop ends the recording where it stands (a disconnect keeps every
    // row it took; the writer's end has a limit of its own).
    if (!stage().has(RecordingStage::Step_t::StoresNothing) && stage().has(RecordingStage::Step_t::Stopped) &&
        !stage().has(RecordingStage::Step_t::EndsNow) &&
        DeviceRowMarks::deviceNow() - stopMoment >= stopLimit + recordingEnd->sweepTime()) {
        stage().reach(RecordingStage::Step_t::StoresNothing);
    }
    return stage().has(RecordingStage::Step_t::StoresNothing);
}

void Recording::endAtStop(uint64_t next) {
    stage().reach(RecordingStage::Step_t::FilesEndSet);
    // At a sweep end (or before the first row) a recording in sweeps is
    // complete.
    const int64_t end = settings.episodic && sweepValues > 0
                            ? (valuesWritten + sweepValues - 1) / sweepValues * sweepValues
                            : valuesWritten;
    fileLimit = std::min(fileLimit, end);
    moreFiles = false;
    valuesRemaining = 0;
    if (settings.episodic && sweepValues > 0 && account.endKnown() && next >= account.stopRow()) {
        // The files go on past the Stop's row to the end of the sweep in
        // progress there (files a later reset ended before it keep the end
        // told at the Stop).
        const int64_t rowValues = std::max<int64_t>(1, totalChannels);
        account.endAt(next + uint64_t(std::max<int64_t>(0, fileLimit - valuesWritten) / rowValues));
    }
}
