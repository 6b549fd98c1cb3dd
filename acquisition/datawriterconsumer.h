#ifndef VX4_ACQUISITION_DATAWRITERCONSUMER_H
#define VX4_ACQUISITION_DATAWRITERCONSUMER_H

#include "acquisition/dataloss.h"
#include "acquisition/devicedataconsumer.h"
#include "acquisition/recordingformat.h"
#include "acquisition/recordinglines.h"
#include "acquisition/recordplan.h"
#include "acquisition/streamgapdetector.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

class Recording;

// Base of the two recording writers (DatDataWriterConsumer: raw 32-bit
// floats; AbfDataWriterConsumer: ABF files), one of each per connection; the
// writer of the format the record plan selects records. It holds the
// settings a recording takes at its Record click (the plan, the channels,
// the rate and ranges received, the filter choice) and its recordings that
// still run, one Recording per click, each on its own thread, dropped once
// it has ended. They speak through its signals and write through its file
// steps.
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
    // gap detector to judge the rows up to it: a stream that does not catch
    // up (a busy machine) is judged only a horizon after its window closed.
    static constexpr std::chrono::milliseconds lastLossesLimit =
        StreamGapDetector::window + StreamGapDetector::horizon + std::chrono::milliseconds(2000);
    // The number of the recording this writer started last (0: none yet);
    // unique in the process.
    quint64 recordingId() const { return lastNumber; }
    // GUI thread. True while a recording of this writer runs that no stop
    // has ended: the window shows it recording. False from the user's Stop
    // on, while the recording still stores up to its Stop row.
    bool isRecording();
    // GUI thread. True while a recording of this writer still stores, a
    // stopped one too: until its thread has stored its last row and closed
    // its files (recording(false) follows).
    bool isStoring();
    // For tests: `hook` is called in a recording's thread before every read
    // of the ring (a writer slow between its reads). Taken by each recording
    // that starts while no other recording of this writer stores: of
    // overlapping recordings only the first.
    void setBetweenReadsHook(std::function<void()> hook);
    // For tests: `hook` is called in the recording thread after each loss
    // told (the producer's marks may move on before the next is weighed).
    void setBetweenLossesHook(std::function<void()> hook);

    // A disconnect (GUI thread): ends every recording of `writers` where it
    // stands, without waiting for the disk (Recording::askToEndNow, detach).
    // From then on none of them touches the ring, its producer or the record
    // plan, so all of them may go; recording(false) follows as each ends.
    static void endRecordingsNow(const QList<DataWriterConsumer *> &writers);
    // GUI thread: a recording of this writer still runs.
    bool closing();
    // GUI thread: the recordings that still run store nothing more and close
    // their files (the program's end, when they take too long).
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
    // dialog's format is this writer's: makes its Recording, which names it,
    // creates its cursor and starts its thread. Returns at once: the thread
    // makes the folder and the files, and a failure to make them warns the
    // user as a file that cannot be opened does.
    void onStartConsuming() override;
    // Stops every recording of this writer; returns once their threads have
    // closed their files; at once when idle. After stopGrace a writer stores
    // nothing more.
    void onStopConsuming() override;
    // The user's Stop of every recording (Recording::userStop); returns at
    // once, and recording(false) follows as each ends.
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
    // What makeFolder found: the folder made, something of its name there
    // already, or a failure.
    enum FolderMade_t { FolderMade, FolderTaken, FolderFailed };
    // format: 0 raw, 1 ABF (compared with the dialog's choice); dataExtension
    // ".dat" or ".abf"; channelPart "" or "_CH%1".
    DataWriterConsumer(QObject *owner, SampleRing &ring, int format, QString dataExtension, QString channelPart);

    // The files of a new recording (GUI thread, at its click), in the
    // subclass's format.
    virtual std::unique_ptr<RecordingFormat> makeFormat(RecordingFormat::Files_t files) = 0;
    // The file steps of a recording's thread, virtual so that a test writer
    // may hold or fail them. makeFolder: the one place a recording's folder
    // is made. openFile: names and opens the recording's next file; false
    // when anything could not be opened, in which case nothing of it stays
    // open. writeValues: values [offset, offset + count) of its last read
    // (whole rows); false when a write failed. writeHeaderFile: its header.
    virtual FolderMade_t makeFolder(const QString &folder);
    virtual bool openFile(Recording &recording);
    virtual bool writeValues(Recording &recording, int64_t offset, int64_t count);
    virtual bool writeHeaderFile(const QString &path, const QByteArray &bytes);
    // Tells the user of a failure: emits warning (GUI thread).
    virtual void warnUser(const QString &text);

    // How long a recording may take after the user's Stop to reach its row
    // (stopReachLimit), and the rows one file of the format can hold (a
    // recording that needs more goes on in further chunk files): taken by
    // each recording at its click.
    std::chrono::milliseconds stopLimit = stopReachLimit;
    int64_t maxRowsPerFile = std::numeric_limits<int64_t>::max();

    // Guards the settings the slots receive, which a recording takes at its
    // click.
    std::mutex settingsMutex;

private:
    friend class Recording;

    // GUI thread: `recording`'s thread has ended: it is told (recording
    // false) and dropped.
    void recordingFinished(Recording *recording);

    RecordPlan *recordPlan = nullptr;
    const int format;
    const QString dataExtension;
    const QString headerExtension = QStringLiteral(".vxh");
    const QString channelPart;
    // The channels chosen for the next recording.
    std::vector<bool> activeFlags;
    int activeCount;
    std::function<void()> betweenReads;
    std::function<void()> betweenLosses;
    // GUI thread: the recordings that have not been dropped, oldest first.
    std::vector<std::unique_ptr<Recording>> recordings;
    quint64 lastNumber = 0;
    // GUI thread: a disconnect took the ring and the record plan back.
    bool ringGone = false;
};

#endif
