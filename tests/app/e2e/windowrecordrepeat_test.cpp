// Thirty recordings in a row in the window, each followed by the next Record
// 0.3 to 1 s of device time after its Stop, as a user who records one cell
// after another clicks: the type-24 board numbers its rows (channels 0 and
// 1) and is recorded from the protocol dock, with nothing held or slowed; the
// machine may be as busy as it is. Every Record asks for the device's reset
// and purge while the recording before may still store. Some recordings meet
// a stall of the device: inside them, across their Stop click, or across
// their Record click (rows lost before the recording's first row). Each
// recording is read back: it holds no row past its Stop row and none made
// before its Record, no row is in two recordings, and its own labbook tells
// every row it lacks before its Stop and no row more (a loss line per gap,
// "ended … before Stop" for its end).
#include "acquisition/datawriterconsumer.h"
#include "acquisition/labbook.h"
#include "tests/app/e2e/rowcountedwindow.h"
#include "tests/support/rownumbers.h"

#include <QRegularExpression>

#include <algorithm>
#include <iostream>
#include <random>

namespace {

using namespace vx4test;
using Access = ConnectedGuiTestAccess;

constexpr const char *repeatSerial = "SIM02401";
constexpr int repeatedRecordings = 30;

class RecordAgainAndAgainWindow : public RowCountedWindowTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimulatedAppTest::SetUp());
        recordUntilStoppedAs("cell");
        ASSERT_NO_FATAL_FAILURE(attachBoard(repeatSerial, 3, 14, 129));
    }

    // What the test saw of one recording: the device's rows before its
    // Record click, before and after its Stop click, and once the producer's
    // first look after Stop (its Stop row) was answered.
    struct Clicks_t {
        const char *stall = "none";
        int64_t madeBeforeRecord = 0;
        int64_t madeAfterRecord = 0;
        int64_t madeBeforeStop = 0;
        int64_t madeAfterStop = 0;
        int64_t madeAtStopRow = 0;
        // Once the device had moved on after each click.
        int64_t recordMovedOn = 0;
        int64_t stopMovedOn = 0;
    };

    void recordAgainAndAgain(int format) {
        settings.set(RecordSettingsDialog::recordFormatKey, format);
        ASSERT_NO_FATAL_FAILURE(openWindow());
        ASSERT_NO_FATAL_FAILURE(connectBoard());
        ASSERT_NO_FATAL_FAILURE(chooseRateNear(2e4));
        ASSERT_NO_FATAL_FAILURE(keepTheNumberedChannels());
        const double rate = rateHz;
        SampleRing &ring = Access::producer(*window)->sampleRing();
        DataWriterConsumer *writer = Access::writers(*window).value(format);
        ASSERT_NE(writer, nullptr);
        int ended = 0;
        QObject receiver;
        QObject::connect(writer, &DataWriterConsumer::recording, &receiver, [&](bool on) { ended += on ? 0 : 1; });
        // The same pauses every run; the machine varies the rest.
        std::mt19937 pauses(20261217u);
        const auto rowsWithin = [&](double from, double to) {
            return int64_t(std::uniform_real_distribution<double>(from, to)(pauses) * rate);
        };

        // The device stalls 300 ms from now and the test goes on a tenth of
        // a second into the stall (the simulated device makes its rows when
        // the library asks for them: the stall shows in its lost packets).
        const auto stallATenthAgo = [&] {
            const uint64_t lostBefore = amplifier->status().packetsLost;
            ASSERT_TRUE(simulator->stall(repeatSerial, std::chrono::milliseconds(300)));
            const uint64_t tenth = uint64_t(0.100 * rate) / amplifier->layout().packetSamples;
            ASSERT_TRUE(
                waitFor([&] { return amplifier->status().packetsLost >= lostBefore + tenth; }, rowCountedWaitMs));
        };

        // Past the gap detector's first window.
        pass(1500);
        std::vector<Clicks_t> clicks(repeatedRecordings);
        for (size_t i = 0; i < clicks.size(); i++) {
            Clicks_t &c = clicks[i];
            c.stall = i % 5 == 1   ? "inside"
                      : i % 5 == 2 ? "across its Stop"
                      : i % 5 == 3 ? "across its Record"
                                   : "none";
            if (i % 5 == 3) {
                ASSERT_NO_FATAL_FAILURE(stallATenthAgo());
            }
            c.madeBeforeRecord = deviceRow();
            ASSERT_NO_FATAL_FAILURE(clickProtocolButton("Start recording (SHIFT + ENTER/RETURN)"));
            c.madeAfterRecord = deviceRow();
            c.recordMovedOn = rowOnceMovedPast(c.madeAfterRecord);
            ASSERT_NO_FATAL_FAILURE(letTheDeviceMake(rowsWithin(0.4, 1.0)));
            if (i % 5 == 1) {
                ASSERT_NO_FATAL_FAILURE(stallATenthAgo());
                ASSERT_NO_FATAL_FAILURE(letTheDeviceMake(rowsWithin(0.3, 0.6)));
            } else if (i % 5 == 2) {
                ASSERT_NO_FATAL_FAILURE(stallATenthAgo());
            }
            c.madeBeforeStop = deviceRow();
            ASSERT_NO_FATAL_FAILURE(clickProtocolButton("Stop recording"));
            // The producer's first look after the click tells the recording
            // its Stop row.
            const uint64_t look = ring.deviceRowMarks().ask(DeviceRowMarks::deviceNow());
            c.madeAfterStop = deviceRow();
            uint64_t stopRow = 0;
            ASSERT_TRUE(waitFor([&] { return ring.deviceRowMarks().answer(look, stopRow) != DeviceRowMarks::Pending; },
                                rowCountedWaitMs));
            c.madeAtStopRow = deviceRow();
            c.stopMovedOn = rowOnceMovedPast(c.madeAtStopRow);
            // The next Record 0.3 to 1 s of device time after Stop.
            ASSERT_NO_FATAL_FAILURE(letTheDeviceMake(rowsWithin(0.3, 1.0)));
        }
        ASSERT_TRUE(waitFor([&] { return ended >= repeatedRecordings; }, rowCountedWaitMs))
            << ended << " of " << repeatedRecordings << " recordings ended";
        ASSERT_NO_FATAL_FAILURE(waitForLabbookFiles());

        // How far the gap detector's count and place of a loss may be off,
        // and how far a Stop row lies past the device's count the test saw:
        // the simulated device makes its rows when the driver is asked for
        // them, so that count lags its clock by as much as the library's
        // threads are late on a busy machine.
        const int64_t packetRows = amplifier->layout().packetSamples;
        const int64_t slackRows = int64_t(0.030 * rate) + 2 * packetRows;
        const int64_t libraryLate = libraryLateRows();
        const QRegularExpression lossLine(QStringLiteral(R"(Lost data: (\d+) rows)"));
        const QRegularExpression lackLine(QStringLiteral(R"(ended .* before Stop: the last (\d+) rows)"));
        const QString recordings = RecordSettingsDialog::defaultRecordPath();
        int64_t previousEnd = 0;
        for (int i = 0; i < repeatedRecordings; i++) {
            const Clicks_t &c = clicks[size_t(i)];
            const QString name = i == 0 ? QStringLiteral("cell") : QStringLiteral("cell_%1").arg(i);
            SCOPED_TRACE(name.toStdString());
            const QString folder = recordings + name + QLatin1Char('/');
            // Every row from its Record to its Stop row is in its files or
            // told lacking, once.
            expectTheAccountBalances(folder, QStringLiteral("cell"), format,
                                     {c.madeBeforeRecord, c.madeAfterRecord, c.madeBeforeStop, c.madeAtStopRow,
                                      c.recordMovedOn, c.stopMovedOn});
            QFile labbook(folder + QStringLiteral("cell_lab_book.txt"));
            ASSERT_TRUE(labbook.open(QIODevice::ReadOnly)) << labbook.fileName().toStdString();
            const QStringList lines = QString::fromUtf8(labbook.readAll()).split('\n', Qt::SkipEmptyParts);
            // On a machine so busy that the producer is further behind the
            // device than the recording lasted, the device's reset at Record
            // (made once the rows before the click have arrived) comes after
            // the Stop: the recording holds no row, and says so.
            if (!lines.filter(QLatin1String(DataWriterConsumer::emptyRecordingText)).isEmpty()) {
                std::cout << name.toStdString() << " (stall " << c.stall
                          << ") is empty: " << lines.join(QStringLiteral(" | ")).toStdString() << std::endl;
                EXPECT_TRUE(filesIn(folder, QStringLiteral("*.abf")).isEmpty());
                continue;
            }
            const std::vector<int64_t> numbers = rowsRecordedIn(folder, QStringLiteral("cell"), format);
            ASSERT_FALSE(numbers.empty()) << lines.join('\n').toStdString();
            ASSERT_GE(numbers.front(), 0);
            const int64_t end = numbers.back() + 1;

            // No line is told twice (two losses of one count in the same
            // millisecond are the same loss).
            EXPECT_EQ(QStringList(lines).removeDuplicates(), 0) << lines.join('\n').toStdString();
            int64_t toldLost = 0;
            int64_t toldLacking = 0;
            int toldLosses = 0;
            for (const QString &line : lines) {
                const QRegularExpressionMatch lost = lossLine.match(line);
                const QRegularExpressionMatch lack = lackLine.match(line);
                if (lost.hasMatch()) {
                    toldLost += lost.captured(1).toLongLong();
                    toldLosses++;
                } else if (lack.hasMatch()) {
                    toldLacking += lack.captured(1).toLongLong();
                }
                if (lost.hasMatch() || lack.hasMatch() || line.contains(QStringLiteral("Lost data"))) {
                    std::cout << name.toStdString() << "'s labbook: " << line.toStdString() << std::endl;
                }
                EXPECT_FALSE(line.contains(QStringLiteral("Lost data")) && !lost.hasMatch())
                    << "a loss of rows nobody counted: " << line.toStdString();
            }

            // The rows it holds: made after its Record, up to its Stop row,
            // none in the recording before.
            EXPECT_GE(numbers.front(), c.madeBeforeRecord) << "rows made before its Record";
            EXPECT_GE(numbers.front(), previousEnd) << "a row is in this recording and the one before";
            EXPECT_LE(end, c.madeAtStopRow + slackRows + libraryLate) << "rows past its Stop row";
            previousEnd = end;

            // Its labbook tells what it lacks before its Stop, and no more:
            // the rows of every gap in it and those between its end and the
            // device's row at Stop (at most those made until the producer
            // looked after the click).
            const std::vector<Disturbance_t> gaps = findDisturbances(numbers);
            int64_t skipped = 0;
            for (const Disturbance_t &gap : gaps) {
                skipped += gap.skippedRows;
            }
            const int64_t told = toldLost + toldLacking;
            const int64_t lackedAtLeast = skipped + std::max<int64_t>(0, c.madeBeforeStop - end);
            const int64_t lackedAtMost = skipped + std::max<int64_t>(0, c.madeAtStopRow + libraryLate - end);
            const int64_t slack = slackRows * int64_t(1 + std::max<size_t>(gaps.size(), size_t(toldLosses)));
            std::cout << name.toStdString() << " (stall " << c.stall << "): device rows " << numbers.front() << ".."
                      << end << ", " << gaps.size() << " gaps of " << skipped << " rows; the device had made "
                      << c.madeBeforeStop << " at Stop; " << told << " rows told lacking" << std::endl;
            EXPECT_GE(told + slack, lackedAtLeast)
                << "rows it lacks before its Stop are not told (stall " << c.stall << ")";
            EXPECT_LE(told, lackedAtMost + slack) << "rows it does not lack are told (stall " << c.stall << ")";
            // One that holds every row to its Stop is told its gaps alone
            // (a stall across its Record lost rows before its first row).
            if (end >= c.madeBeforeStop) {
                EXPECT_NEAR(double(toldLost), double(skipped), double(slack))
                    << "the losses told are not its gaps (stall " << c.stall << ")";
            }
        }
        EXPECT_TRUE(boxWatch.messages.isEmpty()) << boxWatch.messages.join('\n').toStdString();
    }
};

TEST_F(RecordAgainAndAgainWindow, RawRecordingsEachFollowedByARecordSoonAfterStopAreWholeAndTrue) {
    recordAgainAndAgain(0);
}

TEST_F(RecordAgainAndAgainWindow, AbfRecordingsEachFollowedByARecordSoonAfterStopAreWholeAndTrue) {
    recordAgainAndAgain(1);
}

// At the four-channel board's slowest rate (its default) a packet of rows
// lasts longer than the gap detector's slack: Record's purge, which drops
// the packet the receive path holds back, must count it exactly once, or the
// detector tells a loss of rows nobody lost. Five recordings in a row, each
// read back whole, and no labbook tells a loss.
class SlowestRateRecordAgainWindow : public RowCountedWindowTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimulatedAppTest::SetUp());
        recordUntilStoppedAs("cell");
        settings.set(RecordSettingsDialog::recordFormatKey, 0);
        ASSERT_NO_FATAL_FAILURE(attachBoard("SIM00001", 4, 3, 129));
    }
};

TEST_F(SlowestRateRecordAgainWindow, RecordingsAtThe125HzRateTellNoLossTheyDoNotHave) {
    constexpr int recordings = 5;
    ASSERT_NO_FATAL_FAILURE(openWindow());
    ASSERT_NO_FATAL_FAILURE(connectBoard());
    ASSERT_NO_FATAL_FAILURE(chooseRateNear(1250.0));
    ASSERT_LT(rateHz, 2000.0);
    ASSERT_NO_FATAL_FAILURE(keepTheNumberedChannels());
    DataWriterConsumer *writer = ConnectedGuiTestAccess::writers(*window).value(0);
    ASSERT_NE(writer, nullptr);
    int ended = 0;
    QObject receiver;
    QObject::connect(writer, &DataWriterConsumer::recording, &receiver, [&](bool on) { ended += on ? 0 : 1; });
    pass(1500);
    std::vector<RecordingClicks_t> clicks(recordings);
    for (RecordingClicks_t &c : clicks) {
        ASSERT_NO_FATAL_FAILURE(clickRecord(c));
        ASSERT_NO_FATAL_FAILURE(letTheDeviceMake(int64_t(1.5 * rateHz)));
        ASSERT_NO_FATAL_FAILURE(clickStopAndSeeTheLook(c));
        ASSERT_NO_FATAL_FAILURE(letTheDeviceMake(int64_t(0.5 * rateHz)));
    }
    // Long enough for the gap detector to judge the last recording's rows.
    ASSERT_NO_FATAL_FAILURE(letTheDeviceMake(int64_t(2.5 * rateHz)));
    ASSERT_TRUE(waitFor([&] { return ended >= recordings; }, rowCountedWaitMs));
    ASSERT_NO_FATAL_FAILURE(waitForLabbookFiles());

    const QString recordingsFolder = RecordSettingsDialog::defaultRecordPath();
    for (int i = 0; i < recordings; i++) {
        const QString name = i == 0 ? QStringLiteral("cell") : QStringLiteral("cell_%1").arg(i);
        SCOPED_TRACE(name.toStdString());
        const QString folder = recordingsFolder + name + QLatin1Char('/');
        expectTheAccountBalances(folder, QStringLiteral("cell"), 0, clicks[size_t(i)]);
        const std::vector<int64_t> numbers = rowsRecordedIn(folder, QStringLiteral("cell"), 0);
        ASSERT_FALSE(numbers.empty());
        EXPECT_TRUE(findDisturbances(numbers).empty()) << "the simulated device lost no row";
        QFile labbook(folder + QStringLiteral("cell_lab_book.txt"));
        ASSERT_TRUE(labbook.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(labbook.readAll());
        EXPECT_FALSE(text.contains(QStringLiteral("Lost data"))) << text.toStdString();
    }
    EXPECT_FALSE(sessionLabbookText().contains(QStringLiteral("Lost data"))) << sessionLabbookText().toStdString();
    EXPECT_TRUE(boxWatch.messages.isEmpty()) << boxWatch.messages.join('\n').toStdString();
}

} // namespace
