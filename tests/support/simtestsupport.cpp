/*
 * Synchronises a test with the receive thread and turns raw packet bytes into values to compare.
 * The waits watch the driver's count of queue polls, since the test sees the other thread's
 * progress only through such counters. The parsing helpers form a chain: splitPackets gives
 * packets, allRows joins their rows, column picks one channel and runs condenses it.
 */
#include "tests/support/simtestsupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vx4test {

bool waitFor(const std::function<bool()> &done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        // The deadline is looked at only after done() has failed, so a condition that already
        // holds returns true without sleeping.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

bool waitForStreamTaken(ftdi::SimDriver &sim, const vx4sim::SimAmplifier &amplifier, const std::string &serial) {
    const uint64_t polled = sim.callCount(ftdi::SimCall_t::QueueStatus);
    // Two more polls mean that at least one ran from start to end after the count was read; only
    // then is the queue's state looked at.
    if (!waitFor([&] { return sim.callCount(ftdi::SimCall_t::QueueStatus) >= polled + 2; }) ||
        !waitFor([&] { return sim.channelState(serial, amplifier.layout().rxChannel).queuedBytes == 0; })) {
        return false;
    }
    const vx4sim::DeviceLayout_t &l = amplifier.layout();
    const vx4sim::SimAmplifierStatus_t status = amplifier.status();
    double rowRate = 0.0;
    // Indexes outside the tables are skipped. If both settings are skipped the rate stays 0, and
    // the minimum of 20 polls below still applies.
    for (const vx4sim::DeviceSettings_t *s : {&status.settings, &status.received}) {
        if (s->samplingRate < l.samplingRates.size() && s->oversamplingRatio < l.oversamplingRatios.size()) {
            rowRate = std::max(rowRate, l.samplingRates[s->samplingRate] * l.oversamplingRatios[s->oversamplingRatio]);
        }
    }
    const uint64_t samples = std::max<uint32_t>(l.packetSamples, 1);
    const uint64_t packetBytes = std::max<uint32_t>(l.packetBytes, 1);
    const auto packetsIn10Ms = static_cast<uint64_t>(std::ceil(rowRate / 100.0 / static_cast<double>(samples)));
    const uint64_t packetsPerRead = (16384 + packetBytes - 1) / packetBytes;
    // With 5000 rows per second, 16 samples and 134 bytes per packet: 3.125 rounds up to 4 packets
    // in 10 ms, a read holds 123, so 4 / 4 + 2 = 3 empty polls, and 20 are waited for. The minimum
    // gives way only from 17 full reads in 10 ms.
    const uint64_t emptyPolls = packetsIn10Ms / std::max<uint64_t>(std::min(packetsPerRead, packetsIn10Ms), 1) + 2;
    const uint64_t polls = std::max<uint64_t>(emptyPolls + 2, 20);
    const uint64_t drained = sim.callCount(ftdi::SimCall_t::QueueStatus);
    return waitFor([&] { return sim.callCount(ftdi::SimCall_t::QueueStatus) >= drained + polls; });
}

std::vector<ParsedPacket_t> splitPackets(const std::vector<uint8_t> &bytes, const vx4sim::DeviceLayout_t &layout) {
    std::vector<ParsedPacket_t> packets;
    // This records a failure without stopping; the loop bound then leaves an incomplete last
    // packet unread. packetBytes must not be 0.
    EXPECT_EQ(bytes.size() % layout.packetBytes, 0u) << "not a whole number of packets";
    auto word = [&](size_t at) { return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]); };
    const size_t gpStart = layout.voltageChannels + layout.currentChannels;
    for (size_t at = 0; at + layout.packetBytes <= bytes.size(); at += layout.packetBytes) {
        ParsedPacket_t packet;
        packet.sync = static_cast<uint32_t>(word(at)) << 16 | word(at + 2);
        size_t p = at + 4;
        if (!layout.legacyFrame) {
            packet.infoAddress = bytes[p];
            packet.infoValue = bytes[p + 1];
            p += 2;
        }
        for (uint32_t r = 0; r < layout.packetSamples; r++) {
            std::vector<int32_t> row;
            for (size_t k = 0; k < layout.totalChannels; k++, p += 2) {
                const uint16_t w = word(p);
                if (k >= gpStart) {
                    row.push_back(w);
                } else if (!layout.legacyFrame) {
                    row.push_back(static_cast<int16_t>(w));
                } else {
                    // Legacy codes are offset binary, with separate zeros for voltage and current:
                    // a voltage word 0x1FFF with zero 0x2000 gives -1, a current word 0x8001 gives
                    // 1.
                    row.push_back(static_cast<int32_t>(w) -
                                  (k < layout.voltageChannels ? layout.legacyVoltageZero : 0x8000));
                }
            }
            packet.rows.push_back(std::move(row));
        }
        packets.push_back(std::move(packet));
    }
    return packets;
}

std::vector<std::vector<int32_t>> allRows(const std::vector<ParsedPacket_t> &packets) {
    std::vector<std::vector<int32_t>> rows;
    for (const ParsedPacket_t &packet : packets) {
        rows.insert(rows.end(), packet.rows.begin(), packet.rows.end());
    }
    return rows;
}

std::vector<int32_t> column(const std::vector<std::vector<int32_t>> &rows, size_t channel) {
    std::vector<int32_t> values;
    for (const auto &row : rows) {
        values.push_back(row.at(channel));
    }
    return values;
}

std::vector<std::pair<int32_t, size_t>> runs(const std::vector<int32_t> &values) {
    std::vector<std::pair<int32_t, size_t>> result;
    for (int32_t v : values) {
        if (result.empty() || result.back().first != v) {
            // The count starts at 0 because the line after the branch also counts the first value:
            // 3, 3, 5, 3 gives (3,2), (5,1), (3,1).
            result.push_back({v, 0});
        }
        result.back().second++;
    }
    return result;
}

} // namespace vx4test
