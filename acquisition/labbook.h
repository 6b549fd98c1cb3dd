#ifndef VX4_ACQUISITION_LABBOOK_H
#define VX4_ACQUISITION_LABBOOK_H

#include "acquisition/dataloss.h"
#include "acquisition/labbookeventplaceholder.h"
#include "acquisition/labbookfilewriter.h"

#include <QDateTime>
#include <QDockWidget>
#include <QIODevice>
#include <QString>

#include <functional>
#include <map>

class DataWriterConsumer;
class QLineEdit;
class QPushButton;
class QTextEdit;

// The "Labbook" dock: every labbook event becomes one line, in the session's
// labbook file, in the recording's own file while one runs, and at the top of
// the view. Overlapping recordings each have their own file, open until they
// end; lines of no recording in particular go to the newest. A recording's
// line counts its time from that recording's start.
class Labbook : public QDockWidget {
    Q_OBJECT

public:
    // Gives the current local date and time; tests pass their own.
    using Clock_t = std::function<QDateTime()>;

    Labbook();
    explicit Labbook(Clock_t clock);
    ~Labbook() override;

    // The home directory followed by "/Vexa4/Labbooks/".
    static QString labbooksFolder();
    // Returns once every line so far is in the files.
    void waitForFiles();
    bool filesWritten() { return files.written(); }
    // Takes every recording of `writer` into its own labbook file: its start, its notes and losses, its end.
    void followRecordings(DataWriterConsumer *writer);

public slots:
    // Takes ownership of the event and records it.
    void onReceiveEvent(LabbookEvent *event);
    // The same, to the session's labbook and the view only: an event of the
    // stream, which a recording tells of itself as far as it concerns its rows.
    void onReceiveSessionEvent(LabbookEvent *event);
    // A loss of the stream (or of a view's or an analysis's reads), as
    // onReceiveSessionEvent; its time counts from the start of the open
    // recording whose rows it hit, else the newest's.
    void onReceiveSessionLoss(const DataLoss_t &loss);
    // The same, to the running recording's (or `recording`'s) labbook only;
    // dropped when there is none.
    void onReceiveRecordingEvent(LabbookEvent *event);
    void onReceiveRecordingEvent(quint64 recording, LabbookEvent *event);
    // A note of the recording `recording` (its losses, its end): to the
    // session's labbook and the recording's.
    void onReceiveRecordingNote(quint64 recording, LabbookEvent *event);
    // A recording without key (`recordingFileName`: folder and name without
    // extension) becomes the newest; one still open without key ends first.
    void onRecordingStarted(QString recordingFileName);
    // Ends the newest recording.
    void onRecordingStopped();
    // The recording `recording` starts, its labbook file beside any other,
    // and becomes the newest; `firstRow`: the stream row of its first row.
    void onRecordingOpened(quint64 recording, QString recordingFileName, quint64 firstRow = 0);
    // The recording `recording` has ended: its labbook file closes.
    void onRecordingClosed(quint64 recording);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onNewFileRequest();
    void onOpenFolderRequest();

private:
    void openStartupLabbookFile();
    void attachLabbookFile(const QString &path, QIODevice::OpenMode mode);
    void labbookFileFailed();
    void onNoteEntered();
    void setReservationPending(bool pending);
    // Times the event by the clock and by the recording's start (open or
    // ended); "Not Recording" for none.
    void stamp(LabbookEvent &event, const QDateTime &now, quint64 recording) const;
    // Stamps the reservation for the newest recording.
    void reserve(const QDateTime &now);
    bool isOpen(quint64 recording) const;
    // The open recording whose rows hold stream row `row`, else the newest.
    quint64 recordingHolding(quint64 row) const;
    // Where a line goes: the session's labbook with the view, the
    // recording's labbook, or both.
    enum Targets_t { SessionTarget = 1, RecordingTarget = 2, AllTargets = 3 };
    void writeEvent(LabbookEvent &event, Targets_t targets, quint64 recording);
    void writeEvent(LabbookEvent &event, Targets_t targets = AllTargets) { writeEvent(event, targets, newest); }
    void endRecording(quint64 recording);
    QString todaysBaseName() const;

    Clock_t clock;

    QLineEdit *noteLine = nullptr;
    QTextEdit *view = nullptr;
    QPushButton *fileButton = nullptr;

    bool labbookFileOpen = false;
    QString labbookFilePath;
    LabbookFileWriter files;

    // Every recording the labbook followed, by key, open or ended: a late
    // line of an ended one still counts from its start and reaches its file.
    struct Recording_t {
        QDateTime start;
        QString labbookPath;
        quint64 firstRow = 0;
        // Counts the recordings in the order they started.
        quint64 startedAs = 0;
        bool open = true;
    };
    std::map<quint64, Recording_t> recordings;
    quint64 recordingsStarted = 0;
    // The most recently started open recording (0: none).
    quint64 newest = 0;
    // The keys given to recordings that come without one.
    quint64 lastUnkeyed = quint64(1) << 62;
    bool reservationPending = false;
    LabbookEventPlaceholder reservation{0};
    // The recording the reservation's times count from (0: none).
    quint64 reservationRecording = 0;
    int emptyNoteCounter = 0;
};

#endif
