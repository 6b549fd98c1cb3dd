// Which rows are a recording's and how its labbook accounts for those its
// files lack: a table of the places a loss can lie (before the first row,
// inside, at the Stop's row where the stream stood, past the end, in the last
// sweep) and the ends a recording meets (running, a Stop not yet placed, a
// Stop placed, gap-free or in sweeps, files that end short of the Stop).
#include "acquisition/recordingaccount.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using Verdict = RecordingAccount::Verdict_t;

DataLoss_t lossAt(uint64_t position, int64_t rows, DataLoss_t::Cause_t cause = DataLoss_t::StreamGap) {
    DataLoss_t loss;
    loss.cause = cause;
    loss.position = position;
    loss.rows = rows;
    return loss;
}

DataLoss_t lapTo(uint64_t resumedAt, int64_t rows) {
    return lossAt(resumedAt, rows, DataLoss_t::ReaderLapped);
}

// A recording whose first own row is 1000.
constexpr uint64_t first = 1000;

void running(RecordingAccount &account) {
    account.start(first);
}
void stopClicked(RecordingAccount &account) {
    account.start(first);
    account.stopClicked();
}
// Stopped at row 5000 while the stream stood there for 300 rows of the
// device's before the click.
void gapFreeStoodAtStop(RecordingAccount &account) {
    account.start(first);
    account.stopAt(5000, 300, 5000);
}
// Gap-free files that reach the Stop's row, where the stream stood 300 rows
// and arrives in bursts of `burstRows`.
std::function<uint64_t(RecordingAccount &)> filesToStopStoodAgainstBursts(uint64_t burstRows) {
    return [burstRows](RecordingAccount &account) {
        account.start(first);
        account.stopAt(5000, 300, 5000, burstRows);
        account.lastRowsTo(5000);
        return uint64_t(5000);
    };
}
void sweepsStoodAtStop(RecordingAccount &account) {
    account.start(first);
    account.stopAt(5000, 300, RecordingEnd::unknown);
}
void sweepsGoOnTo6000(RecordingAccount &account) {
    sweepsStoodAtStop(account);
    account.lastRowsTo(6000);
}
void sweepEndsAtTheStop(RecordingAccount &account) {
    sweepsStoodAtStop(account);
    account.lastRowsTo(5000);
}

TEST(RecordingAccount, EachLossIsTheRecordingsForTheRowsOfItsOwnSpan) {
    const struct {
        const char *name;
        std::function<void(RecordingAccount &)> state;
        DataLoss_t loss;
        Verdict verdict;
        int64_t rows; // told, where the verdict is Own
    } cases[] = {
        {"a loss inside a running recording", running, lossAt(2000, 400), RecordingAccount::Own, 400},
        {"a loss at the first row", running, lossAt(first, 400), RecordingAccount::Own, 400},
        {"a loss before the first row", running, lossAt(first - 1, 400), RecordingAccount::NotOwn, 0},
        {"a lap across the first row", running, lapTo(first + 300, 1000), RecordingAccount::Own, 300},
        {"a lap before the first row", running, lapTo(first, 1000), RecordingAccount::NotOwn, 0},
        {"a loss read after a Stop not yet placed", stopClicked, lossAt(2000, 400), RecordingAccount::Undecided, 0},
        {"a lap read after a Stop not yet placed", stopClicked, lapTo(2000, 400), RecordingAccount::Undecided, 0},
        {"gap-free: a loss before the Stop's row", gapFreeStoodAtStop, lossAt(4999, 400), RecordingAccount::Own, 400},
        {"gap-free: the stall at the Stop's row", gapFreeStoodAtStop, lossAt(5000, 1200), RecordingAccount::Own, 300},
        {"gap-free: a flagged loss at the Stop's row", gapFreeStoodAtStop,
         lossAt(5000, DataLoss_t::unknownRows, DataLoss_t::DeviceLostData), RecordingAccount::Own,
         DataLoss_t::unknownRows},
        {"gap-free: a loss past the Stop's row", gapFreeStoodAtStop, lossAt(5001, 400), RecordingAccount::NotOwn, 0},
        {"gap-free: a lap to the Stop's row", gapFreeStoodAtStop, lapTo(5000, 400), RecordingAccount::NotOwn, 0},
        {"gap-free: a lap before the Stop's row", gapFreeStoodAtStop, lapTo(4999, 400), RecordingAccount::Own, 400},
        {"sweeps: the stall at the Stop's row, the sweep's end not known yet", sweepsStoodAtStop, lossAt(5000, 1200),
         RecordingAccount::Undecided, 0},
        {"sweeps: a loss before the Stop's row", sweepsStoodAtStop, lossAt(4000, 1200), RecordingAccount::Own, 1200},
        {"sweeps: the stall at the Stop's row inside the last sweep", sweepsGoOnTo6000, lossAt(5000, 1200),
         RecordingAccount::Own, 1200},
        {"sweeps: a loss past the Stop's row inside the last sweep", sweepsGoOnTo6000, lossAt(5500, 700),
         RecordingAccount::Own, 700},
        {"sweeps: a lap past the Stop's row inside the last sweep", sweepsGoOnTo6000, lapTo(5500, 700),
         RecordingAccount::Own, 700},
        {"sweeps: a loss at the last sweep's end", sweepsGoOnTo6000, lossAt(6000, 700), RecordingAccount::NotOwn, 0},
        {"sweeps: the stall at the Stop's row on a sweep's end", sweepEndsAtTheStop, lossAt(5000, 1200),
         RecordingAccount::Own, 300},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingAccount account;
        c.state(account);
        DataLoss_t loss = c.loss;
        const Verdict verdict = account.share(loss);
        EXPECT_EQ(verdict, c.verdict);
        if (verdict == RecordingAccount::Own) {
            EXPECT_EQ(loss.rows, c.rows);
            EXPECT_EQ(loss.position, c.loss.position) << "a loss is told where it is";
        }
    }
}

// A recording's part of a loss: all of one at or after its first row, none
// of one before it, nor of rows that came too slowly over a stretch across
// its first row (nothing measured how many went missing after it).
TEST(RecordingAccount, ARecordingTellsOnlyItsOwnPartOfALossAroundItsFirstRow) {
    const struct {
        const char *name;
        int64_t rows;
        uint64_t position, spreadUntil;
        bool told;
        int64_t shareRows;
        uint64_t sharePosition;
    } cases[] = {
        {"at the first row", 40, 1000, 0, true, 40, 1000},
        {"after it", 40, 1500, 1500, true, 40, 1500},
        {"after it, spread further", 40, 1500, 2500, true, 40, 1500},
        {"just before it", 40, 999, 999, false, 0, 0},
        {"spread, ended at the first row", 40, 500, 1000, false, 0, 0},
        {"spread across, a quarter inside", 1000, 200, 1200, false, 0, 0},
        {"spread across, a row inside", 4000, 0, 1001, false, 0, 0},
        {"spread far past it", 1000, 999, 1000000, false, 0, 0},
        {"only a flag tells, before it", DataLoss_t::unknownRows, 999, 999, false, 0, 0},
        {"only a flag tells, after it", DataLoss_t::unknownRows, 1001, 0, true, DataLoss_t::unknownRows, 1001},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DataLoss_t loss;
        loss.cause = DataLoss_t::StreamGap;
        loss.rows = c.rows;
        loss.position = c.position;
        loss.spreadUntil = c.spreadUntil;
        RecordingAccount account;
        account.start(1000);
        DataLoss_t share = loss;
        ASSERT_EQ(account.share(share) == RecordingAccount::Own, c.told);
        if (c.told) {
            EXPECT_EQ(share.rows, c.shareRows);
            EXPECT_EQ(share.position, c.sharePosition);
            EXPECT_EQ(share.cause, loss.cause);
        }
    }
}

// What the line that ends a recording tells: every row from the files' end
// to the Stop's row that no line of its own told, once, and the rows the
// device made where its stream stood at the Stop (300 in these cases) that
// no loss found there told: they never reached the files, lost or late.
TEST(RecordingAccount, TheEndingLineTellsWhatNoOtherLineTold) {
    const struct {
        const char *name;
        std::function<uint64_t(RecordingAccount &)> steps; // returns where the files end
        uint64_t lacking;
    } cases[] = {
        {"files that reach the Stop's row, the loss where the stream stood told at their last row",
         [](RecordingAccount &account) {
             gapFreeStoodAtStop(account);
             account.lastRowsTo(5000);
             DataLoss_t loss = lossAt(5000, 1200);
             EXPECT_EQ(account.share(loss), RecordingAccount::Own);
             EXPECT_EQ(loss.rows, 300);
             return uint64_t(5000);
         },
         0},
        {"files that reach the Stop's row, no loss found where the stream stood",
         [](RecordingAccount &account) {
             gapFreeStoodAtStop(account);
             account.lastRowsTo(5000);
             return uint64_t(5000);
         },
         300},
        {"a loss where the stream stood that holds fewer rows than stood",
         [](RecordingAccount &account) {
             gapFreeStoodAtStop(account);
             account.lastRowsTo(5000);
             DataLoss_t loss = lossAt(5000, 120);
             EXPECT_EQ(account.share(loss), RecordingAccount::Own);
             EXPECT_EQ(loss.rows, 120);
             return uint64_t(5000);
         },
         180},
        {"a stand no longer than the stream's bursts, no loss found there", filesToStopStoodAgainstBursts(300), 0},
        {"a stand longer than the stream's bursts, no loss found there", filesToStopStoodAgainstBursts(299), 300},
        {"a loss found after the Stop's row is not where the stream stood",
         [](RecordingAccount &account) {
             gapFreeStoodAtStop(account);
             account.lastRowsTo(5000);
             DataLoss_t loss = lossAt(5600, 1200);
             EXPECT_EQ(account.share(loss), RecordingAccount::NotOwn);
             return uint64_t(5000);
         },
         300},
        {"files that go on to the sweep's end",
         [](RecordingAccount &account) {
             sweepsGoOnTo6000(account);
             return uint64_t(6000);
         },
         0},
        {"files that end short, nothing else lost",
         [](RecordingAccount &account) {
             gapFreeStoodAtStop(account);
             account.lastRowsTo(4000);
             return uint64_t(4000);
         },
         1300},
        {"a lap told inside, then the files end before the rows after it",
         [](RecordingAccount &account) {
             gapFreeStoodAtStop(account);
             DataLoss_t lap = lapTo(4500, 200);
             account.noteLap(lap);
             EXPECT_EQ(account.share(lap), RecordingAccount::Own);
             account.lastRowsTo(4000);
             return uint64_t(4000);
         },
         1100},
        {"a lap past the files' end is told by the ending line alone",
         [](RecordingAccount &account) {
             gapFreeStoodAtStop(account);
             account.lastRowsTo(4000);
             DataLoss_t lap = lapTo(5000, 600);
             account.noteLap(lap);
             EXPECT_EQ(account.share(lap), RecordingAccount::NotOwn);
             return uint64_t(4000);
         },
         1300},
        {"rows lost between the files' end and the Stop's row",
         [](RecordingAccount &account) {
             gapFreeStoodAtStop(account);
             account.lastRowsTo(4000);
             DataLoss_t loss = lossAt(4500, 250);
             EXPECT_EQ(account.share(loss), RecordingAccount::NotOwn);
             return uint64_t(4000);
         },
         1550},
        {"the rows stood at the Stop when the files end before it",
         [](RecordingAccount &account) {
             gapFreeStoodAtStop(account);
             account.lastRowsTo(4000);
             DataLoss_t loss = lossAt(5000, 1200);
             EXPECT_EQ(account.share(loss), RecordingAccount::NotOwn);
             return uint64_t(4000);
         },
         1300},
        {"a reset that dropped the rows before the Stop's row",
         [](RecordingAccount &account) {
             const auto end = std::make_shared<RecordingEnd>();
             account.start(first, 0.0, {}, end);
             account.stopAt(5000, 300, 5000);
             end->cutAt(4500);
             EXPECT_EQ(account.endRow(), 4500u);
             return uint64_t(4500);
         },
         800},
        {"a recording whose start (its reset, 9000 rows after the click) came after its Stop",
         [](RecordingAccount &account) {
             gapFreeStoodAtStop(account);
             account.startAt(5200, 9000);
             account.startedAfterStop(5200, 4100);
             account.lastRowsTo(5200);
             // The rows from the click to the Stop, once, with its start.
             EXPECT_EQ(account.rowsBeforeFirst(), 4100u);
             account.startAt(5200, 9500);
             EXPECT_EQ(account.rowsBeforeFirst(), 4100u);
             return uint64_t(5200);
         },
         0},
        {"a reset made at the last sweep's end, which then moved on (rows skipped on the way): the files end at the "
         "reset and lack the rest of the sweep",
         [](RecordingAccount &account) {
             const auto end = std::make_shared<RecordingEnd>();
             account.start(first, 0.0, {}, end);
             account.stopAt(5000, 0, 6000);
             end->cutAt(6000);
             account.endAt(6400);
             EXPECT_EQ(account.endRow(), 6000u);
             EXPECT_TRUE(account.cutByReset());
             return uint64_t(6000);
         },
         400},
        {"a lap judged past the last sweep's end before that end moved on with it",
         [](RecordingAccount &account) {
             account.start(first);
             account.stopAt(5000, 0, 6000);
             DataLoss_t lap = lapTo(6000, 400);
             account.noteLap(lap);
             EXPECT_EQ(account.share(lap), RecordingAccount::NotOwn);
             account.endAt(6400);
             return uint64_t(6400);
         },
         400},
        {"a recording whose files hold nothing",
         [](RecordingAccount &account) {
             gapFreeStoodAtStop(account);
             account.lastRowsTo(first);
             return first;
         },
         4300},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingAccount account;
        const uint64_t storedEnd = c.steps(account);
        EXPECT_EQ(account.lacking(storedEnd), c.lacking);
    }
}

// The rest of a last sweep that a later recording's reset cut is told less
// the rows told lost within that sweep already (a lap moved the sweep's end
// on by its rows): sweeps of 2000 rows, the Stop at row 5000, the reset at
// row 6000.
TEST(RecordingAccount, TheRestOfALastSweepCutByAResetLeavesOutTheRowsToldWithinIt) {
    const struct {
        const char *name;
        DataLoss_t loss;
        bool toldBeforeStop;
        uint64_t sweepEndAtStop;
        uint64_t movedEnd; // where the lap moved the sweep's end after the Stop (0: nowhere)
        uint64_t lacking;
        uint64_t storedEnd = 6000; // where the files end
    } cases[] = {
        {"a lap after the Stop inside the last sweep", lapTo(5500, 400), false, 6000, 6400, 0},
        {"a lap before the Stop inside the last sweep", lapTo(4800, 400), true, 6400, 0, 0},
        {"a lap in an earlier sweep", lapTo(3000, 400), true, 6400, 0, 400},
        {"a gap inside the last sweep", lossAt(5500, 300), false, 6400, 0, 100},
        // The sweep began at 4000: 200 rows, the lap's 400, then 1800.
        {"a lap across the start the sweep's end moved back to", lapTo(4600, 400), true, 6400, 0, 0},
        // The files end 200 rows before the reset: those rows and the 400
        // after it, less the 500 told (no more than the 400 after it).
        {"files that end before the cut", lossAt(5500, 500), false, 6400, 0, 200, 5800},
        {"a gap told at the row the files end at", lossAt(5800, 300), false, 6400, 0, 300, 5800},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto end = std::make_shared<RecordingEnd>();
        RecordingAccount account;
        account.start(first, 0.0, {}, end);
        end->stopped(0, 0, 2000, std::chrono::seconds(2));
        const auto tell = [&] {
            DataLoss_t loss = c.loss;
            account.noteLap(loss);
            EXPECT_EQ(account.share(loss), RecordingAccount::Own);
            EXPECT_EQ(loss.rows, c.loss.rows);
        };
        if (c.toldBeforeStop) {
            tell();
        }
        account.stopAt(5000, 0, c.sweepEndAtStop);
        if (!c.toldBeforeStop) {
            tell();
        }
        end->cutAt(6000);
        if (c.movedEnd > 0) {
            account.endAt(c.movedEnd);
        }
        EXPECT_EQ(account.endRow(), 6000u);
        EXPECT_EQ(account.lacking(c.storedEnd), c.lacking);
    }
}

// The start: the stream stood at the Record click (row 1200, 300 rows of the
// device's made there before the click). Without a reset the files begin
// before the click, with the rows the ring lacked then: a loss at the click's
// row is the recording's for the rows made after the click. With the reset
// the recording asked for (at row 2000, 50 rows after the click by the
// device's time), a loss before its first row is not told at a row: the rows
// before its first are counted with its start.
TEST(RecordingAccount, RowsMadeAfterTheRecordClickAreTheRecordingsOnce) {
    const struct {
        const char *name;
        bool reset;
        std::vector<DataLoss_t> losses;
        std::vector<int64_t> told;
        uint64_t beforeFirst;
    } cases[] = {
        {"a stall across the click", false, {lossAt(1200, 1000)}, {700}, 0},
        {"a stall across the click told in parts",
         false,
         {lossAt(1200, 200), lossAt(1200, 200), lossAt(1200, 600)},
         {100, 600},
         0},
        {"a stall that ended before the click", false, {lossAt(1100, 1000)}, {1000}, 0},
        {"a stall across the click and the reset", true, {lossAt(2000, 1000)}, {}, 50},
        {"a reset that came late", true, {}, {}, 50},
        {"a loss before the rows the ring had at the click", true, {lossAt(999, 5000)}, {}, 50},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingAccount account;
        account.start(first);
        account.clickAt(1200, 300);
        if (c.reset) {
            account.startAt(2001, 50);
        }
        std::vector<int64_t> told;
        for (const DataLoss_t &taken : c.losses) {
            DataLoss_t loss = taken;
            if (account.share(loss) == RecordingAccount::Own) {
                told.push_back(loss.rows);
            }
        }
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(account.rowsBeforeFirst(), c.beforeFirst);
    }
}

// A stall at the Stop's row may be told in parts: the rows the device made
// before the click are given once in all.
TEST(RecordingAccount, TheRowsStoodAtTheStopAreGivenOnceInAll) {
    RecordingAccount account;
    gapFreeStoodAtStop(account);
    std::vector<int64_t> told;
    for (int64_t part : {200, 200, 200}) {
        DataLoss_t loss = lossAt(5000, part);
        if (account.share(loss) == RecordingAccount::Own) {
            told.push_back(loss.rows);
        }
    }
    EXPECT_EQ(told, (std::vector<int64_t>{200, 100}));
    EXPECT_EQ(account.lacking(5000), 0u);
}

// The rows stood at a click: counted from the last mark before the stream
// stood, at the rate.
TEST(RecordingAccount, TheRowsStoodAtAClickAreCountedFromTheLastMarkBeforeTheStreamStood) {
    using Clock = DeviceRowMarks::Clock;
    const Clock::time_point click{std::chrono::seconds(100)};
    const auto before = [&](int ms) { return click - std::chrono::milliseconds(ms); };
    const struct {
        const char *name;
        uint64_t beforeRow;
        int beforeMs, sinceMs; // the marks' times before the click
        uint64_t stood;
    } cases[] = {
        // At 1000 rows/s, the row 5000 reached 10 ms after a mark at 4990.
        {"a stream on time until it stood", 4990, 110, 100, 100},
        // The producer was held: its mark before the stream stood is old.
        {"a mark long before", 3000, 2100, 100, 100},
        {"the marks reached the row after the click", 4990, 110, -10, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRowMarks::Reached_t reached;
        reached.known = true;
        reached.beforeRow = c.beforeRow;
        reached.beforeAt = before(c.beforeMs);
        reached.since = before(c.sinceMs);
        EXPECT_EQ(RecordingAccount::rowsStoodAt(5000, reached, click, 1000.0), c.stood);
    }
    DeviceRowMarks::Reached_t unknown;
    EXPECT_EQ(RecordingAccount::rowsStoodAt(5000, unknown, click, 1000.0), 0u);
}

} // namespace

// No count the labbook gives exceeds the recording's span: the rows the
// device made from its Record click to its end (at 1000 rows/s here: 2 s from
// the click to the Stop, with a thousandth and 2 ms of rows for rounding)
// less the rows its files hold. Each case is a way a count once overshot.
TEST(RecordingAccount, NoCountExceedsTheRowsTheDeviceMadeFromTheClickToTheEnd) {
    using Clock = RecordingAccount::Clock;
    const Clock::time_point click{std::chrono::seconds(100)};
    const auto at = [&](int ms) { return click + std::chrono::milliseconds(ms); };
    constexpr uint64_t span = 2004;
    const struct {
        const char *name;
        std::function<uint64_t(RecordingAccount &)> steps; // returns the rows its losses told
        uint64_t storedEnd;
        uint64_t told; // every row told: losses in their own lines, the late start, the ending line
        uint64_t endRow;
    } cases[] = {
        {"an empty recording while the producer was behind: the Stop's row counts rows made after the click",
         [&](RecordingAccount &account) {
             account.stopClicked(at(2000));
             account.stopAt(first + 3500, 0, first + 3500);
             return uint64_t(0);
         },
         first, span, first + 3500},
        {"an overrun before the first row: told at the first row, and not again with the start",
         [&](RecordingAccount &account) {
             account.startAtReset(first + 100, at(600), false);
             DataLoss_t overrun = lossAt(first + 101, 600, DataLoss_t::DeviceBufferOverflow);
             EXPECT_EQ(account.share(overrun), RecordingAccount::Own);
             EXPECT_EQ(overrun.rows, 600);
             account.stored(1400);
             account.stopClicked(at(2000));
             account.stopAt(first + 1501, 0, first + 1501);
             return uint64_t(overrun.rows);
         },
         first + 1501, 600, first + 1501},
        {"rows stood at the Stop counted past the span from late marks",
         [&](RecordingAccount &account) {
             account.stored(1500);
             account.stopClicked(at(2000));
             account.stopAt(first + 1500, 73000, first + 1500);
             DataLoss_t overrun = lossAt(first + 1500, 73000, DataLoss_t::DeviceBufferOverflow);
             EXPECT_EQ(account.share(overrun), RecordingAccount::Own);
             EXPECT_EQ(overrun.rows, int64_t(span - 1500));
             return uint64_t(overrun.rows);
         },
         first + 1500, span - 1500, first + 1500},
        {"a rate loss between rows the files hold, judged larger than the device made: capped at the span",
         [&](RecordingAccount &account) {
             account.stored(1500);
             account.stopClicked(at(2000));
             account.stopAt(first + 1600, 0, first + 1600);
             DataLoss_t gap = lossAt(first + 1500, 3000);
             EXPECT_EQ(account.share(gap), RecordingAccount::Own);
             EXPECT_EQ(gap.rows, int64_t(span - 1500));
             return uint64_t(gap.rows);
         },
         first + 1600, span - 1500, first + 1600},
        {"a device's loss between rows the files hold, counted larger than the device made: capped at the span",
         [&](RecordingAccount &account) {
             account.stored(1500);
             account.stopClicked(at(2000));
             account.stopAt(first + 1600, 0, first + 1600);
             DataLoss_t overrun = lossAt(first + 1500, 3000, DataLoss_t::DeviceBufferOverflow);
             EXPECT_EQ(account.share(overrun), RecordingAccount::Own);
             return uint64_t(overrun.rows);
         },
         first + 1600, span - 1500, first + 1600},
        // By the producer's mark 1500 ms after the click the device had
        // made 1503 rows (with the rounding allowance).
        {"a rate loss whose rows then arrived: not told",
         [&](RecordingAccount &account) {
             account.stored(1503);
             account.arrivedBy(first + 1503, at(1500));
             DataLoss_t gap = lossAt(first + 500, 300);
             EXPECT_EQ(account.share(gap), RecordingAccount::NotOwn);
             account.stopClicked(at(1500));
             account.stopAt(first + 1503, 0, first + 1503);
             return uint64_t(0);
         },
         first + 1503, 0, first + 1503},
        {"a rate loss of which some rows then arrived: only those that did not",
         [&](RecordingAccount &account) {
             account.stored(1403);
             account.arrivedBy(first + 1403, at(1500));
             DataLoss_t gap = lossAt(first + 500, 300);
             EXPECT_EQ(account.share(gap), RecordingAccount::Own);
             EXPECT_EQ(gap.rows, 100);
             // A second loss judged from the rate by the same mark: the
             // rows missing were told.
             DataLoss_t again = lossAt(first + 900, 50, DataLoss_t::ConnectionLost);
             EXPECT_EQ(account.share(again), RecordingAccount::NotOwn);
             account.stopClicked(at(1500));
             account.stopAt(first + 1403, 0, first + 1403);
             return uint64_t(gap.rows);
         },
         first + 1403, 100, first + 1403},
        {"a rate loss after the stream stood at the click: the rows it made before the click arrived after it, and "
         "do not make the loss smaller",
         [&](RecordingAccount &account) {
             account.clickAt(first, 200);
             account.stored(1503);
             account.arrivedBy(first + 1503, at(1500));
             DataLoss_t gap = lossAt(first + 500, 300);
             EXPECT_EQ(account.share(gap), RecordingAccount::Own);
             EXPECT_EQ(gap.rows, 200);
             account.stopClicked(at(1500));
             account.stopAt(first + 1503, 0, first + 1503);
             return uint64_t(gap.rows);
         },
         first + 1503, 200, first + 1503},
        {"a lap is no rate loss: its rows arrived, and it tells them",
         [&](RecordingAccount &account) {
             account.stored(1203);
             account.arrivedBy(first + 1503, at(1500));
             DataLoss_t lap = lapTo(first + 800, 300);
             account.noteLap(lap);
             EXPECT_EQ(account.share(lap), RecordingAccount::Own);
             EXPECT_EQ(lap.rows, 300);
             account.stopClicked(at(1500));
             account.stopAt(first + 1503, 0, first + 1503);
             return uint64_t(lap.rows);
         },
         first + 1503, 300, first + 1503},
        {"a reset made after the Stop: no row is the recording's, the rows to the Stop are told with its start",
         [&](RecordingAccount &account) {
             account.stopClicked(at(2000));
             account.startAtReset(first + 2600, at(2500), true);
             account.stopAt(first + 3000, 0, first + 3000);
             return uint64_t(0);
         },
         first + 2600, 2000, first + 2600},
        {"the same, the Stop's row known before the reset came",
         [&](RecordingAccount &account) {
             account.stopClicked(at(2000));
             account.stopAt(first + 3000, 0, first + 3000);
             account.startAtReset(first + 2600, at(2500), true);
             return uint64_t(0);
         },
         first + 2600, 2000, first + 2600},
        {"a late start and the rows lacking at the end together",
         [&](RecordingAccount &account) {
             account.startAtReset(first + 1200, at(1500), true);
             account.stopClicked(at(2000));
             account.stopAt(first + 4000, 0, first + 4000);
             return uint64_t(0);
         },
         first + 1201, span, first + 4000},
        // The reset 600 ms after the click, at 100 rows past the click's
        // row: of the late start's 600 rows the 101 up to the first row
        // arrived (the reset dropped them), the other 499 never did. By the
        // mark 1500 ms after the click 704 rows had arrived since the click's
        // row, of 1503 made: 300 more never came.
        {"a rate loss after a late start: the late start's rows that never arrived are not told again",
         [&](RecordingAccount &account) {
             account.startAtReset(first + 100, at(600), false);
             account.stored(603);
             account.arrivedBy(first + 704, at(1500));
             const uint64_t late = account.tellLateStart();
             EXPECT_EQ(late, 600u);
             DataLoss_t gap = lossAt(first + 400, 800);
             EXPECT_EQ(account.share(gap), RecordingAccount::Own);
             EXPECT_EQ(gap.rows, 300);
             account.stopClicked(at(1500));
             account.stopAt(first + 704, 0, first + 704);
             return late + uint64_t(gap.rows);
         },
         first + 704, 900, first + 704},
        {"a rate loss weighed at the latest mark, an older one looked at after it",
         [&](RecordingAccount &account) {
             account.stored(1403);
             account.arrivedBy(first + 1403, at(1500));
             account.arrivedBy(first + 1300, at(1400));
             DataLoss_t gap = lossAt(first + 500, 300);
             EXPECT_EQ(account.share(gap), RecordingAccount::Own);
             EXPECT_EQ(gap.rows, 100);
             account.stopClicked(at(1500));
             account.stopAt(first + 1403, 0, first + 1403);
             return uint64_t(gap.rows);
         },
         first + 1403, 100, first + 1403},
        // In sweeps of 1250 rows: the Stop at row first + 2000 falls in the
        // sweep that ends at first + 2500, 500 rows of the device's after the
        // Stop.
        {"in sweeps, files that end before the Stop: the ending line tells the rest of the Stop's sweep too",
         [&](RecordingAccount &account) {
             account.stored(1400);
             account.stopClicked(at(2000));
             account.stopAt(first + 2000, 0, first + 2500);
             account.lastRowsTo(first + 1400);
             return uint64_t(0);
         },
         first + 1400, 1100, first + 2500},
        {"in sweeps, files that end after the Stop short of its sweep's end",
         [&](RecordingAccount &account) {
             account.stored(2200);
             account.stopClicked(at(2000));
             account.stopAt(first + 2000, 0, first + 2500);
             account.lastRowsTo(first + 2200);
             return uint64_t(0);
         },
         first + 2200, 300, first + 2500},
        {"in sweeps, files that end after the Stop where the stream ended: the sweep held no later row",
         [&](RecordingAccount &account) {
             account.stored(2200);
             account.stopClicked(at(2000));
             account.stopAt(first + 2000, 0, first + 2500);
             account.streamEndedAt(first + 2200);
             account.lastRowsTo(first + 2200);
             return uint64_t(0);
         },
         first + 2200, 0, first + 2500},
        {"in sweeps, files that end before the Stop where the stream ended: the rows up to the Stop",
         [&](RecordingAccount &account) {
             account.stored(1400);
             account.stopClicked(at(2000));
             account.stopAt(first + 2000, 0, first + 2500);
             account.streamEndedAt(first + 1400);
             account.lastRowsTo(first + 1400);
             return uint64_t(0);
         },
         first + 1400, 600, first + 2500},
        {"in sweeps, a lap across the Stop past the files' end: told once, whole, by the ending line",
         [&](RecordingAccount &account) {
             account.stored(1400);
             account.stopClicked(at(2000));
             account.stopAt(first + 2000, 0, first + 2500);
             DataLoss_t lap = lapTo(first + 2600, 1200);
             account.noteLap(lap);
             account.lastRowsTo(first + 1400);
             EXPECT_EQ(account.share(lap), RecordingAccount::NotOwn);
             return uint64_t(0);
         },
         first + 1400, 1100, first + 2500},
        {"in sweeps, a lap across the Stop past the sweep's end, which it then moved on: told once, whole, by the "
         "ending line",
         [&](RecordingAccount &account) {
             account.stored(1400);
             account.stopClicked(at(2000));
             account.stopAt(first + 2000, 0, first + 2500);
             DataLoss_t lap = lapTo(first + 2600, 1200);
             account.noteLap(lap);
             EXPECT_EQ(account.share(lap), RecordingAccount::NotOwn);
             // The files' sweep holds 150 of its 1250 rows: it ends 1100
             // rows after the lap.
             account.endAt(first + 3700);
             account.stored(1100);
             account.lastRowsTo(first + 3700);
             return uint64_t(0);
         },
         first + 3700, 1200, first + 3700},
        {"in sweeps, a lap across the Stop inside the Stop's sweep: told once, whole, at its row",
         [&](RecordingAccount &account) {
             account.stored(1400);
             account.stopClicked(at(2000));
             account.stopAt(first + 2000, 0, first + 2500);
             DataLoss_t lap = lapTo(first + 2400, 1000);
             account.noteLap(lap);
             EXPECT_EQ(account.share(lap), RecordingAccount::Own);
             EXPECT_EQ(lap.rows, 1000);
             // At the end the Stop gave the files' sweep lacks the lap's
             // rows: it ends 1000 rows later.
             account.stored(100);
             account.endAt(first + 3500);
             account.stored(1000);
             account.lastRowsTo(first + 3500);
             return uint64_t(lap.rows);
         },
         first + 3500, 1000, first + 3500},
        {"files fed faster than the device's time: nothing to bound them by",
         [&](RecordingAccount &account) {
             account.stored(5000);
             account.stopClicked(at(2000));
             account.stopAt(first + 6000, 0, first + 6000);
             return uint64_t(0);
         },
         first + 5000, 1000, first + 6000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingAccount account;
        account.start(first, 1000.0, click);
        account.clickAt(first, 0);
        const uint64_t losses = c.steps(account);
        const uint64_t late = account.tellLateStart();
        const uint64_t never = account.tellNeverBegan();
        const uint64_t lacking = account.lacking(c.storedEnd);
        EXPECT_EQ(losses + late + never + lacking, c.told)
            << "losses " << losses << ", late start " << late << ", never began " << never << ", lacking " << lacking;
        EXPECT_EQ(account.tellLateStart() + account.tellNeverBegan(), 0u) << "told twice";
        EXPECT_EQ(account.endRow(), c.endRow);
    }
}

// The end a later recording's reset waits for is the account's: the Stop's
// row gap-free, the end of the last sweep in sweeps, moved where a reset cut
// the files or rows skipped on the way moved the sweep's end.
TEST(RecordingAccount, TheEndALaterResetWaitsForIsTheAccountsOwn) {
    const auto end = std::make_shared<RecordingEnd>();
    RecordingAccount account;
    account.start(first, 1000.0, {}, end);
    EXPECT_EQ(end->endRow(), RecordingEnd::unknown);
    account.stopAt(5000, 0, 6000);
    EXPECT_EQ(end->endRow(), 6000u) << "the last sweep's end";
    EXPECT_EQ(account.endRow(), 6000u);
    account.endAt(6400);
    EXPECT_EQ(end->endRow(), 6400u) << "the sweep ends later: rows were skipped on the way";
    end->cutAt(6200);
    EXPECT_EQ(end->endRow(), 6200u);
    // The rows the reset dropped from the last sweep are told by the line
    // that ends the recording.
    EXPECT_EQ(account.lacking(6200), 200u);
    // Rows skipped on the way move the sweep's end on past the cut: the
    // files still end at the cut, and lack the rest of the sweep.
    account.endAt(6600);
    EXPECT_EQ(account.endRow(), 6200u);
    EXPECT_EQ(end->endRow(), 6200u);
    EXPECT_EQ(account.lacking(6200), 400u);
}

// A late start names its cause: the reset that waited for the recording
// before, a reset late for another reason, or a stream that brought no row
// sooner; the first row's count (the nearer, by the packet) refines the rows
// but keeps the reset as the cause.
TEST(RecordingAccount, ALateStartNamesItsCause) {
    using Clock = RecordingAccount::Clock;
    const Clock::time_point click{std::chrono::seconds(100)};
    const auto at = [&](int ms) { return click + std::chrono::milliseconds(ms); };
    const struct {
        const char *name;
        bool reset, waited;
        RecordingAccount::LateCause_t cause;
        uint64_t rows;
    } cases[] = {
        {"the reset waited for the last sweep before", true, true, RecordingAccount::ResetWaited, 716},
        {"the reset came late", true, false, RecordingAccount::ResetLate, 716},
        {"no reset: the stream brought no row sooner", false, false, RecordingAccount::RowsLate, 716},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingAccount account;
        account.start(first, 1000.0, click);
        if (c.reset) {
            account.startAtReset(first + 50, at(700), c.waited);
        }
        // The producer's mark 800 ms after the click counts the first row
        // and the 84 rows made after it.
        account.firstRowStored(first + 51, first + 51 + 84, at(800));
        EXPECT_EQ(account.tellLateStart(), c.rows);
        EXPECT_EQ(account.lateCause(), c.cause);
    }
}

// The rows before the first row are told once, whichever comes first: the
// late start (told when the first row comes) or a loss found at the first
// row (a stall or overrun there). The late start keeps the larger of its
// two counts, whichever is taken first: the reset's time, and the first
// row's mark. At 1000 rows/s, the reset 600 ms after the click.
TEST(RecordingAccount, TheRowsBeforeTheFirstRowAreToldOnce) {
    using Clock = RecordingAccount::Clock;
    const Clock::time_point click{std::chrono::seconds(100)};
    const auto at = [&](int ms) { return click + std::chrono::milliseconds(ms); };
    const struct {
        const char *name;
        bool lateFirst;
        int64_t lossRows; // a loss at the first row (0: none)
        int markMs;       // the first row's mark: the producer counted 10 rows past it then (< 0: taken first)
        uint64_t late;
        int64_t loss; // its rows told (0: not told)
    } cases[] = {
        {"the late start alone", true, 0, 610, 600, 0},
        {"the first row's mark counts more than the reset", true, 0, 910, 900, 0},
        {"the reset counts more than the first row's mark", true, 0, 400, 600, 0},
        {"the first row's mark, counting more, taken before the reset", true, 0, -910, 900, 0},
        {"the late start, then a loss at the first row of the same rows", true, 600, 610, 600, 0},
        {"the late start, then a loss at the first row of more rows", true, 900, 610, 600, 300},
        {"a loss at the first row, then the late start", false, 600, 610, 0, 600},
        {"a loss at the first row of fewer rows, then the late start", false, 400, 610, 200, 400},
    };
    constexpr uint64_t resetRow = first + 100;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingAccount account;
        account.start(first, 1000.0, click);
        account.clickAt(first, 0);
        if (c.markMs < 0) {
            account.firstRowStored(first, first + 10, at(-c.markMs));
        }
        account.startAtReset(resetRow, at(600), true);
        if (c.markMs > 0) {
            account.firstRowStored(resetRow + 1, resetRow + 11, at(c.markMs));
        }
        uint64_t late = 0;
        int64_t told = 0;
        DataLoss_t loss = lossAt(resetRow + 1, c.lossRows, DataLoss_t::DeviceBufferOverflow);
        if (c.lateFirst) {
            late = account.tellLateStart();
        }
        if (c.lossRows > 0 && account.share(loss) == RecordingAccount::Own) {
            told = loss.rows;
        }
        if (!c.lateFirst) {
            late = account.tellLateStart();
        }
        EXPECT_EQ(late, c.late);
        EXPECT_EQ(told, c.loss);
        EXPECT_EQ(account.tellLateStart(), 0u) << "told twice";
    }
}

// The rows stood at a Stop are counted again from a loss found there, never
// past the most the device can have made while its stream stood: from the
// last mark before it stood to the click (here 310 rows at 1000 rows/s).
TEST(RecordingAccount, RowsStoodAtTheStopCountedAgainFromALossStayWithinWhatTheDeviceMade) {
    using Clock = RecordingAccount::Clock;
    const Clock::time_point click{std::chrono::seconds(100)};
    const auto at = [&](int ms) { return click + std::chrono::milliseconds(ms); };
    const struct {
        const char *name;
        int64_t lossRows;
        uint64_t stood;
    } cases[] = {
        {"a loss of fewer rows than stood", 150, 300},
        {"a loss that counts a few more", 305, 305},
        {"a loss far larger than the device can have made", 5000, 310},
    };
    constexpr uint64_t stopRow = first + 1700;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingAccount account;
        account.start(first, 1000.0, click);
        account.clickAt(first, 0);
        account.stored(1700);
        account.stopClicked(at(2000));
        // The marks reached the Stop's row 1700 ms after Record, 10 ms after
        // the last mark before it (at row first + 1690), and the stream
        // stood there until the click.
        DeviceRowMarks::Reached_t reached;
        reached.known = true;
        reached.beforeRow = first + 1690;
        reached.beforeAt = at(1690);
        reached.since = at(1700);
        account.stopAtMarks(stopRow, &reached, stopRow);
        ASSERT_EQ(account.stoodRows(), 300u);
        // The stream came on 40 rows after the click, as the mark 50 ms
        // after it counted 10 rows: 40 of the loss are rows after the click.
        account.weighStood(lossAt(stopRow, c.lossRows + 40), stopRow + 10, at(2050));
        EXPECT_EQ(account.stoodRows(), c.stood);
    }
}
