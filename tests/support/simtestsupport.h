#ifndef VX4_TESTS_SUPPORT_SIMTESTSUPPORT_H
#define VX4_TESTS_SUPPORT_SIMTESTSUPPORT_H

#include "platform/ftdi/simdriver.h"
#include "simulator/devicedefinition.h"
#include "simulator/simamplifier.h"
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

// After the clock has moved on, waits until the receive thread has read
// everything `amplifier` sent (under `serial`) and has taken its last packet;
// false when it has not within the wait's bound. The receive thread keeps the
// last packet it has read until the next packet's sync word arrives, or until
// it has polled an empty queue (packets in 10 ms) / (packets in a read of
// 16384 bytes) + 2 times and takes the stream as stopped: the wait counts that
// many polls at the faster of the rates in force and commanded, and one more
// for the packet to be parsed. A fixed count would leave the packet behind at
// higher rates whenever the test thread runs ahead of the receive thread.
bool waitForStreamTaken(ftdi::SimDriver &sim, const vx4sim::SimAmplifier &amplifier, const std::string &serial);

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
