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

// Which stream rows (sample-ring positions) are one recording's, and which
// of them its labbook tells as lacking, each row once: in a loss's own line,
// in the line of a loss where the stream stood at the Stop, or in the closing
// line. Its rows run from the first own row to the end the shared
// RecordingEnd derives; losses before the first own row are the session's.
// No count exceeds the span: the rows the device made from the Record click
// to the end, less those the files hold.
//
// Recording thread only (its RecordingEnd is shared).
class RecordingAccount {
public:
    using Clock = DeviceRowMarks::Clock;
    // A first row this close after the click (device time) needs no word.
    static constexpr std::chrono::milliseconds lateStartLimit{100};

    // `rate` rows a second (0: unknown, nothing counted from device time);
    // `end` null: an own one.
    void start(uint64_t firstOwnRow, double rate = 0.0, Clock::time_point click = {},
               std::shared_ptr<RecordingEnd> end = nullptr);
    // The device's true rate (the set one may round it): the span counts at
    // the faster of the two.
    void runsAt(double rowsPerSecond) { realRate = rowsPerSecond; }
    static uint64_t rowsIn(Clock::duration span, double rate);
    uint64_t rowsIn(Clock::duration span) const { return rowsIn(span, rate); }
    // The device's row at `moment`.
    static uint64_t rowsMadeSince(uint64_t markRow, Clock::time_point markAt, Clock::time_point moment, double rate) {
        return markRow + (moment > markAt ? rowsIn(moment - markAt, rate) : 0);
    }

    // The device's row at the click and the rows made from where the stream
    // stood there to the click (0: it came on), given or counted from the
    // marks.
    void clickAt(uint64_t row, uint64_t stood);
    void clickAt(uint64_t row, const DeviceRowMarks::Reached_t &reached);
    // A later start (its reset), or a first row `lateRows` after the click;
    // the larger holds.
    void startAt(uint64_t firstOwnRow, uint64_t lateRows = 0);
    uint64_t firstOwnRow() const { return ownFrom; }
    enum LateCause_t {
        RowsLate,   // the stream brought no row sooner (a stall, a late pass)
        ResetLate,  // the reset it asked for came late
        ResetWaited // the reset waited for the last rows of the recording before
    };
    // `waited`: the reset waited for a recording before. A reset after the
    // Stop leaves it no row.
    void startAtReset(uint64_t resetRow, Clock::time_point resetAt, bool waited);
    // With the producer's latest mark then.
    void firstRowStored(uint64_t firstRow, uint64_t markRow, Clock::time_point markAt);
    // `spanRows` made since the click are all told with the start, none
    // again at the end.
    void startedAfterStop(uint64_t startRow, uint64_t spanRows);
    bool neverBegan() const { return published->stage.has(RecordingStage::Step_t::NeverBegan); }
    const RecordingStage &stage() const { return published->stage; }
    // Rows from the click to the first row (at most to the Stop).
    uint64_t rowsBeforeFirst() const { return std::min(lateRows, lateMost); }
    // The rows the one line of a late start or a never-begun recording
    // tells; counted told.
    uint64_t tellLateStart();
    uint64_t tellNeverBegan();
    LateCause_t lateCause() const { return late; }

    // Until stopAt, a loss that may lie after the Stop's row waits.
    void stopClicked() { stopping = true; }
    void stopClicked(Clock::time_point moment);
    // The device's row at the Stop (or Disconnect), the rows stood there as
    // at clickAt, and the files' end (RecordingEnd::unknown: lastRowsTo
    // tells). A stand of at most `jitterRows` is the stream's burstiness,
    // told only in a loss's line. stopAtMarks: `reached` null: not measured.
    void stopAt(uint64_t row, uint64_t stood, uint64_t filesEnd, uint64_t jitterRows = 0);
    void stopAtMarks(uint64_t row, const DeviceRowMarks::Reached_t *reached, uint64_t filesEnd);
    // lastRowsTo: the files end before `end`. endAt: the last sweep ends
    // there after all (laps moved it).
    void lastRowsTo(uint64_t end);
    void endAt(uint64_t end);
    bool endKnown() const { return stopKnown; }
    // A later recording's reset cut the files short of uncutEndRow.
    bool cutByReset() const;
    uint64_t uncutEndRow() const { return published->uncutEndRow(); }
    // No row from `row` on (the stream ended, or a Disconnect).
    void streamEndedAt(uint64_t row) { streamEnd = std::min(streamEnd, row); }
    // The Stop's row, in sweeps the last sweep's planned end; no further
    // than the stream went.
    uint64_t spanEndRow() const;
    uint64_t stopRow() const { return stopRow_; }
    // Once the Stop's row is known.
    uint64_t endRow() const;
    uint64_t stoodRows() const { return stood; }
    // More than a burst: a loss just after the last row may be its own.
    bool mayHaveStood() const { return stood > 0 || stoodMost > stoodJitter; }
    // A loss where the stream stood at the Stop recounts the rows stood from
    // the latest mark.
    void weighStood(const DataLoss_t &loss, uint64_t markRow, Clock::time_point markAt);
    void stoodAtLeast(uint64_t rows, uint64_t most) { stood = std::max(stood, std::min(rows, most)); }
    void stored(uint64_t rows) { held += rows; }
    // Why the files ended early.
    bool lappedPastEnd() const { return lappedPast; }
    uint64_t rowsLostAfterLast() const { return lostAfterLast + stoodUntold(); }

    // The producer's latest mark: a loss judged from the rate counts only
    // rows that had not arrived by then.
    void arrivedBy(uint64_t markRow, Clock::time_point moment);

    enum Verdict_t {
        Own,      // `loss` holds the recording's part: tell it
        NotOwn,   // none of it is told in its own line
        Undecided // it depends on an end not known yet: ask again later
    };
    // `loss`: the producer's, or a cursor lap. A verdict other than
    // Undecided is given once and counted.
    Verdict_t share(DataLoss_t &loss);

    // Every lap, told or not.
    void noteLap(const DataLoss_t &lap);
    // Less the laps' rows.
    uint64_t rowsHeldBetween(uint64_t from, uint64_t to) const;

    // The closing line's count, the files ending before `storedEnd`.
    uint64_t lacking(uint64_t storedEnd) const;

    // Rows made from where the stream stood at `row` to `moment`; none when
    // the marks reached the row only after it.
    static uint64_t rowsStoodAt(uint64_t row, const DeviceRowMarks::Reached_t &reached,
                                DeviceRowMarks::Clock::time_point moment, double rate);

private:
    // Rows to the end not yet in the files or told (unbounded while the end
    // is unknown).
    uint64_t room() const;
    uint64_t filesEnd() const;
    void filesReachTheEnd();
    // Stood rows at the Stop no loss told, in files ending by its row.
    uint64_t stoodUntold() const;
    // share() before the cap at the span.
    Verdict_t shareOf(DataLoss_t &loss);
    // Rows to the latest mark not arrived by it, less those told lost
    // (unbounded without the click's row or a mark).
    uint64_t notArrived() const;
    uint64_t toldInLastSweep(uint64_t to) const;
    // share() for a loss from the first own row on.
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
        uint64_t skippedBetween(uint64_t from, uint64_t to) const;
        // Of the losses noted after `from`.
        uint64_t rowsWithin(uint64_t from, uint64_t to) const;
    };

    uint64_t ownFrom = 0;
    double rate = 0.0;
    double realRate = 0.0;
    Clock::time_point clickMoment{};
    std::shared_ptr<RecordingEnd> published;
    // Device time of the Stop (or Disconnect).
    bool stopMomentKnown = false;
    Clock::time_point stopMoment{};
    // The Stop, or the producer's later look that measured its row.
    Clock::time_point spanEnd{};
    LateCause_t late = RowsLate;
    // Rows the files hold, and rows told in lines of their own.
    uint64_t held = 0;
    uint64_t told = 0;
    uint64_t toldAtFirst = 0;
    // How much of a late start later losses at the first row told.
    bool startTold = false;
    uint64_t lateToldRows = 0;
    uint64_t lateToldAgain = 0;
    bool clickKnown = false;
    uint64_t clickRow = 0;
    uint64_t stoodAtClick = 0;
    uint64_t stoodAtClickCounted = 0;
    uint64_t lateRows = 0;
    // For a start after the Stop: the rows from the click to it.
    uint64_t lateMost = noSpan;
    static constexpr uint64_t noSpan = UINT64_MAX;
    bool stopping = false;
    bool stopKnown = false;
    uint64_t stopRow_ = 0;
    bool lastKnown = false;
    uint64_t lastEnd = 0;
    uint64_t stood = 0;
    // The most rows made while the stream stood at the Stop.
    uint64_t stoodMost = 0;
    uint64_t stoodJitter = 0;
    // Stood rows told or counted so far.
    uint64_t stoodCounted = 0;
    // Lost after the files' last row, before the Stop's: the closing line's.
    uint64_t lostAfterLast = 0;
    bool lappedPast = false;
    // All laps; laps and other losses told in their own line.
    Laps_t laps;
    Laps_t toldLaps;
    Laps_t toldLosses;
    // Told lost and never arrived (all but laps'); the latest mark.
    uint64_t toldNotArrived = 0;
    bool markKnown = false;
    uint64_t latestMarkRow = 0;
    Clock::time_point latestMarkAt{};
    // unknown: it did not end.
    uint64_t streamEnd = RecordingEnd::unknown;
};

#endif
