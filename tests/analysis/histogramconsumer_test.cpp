// The current histogram on a scripted ring: counts accumulate over batches
// of half a second, the range's ends collect the saturated samples, and a
// region of interest counts only what lies inside it.
#include "analysis/histogramconsumer.h"
#include "tests/analysis/analysistestsupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <iterator>
#include <memory>
#include <numeric>

namespace {

using vx4test::hertz;
using vx4test::RingScript;
using vx4test::Watchdog;

using HistogramProbe = vx4test::CountingAnalysis<HistogramConsumer>;

int total(const HistogramConsumer::Histogram_t &h) {
    return std::accumulate(h.counts.begin(), h.counts.end(), 0);
}

class HistogramTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ring.allocateTables(1, 2, 0)); }

    // 1 kHz, ±200 pA on both channels: batches of 500 rows, bins of 2 pA.
    std::unique_ptr<HistogramProbe> make() {
        auto histogram = std::make_unique<HistogramProbe>(ring);
        histogram->onSamplingRateChanged(hertz(1000), hertz(1000));
        for (int c = 0; c < 2; ++c) {
            histogram->onCurrentRangeChanged(vx4cl::RangedMeasurement_t(-200, 200, 0.01, 1, "A"), c);
        }
        return histogram;
    }

    Watchdog watchdog{std::chrono::seconds(120)};
    SampleRing ring;
};

TEST_F(HistogramTest, NothingIsCountedBeforeHalfASecondThenCountsAccumulate) {
    RingScript script(ring);
    auto histogram = make();
    histogram->onStartConsuming(0);
    // Channel 0 at 3 pA (bin 101), channel 1 at 50 pA but not started.
    auto value = [](uint64_t, uint32_t k) { return k == 1 ? 3.0 : k == 2 ? 50.0 : 0.0; };
    script.write(450, value);
    histogram->waitForPasses(1);
    EXPECT_EQ(histogram->results, 0);
    EXPECT_EQ(total(histogram->getHistogram(0)), 0);

    script.write(100, value);
    histogram->waitForResults(1);
    HistogramConsumer::Histogram_t h = histogram->getHistogram(0);
    EXPECT_EQ(h.unit, "pA");
    EXPECT_DOUBLE_EQ(h.lowerEdge, -200.0);
    EXPECT_DOUBLE_EQ(h.binWidth, 2.0);
    ASSERT_EQ(h.counts.size(), 200);
    const int first = h.counts[101];
    EXPECT_GE(first, 500);
    EXPECT_EQ(total(h), first);
    EXPECT_EQ(total(histogram->getHistogram(1)), 0);

    const int results = histogram->results;
    script.write(600, value);
    histogram->waitForResults(results + 1);
    h = histogram->getHistogram(0);
    EXPECT_GE(h.counts[101], first + 500);
    EXPECT_EQ(total(h), h.counts[101]);
}

TEST_F(HistogramTest, TheRangesEndsCollectTheSaturatedSamples) {
    RingScript script(ring);
    auto histogram = make();
    histogram->onStartConsuming(1);
    // Alternately far below, at the upper edge and far above.
    script.write(1200, [](uint64_t row, uint32_t k) {
        if (k != 2) {
            return 0.0;
        }
        return row % 3 == 0 ? -1e300 : row % 3 == 1 ? 200.0 : 1e9;
    });
    histogram->waitForResults(1);
    const HistogramConsumer::Histogram_t h = histogram->getHistogram(1);
    EXPECT_GT(h.counts[0], 0);
    EXPECT_GT(h.counts[199], 0);
    EXPECT_EQ(h.counts[0] + h.counts[199], total(h));
    EXPECT_NEAR(h.counts[199], 2 * h.counts[0], 2);
}

TEST_F(HistogramTest, ARegionCountsOnlyItsValuesAndSettingOrClearingItResets) {
    RingScript script(ring);
    auto histogram = make();
    histogram->onStartConsuming(0);
    // 10 pA and 100 pA alternately.
    auto twoLevels = [](uint64_t row, uint32_t k) { return k == 1 ? (row % 2 == 0 ? 10.0 : 100.0) : 0.0; };
    script.write(600, twoLevels);
    histogram->waitForResults(1);
    ASSERT_GT(total(histogram->getHistogram(0)), 0);

    // [0, 20] pA: bins of 0.1 pA; 100 pA lies outside and is not counted.
    histogram->setRoi(0, 0.0, 20.0);
    HistogramConsumer::Histogram_t h = histogram->getHistogram(0);
    EXPECT_EQ(total(h), 0);
    EXPECT_TRUE(h.useRoi);
    EXPECT_DOUBLE_EQ(h.lowerEdge, 0.0);
    EXPECT_DOUBLE_EQ(h.binWidth, 0.1);
    int results = histogram->results;
    script.write(1200, twoLevels);
    histogram->waitForResults(results + 1);
    h = histogram->getHistogram(0);
    EXPECT_GT(h.counts[100], 0);
    EXPECT_EQ(total(h), h.counts[100]);
    EXPECT_EQ(h.counts[199], 0);

    histogram->clearRoi(0);
    h = histogram->getHistogram(0);
    EXPECT_EQ(total(h), 0);
    EXPECT_FALSE(h.useRoi);
    EXPECT_DOUBLE_EQ(h.binWidth, 2.0);
    results = histogram->results;
    script.write(1200, twoLevels);
    histogram->waitForResults(results + 1);
    h = histogram->getHistogram(0);
    EXPECT_GT(h.counts[105], 0);
    EXPECT_GT(h.counts[150], 0);
    EXPECT_EQ(total(h), h.counts[105] + h.counts[150]);
}

// Samples are whole codes of the range, so some lie exactly on a cursor:
// the region holds both its edges and nothing beyond them, one code out.
TEST_F(HistogramTest, ARegionHoldsTheSamplesOnItsEdges) {
    const double step = 200.0 / 32767.0;
    // Row by row in turn: one code below the region, its lower edge, a code
    // inside, its upper edge, one code above it.
    const int codes[] = {99, 100, 150, 300, 301};
    RingScript script(ring);
    auto histogram = make();
    histogram->onStartConsuming(0);
    histogram->setRoi(0, 100 * step, 300 * step);
    const size_t kinds = std::size(codes);
    // One batch of half a second holds each code 100 times; nothing follows
    // it, so the counts read after its result are final.
    script.write(500, [&](uint64_t row, uint32_t k) { return k == 1 ? codes[row % kinds] * step : 0.0; });
    histogram->waitForResults(1);
    const HistogramConsumer::Histogram_t h = histogram->getHistogram(0);
    const int lowerEdge = h.counts[0];
    const int upperEdge = h.counts[199];
    EXPECT_EQ(lowerEdge, 100) << "the lower edge is in, the code below it out";
    EXPECT_EQ(upperEdge, 100) << "the upper edge is in, the code above it out";
    EXPECT_EQ(total(h), 300);
}

} // namespace
