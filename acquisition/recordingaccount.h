#ifndef VX4_ACQUISITION_RECORDINGACCOUNT_H
#define VX4_ACQUISITION_RECORDINGACCOUNT_H

#include "acquisition/dataloss.h"
#include "acquisition/devicerowmarks.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

// Which rows of the stream are one recording's, and how its labbook tells
// those its files lack: each row once.
//
// Positions are stream positions of the sample ring. A recording's rows run
// from its first own row to its end: the device's row at the Stop click (or
// at a Disconnect), earlier where a later recording's reset dropped the rows
// still on their way, and in sweeps on to the end of the sweep in progress
// there. What the files lack of them is told in one of three ways:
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
// Used by the recording's thread alone.
class RecordingAccount {
public:
    // A recording starts: losses of rows from `firstOwnRow` on are its own.
    void start(uint64_t firstOwnRow);
    // The device's row at the Record click is `row`; the device made `stood`
    // rows from where its stream stood there to the click (0: the stream
    // came on). A loss at that row is the recording's for the rows made
    // after the click.
    void clickAt(uint64_t row, uint64_t stood);
    // The recording starts later (at the reset it asked for), or its first
    // row came `lateRows` rows of the device's after the click (counted by
    // the writer from the device's time and marks); the larger count holds.
    void startAt(uint64_t firstOwnRow, uint64_t lateRows = 0);
    uint64_t firstOwnRow() const { return ownFrom; }
    // The recording's start came only after its Stop click, by which the
    // device had made `spanRows` rows since the Record click: none of them
    // is in its files, they are all told with its start, and the line that
    // ends it tells none again.
    void startedAfterStop(uint64_t spanRows);
    // The rows the device made from the click to the first row (at most to
    // the Stop, for a recording that started after it).
    uint64_t rowsBeforeFirst() const { return std::min(lateRows, lateMost); }

    // The user's Stop was clicked; until stopAt, a loss that may lie after
    // the Stop's row waits.
    void stopClicked() { stopping = true; }
    // The device's row at the Stop (or at a Disconnect) is `row`; the device
    // made `stood` rows from where its stream stood there to the click (0:
    // the stream came on). `sweeps`: the files may go on past that row to
    // the end of the sweep in progress (lastRowsTo tells where). A stand of
    // at most `jitterRows` is how the stream arrives (in bursts): its rows
    // are told only in the line of a loss found there.
    void stopAt(uint64_t row, uint64_t stood, bool sweeps, uint64_t jitterRows = 0);
    // A later recording's reset dropped the rows from `row` on: the
    // recording ends there (never before `storedTo`, the rows it holds).
    void endAtReset(uint64_t row, uint64_t storedTo);
    // The files end before stream position `end`: the end of the last sweep,
    // or where the recording stopped storing.
    void lastRowsTo(uint64_t end);
    bool endKnown() const { return stopKnown; }
    uint64_t stopRow() const { return stopRow_; }
    uint64_t endRow() const { return endRow_; }
    uint64_t stoodRows() const { return stood; }
    // The device made at least `rows` rows while its stream stood at the
    // Stop (a later count, from the loss found there), and at most `most`.
    void stoodAtLeast(uint64_t rows, uint64_t most) { stood = std::max(stood, std::min(rows, most)); }
    // What made the files end before the end, as far as the losses tell:
    // a lap past their end, or rows lost after their last row (those the
    // device made where its stream stood at the Stop among them).
    bool lappedPastEnd() const { return lappedPast; }
    uint64_t rowsLostAfterLast() const { return lostAfterLast + stoodUntold(); }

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
    // told as a loss of their own, with those lost at the Stop's row.
    uint64_t lacking(uint64_t storedEnd) const;

    // The rows the device made from where its stream stood at `row` to a
    // click at `moment`, counted at `rate` from the marks (never more than
    // the device made from the last mark before the stream stood to the
    // click); none when the marks reached the row only after the click.
    static uint64_t rowsStoodAt(uint64_t row, const DeviceRowMarks::Reached_t &reached,
                                DeviceRowMarks::Clock::time_point moment, double rate);

private:
    // Of the rows the device made where its stream stood at the Stop, those
    // no loss found there told, in files that end at or before the Stop's
    // row: they never reached the files, whether the device lost them or
    // sent them after the Stop's row.
    uint64_t stoodUntold() const;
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
    };

    uint64_t ownFrom = 0;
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
    uint64_t endRow_ = 0;
    // Where the files end, once known.
    bool lastKnown = false;
    uint64_t lastEnd = 0;
    uint64_t stood = 0;
    uint64_t stoodJitter = 0;
    // Of the rows stood at the Stop, those told or counted so far.
    uint64_t stoodCounted = 0;
    // Rows lost after the files' last row, before the Stop's: the line that
    // ends the recording counts them.
    uint64_t lostAfterLast = 0;
    bool lappedPast = false;
    // Every lap, and the laps told in their own line.
    Laps_t laps;
    Laps_t toldLaps;
};

#endif
