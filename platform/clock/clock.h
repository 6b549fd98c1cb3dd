#ifndef VX4_PLATFORM_CLOCK_H
#define VX4_PLATFORM_CLOCK_H

#include <chrono>

namespace vx4 {

// The one clock every sleep and time-out of the device library, the FTDI
// back ends and the simulator goes through, so tests can run faster than
// real time. The process has one active clock; it is the steady system clock
// unless a test installs another before it starts any thread.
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

} // namespace vx4

#endif
