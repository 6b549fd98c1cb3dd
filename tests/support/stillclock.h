#ifndef VX4_TESTS_SUPPORT_STILLCLOCK_H
#define VX4_TESTS_SUPPORT_STILLCLOCK_H

#include "platform/clock/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace vx4test {

// A clock whose time stands still unless a test advances it; a sleep is only
// a short real pause. Time-outs therefore fire only when the test says so,
// while the threads keep polling quickly (and the simulated devices make
// exactly what the test's time allows). Installed for the lifetime of the
// object.
class StillClock final : public vx4::Clock {
public:
    StillClock() { vx4::setActiveClock(this); }
    ~StillClock() override { vx4::setActiveClock(nullptr); }
    StillClock(const StillClock &) = delete;
    StillClock &operator=(const StillClock &) = delete;

    TimePoint now() const override {
        if (std::this_thread::get_id() == watched.load()) {
            watchedReads.fetch_add(1);
        }
        return TimePoint(Duration(ticks.load()));
    }
    void sleepFor(Duration duration) override {
        std::this_thread::sleep_for(std::min<Duration>(duration, std::chrono::microseconds(200)));
    }
    void advance(Duration duration) { ticks.fetch_add(duration.count()); }
    // Counts the reads of the time by the calling thread from now on, so
    // that a test moves the time only once that thread has taken its start.
    void countReadsOfThisThread() {
        watchedReads.store(0);
        watched.store(std::this_thread::get_id());
    }
    uint64_t readsCounted() const { return watchedReads.load(); }

private:
    std::atomic<int64_t> ticks{1000000000};
    std::atomic<std::thread::id> watched{};
    mutable std::atomic<uint64_t> watchedReads{0};
};

} // namespace vx4test

#endif
