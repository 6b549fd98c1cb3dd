#ifndef VX4_TESTS_SUPPORT_MANUALCLOCK_H
#define VX4_TESTS_SUPPORT_MANUALCLOCK_H

#include "platform/clock/clock.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace vx4test {

// A clock that moves only when told to, or when someone sleeps on it: a
// sleep advances the time by its duration at once. Made to stand, it moves
// only when told to, and a sleep takes its duration in real time (threads that
// poll on it cannot move it on however often they run). Installed for the
// lifetime of the object.
class ManualClock final : public vx4::Clock {
public:
    enum class Sleeps { Advance, TakeRealTime };
    explicit ManualClock(Sleeps sleeps = Sleeps::Advance) : sleeps_(sleeps) { vx4::setActiveClock(this); }
    ~ManualClock() override { vx4::setActiveClock(nullptr); }
    ManualClock(const ManualClock &) = delete;
    ManualClock &operator=(const ManualClock &) = delete;

    TimePoint now() const override { return TimePoint(Duration(ticks_.load(std::memory_order_acquire))); }
    void sleepFor(Duration duration) override {
        if (sleeps_ == Sleeps::TakeRealTime) {
            std::this_thread::sleep_for(duration);
            return;
        }
        advance(duration);
        std::this_thread::yield();
    }
    void advance(Duration duration) { ticks_.fetch_add(duration.count(), std::memory_order_acq_rel); }
    // Time slept or advanced since construction.
    Duration elapsed() const { return Duration(ticks_.load(std::memory_order_acquire) - start); }

private:
    static constexpr int64_t start = 1000000000;
    const Sleeps sleeps_;
    std::atomic<int64_t> ticks_{start};
};

} // namespace vx4test

#endif
