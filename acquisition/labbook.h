#ifndef VX4_ACQUISITION_LABBOOK_H
#define VX4_ACQUISITION_LABBOOK_H

#include "acquisition/labbookeventplaceholder.h"
#include "acquisition/labbookfilewriter.h"

#include <QDateTime>
#include <QDockWidget>
#include <QIODevice>
#include <QString>

#include <functional>

class QLineEdit;
class QPushButton;
class QTextEdit;

// The "Labbook" dock. Every labbook event becomes one text line, written to
// the session labbook file in the Labbooks home folder, to the recording's own
// labbook file while a recording runs, and at the top of the dock's view.
// Notes are typed in the note line; Enter on an empty line reserves the
// current time for the note that follows. The files are written by a thread
// of their own: a slow disk never holds up the window.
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

public slots:
    // Takes ownership of the event and records it.
    void onReceiveEvent(LabbookEvent *event);
    // The same, written to the session's labbook and the view only: an event
    // of the stream, which a running recording tells of itself as far as it
    // concerns its rows (a loss that began before it did).
    void onReceiveSessionEvent(LabbookEvent *event);
    // The same, written to the running recording's labbook only (dropped when
    // none runs): the recording's part of an event of the stream.
    void onReceiveRecordingEvent(LabbookEvent *event);
    // recordingFileName: the recording's folder and file name without extension.
    void onRecordingStarted(QString recordingFileName);
    void onRecordingStopped();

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
    void stamp(LabbookEvent &event, const QDateTime &now) const;
    // Where a line goes: the session's labbook with the view, the running
    // recording's labbook, or both.
    enum Targets_t { SessionTarget = 1, RecordingTarget = 2, AllTargets = 3 };
    void writeEvent(LabbookEvent &event, Targets_t targets = AllTargets);
    void endRecording();
    QString todaysBaseName() const;

    Clock_t clock;

    QLineEdit *noteLine = nullptr;
    QTextEdit *view = nullptr;
    QPushButton *fileButton = nullptr;

    // Lines go to the session's labbook file while it is open (it failed:
    // to the view and the recording's file only).
    bool labbookFileOpen = false;
    QString labbookFilePath;
    LabbookFileWriter files;

    bool recording = false;
    QDateTime recordingStart;
    bool reservationPending = false;
    LabbookEventPlaceholder reservation{0};
    int emptyNoteCounter = 0;
};

#endif
