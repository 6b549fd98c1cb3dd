#include "acquisition/dataloss.h"
#include "acquisition/labbook.h"
#include "acquisition/labbookeventnoisereport.h"
#include "acquisition/labbookeventwrittennote.h"
#include "acquisition/labbookfilewriter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>

// Readable failure messages.
void PrintTo(const QString &text, std::ostream *out) {
    *out << '"' << text.toStdString() << '"';
}
void PrintTo(const QStringList &lines, std::ostream *out) {
    *out << '{';
    for (const QString &line : lines) {
        *out << "\n  \"" << line.toStdString() << '"';
    }
    *out << " }";
}

namespace {

const QDateTime startOfTest(QDate(2024, 3, 5), QTime(14, 7, 9, 123));

QStringList fileLines(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {QStringLiteral("<cannot open ") + path + QStringLiteral(">")};
    }
    const QString text = QString::fromUtf8(file.readAll());
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!text.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast(); // the last line ends with its line feed
    }
    return lines;
}

void writeFile(const QString &path, const QByteArray &content, const QDateTime &modified) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    ASSERT_TRUE(file.flush()); // a later flush would stamp the file anew
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

// Catches the code's modal boxes while a step runs: each is answered with its
// default button and its text kept.
class ModalBoxCatcher : public QObject {
public:
    ModalBoxCatcher() {
        timer.setInterval(5);
        connect(&timer, &QTimer::timeout, this, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                titles << box->windowTitle();
                texts << box->text();
                box->accept();
            }
        });
        timer.start();
    }
    QStringList titles;
    QStringList texts;

private:
    QTimer timer;
};

class LabbookTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        savedHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        folder = home.path() + QStringLiteral("/Vexa4/Labbooks/");
        ASSERT_TRUE(QDir().mkpath(folder));
        now = startOfTest;
    }
    void TearDown() override {
        labbook.reset();
        qputenv("HOME", savedHome);
    }

    void open() {
        labbook = std::make_unique<Labbook>([this] { return now; });
    }
    QLineEdit *noteLine() const { return labbook->findChild<QLineEdit *>(); }
    QString view() const { return labbook->findChild<QTextEdit *>()->toPlainText(); }
    QPushButton *button(const QString &text) const {
        for (QPushButton *b : labbook->findChildren<QPushButton *>()) {
            if (b->text() == text) {
                return b;
            }
        }
        return nullptr;
    }
    QPushButton *fileButton() const {
        for (QPushButton *b : labbook->findChildren<QPushButton *>()) {
            if (b->text() != QStringLiteral("New labbook")) {
                return b;
            }
        }
        return nullptr;
    }

    // Types text (possibly none) into the note line and presses Return,
    // `seconds` after the previous step.
    void enter(int seconds, const QString &text = QString()) {
        now = now.addSecs(seconds);
        noteLine()->setText(text);
        QTest::keyClick(noteLine(), Qt::Key_Return);
    }
    void receiveNote(int seconds, const QString &text) {
        now = now.addSecs(seconds);
        auto *note = new LabbookEventWrittenNote(1);
        note->note = text;
        labbook->onReceiveEvent(note);
    }
    // The lines of a file once the labbook has written every line handed
    // to its files.
    QStringList writtenLines(const QString &path) const {
        if (labbook) {
            labbook->waitForFiles();
        }
        return fileLines(path);
    }
    bool yellow() const { return noteLine()->styleSheet() == QStringLiteral("background-color: rgb(255, 255, 127);"); }

    QTemporaryDir home;
    QByteArray savedHome;
    QString folder;
    QDateTime now;
    std::unique_ptr<Labbook> labbook;
};

TEST_F(LabbookTest, EmptyFolderStartsTodaysFile) {
    open();
    const QString path = folder + QStringLiteral("labbook_2024_03_05.txt");
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(fileButton()->text(), path);
    EXPECT_EQ(fileButton()->toolTip(), path);
    EXPECT_EQ(labbook->windowTitle(), QStringLiteral("Labbook"));
    EXPECT_EQ(noteLine()->placeholderText(), QStringLiteral("Add notes to labbook"));

    enter(0, QStringLiteral("seal formed"));
    EXPECT_EQ(writtenLines(path), QStringList{"14:07:09.123, Not Recording, Written Note, 'seal formed'"});
}

// The newest labbook file is reopened whatever its name; folders and other
// files are not candidates. Its lines fill the view newest first and new lines
// are appended.
TEST_F(LabbookTest, ReopensNewestLabbookFile) {
    const QDateTime old(QDate(2024, 3, 1), QTime(9, 0));
    writeFile(folder + "labbook_2024_03_04.txt", "first\nsecond µ\n", old.addDays(1));
    writeFile(folder + "labbook_2024_03_01.txt", "older\n", old);
    writeFile(folder + "notes.txt", "not a labbook\n", old.addDays(3));
    writeFile(folder + "labbook_draft.doc", "not a labbook\n", old.addDays(3));
    ASSERT_TRUE(QDir(folder).mkdir("labbook_folder.txt"));

    open();
    const QString path = folder + "labbook_2024_03_04.txt";
    EXPECT_EQ(fileButton()->text(), path);
    EXPECT_EQ(view(), QStringLiteral("second µ\nfirst\n"));

    enter(0, QStringLiteral("bath 22 °C"));
    EXPECT_EQ(writtenLines(path),
              (QStringList{"first", "second µ", "14:07:09.123, Not Recording, Written Note, 'bath 22 °C'"}));
    EXPECT_TRUE(view().startsWith(QStringLiteral("14:07:09.123, Not Recording, Written Note, 'bath 22 °C'\nsecond µ")));
    EXPECT_FALSE(QFileInfo::exists(folder + "labbook_2024_03_05.txt"));
}

// "New labbook" starts today's file, then its numbered successors, and clears
// the view; lines go to the newest file only.
TEST_F(LabbookTest, NewLabbookNumbersTodaysSuccessors) {
    writeFile(folder + "labbook_2024_03_04.txt", "yesterday\n", startOfTest.addDays(-1));
    open();
    const QStringList expected = {"labbook_2024_03_05.txt", "labbook_2024_03_05_000.txt", "labbook_2024_03_05_001.txt"};
    for (const QString &name : expected) {
        button("New labbook")->click();
        EXPECT_EQ(view(), QString());
        EXPECT_EQ(fileButton()->text(), folder + name);
        enter(1, name);
    }
    EXPECT_EQ(writtenLines(folder + "labbook_2024_03_04.txt"), QStringList{"yesterday"});
    EXPECT_EQ(writtenLines(folder + expected[1]),
              QStringList{"14:07:11.123, Not Recording, Written Note, 'labbook_2024_03_05_000.txt'"});
    EXPECT_EQ(view(), "14:07:12.123, Not Recording, Written Note, 'labbook_2024_03_05_001.txt'\n");
}

// Enter on an empty line reserves the time; the note that follows, or the next
// empty Enter, is written with the reserved time.
TEST_F(LabbookTest, ReservationsGiveTheirTimeToTheNextNote) {
    open();
    enter(0);
    EXPECT_TRUE(yellow());
    EXPECT_EQ(view(), QString());

    enter(60, QStringLiteral("seal formed"));
    EXPECT_FALSE(yellow());
    EXPECT_EQ(noteLine()->text(), QString());

    enter(1); // 14:08:10.123 reserved
    enter(1); // writes empty note 0 at 14:08:10.123, reserves 14:08:11.123
    enter(1); // writes empty note 1 at 14:08:11.123, reserves 14:08:12.123
    EXPECT_TRUE(yellow());
    receiveNote(5, QStringLiteral("USB connection lost")); // takes the reserved time, keeps it pending
    receiveNote(5, QStringLiteral("second loss"));
    EXPECT_TRUE(yellow());

    now = now.addSecs(1);
    auto *report = new LabbookEventNoiseReport(3);
    report->channel = 1;
    report->meanCurrent = {2.0, 1, "A"};
    report->currentRms = {0.5, 1, "A"};
    labbook->onReceiveEvent(report); // other kinds take the current time

    enter(1, QStringLiteral("done"));
    EXPECT_FALSE(yellow());

    const QStringList expected = {
        "14:07:09.123, Not Recording, Written Note, 'seal formed'",
        "14:08:10.123, Not Recording, Written Note, 'empty note 0'",
        "14:08:11.123, Not Recording, Written Note, 'empty note 1'",
        "14:08:12.123, Not Recording, Written Note, 'USB connection lost'",
        "14:08:12.123, Not Recording, Written Note, 'second loss'",
        "14:08:23.123, Not Recording, Noise Report, Channel: 1, Mean Current: 2 [pA], Current Rms: 500 [fA]",
        "14:08:12.123, Not Recording, Written Note, 'done'",
    };
    EXPECT_EQ(writtenLines(folder + "labbook_2024_03_05.txt"), expected);
    QStringList newestFirst;
    for (const QString &line : expected) {
        newestFirst.prepend(line + '\n');
    }
    EXPECT_EQ(view(), newestFirst.join(QString()));
}

// Both files of a recording: the session labbook marks start and end, the
// recording's own labbook holds its header and the lines of the recording with
// their elapsed time (which starts again at 00 after a day).
TEST_F(LabbookTest, RecordingWritesItsOwnLabbook) {
    ASSERT_TRUE(QDir().mkpath(home.path() + "/data/file_2"));
    const QString recording = home.path() + "/data/file_2/file";
    open();
    const QString session = folder + "labbook_2024_03_05.txt";

    labbook->onRecordingStopped(); // not recording: nothing
    labbook->onRecordingStarted(recording);
    receiveNote(62, QStringLiteral("puff"));
    now = now.addMSecs(500);
    enter(0); // reservation at 00:01:02.500
    receiveNote(24 * 3600, QStringLiteral("next day"));
    now = now.addMSecs(1500);
    enter(0); // the pending reservation becomes "empty note 0" and a new one is taken
    labbook->onRecordingStopped();
    EXPECT_FALSE(yellow());
    labbook->onRecordingStopped();
    receiveNote(1, QStringLiteral("after"));

    const QString recordingLabbook = recording + "_lab_book.txt";
    const QString started = "_Started recording: Tue Mar 5 14:07:09 2024";
    EXPECT_EQ(writtenLines(recordingLabbook), (QStringList{
                                                  "_Session lab book file: " + session,
                                                  started,
                                                  "_Lab book notes:",
                                                  "14:08:11.123, 00:01:02.000, Written Note, 'puff'",
                                                  "14:08:11.623, 00:01:02.500, Written Note, 'next day'",
                                                  "14:08:11.623, 00:01:02.500, Written Note, 'empty note 0'",
                                                  "14:08:13.123, 00:01:04.000, Written Note, 'save on record stop'",
                                              }));
    EXPECT_EQ(writtenLines(session), (QStringList{
                                         started,
                                         "_Lab book file for the recording: " + recordingLabbook,
                                         "14:08:11.123, 00:01:02.000, Written Note, 'puff'",
                                         "14:08:11.623, 00:01:02.500, Written Note, 'next day'",
                                         "14:08:11.623, 00:01:02.500, Written Note, 'empty note 0'",
                                         "14:08:13.123, 00:01:04.000, Written Note, 'save on record stop'",
                                         "_Stopped recording",
                                         "14:08:14.123, Not Recording, Written Note, 'after'",
                                     }));
}

// A loss of the stream goes to the session's labbook and the view alone; the
// recording's own part of it to the recording's labbook alone, and nowhere
// while no recording runs.
TEST_F(LabbookTest, StreamLossesAndARecordingsPartGoToTheirOwnLabbooks) {
    ASSERT_TRUE(QDir().mkpath(home.path() + "/data/rec"));
    const QString recording = home.path() + "/data/rec/rec";
    open();
    const QString session = folder + "labbook_2024_03_05.txt";
    auto note = [](const char *text) {
        auto *event = new LabbookEventWrittenNote(1);
        event->note = QString::fromLatin1(text);
        return event;
    };

    labbook->onRecordingStarted(recording);
    now = now.addSecs(2);
    labbook->onReceiveSessionEvent(note("stream loss"));
    labbook->onReceiveRecordingEvent(note("its part"));
    labbook->onRecordingStopped();
    labbook->onReceiveRecordingEvent(note("after"));

    const QString started = "_Started recording: Tue Mar 5 14:07:09 2024";
    const QString recordingLabbook = recording + "_lab_book.txt";
    EXPECT_EQ(writtenLines(recordingLabbook), (QStringList{
                                                  "_Session lab book file: " + session,
                                                  started,
                                                  "_Lab book notes:",
                                                  "14:07:11.123, 00:00:02.000, Written Note, 'its part'",
                                              }));
    EXPECT_EQ(writtenLines(session), (QStringList{
                                         started,
                                         "_Lab book file for the recording: " + recordingLabbook,
                                         "14:07:11.123, 00:00:02.000, Written Note, 'stream loss'",
                                         "_Stopped recording",
                                     }));
    EXPECT_TRUE(view().contains(QStringLiteral("'stream loss'")));
    EXPECT_FALSE(view().contains(QStringLiteral("'its part'")));
    EXPECT_FALSE(view().contains(QStringLiteral("'after'")));
}

// The elapsed time is shown as a time of day, also for recordings of weeks.
TEST_F(LabbookTest, ElapsedTimeRestartsEveryDay) {
    open();
    labbook->onRecordingStarted(home.path() + "/long");
    const qint64 day = 24LL * 3600 * 1000;
    const struct {
        qint64 elapsedMs;
        const char *shown;
    } cases[] = {{1500, "00:00:01.500"},
                 {day - 1, "23:59:59.999"},
                 {day + 1500, "00:00:01.500"},
                 {30 * day + 7200000, "02:00:00.000"}};
    for (const auto &c : cases) {
        now = startOfTest.addMSecs(c.elapsedMs);
        receiveNote(0, QStringLiteral("mark"));
        EXPECT_EQ(view().section(", ", 1, 1), QString::fromLatin1(c.shown)) << c.elapsedMs;
    }
}

// Closing the labbook keeps a pending reservation and ends the running
// recording in both files.
TEST_F(LabbookTest, ClosingSavesReservationAndEndsRecording) {
    const QString recording = home.path() + "/rec";
    open();
    labbook->onRecordingStarted(recording);
    enter(3);
    labbook.reset();

    const QString note = "14:07:12.123, 00:00:03.000, Written Note, 'save on labbook closing'";
    EXPECT_EQ(writtenLines(recording + "_lab_book.txt").mid(3), QStringList{note});
    EXPECT_EQ(writtenLines(folder + "labbook_2024_03_05.txt").mid(2), (QStringList{note, "_Stopped recording"}));
}

// A second start without a stop ends the first recording's labbook first.
TEST_F(LabbookTest, SecondStartClosesTheFirstRecording) {
    open();
    labbook->onRecordingStarted(home.path() + "/one");
    receiveNote(1, "in one");
    labbook->onRecordingStarted(home.path() + "/two");
    receiveNote(1, "in two");
    labbook->onRecordingStopped();

    EXPECT_EQ(writtenLines(home.path() + "/one_lab_book.txt").mid(3),
              QStringList{"14:07:10.123, 00:00:01.000, Written Note, 'in one'"});
    EXPECT_EQ(writtenLines(home.path() + "/two_lab_book.txt").mid(3),
              QStringList{"14:07:11.123, 00:00:01.000, Written Note, 'in two'"});
    const QStringList session = writtenLines(folder + "labbook_2024_03_05.txt");
    EXPECT_EQ(session.count("_Stopped recording"), 2);
}

// Recordings overlap: the first stores on up to its Stop row while the
// second runs. A line of the first that arrives after the second started,
// even after the first's end reached the labbook, counts its elapsed time
// from the first recording's start, in the session's labbook as in its own;
// so does the session's line of a loss of the first's rows. The second's
// lines count from the second's start.
TEST_F(LabbookTest, LateLinesOfARecordingCountFromItsOwnStart) {
    const QString one = home.path() + "/one";
    const QString two = home.path() + "/two";
    auto note = [](const char *text) {
        auto *event = new LabbookEventWrittenNote(1);
        event->note = QString::fromLatin1(text);
        return event;
    };
    auto loss = [](int64_t rows, uint64_t position) {
        DataLoss_t lost;
        lost.cause = DataLoss_t::StreamGap;
        lost.rows = rows;
        lost.position = position;
        return lost;
    };
    // The stream's loss (session) and the recording's part of it.
    auto lose = [this](quint64 recording, const DataLoss_t &lost) {
        labbook->onReceiveSessionLoss(lost);
        labbook->onReceiveRecordingEvent(recording, makeDataLossEvent(lost));
    };
    open();
    labbook->onRecordingOpened(1, one, 1000);
    now = now.addSecs(1);
    labbook->onReceiveRecordingNote(1, note("in one"));
    now = now.addSecs(2);
    labbook->onRecordingOpened(2, two, 9000);
    now = now.addMSecs(391);
    labbook->onReceiveRecordingNote(1, note("last sweep partial: 100 rows"));
    lose(1, loss(300, 8000));
    labbook->onReceiveRecordingNote(2, note("in two"));
    lose(2, loss(30, 9000));
    now = now.addSecs(1);
    labbook->onRecordingClosed(1);
    labbook->onReceiveRecordingNote(1, note("after its end"));
    labbook->onReceiveRecordingEvent(1, note("its part, after its end"));
    labbook->onRecordingClosed(2);

    const QString header = "_Session lab book file: " + folder + "labbook_2024_03_05.txt";
    const QString startOne = "_Started recording: Tue Mar 5 14:07:09 2024";
    const QString startTwo = "_Started recording: Tue Mar 5 14:07:12 2024";
    const QString inOne = "14:07:10.123, 00:00:01.000, Written Note, 'in one'";
    const QString partial = "14:07:12.514, 00:00:03.391, Written Note, 'last sweep partial: 100 rows'";
    const QString lossOfOne =
        "14:07:12.514, 00:00:03.391, Written Note, 'Lost data: 300 rows (fewer rows arrived than the sampling rate "
        "predicts)'";
    const QString inTwo = "14:07:12.514, 00:00:00.391, Written Note, 'in two'";
    const QString lossOfTwo =
        "14:07:12.514, 00:00:00.391, Written Note, 'Lost data: 30 rows (fewer rows arrived than the sampling rate "
        "predicts)'";
    const QString afterEnd = "14:07:13.514, 00:00:04.391, Written Note, 'after its end'";
    const QString partAfterEnd = "14:07:13.514, 00:00:04.391, Written Note, 'its part, after its end'";
    EXPECT_EQ(writtenLines(one + "_lab_book.txt"),
              (QStringList{header, startOne, "_Lab book notes:", inOne, partial, lossOfOne, afterEnd, partAfterEnd}));
    EXPECT_EQ(writtenLines(two + "_lab_book.txt"),
              (QStringList{header, startTwo, "_Lab book notes:", inTwo, lossOfTwo}));
    EXPECT_EQ(writtenLines(folder + "labbook_2024_03_05.txt"),
              (QStringList{startOne, "_Lab book file for the recording: " + one + "_lab_book.txt", inOne, startTwo,
                           "_Lab book file for the recording: " + two + "_lab_book.txt", partial, lossOfOne, inTwo,
                           lossOfTwo, "_Stopped recording", afterEnd, "_Stopped recording"}));
}

// A time reserved while a recording ran stays with that recording when the
// next one starts beside it: the note that takes it, or the recording's end,
// writes it to that recording's labbook.
TEST_F(LabbookTest, AReservationStaysWithItsRecording) {
    const QString session = folder + "labbook_2024_03_05.txt";
    auto notesOf = [this](const QString &stem) { return writtenLines(stem + "_lab_book.txt").mid(3); };
    open();

    // The note typed after the next recording started.
    labbook->onRecordingOpened(1, home.path() + "/one");
    enter(1);
    now = now.addSecs(1);
    labbook->onRecordingOpened(2, home.path() + "/two");
    enter(1, QStringLiteral("seal formed"));
    const QString sealFormed = "14:07:10.123, 00:00:01.000, Written Note, 'seal formed'";
    EXPECT_EQ(notesOf(home.path() + "/one"), QStringList{sealFormed});
    EXPECT_EQ(notesOf(home.path() + "/two"), QStringList{});
    labbook->onRecordingClosed(1);
    labbook->onRecordingClosed(2);

    // No note typed: the recording's end keeps the time.
    labbook->onRecordingOpened(3, home.path() + "/three");
    enter(1);
    now = now.addSecs(1);
    labbook->onRecordingOpened(4, home.path() + "/four");
    now = now.addSecs(1);
    labbook->onRecordingClosed(3);
    EXPECT_FALSE(yellow());
    labbook->onRecordingClosed(4);
    const QString saved = "14:07:13.123, 00:00:01.000, Written Note, 'save on record stop'";
    EXPECT_EQ(notesOf(home.path() + "/three"), QStringList{saved});
    EXPECT_EQ(notesOf(home.path() + "/four"), QStringList{});
    EXPECT_EQ(writtenLines(session).filter("Written Note"), (QStringList{sealFormed, saved}));
}

// Without its folder the labbook warns, hides, and keeps lines in the view
// and the recording's labbook.
// A disk that holds every write of the labbook's files until the test lets
// go of it.
class HeldLabbookDisk {
public:
    HeldLabbookDisk() {
        LabbookFileWriter::setWriteHook([this] {
            std::unique_lock<std::mutex> lock(mutex);
            ++waiting;
            changed.notify_all();
            changed.wait(lock, [this] { return !held; });
            --waiting;
        });
    }
    ~HeldLabbookDisk() {
        release();
        LabbookFileWriter::setWriteHook(nullptr);
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            held = false;
        }
        changed.notify_all();
    }
    // Waits until a write waits on the disk; false when none came.
    bool writeWaits() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [this] { return waiting > 0; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool held = true;
    int waiting = 0;
};

// The window never waits on the disk: while the disk holds the labbook's
// writes, notes and a whole recording still go to the view at once, and
// the files get every line, in order, once the disk takes them.
TEST_F(LabbookTest, LinesReachTheViewWhileTheDiskHoldsTheFiles) {
    const QString recording = home.path() + "/held";
    HeldLabbookDisk disk;
    open();
    receiveNote(1, QStringLiteral("first"));
    ASSERT_TRUE(disk.writeWaits());
    labbook->onRecordingStarted(recording);
    receiveNote(1, QStringLiteral("second"));
    labbook->onRecordingStopped();
    enter(1, QStringLiteral("third"));
    EXPECT_EQ(view().split('\n').mid(0, 3), (QStringList{"14:07:12.123, Not Recording, Written Note, 'third'",
                                                         "14:07:11.123, 00:00:01.000, Written Note, 'second'",
                                                         "14:07:10.123, Not Recording, Written Note, 'first'"}));
    const QString session = folder + "labbook_2024_03_05.txt";
    EXPECT_EQ(QFileInfo(session).size(), 0) << "nothing written while the disk holds the first line";

    disk.release();
    EXPECT_EQ(writtenLines(session),
              (QStringList{"14:07:10.123, Not Recording, Written Note, 'first'",
                           "_Started recording: Tue Mar 5 14:07:10 2024",
                           "_Lab book file for the recording: " + recording + "_lab_book.txt",
                           "14:07:11.123, 00:00:01.000, Written Note, 'second'", "_Stopped recording",
                           "14:07:12.123, Not Recording, Written Note, 'third'"}));
    EXPECT_EQ(writtenLines(recording + "_lab_book.txt").mid(3),
              QStringList{"14:07:11.123, 00:00:01.000, Written Note, 'second'"});
}

TEST_F(LabbookTest, MissingFolderWarnsAndKeepsTheViewGoing) {
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ModalBoxCatcher boxes;
    open();
    EXPECT_EQ(boxes.titles, QStringList{"Warning"});
    EXPECT_EQ(boxes.texts, QStringList{"Couldn't open the labbook file: " + folder + "labbook_2024_03_05.txt"});
    EXPECT_TRUE(labbook->isHidden() && labbook->testAttribute(Qt::WA_WState_ExplicitShowHide));

    labbook->onRecordingStarted(home.path() + "/rec");
    enter(1, QStringLiteral("still here"));
    const QString line = "14:07:10.123, 00:00:01.000, Written Note, 'still here'";
    EXPECT_EQ(view(), line + '\n');
    EXPECT_EQ(writtenLines(home.path() + "/rec_lab_book.txt").mid(2), (QStringList{"_Lab book notes:", line}));
    EXPECT_FALSE(QDir(folder).exists());

    // "New labbook" fails the same way once more.
    button("New labbook")->click();
    EXPECT_EQ(boxes.titles, (QStringList{"Warning", "Warning"}));
    EXPECT_EQ(view(), QString());
}

} // namespace

namespace {

// The newest line, at the top of the view, is the one drawn at the view's
// top, whether the view started empty or with an earlier file's lines, and
// however many lines came before (the view is narrow: the lines wrap).
TEST_F(LabbookTest, TheNewestLineIsShownAtTheTopOfTheView) {
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "an earlier file reopened" : "a fresh folder");
        if (earlier) {
            QString lines;
            for (int i = 0; i < 40; i++) {
                lines += QStringLiteral("an earlier line %1 of the day, long enough to wrap in a narrow view\n").arg(i);
            }
            writeFile(folder + "labbook_2024_03_04.txt", lines.toUtf8(), QDateTime(QDate(2024, 3, 4), QTime(9, 0)));
        }
        open();
        labbook->resize(340, 220);
        labbook->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(labbook.get()));
        auto *edit = labbook->findChild<QTextEdit *>();
        ASSERT_NE(edit, nullptr);
        for (int i = 0; i < 12; i++) {
            receiveNote(1, QStringLiteral("note %1, long enough to wrap in a narrow view of the labbook").arg(i));
            QApplication::processEvents();
            const QTextCursor top = edit->cursorForPosition(QPoint(4, 4));
            EXPECT_TRUE(top.block().text().contains(QStringLiteral("'note %1,").arg(i)))
                << "after note " << i << " the view's top shows: " << top.block().text().toStdString();
        }
        labbook.reset();
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
    }
}

} // namespace
