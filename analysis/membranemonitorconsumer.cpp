/*
 * Turns each chunk of samples in frames into reports of channels whose current stays beyond a
 * limit. The option and channel slots write only staged copies under stagingMutex; analyze,
 * holding stateMutex, takes them over, rebuilds the limits through reconfigure if options were
 * pending, runs CurrentLimitWatch::step over the rows and emits result for each report. Where both
 * locks are held, stateMutex is taken first.
 */
#include "analysis/membranemonitorconsumer.h"

#include <algorithm>
#include <cmath>

void CurrentLimitWatch::configure(std::vector<double> lower, std::vector<double> upper, int minSamples) {
    lower_ = std::move(lower);
    upper_ = std::move(upper);
    minSamples_ = minSamples;
    above_.assign(lower_.size(), 0);
    below_.assign(lower_.size(), 0);
}

void CurrentLimitWatch::restartCounters(int value) {
    std::fill(above_.begin(), above_.end(), value);
    std::fill(below_.begin(), below_.end(), value);
}

void CurrentLimitWatch::step(const double *rows, size_t rowCount, size_t stride, size_t firstCurrent,
                             const std::vector<bool> &watched, const std::function<void(int channel)> &report) {
    const size_t channels = std::min({lower_.size(), upper_.size(), watched.size()});
    for (size_t n = 0; n < rowCount; ++n) {
        const double *currents = rows + n * stride + firstCurrent;
        for (size_t c = 0; c < channels; ++c) {
            const double s = currents[c];
            const bool on = watched[c];
            if (on && s > upper_[c]) {
                // The old count is compared, then incremented. With minSamples_ at 50 the first
                // report comes on sample 52; after the restart at -50 the same channel needs 102
                // more in a row, unless a sample inside the limit zeroes its counter and brings
                // the wait back to 52.
                if (above_[c]++ > minSamples_) {
                    restartCounters(-minSamples_);
                    report(int(c));
                }
            } else {
                above_[c] = 0;
            }
            if (on && s < lower_[c]) {
                if (below_[c]++ > minSamples_) {
                    restartCounters(-minSamples_);
                    report(int(c));
                }
            } else {
                below_[c] = 0;
            }
        }
    }
}

MembraneMonitorConsumer::MembraneMonitorConsumer(QObject *owner, SampleRing &ring)
    : AnalysisConsumer(owner, ring), monitored(currentChannels, true), stagedMonitored(currentChannels, true) {}

MembraneMonitorConsumer::~MembraneMonitorConsumer() {
    onStopConsuming();
}

void MembraneMonitorConsumer::registerMetaTypes() {
    qRegisterMetaType<MembraneMonitorConsumer::Options_t>("MembraneMonitorConsumer::Options_t");
    qRegisterMetaType<MembraneMonitorConsumer::Result_t>("MembraneMonitorConsumer::Result_t");
}

void MembraneMonitorConsumer::limitsFor(const Options_t &options, const vx4cl::RangedMeasurement_t &range,
                                        double &lower, double &upper) {
    if (options.switchOffOnSaturation) {
        upper = range.max - 3 * range.step;
        lower = range.min + 3 * range.step;
        return;
    }
    // Converts from the limits' prefix to the range's: limits in nA against a range in pA give a
    // factor of 1000, so 0.5 nA is compared as 500.
    const double factor = prefixScale(options.currentLimits.prefix) / prefixScale(range.prefix);
    lower = options.currentLimits.min * factor;
    upper = options.currentLimits.max * factor;
}

void MembraneMonitorConsumer::onSetOptions(MembraneMonitorConsumer::Options_t options) {
    std::lock_guard<std::mutex> lock(stagingMutex);
    stagedOptions = std::move(options);
    optionsPending = true;
}

void MembraneMonitorConsumer::onChannelStatusChanged(int channelIdx, bool checked, bool) {
    if (channelIdx < 0 || channelIdx >= currentChannelsNum) {
        return;
    }
    std::lock_guard<std::mutex> lock(stagingMutex);
    // Leaves optionsPending alone, so switching one channel does not restart the counters of the
    // others; step zeroes those of an unwatched channel.
    stagedMonitored[size_t(channelIdx)] = checked;
}

bool MembraneMonitorConsumer::takeStaged() {
    std::lock_guard<std::mutex> lock(stagingMutex);
    monitored = stagedMonitored;
    const bool changed = optionsPending;
    if (optionsPending) {
        options = stagedOptions;
        optionsPending = false;
    }
    return changed;
}

void MembraneMonitorConsumer::initializeAnalysis() {
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        takeStaged();
    }
    configureChannel(currentChannelsNum);
}

void MembraneMonitorConsumer::configureChannel(int channel) {
    configureWholeDevice(channel);
}

void MembraneMonitorConsumer::resetChannel(int) {
    // Drops samples gathered before the reset so that the new limits do not judge them. The whole
    // watch restarts, whichever channel is named.
    frames.clear();
    reconfigure();
}

void MembraneMonitorConsumer::reconfigure() {
    std::vector<double> lower(currentChannels, 0.0), upper(currentChannels, 0.0);
    for (size_t c = 0; c < currentChannels && c < currentRanges.size(); ++c) {
        limitsFor(options, currentRanges[c], lower[c], upper[c]);
    }
    const double seconds = options.minDuration.value * prefixScale(options.minDuration.prefix);
    // 1 ms at 50 kHz gives 0.001 * 50000 = 50 samples; rounding keeps a product just below 50 from
    // being cut to 49.
    const double samples = std::round(seconds * samplingRate);
    watch.configure(std::move(lower), std::move(upper), samples > 0 && samples < 1e9 ? int(samples) : 0);
}

void MembraneMonitorConsumer::analyze() {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (takeStaged()) {
        // New options: new limits and counters from this chunk on.
        reconfigure();
    }
    // Each row holds the voltage channels first, hence the offset passed to step. The counters
    // outlive the clearing of frames, so an excursion can span chunks.
    const size_t rows = totalChannels == 0 ? 0 : frames.size() / totalChannels;
    watch.step(frames.data(), rows, totalChannels, voltageChannels, monitored,
               [this](int channel) { emit result(Result_t{channel}); });
    frames.clear();
}
