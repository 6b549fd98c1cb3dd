// The two estimation consumers on a scripted ring: estimates in ohms and
// farads from channels in different ranges, and one-shot versus continuous
// runs through the consumer's own start, reset and flag.
#include "analysis/rcestimationconsumer.h"
#include "tests/analysis/analysistestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using vx4test::eventually;
using vx4test::hertz;
using vx4test::RingScript;
using vx4test::Watchdog;

const double fs = 10000.0;

// Two cells: 300 MΩ / 20 pF on a pA channel, 500 MΩ / 10 pF on an nA one.
const double resistances[] = {300e6, 500e6};
const double capacitances[] = {20e-12, 10e-12};
const double currentUnits[] = {1e-12, 1e-9};

// Voltage (mV) of row n: a square wave 0, +10, −10 mV of 500 rows per level,
// or a 10 mV triangle of 250 rows per ramp.
double squareMv(uint64_t n) {
    const double levels[] = {0.0, 10.0, -10.0};
    return levels[(n / 500) % 3];
}
double triangleMv(uint64_t n) {
    const uint64_t m = n % 500;
    return 0.04 * double(m <= 250 ? m : 500 - m);
}

// Rows of the cells under the wave `mv`, the currents in their units.
vx4test::RowValue_t cellRows(double (*mv)(uint64_t)) {
    return [mv](uint64_t n, uint32_t k) {
        if (k == 0) {
            return mv(n);
        }
        const double v = mv(n) * 1e-3;
        const double dv = n == 0 ? 0.0 : v - mv(n - 1) * 1e-3;
        const double amperes = v / resistances[k - 1] + capacitances[k - 1] * dv * fs;
        return amperes / currentUnits[k - 1];
    };
}

template <typename Consumer> class Results {
public:
    explicit Results(Consumer &consumer) {
        QObject::connect(
            &consumer, &Consumer::result, &consumer,
            [this](const typename Consumer::Result_t &r) {
                std::lock_guard<std::mutex> lock(mutex);
                values.push_back(r.values);
                saturations.push_back(r.saturated);
            },
            Qt::DirectConnection);
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return values.size();
    }
    std::vector<double> at(size_t i) {
        std::lock_guard<std::mutex> lock(mutex);
        return i < values.size() ? values[i] : std::vector<double>{};
    }
    std::vector<bool> saturatedAt(size_t i) {
        std::lock_guard<std::mutex> lock(mutex);
        return i < saturations.size() ? saturations[i] : std::vector<bool>{};
    }

private:
    std::mutex mutex;
    std::vector<std::vector<double>> values;
    std::vector<std::vector<bool>> saturations;
};

class RcEstimationConsumerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ring.allocateTables(1, 2, 0)); }

    void start(AnalysisConsumer &consumer) {
        consumer.onSamplingRateChanged(hertz(fs), hertz(fs));
        consumer.onVoltageRangeChanged(vx4cl::RangedMeasurement_t(-500, 500, 1, 4, "V"));
        consumer.onCurrentRangeChanged(vx4cl::RangedMeasurement_t(-200, 200, 0.01, 1, "A"), 0);
        consumer.onCurrentRangeChanged(vx4cl::RangedMeasurement_t(-20, 20, 0.001, 2, "A"), 1);
        consumer.onStartConsuming();
    }

    Watchdog watchdog{std::chrono::seconds(120)};
    SampleRing ring;
};

TEST_F(RcEstimationConsumerTest, EstimatesComeInOhmsAndFaradsForEveryChannel) {
    REstimationConsumer r(nullptr, ring);
    CEstimationConsumer c(nullptr, ring);
    Results<REstimationConsumer> rResults(r);
    Results<CEstimationConsumer> cResults(c);
    RingScript script(ring);
    start(r);
    script.write(30000, cellRows(squareMv));
    script.write(6000, 0.0);
    ASSERT_TRUE(eventually([&] { return rResults.count() > 0; }));
    r.onStopConsuming();
    start(c);
    script.write(30000, cellRows(triangleMv));
    script.write(6000, 0.0);
    ASSERT_TRUE(eventually([&] { return cResults.count() > 0; }));
    const std::vector<double> rs = rResults.at(0);
    const std::vector<double> cs = cResults.at(0);
    ASSERT_EQ(rs.size(), 2u);
    ASSERT_EQ(cs.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_NEAR(rs[k], resistances[k], resistances[k] * 1e-6);
        EXPECT_NEAR(cs[k], capacitances[k], capacitances[k] * 0.005);
    }
}

TEST_F(RcEstimationConsumerTest, OneShotWaitsForAResetAndContinuousGoesOn) {
    // 20000 rows of the square wave: one period to learn, then an estimate
    // every three (4 in all). Each run ends with 6000 rows of 0 V, so that the
    // last half-second batch takes the wave's end in.
    for (bool continuous : {false, true}) {
        SCOPED_TRACE(continuous);
        REstimationConsumer r(nullptr, ring);
        Results<REstimationConsumer> results(r);
        r.setContinuous(continuous);
        RingScript script(ring);
        auto run = [&] {
            script.write(20000, cellRows(squareMv));
            script.write(6000, 0.0);
        };
        start(r);
        run();
        if (continuous) {
            EXPECT_TRUE(eventually([&] { return results.count() == 4; }));
            continue;
        }
        ASSERT_TRUE(eventually([&] { return results.count() == 1; }));
        r.onResetConsuming();
        run();
        EXPECT_TRUE(eventually([&] { return results.count() == 2; }));
    }
}

// The limits are those of the range applied now: 33.3 pA lies beyond a
// range of 0.001 pA steps (clipped there at 32.766 pA), well inside one of
// 0.01 pA steps.
TEST_F(RcEstimationConsumerTest, AClippedCurrentAtTheAppliedRangesLimitGivesNoResistance) {
    vx4test::CountingAnalysis<REstimationConsumer> r(ring);
    Results<REstimationConsumer> results(r);
    RingScript script(ring);
    start(r);
    // The thread takes the range before its next read once it has passed a
    // read after the change: the clipped rows come after that.
    const vx4cl::RangedMeasurement_t fine(-32.767, 32.767, 0.001, 1, "A");
    r.onCurrentRangeChanged(fine, 0);
    const int passesBefore = r.passes;
    script.write(600, 0.0);
    r.waitForPasses(passesBefore + 1);
    const vx4test::RowValue_t cells = cellRows(squareMv);
    const vx4test::RowValue_t clipped = [&cells](uint64_t n, uint32_t k) {
        const double value = cells(n, k);
        return k == 1 ? std::clamp(value, -32.768, 32.766) : value;
    };
    script.write(20000, clipped);
    script.write(6000, 0.0);
    ASSERT_TRUE(eventually([&] { return results.count() == 1; }));
    EXPECT_EQ(results.saturatedAt(0), (std::vector<bool>{true, false}));
    EXPECT_TRUE(std::isnan(results.at(0)[0]));
    EXPECT_NEAR(results.at(0)[1], resistances[1], resistances[1] * 1e-6);

    // Back on the coarser range the same cell is measured, once the thread
    // has taken the range (and started a new estimate).
    r.onCurrentRangeChanged(vx4cl::RangedMeasurement_t(-200, 200, 0.01, 1, "A"), 0);
    const int passes = r.passes;
    script.write(600, 0.0);
    r.waitForPasses(passes + 1);
    script.write(20000, cells);
    script.write(6000, 0.0);
    ASSERT_TRUE(eventually([&] { return results.count() == 2; }));
    EXPECT_EQ(results.saturatedAt(1), (std::vector<bool>{false, false}));
    EXPECT_NEAR(results.at(1)[0], resistances[0], resistances[0] * 1e-6);
}

} // namespace
