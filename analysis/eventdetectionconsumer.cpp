/*
 * Detects events in the enabled current channels, as excursions from a baseline that follows the
 * signal through a first-order filter. Options set a channel's thresholds and limits, and
 * resetChannel turns them into sample counts, bins and a filter coefficient while clearing the
 * results. analyze feeds buffered samples in time order to detect, which opens and closes events
 * and passes accepted ones to record for the histograms, the event list and the sums behind the
 * means. stateMutex guards the channel data shared by analyze, onSetOptions and getChannelData.
 */
#include "analysis/eventdetectionconsumer.h"

#include "analysis/bins.h"

#include <climits>
#include <cmath>

namespace {

// A count of samples rounded half away from zero, kept inside int's range
// (a sampling rate of 0 or a limit of 0 gives 0).
int roundedSamples(double value) {
    const double rounded = std::round(value);
    // Written as a negation so that NaN, for which every comparison is false, also gives 0.
    if (!(rounded > 0.0)) {
        return 0;
    }
    return rounded >= double(INT_MAX) ? INT_MAX : int(rounded);
}

QList<int> zeros(int count) {
    QList<int> list;
    list.reserve(count);
    for (int k = 0; k < count; ++k) {
        list.append(0);
    }
    return list;
}

} // namespace

EventDetectionConsumer::EventDetectionConsumer(QObject *owner, SampleRing &ring)
    : AnalysisConsumer(owner, ring), channels(currentChannels) {
    for (ChannelData_t &ch : channels) {
        ch.dwellCounts = zeros(binCount);
        ch.amplitudeCounts = zeros(binCount);
    }
}

EventDetectionConsumer::~EventDetectionConsumer() {
    // Called here because the channels are still alive; they are destroyed before the base class
    // destructor runs.
    onStopConsuming();
}

void EventDetectionConsumer::registerMetaTypes() {
    // The registered name is spelled exactly as in the signature of onSetOptions, by which a
    // queued call looks the type up.
    qRegisterMetaType<EventDetectionConsumer::Options_t>("EventDetectionConsumer::Options_t");
}

EventDetectionConsumer::ChannelData_t EventDetectionConsumer::getChannelData(int currentChannelIdx) {
    if (currentChannelIdx < 0 || currentChannelIdx >= currentChannelsNum) {
        return ChannelData_t();
    }
    std::lock_guard<std::mutex> lock(stateMutex);
    // Returns a copy taken under the lock, so the caller can read it while analysis goes on.
    return channels[size_t(currentChannelIdx)];
}

void EventDetectionConsumer::onSetOptions(int currentChannelIdx, const EventDetectionConsumer::Options_t &options) {
    if (currentChannelIdx < 0 || currentChannelIdx >= currentChannelsNum) {
        return;
    }
    std::lock_guard<std::mutex> lock(stateMutex);
    ChannelData_t &ch = channels[size_t(currentChannelIdx)];
    ch.dwellTime = options.dwellTime;
    ch.threshold1 = options.threshold1.value;
    ch.threshold2 = options.threshold2.value;
    // The sign of threshold 1 alone decides whether events go up or down from the baseline.
    ch.positiveEvents = ch.threshold1 > 0.0;
    ch.baselineTau = options.baselineTau.value * prefixScale(options.baselineTau.prefix);
    resetChannel(currentChannelIdx);
}

void EventDetectionConsumer::initializeAnalysis() {
    frames.clear();
    configureChannel(currentChannelsNum);
}

void EventDetectionConsumer::configureChannel(int channel) {
    configurePerChannel(channel);
}

// Takes no lock itself: onSetOptions calls it with stateMutex already held.
void EventDetectionConsumer::resetChannel(int channel) {
    ChannelData_t &ch = channels[size_t(channel)];
    const double fs = samplingRate;
    ch.dwellCounts = zeros(ch.dwellBinCount);
    ch.dwellFirstBin = ch.dwellTime.min;
    ch.dwellBinWidth = (ch.dwellTime.max - ch.dwellTime.min) / ch.dwellBinCount;
    // Length of one sample in the prefixed unit of the dwell time. With a prefix scale of 0.001
    // and a rate of 10000 it is 0.1, so dwell limits of 0.5 and 10 become 5 and 100 samples below.
    ch.samplePeriod = 1.0 / (prefixScale(ch.dwellTime.prefix) * fs);
    ch.dwellUnitText = QString::fromStdString(vx4cl::prefixText(ch.dwellTime.prefix) + ch.dwellTime.unit);
    ch.dwellInverseBinWidth = 1.0 / ch.dwellBinWidth;

    const vx4cl::RangedMeasurement_t &range = currentRanges[size_t(channel)];
    ch.amplitudeCounts = zeros(ch.amplitudeBinCount);
    // Samples inside an event lie beyond threshold 2, so smaller amplitudes need no bins.
    ch.amplitudeFirstBin = std::fabs(ch.threshold2);
    ch.amplitudeBinWidth = (range.max - std::fabs(ch.threshold2)) / ch.amplitudeBinCount;
    ch.amplitudeUnitText = QString::fromStdString(vx4cl::prefixText(range.prefix) + range.unit);
    ch.eventsXUnitText = ch.amplitudeUnitText;
    ch.eventsYUnitText = ch.dwellUnitText;
    ch.amplitudeInverseBinWidth = 1.0 / ch.amplitudeBinWidth;

    ch.minDwellSamples = roundedSamples(ch.dwellTime.min / ch.samplePeriod);
    ch.maxDwellSamples = roundedSamples(ch.dwellTime.max / ch.samplePeriod);

    ch.events.clear();
    ch.dwellTimeSum = 0.0;
    ch.interEventTimeSum = 0.0;
    ch.meanDwellTime = 0.0;
    ch.meanInterEventTime = 0.0;
    ch.eventCount = 0;

    // The first-order filter of time constant τ; a τ of 0 follows the
    // signal (α = 1).
    const double alpha = 1.0 - std::exp(-1.0 / (fs * ch.baselineTau));
    ch.filterCoefficient = std::isfinite(alpha) ? alpha : 1.0;

    ch.baselineInitialised = false;
    ch.inEvent = false;
    ch.interEventSamples = 0;
    ch.eventSamples = 0;
    // Half a second of frames at a rate in samples per second; the value is shared by all
    // channels.
    minBatchFrames = roundedSamples(0.5 * fs);
}

void EventDetectionConsumer::record(ChannelData_t &ch) {
    const double fs = samplingRate;
    const double dwell = double(ch.eventSamples) * ch.samplePeriod;
    // Mean level of the event relative to the baseline frozen at its start, with its sign kept for
    // the event list; the histogram takes the magnitude.
    const double amplitude = ch.eventSum / double(ch.eventSamples) - ch.eventBaseline;
    ++ch.dwellCounts[binIndex(dwell, ch.dwellFirstBin, ch.dwellInverseBinWidth, ch.dwellBinCount)];
    ++ch.amplitudeCounts[binIndex(std::fabs(amplitude), ch.amplitudeFirstBin, ch.amplitudeInverseBinWidth,
                                  ch.amplitudeBinCount)];
    // Only the list of points is bounded; the histograms, sums and count keep the events dropped
    // here.
    if (ch.events.size() >= maxEventPoints) {
        ch.events.pop_front();
    }
    ch.events.emplace_back(amplitude, dwell);
    // The first event has no predecessor, so n events contribute n - 1 gaps, the divisor used in
    // analyze.
    if (ch.eventCount > 0) {
        ch.interEventTimeSum += double(ch.interEventSamples) / fs;
    }
    ++ch.eventCount;
    ch.dwellTimeSum += double(ch.eventSamples) / fs;
    // The sample that closed the event is the first of the next gap.
    ch.interEventSamples = 1;
}

bool EventDetectionConsumer::detect(ChannelData_t &ch, double x) {
    // Multiplying both sides by the sign lets one comparison serve both directions. With baseline
    // 100 and threshold 1 at -5, a sample of 90 gives -90 > -95 and starts an event.
    const double sign = ch.positiveEvents ? 1.0 : -1.0;
    auto follow = [&](double from) { ch.baseline = from + ch.filterCoefficient * (x - from); };
    if (!ch.inEvent) {
        // Mirrored for negative events: x < baseline + threshold 1.
        if (sign * x > sign * (ch.baseline + ch.threshold1)) {
            ch.inEvent = true;
            ch.eventSamples = 1;
            // Frozen because the running baseline drifts towards the event's level; the end test
            // and the amplitude must not drift with it.
            ch.eventBaseline = ch.baseline;
            ch.eventSum = x;
        } else {
            ++ch.interEventSamples;
        }
        follow(ch.baseline);
        return false;
    }
    // Tested before the end condition: with a limit of 100, an event that has reached 101 samples
    // is dropped even if this sample would have ended it.
    if (ch.eventSamples > ch.maxDwellSamples) {
        // Too long: dropped, and this sample starts nothing.
        ch.inEvent = false;
        // The dropped event and the current sample count as gap, so the time to the next event
        // stays complete.
        ch.interEventSamples += ch.eventSamples + 1;
        follow(ch.baseline);
        return false;
    }
    // The end has its own threshold. With a frozen baseline of 100 and thresholds 5 and 3, an
    // event starts at 106, goes on at 104 and ends at 102.
    if (sign * x < sign * (ch.eventBaseline + ch.threshold2)) {
        ch.inEvent = false;
        if (ch.eventSamples >= ch.minDwellSamples) {
            record(ch);
            // The baseline restarts from the event's start.
            follow(ch.eventBaseline);
            return true;
        }
        ch.interEventSamples += ch.eventSamples + 1;
        follow(ch.baseline);
        return false;
    }
    ++ch.eventSamples;
    ch.eventSum += x;
    follow(ch.baseline);
    return false;
}

void EventDetectionConsumer::analyze() {
    std::lock_guard<std::mutex> lock(stateMutex);
    const size_t stride = totalChannels;
    const size_t frameCount = stride == 0 ? 0 : frames.size() / stride;
    // Too few frames stay buffered for a later call. The test for zero is still needed because
    // minBatchFrames can be 0.
    if (frameCount < size_t(minBatchFrames) || frameCount == 0) {
        return;
    }
    // Row by row: one pass over the buffered rows whatever the channel count.
    std::vector<size_t> enabled;
    for (size_t c = 0; c < currentChannels; ++c) {
        if (channelEnabled[c]) {
            enabled.push_back(c);
        }
    }
    std::vector<char> recorded(currentChannels, 0);
    // Voltage columns come first in a row, so row[c] is current channel c.
    const double *row = frames.data() + voltageChannels;
    for (size_t i = 0; i < frameCount; ++i, row += stride) {
        for (size_t c : enabled) {
            ChannelData_t &ch = channels[c];
            const double x = row[c];
            if (!ch.baselineInitialised) {
                // The first sample after a reset only starts the baseline.
                ch.baseline = x;
                ch.baselineInitialised = true;
                ++ch.interEventSamples;
                continue;
            }
            if (detect(ch, x)) {
                recorded[c] = 1;
            }
        }
    }
    bool anyEvents = false;
    for (size_t c : enabled) {
        if (recorded[c] != 0) {
            ChannelData_t &ch = channels[c];
            // A single event has no gap to average, and the mean stays at its reset value of 0.
            if (ch.eventCount > 1) {
                ch.meanInterEventTime = ch.interEventTimeSum / (ch.eventCount - 1);
            }
            ch.meanDwellTime = ch.dwellTimeSum / ch.eventCount;
            anyEvents = true;
        }
    }
    // Events may span batches, since their progress is kept in the channel data and not in the
    // frames.
    frames.clear();
    if (anyEvents) {
        // stateMutex is still held here, so a receiver that calls getChannelData must not be run
        // directly by this emit.
        emit result();
    }
}
