// The analysis thread base on a scripted ring: chunk sizes, per-channel
// starts and stops, what a run sees, stops during a stall, lost rows and
// range changes.
#include "analysis/analysisconsumer.h"
#include "tests/analysis/analysistestsupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using vx4test::eventually;
using vx4test::hertz;
using vx4test::RingScript;
using vx4test::Watchdog;

// A per-channel analysis that records what the base makes it do. Every
// record is taken under the state lock.
class ProbeAnalysis : public AnalysisConsumer {
public:
    using AnalysisConsumer::AnalysisConsumer;
    // The loop calls this class's overrides and writes its record, so the stop has to come here,
    // while both still exist. In the base destructor it would be too late, since the derived
    // members are gone by then.
    ~ProbeAnalysis() override { onStopConsuming(); }

    // What a test compares before and after an action. The overrides fill most of it pass by pass;
    // chunkSize, voltageScale and currentScales stay at their defaults in the stored record and
    // are filled in only by snapshot().
    struct Snapshot_t {
        int passes = 0;
        int runs = 0;
        int chunkSize = 0;
        double voltageScale = 0.0;
        std::vector<double> currentScales;
        std::vector<bool> enabled;
        std::vector<int> resets;
        // Channel 0's values of the frames of the last pass, and whether each
        // pass saw consecutive rows.
        std::vector<double> lastFrames;
        // Starts at infinity so that the first value seen replaces it. It runs on over all passes
        // and is not reset by a new run.
        double smallestValueSeen = INFINITY;
        bool contiguous = true;
    };

    // Copies everything under one lock, so the fields belong together. The mutex is not recursive,
    // so this must not be called with the state lock already held.
    Snapshot_t snapshot() {
        std::lock_guard<std::mutex> lock(stateMutex);
        Snapshot_t s = recorded;
        s.chunkSize = chunkSize;
        s.voltageScale = voltageScale;
        s.currentScales = currentScales;
        return s;
    }

    // Waits until the loop has made `count` more passes, feeding rows when
    // it waits for some, so that whatever was staged before has been taken
    // over by the loop.
    void settle(RingScript &script, int count = 2) {
        // One pass may already be under way when a change is staged, and its end proves nothing.
        // With 7 passes made the target is 9: pass 8 may have begun before the change, pass 9
        // begins after it.
        const int target = snapshot().passes + count;
        ASSERT_TRUE(eventually([&] {
            if (snapshot().passes >= target) {
                return true;
            }
            // One row more than a chunk, so that a chunk size of 0 still writes a row. Each row
            // carries its own number as value, which is what the continuity check in analyze()
            // relies on.
            script.write(uint64_t(snapshot().chunkSize) + 1, [](uint64_t row, uint32_t) { return double(row); });
            std::this_thread::sleep_for(1ms);
            return false;
        }));
    }

    // Leaves the frames to the next pass, as an analysis that gathers a
    // window over several chunks.
    std::atomic<bool> keepFrames{false};
    // Holds the next analyze until released.
    std::atomic<bool> hold{false};
    // Tells the test that the loop is really inside analyze() and blocked there, which setting
    // hold alone does not show.
    std::atomic<bool> holding{false};

protected:
    void initializeAnalysis() override {
        {
            std::lock_guard<std::mutex> lock(stateMutex);
            // Counts runs. The reset counters go back to zero with each one, so comparing them
            // between two snapshots only makes sense within the same run.
            ++recorded.runs;
            recorded.resets.assign(currentChannels, 0);
        }
        configureChannel(currentChannelsNum);
    }
    void configureChannel(int channel) override { configurePerChannel(channel); }
    // Takes no lock of its own and so counts on the caller holding it. The vector must already
    // have been sized by initializeAnalysis().
    void resetChannel(int channel) override { ++recorded.resets[size_t(channel)]; }
    void analyze() override {
        // A stop request also ends the wait, otherwise a thread held here could not finish.
        while (hold && !isStopRequested()) {
            holding = true;
            std::this_thread::sleep_for(1ms);
        }
        holding = false;
        std::lock_guard<std::mutex> lock(stateMutex);
        recorded.lastFrames.clear();
        // The frames lie row after row in one flat vector. With five channels, one of them
        // voltage, row 2 has its first current value at index 2 * 5 + 1 = 11.
        for (size_t f = 0; f < frames.size() / totalChannels; ++f) {
            const double value = frames[f * totalChannels + voltageChannels];
            // Neighbouring rows must differ by exactly 1. The first frame of a pass has no
            // predecessor to compare with, so a gap between two passes goes unnoticed unless
            // keepFrames leaves the older frames in place. Once false, the flag stays false.
            if (!recorded.lastFrames.empty() && value != recorded.lastFrames.back() + 1.0) {
                recorded.contiguous = false;
            }
            recorded.lastFrames.push_back(value);
            recorded.smallestValueSeen = std::min(recorded.smallestValueSeen, value);
        }
        if (!keepFrames) {
            frames.clear();
        }
        // Recorded under the same lock as the pass count, so a snapshot with the new count also
        // has the channels and frames of that pass.
        recorded.enabled = channelEnabled;
        ++recorded.passes;
    }

private:
    // Written by the analysis thread and read by the test, hence guarded by stateMutex.
    Snapshot_t recorded;
};

class AnalysisConsumerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ring.allocateTables(1, 3, 1)); }
    Watchdog watchdog{std::chrono::seconds(240)};
    SampleRing ring;
};

TEST(PrefixScaleTest, ConvertsPrefixedUnitsToTheBareUnit) {
    // Index 5 is the bare unit and each step is a factor of 1000, so index p gives 10 to the power
    // 3 * (p - 5): index 1 gives 1e-12.
    EXPECT_DOUBLE_EQ(prefixScale(5), 1.0);
    EXPECT_DOUBLE_EQ(prefixScale(6), 1e3);
    EXPECT_DOUBLE_EQ(prefixScale(4), 1e-3);
    EXPECT_DOUBLE_EQ(prefixScale(1), 1e-12);
    EXPECT_DOUBLE_EQ(prefixScale(0), 1e-15);
    EXPECT_DOUBLE_EQ(prefixScale(10), 1e15);
}

TEST_F(AnalysisConsumerTest, ReadsChunksOfFiftyMillisecondsOfTheSentRate) {
    struct Case_t {
        vx4cl::Measurement_t rate;
        int chunk;
    };
    // The rate times 0.05 s, rounded to the nearest row: 1.25 kHz gives 62.5 and so 63, 12.5 Hz
    // gives 0.625 and so 1, 5 Hz gives 0.25 and so 0.
    const Case_t cases[] = {
        {hertz(200, 6), 10000}, {hertz(1.25, 6), 63}, {hertz(100, 6), 5000}, {hertz(12.5), 1}, {hertz(5), 0},
    };
    RingScript script(ring);
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.rate.value);
        ProbeAnalysis analysis(nullptr, ring);
        analysis.onSamplingRateChanged(c.rate, c.rate);
        analysis.onStartConsuming();
        // One pass is enough here, because the rate was set before the thread started.
        analysis.settle(script, 1);
        EXPECT_EQ(analysis.snapshot().chunkSize, c.chunk);
        analysis.onStopConsuming();
    }
}

// One step of a script: "+c" starts channel c, "-c" stops it, "~c" resets it.
void play(ProbeAnalysis &analysis, const std::string &steps) {
    // An empty script has no steps, which leaves the analysis unstarted.
    std::istringstream in(steps);
    std::string step;
    while (in >> step) {
        // A single digit is read, so scripts can only name channels 0 to 9.
        const int channel = step[1] - '0';
        switch (step[0]) {
        case '+':
            analysis.onStartConsuming(channel);
            break;
        case '-':
            analysis.onStopConsuming(channel);
            break;
        case '~':
            analysis.onResetConsuming(channel);
            break;
        default:
            FAIL() << step;
        }
    }
}

TEST_F(AnalysisConsumerTest, PerChannelStartsAndStopsFollowTheRequestedState) {
    struct Case_t {
        const char *name;
        // Played and taken over by the loop first.
        const char *before;
        // Played while the loop waits for rows (within one chunk).
        const char *during;
        bool running;
        std::set<int> enabled;
        // Channels reset by `during` (without a new run).
        std::set<int> reset;
        bool newRun;
    };
    // A new run is expected where no channel is left in between: "-0 -1 +2" empties the set {0, 1}
    // before 2 joins. "+2 -2" never empties it and cancels itself out, so not even a reset may
    // show.
    const Case_t cases[] = {
        {"first start starts the thread", "", "+0", true, {0}, {}, true},
        {"second start joins at the next chunk", "+0", "+1", true, {0, 1}, {1}, false},
        {"stop of one of two only disables it", "+0 +1", "-0", true, {1}, {}, false},
        {"last stop stops the thread", "+0 +1", "-0 -1", false, {}, {}, false},
        {"two stops in one chunk then a start", "+0 +1", "-0 -1 +2", true, {2}, {}, true},
        {"start then stop in one chunk", "+0 +1", "+2 -2", true, {0, 1}, {}, false},
        {"reset beside another channel", "+0 +1", "~1", true, {0, 1}, {1}, false},
        {"reset of the only channel is a new run", "+0", "~0", true, {0}, {}, true},
        {"stop of a channel that never started", "+0", "-1", true, {0}, {}, false},
        {"start of a running channel", "+0 +1", "+1", true, {0, 1}, {}, false},
    };
    RingScript script(ring);
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        ProbeAnalysis analysis(nullptr, ring);
        play(analysis, c.before);
        // Without a running thread no pass would ever come and settle() would fail.
        if (analysis.isRunning()) {
            analysis.settle(script);
        }
        // No rows are written between this point and the end of the `during` steps, which keeps
        // those steps within one chunk.
        const ProbeAnalysis::Snapshot_t before = analysis.snapshot();
        play(analysis, c.during);
        EXPECT_EQ(analysis.isRunning(), c.running);
        if (!c.running) {
            continue;
        }
        analysis.settle(script);
        const ProbeAnalysis::Snapshot_t after = analysis.snapshot();
        std::set<int> enabled;
        for (size_t i = 0; i < after.enabled.size(); ++i) {
            if (after.enabled[i]) {
                enabled.insert(int(i));
            }
        }
        EXPECT_EQ(enabled, c.enabled);
        EXPECT_EQ(after.runs - before.runs, c.newRun ? 1 : 0);
        // A new run zeroes the counters, and before a first start the vector in `before` is still
        // empty, so the comparison by index holds only within a run.
        if (!c.newRun) {
            std::set<int> reset;
            for (size_t i = 0; i < after.resets.size(); ++i) {
                if (after.resets[i] != before.resets[i]) {
                    reset.insert(int(i));
                }
            }
            EXPECT_EQ(reset, c.reset);
        }
    }
}

TEST_F(AnalysisConsumerTest, AnalysingAndIdleAreSignalled) {
    ProbeAnalysis analysis(nullptr, ring);
    std::vector<bool> states;
    QObject::connect(&analysis, &AnalysisConsumer::analyzing, [&](bool on) { states.push_back(on); });
    analysis.onStartConsuming(1);
    ASSERT_TRUE(eventually([&] {
        QCoreApplication::processEvents();
        return !states.empty();
    }));
    // Sent only once the first state has arrived, so that the expected order is fixed.
    analysis.onStopConsuming(1);
    ASSERT_TRUE(eventually([&] {
        QCoreApplication::processEvents();
        return states.size() == 2;
    }));
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
}

TEST_F(AnalysisConsumerTest, ARunSeesOnlyRowsWrittenAfterItsStart) {
    RingScript script(ring);
    // These older rows hold -1, while the later ones hold their row number from 500 on. A single
    // old row in a pass would pull the smallest value down to -1.
    script.write(500, -1.0);
    ProbeAnalysis analysis(nullptr, ring);
    analysis.onStartConsuming(0);
    analysis.settle(script);
    EXPECT_GE(analysis.snapshot().smallestValueSeen, 500.0);
    EXPECT_TRUE(analysis.snapshot().contiguous);
}

TEST_F(AnalysisConsumerTest, AStopDuringAStalledProducerReturns) {
    RingScript script(ring); // running, but no row ever comes
    for (int run = 0; run < 3; ++run) {
        ProbeAnalysis analysis(nullptr, ring);
        // At 200 kHz a chunk is 10000 rows, so with nothing written the loop has no chunk to
        // complete when the stop arrives.
        analysis.onSamplingRateChanged(hertz(200, 6), hertz(200, 6));
        analysis.onStartConsuming(run);
        ASSERT_TRUE(analysis.isRunning());
        analysis.onStopConsuming(run);
        EXPECT_FALSE(analysis.isRunning());
    }
}

TEST_F(AnalysisConsumerTest, LostRowsResetEveryChannelAndNoPassMixesRowsAcrossTheGap) {
    RingScript script(ring);
    ProbeAnalysis analysis(nullptr, ring);
    // Keeps earlier chunks in the window, so that rows from before and after the gap would meet in
    // one pass if the base did not drop the old ones.
    analysis.keepFrames = true;
    std::mutex lossesMutex;
    std::vector<DataLoss_t> losses;
    QObject::connect(
        &analysis, &DeviceDataConsumer::dataLost, &analysis,
        [&](DataLoss_t loss) {
            // The direct connection runs this on the emitting thread, so the list needs a lock.
            std::lock_guard<std::mutex> lock(lossesMutex);
            losses.push_back(loss);
        },
        Qt::DirectConnection);
    analysis.onStartConsuming(0);
    analysis.onStartConsuming(2);
    analysis.settle(script);
    const ProbeAnalysis::Snapshot_t before = analysis.snapshot();
    ASSERT_TRUE(before.contiguous);

    analysis.hold = true;
    // Rows are fed one by one until a chunk is full and the loop enters analyze(), where it is
    // held.
    ASSERT_TRUE(eventually([&] {
        script.write(1, [](uint64_t row, uint32_t) { return double(row); });
        return analysis.holding.load();
    }));
    // The producer laps the held analysis.
    script.write(SampleRing::rowCount + 1000, [](uint64_t row, uint32_t) { return double(row); });
    analysis.hold = false;
    analysis.settle(script);

    const ProbeAnalysis::Snapshot_t after = analysis.snapshot();
    EXPECT_TRUE(after.contiguous);
    // Includes channel 1, which was never started.
    for (size_t c = 0; c < after.resets.size(); ++c) {
        EXPECT_GT(after.resets[c], before.resets[c]) << "channel " << c;
    }
    // The user is told of the skipped rows, once.
    std::lock_guard<std::mutex> lock(lossesMutex);
    int64_t skipped = 0;
    for (const DataLoss_t &loss : losses) {
        EXPECT_EQ(loss.cause, DataLoss_t::ReaderLapped);
        EXPECT_EQ(loss.reader.toStdString(), "an analysis");
        skipped += loss.rows;
    }
    // The ring holds rowCount rows, so writing 1000 more than that overwrites at least 1000 unread
    // ones. The upper bound is the size of that write.
    EXPECT_GE(skipped, 1000);
    EXPECT_LE(skipped, int64_t(SampleRing::rowCount) + 1000);
}

TEST_F(AnalysisConsumerTest, RangeAndRateChangesReconfigureEveryChannel) {
    RingScript script(ring);
    ProbeAnalysis analysis(nullptr, ring);
    analysis.onStartConsuming(1);
    analysis.settle(script);

    struct Change_t {
        const char *name;
        std::function<void()> send;
    };
    const Change_t changes[] = {
        {"voltage", [&] { analysis.onVoltageRangeChanged(vx4cl::RangedMeasurement_t(-500, 500, 1, 4, "V")); }},
        {"current of channel 2",
         [&] { analysis.onCurrentRangeChanged(vx4cl::RangedMeasurement_t(-200, 200, 0.01, 1, "A"), 2); }},
        {"general purpose", [&] { analysis.onGpRangeChanged(vx4cl::RangedMeasurement_t(0, 10, 1, 5, "V"), 0); }},
        {"sampling rate", [&] { analysis.onSamplingRateChanged(hertz(10, 6), hertz(10, 6)); }},
    };
    // The changes add up on one running analysis, so the checks after the loop see all of them.
    for (const Change_t &change : changes) {
        SCOPED_TRACE(change.name);
        const ProbeAnalysis::Snapshot_t before = analysis.snapshot();
        change.send();
        analysis.settle(script);
        const ProbeAnalysis::Snapshot_t after = analysis.snapshot();
        // Even a change to a single current channel has to reset all the channels.
        for (size_t c = 0; c < after.resets.size(); ++c) {
            EXPECT_GT(after.resets[c], before.resets[c]) << "channel " << c;
        }
    }
    const ProbeAnalysis::Snapshot_t last = analysis.snapshot();
    // Prefix index 4 gives 1e-3 and index 1 gives 1e-12; 10 kHz times 0.05 s gives 500 rows.
    EXPECT_DOUBLE_EQ(last.voltageScale, 1e-3);
    EXPECT_DOUBLE_EQ(last.currentScales[2], 1e-12);
    EXPECT_EQ(last.chunkSize, 500);
}

} // namespace
