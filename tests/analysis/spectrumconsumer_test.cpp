// The spectrum on a scripted ring: window counts, scale and frequency grid,
// the density of sines, white noise and constants, option changes and
// independent channels.
#include "analysis/spectrumconsumer.h"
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

class SpectrumProbe : public SpectrumConsumer {
public:
    using SpectrumConsumer::SpectrumConsumer;
    ~SpectrumProbe() override { onStopConsuming(); }

    std::atomic<int> passes{0};
    std::atomic<int> results{0};

    void waitForPasses(int count) {
        ASSERT_TRUE(eventually([&] { return passes >= count; }));
    }
    void waitForResults(int count) {
        ASSERT_TRUE(eventually([&] { return results >= count; }));
    }
    Channel_t copy(int c) {
        std::lock_guard<std::mutex> lock(analysisStateMutex());
        return channel(c);
    }
    void setOptions(int c, int n, double seconds) {
        Options_t options;
        options.fftBins = n;
        options.minimumIntegrationTime = vx4cl::Measurement_t(seconds, 5, "s");
        onSetOptions(c, options);
    }

protected:
    void analyze() override {
        SpectrumConsumer::analyze();
        ++passes;
    }
};

class SpectrumTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ring.allocateTables(1, 2, 0)); }

    // Makes the analysis of `rate` with pA ranges, counting its results.
    std::unique_ptr<SpectrumProbe> make(double rate) {
        auto spectrum = std::make_unique<SpectrumProbe>(nullptr, ring);
        SpectrumProbe *probe = spectrum.get();
        QObject::connect(
            probe, &SpectrumConsumer::result, probe, [probe] { ++probe->results; }, Qt::DirectConnection);
        spectrum->onSamplingRateChanged(hertz(rate), hertz(rate));
        for (int c = 0; c < 2; ++c) {
            spectrum->onCurrentRangeChanged(vx4cl::RangedMeasurement_t(-200, 200, 0.01, 1, "A"), c);
        }
        return spectrum;
    }

    Watchdog watchdog{std::chrono::seconds(120)};
    SampleRing ring;
};

TEST_F(SpectrumTest, WindowCountScaleAndFrequencyGridFollowRateLengthAndTime) {
    struct Case_t {
        double rate;
        int n;
        double seconds;
        int windows;
        double lowest;
        double highest;
    };
    const Case_t cases[] = {
        {50000, 512, 2.0, 196, 97.65625, 25000},
        {10000, 32768, 1.0, 1, 10000.0 / 32768, 5000},
        {10000, 4096, 1.0, 3, 10000.0 / 4096, 5000},
    };
    RingScript script(ring);
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.n);
        auto spectrum = make(c.rate);
        spectrum->setOptions(1, c.n, c.seconds);
        spectrum->onStartConsuming(1);
        script.write(uint64_t(c.rate * 0.05) + 1, 0.0);
        spectrum->waitForPasses(1);
        const SpectrumConsumer::Channel_t ch = spectrum->copy(1);
        EXPECT_EQ(ch.windowsPerSpectrum, c.windows);
        EXPECT_EQ(ch.binCount, c.n / 2);
        EXPECT_DOUBLE_EQ(ch.psdScale, 2.0 / ((double(c.n) * c.windows - 1.0) * c.rate));
        EXPECT_DOUBLE_EQ(ch.frequencies[0], c.lowest);
        EXPECT_DOUBLE_EQ(ch.frequencies[size_t(ch.binCount - 1)], c.highest);
        EXPECT_EQ(ch.unitText, "pA");
    }
}

TEST_F(SpectrumTest, ASineOnABinPeaksThereWithItsPower) {
    const double rate = 10000;
    const int n = 1024;
    const int k0 = 37;
    const double amplitude = 3.0;
    RingScript script(ring);
    auto spectrum = make(rate);
    spectrum->setOptions(0, n, 0.2); // 2 windows
    spectrum->onStartConsuming(0);
    script.write(2 * n + 1, [&](uint64_t row, uint32_t k) {
        return k == 1 ? amplitude * std::sin(2.0 * M_PI * k0 * double(row) / n) : 0.0;
    });
    spectrum->waitForResults(1);
    const SpectrumConsumer::Channel_t ch = spectrum->copy(0);
    size_t peak = 0;
    double power = 0.0;
    for (size_t j = 0; j < size_t(ch.binCount); ++j) {
        power += ch.spectrum[j] * ch.frequencyStep;
        if (ch.spectrum[j] > ch.spectrum[peak]) {
            peak = j;
        }
    }
    EXPECT_DOUBLE_EQ(ch.frequencies[peak], k0 * rate / n);
    EXPECT_NEAR(power, amplitude * amplitude / 2, 0.01 * amplitude * amplitude / 2);
}

TEST_F(SpectrumTest, WhiteNoiseHasAFlatDensityAndAConstantNone) {
    // Channel 0: white noise of σ 2 pA; channel 1: a constant 5 pA.
    const double rate = 10000;
    const int n = 512;
    const double sigma = 2.0;
    std::mt19937 generator(99);
    std::normal_distribution<double> normal(0.0, sigma);
    RingScript script(ring);
    auto spectrum = make(rate);
    spectrum->setOptions(0, n, 3.2); // 63 windows
    spectrum->setOptions(1, n, 3.2);
    spectrum->onStartConsuming(0);
    spectrum->onStartConsuming(1);
    // The thread takes channel 1's start over after its first pass, and rows
    // before a start are never seen: the windows follow that pass (a slow
    // thread start may otherwise read them all in its first read).
    auto noiseAndConstant = [&](uint64_t, uint32_t k) { return k == 1 ? normal(generator) : k == 2 ? 5.0 : 0.0; };
    script.write(n, noiseAndConstant);
    spectrum->waitForPasses(1);
    // Three windows to spare all the same.
    script.write(66 * n, noiseAndConstant);
    spectrum->waitForResults(2);
    const SpectrumConsumer::Channel_t noise = spectrum->copy(0);
    double mean = 0.0;
    for (int j = 0; j < noise.binCount - 1; ++j) {
        mean += noise.spectrum[size_t(j)];
    }
    mean /= noise.binCount - 1;
    const double expected = 2.0 * sigma * sigma / rate;
    EXPECT_NEAR(mean, expected, 0.03 * expected);

    const SpectrumConsumer::Channel_t constant = spectrum->copy(1);
    for (int j = 0; j < constant.binCount; ++j) {
        EXPECT_NEAR(constant.spectrum[size_t(j)], 0.0, 1e-20) << "bin " << j + 1;
    }
}

TEST_F(SpectrumTest, ANewLengthDiscardsThePartlyFilledWindow) {
    const double rate = 10000;
    RingScript script(ring);
    auto spectrum = make(rate);
    spectrum->setOptions(0, 4096, 0.0);
    spectrum->onStartConsuming(0);
    // A loud sine fills most of a 4096 window...
    script.write(3000, [](uint64_t row, uint32_t k) { return k == 1 ? 1000.0 * std::sin(double(row)) : 0.0; });
    spectrum->waitForPasses(1);
    // ...which the new length drops: its first window is silent.
    spectrum->setOptions(0, 512, 0.0);
    script.write(600, 0.0);
    spectrum->waitForResults(1);
    const SpectrumConsumer::Channel_t ch = spectrum->copy(0);
    ASSERT_EQ(ch.binCount, 256);
    for (int j = 0; j < ch.binCount; ++j) {
        EXPECT_EQ(ch.spectrum[size_t(j)], 0.0) << "bin " << j + 1;
    }
}

TEST_F(SpectrumTest, TwoChannelsHaveTheirOwnLengthsAndSpectra) {
    const double rate = 8192;
    RingScript script(ring);
    auto spectrum = make(rate);
    spectrum->setOptions(0, 512, 0.0);
    spectrum->setOptions(1, 2048, 0.0);
    spectrum->onStartConsuming(0);
    spectrum->onStartConsuming(1);
    // 96 Hz on channel 0, 1000 Hz on channel 1: whole bins of both lengths.
    // Channel 1's start is taken over by the thread at the top of a pass, and
    // rows read before it are never seen by that channel: the last window's
    // rows are written only once the thread has been through a pass, however
    // late it was scheduled.
    const auto sines = [&](uint64_t row, uint32_t k) {
        const double f = k == 1 ? 96.0 : k == 2 ? 1000.0 : 0.0;
        return std::sin(2.0 * M_PI * f * double(row) / rate);
    };
    script.write(2 * 2048, sines);
    spectrum->waitForPasses(1);
    script.write(2048 + 1, sines);
    spectrum->waitForResults(13); // 12 of channel 0, at least 1 of channel 1
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const SpectrumConsumer::Channel_t ch = spectrum->copy(c);
        size_t peak = 0;
        for (size_t j = 0; j < size_t(ch.binCount); ++j) {
            if (ch.spectrum[j] > ch.spectrum[peak]) {
                peak = j;
            }
        }
        EXPECT_EQ(ch.binCount, c == 0 ? 256 : 1024);
        EXPECT_DOUBLE_EQ(ch.frequencies[peak], c == 0 ? 96.0 : 1000.0);
    }
    EXPECT_GE(spectrum->results, 13);
    EXPECT_LE(spectrum->results, 15);
}

TEST_F(SpectrumTest, AChannelWithoutLengthIsSkipped) {
    RingScript script(ring);
    auto spectrum = make(10000);
    spectrum->onStartConsuming(0);
    script.write(5000, 1.0);
    spectrum->waitForPasses(1);
    const SpectrumConsumer::Channel_t ch = spectrum->copy(0);
    EXPECT_EQ(ch.binCount, 0);
    EXPECT_EQ(ch.windowsPerSpectrum, 0);
    EXPECT_EQ(spectrum->results, 0);
}

} // namespace
