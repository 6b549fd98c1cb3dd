#ifndef VX4_ACQUISITION_RECORDING_H
#define VX4_ACQUISITION_RECORDING_H

#include "acquisition/dataloss.h"
#include "acquisition/datawriterconsumer.h"
#include "acquisition/devicedataconsumer.h"
#include "acquisition/lossratewatch.h"
#include "acquisition/recordingaccount.h"
#include "acquisition/recordingformat.h"
#include "acquisition/recordinglines.h"
#include "acquisition/recordingstage.h"
#include "acquisition/recordplan.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// One recording, from its Record click to its last labbook line, on a thread
// of its own: made by its writer at the click, dropped once the thread has
// ended. Owns its plan, channels, names, files, ranges, stage and account;
// overlapping recordings are two of these side by side. Speaks through its
// writer's signals and writes through its writer's file steps.
class Recording : public DeviceDataConsumer, public RecordingTexts {
public:
    // GUI thread. Only a `watched` one (no other of the writer's recordings
    // stores) takes the writer's test hooks and virtual file steps.
    Recording(DataWriterConsumer &writer, bool watched);
    ~Recording() override;

    quint64 number() const { return number_; }
    // Any stop, or it has stored its length.
    using DeviceDataConsumer::isStopRequested;
    RecordingStage &stage() { return recordingEnd->stage; }

    // GUI thread; the thread makes the folder and the files.
    void onStartConsuming() override;
    // GUI thread. Ends it where it stands and waits for the thread: past
    // stopGrace it stores nothing more and is waited for without a limit.
    void onStopConsuming() override;
    // A range change is noted at the ring's row of now and used from it.
    void onSamplingRateChanged(vx4cl::Measurement_t baseSamplingRate, vx4cl::Measurement_t samplingRate) override;
    void onVoltageRangeChanged(vx4cl::RangedMeasurement_t range) override;
    void onCurrentRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) override;
    void onGpRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) override;

    // GUI thread. recordsOn: it stores and no stop, end or failure ended it.
    bool storing() { return isConsumerThreadBusy(); }
    bool recordsOn();
    // GUI thread: the user's Stop; returns at once. The recording goes on
    // until it holds the rows the device had made by now (in sweeps, to the
    // end of that sweep) and ends by itself; one that cannot within
    // stopLimit ends without them and says how much it lacks. A Stop inside
    // a stall ends a gap-free recording where the stall began and tells the
    // rows from there to the click at its last row; in sweeps the files go
    // on to the sweep's end and the gap is told whole at its row.
    void userStop();
    // GUI thread: any stop but the user's Stop and a disconnect; it keeps
    // the rows the ring holds now.
    void askToEndWhereItStands();
    void stopOwnRecording();
    // GUI thread, at a disconnect: ask it to end at once, then take for it
    // what the thread still needs of the ring; after detach it touches
    // neither the ring nor the record plan.
    void askToEndNow();
    void detach();
    // GUI thread.
    void markTagTime();
    void saveTagString(const QString &tagString);

    // Called by the writer's file steps (recording thread, fileMutex held).
    bool openNextFile();
    bool writeRows(int64_t offset, int64_t count);

protected:
    void run() override;

private:
    struct Read_t;
    struct Pass_t;
    // Rows from stream position `position` on were converted with `range`.
    struct RangeChange_t {
        uint64_t position;
        uint32_t column;
        vx4cl::RangedMeasurement_t range;
    };

    // Emits its writer's labbookNote and recordingNote.
    void note(const QString &text);
    bool isRecordedColumn(uint32_t column) const;
    const vx4cl::RangedMeasurement_t &rangeInUse(uint32_t column) const;
    // "V", "I0", "GP0".
    QString columnName(uint32_t column) const;
    QString rangeChangeNote(uint32_t column, const vx4cl::RangedMeasurement_t &range) const;
    // settingsMutex held.
    void noteRangeChange(uint32_t column, const vx4cl::RangedMeasurement_t &previous,
                         const vx4cl::RangedMeasurement_t &range);
    std::vector<RangeChange_t> takeRangeChanges(uint64_t end);
    // Recording thread, fileMutex not held; takes effect before the next
    // value stored. `column` is the ring column.
    void applyRangeChange(uint32_t column, const vx4cl::RangedMeasurement_t &range);

    // Recording thread; through the writer's virtual steps when watched.
    RecordingFormat::Files_t formatFiles();
    DataWriterConsumer::FolderMade_t makeFolder(const QString &folder);
    bool writeHeaderFile();
    bool writeValues(int64_t offset, int64_t count);
    bool makeRecordingFolder();
    bool prepareNextFile(QString &path);
    bool openFile();
    bool beginFile();
    bool closeFile();
    bool switchFile(Pass_t &pass);
    // A file could not be made, opened or written: stage Failed; `text` goes
    // to its labbook and the user.
    void fail(Pass_t &pass, const char *text);
    int64_t readValues();
    int64_t readSpareValues();
    void useSpareValues();
    void markLoss(int64_t row, const DataLoss_t &loss);
    // True once a stop no longer waits for the disk, or stopLimit has passed
    // since the user's Stop (unless a stop where it stands came since).
    bool writesAbandoned();

    // Where its rows begin and end (recording thread). askMarks: false
    // while the marks' answer is still to come; once detached, it is
    // `detachedAnswer`.
    struct MarksAnswer_t {
        DeviceRowMarks::Answer_t answer = DeviceRowMarks::Unmeasured;
        uint64_t row = 0;
        DeviceRowMarks::Reached_t reached{};
    };
    bool askMarks(uint64_t question, bool last, MarksAnswer_t &got, const MarksAnswer_t &detachedAnswer);
    void endAtStop(uint64_t next);
    void resolveStopRow(bool last);
    bool tellTheAccountOfTheStop();
    uint64_t filesEndAt(uint64_t row) const;
    void resolveClickRow(bool last);
    void placeFirstRow();
    void resolveStartRow();

    // Recording thread.
    void tellDecided();
    void tellShares(const std::vector<DataLoss_t> &losses, const Read_t *read);
    int64_t fileRowOfLoss(uint64_t position, const Read_t *read);
    void tellLoss(const DataLoss_t &loss, int64_t fileRow);
    int64_t fileRowOf(uint64_t position) const;
    void watchLoss(const DataLoss_t &loss);
    void reportLosses(const Read_t &read);
    void tellLastLosses(bool wait);

    // True once the thread has ended within stopGrace, else it stores
    // nothing more.
    bool stopStoring();

    // One ring read: values, stream position of its first row, losses the
    // cursor read past. Once detached, takeRead gives the rows copied out at
    // the detach once, then false.
    struct Read_t {
        int64_t values = 0;
        uint64_t start = 0;
        std::vector<DataLoss_t> losses;
    };
    bool takeRead(Read_t &read, bool last = false);
    bool streamEnded();
    uint64_t ringRows();
    void detachFromRing();

    void openFiles(Pass_t &pass);
    void storeToTheEnd(Pass_t &pass);
    void storeRead(Pass_t &pass, const Read_t &taken);
    void storeValues(Pass_t &pass, int64_t first, int64_t count);
    void settleTheEnd(Pass_t &pass);
    void closeFiles(Pass_t &pass);
    void tellTheEnd(Pass_t &pass);

    DataWriterConsumer &writer;
    // Lent by the connection until a detach.
    RecordPlan *const recordPlan;
    // Taken from the writer at the click.
    const std::chrono::milliseconds stopLimit;
    const int64_t maxRowsPerFile;
    const bool watched;
    const std::function<void()> betweenReads;
    const std::function<void()> betweenLosses;

    quint64 number_ = 0;
    // At the click.
    RecordDataSize_t settings;
    int64_t sweepSamples = -1;
    int64_t sweepValues = 0;
    std::vector<bool> activeFlagsInUse;
    // Values still to store after the current file's share (-1: unlimited),
    // and a chunk file's values (-1: not chunked).
    int64_t valuesRemaining = 0;
    int64_t chunkValues = -1;
    // In values (a row is totalChannels values), of the current file.
    int64_t valuesWritten = 0;
    int64_t fileLimit = 0;
    bool switchPending = false;
    bool moreFiles = false;
    // The format asked at a range change to end the current file early.
    bool splitPending = false;
    bool fileOpened = false;
    std::unique_ptr<RecordingFormat> format;
    // Any stop ends the cursor reads' waits.
    std::atomic<bool> readsReturn{false};
    // settingsMutex.
    bool notingRangeChanges = false;
    std::deque<RangeChange_t> rangeChanges;
    RecordNaming_t naming;
    QString firstPath;
    QString firstDisplayName;
    bool filesMade = false;
    // Made at the click, written first by the thread.
    bool headerPending = false;
    QString headerPath;
    QByteArray headerBytes;
    // The Record click (device time) and its question to the row marks.
    DeviceRowMarks::Clock::time_point recordMoment{};
    uint64_t recordQuestion = 0;
    bool clickRowKnown = false;
    // The reset asked at the click (0: none); rows before it are not its
    // own. startWaitedFor: it waits for a recording before; startWaits: for
    // that one's last sweep.
    uint64_t startRequest = 0;
    bool startWaitedFor = false;
    bool startWaits = false;
    // Device time, which stopLimit counts; set before the stage is told.
    DeviceRowMarks::Clock::time_point stopMoment;
    uint64_t stopQuestion = 0;
    // Shared with the reset a later recording asks for.
    std::shared_ptr<RecordingEnd> recordingEnd;
    RecordingAccount account;
    // Losses whose share waits for its end.
    std::vector<DataLoss_t> undecided;
    bool firstRowPlaced = false;
    // Rows the ring had received at the stop.
    std::atomic<uint64_t> stopPosition{0};
    // Every row before settledPosition was stored or reported lost.
    uint64_t settledPosition = 0;
    uint64_t firstRecordedRow = 0;
    uint64_t storedEnd = 0;
    LossRateWatch lossWatch;

    // Guards what the GUI thread's tag slots touch while the thread writes:
    // held for every open, begin, close and chunk switch.
    std::mutex fileMutex;
    // Guards the settings the slots receive.
    std::mutex settingsMutex;
    // Guards the thread's every use of the ring, cursor and record plan,
    // which a disconnect takes back: held for a read, a look at the ring's
    // counts, a file name, and the wait for the last rows' judgement.
    std::mutex detachMutex;
    // detachMutex.
    bool detached = false;
    bool lastRowsTaken = false;
    // detachMutex: what the thread would have asked the ring, taken at the
    // detach.
    Read_t spareRead;
    bool spareTaken = false;
    uint64_t rowsAtDetach = 0;
    DeviceRowMarks::Answer_t stopAnswerAtDetach = DeviceRowMarks::Unmeasured;
    uint64_t stopRowAtDetach = 0;
    std::vector<DataLoss_t> lossesAtDetach;
    // The end unless the user's Stop came first; written before the stage
    // is told.
    std::atomic<uint64_t> disconnectRow{0};
    DeviceRowMarks::Clock::time_point disconnectMoment{};
};

#endif
