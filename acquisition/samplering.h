#ifndef VX4_ACQUISITION_SAMPLERING_H
#define VX4_ACQUISITION_SAMPLERING_H

#include "acquisition/dataloss.h"
#include "acquisition/devicerowmarks.h"
#include "acquisition/judgedrows.h"
#include "acquisition/recordstartresets.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class DataHook;

// The process-wide store of the newest 262144 sample rows of the connected
// device: the producer thread writes, every consumer reads through its own
// DataHook. A row holds the voltages, the currents, then the general-purpose
// values (T = V + C + G); four tables of 262144 x T values hold the raw
// 16-bit codes and the converted doubles of data sets A (filtered currents)
// and B (unfiltered). The write position counts every row written since the
// program started and never goes back, not even with new tables; a row's
// index is that count modulo 262144, so a lapped reader tells "a whole ring
// behind" from "nothing new".
//
// ringMutex guards the write position, the stopped flag, the losses, the
// tables and the list of cursors; the writer never holds it while it
// converts or stores rows (see Batch). Each reader waits on its own cursor's
// condition, woken only when the rows reach the position it waits for.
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

    // The program's ring; tests and benchmarks may build their own.
    static SampleRing &instance();

    SampleRing();
    ~SampleRing();
    SampleRing(const SampleRing &) = delete;
    SampleRing &operator=(const SampleRing &) = delete;

    // Producer's constructor: allocates the four blocks, replacing tables left from before; false, with no tables,
    // when the memory cannot be had or the row is empty. Hooks made earlier never read rows written before this.
    bool allocateTables(uint32_t voltageChannels, uint32_t currentChannels, uint32_t gpChannels);
    // Producer's destructor: frees the tables. No hook may be reading then.
    void releaseTables();
    bool hasTables() const;
    // Channel counts of the current tables (all 0 without tables).
    ChannelCounts_t channelCounts() const;

    // Producer's run loop: false as it starts, true (waking every reader) as
    // it ends. While true, also before any run, reads never wait.
    void setStopped(bool stopped);
    bool isStopped() const;

    uint64_t rowsWritten() const;
    uint32_t writeIndex() const;

    // A new cursor that delivers the rows the producer takes from the device
    // after this call (not those a batch took before, even when published
    // after); it waits for a read under way to end. The caller owns it.
    DataHook *createDataHook();

    // Wakes the waiting readers whose stop flag is set; the others wait on.
    void wakeReaders();

    // Where the device's stream stands (cleared when a producer comes or
    // goes), how far it is judged, and the resets recordings ask for.
    DeviceRowMarks &deviceRowMarks() { return deviceRows; }
    JudgedRows &judgedRows() { return judged; }
    RecordStartResets &recordStartResets() { return startResets; }
    // The fewest rows any cursor waits for (the most of each cursor's last
    // few reads: a live view asks for fewer just before a redraw); 0 while no
    // cursor has read.
    uint32_t readersWaitRows() const;

    // Holds the ring's lock: the producer neither begins nor publishes a
    // batch meanwhile (tests keep the reader behind so).
    std::unique_lock<std::mutex> hold();

    // One batch of the producer, storing rows without holding ringMutex:
    // row() hands out the next slot, first reserving the next slots under the
    // lock (a reader that copies an older row from a reserved slot learns,
    // after its copy, that it was overwritten). Committed rows are published
    // under the lock every sliceRows rows and at finish() (sliceRows 0: all at
    // the end); readers never see a half-stored row. One writer at a time.
    class Batch {
    public:
        // Slots reserved at once when the batch publishes only at its end.
        static constexpr uint32_t defaultReserveRows = 2048;
        // Slices are kept below this, so that the slots reserved stay well
        // clear of the rows a lagging reader may still copy.
        static constexpr uint32_t maxSliceRows = rowCount / 8;

        explicit Batch(SampleRing &ring, uint32_t sliceRows = 0);
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

        // Around the read of rows from the device: a cursor made between the
        // two waits for the read's end, and a cursor made after it does not
        // deliver the `rows` taken (they follow the rows committed so far).
        void beginTaking();
        void endTaking(uint64_t rows);

        // The slot of the next row. Requires tables (hasTables()).
        WriteRow_t row();
        void commitRow();
        uint64_t rowsCommitted() const { return committed; }
        // The stream position of the next row to be written.
        uint64_t position() const { return start + committed; }
        // Records a loss just before the next row, or before an earlier row
        // `at` (no earlier than the last loss, so losses stay in stream
        // order); every cursor that reads past it is told.
        DataLoss_t recordLoss(DataLoss_t::Cause_t cause, int64_t rows);
        DataLoss_t recordLoss(DataLoss_t::Cause_t cause, int64_t rows, uint64_t at, uint64_t spreadUntil = 0);
        // Publishes the rest and gives back the slots reserved and not used.
        void finish();

    private:
        // Publishes the committed rows; with `done`, also ends the
        // reservation at the write position.
        void publish(bool done);

        SampleRing &ring;
        const uint32_t sliceRows;
        const uint32_t reserveRows;
        // The write position when the batch began; only this batch moves it.
        uint64_t start = 0;
        uint64_t committed = 0;
        uint64_t published = 0;
        // Slots up to this stream position are reserved for this batch.
        uint64_t reservedEnd = 0;
        bool finished = false;
        bool taking = false;
        // The tables when the batch began, and their rows' widths.
        int16_t *rawBlockA = nullptr;
        double *blockA = nullptr;
        int16_t *rawBlockB = nullptr;
        double *blockB = nullptr;
        std::size_t widthA = 0;
        std::size_t widthB = 0;
    };

private:
    friend class DataHook;

    template <typename T> struct Table_t {
        std::unique_ptr<T[]> block;
        uint32_t valuesPerRow = 0;
        bool allocate(uint32_t width);
        T *row(uint32_t index) const { return block.get() + std::size_t(index) * valuesPerRow; }
    };

    // The conditions of the cursors to wake, notified once ringMutex is
    // released: a reader woken while the lock is held would wake only to wait
    // for it (the scheduler often runs it at once, on the waker's core). Each
    // condition is shared with its cursor, so it outlives a cursor deleted
    // meanwhile.
    struct Wakes_t {
        std::array<std::shared_ptr<std::condition_variable>, 16> conditions;
        std::size_t count = 0;
        // Notifies and lets go of the conditions; call without ringMutex.
        void notify();
    };
    enum class Wake_t { RowsThere, StopFlagged, All };
    // Marks the waiting cursors to wake as woken and collects their
    // conditions; past the room of `wakes` they are notified at once. Called
    // with ringMutex held.
    void wakeWaitingLocked(Wake_t which, Wakes_t &wakes);

    mutable std::mutex ringMutex;
    // Ends the wait of a cursor made while a batch takes rows from the device.
    std::condition_variable takenCondition;
    // Every cursor of this ring (each leaves it when deleted).
    std::vector<DataHook *> hooks;
    uint64_t writePosition = 0;
    // Rows before this stream position may be being stored (never less than
    // writePosition): the slots of rows older than reservedEnd - rowCount
    // are being overwritten.
    uint64_t reservedEnd = 0;
    // The end of the rows a batch has taken from the device (never less
    // than writePosition), and whether it is taking rows now.
    uint64_t takenEnd = 0;
    bool taking = false;
    // The lowest write position a waiting reader waits for (no reader waits:
    // the largest value). Each reader lowers it before it waits; the writer
    // sets it anew from the readers still waiting when it wakes some.
    uint64_t nearestWake = UINT64_MAX;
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
    DeviceRowMarks deviceRows;
    JudgedRows judged;
    RecordStartResets startResets;
    Table_t<int16_t> rawRowsA;
    Table_t<double> rowsA;
    Table_t<int16_t> rawRowsB;
    Table_t<double> rowsB;
};

#endif
