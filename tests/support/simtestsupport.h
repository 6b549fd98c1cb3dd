#ifndef VX4_TESTS_SUPPORT_SIMTESTSUPPORT_H
#define VX4_TESTS_SUPPORT_SIMTESTSUPPORT_H

#include "platform/clock/clock.h"
#include "platform/ftdi/simdriver.h"
#include "simulator/devicedefinition.h"
#include "tests/support/simtestdevice.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vx4test {

// A clock that moves only when the test advances it; a sleep on it is a short
// real pause. The device library's threads keep polling, while the simulated
// devices make exactly what the test's time allows. Installed for the
// lifetime of the object.
class StepClock final : public vx4::Clock {
public:
    StepClock() { vx4::setActiveClock(this); }
    ~StepClock() override { vx4::setActiveClock(nullptr); }
    StepClock(const StepClock &) = delete;
    StepClock &operator=(const StepClock &) = delete;

    TimePoint now() const override { return TimePoint(Duration(ticks_.load())); }
    void sleepFor(Duration duration) override {
        std::this_thread::sleep_for(std::min<Duration>(duration, std::chrono::microseconds(200)));
    }
    void advance(Duration duration) { ticks_.fetch_add(duration.count()); }

private:
    std::atomic<int64_t> ticks_{1000000000};
};

// Waits in real time, bounded by a generous time-out, until `done` holds.
bool waitFor(const std::function<bool()> &done);

inline ftdi::SimDeviceConfig_t simDevice(const std::string &serial, uint8_t version, uint8_t subversion,
                                         uint16_t fwVersion) {
    ftdi::SimDeviceConfig_t config;
    config.serial = serial;
    config.version = version;
    config.subversion = subversion;
    config.fwVersion = fwVersion;
    return config;
}
// Devices of the two test definitions.
inline ftdi::SimDeviceConfig_t newFrameDevice(const std::string &serial) {
    return simDevice(serial, 8, 2, 129);
}
inline ftdi::SimDeviceConfig_t legacyFrameDevice(const std::string &serial) {
    return simDevice(serial, 8, 2, 4);
}

// One data packet as the host receives it: the sync word, the info pair (new
// frame) and the rows of codes, signed around each channel's zero (the
// general-purpose words unsigned).
struct ParsedPacket_t {
    uint32_t sync = 0;
    uint8_t infoAddress = 0;
    uint8_t infoValue = 0;
    std::vector<std::vector<int32_t>> rows;
};

// Splits bytes made of whole packets of `layout`; fails the test when the
// bytes are not a whole number of packets.
std::vector<ParsedPacket_t> splitPackets(const std::vector<uint8_t> &bytes, const vx4sim::DeviceLayout_t &layout);
// The rows of all packets, in order.
std::vector<std::vector<int32_t>> allRows(const std::vector<ParsedPacket_t> &packets);
// One column of rows.
std::vector<int32_t> column(const std::vector<std::vector<int32_t>> &rows, size_t channel);
// Lengths of the runs of equal values in `values`, with the values.
std::vector<std::pair<int32_t, size_t>> runs(const std::vector<int32_t> &values);

} // namespace vx4test

#endif
