#ifndef VX4_ACQUISITION_DATAHOOK_H
#define VX4_ACQUISITION_DATAHOOK_H

#include "acquisition/samplering.h"

#include "acquisition/dataloss.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// The allocator of a read buffer: growing the vector leaves the new values
// uninitialised instead of zeroing them, as a read overwrites every one.
template <typename T> class ReadBufferAllocator : public std::allocator<T> {
public:
    template <typename U> struct rebind { using other = ReadBufferAllocator<U>; };
    ReadBufferAllocator() = default;
    template <typename U> ReadBufferAllocator(const ReadBufferAllocator<U> &) noexcept {}
    template <typename U> void construct(U *at) noexcept(std::is_nothrow_default_constructible<U>::value) {
        ::new (static_cast<void *>(at)) U;
    }
    template <typename U, typename... Args> void construct(U *at, Args &&...args) {
        ::new (static_cast<void *>(at)) U(std::forward<Args>(args)...);
    }
};

// For reads that vary in size (a recording writer reads whatever is new).
template <typename T> using ReadBuffer_t = std::vector<T, ReadBufferAllocator<T>>;

// A consumer's read cursor into the sample ring, made by
// SampleRing::createDataHook at the write position of that moment, used by one
// thread only and deleted by its consumer. Both reads wait on the cursor's
// own condition until more than rowsWanted rows are new, the ring is stopped
// or the stop flag is set; then, without the lock, they deliver every new
// row. Every row written after the hook's creation is delivered once, in
// order, or counted as lost (takeLostRows), never delivered overwritten.
class DataHook {
public:
    virtual ~DataHook();
    DataHook(const DataHook &) = delete;
    DataHook &operator=(const DataHook &) = delete;

    // Channel counts of the ring's rows at creation; totalChannels values per
    // row are delivered.
    const uint32_t voltageChannels;
    const uint32_t currentChannels;
    const uint32_t gpChannels;
    const uint32_t totalChannels;

    uint32_t readIndex() const { return static_cast<uint32_t>(readPosition & SampleRing::indexMask); }

    // Converted rows, from data set A when filtered, else from set B; `rows`
    // holds exactly the values delivered (possibly none). Decimating by k of
    // 2 or more, every 2k rows give a row of each channel's maximum, then one
    // of its minimum; a part group stays for the next read. Always true.
    bool read(std::vector<double> &rows, bool filtered, uint32_t decimation, uint32_t rowsWanted);
    // Raw codes, the sets as read; the decimation factor is ignored.
    bool readRaw(std::vector<int16_t> &rows, bool filtered, uint32_t decimation, uint32_t rowsWanted);
    // The same into read buffers.
    bool read(ReadBuffer_t<double> &rows, bool filtered, uint32_t decimation, uint32_t rowsWanted);
    bool readRaw(ReadBuffer_t<int16_t> &rows, bool filtered, uint32_t decimation, uint32_t rowsWanted);

    // Rows skipped since the previous call, overwritten before they were read.
    uint64_t takeLostRows();
    // The losses read past since the previous call, each once, in stream
    // order: the ring's and this cursor's own skipped rows (ReaderLapped).
    // With `atReadEnd`, also those just before the next row to read (for a
    // reader that reads no further: those rows went missing there).
    std::vector<DataLoss_t> takeLosses(bool atReadEnd = false);
    // The stream position of the first row the last read delivered.
    uint64_t lastReadStart() const { return readStart; }
    // The stream position of the next row to read; those before were
    // delivered or skipped.
    uint64_t readEnd() const { return readPosition; }

    // While *flag is true, reads do not wait. Set while no read runs; the
    // flag must outlive the hook.
    void setStopFlag(const std::atomic<bool> *flag) { stopFlag = flag; }
    // While the stop flag is clear, a read delivers at most `rows` rows (0:
    // all), so a consumer that walks its rows once keeps them in the cache.
    void setReadLimit(uint32_t rows) { readLimit = rows; }
    // How long a wait lasts before the read looks again by itself (100 ms):
    // the way out should a wake-up be missed. Set while no read runs.
    void setWaitSlice(std::chrono::milliseconds slice) { waitSlice = slice; }

    // Reads never ask for more than half a ring, so a caller can always be
    // served before the producer laps it.
    static constexpr uint32_t maxRowsWanted = SampleRing::rowCount / 2 - 1;
    // While the producer runs, a reader never starts copying closer than this
    // to the rows the producer overwrites next.
    static constexpr uint32_t laggingMargin = SampleRing::rowCount / 4;

private:
    friend class SampleRing;
    DataHook(SampleRing &ring, const SampleRing::ChannelCounts_t &counts, uint64_t readPosition, uint64_t nextLoss);

    // The rows a read may take, fixed under the ring lock.
    struct Span_t {
        uint64_t first = 0;
        uint64_t end = 0;
        uint64_t reservedEnd = 0;
        uint64_t tablesFirstRow = 0;
        bool tablesMatch = false;
        bool stopped = false;
        // The tables' blocks: row r of the ring at block + r x T.
        const int16_t *rawTableA = nullptr;
        const double *tableA = nullptr;
        const int16_t *rawTableB = nullptr;
        const double *tableB = nullptr;
    };

    Span_t waitForRows(uint32_t rowsWanted);
    // Counts rows skipped just before `position` as lost.
    void countSkipped(uint64_t rows, uint64_t position);
    // Drops lagging rows from the span and counts them as lost.
    void skipUnreachable(Span_t &span);
    // Rows at and after the returned position were not overwritten while they
    // were copied.
    uint64_t firstIntactRow() const;
    template <typename Rows>
    void copyRows(Rows &rows, bool filtered, bool decimate, uint32_t decimation, uint32_t rowsWanted);

    SampleRing &ring;
    // Guarded by the ring's lock: the stream position whose publication ends
    // this cursor's wait, whether it waits now, and the rows its last reads
    // waited for (0: not read yet).
    const std::shared_ptr<std::condition_variable> wakeCondition = std::make_shared<std::condition_variable>();
    uint64_t wakeAt = 0;
    bool waiting = false;
    static constexpr std::size_t wantsKept = 8;
    std::array<uint32_t, wantsKept> recentWants{};
    std::size_t nextWant = 0;
    uint64_t readPosition;
    uint64_t lostRows = 0;
    uint64_t readStart;
    // The number of the next ring loss to take.
    uint64_t nextLoss;
    std::vector<DataLoss_t> ownLosses;
    const std::atomic<bool> *stopFlag = nullptr;
    uint32_t readLimit = 0;
    std::chrono::milliseconds waitSlice{100};
};

#endif
