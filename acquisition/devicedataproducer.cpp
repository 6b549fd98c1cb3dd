#include "acquisition/devicedataproducer.h"

#include "acquisition/datahook.h"
#include "acquisition/rowstore.h"
#include "devicelib/vx4commlib.h"

#include <QTimer>
#include <QVariant>
#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace {

using namespace std::chrono_literals;

// Pause after a pass without data or with an error.
constexpr auto retryPause = 1ms;
// The most a pass without data waits for the device library to tell of new
// frames before it asks again anyway.
constexpr auto longestIdlePause = 100ms;
// Pause after a pass that found the connection failing (then retryPause).
constexpr auto connectionLostPause = 100ms;
// The longest the driver's count may take, from its call to the clock read
// after it, for the pass to tell where a shortfall began.
constexpr auto longestCount = 2ms;
// The counts a pass takes at most to find one within longestCount.
constexpr int countTries = 3;
// The longest the stream waits after a rate change for the library to send
// the device the rate's command before it is held to the new rate anyway.
constexpr auto longestRateCommandWait = 1s;

// Rows published to the readers at once: about 10 ms of rows at the real
// rate, at least one USB packet's 16 rows (0, all at the pass's end, while the
// rate is not known).
uint32_t publishSliceRows(double rowsPerSecond) {
    if (!(rowsPerSecond > 0.0)) {
        return 0;
    }
    const double rows = std::ceil(rowsPerSecond * 0.01);
    return static_cast<uint32_t>(std::min(std::max(rows, 16.0), double(SampleRing::Batch::maxSliceRows)));
}

DeviceDataProducer::ConnectionLostDialogFactory_t &dialogFactory() {
    static DeviceDataProducer::ConnectionLostDialogFactory_t factory;
    return factory;
}

std::vector<DataLoss_t> recordFlaggedLosses(SampleRing::Batch &batch, const vx4cl::QueueStatus_t &status) {
    std::vector<DataLoss_t> losses;
    if (status.lostDataFlag) {
        losses.push_back(batch.recordLoss(DataLoss_t::DeviceLostData, DataLoss_t::unknownRows));
    }
    if (status.bufferOverflowFlag) {
        losses.push_back(batch.recordLoss(DataLoss_t::DeviceBufferOverflow, DataLoss_t::unknownRows));
    }
    return losses;
}

} // namespace

void DeviceDataProducer::setConnectionLostDialogFactory(ConnectionLostDialogFactory_t factory) {
    dialogFactory() = std::move(factory);
}

DeviceDataProducer::DeviceDataProducer(QObject *parent, SampleRing &ring) : QThread(parent), ring(ring) {
    registerDataLossMetaType();
    // The timers have no parent: they stay in this (the GUI) thread.
    rateTimer = std::make_unique<QTimer>();
    rateTimer->setSingleShot(false);
    rateTimer->setInterval(rateIntervalS * 1000);
    connect(rateTimer.get(), &QTimer::timeout, this, &DeviceDataProducer::onComputeBitRate);
    rateTimer->start();

    // Precise, so that a report is never re-armed before a whole second.
    auto makeReportTimer = [this](void (DeviceDataProducer::*start)(), void (DeviceDataProducer::*startSlot)(),
                                  void (DeviceDataProducer::*rearm)()) {
        auto timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(reportIntervalMs);
        connect(this, start, this, startSlot, Qt::QueuedConnection);
        connect(timer.get(), &QTimer::timeout, this, rearm);
        return timer;
    };
    saturationTimer =
        makeReportTimer(&DeviceDataProducer::startSaturationTimer, &DeviceDataProducer::onStartSaturationTmr,
                        &DeviceDataProducer::onSaturationCheck);
    rangeTimer = makeReportTimer(&DeviceDataProducer::startCurrentRangeChangeTimer,
                                 &DeviceDataProducer::onStartCurrentRangeChangeTmr,
                                 &DeviceDataProducer::onCurrentRangeChangeCheck);

    uint32_t voltageChannels = 0, currentChannels = 0, gpChannels = 0;
    if (vx4cl::getChannelsNumber(voltageChannels, currentChannels, gpChannels) == vx4cl::Success) {
        counts = SampleRing::ChannelCounts_t{voltageChannels, currentChannels, gpChannels};
    }
    uint32_t packetRows = 0;
    if (vx4cl::getPacketRows(packetRows) == vx4cl::Success) {
        gapDetector.setPacketRows(packetRows);
    }
    tablesReady = ring.allocateTables(counts.voltage, counts.current, counts.gp);
    if (!tablesReady) {
        qWarning("The sample ring could not be allocated for %u values per row: no data will be stored.",
                 counts.total());
    }

    if (dialogFactory()) {
        connectionLostDialog = dialogFactory()(this);
    }
}

DeviceDataProducer::~DeviceDataProducer() {
    rateTimer->stop();
    {
        std::lock_guard<std::mutex> lock(stopMutex);
        destroying = true;
    }
    onStopProducing();
    QThread::wait();
    if (tablesReady) {
        ring.releaseTables();
    }
    if (connectionLostDialog != nullptr) {
        // A disconnect asked from inside the window's modal loop may get
        // here while that loop still runs: the event loop deletes the window
        // once the loop has ended.
        if (connectionLostDialog->property("visible").toBool()) {
            connectionLostDialog->deleteLater();
        } else {
            delete connectionLostDialog;
        }
    }
}

DataHook *DeviceDataProducer::createDataHook() {
    return SampleRing::instance().createDataHook();
}

void DeviceDataProducer::start(QThread::Priority priority) {
    {
        std::lock_guard<std::mutex> lock(stopMutex);
        if (loopActive || destroying) {
            return;
        }
    }
    // A previous run has ended its loop; let its thread leave run(), or the
    // start below would do nothing.
    QThread::wait();
    {
        std::lock_guard<std::mutex> lock(stopMutex);
        running = true;
        loopActive = true;
        ring.setStopped(false);
        // Its passes mark where the device stands: a Stop awaits the next.
        ring.deviceRowMarks().expect();
    }
    QThread::start(priority);
    // Only this thread clears the running flag, so a thread that is not
    // running now was never created.
    if (!QThread::isRunning()) {
        std::unique_lock<std::mutex> lock(stopMutex);
        running = false;
        finishRun(lock);
    }
}

void DeviceDataProducer::onStopProducing() {
    std::unique_lock<std::mutex> lock(stopMutex);
    if (!loopActive) {
        return;
    }
    running = false;
    stopCondition.notify_all(); // ends a pause between passes
    stopCondition.wait(lock, [this] { return !loopActive; });
}

void DeviceDataProducer::onEnableCurrentRangeChange(bool flag) {
    std::lock_guard<std::mutex> lock(rangeMutex);
    rangeChangeEnabled = flag;
}

void DeviceDataProducer::onSamplingRateChanged(vx4cl::Measurement_t realSamplingRate,
                                               vx4cl::Measurement_t /*nominalSamplingRate*/) {
    realSamplingRate.convertValue(vx4cl::noPrefixIndex);
    // The rate's command is among those queued by now (none to wait for
    // without a device).
    uint64_t queued = 0;
    uint64_t written = 0;
    if (vx4cl::getCommandCounts(queued, written) != vx4cl::Success) {
        queued = 0;
    }
    std::lock_guard<std::mutex> lock(gapRateMutex);
    gapRate = realSamplingRate.value;
    gapRateChanged = true;
    gapRateCommands = queued;
}

void DeviceDataProducer::run() {
    {
        // Started through the base class: mark the run here.
        std::lock_guard<std::mutex> lock(stopMutex);
        if (!loopActive) {
            if (destroying) {
                return;
            }
            running = true;
            loopActive = true;
            ring.setStopped(false);
            ring.deviceRowMarks().expect();
        }
    }
    connectionWasLost = false;
    gapDetector.restart();
    ring.judgedRows().open(ring.rowsWritten());
    ring.recordStartResets().open();
    purgedFramesSeen = 0;
    vx4cl::getPurgedFrames(purgedFramesSeen);
    // Called by the receive threads: new frames wake a pass that found none,
    // notified once the lock is free (else this thread wakes only to wait for
    // it). Cleared before the object can go.
    const bool listening = vx4cl::setDataListener([this] {
                               {
                                   std::lock_guard<std::mutex> lock(stopMutex);
                                   dataArrived = true;
                               }
                               stopCondition.notify_all();
                           }) == vx4cl::Success;
    // A recording's start that asks for the device's reset wakes an idle
    // pass too: the rows that come before the reset are nobody's.
    ring.recordStartResets().setWaker([this] {
        {
            std::lock_guard<std::mutex> lock(stopMutex);
            dataArrived = true;
        }
        stopCondition.notify_all();
    });
    vx4cl::QueueStatus_t status;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(stopMutex);
            if (!running) {
                break;
            }
            // Frames that arrive from here on end the next idle wait at once.
            dataArrived = false;
        }
        tellReadersWait();
        {
            std::lock_guard<std::mutex> lock(gapRateMutex);
            if (gapRateChanged) {
                gapRateChanged = false;
                gapDetector.setRate(gapRate);
                sliceRows = publishSliceRows(gapRate);
                rateCommandPending = true;
                rateCommands = gapRateCommands;
                rateCommandDeadline = std::chrono::steady_clock::now() + longestRateCommandWait;
            }
        }
        if (rateCommandPending) {
            // Rows come at the old rate until the device has the command: the
            // stream opens on the first pass that found it written, whose
            // count holds every row made before.
            uint64_t queued = 0;
            uint64_t written = 0;
            const bool sent = vx4cl::getCommandCounts(queued, written) != vx4cl::Success || written >= rateCommands;
            gapDetector.restart();
            rateCommandPending = !sent && std::chrono::steady_clock::now() < rateCommandDeadline;
        }
        // Before the pass's counts: the rows the purge drops are counted as
        // discarded by this pass.
        serveRecordStartReset();
        SampleRing::Batch batch(ring, sliceRows);
        // Rows a purge dropped left the queues uncounted: asked before the
        // status, a purge between the two is counted on the next pass, never
        // twice.
        uint64_t purged = 0;
        bool purgeNear = true;
        if (vx4cl::getPurgedFrames(purged) == vx4cl::Success) {
            if (purged > purgedFramesSeen) {
                gapDetector.onRowsDiscarded(purged - purgedFramesSeen);
            }
            purgeNear = purged != purgedFramesSeen;
            purgedFramesSeen = purged;
        }
        // The driver is asked after the status, so the two counts hold every
        // row that had reached the computer when it was asked (but the bytes
        // of a read under way: then the count is not whole). A whole count
        // read within longestCount is fresh; one that is not and finds the
        // stream short is taken again (keeping every status's flags).
        status = vx4cl::QueueStatus_t{};
        vx4cl::ErrorCodes_t statusCode = vx4cl::Success;
        uint32_t driverBytes = 0;
        uint32_t driverFrames = 0;
        vx4cl::ErrorCodes_t driverCode = vx4cl::Success;
        StreamGapDetector::Clock::time_point countedAt;
        StreamGapDetector::Clock::time_point driverAskedAt;
        bool wholeCount = false;
        bool freshCount = false;
        for (int count = 0; count < countTries && !freshCount; count++) {
            const vx4cl::QueueStatus_t flags = status;
            status = vx4cl::QueueStatus_t{};
            // The rows counted from here on were made by now at least (in
            // the device's time).
            statusAskedAt = StreamGapDetector::deviceNow();
            statusCode = vx4cl::getQueueStatus(status);
            status.lostDataFlag |= flags.lostDataFlag;
            status.bufferOverflowFlag |= flags.bufferOverflowFlag;
            status.saturationFlag |= flags.saturationFlag;
            status.currentRangeIncreaseFlag |= flags.currentRangeIncreaseFlag;
            status.currentRangeDecreaseFlag |= flags.currentRangeDecreaseFlag;
            if (count == 0) {
                holdBackIfAsked(BetweenCounts);
            }
            driverBytes = 0;
            driverFrames = 0;
            // The real time tells whether this thread was held up between
            // the driver's count and the clock, while the device's time may
            // stand still.
            driverAskedAt = StreamGapDetector::deviceNow();
            const auto driverAskedAtReal = std::chrono::steady_clock::now();
            driverCode = vx4cl::getDriverQueue(driverBytes, driverFrames, wholeCount);
            countedAt = StreamGapDetector::deviceNow();
            wholeCount = wholeCount && driverCode == vx4cl::Success;
            freshCount = wholeCount && countedAt - driverAskedAt <= longestCount &&
                         std::chrono::steady_clock::now() - driverAskedAtReal <= longestCount;
            if (statusCode != vx4cl::Success && statusCode != vx4cl::WarningNoDataAvailable) {
                break;
            }
            if (!freshCount && gapDetector.onTimeWith(countedAt, status.availableDataPackets,
                                                      driverCode == vx4cl::Success ? driverFrames : 0)) {
                break;
            }
        }
        // The receive thread's looks at the driver since the last pass; none
        // across a purge, whose rows never reached the ring.
        gapLookCount = 0;
        uint64_t purgedAfter = 0;
        size_t looks = 0;
        if (wholeCount && !purgeNear && vx4cl::getPurgedFrames(purgedAfter) == vx4cl::Success &&
            purgedAfter == purged &&
            vx4cl::getArrivalLooks(lastCountedAt, arrivalLooks.data(), arrivalLooks.size(), looks) == vx4cl::Success) {
            for (size_t i = 0; i < looks; i++) {
                if (arrivalLooks[i].at < driverAskedAt) {
                    gapLooks[gapLookCount++] = {arrivalLooks[i].at, arrivalLooks[i].behind};
                }
            }
        }
        lastCountedAt = countedAt;
        holdBackIfAsked(AfterCount);
        // A whole count holds every row that had come by the moment the
        // driver was asked, at the earliest.
        const std::optional<StreamGapDetector::Clock::time_point> wholeFrom =
            wholeCount ? std::optional(driverAskedAt) : std::nullopt;
        // The flags are cleared by the read of the status, whatever its result.
        reportLosses(recordFlaggedLosses(batch, status));
        if (statusCode == vx4cl::ErrorDeviceCommunicationFailed) {
            // What the rate predicts meanwhile is reported once data returns,
            // after the frames held now (the driver's as last seen).
            uint64_t heldFrames = status.availableDataPackets;
            if (driverCode == vx4cl::Success || driverCode == vx4cl::ErrorDeviceCommunicationFailed) {
                heldFrames += driverFrames;
            }
            gapDetector.onConnectionLost(heldFrames, batch.position());
            ring.deviceRowMarks().note(batch.position() + heldFrames, statusAskedAt, true);
            // Nothing is judged while the connection is lost: a recording
            // waits for no judgment of the rows that came before.
            ring.judgedRows().publish(batch.position() + heldFrames);
            batch.finish();
            connectionWasLost = true;
            emit connectionLost();
            pauseUnlessStopped(connectionLostPause + retryPause);
            continue;
        }
        if (statusCode != vx4cl::Success || !tablesReady) {
            if (statusCode == vx4cl::WarningNoDataAvailable && tablesReady) {
                // A pass without rows still tells the gap detector how the
                // stream stands, so a stall is placed where it began.
                checkStream(batch, 0, driverCode == vx4cl::Success ? driverFrames : 0, countedAt, wholeFrom,
                            freshCount);
            }
            batch.finish();
            if (statusCode == vx4cl::WarningNoDataAvailable && listening) {
                waitForData();
            } else {
                pauseUnlessStopped(retryPause);
            }
            continue;
        }
        // One slice at most: a cursor made meanwhile waits for the read's end.
        const uint32_t framesWanted =
            std::min({status.availableDataPackets, maxFramesPerPass, sliceRows > 0 ? sliceRows : maxFramesPerPass});
        uint32_t framesRead = 0;
        int16_t *framesA = nullptr;
        int16_t *framesB = nullptr;
        batch.beginTaking();
        const vx4cl::ErrorCodes_t readCode = vx4cl::readData(framesWanted, framesRead, framesA, framesB);
        if (connectionWasLost) {
            connectionWasLost = false;
            emit connectionReEstablished();
        }
        // Too few frames still delivers the frames that were read.
        const bool delivered = readCode == vx4cl::Success || readCode == vx4cl::WarningNotEnoughAvailableData;
        framesRead = std::min(framesRead, framesWanted);
        if (!delivered || framesRead == 0 || framesA == nullptr || framesB == nullptr) {
            batch.endTaking(0);
            batch.finish();
            pauseUnlessStopped(retryPause);
            continue;
        }
        batch.endTaking(framesRead);
        // Rows the library still holds, and those waiting in the USB driver
        // (asked after the status, so none is counted twice), are late, not
        // missing.
        uint64_t framesQueued = status.availableDataPackets - std::min(status.availableDataPackets, framesRead);
        if (driverCode == vx4cl::Success) {
            framesQueued += driverFrames;
        }
        checkStream(batch, framesRead, framesQueued, countedAt, wholeFrom, freshCount);
        // The factors are taken with every batch, so a range change applies
        // from the next batch on.
        storeRows(batch, counts, conversionFactors, framesA, framesB, framesRead);
        batch.finish();

        countValues(framesRead);
        forwardFrontEndReports(status.saturationFlag, status.currentRangeIncreaseFlag, status.currentRangeDecreaseFlag);
    }
    // Without the stop lock: a listener call that runs now takes it.
    if (listening) {
        vx4cl::setDataListener({});
    }
    ring.recordStartResets().setWaker({});
    vx4cl::setReaderWait(0);
    readersWaitTold = 0;
    std::unique_lock<std::mutex> lock(stopMutex);
    finishRun(lock);
}

void DeviceDataProducer::checkStream(SampleRing::Batch &batch, uint64_t frames, uint64_t framesQueued,
                                     StreamGapDetector::Clock::time_point countedAt,
                                     std::optional<StreamGapDetector::Clock::time_point> wholeFrom, bool fresh) {
    // The rows held follow the rows of this pass: where the device stood
    // when the pass asked for the status (at least). A count without the
    // bytes of a read under way may lie below that: it marks nothing.
    if (wholeFrom) {
        ring.deviceRowMarks().note(batch.position() + frames + framesQueued, statusAskedAt);
    }
    const int64_t missing = gapDetector.onRows(countedAt, frames, framesQueued, batch.position(), fresh, wholeFrom,
                                               gapLooks.data(), wholeFrom ? gapLookCount : 0);
    if (missing > 0) {
        const DataLoss_t::Cause_t cause =
            gapDetector.shortfallAcrossOutage() ? DataLoss_t::ConnectionLost : DataLoss_t::StreamGap;
        reportLosses({batch.recordLoss(cause, missing, gapDetector.shortfallRow(), gapDetector.shortfallEnd())});
    }
    // Published after the loss is in the ring: a recording that waits for
    // this finds it there.
    ring.judgedRows().publish(gapDetector.judgedRow());
}

void DeviceDataProducer::serveRecordStartReset() {
    RecordStartResets &resets = ring.recordStartResets();
    RecordStartResets::Clock::time_point askedAt;
    if (!resets.pending(askedAt)) {
        return;
    }
    RecordStartResets::Clock::duration bound{};
    const bool arrived = resets.earlierEndsIn(ring.rowsWritten(), ring.deviceRowMarks(), bound);
    if (!arrived && RecordStartResets::Clock::now() - askedAt < bound) {
        return;
    }
    // The results are not looked at: a device that cannot reset still
    // records from the rows after the purge.
    vx4cl::quickResetFpga();
    vx4cl::purgeData(true);
    resets.served(ring.rowsWritten());
}

void DeviceDataProducer::tellReadersWait() {
    const uint32_t rows = ring.readersWaitRows();
    if (rows != readersWaitTold && vx4cl::setReaderWait(rows) == vx4cl::Success) {
        readersWaitTold = rows;
    }
}

void DeviceDataProducer::reportLosses(const std::vector<DataLoss_t> &losses) {
    for (const DataLoss_t &loss : losses) {
        emit dataLost(loss);
    }
}

void DeviceDataProducer::finishRun(std::unique_lock<std::mutex> &stopLock) {
    (void)stopLock;
    ring.judgedRows().close();
    ring.recordStartResets().close(ring.rowsWritten());
    ring.setStopped(true);
    loopActive = false;
    stopCondition.notify_all();
}

void DeviceDataProducer::holdBackPasses(std::chrono::milliseconds pause, int passes, HoldPoint_t where) {
    std::lock_guard<std::mutex> lock(stopMutex);
    holdBackPause = pause;
    holdBackCount = passes;
    holdBackPoint = where;
}

void DeviceDataProducer::holdBackIfAsked(HoldPoint_t here) {
    std::chrono::milliseconds pause{0};
    {
        std::lock_guard<std::mutex> lock(stopMutex);
        if (holdBackCount == 0 || holdBackPoint != here) {
            return;
        }
        if (holdBackCount > 0) {
            holdBackCount--;
        }
        pause = holdBackPause;
    }
    pauseUnlessStopped(pause);
}

void DeviceDataProducer::pauseUnlessStopped(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(stopMutex);
    stopCondition.wait_for(lock, duration, [this] { return !running; });
}

void DeviceDataProducer::waitForData() {
    std::unique_lock<std::mutex> lock(stopMutex);
    stopCondition.wait_for(lock, longestIdlePause, [this] { return !running || dataArrived; });
}

void DeviceDataProducer::countValues(uint32_t frames) {
    std::lock_guard<std::mutex> lock(rateMutex);
    valuesCounted += int64_t(frames) * counts.total();
}

void DeviceDataProducer::forwardFrontEndReports(bool saturation, bool increase, bool decrease) {
    bool saturated = false;
    {
        std::lock_guard<std::mutex> lock(saturationMutex);
        if (saturationCheckArmed && saturation) {
            saturationCheckArmed = false;
            saturated = true;
        }
    }
    if (saturated) {
        emit frontEndSaturation();
        emit startSaturationTimer();
    }

    int change = 0;
    {
        std::lock_guard<std::mutex> lock(rangeMutex);
        if (rangeChangeArmed && rangeChangeEnabled) {
            // An increase wins over a decrease in the same status.
            change = increase ? 1 : decrease ? -1 : 0;
            rangeChangeArmed = change == 0;
        }
    }
    if (change != 0) {
        emit frontEndCurrentRangeChange(change);
        emit startCurrentRangeChangeTimer();
    }
}

void DeviceDataProducer::onComputeBitRate() {
    int64_t values = 0;
    {
        std::lock_guard<std::mutex> lock(rateMutex);
        values = valuesCounted;
        valuesCounted = 0;
    }
    const uint32_t total = counts.total();
    const uint64_t perSecond = static_cast<uint64_t>(values / rateIntervalS);
    emit bitRateComputed(total == 0 ? 0.0 : static_cast<double>(perSecond / total));
}

void DeviceDataProducer::onStartSaturationTmr() {
    saturationTimer->start();
}

void DeviceDataProducer::onSaturationCheck() {
    std::lock_guard<std::mutex> lock(saturationMutex);
    saturationCheckArmed = true;
}

void DeviceDataProducer::onStartCurrentRangeChangeTmr() {
    rangeTimer->start();
}

void DeviceDataProducer::onCurrentRangeChangeCheck() {
    std::lock_guard<std::mutex> lock(rangeMutex);
    rangeChangeArmed = true;
}
