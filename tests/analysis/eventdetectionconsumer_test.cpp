// Event detection on a scripted ring of rectangular events on a flat
// baseline: exact counts, dwell times, amplitudes and means, the dwell
// limits, negative events, dropped events in the time between events, events
// across two batches, the baseline filter's step response and the cap of the
// events list.
#include "analysis/eventdetectionconsumer.h"
#include "tests/analysis/analysistestsupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

namespace {

using vx4test::hertz;
using vx4test::RingScript;
using vx4test::Watchdog;

using EventProbe = vx4test::CountingAnalysis<EventDetectionConsumer>;

// A rectangular event: `length` samples at `level` after `gap` samples at 0.
struct Pulse_t {
    int gap;
    int length;
    double level;
};

// The trace of pulses, then 0 up to `total` samples.
std::vector<double> pulseTrace(const std::vector<Pulse_t> &pulses, size_t total) {
    std::vector<double> trace;
    for (const Pulse_t &p : pulses) {
        trace.insert(trace.end(), size_t(p.gap), 0.0);
        trace.insert(trace.end(), size_t(p.length), p.level);
    }
    trace.resize(std::max(total, trace.size() + 1), 0.0);
    return trace;
}

EventDetectionConsumer::Options_t eventOptions(double threshold1, double threshold2, double minMs, double maxMs,
                                               double tauSeconds) {
    EventDetectionConsumer::Options_t options;
    options.dwellTime = vx4cl::RangedMeasurement_t(minMs, maxMs, 1.0, 4, "s");
    options.threshold1 = vx4cl::Measurement_t(threshold1, 1, "A");
    options.threshold2 = vx4cl::Measurement_t(threshold2, 1, "A");
    options.baselineTau = vx4cl::Measurement_t(tauSeconds, 5, "s");
    return options;
}

class EventDetectionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ring.allocateTables(1, 2, 0)); }

    // At `rate`, ±200 pA on both channels.
    std::unique_ptr<EventProbe> make(double rate) {
        auto events = std::make_unique<EventProbe>(ring);
        events->onSamplingRateChanged(hertz(rate), hertz(rate));
        for (int c = 0; c < 2; ++c) {
            events->onCurrentRangeChanged(vx4cl::RangedMeasurement_t(-200, 200, 0.01, 1, "A"), c);
        }
        return events;
    }

    // Runs channel 0 over `trace`, written in pieces that end at `ends` and
    // at the trace's end. The ring delivers each piece whole to one read when
    // it is longer than a chunk; pieces of half a second or more are
    // analysed by that read's pass.
    EventDetectionConsumer::ChannelData_t run(EventProbe &events, const std::vector<double> &trace,
                                              std::vector<size_t> ends = {}) {
        RingScript script(ring);
        events.onStartConsuming(0);
        ends.push_back(trace.size());
        size_t start = 0;
        int pieces = 0;
        for (size_t end : ends) {
            script.write(end - start, [&](uint64_t row, uint32_t k) { return k == 1 ? trace[size_t(row)] : 0.0; });
            events.waitForPasses(++pieces);
            start = end;
        }
        return events.getChannelData(0);
    }

    Watchdog watchdog{std::chrono::seconds(120)};
    SampleRing ring;
};

TEST_F(EventDetectionTest, CountsDwellTimesAmplitudesAndMeansOfRectangularEvents) {
    struct Case_t {
        const char *what;
        double threshold1;
        double threshold2;
        double minMs;
        double maxMs;
        std::vector<Pulse_t> pulses;
        // Dwell times in ms and amplitudes in pA of the recorded events.
        std::vector<double> dwells;
        std::vector<double> amplitudes;
        double meanInterEventSamples;
        std::vector<size_t> ends = {};
    };
    const Case_t cases[] = {
        {"positive",
         50,
         20,
         0,
         200,
         {{300, 10, 100}, {400, 25, 120}, {500, 40, 90}},
         {1.0, 2.5, 4.0},
         {100, 120, 90},
         450},
        {"negative, threshold 1 = 0", 0, -20, 0, 200, {{300, 10, -100}, {300, 30, -60}}, {1.0, 3.0}, {-100, -60}, 300},
        {"negative", -50, -20, 0, 200, {{300, 10, -100}, {300, 30, -60}}, {1.0, 3.0}, {-100, -60}, 300},
        // 2000 samples are 200 ms: kept; 2001 are dropped.
        {"limits 0 to 200 ms",
         50,
         20,
         0,
         200,
         {{300, 2000, 100}, {300, 2001, 100}, {300, 20, 100}},
         {200.0, 2.0},
         {100, 100},
         300 + 2001 + 300},
        {"minimum above maximum", 50, 20, 5, 1, {{300, 30, 100}, {300, 5, 100}}, {}, {}, 0},
        // The short one and the sample that ended it count in the time
        // between the events around it.
        {"a dropped event between two",
         50,
         20,
         2,
         200,
         {{300, 30, 100}, {100, 5, 100}, {100, 30, 100}},
         {3.0, 3.0},
         {100, 100},
         205},
        // The first batch ends inside the second event.
        {"an event across two batches",
         50,
         20,
         0,
         200,
         {{300, 30, 100}, {4660, 40, 100}},
         {3.0, 4.0},
         {100, 100},
         4660,
         {5010}},
    };
    const double rate = 10000;
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.what);
        auto events = make(rate);
        events->onSetOptions(0, eventOptions(c.threshold1, c.threshold2, c.minMs, c.maxMs, 1e9));
        const EventDetectionConsumer::ChannelData_t ch = run(*events, pulseTrace(c.pulses, 11000), c.ends);
        ASSERT_EQ(ch.eventCount, int(c.dwells.size()));
        ASSERT_EQ(ch.events.size(), c.dwells.size());
        EXPECT_EQ(events->results > 0, !c.dwells.empty());
        double dwellSum = 0.0;
        for (size_t i = 0; i < c.dwells.size(); ++i) {
            EXPECT_NEAR(ch.events[i].y(), c.dwells[i], 1e-9) << "event " << i;
            EXPECT_NEAR(ch.events[i].x(), c.amplitudes[i], 1e-6) << "event " << i;
            dwellSum += c.dwells[i] * 1e-3;
        }
        EXPECT_EQ(std::accumulate(ch.dwellCounts.begin(), ch.dwellCounts.end(), 0), ch.eventCount);
        EXPECT_EQ(std::accumulate(ch.amplitudeCounts.begin(), ch.amplitudeCounts.end(), 0), ch.eventCount);
        if (!c.dwells.empty()) {
            EXPECT_NEAR(ch.meanDwellTime, dwellSum / double(c.dwells.size()), 1e-12);
            EXPECT_NEAR(ch.meanInterEventTime, c.meanInterEventSamples / rate, 1e-12);
        }
        EXPECT_EQ(ch.dwellUnitText, "ms");
        EXPECT_EQ(ch.amplitudeUnitText, "pA");
    }
}

TEST_F(EventDetectionTest, NegativeAmplitudesAreBinnedByTheirMagnitude) {
    auto events = make(10000);
    // Bins of (200 − 20) / 200 = 0.9 pA from 20 pA: 100 pA in bin 88.
    events->onSetOptions(0, eventOptions(-50, -20, 0, 200, 0.1));
    const EventDetectionConsumer::ChannelData_t ch = run(*events, pulseTrace({{300, 10, -100}, {300, 10, -100}}, 5000));
    ASSERT_EQ(ch.eventCount, 2);
    EXPECT_EQ(ch.amplitudeCounts[88], 2);
    EXPECT_DOUBLE_EQ(ch.events[0].x(), -100.0);
    // Dwell bins of 1 ms from 0: 1 ms in bin 1.
    EXPECT_EQ(ch.dwellCounts[1], 2);
}

TEST_F(EventDetectionTest, TheBaselineFollowsAStepAsAFirstOrderFilterWithoutOvershoot) {
    // 100 Hz: batches of 50 rows, each written whole and read by one pass.
    // The step comes 2 samples before the end of the first batch; the
    // thresholds are out of reach.
    const double rate = 100;
    for (double fsTau : {1.0, 2.4, 4.4, 1000.0}) {
        SCOPED_TRACE(fsTau);
        auto events = make(rate);
        events->onSetOptions(0, eventOptions(1e6, 1e6, 0, 200, fsTau / rate));
        RingScript script(ring);
        events->onStartConsuming(0);
        auto step = [](uint64_t row, uint32_t k) { return k == 1 && row >= 48 ? 1.0 : 0.0; };
        for (int batch = 1; batch <= 3; ++batch) {
            script.write(50, step);
            events->waitForPasses(batch);
            const double n = 50.0 * batch - 48.0;
            const double baseline = events->getChannelData(0).baseline;
            EXPECT_NEAR(baseline, 1.0 - std::exp(-n / fsTau), 1e-12) << "after " << n << " samples";
            EXPECT_LE(baseline, 1.0);
        }
        events.reset();
    }
}

TEST_F(EventDetectionTest, TheEventsListKeepsTheNewestPointsAndTheCountsCoverAll) {
    auto events = make(10000);
    events->onSetOptions(0, eventOptions(50, 20, 0, 200, 0.1));
    // One-sample events every other sample, their levels cycling through
    // seven values so the newest can be told apart.
    const size_t count = EventDetectionConsumer::maxEventPoints + 500;
    std::vector<double> trace(2 * count + 5000, 0.0);
    for (size_t i = 0; i < count; ++i) {
        trace[2 * i + 1] = 100.0 + double(i % 7);
    }
    // In pieces well inside the ring, so no row is lost.
    std::vector<size_t> ends;
    for (size_t end = 20000; end < trace.size(); end += 20000) {
        ends.push_back(end);
    }
    const EventDetectionConsumer::ChannelData_t ch = run(*events, trace, ends);
    EXPECT_EQ(ch.eventCount, int(count));
    ASSERT_EQ(ch.events.size(), EventDetectionConsumer::maxEventPoints);
    EXPECT_DOUBLE_EQ(ch.events.back().x(), 100.0 + double((count - 1) % 7));
    EXPECT_DOUBLE_EQ(ch.events.front().x(), 100.0 + double((count - EventDetectionConsumer::maxEventPoints) % 7));
    EXPECT_EQ(std::accumulate(ch.dwellCounts.begin(), ch.dwellCounts.end(), 0), int(count));
}

} // namespace
