/*
 * Runs an online analysis on its own thread and carries the GUI thread's settings into it. The
 * slots leave a new rate, range or channel request as a pending value plus a flag under a staging
 * mutex; run() picks these up at the top of its loop, reads a chunk, appends it to `frames` and
 * calls analyze(). A new rate or range, like a gap in the data, resets all channels through
 * configureChannel(currentChannelsNum). Locks nest in one order, a staging mutex first and
 * stateMutex inside it, so code holding stateMutex must not take a staging mutex.
 */
#include "analysis/analysisconsumer.h"

#include "acquisition/datahook.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

// powerOf1000() is given a non-negative exponent in both branches; small units take the
// reciprocal. With the no-prefix index at 5, prefix 1 gives exponent -4 and so 1 / 1000^4 = 1e-12,
// the factor for pA.
double prefixScale(int prefix) {
    const int exponent = prefix - vx4cl::noPrefixIndex;
    return exponent >= 0 ? vx4cl::powerOf1000(exponent) : 1.0 / vx4cl::powerOf1000(-exponent);
}

int analysisChunkSize(double samplingRate) {
    const double rows = std::round(0.05 * samplingRate);
    // Written as a negated test so that NaN, which fails every comparison, also ends up as 0 rows.
    if (!(rows >= 0.0)) {
        return 0;
    }
    // The cap is applied while the value is still a double, because converting one beyond the int
    // range is undefined. 20 kHz gives 0.05 * 20000 = 1000 rows before the cap.
    return int(std::min<double>(rows, DataHook::maxRowsWanted));
}

AnalysisConsumer::AnalysisConsumer(QObject *owner, SampleRing &ring)
    : DeviceDataConsumer(owner, ring), currentScales(currentChannels, 0.0), gpScales(gpChannels, 0.0),
      channelEnabled(currentChannels, false), channelRequested(currentChannels, false),
      stagedChannels(currentChannels, false), channelsToRestart(currentChannels, false) {}

AnalysisConsumer::~AnalysisConsumer() {
    // The derived part is already destroyed here, so a thread still in analyze() would be using
    // dead members. A derived class has to stop the thread in its own destructor; this call then
    // emits nothing, as dataHook is null.
    AnalysisConsumer::onStopConsuming();
}

void AnalysisConsumer::onStartConsuming() {
    if (dataHook != nullptr) {
        return; // running already
    }
    // The hook has to exist before the thread starts, because run() dereferences it without a
    // check. A non-null hook also serves as the "running" mark for both slots.
    dataHook = createDataHook();
    if (dataHook != nullptr && startConsumerThread()) {
        emit analyzing(true);
    }
}

void AnalysisConsumer::onStopConsuming() {
    const bool wasRunning = dataHook != nullptr;
    // The thread must be stopped before the hook is deleted, since its loop reads through it.
    // wasRunning is taken beforehand so that a second stop does not emit again.
    stopConsumerThread();
    delete dataHook;
    dataHook = nullptr;
    if (wasRunning) {
        emit analyzing(false);
    }
}

void AnalysisConsumer::takeRequestedChannels() {
    std::lock_guard<std::mutex> lock(channelMutex);
    channelEnabled = channelRequested;
    // The staged copy is made equal and the restart marks are cleared, so changes left over from
    // the previous run are not applied to the next one.
    stagedChannels = channelRequested;
    std::fill(channelsToRestart.begin(), channelsToRestart.end(), false);
    channelChangesPending = false;
}

void AnalysisConsumer::onStartConsuming(int currentChannelIdx) {
    if (currentChannelIdx < 0 || currentChannelIdx >= currentChannelsNum) {
        return;
    }
    const size_t channel = size_t(currentChannelIdx);
    if (channelRequested[channel]) {
        return;
    }
    channelRequested[channel] = true;
    ++requestedChannels;
    if (requestedChannels == 1) {
        // The thread is stopped: the new run starts with this channel alone.
        takeRequestedChannels();
        onStartConsuming();
        return;
    }
    std::lock_guard<std::mutex> lock(channelMutex);
    stagedChannels[channel] = true;
    // Needed when a channel is stopped and started again between two reads: the staged state is
    // then true as before, and without this mark the loop would see no change and keep the old
    // accumulators.
    channelsToRestart[channel] = true;
    channelChangesPending = true;
}

// For the only requested channel this stops and restarts the whole thread; with others running,
// the loop restarts just this channel. A channel that was not requested is simply started, as the
// stop returns early.
void AnalysisConsumer::onResetConsuming(int currentChannelIdx) {
    onStopConsuming(currentChannelIdx);
    onStartConsuming(currentChannelIdx);
}

void AnalysisConsumer::onStopConsuming(int currentChannelIdx) {
    if (currentChannelIdx < 0 || currentChannelIdx >= currentChannelsNum) {
        return;
    }
    const size_t channel = size_t(currentChannelIdx);
    if (!channelRequested[channel]) {
        return;
    }
    channelRequested[channel] = false;
    --requestedChannels;
    if (requestedChannels == 0) {
        // Stop first: takeRequestedChannels() writes channelEnabled without regard to the loop,
        // which reads it while running.
        onStopConsuming();
        takeRequestedChannels();
        return;
    }
    std::lock_guard<std::mutex> lock(channelMutex);
    stagedChannels[channel] = false;
    channelChangesPending = true;
}

void AnalysisConsumer::onSamplingRateChanged(vx4cl::Measurement_t, vx4cl::Measurement_t samplingRate) {
    std::lock_guard<std::mutex> lock(samplingRateMutex);
    // Stored in hertz. Several changes between two reads overwrite each other, and the loop
    // applies the last one.
    pendingSamplingRate = samplingRate.value * prefixScale(samplingRate.prefix);
    samplingRateChangePending = true;
}

void AnalysisConsumer::onVoltageRangeChanged(vx4cl::RangedMeasurement_t range) {
    std::lock_guard<std::mutex> lock(rangeMutex);
    pendingVoltageRange = range;
    voltageRangeChangePending = true;
}

void AnalysisConsumer::onCurrentRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) {
    if (channelIdx < 0 || channelIdx >= currentChannelsNum) {
        return;
    }
    std::lock_guard<std::mutex> lock(rangeMutex);
    pendingCurrentRanges[size_t(channelIdx)] = range;
    currentRangeChangePending = true;
}

void AnalysisConsumer::onGpRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) {
    if (channelIdx < 0 || channelIdx >= gpChannelsNum) {
        return;
    }
    std::lock_guard<std::mutex> lock(rangeMutex);
    pendingGpRanges[size_t(channelIdx)] = range;
    gpRangeChangePending = true;
}

void AnalysisConsumer::configureWholeDevice(int channel) {
    std::lock_guard<std::mutex> lock(stateMutex);
    resetChannel(channel);
}

void AnalysisConsumer::configurePerChannel(int channel) {
    // The lock spans the whole loop over the channels, so a panel copying results never sees some
    // channels reset and others not.
    std::lock_guard<std::mutex> lock(stateMutex);
    if (channel >= 0 && channel < currentChannelsNum) {
        resetChannel(channel);
        return;
    }
    for (int c = 0; c < currentChannelsNum; ++c) {
        resetChannel(c);
    }
}

void AnalysisConsumer::run() {
    // A whole ring per read, so reads never reallocate; given back at the end
    // of the run, so an idle analysis holds no buffer.
    readBuffer.reserve(size_t(totalChannels) * SampleRing::rowCount);
    initializeAnalysis();
    {
        // Raising the flags makes the first pass apply the staged rate and ranges even if nothing
        // changed since the last run.
        std::scoped_lock lock(samplingRateMutex, rangeMutex);
        samplingRateChangePending = true;
        voltageRangeChangePending = true;
        currentRangeChangePending = true;
    }
    while (!isStopRequested()) {
        applyChannelChanges();
        applySamplingRate();
        applyRangeChanges();
        dataHook->read(readBuffer, filteredData.load(), 1, uint32_t(chunkSize));
        // Asked after the read and before the append: at this point `frames` holds just the rows
        // from before the gap, so clearing it keeps the new ones in readBuffer.
        const uint64_t lost = dataHook->takeLostRows();
        if (lost > 0) {
            reportLappedRows(QStringLiteral("an analysis"));
            dropRowsBeforeGap(lost);
        }
        frames.insert(frames.end(), readBuffer.begin(), readBuffer.end());
        analyze();
    }
    // Swapping with an empty vector releases the memory; clear() would keep the capacity.
    std::vector<double>().swap(readBuffer);
    std::vector<double>().swap(frames);
    signalThreadFinished();
}

void AnalysisConsumer::dropRowsBeforeGap(uint64_t lostRows) {
    qWarning("Analysis: %llu rows lost, the analysis starts again after the gap", (unsigned long long)lostRows);
    frames.clear();
    configureChannel(currentChannelsNum);
}

void AnalysisConsumer::applyChannelChanges() {
    std::lock_guard<std::mutex> lock(channelMutex);
    if (!channelChangesPending) {
        return;
    }
    channelChangesPending = false;
    for (int c = 0; c < currentChannelsNum; ++c) {
        const size_t i = size_t(c);
        // A restart passes through both conditions: with enabled, staged and restart all true, the
        // channel is switched off here, then switched on and reset below. A plain stop takes the
        // first condition alone and leaves the accumulators as they are.
        if (channelEnabled[i] && (!stagedChannels[i] || channelsToRestart[i])) {
            channelEnabled[i] = false;
        }
        if (stagedChannels[i] && !channelEnabled[i]) {
            channelEnabled[i] = true;
            configureChannel(c);
        }
        channelsToRestart[i] = false;
    }
}

void AnalysisConsumer::applySamplingRate() {
    std::lock_guard<std::mutex> lock(samplingRateMutex);
    if (!samplingRateChangePending) {
        return;
    }
    samplingRateChangePending = false;
    {
        // A GUI-thread configureChannel (new options) reads it.
        std::lock_guard<std::mutex> state(stateMutex);
        samplingRate = pendingSamplingRate;
        chunkSize = analysisChunkSize(samplingRate);
    }
    // Called after the inner block has released stateMutex, because configureChannel() takes it
    // itself and std::mutex cannot be locked twice by one thread.
    configureChannel(currentChannelsNum);
}

void AnalysisConsumer::applyRangeChanges() {
    std::lock_guard<std::mutex> lock(rangeMutex);
    // The applied ranges change under the state lock: a GUI-thread
    // configureChannel (new options) reads them.
    if (voltageRangeChangePending) {
        voltageRangeChangePending = false;
        {
            std::lock_guard<std::mutex> state(stateMutex);
            voltageRange = pendingVoltageRange;
            voltageScale = prefixScale(voltageRange.prefix);
        }
        configureChannel(currentChannelsNum);
    }
    if (currentRangeChangePending) {
        currentRangeChangePending = false;
        {
            std::lock_guard<std::mutex> state(stateMutex);
            // One flag covers all current channels, so a change on one of them copies every range
            // and resets every channel.
            for (size_t c = 0; c < currentChannels; ++c) {
                currentRanges[c] = pendingCurrentRanges[c];
                currentScales[c] = prefixScale(currentRanges[c].prefix);
            }
        }
        configureChannel(currentChannelsNum);
    }
    if (gpRangeChangePending) {
        gpRangeChangePending = false;
        {
            std::lock_guard<std::mutex> state(stateMutex);
            for (size_t g = 0; g < gpChannels; ++g) {
                gpRanges[g] = pendingGpRanges[g];
                gpScales[g] = prefixScale(gpRanges[g].prefix);
            }
        }
        configureChannel(currentChannelsNum);
    }
}
