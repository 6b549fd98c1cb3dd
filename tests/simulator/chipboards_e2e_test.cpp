// End to end through the device library's public functions on the chip
// boards and the FPGA and Nox sixteen-channel boards: every identity
// connects and streams at rate x time, the KT09a
// board reports its chip temperature, and the KT06f clock divider halves the
// rows and the rate the library reports. The simulator is only the fixture.
#include "devicelib/vx4commlib.h"
#include "devices/devicefamilies.h"
#include "platform/ftdi/activedriver.h"
#include "simulator/simulator.h"
#include "tests/support/simtestsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

namespace {

using namespace vx4test;
using namespace std::chrono_literals;
namespace api = vx4CommLib;

struct ChipBoard_t {
    ftdi::SimDeviceConfig_t config;
};

void PrintTo(const ChipBoard_t &board, std::ostream *out) {
    *out << board.config.serial << ':' << +board.config.version << '/' << +board.config.subversion << '/'
         << board.config.fwVersion;
}

std::vector<ChipBoard_t> chipBoards() {
    return {{simDevice("SIMKT03C", 6, 3, 4)},  {simDevice("SIMKT06B", 6, 5, 5)},  {simDevice("SIMKT06C", 6, 6, 5)},
            {simDevice("SIMKT06D", 6, 7, 13)}, {simDevice("SIMKT06E", 6, 8, 13)}, {simDevice("SIMKT06F", 6, 12, 1)},
            {simDevice("SIMKT09A", 6, 16, 1)}, {simDevice("SIMKT08B", 6, 22, 1)}};
}

class ChipBoardEndToEnd : public ::testing::TestWithParam<ChipBoard_t> {
protected:
    void SetUp() override {
        api::registerDeviceFamilies();
        ftdi::setActiveDriver(&sim);
        serial = GetParam().config.serial;
        ASSERT_TRUE(simulator.addDevice(GetParam().config));
        amplifier = simulator.amplifier(serial);
        ASSERT_NE(amplifier, nullptr);
        std::vector<std::string> ids;
        ASSERT_EQ(api::detectDevices(ids), Success);
        ASSERT_EQ(ids, std::vector<std::string>{serial});
        ASSERT_EQ(api::connect(ids), Success);
        connected = true;
        uint32_t v = 0, c = 0, g = 0;
        ASSERT_EQ(api::getChannelsNumber(v, c, g), Success);
        width = v + c + g;
        run(120ms);
        rows = 0;
    }
    void TearDown() override {
        if (connected) {
            EXPECT_EQ(api::disconnect(), Success);
        }
        ftdi::setActiveDriver(nullptr);
    }

    // Moves the clock on in steps; after each, waits until the receive thread
    // has taken everything the device sent, then counts the rows read.
    void run(vx4::Clock::Duration total, vx4::Clock::Duration step = 60ms) {
        for (vx4::Clock::Duration done{0}; done < total; done += step) {
            clock.advance(std::min(step, total - done));
            ASSERT_TRUE(waitForStreamTaken(sim, *amplifier, serial));
            collect();
        }
    }
    void collect() {
        QueueStatus_t status;
        if (api::getQueueStatus(status) == ErrorDeviceCommunicationFailed) {
            return;
        }
        lostData = lostData || status.lostDataFlag;
        if (status.availableDataPackets == 0) {
            return;
        }
        uint32_t read = 0;
        int16_t *filtered = nullptr;
        int16_t *unfiltered = nullptr;
        api::readData(status.availableDataPackets, read, filtered, unfiltered);
        rows += read;
    }
    // The real rate the library reports for the selected rate index, in Hz.
    double reportedRate(uint16_t idx) {
        std::vector<Measurement_t> rates;
        EXPECT_EQ(api::getRealSamplingRates(rates), Success);
        EXPECT_LT(idx, rates.size());
        return idx < rates.size() ? vx4sim::toBaseUnit(rates[idx].value, rates[idx].prefix) : 0.0;
    }
    // Rows counted in a window of device time: each end of the window may
    // cut a packet, so the count is within two packets of rate x time.
    void expectRowsOf(double hz, double seconds) const {
        EXPECT_NEAR(static_cast<double>(rows), hz * seconds, 2.0 * amplifier->layout().packetSamples);
    }

    StillClock clock;
    ftdi::SimDriver sim;
    vx4sim::Simulator simulator{sim};
    std::shared_ptr<vx4sim::SimAmplifier> amplifier;
    std::string serial;
    uint32_t width = 0;
    uint64_t rows = 0;
    bool lostData = false;
    bool connected = false;
};

TEST_P(ChipBoardEndToEnd, StreamsAtTheReportedRate) {
    // The board's default (lowest) rate.
    uint16_t idx = 99;
    std::vector<Measurement_t> nominal;
    ASSERT_EQ(api::getSamplingRates(nominal, idx), Success);
    const double hz = reportedRate(idx);
    ASSERT_GT(hz, 0.0);
    run(600ms);
    expectRowsOf(hz, 0.6);
    EXPECT_FALSE(lostData);
    EXPECT_EQ(amplifier->status().received.samplingRate, idx);
}

INSTANTIATE_TEST_SUITE_P(ChipBoards, ChipBoardEndToEnd, ::testing::ValuesIn(chipBoards()));

// The FPGA boards (both firmwares and the legacy frame) and the Nox board.
INSTANTIATE_TEST_SUITE_P(
    FpgaAndNoxBoards, ChipBoardEndToEnd,
    ::testing::Values(ChipBoard_t{simDevice("SIMSAR16", 3, 8, 11)}, ChipBoard_t{simDevice("SIMSAR1B", 3, 13, 12)},
                      ChipBoard_t{simDevice("SIMSAR17", 3, 12, 129)}, ChipBoard_t{simDevice("SIMSAR1C", 3, 12, 130)},
                      ChipBoard_t{simDevice("SIMSAR18", 3, 12, 1)}, ChipBoard_t{simDevice("SIMNOX19", 3, 9, 4)}));

class Kt09aEndToEnd : public ChipBoardEndToEnd {};

TEST_P(Kt09aEndToEnd, ReportsTheChipTemperatureOfTheBoard) {
    std::vector<Measurement_t> temperatures;
    ASSERT_EQ(api::getTemperatures(temperatures), Success);
    ASSERT_EQ(temperatures.size(), 1u);
    EXPECT_NEAR(temperatures[0].value, 25.0, 0.5);
    EXPECT_EQ(temperatures[0].unit, "\xC2\xB0"
                                    "C");
}

INSTANTIATE_TEST_SUITE_P(ChipBoards, Kt09aEndToEnd, ::testing::Values(ChipBoard_t{simDevice("SIMKT09A", 6, 16, 1)}));

class Kt06fEndToEnd : public ChipBoardEndToEnd {};

TEST_P(Kt06fEndToEnd, ClockDividerHalvesTheRowsAndTheReportedRate) {
    // 20 kHz, then the clock divided by 2.
    constexpr uint16_t rateIdx = 2;
    ASSERT_EQ(api::setSamplingRate(rateIdx), Success);
    ASSERT_TRUE(waitFor([&] { return amplifier->status().received.samplingRate == rateIdx; }));
    run(120ms);
    rows = 0;
    const double undivided = reportedRate(rateIdx);
    EXPECT_EQ(undivided, 20000.0);
    run(300ms);
    expectRowsOf(undivided, 0.3);

    ASSERT_EQ(api::setCustomOption(0, 1), Success);
    ASSERT_TRUE(waitFor([&] { return amplifier->status().received.clockDivider == 1; }));
    run(120ms);
    rows = 0;
    EXPECT_EQ(reportedRate(rateIdx), undivided / 2);
    run(300ms);
    expectRowsOf(undivided / 2, 0.3);
    EXPECT_FALSE(lostData);
}

INSTANTIATE_TEST_SUITE_P(ChipBoards, Kt06fEndToEnd, ::testing::Values(ChipBoard_t{simDevice("SIMKT06F", 6, 12, 1)}));

} // namespace
