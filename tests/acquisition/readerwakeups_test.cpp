// Wake-ups of the running pipeline, counted where they happen: each thread's
// voluntary context switches (each a sleep that something ended), read from
// /proc for the readers, the producer and the device library's receive
// thread, while the simulated type-24 board streams at its slowest rate
// through the library, the producer's real passes (beginTaking, endTaking,
// slices, finish) and the sample ring. The bounds count what may also wake a
// thread from what the test measures: the reads it made, the 100 ms time-out
// slices of its waits, and at most one wait on a lock per wake-up.
#include "acquisition/datahook.h"
#include "acquisition/devicedataproducer.h"
#include "acquisition/samplering.h"
#include "devicelib/vx4commlib.h"
#include "simulator/simulator.h"
#include "tests/acquisition/simulatedboardtest.h"
#include "tests/support/threadwakeups.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace api = vx4CommLib;
using vx4test::threadsNamed;
using vx4test::voluntarySwitchesOf;

constexpr const char *wakeupsSerial = "SIM02403";
constexpr auto wakeupsTimeSlice = 100ms; // a read's time-out slice
constexpr int wakeupsMeasureMs = 3000;

void runEventsFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(5ms);
    }
}

// A consumer's loop: waits for more than `wanted` rows, takes them, again.
class WaitingReader {
public:
    WaitingReader(SampleRing &ring, uint32_t wanted) : hook(ring.createDataHook()), wanted(wanted) {
        hook->setStopFlag(&stop);
        thread = std::thread([this] {
            tid = long(syscall(SYS_gettid));
            ReadBuffer_t<int16_t> rows;
            while (!stop) {
                hook->readRaw(rows, true, 1, this->wanted);
                if (!rows.empty()) {
                    ++reads;
                }
            }
        });
        while (tid == 0) {
            std::this_thread::sleep_for(1ms);
        }
    }
    ~WaitingReader() {
        stop = true;
        SampleRing::instance().wakeReaders();
        thread.join();
        delete hook;
    }
    long threadId() const { return tid; }
    long readsDone() const { return reads; }

private:
    DataHook *hook;
    const uint32_t wanted;
    std::atomic<bool> stop{false};
    std::atomic<long> tid{0};
    std::atomic<long> reads{0};
    std::thread thread;
};

// Wake-ups and reads of a reader over the measured time.
struct ReaderCount_t {
    long woken = 0;
    long reads = 0;
};

class ReaderWakeups : public vx4test::SimulatedBoardTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(connectBoard(wakeupsSerial));
        std::vector<vx4cl::Measurement_t> rates;
        ASSERT_EQ(api::getRealSamplingRates(rates), vx4cl::Success);
        ASSERT_FALSE(rates.empty());
        uint16_t slowest = 0;
        for (uint16_t i = 0; i < rates.size(); i++) {
            if (vx4sim::toBaseUnit(rates[i].value, rates[i].prefix) <
                vx4sim::toBaseUnit(rates[slowest].value, rates[slowest].prefix)) {
                slowest = i;
            }
        }
        ASSERT_EQ(api::setSamplingRate(slowest), vx4cl::Success);
        ASSERT_TRUE(vx4test::waitFor([&] { return amplifier->status().received.samplingRate == slowest; }, 60000));
        rowsPerSecond = vx4sim::toBaseUnit(rates[slowest].value, rates[slowest].prefix);
        ASSERT_LT(rowsPerSecond, 2000.0);
        producer = std::make_unique<DeviceDataProducer>();
        ASSERT_TRUE(producer->hasTables());
        vx4cl::Measurement_t nominal;
        ASSERT_EQ(api::getSamplingRate(nominal), vx4cl::Success);
        producer->onSamplingRateChanged(rates[slowest], nominal);
        producer->start();
    }

    // The rows of `seconds` of the stream.
    uint32_t rowsOf(double seconds) const { return uint32_t(std::lround(rowsPerSecond * seconds)); }

    static long slicesIn(std::chrono::steady_clock::duration elapsed) { return long(elapsed / wakeupsTimeSlice) + 1; }

    double rowsPerSecond = 0.0;
};

// A reader that waits for 80 ms of rows beside one that takes every row (a
// recording writer) and cursors being made now and then (Record): the slow
// reader is woken once per read, not by every pass of the producer, by the
// end of each read from the device, or by the other reader's rows.
TEST_F(ReaderWakeups, EachReaderIsWokenOnlyWhenItsOwnRowsAreThere) {
    SampleRing &ring = SampleRing::instance();
    WaitingReader everyRow(ring, 0);
    WaitingReader slow(ring, rowsOf(0.08));
    std::atomic<bool> creating{true};
    std::thread creator([&] {
        while (creating) {
            delete ring.createDataHook();
            std::this_thread::sleep_for(20ms);
        }
    });
    runEventsFor(500);
    const long slowBefore = voluntarySwitchesOf(slow.threadId());
    const long readsBefore = slow.readsDone();
    const long everyRowReadsBefore = everyRow.readsDone();
    ASSERT_GE(slowBefore, 0);
    const auto start = std::chrono::steady_clock::now();
    runEventsFor(wakeupsMeasureMs);
    const long woken = voluntarySwitchesOf(slow.threadId()) - slowBefore;
    const long reads = slow.readsDone() - readsBefore;
    const long everyRowReads = everyRow.readsDone() - everyRowReadsBefore;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    creating = false;
    creator.join();
    // The stream flowed, and the other reader was woken far more often.
    ASSERT_GT(reads, 0);
    ASSERT_GT(everyRowReads, 3 * reads);
    const long slices = slicesIn(elapsed);
    EXPECT_LE(woken, 2 * (reads + slices) + 1)
        << reads << " reads in " << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()
        << " ms; the reader that takes every row read " << everyRowReads << " times";
}

// A live view at the slowest rate waits for 25 ms of rows (two 16-row
// packets): the device library's receive thread and the producer take the
// rows in runs of that many, so each wakes about once per read of the reader
// rather than once per packet. The threads are told apart by their names.
TEST_F(ReaderWakeups, DataThreadsWakeAsTheNearestReaderNeeds) {
    SampleRing &ring = SampleRing::instance();
    const uint32_t wanted = rowsOf(0.025);
    ASSERT_GE(wanted, 17u) << "more than a packet";
    WaitingReader liveView(ring, wanted);
    runEventsFor(500);
    const std::vector<long> producers = threadsNamed("DeviceDataProdu");
    const std::vector<long> receivers = threadsNamed("vx4 receive");
    ASSERT_EQ(producers.size(), 1u);
    ASSERT_EQ(receivers.size(), 1u);
    ASSERT_EQ(threadsNamed("vx4 transmit").size(), 1u);
    const long producerBefore = voluntarySwitchesOf(producers.front());
    const long receiverBefore = voluntarySwitchesOf(receivers.front());
    const long readerBefore = voluntarySwitchesOf(liveView.threadId());
    const long readsBefore = liveView.readsDone();
    const auto start = std::chrono::steady_clock::now();
    runEventsFor(wakeupsMeasureMs);
    const long producerWoken = voluntarySwitchesOf(producers.front()) - producerBefore;
    const long receiverWoken = voluntarySwitchesOf(receivers.front()) - receiverBefore;
    const long readerWoken = voluntarySwitchesOf(liveView.threadId()) - readerBefore;
    const long reads = liveView.readsDone() - readsBefore;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const long packets = long(std::chrono::duration<double>(elapsed).count() * rowsPerSecond / 16.0);
    ASSERT_GT(reads, 0);
    const long slices = slicesIn(elapsed);
    const std::string told = std::to_string(reads) + " reads, " + std::to_string(packets) + " packets made";
    // Each of them once per run of two packets: fewer than once per packet
    // even with a wait on a lock after every third wake-up.
    EXPECT_LE(readerWoken, 2 * (reads + slices) + 1) << told;
    EXPECT_LE(producerWoken, packets * 3 / 4 + slices) << told;
    EXPECT_LE(receiverWoken, packets * 3 / 4 + slices) << told;
}

} // namespace
