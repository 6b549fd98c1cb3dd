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

// Which rows of the stream are one recording's, and how its labbook tells
// those its files lack: each row once.
//
// Positions are stream positions of the sample ring. A recording's rows run
// from its first own row to its end: the device's row at the Stop click (or
// at a Disconnect), and in sweeps on to the end of the sweep in progress
// there; earlier where a later recording's reset was made before that end
// (it gave up waiting, or the sweep's end moved on after it). The end is one
// value, derived by the recording's RecordingEnd from what the account tells
// it: the writer stores up to it, and the reset a later recording asks for
// reads it. A recording whose reset came only after its Stop never began: it
// holds no row, ends at its start and tells the rows the device made between
// its clicks in one line. What the files lack of them is told in one of
// three ways:
// - a loss followed by a row the files hold, in its own line at its row (a
//   tag in ABF files): a shortfall, a device's loss, a lap of the writer's
//   cursor;
// - where the stream stood at the Stop (the click came inside a stall) and
//   the files end at the Stop's row: the rows the device made before the
//   click, in the line of the loss found there at the last row (without
//   one, in the line that ends the recording);
// - every other row after the last row the files hold, up to the end, in the
//   one line that ends the recording (what it lacks before Stop or
//   Disconnect), which also counts the rows lost between the files' end and
//   the Stop's row.
// The rows of a loss before the first own row (made before the Record click,
// or dropped at the reset the recording started from) are the session's.
//
// The rest of a last sweep that a later recording's reset cut is told less
// the rows told lost within that sweep already (a lap moved its end on by
// as many).
//
// No count exceeds the recording's span: the rows the device made from the
// Record click to its end (by the device's time at the rate, with the last
// sweep's rows past the Stop) less the rows its files hold; the start's, the
// losses' and the end's counts together stay within it. A loss judged from
// the rate (a shortfall, a lost connection's) counts only rows the device
// had made by the time it is weighed that had not arrived by then (as the
// producer's latest mark counted them), less those told lost already: rows
// that came late are in the files, not lost.
//
// Used by the recording's thread alone (its RecordingEnd is shared).
class RecordingAccount {
public:
    using Clock = DeviceRowMarks::Clock;
    // A first row this close after the Record click (in the device's time)
    // needs no word.
    static constexpr std::chrono::milliseconds lateStartLimit{100};

    // A recording starts: losses of rows from `firstOwnRow` on are its own.
    // The device makes `rate` rows a second (0: not known, nothing is
    // counted from the device's time); Record was clicked at `click`. Its
    // end is derived by `end` (none: one of its own).
    void start(uint64_t firstOwnRow, double rate = 0.0, Clock::time_point click = {},
               std::shared_ptr<RecordingEnd> end = nullptr);
    // The device's rows come at `rowsPerSecond` in truth (the rate set may
    // round it): the span is counted at the faster of the two.
    void runsAt(double rowsPerSecond) { realRate = rowsPerSecond; }
    // The rows a device makes in `span` at `rate` (at the recording's rate).
    static uint64_t rowsIn(Clock::duration span, double rate);
    uint64_t rowsIn(Clock::duration span) const { return rowsIn(span, rate); }
    // The device's row at `moment`, a mark having counted `markRow` at
    // `markAt`: the rows it made since at `rate` beyond it.
    static uint64_t rowsMadeSince(uint64_t markRow, Clock::time_point markAt, Clock::time_point moment, double rate) {
        return markRow + (moment > markAt ? rowsIn(moment - markAt, rate) : 0);
    }

    // The device's row at the Record click is `row`; the device made `stood`
    // rows from where its stream stood there to the click (0: the stream
    // came on). A loss at that row is the recording's for the rows made
    // after the click.
    void clickAt(uint64_t row, uint64_t stood);
    // As clickAt, the stood rows counted from how the marks reached `row`.
    void clickAt(uint64_t row, const DeviceRowMarks::Reached_t &reached);
    // The recording starts later (at the reset it asked for), or its first
    // row came `lateRows` rows of the device's after the click; the larger
    // count holds.
    void startAt(uint64_t firstOwnRow, uint64_t lateRows = 0);
    uint64_t firstOwnRow() const { return ownFrom; }
    // Why the first row came late after the click.
    enum LateCause_t {
        RowsLate,   // the stream brought no row sooner (a stall, a late pass)
        ResetLate,  // the reset it asked for came late
        ResetWaited // the reset waited for the last rows of the recording before
    };
    // The recording starts at the first row after the reset made at
    // `resetAt` (stream position `resetRow`); `waited`: the reset waited for
    // a recording before it. A reset after the Stop click leaves it no row.
    void startAtReset(uint64_t resetRow, Clock::time_point resetAt, bool waited);
    // The first row the files hold is `firstRow`; the producer's latest mark,
    // which counts it and every row made after it by then, was `markRow` at
    // `markAt`: the device made the rest of the rows since the click before
    // it.
    void firstRowStored(uint64_t firstRow, uint64_t markRow, Clock::time_point markAt);
    // The recording's start (stream position `startRow`) came only after its
    // Stop click, by which the device had made `spanRows` rows since the
    // Record click: none of them is in its files (it ends at its start),
    // they are all told with its start, and the line that ends it tells none
    // again.
    void startedAfterStop(uint64_t startRow, uint64_t spanRows);
    // The recording holds no row: its start came only after its Stop (its
    // reset had not come by then, or came later).
    bool neverBegan() const { return published->stage.has(RecordingStage::Step_t::NeverBegan); }
    // The rows the device made from the click to the first row (at most to
    // the Stop, for a recording that started after it).
    uint64_t rowsBeforeFirst() const { return std::min(lateRows, lateMost); }
    // What the line of a late start tells (counted as told), once: none
    // within lateStartLimit, never more than the span leaves, nor the rows
    // a loss at the first row told.
    uint64_t tellLateStart();
    // What the line of a recording that never began tells (counted as
    // told), once: the rows the device made between its clicks.
    uint64_t tellNeverBegan();
    LateCause_t lateCause() const { return late; }

    // The user's Stop was clicked (at `moment`, the device's time); until
    // stopAt, a loss that may lie after the Stop's row waits.
    void stopClicked() { stopping = true; }
    void stopClicked(Clock::time_point moment);
    // The device's row at the Stop (or at a Disconnect) is `row`; the device
    // made `stood` rows from where its stream stood there to the click (0:
    // the stream came on). The files end before `filesEnd`: `row` when
    // gap-free, the end of the sweep in progress in sweeps (RecordingEnd::
    // unknown: not known yet, lastRowsTo tells). A stand of at most
    // `jitterRows` is how the stream arrives (in bursts): its rows are told
    // only in the line of a loss found there.
    void stopAt(uint64_t row, uint64_t stood, uint64_t filesEnd, uint64_t jitterRows = 0);
    // As stopAt, at the moment given to stopClicked: the rows stood counted
    // from how the marks reached `row` (null: they did not measure it), the
    // stream's bursts from the rate.
    void stopAtMarks(uint64_t row, const DeviceRowMarks::Reached_t *reached, uint64_t filesEnd);
    // The files end before stream position `end`: the end of the last sweep,
    // or where the recording stopped storing.
    void lastRowsTo(uint64_t end);
    // The last sweep ends before `end` after all (rows skipped on the way
    // moved it): the recording's end moves there.
    void endAt(uint64_t end);
    bool endKnown() const { return stopKnown; }
    // A later recording's reset cut the files short of their end, which was
    // to be uncutEndRow.
    bool cutByReset() const;
    uint64_t uncutEndRow() const { return published->uncutEndRow(); }
    // The stream brought the recording no row from stream position `row` on
    // (it ended, or a Disconnect took the ring): the device made it no row
    // there that its last sweep could hold.
    void streamEndedAt(uint64_t row) { streamEnd = std::min(streamEnd, row); }
    // Where the rows the recording's span counts end: the Stop's row, and in
    // sweeps where its last sweep was to end (a later reset may have cut it),
    // whether or not the files reach the Stop, but not past where its
    // stream ended after the Stop.
    uint64_t spanEndRow() const;
    uint64_t stopRow() const { return stopRow_; }
    // The end (RecordingEnd::endRow), once the Stop's row is known.
    uint64_t endRow() const;
    uint64_t stoodRows() const { return stood; }
    // The stream stood at the Stop, or may have (more rows than a burst):
    // a loss just after the last row may be the recording's.
    bool mayHaveStood() const { return stood > 0 || stoodMost > stoodJitter; }
    // A loss found where the stream stood at the Stop counts the rows stood
    // again: its rows less those the device made from the click to where the
    // stream came on, by the producer's latest mark (`markRow` at `markAt`).
    void weighStood(const DataLoss_t &loss, uint64_t markRow, Clock::time_point markAt);
    // The device made at least `rows` rows while its stream stood at the
    // Stop (a later count, from the loss found there), and at most `most`.
    void stoodAtLeast(uint64_t rows, uint64_t most) { stood = std::max(stood, std::min(rows, most)); }
    // The files hold `rows` more rows.
    void stored(uint64_t rows) { held += rows; }
    // What made the files end before the end, as far as the losses tell:
    // a lap past their end, or rows lost after their last row (those the
    // device made where its stream stood at the Stop among them).
    bool lappedPastEnd() const { return lappedPast; }
    uint64_t rowsLostAfterLast() const { return lostAfterLast + stoodUntold(); }

    // By `moment` (the device's time) the rows before `markRow` had arrived
    // (the producer's latest mark, read then). A loss judged from the rate
    // counts only rows that had not.
    void arrivedBy(uint64_t markRow, Clock::time_point moment);

    enum Verdict_t {
        Own,      // `loss` holds the recording's part: tell it
        NotOwn,   // none of it is told in its own line
        Undecided // it depends on an end not known yet: ask again later
    };
    // The recording's part of `loss` (recorded by the producer, or a lap of
    // the recording's cursor). A verdict other than Undecided is given once
    // per loss: it counts what it gives.
    Verdict_t share(DataLoss_t &loss);

    // Every lap of the cursor (told or not): the rows it skipped are in no
    // file.
    void noteLap(const DataLoss_t &lap);
    // Of the stream rows from `from` to `to`, those the files hold (every
    // lap kept subtracts the rows it skipped among them).
    uint64_t rowsHeldBetween(uint64_t from, uint64_t to) const;

    // The rows the line that ends the recording tells, its files ending
    // before stream position `storedEnd`: the rows from there to the end not
    // told as a loss of their own, with those lost at the Stop's row; never
    // more than the span leaves after the rows told before.
    uint64_t lacking(uint64_t storedEnd) const;

    // The rows the device made from where its stream stood at `row` to a
    // click at `moment`, counted at `rate` from the marks (never more than
    // the device made from the last mark before the stream stood to the
    // click); none when the marks reached the row only after the click.
    static uint64_t rowsStoodAt(uint64_t row, const DeviceRowMarks::Reached_t &reached,
                                DeviceRowMarks::Clock::time_point moment, double rate);

private:
    // The device's rows from the click to the end (with an allowance for the
    // stream's bursts) not yet in the files or told; unbounded while the end
    // is not known.
    uint64_t room() const;
    // Where the files end, once known: where they stopped storing, at the
    // recording's end at the latest.
    uint64_t filesEnd() const;
    // The files go on to the recording's end, wherever it comes to lie.
    void filesReachTheEnd();
    // Of the rows the device made where its stream stood at the Stop, those
    // no loss found there told, in files that end at or before the Stop's
    // row: they never reached the files, whether the device lost them or
    // sent them after the Stop's row.
    uint64_t stoodUntold() const;
    // share() before the cap at the span.
    Verdict_t shareOf(DataLoss_t &loss);
    // The rows the device made from the click to the latest look at the
    // marks that had not arrived by then, less those told lost already
    // (unbounded without the click's row or a mark).
    uint64_t notArrived() const;
    // The rows told lost in the last sweep, up to stream position `to`.
    uint64_t toldInLastSweep(uint64_t to) const;
    // share() for a loss of rows from the first own row on: as far as the
    // end goes.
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
    // Its start's line (a late start, or that it never began) is told: one
    // line, once. How much of a late start later losses at the first row
    // found told already.
    bool startTold = false;
    uint64_t lateToldRows = 0;
    uint64_t lateToldAgain = 0;
    // The device's row at the click and the rows stood there.
    bool clickKnown = false;
    uint64_t clickRow = 0;
    uint64_t stoodAtClick = 0;
    uint64_t stoodAtClickCounted = 0;
    uint64_t lateRows = 0;
    // The rows made from the click to the Stop, for a recording that started
    // after its Stop (else none).
    uint64_t lateMost = noSpan;
    static constexpr uint64_t noSpan = UINT64_MAX;
    bool stopping = false;
    bool stopKnown = false;
    uint64_t stopRow_ = 0;
    // Where the files end, once known.
    bool lastKnown = false;
    uint64_t lastEnd = 0;
    uint64_t stood = 0;
    // The most rows the device can have made while its stream stood at the
    // Stop: from the last mark before it stood to the click.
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
    // The rows told lost that never arrived (every count but a lap's), and
    // the latest look at the producer's marks: by `latestMarkAt` the stream
    // had brought the rows before `latestMarkRow`.
    uint64_t toldNotArrived = 0;
    bool markKnown = false;
    uint64_t latestMarkRow = 0;
    Clock::time_point latestMarkAt{};
    // Where the stream ended for the recording (unknown: it did not).
    uint64_t streamEnd = RecordingEnd::unknown;
};

#endif
