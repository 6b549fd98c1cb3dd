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
// which its files end, derived here alone (endOf). The writer stores up to
// it, the account tells what the files lack of it, and a later recording's
// reset waits until it is in the ring. Thread-safe: the window tells the
// Stop, the recording's thread (its account) the rows, the producer the
// resets and reads the end. It outlives the ring: a recording a Disconnect
// detached keeps writing to it.
class RecordingEnd {
public:
    static constexpr uint64_t unknown = UINT64_MAX;
    // The window, at the Stop: the device's row is the marks' answer to
    // `question`; in sweeps the files go on at most a sweep past it.
    void stopped(uint64_t question, uint64_t rowsAtStop, uint64_t sweepRows, std::chrono::nanoseconds sweepTime);
    // The window, at the Stop: the recording's reset had not come.
    void withdraw() { stage.reach(RecordingStage::Step_t::Withdrawn); }
    // The recording's account: the Stop's row, the last sweep's end.
    void stopAt(uint64_t row) { stop.store(row, std::memory_order_release); }
    void sweepEndAt(uint64_t row) { sweepEnd.store(row, std::memory_order_release); }
    // The recording's account: it holds no row and ends at `row` (the one
    // place its stage reaches NeverBegan).
    void emptyAt(uint64_t row) {
        empty.store(row, std::memory_order_release);
        stage.reach(RecordingStage::Step_t::NeverBegan);
    }
    // A later recording's reset was made at `row`: the rows from there on
    // are not this one's.
    void cutAt(uint64_t row);
    // The recording's thread: it stores nothing more.
    void done() { stage.reach(RecordingStage::Step_t::StoredAll); }

    bool isStoring() const { return !stage.has(RecordingStage::Step_t::StoredAll); }
    bool isStopped() const { return stage.has(RecordingStage::Step_t::Stopped); }
    bool isWithdrawn() const { return stage.has(RecordingStage::Step_t::Withdrawn); }
    // A later recording's reset waits for it.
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
    // The end with the Stop's row from the marks where the account has not
    // told it; false while the marks have not answered.
    bool endIn(const DeviceRowMarks &marks, uint64_t &row) const;
    // The Stop's row from the marks' answer, never below the rows the ring
    // held at the click (the device had made them by then).
    uint64_t stopRowOf(DeviceRowMarks::Answer_t answer, uint64_t row) const;
    // The one rule: the end of the sweep in progress at the Stop's row, never
    // before that row (`sweepEnd` unknown: `sweepRows` past it); no later
    // than `emptyAt` (unknown: it holds rows) or a later reset's `cut`.
    static uint64_t endOf(uint64_t stopRow, uint64_t sweepEnd, uint64_t sweepRows, uint64_t emptyAt, uint64_t cut);

    // Where the recording stands: the window, its thread and the producer
    // each mark the steps they see.
    RecordingStage stage;

private:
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
// They drop every row the library and the USB driver hold, so the producer
// makes them between two of its passes, never the window (the purge waits
// for the library's receive lock): at once when no recording still stores,
// else once every earlier recording's end row is in the ring, so that none
// loses its rows and no last sweep holds rows made after the reset.
//
// Thread-safe: one producer serves, any thread asks.
class RecordStartResets {
public:
    using Clock = std::chrono::steady_clock;
    // How long the reset waits for a recording still storing, beyond its
    // last sweep, before it is made anyway (such a recording gives up its
    // Stop row after about as long).
    static constexpr std::chrono::milliseconds longestWait{10000};

    // A recording starts storing: the resets asked for from now on wait for
    // its end.
    std::shared_ptr<RecordingEnd> enter();

    // Producer: a run begins, or has ended (every waiting request is
    // answered without a reset at `row`, the rows written).
    void open();
    void close(uint64_t row);
    // Producer: called (without the lock) when a request is taken, so that
    // an idle producer serves it at once.
    void setWaker(std::function<void()> waker);

    // The window: the next recording to start asks for the reset; dropWant
    // forgets a want no recording took.
    void want();
    void dropWant();
    // The recording's start: asks for a wanted reset (a producer serving)
    // and returns the request's number, 0 to start at once; `waits`: it
    // waits for a recording still storing, `waitsForSweep`: for its last sweep.
    uint64_t take(bool *waits = nullptr, bool *waitsForSweep = nullptr);
    // The recording of `request` was stopped: true when its reset had not
    // come (none is made; `end` never began).
    bool withdraw(uint64_t request, RecordingEnd &end);

    // Producer: whether a request waits, asked at `askedAt` (real time).
    bool pending(Clock::time_point &askedAt) const;
    // Producer: whether the end row of every recording that stored when the
    // pending request was taken, and began, is among the `written` rows;
    // `bound`: how long the reset may wait for them.
    bool earlierEndsIn(uint64_t written, const DeviceRowMarks &marks, Clock::duration &bound) const;
    // Producer: the reset and purge were made now (device's time); the rows
    // from `row` on came after them. Answers every request taken so far.
    void served(uint64_t row);

    // Where the recording of `request` starts; false while its reset is to
    // come. `reset`: one was made (not when the producer ended first); `at`:
    // when, device's time; `waited`: it waited for a recording still storing.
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
    // it entered (a request waits for those entered before it).
    struct Storing_t {
        uint64_t since = 0;
        std::shared_ptr<RecordingEnd> end;
    };
    std::vector<Storing_t> storing;
    // Whether the newest request found a stopped recording still storing.
    bool requestWaits = false;
    // The newest answers, each for the requests up to `request`; one no
    // longer kept (many resets later) is given the oldest row kept.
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
