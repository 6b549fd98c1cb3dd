// End to end through the device library's public functions: a simulated
// device of every built family (its default device, and legacy-frame boards),
// and an oversampling board at its fastest rate oversampled, detected,
// connected, commanded and read, with faults on the way. The
// simulator is only the fixture: it sets the model cells, injects the faults
// and tells when a command has reached the device.
#include "devicelib/vx4commlib.h"
#include "devices/devicefamilies.h"
#include "platform/ftdi/activedriver.h"
#include "simulator/simulator.h"
#include "tests/support/simtestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A simulated device and how the suite drives it: the fastest rate it chooses
// and the oversampling ratio it selects (index into the device's ratios).
struct DeviceUnderTest_t {
    ftdi::SimDeviceConfig_t config;
    double maxRateHz = 20000.0;
    uint16_t oversamplingIdx = 0;
    uint16_t oversamplingRatio = 1;
};

void PrintTo(const DeviceUnderTest_t &device, std::ostream *out) {
    const ftdi::SimDeviceConfig_t &config = device.config;
    *out << config.serial << ':' << +config.version << '/' << +config.subversion << '/' << config.fwVersion << " x"
         << device.oversamplingRatio;
}

using namespace vx4test;
using namespace std::chrono_literals;
namespace api = vx4CommLib;
using CodeRows = std::vector<std::vector<int16_t>>;

constexpr int milli = 4, none = noPrefixIndex;

// The devices under test: the default device of every built family; boards
// of the two- and four-channel and of the one-channel family that send the
// legacy frame (the one-channel one with a Slope); the one-channel board that
// oversamples, at 200 kHz by 4 (800 kHz of rows); nanopore readers.
std::vector<DeviceUnderTest_t> devicesUnderTest() {
    api::registerDeviceFamilies();
    std::vector<DeviceUnderTest_t> devices;
    for (const ftdi::SimDeviceConfig_t &config : vx4sim::defaultSimulatedDevices()) {
        devices.push_back({config});
    }
    devices.push_back({simDevice("SIMLEGACY", 4, 3, 15)});
    devices.push_back({simDevice("SIMVURKB", 9, 1, 2)});
    devices.push_back({simDevice("SIMULN01", 9, 10, 129), 200000.0, 1, 4});
    // Nanopore readers: two current channels with ranges per channel and the
    // Sinusoid, the legacy frame with a Slope, the rate coded over three fields.
    devices.push_back({simDevice("SIMZ2CH2", 254, 17, 130)});
    devices.push_back({simDevice("SIMZLEG3", 8, 2, 4)});
    devices.push_back({simDevice("SIMZKT6G", 8, 12, 1), 200000.0});
    return devices;
}

double inBaseUnit(double value, int prefix) {
    return vx4sim::toBaseUnit(value, prefix);
}

// Position of `name` in a pool's names; fails the test when it is missing.
uint32_t indexOf(const std::vector<std::string> &names, const std::string &name) {
    const auto it = std::find(names.begin(), names.end(), name);
    EXPECT_NE(it, names.end()) << name;
    return static_cast<uint32_t>(it - names.begin());
}

double mean(const std::vector<double> &values) {
    double sum = 0.0;
    for (double v : values) {
        sum += v;
    }
    return sum / static_cast<double>(values.size());
}

class EndToEnd : public ::testing::TestWithParam<DeviceUnderTest_t> {
protected:
    void SetUp() override {
        api::registerDeviceFamilies();
        ftdi::setActiveDriver(&sim);
        serial = GetParam().config.serial;
        ASSERT_TRUE(simulator.addDevice(GetParam().config));
        amplifier = simulator.amplifier(serial);
        ASSERT_NE(amplifier, nullptr);
        connect();
    }
    void TearDown() override {
        api::disconnect();
        ftdi::setActiveDriver(nullptr);
    }

    void connect() {
        std::vector<std::string> ids;
        ASSERT_EQ(api::detectDevices(ids), Success);
        ASSERT_EQ(ids, std::vector<std::string>{serial});
        ASSERT_EQ(api::connect(ids), Success);
        uint32_t v = 0, g = 0;
        ASSERT_EQ(api::getChannelsNumber(v, currents, g), Success);
        voltages = static_cast<uint16_t>(v);
        width = static_cast<uint16_t>(v + currents + g);
        // The device streams; commands go out once data has been seen.
        run(120ms);
        rows.clear();
    }

    // The device's highest real rate up to the chosen maximum, and its index.
    std::pair<uint16_t, double> chooseRate() {
        std::vector<Measurement_t> rates;
        EXPECT_EQ(api::getRealSamplingRates(rates), Success);
        std::pair<uint16_t, double> chosen{0, 0.0};
        for (size_t i = 0; i < rates.size(); i++) {
            const double hz = inBaseUnit(rates[i].value, rates[i].prefix);
            if (hz <= GetParam().maxRateHz && hz > chosen.second) {
                chosen = {static_cast<uint16_t>(i), hz};
            }
        }
        EXPECT_GT(chosen.second, 0.0);
        return chosen;
    }
    // Sets the rate and the oversampling ratio through the library and waits
    // until the device has them; answers the rows per second (the real rate
    // times the ratio).
    double useRate() {
        const auto [idx, hz] = chooseRate();
        EXPECT_EQ(api::setSamplingRate(idx), Success);
        EXPECT_TRUE(waitFor([&, idx = idx] { return amplifier->status().received.samplingRate == idx; }));
        const uint16_t ratioIdx = GetParam().oversamplingIdx;
        if (ratioIdx != 0) {
            EXPECT_EQ(api::setOversamplingRatio(ratioIdx), Success);
            EXPECT_TRUE(waitFor([&] { return amplifier->status().received.oversamplingRatio == ratioIdx; }));
        }
        // A device without oversampling answers that it has none: ratio 1.
        uint16_t ratio = 1;
        if (api::getOversamplingRatio(ratio) != Success) {
            EXPECT_EQ(ratioIdx, 0);
            ratio = 1;
        }
        EXPECT_EQ(ratio, GetParam().oversamplingRatio);
        run(120ms); // the new rate is in force from here on
        rows.clear();
        return hz * ratio;
    }

    // Model cells that draw a fifth of each channel's selected range at
    // `volts`, with 2 codes of noise and no events.
    void fitCells(double volts) {
        for (uint16_t k = 0; k < currents; k++) {
            RangedMeasurement_t range;
            ASSERT_EQ(api::getCurrentRange(range, k), Success);
            vx4sim::SimCell_t cell;
            cell.resistance = volts / (0.2 * inBaseUnit(range.max, range.prefix)) * (1.0 + 0.1 * k);
            cell.capacitance = 10e-12;
            cell.eventAmplitude = 0.0;
            cell.noiseCodes = 2.0;
            amplifier->setCell(k, cell);
        }
    }

    // Starts protocol `name` with the given values (by pool entry name) and
    // waits until the device has the message that starts it.
    void startProtocol(const std::string &name, const std::vector<std::pair<std::string, double>> &mv,
                       const std::vector<std::pair<std::string, double>> &ms = {},
                       const std::vector<std::pair<std::string, double>> &counts = {},
                       const std::vector<std::pair<std::string, double>> &slopes = {}) {
        std::vector<std::string> names, images;
        std::vector<std::vector<uint16_t>> v, t, s, f, a;
        ASSERT_EQ(api::getProtocolList(names, images, v, t, s, f, a), Success);
        std::vector<std::string> voltageNames, timeNames, countNames;
        std::vector<RangedMeasurement_t> ranges;
        std::vector<Measurement_t> defaults;
        ASSERT_EQ(api::getProtocolVoltages(voltageNames, ranges, defaults), Success);
        ASSERT_EQ(api::getProtocolTimes(timeNames, ranges, defaults), Success);
        ASSERT_EQ(api::getProtocolAdimensionals(countNames, ranges, defaults), Success);
        std::vector<std::string> slopeNames;
        if (!slopes.empty()) {
            ASSERT_EQ(api::getProtocolSlopes(slopeNames, ranges, defaults), Success);
        }
        const uint64_t messages = amplifier->status().messagesReceived;
        ASSERT_EQ(api::selectVoltageProtocol(indexOf(names, name)), Success);
        for (const auto &[entry, value] : mv) {
            ASSERT_EQ(api::setProtocolVoltage(indexOf(voltageNames, entry), {value, milli, "V"}), Success);
        }
        for (const auto &[entry, value] : ms) {
            ASSERT_EQ(api::setProtocolTime(indexOf(timeNames, entry), {value, milli, "s"}), Success);
        }
        for (const auto &[entry, value] : counts) {
            ASSERT_EQ(api::setProtocolAdimensional(indexOf(countNames, entry), {value, none, ""}), Success);
        }
        for (const auto &[entry, value] : slopes) {
            ASSERT_EQ(api::setProtocolSlope(indexOf(slopeNames, entry), {value, milli, "V/ms"}), Success);
        }
        ASSERT_EQ(api::applyProtocol(), Success);
        ASSERT_TRUE(waitFor([&] {
            const vx4sim::SimAmplifierStatus_t status = amplifier->status();
            return status.messagesReceived > messages && status.received.protocolStart;
        }));
    }

    // Moves the clock on in steps and, after each, waits until the receive
    // thread has taken everything the device sent, then reads the rows through
    // the library.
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
        for (uint32_t r = 0; r < read; r++) {
            rows.emplace_back(unfiltered + r * width, unfiltered + (r + 1) * width);
        }
    }
    std::vector<double> volts(const CodeRows &from) const {
        std::vector<double> values;
        for (const auto &row : from) {
            double v = 0.0;
            api::convertVoltageValue(static_cast<uint16_t>(row[0]), v);
            values.push_back(v);
        }
        return values;
    }
    std::vector<double> amperes(const CodeRows &from, uint16_t channel) const {
        RangedMeasurement_t range;
        api::getCurrentRange(range, channel);
        std::vector<double> values;
        for (const auto &row : from) {
            double i = 0.0;
            api::convertCurrentValue(static_cast<uint16_t>(row[voltages + channel]), channel, i);
            values.push_back(inBaseUnit(i, range.prefix));
        }
        return values;
    }
    // One code of the selected voltage range, in V.
    double voltageCode() const {
        RangedMeasurement_t range;
        api::getVoltageRange(range);
        return inBaseUnit(range.step, range.prefix);
    }
    // Rows in a window of `duration` at `hz`, within one packet of rate x time.
    void expectRowsOf(size_t received, double hz, double seconds) const {
        const double expected = hz * seconds;
        EXPECT_NEAR(static_cast<double>(received), expected, amplifier->layout().packetSamples);
    }

    StillClock clock;
    ftdi::SimDriver sim;
    vx4sim::Simulator simulator{sim};
    std::shared_ptr<vx4sim::SimAmplifier> amplifier;
    std::string serial;
    uint32_t currents = 0;
    uint16_t voltages = 0;
    uint16_t width = 0;
    CodeRows rows;
    bool lostData = false;
};

TEST_P(EndToEnd, RowsArriveAtRateTimesTime) {
    const double hz = useRate();
    run(1200ms);
    expectRowsOf(rows.size(), hz, 1.2);
    EXPECT_FALSE(lostData);
}

TEST_P(EndToEnd, HoldingVoltageAndModelCellsReadBack) {
    const double hz = useRate();
    (void)hz;
    fitCells(0.05);
    startProtocol("Constant", {{"Vhold", 50}});
    run(120ms);
    rows.clear();
    run(600ms);
    for (double v : volts(rows)) {
        ASSERT_NEAR(v, 50.0, voltageCode() * 1e3 * 1.01); // mV, within one code
    }
    for (uint16_t k = 0; k < currents; k++) {
        SCOPED_TRACE("channel " + std::to_string(k));
        RangedMeasurement_t range;
        ASSERT_EQ(api::getCurrentRange(range, k), Success);
        const double noise = 2.0 * inBaseUnit(range.step, range.prefix) / std::sqrt(rows.size());
        EXPECT_NEAR(mean(amperes(rows, k)), 0.05 / amplifier->cell(k).resistance, 5.0 * noise);
    }
}

TEST_P(EndToEnd, RangeChangeRescalesTheCodesAndTheConversionAgrees) {
    useRate();
    fitCells(0.05);
    startProtocol("Constant", {{"Vhold", 50}});
    run(120ms);
    rows.clear();
    run(600ms);
    const CodeRows before = rows;

    // The next wider range (or, on the widest, the next narrower one, which
    // still holds a fifth of the wider one's full scale).
    std::vector<RangedMeasurement_t> ranges;
    std::vector<uint16_t> defaults;
    ASSERT_EQ(api::getCurrentRanges(ranges, defaults), Success);
    RangedMeasurement_t selected;
    ASSERT_EQ(api::getCurrentRange(selected, 0), Success);
    auto fullScale = [](const RangedMeasurement_t &r) { return inBaseUnit(r.max, r.prefix); };
    size_t other = ranges.size();
    for (size_t i = 0; i < ranges.size(); i++) {
        const double ratio = fullScale(ranges[i]) / fullScale(selected);
        if (ratio > 1.0 && (other == ranges.size() || fullScale(ranges[i]) < fullScale(ranges[other]))) {
            other = i;
        }
    }
    for (size_t i = 0; other == ranges.size() && i < ranges.size(); i++) {
        if (fullScale(ranges[i]) < fullScale(selected) && fullScale(ranges[i]) >= 0.3 * fullScale(selected)) {
            other = i;
        }
    }
    if (other == ranges.size()) {
        GTEST_SKIP() << "no second range that holds the cell current";
    }
    ASSERT_EQ(api::setCurrentRange(static_cast<uint16_t>(other), static_cast<uint16_t>(currents)), Success);
    ASSERT_TRUE(waitFor([&] { return amplifier->status().received.currentRanges[0] == other; }));
    run(120ms);
    rows.clear();
    run(600ms);
    RangedMeasurement_t now;
    ASSERT_EQ(api::getCurrentRange(now, 0), Success);
    ASSERT_EQ(now.max, ranges[other].max);

    for (uint16_t k = 0; k < currents; k++) {
        SCOPED_TRACE("channel " + std::to_string(k));
        double rawBefore = 0.0, rawAfter = 0.0;
        for (const auto &row : before) {
            rawBefore += row[voltages + k];
        }
        for (const auto &row : rows) {
            rawAfter += row[voltages + k];
        }
        rawBefore /= static_cast<double>(before.size());
        rawAfter /= static_cast<double>(rows.size());
        // Codes scale with the inverse of the step; the converted currents agree.
        EXPECT_NEAR(rawAfter / rawBefore, fullScale(selected) / fullScale(ranges[other]), 0.02);
        const double step = std::max(inBaseUnit(selected.step, selected.prefix), inBaseUnit(now.step, now.prefix));
        EXPECT_NEAR(mean(amperes(rows, k)), 0.05 / amplifier->cell(k).resistance, 10.0 * step / std::sqrt(rows.size()));
    }
}

TEST_P(EndToEnd, ProtocolStepsAppearWithTheirDurations) {
    const double hz = useRate();
    startProtocol("Variable Amplitude", {{"Vhold", -20}, {"Vpulse", 30}, {"Vstep", 15}},
                  {{"Thold", 20}, {"Tpulse", 30}}, {{"N", 3}, {"NR", 1}});
    run(600ms);
    // Runs of equal voltage codes.
    std::vector<std::pair<int16_t, size_t>> levels;
    for (const auto &row : rows) {
        if (levels.empty() || levels.back().first != row[0]) {
            levels.push_back({row[0], 0});
        }
        levels.back().second++;
    }
    ASSERT_GE(levels.size(), 7u);
    const std::vector<std::pair<double, double>> expected = {{-20, 20}, {10, 30},  {-20, 20},
                                                             {25, 30},  {-20, 20}, {40, 30}}; // mV, ms
    for (size_t i = 0; i < expected.size(); i++) {
        SCOPED_TRACE("level " + std::to_string(i));
        double v = 0.0;
        api::convertVoltageValue(static_cast<uint16_t>(levels[i + 1].first), v);
        EXPECT_NEAR(v, expected[i].first, voltageCode() * 1e3 * 1.01);
        // Level changes fall on the first row at or after their time.
        EXPECT_NEAR(static_cast<double>(levels[i + 1].second), expected[i].second * 1e-3 * hz, 1.0);
    }
}

// A ramp from -50 to +50 mV at 1 mV/ms takes 100 ms, on boards whose Ramp
// runs at a Slope; before and after it the voltage holds at -50 mV.
TEST_P(EndToEnd, RampPlaysAtItsSlope) {
    std::vector<std::string> slopeNames;
    std::vector<RangedMeasurement_t> ranges;
    std::vector<Measurement_t> defaults;
    if (api::getProtocolSlopes(slopeNames, ranges, defaults) != Success ||
        std::find(slopeNames.begin(), slopeNames.end(), "Slope") == slopeNames.end()) {
        GTEST_SKIP() << "no Slope";
    }
    const double hz = useRate();
    startProtocol("Ramp", {{"Vhold", -50}, {"Vmin", -50}, {"Vmax", 50}}, {{"Thold", 20}, {"Tpulse", 20}}, {{"NR", 1}},
                  {{"Slope", 1}});
    run(600ms);
    const double code = voltageCode() * 1e3;
    size_t ramping = 0;
    for (double v : volts(rows)) {
        ramping += v > -50.0 + 1.5 * code && v < 50.0 - 1.5 * code ? 1 : 0;
    }
    // Rows strictly between the ends, within a few codes' time of the ends.
    const double expected = (100.0 - 3.0 * code) * 1e-3 * hz;
    EXPECT_NEAR(static_cast<double>(ramping), expected, 0.02 * expected + 2.0);
}

// On boards with a "Sinusoid": the voltage channel swings by Vpulse around
// Vhold at the staged frequency.
TEST_P(EndToEnd, SinusoidPlaysAtItsFrequency) {
    std::vector<std::string> names, images;
    std::vector<std::vector<uint16_t>> v, t, s, f, a;
    ASSERT_EQ(api::getProtocolList(names, images, v, t, s, f, a), Success);
    if (std::find(names.begin(), names.end(), "Sinusoid") == names.end()) {
        GTEST_SKIP() << "no Sinusoid";
    }
    const double hz = useRate();
    constexpr double frequency = 20.0;
    ASSERT_EQ(api::setProtocolFrequency(0, {frequency, none, "Hz"}), Success);
    startProtocol("Sinusoid", {{"Vhold", 10}, {"Vpulse", 50}});
    run(600ms);
    const std::vector<double> mv = volts(rows);
    ASSERT_GT(mv.size(), 1000u);
    const double code = voltageCode() * 1e3;
    EXPECT_NEAR(*std::max_element(mv.begin(), mv.end()), 60.0, 2.0 * code);
    EXPECT_NEAR(*std::min_element(mv.begin(), mv.end()), -40.0, 2.0 * code);
    // Upward crossings of Vhold give the period.
    std::vector<size_t> crossings;
    for (size_t i = 1; i < mv.size(); i++) {
        if (mv[i - 1] < 10.0 && mv[i] >= 10.0) {
            crossings.push_back(i);
        }
    }
    ASSERT_GE(crossings.size(), 5u);
    const double seconds = static_cast<double>(crossings.back() - crossings.front()) / hz;
    // The field carries 10 MHz / 2^32 steps: 20 Hz is sent as 20.0000152 Hz.
    EXPECT_NEAR(static_cast<double>(crossings.size() - 1) / seconds, frequency, 0.01 * frequency);
}

TEST_P(EndToEnd, CorruptedBytesRaiseLostDataAndTheStreamRecovers) {
    const double hz = useRate();
    const uint32_t packet = amplifier->layout().packetBytes;
    // Inside the next batch, so that the receive path meets it in the stream.
    ASSERT_TRUE(simulator.corruptBytes(serial, 3, 5 * packet + 1));
    run(240ms);
    EXPECT_TRUE(lostData);
    lostData = false;
    rows.clear();
    run(600ms);
    expectRowsOf(rows.size(), hz, 0.6);
    EXPECT_FALSE(lostData);
}

TEST_P(EndToEnd, UnplugReportsLostCommunicationAndReplugResumes) {
    const double hz = useRate();
    simulator.unplug(serial);
    QueueStatus_t status;
    ASSERT_TRUE(waitFor([&] { return api::getQueueStatus(status) == ErrorDeviceCommunicationFailed; }));
    std::vector<std::string> ids;
    EXPECT_EQ(api::detectDevices(ids), ErrorNoDeviceFound);

    simulator.replug(serial);
    EXPECT_EQ(api::getQueueStatus(status), ErrorDeviceCommunicationFailed);
    EXPECT_EQ(api::disconnect(), Success);
    connect();
    (void)hz;
    const double again = useRate();
    run(600ms);
    expectRowsOf(rows.size(), again, 0.6);
}

std::string deviceName(const ::testing::TestParamInfo<DeviceUnderTest_t> &info) {
    const ftdi::SimDeviceConfig_t &config = info.param.config;
    return config.serial + "_" + std::to_string(config.version) + "_" + std::to_string(config.subversion) + "_" +
           std::to_string(config.fwVersion) + "_x" + std::to_string(info.param.oversamplingRatio);
}

INSTANTIATE_TEST_SUITE_P(SimulatedDevices, EndToEnd, ::testing::ValuesIn(devicesUnderTest()), deviceName);

// The high-current boards with the "Voltage reference" channel, on an EEPROM
// whose calibration word moves the reference zero by 1 mV (16 steps).
class ReferenceEndToEnd : public EndToEnd {
protected:
    // The mean of GP channel 0 over the rows read, in mV.
    double referenceChannelMillivolts() const {
        std::vector<double> values;
        for (const auto &row : rows) {
            double v = 0.0;
            api::convertGpValue(static_cast<uint16_t>(row[voltages + currents]), 0, v);
            values.push_back(v);
        }
        return values.empty() ? NAN : mean(values);
    }
    // Waits until the device holds `millivolts` and reads it back on the channel.
    double applied(double millivolts) {
        EXPECT_TRUE(waitFor(
            [&] { return std::abs(amplifier->status().received.voltageReference - millivolts * 1e-3) < 1e-6; }));
        run(120ms);
        rows.clear();
        run(240ms);
        return referenceChannelMillivolts();
    }
};

ftdi::SimDeviceConfig_t calibrated(ftdi::SimDeviceConfig_t config) {
    config.calibration = 16;
    return config;
}

TEST_P(ReferenceEndToEnd, ReferenceIsAppliedAsSetAndReadOnItsChannel) {
    useRate();
    // The connect wrote 0 mV with the calibrated coder.
    EXPECT_NEAR(applied(0.0), 0.0, 0.79);
    ASSERT_EQ(api::setVoltageReference({100.0, milli, "V"}), Success);
    EXPECT_NEAR(applied(100.0), 100.0, 0.79);
    // The ×10 range through the channel's range keeps the applied 100 mV.
    ASSERT_EQ(api::setGpRange(1, 0), Success);
    ASSERT_TRUE(waitFor([&] { return amplifier->status().received.voltageReferenceRange == 1; }));
    EXPECT_NEAR(applied(100.0), 100.0, 9.0);
    RangedMeasurement_t range;
    ASSERT_EQ(api::getVoltageReferenceRange(range), Success);
    EXPECT_EQ(range.max, 15000.0);
}

INSTANTIATE_TEST_SUITE_P(HighCurrent, ReferenceEndToEnd,
                         ::testing::Values(DeviceUnderTest_t{calibrated(simDevice("SIM02301", 3, 11, 130))},
                                           DeviceUnderTest_t{calibrated(simDevice("SIM02401", 3, 14, 129))}),
                         deviceName);

// The boards with sixteen or seventeen GP channels in FIFO mode.
class ManyGpEndToEnd : public EndToEnd {};

TEST_P(ManyGpEndToEnd, RowsCarryEveryChannelAndGpRangesLeaveTheRate) {
    const double hz = useRate();
    EXPECT_EQ(width, GetParam().config.version == 3 && GetParam().config.subversion == 10 ? 33 : 34);
    // The single-range channels have no field: selecting their range sends
    // nothing that could reach the rate code.
    const uint16_t rate = amplifier->status().received.samplingRate;
    for (uint16_t g = 1; g < 16; g++) {
        ASSERT_EQ(api::setGpRange(0, g), Success);
    }
    run(120ms);
    rows.clear();
    EXPECT_EQ(amplifier->status().received.samplingRate, rate);
    run(600ms);
    expectRowsOf(rows.size(), hz, 0.6);
    for (const auto &row : rows) {
        ASSERT_EQ(row.size(), width);
    }
    EXPECT_FALSE(lostData);
}

INSTANTIATE_TEST_SUITE_P(HighCurrent, ManyGpEndToEnd,
                         ::testing::Values(DeviceUnderTest_t{simDevice("SIM02201", 3, 10, 134)},
                                           DeviceUnderTest_t{simDevice("SIM02401", 3, 14, 129)}),
                         deviceName);

// Boards that read their offsets back: the applied offset returns through
// the info registers as whole words; the FPGA board's reference is sent negated.
class OffsetEndToEnd : public EndToEnd {};

TEST_P(OffsetEndToEnd, ReferenceAndOffsetsReachTheDeviceAndOffsetsReadBack) {
    useRate();
    ASSERT_EQ(api::setVoltageReference({100.0, milli, "V"}), Success);
    EXPECT_TRUE(waitFor([&] { return std::abs(amplifier->status().received.voltageReference - 0.1) < 1e-9; }));
    ASSERT_EQ(api::setVoltageOffset(3, {20.0, milli, "V"}), Success);
    ASSERT_TRUE(waitFor([&] {
        const vx4sim::SimAmplifierStatus_t status = amplifier->status();
        return status.received.voltageOffsets.size() > 3 && std::abs(status.received.voltageOffsets[3] - 0.02) < 1e-9;
    }));
    run(120ms);
    run(240ms);
    std::vector<Measurement_t> offsets(currents);
    ASSERT_EQ(api::getAutoVoltageOffsets(offsets), Success);
    ASSERT_EQ(offsets.size(), currents);
    EXPECT_NEAR(offsets[3].value, 20.0, 1.0); // mV, within one count of the board
    EXPECT_EQ(offsets[2].value, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Sixteen, OffsetEndToEnd,
                         ::testing::Values(DeviceUnderTest_t{simDevice("SIM01701", 3, 12, 129)},
                                           DeviceUnderTest_t{simDevice("SIM02301", 3, 11, 130)}),
                         deviceName);

// The other identities of the sixteen-channel standard and fast-pulses
// boards (the default devices run the whole suite above): each streams.
class SixteenIdentityEndToEnd : public EndToEnd {};

TEST_P(SixteenIdentityEndToEnd, Streams) {
    const double hz = useRate();
    run(600ms);
    expectRowsOf(rows.size(), hz, 0.6);
    EXPECT_FALSE(lostData);
}

INSTANTIATE_TEST_SUITE_P(Sixteen, SixteenIdentityEndToEnd,
                         ::testing::Values(DeviceUnderTest_t{simDevice("SIM04402", 3, 5, 136)},
                                           DeviceUnderTest_t{simDevice("SIM06601", 254, 19, 130)},
                                           DeviceUnderTest_t{simDevice("SIM07001", 254, 27, 129)},
                                           DeviceUnderTest_t{simDevice("SIM04501", 3, 16, 1)},
                                           DeviceUnderTest_t{simDevice("SIM04202", 3, 4, 131)},
                                           DeviceUnderTest_t{simDevice("SIM04101", 3, 4, 129)},
                                           DeviceUnderTest_t{simDevice("SIM04301", 3, 4, 4)}),
                         deviceName);

// The washer the standard boards carry: presets and a rotation come back
// through the info registers.
class WasherEndToEnd : public EndToEnd {};

TEST_P(WasherEndToEnd, PresetsAndRotationComeBack) {
    useRate();
    ASSERT_EQ(api::hasWasher(), Success);
    const std::vector<int8_t> presets = {15, -30, 60, -100};
    ASSERT_EQ(api::setWasherPresetSpeeds(presets), Success);
    std::vector<int8_t> speeds;
    ASSERT_TRUE(waitFor([&] {
        run(60ms);
        return api::getWasherPresetSpeeds(speeds) == Success && speeds == presets;
    }));
    ASSERT_EQ(api::startWasher(3), Success);
    int status = 0, error = -1;
    ASSERT_TRUE(waitFor([&] {
        run(60ms);
        return api::getWasherStatus(status, error) == Success && status == 1;
    }));
    EXPECT_EQ(error, 0);
    // One rotation takes a second of device time.
    run(1200ms);
    ASSERT_EQ(api::getWasherStatus(status, error), Success);
    EXPECT_EQ(status, 0);

    amplifier->setWasherError(1);
    run(120ms);
    ASSERT_EQ(api::getWasherStatus(status, error), Success);
    EXPECT_EQ(error, 1);
    ASSERT_EQ(api::resetWasherError(), Success);
    ASSERT_TRUE(waitFor([&] {
        run(60ms);
        return api::getWasherStatus(status, error) == Success && error == 0;
    }));
}

INSTANTIATE_TEST_SUITE_P(Sixteen, WasherEndToEnd,
                         ::testing::Values(DeviceUnderTest_t{simDevice("SIM04401", 3, 5, 135)},
                                           DeviceUnderTest_t{simDevice("SIM04501", 3, 16, 1)}),
                         deviceName);

// The fast-pulses boards: CFast on one channel takes its capacitive current
// off that channel only; the applied offsets read back.
class FastPulsesEndToEnd : public EndToEnd {
protected:
    // The mean magnitude of channel k's current over the rows read, in A.
    double meanMagnitude(uint16_t k) const {
        double sum = 0.0;
        const std::vector<double> values = amperes(rows, k);
        for (double i : values) {
            sum += std::fabs(i);
        }
        return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
    }
};

TEST_P(FastPulsesEndToEnd, CFastShrinksOneChannelsTransientOnly) {
    useRate();
    for (uint16_t k = 0; k < currents; k++) {
        vx4sim::SimCell_t cell;
        cell.resistance = 1e15;
        cell.capacitance = 20e-12;
        cell.noiseCodes = 0.0;
        cell.eventAmplitude = 0.0;
        amplifier->setCell(k, cell);
    }
    ASSERT_EQ(api::setCompensatedChannel(2), Success);
    ASSERT_EQ(api::setCFastCompensation({16.0, 1, "F"}), Success);
    ASSERT_EQ(api::switchCFastCompensationOn(true), Success);
    ASSERT_TRUE(waitFor([&] {
        const vx4sim::SimAmplifierStatus_t status = amplifier->status();
        return status.received.cFast.size() > 2 && std::abs(status.received.cFast[2] - 16e-12) < 1e-15;
    }));
    // A triangle: a constant capacitive current on every stimulated channel.
    startProtocol("Triangular", {{"Vhold", 0}, {"Vamp", 75}}, {{"TPeriod", 100}});
    run(120ms);
    rows.clear();
    run(600ms);
    const double plain = meanMagnitude(0);
    EXPECT_GT(plain, 5e-12);
    EXPECT_NEAR(meanMagnitude(1), plain, plain * 0.05);
    EXPECT_NEAR(meanMagnitude(2), plain * 0.2, plain * 0.05) << "4 pF of 20 pF left";
}

TEST_P(FastPulsesEndToEnd, OffsetsReadBack) {
    useRate();
    ASSERT_EQ(api::setVoltageOffset(3, {20.0, milli, "V"}), Success);
    ASSERT_TRUE(waitFor([&] {
        const vx4sim::SimAmplifierStatus_t status = amplifier->status();
        return status.received.voltageOffsets.size() > 3 && std::abs(status.received.voltageOffsets[3] - 0.02) < 1e-9;
    }));
    run(120ms);
    run(240ms);
    std::vector<Measurement_t> offsets(currents);
    ASSERT_EQ(api::getAutoVoltageOffsets(offsets), Success);
    EXPECT_NEAR(offsets[3].value, 20.0, 0.11); // mV, within one count of 0.1066 mV
    EXPECT_EQ(offsets[2].value, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Sixteen, FastPulsesEndToEnd,
                         ::testing::Values(DeviceUnderTest_t{simDevice("SIM04201", 3, 4, 130)},
                                           DeviceUnderTest_t{simDevice("SIM04101", 3, 4, 129)}),
                         deviceName);

// The nanopore demonstration device, reached by its identifier with no device
// attached and by a simulated device that holds its identity: it connects
// without opening a channel, answers that no data is available on every poll
// however far the clock moves, and takes command after command without
// stalling although nothing sends them.
TEST(DemonstrationEndToEnd, ConnectsWithoutDataAndTakesEverySetter) {
    api::registerDeviceFamilies();
    StillClock clock;
    ftdi::SimDriver sim;
    vx4sim::Simulator simulator{sim};
    ftdi::setActiveDriver(&sim);
    const struct {
        const char *id;
        bool simulated;
    } cases[] = {{"Zoph Demo", false}, {"SIM07101", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        std::shared_ptr<vx4sim::SimAmplifier> amplifier;
        if (c.simulated) {
            ASSERT_TRUE(simulator.addDevice(simDevice(c.id, 253, 3, 129)));
            amplifier = simulator.amplifier(c.id);
            ASSERT_NE(amplifier, nullptr);
            std::vector<std::string> ids;
            ASSERT_EQ(api::detectDevices(ids), Success);
            ASSERT_EQ(ids, std::vector<std::string>{c.id});
        }
        ASSERT_EQ(api::connect({c.id}), Success);
        uint8_t version = 0, subversion = 0;
        uint32_t firmware = 0;
        ASSERT_EQ(api::getDeviceInfo(version, subversion, firmware), Success);
        EXPECT_EQ(std::vector<int>({version, subversion, static_cast<int>(firmware)}), std::vector<int>({253, 3, 129}));
        uint32_t v = 0, i = 0, g = 0;
        ASSERT_EQ(api::getChannelsNumber(v, i, g), Success);
        EXPECT_EQ(std::vector<uint32_t>({v, i, g}), std::vector<uint32_t>({1, 1, 0}));
        EXPECT_EQ(sim.openHandleCount(), 0u) << "no channel is opened";
        const uint64_t polls = sim.callCount(ftdi::SimCall_t::QueueStatus);

        const auto expectNoData = [&] {
            for (int poll = 0; poll < 10; poll++) {
                clock.advance(100ms);
                QueueStatus_t status;
                ASSERT_EQ(api::getQueueStatus(status), WarningNoDataAvailable) << poll;
                EXPECT_EQ(status.availableDataPackets, 0u);
                EXPECT_FALSE(status.lostDataFlag);
            }
        };
        expectNoData();
        std::vector<RangedMeasurement_t> ranges;
        std::vector<uint16_t> defaults;
        ASSERT_EQ(api::getCurrentRanges(ranges, defaults), Success);
        for (int n = 0; n < 300; n++) {
            ASSERT_EQ(api::setCurrentRange(static_cast<uint16_t>(n % ranges.size()), 0), Success) << n;
            ASSERT_EQ(api::setSamplingRate(static_cast<uint16_t>(n % 4)), Success) << n;
        }
        expectNoData();

        EXPECT_EQ(sim.callCount(ftdi::SimCall_t::QueueStatus), polls) << "the library never polls a driver";
        if (amplifier) {
            EXPECT_EQ(amplifier->status().messagesReceived, 0u);
            EXPECT_EQ(amplifier->status().packetsSent, 0u);
        }
        EXPECT_EQ(api::disconnect(), Success);
        EXPECT_EQ(sim.openHandleCount(), 0u);
    }
    // Only the exact identifier needs no device: with a blank after it, it is
    // the serial of a USB device, and there is none.
    EXPECT_NE(api::connect({"Zoph Demo "}), Success);
    EXPECT_EQ(api::disconnect(), ErrorDeviceNotConnected);
    ftdi::setActiveDriver(nullptr);
}

} // namespace
