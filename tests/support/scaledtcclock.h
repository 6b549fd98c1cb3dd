#ifndef VX4_TESTS_SUPPORT_SCALEDTCCLOCK_H
#define VX4_TESTS_SUPPORT_SCALEDTCCLOCK_H

#include "tclib/tcclock.h"

namespace vx4test {

// A temperature-controller clock that runs `speedUp` times faster than real
// time: pauses really sleep, for 1/speedUp of their length, and now() counts
// the scaled time. For tests against a peer in real time (the pseudo-terminal
// controller), where a purely virtual clock would leave the peer no time to
// answer. While alive it is the active clock.
class ScaledTcClock final : public corvel::Clock {
public:
    explicit ScaledTcClock(double speedUp);
    ~ScaledTcClock() override;
    ScaledTcClock(const ScaledTcClock &) = delete;
    ScaledTcClock &operator=(const ScaledTcClock &) = delete;

    TimePoint now() const override;
    void sleepFor(Duration duration) override;

private:
    double speedUp_;
    TimePoint origin_;
};

} // namespace vx4test

#endif
