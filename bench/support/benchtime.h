#ifndef VX4_BENCH_SUPPORT_BENCHTIME_H
#define VX4_BENCH_SUPPORT_BENCHTIME_H

// Clocks and the real-time ratio every benchmark prints.
//
// The build machine is shared: wall-clock time depends on what else runs,
// processor time of the thread doing the work does not. So `x_realtime` is
// the data's duration divided by the processor time spent on it (the ratio
// on one core), and `x_realtime_wall` the same against wall-clock time.
// Ratios carry no rate flag, so they print without "/s".

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

namespace vx4bench {

inline double clockSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Processor time of the calling thread.
inline double threadCpuSeconds() {
    return clockSeconds(CLOCK_THREAD_CPUTIME_ID);
}

// Processor time of every thread of the process.
inline double processCpuSeconds() {
    return clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

inline double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor and wall-clock time since construction (or restart) of one
// clock of processor time: the calling thread's by default.
class Stopwatch {
public:
    explicit Stopwatch(clockid_t clock = CLOCK_THREAD_CPUTIME_ID) : clock(clock) { restart(); }
    void restart() {
        cpuStart = clockSeconds(clock);
        wallStart = wallSeconds();
    }
    double cpu() const { return clockSeconds(clock) - cpuStart; }
    double wall() const { return wallSeconds() - wallStart; }

private:
    clockid_t clock;
    double cpuStart = 0.0;
    double wallStart = 0.0;
};

// Prints x_realtime (against processor time) and x_realtime_wall for
// `dataSeconds` of real-time data handled in the given times.
inline void reportRealTime(benchmark::State &state, double dataSeconds, double cpuSeconds, double wallSeconds) {
    state.counters["x_realtime"] = cpuSeconds > 0.0 ? dataSeconds / cpuSeconds : 0.0;
    state.counters["x_realtime_wall"] = wallSeconds > 0.0 ? dataSeconds / wallSeconds : 0.0;
}

} // namespace vx4bench

#endif
