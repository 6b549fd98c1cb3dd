// Record and Stop on a slow disk, in the window: the type-24 board numbers
// its rows (channels 0 and 1) and is recorded from the protocol dock to raw
// and to ABF files (one file per channel), while every mkdir, file create
// and look-up under the recordings folder takes 1.5 s. The user records,
// stops while the disk holds the recording's writes seconds behind, records
// again a second after Stop, lets the disk go and stops again. No click
// keeps the window for a second: the recordings' threads make their
// folders, pick the second one's free name and make every file; the first
// recording stores on to its Stop row beside the second. The window shows
// each click at once: after Stop the Record button is ready and its timer
// stands still while the recording still stores, and the rate and ranges
// stay locked until every recording has stored its last row, also when the
// first ends while the second runs. Both recordings are then read back
// whole, each with its own labbook file.
#include "acquisition/labbook.h"
#include "tests/app/e2e/recordingshown.h"
#include "tests/app/e2e/rowcountedwindow.h"
#include "tests/app/e2e/slowdisk.h"
#include "tests/support/abfcontents.h"
#include "tests/support/rownumbers.h"
#include "widgets/timerdisplay.h"

#include <QImage>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <iostream>

namespace {

using namespace vx4test;
using namespace std::chrono_literals;
using Access = ConnectedGuiTestAccess;
namespace api = vx4CommLib;

constexpr const char *slowDiskSerial = "SIM02401";
constexpr int slowDiskWaitMs = 120000;
// Each call of the slow disk: long enough that a click that waits for one
// cannot pass for a busy machine's delay.
constexpr auto slowDiskCall = 1500ms;
// The longest a click may keep the window.
constexpr int64_t clickBoundMs = 1000;

// The longest the GUI thread went without running a 2 ms timer while
// watched: the time any click or any queued work kept it, and on a busy
// machine the time it was not scheduled.
class GuiThreadGaps {
public:
    GuiThreadGaps() {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        longest = 0;
        sinceStart.start();
        sinceTick.start();
        timer.start(2);
    }
    // Since the start: when the longest gap ended.
    int64_t longestEndedAt() const { return longestEnd; }
    int64_t now() const { return sinceStart.elapsed(); }
    int64_t stop() {
        tick();
        timer.stop();
        return longest;
    }

private:
    void tick() {
        const int64_t gap = sinceTick.restart();
        if (gap > longest) {
            longest = gap;
            longestEnd = sinceStart.elapsed();
        }
    }
    QTimer timer;
    QElapsedTimer sinceStart;
    QElapsedTimer sinceTick;
    int64_t longest = 0;
    int64_t longestEnd = 0;
};

class SlowDiskWindow : public RowCountedWindowTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimulatedAppTest::SetUp());
        recordUntilStoppedAs("slow");
        ASSERT_NO_FATAL_FAILURE(attachBoard(slowDiskSerial, 3, 14, 129));
    }

    void TearDown() override {
        slowdisk::disarm();
        RowCountedWindowTest::TearDown();
    }

    int64_t deviceRow() const { return int64_t(amplifier->status().rowNumber); }

    // Waits until the device has made `rows` rows more than now.
    void letTheDeviceMake(int64_t rows) {
        const int64_t from = deviceRow();
        ASSERT_TRUE(waitFor([&] { return deviceRow() >= from + rows; }, slowDiskWaitMs));
    }

    // How long a click of the protocol dock's button kept the window.
    int64_t clickTimed(const char *tooltip) {
        QElapsedTimer clicked;
        clicked.start();
        clickProtocolButton(tooltip);
        return clicked.elapsed();
    }

    // The device's row numbers of the recording in `folder` (read at full
    // speed).
    std::vector<int64_t> recordedRows(const QString &folder, int format) {
        SCOPED_TRACE(folder.toStdString());
        slowdisk::Bypass bypass;
        return rowsOfRecording(format, filesIn(folder, QStringLiteral("slow_*.dat")),
                               filesIn(folder, QStringLiteral("slow_CH001_*.abf")),
                               filesIn(folder, QStringLiteral("slow_CH002_*.abf")));
    }

    // Records twice on the slow disk, the second time a second after a Stop
    // that found the first recording's writes held, and reads both back.
    void recordTwiceOnASlowDisk(int format) {
        settings.set(RecordSettingsDialog::recordFormatKey, format);
        ASSERT_NO_FATAL_FAILURE(openWindow());
        ASSERT_NO_FATAL_FAILURE(connectBoard());
        // The ring holds the rows of more than the seconds the disk keeps
        // a recording's writes or makes its files.
        ASSERT_NO_FATAL_FAILURE(chooseRateNear(1e4));
        ASSERT_GT(double(SampleRing::rowCount) / rateHz, 20.0);
        ASSERT_NO_FATAL_FAILURE(keepTheNumberedChannels());
        DataWriterConsumer *writer = Access::writers(*window).value(format);
        ASSERT_NE(writer, nullptr);
        std::vector<bool> recording;
        // What the window showed as each recording started and ended (the
        // session has heard of it first).
        std::vector<RecordingShown_t> shownThen;
        // Gone with this function, before what it fills.
        QObject receiver;
        QObject::connect(writer, &DataWriterConsumer::recording, &receiver, [&](bool on) {
            recording.push_back(on);
            shownThen.push_back(recordingShownBy(*window));
        });
        const auto ended = [&] { return std::count(recording.begin(), recording.end(), false); };
        auto *dock = window->findChild<ProtocolDockWidget *>(QStringLiteral("protocolDw"));
        ASSERT_NE(dock, nullptr);
        RecordSettingsDialog *plan = dock->getRecordSettingsDialog();
        const QString recordings = RecordSettingsDialog::defaultRecordPath();
        ASSERT_EQ(plan->getRecordPath(), recordings);
        const QString firstFolder = recordings + QStringLiteral("slow/");
        const QString secondFolder = recordings + QStringLiteral("slow_1/");
        // What a recording's thread makes: its folder, header, data files
        // and labbook file.
        const QStringList dataFiles =
            format == 0 ? QStringList{QStringLiteral("slow_000.dat")}
                        : QStringList{QStringLiteral("slow_CH001_000.abf"), QStringLiteral("slow_CH002_000.abf")};
        const auto allMade = [&](const QString &folder) {
            const QStringList made = slowdisk::made();
            bool all = made.contains(folder.chopped(1)) || made.contains(folder);
            for (const QString &file : dataFiles + QStringList{"slow.vxh", "slow_lab_book.txt"}) {
                all = all && made.contains(folder + file);
            }
            return all;
        };

        pass(500);
        slowdisk::arm(recordings, slowDiskCall);
        GuiThreadGaps gaps;
        gaps.start();
        RecordingClicks_t firstClicks, secondClicks;
        firstClicks.beforeRecord = deviceRow();
        const int64_t firstRecordMs = clickTimed("Start recording (SHIFT + ENTER/RETURN)");
        firstClicks.afterRecord = deviceRow();
        QCoreApplication::processEvents();
        expectRecordingShown(*window, true, true, "at the first Record, before its folder is made");
        ASSERT_TRUE(waitFor([&] { return allMade(firstFolder); }, slowDiskWaitMs))
            << slowdisk::made().join('\n').toStdString();
        ASSERT_NO_FATAL_FAILURE(letTheDeviceMake(int64_t(rateHz)));

        // The disk holds the recording's writes: it falls behind the device.
        slowdisk::holdWrites(true);
        ASSERT_TRUE(waitFor([&] { return slowdisk::writesWaiting() > 0; }, slowDiskWaitMs)) << "no write was held";
        ASSERT_NO_FATAL_FAILURE(letTheDeviceMake(int64_t(rateHz)));
        const int64_t madeBeforeFirstStop = deviceRow();
        const int64_t firstStopAt = gaps.now();
        const int64_t firstStopMs = clickTimed("Stop recording");
        const int64_t madeAfterFirstStop = deviceRow();
        // At once, while the held disk keeps the recording storing: Record
        // is ready and the timer stands still; the rows still to store were
        // made with the rate and ranges in force, which stay.
        QCoreApplication::processEvents();
        EXPECT_EQ(ended(), 0) << "the first recording was not storing after Stop";
        expectRecordingShown(*window, false, true, "at the first Stop");
        auto *timerDisplay = dock->findChild<TimerDisplay *>();
        ASSERT_NE(timerDisplay, nullptr);
        const QImage timerAtStop = timerDisplay->grab().toImage();
        pass(1000);
        EXPECT_EQ(ended(), 0) << "the first recording was not storing after Stop";
        EXPECT_TRUE(timerDisplay->grab().toImage() == timerAtStop) << "the record timer went on counting after Stop";
        expectRecordingShown(*window, false, true, "a second after the first Stop");
        const int64_t secondRecordAt = gaps.now();
        secondClicks.beforeRecord = deviceRow();
        const int64_t secondRecordMs = clickTimed("Start recording (SHIFT + ENTER/RETURN)");
        secondClicks.afterRecord = deviceRow();
        EXPECT_GT(slowdisk::writesWaiting(), 0) << "the first recording was not held behind at Record";
        // Record is taken at once beside the first recording, which stores on.
        QCoreApplication::processEvents();
        EXPECT_EQ(ended(), 0) << "the first recording was not storing at the second Record";
        expectRecordingShown(*window, true, true, "at the second Record");
        pass(1500);
        // Let go before the first recording's time to reach its Stop row
        // runs out.
        EXPECT_GT(slowdisk::writesWaiting(), 0) << "the first recording was not held behind";
        slowdisk::holdWrites(false);
        ASSERT_TRUE(waitFor([&] { return allMade(secondFolder); }, slowDiskWaitMs))
            << slowdisk::made().join('\n').toStdString();
        ASSERT_NO_FATAL_FAILURE(letTheDeviceMake(int64_t(rateHz)));
        // The first recording's end leaves the second one shown running,
        // with the rate and ranges locked.
        ASSERT_TRUE(waitFor([&] { return ended() >= 1; }, slowDiskWaitMs)) << "the first recording did not end";
        ASSERT_EQ(ended(), 1);
        const size_t firstEnd = size_t(std::find(recording.begin(), recording.end(), false) - recording.begin());
        EXPECT_TRUE(shownThen[firstEnd].recordingIcon && shownThen[firstEnd].timerCounts &&
                    shownThen[firstEnd].rateLocked && shownThen[firstEnd].rangesLocked)
            << "as the first recording ended: " << shownThen[firstEnd];
        expectRecordingShown(*window, true, true, "while the second recording runs");
        const int64_t madeBeforeSecondStop = deviceRow();
        const int64_t secondStopAt = gaps.now();
        const int64_t secondStopMs = clickTimed("Stop recording");
        const int64_t madeAfterSecondStop = deviceRow();
        // The second recording waits for its last rows to be judged.
        QCoreApplication::processEvents();
        EXPECT_EQ(ended(), 1) << "the second recording was not storing after Stop";
        expectRecordingShown(*window, false, true, "at the second Stop");
        ASSERT_TRUE(waitFor([&] { return recording.size() >= 4; }, slowDiskWaitMs)) << "the recordings did not end";
        QCoreApplication::processEvents();
        expectRecordingShown(*window, false, false, "once both recordings have ended");
        pass(500);
        const int64_t longestGap = gaps.stop();
        const int slowed = slowdisk::slowedCalls();
        const QStringList made = slowdisk::made();
        const QStringList waitedByTheWindow = slowdisk::slowedOnArmingThread();
        slowdisk::disarm();
        std::cout << "clicks kept the window " << firstRecordMs << ", " << firstStopMs << ", " << secondRecordMs
                  << " and " << secondStopMs << " ms (at 0, " << firstStopAt << ", " << secondRecordAt << " and "
                  << secondStopAt << " ms); the longest gap of the GUI thread's timer was " << longestGap
                  << " ms, ending at " << gaps.longestEndedAt() << " ms; " << slowed << " slow disk calls" << std::endl;
        // Each recording started once its folder was made and ended.
        EXPECT_EQ(std::count(recording.begin(), recording.end(), true), 2);
        EXPECT_EQ(std::count(recording.begin(), recording.end(), false), 2);

        // The window answered at once, the disk's time notwithstanding.
        EXPECT_LT(firstRecordMs, clickBoundMs) << "the first Record waited";
        EXPECT_LT(firstStopMs, clickBoundMs) << "Stop waited for the held writes";
        EXPECT_LT(secondRecordMs, clickBoundMs) << "Record waited for the last recording or the disk";
        EXPECT_LT(secondStopMs, clickBoundMs) << "the second Stop waited";
        // The window's thread made no call of the slow disk, at a click or
        // in the work the recordings queued for it. (The longest gap of its
        // timer is shown above: on a busy machine it also holds the time
        // the thread was not scheduled.)
        EXPECT_TRUE(waitedByTheWindow.isEmpty())
            << "the GUI thread waited on the disk for " << waitedByTheWindow.join('\n').toStdString();
        EXPECT_GE(slowed, 2 * (4 + int(dataFiles.size()))) << "the disk was not slow";

        // The second recording took the next free folder; the names the
        // user sees follow it.
        EXPECT_EQ(made.filter(QRegularExpression(QStringLiteral("/slow_[0-9]+$"))).size() +
                      made.filter(QRegularExpression(QStringLiteral("/slow_[0-9]+/$"))).size(),
                  1)
            << made.join('\n').toStdString();
        EXPECT_EQ(plan->getRecordFolder(), secondFolder);
        QPushButton *pathButton = nullptr;
        for (QPushButton *button : dock->findChildren<QPushButton *>()) {
            if (button->text().startsWith(QStringLiteral("Recording path: "))) {
                pathButton = button;
            }
        }
        ASSERT_NE(pathButton, nullptr);
        EXPECT_TRUE(pathButton->text().contains(QStringLiteral("slow_1/slow_"))) << pathButton->text().toStdString();

        // Each recording holds the device's rows without a break from its
        // first row to its Stop row.
        const int64_t tenMs = int64_t(0.010 * rateHz);
        const int64_t libraryLate = libraryLateRows();
        ASSERT_NO_FATAL_FAILURE(waitForLabbookFiles());
        firstClicks.beforeEnd = madeBeforeFirstStop;
        firstClicks.afterEnd = madeAfterFirstStop;
        secondClicks.beforeEnd = madeBeforeSecondStop;
        secondClicks.afterEnd = madeAfterSecondStop;
        const struct {
            const char *name;
            QString folder;
            int64_t madeBefore, madeAfter;
            RecordingClicks_t clicks;
        } stored[] = {{"the first recording", firstFolder, madeBeforeFirstStop, madeAfterFirstStop, firstClicks},
                      {"the second recording", secondFolder, madeBeforeSecondStop, madeAfterSecondStop, secondClicks}};
        int64_t previousEnd = 0;
        for (const auto &r : stored) {
            SCOPED_TRACE(r.name);
            {
                // Every row from its Record to its Stop is in its files or
                // told lacking, once.
                slowdisk::Bypass bypass;
                expectTheAccountBalances(r.folder, QStringLiteral("slow"), format, r.clicks);
            }
            const std::vector<int64_t> numbers = recordedRows(r.folder, format);
            ASSERT_FALSE(numbers.empty());
            const std::vector<Disturbance_t> breaks = findDisturbances(numbers);
            EXPECT_TRUE(breaks.empty()) << breaks.size() << " breaks, the first at file row "
                                        << (breaks.empty() ? 0 : breaks.front().fileRow);
            ASSERT_GE(numbers.front(), 0);
            const int64_t end = numbers.back() + 1;
            std::cout << r.name << " holds device rows " << numbers.front() << ".." << end
                      << "; the device had made rows up to " << r.madeBefore << ".." << r.madeAfter << " at its Stop"
                      << std::endl;
            EXPECT_GE(end, r.madeBefore - tenMs) << "the recording ended before the rows made before Stop";
            EXPECT_LE(end, r.madeAfter + tenMs + libraryLate) << "the recording went on past Stop";
            EXPECT_GE(numbers.front(), previousEnd) << "the recordings overlap";
            previousEnd = end;

            // Its own labbook file: its opening lines, and no word of rows it
            // lacks before Stop or could not store. (A shortfall of the
            // stream that the files do not show is the gap detector's
            // matter: shown, not judged here.)
            slowdisk::Bypass bypass;
            QFile labbook(r.folder + QStringLiteral("slow_lab_book.txt"));
            ASSERT_TRUE(labbook.open(QIODevice::ReadOnly)) << labbook.fileName().toStdString();
            const QStringList lines = QString::fromUtf8(labbook.readAll()).split('\n', Qt::SkipEmptyParts);
            ASSERT_GE(lines.size(), 3) << lines.join('\n').toStdString();
            EXPECT_TRUE(lines[1].startsWith(QStringLiteral("_Started recording: ")));
            EXPECT_EQ(lines[2], QStringLiteral("_Lab book notes:"));
            const QString ended = QString::fromLatin1(DataWriterConsumer::stopNotReachedText).section('%', 0, 0);
            for (const QString &line : lines.mid(3)) {
                std::cout << r.name << "'s labbook: " << line.toStdString() << std::endl;
                EXPECT_FALSE(line.contains(ended) || line.contains(QStringLiteral("fell a full ring behind")) ||
                             line.contains(QStringLiteral("before the disk had taken them")))
                    << line.toStdString();
            }
        }
        EXPECT_TRUE(boxWatch.messages.isEmpty()) << boxWatch.messages.join('\n').toStdString();
    }
};

TEST_F(SlowDiskWindow, RawRecordingsAnswerAtOnceAndEndWhole) {
    recordTwiceOnASlowDisk(0);
}

TEST_F(SlowDiskWindow, AbfRecordingsOfAFileEachChannelAnswerAtOnceAndEndWhole) {
    recordTwiceOnASlowDisk(1);
}

} // namespace
