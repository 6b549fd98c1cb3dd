// The fast-pulses preview's polyline: the staircase of waveform 1, waveform 2
// on its zero line and their sum, pulses at segment boundaries, and trains
// drawn pulse by pulse up to 50 pulses, then as one line to the last pulse.
#include "controls/fastpulseswaveforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

using Points = std::vector<std::pair<double, double>>;

constexpr int microIdx = 3, milliIdx = 4;

FastPulsesSegment_t segmentOf(double mV, double ms) {
    return {{mV, milliIdx, "V"}, {ms, milliIdx, "s"}};
}

FastPulsesPulse_t pulseOf(double mV, double waitMs, double durationUs, double periodUs = 0.0, uint16_t count = 1) {
    return {
        {mV, milliIdx, "V"}, {waitMs, milliIdx, "s"}, {durationUs, microIdx, "s"}, {periodUs, microIdx, "s"}, count};
}

Points pointsOf(const FastPulsesPolyline_t &line) {
    EXPECT_EQ(line.times.size(), line.voltages.size());
    Points out;
    for (size_t i = 0; i < line.times.size() && i < line.voltages.size(); ++i) {
        out.emplace_back(line.times[i], line.voltages[i]);
    }
    return out;
}

// -60 mV for 100 ms, an empty segment, 40 mV for 50 ms, then empty ones.
std::vector<FastPulsesSegment_t> threeSegments() {
    std::vector<FastPulsesSegment_t> s = {segmentOf(-60, 100), segmentOf(0, 0), segmentOf(40, 50)};
    s.resize(8, segmentOf(10, 0));
    return s;
}

std::vector<FastPulsesPulse_t> onePulse(FastPulsesPulse_t first) {
    std::vector<FastPulsesPulse_t> p = {first};
    p.resize(8, pulseOf(30, 0, 800));
    return p;
}

TEST(FastPulsesPolyline, PointListsOfEachWaveform) {
    struct Case_t {
        const char *name;
        std::vector<FastPulsesPulse_t> pulses;
        FastPulsesWaveform_t which;
        Points expected;
    };
    const std::vector<Case_t> cases = {
        {"waveform 1",
         onePulse(pulseOf(20, 10, 500)),
         FastPulsesWaveform1,
         {{0, 0}, {0, -60}, {100000, -60}, {100000, 40}, {150000, 40}, {150000, 0}}},
        {"waveform 2",
         onePulse(pulseOf(20, 10, 500)),
         FastPulsesWaveform2,
         {{0, 0}, {10000, 0}, {10000, 20}, {10500, 20}, {10500, 0}, {150000, 0}}},
        {"full protocol",
         onePulse(pulseOf(20, 10, 500)),
         FastPulsesFullProtocol,
         {{0, 0},
          {0, -60},
          {10000, -60},
          {10000, -40},
          {10500, -40},
          {10500, -60},
          {100000, -60},
          {100000, 40},
          {150000, 40},
          {150000, 0}}},
        {"a pulse at a segment boundary adds to the level after it",
         onePulse(pulseOf(20, 100, 500)),
         FastPulsesFullProtocol,
         {{0, 0}, {0, -60}, {100000, -60}, {100000, 60}, {100500, 60}, {100500, 40}, {150000, 40}, {150000, 0}}},
        {"a pulse without wait draws nothing",
         onePulse(pulseOf(20, 0, 500)),
         FastPulsesWaveform2,
         {{0, 0}, {150000, 0}}},
    };
    for (const Case_t &c : cases) {
        EXPECT_EQ(pointsOf(fastPulsesPolyline(threeSegments(), c.pulses, c.which, false)), c.expected) << c.name;
    }
}

TEST(FastPulsesPolyline, TrainsDrawFiftyPulsesThenOneLineToTheLastPulse) {
    // 10 mV pulses of 10 us every 20 us after 1 ms, on one 1 s segment.
    const std::vector<FastPulsesSegment_t> segments = {segmentOf(0, 1000)};
    struct Case_t {
        uint16_t count;
        size_t points; // base 2, then 4 per drawn pulse
    };
    for (const Case_t &c : {Case_t{1, 6}, Case_t{51, 206}, Case_t{52, 208}, Case_t{15000, 208}}) {
        const FastPulsesPolyline_t line =
            fastPulsesPolyline(segments, {pulseOf(10, 1, 10, 20, c.count)}, FastPulsesWaveform2, true);
        EXPECT_EQ(line.times.size(), c.points) << c.count;
        EXPECT_EQ(line.voltages.size(), c.points) << c.count;
        // The last pulse starts N - 1 periods after the first.
        const double lastStart = 1000.0 + (c.count - 1) * 20.0;
        const Points points = pointsOf(line);
        ASSERT_GE(points.size(), 6u);
        const auto &end = points[points.size() - 2];
        EXPECT_EQ(end, std::make_pair(lastStart + 10.0, 0.0)) << c.count << ": the last pulse's fall";
        EXPECT_EQ(points[points.size() - 4], std::make_pair(lastStart, 10.0)) << c.count;
    }
    // With 52 pulses the 51st starts at 2000 us and the line falls from its
    // top to 0 at the start of the last one (2020 us).
    const Points points =
        pointsOf(fastPulsesPolyline(segments, {pulseOf(10, 1, 10, 20, 52)}, FastPulsesWaveform2, true));
    const Points tail(points.end() - 7, points.end());
    EXPECT_EQ(tail, (Points{{2000, 0}, {2000, 10}, {2020, 0}, {2020, 10}, {2030, 10}, {2030, 0}, {1000000, 0}}));
}

TEST(FastPulsesPolyline, PulsesPastTheFirstWaveformStayInsideThePolyline) {
    // Waveform 1 lasts 1 ms; the pulses, in microseconds, reach far beyond.
    const std::vector<FastPulsesSegment_t> segments = {segmentOf(-10, 1)};
    const std::vector<FastPulsesPulse_t> pulses = {pulseOf(5, 0.5, 2000, 3000, 3), pulseOf(5, 4, 500, 600, 60)};
    for (FastPulsesWaveform_t which : {FastPulsesWaveform2, FastPulsesFullProtocol}) {
        for (bool trains : {false, true}) {
            const FastPulsesPolyline_t line = fastPulsesPolyline(segments, pulses, which, trains);
            ASSERT_EQ(line.times.size(), line.voltages.size());
            for (size_t i = 0; i < line.times.size(); ++i) {
                EXPECT_TRUE(std::isfinite(line.times[i]) && std::isfinite(line.voltages[i])) << i;
            }
        }
    }
}

} // namespace
