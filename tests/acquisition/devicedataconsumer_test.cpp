// The consumer thread base: initial state, consumer kinds, and the stop
// handshake (start, stop, reset, self-ending runs, many cycles).
#include "acquisition/datahook.h"
#include "acquisition/devicedataconsumer.h"
#include "tests/acquisition/consumertestsupport.h"

#include <QMetaEnum>
#include <QMetaType>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using vx4test::CountingConsumer;
using vx4test::eventually;
using vx4test::Watchdog;

// Exposes the base's protected members for the state test.
class StateProbe : public CountingConsumer {
public:
    using CountingConsumer::CountingConsumer;
    using DeviceDataConsumer::chunkSize;
    using DeviceDataConsumer::currentChannels;
    using DeviceDataConsumer::currentChannelsNum;
    using DeviceDataConsumer::currentRanges;
    using DeviceDataConsumer::filteredData;
    using DeviceDataConsumer::framesPerRead;
    using DeviceDataConsumer::gpChannelsNum;
    using DeviceDataConsumer::gpRanges;
    using DeviceDataConsumer::owner;
    using DeviceDataConsumer::pendingCurrentRanges;
    using DeviceDataConsumer::pendingVoltageRange;
    using DeviceDataConsumer::samplingRate;
    using DeviceDataConsumer::totalChannels;
    using DeviceDataConsumer::totalChannelsNum;
    using DeviceDataConsumer::voltageRange;
};

// Writes rows of the ring's width at a modest pace until destroyed.
class Feeder {
public:
    // Reopens the ring before the thread starts. The thread is assigned in the body rather than
    // the initializer list, so the ring reference and the stop flag are already initialized when
    // the loop first reads them. The ring needs its tables by then, since the row width comes from
    // them.
    explicit Feeder(SampleRing &ring) : ring(ring) {
        ring.setStopped(false);
        thread = std::thread([this] {
            const uint32_t width = this->ring.channelCounts().total();
            while (!stop) {
                {
                    // The inner block destroys the batch before the sleep, so no batch stays open
                    // while the thread pauses.
                    SampleRing::Batch batch(this->ring);
                    for (int i = 0; i < 64; ++i) {
                        SampleRing::WriteRow_t row = batch.row();
                        // Fills a whole row in both converted sets. With the fixture's ring the
                        // width is 3, so a batch writes 64 rows of three 1.0 values in set A and
                        // three 2.0 values in set B.
                        std::fill_n(row.convertedA, width, 1.0);
                        std::fill_n(row.convertedB, width, 2.0);
                        batch.commitRow();
                    }
                }
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    // The join must come before the members go, because destroying a joinable std::thread
    // terminates the program. Marking the ring stopped comes last, when no batch can still be
    // written.
    ~Feeder() {
        stop = true;
        thread.join();
        ring.setStopped(true);
    }

private:
    SampleRing &ring;
    std::atomic<bool> stop{false};
    std::thread thread;
};

class DeviceDataConsumerTest : public ::testing::Test {
protected:
    // One voltage, two current and no general-purpose channels, which gives the row width of 3
    // used throughout. A failed assertion here makes the framework skip the test body, so no test
    // runs on a ring without tables.
    void SetUp() override { ASSERT_TRUE(ring.allocateTables(1, 2, 0)); }
    SampleRing ring;
};

TEST_F(DeviceDataConsumerTest, StartsWithTheRingsChannelsAndPlaceholderRanges) {
    StateProbe consumer(ring);
    EXPECT_EQ(consumer.owner, nullptr);
    EXPECT_EQ(consumer.parent(), nullptr);
    EXPECT_EQ(consumer.totalChannels, 3u);
    EXPECT_EQ(consumer.currentChannels, 2u);
    EXPECT_EQ(consumer.totalChannelsNum, 3);
    EXPECT_EQ(consumer.currentChannelsNum, 2);
    EXPECT_EQ(consumer.gpChannelsNum, 0);
    EXPECT_FALSE(consumer.filteredData);
    EXPECT_EQ(consumer.samplingRate, 1.0);
    EXPECT_EQ(consumer.framesPerRead, 0);
    EXPECT_EQ(consumer.chunkSize, 0);

    auto expectRange = [](const vx4cl::RangedMeasurement_t &range, double max, const char *unit) {
        EXPECT_EQ(range.min, 0.0);
        EXPECT_EQ(range.max, max);
        EXPECT_EQ(range.prefix, 5);
        EXPECT_EQ(range.unit, unit);
    };
    expectRange(consumer.voltageRange, 1.0, "V");
    // Pending ranges start out different from the active ones: their maximum is 0 and the unit is
    // empty, while the active ones have 1.0 with V or A.
    expectRange(consumer.pendingVoltageRange, 0.0, "");
    // The sizes are asserted, not just expected, because the loop below indexes both vectors.
    ASSERT_EQ(consumer.currentRanges.size(), 2u);
    ASSERT_EQ(consumer.pendingCurrentRanges.size(), 2u);
    for (int c = 0; c < 2; ++c) {
        expectRange(consumer.currentRanges[size_t(c)], 1.0, "A");
        expectRange(consumer.pendingCurrentRanges[size_t(c)], 0.0, "");
    }
    EXPECT_TRUE(consumer.gpRanges.empty());

    consumer.onSetFilteredData(true);
    EXPECT_TRUE(consumer.filteredData);
}

TEST_F(DeviceDataConsumerTest, KindsAreNumberedInOrderAndRegistrableForQueuedSignals) {
    // The position in this array is the expected enum value, so "Histogram" must be 5. Inserting,
    // removing or reordering a kind fails the test until the list follows.
    const char *const kinds[] = {"Plot",         "AbfRecording",    "DatRecording",           "NoiseReport",
                                 "RCEstimation", "Histogram",       "EventDetection",         "Spectrum",
                                 "IVGraph",      "MembraneMonitor", "VoltageAutomaticControl"};
    const QMetaEnum types = QMetaEnum::fromType<DeviceDataConsumer::Types_t>();
    ASSERT_EQ(types.keyCount(), 11);
    for (int value = 0; value < 11; ++value) {
        EXPECT_STREQ(types.valueToKey(value), kinds[value]);
    }
    // Qt looks up the argument types of queued signals by name, so the registered string has to
    // resolve to the same id.
    const int id = qRegisterMetaType<DeviceDataConsumer::Types_t>("DeviceDataConsumer::Types_t");
    EXPECT_EQ(QMetaType::type("DeviceDataConsumer::Types_t"), id);
}

TEST_F(DeviceDataConsumerTest, StopOfAStoppedConsumerReturnsAndResetStartsIt) {
    // Declared first and therefore destroyed last, so it also spans the destructors of the
    // consumer and the feeder. The consumer in turn goes before the feeder, while rows still flow.
    Watchdog watchdog(120s);
    Feeder feeder(ring);
    CountingConsumer consumer(ring);
    consumer.onStopConsuming();
    EXPECT_EQ(consumer.runsClosed, 0);

    consumer.onResetConsuming();
    EXPECT_EQ(consumer.started, 1);
    EXPECT_TRUE(eventually([&] { return consumer.rowsRead > 0; })) << "the consumer reads the flowing rows";
    // Resetting a running consumer closes the current run and starts another. The counters go from
    // 1 started and 0 closed to 2 and 1, and the final stop brings the closed count to 2.
    consumer.onResetConsuming();
    EXPECT_EQ(consumer.runsClosed, 1);
    EXPECT_EQ(consumer.started, 2);
    consumer.onStopConsuming();
    EXPECT_EQ(consumer.runsClosed, 2);
    EXPECT_FALSE(consumer.isRunning());
    EXPECT_FALSE(consumer.hasHook());
}

// The ring runs but no row comes (a quiet device): the stop must not wait for
// data.
TEST_F(DeviceDataConsumerTest, StopRightAfterStartReturnsWhileNoDataFlows) {
    Watchdog watchdog(120s);
    // Opens the ring by hand instead of using a Feeder, so the consumer finds it running but never
    // gets a row.
    ring.setStopped(false);
    CountingConsumer consumer(ring);
    consumer.onStartConsuming();
    // No pause here: the stop may arrive before the new thread has reached its first read, and the
    // run must still be closed exactly once.
    consumer.onStopConsuming();
    EXPECT_EQ(consumer.runsClosed, 1) << "the body closed its run before the stop returned";

    consumer.onStartConsuming();
    std::this_thread::sleep_for(50ms); // likely waiting in its read by now
    consumer.onStopConsuming();
    EXPECT_EQ(consumer.runsClosed, 2);
    ring.setStopped(true);
}

// A run that ended by itself (a complete recording) can be started again.
TEST_F(DeviceDataConsumerTest, RunThatEndedByItselfStartsAgain) {
    Watchdog watchdog(120s);
    Feeder feeder(ring);
    CountingConsumer consumer(ring, 100);
    consumer.tailAfterFinish = 20ms;
    for (int run = 1; run <= 3; ++run) {
        // The run before counts itself closed just before it signals its end;
        // until then a start is refused (it still runs).
        ASSERT_TRUE(eventually([&] {
            // The predicate retries the start until one is accepted. In run 2 the count stays at 1
            // while the old thread is finishing and becomes 2 on the accepted call, which ends the
            // wait at once, so no surplus start follows.
            consumer.onStartConsuming();
            return consumer.started == run;
        })) << "start "
            << run;
        ASSERT_TRUE(eventually([&] { return consumer.runsClosed == run; })) << "run " << run;
        EXPECT_GE(consumer.rowsRead, 100u);
    }
    EXPECT_EQ(consumer.started, 3);

    // A start while a run goes on starts nothing.
    CountingConsumer endless(ring);
    // No stop call follows, so this consumer's destructor has to cope with a run that was started
    // and not stopped.
    endless.onStartConsuming();
    endless.onStartConsuming();
    EXPECT_EQ(endless.started, 1);
}

TEST_F(DeviceDataConsumerTest, ThousandStartStopCyclesNeitherHangNorLeak) {
    Watchdog watchdog(600s);
    Feeder feeder(ring);
    std::vector<std::unique_ptr<CountingConsumer>> consumers;
    for (int i = 0; i < 3; ++i) {
        consumers.push_back(std::make_unique<CountingConsumer>(ring));
    }
    for (int cycle = 0; cycle < 1000; ++cycle) {
        for (auto &consumer : consumers) {
            consumer->onStartConsuming();
        }
        // Pausing every third cycle and resetting every second one covers all four combinations
        // within six cycles: cycle 0 only pauses, 1 only resets, 2 does neither and 3 does both.
        if (cycle % 3 == 0) {
            std::this_thread::sleep_for(1ms); // let some runs reach their read
        }
        for (auto &consumer : consumers) {
            if (cycle % 2 == 1) {
                consumer->onResetConsuming();
            }
            // Consumers are stopped one after another, so the later ones are still reading while
            // an earlier one shuts down.
            consumer->onStopConsuming();
        }
    }
    for (auto &consumer : consumers) {
        // The 500 even cycles start each consumer once and the 500 odd ones twice because of the
        // reset: 500 + 1000 = 1500. Every start needs its matching close.
        EXPECT_EQ(consumer->started, 1500);
        EXPECT_EQ(consumer->runsClosed, 1500);
    }
}

} // namespace
