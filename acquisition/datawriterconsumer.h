#ifndef VX4_ACQUISITION_DATAWRITERCONSUMER_H
#define VX4_ACQUISITION_DATAWRITERCONSUMER_H

#include "acquisition/dataloss.h"
#include "acquisition/devicedataconsumer.h"
#include "acquisition/lossratewatch.h"
#include "acquisition/recordingaccount.h"
#include "acquisition/recordingformat.h"
#include "acquisition/recordinglines.h"
#include "acquisition/recordplan.h"
#include "acquisition/streamgapdetector.h"

#include <QList>
#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

// Base of the two recording writers (DatDataWriterConsumer: raw 32-bit
// floats; AbfDataWriterConsumer: ABF files), one of each per connection: the
// window sends every Record and Stop to both, and the writer of the format
// the record plan selects records. It holds what does not depend on the
// format: which channels are recorded, how long, the chunk files, the text
// header (".vxh"), the recording's thread and the stop handshake; each
// recording's files are its RecordingFormat, which the subclass picks. A
// recording is named in the GUI thread from the settings alone; its thread
// makes its folder, header and files, so Record never waits for the disk.
// Where a recording stands is its RecordingStage, which rows are its own its
// RecordingAccount, where it ends its RecordingEnd, and what its labbook
// tells at its end recordinglines::closing. Recordings are independent: a
// Record while this writer's thread still stores the last one runs in a
// sibling writer of the same kind (makeSibling), which speaks through this
// writer's signals; every signal about a recording has a form that names it.
class DataWriterConsumer : public DeviceDataConsumer, public RecordingTexts {
    Q_OBJECT

public:
    ~DataWriterConsumer() override;

    // Called once by the main window after construction (nullptr: none).
    void setRecordPlan(RecordPlan *plan);
    // pos counts current channels first (0..C-1), then general-purpose
    // channels (C..C+G-1); other positions are ignored. Takes effect at the
    // next recording start.
    void setChannelActive(int pos, bool active);

    // How long a stop waits for the recording to store what the ring held.
    static constexpr std::chrono::milliseconds stopGrace{750};
    // How long after the user's Stop (in the device's time) the recording
    // may take to store the rows the device made before it (in sweeps,
    // beyond the length of its last sweep).
    static constexpr std::chrono::milliseconds stopReachLimit{10000};
    // How long a recording that has stored its last row may wait for the
    // gap detector to judge the rows up to it before it closes with the
    // losses it knows of: its window and settling take about 1.2 s, but a
    // stream that does not catch up (a busy machine) is judged only a
    // horizon after its window closed; and the producer's pass that tells
    // it.
    static constexpr std::chrono::milliseconds lastLossesLimit =
        StreamGapDetector::window + StreamGapDetector::horizon + std::chrono::milliseconds(2000);
    // The number of the recording this writer runs or ran last (0: none
    // yet); unique in the process.
    quint64 recordingId() const { return current->number; }
    // GUI thread. True while a recording of this writer (or of a sibling)
    // runs that no stop has ended: the window shows it recording. False from
    // the user's Stop on, while the recording still stores up to its Stop row.
    bool isRecording();
    // GUI thread. True while a recording of this writer (or of a sibling)
    // still stores, a stopped one too: until its thread has stored its last
    // row and closed its files (recording(false) follows).
    bool isStoring();
    // For tests: `hook` is called in this writer's recording thread before
    // every read of the ring (a writer slow between its reads). Set while no
    // recording of this writer runs; siblings do not take it.
    void setBetweenReadsHook(std::function<void()> hook);
    // For tests: `hook` is called in the recording thread after each loss
    // told (the producer's marks may move on before the next is weighed).
    void setBetweenLossesHook(std::function<void()> hook);

    // A disconnect (GUI thread): ends every recording of `writers` and of
    // their siblings where it stands, without waiting for the disk: the rows
    // the ring holds that a recording has not read are copied out for it.
    // From then on no thread of these writers touches the ring, its producer
    // or the record plan, so all of them may go. The recordings store what
    // they took and close their files on their own threads; recording(false)
    // follows as each ends.
    static void endRecordingsNow(const QList<DataWriterConsumer *> &writers);
    // GUI thread: a recording of this writer or of a sibling still runs.
    bool closing();
    // GUI thread: the recordings that still run store nothing more; they
    // close their files at their next write and tell the rows not stored
    // (the program's end, when they take too long).
    void storeNothingMore();

signals:
    // The display name of every file opened (relative folder, name, tail).
    void newRecordFile(QString displayName);
    // True when a recording's thread has made (or failed to make) its
    // folder (recording thread), false when it has ended and closed its
    // files (GUI thread): once each per recording, so two overlapping
    // recordings give true, true, false, false.
    void recording(bool on);
    // A recording's folder is made (recording thread): `stem` is its folder
    // and file name without extension, `firstRow` the stream row of its
    // first row. Its notes follow.
    void recordingStarted(quint64 recording, QString stem, quint64 firstRow);
    // The recording's last signal (recording thread): every note of it came
    // before.
    void recordingEnded(quint64 recording);
    // labbookNote, recordingLoss and the writer's dataLost with the
    // recording they belong to.
    void recordingNote(quint64 recording, QString note);
    void recordingLossOf(quint64 recording, DataLoss_t loss);
    void recordingDataLost(quint64 recording, DataLoss_t loss);
    // A line for the labbook about the recording: a range change, an empty
    // recording (recording thread).
    void labbookNote(QString note);
    // A failure the user must be told of, titled "Warning" (GUI thread).
    void warning(QString text);
    // The recording's part of a loss the producer recorded in the ring (the
    // producer tells the whole loss itself): for the recording's labbook
    // (recording thread).
    void recordingLoss(DataLoss_t loss);

public slots:
    // Ends a running recording as the user's Stop does (it goes on to the
    // device's row of now, beside the new one), then starts one when the
    // dialog's format is this writer's: names it, creates the cursor and
    // starts a thread (this writer's, or a sibling's while this one still
    // stores). Returns at once: the thread makes the folder and the files,
    // and a failure to make them warns the user as a file that cannot be
    // opened does.
    void onStartConsuming() override;
    // Stops every recording of this writer; returns once their threads have
    // closed their files; at once when idle. After stopGrace a writer stores
    // nothing more.
    void onStopConsuming() override;
    // The user's stop; returns at once. The recording goes on until it holds
    // the rows the device had made by now (in sweeps, to the end of the sweep
    // in progress then, so that its files hold whole sweeps) and ends by
    // itself; recording(false) follows. A recording that cannot reach that
    // row within stopReachLimit ends without it and says how much it lacks.
    // A Stop inside a stall ends a gap-free recording where the stall began
    // and tells the rows the device made from there to the click at its last
    // row; in sweeps the files go on to the sweep's end and hold the whole
    // gap, told whole at its row.
    void onStopRecording();
    void onSamplingRateChanged(vx4cl::Measurement_t baseSamplingRate, vx4cl::Measurement_t samplingRate) override;
    void onVoltageRangeChanged(vx4cl::RangedMeasurement_t range) override;
    void onCurrentRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) override;
    void onGpRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) override;
    // Tags of the newest recording: marks the time of a tag (a pending tag
    // is first saved as "Empty tag N"), then names it (markTagTime,
    // saveTagString).
    void onMarkTagTime();
    void onSaveTagString(QString tagString);

protected:
    // A new writer of this one's kind, owned by nobody yet, for a recording
    // that starts while this one's thread still stores the last.
    virtual DataWriterConsumer *makeSibling() = 0;
    // Gives `sibling` this writer's settings: the record plan, the channels,
    // the rate and ranges received, the filter choice, the limits.
    virtual void configureSibling(DataWriterConsumer &sibling);
    // What makeFolder found: the folder made, something of its name there
    // already, or a failure.
    enum FolderMade_t { FolderMade, FolderTaken, FolderFailed };
    // Makes the folder `folder` (recording thread). The one place a
    // recording's folder is made.
    virtual FolderMade_t makeFolder(const QString &folder);
    // format: 0 raw, 1 ABF (compared with the dialog's choice); dataExtension
    // ".dat" or ".abf"; channelPart "" or "_CH%1".
    DataWriterConsumer(QObject *owner, SampleRing &ring, int format, QString dataExtension, QString channelPart);

    // The files of a new recording (GUI thread, at its start), in the
    // subclass's format.
    virtual std::unique_ptr<RecordingFormat> makeFormat(RecordingFormat::Files_t files) = 0;
    // Names and opens the next file through the recording's format; false
    // when anything could not be opened, in which case nothing of it stays
    // open.
    virtual bool openFile();
    // Writes values [offset, offset + count) of the last read (whole rows)
    // to the recording's files; false when a write failed. Virtual, as
    // openFile: a writer may hold or fail them.
    virtual bool writeValues(int64_t offset, int64_t count);
    // Tells the user of a failure: emits warning (GUI thread).
    virtual void warnUser(const QString &text);
    // Writes the recording's header file (thread); false when it failed.
    virtual bool writeHeaderFile(const QString &path, const QByteArray &bytes);
    // The recording's thread, shared by both writers: its steps follow.
    // Reads of the ring go through takeRead; the thread looks at the ring
    // only under detachMutex.
    void run() override;
    // How long the recording may take after the user's Stop to reach its
    // row (stopReachLimit; a test may shorten it before the start).
    std::chrono::milliseconds stopLimit = stopReachLimit;

    // Rows one file of the format can hold; a recording that needs more goes
    // on in further chunk files.
    int64_t maxRowsPerFile = std::numeric_limits<int64_t>::max();

    // Guards the settings the slots receive and beginFile takes over.
    std::mutex settingsMutex;

private:
    // A line for the recording's labbook: labbookNote and recordingNote.
    void note(const QString &text);
    // True when values of ring column `column` go into this recording's files.
    bool isRecordedColumn(uint32_t column) const;
    // The range in use for ring column `column`.
    const vx4cl::RangedMeasurement_t &rangeInUse(uint32_t column) const;
    // The channel's name in files and the labbook: "V", "I0", "GP0".
    QString columnName(uint32_t column) const;
    // "Range of I0 changed to 20 nA".
    QString rangeChangeNote(uint32_t column, const vx4cl::RangedMeasurement_t &range) const;

    // The start of every file (recording thread): names the next data file
    // (`path`, with the channel marker for per-channel files) and announces
    // it. The recording's first file has its name from the start.
    bool prepareNextFile(QString &path);
    // True once a stop no longer waits for the disk: nothing more is stored
    // (thread: also once stopLimit has passed since the user's Stop, unless
    // a stop that ends the recording where it stands came since).
    bool writesAbandoned();

    // Guards everything a slot of the GUI thread (tags) may touch while the
    // thread writes: held for every open, begin, close and chunk switch.
    std::mutex fileMutex;

    RecordPlan *recordPlan = nullptr;
    const int format;
    const QString dataExtension;
    const QString headerExtension = QStringLiteral(".vxh");
    const QString channelPart;
    // The channels chosen for the next recording.
    std::vector<bool> activeFlags;
    int activeCount;

    // Counts in values of the ring's rows (a row is totalChannels values).
    int64_t valuesWritten = 0; // to the current file
    int64_t fileLimit = 0;     // allowed in the current file
    bool switchPending = false;
    bool moreFiles = false;
    // The current file ends before the next value, although it is not full
    // (the format asked for it at a range change).
    bool splitPending = false;

    // The steps of a file, through the recording's format (fileMutex held).
    // beginFile: the counters of a newly opened file, then its layout; false
    // when a write of its header failed. closeFile: false when storing what
    // it holds failed; deletes the cursor unless a chunk switch is pending.
    bool beginFile();
    bool closeFile();
    // What the new recording's files take from this writer (GUI thread, at
    // its start, once its channels and sizes are set).
    RecordingFormat::Files_t formatFiles();
    // One read of the cursor into the format's rows; the number of values
    // read (whole rows).
    int64_t readValues();
    // At a disconnect (GUI thread, while the thread does not read): one read
    // of the cursor into the format's spare rows, which the thread does not
    // use; the number of values read. The thread then takes the spare rows
    // as those of its last read (useSpareValues).
    int64_t readSpareValues();
    void useSpareValues();
    // Marks a loss just before `row` of the current file (fileMutex held).
    void markLoss(int64_t row, const DataLoss_t &loss);
    // A range change that takes effect before the next value stored (thread,
    // fileMutex not held). `column` is the ring column (0: the voltage
    // channels). The range goes into use and the labbook is told when the
    // column is recorded; the format then decides how its files keep one
    // scale.
    void applyRangeChange(uint32_t column, const vx4cl::RangedMeasurement_t &range);
    // The tags of this writer's own recording, kept by its format.
    void markTagTime();
    void saveTagString(const QString &tagString);
    // The recording's part of onStartConsuming and onStopConsuming for this
    // writer alone (GUI thread).
    void startOwnRecording();
    void stopOwnRecording();
    void userStopOwnRecording();
    // True while this writer's thread runs a recording that has not ended.
    bool storing();
    // The writer that runs the newest recording (this one or a sibling).
    DataWriterConsumer *newest();
    // Every writer of this one's recordings: this one first.
    std::vector<DataWriterConsumer *> everyWriter();
    // GUI thread: this writer's recording thread has ended.
    void threadEnded();

    // The writer whose signals tell of this one's recordings: this one, or
    // for a sibling the writer that made it.
    DataWriterConsumer *face = this;
    // GUI thread: the siblings (children of this writer), and the writer of
    // the newest recording (null: this one).
    std::vector<DataWriterConsumer *> siblings;
    DataWriterConsumer *newestWriter = nullptr;
    // Thread: makes the recording's folder (the first free number of its
    // name under a record path) and names its files after it; false when
    // it cannot be made.
    bool makeRecordingFolder();

    // A range change noted by a slot: rows from stream position `position`
    // on were converted with `range`.
    struct RangeChange_t {
        uint64_t position;
        uint32_t column;
        vx4cl::RangedMeasurement_t range;
    };
    // Notes a change while a recording runs (settingsMutex held).
    void noteRangeChange(uint32_t column, const vx4cl::RangedMeasurement_t &previous,
                         const vx4cl::RangedMeasurement_t &range);
    // The noted changes that take effect before stream position `end`.
    std::vector<RangeChange_t> takeRangeChanges(uint64_t end);

    // Ends the recording at the device's row of the user's Stop: in sweeps
    // at the end of the sweep in progress, else before the next value, which
    // is that of stream position `next` (thread).
    void endAtStop(uint64_t next);
    // Thread: once the device's row of the user's Stop is known, stopRow is
    // it. Until the producer's first look after the click has told it,
    // the rows that arrive were taken before the click; with `last` the
    // best estimate is taken.
    void resolveStopRow(bool last);
    // Thread: once the user's Stop came, its account knows the moment (a
    // loss that may lie past the Stop's row then waits for it); true then.
    bool tellTheAccountOfTheStop();
    RecordingStage &stage() { return current->recordingEnd->stage; }
    // Thread: the stream position before which the files end when the
    // device's row at the Stop is `row`: that row gap-free, the end of the
    // sweep in progress there in sweeps.
    uint64_t filesEndAt(uint64_t row) const;
    // Thread: marks and tells the losses whose share is now decided.
    void tellDecided();
    // Thread: marks and tells the recording's share of each of `losses`, at
    // its row: within `read` counted from the read's start (fileRowOfLoss),
    // else from the files' end; those whose share waits for the end wait.
    struct Read_t;
    void tellShares(const std::vector<DataLoss_t> &losses, const Read_t *read);
    int64_t fileRowOfLoss(uint64_t position, const Read_t *read);
    // Thread: marks `loss` at stream position `position` of the files
    // (counted from the rows they hold) and tells it: a lap of the cursor
    // (rows it could not read in time) as dataLost, the producer's losses
    // as recordingLoss (the producer tells the whole loss itself).
    void tellLoss(const DataLoss_t &loss, int64_t fileRow);
    int64_t fileRowOf(uint64_t position) const;
    void resolveClickRow(bool last);
    void placeFirstRow();
    // Thread: once the reset is made, the recording starts at its row.
    void resolveStartRow();
    // Closes, names and opens the next file, and begins it; the failure text
    // when it could not.
    bool switchFile(QString &failure);
    // Any stop but the user's Stop and a disconnect: the recording ends
    // where it stands, with the rows the ring holds now.
    void askToEndWhereItStands();
    // Asks the thread to stop after storing the rows the ring holds now;
    // true once it has ended. When it has not within stopGrace, it is told
    // to store nothing more, and false is returned.
    bool stopStoring();
    // Thread: tells the user once when the recording loses rows heavily, and
    // what lost them.
    void watchLoss(const DataLoss_t &loss);

    // Thread: one read of the ring (values read, the stream position of its
    // first row, the losses the cursor read past up to its end); `last`:
    // the last read the recording makes. Once the recording is detached, the
    // rows copied out for it at the detach, once; then false, and nothing
    // read.
    struct Read_t {
        int64_t values = 0;
        uint64_t start = 0;
        std::vector<DataLoss_t> losses;
    };
    bool takeRead(Read_t &read, bool last = false);
    // Thread: the ring has ended its stream (or is no longer the
    // recording's), and the rows it has received (when detached, those it
    // had then).
    bool streamEnded();
    uint64_t ringRows();
    // Thread: the recording has its last rows; its cursor goes, and the ring
    // and the record plan are no longer its own.
    void detachFromRing();
    // GUI thread, at a disconnect: asks the recording to end at once, then
    // detaches it: what the thread still needs of the ring (the rows it has
    // not read, the losses, the counts) is taken for it.
    void askToEndNow();
    void detach();

    // Guards the thread's every use of what the connection lends the
    // recording (the ring, the cursor, the record plan), which a disconnect
    // takes back: held for a read of what is new, a look at the ring's
    // counts, a file name, and during the wait for the judgment of the last
    // rows, which a disconnect ends first.
    std::mutex detachMutex;
    // GUI thread: a disconnect ended this writer's recordings.
    bool disconnected = false;

    // Every write is checked: a file that cannot be opened, a failed write or
    // close stops the recording, its files close, recording(false) follows
    // and the user is warned (warnUser).
    // The steps of the recording's thread (run), and what they share: make
    // the folder, header and first file; store up to the end (storeRead
    // and storeValues per read); settle where it ended and what it lost at
    // its end; wait for the last losses (tellLastLosses); close the files;
    // tell the labbook its closing lines.
    struct Pass_t;
    void openFiles(Pass_t &pass);
    void storeToTheEnd(Pass_t &pass);
    void storeRead(Pass_t &pass, const Read_t &taken);
    void storeValues(Pass_t &pass, int64_t first, int64_t count);
    void settleTheEnd(Pass_t &pass);
    void closeFiles(Pass_t &pass);
    void tellTheEnd(Pass_t &pass);

    // Marks and reports the losses of `read`.
    void reportLosses(const Read_t &read);
    // Thread, after the last row is stored: marks and reports the losses the
    // producer recorded before the recording's end since the last read;
    // with `wait`, first waits until the gap detector has judged the rows up
    // to the end (or any other stop comes, the producer ends, or
    // lastLossesLimit passes).
    void tellLastLosses(bool wait);
    // setBetweenReadsHook (empty: none).
    std::function<void()> betweenReads;
    std::function<void()> betweenLosses;

    // Everything of one recording, made new at each start: its names, its
    // plan and channels, its clicks, its stage and end (RecordingEnd), its
    // account and what it has stored and told. The writer keeps the last one
    // until the next start.
    struct Recording_t {
        // Its number, unique in the process (0: none yet).
        quint64 number = 0;
        // The plan's sizes and the channels at its start.
        RecordDataSize_t settings;
        int64_t sweepSamples = -1;
        int64_t sweepValues = 0;
        std::vector<bool> activeFlagsInUse;
        // Values still to store after the current file's share (-1:
        // unlimited), and a chunk file's values (-1: not chunked).
        int64_t valuesRemaining = 0;
        int64_t chunkValues = -1;
        // False until its first file: the dialog's next-chunk flag.
        bool fileOpened = false;
        // Its files, in the writer's format (none before the first start).
        std::unique_ptr<RecordingFormat> format;
        // fileMutex: while the recording runs, tags are taken also before
        // its first file is open.
        bool recordingOpen = false;
        // Ends the wait of the cursor's reads: any stop (readStopFlag).
        std::atomic<bool> readsReturn{false};
        // settingsMutex: whether range changes are noted, and those noted
        // and not yet in use.
        bool notingRangeChanges = false;
        std::deque<RangeChange_t> rangeChanges;
        RecordNaming_t naming;
        QString firstPath;
        QString firstDisplayName;
        // Thread: the folder and the first file were made.
        bool filesMade = false;
        // The header, made in the GUI thread and written by the thread first.
        bool headerPending = false;
        QString headerPath;
        QByteArray headerBytes;
        // When the user clicked Record (the device's time), and the question
        // to the ring's device-row marks asked then.
        DeviceRowMarks::Clock::time_point recordMoment{};
        uint64_t recordQuestion = 0;
        // Thread: the device's row at the Record click is known to the
        // account (the producer's first look after it, or at the last).
        bool clickRowKnown = false;
        // The device's reset asked for at the start (RecordStartResets; 0:
        // none): until it is made, the rows read are not the recording's.
        uint64_t startRequest = 0;
        // GUI thread, before the thread starts: the reset waits for a
        // recording before, and for the last sweep of one (told at once).
        bool startWaitedFor = false;
        bool startWaits = false;
        // Set by onStopRecording before the Stop is told to the stage: when
        // the user stopped (the device's time: stopLimit counts it, so a test
        // that moves the device's time by hand decides when the limit passes)
        // and the question to the ring's device-row marks asked then; the
        // rows the ring had received then are the RecordingEnd's.
        DeviceRowMarks::Clock::time_point stopMoment;
        uint64_t stopQuestion = 0;
        // Where it ends and where it stands (its stage), shared with the
        // reset a later recording asks for (the account publishes the end;
        // the window tells it the Stop).
        std::shared_ptr<RecordingEnd> recordingEnd = std::make_shared<RecordingEnd>();
        // Thread: which rows are its own, how many of them its files lack,
        // and where it ends once the device's row at the Stop is known.
        RecordingAccount account;
        // Thread: the losses whose share waits for the recording's end.
        std::vector<DataLoss_t> undecided;
        // Thread: once the first row is stored, the rows the device made
        // from the click to it are counted from the producer's latest mark.
        bool firstRowPlaced = false;
        // Rows the ring had received when the stop came.
        std::atomic<uint64_t> stopPosition{0};
        // Thread: every row before this stream position was stored, or was
        // reported lost by the cursor.
        uint64_t settledPosition = 0;
        // The stream position of its first row, and of the row after the
        // last row stored (thread).
        uint64_t firstRecordedRow = 0;
        uint64_t storedEnd = 0;
        LossRateWatch lossWatch;
        // detachMutex: it no longer touches the ring, its cursor or the
        // plan; the thread has made its last read.
        bool detached = false;
        bool lastRowsTaken = false;
        // detachMutex: what the thread would have asked the ring for, taken
        // by the GUI thread when it detached the recording: the rows it had
        // not read (the spare rows), the stream position they reach, the
        // device's row at the user's Stop, the losses the cursor had read
        // past since.
        Read_t spareRead;
        bool spareTaken = false;
        uint64_t rowsAtDetach = 0;
        DeviceRowMarks::Answer_t stopAnswerAtDetach = DeviceRowMarks::Unmeasured;
        uint64_t stopRowAtDetach = 0;
        std::vector<DataLoss_t> lossesAtDetach;
        // At a disconnect, the device's row then (the producer's last mark:
        // the rows the ring held and those still on their way; the end
        // unless the user's Stop came first); written before the stage is
        // told.
        std::atomic<uint64_t> disconnectRow{0};
        DeviceRowMarks::Clock::time_point disconnectMoment{};
    };
    // The recording this writer runs or ran last (GUI thread: replaced only
    // while no thread of it runs).
    std::unique_ptr<Recording_t> current = std::make_unique<Recording_t>();
};

#endif
