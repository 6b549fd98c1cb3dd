#ifndef VX4_ACQUISITION_JUDGEDROWS_H
#define VX4_ACQUISITION_JUDGEDROWS_H

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// How far the producer's gap detector has judged the stream: a shortfall is
// told only after a window of a second and its settling, so a writer that
// has stored its last row waits here until every loss of its rows is in the
// ring. The producer publishes, after recording the losses, the position
// before which every row was judged (or never will be). Thread-safe: one
// producer, any waiters.
class JudgedRows {
public:
    // A deadline is real time: a wait ends by it even while the device's
    // time stands still (then nothing is judged).
    using Clock = std::chrono::steady_clock;

    // Producer: a run begins at stream position `from` (judgments will come;
    // a position the last run published ahead of it, for rows held at a lost
    // connection that never came, is taken back) or has ended (no more will;
    // every waiter returns).
    void open(uint64_t from);
    void close();
    // Producer, on every pass: every row before stream position `row` was
    // judged. The position never goes back.
    void publish(uint64_t row);
    // Wakes every waiter, so that it sees its stop condition (set before).
    void wake();

    enum Wait_t { Judged, NotJudging, Stopped, TimedOut };
    // Waits until every row before stream position `row` was judged, no
    // producer judges, `stop()` is true (checked under the lock: set the
    // condition, then call wake()) or `deadline` passes.
    template <typename Stop> Wait_t waitFor(uint64_t row, Clock::time_point deadline, Stop stop) {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            if (judged >= row) {
                return Judged;
            }
            if (!judging) {
                return NotJudging;
            }
            if (stop()) {
                return Stopped;
            }
            nearestWait = std::min(nearestWait, row);
            ++waiters;
            const std::cv_status status = condition.wait_until(lock, deadline);
            --waiters;
            if (status == std::cv_status::timeout) {
                return judged >= row ? Judged : !judging ? NotJudging : stop() ? Stopped : TimedOut;
            }
        }
    }

    uint64_t judgedRow() const;
    // How many wait now (tests tell a waiting recording by it).
    int waiting() const;

private:
    mutable std::mutex mutex;
    std::condition_variable condition;
    uint64_t judged = 0;
    bool judging = false;
    // The lowest row a waiter waits for (none: the largest value); a
    // publication that reaches it wakes the waiters, which lower it anew.
    uint64_t nearestWait = UINT64_MAX;
    int waiters = 0;
};

#endif
