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

// Finds rows that went missing without any flag: compares the rows received
// with the rows the device's real sampling rate predicts for the elapsed time
// and reports a shortfall beyond what crystals, USB scheduling and the
// stream's own shape ever cause (0.5 % of the time since the stream was last
// on time, plus 10 ms of rows, plus a packet's rows). The shape: every device
// sends its rows in whole packets, so the rows received trail the rate by up
// to a packet wherever a count falls, and a count at one phase of the
// packets may find a packet fewer than the level another phase reached
// (several devices connected as one make a stream as far on as the slowest
// of them, within a packet too). A reset restarts the devices' packets, and
// the purge after it pairs several devices' packets anew: the stream may go
// on lower by a packet and the moments the reset took, so after a purge the
// level is taken again from the counts that follow. A stall of 200 ms, and
// any gap of 50 ms, is always reported; one dropped packet is not (the
// frames carry no number to tell).
//
// The rows received are those delivered plus those still waiting after them
// (`queued`: in the device library and in the USB driver): rows that wait for
// a late reader are not missing. The balance (rows received less rows
// predicted) is carried across windows. Rows are never received ahead of the
// device, so the highest balance is a level the stream really reached: a
// surplus (rows that were held somewhere before the stream opened, or a late
// reader catching up) raises the level, and a shortfall below it stays owed
// until it is reported or made good. A window closes once it has lasted a
// second, and is judged only once the stream has caught up: the best balance
// of each settling time after the close agrees with that of the one before
// (within the scheduling slack: no reader still catching up, no gap still
// growing) and hardly any rows wait. It is judged at that best balance. A
// shortfall is thus held until then, so rows that arrive late make it good
// and it is never reported, and a gap is reported whole; a stream that does
// not catch up is judged at the latest a horizon after the window closed.
// Rows that go missing after every row of the window had come, once fresh
// counts had found the stream no shorter for a settling time, are a later
// window's loss: the window is judged at once, at the best balance the
// exact counts found since its close, so that losses seconds apart on a
// stream that never catches up are told one by one, each where it began
// (what is told of a shortfall takes its crossings with it).
// Only fresh counts (below) tell that the stream has caught up: a count taken
// a while before its clock was read, or without some of the rows waiting,
// finds fewer rows than had come, and would count rows that are merely late
// as lost. A window whose settling saw none waits for them; at the horizon it
// is judged at the best balance that any count found, or the last fresh count
// found, so a loss is never dropped for want of a fresh count.
//
// A shortfall is placed where it began: at the first row that had not been
// received when the stream was first found short by a quarter of what is
// reported (beyond the tolerance of its level; passes without rows count, so
// a stall is found while it lasts), so that a reader that ran a little short
// for a while before the gap (rows late, not lost) does not move the place
// back to where that began; one across a lost connection at the first row
// made after it, after the rows that were waiting when the loss was seen.
// Only passes whose count was fresh place a shortfall as they find it: a pass
// counted long before its clock was read (the thread held up between the two
// on a busy machine), or without some of the rows waiting, finds rows short
// that are merely late, and would move the place back by as much. A count
// that is whole (every row received by one moment) but slow places one only
// when the stream is short even at the earliest that moment can be: then it
// was short at the count, whose rows are exact; so a stall that only slow
// counts see is still placed where it began. The receive path's looks at
// the driver between two passes count as exact counts of their own (taken
// at once, and given with a whole count that vouches for them): a stall
// that no pass counted in while it lasted, the producer kept from its
// counts, is placed where the rows stopped arriving.
// Rows that came too slowly are missing over a stretch, up to the rows
// received before the shortfall last grew (shortfallEnd).
//
// The first rows after a start, a rate change or a restart open the stream:
// rows delivered or queued before then do not count. A lost connection does
// not restart it: the rows the rate predicts while it lasts and that never
// come are the outage's loss, reported as the next shortfall. Used by the
// producer thread only.
//
// Every time it is given is the device's time: the device library's clock,
// on which the device (or the simulator that stands for it) makes its rows.
// In the program that is the steady clock; where a test moves the device's
// time by hand, the stream is judged by the time the device made rows for,
// however slowly that runs beside the real clock.
class StreamGapDetector {
public:
    using Clock = std::chrono::steady_clock;
    // The device's time now.
    static Clock::time_point deviceNow() { return vx4::activeClock().now(); }

    static constexpr std::chrono::milliseconds window{1000};
    static constexpr double tolerance = 0.005;
    static constexpr std::chrono::milliseconds schedulingSlack{10};
    // The periods after a window's close whose best balances must agree
    // before the stream counts as caught up, and the most rows (in time) that
    // may still wait then: what the receive path holds between its runs.
    static constexpr std::chrono::milliseconds settling{200};
    static constexpr std::chrono::milliseconds caughtUpBacklog{50};
    // A shortfall within the tolerance is forgiven after this long, so a
    // crystal slower than its nominal rate never adds up to a report, and the
    // allowance never grows past a fraction of a 200 ms stall. A window is
    // judged at the latest this long after its close, caught up or not.
    static constexpr std::chrono::milliseconds horizon{10000};

    // "No position given": rows are numbered by the detector's own count.
    static constexpr uint64_t ownCount = std::numeric_limits<uint64_t>::max();

    // Rows per second; 0 (unknown) stops the comparison.
    void setRate(double rowsPerSecond);
    // The rows of one packet of the device's data (0: rows come one by one).
    void setPacketRows(uint32_t rows) { shapeRows = rows; }
    // The stream was interrupted knowingly (stop, rate change): the next rows
    // open it again.
    void restart() { started = false; }
    // The connection is lost (called on every pass while it lasts): the
    // balance goes on, and the next shortfall judged after the data returns
    // is the outage's. `heldRows` rows, made before the loss, were waiting
    // (in the device library and the USB driver) when it was first seen:
    // they come first when data returns, and the outage's rows are missing
    // after them. `nextRow` numbers the row after the last one delivered
    // (the ring's position), as `firstRow` does for onRows.
    void onConnectionLost(uint64_t heldRows = 0, uint64_t nextRow = ownCount);
    // `rows` rows were delivered at `now` (0 for a pass without data) and
    // `queued` rows wait after them. `firstRow` numbers the first of the
    // delivered rows in the caller's stream (the ring's position); without
    // it rows are numbered from the detector's first call. `fresh`: the
    // rows delivered and queued were counted just before `now`, the queued
    // ones wherever they wait; only such a pass places a shortfall (one
    // counted long before, or without some of the rows waiting, finds rows
    // short that are merely late). `wholeFrom`, for a count that was not
    // fresh: it holds every row received by one moment, no earlier than
    // this (none given: it may lack some). Returns the rows missing when a
    // judged window falls short, else 0: on the first pass whose rows begin
    // no earlier than where the shortfall began (a reader far behind gets
    // it once it has the rows before it; on the next pass after a restart,
    // wherever they stand).
    //
    // `looks`: for a whole count, the receive path's looks at the driver
    // since the last pass, oldest first: at each, the rows received were
    // `behind` fewer than this count holds. Each is an exact count of its
    // own, so a stall that no pass saw while it lasted (the producer kept
    // from its counts) is still placed where arrivals stopped.
    struct Look_t {
        Clock::time_point at;
        uint64_t behind = 0;
    };
    int64_t onRows(Clock::time_point now, uint64_t rows, uint64_t queued = 0, uint64_t firstRow = ownCount,
                   bool fresh = true, std::optional<Clock::time_point> wholeFrom = std::nullopt,
                   const Look_t *looks = nullptr, size_t lookCount = 0);
    // Whether a pass that delivers `rows` rows at `now` with `queued` waiting
    // after them finds the stream within the tolerance of its level (so
    // that it would place nothing). A count that is not fresh finds only
    // fewer rows: one that finds the stream on time is true, one that finds
    // it short is worth taking again.
    bool onTimeWith(Clock::time_point now, uint64_t rows, uint64_t queued) const;
    // `rows` rows that had arrived were dropped on purpose (a purge of the
    // device library's buffers): they came, so they count as received, and
    // they never reach the caller's stream (nor do rows held at a loss of
    // the connection that a purge dropped). Told before the first pass after
    // the purge: the stream goes on from the row after the last delivered,
    // and a shortfall found while they waited is placed there.
    void onRowsDiscarded(uint64_t rows);

    // Of the last shortfall returned: the number of the first row after the
    // missing ones (the rows before it had all been received when it began),
    // and whether the connection was lost within it.
    uint64_t shortfallRow() const { return reportedRow; }
    // The row up to which the missing rows of the last shortfall returned
    // are spread: the last row received before the shortfall last grew
    // (shortfallRow() when they went missing at one place, as in a stall or
    // a lost connection).
    uint64_t shortfallEnd() const { return reportedEnd; }
    bool shortfallAcrossOutage() const { return reportedOutage; }
    // Every row before this one (numbered as shortfallRow) was judged: it
    // lay before the close of a judged window, so any shortfall among those
    // rows has been returned; or it never will be (rows before the stream
    // opened, or while the rate is unknown).
    uint64_t judgedRow() const { return heldCount > 0 ? std::min(judgedUntil, heldReports[0].row) : judgedUntil; }

private:
    double rate = 0.0;
    // What the stream's shape may hold the count below its level, in rows.
    double shapeRows = 0.0;
    // The spread of counts of a stream that lost nothing: the scheduling
    // slack and the stream's shape.
    double slackRows() const;
    bool started = false;
    Clock::time_point openedAt;
    // Rows queued at the opening (they were sent before it), and rows
    // delivered since.
    uint64_t openingQueued = 0;
    uint64_t delivered = 0;
    // The number of the row after the last one delivered.
    uint64_t nextRow = 0;
    // The level the stream is held to and when the stream was last within
    // half the scheduling slack of it.
    double level = 0.0;
    Clock::time_point levelAt;
    // The first row not yet received when the stream was last on time, and
    // at the first pass after it that found the stream short.
    uint64_t onTimeRow = 0;
    bool shortSeen = false;
    uint64_t firstShortRow = 0;
    // Since then, the balance after its last growth by more than the
    // scheduling slack, and the first row not yet received before that
    // growth: rows went missing up to there. (A stall's rows all go missing
    // before the first row after it, however many that pass brings.)
    double grownBalance = 0.0;
    uint64_t grownRow = 0;
    // The fresh counts since then that found it no larger: the first and
    // the last, and the lowest balance they found.
    bool calmSeen = false;
    Clock::time_point calmFrom;
    Clock::time_point calmUntil;
    double calmLow = 0.0;
    // The first row not yet received at the last pass.
    uint64_t receivedRow = 0;
    // While the stream is short: the rows missing each time they first came
    // to a quarter more than at the last crossing noted, with the first row
    // not yet received before they went missing (at the first short pass,
    // the rows it received too). A fixed table, for the producer's loop.
    struct Crossing_t {
        double missing = 0.0;
        uint64_t row = 0;
    };
    static constexpr double crossingStep = 1.25;
    static constexpr double shortfallShare = 0.25;
    std::array<Crossing_t, 64> crossings{};
    size_t crossingCount = 0;
    Clock::time_point windowStart;
    // The first row not yet received when the window waiting to be judged
    // closed, and judgedRow().
    uint64_t closedRow = 0;
    uint64_t judgedUntil = 0;
    // A closed window waiting to be judged; the settling period under way
    // and the best balance in it, and the best balances of the two periods
    // before it (seen: the period had a pass).
    bool settlingWindow = false;
    Clock::time_point closedAt;
    Clock::time_point periodStart;
    double periodBest = 0.0;
    bool periodSeen = false;
    double lastBest = 0.0;
    bool lastSeen = false;
    double earlierBest = 0.0;
    bool earlierSeen = false;
    // The same over every pass, fresh or not (the periods' bests above are
    // of fresh counts only), for a judgement at the horizon; and the balance
    // of the last fresh count since the stream opened.
    double periodAnyBest = 0.0;
    bool periodAnySeen = false;
    double lastAnyBest = 0.0;
    bool lastAnySeen = false;
    double freshBalance = 0.0;
    bool freshSeen = false;
    // The best balance of the exact counts since the window waiting to be
    // judged closed; and a shortfall that began growing after every row of
    // that window had come (a later loss, its own window's): where it began
    // and the balances that found it.
    double closedBest = 0.0;
    bool closedBestSeen = false;
    bool laterLoss = false;
    bool laterLossAfterOnTime = false;
    uint64_t laterLossRow = 0;
    double laterLossBalance = 0.0;
    double laterLossShortBalance = 0.0;
    // The connection is lost now, and the rows held when that was first
    // seen that are still to come; it was lost and data has returned since
    // `returnedAt`, the rows made after the return beginning at `returnRow`,
    // and no window closed after that has been judged yet.
    bool connectionLost = false;
    uint64_t heldAtLoss = 0;
    bool outagePending = false;
    Clock::time_point returnedAt;
    uint64_t returnRow = 0;

    uint64_t reportedRow = 0;
    uint64_t reportedEnd = 0;
    bool reportedOutage = false;
    // Shortfalls judged whose first row had not been delivered yet: each is
    // returned by the first pass that delivers from there on (the caller
    // places a loss no later than the rows it has), oldest first. Full, the
    // newest takes in the next.
    struct Report_t {
        int64_t missing = 0;
        uint64_t row = 0;
        uint64_t end = 0;
        bool outage = false;
    };
    std::array<Report_t, 4> heldReports{};
    size_t heldCount = 0;

    // After a purge: the level is taken again from the fresh counts of a
    // settling time from the first after it (the best of them, since
    // `relevelFrom`), no lower than `relevelFloor`.
    bool relevelling = false;
    bool relevelSeen = false;
    Clock::time_point relevelFrom;
    double relevelBest = 0.0;
    double relevelFloor = 0.0;

    // The time of the last pass: a look is placed only between two passes.
    Clock::time_point lastPassAt;

    // Follows a count that found `balance` at `at` (`shortBalance` at the
    // earliest moment a whole count may hold; `exact`: whole or fresh), `row`
    // the first row not yet received then: the level, and where a shortfall
    // began.
    void track(Clock::time_point at, double balance, double shortBalance, bool exact, bool fresh, uint64_t row);
    // A shortfall begins at `row`, first found at `balance` (`shortBalance`
    // at the earliest its count may hold).
    void beginShortfall(uint64_t row, double balance, double shortBalance);
    // A fresh count at `at` found the stream no shorter than before, at
    // `balance`.
    void noteCalm(Clock::time_point at, double balance);
    // Ends the settling periods that have passed by `now`.
    void endSettlingPeriods(Clock::time_point now);
    void judge(double best);
    // The oldest report held whose row lies before `deliveredFrom` (any, with
    // `any`): made the last shortfall returned, its rows; else 0.
    int64_t releaseReport(uint64_t deliveredFrom, bool any);
    // After a shortfall of `reported` rows was told: what the stream is
    // still short of the new level began where the crossings past it were
    // noted.
    void keepOnlyLaterShortfall(double reported);
    void noteCrossing(double missing, uint64_t row);
    // Where a shortfall of `shortfall` rows began: the first crossing with a
    // quarter of it.
    uint64_t shortfallStart(double shortfall) const;
};

#endif
