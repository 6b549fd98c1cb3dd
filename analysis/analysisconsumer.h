#ifndef VX4_ANALYSIS_ANALYSISCONSUMER_H
#define VX4_ANALYSIS_ANALYSISCONSUMER_H

#include "acquisition/devicedataconsumer.h"

#include <cstdint>
#include <mutex>
#include <vector>

// 1000^(prefix - 5): converts a value in a prefixed unit (pA) to the unit
// without prefix (A).
double prefixScale(int prefix);

// Rows of one analysis chunk (50 ms) at a sampling rate in hertz, rounded half
// away from zero.
int analysisChunkSize(double samplingRate);

// Thread base of the online analyses. The thread reads the ring in chunks of
// 50 ms, appends the rows to `frames` and calls analyze(); between two chunks
// it applies what the GUI thread staged: a new sampling rate, new ranges and
// channels switched on or off. The derived class supplies the analysis
// (initializeAnalysis, configureChannel, resetChannel, analyze) and holds
// stateMutex whenever it touches analysis state.
//
// Whole-device analyses are started and stopped by the channel-less slots.
// Per-channel analyses are started and stopped per current channel: the GUI
// thread keeps the requested state of every channel; the first requested
// channel starts the thread, the last stopped one stops it, and the loop takes
// the requested state over before its next read. channelEnabled is written
// only by the loop, or by the GUI thread while the thread is stopped.
//
// When the read reports lost rows, every channel is reset and the rows before
// the gap are dropped, so no result mixes rows across a gap.
class AnalysisConsumer : public DeviceDataConsumer {
    Q_OBJECT

public:
    explicit AnalysisConsumer(QObject *owner, SampleRing &ring = SampleRing::instance());
    ~AnalysisConsumer() override;

    // The analysis state lock: panels hold it while they copy results.
    std::mutex &analysisStateMutex() { return stateMutex; }

signals:
    // True when the thread has been started, false when it has been stopped;
    // both emitted in the GUI thread (the thread body emits nothing across
    // threads but its results).
    void analyzing(bool running);
    // Part of the interface of every analysis; none emits them yet.
    void voltageRangeEstimated(int channel, double min, double max);
    void currentRangeEstimated(int channel, double min, double max);

public slots:
    void onStartConsuming() override;
    void onStopConsuming() override;
    void onSamplingRateChanged(vx4cl::Measurement_t baseSamplingRate, vx4cl::Measurement_t samplingRate) override;
    void onVoltageRangeChanged(vx4cl::RangedMeasurement_t range) override;
    void onCurrentRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) override;
    void onGpRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) override;
    // Per-channel start, reset and stop of one current channel.
    void onStartConsuming(int currentChannelIdx);
    void onResetConsuming(int currentChannelIdx);
    void onStopConsuming(int currentChannelIdx);

public:
    using DeviceDataConsumer::onResetConsuming;

protected:
    // Analysis thread, once at the start of every run, without locks: sizes
    // the accumulators, then configureChannel(currentChannelsNum).
    virtual void initializeAnalysis() = 0;
    // Takes stateMutex and resets the channel (or all channels for the index
    // currentChannelsNum); see configureWholeDevice and configurePerChannel.
    virtual void configureChannel(int channel) = 0;
    // With stateMutex held: recomputes the channel's sample counts and scales
    // from samplingRate and the applied ranges and clears its accumulators.
    virtual void resetChannel(int channel) = 0;
    // Analysis thread, after every read: takes stateMutex, processes
    // `frames`, removes what it consumed and emits results.
    virtual void analyze() = 0;

    // The two shared bodies of configureChannel.
    void configureWholeDevice(int channel);
    void configurePerChannel(int channel);

    void run() override;

    // Rows read and not yet consumed, whole frames of totalChannels values.
    std::vector<double> frames;
    double voltageScale = 1.0;
    std::vector<double> currentScales;
    std::vector<double> gpScales;
    // Analysis thread: the channels a per-channel analysis processes.
    std::vector<bool> channelEnabled;

    std::mutex stateMutex;

private:
    void applyChannelChanges();
    void applySamplingRate();
    void applyRangeChanges();
    void dropRowsBeforeGap(uint64_t lostRows);
    // GUI thread: makes channelEnabled the requested state (thread stopped).
    void takeRequestedChannels();

    // The rows of the last read; reserved for a whole ring while running.
    std::vector<double> readBuffer;

    // GUI thread: the channels the panels asked for, and how many they are.
    std::vector<bool> channelRequested;
    int requestedChannels = 0;

    // Staged for the loop: the requested channels and those to restart.
    std::mutex channelMutex;
    std::vector<bool> stagedChannels;
    std::vector<bool> channelsToRestart;
    bool channelChangesPending = false;

    std::mutex samplingRateMutex;
    std::mutex rangeMutex;
};

#endif
