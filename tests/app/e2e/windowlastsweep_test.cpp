// Record again soon after Stop, in the window, while the recording stopped
// still makes its last sweep: a board numbers its rows (channels 0 and 1)
// and is recorded from the protocol dock to ABF files in sweeps of 2 s. The
// user stops 3 s after Record (in the second sweep, which the recording
// finishes past the Stop) and clicks Record again 0.3 s of device time after
// Stop, well before that sweep ends. The next recording's device reset and
// purge must wait until the first recording's last row (the end of its last
// sweep) is in the ring: a reset inside that sweep would drop rows from it
// without a word and fill the rest of it with rows made after the reset,
// which the next recording holds too. Both recordings are read back: every
// sweep holds the device's rows one after the other, each recording holds
// whole sweeps, no row is in both, each account balances (the rows its files
// hold and those its labbook tells lacking make up the device's rows from its
// Record to its end) and the second recording's labbook tells its late start.
// At 200 kHz and at 1.25 kHz, on the type-24 and the four-channel boards. A
// machine so busy that rows were lost (the device overran, a writer fell a
// ring behind) or that the clicks missed the last sweep skips the sweep
// checks, saying why.
#include "acquisition/datawriterconsumer.h"
#include "tests/app/e2e/rowcountedwindow.h"
#include "tests/support/rownumbers.h"

#include <algorithm>
#include <iostream>
#include <vector>

namespace {

using namespace vx4test;
using Access = ConnectedGuiTestAccess;

struct LastSweepBoard_t {
    const char *serial;
    int version;
    int subversion;
};
constexpr LastSweepBoard_t lastSweepType24Board{"SIM02401", 3, 14};
constexpr LastSweepBoard_t lastSweepFourChannelBoard{"SIM00001", 4, 3};

struct LastSweepCase_t {
    const char *name;
    const LastSweepBoard_t *board;
    // The rate asked for: the board's closest (both boards offer 200 kHz;
    // 1.25 kHz is 1220.7 Hz on both).
    double rateHz;
};

void PrintTo(const LastSweepCase_t &c, std::ostream *os) {
    *os << c.name;
}

// The sweep length, how long after Record the user stops (in the second
// sweep), the pause from Stop to the next Record (in device time) and how
// long after that Record the user stops again (after the first recording's
// last sweep has ended).
constexpr double lastSweepSeconds = 2.0;
constexpr double lastSweepStopAfter = 3.0;
constexpr double lastSweepPause = 0.3;
constexpr double lastSweepSecondStopAfter = 1.5;

class RecordAgainInTheLastSweepWindow : public RowCountedWindowTest,
                                        public ::testing::WithParamInterface<LastSweepCase_t> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimulatedAppTest::SetUp());
        recordUntilStoppedAs("sweep");
        settings.set(RecordSettingsDialog::recordFormatKey, 1);
        settings.set(RecordSettingsDialog::episodicDurationKey, lastSweepSeconds);
        const LastSweepBoard_t &board = *GetParam().board;
        ASSERT_NO_FATAL_FAILURE(attachBoard(board.serial, board.version, board.subversion, 129));
    }

    int64_t rows(double seconds) const { return int64_t(seconds * rateHz); }

    // Waits until the device has made row `row`.
    void waitForDeviceRow(int64_t row) {
        ASSERT_TRUE(waitFor([&] { return deviceRow() >= row; }, rowCountedWaitMs))
            << "the device is at " << deviceRow();
    }

    // The notes of `account` whose text (a written note's, between its
    // quotes) begins with `prefix`.
    static int notesBeginning(const RecordingAccount_t &account, const QString &prefix) {
        const QRegularExpression writtenNote(QStringLiteral("^.*, Written Note, '(.*)'$"));
        int found = 0;
        for (const QString &note : account.notes) {
            const QRegularExpressionMatch written = writtenNote.match(note);
            found += (written.hasMatch() ? written.captured(1) : note).startsWith(prefix) ? 1 : 0;
        }
        return found;
    }

    // Every sweep of a recording holds the device's rows one after the
    // other, the sweeps one after another, and the last sweep is whole.
    static void expectWholeSweepsWithoutAJump(const char *name, const std::vector<int64_t> &numbers,
                                              int64_t sweepRows) {
        const std::vector<Disturbance_t> jumps = findDisturbances(numbers);
        for (const Disturbance_t &jump : jumps) {
            const size_t at = size_t(jump.fileRow);
            ADD_FAILURE() << name << ": sweep " << jump.fileRow / sweepRows << " (of "
                          << (int64_t(numbers.size()) + sweepRows - 1) / sweepRows << ") jumps at its row "
                          << jump.fileRow % sweepRows << " from device row " << numbers[at - 1] << " to " << numbers[at]
                          << " (" << jump.skippedRows << " rows skipped)";
        }
        EXPECT_EQ(int64_t(numbers.size()) % sweepRows, 0)
            << name << ": the last sweep is partial (" << int64_t(numbers.size()) % sweepRows << " of " << sweepRows
            << " rows)";
    }
};

TEST_P(RecordAgainInTheLastSweepWindow, TheLastSweepHoldsOnlyItsOwnRows) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    ASSERT_NO_FATAL_FAILURE(connectBoard());
    ASSERT_NO_FATAL_FAILURE(chooseRateNear(GetParam().rateHz));
    ASSERT_NO_FATAL_FAILURE(keepTheNumberedChannels());
    std::cout << GetParam().name << ": " << serial << " samples at " << rateHz << " rows/s" << std::endl;
    RecordSettingsDialog *plan =
        window->findChild<ProtocolDockWidget *>(QStringLiteral("protocolDw"))->getRecordSettingsDialog();
    const int64_t sweepRows = int64_t(std::llround(plan->getDataSize().sweepSamples));
    ASSERT_NEAR(double(sweepRows), lastSweepSeconds * rateHz, 1.0);
    DataWriterConsumer *writer = Access::writers(*window).value(1);
    ASSERT_NE(writer, nullptr);
    // recording(false) comes as each recording has stored its last row,
    // the one that runs in a sibling writer too.
    int ended = 0;
    QObject receiver;
    QObject::connect(writer, &DataWriterConsumer::recording, &receiver, [&](bool on) { ended += on ? 0 : 1; });
    const QString recordings = RecordSettingsDialog::defaultRecordPath();
    const QString firstFolder = recordings + QStringLiteral("sweep/");
    const QString secondFolder = recordings + QStringLiteral("sweep_1/");

    // Past the gap detector's first window.
    pass(1500);
    const size_t overrunsBefore = amplifier->status().overruns.size();
    RecordingClicks_t firstClicks, secondClicks;
    ASSERT_NO_FATAL_FAILURE(clickRecord(firstClicks));
    ASSERT_NO_FATAL_FAILURE(waitForDeviceRow(firstClicks.afterRecord + rows(lastSweepStopAfter)));
    ASSERT_NO_FATAL_FAILURE(clickStopAndSeeTheLook(firstClicks));
    ASSERT_NO_FATAL_FAILURE(waitForDeviceRow(firstClicks.beforeEnd + rows(lastSweepPause)));
    ASSERT_NO_FATAL_FAILURE(clickRecord(secondClicks));
    ASSERT_NO_FATAL_FAILURE(waitForDeviceRow(secondClicks.afterRecord + rows(lastSweepSecondStopAfter)));
    ASSERT_NO_FATAL_FAILURE(clickStopAndSeeTheLook(secondClicks));
    ASSERT_TRUE(waitFor([&] { return ended >= 2; }, rowCountedWaitMs)) << ended << " of 2 recordings ended";
    ASSERT_NO_FATAL_FAILURE(waitForLabbookFiles());

    // However busy the machine was: each recording's account balances, and
    // no row is in both.
    const RecordingAccount_t first = expectTheAccountBalances(firstFolder, QStringLiteral("sweep"), 1, firstClicks);
    const RecordingAccount_t second = expectTheAccountBalances(secondFolder, QStringLiteral("sweep"), 1, secondClicks);
    for (const RecordingAccount_t *account : {&first, &second}) {
        for (const QString &note : account->notes) {
            std::cout << (account == &first ? "the first" : "the second")
                      << " recording's labbook: " << note.toStdString() << std::endl;
        }
    }
    ASSERT_FALSE(first.rows.empty()) << "the first recording holds no row";
    ASSERT_FALSE(second.rows.empty()) << "the second recording holds no row";
    ASSERT_GE(first.rows.front(), 0) << "the first recording's first row carries no number";
    ASSERT_GE(first.rows.back(), 0) << "the first recording's last row carries no number";
    ASSERT_GE(second.rows.front(), 0) << "the second recording's first row carries no number";
    EXPECT_GE(second.rows.front(), first.rows.back() + 1)
        << "rows in both recordings: the second starts at device row " << second.rows.front()
        << ", the first ends before row " << first.rows.back() + 1;
    EXPECT_TRUE(boxWatch.messages.isEmpty()) << boxWatch.messages.join('\n').toStdString();

    // The premises, from the device's rows: no row was lost (the library
    // read the device in time and each writer kept up), so that a sweep
    // holds rows one after the other; the Stop came inside a sweep of the
    // first recording, the second Record well before that sweep's end and
    // the second Stop after it.
    const std::vector<vx4sim::SimRowSpan_t> overruns = amplifier->status().overruns;
    if (overruns.size() > overrunsBefore) {
        GTEST_SKIP() << "a machine so busy that the library did not read the device for long: it overran by "
                     << overruns[overrunsBefore].rows << " rows at row " << overruns[overrunsBefore].first;
    }
    if (!first.losses.empty() || !second.losses.empty()) {
        GTEST_SKIP() << "a machine so busy that the recordings lost rows: "
                     << (first.notes + second.notes).join(QStringLiteral(" | ")).toStdString();
    }
    // The sweep in progress at the Stop: the last one begun by the device's
    // count before the click.
    const int64_t sweepsHeld = (int64_t(first.rows.size()) + sweepRows - 1) / sweepRows;
    int64_t stopSweep = 0;
    for (int64_t s = 1; s < sweepsHeld; ++s) {
        const int64_t begun = first.rows[size_t(s * sweepRows)];
        stopSweep = begun >= 0 && begun <= firstClicks.beforeEnd ? s : stopSweep;
    }
    const int64_t lastSweepEnd = first.rows[size_t(stopSweep * sweepRows)] + sweepRows;
    std::cout << "the first recording's first row " << first.rows.front() << "; Stop at " << firstClicks.beforeEnd
              << ".." << firstClicks.afterEnd << " in its sweep " << stopSweep << ", which ends before row "
              << lastSweepEnd << "; Record again at " << secondClicks.beforeRecord << ".." << secondClicks.afterRecord
              << ", Stop again at " << secondClicks.beforeEnd << ".." << secondClicks.afterEnd << std::endl;
    if (firstClicks.afterEnd >= lastSweepEnd) {
        GTEST_SKIP() << "the Stop's row is not known within one sweep: the device made rows " << firstClicks.beforeEnd
                     << ".." << firstClicks.afterEnd << " around it, the sweep ends before " << lastSweepEnd;
    }
    // A reset that waits for the sweep's end starts the second recording
    // later than the labbook's limit after its click.
    const int64_t lateStartRows = rows(0.001 * double(RecordingAccount::lateStartLimit.count()));
    if (secondClicks.afterRecord + 2 * lateStartRows >= lastSweepEnd) {
        GTEST_SKIP() << "the second Record came too late to fall inside the first recording's last sweep: at device "
                     << "row " << secondClicks.afterRecord << ", the sweep ends before " << lastSweepEnd;
    }
    if (secondClicks.beforeEnd < lastSweepEnd + lateStartRows) {
        GTEST_SKIP() << "the second Stop came before the second recording could start after the first one's last "
                     << "sweep: at device row " << secondClicks.beforeEnd << ", the sweep ends before " << lastSweepEnd;
    }

    // Each recording holds whole sweeps of consecutive rows; the first ends
    // with the sweep in progress at its Stop, and the second starts after it
    // and tells that it began late.
    expectWholeSweepsWithoutAJump("the first recording", first.rows, sweepRows);
    expectWholeSweepsWithoutAJump("the second recording", second.rows, sweepRows);
    EXPECT_EQ(first.rows.back() + 1, lastSweepEnd)
        << "the first recording's last row is not its last sweep's: it holds " << sweepsHeld << " sweeps";
    EXPECT_GE(second.rows.front(), lastSweepEnd) << "the second recording starts inside the first one's last sweep";
    EXPECT_EQ(notesBeginning(second, QStringLiteral("The recording began ")), 1)
        << "the second recording's labbook does not tell its late start once:\n"
        << second.notes.join('\n').toStdString();
    EXPECT_TRUE(second.notes.join('\n').contains(QLatin1String(DataWriterConsumer::resetWaitedCauseText)))
        << "the late start does not name the last sweep it waited for:\n"
        << second.notes.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(RatesAndBoards, RecordAgainInTheLastSweepWindow,
                         ::testing::Values(LastSweepCase_t{"Type24At200kHz", &lastSweepType24Board, 2e5},
                                           LastSweepCase_t{"Type24At1250Hz", &lastSweepType24Board, 1250.0},
                                           LastSweepCase_t{"FourChannelAt200kHz", &lastSweepFourChannelBoard, 2e5},
                                           LastSweepCase_t{"FourChannelAt1250Hz", &lastSweepFourChannelBoard, 1250.0}),
                         [](const ::testing::TestParamInfo<LastSweepCase_t> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
