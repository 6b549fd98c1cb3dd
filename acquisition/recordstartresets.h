#ifndef VX4_ACQUISITION_RECORDSTARTRESETS_H
#define VX4_ACQUISITION_RECORDSTARTRESETS_H

#include "acquisition/devicerowmarks.h"
#include "acquisition/recordingstage.h"
#include "platform/clock/clock.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Where one recording that still stores ends: the stream position before
// which its files end. It is derived here alone (endOf), from what each party
// knows: the device's row at the user's Stop, the end of the sweep in
// progress there (in sweeps; until its writer has told it, at most a sweep
// past the Stop's row), the start of a recording that never began (it ends
// there), and the first reset a later recording made at or before that end,
// which ends it there whatever its writer learns later. The writer stores up
// to it, its account tells what the files lack of it, and the reset a later
// recording asks for waits until it is in the ring.
//
// Thread-safe: the window tells the Stop, the recording's thread (its
// account) the rows, the producer the resets and reads the end. It outlives
// the ring: a recording a Disconnect detached keeps writing to it.
class RecordingEnd {
public:
    static constexpr uint64_t unknown = UINT64_MAX;
    // The window, at the user's Stop: the device's row at the click is the
    // answer to `question` of the ring's DeviceRowMarks (never below
    // `rowsAtStop`, the rows the ring held then); in sweeps the files go on
    // at most `sweepRows` rows past it (a sweep's length, `sweepTime` of the
    // device's time).
    void stopped(uint64_t question, uint64_t rowsAtStop, uint64_t sweepRows, std::chrono::nanoseconds sweepTime);
    // The window, at the user's Stop: the recording's reset had not come, so
    // none is made for it (RecordStartResets::withdraw) and none waits for it.
    void withdraw() { stage.reach(RecordingStage::Step_t::Withdrawn); }
    // The recording's account: the device's row at the Stop is `row`, the
    // last sweep ends before `sweepEnd` (unknown: not told yet).
    void stopAt(uint64_t row) { stop.store(row, std::memory_order_release); }
    void sweepEndAt(uint64_t row) { sweepEnd.store(row, std::memory_order_release); }
    // The recording's account: it holds no row, and ends at `row`; it never
    // began (the one place its stage reaches NeverBegan).
    void emptyAt(uint64_t row) {
        empty.store(row, std::memory_order_release);
        stage.reach(RecordingStage::Step_t::NeverBegan);
    }
    // A later recording's reset was made at stream position `row`: the rows
    // from there on are not this one's.
    void cutAt(uint64_t row);
    // The recording's thread: it stores nothing more.
    void done() { stage.reach(RecordingStage::Step_t::StoredAll); }

    bool isStoring() const { return !stage.has(RecordingStage::Step_t::StoredAll); }
    bool isStopped() const { return stage.has(RecordingStage::Step_t::Stopped); }
    bool isWithdrawn() const { return stage.has(RecordingStage::Step_t::Withdrawn); }
    // A later recording's reset waits for it: it was stopped, still stores,
    // and began.
    bool isWaitedFor() const { return isStoring() && isStopped() && !isWithdrawn(); }
    uint64_t stopQuestion() const { return question.load(std::memory_order_relaxed); }
    uint64_t sweepRows() const { return sweepLength.load(std::memory_order_relaxed); }
    std::chrono::nanoseconds sweepTime() const {
        return std::chrono::nanoseconds(sweepNanos.load(std::memory_order_relaxed));
    }
    uint64_t cutRow() const { return cut.load(std::memory_order_acquire); }
    uint64_t sweepEndRow() const { return sweepEnd.load(std::memory_order_acquire); }

    // The end, once the Stop's row is told (else unknown).
    uint64_t endRow() const;
    // The end without the cut of a later reset: where the files were to end.
    uint64_t uncutEndRow() const;
    // The end as far as the ring's marks tell the Stop's row where the
    // account has not told it yet; false while the marks have not answered.
    bool endIn(const DeviceRowMarks &marks, uint64_t &row) const;
    // The device's row at the Stop from the marks' `answer` to the Stop's
    // question (`row`: the row it gave): never below the rows the ring held
    // at the click, which the device had made by then.
    uint64_t stopRowOf(DeviceRowMarks::Answer_t answer, uint64_t row) const;
    // The one rule: the end from the Stop's row `stopRow`, the last sweep's
    // end `sweepEnd` (unknown: at most `sweepRows` past the Stop's row), the
    // start `emptyAt` of a recording that holds no row (unknown: it holds
    // rows) and the first reset `cut` after its rows began.
    static uint64_t endOf(uint64_t stopRow, uint64_t sweepEnd, uint64_t sweepRows, uint64_t emptyAt, uint64_t cut);

    // Where the recording stands: the window, its thread and the producer
    // each pass the steps they see.
    RecordingStage stage;

private:
    // The end, a reset at `cutRow` ending it there (unknown: none).
    uint64_t endBefore(uint64_t cutRow) const;

    std::atomic<uint64_t> question{0};
    std::atomic<uint64_t> rowsAtStop{0};
    std::atomic<uint64_t> sweepLength{0};
    std::atomic<int64_t> sweepNanos{0};
    std::atomic<uint64_t> stop{unknown};
    std::atomic<uint64_t> sweepEnd{unknown};
    std::atomic<uint64_t> empty{unknown};
    std::atomic<uint64_t> cut{unknown};
};

// The device's reset and purge that a recording may ask for at its start, so
// that the running protocol begins again with the recording's first row.
//
// They drop every row the device library and the USB driver hold, so they
// are made by the producer, between two of its passes, never by the window
// (the purge waits for the library's receive lock): at once when no
// recording still stores, else once every earlier recording's end row is in
// the ring (RecordingEnd: the Stop row when gap-free, the end of the last
// sweep in sweeps), so that a recording still storing loses none of its rows
// and its last sweep holds none made after the reset. A recording stopped
// before its reset came never began: its request is withdrawn (no reset is
// made for it) and no later reset waits for it. The new recording starts at
// the first row after them: rows that arrive before are nobody's.
//
// The click (the protocol dock, through the session) wants the reset; the
// writer that starts the recording takes the want as a request and, in its
// thread, skips the rows before the answer's row. Every reset made ends the
// recordings that stored before it there (RecordingEnd::cutAt): one whose
// end lies past it (the wait gave up, or its writer learns later that its
// last sweep ends further on) tells what it lacks.
//
// Thread-safe: one producer serves, any thread asks.
class RecordStartResets {
public:
    using Clock = std::chrono::steady_clock;
    // How long the reset waits for the rows of a recording still storing,
    // beyond the length of its last sweep; then it is made anyway (such a
    // recording gives up its Stop row after about as long).
    static constexpr std::chrono::milliseconds longestWait{10000};

    // A recording starts storing: the resets asked for from now on wait for
    // its end.
    std::shared_ptr<RecordingEnd> enter();

    // Producer: a run begins (requests will be served) or has ended (every
    // request waiting is answered without a reset, at `row`: the rows
    // written).
    void open();
    void close(uint64_t row);
    // Producer: called (without the lock) when a request is taken, so that
    // an idle producer serves it at once; empty: none.
    void setWaker(std::function<void()> waker);

    // The window: the next recording to start asks for the reset (every
    // recording still storing was stopped first).
    void want();
    // Forgets a want no recording took (nothing started).
    void dropWant();
    // The recording's start: when the reset is wanted (and a producer
    // serves), asks for it and returns the request's number; 0 when the
    // recording starts at once. `waits` (when given): whether the reset
    // waits for a recording still storing; `waitsForSweep`: for the last
    // sweep of one in sweeps.
    uint64_t take(bool *waits = nullptr, bool *waitsForSweep = nullptr);
    // The recording of `request` was stopped: when its reset has not come,
    // none is made for it, `end` never began, and true is returned.
    bool withdraw(uint64_t request, RecordingEnd &end);

    // Producer: whether a request waits to be served, and when it was asked
    // (real time).
    bool pending(Clock::time_point &askedAt) const;
    // Producer: whether the end row of every recording that stored when the
    // pending request was taken, and began, is among the `written` rows of
    // the ring (RecordingEnd::endIn, the Stop's row asked of `marks`).
    // `bound`: how long the reset may wait for them (longestWait beyond the
    // longest last sweep).
    bool earlierEndsIn(uint64_t written, const DeviceRowMarks &marks, Clock::duration &bound) const;
    // Producer: the reset and purge are made (now, in the device's time: the
    // device library's clock); the rows from stream position `row` on came
    // after them. Answers every request taken so far, and ends every earlier
    // recording still storing at `row`.
    void served(uint64_t row);

    // Where the recording of request `request` starts: false while its reset
    // is still to come. `reset` (when given): whether a reset was made
    // there (not when the producer ended first); `at` (when given): when,
    // in the device's time; `waited` (when given): whether a recording
    // still stored when the request was taken (its reset waited for it).
    bool startRow(uint64_t request, uint64_t &row, bool *reset = nullptr, vx4::Clock::TimePoint *at = nullptr,
                  bool *waited = nullptr) const;

private:
    mutable std::mutex mutex;
    std::function<void()> wake;
    bool serving = false;
    bool wanted = false;
    // The newest request and the newest answered.
    uint64_t requested = 0;
    uint64_t answered = 0;
    // The newest request withdrawn (its recording stopped first).
    uint64_t withdrawn = 0;
    Clock::time_point waitSince{};
    // The recordings that store, each with the newest request taken before
    // it entered: those entered before a request are the ones it waits for.
    struct Storing_t {
        uint64_t since = 0;
        std::shared_ptr<RecordingEnd> end;
    };
    std::vector<Storing_t> storing;
    // Whether the newest request found a stopped recording still storing.
    bool requestWaits = false;
    // The newest answers, each for the requests up to `request`: made
    // with a reset, or without (the producer ended). A request whose answer
    // is no longer kept (many resets later) is given the oldest row kept.
    struct Answer_t {
        uint64_t request = 0;
        uint64_t row = 0;
        bool reset = false;
        vx4::Clock::TimePoint at{};
        bool waited = false;
    };
    void answer(uint64_t row, bool reset);
    static constexpr std::size_t kept = 16;
    std::array<Answer_t, kept> answers{};
    std::size_t answersNoted = 0;
};

#endif
