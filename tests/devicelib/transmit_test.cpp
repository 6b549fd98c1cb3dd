// Transmit path on the `sim` back end: the command ring and the thread that
// writes it, with short and failing writes.
#include "tests/support/dispatcherfixture.h"
#include "tests/support/watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

namespace {

using namespace vx4test;
using namespace std::chrono_literals;
using ftdi::SimCall_t;
using Message = std::vector<uint8_t>;

class Transmit : public DispatcherTest {
protected:
    void TearDown() override {
        if (device) {
            device->disconnect();
        }
    }

    // Connected, streaming, with the connect messages already written.
    void connectStreaming() {
        ASSERT_EQ(connectDevice(), Success);
        startStreaming();
        ASSERT_TRUE(waitFor([&] { return writes().size() >= 3; }));
    }

    static Message numbered(int n) {
        Message message = TestDevice::templateMessage();
        message[14] = static_cast<uint8_t>(n & 0x7F);
        message[15] = static_cast<uint8_t>(0x40 | ((n >> 7) & 0x0F));
        return message;
    }

    // Fills the command ring while the transmit thread waits for the device to stream.
    void fillRing() {
        ASSERT_EQ(connectDevice(), Success); // 3 messages queued
        for (int i = 0; i < 253; i++) {
            ASSERT_EQ(device->stackOutgoingMessage(numbered(i)), Success);
        }
    }

    std::future<ErrorCodes_t> stackAsync(const Message &message) {
        return std::async(std::launch::async, [this, message] { return device->stackOutgoingMessage(message); });
    }
};

TEST_F(Transmit, MessagesGoOutWholeAndInOrder) {
    connectStreaming();
    std::vector<Message> sent;
    for (int i = 0; i < 300; i++) {
        sent.push_back(numbered(i));
        ASSERT_EQ(device->stackOutgoingMessage(sent.back()), Success);
    }
    ASSERT_TRUE(waitFor([&] { return writes().size() >= 303; }));
    const std::vector<Message> written = writes();
    EXPECT_EQ(std::vector<Message>(written.begin() + 3, written.end()), sent);

    // A pulse is two messages: the bit set, then cleared.
    ASSERT_EQ(device->resetFpga(), Success);
    ASSERT_TRUE(waitFor([&] { return writes().size() >= 305; }));
    const std::vector<Message> pulse = writes();
    EXPECT_EQ(pulse[303][1] & 0x02, 0x02);
    EXPECT_EQ(pulse[304], device->getTxMessage());
}

TEST_F(Transmit, ShortWriteIsPurgedAndSentAgainWhole) {
    connectStreaming();
    auto transmitPurges = [&] {
        const std::vector<uint32_t> purges = sim.channelState(serial, 'B').purges;
        return std::count(purges.begin(), purges.end(), 2u);
    };
    const auto purgesBefore = transmitPurges();
    sim.injectFault({SimCall_t::Write, ftdi::StatusOk, std::string(serial) + "B", 0, 1, 5});
    const Message message = numbered(77);
    ASSERT_EQ(device->stackOutgoingMessage(message), Success);
    ASSERT_TRUE(waitFor([&] { return writes().size() >= 5; }));
    const std::vector<Message> written = writes();
    EXPECT_EQ(written[3], Message(message.begin(), message.begin() + 5));
    EXPECT_EQ(written[4], message);
    EXPECT_EQ(transmitPurges(), purgesBefore + 1);
}

TEST_F(Transmit, MessageFailingTenTimesIsDroppedAndTheNextIsSent) {
    connectStreaming();
    for (int failures : {9, 10}) {
        const size_t writesBefore = writes().size();
        const uint64_t callsBefore = sim.callCount(SimCall_t::Write);
        sim.injectFault({SimCall_t::Write, ftdi::StatusIoError, std::string(serial) + "B", 0, failures, 0});
        ASSERT_EQ(device->stackOutgoingMessage(numbered(failures * 10 + 1)), Success);
        ASSERT_EQ(device->stackOutgoingMessage(numbered(failures * 10 + 2)), Success);
        // Nine failures still leave the tenth attempt; ten drop the message.
        const std::vector<Message> expected =
            failures < 10 ? std::vector<Message>{numbered(failures * 10 + 1), numbered(failures * 10 + 2)}
                          : std::vector<Message>{numbered(failures * 10 + 2)};
        ASSERT_TRUE(waitFor([&] { return writes().size() >= writesBefore + expected.size(); })) << failures;
        const std::vector<Message> written = writes();
        EXPECT_EQ(std::vector<Message>(written.begin() + static_cast<std::ptrdiff_t>(writesBefore), written.end()),
                  expected)
            << failures;
        EXPECT_EQ(sim.callCount(SimCall_t::Write) - callsBefore, 11u) << failures;
        sim.clearFaults();
    }
}

TEST_F(Transmit, FullRingMakesTheCallerWaitForAFreeSlot) {
    vx4test::Watchdog watchdog(120s); // a caller that is never released ends the run
    fillRing();
    std::future<ErrorCodes_t> waiting = stackAsync(numbered(999));
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    startStreaming();
    ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), Success);
    ASSERT_TRUE(waitFor([&] { return writes().size() >= 257; }));
    EXPECT_EQ(writes().back(), numbered(999));
}

TEST_F(Transmit, FullRingRefusesAfterASecond) {
    vx4test::Watchdog watchdog(120s);
    fillRing();
    std::future<ErrorCodes_t> waiting = stackAsync(numbered(999));
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    clock.advance(999ms);
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    clock.advance(1ms);
    ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready) << "refused after a second";
    EXPECT_EQ(waiting.get(), ErrorSendMessageFailed);
}

TEST_F(Transmit, StoppingDeviceRefusesAtOnce) {
    vx4test::Watchdog watchdog(120s);
    fillRing();
    // Several callers wait for a slot; the disconnect releases the ring under
    // them, and none of them may write into it afterwards.
    std::vector<std::future<ErrorCodes_t>> waiting;
    for (int i = 0; i < 8; i++) {
        waiting.push_back(stackAsync(numbered(900 + i)));
    }
    EXPECT_EQ(waiting.front().wait_for(50ms), std::future_status::timeout);
    EXPECT_EQ(device->disconnect(), Success);
    for (auto &caller : waiting) {
        ASSERT_EQ(caller.wait_for(30s), std::future_status::ready) << "the disconnect releases every caller";
        EXPECT_EQ(caller.get(), ErrorSendMessageFailed);
    }
    EXPECT_TRUE(writes().empty());

    // Not connected at all: nothing to queue into.
    TestDevice idle(serial);
    EXPECT_EQ(idle.stackOutgoingMessage(idle.getTxMessage()), ErrorSendMessageFailed);
    ASSERT_EQ(idle.initialize(), Success);
    idle.setStopFlag(true);
    EXPECT_EQ(idle.stackOutgoingMessage(idle.getTxMessage()), ErrorSendMessageFailed);
}

} // namespace
