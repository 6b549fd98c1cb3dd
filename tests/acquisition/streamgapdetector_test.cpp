// The gap detector on passes of the producer, 1 ms apart, at 200 kHz: losses
// of a 200 ms stall and a steady shortfall beyond 0.5 % are found; jitter,
// a single dropped packet and rows held back by a stall are not losses. A
// reader that is late (at a window's edge, at the start, for a while) is not
// a loss either, and does not hide one.
#include "acquisition/streamgapdetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = StreamGapDetector::Clock;
constexpr double rate = 200000.0;
constexpr uint64_t rowsPerMs = 200;

// Rows delivered by the pass at millisecond `ms`.
using Stream_t = std::function<uint64_t(int ms)>;

// Every report over `durationMs` passes.
std::vector<int64_t> run(StreamGapDetector &detector, int durationMs, const Stream_t &stream) {
    std::vector<int64_t> reports;
    const Clock::time_point start{};
    for (int ms = 0; ms <= durationMs; ++ms) {
        const int64_t missing = detector.onRows(start + std::chrono::milliseconds(ms), stream(ms));
        if (missing != 0) {
            reports.push_back(missing);
        }
    }
    return reports;
}

int64_t total(const std::vector<int64_t> &reports) {
    int64_t sum = 0;
    for (int64_t r : reports) {
        sum += r;
    }
    return sum;
}

// One pass of the producer as a test shapes it: the rows it delivers (all
// those up to `upTo`), those it counts waiting after them, and how good its
// count was.
struct Pass_t {
    uint64_t upTo = 0;
    uint64_t counted = 0; // rows delivered and waiting, at least upTo
    bool fresh = true;
    std::optional<Clock::time_point> wholeFrom;
};
// Where the rows stand at millisecond `ms`: `sentAt` holds the rows the
// device had sent by each millisecond up to `ms`, `delivered` those passed
// on so far.
using PassAt_t = std::function<Pass_t(int ms, const std::vector<uint64_t> &sentAt, uint64_t delivered)>;

// A device that sends rowsPerMs rows every millisecond but none over
// [lostFrom, lostTo), a pass every millisecond: every report, where each was
// placed, and the rows sent by each millisecond.
struct Stalled_t {
    std::vector<int64_t> reports;
    std::vector<uint64_t> places;
    std::vector<uint64_t> sentAt;
};
Stalled_t runStalled(int durationMs, int lostFrom, int lostTo, const PassAt_t &passAt) {
    StreamGapDetector detector;
    detector.setRate(rate);
    Stalled_t out;
    out.sentAt.assign(size_t(durationMs) + 1, 0);
    uint64_t sent = 0;
    uint64_t delivered = 0;
    for (int ms = 0; ms <= durationMs; ++ms) {
        sent += ms >= lostFrom && ms < lostTo ? 0 : rowsPerMs;
        out.sentAt[size_t(ms)] = sent;
        const Pass_t pass = passAt(ms, out.sentAt, delivered);
        const uint64_t upTo = std::max(pass.upTo, delivered);
        const uint64_t rows = upTo - delivered;
        const int64_t missing =
            detector.onRows(Clock::time_point{} + std::chrono::milliseconds(ms), rows,
                            std::max(pass.counted, upTo) - upTo, delivered, pass.fresh, pass.wholeFrom);
        delivered += rows;
        if (missing != 0) {
            out.reports.push_back(missing);
            out.places.push_back(detector.shortfallRow());
        }
    }
    return out;
}

TEST(StreamGapDetector, ReportsLostRowsAndNothingElse) {
    struct Case_t {
        const char *name;
        double rate;
        Stream_t stream;
        int64_t missingMin, missingMax;
    };
    const Case_t cases[] = {
        {"steady", rate, [](int) { return rowsPerMs; }, 0, 0},
        {"bursts of 16 ms", rate, [](int ms) { return ms % 16 == 15 ? 16 * rowsPerMs : 0; }, 0, 0},
        {"one packet of 16 rows dropped", rate, [](int ms) { return ms == 1500 ? rowsPerMs - 16 : rowsPerMs; }, 0, 0},
        {"0.4 % short", rate, [](int ms) { return ms % 250 == 0 ? 0 : rowsPerMs; }, 0, 0},
        {"a 200 ms stall whose rows are lost", rate, [](int ms) { return ms >= 1300 && ms < 1500 ? 0 : rowsPerMs; },
         39000, 41000},
        {"a 200 ms stall whose rows come late", rate,
         [](int ms) { return ms >= 1300 && ms < 1500 ? 0
                             : ms == 1500            ? 201 * rowsPerMs
                                                     : rowsPerMs; }, 0, 0},
        {"2 % short", rate, [](int ms) { return ms % 50 == 0 ? 0 : rowsPerMs; }, 3 * 3900, 4 * 4100},
        {"unknown rate", 0.0, [](int ms) { return ms >= 1300 && ms < 1500 ? 0 : rowsPerMs; }, 0, 0},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        StreamGapDetector detector;
        detector.setRate(c.rate);
        const int64_t missing = total(run(detector, 4000, c.stream));
        EXPECT_GE(missing, c.missingMin);
        EXPECT_LE(missing, c.missingMax);
    }
}

// What went missing before a restart (a lost connection, a rate change) is
// not counted after it.
TEST(StreamGapDetector, RestartOpensANewWindow) {
    for (bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "restarted" : "not restarted");
        StreamGapDetector detector;
        detector.setRate(rate);
        const Clock::time_point start{};
        int64_t missing = 0;
        for (int ms = 0; ms <= 3000; ++ms) {
            if (restart && ms == 1500) {
                detector.restart();
            }
            const uint64_t rows = ms >= 1000 && ms < 1500 ? 0 : rowsPerMs;
            missing += detector.onRows(start + std::chrono::milliseconds(ms), rows);
        }
        EXPECT_EQ(missing > 0, !restart);
    }
}

// A purge drops 300 ms of rows that had arrived and waited (counted as
// queued) before the reader took them: they are not missing when the purge
// is told, and are when it is not.
TEST(StreamGapDetector, RowsAPurgeDroppedAreNotMissing) {
    for (bool told : {true, false}) {
        SCOPED_TRACE(told ? "purge told" : "purge not told");
        StreamGapDetector detector;
        detector.setRate(rate);
        const Clock::time_point start{};
        int64_t missing = 0;
        uint64_t waiting = 0;
        for (int ms = 0; ms <= 4000; ++ms) {
            // From 1000 ms on the reader is held for 300 ms; the rows wait.
            uint64_t rows = rowsPerMs;
            if (ms >= 1000 && ms < 1300) {
                waiting += rowsPerMs;
                rows = 0;
            } else if (ms == 1300) {
                if (told) {
                    detector.onRowsDiscarded(waiting);
                }
                waiting = 0;
            }
            missing += detector.onRows(start + std::chrono::milliseconds(ms), rows, waiting);
        }
        if (told) {
            EXPECT_EQ(missing, 0);
        } else {
            EXPECT_NEAR(double(missing), 300.0 * rowsPerMs, 2.0 * rowsPerMs);
        }
    }
}

// The reader is held from 1000 ms on, the rows waiting, and the device
// stalls from 1200 to 1500 ms; the stall is found while the rows wait. At
// 1500 ms a purge drops the waiting rows (a reset at Record): the stream goes
// on from the row the reader had reached, so the stall's rows went missing
// before that row, not after the dropped rows that never reach it. The rows
// judged do not run ahead of the stream either.
TEST(StreamGapDetector, AStallBeforeAPurgeIsPlacedWhereTheStreamGoesOn) {
    StreamGapDetector detector;
    detector.setRate(rate);
    const Clock::time_point start{};
    int64_t missing = 0;
    uint64_t waiting = 0;
    uint64_t streamAtPurge = 0;
    uint64_t delivered = 0;
    uint64_t placedAt = 0;
    for (int ms = 0; ms <= 4000; ++ms) {
        uint64_t rows = rowsPerMs;
        if (ms >= 1000 && ms < 1500) {
            waiting += ms < 1200 ? rowsPerMs : 0;
            rows = 0;
        } else if (ms == 1500) {
            streamAtPurge = delivered;
            detector.onRowsDiscarded(waiting);
            waiting = 0;
            EXPECT_LE(detector.judgedRow(), streamAtPurge) << "judged past the stream";
        }
        delivered += rows;
        const int64_t found = detector.onRows(start + std::chrono::milliseconds(ms), rows, waiting);
        if (found != 0) {
            placedAt = detector.shortfallRow();
        }
        missing += found;
    }
    EXPECT_NEAR(double(missing), 300.0 * rowsPerMs, 2.0 * rowsPerMs);
    EXPECT_EQ(placedAt, streamAtPurge);
}

// A device that sends 200 rows every millisecond, some of which are lost,
// read by a reader that is `lag` milliseconds behind it. The rows the reader
// has not taken yet wait in the library (which tells how many) or before it
// (where nothing counts them).
struct Delivery_t {
    const char *name;
    std::function<int(int ms)> lag;
    std::function<bool(int ms)> lost;
    bool queueKnown;
    int64_t missingMin, missingMax;
    int durationMs = 5000;
};

std::vector<int64_t> deliver(StreamGapDetector &detector, int durationMs, const Delivery_t &d) {
    // Rows the device sent (not lost) up to and including millisecond `ms`.
    std::vector<uint64_t> sent(static_cast<size_t>(durationMs) + 1);
    uint64_t total = 0;
    for (int ms = 0; ms <= durationMs; ++ms) {
        total += d.lost(ms) ? 0 : rowsPerMs;
        sent[static_cast<size_t>(ms)] = total;
    }
    std::vector<int64_t> reports;
    const Clock::time_point start{};
    uint64_t delivered = 0;
    for (int ms = 0; ms <= durationMs; ++ms) {
        const int readUpTo = ms - d.lag(ms);
        const uint64_t upTo = readUpTo >= 0 ? sent[static_cast<size_t>(readUpTo)] : 0;
        const uint64_t rows = upTo > delivered ? upTo - delivered : 0;
        delivered += rows;
        const uint64_t queued = d.queueKnown ? sent[static_cast<size_t>(ms)] - delivered : 0;
        const int64_t missing = detector.onRows(start + std::chrono::milliseconds(ms), rows, queued);
        if (missing != 0) {
            reports.push_back(missing);
        }
    }
    return reports;
}

TEST(StreamGapDetector, CarriesShortfallAndSurplusAcrossWindows) {
    const auto none = [](int) { return false; };
    const auto onTime = [](int) { return 0; };
    const auto between = [](int from, int to) { return [=](int ms) { return ms >= from && ms < to; }; };
    // Falls behind by one millisecond each millisecond from `from` for
    // `behind` ms, stays behind until `until`, then catches up at twice the
    // rate.
    const auto fallsBehind = [](int from, int behind, int until) {
        return [=](int ms) {
            if (ms < from) {
                return 0;
            }
            if (ms < until) {
                return std::min(ms - from, behind);
            }
            return std::max(0, behind - (ms - until));
        };
    };
    // Starts `behind` ms behind (rows held before the stream opened) and
    // catches up at twice the rate.
    const auto startsBehind = [](int behind) { return [=](int ms) { return std::max(0, behind - ms); }; };
    // Reads at half the rate for 200 ms around every window's edge (the
    // machine is busy), then catches up.
    const auto slowAtEdges = [](int ms) {
        const int phase = ms < 900 ? 1000 : (ms - 900) % 1000;
        return phase < 200 ? phase / 2 : std::max(0, 100 - (phase - 200));
    };

    std::vector<Delivery_t> cases;
    for (bool queueKnown : {true, false}) {
        cases.push_back({"on time", onTime, none, queueKnown, 0, 0});
        cases.push_back({"a stall, then the held rows at once", fallsBehind(1300, 300, 1600), none, queueKnown, 0, 0});
        cases.push_back({"a slow start", fallsBehind(0, 400, 800), none, queueKnown, 0, 0});
        cases.push_back({"rows held before the stream opened", startsBehind(300), none, queueKnown, 0, 0});
        cases.push_back({"late at every window's edge", slowAtEdges, none, queueKnown, 0, 0});
        cases.push_back({"300 ms lost", onTime, between(1300, 1600), queueKnown, 59000, 61000});
        cases.push_back({"200 ms lost while held rows are worked off", startsBehind(300), between(500, 700), queueKnown,
                         39000, 41000});
        cases.push_back(
            {"200 ms lost inside a slow start", fallsBehind(0, 400, 800), between(300, 500), queueKnown, 39000, 41000});
    }
    // Only the library's count tells a reader that stays behind from rows
    // that never came.
    cases.push_back({"late for good", fallsBehind(200, 250, 1 << 30), none, true, 0, 0});
    cases.push_back({"200 ms lost while the reader is behind", fallsBehind(1000, 300, 2200), between(1900, 2100), true,
                     39000, 41000});

    for (const Delivery_t &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.queueKnown ? ", queue known" : ", queue not known"));
        StreamGapDetector detector;
        detector.setRate(rate);
        const int64_t missing = total(deliver(detector, c.durationMs, c));
        EXPECT_GE(missing, c.missingMin);
        EXPECT_LE(missing, c.missingMax);
    }
}

} // namespace

// A reader far behind (a loaded machine) while some of the rows it has not
// taken are in transit where nothing counts them (a tenth of the backlog, at
// most 100 ms): the shortfall those rows make is held until the reader has
// caught up, and so never reported; rows really lost meanwhile still are,
// once it has.
TEST(StreamGapDetector, HoldsAShortfallUntilTheStreamHasCaughtUp) {
    // Behind by up to `behind` ms from 1000 ms until 3500 ms, then catching
    // up at twice the rate.
    const int behind = 2500;
    const auto lag = [=](int ms) {
        if (ms < 1000) {
            return 0;
        }
        if (ms < 3500) {
            return std::min(ms - 1000, behind);
        }
        return std::max(0, behind - (ms - 3500));
    };
    const struct {
        const char *name;
        std::function<bool(int)> lost;
        int64_t missingMin, missingMax;
    } cases[] = {
        {"nothing lost", [](int) { return false; }, 0, 0},
        {"300 ms lost while behind", [](int ms) { return ms >= 2000 && ms < 2300; }, 59000, 61000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint64_t> sent(9001);
        uint64_t total = 0;
        for (int ms = 0; ms <= 9000; ++ms) {
            total += c.lost(ms) ? 0 : rowsPerMs;
            sent[size_t(ms)] = total;
        }
        StreamGapDetector detector;
        detector.setRate(rate);
        uint64_t delivered = 0;
        int64_t missing = 0;
        for (int ms = 0; ms <= 9000; ++ms) {
            const uint64_t upTo = sent[size_t(ms - lag(ms))];
            const uint64_t rows = upTo - std::min(upTo, delivered);
            delivered += rows;
            const int unseen = std::min(lag(ms) / 10, 100);
            const uint64_t counted = sent[size_t(std::max(0, ms - unseen))];
            const uint64_t queued = counted > delivered ? counted - delivered : 0;
            missing += detector.onRows(Clock::time_point{} + std::chrono::milliseconds(ms), rows, queued);
        }
        EXPECT_GE(missing, c.missingMin);
        EXPECT_LE(missing, c.missingMax);
    }
}

// A shortfall is placed at the first row that had not come when it began,
// however late it is judged: a stall, a loss while the reader is behind
// (rows queued), a loss at the edge of a window.
TEST(StreamGapDetector, PlacesAShortfallWhereItBegan) {
    const struct {
        const char *name;
        int lostFrom, lostTo;
        int lagMs;         // the reader's lag
        bool queueUnknown; // the rows it has not taken are not counted
        int lagFrom = 0, lagTo = 1 << 30;
    } cases[] = {
        {"a 300 ms stall", 1300, 1600, 0, false},
        {"a 300 ms stall while rows wait in the queue", 1300, 1600, 30, false},
        // Never caught up: judged a horizon after its window closed.
        {"a 300 ms stall while the reader stays behind", 1300, 1600, 150, false},
        {"a 200 ms stall just after a window closed", 2005, 2205, 0, false},
        {"a 500 ms stall late in a window", 3700, 4200, 20, false},
        // The window closes while rows from before the stall still trickle
        // in unseen: the gap is reported whole all the same, placed no later
        // than where it began.
        {"a 300 ms stall whose first rows trickle in after a window closed", 1950, 2250, 80, true, 1900, 2500},
        // The stream has looked short (rows late, not lost) since 200 ms
        // before the stall: the gap is where the stall began all the same.
        {"a 300 ms stall while the reader has been 30 ms behind unseen", 3300, 3600, 30, true, 3100, 3500},
        // The stream looked short a while before (rows late, not lost) and
        // caught up: a stall after that is placed where it began, not where
        // the rows were late.
        {"a 300 ms stall after the reader was 100 ms behind unseen for a while", 3300, 3600, 100, true, 1500, 1700},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StreamGapDetector detector;
        detector.setRate(rate);
        const uint64_t firstRow = 1000000; // the caller's numbering
        uint64_t sent = 0;
        uint64_t delivered = 0;
        std::vector<uint64_t> sentAt(13001);
        int reports = 0;
        for (int ms = 0; ms <= 13000; ++ms) {
            sent += ms >= c.lostFrom && ms < c.lostTo ? 0 : rowsPerMs;
            sentAt[size_t(ms)] = sent;
            const int lag = ms >= c.lagFrom && ms < c.lagTo ? c.lagMs : 0;
            const uint64_t upTo = std::max(delivered, sentAt[size_t(std::max(0, ms - lag))]);
            const uint64_t rows = upTo - delivered;
            const int64_t missing = detector.onRows(Clock::time_point{} + std::chrono::milliseconds(ms), rows,
                                                    c.queueUnknown ? 0 : sent - upTo, firstRow + delivered);
            delivered += rows;
            if (missing > 0) {
                reports++;
                // The rows before the gap, numbered from the caller's first.
                const uint64_t gapRow = firstRow + sentAt[size_t(c.lostFrom)] - rowsPerMs;
                const double unseen = c.queueUnknown ? c.lagMs * double(rowsPerMs) : 0.0;
                EXPECT_LE(double(detector.shortfallRow()), double(gapRow + rowsPerMs));
                EXPECT_GE(double(detector.shortfallRow()), double(gapRow) - unseen - rowsPerMs);
                EXPECT_NEAR(double(missing), double((c.lostTo - c.lostFrom) * rowsPerMs), 10 * rowsPerMs);
                EXPECT_FALSE(detector.shortfallAcrossOutage());
            }
        }
        EXPECT_EQ(reports, 1);
    }
}

// Stalls that follow one another while a window waits to be judged (the
// reader stays behind, so the stream never counts as caught up, or it is
// judged soon after) are each told on their own, placed where each began:
// a window's loss never takes in rows that went missing after every row of
// the window had come, nor places a later one where an earlier began. Each
// is told once the reader has the rows before it (the caller places a loss
// no later than the rows it has).
TEST(StreamGapDetector, StallsAfterAWindowClosedAreToldOnTheirOwn) {
    const struct {
        const char *name;
        int lagMs;        // the reader's lag in time, its rows counted waiting
        uint64_t lagRows; // or in rows, the same before and after each stall
        std::vector<int> stallsFrom;
    } cases[] = {
        {"three stalls while the reader stays 150 ms behind", 150, 0, {1300, 2600, 3900}},
        {"three stalls 1.1 s apart while the reader stays 150 ms behind", 150, 0, {1300, 2400, 3500}},
        {"three stalls while the reader stays 30 000 rows behind", 0, 30000, {1300, 2600, 3900}},
        {"three stalls while the reader stays two seconds of rows behind", 0, 400000, {2300, 3600, 4900}},
        {"three stalls 1.2 s apart, the reader on time", 0, 0, {1300, 2500, 3700}},
    };
    constexpr int stallMs = 300;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StreamGapDetector detector;
        detector.setRate(rate);
        const auto stalled = [&](int ms) {
            return std::any_of(c.stallsFrom.begin(), c.stallsFrom.end(),
                               [&](int from) { return ms >= from && ms < from + stallMs; });
        };
        std::vector<uint64_t> sentAt(20001);
        uint64_t sent = 0;
        uint64_t delivered = 0;
        std::vector<int64_t> reports;
        std::vector<uint64_t> places;
        for (int ms = 0; ms <= 20000; ++ms) {
            sent += stalled(ms) ? 0 : rowsPerMs;
            sentAt[size_t(ms)] = sent;
            const uint64_t behind = sentAt[size_t(std::max(0, ms - c.lagMs))];
            const uint64_t upTo = std::max(delivered, std::min(behind, sent - std::min(sent, c.lagRows)));
            const uint64_t rows = upTo - delivered;
            const int64_t missing =
                detector.onRows(Clock::time_point{} + std::chrono::milliseconds(ms), rows, sent - upTo, delivered);
            if (missing > 0) {
                reports.push_back(missing);
                places.push_back(detector.shortfallRow());
                EXPECT_LE(detector.shortfallRow(), delivered) << "told before the reader has its rows";
            }
            delivered += rows;
        }
        ASSERT_EQ(reports.size(), c.stallsFrom.size());
        for (size_t i = 0; i < reports.size(); i++) {
            SCOPED_TRACE("stall " + std::to_string(i));
            EXPECT_NEAR(double(reports[i]), double(stallMs * rowsPerMs), 10.0 * rowsPerMs);
            const uint64_t gapRow = sentAt[size_t(c.stallsFrom[i])];
            EXPECT_NEAR(double(places[i]), double(gapRow), 2.0 * rowsPerMs);
        }
    }
}

// A 305 ms stall from 1300 ms; the window that holds it closes at 2000 ms
// with every row of it come, the stream calm since the stall. (Its last 9 ms
// of rows went missing after the shortfall was last noted growing by the
// slack: a count a few ms short of the calm ones is then short of that by
// more than the slack.) What follows
// at 2100 ms: a pass after the producer was held 10 ms, whose count misses
// the rows of the last 5 ms (still on their way, the next pass has them), is
// short by less than the slack below the calm counts: no later loss, so the
// window waits for its settling (two periods after its close) as ever. A
// stall there is a later window's loss: the window is judged at once, as
// soon as the stall is beyond that slack (two settling periods would pass
// otherwise), and each stall is told on its own where it began.
TEST(StreamGapDetector, OnlyALossBeyondTheCalmCountsJudgesAWindowEarly) {
    const struct {
        const char *name;
        int lateMs;  // the pass at 2100 ms misses the rows of so many ms
        int stallMs; // a stall from 2100 ms
        size_t reports;
        int toldFromMs, toldBeforeMs; // the first stall is told within
    } cases[] = {
        {"a count 5 ms short", 5, 0, 1, 2000 + 2 * 200, 2500},
        {"a 300 ms stall", 0, 300, 2, 2100, 2125},
    };
    constexpr int firstFrom = 1300, firstTo = 1605, heldFrom = 2090, at = 2100, durationMs = 14000;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StreamGapDetector detector;
        detector.setRate(rate);
        std::vector<uint64_t> sentAt(size_t(durationMs) + 1);
        uint64_t sent = 0;
        uint64_t delivered = 0;
        std::vector<int> toldMs;
        std::vector<uint64_t> places;
        for (int ms = 0; ms <= durationMs; ++ms) {
            const bool stalled = (ms >= firstFrom && ms < firstTo) || (ms >= at && ms < at + c.stallMs);
            sent += stalled ? 0 : rowsPerMs;
            sentAt[size_t(ms)] = sent;
            if (c.lateMs > 0 && ms >= heldFrom && ms < at) {
                continue;
            }
            const uint64_t upTo = std::max(delivered, ms == at ? sentAt[size_t(ms - c.lateMs)] : sent);
            const int64_t missing =
                detector.onRows(Clock::time_point{} + std::chrono::milliseconds(ms), upTo - delivered, 0, delivered);
            delivered = upTo;
            if (missing != 0) {
                toldMs.push_back(ms);
                places.push_back(detector.shortfallRow());
                EXPECT_NEAR(double(missing), double((toldMs.size() == 1 ? firstTo - firstFrom : c.stallMs) * rowsPerMs),
                            2.0 * rowsPerMs);
            }
        }
        ASSERT_EQ(toldMs.size(), c.reports);
        EXPECT_GE(toldMs[0], c.toldFromMs);
        EXPECT_LT(toldMs[0], c.toldBeforeMs);
        EXPECT_EQ(places[0], sentAt[size_t(firstFrom)]);
        if (c.stallMs > 0) {
            EXPECT_EQ(places[1], sentAt[size_t(at)]);
        }
    }
}

// A pass held up between the library's count and the driver's (a busy
// machine) misses the rows that moved from the one to the other meanwhile:
// with the reader 120 ms behind, it finds the stream short by up to that,
// rows merely late. Told so (not fresh), it places nothing: a stall it meets
// is placed where the stall began, not where the held-up pass counted,
// whatever share of the stall the pass seemed short. (The reader never
// catches up: the stall is judged at its window's horizon.)
TEST(StreamGapDetector, RowsCountedLateNeverMoveAShortfall) {
    const struct {
        const char *name;
        int heldMs;   // how long each held-up pass was held
        int everyMs;  // one pass held up every so many
        int lostFrom; // a 300 ms stall from here
    } cases[] = {
        {"held 100 ms as the stall is found", 100, 100, 1290},
        {"held 90 ms every 10 ms", 90, 10, 1285},
    };
    constexpr int lagMs = 120;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StreamGapDetector detector;
        detector.setRate(rate);
        const int lostTo = c.lostFrom + 300;
        std::vector<uint64_t> sentAt(13001);
        uint64_t sent = 0;
        uint64_t delivered = 0;
        int reports = 0;
        for (int ms = 0; ms <= 13000; ++ms) {
            sent += ms >= c.lostFrom && ms < lostTo ? 0 : rowsPerMs;
            sentAt[size_t(ms)] = sent;
            const uint64_t upTo = std::max(delivered, sentAt[size_t(std::max(0, ms - lagMs))]);
            const uint64_t rows = upTo - delivered;
            // Held up: only the rows that waited where the pass counted them
            // before it was held.
            const bool held = ms > 1000 && ms < 3000 && ms % c.everyMs == 0;
            const uint64_t counted = held ? std::max(upTo, sentAt[size_t(ms - c.heldMs)]) : sent;
            const int64_t missing = detector.onRows(Clock::time_point{} + std::chrono::milliseconds(ms), rows,
                                                    counted - upTo, delivered, !held);
            delivered += rows;
            if (missing > 0) {
                reports++;
                EXPECT_NEAR(double(detector.shortfallRow()), double(sentAt[size_t(c.lostFrom)]), double(rowsPerMs));
                EXPECT_NEAR(double(missing), 300.0 * rowsPerMs, 10 * rowsPerMs);
            }
        }
        EXPECT_EQ(reports, 1);
    }
}

// A busy machine holds up every count for a while (here from before a
// window's close to well after its settling), and the reader falls 80 ms
// behind meanwhile: each count misses the rows that moved between the
// library and the driver during the last 60 ms, rows late, not lost. They
// never make a loss: the window waits for fresh counts, or is judged at its
// horizon, and a real stall is told whole where it began.
TEST(StreamGapDetector, SlowCountsNeverCountLateRowsAsLost) {
    const struct {
        const char *name;
        int lostFrom, lostTo; // a stall (none when equal)
        int slowTo;           // counts are slow from 900 ms to here
    } cases[] = {
        {"rows late only", 0, 0, 2300},
        {"a 300 ms stall before the counts were slow", 300, 600, 2300},
        {"a 300 ms stall, every count slow past the horizon", 300, 600, 12500},
    };
    constexpr int slowFrom = 900, lagMs = 80, missedMs = 60, durationMs = 14000;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [reports, places, sentAt] = runStalled(
            durationMs, c.lostFrom, c.lostTo, [&](int ms, const std::vector<uint64_t> &sentAt, uint64_t delivered) {
                const bool slow = ms >= slowFrom && ms < c.slowTo;
                const uint64_t upTo = std::max(delivered, sentAt[size_t(ms - (slow ? lagMs : 0))]);
                const uint64_t counted = slow ? std::max(upTo, sentAt[size_t(ms - missedMs)]) : sentAt[size_t(ms)];
                return Pass_t{upTo, counted, !slow, std::nullopt};
            });
        if (c.lostTo == c.lostFrom) {
            EXPECT_TRUE(reports.empty()) << reports.size() << " reports, the first of " << reports.front() << " rows";
            continue;
        }
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NEAR(double(reports[0]), double((c.lostTo - c.lostFrom) * rowsPerMs), 10.0 * rowsPerMs);
        EXPECT_NEAR(double(places[0]), double(sentAt[size_t(c.lostFrom)]), double(rowsPerMs));
    }
}

// On a busy machine every count around a stall is slow, but whole: it holds
// every row that had come by a moment it cannot tell, somewhere between when
// it asked and `now`. Judged at the earliest such moment, a count that is
// short even so was short: the stall is placed where it began, though no
// fresh count saw it while it lasted, and the slow counts before it (on time,
// short only when judged at `now`) place nothing.
TEST(StreamGapDetector, AStallSeenOnlyBySlowWholeCountsIsPlacedWhereItBegan) {
    const struct {
        const char *name;
        int lookMs; // the count holds the rows that had come this long before `now`
        int askMs;  // and was asked this long before that
    } cases[] = {
        {"counts 20 ms slow", 20, 5},
        {"counts 60 ms slow, asked 30 ms before they looked", 60, 30},
        // Short by a third of the stall when judged at `now`.
        {"counts 100 ms slow", 100, 10},
    };
    constexpr int lostFrom = 1300, lostTo = 1600, slowFrom = 1100, slowTo = 2000, durationMs = 14000;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [reports, places, sentAt] =
            runStalled(durationMs, lostFrom, lostTo, [&](int ms, const std::vector<uint64_t> &sentAt, uint64_t) {
                if (ms < slowFrom || ms >= slowTo) {
                    return Pass_t{sentAt[size_t(ms)], sentAt[size_t(ms)], true, std::nullopt};
                }
                const uint64_t counted = sentAt[size_t(ms - c.lookMs)];
                return Pass_t{counted, counted, false,
                              Clock::time_point{} + std::chrono::milliseconds(ms - c.lookMs - c.askMs)};
            });
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NEAR(double(reports[0]), double((lostTo - lostFrom) * rowsPerMs), 10.0 * rowsPerMs);
        EXPECT_NEAR(double(places[0]), double(sentAt[size_t(lostFrom)]), double(rowsPerMs));
    }
}

// The reader is kept from its counts for 700 ms, and the device stalls for
// 300 ms meanwhile: no pass counts while the rows are missing, and the first
// pass after the hold has 400 ms of rows after the gap. The receive path's
// looks at the driver between the passes (one every 2 ms, each holding every
// row that had come by it, given with the whole count that follows) place
// the stall where the rows stopped. A look the count does not vouch for (a
// count that is not whole) places nothing: the stall is then placed, as
// without looks, before the rows that revealed it.
TEST(StreamGapDetector, LooksBetweenTwoPassesPlaceAStallNoPassSaw) {
    const struct {
        const char *name;
        bool looks;
        bool whole; // the count after the hold
        int placedAtMs;
    } cases[] = {
        {"looks", true, true, 1300},
        {"no looks", false, true, 1900},
        {"looks with a count that is not whole", true, false, 1901},
    };
    constexpr int lostFrom = 1300, lostTo = 1600, heldFrom = 1200, heldTo = 1900, durationMs = 14000;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StreamGapDetector detector;
        detector.setRate(rate);
        std::vector<uint64_t> sentAt(size_t(durationMs) + 1, 0);
        std::vector<StreamGapDetector::Look_t> looks;
        std::vector<int64_t> reports;
        std::vector<uint64_t> places;
        uint64_t sent = 0;
        uint64_t delivered = 0;
        for (int ms = 0; ms <= durationMs; ++ms) {
            sent += ms >= lostFrom && ms < lostTo ? 0 : rowsPerMs;
            sentAt[size_t(ms)] = sent;
            if (ms >= heldFrom && ms < heldTo) {
                continue;
            }
            looks.clear();
            if (c.looks && ms == heldTo) {
                for (int at = heldFrom; at < heldTo; at += 2) {
                    looks.push_back({Clock::time_point{} + std::chrono::milliseconds(at), sent - sentAt[size_t(at)]});
                }
            }
            const bool whole = c.whole || ms != heldTo;
            const int64_t missing =
                detector.onRows(Clock::time_point{} + std::chrono::milliseconds(ms), sent - delivered, 0, delivered,
                                whole, std::nullopt, looks.data(), looks.size());
            delivered = sent;
            if (missing != 0) {
                reports.push_back(missing);
                places.push_back(detector.shortfallRow());
            }
        }
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NEAR(double(reports[0]), double((lostTo - lostFrom) * rowsPerMs), 10.0 * rowsPerMs);
        EXPECT_NEAR(double(places[0]), double(sentAt[size_t(c.placedAtMs)]), double(rowsPerMs));
    }
}

// A stream that has kept its rate for seconds, its rows reaching the reader
// 2 to 8 ms late (in transit, where nothing counts them; once on time), loses 20 ms of
// rows early in a window: beyond what a window's tolerance forgives. A reader
// may then fall slowly behind (its rows waiting in the queue) and catch up.
// The loss is told once, whole, where it began: the allowance for a crystal
// slower than its rate counts from when the stream was last on time, not
// from when it last rose above every earlier balance.
TEST(StreamGapDetector, TellsAnEarlyLossAfterSecondsOnTime) {
    const struct {
        const char *name;
        int lateFrom, lateTo; // the reader falls behind by up to 40 ms
    } cases[] = {
        {"rows in transit", 0, 0},
        {"rows in transit, a reader slowly behind after the loss", 3200, 4600},
    };
    constexpr int lostFrom = 3100, lostTo = 3120, durationMs = 16000;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [reports, places, sentAt] = runStalled(
            durationMs, lostFrom, lostTo, [&](int ms, const std::vector<uint64_t> &sentAt, uint64_t delivered) {
                const int transit = ms == 500 ? 0 : 2 + ms * 7919 % 7;
                const int behind =
                    ms >= c.lateFrom && ms < c.lateTo ? (ms - c.lateFrom) * 40 / (c.lateTo - c.lateFrom) : 0;
                const uint64_t arrived = sentAt[size_t(std::max(0, ms - transit))];
                const uint64_t upTo = std::max(delivered, sentAt[size_t(std::max(0, ms - transit - behind))]);
                return Pass_t{upTo, std::max(arrived, upTo), true, std::nullopt};
            });
        for (size_t i = 0; i < reports.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "told " << reports[i] << " rows at row " << places[i]);
        }
        ASSERT_EQ(reports.size(), 1u) << "the first told " << (reports.empty() ? 0 : reports[0]);
        EXPECT_NEAR(double(reports[0]), double((lostTo - lostFrom) * rowsPerMs), 9.0 * rowsPerMs);
        EXPECT_NEAR(double(places[0]), double(sentAt[size_t(lostFrom)]), 9.0 * rowsPerMs);
    }
}

// A crystal slower than the rate, within the tolerance, never adds up to a
// loss however long the stream runs, jittery or not.
TEST(StreamGapDetector, ASlowCrystalWithinTheToleranceLosesNothing) {
    for (const int jitterMs : {0, 8}) {
        SCOPED_TRACE(jitterMs);
        StreamGapDetector detector;
        detector.setRate(rate);
        const int durationMs = 30000;
        std::vector<uint64_t> sentAt(durationMs + 1);
        uint64_t sent = 0, delivered = 0;
        std::vector<int64_t> reports;
        for (int ms = 0; ms <= durationMs; ++ms) {
            sent += rowsPerMs * 9955 / 10000; // 0.45 % slow
            sentAt[size_t(ms)] = sent;
            const uint64_t upTo = std::max(delivered, sentAt[size_t(std::max(0, ms - ms * 7919 % (jitterMs + 1)))]);
            const int64_t missing =
                detector.onRows(Clock::time_point{} + std::chrono::milliseconds(ms), upTo - delivered, 0, delivered);
            delivered = upTo;
            if (missing != 0) {
                reports.push_back(missing);
            }
        }
        EXPECT_TRUE(reports.empty()) << reports.size() << " reports, the first of " << reports.front() << " rows";
    }
}

// A device a little faster than its nominal rate raises the level on every
// pass; a reader that is behind for seconds after a window closed delays its
// judgement. Nothing is missing, and nothing is reported.
TEST(StreamGapDetector, AFastDeviceSeenByALateReaderLosesNothing) {
    for (const int lagMs : {0, 100}) {
        SCOPED_TRACE(lagMs);
        StreamGapDetector detector;
        detector.setRate(rate);
        const uint64_t fastRowsPerMs = rowsPerMs + 1; // 0.5 % fast
        uint64_t made = 0, delivered = 0;
        std::vector<int64_t> reports;
        for (int ms = 0; ms <= 12000; ++ms) {
            made += fastRowsPerMs;
            const uint64_t behind = ms >= 1100 && ms < 4500 ? uint64_t(lagMs) * fastRowsPerMs : 0;
            const uint64_t upTo = std::max(delivered, made - behind);
            const int64_t missing = detector.onRows(Clock::time_point{} + std::chrono::milliseconds(ms),
                                                    upTo - delivered, made - upTo, delivered);
            delivered = upTo;
            if (missing != 0) {
                reports.push_back(missing);
            }
        }
        EXPECT_TRUE(reports.empty()) << reports.size() << " reports, the first of " << reports.front() << " rows";
    }
}

// How far a shortfall's missing rows are spread: a stall loses its rows at
// one place, so a recording that begins after it lost none of them; rows that
// came too slowly went missing across the rows received meanwhile.
TEST(StreamGapDetector, TellsOverWhichRowsAShortfallWentMissing) {
    const struct {
        const char *name;
        int lostFrom, lostTo;
        uint64_t rowsPerMsMeanwhile;
        bool spread;
    } cases[] = {
        {"a 300 ms stall", 1300, 1600, 0, false},
        {"4 s of rows 2 % too slow", 1000, 5000, rowsPerMs * 98 / 100, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StreamGapDetector detector;
        detector.setRate(rate);
        uint64_t delivered = 0;
        int64_t reported = 0;
        uint64_t firstRow = UINT64_MAX, lastEnd = 0;
        for (int ms = 0; ms <= 20000; ++ms) {
            const uint64_t rows = ms >= c.lostFrom && ms < c.lostTo ? c.rowsPerMsMeanwhile : rowsPerMs;
            const int64_t missing =
                detector.onRows(Clock::time_point{} + std::chrono::milliseconds(ms), rows, 0, delivered);
            delivered += rows;
            if (missing > 0) {
                reported += missing;
                EXPECT_GE(detector.shortfallEnd(), detector.shortfallRow());
                EXPECT_LE(detector.shortfallEnd(), delivered);
                if (!c.spread) {
                    EXPECT_EQ(detector.shortfallEnd(), detector.shortfallRow());
                }
                firstRow = std::min(firstRow, detector.shortfallRow());
                lastEnd = std::max(lastEnd, detector.shortfallEnd());
            }
        }
        const double lost = double(c.lostTo - c.lostFrom) * double(rowsPerMs - c.rowsPerMsMeanwhile);
        EXPECT_NEAR(double(reported), lost, 0.1 * lost);
        if (c.spread) {
            // Told to within a growth of the shortfall by the scheduling
            // slack (here half a second of rows) at either end.
            EXPECT_GE(double(lastEnd - firstRow), 0.5 * double(c.lostTo - c.lostFrom) * double(c.rowsPerMsMeanwhile));
        }
    }
}

// A lost connection keeps the balance: the rows the rate predicts while it
// lasts and that never come are one shortfall, told as the outage's, placed
// at the row where data returned. The rows the driver kept meanwhile come
// first and are not missing; an outage they cover whole loses nothing. Rows
// a late reader had not taken when the loss was seen were made before it:
// they come first too, and the outage's rows are missing after them.
TEST(StreamGapDetector, ALostConnectionIsOneShortfallWhereDataReturns) {
    const struct {
        const char *name;
        int keptMs; // of the outage's rows, those the driver kept
        int64_t missing;
        int heldMs = 0; // rows waiting when the loss was seen (the reader's lag)
    } cases[] = {
        {"3 s, 300 ms kept", 300, 2700 * int64_t(rowsPerMs)},
        {"3 s, nothing kept", 0, 3000 * int64_t(rowsPerMs)},
        {"3 s, all kept", 3000, 0},
        {"3 s, nothing kept, the reader 900 ms behind", 0, 3000 * int64_t(rowsPerMs), 900},
        {"3 s, 300 ms kept, the reader 400 ms behind", 300, 2700 * int64_t(rowsPerMs), 400},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StreamGapDetector detector;
        detector.setRate(rate);
        const int lostFrom = 1500, lostTo = 4500;
        uint64_t delivered = 0;
        std::vector<std::pair<int64_t, bool>> reports;
        const uint64_t held = uint64_t(c.heldMs) * rowsPerMs;
        uint64_t rowAtReturn = 0;
        for (int ms = 0; ms <= 9000; ++ms) {
            const auto now = Clock::time_point{} + std::chrono::milliseconds(ms);
            if (ms >= lostFrom && ms < lostTo) {
                detector.onConnectionLost(held, delivered);
                continue;
            }
            uint64_t rows = rowsPerMs;
            uint64_t queued = 0;
            if (ms >= lostFrom - c.heldMs && ms < lostFrom) {
                // The reader falls behind: the rows wait in the queue.
                rows = 0;
                queued = uint64_t(ms - (lostFrom - c.heldMs) + 1) * rowsPerMs;
            }
            if (ms == lostTo) {
                // The rows held at the loss come first, then those the
                // driver kept.
                rowAtReturn = delivered + held;
                rows += held + uint64_t(c.keptMs) * rowsPerMs;
            }
            const int64_t missing = detector.onRows(now, rows, queued, delivered);
            delivered += rows;
            if (missing != 0) {
                reports.emplace_back(missing, detector.shortfallAcrossOutage());
                EXPECT_EQ(detector.shortfallRow(), rowAtReturn);
            }
        }
        if (c.missing == 0) {
            EXPECT_TRUE(reports.empty());
            continue;
        }
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NEAR(double(reports[0].first), double(c.missing), 10 * rowsPerMs);
        EXPECT_TRUE(reports[0].second);
    }
}

// After an outage that lost nothing, a later gap is an ordinary shortfall:
// also one that begins while the window holding the outage still settles.
TEST(StreamGapDetector, AnOutageThatLostNothingDoesNotNameALaterGap) {
    for (int gapFrom : {4000, 2100}) {
        SCOPED_TRACE(gapFrom);
        StreamGapDetector detector;
        detector.setRate(rate);
        uint64_t delivered = 0;
        std::vector<bool> outages;
        for (int ms = 0; ms <= 8000; ++ms) {
            if (ms >= 1500 && ms < 1800) {
                detector.onConnectionLost();
                continue;
            }
            uint64_t rows = ms >= gapFrom && ms < gapFrom + 300 ? 0 : rowsPerMs;
            if (ms == 1800) {
                rows += 300 * rowsPerMs; // the driver kept every row
            }
            if (detector.onRows(Clock::time_point{} + std::chrono::milliseconds(ms), rows, 0, delivered) != 0) {
                outages.push_back(detector.shortfallAcrossOutage());
            }
            delivered += rows;
        }
        EXPECT_EQ(outages, std::vector<bool>{false});
    }
}

// A recording closes once the rows up to its last one are judged: no row
// counts as judged before the shortfall it lies behind has been returned,
// wherever the stall falls against the windows, and the rows after a stall
// are judged within a window and its settling. A window judged while a
// stall that began in its settling lasts, or just after it (its settling
// periods found the stream short by less than the slack), judges only the
// rows before its close: the rows after the stall wait for the next window.
// While the rate is unknown nothing is judged, so every row counts as judged
// as it comes.
TEST(StreamGapDetector, NoRowIsJudgedBeforeTheShortfallBeforeIt) {
    const struct {
        const char *name;
        double rate;
        int stallFrom;
        bool reported;
        int stallMs = 300;
    } cases[] = {
        {"a stall early in the first window", rate, 300, true},
        {"a stall just before a window closes", rate, 990, true},
        {"a stall just after a window closes", rate, 1010, true},
        {"a stall late in the settling of the window before it", rate, 1195, true, 200},
        {"a stall late in a later window", rate, 2450, true},
        {"unknown rate", 0.0, 1300, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int stallMs = c.stallMs;
        StreamGapDetector detector;
        detector.setRate(c.rate);
        const Clock::time_point start{};
        uint64_t rows = 0;
        uint64_t stallRow = 0; // the first row after the stall
        int reportedMs = -1;
        int judgedMs = -1;
        for (int ms = 0; ms <= 6000; ++ms) {
            const bool stalled = ms >= c.stallFrom && ms < c.stallFrom + stallMs;
            const uint64_t delivered = stalled ? 0 : rowsPerMs;
            if (ms == c.stallFrom) {
                stallRow = rows;
            }
            const int64_t missing = detector.onRows(start + std::chrono::milliseconds(ms), delivered, 0, rows);
            rows += delivered;
            EXPECT_LE(detector.judgedRow(), rows) << "at " << ms << " ms";
            if (missing > 0 && reportedMs < 0) {
                reportedMs = ms;
                EXPECT_NEAR(double(missing), double(stallMs * rowsPerMs), 0.05 * stallMs * rowsPerMs);
                EXPECT_LE(detector.shortfallRow(), stallRow);
            }
            if (ms >= c.stallFrom && detector.judgedRow() > stallRow && judgedMs < 0) {
                judgedMs = ms;
            }
        }
        ASSERT_GE(judgedMs, 0) << "the rows after the stall were never judged";
        if (c.reported) {
            ASSERT_GE(reportedMs, 0) << "the stall was never reported";
            EXPECT_LE(reportedMs, judgedMs) << "rows after the stall judged before its loss was told";
            // A window closes within a second of the stall's end; settling
            // takes two periods of 200 ms, and a pass after them.
            EXPECT_LE(judgedMs, c.stallFrom + stallMs + 1000 + 3 * 200 + 10);
        } else {
            EXPECT_LT(reportedMs, 0);
            EXPECT_EQ(judgedMs, c.stallFrom + stallMs) << "judged as soon as the rows came";
        }
    }
}

// The stream the way devices deliver it: each device of a connection sends
// its rows in whole packets of 16, at a phase of its own; the merged stream
// has as many rows as its slowest device; a reset restarts every device's
// packets (each a little after the other, as the commands reach them) and
// the purge after it drops what waited; the producer's passes come at its
// own cadence with a quiet machine's jitter, each counting every row that
// had come a moment before its clock was read. Hours of the device's time:
// nothing is lost, so nothing is told. A gap of 50 ms or 200 ms on every
// device is told once, whole, at its row (as near as the passes around it
// can tell).
namespace delivered {

constexpr uint64_t packetRows = 16;

struct Case_t {
    double rate;
    int devices;
    double passMs;      // the producer's cadence
    double lateMs;      // each pass late by up to this
    double resetEveryS; // a reset and purge this often (0: never)
    double gapMs;       // a gap on every device (0: none)
    double hours;       // of the device's time before the gap, or in all
};

struct Device_t {
    double startNs = 0.0;    // the current train of packets began here
    uint64_t madeBefore = 0; // rows sent by earlier trains
    uint64_t taken = 0;      // rows read or purged
};

struct Result_t {
    std::vector<int64_t> told;
    std::vector<uint64_t> places;
    uint64_t gapRow = 0;  // the first merged row the gap took
    uint64_t gapRows = 0; // the merged rows it took
};

Result_t runDelivered(const Case_t &c, uint32_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double packetNs = packetRows * 1e9 / c.rate;
    const double gapFromNs = c.hours * 3600e9;
    const double gapToNs = gapFromNs + c.gapMs * 1e6;
    const double endNs = gapFromNs + (c.gapMs > 0.0 ? 30e9 : 0.0);
    std::vector<Device_t> devices(size_t(c.devices));
    for (Device_t &d : devices) {
        d.startNs = unit(random) * packetNs;
    }
    // The rows device d has sent by `t`: whole packets of its trains, less
    // those whose time fell inside the gap.
    const auto packetsBy = [&](const Device_t &d, double t) -> uint64_t {
        return t < d.startNs ? 0 : uint64_t(std::floor((t - d.startNs) / packetNs));
    };
    const auto sentBy = [&](const Device_t &d, double t) {
        uint64_t packets = packetsBy(d, t);
        if (c.gapMs > 0.0 && t >= gapFromNs) {
            packets -= packetsBy(d, std::min(t, gapToNs)) - packetsBy(d, gapFromNs);
        }
        return d.madeBefore + packets * packetRows;
    };
    StreamGapDetector detector;
    detector.setRate(c.rate);
    detector.setPacketRows(packetRows);
    Result_t out;
    uint64_t delivered = 0;
    uint64_t purgedLeast = 0;
    std::vector<uint64_t> purged(devices.size(), 0);
    double nextResetNs = c.resetEveryS > 0.0 ? c.resetEveryS * 1e9 * (0.5 + unit(random)) : endNs + 1.0;
    bool gapNoted = false;
    for (double t = 0.0; t < endNs;) {
        if (t >= nextResetNs) {
            // The reset restarts every device's packets (the rows of a
            // packet under way never come), the commands reaching them
            // within a couple of milliseconds; the purge drops what waited.
            uint64_t least = UINT64_MAX;
            for (size_t i = 0; i < devices.size(); i++) {
                Device_t &d = devices[i];
                const uint64_t sent = sentBy(d, t);
                purged[i] += sent - d.taken;
                d.taken = sent;
                d.madeBefore = sent;
                d.startNs = t + unit(random) * 2e6;
                least = std::min(least, purged[i]);
            }
            detector.onRowsDiscarded(least - purgedLeast);
            purgedLeast = least;
            nextResetNs += c.resetEveryS * 1e9 * (0.5 + unit(random));
            if (c.gapMs > 0.0 && nextResetNs > gapFromNs - 2e9 && nextResetNs < gapToNs + 3e9) {
                // Not while the gap's window is judged: the gap stands alone.
                nextResetNs = gapToNs + 3e9;
            }
        }
        if (c.gapMs > 0.0 && !gapNoted && t >= gapFromNs) {
            gapNoted = true;
            // Merged rows before the gap: as far as every device came.
            uint64_t before = UINT64_MAX;
            uint64_t after = UINT64_MAX;
            for (const Device_t &d : devices) {
                before = std::min(before, sentBy(d, gapFromNs) - d.taken);
                after = std::min(after, d.madeBefore + packetsBy(d, gapToNs) * packetRows - d.taken);
            }
            out.gapRow = delivered + before;
            out.gapRows = after - before;
        }
        // Counted a moment before the clock is read.
        const double countedNs = t - unit(random) * 0.5e6;
        uint64_t waiting = UINT64_MAX;
        for (const Device_t &d : devices) {
            waiting = std::min(waiting, sentBy(d, countedNs) - d.taken);
        }
        // One read of at most about 10 ms of rows (a slice), the rest waits.
        const uint64_t slice = std::max<uint64_t>(packetRows, uint64_t(std::ceil(c.rate * 0.01))) * 8;
        const uint64_t rows = std::min(waiting, slice);
        const int64_t told = detector.onRows(Clock::time_point{} + std::chrono::nanoseconds(int64_t(t)), rows,
                                             waiting - rows, delivered);
        delivered += rows;
        for (Device_t &d : devices) {
            d.taken += rows;
        }
        if (told != 0) {
            out.told.push_back(told);
            out.places.push_back(detector.shortfallRow());
        }
        // The next pass: the cadence, late by up to lateMs; about every
        // 20 s the thread is held up once, by up to a packet's time, and
        // the passes go on at a new phase of the packets.
        t += c.passMs * 1e6 + unit(random) * c.lateMs * 1e6;
        if (unit(random) * 20000.0 < c.passMs) {
            t += unit(random) * packetNs;
        }
    }
    return out;
}

} // namespace delivered

TEST(StreamGapDetector, RowsDeliveredInPacketsAreNeverToldLostAndGapsAreToldWhole) {
    using delivered::Case_t;
    std::vector<Case_t> cases;
    for (double hz : {1220.703125, 20000.0, 200000.0}) {
        for (int devices : {1, 2, 4}) {
            // Passes as the receive thread frames its reads: a packet's time
            // or 10 ms of rows (whichever is longer) and the time a read
            // takes, late by up to 0.2 ms; the same locked to the packets,
            // as a thread woken by their arrival is, late only by a quiet
            // machine's timer slack (the passes then keep their phase for
            // seconds); at a low rate also in a plot frame's batches.
            const double readMs = std::max(1e3 * delivered::packetRows / hz, 10.0);
            const std::pair<double, double> cadences[] = {
                {readMs + 0.05, 0.2}, {readMs, 0.02}, {hz < 2000.0 ? 100.0 : 5.0, 0.2}};
            for (const auto &[passMs, lateMs] : cadences) {
                for (double resetS : {0.0, 7.0}) {
                    for (double gapMs : {0.0, 50.0, 200.0}) {
                        const double hours = gapMs > 0.0 ? 0.25 : hz < 2000.0 ? 2.0 : 1.0;
                        cases.push_back({hz, devices, passMs, lateMs, resetS, gapMs, hours});
                    }
                }
            }
        }
    }
    uint32_t seed = 1;
    for (const Case_t &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.devices << " device(s), a pass every " << c.passMs
                                        << " ms (late by up to " << c.lateMs << " ms), a reset every " << c.resetEveryS
                                        << " s, a gap of " << c.gapMs << " ms");
        const delivered::Result_t r = delivered::runDelivered(c, seed++);
        if (c.gapMs == 0.0) {
            EXPECT_TRUE(r.told.empty()) << r.told.size() << " told, the first " << r.told.front() << " rows";
            continue;
        }
        EXPECT_EQ(r.told.size(), 1u) << "the gap, told once: " << testing::PrintToString(r.told) << " of " << r.gapRows;
        if (r.told.size() != 1) {
            continue;
        }
        const double slack = c.rate * 0.01 + 2.0 * delivered::packetRows;
        EXPECT_GE(double(r.told[0]), double(r.gapRows) - slack) << "of " << r.gapRows;
        EXPECT_LE(double(r.told[0]), double(r.gapRows) + slack) << "of " << r.gapRows;
        // Placed by the passes around it: within the rows of one.
        const double passRows = c.rate * (c.passMs + c.lateMs) / 1000.0 + delivered::packetRows;
        EXPECT_LE(double(std::max(r.places[0], r.gapRow) - std::min(r.places[0], r.gapRow)), passRows)
            << "told at " << r.places[0] << ", the gap at " << r.gapRow;
    }
}
