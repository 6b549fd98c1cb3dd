#ifndef VX4_PLOTS_PLOTCONSUMER_H
#define VX4_PLOTS_PLOTCONSUMER_H

#include "acquisition/devicedataconsumer.h"
#include "devicelib/measurement.h"
#include "plots/sweepengine.h"

#include <QList>
#include <atomic>

#include <mutex>
#include <vector>

// The plot-specific state, slots and signals of the consumer that turns the
// sample stream into what the live plots show (the concrete kind with the
// thread body is GapFreePlotConsumer).
//
// Threads and buffers:
// - GUI thread: construction, every slot, applySettings before the start,
//   every signal (all of them are emitted in the GUI thread), the plot
//   arrays, destruction.
// - Consumer thread: the reads and the sweep engine, which fills its own
//   working sweep arrays.
// - Hand-over: the thread leaves what changed (new points, a new time axis,
//   ranges, duration, baselines, a redraw request) as one coalesced
//   publication under sweepMutex; the first addition to an empty one asks
//   the GUI thread (queued publicationPending) to take it over, which it does
//   at once (and once more when the thread has stopped): it copies the engine's sweep (and, after a duration or rate
//   change, its time axis) into the plot arrays and then emits, in this order, setPlotData, durationUpdated, the range
//   signals, baselinesAvailable and plotDataUpdated. The arrays the curves draw are therefore written only in the GUI
//   thread, between two redraws, and always agree with the ranges and the duration signalled with them: the plots draw
//   them without a lock; only the request to take a publication over crosses the threads through Qt's event queue.
// - Lifetime: the plot arrays and the lists holding them stay valid, at the
//   same addresses, until the consumer is destroyed; curves must be detached
//   (or given other samples) before that.
//
// Slots only store requests under their mutex (settingsMutex, rangesMutex,
// triggerMutex); the thread applies them after its next read.
class PlotConsumer : public DeviceDataConsumer {
    Q_OBJECT

public:
    // owner is the producer (not the parent); rows come from ring.
    explicit PlotConsumer(QObject *owner, SampleRing &ring = SampleRing::instance());
    ~PlotConsumer() override;

    // GUI thread, once, after the sampling rate, the ranges and the duration
    // were pushed and before the start: applies them (and emits what that
    // applies). Does nothing while the thread runs, which applies them
    // itself after its next read.
    void applySettings();

    // GUI thread: the arrays the curves draw. The time axis and one array
    // per channel (maxSweepPoints values each), of which the first
    // plotDataSize are the sweep; the same pointers setPlotData carries.
    double *plotTimeValues() const { return timeValues; }
    QList<double *> *plotVoltageValues() { return &voltageBuffers; }
    QList<double *> *plotCurrentValues() { return &currentBuffers; }
    QList<double *> *plotGpValues() { return &gpBuffers; }
    int plotDataSize() const { return plotSize; }
    // GUI thread: the stream position (DataHook::readEnd) after the newest
    // row the plot arrays hold.
    uint64_t shownRowsEnd() const { return shownEnd; }
    // Registers, under their normalised names, the types this consumer's
    // signals carry, so that they can be queued on Qt 5 (the constructor
    // calls it).
    static void registerMetaTypes();

public slots:
    // Starts the thread with a new read cursor at the ring's write position;
    // nothing when it runs already.
    void onStartConsuming() override;
    // Ends the thread (the stop handshake), deletes the cursor and hands the
    // last points over (with the final plotDataUpdated).
    void onStopConsuming() override;
    // The rate in hertz; the base rate is not used.
    void onSamplingRateChanged(vx4cl::Measurement_t baseSamplingRate, vx4cl::Measurement_t samplingRate) override;
    // The plotted duration in seconds.
    void onDurationChanged(vx4cl::Measurement_t duration);
    void onVoltageRangeChanged(vx4cl::RangedMeasurement_t range) override;
    // channelIdx 0 to C - 1 (others are ignored).
    void onCurrentRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) override;
    // channelIdx 0 to G - 1 (others are ignored).
    void onGpRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) override;
    // type: the value of ProtocolDataPlot::TriggerType_t (1 rising, 2
    // falling); x the trigger time in s on the plotted time axis; y the level
    // in the channel's unit; ch its row index. A trigger set while the thread
    // runs starts searching at the next wrap of the sweep. An unknown type or
    // a channel that does not exist clears the trigger.
    void onTriggerEnabled(int type, double x, double y, int ch);
    void onTriggerDisabled();

signals:
    void voltageRangeUpdated(vx4cl::RangedMeasurement_t range);
    // Once per current channel, in order, whenever any current range changed.
    void currentRangeUpdated(vx4cl::RangedMeasurement_t range, int channelIdx);
    void gpRangeUpdated(vx4cl::RangedMeasurement_t range, int channelIdx);
    // The plotted duration in use (s), after a duration or rate change.
    void durationUpdated(double duration);
    // The plot arrays hold new points: redraw. At most once per 100 ms (100 ms
    // at least between two) while data flows, and once when the thread ends.
    // The points that changed since the previous plotDataUpdated travel with
    // it: `count` points from index `first` on, wrapping at plotDataSize
    // (count >= plotDataSize: all of them). A receiver that takes it queued
    // and finds several queued draws each one's points; the arrays then hold
    // the newest values of all of them.
    void plotDataUpdated(int first, int count);
    // Means of the latest read's rows, per current then general-purpose
    // channel, at a report after the sweep wrapped.
    void baselinesAvailable(QList<double> baselines);
    // The thread has a publication for the GUI thread (connected queued to
    // its hand-over).
    void publicationPending();

protected:
    // Frees the plot arrays and empties the lists (destruction only).
    virtual void deletePlotBuffers() = 0;
    // Emits setPlotData with the plot arrays and plotDataSize.
    virtual void publishPlotBuffers() = 0;

    // Consumer thread (or GUI thread before the start): take over the
    // requested duration and sampling rate, the ranges, the trigger.
    void applyDurationChange();
    void applyRangeChanges();
    void applyTriggerChange();
    // Consumer thread: readBuffer's rows into the sweep; the new baselines.
    void plotRows();
    // Consumer thread: asks the GUI thread for a redraw, with the baselines
    // when the sweep wrapped since the previous report.
    void reportRows();
    // Consumer thread, last: the final redraw.
    void reportEnd();
    // GUI thread: ends the thread and deletes the cursor; with handOver, the
    // last publication is taken over and signalled.
    void stopConsuming(bool handOver);

    // The rows of one read, T values per row; reserved for a whole ring.
    std::vector<double> readBuffer;
    // Used by the consumer thread; read by the GUI thread under sweepMutex.
    SweepEngine engine;

    // Requested and applied duration (s), guarded like the rate.
    double pendingDuration = 0.0;
    double duration = 0.0;
    bool durationChangePending = false;

    // The plot arrays (GUI thread).
    QList<double *> voltageBuffers;
    QList<double *> currentBuffers;
    QList<double *> gpBuffers;
    double *timeValues = nullptr;
    int plotSize = 0;

    std::mutex settingsMutex;
    std::mutex rangesMutex;
    std::mutex triggerMutex;
    // Guards the engine's arrays against the GUI thread's copy, and the
    // publication.
    std::mutex sweepMutex;

private:
    enum PublicationFlag_t {
        CopySweep = 1,
        CopyTimes = 2,
        DurationChanged = 4,
        VoltageRangeChanged = 8,
        CurrentRangeChanged = 16,
        GpRangeChanged = 32,
        BaselinesReady = 64,
        Redraw = 128
    };
    // What the thread has for the GUI thread; guarded by sweepMutex.
    struct Publication_t {
        int flags = 0;
        double duration = 0.0;
        vx4cl::RangedMeasurement_t voltageRange;
        std::vector<vx4cl::RangedMeasurement_t> currentRanges;
        std::vector<vx4cl::RangedMeasurement_t> gpRanges;
        std::vector<double> baselines;
        // Stream position after the newest row in the sweep.
        uint64_t rowsEnd = 0;
    };
    struct TriggerRequest_t {
        bool enable = false;
        int type = 0;
        double x = 0.0;
        double level = 0.0;
        int channel = -1;
        bool running = false;
    };

    // Under sweepMutex: adds to the publication; the first addition since
    // the last hand-over asks the GUI thread for one (queued).
    void addPublication(int flags) {
        const bool pending = publication.flags != 0;
        publication.flags |= flags;
        if (!pending && flags != 0) {
            emit publicationPending();
        }
    }
    // GUI thread: takes the publication over into the plot arrays and emits
    // its signals.
    void handOverPublication();
    void copySweepToPlotArrays();

    Publication_t publication;
    TriggerRequest_t pendingTrigger;
    bool triggerChangePending = false;
    // Scratch of the thread's report.
    std::vector<double> baselineMeans;
    // GUI thread: rowsEnd of the sweep the plot arrays hold.
    std::atomic<uint64_t> shownEnd{0};
    // GUI thread: the points copied into the plot arrays since the last
    // plotDataUpdated, which carries them (then they start again from none).
    int unshownFirst = 0;
    int unshownCount = SweepEngine::maxSweepPoints;
};

#endif
