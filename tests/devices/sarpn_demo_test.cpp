// The sixteen-channel demonstration devices: their four rates, their
// connection without hardware (no sample, commands kept or drained) and the
// drain thread's transmit log. Markers are looked up once per process, so
// this executable makes the transmit marker in a temporary profile before
// its first device opens its logs.
#include "devicelib/diagnosticlog.h"
#include "devicelib/messagedispatcher.h"
#include "tests/devices/classrows.h"

#include <gtest/gtest.h>

#include <chrono>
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
namespace {

namespace fs = std::filesystem;
using namespace vx4CommLib;

constexpr int fakeSarpn = 73, fakeFastPulses = 74;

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
    for (int type : {fakeSarpn, fakeFastPulses}) {
        SCOPED_TRACE(type);
        std::unique_ptr<MessageDispatcher> d = buildRegistered(type, "DEMO0001");
        std::vector<Measurement_t> nominal, real;
        uint16_t defaultIdx = 9;
        ASSERT_EQ(d->getSamplingRates(nominal, defaultIdx), Success);
        ASSERT_EQ(d->getRealSamplingRates(real), Success);
        ASSERT_EQ(nominal.size(), 4u);
        ASSERT_EQ(real.size(), 4u);
        const double kHz[] = {1.25, 5, 10, 20};
        for (size_t i = 0; i < 4; i++) {
            EXPECT_EQ(nominal[i].value, kHz[i]);
            EXPECT_EQ(real[i].value, kHz[i]) << "exactly, not the model's divided rates";
        }
        EXPECT_EQ(defaultIdx, 0);
        // The model's tables otherwise: the washer on the standard board.
        EXPECT_EQ(d->hasWasher(), type == fakeSarpn ? Success : ErrorFeatureNotImplemented);
        EXPECT_EQ(d->hasCFastCompensation(), type == fakeFastPulses ? Success : ErrorFeatureNotImplemented);
    }
}

TEST_F(SarpnDemo, ConnectionStatesWithoutHardware) {
    for (int type : {fakeSarpn, fakeFastPulses}) {
        SCOPED_TRACE(type);
        std::unique_ptr<MessageDispatcher> d = connected(type);
        EXPECT_EQ(d->connect(nullptr), ErrorDeviceAlreadyConnected);
        for (int poll = 0; poll < 3; poll++) {
            QueueStatus_t status;
            EXPECT_EQ(d->getQueueStatus(status), WarningNoDataAvailable);
            EXPECT_EQ(status.availableDataPackets, 0u);
        }
        // A rate beyond the four is refused; a range change is queued even
        // without its apply flag, and 300 of them never stall the caller
        // (the ring of the standard board keeps the newest 256).
        EXPECT_EQ(d->setSamplingRate(4, true), ErrorValueOutOfRange);
        for (int i = 0; i < 300; i++) {
            ASSERT_EQ(d->setCurrentRange(i % 4, 0, false), Success) << i;
            ASSERT_EQ(d->setSamplingRate(i % 4, false), Success) << i;
        }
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
} // namespace vx4test
