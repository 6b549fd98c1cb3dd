#include "acquisition/devicedataconsumer.h"

#include "acquisition/datahook.h"

#include <chrono>

namespace {

// Ranges in use until the controls push the device's ones.
vx4cl::RangedMeasurement_t unitRange(const char *unit) {
    return vx4cl::RangedMeasurement_t(0.0, 1.0, 1.0, 5, unit);
}

// Received ranges before anything was received: no prefix, no unit.
vx4cl::RangedMeasurement_t emptyRange() {
    return vx4cl::RangedMeasurement_t();
}

} // namespace

DeviceDataConsumer::DeviceDataConsumer(QObject *owner, SampleRing &ring)
    : DeviceDataConsumer(owner, ring, ring.channelCounts()) {}

DeviceDataConsumer::DeviceDataConsumer(QObject *owner, SampleRing &ring, const SampleRing::ChannelCounts_t &counts)
    : QThread(nullptr), owner(owner), ring(ring), voltageChannels(counts.voltage), currentChannels(counts.current),
      gpChannels(counts.gp), totalChannels(counts.total()), voltageChannelsNum(int(counts.voltage)),
      currentChannelsNum(int(counts.current)), gpChannelsNum(int(counts.gp)), totalChannelsNum(int(counts.total())),
      pendingVoltageRange(emptyRange()), voltageRange(unitRange("V")),
      pendingCurrentRanges(counts.current, emptyRange()), currentRanges(counts.current, unitRange("A")),
      pendingGpRanges(counts.gp, emptyRange()), gpRanges(counts.gp, unitRange("")) {
    registerDataLossMetaType();
}

DeviceDataConsumer::~DeviceDataConsumer() {
    wait();
    delete dataHook;
}

void DeviceDataConsumer::onResetConsuming() {
    onStopConsuming();
    onStartConsuming();
}

void DeviceDataConsumer::onSetFilteredData(bool flag) {
    filteredData.store(flag);
}

DataHook *DeviceDataConsumer::createDataHook() {
    return ring.createDataHook();
}

bool DeviceDataConsumer::startConsumerThread(Priority priority) {
    if (threadStarted) {
        {
            std::lock_guard<std::mutex> lock(handshakeMutex);
            if (!threadFinished) {
                return false;
            }
        }
        // The previous run ended by itself: make sure it has left run(), or
        // start() below would do nothing.
        wait();
    }
    // Both flags before start(): a stop requested the moment start() returns
    // finds them set up and is never overwritten by the new thread.
    stopRequested.store(false);
    {
        std::lock_guard<std::mutex> lock(handshakeMutex);
        threadFinished = false;
    }
    if (dataHook != nullptr) {
        dataHook->setStopFlag(readStopFlag != nullptr ? readStopFlag : &stopRequested);
    }
    threadStarted = true;
    start(priority);
    return true;
}

void DeviceDataConsumer::stopConsumerThread() {
    if (!threadStarted) {
        return;
    }
    stopRequested.store(true);
    // A read waiting on a quiet device sees the flag at once.
    if (!ringLeft) {
        ring.wakeReaders();
    }
    {
        std::unique_lock<std::mutex> lock(handshakeMutex);
        // The slices also end the wait for a body that left run() without
        // signalling.
        while (!threadFinished && !isFinished()) {
            handshakeCondition.wait_for(lock, std::chrono::milliseconds(100));
        }
    }
    wait();
    threadStarted = false;
}

bool DeviceDataConsumer::stopConsumerThreadWithin(std::chrono::milliseconds limit) {
    if (!threadStarted) {
        return true;
    }
    stopRequested.store(true);
    if (!ringLeft) {
        ring.wakeReaders();
    }
    {
        std::unique_lock<std::mutex> lock(handshakeMutex);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!threadFinished && !isFinished()) {
            if (handshakeCondition.wait_until(lock, deadline) == std::cv_status::timeout && !threadFinished &&
                !isFinished()) {
                return false;
            }
        }
    }
    wait();
    threadStarted = false;
    return true;
}

bool DeviceDataConsumer::isConsumerThreadBusy() {
    if (!threadStarted) {
        return false;
    }
    std::lock_guard<std::mutex> lock(handshakeMutex);
    return !threadFinished;
}

void DeviceDataConsumer::signalThreadFinished() {
    std::lock_guard<std::mutex> lock(handshakeMutex);
    threadFinished = true;
    handshakeCondition.notify_all();
}

void DeviceDataConsumer::reportLappedRows(const QString &reader) {
    for (DataLoss_t &loss : dataHook->takeLosses()) {
        if (loss.cause == DataLoss_t::ReaderLapped) {
            loss.reader = reader;
            emit dataLost(loss);
        }
    }
}
