// The fast-pulses preview's polyline at its heaviest: 8 segments of 1 s and 8
// pulse trains of 15000 pulses each (every train drawn as 50 pulses, one line
// and its last pulse), the full protocol. The editor builds three polylines
// per edited value; "keystrokes_per_s" is the polylines built per second
// divided by three, the rate of edits the previews could follow.
#include "controls/fastpulseswaveforms.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int microIdx = 3, milliIdx = 4;

void heaviestPolyline(benchmark::State &state) {
    std::vector<FastPulsesSegment_t> segments;
    for (int s = 0; s < 8; ++s) {
        segments.push_back({{s % 2 == 0 ? -60.0 : 40.0, milliIdx, "V"}, {1000.0, milliIdx, "s"}});
    }
    std::vector<FastPulsesPulse_t> pulses;
    for (int p = 0; p < 8; ++p) {
        // 15000 pulses every 20 us: 0.3 s of the 8 s, after a 1 ms wait.
        pulses.push_back({{20.0, milliIdx, "V"},
                          {1.0, milliIdx, "s"},
                          {10.0, microIdx, "s"},
                          {20.0, microIdx, "s"},
                          static_cast<uint16_t>(15000)});
    }
    size_t points = 0;
    for (auto _ : state) {
        const FastPulsesPolyline_t line = fastPulsesPolyline(segments, pulses, FastPulsesFullProtocol, true);
        points = line.times.size();
        benchmark::DoNotOptimize(line.voltages.data());
    }
    state.counters["points"] = static_cast<double>(points);
    state.counters["keystrokes_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 3.0, benchmark::Counter::kIsRate);
}
BENCHMARK(heaviestPolyline)->Unit(benchmark::kMicrosecond);

} // namespace
