#include "acquisition/recordingaccount.h"

#include <algorithm>
#include <chrono>
#include <cmath>

void RecordingAccount::start(uint64_t firstOwnRow) {
    *this = RecordingAccount();
    ownFrom = firstOwnRow;
}

void RecordingAccount::clickAt(uint64_t row, uint64_t stood) {
    clickKnown = true;
    clickRow = row;
    stoodAtClick = stood;
}

void RecordingAccount::startAt(uint64_t firstOwnRow, uint64_t late) {
    ownFrom = std::max(ownFrom, firstOwnRow);
    lateRows = std::max(lateRows, late);
}

void RecordingAccount::startedAfterStop(uint64_t spanRows) {
    lateRows = spanRows;
    lateMost = spanRows;
}

void RecordingAccount::stopAt(uint64_t row, uint64_t stoodRows, bool sweeps, uint64_t jitterRows) {
    stoodJitter = jitterRows;
    stopping = true;
    stopKnown = true;
    stopRow_ = row;
    endRow_ = row;
    stood = stoodRows;
    // Gap-free files end at the Stop's row; files in sweeps where their
    // sweep ends.
    if (!sweeps) {
        lastRowsTo(row);
    }
}

void RecordingAccount::endAtReset(uint64_t row, uint64_t storedTo) {
    if (stopKnown && row < endRow_) {
        endRow_ = std::max(row, storedTo);
        if (lastKnown) {
            lastEnd = std::min(lastEnd, endRow_);
        }
    }
}

void RecordingAccount::lastRowsTo(uint64_t end) {
    lastKnown = true;
    lastEnd = end;
}

RecordingAccount::Verdict_t RecordingAccount::share(DataLoss_t &loss) {
    const bool lap = loss.cause == DataLoss_t::ReaderLapped && loss.rows > 0;
    // Rows before the first own row are the session's: of a lap, the rows it
    // skipped from there on; any other loss went missing before its
    // position.
    if (lap) {
        if (loss.position <= ownFrom) {
            return NotOwn;
        }
        loss.rows = std::min<int64_t>(loss.rows, int64_t(loss.position - ownFrom));
    } else if (loss.position < ownFrom) {
        // Lost before the first row (at the reset the recording started
        // from, or before the click): its rows made after the click are
        // counted with the start, from the device's time and marks (a loss
        // found there may hold the rows of stalls before the click too). A
        // shortfall spread from before the first row on past it went missing
        // at no row anyone measured: an even share would give the recording
        // rows lost before it (the stretch runs on while the reader lags).
        return NotOwn;
    }
    const Verdict_t verdict = shareOfOwnRows(loss, lap);
    if (verdict == Own && !lap && clickKnown && loss.position == clickRow && loss.rows > 0) {
        // The stream stood at the click: the rows made before it are not
        // the recording's, once.
        const uint64_t before =
            std::min(uint64_t(loss.rows), stoodAtClick - std::min(stoodAtClick, stoodAtClickCounted));
        stoodAtClickCounted += before;
        loss.rows -= int64_t(before);
        return loss.rows > 0 ? Own : NotOwn;
    }
    return verdict;
}

RecordingAccount::Verdict_t RecordingAccount::shareOfOwnRows(DataLoss_t &loss, bool lap) {
    if (!stopKnown) {
        if (stopping) {
            return Undecided; // it may lie after the Stop's row
        }
        if (lastKnown && loss.position >= lastEnd) {
            return NotOwn; // after the files' end, with no end to tell it
        }
        if (lap) {
            toldLaps.add(loss.position, uint64_t(loss.rows));
        }
        return Own;
    }
    const bool beforeLast = lastKnown ? loss.position < lastEnd : loss.position < endRow_;
    if (beforeLast) {
        // Rows the files hold follow it.
        if (lap) {
            toldLaps.add(loss.position, uint64_t(loss.rows));
        }
        return Own;
    }
    if (!lastKnown) {
        return Undecided; // whether the files go on past it is not known yet
    }
    // At or after the files' end: a lap's rows there are what the
    // recording lacks before its end, told by the line that ends it.
    if (lap || loss.position > stopRow_) {
        lappedPast = lappedPast || lap;
        return NotOwn;
    }
    if (loss.position < stopRow_) {
        // Rows made before the Stop's row that went missing after the files'
        // last row: counted with what they lack.
        lostAfterLast += uint64_t(std::max<int64_t>(0, loss.rows));
        return NotOwn;
    }
    if (loss.rows == DataLoss_t::unknownRows) {
        return lastEnd == stopRow_ ? Own : NotOwn;
    }
    // Where the stream stood at the Stop: the rows the device made before
    // the click are the recording's, once, however many parts the loss is
    // told in.
    const uint64_t rows = std::min<uint64_t>(uint64_t(std::max<int64_t>(0, loss.rows)), stood - stoodCounted);
    stoodCounted += rows;
    if (lastEnd == stopRow_) {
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
    if (storedEnd >= stopRow_) {
        return stoodUntold();
    }
    // Rows of a lap told in its own line are not told again.
    const uint64_t rows = stopRow_ - storedEnd;
    return rows - std::min(rows, toldLaps.skippedBetween(storedEnd, stopRow_)) + rowsLostAfterLast();
}

uint64_t RecordingAccount::stoodUntold() const {
    if (!stopKnown || (lastKnown && lastEnd > stopRow_) || stood <= stoodJitter) {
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
    // before the stream stood, whose rows were made by then; and the rows
    // made since the marks reached the row, all of which stood. A mark late
    // behind the device makes the first too small, a late pass the second:
    // the larger is the nearer.
    const auto rowsIn = [rate](DeviceRowMarks::Clock::duration span) {
        return std::chrono::duration<double>(span).count() * rate;
    };
    const double fromBefore = double(reached.beforeRow) + rowsIn(moment - reached.beforeAt) - double(row);
    const double counted = std::max(fromBefore, rowsIn(moment - reached.since));
    return counted > 0.0 ? uint64_t(std::llround(counted)) : 0;
}
