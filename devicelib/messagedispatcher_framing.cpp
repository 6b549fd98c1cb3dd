// Framing of MessageDispatcher's byte ring and the packet parsers: the
// range watch, the denoiser and the digital filter applied to every row,
// and the output rings they fill.
#include "devicelib/messagedispatcher.h"

#include "devicelib/vx4commlib.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vx4CommLib {

namespace {

constexpr uint32_t syncWordBytes = 4;
constexpr uint32_t infoPairBytes = 2;
// A run of packets is parsed once it holds 10 ms of data (or the rows the
// nearest reader waits for, where that is more) or this many bytes, whichever
// comes first, and no run holds more: the rows reach the readers in steps of
// at most 10 ms where a reader waits for no more (the live view shows them no
// later than that), the heaviest streams in steps of a few milliseconds (64
// KiB is 4.8 ms of a 34-value row at 200 kHz), and a long read is parsed in
// runs that each tell the readers of their rows. A slow stream whose nearest
// reader waits for 25 ms of rows is read and framed in runs of that much (up
// to a read of minReadBytes), so the receive thread, the data reader and the
// reader each wake once per run.
constexpr uint32_t maxParseRunBytes = 0x10000;

// Packets of one parse run: those of a run's time, at most maxParseRunBytes, at least one.
uint32_t parseRunPackets(uint32_t packetsPerRun, uint32_t packetBytes) {
    return std::max<uint32_t>(std::min(packetsPerRun, maxParseRunBytes / std::max<uint32_t>(packetBytes, 1)), 1);
}

constexpr int nearFullScaleCode = 30721;
constexpr int smallCode = 2048;

// Held to the int16 range (NaN at its low end); branch-free, as the values
// are noise.
inline double clampToInt16(double v) {
    v = v > -32768.0 ? v : -32768.0;
    return v < 32767.0 ? v : 32767.0;
}

// Held to the int16 range and rounded to the nearest code, halves away from
// zero. Adding the largest double below one half before truncating rounds
// exactly so for every value of this range.
inline int16_t clampRound(double v) {
    v = clampToInt16(v);
    return static_cast<int16_t>(static_cast<int>(v + std::copysign(0.49999999999999994, v)));
}

// Held to the int16 range and truncated toward zero.
inline int16_t clampTruncate(double v) {
    return static_cast<int16_t>(static_cast<int>(clampToInt16(v)));
}

// The filter and denoiser state of one frame's current channels, laid out
// for the loop over them: each table holds one value per channel of the row,
// so the loop walks every table in step. in1/in2 and out1/out2 are the
// section's previous two inputs and outputs, in0/out0 receive this frame's.
struct CurrentFrame_t {
    const double *in1, *in2, *out1, *out2;
    double *in0, *out0;
    double *templates; // the templates of this frame's denoiser phase
    double *means;
    double *previous;
    double b0, b1, b2, a1, a2;
    double alpha, inverse;
};

// Range-watch results of the current codes parsed so far.
struct RangeWatch_t {
    bool saturated = false;
    bool allSmall = true;
};

// The signed code of a current channel's big-endian word.
inline int currentCode(const uint8_t *sample, int currentZero) {
    return static_cast<int16_t>(static_cast<uint16_t>(((sample[0] << 8) | sample[1]) - currentZero));
}

// Channels [first, end) of one frame: the range watch, the denoiser (when
// `Denoise`), the digital filter, and both output values. Returns whether a
// code was near full scale. The tables never overlap, which the restrict
// qualifiers tell the compiler, so the values stay in registers. Where the
// processor has SSE2 (every x86-64), two channels go through each step
// together; each lane does the very operations of the one-channel step, in
// the same order, so the values are the same to the last bit.
template <bool Denoise>
inline bool parseCurrents(const uint8_t *__restrict sample, int first, int end, int currentZero,
                          const CurrentFrame_t &f, int16_t *__restrict filtered, int16_t *__restrict unfiltered,
                          RangeWatch_t &watch) {
    const double *__restrict in1 = f.in1;
    const double *__restrict in2 = f.in2;
    const double *__restrict out1 = f.out1;
    const double *__restrict out2 = f.out2;
    double *__restrict in0 = f.in0;
    double *__restrict out0 = f.out0;
    double *__restrict templates = f.templates;
    double *__restrict means = f.means;
    double *__restrict previous = f.previous;
    bool nearFullScale = false;
    bool saturated = false;
    bool allSmall = true;
    auto watchCode = [&](int code) {
        saturated |= code == 32766 || code == -32768;
        nearFullScale |= code >= nearFullScaleCode || code <= -nearFullScaleCode;
        allSmall &= code >= -smallCode && code <= smallCode;
    };
    int k = first;
#ifdef __SSE2__
    const __m128d b0 = _mm_set1_pd(f.b0), b1 = _mm_set1_pd(f.b1), b2 = _mm_set1_pd(f.b2);
    const __m128d a1 = _mm_set1_pd(f.a1), a2 = _mm_set1_pd(f.a2);
    const __m128d alpha = _mm_set1_pd(f.alpha), inverse = _mm_set1_pd(f.inverse);
    const __m128d low = _mm_set1_pd(-32768.0), high = _mm_set1_pd(32767.0);
    const __m128d half = _mm_set1_pd(0.49999999999999994);
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128i zero16 = _mm_set1_epi16(static_cast<int16_t>(currentZero));
    {
        // The range watch, eight codes at a time; the codes after the last
        // whole eight one by one.
        const __m128i saturatedHigh = _mm_set1_epi16(32766), saturatedLow = _mm_set1_epi16(-32768);
        const __m128i nearHigh = _mm_set1_epi16(nearFullScaleCode - 1);
        const __m128i nearLow = _mm_set1_epi16(-nearFullScaleCode + 1);
        const __m128i smallHigh = _mm_set1_epi16(smallCode), smallLow = _mm_set1_epi16(-smallCode);
        __m128i saturatedLanes = _mm_setzero_si128();
        __m128i nearLanes = _mm_setzero_si128();
        __m128i largeLanes = _mm_setzero_si128();
        const uint8_t *words = sample;
        int j = first;
        for (; j + 8 <= end; j += 8, words += 16) {
            __m128i codes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(words));
            // Big-endian words: swap the bytes of each 16-bit lane.
            codes = _mm_sub_epi16(_mm_or_si128(_mm_slli_epi16(codes, 8), _mm_srli_epi16(codes, 8)), zero16);
            saturatedLanes = _mm_or_si128(saturatedLanes, _mm_or_si128(_mm_cmpeq_epi16(codes, saturatedHigh),
                                                                       _mm_cmpeq_epi16(codes, saturatedLow)));
            nearLanes = _mm_or_si128(nearLanes,
                                     _mm_or_si128(_mm_cmpgt_epi16(codes, nearHigh), _mm_cmplt_epi16(codes, nearLow)));
            largeLanes = _mm_or_si128(
                largeLanes, _mm_or_si128(_mm_cmpgt_epi16(codes, smallHigh), _mm_cmplt_epi16(codes, smallLow)));
        }
        for (; j < end; j++, words += 2) {
            watchCode(currentCode(words, currentZero));
        }
        saturated |= _mm_movemask_epi8(saturatedLanes) != 0;
        nearFullScale |= _mm_movemask_epi8(nearLanes) != 0;
        allSmall &= _mm_movemask_epi8(largeLanes) == 0;
    }
    for (; k + 2 <= end; k += 2, sample += 4) {
        int32_t pair;
        std::memcpy(&pair, sample, sizeof pair);
        __m128i codes = _mm_cvtsi32_si128(pair);
        codes = _mm_sub_epi16(_mm_or_si128(_mm_slli_epi16(codes, 8), _mm_srli_epi16(codes, 8)), zero16);
        __m128d x = _mm_cvtepi32_pd(_mm_srai_epi32(_mm_unpacklo_epi16(codes, codes), 16));
        if (Denoise) {
            const __m128d q = _mm_loadu_pd(templates + k);
            const __m128d t = _mm_add_pd(q, _mm_mul_pd(alpha, _mm_sub_pd(x, q)));
            const __m128d m = _mm_add_pd(_mm_loadu_pd(means + k), _mm_mul_pd(_mm_sub_pd(t, q), inverse));
            _mm_storeu_pd(templates + k, t);
            _mm_storeu_pd(previous + k, q);
            _mm_storeu_pd(means + k, m);
            x = _mm_add_pd(_mm_sub_pd(x, t), m);
        }
        __m128d y = _mm_mul_pd(b0, x);
        y = _mm_add_pd(y, _mm_mul_pd(b1, _mm_loadu_pd(in1 + k)));
        y = _mm_add_pd(y, _mm_mul_pd(b2, _mm_loadu_pd(in2 + k)));
        y = _mm_sub_pd(y, _mm_mul_pd(a1, _mm_loadu_pd(out1 + k)));
        y = _mm_sub_pd(y, _mm_mul_pd(a2, _mm_loadu_pd(out2 + k)));
        _mm_storeu_pd(in0 + k, x);
        _mm_storeu_pd(out0 + k, y);
        // max(v, low) and min(v, high) keep the first operand unless it is
        // beyond the bound (or NaN), as clampToInt16 does.
        const __m128d yc = _mm_min_pd(_mm_max_pd(y, low), high);
        const __m128i rounded = _mm_cvttpd_epi32(_mm_add_pd(yc, _mm_or_pd(_mm_and_pd(yc, sign), half)));
        const __m128i truncated = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(x, low), high));
        // Both pairs are in the int16 range already, so the packing never saturates.
        const int32_t roundedPair = _mm_cvtsi128_si32(_mm_packs_epi32(rounded, rounded));
        const int32_t truncatedPair = _mm_cvtsi128_si32(_mm_packs_epi32(truncated, truncated));
        std::memcpy(filtered + k, &roundedPair, sizeof roundedPair);
        std::memcpy(unfiltered + k, &truncatedPair, sizeof truncatedPair);
    }
#endif
    for (; k < end; k++, sample += 2) {
        const int code = currentCode(sample, currentZero);
        watchCode(code);
        double x = code;
        if (Denoise) {
            const double q = templates[k];
            const double t = q + f.alpha * (x - q);
            const double m = means[k] + (t - q) * f.inverse;
            templates[k] = t;
            previous[k] = q;
            means[k] = m;
            x = x - t + m;
        }
        const double y = f.b0 * x + f.b1 * in1[k] + f.b2 * in2[k] - f.a1 * out1[k] - f.a2 * out2[k];
        in0[k] = x;
        out0[k] = y;
        filtered[k] = clampRound(y);
        unfiltered[k] = clampTruncate(x);
    }
    watch.saturated |= saturated;
    watch.allSmall &= allSmall;
    return nearFullScale;
}

} // namespace

// ---- Framing ------------------------------------------------------------------

void MessageDispatcher::feedReceivedBytes(const uint8_t *data, uint32_t bytesNum) {
    while (bytesNum > 0) {
        const uint32_t room = std::min(rxRawBufferSize - rxRawPendingBytes, rxRawBufferSize - rxRawWriteOffset);
        const uint32_t count = std::min(room, bytesNum);
        if (count == 0) {
            return;
        }
        std::memcpy(rxRawBuffer.get() + rxRawWriteOffset, data, count);
        commitReceivedBytes(count, rxPurgesRequested.load());
        data += count;
        bytesNum -= count;
    }
}

void MessageDispatcher::commitReceivedBytes(uint32_t bytesNum, uint64_t purgesBeforeRead) {
    noteReceivedBytes(bytesNum);
    frameNotedBytes(bytesNum, purgesBeforeRead);
}

void MessageDispatcher::noteReceivedBytes(uint32_t bytesNum) {
    rxRawWriteOffset = (rxRawWriteOffset + bytesNum) & rxRawBufferMask;
    rxRawPendingBytes += bytesNum;
    rxUnframedBytes.store(rxRawPendingBytes, std::memory_order_relaxed);
}

void MessageDispatcher::frameNotedBytes(uint32_t bytesNum, uint64_t purgesBeforeRead) {
    const uint32_t packetBytes = std::max<uint32_t>(rxPacketBytes, 1);
    uint32_t packetsPerRun;
    uint32_t readPackets;
    {
        std::lock_guard<std::mutex> lock(rxMutex);
        packetsPerRun = rxPacketsPerRun;
        readPackets = std::max<uint32_t>(rxMinPacketsPerRead, 1);
        if (takePurgeLocked()) {
            // These bytes came after the purge only if it was counted before
            // their read; else they may be from before it too.
            dropPendingBytes(purgesBeforeRead == rxPurgesRequested.load() ? bytesNum : 0);
        }
    }
    // Framed once a run is there, or as soon as another read would take the
    // packets waiting past a run's time: no packet waits much longer than 10
    // ms (or the nearest reader's wait) for its rows to be parsed (with reads
    // of 7.9 ms, every read is framed, not every second one).
    const uint32_t lateAfter = packetsPerRun > readPackets ? packetsPerRun - readPackets + 1 : 1;
    const uint32_t framePackets = std::min(parseRunPackets(packetsPerRun, packetBytes), lateAfter);
    if (rxRawPendingBytes / packetBytes >= framePackets) {
        frameReceivedBytes(false);
    }
}

bool MessageDispatcher::takePurgeLocked() {
    const uint64_t requested = rxPurgesRequested.load();
    if (rxPurgesTaken == requested) {
        return false;
    }
    rxPurgesTaken = requested;
    rxPurgedUnframedBytes = 0;
    return true;
}

void MessageDispatcher::dropPendingBytes(uint32_t keptBytes) {
    keptBytes = std::min(keptBytes, rxRawPendingBytes);
    rxRawReadOffset = (rxRawWriteOffset - keptBytes) & rxRawBufferMask;
    rxRawPendingBytes = keptBytes;
    rxUnframedBytes.store(rxRawPendingBytes, std::memory_order_relaxed);
    rxSynchronized = false;
}

void MessageDispatcher::frameReceivedBytes(bool flush) {
    const uint32_t packetBytes = rxPacketBytes;
    if (packetBytes < syncWordBytes || !rxRawBuffer) {
        return;
    }
    uint32_t runPackets;
    {
        std::lock_guard<std::mutex> lock(rxMutex);
        if (takePurgeLocked()) {
            dropPendingBytes();
            return;
        }
        runPackets = parseRunPackets(rxPacketsPerRun, packetBytes);
    }
    const uint8_t *ring = rxRawBuffer.get();
    auto wordAt = [&](uint32_t relative) {
        const uint32_t at = rxRawReadOffset + relative;
        return (static_cast<uint32_t>(ring[at & rxRawBufferMask]) << 24) |
               (static_cast<uint32_t>(ring[(at + 1) & rxRawBufferMask]) << 16) |
               (static_cast<uint32_t>(ring[(at + 2) & rxRawBufferMask]) << 8) |
               static_cast<uint32_t>(ring[(at + 3) & rxRawBufferMask]);
    };
    auto consume = [&](uint32_t bytes) {
        rxRawReadOffset = (rxRawReadOffset + bytes) & rxRawBufferMask;
        rxRawPendingBytes -= bytes;
        rxUnframedBytes.store(rxRawPendingBytes, std::memory_order_relaxed);
    };
    // Parses the first `packets` whole packets; the read offset ends on the
    // packet after them. False when a purge came first: every pending byte is
    // then dropped.
    auto parse = [&](uint32_t packets, bool lost) {
        if (packets == 0 && !lost) {
            return true;
        }
        const uint32_t start = rxRawReadOffset;
        {
            std::lock_guard<std::mutex> lock(rxMutex);
            if (takePurgeLocked()) {
                dropPendingBytes();
                return false;
            }
            // Told before the rows reach the output rings (under the same
            // lock), so no reader counts them in both.
            rxUnframedBytes.store(rxRawPendingBytes - packets * packetBytes, std::memory_order_relaxed);
            if (packets > 0) {
                const uint32_t framesBefore = outputAvailablePacketsNum;
                parseDataPackets(packets);
                framesParsedSinceStatus += outputAvailablePacketsNum - framesBefore;
                if (outputAvailablePacketsNum > outputRingFrames) {
                    // The reader fell a whole ring behind: it continues with the oldest rows still there.
                    outputReadIdx = outputWriteIdx;
                    outputAvailablePacketsNum = outputRingFrames;
                    bufferOverflowFlag = true;
                }
            }
            if (lost) {
                lostDataFlag = true;
            }
        }
        rxRawReadOffset = (start + packets * packetBytes) & rxRawBufferMask;
        rxRawPendingBytes -= packets * packetBytes;
        if (packets > 0) {
            std::lock_guard<std::mutex> lock(rowsParsedListenerMutex);
            if (rowsParsedListener) {
                rowsParsedListener();
            }
        }
        return true;
    };

    uint32_t complete = 0;
    for (;;) {
        if (!rxSynchronized) {
            uint32_t skip = 0;
            while (skip + syncWordBytes <= rxRawPendingBytes && wordAt(skip) != rxSyncWord) {
                skip++;
            }
            if (skip + syncWordBytes > rxRawPendingBytes) {
                // Out of data: keep the last bytes, a sync word may start in them.
                consume(skip);
                return;
            }
            consume(skip);
            rxSynchronized = true;
            complete = 0;
        }
        const uint32_t next = (complete + 1) * packetBytes;
        if (next + syncWordBytes > rxRawPendingBytes) {
            // The packet after the current one has not arrived: the current one waits,
            // unless the stream has stopped and it is whole.
            if (flush && next <= rxRawPendingBytes) {
                complete++;
            }
            parse(complete, false);
            return;
        }
        if (wordAt(next) == rxSyncWord) {
            complete++;
            if (complete >= runPackets) {
                // A whole run: its rows go to the readers before the next run is framed.
                if (!parse(complete, false)) {
                    return;
                }
                complete = 0;
            }
            continue;
        }
        const uint32_t afterNext = next + packetBytes;
        if (afterNext + syncWordBytes > rxRawPendingBytes && !flush) {
            // Cannot tell a damaged sync word from a lost one yet.
            parse(complete, false);
            return;
        }
        if (afterNext + syncWordBytes <= rxRawPendingBytes && wordAt(afterNext) == rxSyncWord) {
            // Only the next packet's sync word is damaged: the current packet is whole,
            // the damaged one is dropped and the stream goes on in step.
            if (!parse(complete + 1, true)) {
                return;
            }
            consume(packetBytes);
            complete = 0;
            continue;
        }
        // Synchronisation lost: the current packet is dropped and the search
        // restarts just after its sync word's first byte.
        if (!parse(complete, true)) {
            return;
        }
        consume(1);
        rxSynchronized = false;
        complete = 0;
    }
}

// ---- Parsers ------------------------------------------------------------------

void MessageDispatcher::parseDataPackets(uint32_t packetsNum) {
    // The frame the definition names: new, or legacy with its voltage zero.
    parsePackets(packetsNum, legacyFrame, legacyFrame ? legacyVoltageZeroCode : 0);
}

void MessageDispatcher::parsePackets(uint32_t packetsNum, bool legacyFrame, uint16_t legacyVoltageZeroCode) {
    const uint32_t packetBytes = rxPacketBytes;
    const uint32_t headerBytes = legacyFrame ? syncWordBytes : syncWordBytes + infoPairBytes;
    const uint32_t samplesNum = packetSamplesNum;
    const int totalNum = totalChannelsNum;
    const int voltageNum = std::min<int>(voltageChannelsNum, totalNum);
    // The legacy boards have no general-purpose channel: everything after the voltage is a current.
    const int currentEnd = legacyFrame ? totalNum : std::min<int>(voltageNum + currentChannelsNum, totalNum);
    if (packetBytes < headerBytes + 2u * samplesNum * static_cast<uint32_t>(totalNum) || !outputFilteredRows ||
        iirHistories.size() < 6u * static_cast<size_t>(totalNum)) {
        rxRawReadOffset = (rxRawReadOffset + packetsNum * packetBytes) & rxRawBufferMask;
        return;
    }
    const int divider = std::max<int>(voltageRangeDivider, 1);
    const int voltageOffset = voltageReferenceOffset.load(std::memory_order_relaxed);
    const int currentZero = legacyFrame ? 0x8000 : 0;
    const int voltageZero = legacyFrame ? legacyVoltageZeroCode : 0;

    const bool denoise = frontEndResetDenoiserEnabled.load(std::memory_order_relaxed) && !rawDataFilterBypass &&
                         rawDataFilterTemplates.size() >= static_cast<size_t>(totalNum) * rawDataFilterMaxLength &&
                         rawDataFilterMeans.size() >= static_cast<size_t>(totalNum) &&
                         rawDataFilterPreviousValues.size() >= static_cast<size_t>(totalNum) &&
                         rawDataFilterLength <= rawDataFilterMaxLength;
    const uint32_t denoiseLength = std::max<uint32_t>(rawDataFilterLength, 1);
    // The histories hold three input tables, then three output tables, of
    // one value per channel; the templates one table per denoiser phase.
    double *histories = iirHistories.data();
    const size_t stride = static_cast<size_t>(totalNum);
    CurrentFrame_t state{};
    state.means = rawDataFilterMeans.data();
    state.previous = rawDataFilterPreviousValues.data();
    state.b0 = iirB0;
    state.b1 = iirB1;
    state.b2 = iirB2;
    state.a1 = iirA1;
    state.a2 = iirA2;
    state.alpha = rawDataFilterAlpha;
    state.inverse = rawDataFilterLengthInverse;
    int16_t *filteredRows = outputFilteredRows.get();
    int16_t *unfilteredRows = outputUnfilteredRows.get();

    bool increaseWanted = true;
    RangeWatch_t watch;

    for (uint32_t packet = 0; packet < packetsNum; packet++) {
        const uint8_t *bytes = rxRawBuffer.get() + rxRawReadOffset;
        if (rxRawReadOffset + packetBytes > rxRawBufferSize) {
            // The packet wraps around the end of the ring: gather it first.
            rxPacketScratch.resize(packetBytes);
            const uint32_t first = rxRawBufferSize - rxRawReadOffset;
            std::memcpy(rxPacketScratch.data(), bytes, first);
            std::memcpy(rxPacketScratch.data() + first, rxRawBuffer.get(), packetBytes - first);
            bytes = rxPacketScratch.data();
        }
        if (!legacyFrame) {
            const uint8_t address = bytes[syncWordBytes];
            if (address < infoRegistersNum) {
                infoRegisters[address] = bytes[syncWordBytes + 1];
                publishInfoRegister(address);
            }
        }
        const uint8_t *sample = bytes + headerBytes;
        for (uint32_t frame = 0; frame < samplesNum; frame++) {
            int16_t *filtered = filteredRows + static_cast<size_t>(outputWriteIdx) * totalNum;
            int16_t *unfiltered = unfilteredRows + static_cast<size_t>(outputWriteIdx) * totalNum;
            const uint32_t h0 = iirHistoryIdx;
            const uint32_t h1 = h0 == 2 ? 0 : h0 + 1;
            const uint32_t h2 = h1 == 2 ? 0 : h1 + 1;
            const uint32_t phase = rawDataFilterIdx;
            int k = 0;
            for (; k < voltageNum; k++, sample += 2) {
                const int word = (sample[0] << 8) | sample[1];
                const int code = static_cast<int16_t>(static_cast<uint16_t>(word - voltageZero));
                const auto value = static_cast<int16_t>((divider == 1 ? code : code / divider) + voltageOffset);
                filtered[k] = value;
                unfiltered[k] = value;
            }
            state.in0 = histories + h0 * stride;
            state.in1 = histories + h1 * stride;
            state.in2 = histories + h2 * stride;
            state.out0 = histories + (3 + h0) * stride;
            state.out1 = histories + (3 + h1) * stride;
            state.out2 = histories + (3 + h2) * stride;
            bool nearFullScale;
            if (denoise) {
                state.templates = rawDataFilterTemplates.data() + phase * stride;
                nearFullScale =
                    parseCurrents<true>(sample, k, currentEnd, currentZero, state, filtered, unfiltered, watch);
            } else {
                nearFullScale =
                    parseCurrents<false>(sample, k, currentEnd, currentZero, state, filtered, unfiltered, watch);
            }
            sample += 2 * (currentEnd - k);
            k = currentEnd;
            for (; k < totalNum; k++, sample += 2) {
                const auto value = static_cast<int16_t>(static_cast<uint16_t>((sample[0] << 8) | sample[1]));
                filtered[k] = value;
                unfiltered[k] = value;
            }
            increaseWanted &= nearFullScale;
            rawDataFilterIdx = phase + 1 >= denoiseLength ? 0 : phase + 1;
            iirHistoryIdx = h0 == 0 ? 2 : h0 - 1;
            outputAvailablePacketsNum++;
            outputWriteIdx = (outputWriteIdx + 1) & outputRingMask;
        }
        rxRawReadOffset = (rxRawReadOffset + packetBytes) & rxRawBufferMask;
    }

    if (packetsNum > 0) {
        saturationFlag |= watch.saturated;
        currentRangeIncreaseFlag |= increaseWanted;
        currentRangeDecreaseFlag |= watch.allSmall;
    }
}

} // namespace vx4CommLib
