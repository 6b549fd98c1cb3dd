/*
 * Speeds up time by scaling the real time since construction, and shortens pauses by the same
 * factor so that both agree.
 */
#include "tests/support/scaledtcclock.h"

#include <thread>

namespace vx4test {

ScaledTcClock::ScaledTcClock(double speedUp) : speedUp_(speedUp), origin_(std::chrono::steady_clock::now()) {
    corvel::setActiveClock(this);
}

ScaledTcClock::~ScaledTcClock() {
    corvel::setActiveClock(nullptr);
}

// With a factor of 10, 2 real seconds read as 20, and a 500 ms pause takes 50 ms.
ScaledTcClock::TimePoint ScaledTcClock::now() const {
    const auto elapsed = std::chrono::steady_clock::now() - origin_;
    return origin_ + std::chrono::duration_cast<Duration>(elapsed * speedUp_);
}

void ScaledTcClock::sleepFor(Duration duration) {
    std::this_thread::sleep_for(std::chrono::duration_cast<Duration>(duration / speedUp_));
}

} // namespace vx4test
