#ifndef VX4_TESTS_SUPPORT_SIMTESTSUPPORT_H
#define VX4_TESTS_SUPPORT_SIMTESTSUPPORT_H

#include "platform/ftdi/simdriver.h"
#include "simulator/devicedefinition.h"
#include "tests/support/simtestdevice.h"
#include "tests/support/stillclock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vx4test {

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
