#ifndef VX4_ACQUISITION_SAMPLERING_H
#define VX4_ACQUISITION_SAMPLERING_H

#include "acquisition/dataloss.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

class DataHook;

// The process-wide store of the newest 262144 sample rows of the connected
// device. One writer (the producer thread) stores rows; every consumer reads
// them through its own DataHook.
//
// A row holds the voltage values, then the current values, then the
// general-purpose values (T = V + C + G). Four tables hold every row: the raw
// 16-bit codes and the converted doubles of data set A (filtered currents) and
// of data set B (unfiltered currents). Each table is one contiguous block of
// 262144 x T values plus a table of row addresses.
//
// The write position is a 64-bit count of every row written since the program
// started (it never goes back, not even when a new producer allocates new
// tables); the ring index of a row is that count modulo 262144. The count lets
// a reader tell "nothing new" from "a whole ring behind", so a reader that was
// lapped skips to the oldest rows it can still copy safely and counts the rows
// it lost instead of reading overwritten ones.
//
// ringMutex guards the write position, the stopped flag and the tables; every
// reader waits on ringCondition. The writer holds ringMutex for a whole batch
// (see Batch) and wakes all readers once per batch.
class SampleRing {
public:
    static constexpr uint32_t rowCount = 262144;
    static constexpr uint32_t indexMask = rowCount - 1;

    struct ChannelCounts_t {
        uint32_t voltage = 0;
        uint32_t current = 0;
        uint32_t gp = 0;
        uint32_t total() const { return voltage + current + gp; }
    };

    // The four rows at the write position, T values each.
    struct WriteRow_t {
        int16_t *rawA;
        double *convertedA;
        int16_t *rawB;
        double *convertedB;
    };

    // The ring of the program (the producer and the consumers use this one);
    // tests and benchmarks may build rings of their own.
    static SampleRing &instance();

    SampleRing();
    ~SampleRing();
    SampleRing(const SampleRing &) = delete;
    SampleRing &operator=(const SampleRing &) = delete;

    // Producer's constructor: allocates the four blocks and the four row
    // tables for rows of V + C + G values, replacing tables left from before.
    // Returns false, with no tables, when the memory cannot be had or the row
    // is empty. Hooks created earlier never read rows written before this.
    bool allocateTables(uint32_t voltageChannels, uint32_t currentChannels, uint32_t gpChannels);
    // Producer's destructor: frees the tables. No hook may be reading then.
    void releaseTables();
    bool hasTables() const;
    // Channel counts of the current tables (all 0 without tables).
    ChannelCounts_t channelCounts() const;

    // The producer's run loop sets false when it starts and true when it ends;
    // true wakes every reader. True before the first producer runs. While it
    // is true reads never wait.
    void setStopped(bool stopped);
    bool isStopped() const;

    // Rows written since the program started, and the ring index the next
    // row goes to.
    uint64_t rowsWritten() const;
    uint32_t writeIndex() const;

    // A new cursor that delivers the rows written after this call. The caller
    // owns it.
    DataHook *createDataHook();

    // Wakes every waiting reader so that it re-checks its stop flag
    // (DataHook::setStopFlag).
    void wakeReaders();

    // One batch of the producer: holds ringMutex from construction until
    // finish() or destruction. Store a row through row(), then commitRow()
    // advances the write position; finishing wakes every reader when rows
    // were committed. The producer calls the device library's queue status
    // and read inside a batch, so no reader sees a half-stored row.
    class Batch {
    public:
        explicit Batch(SampleRing &ring);
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

        // Requires tables (hasTables()).
        WriteRow_t row() const;
        void commitRow();
        uint64_t rowsCommitted() const { return committed; }
        // The stream position of the next row to be written.
        uint64_t position() const;
        // Records a loss just before the next row to be written, or just
        // before an earlier row `at` (kept no earlier than the last loss
        // recorded, so losses stay in stream order); every cursor that reads
        // past that row is told of it (DataHook::takeLosses). A shortfall
        // spread up to row `spreadUntil` keeps that row (DataLoss_t).
        DataLoss_t recordLoss(DataLoss_t::Cause_t cause, int64_t rows);
        DataLoss_t recordLoss(DataLoss_t::Cause_t cause, int64_t rows, uint64_t at, uint64_t spreadUntil = 0);
        // Wakes the readers when rows were committed, then releases the lock.
        void finish();

    private:
        SampleRing &ring;
        std::unique_lock<std::mutex> lock;
        uint64_t committed = 0;
    };

private:
    friend class DataHook;

    template <typename T> struct Table_t {
        std::unique_ptr<T[]> block;
        std::unique_ptr<T *[]> rows;
        bool allocate(uint32_t valuesPerRow);
    };

    mutable std::mutex ringMutex;
    std::condition_variable ringCondition;
    uint64_t writePosition = 0;
    bool stopped = true;
    // Write position when the current tables were allocated: older rows are
    // not in them.
    uint64_t tablesFirstRow = 0;
    ChannelCounts_t counts;
    // The newest losses, oldest first, in stream order (ringMutex); the
    // count of older ones dropped numbers them.
    static constexpr std::size_t maxLosses = 1024;
    std::deque<DataLoss_t> losses;
    uint64_t lossesDropped = 0;
    Table_t<int16_t> rawRowsA;
    Table_t<double> rowsA;
    Table_t<int16_t> rawRowsB;
    Table_t<double> rowsB;
};

#endif
