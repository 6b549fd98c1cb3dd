/*
 * Sorts buffered current samples into a fixed number of bins per channel and signals when the
 * counts have changed. resetChannel() zeroes a channel's counts and derives its bin geometry from
 * the region or the range, and analyze() then uses that geometry for each value. The region
 * setters and getHistogram() share the histograms with analyze() under stateMutex.
 */
#include "analysis/histogramconsumer.h"

#include "analysis/bins.h"

#include <cmath>

HistogramConsumer::HistogramConsumer(QObject *owner, SampleRing &ring)
    : AnalysisConsumer(owner, ring), histograms(currentChannels) {
    // The counts get their full length here, so a copy taken before the first reset already holds
    // 200 zeros.
    for (Histogram_t &h : histograms) {
        for (int k = 0; k < binCount; ++k) {
            h.counts.append(0);
        }
    }
}

HistogramConsumer::~HistogramConsumer() {
    // Called here because the histograms are still alive; they are gone once the base class
    // destructor runs.
    onStopConsuming();
}

HistogramConsumer::Histogram_t HistogramConsumer::getHistogram(int currentChannelIdx) {
    if (currentChannelIdx < 0 || currentChannelIdx >= currentChannelsNum) {
        return Histogram_t();
    }
    std::lock_guard<std::mutex> lock(stateMutex);
    return histograms[size_t(currentChannelIdx)];
}

void HistogramConsumer::setRoi(int currentChannelIdx, double minimum, double maximum) {
    if (currentChannelIdx < 0 || currentChannelIdx >= currentChannelsNum) {
        return;
    }
    std::lock_guard<std::mutex> lock(stateMutex);
    Histogram_t &h = histograms[size_t(currentChannelIdx)];
    h.roiMinimum = minimum;
    h.roiMaximum = maximum;
    h.useRoi = true;
    // Runs with stateMutex held. resetChannel() takes no lock itself, as locking a std::mutex
    // twice in one thread is not allowed.
    resetChannel(currentChannelIdx);
}

void HistogramConsumer::clearRoi(int currentChannelIdx) {
    if (currentChannelIdx < 0 || currentChannelIdx >= currentChannelsNum) {
        return;
    }
    std::lock_guard<std::mutex> lock(stateMutex);
    histograms[size_t(currentChannelIdx)].useRoi = false;
    resetChannel(currentChannelIdx);
}

void HistogramConsumer::initializeAnalysis() {
    frames.clear();
    configureChannel(currentChannelsNum);
}

void HistogramConsumer::configureChannel(int channel) {
    configurePerChannel(channel);
}

void HistogramConsumer::resetChannel(int channel) {
    Histogram_t &h = histograms[size_t(channel)];
    for (int &count : h.counts) {
        count = 0;
    }
    const vx4cl::RangedMeasurement_t &range = currentRanges[size_t(channel)];
    const double lower = h.useRoi ? h.roiMinimum : range.min;
    const double span = h.useRoi ? h.roiMaximum - h.roiMinimum : range.max - range.min;
    h.bins = binCount;
    h.lowerEdge = lower;
    // A region from −50 to 50 has a span of 100, so a bin is 0.5 wide and scale is 2; the inverse
    // saves a division per sample.
    h.binWidth = span / binCount;
    h.scale = 1.0 / h.binWidth;
    h.unit = QString::fromStdString(vx4cl::prefixText(range.prefix) + range.unit);
    const double rows = std::round(0.5 * samplingRate);
    // At 5000 rows per second a batch is 2500 rows. A NaN, negative or huge rate gives 0, and then
    // each call of analyze() counts what is there.
    batchRows = rows >= 0.0 && rows < 1e9 ? int(rows) : 0;
}

void HistogramConsumer::analyze() {
    std::lock_guard<std::mutex> lock(stateMutex);
    const size_t stride = totalChannels;
    const size_t frameCount = stride == 0 ? 0 : frames.size() / stride;
    // Too few rows stay in the buffer and are counted together with later ones.
    if (frameCount < size_t(batchRows)) {
        return;
    }
    // Row by row: one pass over the buffered rows whatever the channel count.
    std::vector<size_t> enabled;
    for (size_t c = 0; c < currentChannels; ++c) {
        if (channelEnabled[c]) {
            enabled.push_back(c);
        }
    }
    // The voltages come first in a row, so this skips them and row[c] is current channel c.
    const double *row = frames.data() + voltageChannels;
    for (size_t i = 0; i < frameCount; ++i, row += stride) {
        for (size_t c : enabled) {
            Histogram_t &h = histograms[c];
            const double value = row[c];
            // With a region, the values outside it are not counted.
            if (h.useRoi && !(value >= h.lowerEdge && value <= h.roiMaximum)) {
                continue;
            }
            ++h.counts[binIndex(value, h.lowerEdge, h.scale, h.bins)];
        }
    }
    frames.clear();
    // The lock is still held here, so a receiver that calls getHistogram() needs a queued
    // connection.
    emit result();
}
