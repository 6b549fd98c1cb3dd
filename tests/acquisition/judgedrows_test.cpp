// How far the gap detector has judged the stream, as a recording that has
// stored its last row waits for it: woken when the rows it waits for are
// judged, when the producer's run ends or by its own stop, and never left
// waiting for a publication that does not reach its rows.
#include "acquisition/judgedrows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(JudgedRows, AWaitEndsWhenItsRowsAreJudgedTheRunEndsOrItsStopComes) {
    const struct {
        const char *name;
        bool opened;
        std::function<void(JudgedRows &, std::atomic<bool> &stop)> meanwhile;
        std::chrono::milliseconds limit;
        JudgedRows::Wait_t outcome;
    } cases[] = {
        {"the rows are judged", true, [](JudgedRows &j, std::atomic<bool> &) { j.publish(1000); }, 60s,
         JudgedRows::Judged},
        {"judged past them", true, [](JudgedRows &j, std::atomic<bool> &) { j.publish(5000); }, 60s,
         JudgedRows::Judged},
        {"judged short of them", true, [](JudgedRows &j, std::atomic<bool> &) { j.publish(999); }, 100ms,
         JudgedRows::TimedOut},
        {"the producer's run ends", true, [](JudgedRows &j, std::atomic<bool> &) { j.close(); }, 60s,
         JudgedRows::NotJudging},
        {"the waiter's own stop", true,
         [](JudgedRows &j, std::atomic<bool> &stop) {
             stop = true;
             j.wake();
         },
         60s, JudgedRows::Stopped},
        {"no producer runs", false, [](JudgedRows &, std::atomic<bool> &) {}, 60s, JudgedRows::NotJudging},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        JudgedRows judged;
        if (c.opened) {
            judged.open(0);
        }
        judged.publish(400);
        std::atomic<bool> stop{false};
        std::thread producer([&] {
            std::this_thread::sleep_for(20ms); // the waiter is waiting by now, as a rule
            c.meanwhile(judged, stop);
        });
        const JudgedRows::Clock::time_point deadline = JudgedRows::Clock::now() + c.limit;
        const JudgedRows::Wait_t outcome = judged.waitFor(1000, deadline, [&] { return stop.load(); });
        const bool woken = JudgedRows::Clock::now() < deadline;
        producer.join();
        EXPECT_EQ(outcome, c.outcome);
        if (c.outcome != JudgedRows::TimedOut) {
            EXPECT_TRUE(woken) << "the wait ended only at its deadline";
        }
    }
}

// A position once published never goes back within a run: a later
// producer's first passes, which judged nothing yet, do not undo it. A run
// begins where the stream stands: rows a failed connection held, published
// as judged and never come, do not count as judged in the next run.
TEST(JudgedRows, ThePositionNeverGoesBackWithinARun) {
    JudgedRows judged;
    judged.open(0);
    judged.publish(3000);
    judged.publish(2000);
    EXPECT_EQ(judged.judgedRow(), 3000u);
    judged.close();
    judged.open(3000);
    judged.publish(10);
    EXPECT_EQ(judged.judgedRow(), 3000u);
    EXPECT_EQ(judged.waitFor(2000, JudgedRows::Clock::now(), [] { return false; }), JudgedRows::Judged);
    judged.close();
    judged.open(2500);
    EXPECT_EQ(judged.judgedRow(), 2500u);
    EXPECT_EQ(judged.waitFor(2600, JudgedRows::Clock::now(), [] { return false; }), JudgedRows::TimedOut);
}

} // namespace
