#ifndef VX4_ACQUISITION_RECORDINGACCOUNT_H
#define VX4_ACQUISITION_RECORDINGACCOUNT_H

#include "acquisition/dataloss.h"
#include "acquisition/devicerowmarks.h"
#include "acquisition/recordstartresets.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

// Which rows of the stream (positions of the sample ring) are one
// recording's, and how its labbook tells those its files lack: each row
// once. A recording's rows run from its first own row to its end (the
// device's row at the Stop or Disconnect, in sweeps the end of the sweep in
// progress there, earlier where a later recording's reset cut it); the end is
// one value, derived by the shared RecordingEnd from what the account tells
// it. What the files lack is told in a loss's own line at its row, in the
// line of the loss found where the stream stood at the Stop, or in the one
// line that ends the recording. Losses before the first own row are the
// session's.
//
// No count exceeds the recording's span: the rows the device made from the
// Record click to its end, less those its files hold. A loss judged from the
// rate counts only rows that had not arrived when it was weighed, less those
// told already: rows that came late are in the files.
//
// Used by the recording's thread alone (its RecordingEnd is shared).
class RecordingAccount {
public:
    using Clock = DeviceRowMarks::Clock;
    // A first row this close after the Record click (in the device's time)
    // needs no word.
    static constexpr std::chrono::milliseconds lateStartLimit{100};

    // Losses of rows from `firstOwnRow` on are the recording's own; `rate`
    // rows a second (0: unknown, nothing counted from the device's time),
    // Record clicked at `click`, its end derived by `end` (none: its own).
    void start(uint64_t firstOwnRow, double rate = 0.0, Clock::time_point click = {},
               std::shared_ptr<RecordingEnd> end = nullptr);
    // The device's true rate (the rate set may round it): the span is
    // counted at the faster of the two.
    void runsAt(double rowsPerSecond) { realRate = rowsPerSecond; }
    static uint64_t rowsIn(Clock::duration span, double rate);
    uint64_t rowsIn(Clock::duration span) const { return rowsIn(span, rate); }
    // The device's row at `moment`, a mark having counted `markRow` at `markAt`.
    static uint64_t rowsMadeSince(uint64_t markRow, Clock::time_point markAt, Clock::time_point moment, double rate) {
        return markRow + (moment > markAt ? rowsIn(moment - markAt, rate) : 0);
    }

    // The device's row at the Record click, and the rows it made from where
    // its stream stood there to the click (0: the stream came on), given or
    // counted from how the marks reached `row`. A loss at that row is the
    // recording's for the rows made after the click.
    void clickAt(uint64_t row, uint64_t stood);
    void clickAt(uint64_t row, const DeviceRowMarks::Reached_t &reached);
    // The recording starts later (at its reset), or its first row came
    // `lateRows` rows after the click; the larger count holds.
    void startAt(uint64_t firstOwnRow, uint64_t lateRows = 0);
    uint64_t firstOwnRow() const { return ownFrom; }
    // Why the first row came late after the click.
    enum LateCause_t {
        RowsLate,   // the stream brought no row sooner (a stall, a late pass)
        ResetLate,  // the reset it asked for came late
        ResetWaited // the reset waited for the last rows of the recording before
    };
    // The recording starts after the reset at `resetRow`, made at `resetAt`;
    // `waited`: it waited for a recording before. One after the Stop leaves
    // it no row.
    void startAtReset(uint64_t resetRow, Clock::time_point resetAt, bool waited);
    // The files' first row, with the producer's latest mark then (`markRow`
    // at `markAt`): the device made the rest since the click before it.
    void firstRowStored(uint64_t firstRow, uint64_t markRow, Clock::time_point markAt);
    // The start came only after the Stop, by which the device had made
    // `spanRows` rows since the click: all told with the start, none again
    // at the end.
    void startedAfterStop(uint64_t startRow, uint64_t spanRows);
    // Its start came only after its Stop: it holds no row.
    bool neverBegan() const { return published->stage.has(RecordingStage::Step_t::NeverBegan); }
    // Where the recording stands.
    const RecordingStage &stage() const { return published->stage; }
    // The device's rows from the click to the first row (at most to the Stop).
    uint64_t rowsBeforeFirst() const { return std::min(lateRows, lateMost); }
    // What the line of a late start (none within lateStartLimit, within the
    // span, less what a loss at the first row told), or of a recording that
    // never began (the rows between its clicks), tells; once, counted told.
    uint64_t tellLateStart();
    uint64_t tellNeverBegan();
    LateCause_t lateCause() const { return late; }

    // The Stop was clicked (at `moment`, the device's time); until stopAt, a
    // loss that may lie after the Stop's row waits.
    void stopClicked() { stopping = true; }
    void stopClicked(Clock::time_point moment);
    // The device's row at the Stop (or Disconnect), the rows stood there as
    // at clickAt, and the files' end (`row` when gap-free, the sweep's end in
    // sweeps; RecordingEnd::unknown: lastRowsTo tells). A stand of at most
    // `jitterRows` is how the stream arrives (in bursts): told only in the
    // line of a loss found there. stopAtMarks counts the stood rows from the
    // marks (null: not measured) and the bursts from the rate.
    void stopAt(uint64_t row, uint64_t stood, uint64_t filesEnd, uint64_t jitterRows = 0);
    void stopAtMarks(uint64_t row, const DeviceRowMarks::Reached_t *reached, uint64_t filesEnd);
    // The files end before `end` (the last sweep's end, or where storing
    // stopped); endAt: the last sweep ends there after all (laps moved it).
    void lastRowsTo(uint64_t end);
    void endAt(uint64_t end);
    bool endKnown() const { return stopKnown; }
    // A later recording's reset cut the files short of uncutEndRow.
    bool cutByReset() const;
    uint64_t uncutEndRow() const { return published->uncutEndRow(); }
    // The stream brought no row from `row` on (it ended, or a Disconnect).
    void streamEndedAt(uint64_t row) { streamEnd = std::min(streamEnd, row); }
    // Where the span's rows end: the Stop's row, in sweeps where the last
    // sweep was to end (cut or not), no further than the stream went.
    uint64_t spanEndRow() const;
    uint64_t stopRow() const { return stopRow_; }
    // The end (RecordingEnd::endRow), once the Stop's row is known.
    uint64_t endRow() const;
    uint64_t stoodRows() const { return stood; }
    // The stream stood, or may have, at the Stop (more than a burst): a loss
    // just after the last row may be the recording's.
    bool mayHaveStood() const { return stood > 0 || stoodMost > stoodJitter; }
    // A loss found where the stream stood at the Stop counts the rows stood
    // again, from the producer's latest mark; stoodAtLeast takes that count
    // (at most `most`).
    void weighStood(const DataLoss_t &loss, uint64_t markRow, Clock::time_point markAt);
    void stoodAtLeast(uint64_t rows, uint64_t most) { stood = std::max(stood, std::min(rows, most)); }
    void stored(uint64_t rows) { held += rows; }
    // What made the files end early: a lap past their end, or rows lost
    // after their last row (those stood at the Stop among them).
    bool lappedPastEnd() const { return lappedPast; }
    uint64_t rowsLostAfterLast() const { return lostAfterLast + stoodUntold(); }

    // By `moment` the rows before `markRow` had arrived (the producer's
    // latest mark): a loss judged from the rate counts only rows that had not.
    void arrivedBy(uint64_t markRow, Clock::time_point moment);

    enum Verdict_t {
        Own,      // `loss` holds the recording's part: tell it
        NotOwn,   // none of it is told in its own line
        Undecided // it depends on an end not known yet: ask again later
    };
    // The recording's part of `loss` (the producer's, or a lap of its
    // cursor); a verdict other than Undecided is given once and counted.
    Verdict_t share(DataLoss_t &loss);

    // Every lap of the cursor, told or not: its rows are in no file.
    void noteLap(const DataLoss_t &lap);
    // Of the rows from `from` to `to`, those the files hold (less the laps').
    uint64_t rowsHeldBetween(uint64_t from, uint64_t to) const;

    // The rows the closing line tells, the files ending before `storedEnd`:
    // those from there to the end not told on their own, with those lost at
    // the Stop's row; within what the span leaves.
    uint64_t lacking(uint64_t storedEnd) const;

    // The rows made from where the stream stood at `row` to a click at
    // `moment`, counted at `rate` from the marks; none when the marks reached
    // the row only after the click.
    static uint64_t rowsStoodAt(uint64_t row, const DeviceRowMarks::Reached_t &reached,
                                DeviceRowMarks::Clock::time_point moment, double rate);

private:
    // The device's rows from the click to the end not yet in the files or
    // told (unbounded while the end is not known).
    uint64_t room() const;
    // Where the files end, at the recording's end at the latest.
    uint64_t filesEnd() const;
    void filesReachTheEnd();
    // The rows stood at the Stop that no loss found there told, in files
    // ending at or before the Stop's row: they never reached the files.
    uint64_t stoodUntold() const;
    // share() before the cap at the span.
    Verdict_t shareOf(DataLoss_t &loss);
    // The device's rows from the click to the latest mark not arrived by
    // then, less those told lost (unbounded without the click's row or a mark).
    uint64_t notArrived() const;
    // The rows told lost in the last sweep, up to stream position `to`.
    uint64_t toldInLastSweep(uint64_t to) const;
    // share() for a loss from the first own row on, as far as the end goes.
    Verdict_t shareOfOwnRows(DataLoss_t &loss, bool lap);

    struct Lap_t {
        uint64_t resumedAt = 0;
        uint64_t rows = 0;
    };
    static constexpr std::size_t lapsKept = 32;
    struct Laps_t {
        std::array<Lap_t, lapsKept> kept{};
        std::size_t noted = 0;
        void add(uint64_t resumedAt, uint64_t rows);
        // Rows skipped between `from` and `to`.
        uint64_t skippedBetween(uint64_t from, uint64_t to) const;
        // Rows of the losses noted after `from`, up to `to`.
        uint64_t rowsWithin(uint64_t from, uint64_t to) const;
    };

    uint64_t ownFrom = 0;
    double rate = 0.0;
    double realRate = 0.0;
    Clock::time_point clickMoment{};
    std::shared_ptr<RecordingEnd> published;
    // The device's time of the Stop (or Disconnect), once clicked.
    bool stopMomentKnown = false;
    Clock::time_point stopMoment{};
    // Where the span ends: the Stop, or the producer's later look that
    // measured the row there.
    Clock::time_point spanEnd{};
    LateCause_t late = RowsLate;
    // Rows the files hold, and rows told in lines of their own (those at
    // the first own row among them).
    uint64_t held = 0;
    uint64_t told = 0;
    uint64_t toldAtFirst = 0;
    // The start's one line is told; how much of a late start later losses
    // at the first row told already.
    bool startTold = false;
    uint64_t lateToldRows = 0;
    uint64_t lateToldAgain = 0;
    // The device's row at the click and the rows stood there.
    bool clickKnown = false;
    uint64_t clickRow = 0;
    uint64_t stoodAtClick = 0;
    uint64_t stoodAtClickCounted = 0;
    uint64_t lateRows = 0;
    // The rows from the click to the Stop, for a start after the Stop.
    uint64_t lateMost = noSpan;
    static constexpr uint64_t noSpan = UINT64_MAX;
    bool stopping = false;
    bool stopKnown = false;
    uint64_t stopRow_ = 0;
    // Where the files end, once known.
    bool lastKnown = false;
    uint64_t lastEnd = 0;
    uint64_t stood = 0;
    // The most rows made while the stream stood at the Stop.
    uint64_t stoodMost = 0;
    uint64_t stoodJitter = 0;
    // Of the rows stood at the Stop, those told or counted so far.
    uint64_t stoodCounted = 0;
    // Rows lost after the files' last row, before the Stop's: the line that
    // ends the recording counts them.
    uint64_t lostAfterLast = 0;
    bool lappedPast = false;
    // Every lap, and the laps and other losses told in their own line.
    Laps_t laps;
    Laps_t toldLaps;
    Laps_t toldLosses;
    // The rows told lost that never arrived (all but laps'), and the latest
    // mark: by `latestMarkAt` the rows before `latestMarkRow` had come.
    uint64_t toldNotArrived = 0;
    bool markKnown = false;
    uint64_t latestMarkRow = 0;
    Clock::time_point latestMarkAt{};
    // Where the stream ended for the recording (unknown: it did not).
    uint64_t streamEnd = RecordingEnd::unknown;
};

#endif
