// Receive thread of MessageDispatcher and its pacing (how much one read and
// one parse run take), with the settings of what the parsers apply: the
// digital filter and the front-end reset denoiser. The framing and the
// parsers are in messagedispatcher_framing.cpp, what the data reader asks of
// the output rings in messagedispatcher_reader.cpp.
#include "devicelib/messagedispatcher.h"

#include "devicelib/ftdiaccess.h"
#include "devicelib/vx4commlib.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vx4CommLib {

namespace {

// Each read takes at least this many bytes (or 10 ms of packets, if less):
// fewer, larger reads wake the receive thread less often.
constexpr uint32_t minReadBytes = 16384;

constexpr double pi = 3.14159265358979323846;
constexpr double sqrt2 = 1.41421356237309504880;

// The value in the unit without prefix (Hz, s, ...).
double inBaseUnit(const Measurement_t &m) {
    const int d = m.prefix - noPrefixIndex;
    return d >= 0 ? m.value * powerOf1000(d) : m.value / powerOf1000(-d);
}

} // namespace

// ---- Receive thread -----------------------------------------------------------

void MessageDispatcher::rxFunction() {
    using namespace std::chrono_literals;
    constexpr auto driverFailureSleep = 100ms;
    // Polls since the last read that found too little: those where bytes had
    // arrived since the poll before, and those in a row where none had.
    uint32_t tricklingPolls = 0;
    uint32_t stalledPolls = 0;
    uint32_t previousQueued = 0;
    while (!stopConnectionFlag.load()) {
        uint32_t minPacketsPerRead;
        uint32_t maxEmptyPolls;
        uint32_t pollSleepUs;
        {
            std::lock_guard<std::mutex> lock(rxMutex);
            minPacketsPerRead = rxMinPacketsPerRead;
            maxEmptyPolls = rxMaxEmptyPolls;
            pollSleepUs = rxPollSleepUs;
        }
        vx4::Clock &clock = vx4::activeClock();
        const auto pollSleep = std::chrono::microseconds(pollSleepUs);
        const uint32_t packetBytes = std::max<uint32_t>(rxPacketBytes, 1);

        uint32_t queued = 0;
        bool answered = false;
        {
            std::lock_guard<std::timed_mutex> readLock(rxReadMutex);
            const auto lookedFrom = clock.now();
            const auto lookedFromReal = std::chrono::steady_clock::now();
            answered = ftdiGetQueueStatus(rxHandle, queued) == 0;
            if (answered) {
                rxDriverBytesSeen.store(queued, std::memory_order_relaxed);
                // A look taken at once tells what had arrived by its end (a
                // thread kept off the processor in it tells nothing sure).
                const auto lookedAt = clock.now();
                if (lookedAt - lookedFrom <= lookTimeLimit &&
                    std::chrono::steady_clock::now() - lookedFromReal <= lookTimeLimit) {
                    std::lock_guard<std::mutex> lock(arrivalMutex);
                    arrivalLooks[arrivalLooksTaken % arrivalLooksKept] = {
                        lookedAt, rxBytesReached.load(std::memory_order_relaxed) + queued};
                    arrivalLooksTaken++;
                }
            }
        }
        if (!rxCallSucceeded(answered)) {
            clock.sleepFor(driverFailureSleep);
            continue;
        }
        if (queued > 0 && !rxDataSeen.load()) {
            // The transmit thread holds the commands (those of the connect
            // among them) until the stream starts: it is told at once, not
            // at the end of its wait. Set under its lock, so that it cannot
            // miss the change between its look and its wait.
            {
                std::lock_guard<std::mutex> lock(txMutex);
                rxDataSeen = true;
            }
            txMsgQueued.notify_all();
        }
        bool stopped = false;
        if (queued / packetBytes < minPacketsPerRead) {
            const bool arriving = queued != previousQueued;
            previousQueued = queued;
            if (arriving) {
                stalledPolls = 0;
                tricklingPolls++;
            } else {
                stalledPolls++;
            }
            // Nothing has arrived for a while: the stream has stopped, and what
            // is there is taken now. Bytes that keep arriving, only slowly, are
            // taken after a few polls.
            stopped = stalledPolls >= maxEmptyPolls;
            if (!stopped && (!arriving || tricklingPolls <= maxEmptyPolls)) {
                clock.sleepFor(pollSleep);
                continue;
            }
        }
        tricklingPolls = stalledPolls = previousQueued = 0;

        const uint32_t room = std::min(rxRawBufferSize - rxRawPendingBytes, rxRawBufferSize - rxRawWriteOffset);
        const uint32_t size = std::min(queued, room);
        // A stopped stream ends once everything waiting has been read: a read
        // cut at the end of the byte ring is followed by the rest of its
        // packet, which must not be dropped as a cut packet.
        bool readAll = size == queued;
        if (size > 0) {
            uint32_t bytesRead = 0;
            uint64_t purgesBeforeRead = 0;
            bool readOk = false;
            const uint32_t readAt = rxRawWriteOffset;
            {
                // A purge never comes between the read and the bytes' count
                // in the receive buffer: it counts every byte it drops,
                // wherever it waits.
                std::lock_guard<std::timed_mutex> readLock(rxReadMutex);
                purgesBeforeRead = rxPurgesRequested.load();
                readOk = ftdiRead(rxHandle, rxRawBuffer.get() + rxRawWriteOffset, size, bytesRead) == 0;
                bytesRead = readOk ? std::min(bytesRead, size) : 0;
                if (bytesRead > 0) {
                    rxBytesReached.fetch_add(bytesRead, std::memory_order_relaxed);
                    noteReceivedBytes(bytesRead);
                    // The last look (this thread's or the reader's since)
                    // less what this read took.
                    const uint32_t seen = rxDriverBytesSeen.load(std::memory_order_relaxed);
                    rxDriverBytesSeen.store(seen > bytesRead ? seen - bytesRead : 0, std::memory_order_relaxed);
                }
            }
            if (!rxCallSucceeded(readOk)) {
                clock.sleepFor(pollSleep);
                continue;
            }
            readAll = readAll && bytesRead == size;
            if (bytesRead > 0) {
                logBytesReceived(rxRawBuffer.get() + readAt, bytesRead);
                frameNotedBytes(bytesRead, purgesBeforeRead);
            }
        }
        if (stopped && readAll) {
            endStoppedStream();
        }
        if (stopped || size == 0) {
            clock.sleepFor(pollSleep);
        }
    }
}

bool MessageDispatcher::rxCallSucceeded(bool succeeded) {
    using namespace std::chrono_literals;
    constexpr uint32_t failedCallsLimit = 10;
    constexpr auto failingTimeLimit = 500ms;
    if (succeeded) {
        rxFailedCallsNum = 0;
        communicationFailing = false;
        return true;
    }
    const vx4::Clock::TimePoint now = vx4::activeClock().now();
    if (rxFailedCallsNum == 0) {
        rxFirstFailureTime = now;
    }
    rxFailedCallsNum++;
    if (rxFailedCallsNum >= failedCallsLimit || now - rxFirstFailureTime >= failingTimeLimit) {
        communicationFailing = true;
    }
    return false;
}

void MessageDispatcher::endStoppedStream() {
    const bool inStream = rxSynchronized;
    frameReceivedBytes(true);
    // What is left is a cut packet, or bytes that never formed one.
    const bool dropped = rxRawPendingBytes > 0 && (inStream || rxSynchronized);
    rxRawReadOffset = rxRawWriteOffset;
    rxRawPendingBytes = 0;
    rxUnframedBytes.store(0, std::memory_order_relaxed);
    rxSynchronized = false;
    if (dropped) {
        std::lock_guard<std::mutex> lock(rxMutex);
        lostDataFlag = true;
    }
}

// ---- Digital filter -----------------------------------------------------------

double MessageDispatcher::applyDigitalFilter(uint16_t channelIdx, double x) {
    const size_t stride = totalChannelsNum;
    if (channelIdx >= stride || iirHistories.size() < 6 * stride) {
        return x;
    }
    const uint32_t h0 = iirHistoryIdx;
    const uint32_t h1 = h0 == 2 ? 0 : h0 + 1;
    const uint32_t h2 = h1 == 2 ? 0 : h1 + 1;
    double *in = iirHistories.data() + channelIdx;
    double *out = in + 3 * stride;
    const double y = iirB0 * x + iirB1 * in[h1 * stride] + iirB2 * in[h2 * stride] - iirA1 * out[h1 * stride] -
                     iirA2 * out[h2 * stride];
    in[h0 * stride] = x;
    out[h0 * stride] = y;
    return y;
}

ErrorCodes_t MessageDispatcher::setDigitalFilter(Measurement_t cutoffFrequency, bool lowPass, bool active) {
    if (!std::isfinite(cutoffFrequency.value)) {
        return ErrorValueOutOfRange;
    }
    if (active) {
        Measurement_t halfRate = effectiveSamplingRate;
        halfRate.value /= 2.0;
        if (cutoffFrequency.value <= 0.0 || !(cutoffFrequency < halfRate)) {
            return ErrorValueOutOfRange;
        }
    }
    {
        std::lock_guard<std::mutex> lock(rxMutex);
        digitalFilterCutoff = cutoffFrequency;
        digitalFilterLowPass = lowPass;
        digitalFilterActive = active;
    }
    computeFilterCoefficients();
    return Success;
}

void MessageDispatcher::computeFilterCoefficients() {
    std::lock_guard<std::mutex> lock(rxMutex);
    const double cutoff = inBaseUnit(digitalFilterCutoff);
    const double rate = inBaseUnit(effectiveSamplingRate);
    const double period = inBaseUnit(integrationStep);
    const bool apply = digitalFilterActive && digitalFilterCutoff.unit == effectiveSamplingRate.unit && cutoff > 0.0 &&
                       cutoff < rate / 2.0 && period > 0.0 && std::isfinite(period);
    if (apply) {
        const double k = std::tan(pi * cutoff * period);
        const double d = 1.0 + sqrt2 * k + k * k;
        iirA0 = 1.0;
        iirA1 = 2.0 * (k * k - 1.0) / d;
        iirA2 = (1.0 - sqrt2 * k + k * k) / d;
        if (digitalFilterLowPass) {
            iirB0 = k * k / d;
            iirB1 = 2.0 * iirB0;
        } else {
            iirB0 = 1.0 / d;
            iirB1 = -2.0 * iirB0;
        }
        iirB2 = iirB0;
    } else {
        iirB0 = 1.0;
        iirB1 = iirB2 = 0.0;
        iirA0 = 1.0;
        iirA1 = iirA2 = 0.0;
    }
    std::fill(iirHistories.begin(), iirHistories.end(), 0.0);
}

// ---- Denoiser -----------------------------------------------------------------

void MessageDispatcher::setupRawDataFilter() {
    configureRawDataFilter(rawDataFilterLength, rawDataFilterAlpha, rawDataFilterBypass);
}

void MessageDispatcher::configureRawDataFilter(uint32_t length, double alpha, bool bypass) {
    std::lock_guard<std::mutex> lock(rxMutex);
    rawDataFilterLength = std::clamp<uint32_t>(length, 1, std::max<uint32_t>(rawDataFilterMaxLength, 1));
    rawDataFilterAlpha = alpha;
    rawDataFilterBypass = bypass;
    rawDataFilterIdx = 0;
    rawDataFilterLengthInverse = 1.0 / rawDataFilterLength;
    std::fill(rawDataFilterMeans.begin(), rawDataFilterMeans.end(), 0.0);
    std::fill(rawDataFilterPreviousValues.begin(), rawDataFilterPreviousValues.end(), 0.0);
    // The templates of the window's phases, one table of every channel per phase.
    const size_t used = std::min(rawDataFilterTemplates.size(), rawDataFilterMeans.size() * rawDataFilterLength);
    std::fill_n(rawDataFilterTemplates.begin(), used, 0.0);
}

void MessageDispatcher::publishInfoRegister(uint8_t address) {
    // Registers pair up as 16-bit words, low byte first: a word is published
    // whole when its high byte arrives, so a read never joins the low byte of
    // one word to the high byte of another. A last register without a partner
    // stands alone.
    if (address % 2 == 1) {
        publishedInfoRegisters[address - 1] = infoRegisters[address - 1];
        publishedInfoRegisters[address] = infoRegisters[address];
    } else if (address + 1u >= infoRegistersNum) {
        publishedInfoRegisters[address] = infoRegisters[address];
    }
}

InfoRegisters_t MessageDispatcher::infoRegistersSnapshot() {
    std::lock_guard<std::mutex> lock(rxMutex);
    return publishedInfoRegisters;
}

void MessageDispatcher::initializeRawDataFilterBuffers() {
    std::lock_guard<std::mutex> lock(rxMutex);
    rawDataFilterTemplates.assign(static_cast<size_t>(totalChannelsNum) * rawDataFilterMaxLength, 0.0);
    rawDataFilterMeans.assign(totalChannelsNum, 0.0);
    rawDataFilterPreviousValues.assign(totalChannelsNum, 0.0);
}

// ---- Polling parameters -------------------------------------------------------

void MessageDispatcher::updateRxPollingParameters() {
    const double rate = inBaseUnit(effectiveSamplingRate);
    if (!(rate > 0.0) || !std::isfinite(rate)) {
        return;
    }
    std::lock_guard<std::mutex> lock(rxMutex);
    rxRowsPerSecond = rate;
    updateRxPacingLocked();
}

void MessageDispatcher::setReaderWait(uint32_t rows) {
    std::lock_guard<std::mutex> lock(rxMutex);
    if (rows != rxReaderWaitRows) {
        rxReaderWaitRows = rows;
        updateRxPacingLocked();
    }
}

void MessageDispatcher::updateRxPacingLocked() {
    const double rate = rxRowsPerSecond;
    if (!(rate > 0.0)) {
        return;
    }
    const uint32_t samples = std::max<uint32_t>(packetSamplesNum, 1);
    const uint32_t packetBytes = std::max<uint32_t>(rxPacketBytes, 1);
    // A hair below each quotient, so an exact quotient is not pushed up by rounding.
    constexpr double slack = 1e-9;
    const auto packetsPer10Ms = std::max<uint32_t>(static_cast<uint32_t>(std::ceil(rate / 100.0 / samples - slack)), 1);
    // The packets that bring the rows the nearest reader waits for, within
    // the longest wait taken. Only a slow stream, whose reads are cut to 10 ms
    // of packets rather than to minReadBytes, is read and framed less often
    // for it: where one read of minReadBytes takes less than the reader's
    // wait, the receive thread wakes as often whatever the runs, and longer
    // runs would only end a reader's wait later (a live view that waits for
    // the rows due by its next redraw would get them a run late).
    const uint32_t readPackets = (minReadBytes + packetBytes - 1) / packetBytes;
    const auto longestWait =
        std::max<uint32_t>(static_cast<uint32_t>(std::floor(rate * maxReaderWaitMs / 1000.0 / samples + slack)), 1);
    const uint32_t waitPackets = std::min({(rxReaderWaitRows + samples - 1) / samples, longestWait, readPackets});
    const uint32_t packetsPerRun = std::max(packetsPer10Ms, waitPackets);
    const uint32_t minPacketsPerRead = std::min(readPackets, packetsPerRun);
    rxPacketsPerRun = packetsPerRun;
    rxMinPacketsPerRead = minPacketsPerRead;
    rxMaxEmptyPolls = packetsPerRun / minPacketsPerRead + 2;
    rxPollSleepUs =
        static_cast<uint32_t>(std::ceil(static_cast<double>(samples) * minPacketsPerRead * 1.0e6 / rate - slack));
}

void MessageDispatcher::setRowsParsedListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> lock(rowsParsedListenerMutex);
    rowsParsedListener = std::move(listener);
}

} // namespace vx4CommLib
