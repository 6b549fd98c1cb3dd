#include "acquisition/samplering.h"

#include "acquisition/datahook.h"

#include <algorithm>
#include <new>
#include <utility>

template <typename T> bool SampleRing::Table_t<T>::allocate(uint32_t valuesPerRow) {
    try {
        block.reset(new T[std::size_t(rowCount) * valuesPerRow]);
        rows.reset(new T *[rowCount]);
    } catch (const std::bad_alloc &) {
        block.reset();
        rows.reset();
        return false;
    }
    for (uint32_t i = 0; i < rowCount; ++i) {
        rows[i] = block.get() + std::size_t(i) * valuesPerRow;
    }
    return true;
}

SampleRing &SampleRing::instance() {
    static SampleRing ring;
    return ring;
}

SampleRing::SampleRing() = default;
SampleRing::~SampleRing() = default;

bool SampleRing::allocateTables(uint32_t voltageChannels, uint32_t currentChannels, uint32_t gpChannels) {
    const ChannelCounts_t newCounts{voltageChannels, currentChannels, gpChannels};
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
    Table_t<int16_t> oldRawA, oldRawB;
    Table_t<double> oldA, oldB;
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
        ringCondition.notify_all();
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
    return static_cast<uint32_t>(writePosition & indexMask);
}

DataHook *SampleRing::createDataHook() {
    std::lock_guard<std::mutex> lock(ringMutex);
    return new DataHook(*this, counts, writePosition, lossesDropped + losses.size());
}

void SampleRing::wakeReaders() {
    // Taking the lock orders the caller's flag change before any reader's
    // next check, so no reader can miss it and wait a whole slice.
    { std::lock_guard<std::mutex> lock(ringMutex); }
    ringCondition.notify_all();
}

SampleRing::Batch::Batch(SampleRing &ring) : ring(ring), lock(ring.ringMutex) {}

SampleRing::Batch::~Batch() {
    finish();
}

SampleRing::WriteRow_t SampleRing::Batch::row() const {
    const uint32_t index = static_cast<uint32_t>(ring.writePosition & indexMask);
    return WriteRow_t{ring.rawRowsA.rows[index], ring.rowsA.rows[index], ring.rawRowsB.rows[index],
                      ring.rowsB.rows[index]};
}

void SampleRing::Batch::commitRow() {
    ++ring.writePosition;
    ++committed;
}

uint64_t SampleRing::Batch::position() const {
    return ring.writePosition;
}

DataLoss_t SampleRing::Batch::recordLoss(DataLoss_t::Cause_t cause, int64_t rows) {
    return recordLoss(cause, rows, ring.writePosition);
}

DataLoss_t SampleRing::Batch::recordLoss(DataLoss_t::Cause_t cause, int64_t rows, uint64_t at, uint64_t spreadUntil) {
    DataLoss_t loss;
    loss.cause = cause;
    loss.rows = rows;
    const uint64_t earliest = ring.losses.empty() ? 0 : ring.losses.back().position;
    loss.position = std::max(std::min(at, ring.writePosition), earliest);
    loss.spreadUntil = std::max(spreadUntil, loss.position);
    if (ring.losses.size() == maxLosses) {
        ring.losses.pop_front();
        ++ring.lossesDropped;
    }
    ring.losses.push_back(loss);
    return loss;
}

void SampleRing::Batch::finish() {
    if (!lock.owns_lock()) {
        return;
    }
    if (committed > 0) {
        ring.ringCondition.notify_all();
    }
    lock.unlock();
}
