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

// Thread base of every reader of the sample ring (the plot consumer, the
// recording writers, the analyses): the channel counts, the filtered-data
// choice, the settings the controls push (pending, taken over into the applied
// ones by the consumer's own thread) and the stop handshake, used so:
//   onStartConsuming: dataHook = createDataHook(); startConsumerThread();
//   run:              while (!isStopRequested()) { dataHook->read(...); ... }
//                     close what is open; signalThreadFinished();
//   onStopConsuming:  stopConsumerThread(); delete dataHook; dataHook = nullptr;
// The handshake flags are set before the thread starts, so a stop right after
// a start is never lost, and a stop wakes a read that waits for data.
class DeviceDataConsumer : public QThread {
    Q_OBJECT

public:
    // Consumer kinds; the filter preferences store each kind's choice under
    // "Preferences/Filters/filterDataFor" followed by the kind's name.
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

    // owner is the producer whose ring is read; it is not made the parent.
    explicit DeviceDataConsumer(QObject *owner, SampleRing &ring = SampleRing::instance());
    // Waits, without a deadline, until the thread has ended: the owner stops
    // the consumer first. Deletes a cursor the subclass left behind.
    ~DeviceDataConsumer() override;

public slots:
    virtual void onStartConsuming() = 0;
    virtual void onStopConsuming() = 0;
    virtual void onResetConsuming();
    virtual void onSamplingRateChanged(vx4cl::Measurement_t baseSamplingRate, vx4cl::Measurement_t samplingRate) = 0;
    virtual void onVoltageRangeChanged(vx4cl::RangedMeasurement_t range) = 0;
    virtual void onCurrentRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) = 0;
    virtual void onGpRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) = 0;
    // Takes effect at the next read of the consumer's thread.
    void onSetFilteredData(bool flag);

signals:
    // Rows this consumer lost, for the labbook and the acquisition
    // information (consumer thread): a reader that fell a full ring behind
    // (reportLappedRows; the recording writers report their own).
    void dataLost(DataLoss_t loss);

protected:
    // A new cursor into this consumer's ring, starting at its write position.
    DataHook *createDataHook();

    // GUI thread: clears the handshake's flags, hands the stop flag to
    // dataHook and starts the thread; false, starting nothing, while a
    // previous run has not finished.
    bool startConsumerThread(Priority priority = InheritPriority);
    // GUI thread: requests the stop, wakes a waiting read and waits until the
    // body has signalled its end and left run(). At once when not started.
    void stopConsumerThread();
    // GUI thread: the same, waiting at most `limit`; false when the body
    // still runs (a later stopConsumerThread waits for it).
    bool stopConsumerThreadWithin(std::chrono::milliseconds limit);
    // GUI thread: a run was started and its body has not signalled its end.
    bool isConsumerThreadBusy();
    // GUI thread: the ring is no longer this consumer's (its producer goes
    // while the thread may still end its run): a stop no longer wakes the
    // ring's readers.
    void leaveRing() { ringLeft = true; }
    bool hasLeftRing() const { return ringLeft; }
    // Thread body: tested before every pass.
    bool isStopRequested() const { return stopRequested.load(std::memory_order_acquire); }
    // Thread body: ends the run after the current pass.
    void requestStop() { stopRequested.store(true, std::memory_order_release); }
    // Thread body: called last, after everything is closed; the body touches
    // no member afterwards (the stop may return and the consumer be deleted).
    void signalThreadFinished();
    // Thread body: emits dataLost for every lap of this consumer's cursor
    // since the last call, naming the reader ("the live view"). The
    // producer's own losses are the producer's to report.
    void reportLappedRows(const QString &reader);

    // The flag that ends the cursor's waits (null: the stop request); a
    // subclass that names its own sets it with every stop request it makes.
    const std::atomic<bool> *readStopFlag = nullptr;

    QObject *const owner;
    SampleRing &ring;
    // Made by the subclass before its thread starts, used by that thread,
    // deleted (and nulled) by the subclass when it stops reading.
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

    // Read data set A (filtered currents) when true, else set B. Written by
    // the GUI thread, read by the consumer's thread.
    std::atomic<bool> filteredData{false};

    // Rows a plot read waits for, and the rows of one analysis chunk.
    int framesPerRead = 0;
    int chunkSize = 0;

    // Settings received by the slots (pending) and in use by the thread; a
    // subclass guards the pending ones where its slots and thread share them.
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
    // GUI thread only: a run was started and not yet stopped.
    bool threadStarted = false;
    // GUI thread only: leaveRing was called.
    bool ringLeft = false;
};

#endif
