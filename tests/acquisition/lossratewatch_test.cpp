// When a recording's losses are heavy enough to tell the user: more than a
// tenth of a minute's rows within a minute of the stream, told once.
#include "acquisition/lossratewatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Loss_t {
    uint64_t position;
    int64_t rows;
};

TEST(LossRateWatch, TellsOnceWhenAMinuteLosesMoreThanATenthOfItsRows) {
    // 1000 rows a second: a minute holds 60000 rows, a tenth of it 6000.
    struct Case_t {
        const char *name;
        std::vector<Loss_t> losses;
        int toldAt; // index of the loss that tells, -1: none
    };
    const Case_t cases[] = {
        {"exactly a tenth", {{10000, 6000}}, -1},
        {"one row more", {{10000, 6001}}, 0},
        {"small losses that add up", {{1000, 2000}, {20000, 2000}, {40000, 2001}}, 2},
        {"the same spread over more than a minute", {{1000, 2000}, {30000, 2000}, {61001, 2001}}, -1},
        {"within the minute from the first", {{1000, 3000}, {61000, 3001}}, 1},
        // Every loss older than a minute goes at once, not one per new loss.
        {"old losses forgotten together", {{1000, 3000}, {2000, 3000}, {100000, 3001}}, -1},
        {"counts nobody knows are no rows", {{1000, -1}, {2000, 0}, {3000, 6000}}, -1},
        {"told only once", {{1000, 7000}, {2000, 7000}, {3000, 7000}}, 0},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        LossRateWatch watch;
        watch.start(1000.0);
        for (int i = 0; i < static_cast<int>(c.losses.size()); ++i) {
            EXPECT_EQ(watch.add(c.losses[i].position, c.losses[i].rows), i == c.toldAt) << "loss " << i;
        }
    }
}

TEST(LossRateWatch, EachRecordingIsWatchedAfresh) {
    LossRateWatch watch;
    watch.start(1000.0);
    EXPECT_TRUE(watch.add(1000, 7000));
    watch.start(1000.0);
    EXPECT_FALSE(watch.add(100000, 5000)) << "the last recording's losses are gone";
    EXPECT_TRUE(watch.add(100001, 1001));
    watch.start(0.0);
    EXPECT_FALSE(watch.add(1000, 1000000)) << "no rate: nothing to compare with";
}

// What is blamed once told: the disk only where the writer's own losses
// (laps, rows a stop left behind) make the tenth by themselves; else what
// lost most of the rows.
TEST(LossRateWatch, BlamesTheDiskOnlyWhereTheWritersOwnLossesMakeTheTenth) {
    struct Blamed_t {
        DataLoss_t::Cause_t cause;
        int64_t rows;
    };
    const struct {
        const char *name;
        std::vector<Blamed_t> losses;
        LossRateWatch::Blame_t blame;
        uint64_t apart = 30000; // rows between one loss and the next
    } cases[] = {
        {"laps", {{DataLoss_t::ReaderLapped, 7000}}, LossRateWatch::Disk},
        {"a stop ahead of the disk", {{DataLoss_t::RecordingCutShort, 7000}}, LossRateWatch::Disk},
        {"a lost connection", {{DataLoss_t::ConnectionLost, 7000}}, LossRateWatch::Connection},
        {"a shortfall", {{DataLoss_t::StreamGap, 7000}}, LossRateWatch::Shortfall},
        {"laps below the tenth, a lost connection makes it",
         {{DataLoss_t::ReaderLapped, 5000}, {DataLoss_t::ConnectionLost, 2000}},
         LossRateWatch::Connection},
        {"laps over the tenth beside a lost connection",
         {{DataLoss_t::ConnectionLost, 5000}, {DataLoss_t::ReaderLapped, 6001}},
         LossRateWatch::Disk},
        {"mostly a shortfall",
         {{DataLoss_t::ConnectionLost, 2000}, {DataLoss_t::StreamGap, 4500}},
         LossRateWatch::Shortfall},
        {"discarded bytes with a count", {{DataLoss_t::DeviceLostData, 7000}}, LossRateWatch::Device},
        // Within the minute the laps and the lost connection make the tenth at
        // the third loss, and more than half of it is the disk's.
        {"laps more than a minute before do not count",
         {{DataLoss_t::ReaderLapped, 5000},
          {DataLoss_t::ConnectionLost, 100},
          {DataLoss_t::ReaderLapped, 1100},
          {DataLoss_t::ConnectionLost, 5000}},
         LossRateWatch::Connection,
         30001},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LossRateWatch watch;
        watch.start(1000.0);
        uint64_t position = 1000;
        for (size_t i = 0; i < c.losses.size(); ++i) {
            const bool last = i + 1 == c.losses.size();
            ASSERT_EQ(watch.add(position, c.losses[i].rows, c.losses[i].cause), last) << "loss " << i;
            position += c.apart;
        }
        EXPECT_EQ(watch.blame(), c.blame);
        EXPECT_EQ(LossRateWatch::textOf(c.blame) == nullptr, c.blame == LossRateWatch::Disk);
    }
}

} // namespace
