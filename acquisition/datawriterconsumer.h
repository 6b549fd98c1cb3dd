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

// Base of the raw and ABF recording writers, one of each per connection; the
// one whose format the record plan selects records. Owns the settings a
// recording takes at its Record click and its running recordings (one
// Recording and thread per click), which speak through its signals and write
// through its file steps.
class DataWriterConsumer : public DeviceDataConsumer, public RecordingTexts {
    Q_OBJECT

public:
    ~DataWriterConsumer() override;

    // Once, by the main window (nullptr: none).
    void setRecordPlan(RecordPlan *plan);
    // pos: current channels 0..C-1, then general-purpose C..C+G-1; others
    // ignored. Taken at the next recording start.
    void setChannelActive(int pos, bool active);

    // How long a stop waits for a recording to store what the ring held.
    static constexpr std::chrono::milliseconds stopGrace{750};
    // Device time after the user's Stop a recording may take to store the
    // rows made before it (in sweeps: beyond its last sweep's length).
    static constexpr std::chrono::milliseconds stopReachLimit{10000};
    // How long a recording waits for the gap detector to judge its last
    // rows: a lagging stream is judged a horizon after its window closed.
    static constexpr std::chrono::milliseconds lastLossesLimit =
        StreamGapDetector::window + StreamGapDetector::horizon + std::chrono::milliseconds(2000);
    // Process-unique number of the last recording started (0: none).
    quint64 recordingId() const { return lastNumber; }
    // GUI thread. True while a recording runs that no stop has ended; false
    // from the user's Stop on, while it still stores up to its Stop row.
    bool isRecording();
    // GUI thread. True until every recording, stopped ones too, has stored
    // its last row and closed its files.
    bool isStoring();
    // For tests, run in the recording thread before every ring read and
    // after each loss told; taken only by a recording that starts while no
    // other of this writer stores.
    void setBetweenReadsHook(std::function<void()> hook);
    void setBetweenLossesHook(std::function<void()> hook);

    // A disconnect (GUI thread): ends every recording of `writers` where it
    // stands without waiting for the disk; from the return on none touches
    // the ring, its producer or the record plan, so they may go.
    static void endRecordingsNow(const QList<DataWriterConsumer *> &writers);
    // GUI thread: a recording of this writer still runs.
    bool closing();
    // GUI thread: running recordings store nothing more and close their
    // files (the program's end, when they take too long).
    void storeNothingMore();

signals:
    // Every file opened: relative folder, name, tail.
    void newRecordFile(QString displayName);
    // Once each per recording: true when its folder is made or failed
    // (recording thread), false once its files closed (GUI thread).
    void recording(bool on);
    // Recording thread, before the recording's notes: `stem` is its folder
    // and file name without extension, `firstRow` its first stream row.
    void recordingStarted(quint64 recording, QString stem, quint64 firstRow);
    // The recording's last signal (recording thread), after all its notes.
    void recordingEnded(quint64 recording);
    // labbookNote, recordingLoss and dataLost tagged with their recording.
    void recordingNote(quint64 recording, QString note);
    void recordingLossOf(quint64 recording, DataLoss_t loss);
    void recordingDataLost(quint64 recording, DataLoss_t loss);
    // Recording thread.
    void labbookNote(QString note);
    // GUI thread: a failure for the user, titled "Warning".
    void warning(QString text);
    // Recording thread: its part of a ring loss (the producer tells the
    // whole loss itself).
    void recordingLoss(DataLoss_t loss);

public slots:
    // Stops a running recording as the user's Stop does (it stores on beside
    // the new one), then starts one if the dialog's format is this writer's.
    // Returns at once: the thread makes the files and warns of a failure.
    void onStartConsuming() override;
    // Stops every recording; returns once their threads have closed their
    // files. After stopGrace a recording stores nothing more.
    void onStopConsuming() override;
    // The user's Stop of every recording; returns at once.
    void onStopRecording();
    void onSamplingRateChanged(vx4cl::Measurement_t baseSamplingRate, vx4cl::Measurement_t samplingRate) override;
    void onVoltageRangeChanged(vx4cl::RangedMeasurement_t range) override;
    void onCurrentRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) override;
    void onGpRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) override;
    // Tags of the newest recording: mark a tag's time (a pending one is first
    // saved as "Empty tag N"), then name it.
    void onMarkTagTime();
    void onSaveTagString(QString tagString);

protected:
    enum FolderMade_t { FolderMade, FolderTaken, FolderFailed };
    // format: 0 raw, 1 ABF; channelPart "" or "_CH%1".
    DataWriterConsumer(QObject *owner, SampleRing &ring, int format, QString dataExtension, QString channelPart);

    // GUI thread, at a recording's click.
    virtual std::unique_ptr<RecordingFormat> makeFormat(RecordingFormat::Files_t files) = 0;
    // A recording thread's file steps, virtual so a test writer may hold or
    // fail them. false: nothing of the file stays open, or a write failed.
    virtual FolderMade_t makeFolder(const QString &folder);
    virtual bool openFile(Recording &recording);
    virtual bool writeValues(Recording &recording, int64_t offset, int64_t count);
    virtual bool writeHeaderFile(const QString &path, const QByteArray &bytes);
    // GUI thread.
    virtual void warnUser(const QString &text);

    // Taken by each recording at its click.
    std::chrono::milliseconds stopLimit = stopReachLimit;
    int64_t maxRowsPerFile = std::numeric_limits<int64_t>::max();

    // Guards the settings the slots receive.
    std::mutex settingsMutex;

private:
    friend class Recording;

    // GUI thread: the recording's thread has ended; emit and drop it.
    void recordingFinished(Recording *recording);

    RecordPlan *recordPlan = nullptr;
    const int format;
    const QString dataExtension;
    const QString headerExtension = QStringLiteral(".vxh");
    const QString channelPart;
    std::vector<bool> activeFlags;
    int activeCount;
    std::function<void()> betweenReads;
    std::function<void()> betweenLosses;
    // GUI thread, oldest first.
    std::vector<std::unique_ptr<Recording>> recordings;
    quint64 lastNumber = 0;
    // GUI thread: a disconnect took back the ring and the record plan.
    bool ringGone = false;
};

#endif
