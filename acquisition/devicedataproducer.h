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

// The thread that moves the connected device's stream into the sample ring.
//
// Each pass of the thread body (one SampleRing::Batch) asks the device library
// for the queue status, reads the available frames, stores every value raw and
// converted in the ring's four tables and publishes them to the readers in
// slices of about 10 ms of rows at the real rate (onSamplingRateChanged),
// waking each reader whose rows are then there. The ring's lock is held only to reserve,
// publish or record a loss, never through the library's calls or a
// conversion, so Record and Stop never wait for a pass. The conversion uses the library's per-channel factors, taken
// with every batch (vx4cl::getConversionFactors: the per-value conversions'
// doubles, without a call per value); while a device dithers its conversions
// every value goes through the per-value calls instead. A pass with an error
// is retried after 1 ms; a pass that found no data waits until the device
// library tells of new frames (vx4cl::setDataListener, called from the
// receive threads; at most 100 ms), so the thread wakes once per run of rows
// the library delivers instead of polling every millisecond. Each pass tells
// the library how many rows the ring's nearest reader waits for
// (vx4cl::setReaderWait), so on a slow stream those runs, and the wake-ups
// of this thread and of the readers, come once per reader's wait rather than
// once per USB packet.
// After a pass with data it counts the values stored (bitRateComputed, once a
// second) and forwards the front end's saturation and current-range wishes,
// each at most once per second: a forwarded report disarms its check, and
// only a single-shot timer started one second later in the GUI thread re-arms
// it; reports in between are dropped. A queue status of
// ErrorDeviceCommunicationFailed emits connectionLost (every 100 ms while it
// lasts); the first pass with data afterwards emits connectionReEstablished.
// The device library's lost-data and buffer-overflow flags, read with every
// queue status, are recorded in the ring at the row where they were seen and
// emitted as dataLost. So is a shortfall of rows against the real sampling
// rate (StreamGapDetector, counting the rows still queued in the library and
// in the USB driver as received), once the rate is known
// (onSamplingRateChanged), recorded at the row where it began; passes that
// find no data tell the detector too, so a stall is found while it lasts.
// Each pass counts the rows queued in one moment, timed; a count held up
// between its two calls that finds the stream short is taken again at once
// (three counts at most), and only a pass whose count took no longer than a
// moment, in real time and in the device's, places a shortfall or tells the
// detector that the stream has caught up (one held up meanwhile misses the
// rows that moved from the driver into the library, and finds rows short
// that are merely late). The detector and the marks below take the device's
// time from the device library's clock; waits for the library or the user
// keep the steady clock.
// The rows a lost connection cost are such a shortfall, recorded at the first
// row made after data returned: the frames the library, the receive path and
// the USB driver held when the loss was seen (the driver as last seen when it
// no longer answers) come before it (DataLoss_t::ConnectionLost).
// The same count of rows held tells where the device stands: every pass that
// tells the gap detector notes it in the ring's DeviceRowMarks (its position
// plus the rows held), from which a recording's Stop learns the device's row.
// After each such pass, with any shortfall recorded, it publishes in the
// ring's JudgedRows how far the detector has judged the stream (everything
// while the connection is lost, as nothing is judged then), so a recording
// closes only once it has been told the losses of its last rows.
//
// The object lives in the GUI thread: its constructor, destructor, start,
// slots and timers run there; only run() executes in the producer thread.
// The constructor allocates the ring's tables for the connected device's
// channel counts and the destructor frees them, so every consumer's cursor
// must be deleted before the producer. Only one producer exists at a time.
//
// The main window connects frontEndSaturation, frontEndCurrentRangeChange and
// bitRateComputed to the controls and the acquisition-information dock,
// disconnectDevice to a user disconnect (queued), resetDevice to the device
// reset, labbookEvent to the labbook, and the controls' automatic current-range
// switch to onEnableCurrentRangeChange. It calls start() last when it builds
// the connected interface and onStopProducing() first when it tears it down.
class DeviceDataProducer : public QThread {
    Q_OBJECT

public:
    // Builds the window shown while the connection is lost and connects it to
    // the producer: connectionLost and connectionReEstablished to its slots,
    // its disconnectDevice, resetDevice and labbookEvent to the producer's
    // signals of the same names, all queued. The producer owns the result.
    // The widget part of the program installs one at start-up
    // (installConnectionLostDialog); without one the producer still emits
    // every signal and shows nothing.
    using ConnectionLostDialogFactory_t = std::function<QObject *(DeviceDataProducer *producer)>;
    static void setConnectionLostDialogFactory(ConnectionLostDialogFactory_t factory);

    // Frames read in one pass at most: a backlog larger than this is read in
    // several passes.
    static constexpr uint32_t maxFramesPerPass = SampleRing::rowCount / 8;

    explicit DeviceDataProducer(QObject *parent = nullptr, SampleRing &ring = SampleRing::instance());
    // Stops a running loop, waits for the thread, frees the ring's tables and
    // the connection-lost window.
    ~DeviceDataProducer() override;

    // The ring this producer fills.
    SampleRing &sampleRing() const { return ring; }

    // A new cursor into the program's ring that delivers the rows written
    // after this call. The caller owns it.
    static DataHook *createDataHook();

    // Whether the ring's tables could be allocated (false when no device is
    // connected or memory ran out; the loop then stores nothing).
    bool hasTables() const { return tablesReady; }

    // Where holdBackPasses holds a pass.
    enum HoldPoint_t {
        AfterCount,   // after its count of the rows waiting, before it takes them
        BetweenCounts // between the device library's count and the driver's
    };
    // For tests: the next `passes` passes (-1: every pass until asked again,
    // 0: none) wait `pause` at `where`, as a busy machine may hold the thread
    // there: after the count, the reader falls behind the device; between
    // the counts, rows move from the driver into the library meanwhile and
    // are in neither count.
    void holdBackPasses(std::chrono::milliseconds pause, int passes, HoldPoint_t where = AfterCount);

public slots:
    // Marks the run as going and the ring as live before the thread starts,
    // so that an onStopProducing right after start is never lost. Does
    // nothing while a run is going.
    void start(QThread::Priority priority = InheritPriority);
    // Clears the running flag and waits until the loop has ended: the ring is
    // then marked stopped and every reader woken; the write position does not
    // move. Returns at once when no run is going.
    void onStopProducing();
    // Whether the front end's current-range wishes are forwarded.
    void onEnableCurrentRangeChange(bool flag);
    // The real sampling rate: rows per second the stream must deliver. Call
    // it once the new rate has been given to the device library: the stream
    // is held to it from the first pass after the library has sent the device
    // every command queued by then (the device sends rows at the old rate
    // until the command reaches it), or a second after the call at the latest.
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
    // Marks the ring stopped and wakes its readers, then whoever waits for the
    // loop's end. Called with the stop lock held.
    void finishRun(std::unique_lock<std::mutex> &stopLock);
    // Sleeps for `duration` unless a stop request comes first.
    void pauseUnlessStopped(std::chrono::milliseconds duration);
    // Waits until the device library tells of new frames or a stop request
    // comes, at most longestIdlePause.
    void waitForData();
    // The forwarding steps after a pass that stored rows.
    void countValues(uint32_t frames);
    void forwardFrontEndReports(bool saturation, bool increase, bool decrease);
    // Tells the gap detector of a pass that delivered `frames` frames (0 for
    // a pass without data) with `framesQueued` waiting after them, counted
    // by `countedAt` (`wholeFrom`: the count was whole, every row that had
    // come by a moment from then on counted; `fresh`: whole, and within a
    // moment), and records the shortfall it reports.
    void checkStream(SampleRing::Batch &batch, uint64_t frames, uint64_t framesQueued,
                     StreamGapDetector::Clock::time_point countedAt,
                     std::optional<StreamGapDetector::Clock::time_point> wholeFrom, bool fresh);
    // Waits as holdBackPasses asked, when `here` is where it asked.
    void holdBackIfAsked(HoldPoint_t here);
    void reportLosses(const std::vector<DataLoss_t> &losses);
    // Tells the device library how many rows the ring's nearest reader waits
    // for, when that changed, so that it delivers them in runs of that many.
    void tellReadersWait();
    // Between two passes: makes the device's reset and purge a recording's
    // start asked for, once every row that a recording still storing needs
    // is in the ring (RecordStartResets).
    void serveRecordStartReset();

    SampleRing &ring;

    // Stop handshake: running tells the loop to go on; loopActive is true from
    // start() until the loop has marked the ring stopped; once destroying is
    // set no run begins.
    std::mutex stopMutex;
    std::condition_variable stopCondition;
    bool running = false;
    bool loopActive = false;
    bool destroying = false;
    // Set by the device library's listener when new frames have arrived.
    bool dataArrived = false;
    // holdBackPasses.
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
    // Rows of a pass published to the readers at once (0: at its end).
    uint32_t sliceRows = 0;
    StreamGapDetector gapDetector;
    // When the current pass asked for the queue status: the device's time
    // of its count of the rows held.
    StreamGapDetector::Clock::time_point statusAskedAt;
    // The rows the device library was last told the nearest reader waits for.
    uint32_t readersWaitTold = 0;
    // The device library's count of purged frames at the last pass.
    uint64_t purgedFramesSeen = 0;
    // The receive thread's looks at the driver since the last pass, for the
    // gap detector (taken with a whole count that no purge came near), and
    // when the last pass counted.
    static constexpr size_t looksPerPass = 1024;
    std::array<vx4cl::ArrivalLook_t, looksPerPass> arrivalLooks{};
    std::array<StreamGapDetector::Look_t, looksPerPass> gapLooks{};
    size_t gapLookCount = 0;
    StreamGapDetector::Clock::time_point lastCountedAt;
    // The rate for the gap detector, from the GUI thread, with the device
    // library's count of commands queued when it was given.
    std::mutex gapRateMutex;
    double gapRate = 0.0;
    bool gapRateChanged = false;
    uint64_t gapRateCommands = 0;
    // Producer thread only: the rate's command may not have reached the
    // device yet (until the library has written `rateCommands` commands, or
    // until rateCommandDeadline, real time: a wait for the library's thread).
    bool rateCommandPending = false;
    uint64_t rateCommands = 0;
    std::chrono::steady_clock::time_point rateCommandDeadline;

    QObject *connectionLostDialog = nullptr;
};

#endif
