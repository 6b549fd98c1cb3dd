#ifndef CORVEL_TCLIB_TCCLOCK_H
#define CORVEL_TCLIB_TCCLOCK_H

#include <chrono>

namespace corvel {

// The clock behind every pause of the temperature-controller interface, so
// tests can replace the pauses of an exchange (several seconds for a silent
// controller) by virtual time. The process has one active clock: the steady
// system clock unless a test installs another.
class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    virtual void sleepFor(Duration duration) = 0;
};

Clock &systemClock();
Clock &activeClock();
// Installs `clock` as the active clock; nullptr restores the system clock.
// The caller keeps ownership and keeps the clock alive while it is active.
void setActiveClock(Clock *clock);

} // namespace corvel

#endif
