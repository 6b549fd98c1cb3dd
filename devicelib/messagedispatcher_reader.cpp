// What the data reader asks of MessageDispatcher's output rings: the rows,
// the queue status, the driver's queue and the arrival looks, the purge
// and the frame cap of a read.
#include "devicelib/messagedispatcher.h"

#include "devicelib/ftdiaccess.h"
#include "devicelib/vx4commlib.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace vx4CommLib {

// ---- What the data reader asks ----------------------------------------------------

ErrorCodes_t MessageDispatcher::readData(int16_t *&filteredBuffer, int16_t *&unfilteredBuffer, uint32_t framesNum,
                                         uint32_t &readFrames) {
    std::lock_guard<std::mutex> lock(rxMutex);
    filteredBuffer = outputBuffer.get();
    unfilteredBuffer = outputUnfilteredBuffer.get();
    readFrames = 0;
    if (!outputBuffer || !outputFilteredRows || totalChannelsNum == 0) {
        return framesNum == 0 ? Success : WarningNotEnoughAvailableData;
    }
    // Never more than the output buffers hold, whatever the frame cap says.
    const uint32_t capacity = outputBufferValues / totalChannelsNum;
    const uint32_t count = std::min({outputAvailablePacketsNum, framesNum, maxOutputPacketsNum, capacity});
    const size_t rowValues = totalChannelsNum;
    uint32_t done = 0;
    while (done < count) {
        const uint32_t row = (outputReadIdx + done) & outputRingMask;
        const uint32_t span = std::min(count - done, outputRingFrames - row);
        std::memcpy(filteredBuffer + done * rowValues, outputFilteredRows.get() + row * rowValues,
                    span * rowValues * sizeof(int16_t));
        std::memcpy(unfilteredBuffer + done * rowValues, outputUnfilteredRows.get() + row * rowValues,
                    span * rowValues * sizeof(int16_t));
        done += span;
    }
    outputAvailablePacketsNum -= count;
    outputReadIdx = (outputReadIdx + count) & outputRingMask;
    readFrames = count;
    return count < framesNum ? WarningNotEnoughAvailableData : Success;
}

ErrorCodes_t MessageDispatcher::getQueueStatus(QueueStatus_t &status) {
    std::lock_guard<std::mutex> lock(rxMutex);
    // Every frame the output rings hold, also beyond what one read may take
    // (readData's frame cap): a reader that judges the stream by this count
    // would otherwise take the frames over the cap for missing ones.
    status.availableDataPackets = outputAvailablePacketsNum;
    framesParsedSinceStatus = 0;
    status.bufferOverflowFlag = bufferOverflowFlag;
    status.lostDataFlag = lostDataFlag;
    status.saturationFlag = saturationFlag;
    status.currentRangeIncreaseFlag =
        static_cast<uint32_t>(selectedCurrentRangeIdx) + 1 < currentRangesNum && currentRangeIncreaseFlag;
    status.currentRangeDecreaseFlag = selectedCurrentRangeIdx > 0 && currentRangeDecreaseFlag;
    status.spareFlag = false;
    bufferOverflowFlag = false;
    lostDataFlag = false;
    saturationFlag = false;
    currentRangeIncreaseFlag = false;
    currentRangeDecreaseFlag = false;
    // A transmit loss is answered at least once, even when the device came back
    // before this call.
    const bool txLossSeen = txLossUnreported.exchange(false) || txLost.load();
    if (communicationFailing.load() || txLossSeen) {
        return ErrorDeviceCommunicationFailed;
    }
    return status.availableDataPackets == 0 ? WarningNoDataAvailable : Success;
}

ErrorCodes_t MessageDispatcher::getDriverQueue(uint32_t &bytes, uint32_t &frames, bool &whole) {
    bytes = 0;
    frames = 0;
    whole = false;
    // Every frame once: the frames parsed since the last status are counted
    // with the bytes still to be framed, under the parser's lock, and no read
    // moves bytes from the driver into the receive buffer while the receive
    // thread's read lock is held. The reader waits for a read under way only
    // as long as one takes (a thread kept off the processor in its read
    // would make every count slow): after that the bytes it has taken may be
    // in neither count, as a slow count's are, the look is not kept and the
    // count is not whole.
    std::unique_lock<std::timed_mutex> readLock(rxReadMutex, std::try_to_lock);
    if (!readLock.owns_lock()) {
        countWaitsForRead();
        (void)readLock.try_lock_for(readUnderWayWait);
    }
    ftdi::Handle handle = nullptr;
    uint64_t parsed = 0;
    uint64_t unframed = 0;
    {
        std::lock_guard<std::mutex> lock(rxMutex);
        handle = rxHandle;
        // Those the reader has not taken since (it takes the oldest first).
        parsed = std::min<uint64_t>(framesParsedSinceStatus, outputAvailablePacketsNum);
        unframed = rxUnframedBytes.load(std::memory_order_relaxed);
        if (rxPurgesTaken != rxPurgesRequested.load()) {
            // Counted by the purge, dropped at the receive thread's next pass.
            unframed -= std::min(unframed, rxPurgedUnframedBytes);
        }
    }
    if (handle == nullptr) {
        return ErrorDeviceNotConnected;
    }
    uint32_t queued = 0;
    const bool answered = ftdiGetQueueStatus(handle, queued) == 0;
    whole = readLock.owns_lock();
    if (answered) {
        if (readLock.owns_lock()) {
            // Kept for the time the driver fails.
            rxDriverBytesSeen.store(queued, std::memory_order_relaxed);
        }
    } else {
        // The bytes the driver held at the last look are still there: they
        // were sent before the failure and come first when it answers again.
        queued = rxDriverBytesSeen.load(std::memory_order_relaxed);
    }
    bytes = queued;
    if (rxPacketBytes > 0) {
        const uint64_t whole = parsed + (unframed + queued) / rxPacketBytes * packetSamplesNum;
        frames = static_cast<uint32_t>(std::min<uint64_t>(whole, UINT32_MAX));
    }
    if (whole && answered) {
        std::lock_guard<std::mutex> lock(arrivalMutex);
        bytesReachedAtCount = rxBytesReached.load(std::memory_order_relaxed) + queued;
        reachedCountAt = vx4::activeClock().now();
        countReached = true;
    }
    return answered ? Success : ErrorDeviceCommunicationFailed;
}

size_t MessageDispatcher::getArrivalLooks(std::chrono::steady_clock::time_point after, ArrivalLook_t *looks,
                                          size_t max) const {
    const uint32_t packetBytes = rxPacketBytes;
    std::lock_guard<std::mutex> lock(arrivalMutex);
    if (!countReached || packetBytes == 0 || max == 0) {
        return 0;
    }
    // The newest looks after `after` and no later than the count (none
    // holds more bytes than it), walked back from the newest.
    const uint64_t oldest = arrivalLooksTaken - std::min<uint64_t>(arrivalLooksTaken, arrivalLooksKept);
    const auto lookAt = [&](uint64_t n) -> const ReachedLook_t & { return arrivalLooks[n % arrivalLooksKept]; };
    uint64_t end = arrivalLooksTaken;
    while (end > oldest && (lookAt(end - 1).at > reachedCountAt || lookAt(end - 1).bytes > bytesReachedAtCount)) {
        end--; // taken after the count
    }
    uint64_t first = end;
    while (first > oldest && end - first < max && lookAt(first - 1).at > after) {
        first--;
    }
    size_t count = 0;
    for (uint64_t n = first; n < end; n++) {
        looks[count++] = {lookAt(n).at, (bytesReachedAtCount - lookAt(n).bytes) / packetBytes * packetSamplesNum};
    }
    return count;
}

ErrorCodes_t MessageDispatcher::purgeData(bool purgeRx) {
    // After any read under way has counted its bytes in the receive buffer.
    std::lock_guard<std::timed_mutex> readLock(rxReadMutex);
    std::lock_guard<std::mutex> lock(rxMutex);
    // The frames dropped here had reached the computer: a reader that checks
    // the frames it gets against the rate counts them as received.
    uint64_t dropped = outputAvailablePacketsNum;
    if (purgeRx && rxPacketBytes > 0) {
        uint64_t bytes = rxUnframedBytes.load(std::memory_order_relaxed);
        // Those of an earlier purge the receive thread has not dropped yet
        // were counted then.
        if (rxPurgesTaken != rxPurgesRequested.load()) {
            bytes -= std::min(bytes, rxPurgedUnframedBytes);
        }
        rxPurgedUnframedBytes += bytes;
        uint32_t queued = 0;
        if (rxHandle != nullptr && ftdiGetQueueStatus(rxHandle, queued) == 0) {
            bytes += queued;
            // They reached the computer: a look after the purge counts them.
            rxBytesReached.fetch_add(queued, std::memory_order_relaxed);
        }
        dropped += bytes / rxPacketBytes * packetSamplesNum;
    }
    purgedFrames.fetch_add(dropped, std::memory_order_relaxed);
    outputReadIdx = outputWriteIdx;
    outputAvailablePacketsNum = 0;
    framesParsedSinceStatus = 0;
    bufferOverflowFlag = false;
    lostDataFlag = false;
    saturationFlag = false;
    currentRangeIncreaseFlag = false;
    currentRangeDecreaseFlag = false;
    if (purgeRx) {
        // The bytes the receive thread has read but not parsed yet (at least
        // the last packet waits for the next sync word) go too: parsed after
        // the purge, they would be followed by the rows sent after it without
        // the rows purged between.
        if (rxHandle != nullptr) {
            ftdiPurge(rxHandle, ftdi::PurgeReceive);
        }
        rxDriverBytesSeen.store(0, std::memory_order_relaxed);
        rxPurgesRequested++;
    }
    return Success;
}

void MessageDispatcher::setMaxReadFrames(uint32_t frames) {
    std::lock_guard<std::mutex> lock(rxMutex);
    maxOutputPacketsNum = frames;
}

} // namespace vx4CommLib
