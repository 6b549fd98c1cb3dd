// The device's reset that a recording asks for at its start: who asks, when
// the answer comes, which recordings it waits for, which recordings a reset
// cuts, and a recording stopped before its reset came.
#include "acquisition/devicerowmarks.h"
#include "acquisition/recordstartresets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>

namespace {

using namespace std::chrono_literals;

// Only a recording started while the reset is wanted and a producer serves
// asks for one; the want is taken once.
TEST(RecordStartResets, ARequestNeedsAWantAndAServingProducer) {
    RecordStartResets resets;
    resets.want();
    EXPECT_EQ(resets.take(), 0u) << "no producer serves";
    resets.open();
    EXPECT_EQ(resets.take(), 0u) << "the want went with the last start";
    resets.want();
    resets.dropWant();
    EXPECT_EQ(resets.take(), 0u) << "dropped";
    resets.want();
    const uint64_t request = resets.take();
    ASSERT_NE(request, 0u);
    EXPECT_EQ(resets.take(), 0u);
    RecordStartResets::Clock::time_point askedAt;
    ASSERT_TRUE(resets.pending(askedAt));
    uint64_t row = 0;
    EXPECT_FALSE(resets.startRow(request, row));
}

// Each request starts at the row of the reset that served it; a later reset
// never moves an earlier recording's start. A reset cuts only recordings that
// began before it; the producer's end answers without one.
TEST(RecordStartResets, RecordingsStartAtTheirResetAndAreCutOnlyByLaterOnes) {
    RecordStartResets resets;
    resets.open();
    const std::shared_ptr<RecordingEnd> before = resets.enter();
    resets.want();
    const uint64_t first = resets.take();
    const std::shared_ptr<RecordingEnd> firstEnd = resets.enter();
    resets.served(100);
    resets.want();
    const uint64_t second = resets.take();
    const std::shared_ptr<RecordingEnd> secondEnd = resets.enter();
    resets.served(250);
    uint64_t row = 0;
    bool reset = false;
    ASSERT_TRUE(resets.startRow(first, row, &reset));
    EXPECT_EQ(row, 100u);
    EXPECT_TRUE(reset);
    ASSERT_TRUE(resets.startRow(second, row));
    EXPECT_EQ(row, 250u);
    RecordStartResets::Clock::time_point askedAt;
    EXPECT_FALSE(resets.pending(askedAt));

    EXPECT_EQ(before->cutRow(), 100u);
    EXPECT_EQ(firstEnd->cutRow(), 250u) << "a recording's own reset does not cut it";
    EXPECT_EQ(secondEnd->cutRow(), RecordingEnd::unknown);

    resets.want();
    const uint64_t third = resets.take();
    resets.close(400);
    ASSERT_TRUE(resets.startRow(third, row, &reset));
    EXPECT_EQ(row, 400u);
    EXPECT_FALSE(reset) << "answered without a reset";
    EXPECT_EQ(secondEnd->cutRow(), RecordingEnd::unknown) << "no reset was made at the end";
    resets.want();
    EXPECT_EQ(resets.take(), 0u);
}

// A reset waits for the end row of every stopped recording that stored when
// it was asked for: the Stop's row gap-free, the end of its last sweep in
// sweeps (told by its account, else a whole sweep past the Stop's row), where
// an earlier reset cut it at the latest; the new recording's own end, and a
// recording no stop ended, are not waited for. The wait's bound grows with
// the last sweep's length.
TEST(RecordStartResets, AResetWaitsForTheEndOfEveryEarlierRecordingsLastSweep) {
    constexpr uint64_t none = RecordingEnd::unknown;
    const struct {
        const char *name;
        uint64_t sweepRows;
        bool stopTold;     // its account told the Stop's row (5000)
        uint64_t sweepEnd; // and the last sweep's end
        uint64_t cut;      // an earlier reset
        uint64_t notYet, arrived;
        uint64_t held = 4900; // the rows the ring held at the Stop click
    } cases[] = {
        {"gap-free, its end not told yet", 0, false, none, none, 4999, 5000},
        {"gap-free, its end told", 0, true, 5000, none, 4999, 5000},
        {"sweeps, their end not told yet: a whole sweep past the Stop", 2000, false, none, none, 6999, 7000},
        {"sweeps, the Stop told before the last sweep's end", 2000, true, none, none, 6999, 7000},
        {"sweeps, the last sweep's end told", 2000, true, 6200, none, 6199, 6200},
        {"sweeps, cut short by an earlier reset", 2000, false, none, 4000, 3999, 4000},
        {"sweeps, the last sweep's end told past an earlier reset", 2000, true, 6200, 6000, 5999, 6000},
        {"gap-free, more rows held at the Stop than the marks answer", 0, false, none, none, 5099, 5100, 5100},
        {"sweeps, more rows held at the Stop than the marks answer", 2000, false, none, none, 7099, 7100, 5100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRowMarks marks;
        marks.expect();
        RecordStartResets resets;
        resets.open();
        const std::shared_ptr<RecordingEnd> earlier = resets.enter();
        const std::shared_ptr<RecordingEnd> unstopped = resets.enter();
        const DeviceRowMarks::Clock::time_point click = DeviceRowMarks::Clock::now();
        const uint64_t question = marks.ask(click);
        earlier->stopped(question, c.held, c.sweepRows, std::chrono::seconds(c.sweepRows / 1000));
        resets.want();
        ASSERT_NE(resets.take(), 0u);
        const std::shared_ptr<RecordingEnd> own = resets.enter();
        own->stopped(marks.ask(click), 0, 1000000, 1000s);
        RecordStartResets::Clock::duration bound{};
        EXPECT_FALSE(resets.earlierEndsIn(1000000, marks, bound)) << "the device's row at the Stop is not known yet";
        marks.note(5000, click + 1ms);
        if (c.stopTold) {
            earlier->sweepEndAt(c.sweepEnd);
            earlier->stopAt(5000);
        }
        earlier->cutAt(c.cut);
        EXPECT_FALSE(resets.earlierEndsIn(c.notYet, marks, bound));
        EXPECT_TRUE(resets.earlierEndsIn(c.arrived, marks, bound));
        EXPECT_EQ(bound, RecordStartResets::longestWait + std::chrono::seconds(c.sweepRows / 1000));
        earlier->done();
        EXPECT_TRUE(resets.earlierEndsIn(0, marks, bound)) << "it stores nothing more";
        (void)unstopped;
    }
}

// A recording stopped before its reset came never began: its request is
// withdrawn, so no reset is made for it, and the next Record's reset waits
// only for the recordings that began, at their ends. Once made, a reset ends
// every earlier recording there (the one that never began has no rows to
// end), and a request it answered can no longer be withdrawn.
TEST(RecordStartResets, ARecordingStoppedBeforeItsResetCameIsWaitedForByNoOne) {
    DeviceRowMarks marks;
    marks.expect();
    RecordStartResets resets;
    resets.open();
    const DeviceRowMarks::Clock::time_point click = DeviceRowMarks::Clock::now();
    // A recording in sweeps of 2000 rows, stopped at row 5000; its last
    // sweep ends before 6200.
    const std::shared_ptr<RecordingEnd> first = resets.enter();
    first->stopped(marks.ask(click), 5000, 2000, 2s);
    marks.note(5000, click + 1ms);
    first->sweepEndAt(6200);
    first->stopAt(5000);

    bool waits = false, waitsForSweep = false;
    resets.want();
    const uint64_t second = resets.take(&waits, &waitsForSweep);
    ASSERT_NE(second, 0u);
    EXPECT_TRUE(waits);
    EXPECT_TRUE(waitsForSweep) << "the wait is known at the click";
    const std::shared_ptr<RecordingEnd> secondEnd = resets.enter();
    // Stopped 0.3 s later, its reset still waiting for the first one's last
    // sweep: withdrawn.
    EXPECT_TRUE(resets.withdraw(second, *secondEnd));
    EXPECT_TRUE(secondEnd->isWithdrawn());
    secondEnd->stopped(marks.ask(click + 300ms), 5300, 2000, 2s);
    marks.note(5300, click + 301ms);
    RecordStartResets::Clock::time_point askedAt;
    EXPECT_FALSE(resets.pending(askedAt)) << "no reset is made for a recording that never began";

    resets.want();
    const uint64_t third = resets.take(&waits, &waitsForSweep);
    ASSERT_NE(third, 0u);
    EXPECT_TRUE(waitsForSweep);
    const std::shared_ptr<RecordingEnd> thirdEnd = resets.enter();
    ASSERT_TRUE(resets.pending(askedAt));
    RecordStartResets::Clock::duration bound{};
    EXPECT_FALSE(resets.earlierEndsIn(6199, marks, bound));
    EXPECT_TRUE(resets.earlierEndsIn(6200, marks, bound))
        << "the reset waits for the first recording's last sweep alone, not a sweep past the second one's Stop";

    resets.served(6250);
    EXPECT_EQ(first->cutRow(), 6250u);
    EXPECT_EQ(first->endRow(), 6200u) << "a reset past the end changes nothing";
    EXPECT_EQ(secondEnd->cutRow(), RecordingEnd::unknown);
    EXPECT_EQ(thirdEnd->cutRow(), RecordingEnd::unknown) << "a recording's own reset does not end it";
    uint64_t row = 0;
    ASSERT_TRUE(resets.startRow(third, row));
    EXPECT_EQ(row, 6250u);
    EXPECT_FALSE(resets.withdraw(third, *thirdEnd)) << "its reset came";
    EXPECT_FALSE(thirdEnd->isWithdrawn());

    // Only a recording that began is waited for at the next click: not the
    // second, whose thread may still close its files.
    first->done();
    thirdEnd->stopped(marks.ask(click + 2s), 7000, 0, 0ns);
    resets.want();
    ASSERT_NE(resets.take(&waits, &waitsForSweep), 0u);
    EXPECT_TRUE(waits);
    EXPECT_FALSE(waitsForSweep) << "the third recording is gap-free";
    thirdEnd->done();
    resets.want();
    ASSERT_NE(resets.take(&waits, &waitsForSweep), 0u);
    EXPECT_FALSE(waits) << "only the second still stores, and it never began";
    EXPECT_FALSE(waitsForSweep);
    EXPECT_FALSE(resets.withdraw(0, *thirdEnd)) << "a recording that started at once has no reset to withdraw";
}

// The end is derived in one place: a reset at or before it ends it there,
// whatever the last sweep's end told later.
TEST(RecordingEnd, AResetAtOrBeforeTheEndEndsItThere) {
    constexpr uint64_t none = RecordingEnd::unknown;
    const struct {
        const char *name;
        uint64_t sweepEnd, cut, later; // the last sweep's end, the reset, the end told after it
        uint64_t end, uncut;
    } cases[] = {
        {"no reset", 6000, none, none, 6000, 6000},
        {"a reset past the end", 6000, 6100, 6050, 6050, 6050},
        {"a reset inside the last sweep", 6000, 5500, none, 5500, 6000},
        {"a reset at the end, the sweep's end moved on after it", 6000, 6000, 6400, 6000, 6400},
        {"a reset before the Stop's row", 6000, 4000, 6400, 4000, 6400},
        {"a sweep's end told before the Stop's row: the end is the Stop's row", 4800, none, none, 5000, 5000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingEnd end;
        EXPECT_EQ(end.endRow(), none) << "no Stop's row yet";
        end.stopped(1, 5000, 2000, 2s);
        end.sweepEndAt(c.sweepEnd);
        end.stopAt(5000);
        end.cutAt(c.cut);
        if (c.later != none) {
            end.sweepEndAt(c.later);
        }
        end.cutAt(none);
        EXPECT_EQ(end.endRow(), c.end);
        EXPECT_EQ(end.uncutEndRow(), c.uncut);
    }
    RecordingEnd empty;
    empty.stopped(1, 5000, 2000, 2s);
    empty.emptyAt(4000);
    empty.stopAt(5000);
    EXPECT_EQ(empty.endRow(), 4000u) << "a recording that holds no row ends at its start";
}

// The Stop's row from the marks' answer is never below the rows the ring held
// at the click (5000 here): a mark at or after the click counts what the
// device had made by then; while none has come yet (a Disconnect may end the
// wait), the last mark before the click counts rows the device had made by
// then too; with no producer that measures, the ring's rows are all there is.
TEST(RecordingEnd, TheStopsRowIsTheMarksAnswerNeverBelowTheRowsHeldAtTheClick) {
    const struct {
        const char *name;
        DeviceRowMarks::Answer_t answer;
        uint64_t row, stopRow;
    } cases[] = {
        {"measured after the click", DeviceRowMarks::Measured, 7000, 7000},
        {"measured, below the rows held", DeviceRowMarks::Measured, 4000, 5000},
        {"no mark since the click: the last one before it", DeviceRowMarks::Pending, 6000, 6000},
        {"no mark since the click, the last one below the rows held", DeviceRowMarks::Pending, 4500, 5000},
        {"no producer measures", DeviceRowMarks::Unmeasured, 0, 5000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingEnd end;
        end.stopped(1, 5000, 0, 0ns);
        EXPECT_EQ(end.stopRowOf(c.answer, c.row), c.stopRow);
    }
}

// The answer tells whether the reset waited for a recording before it.
TEST(RecordStartResets, TheAnswerTellsWhetherTheResetWaitedForARecording) {
    RecordStartResets resets;
    resets.open();
    resets.want();
    const uint64_t alone = resets.take();
    resets.served(10);
    const std::shared_ptr<RecordingEnd> storing = resets.enter();
    storing->stopped(1, 0, 0, 0ns);
    resets.want();
    const uint64_t after = resets.take();
    resets.served(20);
    uint64_t row = 0;
    bool waited = true;
    ASSERT_TRUE(resets.startRow(alone, row, nullptr, nullptr, &waited));
    EXPECT_FALSE(waited);
    ASSERT_TRUE(resets.startRow(after, row, nullptr, nullptr, &waited));
    EXPECT_TRUE(waited);
}

} // namespace
