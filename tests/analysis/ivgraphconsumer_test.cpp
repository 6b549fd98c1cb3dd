// The I/V graph on a scripted ring: the voltage bins, the transient skipped
// after every change of bin (across chunks too), the three reductions, points
// refined in place, per-channel resets and voltage ranges without bins.
#include "analysis/ivgraphconsumer.h"
#include "tests/analysis/analysistestsupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using vx4test::hertz;
using vx4test::RingScript;
using vx4test::Watchdog;

using IvProbe = vx4test::CountingAnalysis<IvGraphConsumer>;

// A stretch of frames at one voltage (mV) with currents (pA) on both current
// channels.
struct Stretch_t {
    int frames;
    double millivolts;
    double current0;
    double current1;
};

class IvGraphTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ring.allocateTables(1, 2, 0)); }

    // 10 kHz (chunks of 500 rows), pA currents, the given voltage range.
    std::unique_ptr<IvProbe> make(const vx4cl::RangedMeasurement_t &voltage) {
        auto iv = std::make_unique<IvProbe>(ring);
        iv->onSamplingRateChanged(hertz(10000), hertz(10000));
        iv->onVoltageRangeChanged(voltage);
        for (int c = 0; c < 2; ++c) {
            iv->onCurrentRangeChanged(vx4cl::RangedMeasurement_t(-2000, 2000, 0.1, 1, "A"), c);
        }
        return iv;
    }
    static vx4cl::RangedMeasurement_t millivolts(double min, double max, double step) {
        return vx4cl::RangedMeasurement_t(min, max, step, 4, "V");
    }

    // Writes the stretches as one piece (more than a chunk: one read takes
    // it whole) and waits for its pass.
    void write(IvProbe &iv, const std::vector<Stretch_t> &stretches) {
        std::vector<Stretch_t> rows;
        for (const Stretch_t &s : stretches) {
            rows.insert(rows.end(), size_t(s.frames), s);
        }
        const uint64_t first = script.rowsWritten();
        script.write(rows.size(), [&](uint64_t row, uint32_t k) {
            const Stretch_t &s = rows[size_t(row - first)];
            return k == 0 ? s.millivolts : k == 1 ? s.current0 : s.current1;
        });
        iv.waitForPasses(++pieces);
    }

    Watchdog watchdog{std::chrono::seconds(120)};
    SampleRing ring;
    RingScript script{ring};
    int pieces = 0;
};

TEST_F(IvGraphTest, BinsSpanTheVoltageRangeAndTheEndsTakeWhatLiesBeyond) {
    auto iv = make(millivolts(-500, 500, 1));
    iv->onStartConsuming(0);
    write(*iv, {{200, -500, 1, 0}, {200, 500, 2, 0}, {200, 600, 4, 0}});
    EXPECT_EQ(iv->bins(), 1001);
    const IvGraphConsumer::ChannelData_t ch = iv->getChannelData(0);
    ASSERT_EQ(ch.points.size(), 2u);
    EXPECT_DOUBLE_EQ(ch.points[0].x(), -500.0);
    EXPECT_DOUBLE_EQ(ch.points[0].y(), 1.0);
    // 500 and 600 mV share bin 1000.
    EXPECT_DOUBLE_EQ(ch.points[1].x(), 550.0);
    EXPECT_DOUBLE_EQ(ch.points[1].y(), 3.0);
    EXPECT_EQ(ch.binSamples[1000], 400);
    EXPECT_EQ(ch.voltageUnitText, "mV");
    EXPECT_EQ(ch.currentUnitText, "pA");
    EXPECT_DOUBLE_EQ(ch.voltageScale, 1e-3);
    EXPECT_DOUBLE_EQ(ch.currentScale, 1e-12);
}

TEST_F(IvGraphTest, TheTransientIsSkippedAfterEveryStepAlsoAcrossAChunkEdge) {
    auto iv = make(millivolts(-100, 100, 1));
    iv->onTransientIgnoreChanged(0, 2.0); // 20 frames at 10 kHz
    iv->onStartConsuming(0);
    // 20 transient frames at 1 pA, then 5 at 5 pA; a run of 20 contributes
    // nothing; the step to 30 mV comes 10 frames before the piece's end.
    write(*iv, {{20, 10, 1, 0}, {5, 10, 5, 0}, {20, 20, 9, 0}, {500, 0, 0, 0}, {10, 30, 1, 0}});
    write(*iv, {{10, 30, 1, 0}, {505, 30, 7, 0}});
    const IvGraphConsumer::ChannelData_t ch = iv->getChannelData(0);
    // The bins of one chunk get their points in voltage order.
    ASSERT_EQ(ch.points.size(), 3u);
    EXPECT_DOUBLE_EQ(ch.points[0].x(), 0.0);
    EXPECT_DOUBLE_EQ(ch.points[1].x(), 10.0);
    EXPECT_DOUBLE_EQ(ch.points[1].y(), 5.0);
    EXPECT_EQ(ch.binSamples[110], 5);
    EXPECT_EQ(ch.binSamples[120], 0);
    EXPECT_DOUBLE_EQ(ch.points[2].x(), 30.0);
    EXPECT_DOUBLE_EQ(ch.points[2].y(), 7.0);
    EXPECT_EQ(ch.binSamples[130], 505);
}

TEST_F(IvGraphTest, ModesReduceEachBinsCurrentsAndRevisitsRefineThePoint) {
    struct Case_t {
        int mode;
        double first;   // the 10 mV point after the first visit
        double refined; // after the second
    };
    // At 10 mV: −5, −3, −8 pA, then on the revisit −1 and −9 pA.
    const Case_t cases[] = {
        {IvGraphConsumer::Average, -16.0 / 3, -26.0 / 5},
        {IvGraphConsumer::Maximum, -3.0, -1.0},
        {IvGraphConsumer::Minimum, -8.0, -9.0},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.mode);
        pieces = 0;
        auto iv = make(millivolts(-100, 100, 1));
        iv->onModeChanged(0, c.mode);
        iv->onStartConsuming(0);
        write(*iv, {{1, 10, -5, 0}, {1, 10, -3, 0}, {1, 10, -8, 0}, {600, 20, -2, 0}});
        IvGraphConsumer::ChannelData_t ch = iv->getChannelData(0);
        ASSERT_EQ(ch.points.size(), 2u);
        EXPECT_DOUBLE_EQ(ch.points[0].y(), c.first);
        write(*iv, {{1, 10, -1, 0}, {1, 10, -9, 0}, {600, 20, -2, 0}});
        ch = iv->getChannelData(0);
        ASSERT_EQ(ch.points.size(), 2u);
        EXPECT_DOUBLE_EQ(ch.points[0].x(), 10.0);
        EXPECT_DOUBLE_EQ(ch.points[0].y(), c.refined);
        EXPECT_DOUBLE_EQ(ch.points[1].y(), -2.0);
        iv.reset();
    }
}

TEST_F(IvGraphTest, AChannelsNewTransientClearsOnlyThatChannelAndBothUseVoltageZero) {
    auto iv = make(millivolts(-100, 100, 1));
    iv->onStartConsuming(0);
    iv->onStartConsuming(1);
    // The second start is taken over before the next read at the latest:
    // channel 1 may miss the first piece.
    write(*iv, {{600, 0, 0, 0}});
    write(*iv, {{600, 10, 1, 2}});
    ASSERT_FALSE(iv->getChannelData(1).points.empty());
    EXPECT_DOUBLE_EQ(iv->getChannelData(1).points.back().x(), 10.0);
    EXPECT_DOUBLE_EQ(iv->getChannelData(1).points.back().y(), 2.0);
    iv->onTransientIgnoreChanged(1, 1.0);
    EXPECT_TRUE(iv->getChannelData(1).points.empty());
    IvGraphConsumer::ChannelData_t ch = iv->getChannelData(0);
    ASSERT_EQ(ch.points.size(), 2u);
    EXPECT_DOUBLE_EQ(ch.points[1].x(), 10.0);
    EXPECT_DOUBLE_EQ(ch.points[1].y(), 1.0);
    write(*iv, {{600, -20, 1, 3}});
    ch = iv->getChannelData(1);
    ASSERT_EQ(ch.points.size(), 1u);
    EXPECT_DOUBLE_EQ(ch.points[0].x(), -20.0);
    EXPECT_DOUBLE_EQ(ch.points[0].y(), 3.0);
}

TEST_F(IvGraphTest, ARangeWithoutFiniteBinsGivesNoPoints) {
    const vx4cl::RangedMeasurement_t ranges[] = {
        millivolts(-100, 100, 0), millivolts(-100, 100, -1), millivolts(-100, 100, std::nan("")),
        millivolts(-100000, 100000, 1), // 200 001 bins
    };
    for (const vx4cl::RangedMeasurement_t &range : ranges) {
        SCOPED_TRACE(range.step);
        pieces = 0;
        auto iv = make(range);
        iv->onStartConsuming(0);
        write(*iv, {{600, 10, 1, 0}});
        EXPECT_EQ(iv->bins(), 0);
        const IvGraphConsumer::ChannelData_t ch = iv->getChannelData(0);
        EXPECT_TRUE(ch.points.empty());
        EXPECT_TRUE(ch.binSamples.empty());
        iv.reset();
    }
}

} // namespace
