// The device's reset that a recording asks for at its start: who asks, when
// the answer comes, and which recordings a reset cuts.
#include "acquisition/recordstartresets.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Only a recording started while the reset is wanted and a producer serves
// asks for one; the want is taken once.
TEST(RecordStartResets, ARequestNeedsAWantAndAServingProducer) {
    RecordStartResets resets;
    resets.want(0);
    EXPECT_EQ(resets.take(), 0u) << "no producer serves";
    resets.open();
    EXPECT_EQ(resets.take(), 0u) << "the want went with the last start";
    resets.want(7);
    resets.dropWant();
    EXPECT_EQ(resets.take(), 0u) << "dropped";
    resets.want(7);
    const uint64_t request = resets.take();
    ASSERT_NE(request, 0u);
    EXPECT_EQ(resets.take(), 0u);
    uint64_t question = 0;
    RecordStartResets::Clock::time_point askedAt;
    ASSERT_TRUE(resets.pending(question, askedAt));
    EXPECT_EQ(question, 7u);
    uint64_t row = 0;
    EXPECT_FALSE(resets.startRow(request, row));
}

// Each request starts at the row of the reset that served it; a later reset
// never moves an earlier recording's start. A reset cuts only recordings that
// began before it; the producer's end answers without one.
TEST(RecordStartResets, RecordingsStartAtTheirResetAndAreCutOnlyByLaterOnes) {
    RecordStartResets resets;
    resets.open();
    resets.want(0);
    const uint64_t first = resets.take();
    resets.served(100);
    resets.want(3);
    const uint64_t second = resets.take();
    resets.served(250);
    uint64_t row = 0;
    bool reset = false;
    ASSERT_TRUE(resets.startRow(first, row, &reset));
    EXPECT_EQ(row, 100u);
    EXPECT_TRUE(reset);
    ASSERT_TRUE(resets.startRow(second, row));
    EXPECT_EQ(row, 250u);
    uint64_t question = 0;
    RecordStartResets::Clock::time_point askedAt;
    EXPECT_FALSE(resets.pending(question, askedAt));

    EXPECT_EQ(resets.resetAfter(0), 100u);
    EXPECT_EQ(resets.resetAfter(100), 250u) << "a recording's own reset does not cut it";
    EXPECT_EQ(resets.resetAfter(250), UINT64_MAX);

    resets.want(5);
    const uint64_t third = resets.take();
    resets.close(400);
    ASSERT_TRUE(resets.startRow(third, row, &reset));
    EXPECT_EQ(row, 400u);
    EXPECT_FALSE(reset) << "answered without a reset";
    EXPECT_EQ(resets.resetAfter(250), UINT64_MAX) << "no reset was made at the end";
    resets.want(0);
    EXPECT_EQ(resets.take(), 0u);
}

} // namespace
