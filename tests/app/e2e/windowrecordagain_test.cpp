// Record again right after Stop, in the window, while the first recording's
// writer is far behind: the type-24 board numbers its rows (channels 0 and
// 1) and is recorded from the protocol dock; the first recording's writer is
// held between its reads of the ring until it is a second and a half behind
// the device (its disk is not slow: it reads late), and the producer is held
// across the clicks as a busy machine may hold it, so that the rows the
// device made before Stop are still on their way when the user records again
// half a second of device time after Stop. Record asks for the device's
// reset and purge, which drop the rows still on their way: they wait until
// every row the first recording needs has reached the ring. The first
// recording stores on to its Stop row beside the second; both are read back
// whole, one after the other, and neither labbook tells of a loss. The
// window shows each click at once and keeps the rate and ranges locked
// until both recordings have stored their last row.
#include "acquisition/labbook.h"
#include "tests/app/e2e/recordingshown.h"
#include "tests/app/e2e/rowcountedwindow.h"
#include "tests/support/abfcontents.h"
#include "tests/support/rownumbers.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <memory>
#include <thread>

namespace {

using namespace vx4test;
using namespace std::chrono_literals;
using Access = ConnectedGuiTestAccess;
namespace api = vx4CommLib;

constexpr const char *againSerial = "SIM02401";
constexpr int againWaitMs = 120000;
// How long the producer is held across Stop and Record.
constexpr auto producerHold = 2500ms;

class RecordAgainBehindWindow : public RowCountedWindowTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimulatedAppTest::SetUp());
        recordUntilStoppedAs("again");
        ASSERT_NO_FATAL_FAILURE(attachBoard(againSerial, 3, 14, 129));
    }

    // Records, holds the writer between its reads until it is far behind,
    // stops, records again half a second of device time after Stop, lets
    // the first writer go on and stops the second recording; then reads
    // both back.
    void recordAgainWhileBehind(int format) {
        settings.set(RecordSettingsDialog::recordFormatKey, format);
        ASSERT_NO_FATAL_FAILURE(openWindow());
        ASSERT_NO_FATAL_FAILURE(connectBoard());
        ASSERT_NO_FATAL_FAILURE(chooseRateNear(2e4));
        ASSERT_NO_FATAL_FAILURE(keepTheNumberedChannels());
        const int64_t second = int64_t(rateHz);
        // The ring holds the rows the writer falls behind by, with room.
        ASSERT_GT(double(SampleRing::rowCount) / rateHz, 4.0);
        SampleRing &ring = Access::producer(*window)->sampleRing();

        // The first recording's writer waits before each read while held
        // (at most a while, so that a test that fails does not hang); the
        // recording that starts while it still stores is not watched, and
        // reads as it comes.
        DataWriterConsumer *writer = Access::writers(*window).value(format);
        ASSERT_NE(writer, nullptr);
        struct Hold_t {
            std::atomic<bool> held{false};
            std::atomic<bool> waiting{false};
        };
        const auto hold = std::make_shared<Hold_t>();
        writer->setBetweenReadsHook([hold] {
            for (int waited = 0; hold->held.load() && waited < 20000; waited += 5) {
                hold->waiting = true;
                std::this_thread::sleep_for(5ms);
            }
            hold->waiting = false;
        });
        // However the test ends, the writer is let go.
        const std::unique_ptr<Hold_t, void (*)(Hold_t *)> letGo(hold.get(), [](Hold_t *h) { h->held = false; });
        std::vector<bool> recording;
        std::vector<RecordingShown_t> shownThen;
        // Gone with this function, before what it fills.
        QObject receiver;
        QObject::connect(writer, &DataWriterConsumer::recording, &receiver, [&](bool on) {
            recording.push_back(on);
            shownThen.push_back(recordingShownBy(*window));
        });
        const auto ended = [&] { return std::count(recording.begin(), recording.end(), false); };
        const QString recordings = RecordSettingsDialog::defaultRecordPath();
        const QString firstFolder = recordings + QStringLiteral("again/");
        const QString secondFolder = recordings + QStringLiteral("again_1/");
        const QString firstFile =
            firstFolder + (format == 0 ? QStringLiteral("again_000.dat") : QStringLiteral("again_CH001_000.abf"));

        pass(500);
        RecordingClicks_t firstClicks, secondClicks;
        ASSERT_NO_FATAL_FAILURE(clickRecord(firstClicks));
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(firstFile); }, againWaitMs));
        ASSERT_NO_FATAL_FAILURE(letTheDeviceMake(second / 2));
        // The writer reads no more: the rows it has not stored pile up in
        // the ring.
        hold->held = true;
        ASSERT_TRUE(waitFor([&] { return hold->waiting.load(); }, againWaitMs)) << "the writer was not held";
        const uint64_t ringAtWriterHold = ring.rowsWritten();
        const int64_t madeAtWriterHold = deviceRow();
        ASSERT_NO_FATAL_FAILURE(letTheDeviceMake(3 * second / 2));
        // The producer's next pass is held as a busy machine may hold it,
        // across both clicks: the rows the device makes meanwhile are still
        // on their way at Record, those before Stop among them, when the
        // device's reset and purge are asked for.
        Access::producer(*window)->holdBackPasses(producerHold, 1);
        ASSERT_NO_FATAL_FAILURE(letTheDeviceMake(second / 5));
        const int64_t madeBeforeFirstStop = deviceRow();
        ASSERT_NO_FATAL_FAILURE(clickProtocolButton("Stop recording"));
        // The producer's first look after Stop tells the recording its Stop
        // row (the device's row then).
        const uint64_t lookAfterStop = ring.deviceRowMarks().ask(DeviceRowMarks::deviceNow());
        QCoreApplication::processEvents();
        EXPECT_EQ(ended(), 0) << "the first recording was not storing after Stop";
        expectRecordingShown(*window, false, true, "at the first Stop");
        // Record again half a second of device time after Stop.
        ASSERT_NO_FATAL_FAILURE(letTheDeviceMake(second / 2));
        const uint64_t resetsBefore = amplifier->status().fpgaResets;
        const int64_t madeBeforeSecondRecord = deviceRow();
        // How far the first recording's writer is behind at least (the rows
        // the ring received since it was held), and the rows on their way
        // (made by the device and not in the ring).
        const int64_t behind = int64_t(ring.rowsWritten() - ringAtWriterHold);
        const int64_t onTheirWay = madeBeforeSecondRecord - madeAtWriterHold - behind;
        uint64_t stopRow = 0;
        const bool stopRowOnItsWay = ring.deviceRowMarks().answer(lookAfterStop, stopRow) == DeviceRowMarks::Pending;
        ASSERT_NO_FATAL_FAILURE(clickProtocolButton("Start recording (SHIFT + ENTER/RETURN)"));
        const int64_t madeAfterSecondRecord = deviceRow();
        QCoreApplication::processEvents();
        std::cout << "at the second Record the first recording's writer was " << behind << " rows behind the ring; "
                  << onTheirWay << " rows were on their way" << std::endl;
        EXPECT_EQ(ended(), 0) << "the first recording was not storing at the second Record";
        EXPECT_TRUE(stopRowOnItsWay) << "the producer had looked since Stop: no row before Stop was on its way";
        EXPECT_GT(behind, onTheirWay) << "the first recording's writer was not behind";
        expectRecordingShown(*window, true, true, "at the second Record");
        // The rows the device had made when the producer first looked after
        // Stop: at most those made by the time the test sees the look.
        ASSERT_TRUE(
            waitFor([&] { return ring.deviceRowMarks().answer(lookAfterStop, stopRow) != DeviceRowMarks::Pending; },
                    againWaitMs));
        const int64_t madeAtFirstLook = deviceRow();
        ASSERT_NO_FATAL_FAILURE(letTheDeviceMake(second / 4));
        EXPECT_EQ(ended(), 0) << "the first recording was not storing beside the second";
        // The first recording stores on to its Stop row; the second runs.
        hold->held = false;
        ASSERT_TRUE(waitFor([&] { return ended() >= 1; }, againWaitMs)) << "the first recording did not end";
        ASSERT_EQ(ended(), 1);
        const size_t firstEnd = size_t(std::find(recording.begin(), recording.end(), false) - recording.begin());
        EXPECT_TRUE(shownThen[firstEnd].recordingIcon && shownThen[firstEnd].timerCounts &&
                    shownThen[firstEnd].rateLocked && shownThen[firstEnd].rangesLocked)
            << "as the first recording ended: " << shownThen[firstEnd];
        expectRecordingShown(*window, true, true, "while the second recording runs");
        ASSERT_NO_FATAL_FAILURE(letTheDeviceMake(second));
        const int64_t madeBeforeSecondStop = deviceRow();
        ASSERT_NO_FATAL_FAILURE(clickProtocolButton("Stop recording"));
        const int64_t madeAfterSecondStop = deviceRow();
        QCoreApplication::processEvents();
        expectRecordingShown(*window, false, true, "at the second Stop");
        ASSERT_TRUE(waitFor([&] { return recording.size() >= 4; }, againWaitMs)) << "the recordings did not end";
        QCoreApplication::processEvents();
        expectRecordingShown(*window, false, false, "once both recordings have ended");
        EXPECT_EQ(std::count(recording.begin(), recording.end(), true), 2);
        // The second Record reset the device once.
        EXPECT_EQ(amplifier->status().fpgaResets, resetsBefore + 1);

        // Each recording holds the device's rows without a break, from after
        // the device's reset at its Record up to its Stop row: the device's
        // row when the producer first looked after the click.
        const int64_t tenMs = int64_t(0.010 * rateHz);
        // A recording may hold rows past the device's count at a click (the
        // first recording's bound is the count once its look was seen).
        const int64_t libraryLate = libraryLateRows();
        ASSERT_NO_FATAL_FAILURE(waitForLabbookFiles());
        firstClicks.beforeEnd = madeBeforeFirstStop;
        firstClicks.afterEnd = madeAtFirstLook;
        secondClicks = {madeBeforeSecondRecord, madeAfterSecondRecord, madeBeforeSecondStop, madeAfterSecondStop};
        const struct {
            const char *name;
            QString folder;
            int64_t startsFrom, madeBefore, madeAfter, late;
            RecordingClicks_t clicks;
        } stored[] = {{"the first recording", firstFolder, 0, madeBeforeFirstStop, madeAtFirstLook, 0, firstClicks},
                      {"the second recording", secondFolder, madeBeforeSecondRecord, madeBeforeSecondStop,
                       madeAfterSecondStop, libraryLate, secondClicks}};
        int64_t previousEnd = 0;
        for (const auto &r : stored) {
            SCOPED_TRACE(r.name);
            // Every row from its Record to its Stop row is in its files or
            // told lacking, once.
            expectTheAccountBalances(r.folder, QStringLiteral("again"), format, r.clicks);
            const std::vector<int64_t> numbers = rowsRecordedIn(r.folder, QStringLiteral("again"), format);
            ASSERT_FALSE(numbers.empty());
            const std::vector<Disturbance_t> breaks = findDisturbances(numbers);
            EXPECT_TRUE(breaks.empty()) << breaks.size() << " breaks, the first at file row "
                                        << (breaks.empty() ? 0 : breaks.front().fileRow) << " after device row "
                                        << (breaks.empty() ? 0 : numbers[size_t(breaks.front().fileRow) - 1]);
            ASSERT_GE(numbers.front(), 0);
            const int64_t end = numbers.back() + 1;
            std::cout << r.name << " holds device rows " << numbers.front() << ".." << end
                      << "; the device had made rows up to " << r.madeBefore << ".." << r.madeAfter
                      << " from its Stop to its Stop row" << std::endl;
            EXPECT_GE(end, r.madeBefore) << "the recording lacks rows made before its Stop";
            EXPECT_LE(end, r.madeAfter + tenMs + r.late) << "the recording went on past its Stop row";
            EXPECT_GE(numbers.front(), previousEnd) << "a row is in both recordings";
            // The second recording starts after the reset, which came once
            // the rows made by its click had arrived.
            EXPECT_GE(numbers.front(), r.startsFrom) << "the recording holds rows made before its Record";
            previousEnd = end;

            // Its own labbook file: its opening lines, and no word of a loss
            // or of rows it lacks before Stop.
            QFile labbook(r.folder + QStringLiteral("again_lab_book.txt"));
            ASSERT_TRUE(labbook.open(QIODevice::ReadOnly)) << labbook.fileName().toStdString();
            const QStringList lines = QString::fromUtf8(labbook.readAll()).split('\n', Qt::SkipEmptyParts);
            ASSERT_GE(lines.size(), 3) << lines.join('\n').toStdString();
            EXPECT_TRUE(lines[1].startsWith(QStringLiteral("_Started recording: ")));
            EXPECT_EQ(lines[2], QStringLiteral("_Lab book notes:"));
            for (const QString &line : lines.mid(3)) {
                std::cout << r.name << "'s labbook: " << line.toStdString() << std::endl;
                EXPECT_FALSE(line.contains(QStringLiteral("before Stop")) || line.contains(QStringLiteral("Lost data")))
                    << line.toStdString();
            }
        }
        EXPECT_TRUE(boxWatch.messages.isEmpty()) << boxWatch.messages.join('\n').toStdString();
    }
};

TEST_F(RecordAgainBehindWindow, RawRecordingsKeepEveryRowOnEachSideOfTheReset) {
    recordAgainWhileBehind(0);
}

TEST_F(RecordAgainBehindWindow, AbfRecordingsKeepEveryRowOnEachSideOfTheReset) {
    recordAgainWhileBehind(1);
}

} // namespace
