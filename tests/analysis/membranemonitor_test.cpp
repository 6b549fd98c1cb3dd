// The membrane monitor: its counters on hand-made rows (limits, minimum
// duration, channels reported in one frame, unwatched channels), its limits
// from ranges and user options, and the consumer on a scripted ring with
// options changed while it runs.
#include "analysis/membranemonitorconsumer.h"
#include "tests/analysis/analysistestsupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

using vx4test::eventually;
using vx4test::hertz;
using vx4test::RingScript;
using vx4test::Watchdog;

// Rows of one voltage and two current columns.
struct Report_t {
    size_t row;
    int channel;
};

std::vector<Report_t> watchRows(CurrentLimitWatch &watch, const std::vector<std::vector<double>> &currents,
                                std::vector<bool> watched = {true, true}) {
    std::vector<Report_t> reports;
    for (size_t n = 0; n < currents.size(); ++n) {
        const double row[] = {0.0, currents[n][0], currents[n][1]};
        watch.step(row, 1, 3, 1, watched, [&](int channel) { reports.push_back({n, channel}); });
    }
    return reports;
}

// `count` rows with channel 0 at a and channel 1 at b.
std::vector<std::vector<double>> rows(size_t count, double a, double b) {
    return std::vector<std::vector<double>>(count, {a, b});
}

TEST(CurrentLimitWatch, ReportsOnTheSampleAfterMinSamplesPlusOneBeyondALimit) {
    struct Case_t {
        const char *name;
        int minSamples;
        double a, b;
        std::vector<bool> watched;
        std::vector<size_t> rowsReported; // channel 0's reports within 40 rows
    };
    const Case_t cases[] = {
        {"equal to the upper limit", 0, 10.0, 0.0, {true, true}, {}},
        {"equal to the lower limit", 0, -10.0, 0.0, {true, true}, {}},
        // Second sample; then counters restart at 0, so every second one.
        {"no minimum", 0, 10.5, 0.0, {true, true}, {1,  3,  5,  7,  9,  11, 13, 15, 17, 19,
                                                    21, 23, 25, 27, 29, 31, 33, 35, 37, 39}},
        // 11 samples tolerated, the 12th reports; then 2·10 + 2 more.
        {"ten samples", 10, 11.0, 0.0, {true, true}, {11, 33}},
        {"below the lower limit", 10, -11.0, 0.0, {true, true}, {11, 33}},
        {"not watched", 0, 50.0, 0.0, {false, true}, {}},
    };
    for (const Case_t &k : cases) {
        SCOPED_TRACE(k.name);
        CurrentLimitWatch watch;
        watch.configure({-10.0, -10.0}, {10.0, 10.0}, k.minSamples);
        std::vector<size_t> reported;
        for (const Report_t &r : watchRows(watch, rows(40, k.a, k.b), k.watched)) {
            EXPECT_EQ(r.channel, 0);
            reported.push_back(r.row);
        }
        EXPECT_EQ(reported, k.rowsReported);
    }
}

TEST(CurrentLimitWatch, AReportInAFrameDelaysTheOtherChannel) {
    // Both channels go beyond their limits on the same row: channel 0 is
    // reported first (row 3 with minSamples 2); its report restarts channel
    // 1's counter at -2, so channel 1 comes 2·2 + 2 samples later.
    CurrentLimitWatch watch;
    watch.configure({-10.0, -10.0}, {10.0, 10.0}, 2);
    std::vector<bool> watched = {true, true};
    std::vector<Report_t> reports = watchRows(watch, rows(10, 20.0, -20.0), watched);
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports[0].row, 3u);
    EXPECT_EQ(reports[0].channel, 0);
    EXPECT_EQ(reports[1].row, 3u + 6u - 1u);
    EXPECT_EQ(reports[1].channel, 1);
    // A sample back inside the limits sets a counter to 0.
    watch.configure({-10.0, -10.0}, {10.0, 10.0}, 2);
    std::vector<std::vector<double>> broken = rows(3, 20.0, 0.0);
    broken.push_back({0.0, 0.0});
    broken.push_back({20.0, 0.0});
    EXPECT_TRUE(watchRows(watch, broken, watched).empty());
}

TEST(MembraneMonitorLimits, SaturationAndUserLimitsInEachChannelsUnit) {
    using Options = MembraneMonitorConsumer::Options_t;
    const vx4cl::RangedMeasurement_t pA(-200, 200, 0.01, 1, "A"), uA(-2, 2, 0.0001, 3, "A");
    Options user;
    user.switchOffOnSaturation = false;
    user.currentLimits = vx4cl::RangedMeasurement_t(-1, 1, 0.1, 2, "A"); // ±1 nA
    struct Case_t {
        const char *name;
        Options options;
        vx4cl::RangedMeasurement_t range;
        double lower, upper;
    };
    const Case_t cases[] = {
        {"saturation, pA", Options{}, pA, -199.97, 199.97},
        {"saturation, µA", Options{}, uA, -1.9997, 1.9997},
        {"1 nA in pA", user, pA, -1000.0, 1000.0},
        {"1 nA in µA", user, uA, -0.001, 0.001},
    };
    for (const Case_t &k : cases) {
        SCOPED_TRACE(k.name);
        double lower = 0, upper = 0;
        MembraneMonitorConsumer::limitsFor(k.options, k.range, lower, upper);
        EXPECT_NEAR(lower, k.lower, std::abs(k.lower) * 1e-12);
        EXPECT_NEAR(upper, k.upper, std::abs(k.upper) * 1e-12);
    }
}

class MembraneMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ring.allocateTables(1, 2, 0));
        monitor = std::make_unique<MembraneMonitorConsumer>(nullptr, ring);
        QObject::connect(
            monitor.get(), &MembraneMonitorConsumer::result, monitor.get(),
            [this](const MembraneMonitorConsumer::Result_t &r) {
                std::lock_guard<std::mutex> lock(mutex);
                reported.push_back(r.channelIdx);
            },
            Qt::DirectConnection);
        monitor->onSamplingRateChanged(hertz(10000), hertz(10000));
        monitor->onVoltageRangeChanged(vx4cl::RangedMeasurement_t(-500, 500, 1, 4, "V"));
        for (int c = 0; c < 2; ++c) {
            monitor->onCurrentRangeChanged(vx4cl::RangedMeasurement_t(-200, 200, 0.01, 1, "A"), c);
        }
    }
    std::vector<int> reports() {
        std::lock_guard<std::mutex> lock(mutex);
        return reported;
    }

    Watchdog watchdog{std::chrono::seconds(120)};
    SampleRing ring;
    std::mutex mutex;
    std::vector<int> reported;
    std::unique_ptr<MembraneMonitorConsumer> monitor;
};

TEST_F(MembraneMonitorTest, ASaturatedChannelIsReportedAndUnmonitoredOnesAreNot) {
    RingScript script(ring);
    monitor->onChannelStatusChanged(0, false, true);
    monitor->onStartConsuming();
    // Both channels at the end of their range for 100 ms.
    script.write(1000, [](uint64_t, uint32_t k) { return k == 0 ? 0.0 : 200.0; });
    ASSERT_TRUE(eventually([&] { return !reports().empty(); }));
    for (int channel : reports()) {
        EXPECT_EQ(channel, 1);
    }
}

TEST_F(MembraneMonitorTest, OptionsChangedWhileRunningApplyFromTheNextChunk) {
    RingScript script(ring);
    monitor->onStartConsuming();
    // 50 pA on channel 0: inside the saturation limits.
    auto fifty = [](uint64_t, uint32_t k) { return k == 1 ? 50.0 : 0.0; };
    script.write(2000, fifty);
    MembraneMonitorConsumer::Options_t user;
    user.switchOffOnSaturation = false;
    user.currentLimits = vx4cl::RangedMeasurement_t(-0.02, 0.02, 0.1, 2, "A"); // ±20 pA
    user.minDuration = {0, vx4cl::noPrefixIndex, "s"};
    monitor->onSetOptions(user);
    // Rows read after the options were staged are judged by them.
    script.write(3000, fifty);
    ASSERT_TRUE(eventually([&] { return !reports().empty(); }));
    EXPECT_EQ(reports().front(), 0);
}

} // namespace
