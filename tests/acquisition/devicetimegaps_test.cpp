// The producer's gap detector on the simulated two-/four-channel device whose
// time the test moves by hand: the stream is judged in the device's time, so
// real time that passes while the device's time stands still (a test that
// waits, a busy machine that runs the test slowly) loses no row, and a stall
// of the device's own time is told whole where it began.
#include "acquisition/devicedataproducer.h"
#include "acquisition/samplering.h"
#include "simulator/devicedefinition.h"
#include "tests/support/recordingtestsupport.h"
#include "tests/support/simulateddevicefixture.h"
#include "tests/support/simulatedrecordingsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using namespace vx4test;
using namespace std::chrono_literals;
namespace api = vx4CommLib;

class DeviceTimeGaps : public SimulatedDeviceTest {
protected:
    void SetUp() override {
        SimulatedDeviceTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        producer = std::make_unique<DeviceDataProducer>();
        ASSERT_TRUE(producer->hasTables());
        QObject::connect(
            producer.get(), &DeviceDataProducer::dataLost, &receiver,
            [this](DataLoss_t loss) {
                std::lock_guard<std::mutex> lock(lossesMutex);
                losses.push_back(loss);
            },
            Qt::DirectConnection);
        producer->start();
        // Commands go out once the device has been heard.
        advance(120ms);
        ASSERT_NO_FATAL_FAILURE(useRate());
        advance(200ms);
        ASSERT_TRUE(settleDevice(*driver, serial));
    }
    void TearDown() override {
        if (producer) {
            producer->onStopProducing();
        }
        SimulatedDeviceTest::TearDown();
    }

    static SampleRing &ring() { return SampleRing::instance(); }

    // The highest real rate up to 20 kHz, told to the producer as the
    // program does.
    void useRate() {
        std::vector<vx4cl::Measurement_t> rates;
        ASSERT_EQ(api::getRealSamplingRates(rates), vx4cl::Success);
        size_t chosen = rates.size();
        for (size_t i = 0; i < rates.size(); i++) {
            const double hz = vx4sim::toBaseUnit(rates[i].value, rates[i].prefix);
            if (hz <= 20000.0 && (chosen == rates.size() || hz > rowsPerSecond)) {
                chosen = i;
                rowsPerSecond = hz;
            }
        }
        ASSERT_LT(chosen, rates.size());
        ASSERT_EQ(api::setSamplingRate(static_cast<uint16_t>(chosen)), vx4cl::Success);
        ASSERT_TRUE(waitFor([&] { return amplifier->status().received.samplingRate == chosen; }, deviceWaitMs));
        vx4cl::Measurement_t nominal;
        ASSERT_EQ(api::getSamplingRate(nominal), vx4cl::Success);
        producer->onSamplingRateChanged(rates[chosen], nominal);
    }

    void advance(vx4::Clock::Duration total) { advanceDeviceTime(clock, *driver, total); }
    // The same, with a whole pass of the producer after each step: the
    // producer looks when rows arrive (or after its idle pause), so a busy
    // machine could otherwise let the test run past a stall before any pass
    // saw it, and the stall would be placed after the rows that ended it.
    void advanceSeenByPasses(vx4::Clock::Duration total) {
        constexpr vx4::Clock::Duration step = 50ms;
        for (vx4::Clock::Duration done{0}; done < total; done += step) {
            uint64_t noted = 0;
            ring().deviceRowMarks().latestRow(noted);
            ASSERT_NO_FATAL_FAILURE(advanceDeviceTime(clock, *driver, std::min(step, total - done), step));
            ASSERT_TRUE(waitFor(
                [&] {
                    uint64_t now = 0;
                    ring().deviceRowMarks().latestRow(now);
                    return now >= noted + 2;
                },
                deviceWaitMs))
                << "the producer no longer counts the rows waiting";
        }
    }

    std::vector<DataLoss_t> lossesTold() {
        std::lock_guard<std::mutex> lock(lossesMutex);
        return losses;
    }

    StillClock clock;
    std::unique_ptr<DeviceDataProducer> producer;
    QObject receiver;
    std::mutex lossesMutex;
    std::vector<DataLoss_t> losses;
    double rowsPerSecond = 0.0;
};

// Between stretches of the device's time the test waits for every row to
// reach the ring (at least 300 ms of real time with the device's time
// standing still, far longer on a busy machine); a stall of the device's
// own time, when there is one, begins at the second wait, and the producer
// looks at the stream after every step of it, as it does in real time.
TEST_F(DeviceTimeGaps, JudgesTheStreamInTheDevicesTime) {
    const struct {
        const char *name;
        std::chrono::milliseconds stall;
    } cases[] = {
        {"the device's time stands still while real time passes", 0ms},
        {"a 300 ms stall of the device's time", 300ms},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(lossesMutex);
            losses.clear();
        }
        advance(1200ms);
        ASSERT_TRUE(settleDevice(*driver, serial));
        // Every row the device made so far is in the ring.
        const uint64_t stallRow = ring().rowsWritten();
        if (c.stall.count() > 0) {
            amplifier->stall(c.stall);
        }
        ASSERT_NO_FATAL_FAILURE(advanceSeenByPasses(700ms));
        ASSERT_TRUE(settleDevice(*driver, serial));
        // Windows and their settling, until the rows after the stall are
        // judged: the detector settles on passes spread over the device's
        // time, which a busy machine may leave without a pass for a while.
        const auto judged = [&](uint64_t row) { return ring().judgedRows().judgedRow() > row; };
        advance(1600ms);
        const uint64_t afterStall = ring().rowsWritten();
        for (int more = 0; more < 50 && !judged(afterStall); ++more) {
            advance(200ms);
            ASSERT_TRUE(settleDevice(*driver, serial));
        }
        ASSERT_TRUE(judged(afterStall)) << "the rows after the stall were not judged: up to "
                                        << ring().judgedRows().judgedRow() << " of " << stallRow << ".." << afterStall;

        const std::vector<DataLoss_t> told = lossesTold();
        if (c.stall.count() == 0) {
            for (const DataLoss_t &loss : told) {
                ADD_FAILURE() << "a loss of " << loss.rows << " rows at row " << loss.position << " (cause "
                              << int(loss.cause) << ")";
            }
            continue;
        }
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].cause, DataLoss_t::StreamGap);
        const double packetRows = amplifier->layout().packetSamples;
        EXPECT_NEAR(double(told[0].rows), rowsPerSecond * 0.3, rowsPerSecond * 0.01 + packetRows);
        EXPECT_NEAR(double(told[0].position), double(stallRow), packetRows);
    }
}

} // namespace
