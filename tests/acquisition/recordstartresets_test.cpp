// The device's reset that a recording asks for at its start: who asks, when
// the answer comes, which recordings it waits for, and which recordings a
// reset cuts.
#include "acquisition/devicerowmarks.h"
#include "acquisition/recordstartresets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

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
    resets.want();
    const uint64_t first = resets.take();
    resets.served(100);
    resets.want();
    const uint64_t second = resets.take();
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

    EXPECT_EQ(resets.resetAfter(0), 100u);
    EXPECT_EQ(resets.resetAfter(100), 250u) << "a recording's own reset does not cut it";
    EXPECT_EQ(resets.resetAfter(250), UINT64_MAX);

    resets.want();
    const uint64_t third = resets.take();
    resets.close(400);
    ASSERT_TRUE(resets.startRow(third, row, &reset));
    EXPECT_EQ(row, 400u);
    EXPECT_FALSE(reset) << "answered without a reset";
    EXPECT_EQ(resets.resetAfter(250), UINT64_MAX) << "no reset was made at the end";
    resets.want();
    EXPECT_EQ(resets.take(), 0u);
}

// A reset waits for the end row of every stopped recording that stored when
// it was asked for: the Stop's row gap-free, the end of its last sweep in
// sweeps (told by its account, else a whole sweep past the Stop's row); the
// new recording's own end, and a recording no stop ended, are not waited for.
// The wait's bound grows with the last sweep's length.
TEST(RecordStartResets, AResetWaitsForTheEndOfEveryEarlierRecordingsLastSweep) {
    const struct {
        const char *name;
        uint64_t sweepRows;
        uint64_t told; // the end its account told (unknown: none yet)
        uint64_t notYet, arrived;
    } cases[] = {
        {"gap-free, its end not told yet", 0, RecordingEnd::unknown, 4999, 5000},
        {"gap-free, its end told", 0, 5000, 4999, 5000},
        {"sweeps, their end not told yet: a whole sweep past the Stop", 2000, RecordingEnd::unknown, 6999, 7000},
        {"sweeps, the last sweep's end told", 2000, 6200, 6199, 6200},
        {"sweeps, cut short by an earlier reset", 2000, 4000, 3999, 4000},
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
        earlier->stopped(question, c.sweepRows, std::chrono::seconds(c.sweepRows / 1000));
        resets.want();
        ASSERT_NE(resets.take(), 0u);
        const std::shared_ptr<RecordingEnd> own = resets.enter();
        own->stopped(marks.ask(click), 1000000, 1000s);
        RecordStartResets::Clock::duration bound{};
        EXPECT_FALSE(resets.earlierEndsIn(1000000, marks, bound)) << "the device's row at the Stop is not known yet";
        marks.note(5000, click + 1ms);
        if (c.told != RecordingEnd::unknown) {
            earlier->endAt(c.told);
        }
        EXPECT_FALSE(resets.earlierEndsIn(c.notYet, marks, bound));
        EXPECT_TRUE(resets.earlierEndsIn(c.arrived, marks, bound));
        EXPECT_EQ(bound, RecordStartResets::longestWait + std::chrono::seconds(c.sweepRows / 1000));
        earlier->done();
        EXPECT_TRUE(resets.earlierEndsIn(0, marks, bound)) << "it stores nothing more";
        (void)unstopped;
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
    storing->stopped(1, 0, 0ns);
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
