#include "plots/sweepengine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

namespace {

// Rates and durations that are not a finite positive number plot nothing.
double finitePositive(double value) {
    return std::isfinite(value) && value > 0.0 ? value : 0.0;
}

// Rows of the pre-trigger ring: its nominal size, and always more than one
// whole sweep so that the pre-trigger rows never catch up with themselves.
std::size_t preTriggerRingRows(int totalChannels) {
    if (totalChannels <= 0) {
        return 0;
    }
    return std::max<std::size_t>(std::size_t(SweepEngine::preTriggerRingValues) / std::size_t(totalChannels),
                                 std::size_t(SweepEngine::maxSweepPoints) + 1);
}

// `count` values that are not a number: nothing to draw (at least one
// value, so an engine without channels has a block too).
double *unsetValues(std::size_t count) {
    count = std::max<std::size_t>(count, 1);
    void *block = std::malloc(count * sizeof(double));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    auto *values = static_cast<double *>(block);
    std::fill_n(values, count, std::numeric_limits<double>::quiet_NaN());
    return values;
}

} // namespace

void SweepEngine::Free_t::operator()(double *p) const {
    std::free(p);
}

SweepEngine::SweepEngine(int voltageChannels, int currentChannels, int gpChannels)
    : voltageCount(std::max(voltageChannels, 0)), currentCount(std::max(currentChannels, 0)),
      gpCount(std::max(gpChannels, 0)), totalCount(voltageCount + currentCount + gpCount),
      times(new double[maxSweepPoints]()), sweeps(unsetValues(std::size_t(totalCount) * maxSweepPoints)),
      sums(std::size_t(currentCount + gpCount), 0.0) {}

void SweepEngine::setTiming(double samplingRate, double duration) {
    const double previousRate = rate;
    const int previousDecimation = rowsPerPoint;
    const int previousLength = length;
    rate = finitePositive(samplingRate);
    // Not a number and negative durations plot nothing; an infinite one is
    // cut like any other that is too long.
    plottedDuration = duration > 0.0 ? duration : 0.0;
    if (rate > 0.0 && rate * plottedDuration > double(maxPlottedRows)) {
        plottedDuration = double(maxPlottedRows) / rate;
    }
    if (!std::isfinite(plottedDuration)) {
        plottedDuration = 0.0;
    }
    readRows = int(std::llround(std::min(rate * readInterval, double(maxRowsWanted))));
    const int64_t points = std::llround(std::min(rate * plottedDuration, double(maxPlottedRows)));
    rowsPerPoint = int((points - 1) / maxSweepPoints + 1);
    length = int(points / rowsPerPoint);
    const double step = length > 0 ? double(rowsPerPoint) / rate : 0.0;
    for (int i = 0; i < length; ++i) {
        times[std::size_t(i)] = i * step;
    }
    updatePreTriggerCount();
    changedCount = maxSweepPoints;
    if (rate != previousRate || rowsPerPoint != previousDecimation) {
        // Points of another time step would be drawn at the new times.
        unsetPoints(0, std::max(previousLength, length));
        restartTriggeredSweep();
    } else if (length != previousLength && trigger != NoTrigger) {
        // The trigger point moves within the sweep: the sweep shown lies
        // elsewhere on the new time axis.
        unsetPoints(0, std::max(previousLength, length));
        restartTriggeredSweep();
    } else if (length > previousLength) {
        // Free running, a longer sweep: the points beyond the old end hold
        // no row of it (a shorter one keeps its points, at the same times).
        unsetPoints(previousLength, length);
    }
}

void SweepEngine::unsetPoints(int first, int end) {
    for (int c = 0; c < totalCount; ++c) {
        double *points = sweeps.get() + std::size_t(c) * maxSweepPoints;
        std::fill(points + first, points + end, std::numeric_limits<double>::quiet_NaN());
    }
}

void SweepEngine::restartTriggeredSweep() {
    if (trigger == NoTrigger) {
        return;
    }
    // Searched for in rows of the new timing, its pre-trigger rows among
    // them only.
    state = Searching;
    position = 0;
    ringFilled = false;
    ringIndex = 0;
}

uint32_t SweepEngine::rowsWanted() const {
    uint32_t rows = uint32_t(readRows);
    if (rowsPerPoint > 1) {
        rows = std::max(rows, 2 * uint32_t(rowsPerPoint) - 1);
    }
    return std::min(rows, maxRowsWanted);
}

uint32_t SweepEngine::rowsWantedWithin(double seconds) const {
    const uint32_t pair = rowsPerPoint > 1 ? 2 * uint32_t(rowsPerPoint) - 1 : 0;
    // A read returns once more than the rows wanted are new.
    const double due = std::ceil(rate * seconds) - 1.0;
    const uint32_t wanted = rowsWanted();
    if (!(due > double(pair))) {
        return pair;
    }
    return due >= double(wanted) ? wanted : uint32_t(due);
}

void SweepEngine::rescaleChannel(int channel, double factor) {
    if (channel < 0 || channel >= totalCount || factor == 1.0) {
        return;
    }
    double *points = sweeps.get() + std::size_t(channel) * maxSweepPoints;
    for (int p = 0; p < length; ++p) {
        points[p] *= factor;
    }
    changedCount = maxSweepPoints;
    for (std::size_t v = std::size_t(channel); v < ringWritten; v += std::size_t(totalCount)) {
        ring[v] *= factor;
    }
    if (channel == channelIndex) {
        level *= factor;
    }
}

void SweepEngine::setTrigger(int type, double relX, double triggerLevel, int channel, bool running) {
    if ((type != RisingEdge && type != FallingEdge) || channel < 0 || channel >= totalCount) {
        clearTrigger();
        return;
    }
    if (!ring) {
        ringSize = preTriggerRingRows(totalCount) * std::size_t(totalCount);
        ring.reset(new double[ringSize]);
        ringWritten = 0;
    }
    trigger = type;
    relativeX = std::isfinite(relX) ? std::clamp(relX, 0.0, 1.0) : 0.0;
    level = triggerLevel;
    channelIndex = channel;
    updatePreTriggerCount();
    ringFilled = false;
    ringIndex = 0;
    state = running ? Draining : Searching;
}

void SweepEngine::clearTrigger() {
    trigger = NoTrigger;
    relativeX = 0.0;
    level = 0.0;
    channelIndex = -1;
    preTriggerValues = 0;
    ringFilled = false;
}

void SweepEngine::updatePreTriggerCount() {
    if (trigger != NoTrigger) {
        preTriggerValues = int(std::llround(length * relativeX)) * totalCount;
    }
}

void SweepEngine::beginRead() {
    std::fill(sums.begin(), sums.end(), 0.0);
    baselineRowCount = 0;
}

void SweepEngine::addRows(const double *values, std::size_t count) {
    if (totalCount == 0) {
        return;
    }
    const std::size_t n = count - count % std::size_t(totalCount);
    std::size_t i = 0;
    while (i < n) {
        if (searching()) {
            i = search(values, i, n);
        }
        if (state == Fired) {
            fire();
        }
        // A fire that filled the whole sweep searches again at once.
        if (!searching()) {
            i = stream(values, i, n);
        }
    }
}

std::size_t SweepEngine::search(const double *values, std::size_t i, std::size_t n) {
    const std::size_t width = std::size_t(totalCount);
    // The state is looked at between rows only: the row that crosses is
    // stored whole.
    while (searching() && i < n) {
        const double *row = values + i;
        const double v = row[channelIndex];
        if (!ringFilled) {
            ringFilled = ringIndex + std::size_t(channelIndex) >= std::size_t(preTriggerValues);
        } else if (state == Searching) {
            if (trigger == RisingEdge ? v < level : v > level) {
                state = Armed;
            }
        } else if (trigger == RisingEdge ? v >= level : v <= level) {
            state = Fired;
        }
        std::copy_n(row, width, ring.get() + ringIndex);
        ringIndex += width;
        ringWritten = std::max(ringWritten, ringIndex);
        if (ringIndex == ringSize) {
            ringIndex = 0;
        }
        i += width;
    }
    return i;
}

void SweepEngine::fire() {
    state = Draining;
    const std::size_t width = std::size_t(totalCount);
    const std::size_t end = ringIndex;
    std::size_t index = (end + ringSize - std::size_t(preTriggerValues)) % ringSize;
    while (index != end) {
        const bool full = writeRow(ring.get() + index);
        index += width;
        if (index == ringSize) {
            index = 0;
        }
        if (full) {
            state = Searching;
            break;
        }
    }
    ringIndex = 0;
    ringFilled = false;
}

std::size_t SweepEngine::stream(const double *values, std::size_t i, std::size_t n) {
    const std::size_t width = std::size_t(totalCount);
    while (i < n) {
        const bool full = writeRow(values + i);
        i += width;
        if (full && trigger != NoTrigger) {
            state = Searching;
            break;
        }
    }
    return i;
}

bool SweepEngine::writeRow(const double *row) {
    // position < maxSweepPoints always: it is 0 or below a sweep length
    // that was in use, and it wraps as soon as it reaches the current one.
    double *column = sweeps.get() + position;
    for (int c = 0; c < totalCount; ++c) {
        column[std::size_t(c) * maxSweepPoints] = row[c];
    }
    for (int c = voltageCount; c < totalCount; ++c) {
        sums[std::size_t(c - voltageCount)] += row[c];
    }
    ++baselineRowCount;
    if (changedCount == 0) {
        changedFirst = position;
    }
    if (changedCount < maxSweepPoints) {
        ++changedCount;
    }
    if (++position >= length) {
        position = 0;
        wrapped = true;
        return true;
    }
    return false;
}

void SweepEngine::baselineMeans(std::vector<double> &means) const {
    means.resize(sums.size());
    for (std::size_t k = 0; k < sums.size(); ++k) {
        means[k] = baselineRowCount > 0 ? sums[k] / baselineRowCount : 0.0;
    }
}

bool SweepEngine::takeSweepWrapped() {
    return std::exchange(wrapped, false);
}

void SweepEngine::takeChangedPoints(int &first, int &count) {
    first = changedFirst;
    count = changedCount;
    changedFirst = position;
    changedCount = 0;
}
