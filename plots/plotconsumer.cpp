/*
 * Turns sample rows into the sweep the live plots draw and passes it from the reading thread to
 * the GUI thread. Slots store requests; the apply functions move them into the engine, and
 * plotRows and reportRows feed it and record as flags what changed. handOverPublication then
 * copies the flagged parts and emits the matching signals once sweepMutex is free. Where two locks
 * are held together, rangesMutex is taken before sweepMutex; keep that order, or the two threads
 * can block each other.
 */
#include "plots/plotconsumer.h"

#include "acquisition/datahook.h"

#include <QMetaType>

#include <algorithm>
#include <iterator>
#include <utility>

static_assert(SweepEngine::maxRowsWanted <= DataHook::maxRowsWanted,
              "a plot read must be served before the producer laps it");

namespace {

// 1000^(from - to): turns a value with prefix index `from` into one with
// prefix index `to` (indexes held within 0 to 10).
double prefixFactor(int from, int to) {
    // An index outside the table counts as the nearest end. From 6 to 5 the factor is 1000; from 4
    // to 6 it is 1 / 1000000, taken as a reciprocal so that powerOf1000 only gets exponents of
    // zero or more.
    const int a = std::clamp(from, 0, vx4cl::unitPrefixesNum - 1);
    const int b = std::clamp(to, 0, vx4cl::unitPrefixesNum - 1);
    return a >= b ? vx4cl::powerOf1000(a - b) : 1.0 / vx4cl::powerOf1000(b - a);
}

// The value in the base unit (hertz, seconds).
double baseValue(const vx4cl::Measurement_t &m) {
    return m.value * prefixFactor(m.prefix, vx4cl::noPrefixIndex);
}

constexpr std::size_t ringRows = SampleRing::rowCount;
} // namespace

void PlotConsumer::registerMetaTypes() {
    qRegisterMetaType<vx4cl::RangedMeasurement_t>("vx4cl::RangedMeasurement_t");
    qRegisterMetaType<QList<double>>("QList<double>");
    qRegisterMetaType<double *>("double*");
    qRegisterMetaType<QList<double *> *>("QList<double*>*");
}

// publicationPending is emitted while sweepMutex is held, and handOverPublication locks that same
// non-recursive mutex. The connection below must therefore stay queued: a direct call would
// deadlock, also when applySettings runs in the GUI thread.
PlotConsumer::PlotConsumer(QObject *owner, SampleRing &ring)
    : DeviceDataConsumer(owner, ring), engine(voltageChannelsNum, currentChannelsNum, gpChannelsNum) {
    registerMetaTypes();
    readBuffer.reserve(std::size_t(totalChannels) * ringRows);
    publication.currentRanges = currentRanges;
    publication.gpRanges = gpRanges;
    baselineMeans.reserve(std::size_t(currentChannels + gpChannels));
    // The GUI thread takes a publication over as soon as the thread has one.
    connect(
        this, &PlotConsumer::publicationPending, this, [this] { handOverPublication(); }, Qt::QueuedConnection);
}

PlotConsumer::~PlotConsumer() = default;

void PlotConsumer::applySettings() {
    // A non-null dataHook doubles as the mark that the consumer runs.
    if (dataHook != nullptr) {
        return;
    }
    applyDurationChange();
    applyRangeChanges();
    // Called directly so that the signals are out before this returns. The request queued
    // meanwhile finds no flags left and does nothing.
    handOverPublication();
}

void PlotConsumer::onStartConsuming() {
    if (dataHook != nullptr) {
        return;
    }
    // The hook exists before the thread starts, because plotRows uses it. If the start fails it is
    // deleted and reset, so the consumer counts as stopped and a later start can try again.
    dataHook = createDataHook();
    if (!startConsumerThread(InheritPriority)) {
        delete dataHook;
        dataHook = nullptr;
        return;
    }
}

void PlotConsumer::onStopConsuming() {
    stopConsuming(true);
}

void PlotConsumer::stopConsuming(bool handOver) {
    // The thread must have ended before the hook goes, since plotRows still reads through it.
    stopConsumerThread();
    delete dataHook;
    dataHook = nullptr;
    if (handOver) {
        handOverPublication();
    }
}

void PlotConsumer::onSamplingRateChanged(vx4cl::Measurement_t /*baseSamplingRate*/, vx4cl::Measurement_t rate) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    // Only the newest request is kept: several changes between two reads are applied as one.
    pendingSamplingRate = baseValue(rate);
    samplingRateChangePending = true;
}

void PlotConsumer::onDurationChanged(vx4cl::Measurement_t requested) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    pendingDuration = baseValue(requested);
    durationChangePending = true;
}

void PlotConsumer::onVoltageRangeChanged(vx4cl::RangedMeasurement_t range) {
    std::lock_guard<std::mutex> lock(rangesMutex);
    pendingVoltageRange = std::move(range);
    voltageRangeChangePending = true;
}

void PlotConsumer::onCurrentRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) {
    if (channelIdx < 0 || channelIdx >= currentChannelsNum) {
        return;
    }
    std::lock_guard<std::mutex> lock(rangesMutex);
    pendingCurrentRanges[std::size_t(channelIdx)] = std::move(range);
    currentRangeChangePending = true;
}

void PlotConsumer::onGpRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) {
    if (channelIdx < 0 || channelIdx >= gpChannelsNum) {
        return;
    }
    std::lock_guard<std::mutex> lock(rangesMutex);
    pendingGpRanges[std::size_t(channelIdx)] = std::move(range);
    gpRangeChangePending = true;
}

void PlotConsumer::onTriggerEnabled(int type, double x, double y, int ch) {
    std::lock_guard<std::mutex> lock(triggerMutex);
    // The running state is recorded at the moment of the request. A trigger requested before the
    // start keeps false here, even if it is applied when the thread already runs.
    pendingTrigger = TriggerRequest_t{true, type, x, y, ch, dataHook != nullptr};
    triggerChangePending = true;
}

void PlotConsumer::onTriggerDisabled() {
    std::lock_guard<std::mutex> lock(triggerMutex);
    // A default request has enable false, which clears the trigger when applied. It also replaces
    // an enable request that was not applied yet.
    pendingTrigger = TriggerRequest_t{};
    triggerChangePending = true;
}

void PlotConsumer::applyDurationChange() {
    {
        // This lock ends before sweepMutex is taken, so the settings slots do not wait while a
        // sweep is being copied.
        std::lock_guard<std::mutex> lock(settingsMutex);
        if (!durationChangePending && !samplingRateChangePending) {
            return;
        }
        if (durationChangePending) {
            durationChangePending = false;
            duration = pendingDuration;
        }
        if (samplingRateChangePending) {
            samplingRateChangePending = false;
            samplingRate = pendingSamplingRate;
        }
    }
    std::lock_guard<std::mutex> lock(sweepMutex);
    engine.setTiming(samplingRate, duration);
    framesPerRead = engine.framesPerRead();
    // The plots are told the duration the engine reports after setTiming, not the requested one.
    publication.duration = engine.duration();
    addPublication(CopySweep | CopyTimes | DurationChanged);
}

void PlotConsumer::applyRangeChanges() {
    // Ranges are taken over and the stored points rescaled in one step, so
    // the range the plots are told always matches the points they draw.
    std::lock_guard<std::mutex> rangesLock(rangesMutex);
    if (!voltageRangeChangePending && !currentRangeChangePending && !gpRangeChangePending) {
        return;
    }
    std::lock_guard<std::mutex> lock(sweepMutex);
    int flags = CopySweep;
    // Rescales channels first..first+count-1 from the applied to the
    // requested prefixes and takes the requests over.
    auto apply = [this](vx4cl::RangedMeasurement_t *applied, const vx4cl::RangedMeasurement_t *requested, int first,
                        int count) {
        for (int c = 0; c < count; ++c) {
            // The factor needs the old prefix, so the new range is stored only afterwards. Going
            // from prefix index 4 to 5, a stored 1500 becomes 1.5.
            engine.rescaleChannel(first + c, prefixFactor(applied[c].prefix, requested[c].prefix));
            applied[c] = requested[c];
        }
    };
    if (voltageRangeChangePending) {
        voltageRangeChangePending = false;
        // One range serves every voltage channel.
        for (int c = 0; c < voltageChannelsNum; ++c) {
            engine.rescaleChannel(c, prefixFactor(voltageRange.prefix, pendingVoltageRange.prefix));
        }
        // Replaced only after the loop; any earlier, the remaining channels would get a factor of
        // 1 and keep their old scale.
        voltageRange = pendingVoltageRange;
        publication.voltageRange = voltageRange;
        flags |= VoltageRangeChanged;
    }
    if (currentRangeChangePending) {
        currentRangeChangePending = false;
        apply(currentRanges.data(), pendingCurrentRanges.data(), voltageChannelsNum, currentChannelsNum);
        publication.currentRanges = currentRanges;
        flags |= CurrentRangeChanged;
    }
    if (gpRangeChangePending) {
        gpRangeChangePending = false;
        // Rows hold the voltage channels first, then current, then general-purpose. With 2 voltage
        // and 3 current channels, the first general-purpose channel is 5.
        apply(gpRanges.data(), pendingGpRanges.data(), voltageChannelsNum + currentChannelsNum, gpChannelsNum);
        publication.gpRanges = gpRanges;
        flags |= GpRangeChanged;
    }
    addPublication(flags);
}

void PlotConsumer::applyTriggerChange() {
    TriggerRequest_t request;
    {
        std::lock_guard<std::mutex> lock(triggerMutex);
        if (!triggerChangePending) {
            return;
        }
        triggerChangePending = false;
        request = pendingTrigger;
    }
    std::lock_guard<std::mutex> lock(sweepMutex);
    if (request.enable) {
        // x lies on the time axis the plots show, which spans the duration
        // in use.
        const double plotted = engine.duration();
        // The engine takes the trigger time as a fraction of the sweep: x = 0.05 s in a duration
        // of 0.2 s gives 0.25. Without a duration it is 0, which avoids dividing by zero.
        engine.setTrigger(request.type, plotted > 0.0 ? request.x / plotted : 0.0, request.level, request.channel,
                          request.running);
    } else {
        engine.clearTrigger();
    }
}

void PlotConsumer::plotRows() {
    std::lock_guard<std::mutex> lock(sweepMutex);
    engine.beginRead();
    engine.addRows(readBuffer.data(), readBuffer.size());
    // Set under the same lock as the new rows, so a hand-over that copies the sweep also gets the
    // position matching it, even before the next report.
    publication.rowsEnd = dataHook->readEnd();
}

void PlotConsumer::reportRows() {
    std::lock_guard<std::mutex> lock(sweepMutex);
    int flags = CopySweep | Redraw;
    if (engine.takeSweepWrapped() && engine.baselineRows() > 0) {
        engine.baselineMeans(baselineMeans);
        publication.baselines.assign(baselineMeans.begin(), baselineMeans.end());
        flags |= BaselinesReady;
    }
    addPublication(flags);
}

void PlotConsumer::reportEnd() {
    std::lock_guard<std::mutex> lock(sweepMutex);
    addPublication(CopySweep | Redraw);
}

void PlotConsumer::copySweepToPlotArrays() {
    const int length = engine.sweepLength();
    int first = 0;
    int count = 0;
    engine.takeChangedPoints(first, count);
    // The points the engine changed since the last copy, in at most two
    // stretches (the sweep may have wrapped); everything after a change of
    // timing or a rescale.
    int stretches[2][2] = {{0, length}, {0, 0}};
    // With length 1000, first 900 and count 250, end is 1150: the stretches are 900 to 1000 and 0
    // to 150. With count 0 both are empty.
    if (count < length && first >= 0 && first < length) {
        const int end = first + count;
        stretches[0][0] = first;
        stretches[0][1] = std::min(end, length);
        stretches[1][1] = std::max(end - length, 0);
    } else {
        count = length;
        first = 0;
    }
    auto copy = [&](const QList<double *> &arrays, int firstChannel) {
        for (int c = 0; c < arrays.size(); ++c) {
            const double *sweep = engine.sweep(firstChannel + c);
            for (const auto &stretch : stretches) {
                std::copy(sweep + stretch[0], sweep + stretch[1], arrays[c] + stretch[0]);
            }
        }
    };
    copy(voltageBuffers, 0);
    copy(currentBuffers, voltageChannelsNum);
    copy(gpBuffers, voltageChannelsNum + currentChannelsNum);
    // Added to what the plots have not been told of yet: one stretch goes on
    // where the previous ended, anything else makes it all.
    if (unshownCount == 0) {
        unshownFirst = first;
        unshownCount = count;
    } else if (count > 0) {
        // After 250 points from 900 in a sweep of 1000, only a stretch starting at 150 follows on.
        // The length check keeps the remainder from dividing by zero.
        const bool follows = length > 0 && (unshownFirst + unshownCount) % length == first;
        unshownCount = follows ? std::min(unshownCount + count, length) : length;
        if (!follows) {
            unshownFirst = 0;
        }
    }
}

void PlotConsumer::handOverPublication() {
    int flags = 0;
    double shownDuration = 0.0;
    vx4cl::RangedMeasurement_t shownVoltageRange;
    std::vector<vx4cl::RangedMeasurement_t> shownCurrentRanges;
    std::vector<vx4cl::RangedMeasurement_t> shownGpRanges;
    QList<double> baselines;
    {
        std::lock_guard<std::mutex> lock(sweepMutex);
        // Taking the flags empties the publication, so the next addition queues a new request.
        flags = std::exchange(publication.flags, 0);
        if (flags == 0 || timeValues == nullptr) {
            return;
        }
        if (flags & CopySweep) {
            copySweepToPlotArrays();
            shownEnd = publication.rowsEnd;
        }
        if (flags & CopyTimes) {
            // The time axis and plotSize change together, under the lock, so the size always fits
            // the copied axis.
            std::copy_n(engine.timeValues(), engine.sweepLength(), timeValues);
            plotSize = engine.sweepLength();
        }
        shownDuration = publication.duration;
        if (flags & VoltageRangeChanged) {
            shownVoltageRange = publication.voltageRange;
        }
        if (flags & CurrentRangeChanged) {
            shownCurrentRanges = publication.currentRanges;
        }
        if (flags & GpRangeChanged) {
            shownGpRanges = publication.gpRanges;
        }
        if (flags & BaselinesReady) {
            baselines.reserve(int(publication.baselines.size()));
            std::copy(publication.baselines.begin(), publication.baselines.end(), std::back_inserter(baselines));
        }
    }
    // sweepMutex is free from here on: the thread can keep filling the sweep while receivers work
    // on the local copies.
    if (flags & CopyTimes) {
        publishPlotBuffers();
    }
    if (flags & DurationChanged) {
        emit durationUpdated(shownDuration);
    }
    if (flags & VoltageRangeChanged) {
        emit voltageRangeUpdated(shownVoltageRange);
    }
    // The list stays empty unless its flag was set, so the loop then emits nothing.
    for (std::size_t c = 0; c < shownCurrentRanges.size(); ++c) {
        emit currentRangeUpdated(shownCurrentRanges[c], int(c));
    }
    for (std::size_t c = 0; c < shownGpRanges.size(); ++c) {
        emit gpRangeUpdated(shownGpRanges[c], int(c));
    }
    if (flags & BaselinesReady) {
        emit baselinesAvailable(baselines);
    }
    if (flags & Redraw) {
        // The changed points go with the request: whoever handles it later
        // still draws them, whatever was copied in between.
        const int first = std::exchange(unshownFirst, 0);
        const int count = std::exchange(unshownCount, 0);
        emit plotDataUpdated(first, count);
    }
}
