/*
 * Passes rows from one writing batch to many cursors by moving stream positions under one mutex. A
 * batch copies the table pointers once, reserves slots, fills them without the lock and then
 * publishes, which advances the write position and wakes the cursors whose target is reached.
 * Table changes, new cursors and recorded losses take the same mutex, so each sees a settled set
 * of positions. Conditions to wake are collected under it and normally notified after its release.
 */
#include "acquisition/samplering.h"

#include "acquisition/datahook.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <utility>

template <typename T> bool SampleRing::Table_t<T>::allocate(uint32_t width) {
    // Default-initialised: the pages are touched when rows are first written.
    try {
        // Multiplied as size_t: in 32 bits the product would wrap from a width of 16384 on, since
        // 262144 x 16384 is 2^32.
        block.reset(new T[std::size_t(rowCount) * width]);
    } catch (const std::bad_alloc &) {
        block.reset();
        valuesPerRow = 0;
        return false;
    }
    valuesPerRow = width;
    return true;
}

SampleRing &SampleRing::instance() {
    static SampleRing ring;
    return ring;
}

SampleRing::SampleRing() {
    // Cursors come and go with consumers; the list never grows in a read.
    hooks.reserve(64);
}

SampleRing::~SampleRing() = default;

bool SampleRing::allocateTables(uint32_t voltageChannels, uint32_t currentChannels, uint32_t gpChannels) {
    const ChannelCounts_t newCounts{voltageChannels, currentChannels, gpChannels};
    // Summed in 64 bits so that the check below sees the true sum; ChannelCounts_t::total() adds
    // in 32 bits and would wrap.
    const uint64_t total = uint64_t(voltageChannels) + currentChannels + gpChannels;
    if (total == 0 || total > UINT32_MAX) {
        return false;
    }
    // Allocated outside the lock; the old tables are freed outside it too,
    // when these locals go out of scope after the swap.
    Table_t<int16_t> newRawA, newRawB;
    Table_t<double> newA, newB;
    if (!newRawA.allocate(newCounts.total()) || !newA.allocate(newCounts.total()) ||
        !newRawB.allocate(newCounts.total()) || !newB.allocate(newCounts.total())) {
        return false;
    }
    deviceRows.clear();
    std::lock_guard<std::mutex> lock(ringMutex);
    std::swap(rawRowsA, newRawA);
    std::swap(rowsA, newA);
    std::swap(rawRowsB, newRawB);
    std::swap(rowsB, newB);
    counts = newCounts;
    tablesFirstRow = writePosition;
    return true;
}

void SampleRing::releaseTables() {
    // Declared before the lock on purpose: locals are destroyed in reverse order, so the mutex is
    // released before the old blocks are freed.
    Table_t<int16_t> oldRawA, oldRawB;
    Table_t<double> oldA, oldB;
    deviceRows.clear();
    std::lock_guard<std::mutex> lock(ringMutex);
    std::swap(rawRowsA, oldRawA);
    std::swap(rowsA, oldA);
    std::swap(rawRowsB, oldRawB);
    std::swap(rowsB, oldB);
    counts = ChannelCounts_t{};
    tablesFirstRow = writePosition;
}

bool SampleRing::hasTables() const {
    std::lock_guard<std::mutex> lock(ringMutex);
    return counts.total() != 0;
}

SampleRing::ChannelCounts_t SampleRing::channelCounts() const {
    std::lock_guard<std::mutex> lock(ringMutex);
    return counts;
}

void SampleRing::setStopped(bool isStopped) {
    {
        std::lock_guard<std::mutex> lock(ringMutex);
        stopped = isStopped;
    }
    if (isStopped) {
        Wakes_t wakes;
        {
            std::lock_guard<std::mutex> lock(ringMutex);
            wakeWaitingLocked(Wake_t::All, wakes);
        }
        wakes.notify();
    }
}

bool SampleRing::isStopped() const {
    std::lock_guard<std::mutex> lock(ringMutex);
    return stopped;
}

uint64_t SampleRing::rowsWritten() const {
    std::lock_guard<std::mutex> lock(ringMutex);
    return writePosition;
}

uint32_t SampleRing::writeIndex() const {
    std::lock_guard<std::mutex> lock(ringMutex);
    // The mask works as a modulo because rowCount is a power of two: position 262150 gives index
    // 6.
    return static_cast<uint32_t>(writePosition & indexMask);
}

DataHook *SampleRing::createDataHook() {
    std::unique_lock<std::mutex> lock(ringMutex);
    // A read from the device is one slice at most; the bound only keeps a
    // producer that never ends its read from holding the caller for ever.
    takenCondition.wait_for(lock, std::chrono::seconds(1), [this] { return !taking; });
    // With 1000 rows published and 200 more taken but not yet stored, takenEnd is 1200 and the
    // cursor starts there, past rows that were read before it existed. The last argument is the
    // running number that the next recorded loss will get.
    const uint64_t start = std::max(writePosition, takenEnd);
    DataHook *hook = new DataHook(*this, counts, start, lossesDropped + losses.size());
    hooks.push_back(hook);
    return hook;
}

void SampleRing::wakeReaders() {
    // Under the lock: the caller's flag change comes before any reader's
    // next check, so no reader can miss it and wait a whole slice.
    Wakes_t wakes;
    {
        std::lock_guard<std::mutex> lock(ringMutex);
        wakeWaitingLocked(Wake_t::StopFlagged, wakes);
    }
    wakes.notify();
}

uint32_t SampleRing::readersWaitRows() const {
    std::lock_guard<std::mutex> lock(ringMutex);
    // The largest recent want counts within a cursor, the smallest across cursors: wants of 100
    // and 400 in one and 50 and 50 in another give 50. UINT32_MAX stands for no cursor having
    // read.
    uint32_t nearest = UINT32_MAX;
    for (const DataHook *hook : hooks) {
        const uint32_t wait = *std::max_element(hook->recentWants.begin(), hook->recentWants.end());
        if (wait > 0) {
            nearest = std::min(nearest, wait);
        }
    }
    return nearest == UINT32_MAX ? 0 : nearest;
}

void SampleRing::wakeWaitingLocked(Wake_t which, Wakes_t &wakes) {
    // Rebuilt from scratch: each cursor left waiting lowers it again below, so a target already
    // met cannot linger and trigger needless walks.
    nearestWake = UINT64_MAX;
    for (DataHook *hook : hooks) {
        if (!hook->waiting) {
            continue;
        }
        const bool wake =
            which == Wake_t::All || (which == Wake_t::StopFlagged ? hook->stopFlag != nullptr && hook->stopFlag->load()
                                                                  : hook->wakeAt <= writePosition);
        if (wake) {
            // Cleared under the lock, so a later pass does not notify this cursor again unless it
            // has begun another wait.
            hook->waiting = false;
            if (wakes.count < wakes.conditions.size()) {
                wakes.conditions[wakes.count++] = hook->wakeCondition;
            } else {
                hook->wakeCondition->notify_one();
            }
        } else {
            nearestWake = std::min(nearestWake, hook->wakeAt);
        }
    }
}

void SampleRing::Wakes_t::notify() {
    for (std::size_t i = 0; i < count; ++i) {
        conditions[i]->notify_one();
        conditions[i].reset();
    }
    count = 0;
}

std::unique_lock<std::mutex> SampleRing::hold() {
    return std::unique_lock<std::mutex>(ringMutex);
}

// Members are initialised in declaration order, so reserveRows can use the limited sliceRows;
// this-> is needed because the parameter has the same name. A request for 50000 gives 32768 for
// both, and 0 gives a reserve of 2048.
SampleRing::Batch::Batch(SampleRing &ring, uint32_t sliceRows)
    : ring(ring), sliceRows(std::min(sliceRows, maxSliceRows)),
      reserveRows(this->sliceRows > 0 ? this->sliceRows : defaultReserveRows) {
    std::lock_guard<std::mutex> lock(ring.ringMutex);
    start = ring.writePosition;
    reservedEnd = start;
    // Kept for the whole batch so that row() can build pointers without the lock; the tables must
    // therefore not be replaced or released while a batch is storing.
    rawBlockA = ring.rawRowsA.block.get();
    blockA = ring.rowsA.block.get();
    rawBlockB = ring.rawRowsB.block.get();
    blockB = ring.rowsB.block.get();
    widthA = ring.rowsA.valuesPerRow;
    widthB = ring.rowsB.valuesPerRow;
}

SampleRing::Batch::~Batch() {
    finish();
}

void SampleRing::Batch::beginTaking() {
    std::lock_guard<std::mutex> lock(ring.ringMutex);
    ring.taking = true;
    taking = true;
}

void SampleRing::Batch::endTaking(uint64_t rows) {
    {
        std::lock_guard<std::mutex> lock(ring.ringMutex);
        ring.taking = false;
        // position() counts committed rows even before they are published: start 1000, 300
        // committed and 200 just taken give 1500.
        ring.takenEnd = std::max(ring.writePosition, position() + rows);
        taking = false;
    }
    // Only a cursor being made waits for the end of a read; no reader's rows
    // came with it.
    ring.takenCondition.notify_all();
}

SampleRing::WriteRow_t SampleRing::Batch::row() {
    const uint64_t at = position();
    // With start 1000 and a reserve of 2048, the first call reserves up to 3048 and the lock is
    // next taken at that position. Until commitRow() is called, repeated calls return the same
    // slot.
    if (at >= reservedEnd) {
        std::lock_guard<std::mutex> lock(ring.ringMutex);
        reservedEnd = at + reserveRows;
        ring.reservedEnd = std::max(ring.reservedEnd, reservedEnd);
    }
    const uint32_t index = static_cast<uint32_t>(at & indexMask);
    return WriteRow_t{rawBlockA + std::size_t(index) * widthA, blockA + std::size_t(index) * widthA,
                      rawBlockB + std::size_t(index) * widthB, blockB + std::size_t(index) * widthB};
}

void SampleRing::Batch::commitRow() {
    ++committed;
    if (sliceRows > 0 && committed - published >= sliceRows) {
        publish(false);
    }
}

DataLoss_t SampleRing::Batch::recordLoss(DataLoss_t::Cause_t cause, int64_t rows) {
    return recordLoss(cause, rows, position());
}

DataLoss_t SampleRing::Batch::recordLoss(DataLoss_t::Cause_t cause, int64_t rows, uint64_t at, uint64_t spreadUntil) {
    DataLoss_t loss;
    loss.cause = cause;
    loss.rows = rows;
    std::lock_guard<std::mutex> lock(ring.ringMutex);
    const uint64_t earliest = ring.losses.empty() ? 0 : ring.losses.back().position;
    // Limited to between the last loss and the next row: with the last loss at 900 and the next
    // row at 1200, 850 becomes 900 and 1500 becomes 1200.
    loss.position = std::max(std::min(at, position()), earliest);
    loss.spreadUntil = std::max(spreadUntil, loss.position);
    if (ring.losses.size() == maxLosses) {
        ring.losses.pop_front();
        ++ring.lossesDropped;
    }
    ring.losses.push_back(loss);
    return loss;
}

void SampleRing::Batch::publish(bool done) {
    const bool rowsNew = committed > published;
    Wakes_t wakes;
    {
        std::lock_guard<std::mutex> lock(ring.ringMutex);
        ring.writePosition = position();
        published = committed;
        if (done) {
            reservedEnd = ring.writePosition;
            // Rows taken and not stored were never delivered by the device.
            ring.takenEnd = ring.writePosition;
        } else {
            ring.takenEnd = std::max(ring.takenEnd, ring.writePosition);
        }
        // The end of a batch may lower this, giving back unused slots; a slice in the middle only
        // raises it, as later slots are still being filled.
        ring.reservedEnd = done ? ring.writePosition : std::max(ring.reservedEnd, ring.writePosition);
        // Comparing with the lowest target first spares a walk over the cursors when no waiting
        // reader can be satisfied yet.
        if (rowsNew && ring.writePosition >= ring.nearestWake) {
            ring.wakeWaitingLocked(Wake_t::RowsThere, wakes);
        }
    }
    wakes.notify();
}

void SampleRing::Batch::finish() {
    if (finished) {
        return;
    }
    finished = true;
    // A read begun but never ended is closed here with no rows, so a caller waiting in
    // createDataHook() is let go.
    if (taking) {
        endTaking(0);
    }
    publish(true);
}
