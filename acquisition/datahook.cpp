#include "acquisition/datahook.h"

#include <algorithm>
#include <chrono>
#include <type_traits>
#include <utility>

namespace {

// Groups of rows a read handles: one row per group for a plain copy, 2k rows
// per group (giving a maximum and a minimum row) when decimating by k.
struct Grouping_t {
    uint64_t rowsIn;
    uint64_t rowsOut;
};

template <typename Value>
void copyPlain(Value *out, const Value *table, uint64_t first, uint64_t groups, uint32_t width) {
    for (uint64_t r = first; r < first + groups; ++r) {
        out = std::copy_n(table + std::size_t(r & SampleRing::indexMask) * width, width, out);
    }
}

void copyMaxMin(double *out, const double *table, uint64_t first, uint64_t groups, uint64_t rowsIn, uint32_t width) {
    for (uint64_t g = 0; g < groups; ++g, out += 2 * std::size_t(width)) {
        double *maxima = out;
        double *minima = out + width;
        uint64_t r = first + g * rowsIn;
        const double *row = table + std::size_t(r & SampleRing::indexMask) * width;
        std::copy_n(row, width, maxima);
        std::copy_n(row, width, minima);
        for (uint64_t n = 1; n < rowsIn; ++n) {
            row = table + std::size_t((r + n) & SampleRing::indexMask) * width;
            for (uint32_t c = 0; c < width; ++c) {
                const double v = row[c];
                if (v > maxima[c]) {
                    maxima[c] = v;
                } else if (v < minima[c]) {
                    minima[c] = v;
                }
            }
        }
    }
}

} // namespace

DataHook::DataHook(SampleRing &ring, const SampleRing::ChannelCounts_t &counts, uint64_t readPosition,
                   uint64_t nextLoss)
    : voltageChannels(counts.voltage), currentChannels(counts.current), gpChannels(counts.gp),
      totalChannels(counts.total()), ring(ring), readPosition(readPosition), readStart(readPosition),
      nextLoss(nextLoss) {}

DataHook::~DataHook() {
    std::lock_guard<std::mutex> lock(ring.ringMutex);
    ring.hooks.erase(std::remove(ring.hooks.begin(), ring.hooks.end(), this), ring.hooks.end());
}

uint64_t DataHook::takeLostRows() {
    return std::exchange(lostRows, 0);
}

std::vector<DataLoss_t> DataHook::takeLosses(bool atReadEnd) {
    std::vector<DataLoss_t> taken;
    {
        std::lock_guard<std::mutex> lock(ring.ringMutex);
        // Losses dropped from the ring before this cursor took them are gone.
        nextLoss = std::max(nextLoss, ring.lossesDropped);
        // Losses are in stream order; one counts as read once the row after
        // it is.
        for (std::size_t i = std::size_t(nextLoss - ring.lossesDropped); i < ring.losses.size(); ++i) {
            if (ring.losses[i].position > readPosition || (ring.losses[i].position == readPosition && !atReadEnd)) {
                break;
            }
            taken.push_back(ring.losses[i]);
            ++nextLoss;
        }
    }
    taken.insert(taken.end(), ownLosses.begin(), ownLosses.end());
    ownLosses.clear();
    std::stable_sort(taken.begin(), taken.end(),
                     [](const DataLoss_t &a, const DataLoss_t &b) { return a.position < b.position; });
    return taken;
}

void DataHook::countSkipped(uint64_t rows, uint64_t position) {
    lostRows += rows;
    DataLoss_t loss;
    loss.cause = DataLoss_t::ReaderLapped;
    loss.rows = static_cast<int64_t>(rows);
    loss.position = position;
    ownLosses.push_back(loss);
}

DataHook::Span_t DataHook::waitForRows(uint32_t rowsWanted) {
    rowsWanted = std::min(rowsWanted, maxRowsWanted);
    auto stopRequested = [this] { return stopFlag != nullptr && stopFlag->load(std::memory_order_acquire); };
    std::unique_lock<std::mutex> lock(ring.ringMutex);
    recentWants[nextWant] = rowsWanted + 1;
    nextWant = (nextWant + 1) % wantsKept;
    // A cursor made while a batch's rows were on their way starts after
    // them: until they are published its position lies ahead of the ring's.
    while (ring.writePosition <= readPosition + rowsWanted && !ring.stopped && !stopRequested()) {
        // Woken by the batch that publishes the row after the wanted ones.
        wakeAt = readPosition + rowsWanted + 1;
        waiting = true;
        ring.nearestWake = std::min(ring.nearestWake, wakeAt);
        wakeCondition->wait_for(lock, waitSlice);
    }
    waiting = false;
    Span_t span;
    span.first = readPosition;
    span.end = std::max(ring.writePosition, readPosition);
    span.reservedEnd = ring.reservedEnd;
    span.tablesFirstRow = ring.tablesFirstRow;
    span.tablesMatch = ring.counts.total() != 0 && ring.counts.total() == totalChannels;
    span.stopped = ring.stopped;
    span.rawTableA = ring.rawRowsA.block.get();
    span.tableA = ring.rowsA.block.get();
    span.rawTableB = ring.rawRowsB.block.get();
    span.tableB = ring.rowsB.block.get();
    return span;
}

void DataHook::skipUnreachable(Span_t &span) {
    // Without tables of this hook's width nothing can be read: the new rows
    // are lost to this cursor.
    uint64_t reachable = span.tablesMatch ? span.tablesFirstRow : span.end;
    // The rows the producer is storing count as written: their slots are
    // being overwritten.
    const uint64_t front = std::max(span.end, span.reservedEnd);
    const uint64_t window = span.stopped ? SampleRing::rowCount : SampleRing::rowCount - laggingMargin;
    if (front > window) {
        // A batch that publishes only at its end may have reserved past a
        // whole ring: then no row published so far can be read.
        reachable = std::max(reachable, std::min(front - window, span.end));
    }
    if (span.first < reachable) {
        countSkipped(reachable - span.first, reachable);
        span.first = reachable;
    }
}

uint64_t DataHook::firstIntactRow() const {
    // Slots are reserved before they are touched: only the last rowCount
    // rows before the reservation's end are intact.
    std::lock_guard<std::mutex> lock(ring.ringMutex);
    const uint64_t front = std::max(ring.writePosition, ring.reservedEnd);
    return front > SampleRing::rowCount ? front - SampleRing::rowCount : 0;
}

template <typename Rows>
void DataHook::copyRows(Rows &rows, bool filtered, bool decimate, uint32_t decimation, uint32_t rowsWanted) {
    using Value = typename Rows::value_type;
    Span_t span = waitForRows(rowsWanted);
    skipUnreachable(span);
    const bool stopping = stopFlag != nullptr && stopFlag->load(std::memory_order_acquire);
    if (readLimit > 0 && !stopping && span.end - span.first > readLimit) {
        span.end = span.first + readLimit;
    }
    const Value *table = nullptr;
    if constexpr (std::is_same_v<Value, double>) {
        table = filtered ? span.tableA : span.tableB;
    } else {
        table = filtered ? span.rawTableA : span.rawTableB;
    }
    readPosition = span.first;
    readStart = span.first;
    const Grouping_t grouping = decimate && decimation > 1 ? Grouping_t{2 * uint64_t(decimation), 2} : Grouping_t{1, 1};
    const uint64_t groups = (span.end - span.first) / grouping.rowsIn;
    const std::size_t valuesPerGroup = std::size_t(grouping.rowsOut) * totalChannels;
    rows.resize(groups * valuesPerGroup);
    if (groups == 0) {
        return;
    }
    if constexpr (std::is_same_v<Value, double>) {
        if (grouping.rowsIn > 1) {
            copyMaxMin(rows.data(), table, span.first, groups, grouping.rowsIn, totalChannels);
        } else {
            copyPlain(rows.data(), table, span.first, groups, totalChannels);
        }
    } else {
        copyPlain(rows.data(), table, span.first, groups, totalChannels);
    }
    // Rows the producer reached while they were copied are dropped with their
    // whole group and counted as lost.
    const uint64_t intact = firstIntactRow();
    if (intact > span.first) {
        const uint64_t dropped = std::min(groups, (intact - span.first + grouping.rowsIn - 1) / grouping.rowsIn);
        rows.erase(rows.begin(), rows.begin() + std::ptrdiff_t(dropped * valuesPerGroup));
        countSkipped(dropped * grouping.rowsIn, span.first + dropped * grouping.rowsIn);
        readStart = span.first + dropped * grouping.rowsIn;
    }
    readPosition = span.first + groups * grouping.rowsIn;
}

bool DataHook::read(std::vector<double> &rows, bool filtered, uint32_t decimation, uint32_t rowsWanted) {
    copyRows(rows, filtered, true, decimation, rowsWanted);
    return true;
}

bool DataHook::readRaw(std::vector<int16_t> &rows, bool filtered, uint32_t /*decimation*/, uint32_t rowsWanted) {
    copyRows(rows, filtered, false, 1, rowsWanted);
    return true;
}

bool DataHook::read(ReadBuffer_t<double> &rows, bool filtered, uint32_t decimation, uint32_t rowsWanted) {
    copyRows(rows, filtered, true, decimation, rowsWanted);
    return true;
}

bool DataHook::readRaw(ReadBuffer_t<int16_t> &rows, bool filtered, uint32_t /*decimation*/, uint32_t rowsWanted) {
    copyRows(rows, filtered, false, 1, rowsWanted);
    return true;
}
