// The voltage automatic controller: its counters on hand-made rows (sample
// counts, hold-off, switched-off thresholds, the selected channel, the order
// of reports within a chunk), thresholds in each channel's unit, and the
// consumer on a scripted ring with its parameters changed while it runs.
#include "analysis/voltageautomaticcontrollerconsumer.h"
#include "tests/analysis/analysistestsupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <tuple>
#include <vector>

namespace {

using vx4test::eventually;
using vx4test::hertz;
using vx4test::RingScript;
using vx4test::Watchdog;

using Settings = ThresholdWatch::Settings_t;
// Row (or -1 when the rows went in one chunk), channel, high.
using Crossing = std::tuple<int, int, bool>;

const int all = 2;

Settings thresholds(bool highOn, bool lowOn, int highSamples, int lowSamples, int resetSamples) {
    Settings s;
    s.high = {10.0, 10.0};
    s.low = {-10.0, -10.0};
    s.highOn = highOn;
    s.lowOn = lowOn;
    s.highSamples = highSamples;
    s.lowSamples = lowSamples;
    s.resetSamples = resetSamples;
    return s;
}

// Rows of one voltage and two current columns: channel 0 at a, channel 1 at
// b; fed one at a time, or in one chunk.
std::vector<Crossing> crossings(ThresholdWatch &watch, size_t count, double a, double b, int selected,
                                bool oneChunk = false) {
    std::vector<double> rows;
    for (size_t n = 0; n < count; ++n) {
        rows.insert(rows.end(), {0.0, a, b});
    }
    std::vector<Crossing> out;
    if (oneChunk) {
        watch.step(rows.data(), count, 3, 1, selected,
                   [&](int channel, bool high) { out.emplace_back(-1, channel, high); });
        return out;
    }
    for (size_t n = 0; n < count; ++n) {
        watch.step(rows.data() + 3 * n, 1, 3, 1, selected,
                   [&](int channel, bool high) { out.emplace_back(int(n), channel, high); });
    }
    return out;
}

TEST(ThresholdWatch, ReportsAfterTheDurationAndSkipsTheHoldOff) {
    struct Case_t {
        const char *name;
        Settings settings;
        double a;
        std::vector<Crossing> expected; // within 14 rows, channel 0 only
    };
    const Case_t cases[] = {
        {"equal to the high threshold", thresholds(true, true, 0, 0, 0), 10.0, {}},
        {"equal to the low threshold", thresholds(true, true, 0, 0, 0), -10.0, {}},
        {"a duration of 0 reports on the second sample",
         thresholds(true, true, 0, 0, 0),
         11.0,
         {{1, 0, true}, {3, 0, true}, {5, 0, true}, {7, 0, true}, {9, 0, true}, {11, 0, true}, {13, 0, true}}},
        // Three samples skipped after the start and after every report, then
        // the third sample beyond reports.
        {"hold-off of 3, high", thresholds(true, true, 1, 5, 3), 11.0, {{5, 0, true}, {11, 0, true}}},
        {"hold-off of 3, low", thresholds(true, true, 5, 1, 3), -11.0, {{5, 0, false}, {11, 0, false}}},
        {"a high threshold switched off", thresholds(false, true, 0, 0, 0), 1e12, {}},
        {"a low threshold switched off", thresholds(true, false, 0, 0, 0), -1e12, {}},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        ThresholdWatch watch;
        watch.configure(c.settings);
        EXPECT_EQ(crossings(watch, 14, c.a, 0.0, all), c.expected);
    }
}

TEST(ThresholdWatch, TheSelectedChannelAloneIsLookedAt) {
    ThresholdWatch watch;
    watch.configure(thresholds(true, true, 0, 0, 2));
    // Channel 1 selected: its hold-off, then a report every 2 + 2 samples.
    EXPECT_EQ(crossings(watch, 8, 50.0, 50.0, 1), (std::vector<Crossing>{{3, 1, true}, {7, 1, true}}));
    // Channel 0 was not looked at: its hold-off is still to come.
    EXPECT_EQ(crossings(watch, 4, 50.0, 0.0, 0), (std::vector<Crossing>{{3, 0, true}}));
    // A report touches the reported channel's counters only.
    watch.configure(thresholds(true, true, 0, 0, 0));
    EXPECT_EQ(crossings(watch, 4, 50.0, -50.0, all),
              (std::vector<Crossing>{{1, 0, true}, {1, 1, false}, {3, 0, true}, {3, 1, false}}));
}

TEST(ThresholdWatch, WithAllChannelsTheLowerChannelOfAChunkComesFirst) {
    ThresholdWatch watch;
    watch.configure(thresholds(true, true, 0, 0, 0));
    // Channel 1 crosses on every row, channel 0 on every row too: within one
    // chunk channel 0's reports all come first.
    EXPECT_EQ(crossings(watch, 4, -50.0, 50.0, all, true),
              (std::vector<Crossing>{{-1, 0, false}, {-1, 0, false}, {-1, 1, true}, {-1, 1, true}}));
}

TEST(VoltageAutomaticControllerThresholds, InEachChannelsUnit) {
    struct Case_t {
        const char *name;
        vx4cl::Measurement_t threshold;
        int prefix;
        double expected;
    };
    const Case_t cases[] = {
        {"nA on a pA range", {0.5, 2, "A"}, 1, 500.0},
        {"nA on a µA range", {0.5, 2, "A"}, 3, 0.0005},
        {"pA on a pA range", {20, 1, "A"}, 1, 20.0},
        {"A on a nA range", {1e-9, 5, "A"}, 2, 1.0},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(VoltageAutomaticControllerConsumer::thresholdIn(c.threshold, c.prefix), c.expected,
                    c.expected * 1e-12);
    }
}

class VoltageAutomaticControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ring.allocateTables(1, 2, 0));
        controller = std::make_unique<VoltageAutomaticControllerConsumer>(nullptr, ring);
        QObject::connect(
            controller.get(), &VoltageAutomaticControllerConsumer::result, controller.get(),
            [this](const VoltageAutomaticControllerConsumer::Result_t &r) {
                std::lock_guard<std::mutex> lock(mutex);
                reported.push_back({r.channelIdx, r.high});
            },
            Qt::DirectConnection);
        controller->onSamplingRateChanged(hertz(10000), hertz(10000));
        controller->onVoltageRangeChanged(vx4cl::RangedMeasurement_t(-500, 500, 1, 4, "V"));
        for (int c = 0; c < 2; ++c) {
            controller->onCurrentRangeChanged(vx4cl::RangedMeasurement_t(-200, 200, 0.01, 1, "A"), c);
        }
    }
    std::vector<std::pair<int, bool>> reports() {
        std::lock_guard<std::mutex> lock(mutex);
        return reported;
    }

    Watchdog watchdog{std::chrono::seconds(120)};
    SampleRing ring;
    std::mutex mutex;
    std::vector<std::pair<int, bool>> reported;
    std::unique_ptr<VoltageAutomaticControllerConsumer> controller;
};

TEST_F(VoltageAutomaticControllerTest, ANanoampereThresholdReportsTheChannelBeyondIt) {
    RingScript script(ring);
    // 0.1 nA is 100 pA on these channels: channel 1 at 150 pA is beyond it,
    // channel 0 at 50 pA is not.
    controller->onHighThCurrentChanged({0.1, 2, "A"});
    controller->onHighThActive(true);
    controller->onResetTimeChanged({10, 4, "s"});
    controller->onStartConsuming();
    script.write(2000, [](uint64_t, uint32_t k) { return k == 1 ? 50.0 : k == 2 ? 150.0 : 0.0; });
    ASSERT_TRUE(eventually([&] { return !reports().empty(); }));
    for (const auto &r : reports()) {
        EXPECT_EQ(r, std::make_pair(1, true));
    }
}

TEST_F(VoltageAutomaticControllerTest, ParametersChangedWhileRunningApplyFromTheNextChunk) {
    RingScript script(ring);
    controller->onStartConsuming();
    // Both tests are off: nothing to report whatever the current.
    auto low = [](uint64_t, uint32_t k) { return k == 1 ? -150.0 : 0.0; };
    script.write(2000, low);
    controller->onChannelChanged(0);
    controller->onLowThCurrentChanged({-100, 1, "A"});
    controller->onLowThActive(true);
    controller->onLowThDurationChanged({0, 4, "s"});
    controller->onResetTimeChanged({0, 4, "s"});
    script.write(3000, low);
    ASSERT_TRUE(eventually([&] { return !reports().empty(); }));
    EXPECT_EQ(reports().front(), std::make_pair(0, false));
}

} // namespace
