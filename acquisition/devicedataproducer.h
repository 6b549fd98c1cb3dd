#ifndef VX4_ACQUISITION_DEVICEDATAPRODUCER_H
#define VX4_ACQUISITION_DEVICEDATAPRODUCER_H

#include "acquisition/dataloss.h"
#include "acquisition/samplering.h"
#include "acquisition/streamgapdetector.h"
#include "devicelib/measurement.h"
#include "devicelib/vx4commlib.h"

#include <QThread>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class DataHook;
class LabbookEvent;
class QTimer;

// The thread that moves the connected device's stream into the sample ring:
// each pass (one SampleRing::Batch) asks the device library for the queue
// status, reads the frames and stores every value raw and converted. It
// records in the ring, and emits as dataLost, the library's lost-data and
// overflow flags and the shortfalls its StreamGapDetector finds; it notes
// where the device stands in DeviceRowMarks and how far the stream is judged
// in JudgedRows. The detector and the marks take the device's time from the
// library's clock; waits for the library or the user keep the steady clock.
//
// The object lives in the GUI thread (constructor, destructor, start, slots,
// timers); only run() executes in the producer thread. Only one producer
// exists at a time; it allocates the ring's tables for the device's channel
// counts and frees them when destroyed, so every consumer's cursor must be
// deleted first. The session starts it last when it builds the connected
// interface and stops it first when it tears it down.
class DeviceDataProducer : public QThread {
    Q_OBJECT

public:
    // Builds the window shown while the connection is lost, connected to the
    // producer's signals of the same names (queued); the producer owns it.
    // Without one installed (installConnectionLostDialog) nothing is shown.
    using ConnectionLostDialogFactory_t = std::function<QObject *(DeviceDataProducer *producer)>;
    static void setConnectionLostDialogFactory(ConnectionLostDialogFactory_t factory);

    static constexpr uint32_t maxFramesPerPass = SampleRing::rowCount / 8;

    explicit DeviceDataProducer(QObject *parent = nullptr, SampleRing &ring = SampleRing::instance());
    ~DeviceDataProducer() override;

    SampleRing &sampleRing() const { return ring; }

    // A new cursor into the program's ring; the caller owns it.
    static DataHook *createDataHook();

    // Whether the ring's tables could be allocated (else the loop stores nothing).
    bool hasTables() const { return tablesReady; }

    enum HoldPoint_t {
        AfterCount,   // after its count of the rows waiting, before it takes them
        BetweenCounts // between the device library's count and the driver's
    };
    // For tests: the next `passes` passes (-1: all until asked again) wait
    // `pause` at `where`, as a busy machine may hold the thread there.
    void holdBackPasses(std::chrono::milliseconds pause, int passes, HoldPoint_t where = AfterCount);

public slots:
    // Marks the run as going before the thread starts, so that an
    // onStopProducing right after start is never lost. Nothing while a run goes.
    void start(QThread::Priority priority = InheritPriority);
    // Waits until the loop has ended (finishRun); at once when no run goes.
    void onStopProducing();
    // Whether the front end's current-range wishes are forwarded.
    void onEnableCurrentRangeChange(bool flag);
    // The real sampling rate, once given to the device library: the stream
    // is held to it once the library has sent every command queued by then,
    // a second after the call at the latest.
    void onSamplingRateChanged(vx4cl::Measurement_t realSamplingRate, vx4cl::Measurement_t nominalSamplingRate);

signals:
    // Samples per second and channel over the last interval.
    void bitRateComputed(double bitRate);
    void startSaturationTimer();
    void frontEndSaturation();
    void startCurrentRangeChangeTimer();
    // +1: the front end wants a higher current range; -1: a lower one.
    void frontEndCurrentRangeChange(int rangeChange);
    void connectionLost();
    void connectionReEstablished();
    // Forwarded from the connection-lost window.
    void disconnectDevice();
    void resetDevice();
    // Ownership of the event passes to the receiver.
    void labbookEvent(LabbookEvent *event);
    // Rows of the stream were lost (the loss is also recorded in the ring,
    // where every recording finds it).
    void dataLost(DataLoss_t loss);

protected:
    void run() override;

private slots:
    void onComputeBitRate();
    void onStartSaturationTmr();
    void onSaturationCheck();
    void onStartCurrentRangeChangeTmr();
    void onCurrentRangeChangeCheck();

private:
    // Marks the ring stopped, wakes its readers, then whoever waits for the
    // loop's end. With the stop lock held.
    void finishRun(std::unique_lock<std::mutex> &stopLock);
    void pauseUnlessStopped(std::chrono::milliseconds duration);
    void waitForData();
    // The forwarding steps after a pass that stored rows. Each front-end
    // report goes on at most once a second: forwarding disarms its check,
    // and a single-shot timer in the GUI thread re-arms it a second later.
    void countValues(uint32_t frames);
    void forwardFrontEndReports(bool saturation, bool increase, bool decrease);
    // Tells the gap detector of a pass (StreamGapDetector::onRows) and
    // records the shortfall it reports.
    void checkStream(SampleRing::Batch &batch, uint64_t frames, uint64_t framesQueued,
                     StreamGapDetector::Clock::time_point countedAt,
                     std::optional<StreamGapDetector::Clock::time_point> wholeFrom, bool fresh);
    void holdBackIfAsked(HoldPoint_t here);
    void reportLosses(const std::vector<DataLoss_t> &losses);
    // Tells the device library the nearest reader's wait, when it changed, so
    // that a slow stream wakes everyone once per reader's wait rather than
    // once per USB packet.
    void tellReadersWait();
    // Between two passes: the reset and purge a recording's start asked for
    // (RecordStartResets).
    void serveRecordStartReset();

    SampleRing &ring;

    // Stop handshake: loopActive from start() until the loop has marked the
    // ring stopped; once destroying is set no run begins.
    std::mutex stopMutex;
    std::condition_variable stopCondition;
    bool running = false;
    bool loopActive = false;
    bool destroying = false;
    // Set by the device library's listener when new frames have arrived.
    bool dataArrived = false;
    std::chrono::milliseconds holdBackPause{0};
    int holdBackCount = 0;
    HoldPoint_t holdBackPoint = AfterCount;

    SampleRing::ChannelCounts_t counts;
    bool tablesReady = false;

    // Acquisition rate.
    static constexpr int rateIntervalS = 1;
    std::mutex rateMutex;
    int64_t valuesCounted = 0;
    std::unique_ptr<QTimer> rateTimer;

    // Front-end reports.
    static constexpr int reportIntervalMs = 1000;
    std::mutex saturationMutex;
    bool saturationCheckArmed = true;
    std::unique_ptr<QTimer> saturationTimer;
    std::mutex rangeMutex;
    bool rangeChangeArmed = true;
    bool rangeChangeEnabled = false;
    std::unique_ptr<QTimer> rangeTimer;

    // Producer thread only.
    bool connectionWasLost = false;
    vx4cl::ConversionFactors_t conversionFactors;
    uint32_t sliceRows = 0;
    StreamGapDetector gapDetector;
    // The device's time at which the current pass asked for the queue status.
    StreamGapDetector::Clock::time_point statusAskedAt;
    // The rows the device library was last told the nearest reader waits for.
    uint32_t readersWaitTold = 0;
    // The device library's count of purged frames at the last pass.
    uint64_t purgedFramesSeen = 0;
    // The receive thread's looks at the driver since the last pass, for the
    // gap detector, and when the last pass counted.
    static constexpr size_t looksPerPass = 1024;
    std::array<vx4cl::ArrivalLook_t, looksPerPass> arrivalLooks{};
    std::array<StreamGapDetector::Look_t, looksPerPass> gapLooks{};
    size_t gapLookCount = 0;
    StreamGapDetector::Clock::time_point lastCountedAt;
    // The rate for the gap detector, from the GUI thread, with the library's
    // count of commands queued then.
    std::mutex gapRateMutex;
    double gapRate = 0.0;
    bool gapRateChanged = false;
    uint64_t gapRateCommands = 0;
    // Producer thread only: the rate's command may not have reached the
    // device until the library wrote `rateCommands` commands, or the deadline.
    bool rateCommandPending = false;
    uint64_t rateCommands = 0;
    std::chrono::steady_clock::time_point rateCommandDeadline;

    QObject *connectionLostDialog = nullptr;
};

#endif
