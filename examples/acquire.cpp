// A program written against the device library's public header alone: it
// detects the attached devices and, for each one (or the one named on the
// command line), connects, chooses the default sampling rate and the first
// voltage protocol, reads one second of rows, checks that about as many rows
// came as the device's real sampling rate promises and that every value lies
// in its channel's range, and disconnects.
//
//   vx4_example_acquire [DEVICE_ID]
//
// With VEXA4_FTDI_BACKEND=sim it runs on simulated devices (see the header:
// the simulator is installed below). Exit status 0 when every device passed,
// 1 otherwise.
#include "devicelib/vx4commlib.h"
#include "simulator/simulator.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace cl = vx4CommLib;

namespace {

using Clock = std::chrono::steady_clock;

// How far the row count may stray from rate × time: the rows still on their
// way (receive polling, a packet not yet complete) and a loaded computer.
constexpr double countTolerance = 0.05;
constexpr double countSlackSeconds = 0.1;
// Reads of a tenth of a second each in which rows read late may catch up.
constexpr int catchUpReads = 30;

bool failed(const std::string &device, const char *what, cl::ErrorCodes_t code) {
    if (code == cl::Success) {
        return false;
    }
    std::fprintf(stderr, "%s: %s answered 0x%x\n", device.c_str(), what, static_cast<unsigned>(code));
    return true;
}

double inBaseUnits(cl::Measurement_t m) {
    m.convertValue(cl::noPrefixIndex);
    return m.value;
}

// A value outside [min − step, max + step]: the codes reach one step past
// the range's ends.
bool outside(double value, const cl::RangedMeasurement_t &range) {
    return !std::isfinite(value) || value < range.min - std::fabs(range.step) ||
           value > range.max + std::fabs(range.step);
}

struct Ranges_t {
    cl::RangedMeasurement_t voltage;
    std::vector<cl::RangedMeasurement_t> current;
    std::vector<cl::RangedMeasurement_t> gp;
};

// Reads rows for `seconds` and checks each value against its range; returns
// the rows read, or -1 after a failure.
long readRows(const std::string &device, double seconds, uint32_t v, uint32_t c, uint32_t g, const Ranges_t &ranges) {
    long rows = 0;
    long outOfRange = 0;
    const Clock::time_point end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
        cl::QueueStatus_t status;
        const cl::ErrorCodes_t code = cl::getQueueStatus(status);
        if (code == cl::WarningNoDataAvailable || status.availableDataPackets == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        if (failed(device, "getQueueStatus", code)) {
            return -1;
        }
        uint32_t read = 0;
        int16_t *buffer = nullptr;
        int16_t *unfiltered = nullptr;
        const cl::ErrorCodes_t readCode = cl::readData(status.availableDataPackets, read, buffer, unfiltered);
        if (readCode != cl::WarningNotEnoughAvailableData && failed(device, "readData", readCode)) {
            return -1;
        }
        const uint32_t width = v + c + g;
        for (uint32_t n = 0; n < read; n++) {
            const int16_t *row = buffer + static_cast<size_t>(n) * width;
            double value = 0.0;
            for (uint32_t i = 0; i < v; i++) {
                cl::convertVoltageValue(static_cast<uint16_t>(row[i]), value);
                outOfRange += outside(value, ranges.voltage);
            }
            for (uint32_t i = 0; i < c; i++) {
                cl::convertCurrentValue(static_cast<uint16_t>(row[v + i]), static_cast<uint16_t>(i), value);
                outOfRange += outside(value, ranges.current[i]);
            }
            for (uint32_t i = 0; i < g; i++) {
                cl::convertGpValue(static_cast<uint16_t>(row[v + c + i]), static_cast<uint16_t>(i), value);
                outOfRange += outside(value, ranges.gp[i]);
            }
        }
        rows += read;
    }
    if (outOfRange > 0) {
        std::fprintf(stderr, "%s: %ld values outside their channel's range\n", device.c_str(), outOfRange);
        return -1;
    }
    return rows;
}

bool acquire(const std::string &device) {
    const cl::ErrorCodes_t connected = cl::connect({device});
    if (failed(device, "connect", connected)) {
        return false;
    }
    bool ok = false;
    // Runs until the first failure; the device is disconnected on every path.
    [&] {
        uint32_t v = 0, c = 0, g = 0;
        if (failed(device, "getChannelsNumber", cl::getChannelsNumber(v, c, g))) {
            return;
        }
        std::vector<cl::Measurement_t> rates;
        std::vector<cl::Measurement_t> realRates;
        uint16_t rateIdx = 0;
        if (failed(device, "getSamplingRates", cl::getSamplingRates(rates, rateIdx)) ||
            failed(device, "getRealSamplingRates", cl::getRealSamplingRates(realRates)) ||
            failed(device, "setSamplingRate", cl::setSamplingRate(rateIdx))) {
            return;
        }
        if (rateIdx >= realRates.size()) {
            std::fprintf(stderr, "%s: default rate %u beyond the %zu real rates\n", device.c_str(), rateIdx,
                         realRates.size());
            return;
        }
        const double rate = inBaseUnits(realRates[rateIdx]);

        // The first protocol of the catalogue, checked and started.
        std::vector<std::string> names, images;
        std::vector<std::vector<uint16_t>> voltages, times, slopes, frequencies, adimensionals;
        if (failed(device, "getProtocolList",
                   cl::getProtocolList(names, images, voltages, times, slopes, frequencies, adimensionals))) {
            return;
        }
        if (!names.empty()) {
            std::string message;
            if (failed(device, "selectVoltageProtocol", cl::selectVoltageProtocol(0)) ||
                failed(device, "checkSelectedProtocol", cl::checkSelectedProtocol(0, message)) ||
                failed(device, "applyProtocol", cl::applyProtocol())) {
                return;
            }
        }

        Ranges_t ranges;
        ranges.current.resize(c);
        ranges.gp.resize(g);
        if (v > 0 && failed(device, "getVoltageRange", cl::getVoltageRange(ranges.voltage))) {
            return;
        }
        for (uint32_t i = 0; i < c; i++) {
            if (failed(device, "getCurrentRange", cl::getCurrentRange(ranges.current[i], static_cast<uint16_t>(i)))) {
                return;
            }
        }
        for (uint32_t i = 0; i < g; i++) {
            if (failed(device, "getGpRange", cl::getGpRange(ranges.gp[i], static_cast<uint16_t>(i)))) {
                return;
            }
        }

        // Rows from before the settings took effect are dropped; the second
        // is timed from the first rows that follow.
        if (failed(device, "purgeData", cl::purgeData(false)) || readRows(device, 0.2, v, c, g, ranges) < 0) {
            return;
        }
        const Clock::time_point start = Clock::now();
        long rows = readRows(device, 1.0, v, c, g, ranges);
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (rows < 0) {
            return;
        }
        // Rows that a loaded computer reads late are not missing: they come
        // on, and the count is taken once they have (never more than the
        // rate gives in the time it took).
        for (int more = 0;
             more < catchUpReads && double(rows) < rate * seconds * (1.0 - countTolerance) - countSlackSeconds * rate;
             more++) {
            const long late = readRows(device, 0.1, v, c, g, ranges);
            if (late < 0) {
                return;
            }
            rows += late;
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
        }
        const double expected = rate * seconds;
        const double allowed = countTolerance * expected + countSlackSeconds * rate;
        std::printf("%s: %u voltage, %u current, %u general-purpose channels; %.0f Hz; %ld rows in %.3f s "
                    "(expected %.0f ± %.0f); protocol \"%s\"\n",
                    device.c_str(), v, c, g, rate, rows, seconds, expected, allowed,
                    names.empty() ? "" : names.front().c_str());
        if (std::fabs(static_cast<double>(rows) - expected) > allowed) {
            std::fprintf(stderr, "%s: %ld rows where the rate gives %.0f\n", device.c_str(), rows, expected);
            return;
        }
        ok = true;
    }();
    const cl::ErrorCodes_t disconnected = cl::disconnect();
    return !failed(device, "disconnect", disconnected) && ok;
}

} // namespace

int main(int argc, char **argv) {
    // Simulated devices need their amplifiers: harmless with real devices.
    vx4sim::installSimulator();

    std::vector<std::string> devices;
    if (argc > 1) {
        devices.assign(argv + 1, argv + argc);
    } else {
        const cl::ErrorCodes_t code = cl::detectDevices(devices);
        if (code != cl::Success && code != cl::ErrorNoDeviceFound) {
            std::fprintf(stderr, "detectDevices answered 0x%x\n", static_cast<unsigned>(code));
            return 1;
        }
    }
    if (devices.empty()) {
        std::fprintf(stderr, "no device detected\n");
        return 1;
    }
    int failures = 0;
    for (const std::string &device : devices) {
        failures += acquire(device) ? 0 : 1;
    }
    std::printf("%zu device(s), %d failed\n", devices.size(), failures);
    return failures == 0 ? 0 : 1;
}
