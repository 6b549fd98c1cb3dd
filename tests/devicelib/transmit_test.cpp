// Transmit path on the `sim` back end: the command ring and the thread that
// writes it, with short and failing writes.
#include "tests/support/dispatcherfixture.h"
#include "tests/support/watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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

TEST_F(Transmit, FailingWritesAreRetriedUntilDeliveredAndALongFailureCountsAsLost) {
    connectStreaming();
    const struct {
        const char *name;
        int32_t failures; // -1: every write fails until the faults are cleared
        std::chrono::milliseconds failingFor;
        bool lost;
    } cases[] = {
        {"ten failed writes", 10, 0ms, false},
        {"failing for less than half a second", -1, 499ms, false},
        {"failing for half a second", -1, 500ms, true},
        {"failing for seconds", -1, 3s, true},
    };
    auto answersLost = [&] {
        QueueStatus_t status;
        return device->getQueueStatus(status) == ErrorDeviceCommunicationFailed;
    };
    int n = 0;
    for (const auto &c : cases) {
        const size_t writesBefore = writes().size();
        const uint64_t callsBefore = sim.callCount(SimCall_t::Write);
        auto callsMade = [&](uint64_t calls) {
            return waitFor([&] { return sim.callCount(SimCall_t::Write) - callsBefore >= calls; });
        };
        sim.injectFault({SimCall_t::Write, ftdi::StatusIoError, std::string(serial) + "B", 0, c.failures, 0});
        const std::vector<Message> sent{numbered(++n), numbered(++n)};
        for (const Message &message : sent) {
            ASSERT_EQ(device->stackOutgoingMessage(message), Success) << c.name;
        }
        // The first failed tries happened before the time moves on, later ones after.
        ASSERT_TRUE(callsMade(3)) << c.name;
        clock.advance(c.failingFor);
        if (c.failures < 0) {
            // A try that starts after the move has seen it once the next one starts.
            ASSERT_TRUE(callsMade(sim.callCount(SimCall_t::Write) - callsBefore + 2)) << c.name;
            EXPECT_EQ(writes().size(), writesBefore) << c.name;
        }
        // The device answers again: what failed is sent whole, once, in order.
        sim.clearFaults();
        ASSERT_TRUE(waitFor([&] { return writes().size() >= writesBefore + sent.size(); })) << c.name;
        const std::vector<Message> written = writes();
        EXPECT_EQ(std::vector<Message>(written.begin() + static_cast<std::ptrdiff_t>(writesBefore), written.end()),
                  sent)
            << c.name;
        // A loss is answered by the next status call even after the device came back, and only once.
        EXPECT_EQ(answersLost(), c.lost) << c.name;
        EXPECT_FALSE(answersLost()) << c.name;
    }
}

TEST_F(Transmit, LostDeviceIsAnsweredWhileItStaysLost) {
    connectStreaming();
    const uint64_t callsBefore = sim.callCount(SimCall_t::Write);
    sim.injectFault({SimCall_t::Write, ftdi::StatusIoError, std::string(serial) + "B", 0, -1, 0});
    ASSERT_EQ(device->stackOutgoingMessage(numbered(5)), Success);
    ASSERT_TRUE(waitFor([&] {
        clock.advance(100ms);
        QueueStatus_t status;
        return device->getQueueStatus(status) == ErrorDeviceCommunicationFailed;
    }));
    const uint64_t callsAtLoss = sim.callCount(SimCall_t::Write);
    EXPECT_GT(callsAtLoss, callsBefore + 1) << "tried again before giving up";
    ASSERT_TRUE(waitFor([&] { return sim.callCount(SimCall_t::Write) >= callsAtLoss + 2; }))
        << "still tried while lost";
    QueueStatus_t status;
    EXPECT_EQ(device->getQueueStatus(status), ErrorDeviceCommunicationFailed);
    EXPECT_EQ(device->getQueueStatus(status), ErrorDeviceCommunicationFailed);
    // Disconnecting ends the tries.
    EXPECT_EQ(device->disconnect(), Success);
    device.reset();
    EXPECT_EQ(sim.openHandleCount(), 0u);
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
    // The second runs from the caller's first look at the clock: the time
    // moves only once the caller has looked (a caller started late on a busy
    // machine would otherwise wait for a second that never comes).
    std::future<ErrorCodes_t> waiting = std::async(std::launch::async, [this] {
        clock.countReadsOfThisThread();
        return device->stackOutgoingMessage(numbered(999));
    });
    // A caller still waiting at the end is released by the disconnect, or
    // the future's end would wait for it for ever.
    struct Release_t {
        std::function<void()> release;
        ~Release_t() { release(); }
    } releaseAtEnd{[&] {
        if (waiting.valid() && waiting.wait_for(0s) != std::future_status::ready) {
            device->disconnect();
        }
    }};
    ASSERT_TRUE(waitFor([&] { return clock.readsCounted() > 0; })) << "the caller took its start";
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
