#ifndef VX4_ACQUISITION_RECORDSTARTRESETS_H
#define VX4_ACQUISITION_RECORDSTARTRESETS_H

#include "platform/clock/clock.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

// The device's reset and purge that a recording may ask for at its start, so
// that the running protocol begins again with the recording's first row.
//
// They drop every row the device library and the USB driver hold, so they
// are made by the producer, between two of its passes, never by the window
// (the purge waits for the library's receive lock): at once when no
// recording still stores, else once every row the device had made by the
// Record click is in the ring, so that a recording still storing up to its
// Stop row (the same click's) loses none of them. The new recording starts
// at the first row after them: rows that arrive before are nobody's.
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
    // How long the reset waits for the rows of a recording still storing;
    // then it is made anyway (such a recording gives up its Stop row after
    // about as long).
    static constexpr std::chrono::milliseconds longestWait{10000};

    // Producer: a run begins (requests will be served) or has ended (every
    // request waiting is answered without a reset, at `row`: the rows
    // written).
    void open();
    void close(uint64_t row);
    // Producer: called (without the lock) when a request is taken, so that
    // an idle producer serves it at once; empty: none.
    void setWaker(std::function<void()> waker);

    // The window: the next recording to start asks for the reset, once the
    // device's row of `question` (a question of the ring's DeviceRowMarks,
    // asked after every recording was stopped) is in the ring; 0 when no
    // recording still stores.
    void want(uint64_t question);
    // Forgets a want no recording took (nothing started).
    void dropWant();
    // The recording's start: when the reset is wanted (and a producer
    // serves), asks for it and returns the request's number; 0 when the
    // recording starts at once.
    uint64_t take();

    // Producer: the request to serve, if any: the device-row question it
    // waits for (0: none) and when it was asked (real time).
    bool pending(uint64_t &question, Clock::time_point &askedAt) const;
    // Producer: the reset and purge are made (now, in the device's time: the
    // device library's clock); the rows from stream position `row` on came
    // after them. Answers every request taken so far.
    void served(uint64_t row);

    // Where the recording of request `request` starts: false while its reset
    // is still to come. `reset` (when given): whether a reset was made
    // there (not when the producer ended first); `at` (when given): when,
    // in the device's time.
    bool startRow(uint64_t request, uint64_t &row, bool *reset = nullptr, vx4::Clock::TimePoint *at = nullptr) const;
    // The stream position of the first reset made after position `from`
    // (UINT64_MAX: none).
    uint64_t resetAfter(uint64_t from) const;

private:
    mutable std::mutex mutex;
    std::function<void()> wake;
    bool serving = false;
    bool wanted = false;
    uint64_t wantedQuestion = 0;
    // The newest request and the newest answered.
    uint64_t requested = 0;
    uint64_t answered = 0;
    uint64_t waitQuestion = 0;
    Clock::time_point waitSince{};
    // The newest answers, each for the requests up to `request`: made
    // with a reset, or without (the producer ended). A request whose answer
    // is no longer kept (many resets later) is given the oldest row kept.
    struct Answer_t {
        uint64_t request = 0;
        uint64_t row = 0;
        bool reset = false;
        vx4::Clock::TimePoint at{};
    };
    void answer(uint64_t row, bool reset);
    static constexpr std::size_t kept = 16;
    std::array<Answer_t, kept> answers{};
    std::size_t answersNoted = 0;
};

#endif
