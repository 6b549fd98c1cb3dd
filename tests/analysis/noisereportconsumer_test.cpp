// The noise report on a scripted ring: the window it waits for, exact zero
// for a constant, the figures of noise and sines, and the units of its
// results.
#include "analysis/noisereportconsumer.h"
#include "tests/analysis/analysistestsupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

namespace {

using vx4test::eventually;
using vx4test::hertz;
using vx4test::RingScript;
using vx4test::Watchdog;

// Counts the passes of the loop and keeps every result.
class NoiseProbe : public NoiseReportConsumer {
public:
    using NoiseReportConsumer::NoiseReportConsumer;
    ~NoiseProbe() override { onStopConsuming(); }

    std::atomic<int> passes{0};

    void waitForPasses(int count) {
        ASSERT_TRUE(eventually([&] { return passes >= count; }));
    }

protected:
    void analyze() override {
        NoiseReportConsumer::analyze();
        ++passes;
    }
};

class NoiseReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ring.allocateTables(1, 2, 1));
        noisePtr = std::make_unique<NoiseProbe>(nullptr, ring);
        connect();
    }

    void connect() {
        QObject::connect(
            &noise(), &NoiseReportConsumer::result, &noise(),
            [this](const NoiseReportConsumer::Result_t &r) {
                std::lock_guard<std::mutex> lock(mutex);
                results.push_back(r);
            },
            Qt::DirectConnection);
    }

    // Ranges as the controls send them: mV, pA, and a GP channel in °C.
    void start(double rate) {
        noise().onSamplingRateChanged(hertz(rate), hertz(rate));
        noise().onVoltageRangeChanged(vx4cl::RangedMeasurement_t(-500, 500, 1, 4, "V"));
        noise().onCurrentRangeChanged(vx4cl::RangedMeasurement_t(-200, 200, 0.01, 1, "A"), 0);
        noise().onCurrentRangeChanged(vx4cl::RangedMeasurement_t(-20, 20, 0.001, 2, "A"), 1);
        noise().onGpRangeChanged(vx4cl::RangedMeasurement_t(0, 100, 1, 5, "°C"), 0);
        noise().onStartConsuming();
    }

    size_t resultCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return results.size();
    }
    NoiseReportConsumer::Result_t firstResult() {
        EXPECT_TRUE(eventually([&] { return resultCount() > 0; }));
        std::lock_guard<std::mutex> lock(mutex);
        return results.empty() ? NoiseReportConsumer::Result_t{} : results.front();
    }

    Watchdog watchdog{std::chrono::seconds(120)};
    SampleRing ring;
    std::mutex mutex;
    std::vector<NoiseReportConsumer::Result_t> results;
    // Made once the ring has its tables: it takes their channel counts.
    std::unique_ptr<NoiseProbe> noisePtr;
    NoiseProbe &noise() { return *noisePtr; }
};

TEST_F(NoiseReportTest, AResultComesOnceHalfASecondOfFramesIsThere) {
    // 8 Hz: chunks of 0 rows (every new row ends a read) and a window of 4.
    RingScript script(ring);
    start(8);
    script.write(3, 1.0);
    noise().waitForPasses(1);
    EXPECT_EQ(resultCount(), 0u);
    script.write(1, 1.0);
    noise().waitForPasses(2);
    EXPECT_EQ(resultCount(), 1u);
}

TEST_F(NoiseReportTest, AConstantChannelHasNoNoiseAndMeansInBareUnits) {
    RingScript script(ring);
    start(10000);
    // 0.1 mV steps would round; these values are exact sums of themselves.
    const double values[] = {100.0 / 3.0, 3.3, 0.7, 21.9};
    script.write(6000, [&](uint64_t, uint32_t k) { return values[k]; });
    const NoiseReportConsumer::Result_t r = firstResult();
    ASSERT_EQ(r.voltageStd.size(), 1u);
    ASSERT_EQ(r.currentStd.size(), 2u);
    ASSERT_EQ(r.gpStd.size(), 1u);
    EXPECT_EQ(r.voltageStd[0], 0.0);
    EXPECT_EQ(r.currentStd[0], 0.0);
    EXPECT_EQ(r.currentStd[1], 0.0);
    EXPECT_EQ(r.gpStd[0], 0.0);
    EXPECT_NEAR(r.voltageMean[0], values[0] * 1e-3, 1e-15);
    EXPECT_NEAR(r.currentMean[0], values[1] * 1e-12, 1e-24);
    EXPECT_NEAR(r.currentMean[1], values[2] * 1e-9, 1e-21);
    EXPECT_NEAR(r.gpMean[0], values[3], 1e-12);
}

TEST_F(NoiseReportTest, WhiteNoiseAndSinesGiveTheirStandardDeviation) {
    // Channel 0 of the currents: seeded white noise of σ 2.5 pA around 10 pA;
    // channel 1: a sine of amplitude 4 nA at fs / 20 (whole periods make up
    // the block but for one at most).
    std::mt19937 generator(1234);
    std::normal_distribution<double> normal(10.0, 2.5);
    RingScript script(ring);
    start(20000);
    script.write(12000, [&](uint64_t row, uint32_t k) {
        switch (k) {
        case 1:
            return normal(generator);
        case 2:
            return 4.0 * std::sin(2.0 * M_PI * double(row) / 20.0);
        default:
            return 0.0;
        }
    });
    const NoiseReportConsumer::Result_t r = firstResult();
    ASSERT_EQ(r.currentStd.size(), 2u);
    EXPECT_NEAR(r.currentStd[0], 2.5e-12, 0.05 * 2.5e-12);
    EXPECT_NEAR(r.currentMean[0], 10e-12, 0.05 * 2.5e-12);
    EXPECT_NEAR(r.currentStd[1], 4e-9 / std::sqrt(2.0), 0.01 * 4e-9 / std::sqrt(2.0));
}

} // namespace
