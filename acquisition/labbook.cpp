#include "acquisition/labbook.h"

#include "acquisition/datawriterconsumer.h"
#include "acquisition/labbookeventwrittennote.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextStream>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace {

const QString timeFormat = QStringLiteral("hh:mm:ss.zzz");
const QString whiteNoteLine = QStringLiteral("background-color: rgb(255, 255, 255);");
const QString yellowNoteLine = QStringLiteral("background-color: rgb(255, 255, 127);");
constexpr qint64 msPerDay = 24LL * 60 * 60 * 1000;

// Files are UTF-8 whatever the locale; Qt 5 resets the codec on every
// device change, so it is set again each time a file is attached.
void attachStream(QTextStream &stream, QIODevice *device) {
    stream.setDevice(device);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    stream.setCodec("UTF-8");
#endif
}

void insertAtTop(QTextEdit *view, const QString &text) {
    // The newest line stays in sight while the view shows the newest lines;
    // a user who scrolled down to older lines keeps them.
    QScrollBar *bar = view->verticalScrollBar();
    const bool atTop = bar->value() == bar->minimum();
    QTextCursor cursor(view->document());
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(text);
    if (atTop) {
        // The view's own cursor moved on with the text inserted before it:
        // back at the start, the view keeps showing the top when it is
        // resized or shown.
        view->moveCursor(QTextCursor::Start);
        bar->setValue(bar->minimum());
    }
}

// The view of the labbook's lines, newest first. At least three lines show;
// it asks for seven, so that the newest entry reads whole where there is
// room: the longest lines the program tells (a recording that never began,
// with its cause and counts) wrap over six in the narrow side column of a
// 1280 x 800 screen. A taller dock shows more, the rest scrolls.
class EntriesView : public QTextEdit {
public:
    explicit EntriesView(QWidget *parent) : QTextEdit(parent) { setMinimumHeight(heightFor(3)); }

    QSize sizeHint() const override { return {QTextEdit::sizeHint().width(), heightFor(7)}; }

private:
    int heightFor(int lines) const {
        const int frame = 2 * frameWidth();
        const int margins = 2 * int(std::ceil(document()->documentMargin()));
        return lines * fontMetrics().lineSpacing() + frame + margins;
    }
};

} // namespace

Labbook::Labbook() : Labbook(&QDateTime::currentDateTime) {}

Labbook::Labbook(Clock_t clock) : QDockWidget(QStringLiteral("Labbook")), clock(std::move(clock)) {
    auto *content = new QWidget(this);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(2);

    noteLine = new QLineEdit(content);
    noteLine->setPlaceholderText(QStringLiteral("Add notes to labbook"));
    layout->addWidget(noteLine);

    view = new EntriesView(content);
    view->setReadOnly(true);
    layout->addWidget(view);

    auto *row = new QHBoxLayout();
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(2);
    fileButton = new QPushButton(content);
    fileButton->setStyleSheet(QStringLiteral("Text-align:right"));
    fileButton->setSizePolicy(QSizePolicy::Ignored, fileButton->sizePolicy().verticalPolicy());
    row->addWidget(fileButton);
    auto *newButton = new QPushButton(QStringLiteral("New labbook"), content);
    row->addWidget(newButton);
    layout->addLayout(row);
    setWidget(content);

    connect(newButton, &QPushButton::clicked, this, &Labbook::onNewFileRequest);
    connect(fileButton, &QPushButton::clicked, this, &Labbook::onOpenFolderRequest);

    openStartupLabbookFile();
    noteLine->installEventFilter(this);
}

Labbook::~Labbook() {
    if (reservationPending) {
        auto *note = new LabbookEventWrittenNote(1);
        note->note = QStringLiteral("save on labbook closing");
        onReceiveEvent(note);
        reservationPending = false;
    }
    for (const auto &entry : recordings) {
        if (entry.second.open) {
            endRecording(entry.first);
        }
    }
    files.close(LabbookFileWriter::Session);
    // The file writer's destructor writes what is left.
}

QString Labbook::labbooksFolder() {
    return QDir::homePath() + QStringLiteral("/Vexa4/Labbooks/");
}

void Labbook::waitForFiles() {
    files.waitUntilWritten();
}

void Labbook::followRecordings(DataWriterConsumer *writer) {
    // Queued from the recording's thread, in the order it told them.
    connect(writer, &DataWriterConsumer::recordingStarted, this, &Labbook::onRecordingOpened);
    connect(writer, &DataWriterConsumer::recordingEnded, this, &Labbook::onRecordingClosed);
    connect(writer, &DataWriterConsumer::recordingNote, this, [this](quint64 recording, const QString &note) {
        onReceiveRecordingNote(recording, makeRecordingNoteEvent(note));
    });
    connect(writer, &DataWriterConsumer::recordingDataLost, this, [this](quint64 recording, const DataLoss_t &loss) {
        onReceiveRecordingNote(recording, makeDataLossEvent(loss));
    });
    connect(writer, &DataWriterConsumer::recordingLossOf, this, [this](quint64 recording, const DataLoss_t &loss) {
        onReceiveRecordingEvent(recording, makeDataLossEvent(loss));
    });
}

QString Labbook::todaysBaseName() const {
    return labbooksFolder() + QStringLiteral("labbook_") + clock().date().toString(QStringLiteral("yyyy_MM_dd"));
}

// Reopens the newest labbook of the folder (its lines fill the view) or
// starts today's file when the folder holds none.
void Labbook::openStartupLabbookFile() {
    const QFileInfoList entries =
        QDir(labbooksFolder()).entryInfoList({QStringLiteral("labbook*.txt")}, QDir::Files, QDir::Unsorted);
    if (entries.isEmpty()) {
        attachLabbookFile(todaysBaseName() + QStringLiteral(".txt"), QIODevice::WriteOnly | QIODevice::Truncate);
        return;
    }

    const QFileInfo *newest = &entries.first();
    for (const QFileInfo &entry : entries) {
        if (entry.lastModified() >= newest->lastModified()) {
            newest = &entry;
        }
    }
    const QString path = newest->filePath();

    QFile previous(path);
    if (!previous.open(QIODevice::ReadOnly)) {
        labbookFilePath = path;
        labbookFileFailed();
        return;
    }
    QTextStream reader;
    attachStream(reader, &previous);
    QStringList lines;
    while (!reader.atEnd()) {
        lines.prepend(reader.readLine() + QLatin1Char('\n'));
    }
    previous.close();
    insertAtTop(view, lines.join(QString()));

    attachLabbookFile(path, QIODevice::WriteOnly | QIODevice::Append);
}

void Labbook::attachLabbookFile(const QString &path, QIODevice::OpenMode mode) {
    labbookFilePath = path;
    // Opened here once, so that a file that cannot be opened is reported at
    // once; the file writer then appends to it.
    QFile file(path);
    if (!file.open(mode)) {
        labbookFileFailed();
        return;
    }
    file.close();
    files.open(LabbookFileWriter::Session, path, QIODevice::WriteOnly | QIODevice::Append);
    labbookFileOpen = true;
    fileButton->setText(path);
    fileButton->setToolTip(path);
}

// Without a labbook file the lines still reach the view and the recording's
// own labbook file.
void Labbook::labbookFileFailed() {
    QMessageBox::warning(this, QStringLiteral("Warning"),
                         QStringLiteral("Couldn't open the labbook file: ") + labbookFilePath);
    files.close(LabbookFileWriter::Session);
    labbookFileOpen = false;
    hide();
}

void Labbook::onNewFileRequest() {
    files.close(LabbookFileWriter::Session);
    labbookFileOpen = false;
    view->clear();

    const QString base = todaysBaseName();
    QString path = base + QStringLiteral(".txt");
    for (int counter = 0; QFileInfo::exists(path); counter++) {
        path = base + QStringLiteral("_%1.txt").arg(counter, 3, 10, QLatin1Char('0'));
    }
    attachLabbookFile(path, QIODevice::WriteOnly | QIODevice::Truncate);
}

void Labbook::onOpenFolderRequest() {
    QDesktopServices::openUrl(QUrl::fromLocalFile(labbooksFolder()));
}

bool Labbook::eventFilter(QObject *watched, QEvent *event) {
    if (watched == noteLine && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            onNoteEntered();
        }
    }
    return QDockWidget::eventFilter(watched, event);
}

void Labbook::onNoteEntered() {
    const QString text = noteLine->text();
    noteLine->clear();
    if (!text.isEmpty()) {
        auto *note = new LabbookEventWrittenNote(1);
        note->note = text;
        onReceiveEvent(note);
        setReservationPending(false);
    } else {
        onReceiveEvent(new LabbookEventPlaceholder(0));
        setReservationPending(true);
    }
}

void Labbook::setReservationPending(bool pending) {
    reservationPending = pending;
    noteLine->setStyleSheet(pending ? yellowNoteLine : whiteNoteLine);
}

void Labbook::stamp(LabbookEvent &event, const QDateTime &now, quint64 recording) const {
    event.wallTime = now.time().toString(timeFormat);
    const auto known = recordings.find(recording);
    if (known == recordings.end()) {
        event.recordingTime = QStringLiteral("Not Recording");
        return;
    }
    // Elapsed time shown as a time of day: it starts again at 00 after 24 hours.
    qint64 elapsed = known->second.start.msecsTo(now) % msPerDay;
    if (elapsed < 0) {
        elapsed += msPerDay;
    }
    event.recordingTime = QTime(0, 0).addMSecs(static_cast<int>(elapsed)).toString(timeFormat);
}

void Labbook::reserve(const QDateTime &now) {
    stamp(reservation, now, newest);
    reservationRecording = newest;
}

bool Labbook::isOpen(quint64 recording) const {
    const auto known = recordings.find(recording);
    return known != recordings.end() && known->second.open;
}

quint64 Labbook::recordingHolding(quint64 row) const {
    // Recordings follow one another in the stream: the latest started of
    // those that began at or before the row holds it.
    quint64 holding = 0;
    quint64 latest = 0;
    for (const auto &entry : recordings) {
        const Recording_t &recording = entry.second;
        if (recording.open && recording.firstRow <= row && (holding == 0 || recording.startedAs > latest)) {
            holding = entry.first;
            latest = recording.startedAs;
        }
    }
    return holding != 0 ? holding : newest;
}

void Labbook::onReceiveEvent(LabbookEvent *event) {
    const std::unique_ptr<LabbookEvent> received(event);
    if (!received) {
        return;
    }
    const int type = received->type;
    if (type != 0 && type != 1) {
        stamp(*received, clock(), newest);
        writeEvent(*received);
        return;
    }
    if (!reservationPending) {
        if (type == 0) {
            // A reservation only takes the time; nothing is written yet.
            reserve(clock());
            return;
        }
        stamp(*received, clock(), newest);
        writeEvent(*received);
        return;
    }
    // A reservation is pending: the note takes its times, and goes with the
    // recording they count from while that one is open (the next recording
    // may have started beside it).
    LabbookEventWrittenNote note(1);
    note.wallTime = reservation.wallTime;
    note.recordingTime = reservation.recordingTime;
    const quint64 recording = isOpen(reservationRecording) ? reservationRecording : newest;
    if (type == 1) {
        const auto *written = dynamic_cast<const LabbookEventWrittenNote *>(received.get());
        note.note = written != nullptr ? written->note : QString();
    } else {
        note.note = QStringLiteral("empty note %1").arg(emptyNoteCounter++);
        reserve(clock());
    }
    writeEvent(note, AllTargets, recording);
}

void Labbook::onReceiveSessionEvent(LabbookEvent *event) {
    const std::unique_ptr<LabbookEvent> received(event);
    if (received) {
        stamp(*received, clock(), newest);
        writeEvent(*received, SessionTarget);
    }
}

void Labbook::onReceiveSessionLoss(const DataLoss_t &loss) {
    const std::unique_ptr<LabbookEvent> event(makeDataLossEvent(loss));
    stamp(*event, clock(), recordingHolding(loss.position));
    writeEvent(*event, SessionTarget);
}

void Labbook::onReceiveRecordingEvent(LabbookEvent *event) {
    onReceiveRecordingEvent(newest, event);
}

void Labbook::onReceiveRecordingEvent(quint64 recording, LabbookEvent *event) {
    const std::unique_ptr<LabbookEvent> received(event);
    if (received && recordings.count(recording) != 0) {
        stamp(*received, clock(), recording);
        writeEvent(*received, RecordingTarget, recording);
    }
}

void Labbook::onReceiveRecordingNote(quint64 recording, LabbookEvent *event) {
    const std::unique_ptr<LabbookEvent> received(event);
    if (received) {
        stamp(*received, clock(), recording);
        writeEvent(*received, AllTargets, recording);
    }
}

void Labbook::writeEvent(LabbookEvent &event, Targets_t targets, quint64 recording) {
    const QString line = event.toText();
    if ((targets & SessionTarget) != 0) {
        if (labbookFileOpen) {
            files.append(LabbookFileWriter::Session, line);
        }
        insertAtTop(view, line + QLatin1Char('\n'));
    }
    const auto known = recordings.find(recording);
    if ((targets & RecordingTarget) == 0 || known == recordings.end()) {
        return;
    }
    if (known->second.open) {
        files.append(recording, line);
    } else {
        // A line that arrives after its recording ended is added at the end
        // of the recording's file.
        files.open(recording, known->second.labbookPath, QIODevice::WriteOnly | QIODevice::Append);
        files.append(recording, line);
        files.close(recording);
    }
}

void Labbook::onRecordingStarted(QString recordingFileName) {
    if (newest > (quint64(1) << 62)) {
        // A new recording without the end of the last one: close the last
        // one's file first so its lines are complete.
        onRecordingStopped();
    }
    onRecordingOpened(++lastUnkeyed, std::move(recordingFileName));
}

void Labbook::onRecordingOpened(quint64 recording, QString recordingFileName, quint64 firstRow) {
    if (recordings.count(recording) != 0) {
        return;
    }
    const QDateTime start = clock();
    const QString recordingLabbookPath = recordingFileName + QStringLiteral("_lab_book.txt");
    recordings[recording] = Recording_t{start, recordingLabbookPath, firstRow, ++recordingsStarted, true};
    newest = recording;
    const QString startText = start.toString(Qt::TextDate);

    files.open(recording, recordingLabbookPath, QIODevice::WriteOnly | QIODevice::Truncate);
    files.append(recording, QStringLiteral("_Session lab book file: ") + labbookFilePath);
    files.append(recording, QStringLiteral("_Started recording: ") + startText);
    files.append(recording, QStringLiteral("_Lab book notes:"));

    if (labbookFileOpen) {
        files.append(LabbookFileWriter::Session, QStringLiteral("_Started recording: ") + startText);
        files.append(LabbookFileWriter::Session,
                     QStringLiteral("_Lab book file for the recording: ") + recordingLabbookPath);
    }
}

void Labbook::onRecordingStopped() {
    onRecordingClosed(newest);
}

void Labbook::onRecordingClosed(quint64 recording) {
    if (!isOpen(recording)) {
        return;
    }
    // A reserved time is saved at the end of the recording it counts from;
    // one reserved while none ran, at the end of the newest.
    if (reservationPending &&
        (recording == reservationRecording || (recording == newest && !isOpen(reservationRecording)))) {
        auto *note = new LabbookEventWrittenNote(1);
        note->note = QStringLiteral("save on record stop");
        onReceiveEvent(note);
        setReservationPending(false);
    }
    endRecording(recording);
}

void Labbook::endRecording(quint64 recording) {
    recordings[recording].open = false;
    if (recording == newest) {
        // The most recently started of those still open.
        newest = 0;
        quint64 latest = 0;
        for (const auto &entry : recordings) {
            if (entry.second.open && entry.second.startedAs > latest) {
                newest = entry.first;
                latest = entry.second.startedAs;
            }
        }
    }
    files.close(recording);
    if (labbookFileOpen) {
        files.append(LabbookFileWriter::Session, QStringLiteral("_Stopped recording"));
    }
}
