#ifndef VX4_ACQUISITION_DEVICEDATACONSUMER_H
#define VX4_ACQUISITION_DEVICEDATACONSUMER_H

#include "acquisition/dataloss.h"
#include "acquisition/samplering.h"
#include "devicelib/measurement.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

class DataHook;

// Thread base of every sample-ring reader (plot, recording writers,
// analyses): channel counts, filtered-data choice, the pushed settings
// (pending, taken into use by the consumer's thread) and the stop handshake:
//   onStartConsuming: dataHook = createDataHook(); startConsumerThread();
//   run:              while (!isStopRequested()) { dataHook->read(...); ... }
//                     close what is open; signalThreadFinished();
//   onStopConsuming:  stopConsumerThread(); delete dataHook; dataHook = nullptr;
// A stop wakes a read that waits for data.
class DeviceDataConsumer : public QThread {
    Q_OBJECT

public:
    // Each kind's filter choice is stored under
    // "Preferences/Filters/filterDataFor" + the kind's name.
    enum Types_t {
        Plot,
        AbfRecording,
        DatRecording,
        NoiseReport,
        RCEstimation,
        Histogram,
        EventDetection,
        Spectrum,
        IVGraph,
        MembraneMonitor,
        VoltageAutomaticControl
    };
    Q_ENUM(Types_t)

    // owner: the producer whose ring is read; not made the parent.
    explicit DeviceDataConsumer(QObject *owner, SampleRing &ring = SampleRing::instance());
    // Waits without a deadline for the thread: the owner stops it first.
    ~DeviceDataConsumer() override;

public slots:
    virtual void onStartConsuming() = 0;
    virtual void onStopConsuming() = 0;
    virtual void onResetConsuming();
    virtual void onSamplingRateChanged(vx4cl::Measurement_t baseSamplingRate, vx4cl::Measurement_t samplingRate) = 0;
    virtual void onVoltageRangeChanged(vx4cl::RangedMeasurement_t range) = 0;
    virtual void onCurrentRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) = 0;
    virtual void onGpRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) = 0;
    // Taken at the consumer thread's next read.
    void onSetFilteredData(bool flag);

signals:
    // Consumer thread: rows lost by falling a full ring behind (the
    // recording writers report their own).
    void dataLost(DataLoss_t loss);

protected:
    // Starts at the ring's write position.
    DataHook *createDataHook();

    // GUI thread: false, starting nothing, while a previous run has not
    // finished.
    bool startConsumerThread(Priority priority = InheritPriority);
    // GUI thread: waits until the body has signalled its end and left run().
    void stopConsumerThread();
    // GUI thread: false when the body still runs after `limit`.
    bool stopConsumerThreadWithin(std::chrono::milliseconds limit);
    // GUI thread: started, and the body has not signalled its end.
    bool isConsumerThreadBusy();
    // GUI thread: the producer goes while the thread may still run; a stop
    // no longer wakes the ring's readers.
    void leaveRing() { ringLeft = true; }
    bool hasLeftRing() const { return ringLeft; }
    // Thread body.
    bool isStopRequested() const { return stopRequested.load(std::memory_order_acquire); }
    // Thread body: ends the run after this pass.
    void requestStop() { stopRequested.store(true, std::memory_order_release); }
    // Thread body, last: no member is touched afterwards (the consumer may
    // be deleted).
    void signalThreadFinished();
    // Thread body: dataLost for each cursor lap since the last call.
    void reportLappedRows(const QString &reader);

    // Ends the cursor's waits (null: the stop request); a subclass with its
    // own sets it with every stop request it makes.
    const std::atomic<bool> *readStopFlag = nullptr;

    QObject *const owner;
    SampleRing &ring;
    // Made by the subclass before its thread starts, deleted and nulled by
    // it when it stops reading.
    DataHook *dataHook = nullptr;

    // V, C, G and T = V + C + G.
    const uint32_t voltageChannels;
    const uint32_t currentChannels;
    const uint32_t gpChannels;
    const uint32_t totalChannels;
    const int voltageChannelsNum;
    const int currentChannelsNum;
    const int gpChannelsNum;
    const int totalChannelsNum;

    // Set A (filtered currents), else B. GUI thread writes, consumer reads.
    std::atomic<bool> filteredData{false};

    // Rows a plot read waits for, and the rows of one analysis chunk.
    int framesPerRead = 0;
    int chunkSize = 0;

    // Pending (slots) and in use (thread); a subclass guards the pending
    // ones where both share them.
    double pendingSamplingRate = 1.0;
    double samplingRate = 1.0;
    vx4cl::RangedMeasurement_t pendingVoltageRange;
    vx4cl::RangedMeasurement_t voltageRange;
    std::vector<vx4cl::RangedMeasurement_t> pendingCurrentRanges;
    std::vector<vx4cl::RangedMeasurement_t> currentRanges;
    std::vector<vx4cl::RangedMeasurement_t> pendingGpRanges;
    std::vector<vx4cl::RangedMeasurement_t> gpRanges;
    bool samplingRateChangePending = false;
    bool voltageRangeChangePending = false;
    bool currentRangeChangePending = false;
    bool gpRangeChangePending = false;

private:
    DeviceDataConsumer(QObject *owner, SampleRing &ring, const SampleRing::ChannelCounts_t &counts);

    std::atomic<bool> stopRequested{false};
    std::mutex handshakeMutex;
    std::condition_variable handshakeCondition;
    bool threadFinished = false;
    // GUI thread only.
    bool threadStarted = false;
    bool ringLeft = false;
};

#endif
