#ifndef VX4_ACQUISITION_DEVICEROWMARKS_H
#define VX4_ACQUISITION_DEVICEROWMARKS_H

#include "platform/clock/clock.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>

// Where the device's stream stands, for the recordings that end at a Stop:
// the producer notes a mark on every pass, and a question for the device's
// row at a moment is answered by the first mark measured at or after it, so
// a recording that ends there lacks none of the rows made by then (a
// producer slow to look makes it longer, never shorter). Marks and moments
// are the device's time (the library's clock, which a test may move by
// hand). Thread-safe: one producer notes, any thread asks.
class DeviceRowMarks {
public:
    using Clock = std::chrono::steady_clock;
    static Clock::time_point deviceNow() { return vx4::activeClock().now(); }

    // Producer, on every pass: the stream position the rows reach once every
    // row held at `at` (by the library, the USB driver and the receive path)
    // is stored; `lost`: the connection is lost, the device sends nothing.
    void note(uint64_t row, Clock::time_point at, bool lost = false);
    // Producer, when it starts: it will note marks, so a question asked
    // before its first one waits for it.
    void expect();
    // Forgets the marks (their producer has gone): questions asked from now
    // on are unmeasured until a new producer expects or notes one.
    void clear();

    // Asks for the device's row at `moment`; returns the question's number.
    uint64_t ask(Clock::time_point moment);

    enum Answer_t {
        // A mark came at or after the moment: `row` is the first such mark's.
        Measured,
        // No mark since the moment yet: `row` is the last mark before it (0
        // when a producer that measures has noted none yet).
        Pending,
        // No mark at all (no producer measures): `row` is 0.
        Unmeasured
    };
    Answer_t answer(uint64_t question, uint64_t &row) const;
    // How the marks reached a row: when the first mark of it was measured,
    // and the mark before that (a lower row; `known` false when there was
    // none). A stream on time at `before` had made about rate x elapsed rows
    // more since.
    struct Reached_t {
        Clock::time_point since{};
        uint64_t beforeRow = 0;
        Clock::time_point beforeAt{};
        bool known = false;
    };
    // As answer; a Measured answer also tells how the marks reached its row.
    Answer_t answer(uint64_t question, uint64_t &row, Reached_t &reached) const;

    // The latest mark's row, and how many marks have been noted so far (a
    // test waits for a mark measured after the device sent its last row).
    uint64_t latestRow(uint64_t &noted) const;
    // The latest mark's row, when it was measured and (`lost`) whether the
    // connection was lost then; false when none was noted.
    bool latestMark(uint64_t &row, Clock::time_point &at, bool *lost = nullptr) const;

private:
    struct Mark_t {
        uint64_t row = 0;
        Clock::time_point at{};
        bool known = false;
        Reached_t reached;
    };
    struct Question_t {
        uint64_t number = 0;
        Clock::time_point moment{};
        Mark_t before;
        bool awaited = false; // a producer measured, or was about to
        bool measured = false;
        uint64_t row = 0;
        Reached_t reached;
    };
    mutable std::mutex mutex;
    Mark_t latest;
    bool latestLost = false;
    bool expected = false;
    // The newest questions; an older one whose place was taken is answered
    // with the latest mark.
    static constexpr std::size_t questionsKept = 8;
    std::array<Question_t, questionsKept> questions{};
    uint64_t asked = 0;
    uint64_t notes = 0;
};

#endif
