// The demonstration devices (nanopore readers and sixteen-channel boards):
// their four rates, their connection without hardware (no sample, commands
// kept or drained) and the drain thread's transmit log. Markers are looked up
// once per process, so this executable makes the transmit marker in a
// temporary profile before its first device opens its logs.
#include "devicelib/diagnosticlog.h"
#include "devicelib/messagedispatcher.h"
#include "tests/devices/classrows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>
#include <unistd.h>

namespace vx4test {
namespace sarpndemo {
namespace {

namespace fs = std::filesystem;
using namespace vx4CommLib;

constexpr int fakeZoph = 71, fakeZophHc = 72, fakeSarpn = 73, fakeFastPulses = 74;

// Each demonstration device: the nominal rates and integration steps it keeps
// of its model, and which of the model's accessories it offers.
struct Demo_t {
    int type;
    std::vector<double> nominalKHz;
    std::vector<double> stepsUs;
    bool washer;
    bool cFast;
};
const std::vector<double> exactKHz = {1.25, 5, 10, 20};
const std::vector<double> binarySteps = {819.2, 204.8, 102.4, 51.2};
const std::vector<Demo_t> demos = {
    {fakeZoph, exactKHz, binarySteps, false, false},
    // The high-current model's nominal rates differ from the real ones at every index.
    {fakeZophHc, {1.5, 6.25, 12.5, 25}, {655.36, 163.84, 81.92, 40.96}, false, false},
    {fakeSarpn, exactKHz, binarySteps, true, false},
    {fakeFastPulses, exactKHz, binarySteps, false, true},
};

// The slots of the command ring; the devices without a drain thread keep the
// newest this many commands.
constexpr uint32_t commandRingSlots = 256;

// The pending count of a device's command ring (read while no other thread
// changes it).
struct RingAccess : MessageDispatcher {
    using MessageDispatcher::commandRingPending;
};
uint32_t pendingCommands(const MessageDispatcher &d) {
    return d.*(&RingAccess::commandRingPending);
}

double inMicroseconds(const Measurement_t &m) {
    return m.value * std::pow(1000.0, m.prefix - noPrefixIndex) * 1e6;
}

class SarpnDemo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        profile = new fs::path(fs::temp_directory_path() / ("vx4-sarpn-demo-profile-" + std::to_string(::getpid())));
        fs::remove_all(*profile);
        fs::create_directories(*profile);
        std::ofstream(*profile / "vx4_TX.pls").put('\n');
        ::setenv("USERPROFILE", profile->c_str(), 1);
    }
    static void TearDownTestSuite() {
        fs::remove_all(*profile);
        delete profile;
        profile = nullptr;
    }

    // Built, initialised and connected as the factory does, without hardware.
    static std::unique_ptr<MessageDispatcher> connected(int type) {
        std::unique_ptr<MessageDispatcher> d = buildRegistered(type, "DEMO0001");
        EXPECT_NE(d, nullptr);
        EXPECT_EQ(d->initialize(), Success);
        EXPECT_EQ(d->connect(nullptr), Success);
        return d;
    }
    static std::string transmitLog() {
        std::ifstream in(DiagnosticLogFile::path(DiagnosticLog_t::Transmit), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Waits (in real time, bounded) until `done` holds.
    static bool waitFor(const std::function<bool()> &done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    static inline fs::path *profile = nullptr;
};

TEST_F(SarpnDemo, FourRatesWithTheModelsSteps) {
    for (const Demo_t &demo : demos) {
        SCOPED_TRACE(demo.type);
        std::unique_ptr<MessageDispatcher> d = buildRegistered(demo.type, "DEMO0001");
        ASSERT_NE(d, nullptr);
        std::vector<Measurement_t> nominal, real;
        uint16_t defaultIdx = 9;
        ASSERT_EQ(d->getSamplingRates(nominal, defaultIdx), Success);
        ASSERT_EQ(d->getRealSamplingRates(real), Success);
        ASSERT_EQ(nominal.size(), 4u);
        ASSERT_EQ(real.size(), 4u);
        const std::vector<Measurement_t> &steps = d->definition().integrationStepArray;
        ASSERT_GE(steps.size(), 4u);
        for (size_t i = 0; i < 4; i++) {
            EXPECT_EQ(nominal[i].value, demo.nominalKHz[i]);
            EXPECT_EQ(real[i].value, exactKHz[i]) << "exactly, not the model's divided rates";
            EXPECT_EQ(real[i].prefix, noPrefixIndex + 1);
            EXPECT_NEAR(inMicroseconds(steps[i]), demo.stepsUs[i], 1e-9) << "the model's step, not 1 / rate";
        }
        EXPECT_EQ(defaultIdx, 0);
        // The model's tables otherwise: the washer on the standard board.
        EXPECT_EQ(d->hasWasher(), demo.washer ? Success : ErrorFeatureNotImplemented);
        EXPECT_EQ(d->hasCFastCompensation(), demo.cFast ? Success : ErrorFeatureNotImplemented);
    }
}

TEST_F(SarpnDemo, ConnectionStatesWithoutHardware) {
    for (const Demo_t &demo : demos) {
        SCOPED_TRACE(demo.type);
        const bool drained = demo.type == fakeFastPulses;
        std::unique_ptr<MessageDispatcher> d = connected(demo.type);
        EXPECT_EQ(d->connect(nullptr), ErrorDeviceAlreadyConnected);
        const auto expectNoData = [&] {
            for (int poll = 0; poll < 3; poll++) {
                QueueStatus_t status;
                EXPECT_EQ(d->getQueueStatus(status), WarningNoDataAvailable);
                EXPECT_EQ(status.availableDataPackets, 0u);
            }
        };
        expectNoData();
        std::vector<RangedMeasurement_t> ranges;
        std::vector<uint16_t> defaults;
        ASSERT_EQ(d->getCurrentRanges(ranges, defaults), Success);
        const auto rangesNum = static_cast<int>(ranges.size());
        // A rate beyond the four is refused and queues nothing; a range
        // change is queued even without its apply flag.
        EXPECT_EQ(d->setSamplingRate(4, true), ErrorValueOutOfRange);
        EXPECT_EQ(d->setCurrentRange(static_cast<uint16_t>(rangesNum), 0, true), ErrorValueOutOfRange);
        if (!drained) {
            EXPECT_EQ(pendingCommands(*d), 0u);
            ASSERT_EQ(d->setCurrentRange(0, 0, false), Success);
            EXPECT_EQ(pendingCommands(*d), 1u);
        }
        // 300 of each never stall the caller (a ring that nothing drains
        // keeps the newest commands).
        for (int i = 0; i < 300; i++) {
            ASSERT_EQ(d->setCurrentRange(static_cast<uint16_t>(i % rangesNum), 0, false), Success) << i;
            ASSERT_EQ(d->setSamplingRate(static_cast<uint16_t>(i % 4), false), Success) << i;
        }
        if (!drained) {
            EXPECT_EQ(pendingCommands(*d), commandRingSlots);
        }
        expectNoData();
        EXPECT_EQ(d->disconnect(), Success);
        EXPECT_EQ(d->disconnect(), ErrorDeviceNotConnected);
    }
}

TEST_F(SarpnDemo, DrainThreadLogsEveryCommandAndEndsWithTheDevice) {
    // The first device to open the log empties it.
    constexpr size_t before = 0;
    std::unique_ptr<MessageDispatcher> d = connected(fakeFastPulses);
    ASSERT_EQ(d->setSamplingRate(1, false), Success);
    const std::string record = "\n270 270\n";
    ASSERT_TRUE(waitFor([&] { return transmitLog().find(record, before) != std::string::npos; }));
    ASSERT_EQ(d->disconnect(), Success);

    const std::string log = transmitLog();
    const size_t at = log.find(record, before);
    ASSERT_NE(at, std::string::npos);
    // Sixteen lines of sixteen "kkk:hh " entries, a last line of fourteen
    // (256 to 269), then an empty line.
    std::string expected = record;
    const std::vector<uint8_t> &m = d->getTxMessage();
    char entry[48];
    for (size_t j = 0; j < m.size(); j++) {
        std::snprintf(entry, sizeof entry, "%03zu:%02x ", j, m[j]);
        expected += entry;
        if (j % 16 == 15) {
            expected += "\n";
        }
    }
    expected += "\n";
    EXPECT_EQ(log.substr(at, expected.size()), expected);
    EXPECT_EQ(log.substr(at + record.size(), 7), "000:80 ");

    // A connected device deleted without its disconnect ends its thread.
    std::unique_ptr<MessageDispatcher> forgotten = connected(fakeFastPulses);
    ASSERT_EQ(forgotten->setCurrentRange(1, 16, true), Success);
    forgotten.reset();
}

} // namespace
} // namespace sarpndemo
} // namespace vx4test
