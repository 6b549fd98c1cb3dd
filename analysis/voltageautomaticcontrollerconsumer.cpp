/*
 * Watches the current channels and reports when one stays above a high or below a low threshold
 * for long enough. The slots only change a staged copy of the parameters; analyze adopts it at the
 * start of a chunk, and reconfigure turns it into thresholds and sample counts for ThresholdWatch.
 * The watch keeps its counters between chunks, so a run of samples may span several, and each
 * report becomes a result signal.
 */
#include "analysis/voltageautomaticcontrollerconsumer.h"

#include <cmath>

namespace {

// Seconds as a number of samples, rounded half away from zero; 0 for
// anything that is not a sensible count.
int samplesOf(double seconds, double rate) {
    const double samples = std::round(seconds * rate);
    // NaN and negative counts fail the first comparison, and the upper bound keeps the conversion
    // within an int. 0.05 s at 10 kHz gives 500.
    return samples > 0 && samples < 1e9 ? int(samples) : 0;
}

double secondsOf(const vx4cl::Measurement_t &time) {
    return time.value * prefixScale(time.prefix);
}

} // namespace

void ThresholdWatch::configure(Settings_t settings) {
    settings_ = std::move(settings);
    // The shorter list decides, so stepChannel can index both. The sizes are read from settings_
    // because the argument has been moved from.
    const size_t channels = std::min(settings_.high.size(), settings_.low.size());
    // Starting at 0 means that each channel first sits out a full hold-off after every
    // configuration.
    holdOff_.assign(channels, 0);
    above_.assign(channels, 0);
    below_.assign(channels, 0);
}

void ThresholdWatch::step(const double *rows, size_t rowCount, size_t stride, size_t firstCurrent, int selected,
                          const std::function<void(int channel, bool high)> &report) {
    const size_t channels = holdOff_.size();
    // An index outside the channels, negative or too large, selects them all. The sign is tested
    // before the cast, which would turn a negative index into a huge one.
    if (selected >= 0 && size_t(selected) < channels) {
        stepChannel(size_t(selected), rows, rowCount, stride, firstCurrent, report);
        return;
    }
    for (size_t c = 0; c < channels; ++c) {
        stepChannel(c, rows, rowCount, stride, firstCurrent, report);
    }
}

void ThresholdWatch::stepChannel(size_t c, const double *rows, size_t rowCount, size_t stride, size_t firstCurrent,
                                 const std::function<void(int channel, bool high)> &report) {
    const Settings_t &s = settings_;
    const double high = s.high[c];
    const double low = s.low[c];
    const double *value = rows + firstCurrent + c;
    for (size_t n = 0; n < rowCount; ++n, value += stride) {
        // The first resetSamples samples after a configuration or a report are passed over without
        // comparison; with 500, the 501st is the first one compared.
        if (holdOff_[c] < s.resetSamples) {
            ++holdOff_[c];
            continue;
        }
        const double sample = *value;
        if (s.highOn && sample > high) {
            // The old count is compared and then raised: with highSamples at 3, the fifth sample
            // in a row above the threshold reports.
            if (above_[c]++ > s.highSamples) {
                above_[c] = 0;
                // Restarts the hold-off, so a current that stays high is reported again only after
                // the hold-off and another full run.
                holdOff_[c] = 0;
                report(int(c), true);
            }
        } else {
            // One sample at or under the threshold ends the run, as does a switched-off check.
            above_[c] = 0;
        }
        if (s.lowOn && sample < low) {
            if (below_[c]++ > s.lowSamples) {
                below_[c] = 0;
                holdOff_[c] = 0;
                report(int(c), false);
            }
        } else {
            below_[c] = 0;
        }
    }
}

VoltageAutomaticControllerConsumer::VoltageAutomaticControllerConsumer(QObject *owner, SampleRing &ring)
    : AnalysisConsumer(owner, ring) {
    // One past the last channel, which step takes as all channels until one is chosen.
    parameters.selectedChannel = currentChannelsNum;
    // The staged copy replaces parameters as a whole, so it must start equal; otherwise the first
    // changed field would bring a different selection along.
    staged = parameters;
}

VoltageAutomaticControllerConsumer::~VoltageAutomaticControllerConsumer() {
    onStopConsuming();
}

void VoltageAutomaticControllerConsumer::registerMetaTypes() {
    // Queued connections need the type registered to carry a Result_t between threads.
    qRegisterMetaType<VoltageAutomaticControllerConsumer::Result_t>("VoltageAutomaticControllerConsumer::Result_t");
}

double VoltageAutomaticControllerConsumer::thresholdIn(const vx4cl::Measurement_t &threshold, int prefix) {
    // Expresses the threshold in the range's prefix so that samples compare directly: 2 nA becomes
    // 2000 for a range in pA.
    return threshold.value * prefixScale(threshold.prefix) / prefixScale(prefix);
}

template <typename Change> void VoltageAutomaticControllerConsumer::stage(Change change) {
    // The change and the flag are set under one lock, so takeStaged never sees half a change. The
    // separate mutex spares the setters from waiting while analyze holds stateMutex for a whole
    // chunk.
    std::lock_guard<std::mutex> lock(stagingMutex);
    change(staged);
    pending = true;
}

void VoltageAutomaticControllerConsumer::onChannelChanged(int currentChannelIdx) {
    stage([&](Parameters_t &p) { p.selectedChannel = currentChannelIdx; });
}

void VoltageAutomaticControllerConsumer::onHighThCurrentChanged(vx4cl::Measurement_t value) {
    stage([&](Parameters_t &p) { p.highCurrent = value; });
}

void VoltageAutomaticControllerConsumer::onLowThCurrentChanged(vx4cl::Measurement_t value) {
    stage([&](Parameters_t &p) { p.lowCurrent = value; });
}

void VoltageAutomaticControllerConsumer::onHighThActive(bool on) {
    stage([&](Parameters_t &p) { p.highOn = on; });
}

void VoltageAutomaticControllerConsumer::onLowThActive(bool on) {
    stage([&](Parameters_t &p) { p.lowOn = on; });
}

void VoltageAutomaticControllerConsumer::onHighThDurationChanged(vx4cl::Measurement_t value) {
    // Kept in seconds here; reconfigure turns it into samples with the sampling rate then in
    // force.
    stage([&](Parameters_t &p) { p.highDuration = secondsOf(value); });
}

void VoltageAutomaticControllerConsumer::onLowThDurationChanged(vx4cl::Measurement_t value) {
    stage([&](Parameters_t &p) { p.lowDuration = secondsOf(value); });
}

void VoltageAutomaticControllerConsumer::onResetTimeChanged(vx4cl::Measurement_t value) {
    stage([&](Parameters_t &p) { p.resetTime = secondsOf(value); });
}

bool VoltageAutomaticControllerConsumer::takeStaged() {
    // Both callers already hold stateMutex, so the order is stateMutex, then stagingMutex. The
    // setters take only the second, which rules out a deadlock between them.
    std::lock_guard<std::mutex> lock(stagingMutex);
    const bool changed = pending;
    if (pending) {
        parameters = staged;
        pending = false;
    }
    return changed;
}

void VoltageAutomaticControllerConsumer::initializeAnalysis() {
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        // The result can be ignored, as configureChannel follows either way.
        takeStaged();
    }
    configureChannel(currentChannelsNum);
}

void VoltageAutomaticControllerConsumer::configureChannel(int channel) {
    configureWholeDevice(channel);
}

void VoltageAutomaticControllerConsumer::resetChannel(int) {
    // Samples taken under the former settings must not be judged by the new thresholds.
    frames.clear();
    reconfigure();
}

void VoltageAutomaticControllerConsumer::reconfigure() {
    ThresholdWatch::Settings_t s;
    s.high.assign(currentChannels, 0.0);
    s.low.assign(currentChannels, 0.0);
    for (size_t c = 0; c < currentChannels; ++c) {
        // A channel without a range entry is compared without a prefix instead of reading past the
        // list.
        const int prefix = c < currentRanges.size() ? currentRanges[c].prefix : vx4cl::noPrefixIndex;
        s.high[c] = thresholdIn(parameters.highCurrent, prefix);
        s.low[c] = thresholdIn(parameters.lowCurrent, prefix);
    }
    s.highOn = parameters.highOn;
    s.lowOn = parameters.lowOn;
    s.highSamples = samplesOf(parameters.highDuration, samplingRate);
    s.lowSamples = samplesOf(parameters.lowDuration, samplingRate);
    s.resetSamples = samplesOf(parameters.resetTime, samplingRate);
    // This also clears the counters, so any change of a parameter breaks off runs in progress and
    // starts the hold-off again.
    watch.configure(std::move(s));
}

void VoltageAutomaticControllerConsumer::analyze() {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (takeStaged()) {
        // New parameters: new thresholds and counters from this chunk on.
        reconfigure();
    }
    const size_t rows = totalChannels == 0 ? 0 : frames.size() / totalChannels;
    // The currents follow the voltage channels in each row, so voltageChannels is the offset of
    // the first one.
    watch.step(frames.data(), rows, totalChannels, voltageChannels, parameters.selectedChannel,
               [this](int channel, bool high) {
                   // Emitted with stateMutex held: a directly connected receiver must not lock it
                   // again.
                   emit result(Result_t{high, channel});
               });
    frames.clear();
}
