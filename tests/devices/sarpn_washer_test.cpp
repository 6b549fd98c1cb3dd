// The washer of the standard sixteen-channel board and the offset read-back
// of the fast-pulses boards, read from info registers the device sends; the
// washer's request pulses and the settings sent after connecting, on the
// `sim` transport.
#include "devicelib/messagedispatcher.h"
#include "devices/devicefamilies.h"
#include "tests/devices/classrows.h"
#include "tests/devices/definitionview.h"
#include "tests/support/simdriverfixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace vx4test {
namespace sarpnwasher {
namespace {

using Message = std::vector<uint8_t>;

// Packets carrying the given (address, value) pairs in turn, and one more so
// that the last is framed.
Message registerPackets(const std::vector<std::pair<uint8_t, uint8_t>> &pairs) {
    const std::vector<uint16_t> row(17, 0);
    Message bytes;
    for (const auto &[address, value] : pairs) {
        const Message p = newPacket(address, value, row);
        bytes.insert(bytes.end(), p.begin(), p.end());
    }
    const Message last = newPacket(0x7F, 0, row);
    bytes.insert(bytes.end(), last.begin(), last.end());
    return bytes;
}

TEST(SarpnReadBacks, WasherStatusAndPresetsComeFromTheRegisters) {
    std::unique_ptr<MessageDispatcher> d = buildRegistered(44, "SRP00002");
    ASSERT_EQ(d->initialize(), Success);
    int status = -1, error = -1;
    std::vector<int8_t> speeds;
    // Registers read 0 before the first packet.
    ASSERT_EQ(d->getWasherStatus(status, error), Success);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(error, 0);

    DispatcherProbe(*d).receive(registerPackets({{0, 0x21}, {1, 0xFF}, {2, 0x64}, {3, 0x9C}, {4, 0x05}}));
    ASSERT_EQ(d->getWasherStatus(status, error), Success);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(error, 1);
    ASSERT_EQ(d->getWasherPresetSpeeds(speeds), Success);
    EXPECT_EQ(speeds, (std::vector<int8_t>{-1, 100, -100, 5}));
    // A longer list keeps its further entries.
    speeds = {0, 0, 0, 0, 42};
    ASSERT_EQ(d->getWasherPresetSpeeds(speeds), Success);
    EXPECT_EQ(speeds, (std::vector<int8_t>{-1, 100, -100, 5, 42}));
    d->deinitialize();
}

TEST(SarpnReadBacks, MeasuredOffsetsAreWholeWords) {
    const struct {
        int type;
        uint8_t low, high;
        ErrorCodes_t code;
        double millivolts;
    } cases[] = {
        {42, 0xFF, 0xFF, Success, -0.10663822980538525},
        {42, 0x10, 0x00, Success, 16 * 0.10663822980538525},
        {41, 0x00, 0x80, Success, -32768 * 0.10663822980538525},
        {43, 0xFF, 0xFF, ErrorFeatureNotImplemented, 0.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        std::unique_ptr<MessageDispatcher> d = buildRegistered(c.type, "SRP00003");
        ASSERT_EQ(d->initialize(), Success);
        if (!d->definition().legacyFrame) {
            // Channel 5: registers 10 and 11.
            DispatcherProbe(*d).receive(registerPackets({{10, c.low}, {11, c.high}}));
        }
        std::vector<Measurement_t> offsets(16);
        ASSERT_EQ(d->getVoltageOffsets(offsets), c.code);
        if (c.code == Success) {
            EXPECT_DOUBLE_EQ(offsets[5].value, c.millivolts);
            EXPECT_EQ(offsets[5].prefix, 4);
            EXPECT_EQ(offsets[5].unit, "V");
            EXPECT_EQ(offsets[4].value, 0.0);
        }
        d->deinitialize();
    }
}

TEST(SarpnReadBacks, DenoiserWindowFollowsRateAndRange) {
    const struct {
        uint16_t rate, range;
        bool bypass;
        uint32_t length;
    } cases[] = {
        {6, 0, false, 512}, {6, 2, false, 512}, {6, 3, false, 128}, {4, 0, false, 128},
        {3, 0, false, 2},   {3, 3, true, 1},    {2, 0, true, 1},    {0, 3, true, 1},
    };
    for (int type : {44, 42, 43}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::to_string(type) + " rate " + std::to_string(c.rate) + " range " +
                         std::to_string(c.range));
            std::unique_ptr<MessageDispatcher> d = buildRegistered(type, "SRP00004");
            ASSERT_EQ(d->initialize(), Success);
            ASSERT_EQ(d->setCurrentRange(c.range, 16, false), Success);
            ASSERT_EQ(d->setSamplingRate(c.rate, false), Success);
            const DispatcherProbe probe(*d);
            EXPECT_EQ(probe.rawDataFilterBypass(), c.bypass);
            EXPECT_EQ(probe.rawDataFilterLength(), c.length);
            EXPECT_DOUBLE_EQ(probe.rawDataFilterAlpha(), c.range < 3 ? 2.0 / 258.0 : 2.0 / 1026.0);
            d->deinitialize();
        }
    }
    // The KT08a board keeps the denoiser bypassed.
    std::unique_ptr<MessageDispatcher> kt08a = buildRegistered(45, "SRP00004");
    ASSERT_EQ(kt08a->initialize(), Success);
    ASSERT_EQ(kt08a->setSamplingRate(6, false), Success);
    EXPECT_TRUE(DispatcherProbe(*kt08a).rawDataFilterBypass());
    EXPECT_EQ(DispatcherProbe(*kt08a).rawDataFilterLength(), 1u);
    kt08a->deinitialize();
}

class SarpnOnSim : public SimDriverTest {
protected:
    // Waits (in real time, bounded) until `done` holds.
    static bool waitFor(const std::function<bool()> &done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return true;
    }

    std::vector<Message> writes() const { return sim.channelState(serial, 'B').writes; }
    bool waitForWrites(size_t count) const {
        return waitFor([&] { return writes().size() >= count; });
    }

    std::unique_ptr<MessageDispatcher> connect(uint8_t version, uint8_t subversion, uint16_t firmware) {
        registerDeviceFamilies();
        EXPECT_TRUE(sim.addDevice(device(serial, version, subversion, firmware)));
        MessageDispatcher *connected = nullptr;
        EXPECT_EQ(MessageDispatcher::connectDevice(serial, connected), Success);
        // Commands wait until the device streams.
        sim.queueReceiveBytes(serial, 'B', {0x00});
        return std::unique_ptr<MessageDispatcher>(connected);
    }

    const std::string serial = "SRPSIM01";
};

// Byte 5: reset error (bit 3), status request (4), speeds request (5), speeds write (6).
constexpr uint8_t resetErrorBit = 0x08, statusBit = 0x10, speedsRequestBit = 0x20, speedsWriteBit = 0x40;

TEST_F(SarpnOnSim, ConnectSendsTheSettingsThenTheWasherRequests) {
    std::unique_ptr<MessageDispatcher> d = connect(3, 5, 135);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(waitForWrites(8));
    const std::vector<Message> sent = writes();
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent[0][1] & 0x01, 1) << "FPGA reset raised";
    EXPECT_EQ(sent[1][1] & 0x01, 0) << "and lowered";
    // Every channel receives the stimulus, then the compensation is off on every channel.
    EXPECT_EQ(sent[2][13], 0x7F);
    EXPECT_EQ(sent[2][14], 0x7F);
    EXPECT_EQ(sent[2][15] & 0x03, 0x03);
    EXPECT_EQ(sent[3][6] | sent[3][7] | (sent[3][8] & 0x03), 0);
    const uint8_t requests[] = {resetErrorBit, statusBit, speedsRequestBit};
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(sent[4 + i][5] & 0x78, requests[i]) << i;
    }
    // The full message: no request bit, rate and range codes 0, every channel on.
    EXPECT_EQ(sent[7], d->getTxMessage());
    EXPECT_EQ(sent[7][5] & 0x78, 0);
    EXPECT_EQ(sent[7][1] & 0x0E, 0);
    EXPECT_EQ(sent[7][2] & 0x78, 0);
    EXPECT_EQ(sent[7][10] | sent[7][11] | (sent[7][12] & 0x03), 0);
    EXPECT_EQ(d->disconnect(), Success);
}

TEST_F(SarpnOnSim, ChangedPresetsSendTwoMessagesAndReportedOnesNone) {
    std::unique_ptr<MessageDispatcher> d = connect(3, 5, 135);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(waitForWrites(8));

    // One changed preset: the four speeds with the write bit, then the
    // speeds request with the write bit cleared.
    ASSERT_EQ(d->setWasherPresetSpeeds({0, 0, 30, 0}), Success);
    ASSERT_TRUE(waitForWrites(10));
    std::vector<Message> sent = writes();
    ASSERT_EQ(sent.size(), 10u);
    EXPECT_EQ(sent[8][5] & 0x78, speedsWriteBit);
    EXPECT_EQ(sent[8][90], 30);
    EXPECT_EQ(sent[9][5] & 0x78, speedsRequestBit);
    EXPECT_EQ(sent[9][90], 30);

    // Once the washer reports them, the same presets send nothing: the next
    // message is the status request that follows.
    sim.queueReceiveBytes(serial, 'B', registerPackets({{0, 0x10}, {1, 0}, {2, 0}, {3, 30}, {4, 0}}));
    std::vector<int8_t> speeds;
    ASSERT_TRUE(waitFor([&] {
        d->getWasherPresetSpeeds(speeds);
        return speeds == std::vector<int8_t>{0, 0, 30, 0};
    }));
    ASSERT_EQ(d->setWasherPresetSpeeds({0, 0, 30, 0}), Success);
    ASSERT_EQ(d->updateWasherStatus(), Success);
    ASSERT_TRUE(waitForWrites(11));
    sent = writes();
    ASSERT_EQ(sent.size(), 11u);
    EXPECT_EQ(sent[10][5] & 0x78, statusBit);

    // A start at preset 2: index in bits 5 and 6 of byte 8, the start bit in one message.
    ASSERT_EQ(d->startWasher(2), Success);
    ASSERT_TRUE(waitForWrites(12));
    EXPECT_EQ(writes()[11][8] & 0x70, 0x50);
    EXPECT_EQ(d->getTxMessage()[8] & 0x70, 0x40) << "the index stays, the start bit is cleared";
    EXPECT_EQ(d->disconnect(), Success);
}

} // namespace
} // namespace sarpnwasher
} // namespace vx4test
