// Disconnect just after Stop while the disk holds the recording's writes, in
// the window: the type-24 board numbers its rows (channels 0 and 1) and is
// recorded from the protocol dock to ABF files (one file per channel) on a
// disk whose every mkdir, file create and look-up takes 1.5 s and whose data
// writes the test holds. Disconnect answers while the writes still wait (the
// recording closes on its own thread after the connection has gone); once the
// disk is let go, the files are read back whole by Neo and stfio and hold
// every row from the recording's first up to where the labbook says it ended:
// the recording's labbook file and the session's tell the device's rows
// before Stop it lacks. Connecting and recording again while the last
// recording still closes keeps each recording's notes in its own labbook
// file; closing the window while it closes waits for its files and notes.
#include "acquisition/dataloss.h"
#include "acquisition/labbook.h"
#include "acquisition/samplering.h"
#include "app/closingrecordings.h"
#include "tests/app/e2e/rowcountedwindow.h"
#include "tests/app/e2e/slowdisk.h"
#include "tests/support/abfcontents.h"
#include "tests/support/rownumbers.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <thread>

namespace {

using namespace vx4test;
using namespace std::chrono_literals;
using Access = ConnectedGuiTestAccess;

constexpr const char *goneSerial = "SIM02401";
constexpr int goneAbfFormat = 1;
constexpr int goneWaitMs = 120000;
constexpr auto goneDiskCall = 1500ms;

// The lines of a text file (read at full speed).
QStringList goneLinesOf(const QString &path) {
    slowdisk::Bypass bypass;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The session's labbook file (the test's home has one).
QStringList goneSessionLabbook() {
    const QStringList files = filesIn(Labbook::labbooksFolder(), QStringLiteral("labbook*.txt"));
    EXPECT_EQ(files.size(), 1);
    return files.isEmpty() ? QStringList() : goneLinesOf(files.front());
}

// The rows the device lacked before Stop, as a labbook note tells them; 0
// without such a note.
int64_t goneRowsLacked(const QStringList &notes) {
    const QRegularExpression lacked(QStringLiteral("the last ([0-9]+) rows the device made before Stop"));
    for (const QString &note : notes) {
        const QRegularExpressionMatch match = lacked.match(note);
        if (match.hasMatch()) {
            return match.captured(1).toLongLong();
        }
    }
    return 0;
}

class DisconnectSlowDiskWindow : public RowCountedWindowTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimulatedAppTest::SetUp());
        settings.set(RecordSettingsDialog::recordNameKey, "gone");
        settings.set(RecordSettingsDialog::recordFormatKey, goneAbfFormat);
        settings.set(RecordSettingsDialog::addDateKey, false);
        settings.set(RecordSettingsDialog::recordDurationKey, 0.0);
        settings.set(RecordSettingsDialog::chunkDurationKey, 0.0);
        settings.set(RecordSettingsDialog::episodicDurationKey, 0.0);
        ASSERT_NO_FATAL_FAILURE(attachBoard(goneSerial, 3, 14, 129));
    }

    void TearDown() override {
        slowdisk::disarm();
        RowCountedWindowTest::TearDown();
        EXPECT_EQ(ClosingRecordings::count(), 0) << "a recording still closes";
    }

    QPushButton *connectButton() const { return window->findChild<QPushButton *>(QStringLiteral("connectButton")); }

    // Connects the board, samples near 10 kHz and keeps the numbered
    // channels' files.
    void connectTheBoard() {
        ASSERT_NO_FATAL_FAILURE(connectBoard());
        ASSERT_NO_FATAL_FAILURE(chooseRateNear(1e4));
        ASSERT_NO_FATAL_FAILURE(keepTheNumberedChannels());
    }

    // The folder, header, data files and labbook file of the recording in
    // `folder` are made.
    static bool allMade(const QString &folder) {
        const QStringList made = slowdisk::made();
        bool all = made.contains(folder.chopped(1)) || made.contains(folder);
        for (const char *file : {"gone.vxh", "gone_CH001_000.abf", "gone_CH002_000.abf", "gone_lab_book.txt"}) {
            all = all && made.contains(folder + QLatin1String(file));
        }
        return all;
    }

    // Opens the window, connects the board and, half a second on, records
    // ("gone") and stops behind the slow disk; `folder` is the recording's.
    void connectRecordAndStopBehindTheDisk(QString &folder, RecordingClicks_t &clicks) {
        ASSERT_NO_FATAL_FAILURE(openWindow());
        ASSERT_NO_FATAL_FAILURE(connectTheBoard());
        const QString recordings = RecordSettingsDialog::defaultRecordPath();
        folder = recordings + QStringLiteral("gone/");
        pass(500);
        slowdisk::arm(recordings, goneDiskCall);
        ASSERT_NO_FATAL_FAILURE(recordThenStopBehindTheDisk(folder, clicks));
    }

    // Records on the slow disk until the disk holds the recording's writes
    // with more than a second of rows behind them, then clicks Stop. The
    // device's rows just before and after each click.
    void recordThenStopBehindTheDisk(const QString &folder, RecordingClicks_t &clicks) {
        ASSERT_NO_FATAL_FAILURE(clickRecord(clicks));
        ASSERT_TRUE(waitFor([&] { return allMade(folder); }, goneWaitMs)) << slowdisk::made().join('\n').toStdString();
        ASSERT_NO_FATAL_FAILURE(letTheDeviceMake(int64_t(rateHz)));
        slowdisk::holdWrites(true);
        ASSERT_TRUE(waitFor([] { return slowdisk::writesWaiting() > 0; }, goneWaitMs)) << "no write was held";
        ASSERT_NO_FATAL_FAILURE(letTheDeviceMake(int64_t(rateHz)));
        clicks.beforeEnd = deviceRow();
        ASSERT_NO_FATAL_FAILURE(clickProtocolButton("Stop recording"));
        clicks.afterEnd = deviceRow();
        // The producer has told the device's row at the click.
        ASSERT_NO_FATAL_FAILURE(letTheDeviceMake(int64_t(0.3 * rateHz)));
    }

    // Clicks Disconnect: it returns while the disk still holds the
    // recording's writes, which then still closes.
    void disconnectWhileTheDiskHolds() {
        ASSERT_NE(connectButton(), nullptr);
        QTest::mouseClick(connectButton(), Qt::LeftButton);
        const int waiting = slowdisk::writesWaiting();
        const int closing = ClosingRecordings::count();
        ASSERT_EQ(Access::plotConsumer(*window), nullptr) << "still connected";
        EXPECT_GT(waiting, 0) << "Disconnect returned once the disk had taken the writes";
        EXPECT_EQ(closing, 1) << "no recording was left closing";
        EXPECT_TRUE(slowdisk::slowedOnArmingThread().isEmpty())
            << "the GUI thread waited on the disk for " << slowdisk::slowedOnArmingThread().join('\n').toStdString();
    }

    // The recording in `folder`: its two files read back whole by Neo and
    // stfio, the device's row numbers they hold.
    std::vector<int64_t> readBackWhole(const QString &folder) {
        slowdisk::Bypass bypass;
        const QStringList files = filesIn(folder, QStringLiteral("gone_CH00*.abf"));
        EXPECT_EQ(files.size(), 2) << folder.toStdString();
        if (files.size() != 2) {
            return {};
        }
        const std::vector<int16_t> low = readAbfFirstSignal(files[0], 2);
        const std::vector<int16_t> high = readAbfFirstSignal(files[1], 2);
        EXPECT_EQ(low.size(), high.size());
        // Every reader shows every row of both files.
        QProcess process;
        process.start(VEXA4_SYSTEM_PYTHON,
                      QStringList{VEXA4_ABF_READBACK_SCRIPT, "--samples", "0", "--rows", QString::number(low.size())} +
                          files);
        EXPECT_TRUE(process.waitForFinished(600000)) << "the read-back script did not finish";
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
        return rowNumbersOfCodes(low, high);
    }

    // The files of the recording in `folder` hold every row from its first
    // to its last, and its labbook file and the session's tell the rows it
    // lacks before Stop: with them it reaches the device's row at Stop, and
    // its account balances. Returns the recording's notes (its labbook's
    // lines after the opening three).
    QStringList expectTheLabbookTellsWhatTheFilesHold(const QString &folder, const RecordingClicks_t &clicks) {
        const int64_t madeBefore = clicks.beforeEnd;
        const int64_t madeAfter = clicks.afterEnd;
        {
            slowdisk::Bypass bypass;
            expectTheAccountBalances(folder, QStringLiteral("gone"), goneAbfFormat, clicks);
        }
        const std::vector<int64_t> numbers = readBackWhole(folder);
        EXPECT_FALSE(numbers.empty());
        if (numbers.empty()) {
            return {};
        }
        const std::vector<Disturbance_t> breaks = findDisturbances(numbers);
        EXPECT_TRUE(breaks.empty()) << breaks.size() << " breaks, the first at file row "
                                    << (breaks.empty() ? 0 : breaks.front().fileRow);
        EXPECT_GE(numbers.front(), 0);
        const int64_t end = numbers.back() + 1;

        const QStringList lines = goneLinesOf(folder + QStringLiteral("gone_lab_book.txt"));
        EXPECT_GE(lines.size(), 3) << lines.join('\n').toStdString();
        if (lines.size() < 3) {
            return {};
        }
        EXPECT_EQ(lines[2], QStringLiteral("_Lab book notes:"));
        const QStringList notes = lines.mid(3);
        for (const QString &note : notes) {
            std::cout << "the recording's labbook: " << note.toStdString() << std::endl;
            // Nothing the ring held for it was left unstored.
            EXPECT_FALSE(note.contains(QStringLiteral("before the disk had taken them")) ||
                         note.contains(QStringLiteral("fell a full ring behind")))
                << note.toStdString();
        }
        const int64_t lacked = goneRowsLacked(notes);
        // The simulated device makes its rows when the driver is asked for
        // them: its count at the click lags its clock by as much as the
        // library's threads are late on a loaded machine.
        const int64_t tenMs = int64_t(0.010 * rateHz);
        const int64_t libraryLate = libraryLateRows();
        std::cout << "the files hold device rows " << numbers.front() << ".." << end << ", the labbook tells " << lacked
                  << " rows lacked before Stop; the device had made " << madeBefore << ".." << madeAfter
                  << " rows at the click" << std::endl;
        EXPECT_GE(end + lacked, madeBefore - tenMs) << "the labbook keeps quiet of rows made before Stop";
        EXPECT_LE(end + lacked, madeAfter + tenMs + libraryLate) << "the files or the labbook go past Stop";

        // The session's labbook tells the same notes before it ends the
        // recording.
        const QStringList session = goneSessionLabbook();
        const int started = session.indexOf(QStringLiteral("_Lab book file for the recording: ") + folder +
                                            QStringLiteral("gone_lab_book.txt"));
        EXPECT_GE(started, 0) << session.join('\n').toStdString();
        for (const QString &note : notes) {
            const int at = session.indexOf(note, started);
            EXPECT_GT(at, started) << "not in the session's labbook: " << note.toStdString();
        }
        EXPECT_GT(session.indexOf(QStringLiteral("_Stopped recording"), started), started)
            << "the session's labbook never ends the recording";
        return notes;
    }
};

// Record, Stop while the disk holds the writes, Disconnect: Disconnect
// answers while the writes wait; the recording then closes whole.
TEST_F(DisconnectSlowDiskWindow, DisconnectAnswersWhileTheDiskHoldsTheWritesAndTheFilesCloseWhole) {
    QString folder;
    RecordingClicks_t clicks;
    ASSERT_NO_FATAL_FAILURE(connectRecordAndStopBehindTheDisk(folder, clicks));
    ASSERT_NO_FATAL_FAILURE(disconnectWhileTheDiskHolds());

    slowdisk::holdWrites(false);
    ASSERT_TRUE(waitFor([] { return ClosingRecordings::count() == 0; }, goneWaitMs)) << "the recording goes on";
    slowdisk::disarm();
    expectTheLabbookTellsWhatTheFilesHold(folder, clicks);
    EXPECT_TRUE(boxWatch.messages.isEmpty()) << boxWatch.messages.join('\n').toStdString();
}

// Connect and record again while the recording before the disconnect still
// closes (in sweeps, so that its end inside a sweep leaves a note): each
// recording's notes reach its own labbook file only.
TEST_F(DisconnectSlowDiskWindow, ReconnectWhileTheLastRecordingClosesKeepsEachRecordingsNotesApart) {
    settings.set(RecordSettingsDialog::episodicDurationKey, 1.0);
    ASSERT_NO_FATAL_FAILURE(openWindow());
    ASSERT_NO_FATAL_FAILURE(connectTheBoard());
    const QString recordings = RecordSettingsDialog::defaultRecordPath();
    const QString firstFolder = recordings + QStringLiteral("gone/");
    const QString secondFolder = recordings + QStringLiteral("gone_1/");
    auto *dock = window->findChild<ProtocolDockWidget *>(QStringLiteral("protocolDw"));
    ASSERT_NE(dock, nullptr);
    const auto sweepRows =
        static_cast<int64_t>(std::llround(dock->getRecordSettingsDialog()->getDataSize().sweepSamples));
    ASSERT_GT(sweepRows, 0);
    pass(500);
    slowdisk::arm(recordings, goneDiskCall);

    RecordingClicks_t firstClicks, secondClicks;
    ASSERT_NO_FATAL_FAILURE(recordThenStopBehindTheDisk(firstFolder, firstClicks));
    ASSERT_NO_FATAL_FAILURE(disconnectWhileTheDiskHolds());

    // Again at once, the disk still holding the first recording (held on
    // until the second recording's labbook file is open).
    slowdisk::holdWrites(true);
    emit window->stopDetecting();
    window->onDevicesListChanged({serial});
    ASSERT_NO_FATAL_FAILURE(connectTheBoard());
    DataWriterConsumer *writer = Access::writers(*window).value(goneAbfFormat);
    ASSERT_NE(writer, nullptr);
    std::vector<bool> recording;
    QObject receiver;
    QObject::connect(writer, &DataWriterConsumer::recording, &receiver, [&](bool on) { recording.push_back(on); });
    ASSERT_NO_FATAL_FAILURE(clickRecord(secondClicks));
    EXPECT_EQ(ClosingRecordings::count(), 1) << "the first recording did not close beside the second";
    slowdisk::holdWrites(true);
    ASSERT_TRUE(waitFor([&] { return !recording.empty(); }, goneWaitMs)) << "no second recording";
    ASSERT_NO_FATAL_FAILURE(letTheDeviceMake(int64_t(rateHz)));
    slowdisk::holdWrites(false);
    ASSERT_NO_FATAL_FAILURE(clickStopAndSeeTheLook(secondClicks));
    ASSERT_TRUE(waitFor([&] { return recording.size() >= 2 && ClosingRecordings::count() == 0; }, goneWaitMs))
        << "the recordings go on";
    slowdisk::disarm();
    ASSERT_NO_FATAL_FAILURE(waitForLabbookFiles());
    // Each recording's rows, up to its Stop (the first's sweep cut by the
    // disconnect, the second's run on to its end), are in its files or told
    // lacking, once.
    expectTheAccountBalances(firstFolder, QStringLiteral("gone"), goneAbfFormat, firstClicks);
    expectTheAccountBalances(secondFolder, QStringLiteral("gone"), goneAbfFormat, secondClicks);

    // The first recording, ended by the disconnect inside a sweep, says so in
    // its labbook and the session's, with the rows its files hold past their
    // last whole sweep.
    int64_t firstRows = 0;
    {
        slowdisk::Bypass bypass;
        const QStringList files = filesIn(firstFolder, QStringLiteral("gone_CH00*.abf"));
        ASSERT_EQ(files.size(), 2);
        firstRows = int64_t(readAbfFirstSignal(files[0], 2).size());
        EXPECT_EQ(int64_t(readAbfFirstSignal(files[1], 2).size()), firstRows);
    }
    if (firstRows % sweepRows == 0) {
        // A busy machine may bring the disconnect at a sweep's end: then no
        // sweep is partial and there is no note to route.
        GTEST_SKIP() << "the disconnect came at a sweep's end";
    }
    const QStringList firstLines = goneLinesOf(firstFolder + QStringLiteral("gone_lab_book.txt"));
    const QStringList partial = firstLines.filter(QStringLiteral("last sweep partial"));
    ASSERT_EQ(partial.size(), 1) << firstLines.join('\n').toStdString();
    EXPECT_TRUE(partial.front().endsWith(QStringLiteral("last sweep partial: %1 rows'").arg(firstRows % sweepRows)))
        << partial.front().toStdString();
    const QStringList session = goneSessionLabbook();
    EXPECT_EQ(session.filter(QStringLiteral("last sweep partial")), partial) << session.join('\n').toStdString();
    EXPECT_EQ(session.filter(QStringLiteral("_Stopped recording")).size(), 2) << session.join('\n').toStdString();

    // The second recording's labbook holds none of the first's notes: it
    // ended at the end of its sweep.
    const QStringList secondLines = goneLinesOf(secondFolder + QStringLiteral("gone_lab_book.txt"));
    ASSERT_GE(secondLines.size(), 3) << secondLines.join('\n').toStdString();
    EXPECT_EQ(secondLines[2], QStringLiteral("_Lab book notes:"));
    for (const QString &note : firstLines.mid(3)) {
        EXPECT_FALSE(secondLines.contains(note))
            << "the first recording's note in the second's labbook: " << note.toStdString();
    }
    EXPECT_TRUE(secondLines.filter(QStringLiteral("last sweep partial")).isEmpty())
        << secondLines.join('\n').toStdString();
    EXPECT_TRUE(boxWatch.messages.isEmpty()) << boxWatch.messages.join('\n').toStdString();
}

// Closing the window while the disk holds the writes: the window's end waits
// for the recording to close, its notes in both labbooks.
TEST_F(DisconnectSlowDiskWindow, ClosingTheWindowWaitsForTheFilesAndNotes) {
    QString folder;
    RecordingClicks_t clicks;
    ASSERT_NO_FATAL_FAILURE(connectRecordAndStopBehindTheDisk(folder, clicks));
    // The disk lets the writes go a while after the window has gone.
    std::thread letGo([] {
        std::this_thread::sleep_for(1s);
        slowdisk::holdWrites(false);
    });
    window->close();
    window.reset();
    letGo.join();
    EXPECT_EQ(ClosingRecordings::count(), 0) << "the window's end left a recording closing";
    slowdisk::disarm();
    expectTheLabbookTellsWhatTheFilesHold(folder, clicks);
    for (const QString &file : filesIn(folder, QStringLiteral("*"))) {
        EXPECT_FALSE(isOpenInProcess(file)) << file.toStdString();
    }
}

// Disconnect while recording, the producer as it comes or held back as a
// busy machine holds it (the rows the device makes meanwhile wait in the
// device library and the driver), to raw and to ABF files (gap-free, and in
// sweeps, whose last sweep is cut where the recording stands) on a disk
// that is not slow: the recording ends where it stands, and the rows the device had
// made by the click that its files lack are told once, as rows made before
// Disconnect.
struct GoneCase_t {
    const char *name;
    // 0 raw, 1 ABF.
    int format;
    bool producerHeld;
    // ABF in sweeps of this length (0: gap-free).
    double sweepSeconds = 0.0;
};

void PrintTo(const GoneCase_t &c, std::ostream *os) {
    *os << c.name;
}

class DisconnectWhileRecordingWindow : public DisconnectSlowDiskWindow,
                                       public ::testing::WithParamInterface<GoneCase_t> {};

TEST_P(DisconnectWhileRecordingWindow, TheRowsMadeByTheClickAreInTheFilesOrToldOnce) {
    const GoneCase_t &c = GetParam();
    settings.set(RecordSettingsDialog::recordFormatKey, c.format);
    settings.set(RecordSettingsDialog::episodicDurationKey, c.sweepSeconds);
    ASSERT_NO_FATAL_FAILURE(openWindow());
    ASSERT_NO_FATAL_FAILURE(connectTheBoard());
    const QString folder = RecordSettingsDialog::defaultRecordPath() + QStringLiteral("gone/");
    const QString firstFile =
        folder + (c.format == 0 ? QStringLiteral("gone_000.dat") : QStringLiteral("gone_CH001_000.abf"));
    pass(500);

    RecordingClicks_t clicks;
    ASSERT_NO_FATAL_FAILURE(clickRecord(clicks));
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(firstFile); }, goneWaitMs));
    ASSERT_NO_FATAL_FAILURE(letTheDeviceMake(int64_t(rateHz)));
    if (c.producerHeld) {
        // Half a second of rows waits on the way when the user disconnects
        // (the hold ends with the producer).
        Access::producer(*window)->holdBackPasses(4000ms, 1);
        ASSERT_NO_FATAL_FAILURE(letTheDeviceMake(int64_t(0.5 * rateHz)));
    }
    ASSERT_NE(connectButton(), nullptr);
    clicks.beforeEnd = deviceRow();
    QTest::mouseClick(connectButton(), Qt::LeftButton);
    clicks.afterEnd = deviceRow();
    ASSERT_EQ(Access::plotConsumer(*window), nullptr) << "still connected";
    ASSERT_TRUE(waitFor([] { return ClosingRecordings::count() == 0; }, goneWaitMs)) << "the recording goes on";

    const RecordingAccount_t account = expectTheAccountBalances(folder, QStringLiteral("gone"), c.format, clicks);
    ASSERT_FALSE(account.rows.empty());
    ASSERT_GE(account.rows.back(), 0);
    EXPECT_TRUE(findDisturbances(account.rows).empty()) << "the device lost no row";
    const int64_t end = account.rows.back() + 1;
    const int64_t tolerance = int64_t(0.010 * rateHz) + int64_t(amplifier->layout().packetSamples);
    const QString lines = account.notes.join('\n');
    std::cout << c.name << ": the files end before device row " << end << ", the device had made " << clicks.beforeEnd
              << ".." << clicks.afterEnd << " rows at Disconnect; the recording's labbook:\n"
              << lines.toStdString() << std::endl;
    if (c.producerHeld) {
        EXPECT_GT(clicks.beforeEnd - end, int64_t(0.25 * rateHz)) << "no rows waited on the way at Disconnect";
    }
    // What the files lack up to the click is told as rows made before
    // Disconnect (in its labbook and the session's), never as a loss or as
    // rows before a Stop that never came.
    EXPECT_TRUE(account.losses.empty()) << lines.toStdString();
    EXPECT_FALSE(lines.contains(QStringLiteral("before Stop"))) << lines.toStdString();
    const QStringList told = account.notes.filter(QStringLiteral("before Disconnect"));
    if (clicks.beforeEnd - end > tolerance) {
        ASSERT_EQ(told.size(), 1) << "the rows made before Disconnect are not told:\n" << lines.toStdString();
        EXPECT_TRUE(goneSessionLabbook().contains(told.front())) << "not in the session's labbook";
    }
    EXPECT_TRUE(boxWatch.messages.isEmpty()) << boxWatch.messages.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(FormatsAndProducer, DisconnectWhileRecordingWindow,
                         ::testing::Values(GoneCase_t{"RawQuiet", 0, false}, GoneCase_t{"AbfQuiet", 1, false},
                                           GoneCase_t{"RawProducerHeld", 0, true},
                                           GoneCase_t{"AbfProducerHeld", 1, true},
                                           GoneCase_t{"AbfSweepsProducerHeld", 1, true, 0.2}),
                         [](const ::testing::TestParamInfo<GoneCase_t> &info) { return std::string(info.param.name); });

// A loss told just before Disconnect while the recording stays behind the
// disk: it comes queued from another thread, and the labbook takes it only
// once the disconnect has returned and the connection's interface has gone;
// the labbook the closing recording keeps still writes it to the session's
// labbook file, whichever reader told it.
struct LateLossCase_t {
    const char *name;
    // The stream's loss, from the producer; else the live view's.
    bool fromProducer;
};

void PrintTo(const LateLossCase_t &c, std::ostream *os) {
    *os << c.name;
}

class LossBeforeDisconnectWindow : public DisconnectSlowDiskWindow,
                                   public ::testing::WithParamInterface<LateLossCase_t> {};

TEST_P(LossBeforeDisconnectWindow, ReachesTheSessionsLabbookWhileTheRecordingCloses) {
    const LateLossCase_t &c = GetParam();
    QString folder;
    RecordingClicks_t clicks;
    ASSERT_NO_FATAL_FAILURE(connectRecordAndStopBehindTheDisk(folder, clicks));

    DataLoss_t loss;
    loss.cause = c.fromProducer ? DataLoss_t::DeviceLostData : DataLoss_t::ReaderLapped;
    loss.rows = 4242;
    loss.position = SampleRing::instance().rowsWritten();
    loss.reader = c.fromProducer ? QString() : QStringLiteral("the live view");
    DeviceDataProducer *producer = Access::producer(*window);
    GapFreePlotConsumer *plots = Access::plotConsumer(*window);
    ASSERT_TRUE(producer != nullptr && plots != nullptr);
    std::thread teller([&] {
        if (c.fromProducer) {
            emit producer->dataLost(loss);
        } else {
            emit plots->dataLost(loss);
        }
    });
    teller.join();
    ASSERT_NO_FATAL_FAILURE(disconnectWhileTheDiskHolds());

    slowdisk::holdWrites(false);
    ASSERT_TRUE(waitFor([] { return ClosingRecordings::count() == 0; }, goneWaitMs)) << "the recording goes on";
    slowdisk::disarm();
    const QString told = dataLossText(loss);
    const QStringList session = goneSessionLabbook();
    EXPECT_TRUE(std::any_of(session.begin(), session.end(), [&](const QString &line) { return line.contains(told); }))
        << told.toStdString() << " is not in the session's labbook:\n"
        << session.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Tellers, LossBeforeDisconnectWindow,
                         ::testing::Values(LateLossCase_t{"Stream", true}, LateLossCase_t{"LiveView", false}),
                         [](const ::testing::TestParamInfo<LateLossCase_t> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
