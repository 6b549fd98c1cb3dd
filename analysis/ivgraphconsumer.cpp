/*
 * Reduces a stream of voltage and current frames to one point per voltage bin and channel.
 * resetChannel() derives the bins from the voltage range and empties the channel's sums. analyze()
 * bins each frame of a chunk once, adds the frames to the sums of the enabled channels, and
 * recomputes the points of the bins that were hit. The run length in the present bin is kept
 * between chunks, so a transient may span several of them. stateMutex guards all this against the
 * setters and getters.
 */
#include "analysis/ivgraphconsumer.h"

#include "analysis/bins.h"

#include <QtGlobal>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

// The three vectors run in parallel, one entry per current channel. The per-bin vectors inside
// them stay empty until resetChannel() knows the number of bins.
IvGraphConsumer::IvGraphConsumer(QObject *owner, SampleRing &ring)
    : AnalysisConsumer(owner, ring), channels(currentChannels), touchedBins(currentChannels),
      binTouched(currentChannels) {}

IvGraphConsumer::~IvGraphConsumer() {
    // Called here because the vectors that analyze() uses are still alive; they are gone once the
    // base class destructor runs.
    onStopConsuming();
}

IvGraphConsumer::ChannelData_t IvGraphConsumer::getChannelData(int currentChannelIdx) {
    if (currentChannelIdx < 0 || currentChannelIdx >= currentChannelsNum) {
        return ChannelData_t();
    }
    std::lock_guard<std::mutex> lock(stateMutex);
    // The copy is made under the lock, so points, units and scales belong to the same state.
    return channels[size_t(currentChannelIdx)];
}

int IvGraphConsumer::bins() {
    std::lock_guard<std::mutex> lock(stateMutex);
    return binCount;
}

void IvGraphConsumer::onTransientIgnoreChanged(int currentChannelIdx, double transientIgnoredMs) {
    if (currentChannelIdx < 0 || currentChannelIdx >= currentChannelsNum) {
        return;
    }
    std::lock_guard<std::mutex> lock(stateMutex);
    // Given in ms and kept in seconds: 2.5 becomes 0.0025. Only sums are stored, so frames already
    // counted cannot be taken out again and the channel has to start over.
    channels[size_t(currentChannelIdx)].transientIgnored = transientIgnoredMs * 0.001;
    resetChannel(currentChannelIdx);
}

void IvGraphConsumer::onModeChanged(int currentChannelIdx, int modeIdx) {
    if (currentChannelIdx < 0 || currentChannelIdx >= currentChannelsNum) {
        return;
    }
    std::lock_guard<std::mutex> lock(stateMutex);
    // An index outside the enum is moved to its nearest end, so 7 becomes Minimum. The reset is
    // needed because binCurrent holds a sum in one mode and an extreme in the others.
    channels[size_t(currentChannelIdx)].mode = std::clamp(modeIdx, int(Average), int(Minimum));
    resetChannel(currentChannelIdx);
}

void IvGraphConsumer::initializeAnalysis() {
    frames.clear();
    configureChannel(currentChannelsNum);
}

void IvGraphConsumer::configureChannel(int channel) {
    configurePerChannel(channel);
}

void IvGraphConsumer::updateGeometry() {
    const vx4cl::RangedMeasurement_t &range = voltageRange;
    // Both ends of the range get a bin: −200 to 200 in steps of 0.5 gives 800 + 1 = 801.
    const double count = std::round((range.max - range.min) / range.step + 1.0);
    // The comparisons are written negated because a NaN fails each of them and so ends up here
    // too. The count is checked as a double, before the cast to int could overflow.
    if (!(range.step > 0.0) || !std::isfinite(range.step) || !(count >= 1.0) || count > double(maxBins)) {
        if (!reportedBadRange) {
            qWarning("I/V graph: the voltage range [%g, %g] with step %g gives no bins", range.min, range.max,
                     range.step);
            reportedBadRange = true;
        }
        // With 0 bins analyze() skips the binning but still empties the buffer and emits result().
        binCount = 0;
        binStart = 0.0;
        binWidth = 0.0;
        inverseBinWidth = 0.0;
        return;
    }
    reportedBadRange = false;
    binCount = int(count);
    binStart = range.min;
    binWidth = range.step;
    inverseBinWidth = 1.0 / range.step;
}

void IvGraphConsumer::resetChannel(int channel) {
    // Comes first, since the per-bin vectors below are sized by the count it sets.
    updateGeometry();
    ChannelData_t &ch = channels[size_t(channel)];
    const size_t n = size_t(binCount);
    ch.binSamples.assign(n, 0);
    ch.binVoltageSum.assign(n, 0.0);
    // The start value must lose against the first current: the lowest double for a maximum, the
    // highest for a minimum. An average starts its sum at 0.
    const double start = ch.mode == Maximum   ? std::numeric_limits<double>::lowest()
                         : ch.mode == Minimum ? std::numeric_limits<double>::max()
                                              : 0.0;
    ch.binCurrent.assign(n, start);
    ch.pointIndex.assign(n, -1);
    ch.points.clear();
    touchedBins[size_t(channel)].clear();
    binTouched[size_t(channel)].assign(n, 0);
    const vx4cl::RangedMeasurement_t &current = currentRanges[size_t(channel)];
    ch.voltageUnitText = QString::fromStdString(vx4cl::prefixText(voltageRange.prefix) + voltageRange.unit);
    ch.currentUnitText = QString::fromStdString(vx4cl::prefixText(current.prefix) + current.unit);
    ch.voltageScale = prefixScale(voltageRange.prefix);
    ch.currentScale = prefixScale(current.prefix);
    const double transient = std::round(ch.transientIgnored * samplingRate);
    // 2 ms at 5000 frames per second skips 10 frames. The cap comes before the cast because a
    // double beyond the int range cannot be converted.
    ch.transientSamples = transient > 0.0 ? int(std::min(transient, double(INT_MAX))) : 0;
    // No bin has this index, so the first frame after a reset counts as a change of bin and starts
    // a transient.
    ch.lastBin = INT_MIN;
    ch.sameBinSamples = 0;
}

void IvGraphConsumer::analyze() {
    std::lock_guard<std::mutex> lock(stateMutex);
    const size_t stride = totalChannels;
    const size_t frameCount = stride == 0 ? 0 : frames.size() / stride;
    if (binCount > 0 && voltageChannels > 0) {
        // Every channel is binned by the voltage of voltage channel 0.
        frameBins.resize(frameCount);
        // The bins are worked out once per frame and shared, so further channels cost no further
        // binning.
        for (size_t i = 0; i < frameCount; ++i) {
            frameBins[i] = binIndex(frames[i * stride], binStart, inverseBinWidth, binCount);
        }
        for (size_t c = 0; c < currentChannels; ++c) {
            if (!channelEnabled[c]) {
                continue;
            }
            ChannelData_t &ch = channels[c];
            std::vector<int> &hit = touchedBins[c];
            std::vector<char> &touched = binTouched[c];
            const double *frame = frames.data();
            for (size_t i = 0; i < frameCount; ++i, frame += stride) {
                const double v = frame[0];
                const double current = frame[voltageChannels + c];
                const int b = frameBins[i];
                if (b == ch.lastBin) {
                    // The counter stops at its limit, so a voltage held for very long does not
                    // overflow it.
                    if (ch.sameBinSamples < INT_MAX) {
                        ++ch.sameBinSamples;
                    }
                } else {
                    ch.lastBin = b;
                    ch.sameBinSamples = 0;
                }
                // The frame that enters a bin has count 0. With transientSamples 3 the counts 0, 1
                // and 2 are skipped and the fourth frame is the first one used; with 0 none is
                // skipped.
                if (ch.sameBinSamples < ch.transientSamples) {
                    continue;
                }
                const size_t k = size_t(b);
                // The flag puts a bin into the list once per chunk, however many frames it takes.
                if (touched[k] == 0) {
                    touched[k] = 1;
                    hit.push_back(b);
                }
                ++ch.binSamples[k];
                ch.binVoltageSum[k] += v;
                switch (ch.mode) {
                case Maximum:
                    ch.binCurrent[k] = std::max(ch.binCurrent[k], current);
                    break;
                case Minimum:
                    ch.binCurrent[k] = std::min(ch.binCurrent[k], current);
                    break;
                default:
                    ch.binCurrent[k] += current;
                    break;
                }
            }
            // The new points of a chunk go in voltage order: a few bins are
            // sorted, many are collected again by a scan of the flags.
            if (hit.size() * 16 > touched.size()) {
                hit.clear();
                for (size_t j = 0; j < touched.size(); ++j) {
                    if (touched[j] != 0) {
                        hit.push_back(int(j));
                    }
                }
            } else {
                std::sort(hit.begin(), hit.end());
            }
            for (int b : hit) {
                const size_t j = size_t(b);
                touched[j] = 0;
                // At least 1, because a bin is flagged only together with a counted frame, so the
                // divisions below never divide by 0.
                const int samples = ch.binSamples[j];
                const double x = ch.binVoltageSum[j] / samples;
                const double y = ch.mode == Average ? ch.binCurrent[j] / samples : ch.binCurrent[j];
                // A bin's first point is appended and its position noted; later chunks overwrite
                // it there, so the positions of the other points never shift.
                if (ch.pointIndex[j] < 0) {
                    ch.pointIndex[j] = int(ch.points.size());
                    ch.points.emplace_back(x, y);
                } else {
                    ch.points[size_t(ch.pointIndex[j])] = QPointF(x, y);
                }
            }
            hit.clear();
        }
    }
    frames.clear();
    // The lock is still held, so a receiver that calls getChannelData() needs a queued connection.
    emit result();
}
