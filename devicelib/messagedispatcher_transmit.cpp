// Transmit path of MessageDispatcher: the command ring and the thread that
// writes its messages to the device.
#include "devicelib/messagedispatcher.h"

#include "devicelib/ftdiaccess.h"

#include <chrono>

namespace vx4CommLib {

namespace {

using namespace std::chrono_literals;

// A command message that cannot be written is tried again after a pause for
// at least this long before the device counts as lost; then more slowly.
constexpr auto txLostAfter = 500ms;
constexpr auto txRetryPause = 10ms;
constexpr auto txLostRetryPause = 100ms;
// Longest wait of connect for its messages; the transmit thread gives up on
// them long before.
constexpr auto connectMessagesTimeout = 5s;
// How long a caller waits for a free slot before the message is refused.
constexpr auto fullRingTimeout = 1s;
// Real-time slices of the waits on the conditions; they only bound how late a
// stop or a time-out is noticed. An idle transmit thread is woken by every
// queued message and by the stop, so its slice is long: it costs a wake-up a
// second while nothing is sent.
constexpr auto waitSlice = 10ms;
constexpr auto txIdleSlice = 1s;
constexpr auto noRxDataSleep = 100ms;

} // namespace

ErrorCodes_t MessageDispatcher::stackOutgoingMessage(const std::vector<uint8_t> &message) {
    std::unique_lock<std::mutex> lock(txMutex);
    vx4::Clock &clock = vx4::activeClock();
    const vx4::Clock::TimePoint start = clock.now();
    // The ring and the stop flag are looked at again after every wait: a
    // disconnect may release the ring (and empty it) while a caller waits.
    for (;;) {
        if (commandRing.size() != commandRingSize || stopConnectionFlag.load()) {
            return ErrorSendMessageFailed;
        }
        if (commandRingPending < commandRingSize) {
            break;
        }
        if (connected && !threadsStarted && !txThread.joinable() && !spiChannelOpen) {
            // Connected without communication threads (a demonstration
            // device): nothing will ever free a slot, so the message
            // replaces the oldest pending one and the caller goes on.
            commandRing[commandRingWriteIdx].assign(message.begin(), message.end());
            commandRingWriteIdx = (commandRingWriteIdx + 1) % commandRingSize;
            commandsQueued++;
            commandsWritten++;
            return Success;
        }
        if (clock.now() - start >= fullRingTimeout) {
            return ErrorSendMessageFailed;
        }
        txSlotFreed.wait_for(lock, waitSlice);
    }
    // Same-sized copies reuse the slot's storage.
    commandRing[commandRingWriteIdx].assign(message.begin(), message.end());
    commandRingWriteIdx = (commandRingWriteIdx + 1) % commandRingSize;
    commandRingPending++;
    commandsQueued++;
    txMsgQueued.notify_all();
    return Success;
}

void MessageDispatcher::txFunction() {
    uint32_t readIdx = 0;
    { std::lock_guard<std::mutex> lock(txMutex); }
    while (!stopConnectionFlag.load()) {
        if (!rxDataSeen.load() && !txWithoutRxData) {
            // Commands wait until the device has started streaming. The wait
            // is a real-time slice on the condition, not a sleep on the
            // program's clock: an idle thread does not move time on.
            std::unique_lock<std::mutex> lock(txMutex);
            txMsgQueued.wait_for(lock, noRxDataSleep);
            continue;
        }
        {
            std::unique_lock<std::mutex> lock(txMutex);
            while (commandRingPending == 0 && !stopConnectionFlag.load()) {
                txMsgQueued.wait_for(lock, txIdleSlice);
            }
        }
        if (stopConnectionFlag.load()) {
            return;
        }
        // The slot is not rewritten while it is pending: writers fill only the
        // slots after the pending ones.
        txScratch.assign(commandRing[readIdx].begin(), commandRing[readIdx].end());
        if (!writeCommandMessage()) {
            return;
        }
        std::lock_guard<std::mutex> lock(txMutex);
        commandsWritten++;
        commandRingPending--;
        readIdx = (readIdx + 1) % commandRingSize;
        txSlotFreed.notify_all();
    }
}

bool MessageDispatcher::writeCommandMessage() {
    vx4::Clock &clock = vx4::activeClock();
    const auto length = static_cast<uint32_t>(txScratch.size());
    const vx4::Clock::TimePoint firstTry = clock.now();
    for (;;) {
        uint32_t written = 0;
        if (ftdiWrite(txHandle, txScratch.data(), length, written) == 0) {
            logCommandSent(txScratch.data(), length, written);
            if (written >= length) {
                txLost = false;
                return true;
            }
            // A short write: drop what the chip holds and send the whole message again.
            ftdiPurge(txHandle, ftdi::PurgeTransmit);
        }
        if (stopConnectionFlag.load()) {
            return false;
        }
        if (!txLost.load() && clock.now() - firstTry >= txLostAfter) {
            txLost = true;
            txLossUnreported = true;
            txSlotFreed.notify_all();
        }
        clock.sleepFor(txLost.load() ? txLostRetryPause : txRetryPause);
    }
}

ErrorCodes_t MessageDispatcher::awaitConnectMessages() {
    if (!txWithoutRxData && !rxDataSeen.load()) {
        // The messages wait for the stream; a loss on them reaches the status call.
        return Success;
    }
    // The transmit thread itself declares the messages lost when the driver
    // keeps refusing them; this deadline only guards against a driver call
    // that never returns, so it runs on the wall clock: time that other
    // threads spend sleeping must not cut short a thread that is merely late.
    const auto deadline = std::chrono::steady_clock::now() + connectMessagesTimeout;
    std::unique_lock<std::mutex> lock(txMutex);
    while (commandRingPending > 0 && !txLost.load() && !stopConnectionFlag.load()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return ErrorSendMessageFailed;
        }
        txSlotFreed.wait_for(lock, waitSlice);
    }
    return txLost.load() ? ErrorSendMessageFailed : Success;
}

} // namespace vx4CommLib
