// The sweep engine of the plot consumer: sweep planning per rate and
// duration, writing and wrapping the sweep, triggers with their pre-trigger
// rows, range rescaling and baselines; and the read path from the sample ring
// through a cursor into the sweep.
#include "acquisition/datahook.h"
#include "acquisition/samplering.h"
#include "plots/sweepengine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// One voltage, two current and one general-purpose channel.
constexpr int V = 1, C = 2, G = 1, T = V + C + G;

// The value a test row carries: the voltage channel holds the row number, so
// that a sweep point tells which row it came from.
double tagged(int row, int channel) {
    return row + 1000.0 * channel;
}

// Rows first..first+count-1 of T values; the trigger channel (current 0, row
// index 1) follows `trigger` when given.
std::vector<double> rows(int first, int count, const std::function<double(int)> &trigger = {}) {
    std::vector<double> values;
    for (int r = first; r < first + count; ++r) {
        for (int c = 0; c < T; ++c) {
            values.push_back(c == 1 && trigger ? trigger(r) : tagged(r, c));
        }
    }
    return values;
}

void add(SweepEngine &engine, const std::vector<double> &values) {
    engine.addRows(values.data(), values.size());
}

// A sweep of `points` points (1 kHz, decimation 1).
void plan(SweepEngine &engine, int points) {
    engine.setTiming(1000.0, points / 1000.0);
    ASSERT_EQ(engine.sweepLength(), points);
}

// The row of each of the first n points (from the voltage channel); -1 for a
// point that holds none.
std::vector<int> shownRows(const SweepEngine &engine, int n) {
    std::vector<int> shown;
    for (int p = 0; p < n; ++p) {
        const double value = engine.sweep(0)[p];
        shown.push_back(std::isnan(value) ? -1 : int(value));
    }
    return shown;
}

std::vector<int> range(int first, int count) {
    std::vector<int> r(std::size_t(count), 0);
    for (int i = 0; i < count; ++i) {
        r[std::size_t(i)] = first + i;
    }
    return r;
}

struct TimingCase {
    const char *name;
    double rate;
    double duration;
    int framesPerRead;
    int decimation;
    int sweepLength;
    double durationUsed;
    uint32_t rowsWanted;
};

TEST(SweepEngineTest, PlansTheSweepForEachRateAndDuration) {
    const double longest = double(SweepEngine::maxPlottedRows) / 200000.0;
    const TimingCase cases[] = {
        {"2 s at 200 kHz", 200000, 2, 5000, 49, 8163, 2, 5000},
        {"8192 points", 8192, 1, 205, 1, 8192, 1, 205},
        {"8193 points", 8193, 1, 205, 2, 4096, 1, 205},
        {"2 s at 1.25 kHz", 1250, 2, 31, 1, 2500, 2, 31},
        {"zero duration", 200000, 0, 5000, 1, 0, 0, 5000},
        {"negative duration", 200000, -1, 5000, 1, 0, 0, 5000},
        {"duration not a number", 200000, nan, 5000, 1, 0, 0, 5000},
        // A read waits for a whole maximum/minimum pair (2d - 1 rows) when
        // that is more than 25 ms of rows.
        {"1000 s at 200 kHz", 200000, 1000, 5000, 24415, 8191, 1000, 48829},
        {"infinite duration is cut", 200000, inf, 5000, SweepEngine::maxDecimation, 8192, longest,
         SweepEngine::maxRowsWanted},
        {"too long a duration is cut", 200000, 1e9, 5000, SweepEngine::maxDecimation, 8192, longest,
         SweepEngine::maxRowsWanted},
        {"no rate", 0, 2, 0, 1, 0, 2, 0},
        {"rate not a number", nan, 2, 0, 1, 0, 2, 0},
        {"negative rate", -1000, 2, 0, 1, 0, 2, 0},
        {"huge rate", 1e12, 1e-9, int(SweepEngine::maxRowsWanted), 1, 1000, 1e-9, SweepEngine::maxRowsWanted},
    };
    for (const TimingCase &c : cases) {
        SCOPED_TRACE(c.name);
        SweepEngine engine(V, C, G);
        engine.setTiming(c.rate, c.duration);
        EXPECT_EQ(engine.framesPerRead(), c.framesPerRead);
        EXPECT_EQ(engine.decimation(), c.decimation);
        EXPECT_EQ(engine.sweepLength(), c.sweepLength);
        EXPECT_DOUBLE_EQ(engine.duration(), c.durationUsed);
        EXPECT_EQ(engine.rowsWanted(), c.rowsWanted);
        EXPECT_LE(engine.rowsWanted(), DataHook::maxRowsWanted);
        const double step = c.decimation / c.rate;
        for (int i : {0, 1, c.sweepLength - 1}) {
            if (i >= 0 && i < c.sweepLength) {
                EXPECT_DOUBLE_EQ(engine.timeValues()[i], i * step) << "point " << i;
            }
        }
    }
    SweepEngine engine(V, C, G);
    engine.setTiming(200000, 2);
    EXPECT_DOUBLE_EQ(engine.timeValues()[1], 0.000245);
}

// A read that would end after the next report is due waits only for the rows
// that arrive by then, but always for one whole maximum/minimum pair.
TEST(SweepEngineTest, ReadsEndByTheNextReport) {
    struct WithinCase {
        const char *name;
        double rate;
        double duration;
        double seconds;
        uint32_t rowsWanted;
    };
    const WithinCase cases[] = {
        {"report far off", 200000, 2, 0.1, 5000},
        {"report in 1/64 s", 200000, 2, 0.015625, 3124},
        {"report due: one pair", 200000, 2, 0.0, 97},
        {"report overdue: one pair", 200000, 2, -0.05, 97},
        {"less than a pair in time", 200000, 2, 0.0002, 97},
        {"slow rate, report in 1/64 s", 1250, 2, 0.015625, 19},
        {"slow rate, report due", 1250, 2, 0.0, 0},
        {"time not a number", 1250, 2, nan, 0},
        {"no rate", 0, 2, 0.1, 0},
        {"long sweep keeps its pair", 200000, 1000, 0.015625, 48829},
    };
    for (const WithinCase &c : cases) {
        SCOPED_TRACE(c.name);
        SweepEngine engine(V, C, G);
        engine.setTiming(c.rate, c.duration);
        EXPECT_EQ(engine.rowsWantedWithin(c.seconds), c.rowsWanted);
        EXPECT_LE(engine.rowsWantedWithin(c.seconds), engine.rowsWanted());
    }
}

struct WrapCase {
    const char *name;
    int pointsBefore;
    int rowsBefore;
    int pointsAfter;
    std::vector<int> nextPositions; // where the following rows land
    bool wraps;
};

// The sweep position is kept when the sweep changes length: a row still goes
// where the position points, inside the arrays, and then the sweep wraps.
TEST(SweepEngineTest, ShrunkSweepWrapsAfterTheNextRow) {
    const WrapCase cases[] = {
        {"shrink far below the position", 8192, 8191, 10, {8191, 0, 1}, true},
        {"shrink to the position", 100, 99, 99, {99, 0, 1}, true},
        {"shrink to one past the position", 100, 60, 61, {60, 0}, true},
        {"grow", 100, 50, 200, {50, 51}, false},
        {"no points: every row wraps", 100, 30, 0, {30, 0, 0}, true},
    };
    for (const WrapCase &c : cases) {
        SCOPED_TRACE(c.name);
        SweepEngine engine(V, C, G);
        plan(engine, c.pointsBefore);
        add(engine, rows(0, c.rowsBefore));
        engine.takeSweepWrapped();
        engine.setTiming(1000.0, c.pointsAfter / 1000.0);
        EXPECT_EQ(engine.sweepPosition(), c.rowsBefore % c.pointsBefore);
        int row = 100000;
        for (int expected : c.nextPositions) {
            add(engine, rows(row, 1));
            EXPECT_EQ(engine.sweep(0)[expected], row) << "row went to " << expected;
            EXPECT_LT(engine.sweepPosition(), SweepEngine::maxSweepPoints);
            ++row;
        }
        EXPECT_EQ(engine.takeSweepWrapped(), c.wraps);
    }
}

TEST(SweepEngineTest, FreeRunningSweepOverwritesTheOldestPointsAcrossReads) {
    SweepEngine engine(V, C, G);
    plan(engine, 10);
    // 25 rows in reads of uneven sizes: the last 10 rows, by position.
    int row = 0;
    for (int count : {3, 1, 8, 6, 7}) {
        add(engine, rows(row, count));
        row += count;
    }
    EXPECT_EQ(shownRows(engine, 10), (std::vector<int>{20, 21, 22, 23, 24, 15, 16, 17, 18, 19}));
    EXPECT_EQ(engine.sweepPosition(), 5);
    EXPECT_TRUE(engine.takeSweepWrapped());
    EXPECT_FALSE(engine.takeSweepWrapped()) << "the wrap is reported once";
    for (int c = 0; c < T; ++c) {
        EXPECT_EQ(engine.sweep(c)[4], tagged(24, c));
    }
    // A partial row at the end of a buffer is not taken.
    std::vector<double> partial = rows(25, 2);
    partial.pop_back();
    add(engine, partial);
    EXPECT_EQ(engine.sweepPosition(), 6);
}

struct TriggerCase {
    const char *name;
    int type;
    double relX;
    int channel;
    bool running;
    int stepRow; // the trigger channel crosses the level of 5 here
    int rowCount;
    SweepEngine::TriggerState_t stateAfter;
    std::vector<int> sweepRows; // rows shown at the 10 points afterwards
};

// Sweep of 10 points; the trigger channel is low (0) before stepRow and high
// (10) from it on, or the other way round for a falling trigger.
TEST(SweepEngineTest, ChangedPointsAreWhatWasWrittenSinceTheLastTake) {
    SweepEngine engine(V, C, G);
    plan(engine, 10);
    struct Step_t {
        const char *what;
        std::function<void()> act;
        int first, count; // count 10 or more: every point
    };
    int next = 0;
    auto write = [&](int n) {
        return [&, n] {
            add(engine, rows(next, n));
            next += n;
        };
    };
    const Step_t steps[] = {
        {"a new plan", [] {}, 0, SweepEngine::maxSweepPoints},
        {"nothing written", [] {}, 0, 0},
        {"three rows", write(3), 0, 3},
        {"up to the end", write(7), 3, 7},
        {"across the wrap", write(4), 0, 4},
        {"a whole sweep and more", write(12), 4, 12},
        {"a rescale", [&] { engine.rescaleChannel(1, 1000.0); }, 0, SweepEngine::maxSweepPoints},
        {"wrapping again", write(9), 6, 9},
    };
    for (const Step_t &step : steps) {
        step.act();
        int first = -1;
        int count = -1;
        engine.takeChangedPoints(first, count);
        EXPECT_EQ(count, step.count) << step.what;
        if (count > 0 && count < engine.sweepLength()) {
            EXPECT_EQ(first, step.first) << step.what;
        }
    }
}

TEST(SweepEngineTest, TriggerShowsTheRowsEndingWithTheCrossingThenTheFollowingOnes) {
    using S = SweepEngine;
    const std::vector<int> untouched(10, -1);
    const TriggerCase cases[] = {
        // Three pre-trigger rows: 4, 5 and the crossing row 6; then 7 to 13
        // until the sweep is full. Afterwards the channel stays on the far
        // side of the level and nothing is armed.
        {"rising", S::RisingEdge, 0.3, 1, false, 6, 30, S::Searching, range(4, 10)},
        {"falling", S::FallingEdge, 0.3, 1, false, 6, 30, S::Searching, range(4, 10)},
        {"trigger at the start", S::RisingEdge, 0.0, 1, false, 6, 30, S::Searching, range(7, 10)},
        // The pre-trigger rows fill the whole sweep: it is kept and the search
        // starts again (the following rows do not overwrite it).
        {"trigger at the end", S::RisingEdge, 1.0, 1, false, 15, 40, S::Searching, range(6, 10)},
        {"trigger past the end counts as the end", S::RisingEdge, 7.0, 1, false, 15, 40, S::Searching, range(6, 10)},
        {"trigger before the start counts as the start", S::RisingEdge, -2.0, 1, false, 6, 30, S::Searching,
         range(7, 10)},
        // Crossing before the ring holds the pre-trigger rows: not taken.
        {"crossing before the ring is filled", S::RisingEdge, 0.5, 1, false, 4, 30, S::Searching, untouched},
        // Set while running: the sweep runs on until it wraps (rows 0-9), then
        // the search starts with row 10 and fires at row 16.
        {"set while running", S::RisingEdge, 0.3, 1, true, 16, 40, S::Searching, range(14, 10)},
        {"no crossing", S::RisingEdge, 0.3, 1, false, 1000, 30, S::Armed, untouched},
        // A channel or type that does not exist leaves the sweep running free.
        {"channel of the overlap plot",
         S::RisingEdge,
         0.3,
         -1,
         false,
         6,
         25,
         S::Searching,
         {20, 21, 22, 23, 24, 15, 16, 17, 18, 19}},
        {"channel past the row",
         S::RisingEdge,
         0.3,
         T,
         false,
         6,
         25,
         S::Searching,
         {20, 21, 22, 23, 24, 15, 16, 17, 18, 19}},
        {"unknown type", 7, 0.3, 1, false, 6, 25, S::Searching, {20, 21, 22, 23, 24, 15, 16, 17, 18, 19}},
    };
    for (const TriggerCase &c : cases) {
        SCOPED_TRACE(c.name);
        SweepEngine engine(V, C, G);
        plan(engine, 10);
        engine.setTrigger(c.type, c.relX, 5.0, c.channel, c.running);
        const bool rising = c.type != S::FallingEdge;
        auto signal = [&](int r) { return (r >= c.stepRow) == rising ? 10.0 : 0.0; };
        // Rows in reads of 7, so crossings and wraps fall inside reads.
        for (int first = 0; first < c.rowCount; first += 7) {
            add(engine, rows(first, std::min(7, c.rowCount - first), signal));
        }
        if (c.channel == 1 && (c.type == S::RisingEdge || c.type == S::FallingEdge)) {
            EXPECT_EQ(engine.triggerState(), c.stateAfter);
            EXPECT_EQ(engine.preTriggerCount(), int(std::lround(10 * std::clamp(c.relX, 0.0, 1.0))) * T);
        } else {
            EXPECT_EQ(engine.triggerType(), S::NoTrigger);
        }
        ASSERT_EQ(shownRows(engine, 10), c.sweepRows);
        // Shown rows are whole: every channel of a point comes from one row.
        for (int p = 0; p < 10; ++p) {
            const int r = c.sweepRows[std::size_t(p)];
            if (r < 0) {
                EXPECT_TRUE(std::isnan(engine.sweep(2)[p]) && std::isnan(engine.sweep(3)[p])) << "point " << p;
                continue;
            }
            EXPECT_EQ(engine.sweep(2)[p], tagged(r, 2)) << "point " << p;
            EXPECT_EQ(engine.sweep(3)[p], tagged(r, 3)) << "point " << p;
            { EXPECT_EQ(engine.sweep(1)[p], signal(r)) << "point " << p; }
        }
    }
}

TEST(SweepEngineTest, TriggerFiresAgainAfterEverySweep) {
    SweepEngine engine(V, C, G);
    plan(engine, 10);
    engine.setTrigger(SweepEngine::RisingEdge, 0.2, 5.0, 1, false);
    // A square wave of period 20 rows: rising crossings at rows 10, 30, 50.
    auto square = [](int r) { return (r / 10) % 2 == 1 ? 10.0 : 0.0; };
    add(engine, rows(0, 25, square));
    EXPECT_EQ(shownRows(engine, 10), range(9, 10));
    add(engine, rows(25, 20, square));
    EXPECT_EQ(shownRows(engine, 10), range(29, 10));
    EXPECT_EQ(engine.triggerState(), SweepEngine::Armed) << "armed by rows 42 to 44";

    // Cleared: the sweep runs free from where it stands.
    engine.clearTrigger();
    add(engine, rows(45, 3, square));
    EXPECT_EQ(shownRows(engine, 3), range(45, 3));
    EXPECT_EQ(engine.triggerChannel(), -1);
    EXPECT_EQ(engine.preTriggerCount(), 0);
}

// Rows an earlier search left in the pre-trigger ring are not taken for the
// rows before a new trigger's crossing.
TEST(SweepEngineTest, NewTriggerWaitsForPreTriggerRowsOfItsOwnSearch) {
    SweepEngine engine(V, C, G);
    plan(engine, 10);
    auto low = [](int) { return 0.0; };
    engine.setTrigger(SweepEngine::RisingEdge, 0.5, 5.0, 1, false);
    add(engine, rows(0, 30, low));
    engine.clearTrigger();
    engine.setTrigger(SweepEngine::RisingEdge, 0.5, 5.0, 1, false);
    add(engine, rows(30, 5, [](int r) { return r >= 32 ? 10.0 : 0.0; }));
    EXPECT_FALSE(engine.preTriggerFilled());
    EXPECT_EQ(shownRows(engine, 10), std::vector<int>(10, -1)) << "the crossing at row 32 came too early";
}

// A change of timing leaves no point of the earlier timing to draw at the
// new times, and no point that holds no row: a new rate unsets every point;
// a free-running sweep that grows unsets the points beyond its old end and
// one that shrinks keeps its points (same times); with a trigger set any
// change unsets every point and the sweep is searched for afresh in new rows.
TEST(SweepEngineTest, ATimingChangeLeavesNoPointOfTheEarlierTimingToDraw) {
    const struct {
        const char *name;
        bool triggered;
        double rate;
        double duration;
        std::vector<int> shown; // the first 12 points
    } cases[] = {
        {"new rate", false, 2000.0, 0.005, std::vector<int>(12, -1)},
        {"longer", false, 1000.0, 0.012, {10, 11, 12, 13, 14, 5, 6, 7, 8, 9, -1, -1}},
        {"shorter", false, 1000.0, 0.005, {10, 11, 12, 13, 14, 5, 6, 7, 8, 9, -1, -1}},
        {"same timing", false, 1000.0, 0.01, {10, 11, 12, 13, 14, 5, 6, 7, 8, 9, -1, -1}},
        {"new rate, triggered", true, 2000.0, 0.005, std::vector<int>(12, -1)},
        {"longer, triggered", true, 1000.0, 0.012, std::vector<int>(12, -1)},
        {"shorter, triggered", true, 1000.0, 0.005, std::vector<int>(12, -1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SweepEngine engine(V, C, G);
        plan(engine, 10);
        // Free running: rows 0 to 14. Triggered: the crossing at row 6 fills
        // the sweep with rows 4 to 13, and the search goes on.
        if (c.triggered) {
            engine.setTrigger(SweepEngine::RisingEdge, 0.3, 5.0, 1, false);
        }
        add(engine, rows(0, 15, [](int r) { return r >= 6 && r < 14 ? 10.0 : 0.0; }));
        engine.setTiming(c.rate, c.duration);
        EXPECT_EQ(shownRows(engine, 12), c.shown);
        int first = 0;
        int count = 0;
        engine.takeChangedPoints(first, count);
        EXPECT_GE(count, engine.sweepLength()) << "every point is drawn again";
        if (c.triggered) {
            EXPECT_EQ(engine.triggerState(), SweepEngine::Searching);
            EXPECT_EQ(engine.sweepPosition(), 0);
            EXPECT_FALSE(engine.preTriggerFilled());
            // Rows at the new timing: below the level, then across it at
            // row 106; the pre-trigger rows are new ones only.
            add(engine, rows(100, 12, [](int r) { return r >= 106 ? 10.0 : 0.0; }));
            const std::vector<int> shown = shownRows(engine, engine.sweepLength());
            EXPECT_EQ(shown.front(), 106 - engine.preTriggerCount() / T + 1) << "the sweep starts with new rows";
            for (int row : shown) {
                EXPECT_TRUE(row == -1 || row >= 100) << "row " << row << " of the earlier timing";
            }
        }
    }
}

TEST(SweepEngineTest, DurationChangeKeepsThePreTriggerShareOfTheSweep) {
    SweepEngine engine(V, C, G);
    plan(engine, 10);
    engine.setTrigger(SweepEngine::RisingEdge, 0.25, 5.0, 1, true);
    EXPECT_EQ(engine.preTriggerCount(), 3 * T) << "nearest(2.5) rounds away from zero";
    engine.setTiming(1000.0, 0.1);
    EXPECT_EQ(engine.preTriggerCount(), 25 * T);
    EXPECT_DOUBLE_EQ(engine.triggerRelX(), 0.25);
}

struct RescaleCase {
    const char *name;
    int channel;
    double factor;
    double levelAfter;
};

TEST(SweepEngineTest, RangeChangeRescalesShownPointsPreTriggerRowsAndItsOwnTriggerLevel) {
    const RescaleCase cases[] = {
        {"trigger channel, nA to pA", 1, 1000.0, 50000.0},
        {"other current channel", 2, 1000.0, 50.0},
        {"voltage channel, V to mV", 0, 1000.0, 50.0},
        {"trigger channel, same prefix", 1, 1.0, 50.0},
    };
    for (const RescaleCase &c : cases) {
        SCOPED_TRACE(c.name);
        SweepEngine engine(V, C, G);
        plan(engine, 20);
        add(engine, rows(0, 20));
        // Shrink: point 15 is no longer shown and is left as it is.
        engine.setTiming(1000.0, 0.01);
        engine.rescaleChannel(c.channel, c.factor);
        for (int ch = 0; ch < T; ++ch) {
            const double k = ch == c.channel ? c.factor : 1.0;
            EXPECT_EQ(engine.sweep(ch)[3], k * tagged(3, ch)) << "channel " << ch;
            EXPECT_EQ(engine.sweep(ch)[15], tagged(15, ch)) << "channel " << ch;
        }
        engine.setTrigger(SweepEngine::RisingEdge, 0.5, 50.0, 1, false);
        engine.rescaleChannel(c.channel, c.factor);
        EXPECT_DOUBLE_EQ(engine.triggerLevel(), c.levelAfter);
    }
}

// Rows stored while a crossing is searched are shown after it: a range
// change in between must not show them in the old unit.
TEST(SweepEngineTest, PreTriggerRowsFollowARangeChangeDuringTheSearch) {
    SweepEngine engine(V, C, G);
    plan(engine, 10);
    engine.setTrigger(SweepEngine::RisingEdge, 0.5, 5.0, 1, false);
    auto low = [](int) { return 0.0; };
    add(engine, rows(0, 8, low));
    ASSERT_EQ(engine.triggerState(), SweepEngine::Armed);

    // Current channel 1 (row index 2) goes from nA to pA; the device's rows
    // carry the new unit from now on.
    engine.rescaleChannel(2, 1000.0);
    std::vector<double> after = rows(8, 7, [](int r) { return r >= 9 ? 10.0 : 0.0; });
    for (std::size_t v = 2; v < after.size(); v += T) {
        after[v] *= 1000.0;
    }
    add(engine, after);
    // Fired at row 9 with rows 5 to 9 before it, then 10 to 14 until the
    // sweep was full.
    EXPECT_EQ(shownRows(engine, 10), range(5, 10));
    for (int p = 0; p < 10; ++p) {
        EXPECT_EQ(engine.sweep(2)[p], 1000.0 * tagged(5 + p, 2)) << "point " << p;
    }
}

TEST(SweepEngineTest, BaselinesAverageTheRowsWrittenIntoTheSweepDuringTheLatestRead) {
    SweepEngine engine(V, C, G);
    plan(engine, 100);
    engine.beginRead();
    add(engine, rows(0, 4));
    engine.beginRead();
    add(engine, rows(10, 2));
    add(engine, rows(12, 2));
    std::vector<double> means;
    engine.baselineMeans(means);
    EXPECT_EQ(engine.baselineRows(), 4);
    // Current 0, current 1, general-purpose 0: rows 10 to 13; no voltage.
    EXPECT_EQ(means, (std::vector<double>{tagged(0, 1) + 11.5, tagged(0, 2) + 11.5, tagged(0, 3) + 11.5}));

    // Rows only searched for a crossing are not in the sweep.
    engine.setTrigger(SweepEngine::RisingEdge, 0.0, 5.0, 1, false);
    engine.beginRead();
    add(engine, rows(20, 5, [](int) { return 0.0; }));
    EXPECT_EQ(engine.baselineRows(), 0);
    engine.baselineMeans(means);
    EXPECT_EQ(means, (std::vector<double>{0.0, 0.0, 0.0}));
}

TEST(SweepEngineTest, DeviceWithoutChannelsTakesNothing) {
    SweepEngine engine(0, 0, 0);
    engine.setTiming(1000.0, 1.0);
    const double values[3] = {1, 2, 3};
    engine.addRows(values, 3);
    engine.setTrigger(SweepEngine::RisingEdge, 0.5, 0.0, 0, false);
    EXPECT_EQ(engine.triggerType(), SweepEngine::NoTrigger);
    EXPECT_EQ(engine.sweepPosition(), 0);
}

// The ring cursor merges 2d rows into a maximum and a minimum row and leaves
// the rows of an incomplete group for the next read: the sweep must not
// depend on how the rows were split into reads.
TEST(SweepEngineTest, ReadPathCarriesIncompleteGroupsOverToTheNextRead) {
    SampleRing ring;
    ASSERT_TRUE(ring.allocateTables(V, C, G));
    std::unique_ptr<DataHook> hook(ring.createDataHook());
    SweepEngine engine(V, C, G);
    engine.setTiming(1000.0, 20.0); // 20000 points: decimation 3
    ASSERT_EQ(engine.decimation(), 3);
    ASSERT_EQ(engine.rowsWanted(), 25u);

    auto value = [](int r, int c) { return std::sin(0.7 * r + c) * (c + 1); };
    int written = 0;
    std::vector<double> buffer;
    for (int batchRows : {7, 1, 13, 6, 30, 5, 58}) {
        SampleRing::Batch batch(ring);
        for (int i = 0; i < batchRows; ++i, ++written) {
            const SampleRing::WriteRow_t row = batch.row();
            for (int c = 0; c < T; ++c) {
                row.convertedB[c] = value(written, c);
                row.convertedA[c] = 0.0;
            }
            batch.commitRow();
        }
        batch.finish();
        // The ring is stopped: the read returns at once with what is whole.
        hook->read(buffer, false, uint32_t(engine.decimation()), engine.rowsWanted());
        engine.addRows(buffer.data(), buffer.size());
    }
    ASSERT_EQ(written, 120);
    EXPECT_EQ(engine.sweepPosition(), 40) << "120 rows give 20 maximum/minimum pairs";
    for (int pair = 0; pair < 20; ++pair) {
        for (int c = 0; c < T; ++c) {
            double high = -inf, low = inf;
            for (int r = 6 * pair; r < 6 * pair + 6; ++r) {
                high = std::max(high, value(r, c));
                low = std::min(low, value(r, c));
            }
            EXPECT_EQ(engine.sweep(c)[2 * pair], high) << "pair " << pair << " channel " << c;
            EXPECT_EQ(engine.sweep(c)[2 * pair + 1], low) << "pair " << pair << " channel " << c;
        }
    }
}

} // namespace
