/*
 * Holds one atomic pointer to the installed clock; while it is null, callers get the steady system
 * clock.
 */
#include "platform/clock/clock.h"

#include <atomic>
#include <thread>

namespace vx4 {

namespace {

class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    void sleepFor(Duration duration) override { std::this_thread::sleep_for(duration); }
};

std::atomic<Clock *> installedClock{nullptr};

} // namespace

Clock &systemClock() {
    static SystemClock clock;
    return clock;
}

Clock &activeClock() {
    // Pairs with the release store in setActiveClock, so a thread that sees the pointer sees the
    // clock constructed.
    Clock *clock = installedClock.load(std::memory_order_acquire);
    return clock != nullptr ? *clock : systemClock();
}

void setActiveClock(Clock *clock) {
    installedClock.store(clock, std::memory_order_release);
}

} // namespace vx4
