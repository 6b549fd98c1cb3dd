#include "acquisition/recordingaccount.h"

#include "acquisition/streamgapdetector.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

void RecordingAccount::start(uint64_t firstOwnRow, double rowsPerSecond, Clock::time_point click,
                             std::shared_ptr<RecordingEnd> end) {
    *this = RecordingAccount();
    ownFrom = firstOwnRow;
    rate = rowsPerSecond > 0.0 ? rowsPerSecond : 0.0;
    clickMoment = click;
    published = end ? std::move(end) : std::make_shared<RecordingEnd>();
}

uint64_t RecordingAccount::rowsIn(Clock::duration span, double rate) {
    const double rows = std::chrono::duration<double>(span).count() * rate;
    return rows > 0.0 ? uint64_t(std::llround(rows)) : 0;
}

void RecordingAccount::clickAt(uint64_t row, uint64_t stoodRows) {
    clickKnown = true;
    clickRow = row;
    stoodAtClick = stoodRows;
}

void RecordingAccount::clickAt(uint64_t row, const DeviceRowMarks::Reached_t &reached) {
    clickAt(row, rowsStoodAt(row, reached, clickMoment, rate));
}

void RecordingAccount::startAt(uint64_t firstOwnRow, uint64_t lateBy) {
    ownFrom = std::max(ownFrom, firstOwnRow);
    lateRows = std::max(lateRows, lateBy);
}

void RecordingAccount::startAtReset(uint64_t resetRow, Clock::time_point resetAt, bool waited) {
    // Rows made from the click to the reset count in device time, as the
    // marks may have stood meanwhile (a producer held back). Rows missing
    // just before the reset's row went with its purge: it begins after them.
    const uint64_t lateBy = resetAt > clickMoment ? rowsIn(resetAt - clickMoment) : 0;
    if (lateBy > lateRows) {
        late = waited ? ResetWaited : ResetLate;
    }
    startAt(std::max(ownFrom, resetRow + 1), lateBy);
    if (stopMomentKnown && !(resetAt < stopMoment)) {
        // Every row from the click to the Stop came before the reset.
        startedAfterStop(resetRow, rowsIn(stopMoment - clickMoment));
    }
}

void RecordingAccount::firstRowStored(uint64_t firstRow, uint64_t markRow, Clock::time_point markAt) {
    if (markRow < firstRow || !(markAt > clickMoment)) {
        return;
    }
    const uint64_t sinceClick = rowsIn(markAt - clickMoment);
    const uint64_t fromFirst = markRow - firstRow;
    if (sinceClick > fromFirst && sinceClick - fromFirst > lateRows) {
        // A count nearer than the reset's (rows on their way count by the
        // packet); the reset stays the cause where it made the start late.
        if (lateRows <= rowsIn(lateStartLimit)) {
            late = RowsLate;
        }
        startAt(ownFrom, sinceClick - fromFirst);
    }
}

void RecordingAccount::startedAfterStop(uint64_t start, uint64_t spanRows) {
    lateRows = spanRows;
    lateMost = spanRows;
    published->emptyAt(start);
    if (stopKnown) {
        filesReachTheEnd();
    }
}

uint64_t RecordingAccount::tellLateStart() {
    if (startTold || neverBegan()) {
        return 0;
    }
    startTold = true;
    // A loss told at the first row told rows made before it.
    const uint64_t before = rowsBeforeFirst();
    const uint64_t rows = std::min(before - std::min(before, toldAtFirst), room());
    if (rows <= rowsIn(lateStartLimit)) {
        return 0;
    }
    told += rows;
    lateToldRows = rows;
    // Those between the click's row and the first row arrived (a reset or a
    // late pass kept them from the files); the rest never did.
    const uint64_t arrivedBefore = clickKnown && ownFrom > clickRow ? ownFrom - clickRow : 0;
    toldNotArrived += rows - std::min(rows, arrivedBefore);
    return rows;
}

uint64_t RecordingAccount::tellNeverBegan() {
    if (!neverBegan() || startTold) {
        return 0;
    }
    startTold = true;
    const uint64_t rows = std::min(rowsBeforeFirst(), room());
    told += rows;
    return rows;
}

void RecordingAccount::stopClicked(Clock::time_point moment) {
    stopping = true;
    if (!stopMomentKnown) {
        stopMomentKnown = true;
        stopMoment = moment;
        spanEnd = moment;
    }
}

void RecordingAccount::stopAt(uint64_t row, uint64_t stoodRows, uint64_t filesEnd, uint64_t jitterRows) {
    stoodJitter = jitterRows;
    stopping = true;
    stopKnown = true;
    stopRow_ = row;
    stood = stoodRows;
    published->sweepEndAt(filesEnd);
    published->stopAt(row);
    if (neverBegan() || filesEnd != RecordingEnd::unknown) {
        // At its start for a recording that never began.
        filesReachTheEnd();
    }
}

void RecordingAccount::stopAtMarks(uint64_t row, const DeviceRowMarks::Reached_t *reached, uint64_t filesEnd) {
    // Marks that reached the row before the click mean a stall: the rows
    // made beyond it by the click never reached the ring, and a loss there
    // is the recording's. Marks that reached it only after may hide a stand
    // of at most the rows from the mark before to the click; a loss tells.
    const bool measured = reached != nullptr && reached->known && rate > 0.0;
    const bool stoodThere = measured && reached->since < stopMoment;
    // A producer late to look measured a later row: the span runs to it.
    spanEnd = measured && reached->since > stopMoment ? reached->since : stopMoment;
    stoodMost = 0;
    if (stoodThere) {
        stoodMost = rowsIn(stopMoment - reached->beforeAt);
    } else if (measured && reached->beforeAt < stopMoment) {
        const uint64_t made = rowsMadeSince(reached->beforeRow, reached->beforeAt, stopMoment, rate);
        stoodMost = made > row ? made - row : 0;
    }
    // A stand within the gap detector's slack each way is not a stall.
    const uint64_t jitter = rowsIn(2 * StreamGapDetector::schedulingSlack);
    stopAt(row, stoodThere ? rowsStoodAt(row, *reached, stopMoment, rate) : 0, filesEnd, jitter);
}

void RecordingAccount::weighStood(const DataLoss_t &loss, uint64_t markRow, Clock::time_point markAt) {
    if (!stopKnown || stoodMost == 0 || loss.cause == DataLoss_t::ReaderLapped || loss.rows <= 0 ||
        loss.position != stopRow_ || markRow <= stopRow_ || !(markAt > stopMoment)) {
        return; // not where the stream stood, or it has not come on again
    }
    const uint64_t afterClick = rowsIn(markAt - stopMoment);
    const uint64_t cameOn = markRow - stopRow_;
    const uint64_t lostAfterClick = afterClick > cameOn ? afterClick - cameOn : 0;
    if (uint64_t(loss.rows) > lostAfterClick) {
        stoodAtLeast(uint64_t(loss.rows) - lostAfterClick, stoodMost);
    }
}

void RecordingAccount::lastRowsTo(uint64_t end) {
    lastKnown = true;
    lastEnd = end;
    if (stopKnown && published->sweepEndRow() == RecordingEnd::unknown) {
        published->sweepEndAt(end); // the sweep's end was not known at the Stop
    }
}

void RecordingAccount::filesReachTheEnd() {
    lastKnown = true;
    lastEnd = RecordingEnd::unknown;
}

void RecordingAccount::endAt(uint64_t end) {
    // A later recording's reset before that end still ends the files there.
    published->sweepEndAt(end);
    filesReachTheEnd();
}

uint64_t RecordingAccount::endRow() const {
    return published->endRow();
}

bool RecordingAccount::cutByReset() const {
    return stopKnown && published->uncutEndRow() > published->endRow();
}

uint64_t RecordingAccount::spanEndRow() const {
    const uint64_t sweepEnd = published->uncutEndRow();
    if (!stopKnown || sweepEnd == RecordingEnd::unknown || sweepEnd <= stopRow_) {
        return stopRow_;
    }
    return std::max(stopRow_, std::min(sweepEnd, streamEnd));
}

uint64_t RecordingAccount::filesEnd() const {
    return std::min(lastEnd, published->endRow());
}

uint64_t RecordingAccount::room() const {
    // Without the click's row the files may hold any number of rows made
    // before it: nothing bounds the counts.
    if (!stopMomentKnown || !stopKnown || !clickKnown || rate <= 0.0) {
        return UINT64_MAX;
    }
    // Rows from the click to the Stop at the faster rate, plus the last
    // sweep's rows past the Stop's row, plus a thousandth and 2 ms for
    // rounding; less the files' rows from the click's row on. Files holding
    // more were fed faster than device time runs.
    const double spanRate = std::max(rate, realRate);
    const uint64_t toStop = spanEnd > clickMoment ? rowsIn(spanEnd - clickMoment, spanRate) : 0;
    const uint64_t toEnd = toStop + (spanEndRow() - stopRow_);
    const uint64_t span = toEnd + toEnd / 1000 + rowsIn(std::chrono::milliseconds(2), spanRate);
    if (held > span) {
        return UINT64_MAX;
    }
    const uint64_t before = clickRow > ownFrom ? clickRow - ownFrom : 0;
    return span - std::min(span, held - std::min(held, before) + told);
}

RecordingAccount::Verdict_t RecordingAccount::share(DataLoss_t &loss) {
    const Verdict_t verdict = shareOf(loss);
    // A loss between rows the files hold is measured there; the counts at
    // the end (where the stream stood at the Stop) are capped by the span.
    if (verdict != Own || loss.rows <= 0) {
        return verdict;
    }
    if (loss.position <= ownFrom && loss.cause != DataLoss_t::ReaderLapped) {
        // Rows the late start told already are not told again.
        const uint64_t again = std::min(uint64_t(loss.rows), lateToldRows - lateToldAgain);
        lateToldAgain += again;
        loss.rows -= int64_t(again);
        if (loss.rows <= 0) {
            return NotOwn;
        }
    }
    // The last sweep's rows past the Stop's row (a gap there in files going
    // on past it is told whole) lie outside the span; every other count
    // stays within it.
    const bool pastStop = stopKnown && loss.position >= stopRow_ && lastKnown && filesEnd() > stopRow_;
    uint64_t most = pastStop ? UINT64_MAX : room();
    const bool lap = loss.cause == DataLoss_t::ReaderLapped;
    if (loss.cause == DataLoss_t::StreamGap || loss.cause == DataLoss_t::ConnectionLost) {
        // Judged from the rate: rows that arrived after all are not lost.
        most = std::min(most, notArrived());
    }
    loss.rows = int64_t(std::min(uint64_t(loss.rows), most));
    told += uint64_t(loss.rows);
    if (!lap) {
        toldNotArrived += uint64_t(loss.rows);
    }
    if (loss.position <= ownFrom) {
        toldAtFirst += uint64_t(loss.rows); // rows made before the first row
    }
    if (lap) {
        toldLaps.add(loss.position, uint64_t(loss.rows));
    } else {
        toldLosses.add(loss.position, uint64_t(loss.rows));
    }
    return loss.rows > 0 ? Own : NotOwn;
}

void RecordingAccount::arrivedBy(uint64_t markRow, Clock::time_point moment) {
    if (!markKnown || moment >= latestMarkAt) {
        markKnown = true;
        latestMarkRow = std::max(latestMarkRow, markRow);
        latestMarkAt = moment;
    }
}

uint64_t RecordingAccount::notArrived() const {
    if (!markKnown || !clickKnown || !(rate > 0.0) || !(latestMarkAt > clickMoment)) {
        return UINT64_MAX;
    }
    // Rows from the click to the mark, rounded up as the span, less those
    // that arrived after the click's row (the rows stood at the click were
    // made before it).
    const double spanRate = std::max(rate, realRate);
    const uint64_t toMark = rowsIn(latestMarkAt - clickMoment, spanRate);
    const uint64_t made = toMark + toMark / 1000 + rowsIn(std::chrono::milliseconds(2), spanRate);
    const uint64_t sinceClick = latestMarkRow > clickRow ? latestMarkRow - clickRow : 0;
    const uint64_t arrived = sinceClick - std::min(sinceClick, stoodAtClick);
    if (std::max(arrived, held) > made + made / 100) {
        // Fed faster than device time runs: nothing to bound them by.
        return UINT64_MAX;
    }
    const uint64_t missing = made - std::min(made, arrived);
    return missing - std::min(missing, toldNotArrived);
}

RecordingAccount::Verdict_t RecordingAccount::shareOf(DataLoss_t &loss) {
    const bool lap = loss.cause == DataLoss_t::ReaderLapped && loss.rows > 0;
    // Of a lap only the rows it skipped from the first own row on are ours;
    // any other loss went missing before its position.
    if (lap) {
        if (loss.position <= ownFrom) {
            return NotOwn;
        }
        loss.rows = std::min<int64_t>(loss.rows, int64_t(loss.position - ownFrom));
    } else if (loss.position < ownFrom) {
        // Its rows made after the click count with the start. A shortfall
        // spread across the first row is not shared out: an even share would
        // give the recording rows lost before it.
        return NotOwn;
    }
    Verdict_t verdict = shareOfOwnRows(loss, lap);
    if (verdict == Own && !lap && clickKnown && loss.position == clickRow && loss.rows > 0) {
        // The stream stood at the click: rows made before it are not ours.
        const uint64_t before =
            std::min(uint64_t(loss.rows), stoodAtClick - std::min(stoodAtClick, stoodAtClickCounted));
        stoodAtClickCounted += before;
        loss.rows -= int64_t(before);
        verdict = loss.rows > 0 ? Own : NotOwn;
    }
    return verdict;
}

RecordingAccount::Verdict_t RecordingAccount::shareOfOwnRows(DataLoss_t &loss, bool lap) {
    if (!stopKnown) {
        if (stopping) {
            return Undecided; // it may lie after the Stop's row
        }
        if (lastKnown && loss.position >= filesEnd()) {
            return NotOwn; // after the files' end, with no end to tell it
        }
        return Own;
    }
    const bool beforeLast = lastKnown ? loss.position < filesEnd() : loss.position < std::min(stopRow_, endRow());
    if (beforeLast) {
        return Own; // rows the files hold follow it
    }
    if (!lastKnown) {
        return Undecided; // whether the files go on past it is not known yet
    }
    // At or after the files' end: a lap's rows there are told by the
    // closing line.
    if (lap || loss.position > stopRow_) {
        lappedPast = lappedPast || lap;
        return NotOwn;
    }
    if (loss.position < stopRow_) {
        // Counted with what the files lack.
        lostAfterLast += uint64_t(std::max<int64_t>(0, loss.rows));
        return NotOwn;
    }
    if (loss.rows == DataLoss_t::unknownRows) {
        return filesEnd() == stopRow_ ? Own : NotOwn;
    }
    // Where the stream stood at the Stop: the rows made before the click are
    // ours once, however many parts the loss comes in.
    const uint64_t rows = std::min<uint64_t>(uint64_t(std::max<int64_t>(0, loss.rows)), stood - stoodCounted);
    stoodCounted += rows;
    if (filesEnd() == stopRow_) {
        loss.rows = int64_t(rows);
        return rows > 0 ? Own : NotOwn;
    }
    // The files end before the Stop's row: counted with what they lack.
    lostAfterLast += rows;
    return NotOwn;
}

void RecordingAccount::Laps_t::add(uint64_t resumedAt, uint64_t rows) {
    kept[noted % lapsKept] = {resumedAt, rows};
    ++noted;
}

uint64_t RecordingAccount::Laps_t::rowsWithin(uint64_t from, uint64_t to) const {
    uint64_t rows = 0;
    for (std::size_t n = noted - std::min(noted, lapsKept); n < noted; n++) {
        const Lap_t &loss = kept[n % lapsKept];
        if (loss.resumedAt > from && loss.resumedAt <= to) {
            rows += loss.rows;
        }
    }
    return rows;
}

uint64_t RecordingAccount::Laps_t::skippedBetween(uint64_t from, uint64_t to) const {
    uint64_t skipped = 0;
    for (std::size_t n = noted - std::min(noted, lapsKept); n < noted; n++) {
        const Lap_t &lap = kept[n % lapsKept];
        const uint64_t first = std::max(lap.resumedAt - std::min(lap.resumedAt, lap.rows), from);
        const uint64_t last = std::min(lap.resumedAt, to);
        if (last > first) {
            skipped += last - first;
        }
    }
    return skipped;
}

void RecordingAccount::noteLap(const DataLoss_t &lap) {
    if (lap.cause == DataLoss_t::ReaderLapped && lap.rows > 0) {
        laps.add(lap.position, uint64_t(lap.rows));
    }
}

uint64_t RecordingAccount::rowsHeldBetween(uint64_t from, uint64_t to) const {
    if (to <= from) {
        return 0;
    }
    return (to - from) - std::min(to - from, laps.skippedBetween(from, to));
}

uint64_t RecordingAccount::lacking(uint64_t storedEnd) const {
    if (!stopKnown || lateMost != noSpan) {
        return 0;
    }
    const uint64_t end = spanEndRow();
    // A lap judged past the files' end before the last sweep's end moved on
    // lies inside them after all.
    const uint64_t lapped = laps.skippedBetween(ownFrom, storedEnd);
    const uint64_t untoldLaps = lapped - std::min(lapped, toldLaps.skippedBetween(ownFrom, storedEnd));
    if (storedEnd >= end) {
        return std::min(stoodUntold() + untoldLaps, room());
    }
    // Rows of a lap told in its own line are not told again.
    const uint64_t rows = end - storedEnd;
    uint64_t untold = rows - std::min(rows, toldLaps.skippedBetween(storedEnd, end));
    if (cutByReset()) {
        // Of the last sweep's rest after the reset, rows told lost within
        // the sweep already (a lap moved its end on by as many) are not told
        // again.
        const uint64_t cut = endRow();
        const uint64_t rest = end - std::min(end, std::max(cut, storedEnd));
        untold -= std::min({untold, rest, toldInLastSweep(std::min(storedEnd, cut))});
    }
    return std::min(untold + rowsLostAfterLast() + untoldLaps, room());
}

uint64_t RecordingAccount::toldInLastSweep(uint64_t to) const {
    // The last sweep begins its length before its end, and earlier by the
    // rows laps skipped in it.
    const uint64_t end = published->uncutEndRow();
    const uint64_t sweep = published->sweepRows();
    uint64_t from = stopRow_;
    if (sweep > 0 && end != RecordingEnd::unknown) {
        from = end - std::min(end, sweep);
        for (int pass = 0; pass < 4; pass++) {
            const uint64_t earlier = end - std::min(end, sweep + laps.skippedBetween(from, end));
            if (earlier == from) {
                break;
            }
            from = earlier;
        }
    }
    return toldLaps.skippedBetween(from, to) + toldLosses.rowsWithin(from, to);
}

uint64_t RecordingAccount::stoodUntold() const {
    if (!stopKnown || (lastKnown && filesEnd() > stopRow_) || stood <= stoodJitter) {
        return 0;
    }
    return stood - std::min(stood, stoodCounted);
}

uint64_t RecordingAccount::rowsStoodAt(uint64_t row, const DeviceRowMarks::Reached_t &reached,
                                       DeviceRowMarks::Clock::time_point moment, double rate) {
    if (!reached.known || !(reached.since < moment) || !(rate > 0.0)) {
        return 0;
    }
    // Two counts that never exceed what the device made: from the last mark
    // before the stand, and the rows made since the marks reached the row. A
    // late mark makes the first too small, a late pass the second: the
    // larger is the nearer.
    const auto rowsIn = [rate](DeviceRowMarks::Clock::duration span) {
        return std::chrono::duration<double>(span).count() * rate;
    };
    const double fromBefore = double(reached.beforeRow) + rowsIn(moment - reached.beforeAt) - double(row);
    const double counted = std::max(fromBefore, rowsIn(moment - reached.since));
    return counted > 0.0 ? uint64_t(std::llround(counted)) : 0;
}
