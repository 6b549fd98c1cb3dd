#ifndef VX4_TESTS_ACQUISITION_PRODUCERFIXTURE_H
#define VX4_TESTS_ACQUISITION_PRODUCERFIXTURE_H

#include "acquisition/datahook.h"
#include "acquisition/devicedataproducer.h"
#include "acquisition/samplering.h"
#include "devicelib/devicetyperegistry.h"
#include "devicelib/vx4commlib.h"
#include "tests/acquisition/consumertestsupport.h"
#include "tests/support/simdriverfixture.h"
#include "tests/support/testdevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vx4test {

// The test definition (1 voltage, 4 current, 1 general-purpose channel)
// sampling at 200 kHz, so its receive thread polls often.
inline DeviceDefinition_t streamingDefinition(std::string deviceId) {
    DeviceDefinition_t definition = testDeviceDefinition(std::move(deviceId));
    definition.defaultSamplingRateIdx = 3;
    definition.selectDefaultSamplingRate();
    return definition;
}

// A device of the streaming definition with current range 1 of 3 selected,
// so the front end can wish for a higher and a lower range.
class StreamingDevice : public TestDevice {
public:
    explicit StreamingDevice(std::string deviceId) : TestDevice(streamingDefinition(std::move(deviceId))) {
        setSelectedCurrentRange(1);
    }

    // What the receive path does after parsing packets, without packets:
    // `frames` more frames become available (their content is whatever the
    // output rings hold) and the given front-end reports are raised. Use it
    // only while no bytes arrive.
    void raiseReports(uint32_t frames, bool saturation, bool increase, bool decrease) {
        std::lock_guard<std::mutex> lock(rxMutex);
        outputWriteIdx = (outputWriteIdx + frames) & outputRingMask;
        outputAvailablePacketsNum += frames;
        saturationFlag |= saturation;
        currentRangeIncreaseFlag |= increase;
        currentRangeDecreaseFlag |= decrease;
    }
    // The same with the receive path's loss flags.
    void raiseLosses(uint32_t frames, bool lostData, bool bufferOverflow) {
        std::lock_guard<std::mutex> lock(rxMutex);
        outputWriteIdx = (outputWriteIdx + frames) & outputRingMask;
        outputAvailablePacketsNum += frames;
        lostDataFlag |= lostData;
        bufferOverflowFlag |= bufferOverflow;
    }

    // Counts of the USB driver's queue that found a read of the receive
    // thread under way (each then waits for it, and takes the driver's count
    // once the read has returned).
    std::atomic<int> countsMeetingARead{0};

protected:
    void countWaitsForRead() override { countsMeetingARead++; }
};

// A device that streams numbered rows. Row n carries n in its voltage (high
// 16 bits) and general-purpose (low 16 bits) codes and small codes, different
// for every channel, in its current channels.
//
// It sends runs of 16 packets (256 rows) whenever the host's queue holds less
// than one run, up to the end and the limit the test sets. The receive path
// reads only runs of several packets and purges what stays queued when the
// stream stalls, so a run that the host read only in part (at the end of its
// byte ring) is always followed by another, even beyond the limit: nothing
// the device sent is ever purged.
class NumberedStream final : public ftdi::SimDeviceModel {
public:
    static constexpr uint32_t rowsPerPacket = 16;
    static constexpr uint32_t packetsPerRun = 16;
    static constexpr uint64_t rowsPerRun = uint64_t(rowsPerPacket) * packetsPerRun;

    static std::vector<int16_t> rowCodes(uint64_t n) {
        std::vector<int16_t> codes(TestDevice::channels);
        codes[0] = static_cast<int16_t>(n >> 16);
        for (int k = 1; k <= 4; ++k) {
            codes[size_t(k)] = static_cast<int16_t>(int64_t((n * 37 + uint64_t(k) * 1009) % 4001) - 2000);
        }
        codes[5] = static_cast<int16_t>(static_cast<uint16_t>(n & 0xFFFF));
        return codes;
    }
    static uint64_t rowNumber(const int16_t *codes) {
        return (uint64_t(uint16_t(codes[0])) << 16) | uint16_t(codes[5]);
    }

    // Streams rows up to (not including) `end`, a multiple of 256.
    void streamUntil(uint64_t end) { endRow = end; }
    // Holds rows at and after `row` back (rounded down to a run) until the
    // limit is raised; a partly read run may still be followed by one more.
    void limitTo(uint64_t row) { limit = row; }

    void onWrite(char, const uint8_t *, size_t) override {}
    void produce(char letter, std::vector<uint8_t> &out, size_t room) override {
        const size_t runBytes = size_t(TestDevice::packetBytes) * packetsPerRun;
        // Runs are queued up to more than the receive thread's largest
        // minimum read, as a streaming device fills the driver's buffer.
        const size_t queueBytes = 8 * runBytes;
        const size_t queued =
            ftdi::SimDriver::defaultReceiveCapacity - std::min(room, ftdi::SimDriver::defaultReceiveCapacity);
        if (letter != 'B') {
            return;
        }
        for (size_t added = 0; queued + added < queueBytes && room - added >= runBytes; added += runBytes) {
            if (nextRow + rowsPerRun > endRow) {
                return;
            }
            // Past the limit only one run follows a partly read one.
            if (nextRow + rowsPerRun > limit.load() && (queued == 0 || queued >= runBytes || added > 0)) {
                return;
            }
            produceRun(out);
        }
    }

private:
    void produceRun(std::vector<uint8_t> &out) {
        std::vector<std::vector<int16_t>> rows(rowsPerPacket);
        for (uint32_t p = 0; p < packetsPerRun; ++p) {
            for (uint32_t r = 0; r < rowsPerPacket; ++r) {
                rows[r] = rowCodes(nextRow + r);
            }
            const std::vector<uint8_t> packet = newFramePacket(rows);
            out.insert(out.end(), packet.begin(), packet.end());
            nextRow += rowsPerPacket;
        }
    }

    std::atomic<uint64_t> endRow{0};
    std::atomic<uint64_t> limit{std::numeric_limits<uint64_t>::max()};
    std::atomic<uint64_t> nextRow{0};
};

// One StreamingDevice ("SIM00001", the identity of the test definition's
// table row) connected through the device library on the `sim` back end,
// with a NumberedStream attached.
class ProducerTest : public ::testing::Test {
protected:
    static constexpr const char *serial = "SIM00001";
    static constexpr int typeCode = 56;

    void SetUp() override {
        ASSERT_TRUE(sim.addDevice(testDeviceIdentity(serial)));
        sim.attachModel(serial, stream);
        ASSERT_TRUE(vx4CommLib::registerDeviceType(typeCode, [this](std::string id) {
            auto *created = new StreamingDevice(std::move(id));
            device = created;
            return created;
        }));
        ASSERT_EQ(vx4CommLib::connect({serial}), vx4CommLib::Success);
    }
    void TearDown() override {
        vx4CommLib::disconnect();
        vx4CommLib::unregisterDeviceType(typeCode);
        EXPECT_EQ(sim.openHandleCount(), 0u);
    }

    static SampleRing &ring() { return SampleRing::instance(); }

    // Waits (bounded) until the ring holds `rows` rows after `start`.
    static bool ringReaches(uint64_t start, uint64_t rows) {
        return eventually([&] { return ring().rowsWritten() - start >= rows; });
    }

    ftdi::SimDriver sim;
    ScopedDriver installed{sim};
    std::shared_ptr<NumberedStream> stream = std::make_shared<NumberedStream>();
    StreamingDevice *device = nullptr;
};

} // namespace vx4test

#endif
