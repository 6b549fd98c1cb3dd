// The data producer on the `sim` back end: every row the device sends reaches
// the ring once, in order, converted by the device library; a reader that
// follows a long run loses nothing; the front end's reports are forwarded at
// most once per second; a failing connection is reported and its return
// announced once; start and stop never hang.
#include "tests/acquisition/producerfixture.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace vx4test;
using Clock = std::chrono::steady_clock;

// What the producer thread emitted, with the time of each report.
class Emissions {
public:
    explicit Emissions(DeviceDataProducer &producer) {
        // Direct connections: recorded in the producer thread as emitted.
        QObject::connect(&producer, &DeviceDataProducer::frontEndSaturation, [this] { record(saturations, 0); });
        QObject::connect(&producer, &DeviceDataProducer::frontEndCurrentRangeChange,
                         [this](int change) { record(rangeChanges, change); });
        QObject::connect(&producer, &DeviceDataProducer::connectionLost, [this] { record(losses, 0); });
        QObject::connect(&producer, &DeviceDataProducer::connectionReEstablished, [this] { record(returns, 0); });
    }

    struct Event_t {
        Clock::time_point at;
        int value;
    };
    std::vector<Event_t> of(const std::vector<Event_t> Emissions::*list) const {
        std::lock_guard<std::mutex> lock(mutex);
        return this->*list;
    }
    size_t count(const std::vector<Event_t> Emissions::*list) const { return of(list).size(); }
    std::vector<int> values(const std::vector<Event_t> Emissions::*list) const {
        std::vector<int> result;
        for (const Event_t &event : of(list)) {
            result.push_back(event.value);
        }
        return result;
    }

    std::vector<Event_t> saturations, rangeChanges, losses, returns;

private:
    void record(std::vector<Event_t> &list, int value) {
        std::lock_guard<std::mutex> lock(mutex);
        list.push_back({Clock::now(), value});
    }
    mutable std::mutex mutex;
};

struct Rows_t {
    std::vector<int16_t> rawA, rawB;
    std::vector<double> convertedA, convertedB;
};

class Producer : public ProducerTest {
protected:
    // Raises front-end reports with `frames` frames and waits until the
    // producer has handled that pass completely: the frames are in the ring
    // and a following pass (one plain frame) has stored its row too.
    void deliverReports(bool saturation, bool increase, bool decrease, uint32_t frames = 16) {
        const uint64_t start = ring().rowsWritten();
        device->raiseReports(frames, saturation, increase, decrease);
        ASSERT_TRUE(ringReaches(start, frames));
        device->raiseReports(1, false, false, false);
        ASSERT_TRUE(ringReaches(start, frames + 1));
    }
};

TEST_F(Producer, EveryRowReachesTheRingOnceInOrderConvertedByTheLibrary) {
    Watchdog watchdog(300s);
    DeviceDataProducer producer;
    ASSERT_TRUE(producer.hasTables());
    // One cursor per table, and a reader that waits for more rows than will come.
    std::unique_ptr<DataHook> hooks[4];
    for (auto &hook : hooks) {
        hook.reset(DeviceDataProducer::createDataHook());
    }
    std::unique_ptr<DataHook> waitingHook(DeviceDataProducer::createDataHook());
    EXPECT_EQ(waitingHook->totalChannels, uint32_t(TestDevice::channels));
    std::vector<double> waitedRows;

    const uint64_t rows = 32000;
    const uint64_t start = ring().rowsWritten();
    producer.start();
    std::thread waitingReader([&] { waitingHook->read(waitedRows, false, 1, DataHook::maxRowsWanted); });
    stream->streamUntil(rows);
    ASSERT_TRUE(ringReaches(start, rows));
    producer.onStopProducing();
    waitingReader.join();
    EXPECT_EQ(ring().rowsWritten() - start, rows) << "no row stored twice";
    EXPECT_TRUE(ring().isStopped());
    EXPECT_EQ(waitedRows.size(), rows * TestDevice::channels) << "the stop wakes a waiting reader with what exists";

    Rows_t got;
    hooks[0]->readRaw(got.rawA, true, 1, 0);
    hooks[1]->readRaw(got.rawB, false, 1, 0);
    hooks[2]->read(got.convertedA, true, 1, 0);
    hooks[3]->read(got.convertedB, false, 1, 0);
    const size_t values = rows * TestDevice::channels;
    ASSERT_EQ(got.rawA.size(), values);
    ASSERT_EQ(got.rawB.size(), values);
    ASSERT_EQ(got.convertedA.size(), values);
    ASSERT_EQ(got.convertedB.size(), values);

    // With the device's filter off both sets carry the codes as sent; each
    // converted value is what the library makes of its code (the test
    // definition does not dither, so a conversion can be repeated).
    using Convert = std::function<double(int16_t, uint32_t)>;
    const Convert convert[] = {
        [](int16_t code, uint32_t) {
            double v = 0;
            vx4cl::convertVoltageValue(uint16_t(code), v);
            return v;
        },
        [](int16_t code, uint32_t c) {
            double v = 0;
            vx4cl::convertCurrentValue(uint16_t(code), uint16_t(c - 1), v);
            return v;
        },
        [](int16_t code, uint32_t c) {
            double v = 0;
            vx4cl::convertGpValue(uint16_t(code), uint16_t(c - 5), v);
            return v;
        },
    };
    auto kindOf = [](uint32_t c) { return c == 0 ? 0 : c <= 4 ? 1 : 2; };
    size_t mismatches = 0;
    for (uint64_t n = 0; n < rows && mismatches < 10; ++n) {
        const std::vector<int16_t> sent = NumberedStream::rowCodes(n);
        for (uint32_t c = 0; c < TestDevice::channels; ++c) {
            const size_t at = n * TestDevice::channels + c;
            const double expected = convert[kindOf(c)](sent[c], c);
            const bool same = got.rawA[at] == sent[c] && got.rawB[at] == sent[c] && got.convertedA[at] == expected &&
                              got.convertedB[at] == expected;
            if (!same) {
                ADD_FAILURE() << "row " << n << " channel " << c << ": sent " << sent[c] << ", raw " << got.rawA[at]
                              << "/" << got.rawB[at] << ", converted " << got.convertedA[at] << "/"
                              << got.convertedB[at] << ", expected " << expected;
                ++mismatches;
            }
        }
    }
    // The conversion is the selected range's: a general-purpose code of 0 is
    // the minimum of the -10..10 V range.
    double gpZero = 0;
    vx4cl::convertGpValue(0, 0, gpZero);
    EXPECT_DOUBLE_EQ(gpZero, -10.0);
}

// A reader that follows a run longer than the ring (the device is held back
// so that it cannot lap the reader) receives every row once, in order.
TEST_F(Producer, FollowingReaderSeesEveryRowOfARunLongerThanTheRing) {
    Watchdog watchdog(600s);
    DeviceDataProducer producer;
    std::unique_ptr<DataHook> hook(DeviceDataProducer::createDataHook());
    const uint64_t rows = 20000 * NumberedStream::rowsPerPacket; // 320000 rows
    const uint64_t lead = SampleRing::rowCount / 4;
    std::atomic<uint64_t> rowsRead{0};
    uint64_t outOfOrder = 0;
    uint64_t lost = 0;
    stream->limitTo(lead);
    stream->streamUntil(rows);
    producer.start();
    std::thread reader([&] {
        std::vector<int16_t> block;
        while (rowsRead < rows) {
            hook->readRaw(block, true, 1, 0);
            lost += hook->takeLostRows();
            for (size_t at = 0; at < block.size(); at += TestDevice::channels) {
                outOfOrder += NumberedStream::rowNumber(&block[at]) != rowsRead ? 1 : 0;
                ++rowsRead;
            }
            stream->limitTo(rowsRead + lead);
        }
    });
    reader.join();
    producer.onStopProducing();
    EXPECT_EQ(rowsRead, rows);
    EXPECT_EQ(outOfOrder, 0u);
    EXPECT_EQ(lost, 0u);
}

// A receive thread's read that takes bytes, held on request until released
// (or the holder goes): the bytes of every read, and those up to the end of
// the held one.
struct HeldProducerRead_t {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t bytesRead = 0;
    uint64_t bytesThroughHeld = 0;
    bool holdNext = false;
    bool held = false;
    bool released = false;

    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
        }
        changed.notify_all();
    }
};

class ProducerReadHolder {
public:
    explicit ProducerReadHolder(ftdi::SimDriver &driver) : sim(driver) {
        // The hook keeps the state alive: a read may still be in it when
        // the holder goes.
        std::shared_ptr<HeldProducerRead_t> read = state;
        sim.setAfterReadHook([read](uint32_t bytes) {
            std::unique_lock<std::mutex> lock(read->mutex);
            read->bytesRead += bytes;
            if (!read->holdNext) {
                return;
            }
            read->holdNext = false;
            read->held = true;
            read->bytesThroughHeld = read->bytesRead;
            read->changed.notify_all();
            read->changed.wait_for(lock, 60s, [&] { return read->released; });
        });
    }
    ~ProducerReadHolder() {
        state->release();
        sim.setAfterReadHook({});
    }
    void holdNext() {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->holdNext = true;
    }
    // The bytes read up to the end of the held read, once one is held (0: none
    // within a minute).
    uint64_t waitUntilHeld() {
        std::unique_lock<std::mutex> lock(state->mutex);
        return state->changed.wait_for(lock, 60s, [&] { return state->held; }) ? state->bytesThroughHeld : 0;
    }
    void release() { state->release(); }

private:
    ftdi::SimDriver &sim;
    const std::shared_ptr<HeldProducerRead_t> state = std::make_shared<HeldProducerRead_t>();
};

// A count of the rows held, taken while the receive thread is in the middle
// of a read, lacks the rows of the read: the device library says it is not
// whole, and the producer notes no device row from it (a Stop would end the
// recording short of rows the device had made). Here the receive thread is
// held in a read of the device's last run, a pass's count meets it, and the
// producer stops once that pass has ended.
TEST_F(Producer, ACountThatIsNotWholeNotesNoDeviceRow) {
    Watchdog watchdog(300s);
    ProducerReadHolder reads(sim);
    DeviceDataProducer producer;
    ASSERT_TRUE(producer.hasTables());
    const uint64_t start = ring().rowsWritten();
    producer.start();
    const uint64_t before = 16 * NumberedStream::rowsPerRun;
    stream->streamUntil(before);
    ASSERT_TRUE(ringReaches(start, before));
    // One run more, which the receive thread takes in one read: nothing
    // follows it in the driver.
    reads.holdNext();
    stream->streamUntil(before + NumberedStream::rowsPerRun);
    const uint64_t bytesThroughHeld = reads.waitUntilHeld();
    ASSERT_GT(bytesThroughHeld, 0u) << "no read was held";
    // From here on only the held read keeps a count waiting.
    const int countsBefore = device->countsMeetingARead;
    // The read holds at least a packet of the run; the device had made the
    // whole run (what the read did not take waits in the driver).
    ASSERT_GT(bytesThroughHeld / TestDevice::packetBytes * NumberedStream::rowsPerPacket, before);
    const uint64_t made = start + before + NumberedStream::rowsPerRun;
    // A pass counts while the read is held. The count waits half a
    // millisecond for the read; held far longer (as a receive thread kept off
    // the processor in its read may be), it goes on without the read's rows
    // and looks at the driver once the read has returned. The pass then
    // waits after its count until the producer stops.
    ASSERT_TRUE(eventually([&] { return device->countsMeetingARead > countsBefore; }));
    uint64_t noted = 0;
    ring().deviceRowMarks().latestRow(noted);
    producer.holdBackPasses(300s, -1, DeviceDataProducer::AfterCount);
    std::this_thread::sleep_for(50ms);
    reads.release();
    producer.onStopProducing();
    uint64_t notedAfter = 0;
    const uint64_t row = ring().deviceRowMarks().latestRow(notedAfter);
    // The pass noted no device row, or one that holds every row made.
    EXPECT_TRUE(notedAfter == noted || row >= made)
        << "a device row " << made - std::min(made, row) << " rows below what the device had made";
}

struct ReportCase_t {
    const char *name;
    bool saturation, increase, decrease;
    bool rangeChangeEnabled;
    size_t saturations;
    std::vector<int> rangeChanges;
};

TEST_F(Producer, FrontEndReportsAreForwardedAsTheDeviceRaisesThem) {
    const ReportCase_t cases[] = {
        {"saturation", true, false, false, true, 1, {}},
        {"higher range wanted", false, true, false, true, 0, {+1}},
        {"lower range wanted", false, false, true, true, 0, {-1}},
        {"both wishes: the increase wins", false, true, true, true, 0, {+1}},
        {"range change disabled", true, true, false, false, 1, {}},
        {"nothing raised", false, false, false, true, 0, {}},
    };
    Watchdog watchdog(300s);
    for (const ReportCase_t &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceDataProducer producer;
        Emissions emitted(producer);
        producer.onEnableCurrentRangeChange(c.rangeChangeEnabled);
        producer.start();
        deliverReports(c.saturation, c.increase, c.decrease);
        producer.onStopProducing();
        EXPECT_EQ(emitted.count(&Emissions::saturations), c.saturations);
        EXPECT_EQ(emitted.values(&Emissions::rangeChanges), c.rangeChanges);
    }
}

// The receive path's loss flags, with or without frames in the same status:
// each flag becomes one dataLost of unknown size at the row where it was
// seen, and a cursor reading past that row takes the same losses.
TEST_F(Producer, LossFlagsBecomeLossesAtTheirRow) {
    struct Case_t {
        const char *name;
        uint32_t frames;
        bool lostData, overflow;
        std::vector<DataLoss_t::Cause_t> causes;
    };
    const Case_t cases[] = {
        {"lost data", 16, true, false, {DataLoss_t::DeviceLostData}},
        {"buffer overflow", 16, false, true, {DataLoss_t::DeviceBufferOverflow}},
        {"both", 16, true, true, {DataLoss_t::DeviceLostData, DataLoss_t::DeviceBufferOverflow}},
        {"a flag without frames", 0, true, false, {DataLoss_t::DeviceLostData}},
        {"no flag", 16, false, false, {}},
    };
    Watchdog watchdog(300s);
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceDataProducer producer;
        std::mutex mutex;
        std::vector<DataLoss_t> emitted;
        QObject::connect(&producer, &DeviceDataProducer::dataLost, [&](DataLoss_t loss) {
            std::lock_guard<std::mutex> lock(mutex);
            emitted.push_back(loss);
        });
        std::unique_ptr<DataHook> cursor(DeviceDataProducer::createDataHook());
        const uint64_t start = ring().rowsWritten();
        producer.start();
        device->raiseLosses(c.frames, c.lostData, c.overflow);
        ASSERT_TRUE(ringReaches(start, c.frames));
        device->raiseReports(1, false, false, false); // a row after the loss
        ASSERT_TRUE(ringReaches(start, c.frames + 1));
        producer.onStopProducing();

        std::vector<double> rows;
        cursor->read(rows, true, 1, 0);
        const std::vector<DataLoss_t> taken = cursor->takeLosses();
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(emitted.size(), c.causes.size());
        ASSERT_EQ(taken.size(), c.causes.size());
        for (size_t i = 0; i < c.causes.size(); ++i) {
            for (const DataLoss_t &loss : {emitted[i], taken[i]}) {
                EXPECT_EQ(loss.cause, c.causes[i]);
                EXPECT_EQ(loss.rows, DataLoss_t::unknownRows);
                EXPECT_EQ(loss.position, start);
            }
        }
    }
}

// Without the event loop no timer re-arms a check: however often the device
// reports, each report is forwarded once. Wishes dropped while range change
// is disabled leave the check armed, so enabling forwards the next at once.
TEST_F(Producer, ForwardedReportDisarmsItsCheckAndDisabledWishesDoNot) {
    Watchdog watchdog(300s);
    DeviceDataProducer producer;
    Emissions emitted(producer);
    producer.start();
    deliverReports(false, true, false);
    producer.onEnableCurrentRangeChange(true);
    for (int report = 0; report < 20; ++report) {
        deliverReports(true, report % 2 == 0, report % 2 == 1);
    }
    producer.onStopProducing();
    EXPECT_EQ(emitted.count(&Emissions::saturations), 1u);
    EXPECT_EQ(emitted.values(&Emissions::rangeChanges), std::vector<int>{+1});
}

TEST_F(Producer, ReportsAreForwardedAtMostOncePerSecond) {
    Watchdog watchdog(300s);
    DeviceDataProducer producer;
    Emissions emitted(producer);
    producer.onEnableCurrentRangeChange(true);
    producer.start();
    // The device asks all the time; the timers re-arm the checks.
    while (emitted.count(&Emissions::saturations) < 3 || emitted.count(&Emissions::rangeChanges) < 3) {
        deliverReports(true, true, false);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    producer.onStopProducing();
    for (auto list : {&Emissions::saturations, &Emissions::rangeChanges}) {
        const std::vector<Emissions::Event_t> events = emitted.of(list);
        for (size_t i = 1; i < events.size(); ++i) {
            EXPECT_GE(events[i].at - events[i - 1].at, 995ms) << "report " << i;
        }
    }
    EXPECT_EQ(emitted.values(&Emissions::rangeChanges), std::vector<int>(emitted.count(&Emissions::rangeChanges), +1));
}

TEST_F(Producer, BitRateIsSamplesPerSecondAndChannelOfTheLastInterval) {
    DeviceDataProducer producer;
    QSignalSpy rates(&producer, &DeviceDataProducer::bitRateComputed);
    auto compute = [&] { QMetaObject::invokeMethod(&producer, "onComputeBitRate", Qt::DirectConnection); };
    compute();
    producer.start();
    const uint64_t start = ring().rowsWritten();
    device->raiseReports(1000, false, false, false);
    ASSERT_TRUE(ringReaches(start, 1000));
    producer.onStopProducing();
    compute();
    compute();
    ASSERT_EQ(rates.count(), 3);
    EXPECT_EQ(rates.at(0).at(0).toDouble(), 0.0);
    EXPECT_EQ(rates.at(1).at(0).toDouble(), 1000.0);
    EXPECT_EQ(rates.at(2).at(0).toDouble(), 0.0) << "the count restarts at every interval";
}

TEST_F(Producer, UnpluggedDeviceRaisesConnectionLost) {
    Watchdog watchdog(300s);
    DeviceDataProducer producer;
    Emissions emitted(producer);
    const uint64_t start = ring().rowsWritten();
    producer.start();
    stream->streamUntil(2560);
    ASSERT_TRUE(ringReaches(start, 2560));
    sim.unplug(serial);
    EXPECT_TRUE(eventually([&] { return emitted.count(&Emissions::losses) >= 2; }))
        << "reported again while the connection stays lost";
    producer.onStopProducing();
    EXPECT_EQ(emitted.count(&Emissions::returns), 0u);
}

// Every driver call of the device fails for a while, then works again.
TEST_F(Producer, ConnectionThatComesBackIsAnnouncedOnceAndDataFlowsOn) {
    Watchdog watchdog(300s);
    DeviceDataProducer producer;
    Emissions emitted(producer);
    const uint64_t start = ring().rowsWritten();
    producer.start();
    stream->streamUntil(2560);
    ASSERT_TRUE(ringReaches(start, 2560));

    ftdi::SimFault_t fault;
    fault.call = ftdi::SimCall_t::QueueStatus;
    fault.status = ftdi::StatusIoError;
    fault.target = serial;
    fault.times = -1;
    sim.injectFault(fault);
    ASSERT_TRUE(eventually([&] { return emitted.count(&Emissions::losses) >= 1; }));
    EXPECT_EQ(emitted.count(&Emissions::returns), 0u);

    sim.clearFaults();
    stream->streamUntil(5120);
    ASSERT_TRUE(eventually([&] { return emitted.count(&Emissions::returns) == 1; }));
    ASSERT_TRUE(ringReaches(start, 5120));
    stream->streamUntil(7680);
    ASSERT_TRUE(ringReaches(start, 7680));
    producer.onStopProducing();
    EXPECT_EQ(emitted.count(&Emissions::returns), 1u);
    const std::vector<Emissions::Event_t> losses = emitted.of(&Emissions::losses);
    EXPECT_LT(losses.back().at, emitted.of(&Emissions::returns).front().at);
}

// The main window's teardown order (producer, then consumers) and the other
// one, stops right after starts, stops of stopped threads and a producer
// deleted while it runs: nothing hangs, no reader is left waiting.
TEST_F(Producer, ThousandStartStopCyclesOfProducerAndConsumersFinish) {
    Watchdog watchdog(900s);
    stream->streamUntil(std::numeric_limits<uint64_t>::max() / 2);
    auto producer = std::make_unique<DeviceDataProducer>();
    producer->onStopProducing(); // never started: returns at once
    std::vector<std::unique_ptr<CountingConsumer>> consumers;
    for (int i = 0; i < 3; ++i) {
        consumers.push_back(std::make_unique<CountingConsumer>(ring()));
    }
    for (int cycle = 0; cycle < 1000; ++cycle) {
        stream->limitTo(uint64_t(cycle + 1) * 1024); // a few runs of data per cycle
        const bool producerFirst = cycle % 2 == 0;
        if (producerFirst) {
            producer->start();
        }
        for (auto &consumer : consumers) {
            consumer->onStartConsuming();
        }
        if (!producerFirst) {
            producer->start();
            producer->start(); // a start while running starts nothing
        }
        if (cycle % 5 == 0) {
            std::this_thread::sleep_for(2ms); // let data flow and reads wait
        }
        if (producerFirst) {
            producer->onStopProducing();
        }
        for (auto &consumer : consumers) {
            consumer->onStopConsuming();
        }
        producer->onStopProducing();
        ASSERT_TRUE(ring().isStopped()) << "cycle " << cycle;
    }
    for (auto &consumer : consumers) {
        EXPECT_EQ(consumer->runsClosed, 1000);
    }
    EXPECT_GT(ring().rowsWritten(), 0u);
    consumers.clear();
    producer->start();
    producer.reset();
    EXPECT_TRUE(ring().isStopped());
    EXPECT_FALSE(ring().hasTables()) << "the producer frees the ring's tables";
}

} // namespace
