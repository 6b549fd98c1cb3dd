// Where the device stood at a moment (a Stop), from the marks the producer
// notes on its passes: the rows the ring has plus the rows still held on the
// way, each mark with the time it was measured.
#include "acquisition/devicerowmarks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = DeviceRowMarks::Clock;

struct Mark_t {
    uint64_t row;
    std::chrono::milliseconds at; // from the test's origin
};

TEST(DeviceRowMarks, TheRowAtAMomentIsTheFirstMarkAfterIt) {
    const struct {
        const char *name;
        std::vector<Mark_t> before; // noted before the question
        std::chrono::milliseconds moment;
        std::vector<Mark_t> after; // noted after it
        DeviceRowMarks::Answer_t answer;
        uint64_t row;
    } cases[] = {
        {"rows arrive evenly: every row counted by the next look",
         {{1000, 0ms}},
         50ms,
         {{3000, 200ms}},
         DeviceRowMarks::Measured,
         3000},
        // The device made the rows before the moment; they reached the host
        // in one run just after it. A row in proportion to time lies below
        // rows the device had made.
        {"rows made before the moment arrive in a run after it",
         {{1000, 0ms}},
         100ms,
         {{5000, 110ms}},
         DeviceRowMarks::Measured,
         5000},
        // A producer held back for two seconds takes its next look long after
        // the Stop: the recording holds more rows, never fewer.
        {"the next look comes late", {{1000, 0ms}}, 500ms, {{201000, 2000ms}}, DeviceRowMarks::Measured, 201000},
        {"nothing arrives (a lost connection): the row stands",
         {{7000, 0ms}},
         400ms,
         {{7000, 900ms}},
         DeviceRowMarks::Measured,
         7000},
        {"only the look after the moment", {}, 50ms, {{3000, 200ms}}, DeviceRowMarks::Measured, 3000},
        {"a mark measured at the moment", {{1000, 0ms}}, 200ms, {{3000, 200ms}}, DeviceRowMarks::Measured, 3000},
        {"a mark measured before the moment, noted after it, does not answer",
         {{1000, 0ms}},
         100ms,
         {{2000, 90ms}, {2200, 110ms}},
         DeviceRowMarks::Measured,
         2200},
        {"only the first look after the moment answers",
         {{1000, 0ms}},
         100ms,
         {{2000, 200ms}, {9000, 300ms}},
         DeviceRowMarks::Measured,
         2000},
        // The ring never reaches rows a purge dropped.
        {"rows dropped by a purge: the look after it",
         {{5000, 0ms}},
         50ms,
         {{1000, 100ms}},
         DeviceRowMarks::Measured,
         1000},
        {"no look since the moment yet: the last before", {{1000, 0ms}}, 50ms, {}, DeviceRowMarks::Pending, 1000},
        {"no producer notes marks", {}, 50ms, {}, DeviceRowMarks::Unmeasured, 0},
    };
    const Clock::time_point origin = Clock::now();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRowMarks marks;
        for (const Mark_t &mark : c.before) {
            marks.note(mark.row, origin + mark.at);
        }
        const uint64_t question = marks.ask(origin + c.moment);
        for (const Mark_t &mark : c.after) {
            marks.note(mark.row, origin + mark.at);
        }
        uint64_t row = 12345;
        EXPECT_EQ(marks.answer(question, row), c.answer);
        EXPECT_EQ(row, c.row);
    }
}

// Each writer asks for its own moment; marks of a producer that has gone
// (cleared) answer no later question.
TEST(DeviceRowMarks, QuestionsAreAnsweredEachForItsMoment) {
    const Clock::time_point origin = Clock::now();
    DeviceRowMarks marks;
    marks.note(1000, origin);
    const uint64_t first = marks.ask(origin + 100ms);
    marks.note(2000, origin + 200ms);
    const uint64_t second = marks.ask(origin + 300ms);
    marks.note(2000, origin + 400ms);
    uint64_t row = 0;
    EXPECT_EQ(marks.answer(first, row), DeviceRowMarks::Measured);
    EXPECT_EQ(row, 2000u);
    EXPECT_EQ(marks.answer(second, row), DeviceRowMarks::Measured);
    EXPECT_EQ(row, 2000u);

    marks.clear();
    const uint64_t third = marks.ask(origin + 500ms);
    EXPECT_EQ(marks.answer(third, row), DeviceRowMarks::Unmeasured);
    EXPECT_EQ(marks.answer(first, row), DeviceRowMarks::Measured) << "answered before the clear";
    EXPECT_EQ(row, 2000u);

    // A new producer has started and not marked yet: its first mark after
    // the moment is awaited.
    marks.expect();
    const uint64_t fourth = marks.ask(origin + 600ms);
    EXPECT_EQ(marks.answer(fourth, row), DeviceRowMarks::Pending);
    EXPECT_EQ(row, 0u);
    marks.note(500, origin + 700ms);
    EXPECT_EQ(marks.answer(fourth, row), DeviceRowMarks::Measured);
    EXPECT_EQ(row, 500u);
}

} // namespace
