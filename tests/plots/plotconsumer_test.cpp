// The plot consumer thread: the stop handshake with the producer stalled and
// with rows flowing, the hand-over of the plot arrays and the signals in the
// GUI thread, the redraw pacing, and queued delivery of the signals.
#include "acquisition/dataloss.h"
#include "acquisition/samplering.h"
#include "platform/clock/clock.h"
#include "plots/gapfreeplotconsumer.h"
#include "tests/support/watchdog.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using vx4test::Watchdog;

// A clock that stands still until the test moves it; sleeps are real, and
// counted once they end.
class ManualClock : public vx4::Clock {
public:
    TimePoint now() const override { return TimePoint(Duration(ticks.load())); }
    void sleepFor(Duration duration) override {
        std::this_thread::sleep_for(duration);
        ++sleepsEnded;
    }
    void advance(Duration by) { ticks += by.count(); }
    int sleeps() const { return sleepsEnded.load(); }

private:
    std::atomic<Duration::rep> ticks{Duration(1h).count()};
    std::atomic<int> sleepsEnded{0};
};

class ClockInstaller {
public:
    explicit ClockInstaller(vx4::Clock &clock) { vx4::setActiveClock(&clock); }
    ~ClockInstaller() { vx4::setActiveClock(nullptr); }
};

// Processes the GUI thread's events until the condition holds (false after a
// time-out that only bounds a hang).
bool pumpUntil(const std::function<bool()> &condition) {
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

void pumpFor(std::chrono::milliseconds span) {
    for (auto until = std::chrono::steady_clock::now() + span; std::chrono::steady_clock::now() < until;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(1ms);
    }
}

// One voltage, two current and one general-purpose channel; row r carries
// r + 1000 x channel unless a test gives its own values.
constexpr int V = 1, C = 2, G = 1, T = V + C + G;

using RowValue = std::function<double(int row, int channel)>;

double tagged(int row, int channel) {
    return row + 1000.0 * channel;
}

void writeRows(SampleRing &ring, int first, int count, const RowValue &value = tagged) {
    SampleRing::Batch batch(ring);
    for (int r = first; r < first + count; ++r) {
        const SampleRing::WriteRow_t row = batch.row();
        for (int c = 0; c < T; ++c) {
            row.convertedA[c] = value(r, c);
            row.convertedB[c] = value(r, c);
        }
        batch.commitRow();
    }
}

// Writes tagged rows in small batches until destroyed.
class Feeder {
public:
    explicit Feeder(SampleRing &ring) : ring(ring) {
        thread = std::thread([this] {
            int row = 0;
            while (!stop) {
                writeRows(this->ring, row, 16);
                row += 16;
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    ~Feeder() {
        stop = true;
        thread.join();
    }

private:
    SampleRing &ring;
    std::atomic<bool> stop{false};
    std::thread thread;
};

vx4cl::RangedMeasurement_t currentRange(int prefix) {
    return vx4cl::RangedMeasurement_t(-2.0, 2.0, 2.0 / 32767, prefix, "A");
}

// A sweep of `points` at 1 kHz, given as the controls and the plot tab do:
// the rate in kHz, the duration in ms.
void plan(PlotConsumer &consumer, int points) {
    consumer.onSamplingRateChanged(vx4cl::Measurement_t(1.0, 6, "Hz"), vx4cl::Measurement_t(1.0, 6, "Hz"));
    consumer.onDurationChanged(vx4cl::Measurement_t(points, 4, "s"));
    consumer.onVoltageRangeChanged(vx4cl::RangedMeasurement_t(-1.0, 1.0, 1.0 / 32767, 5, "V"));
    for (int c = 0; c < C; ++c) {
        consumer.onCurrentRangeChanged(currentRange(2), c);
    }
    consumer.onGpRangeChanged(vx4cl::RangedMeasurement_t(0.0, 10.0, 10.0 / 65535, 5, "V"), 0);
    consumer.applySettings();
}

// A signal argument recorded by QSignalSpy, of a type registered by name.
template <typename T> T argument(const QVariant &value, const char *typeName) {
    EXPECT_EQ(value.userType(), QMetaType::type(typeName));
    return *static_cast<const T *>(value.constData());
}

class PlotConsumerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ring.allocateTables(V, C, G)); }
    void TearDown() override { ring.setStopped(true); }
    SampleRing ring;
};

TEST_F(PlotConsumerTest, StopReturnsWhileTheProducerRunsButSendsNothing) {
    Watchdog watchdog(120s);
    ring.setStopped(false);
    GapFreePlotConsumer consumer(nullptr, ring);
    QSignalSpy redraws(&consumer, &PlotConsumer::plotDataUpdated);
    plan(consumer, 100);

    consumer.onStartConsuming();
    consumer.onStartConsuming();        // already running: nothing
    std::this_thread::sleep_for(150ms); // the read waits for rows by now
    consumer.onStopConsuming();
    EXPECT_FALSE(consumer.isRunning());
    EXPECT_EQ(redraws.count(), 1) << "one redraw when the thread ends, handed over by the stop";
    pumpFor(50ms);
    EXPECT_EQ(redraws.count(), 1);

    for (int cycle = 0; cycle < 20; ++cycle) {
        consumer.onResetConsuming();
        if (cycle % 4 == 0) {
            std::this_thread::sleep_for(5ms);
        }
    }
    consumer.onStopConsuming();
    consumer.onStopConsuming(); // stopped: returns at once
    EXPECT_FALSE(consumer.isRunning());
}

TEST_F(PlotConsumerTest, StopReturnsWhileRowsFlowAndTheArraysHoldWholeRowsInOrder) {
    Watchdog watchdog(120s);
    ring.setStopped(false);
    GapFreePlotConsumer consumer(nullptr, ring);
    QSignalSpy redraws(&consumer, &PlotConsumer::plotDataUpdated);
    QSignalSpy baselines(&consumer, &PlotConsumer::baselinesAvailable);
    plan(consumer, 500);
    ASSERT_EQ(consumer.plotDataSize(), 500);
    {
        Feeder feeder(ring);
        consumer.onStartConsuming();
        // 500 points fill in about a third of a second of fed rows.
        ASSERT_TRUE(pumpUntil([&] { return baselines.count() >= 2 && redraws.count() >= 5; }));
        consumer.onStopConsuming();
    }
    EXPECT_FALSE(consumer.isRunning());
    pumpFor(50ms);

    // The arrays hold one sweep of consecutive rows, broken once where the
    // newest row meets the oldest.
    const QList<double *> &voltages = *consumer.plotVoltageValues();
    const QList<double *> &currents = *consumer.plotCurrentValues();
    const QList<double *> &gps = *consumer.plotGpValues();
    ASSERT_EQ(voltages.size(), V);
    ASSERT_EQ(currents.size(), C);
    ASSERT_EQ(gps.size(), G);
    int breaks = 0;
    for (int p = 0; p < 500; ++p) {
        const double row = voltages[0][p];
        EXPECT_EQ(currents[0][p], tagged(int(row), 1)) << "point " << p;
        EXPECT_EQ(currents[1][p], tagged(int(row), 2)) << "point " << p;
        EXPECT_EQ(gps[0][p], tagged(int(row), 3)) << "point " << p;
        if (p > 0 && row != voltages[0][p - 1] + 1) {
            ++breaks;
        }
    }
    EXPECT_LE(breaks, 1);

    // Baselines: per current, then general-purpose channel, each the mean
    // of one read's rows.
    const QList<double> means = baselines.last().at(0).value<QList<double>>();
    ASSERT_EQ(means.size(), C + G);
    EXPECT_NEAR(means[1] - means[0], 1000.0, 1e-6);
    EXPECT_NEAR(means[2] - means[0], 2000.0, 1e-6);
}

// A live view that falls a full ring behind tells the user how many rows it
// did not show, naming itself; it goes on with the rows that follow.
TEST_F(PlotConsumerTest, ALappedLiveViewReportsTheRowsItSkipped) {
    Watchdog watchdog(120s);
    ring.setStopped(false);
    GapFreePlotConsumer consumer(nullptr, ring);
    plan(consumer, 100);
    std::mutex lossesMutex;
    std::vector<DataLoss_t> losses;
    QObject::connect(
        &consumer, &DeviceDataConsumer::dataLost, &consumer,
        [&](DataLoss_t loss) {
            std::lock_guard<std::mutex> lock(lossesMutex);
            losses.push_back(loss);
        },
        Qt::DirectConnection);
    const auto reported = [&] {
        std::lock_guard<std::mutex> lock(lossesMutex);
        int64_t rows = 0;
        for (const DataLoss_t &loss : losses) {
            EXPECT_EQ(loss.cause, DataLoss_t::ReaderLapped);
            EXPECT_EQ(dataLossText(loss).toStdString(),
                      "Lost data: " + std::to_string(loss.rows) + " rows (the live view fell a full ring behind)");
            rows += loss.rows;
        }
        return rows;
    };

    consumer.onStartConsuming();
    // One batch of more than a ring: the producer holds the ring while it
    // writes, so the view's next read finds itself lapped.
    const int written = int(SampleRing::rowCount) + 1000;
    writeRows(ring, 0, written);
    ASSERT_TRUE(pumpUntil([&] { return reported() >= 1000; }));
    {
        Feeder feeder(ring);
        pumpFor(50ms);
    }
    consumer.onStopConsuming();
    const int64_t skipped = reported();
    EXPECT_GE(skipped, 1000);
    EXPECT_LT(skipped, written) << "the newest rows are shown";
}

TEST_F(PlotConsumerTest, SettingsReachThePlotsInTheirUnitsAndTheLastRowsAreShown) {
    Watchdog watchdog(120s);
    GapFreePlotConsumer consumer(nullptr, ring);
    QSignalSpy plotData(&consumer, &GapFreePlotConsumer::setPlotData);
    QSignalSpy durations(&consumer, &PlotConsumer::durationUpdated);
    QSignalSpy currentRanges(&consumer, &PlotConsumer::currentRangeUpdated);
    plan(consumer, 100);

    // Applied in the GUI thread before the start: signalled at once.
    ASSERT_EQ(plotData.count(), 1);
    const QList<QVariant> &data = plotData.first();
    EXPECT_EQ(argument<double *>(data.at(0), "double*"), consumer.plotTimeValues());
    EXPECT_EQ(argument<QList<double *> *>(data.at(1), "QList<double*>*"), consumer.plotVoltageValues());
    EXPECT_EQ(argument<QList<double *> *>(data.at(2), "QList<double*>*"), consumer.plotCurrentValues());
    EXPECT_EQ(argument<QList<double *> *>(data.at(3), "QList<double*>*"), consumer.plotGpValues());
    EXPECT_EQ(data.at(4).toInt(), 100);
    EXPECT_DOUBLE_EQ(consumer.plotTimeValues()[99], 0.099);
    ASSERT_EQ(durations.count(), 1);
    EXPECT_DOUBLE_EQ(durations.first().at(0).toDouble(), 0.1);
    ASSERT_EQ(currentRanges.count(), C);
    EXPECT_EQ(currentRanges.at(1).at(1).toInt(), 1);

    // Channel indexes outside the device are ignored.
    consumer.onCurrentRangeChanged(currentRange(1), -1);
    consumer.onCurrentRangeChanged(currentRange(1), C);
    consumer.onGpRangeChanged(currentRange(1), G);
    consumer.applySettings();
    EXPECT_EQ(currentRanges.count(), C);

    // A burst of rows, then the producer stops: the last rows are shown.
    ring.setStopped(false);
    consumer.onStartConsuming();
    for (int first = 0; first < 230; first += 23) {
        writeRows(ring, first, 23);
        std::this_thread::sleep_for(2ms);
    }
    ring.setStopped(true);
    EXPECT_TRUE(pumpUntil([&] { return consumer.plotVoltageValues()->at(0)[29] == 229.0; }));
    consumer.onStopConsuming();
}

// The plots are told of a range change only once the arrays they draw hold
// the points in the new unit.
TEST_F(PlotConsumerTest, RangeChangeReachesThePlotsWithRescaledPoints) {
    Watchdog watchdog(120s);
    GapFreePlotConsumer consumer(nullptr, ring);
    plan(consumer, 100);
    ring.setStopped(false);
    consumer.onStartConsuming();
    // 1 nA on both current channels; then the producer pauses, so that every
    // row in nA has been plotted before the range changes.
    auto nanoamps = [](int row, int channel) { return channel == 1 || channel == 2 ? 1.0 : double(row); };
    writeRows(ring, 0, 60, nanoamps);
    ring.setStopped(true);
    ASSERT_TRUE(pumpUntil([&] { return consumer.plotCurrentValues()->at(0)[59] == 1.0; }));

    QList<int> told;
    QList<double> seen;
    QObject::connect(&consumer, &PlotConsumer::currentRangeUpdated, [&](vx4cl::RangedMeasurement_t range, int channel) {
        told.append(channel);
        for (int p = 0; p < consumer.plotDataSize(); ++p) {
            const double v = consumer.plotCurrentValues()->at(channel)[p];
            if (v != 0.0) {
                seen.append(v * (range.prefix == 1 ? 1e-3 : 1.0));
            }
        }
    });
    // Channel 0 goes to pA; the device's rows carry the new unit from then on.
    consumer.onCurrentRangeChanged(currentRange(1), 0);
    writeRows(ring, 60, 60, [](int row, int channel) { return channel == 1 ? 1000.0 : channel == 2 ? 1.0 : row; });
    ASSERT_TRUE(pumpUntil([&] { return told.size() == C; }));
    EXPECT_EQ(told, (QList<int>{0, 1}));
    ASSERT_FALSE(seen.isEmpty());
    for (double nanoampsSeen : seen) {
        EXPECT_DOUBLE_EQ(nanoampsSeen, 1.0);
    }
    consumer.onStopConsuming();
}

TEST_F(PlotConsumerTest, TriggerTimeIsTakenOnThePlottedTimeAxis) {
    Watchdog watchdog(120s);
    GapFreePlotConsumer consumer(nullptr, ring);
    plan(consumer, 100); // 0.1 s
    // Rising through 5 on current channel 0 (row index 1) at 30 ms: 30
    // pre-trigger rows ending with the crossing.
    consumer.onTriggerEnabled(1, 0.03, 5.0, 1);
    ring.setStopped(false);
    consumer.onStartConsuming();
    auto step = [](int row, int channel) { return channel == 1 ? (row >= 120 ? 10.0 : 0.0) : double(row); };
    for (int first = 0; first < 200; first += 50) {
        writeRows(ring, first, 50, step);
    }
    ring.setStopped(true);
    const double *rows = consumer.plotVoltageValues()->at(0);
    ASSERT_TRUE(pumpUntil([&] { return rows[99] == 190.0; }));
    EXPECT_EQ(rows[0], 91.0);
    EXPECT_EQ(rows[29], 120.0) << "the crossing row";
    EXPECT_EQ(rows[30], 121.0);
    consumer.onStopConsuming();
}

// Reads happen as often as rows come; redraws at most once per 100 ms of the
// clock.
TEST_F(PlotConsumerTest, RedrawsAtMostEveryHundredMilliseconds) {
    Watchdog watchdog(120s);
    ManualClock clock;
    ClockInstaller installer(clock);
    ring.setStopped(false);
    GapFreePlotConsumer consumer(nullptr, ring);
    QSignalSpy redraws(&consumer, &PlotConsumer::plotDataUpdated);
    QSignalSpy durations(&consumer, &PlotConsumer::durationUpdated);
    plan(consumer, 100);
    Feeder feeder(ring);
    consumer.onStartConsuming();

    // A duration change is applied after a read: its signal proves that reads
    // go on.
    auto readsGoOn = [&] {
        const int before = durations.count();
        consumer.onDurationChanged(vx4cl::Measurement_t(100 + before, 4, "s"));
        return pumpUntil([&] { return durations.count() > before; });
    };
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(readsGoOn());
    }
    EXPECT_EQ(redraws.count(), 0) << "the clock stands still";

    clock.advance(101ms);
    ASSERT_TRUE(pumpUntil([&] { return redraws.count() == 1; }));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(readsGoOn());
    }
    EXPECT_EQ(redraws.count(), 1);

    consumer.onStopConsuming();
    EXPECT_EQ(redraws.count(), 2) << "the last redraw when the thread ends";
}

// The points a redraw must draw travel with its request: a receiver that
// takes the requests queued, as the plot tab does, is told of every point the
// rows changed, across the sweep's wrap and for more rows than a sweep holds,
// and finds those rows in the arrays.
TEST_F(PlotConsumerTest, QueuedRedrawsCarryEveryChangedPoint) {
    Watchdog watchdog(120s);
    ManualClock clock;
    ClockInstaller installer(clock);
    ring.setStopped(false);
    GapFreePlotConsumer consumer(nullptr, ring);
    constexpr int points = 100;
    plan(consumer, points);
    QObject receiver;
    std::vector<bool> told(points, false);
    const double *voltages = consumer.plotVoltageValues()->at(0);
    QObject::connect(
        &consumer, &PlotConsumer::plotDataUpdated, &receiver,
        [&](int first, int count) {
            for (int i = 0; i < std::min(count, points); ++i) {
                const int at = count >= points ? i : (first + i) % points;
                told[size_t(at)] = true;
            }
        },
        Qt::QueuedConnection);
    consumer.onStartConsuming();

    struct Portion_t {
        int rows;
        const char *what;
    } portions[] = {{30, "the first rows"},
                    {50, "rows that follow"},
                    {40, "rows across the wrap"},
                    {250, "more rows than a sweep"},
                    {1, "a single row"}};
    int row = 0;
    for (const Portion_t &portion : portions) {
        std::fill(told.begin(), told.end(), false);
        // A stopped producer ends the read with the rows there are.
        ring.setStopped(false);
        writeRows(ring, row, portion.rows);
        ring.setStopped(true);
        const int newestRow = row + portion.rows - 1;
        std::vector<int> changed;
        for (int r = std::max(row, newestRow - points + 1); r <= newestRow; ++r) {
            changed.push_back(r % points);
        }
        row += portion.rows;
        // Rows read after the last report wait for the clock's next 100 ms.
        const bool allTold = pumpUntil([&] {
            clock.advance(101ms);
            pumpFor(5ms);
            return std::all_of(changed.begin(), changed.end(), [&](int at) { return told[size_t(at)]; });
        });
        EXPECT_TRUE(allTold) << portion.what;
        EXPECT_EQ(voltages[newestRow % points], double(newestRow)) << portion.what;
    }
    consumer.onStopConsuming();
}

// A copy handed over without a redraw (a range change that needs no rescale
// takes the points plotted since the last copy along) leaves those points
// owed: the next redraw tells of them together with the points that follow.
TEST_F(PlotConsumerTest, ARedrawCarriesThePointsCopiedBeforeIt) {
    Watchdog watchdog(120s);
    ManualClock clock;
    ClockInstaller installer(clock);
    GapFreePlotConsumer consumer(nullptr, ring);
    constexpr int points = 100;
    plan(consumer, points);
    QSignalSpy redraws(&consumer, &PlotConsumer::plotDataUpdated);
    QSignalSpy ranges(&consumer, &PlotConsumer::currentRangeUpdated);
    const double *voltages = consumer.plotVoltageValues()->at(0);
    consumer.onStartConsuming();

    // Writes rows and returns once the thread has plotted them, without
    // handing anything over meanwhile (no events are processed): a stopped
    // producer ends every read at once, an empty read makes the thread pause,
    // so a pause that begins after a pause that ended after the rows were
    // written follows the read that took them.
    auto plotted = [&](int first, int count) {
        ring.setStopped(false);
        writeRows(ring, first, count);
        ring.setStopped(true);
        const int sleeps = clock.sleeps();
        for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
            if (clock.sleeps() >= sleeps + 2) {
                return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    };
    // Told by the redraws so far: count points from first on, wrapping.
    auto told = [&](int at) {
        for (const QList<QVariant> &redraw : redraws) {
            const int first = redraw.at(0).toInt();
            const int count = redraw.at(1).toInt();
            if (count >= points || (at - first + points) % points < count) {
                return true;
            }
        }
        return false;
    };

    // The first rows and their redraw: nothing is owed after it.
    ASSERT_TRUE(plotted(0, 30));
    clock.advance(101ms);
    ASSERT_TRUE(pumpUntil([&] { return redraws.count() == 1; }));
    ASSERT_EQ(voltages[29], 29.0);
    redraws.clear();

    // Rows 30 to 49 plotted, then copied with a range of the same unit,
    // before any redraw.
    consumer.onCurrentRangeChanged(vx4cl::RangedMeasurement_t(-20.0, 20.0, 20.0 / 32767, 2, "A"), 0);
    ASSERT_TRUE(plotted(30, 20));
    ASSERT_TRUE(pumpUntil([&] { return ranges.count() == C; }));
    EXPECT_EQ(voltages[49], 49.0) << "the copy with the range holds the rows plotted before it";
    EXPECT_EQ(redraws.count(), 0) << "the clock stands still";

    // Rows 50 to 59 and the next redraw: it carries 30 to 59.
    ASSERT_TRUE(plotted(50, 10));
    clock.advance(101ms);
    ASSERT_TRUE(pumpUntil([&] { return redraws.count() >= 1; }));
    EXPECT_EQ(voltages[59], 59.0);
    for (int at = 30; at < 60; ++at) {
        EXPECT_TRUE(told(at)) << "point " << at;
    }
    consumer.onStopConsuming();
}

// Every type the signals carry is registered, so that the plot tab's queued
// connections deliver them.
TEST_F(PlotConsumerTest, SignalsCanBeQueued) {
    GapFreePlotConsumer consumer(nullptr, ring);
    for (const char *type : {"double*", "QList<double*>*", "vx4cl::RangedMeasurement_t", "QList<double>"}) {
        EXPECT_NE(QMetaType::type(type), int(QMetaType::UnknownType)) << type;
    }
    QObject receiver;
    int dataSize = -1;
    QList<double *> *currents = nullptr;
    QList<int> channels;
    double duration = 0.0;
    QObject::connect(
        &consumer, &GapFreePlotConsumer::setPlotData, &receiver,
        [&](double *, QList<double *> *, QList<double *> *currentValues, QList<double *> *, int size) {
            currents = currentValues;
            dataSize = size;
        },
        Qt::QueuedConnection);
    QObject::connect(
        &consumer, &PlotConsumer::currentRangeUpdated, &receiver,
        [&](vx4cl::RangedMeasurement_t range, int channel) {
            EXPECT_EQ(range.unit, "A");
            channels.append(channel);
        },
        Qt::QueuedConnection);
    QObject::connect(
        &consumer, &PlotConsumer::durationUpdated, &receiver, [&](double d) { duration = d; }, Qt::QueuedConnection);
    plan(consumer, 250);
    EXPECT_TRUE(
        pumpUntil([&] { return dataSize == 250 && channels.size() == C && std::abs(duration - 0.25) < 1e-12; }));
    EXPECT_EQ(currents, consumer.plotCurrentValues());
}

} // namespace
