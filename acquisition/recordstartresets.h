#ifndef VX4_ACQUISITION_RECORDSTARTRESETS_H
#define VX4_ACQUISITION_RECORDSTARTRESETS_H

#include "platform/clock/clock.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class DeviceRowMarks;

// Where one recording that still stores ends: the stream position before
// which its files end (its Stop row when gap-free, the end of its last sweep
// in sweeps, earlier where it was cut). Its account keeps it; the reset a
// later recording asks for waits until it is in the ring, so that it never
// drops a row the recording still needs.
//
// Thread-safe: the window tells the Stop, the recording's thread the end,
// the producer reads both. It outlives the ring: a recording a Disconnect
// detached keeps writing to it.
class RecordingEnd {
public:
    static constexpr uint64_t unknown = UINT64_MAX;
    // The window, at the user's Stop: the device's row at the click is the
    // answer to `question` of the ring's DeviceRowMarks; in sweeps the files
    // go on at most `sweepRows` rows past it (a sweep's length, `sweepTime`
    // of the device's time).
    void stopped(uint64_t question, uint64_t sweepRows, std::chrono::nanoseconds sweepTime);
    // The recording's account: its files end before stream position `row`.
    void endAt(uint64_t row) { end.store(row, std::memory_order_release); }
    // The recording's thread: it stores nothing more.
    void done() { storing.store(false, std::memory_order_release); }

    bool isStoring() const { return storing.load(std::memory_order_acquire); }
    bool isStopped() const { return stoppedAt.load(std::memory_order_acquire); }
    uint64_t stopQuestion() const { return question.load(std::memory_order_relaxed); }
    uint64_t endRow() const { return end.load(std::memory_order_acquire); }
    uint64_t sweepRows() const { return sweepLength.load(std::memory_order_relaxed); }
    std::chrono::nanoseconds sweepTime() const {
        return std::chrono::nanoseconds(sweepNanos.load(std::memory_order_relaxed));
    }

private:
    std::atomic<bool> storing{true};
    std::atomic<bool> stoppedAt{false};
    std::atomic<uint64_t> question{0};
    std::atomic<uint64_t> sweepLength{0};
    std::atomic<int64_t> sweepNanos{0};
    std::atomic<uint64_t> end{unknown};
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
// and its last sweep holds none made after the reset. The new recording
// starts at the first row after them: rows that arrive before are nobody's.
//
// The click (the protocol dock, through the session) wants the reset; the
// writer that starts the recording takes the want as a request and, in its
// thread, skips the rows before the answer's row. Every reset made is kept
// by its stream position: a recording whose Stop row lies past one (the
// wait gave up) ends there and tells what it lacks.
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
    // recording starts at once.
    uint64_t take();

    // Producer: whether a request waits to be served, and when it was asked
    // (real time).
    bool pending(Clock::time_point &askedAt) const;
    // Producer: whether the end row of every recording that stored when the
    // pending request was taken is among the `written` rows of the ring. A
    // stopped recording whose thread has not told its end yet ends at most
    // a sweep past its Stop row (asked of `marks`). `bound`: how long the
    // reset may wait for them (longestWait beyond the longest last sweep).
    bool earlierEndsIn(uint64_t written, const DeviceRowMarks &marks, Clock::duration &bound) const;
    // Producer: the reset and purge are made (now, in the device's time: the
    // device library's clock); the rows from stream position `row` on came
    // after them. Answers every request taken so far.
    void served(uint64_t row);

    // Where the recording of request `request` starts: false while its reset
    // is still to come. `reset` (when given): whether a reset was made
    // there (not when the producer ended first); `at` (when given): when,
    // in the device's time; `waited` (when given): whether a recording
    // still stored when the request was taken (its reset waited for it).
    bool startRow(uint64_t request, uint64_t &row, bool *reset = nullptr, vx4::Clock::TimePoint *at = nullptr,
                  bool *waited = nullptr) const;
    // The stream position of the first reset made after position `from`
    // (UINT64_MAX: none).
    uint64_t resetAfter(uint64_t from) const;

private:
    mutable std::mutex mutex;
    std::function<void()> wake;
    bool serving = false;
    bool wanted = false;
    // The newest request and the newest answered.
    uint64_t requested = 0;
    uint64_t answered = 0;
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
