#ifndef VX4_ACQUISITION_STREAMGAPDETECTOR_H
#define VX4_ACQUISITION_STREAMGAPDETECTOR_H

#include "platform/clock/clock.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

// Finds rows that went missing without any flag. Producer thread only.
// Compares the rows received (delivered plus those still `queued` in the
// device library and the USB driver: late, not missing) with the rows the
// device's real rate predicts, and reports a shortfall beyond what crystals,
// USB scheduling and whole packets cause (several devices connected as one
// are as far on as the slowest, within a packet). A stall of 200 ms, and any
// gap of 50 ms, is always reported; one dropped packet is not (the frames
// carry no number to tell). The balance (received less predicted) is carried
// across one-second windows, each judged once the stream has caught up, at
// the latest a horizon after its close: late rows make a shortfall good, and
// a gap is reported whole. Every time is the device's (deviceNow(): the
// library's clock, which a test may move by hand).
class StreamGapDetector {
public:
    using Clock = std::chrono::steady_clock;
    static Clock::time_point deviceNow() { return vx4::activeClock().now(); }

    static constexpr std::chrono::milliseconds window{1000};
    // Allowed shortfall: tolerance x the time since the stream was last on
    // time, plus schedulingSlack of rows, plus a packet's rows.
    static constexpr double tolerance = 0.005;
    static constexpr std::chrono::milliseconds schedulingSlack{10};
    // Caught up: the best balances of successive settling periods agree, and
    // no more rows wait than the receive path holds between runs.
    static constexpr std::chrono::milliseconds settling{200};
    static constexpr std::chrono::milliseconds caughtUpBacklog{50};
    // A shortfall within the tolerance is forgiven after this long (a slow
    // crystal never adds up to a report, and the allowance stays a fraction
    // of a 200 ms stall); a window is judged at the latest this long after
    // its close.
    static constexpr std::chrono::milliseconds horizon{10000};

    // "No position given": rows are numbered by the detector's own count.
    static constexpr uint64_t ownCount = std::numeric_limits<uint64_t>::max();

    // Rows per second (0, unknown: no comparison); restarts the stream.
    void setRate(double rowsPerSecond);
    // The rows of one packet of the device's data (0: rows come one by one).
    void setPacketRows(uint32_t rows) { shapeRows = rows; }
    // A knowing interruption (stop, rate change): the next rows open the
    // stream again. A lost connection does not restart it.
    void restart() { started = false; }
    // Every pass while the connection is lost: the next shortfall judged
    // after data returns is the outage's, missing after the `heldRows` rows
    // waiting when the loss was first seen. `nextRow`: the ring's position
    // after the last row delivered.
    void onConnectionLost(uint64_t heldRows = 0, uint64_t nextRow = ownCount);
    // `rows` rows were delivered at `now` (0: a pass without data), `queued`
    // wait after them, the first at ring position `firstRow`. `fresh`:
    // counted just before `now`, every waiting row included; else
    // `wholeFrom`: it holds at least every row received by that moment.
    // `looks`: the receive path's looks at the driver since the last pass,
    // oldest first, each `behind` rows short of this count: exact counts of
    // their own, placing a stall no pass saw where arrivals stopped. Returns
    // the rows missing of a judged window, on the first pass whose rows begin
    // no earlier than the shortfall; else 0.
    struct Look_t {
        Clock::time_point at;
        uint64_t behind = 0;
    };
    int64_t onRows(Clock::time_point now, uint64_t rows, uint64_t queued = 0, uint64_t firstRow = ownCount,
                   bool fresh = true, std::optional<Clock::time_point> wholeFrom = std::nullopt,
                   const Look_t *looks = nullptr, size_t lookCount = 0);
    // Whether such a pass finds the stream within the tolerance of its level.
    // A count not fresh finds only fewer rows: short, it is worth taking again.
    bool onTimeWith(Clock::time_point now, uint64_t rows, uint64_t queued) const;
    // `rows` rows that had arrived were purged: received, but never in the
    // caller's stream. Told before the first pass after the purge; a
    // shortfall found while they waited is placed after them.
    void onRowsDiscarded(uint64_t rows);

    // Of the last shortfall returned: the first row after the missing ones,
    // the row up to which they are spread (the last received before the
    // shortfall last grew; shortfallRow() for a stall or a lost connection),
    // and whether the connection was lost within it.
    uint64_t shortfallRow() const { return reportedRow; }
    uint64_t shortfallEnd() const { return reportedEnd; }
    bool shortfallAcrossOutage() const { return reportedOutage; }
    // Every row before this one was judged (any shortfall among them has
    // been returned), or never will be (before the stream opened, rate unknown).
    uint64_t judgedRow() const { return heldCount > 0 ? std::min(judgedUntil, heldReports[0].row) : judgedUntil; }

private:
    double rate = 0.0;
    // What the stream's shape may hold the count below its level, in rows.
    double shapeRows = 0.0;
    // The spread of counts of a stream that lost nothing.
    double slackRows() const;
    bool started = false;
    Clock::time_point openedAt;
    // Rows queued at the opening (sent before it), and delivered since.
    uint64_t openingQueued = 0;
    uint64_t delivered = 0;
    // The number of the row after the last one delivered.
    uint64_t nextRow = 0;
    // The level, and when the stream was last within half the slack of it.
    double level = 0.0;
    Clock::time_point levelAt;
    // The first row not yet received when last on time, and at the first
    // short pass after it.
    uint64_t onTimeRow = 0;
    bool shortSeen = false;
    uint64_t firstShortRow = 0;
    // Since then, the balance after its last growth beyond the slack, and
    // the first row not yet received before it: rows went missing up to there.
    double grownBalance = 0.0;
    uint64_t grownRow = 0;
    // The fresh counts since that found it no larger, and their lowest balance.
    bool calmSeen = false;
    Clock::time_point calmFrom;
    Clock::time_point calmUntil;
    double calmLow = 0.0;
    // The first row not yet received at the last pass.
    uint64_t receivedRow = 0;
    // While the stream is short: the rows missing each time they grew by a
    // quarter, with the first row not yet received before. Fixed: no
    // allocation in the producer's loop.
    struct Crossing_t {
        double missing = 0.0;
        uint64_t row = 0;
    };
    static constexpr double crossingStep = 1.25;
    static constexpr double shortfallShare = 0.25;
    std::array<Crossing_t, 64> crossings{};
    size_t crossingCount = 0;
    Clock::time_point windowStart;
    // The first row not received when the waiting window closed; judgedRow().
    uint64_t closedRow = 0;
    uint64_t judgedUntil = 0;
    // A closed window waiting to be judged; the best balances of the
    // settling period under way and the two before it (seen: it had a pass).
    bool settlingWindow = false;
    Clock::time_point closedAt;
    Clock::time_point periodStart;
    double periodBest = 0.0;
    bool periodSeen = false;
    double lastBest = 0.0;
    bool lastSeen = false;
    double earlierBest = 0.0;
    bool earlierSeen = false;
    // The same over every pass, fresh or not, for a judgement at the
    // horizon; and the balance of the last fresh count.
    double periodAnyBest = 0.0;
    bool periodAnySeen = false;
    double lastAnyBest = 0.0;
    bool lastAnySeen = false;
    double freshBalance = 0.0;
    bool freshSeen = false;
    // The best exact balance since the waiting window closed; and a later
    // window's loss that began after every row of it had come.
    double closedBest = 0.0;
    bool closedBestSeen = false;
    bool laterLoss = false;
    bool laterLossAfterOnTime = false;
    uint64_t laterLossRow = 0;
    double laterLossBalance = 0.0;
    double laterLossShortBalance = 0.0;
    // The connection is lost, with the rows held at the loss still to come;
    // or data returned at `returnedAt` (its rows from `returnRow`) and no
    // window closed since has been judged.
    bool connectionLost = false;
    uint64_t heldAtLoss = 0;
    bool outagePending = false;
    Clock::time_point returnedAt;
    uint64_t returnRow = 0;

    uint64_t reportedRow = 0;
    uint64_t reportedEnd = 0;
    bool reportedOutage = false;
    // Shortfalls judged before their first row was delivered, oldest first,
    // each returned by the first pass that delivers from there; full, the
    // newest takes in the next.
    struct Report_t {
        int64_t missing = 0;
        uint64_t row = 0;
        uint64_t end = 0;
        bool outage = false;
    };
    std::array<Report_t, 4> heldReports{};
    size_t heldCount = 0;

    // After a purge (onRowsDiscarded): the level taken again.
    bool relevelling = false;
    bool relevelSeen = false;
    Clock::time_point relevelFrom;
    double relevelBest = 0.0;
    double relevelFloor = 0.0;

    // The time of the last pass: a look is placed only between two passes.
    Clock::time_point lastPassAt;

    // Follows a count's `balance` at `at` (`shortBalance`: at the earliest a
    // whole count may hold; `exact`: whole or fresh; `row`: the first not yet
    // received): the level, and where a shortfall began.
    void track(Clock::time_point at, double balance, double shortBalance, bool exact, bool fresh, uint64_t row);
    void beginShortfall(uint64_t row, double balance, double shortBalance);
    // A fresh count at `at` found the stream no shorter, at `balance`.
    void noteCalm(Clock::time_point at, double balance);
    void endSettlingPeriods(Clock::time_point now);
    void judge(double best);
    // Returns the rows of the oldest report held before `deliveredFrom` (any,
    // with `any`), made the last shortfall returned; else 0.
    int64_t releaseReport(uint64_t deliveredFrom, bool any);
    void keepOnlyLaterShortfall(double reported);
    void noteCrossing(double missing, uint64_t row);
    // Where a shortfall began: the first crossing with a quarter of it.
    uint64_t shortfallStart(double shortfall) const;
};

#endif
