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

// One recording, from its Record click to its last labbook line: made by its
// writer at the click from the writer's settings, run on a thread of its
// own, dropped by the writer once that thread has ended. It owns everything
// of the recording: its plan and channels, its names, its files (its
// RecordingFormat), the rates and ranges in its files, its clicks, its stage
// (RecordingStage, in its RecordingEnd), its account and what it has stored
// and told. Overlapping recordings are two of these side by side. It speaks
// through its writer's signals and writes through its writer's file steps
// (which a test writer may hold or fail).
class Recording : public DeviceDataConsumer, public RecordingTexts {
public:
    // GUI thread: the recording the writer's record plan and settings
    // describe now, named and ready to begin. A `watched` recording (one
    // that starts while no other of the writer's recordings stores) takes
    // the writer's test hooks and goes through its virtual file steps, which
    // a test writer overrides; one that overlaps another takes the plain
    // steps of the writer's kind.
    Recording(DataWriterConsumer &writer, bool watched);
    ~Recording() override;

    quint64 number() const { return number_; }
    // Its thread is asked to end (any stop, or it has stored its length).
    using DeviceDataConsumer::isStopRequested;
    RecordingStage &stage() { return recordingEnd->stage; }

    // GUI thread. Starts the thread; it makes the folder and the files.
    void onStartConsuming() override;
    // GUI thread. Ends the recording where it stands and waits for its
    // thread (within stopGrace, then it stores nothing more and is waited
    // for without a limit).
    void onStopConsuming() override;
    // The settings the controls push while it runs: a range change is noted
    // at the ring's row of now and taken into use at that row.
    void onSamplingRateChanged(vx4cl::Measurement_t baseSamplingRate, vx4cl::Measurement_t samplingRate) override;
    void onVoltageRangeChanged(vx4cl::RangedMeasurement_t range) override;
    void onCurrentRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) override;
    void onGpRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) override;

    // GUI thread: its thread runs and has not ended.
    bool storing() { return isConsumerThreadBusy(); }
    // GUI thread: it stores and no stop, end or failure has ended it (the
    // window shows it recording).
    bool recordsOn();
    // GUI thread: the user's Stop; returns at once. The recording goes on
    // until it holds the rows the device had made by now (in sweeps, to the
    // end of the sweep in progress then, so that its files hold whole
    // sweeps) and ends by itself. One that cannot reach that row within
    // stopLimit ends without it and says how much it lacks. A Stop inside a
    // stall ends a gap-free recording where the stall began and tells the
    // rows the device made from there to the click at its last row; in
    // sweeps the files go on to the sweep's end and hold the whole gap, told
    // whole at its row.
    void userStop();
    // GUI thread: any stop but the user's Stop and a disconnect: it ends
    // where it stands, with the rows the ring holds now.
    void askToEndWhereItStands();
    // GUI thread: the recording's part of its writer's stop; see
    // onStopConsuming.
    void stopOwnRecording();
    // GUI thread, at a disconnect: asks it to end at once, then detaches
    // it: what the thread still needs of the ring (the rows it has not read,
    // the losses, the counts) is taken for it, and it no longer touches the
    // ring or the record plan.
    void askToEndNow();
    void detach();
    // The tags of its files (GUI thread).
    void markTagTime();
    void saveTagString(const QString &tagString);

    // The steps of its files the writer's file steps call (recording
    // thread, fileMutex held): names and opens the next file; writes values
    // [offset, offset + count) of the last read.
    bool openNextFile();
    bool writeRows(int64_t offset, int64_t count);

protected:
    // The thread: open, store to the end, settle the end, wait for the last
    // losses, close, tell.
    void run() override;

private:
    struct Read_t;
    struct Pass_t;
    // A range change noted by a slot: rows from stream position `position`
    // on were converted with `range`.
    struct RangeChange_t {
        uint64_t position;
        uint32_t column;
        vx4cl::RangedMeasurement_t range;
    };

    // A line for its labbook: its writer's labbookNote and recordingNote.
    void note(const QString &text);
    bool isRecordedColumn(uint32_t column) const;
    const vx4cl::RangedMeasurement_t &rangeInUse(uint32_t column) const;
    // The channel's name in files and the labbook: "V", "I0", "GP0".
    QString columnName(uint32_t column) const;
    QString rangeChangeNote(uint32_t column, const vx4cl::RangedMeasurement_t &range) const;
    // Notes a change while it runs (settingsMutex held): the controls send
    // every channel's range when one control serves all, so a range that did
    // not change is no change.
    void noteRangeChange(uint32_t column, const vx4cl::RangedMeasurement_t &previous,
                         const vx4cl::RangedMeasurement_t &range);
    std::vector<RangeChange_t> takeRangeChanges(uint64_t end);
    // A range change that takes effect before the next value stored (thread,
    // fileMutex not held); `column` is the ring column.
    void applyRangeChange(uint32_t column, const vx4cl::RangedMeasurement_t &range);

    // Its files (recording thread). The file steps go through the writer's
    // virtual ones when watched.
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
    // A file could not be made, opened or written: the stage is Failed and
    // `text` is what its labbook and the user are told.
    void fail(Pass_t &pass, const char *text);
    int64_t readValues();
    int64_t readSpareValues();
    void useSpareValues();
    void markLoss(int64_t row, const DataLoss_t &loss);
    // True once a stop no longer waits for the disk (also once stopLimit has
    // passed since the user's Stop, unless a stop that ends it where it
    // stands came since).
    bool writesAbandoned();

    // Where its rows begin and end (recording thread). askMarks: the
    // device-row marks' answer to `question` (once detached,
    // `detachedAnswer`); false while it is still to come.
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

    // Its losses (recording thread).
    void tellDecided();
    void tellShares(const std::vector<DataLoss_t> &losses, const Read_t *read);
    int64_t fileRowOfLoss(uint64_t position, const Read_t *read);
    void tellLoss(const DataLoss_t &loss, int64_t fileRow);
    int64_t fileRowOf(uint64_t position) const;
    void watchLoss(const DataLoss_t &loss);
    void reportLosses(const Read_t &read);
    void tellLastLosses(bool wait);

    // Asks the thread to stop after storing the rows the ring holds now;
    // true once it has ended within stopGrace, else it stores nothing more.
    bool stopStoring();

    // One read of the ring: values read, the stream position of its first
    // row, the losses the cursor read past up to its end. Once detached,
    // the rows copied out for it at the detach, once; then false.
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
    // Lent by the connection until a disconnect detaches the recording.
    RecordPlan *const recordPlan;
    // Taken from the writer at the click.
    const std::chrono::milliseconds stopLimit;
    const int64_t maxRowsPerFile;
    const bool watched;
    const std::function<void()> betweenReads;
    const std::function<void()> betweenLosses;

    quint64 number_ = 0;
    // The plan's sizes and the channels at the click.
    RecordDataSize_t settings;
    int64_t sweepSamples = -1;
    int64_t sweepValues = 0;
    std::vector<bool> activeFlagsInUse;
    // Values still to store after the current file's share (-1: unlimited),
    // and a chunk file's values (-1: not chunked).
    int64_t valuesRemaining = 0;
    int64_t chunkValues = -1;
    // Counts in values of the ring's rows (a row is totalChannels values):
    // written to the current file, allowed in it.
    int64_t valuesWritten = 0;
    int64_t fileLimit = 0;
    bool switchPending = false;
    bool moreFiles = false;
    // The current file ends before the next value although it is not full
    // (the format asked for it at a range change).
    bool splitPending = false;
    // False until its first file: the dialog's next-chunk flag.
    bool fileOpened = false;
    std::unique_ptr<RecordingFormat> format;
    // Ends the waits of the cursor's reads: any stop.
    std::atomic<bool> readsReturn{false};
    // settingsMutex: whether range changes are noted, and those noted and
    // not yet in use.
    bool notingRangeChanges = false;
    std::deque<RangeChange_t> rangeChanges;
    RecordNaming_t naming;
    QString firstPath;
    QString firstDisplayName;
    bool filesMade = false;
    // The header, made at the click and written by the thread first.
    bool headerPending = false;
    QString headerPath;
    QByteArray headerBytes;
    // The Record click (the device's time) and the question to the ring's
    // device-row marks asked then; the thread knows its row once answered.
    DeviceRowMarks::Clock::time_point recordMoment{};
    uint64_t recordQuestion = 0;
    bool clickRowKnown = false;
    // The device's reset asked for at the click (0: none): until it is
    // made, the rows read are not its own. startWaitedFor: the reset waits
    // for a recording before; startWaits: for its last sweep (told at once).
    uint64_t startRequest = 0;
    bool startWaitedFor = false;
    bool startWaits = false;
    // The user's Stop (the device's time: stopLimit counts it) and its
    // question to the marks; set before the stage is told of the Stop.
    DeviceRowMarks::Clock::time_point stopMoment;
    uint64_t stopQuestion = 0;
    // Where it ends and where it stands, shared with the reset a later
    // recording asks for.
    std::shared_ptr<RecordingEnd> recordingEnd;
    RecordingAccount account;
    // The losses whose share waits for its end.
    std::vector<DataLoss_t> undecided;
    bool firstRowPlaced = false;
    // Rows the ring had received when the stop came.
    std::atomic<uint64_t> stopPosition{0};
    // Every row before this stream position was stored, or reported lost by
    // the cursor; its first row; the row after the last stored.
    uint64_t settledPosition = 0;
    uint64_t firstRecordedRow = 0;
    uint64_t storedEnd = 0;
    LossRateWatch lossWatch;

    // Guards what a slot of the GUI thread (tags) may touch while the thread
    // writes: held for every open, begin, close and chunk switch.
    std::mutex fileMutex;
    // Guards the settings the slots receive.
    std::mutex settingsMutex;
    // Guards the thread's every use of what the connection lends it (the
    // ring, the cursor, the record plan), which a disconnect takes back:
    // held for a read, a look at the ring's counts, a file name, and the
    // wait for the judgment of the last rows, which a disconnect ends first.
    std::mutex detachMutex;
    // detachMutex: it no longer touches the ring, its cursor or the plan;
    // the thread has made its last read.
    bool detached = false;
    bool lastRowsTaken = false;
    // detachMutex: what the thread would have asked the ring for, taken at
    // the detach: the rows it had not read (the spare rows), the rows the
    // ring had, the device's row at the user's Stop, the losses read past.
    Read_t spareRead;
    bool spareTaken = false;
    uint64_t rowsAtDetach = 0;
    DeviceRowMarks::Answer_t stopAnswerAtDetach = DeviceRowMarks::Unmeasured;
    uint64_t stopRowAtDetach = 0;
    std::vector<DataLoss_t> lossesAtDetach;
    // The device's row at a disconnect (the end unless the user's Stop came
    // first); written before the stage is told.
    std::atomic<uint64_t> disconnectRow{0};
    DeviceRowMarks::Clock::time_point disconnectMoment{};
};

#endif
