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
//
// Then a chain of recordings, each Record clicked while the recording before
// still makes its last sweep, the Stops at other places in their sweeps and
// the pauses after them from 0.3 to 1 s: every recording's last sweep is
// whole, no row is in two recordings, every account balances and each later
// recording tells its late start.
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

// The board numbering its rows, recorded to ABF files in sweeps of 2 s.
class LastSweepWindowTest : public RowCountedWindowTest {
protected:
    void setUpInSweeps(const LastSweepBoard_t &board) {
        ASSERT_NO_FATAL_FAILURE(SimulatedAppTest::SetUp());
        recordUntilStoppedAs("sweep");
        settings.set(RecordSettingsDialog::recordFormatKey, 1);
        settings.set(RecordSettingsDialog::episodicDurationKey, lastSweepSeconds);
        ASSERT_NO_FATAL_FAILURE(attachBoard(board.serial, board.version, board.subversion, 129));
    }

    // The window connected at the rate closest to `hz`, the numbered
    // channels kept; counts the recordings ended in recordingsEnded and
    // gives the rows of a sweep. Returns past the gap detector's first
    // window.
    void connectForSweeps(const char *caseName, double hz, int64_t &sweepRows) {
        ASSERT_NO_FATAL_FAILURE(openWindow());
        ASSERT_NO_FATAL_FAILURE(connectBoard());
        ASSERT_NO_FATAL_FAILURE(chooseRateNear(hz));
        ASSERT_NO_FATAL_FAILURE(keepTheNumberedChannels());
        std::cout << caseName << ": " << serial << " samples at " << rateHz << " rows/s" << std::endl;
        RecordSettingsDialog *plan =
            window->findChild<ProtocolDockWidget *>(QStringLiteral("protocolDw"))->getRecordSettingsDialog();
        sweepRows = int64_t(std::llround(plan->getDataSize().sweepSamples));
        ASSERT_NEAR(double(sweepRows), lastSweepSeconds * rateHz, 1.0);
        DataWriterConsumer *writer = Access::writers(*window).value(1);
        ASSERT_NE(writer, nullptr);
        // recording(false) comes as each recording has stored its last row,
        // the one that runs in a sibling writer too.
        QObject::connect(writer, &DataWriterConsumer::recording, &endedReceiver,
                         [this](bool on) { recordingsEnded += on ? 0 : 1; });
        pass(1500);
        ringLag.watch(Access::producer(*window)->sampleRing(), rateHz);
    }

    // A recording that holds no row though its Stop came `room` rows of the
    // device's after the end its reset waited for: when the ring trailed the
    // device by less than that (and a late start's limit) throughout, the
    // reset waited too long, which fails; else the machine was too busy for
    // the premise, which skips, saying so. Returns whether it skipped.
    bool expectItBeganUnlessTheRingTrailed(const char *name, int64_t room) {
        const int64_t lateStartRows = rows(0.001 * double(RecordingAccount::lateStartLimit.count()));
        if (ringLag.mostRows() + lateStartRows < room) {
            ADD_FAILURE() << name << " holds no row, though its Stop came " << room
                          << " rows after the end its reset waited for and the ring trailed the device by at most "
                          << ringLag.mostRows() << " rows: its reset waited too long";
            return false;
        }
        std::cout << name << " began only after its Stop: the ring trailed the device by up to " << ringLag.mostRows()
                  << " rows, and its Stop came " << room << " rows after the end its reset "
                  << "waited for" << std::endl;
        return true;
    }

    // Waits until the labbook file of the recording in `folder` holds a line
    // containing `text`; the device's row then (-1: not within `ms`).
    int64_t deviceRowOnceTheLabbookTells(const QString &folder, const QString &text, int ms) {
        int64_t row = -1;
        waitFor(
            [&] {
                QFile labbook(folder + QStringLiteral("sweep_lab_book.txt"));
                if (labbook.open(QIODevice::ReadOnly) && QString::fromUtf8(labbook.readAll()).contains(text)) {
                    row = deviceRow();
                    return true;
                }
                return false;
            },
            ms);
        return row;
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

    // The device row after the sweep in progress at device row `row` (the
    // last one begun by then) of a recording of whole sweeps of consecutive
    // rows `numbers`.
    static int64_t endOfTheSweepAt(const std::vector<int64_t> &numbers, int64_t sweepRows, int64_t row) {
        const int64_t sweepsHeld = (int64_t(numbers.size()) + sweepRows - 1) / sweepRows;
        int64_t sweep = 0;
        for (int64_t s = 1; s < sweepsHeld; ++s) {
            const int64_t begun = numbers[size_t(s * sweepRows)];
            sweep = begun >= 0 && begun <= row ? s : sweep;
        }
        return numbers[size_t(sweep * sweepRows)] + sweepRows;
    }

    int recordingsEnded = 0;
    QObject endedReceiver;
};

class RecordAgainInTheLastSweepWindow : public LastSweepWindowTest,
                                        public ::testing::WithParamInterface<LastSweepCase_t> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(setUpInSweeps(*GetParam().board)); }
};

TEST_P(RecordAgainInTheLastSweepWindow, TheLastSweepHoldsOnlyItsOwnRows) {
    int64_t sweepRows = 0;
    ASSERT_NO_FATAL_FAILURE(connectForSweeps(GetParam().name, GetParam().rateHz, sweepRows));
    const QString recordings = RecordSettingsDialog::defaultRecordPath();
    const QString firstFolder = recordings + QStringLiteral("sweep/");
    const QString secondFolder = recordings + QStringLiteral("sweep_1/");

    const size_t overrunsBefore = amplifier->status().overruns.size();
    ringLag.restart();
    RecordingClicks_t firstClicks, secondClicks;
    ASSERT_NO_FATAL_FAILURE(clickRecord(firstClicks));
    ASSERT_NO_FATAL_FAILURE(waitForDeviceRow(firstClicks.afterRecord + rows(lastSweepStopAfter)));
    ASSERT_NO_FATAL_FAILURE(clickStopAndSeeTheLook(firstClicks));
    ASSERT_NO_FATAL_FAILURE(waitForDeviceRow(firstClicks.beforeEnd + rows(lastSweepPause)));
    ASSERT_NO_FATAL_FAILURE(clickRecord(secondClicks));
    ASSERT_NO_FATAL_FAILURE(waitForDeviceRow(secondClicks.afterRecord + rows(lastSweepSecondStopAfter)));
    ASSERT_NO_FATAL_FAILURE(clickStopAndSeeTheLook(secondClicks));
    ASSERT_TRUE(waitFor([&] { return recordingsEnded >= 2; }, rowCountedWaitMs))
        << recordingsEnded << " of 2 recordings ended";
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
    ASSERT_GE(first.rows.front(), 0) << "the first recording's first row carries no number";
    ASSERT_GE(first.rows.back(), 0) << "the first recording's last row carries no number";
    if (!second.rows.empty()) {
        ASSERT_GE(second.rows.front(), 0) << "the second recording's first row carries no number";
        EXPECT_GE(second.rows.front(), first.rows.back() + 1)
            << "rows in both recordings: the second starts at device row " << second.rows.front()
            << ", the first ends before row " << first.rows.back() + 1;
    }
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
    const int64_t lastSweepEnd = endOfTheSweepAt(first.rows, sweepRows, firstClicks.beforeEnd);
    const int64_t stopSweep = (lastSweepEnd - first.rows.front()) / sweepRows - 1;
    std::cout << "the first recording's first row " << first.rows.front() << "; Stop at " << firstClicks.beforeEnd
              << ".." << firstClicks.afterEnd << " in its sweep " << stopSweep << ", which ends before row "
              << lastSweepEnd << "; Record again at " << secondClicks.beforeRecord << ".." << secondClicks.afterRecord
              << ", Stop again at " << secondClicks.beforeEnd << ".." << secondClicks.afterEnd << std::endl;
    if (firstClicks.afterEnd >= lastSweepEnd) {
        GTEST_SKIP() << "the Stop's row is not known within one sweep: the device made rows " << firstClicks.beforeEnd
                     << ".." << firstClicks.afterEnd << " around it, the sweep ends before " << lastSweepEnd;
    }
    if (second.rows.empty()) {
        // Its reset came only after its own Stop: rightly no row (its
        // account balanced above), if the ring was that far behind.
        if (expectItBeganUnlessTheRingTrailed("the second recording", secondClicks.beforeEnd - lastSweepEnd)) {
            GTEST_SKIP() << "the second recording began only after its Stop: "
                         << second.notes.join(QStringLiteral(" | ")).toStdString();
        }
        return;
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

// A chain of recordings: where each Stop falls in the recording's own sweeps
// (seconds from its first row) and the pause from it to the next Record (in
// device time). The first recording starts at its Record; each later one at
// the end of the last sweep of the one before, 0.5 to 1.4 s after its
// Record, so that every Stop comes 1.7 to 2.8 s after its Record, in the
// first sweep or the second, and every Record again at least half a second
// before the last sweep it waits for ends.
struct ChainLink_t {
    double stopAt;
    double pause;
};
constexpr ChainLink_t chainLinks[] = {{2.3, 0.5}, {0.5, 1.0}, {2.3, 0.3}, {0.4, 0.7}, {1.6, 0.0}};
constexpr int longestChain = int(sizeof(chainLinks) / sizeof(chainLinks[0]));

// The whole chain at the fastest rate on both boards; at 1.25 kHz, where a
// packet of rows lasts 13 ms, its first three recordings (the whole chain
// there too would keep the test running a minute and more).
struct ChainCase_t {
    const char *name;
    const LastSweepBoard_t *board;
    double rateHz;
    // How many of the chain's links are recorded.
    int recordings;
};

void PrintTo(const ChainCase_t &c, std::ostream *os) {
    *os << c.name;
}

class RecordingChainInLastSweepsWindow : public LastSweepWindowTest, public ::testing::WithParamInterface<ChainCase_t> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(setUpInSweeps(*GetParam().board)); }
};

TEST_P(RecordingChainInLastSweepsWindow, EveryLastSweepHoldsOnlyItsOwnRows) {
    const int recordings = GetParam().recordings;
    ASSERT_TRUE(recordings >= 2 && recordings <= longestChain);
    int64_t sweepRows = 0;
    ASSERT_NO_FATAL_FAILURE(connectForSweeps(GetParam().name, GetParam().rateHz, sweepRows));

    // Each Stop at its place in the sweeps the recording should make: the
    // first recording's from its Record on, a later one's from the end of
    // the sweep in progress at the Stop before (or from its Record, where
    // that came later).
    const size_t overrunsBefore = amplifier->status().overruns.size();
    ringLag.restart();
    std::vector<RecordingClicks_t> clicks(static_cast<size_t>(recordings));
    int64_t expectedStart = 0;
    for (int i = 0; i < recordings; i++) {
        RecordingClicks_t &c = clicks[size_t(i)];
        ASSERT_NO_FATAL_FAILURE(clickRecord(c));
        expectedStart = std::max(expectedStart, c.afterRecord);
        ASSERT_NO_FATAL_FAILURE(waitForDeviceRow(expectedStart + rows(chainLinks[i].stopAt)));
        ASSERT_NO_FATAL_FAILURE(clickStopAndSeeTheLook(c));
        expectedStart += ((c.beforeEnd - expectedStart) / sweepRows + 1) * sweepRows;
        if (i + 1 < recordings) {
            ASSERT_NO_FATAL_FAILURE(waitForDeviceRow(c.beforeEnd + rows(chainLinks[i].pause)));
        }
    }
    ASSERT_TRUE(waitFor([&] { return recordingsEnded >= recordings; }, rowCountedWaitMs))
        << recordingsEnded << " of " << recordings << " recordings ended";
    ASSERT_NO_FATAL_FAILURE(waitForLabbookFiles());

    // However busy the machine was: each recording's account balances, and
    // no row is in two recordings.
    const QString recordingsFolder = RecordSettingsDialog::defaultRecordPath();
    std::vector<RecordingAccount_t> accounts;
    std::vector<std::string> names;
    for (int i = 0; i < recordings; i++) {
        const QString name = i == 0 ? QStringLiteral("sweep") : QStringLiteral("sweep_%1").arg(i);
        names.push_back("recording " + std::to_string(i + 1));
        accounts.push_back(expectTheAccountBalances(recordingsFolder + name + QLatin1Char('/'), QStringLiteral("sweep"),
                                                    1, clicks[size_t(i)]));
        for (const QString &note : accounts.back().notes) {
            std::cout << names.back() << "'s labbook: " << note.toStdString() << std::endl;
        }
    }
    EXPECT_TRUE(boxWatch.messages.isEmpty()) << boxWatch.messages.join('\n').toStdString();
    // No row is in two recordings (of those that hold rows).
    int previous = -1;
    for (int i = 0; i < recordings; i++) {
        const std::vector<int64_t> &numbers = accounts[size_t(i)].rows;
        if (numbers.empty()) {
            continue;
        }
        ASSERT_GE(numbers.front(), 0) << names[size_t(i)] << "'s first row carries no number";
        ASSERT_GE(numbers.back(), 0) << names[size_t(i)] << "'s last row carries no number";
        if (previous >= 0) {
            EXPECT_GE(numbers.front(), accounts[size_t(previous)].rows.back() + 1)
                << "rows in " << names[size_t(previous)] << " and " << names[size_t(i)]
                << ": the later starts at device row " << numbers.front() << ", the earlier ends before row "
                << accounts[size_t(previous)].rows.back() + 1;
        }
        previous = i;
    }
    // The first Record waited for no recording.
    EXPECT_FALSE(accounts[0].notes.join('\n').contains(QLatin1String(DataWriterConsumer::resetWaitedCauseText)))
        << accounts[0].notes.join('\n').toStdString();
    // Where a recording's rows jump (told as a loss or not), for the reader
    // of a run on a busy machine.
    for (int i = 0; i < recordings; i++) {
        const std::vector<int64_t> &numbers = accounts[size_t(i)].rows;
        for (const Disturbance_t &jump : findDisturbances(numbers)) {
            std::cout << names[size_t(i)] << " jumps at its row " << jump.fileRow << " (sweep "
                      << jump.fileRow / sweepRows << ") from device row " << numbers[size_t(jump.fileRow) - 1] << " to "
                      << numbers[size_t(jump.fileRow)] << std::endl;
        }
    }

    // The premise of the sweeps' checks, from the device's rows: no row was
    // lost (the library read the device in time and each writer kept up)
    // and every recording holds rows (on a machine so busy that the
    // producer was further behind the device than a recording lasted, the
    // reset it asks for comes after its Stop: it holds no row, and says
    // so).
    const std::vector<vx4sim::SimRowSpan_t> overruns = amplifier->status().overruns;
    if (overruns.size() > overrunsBefore) {
        GTEST_SKIP() << "a machine so busy that the library did not read the device for long: it overran by "
                     << overruns[overrunsBefore].rows << " rows at row " << overruns[overrunsBefore].first;
    }
    for (int i = 0; i < recordings; i++) {
        const RecordingAccount_t &account = accounts[size_t(i)];
        if (account.toldEmpty) {
            // Its reset waited for the last sweep of the latest recording
            // before it that holds rows: judged by how far the ring trailed.
            int j = i - 1;
            while (j >= 0 && accounts[size_t(j)].rows.empty()) {
                j--;
            }
            const bool trailed = j < 0 || accounts[size_t(j)].rows.back() < 0 ||
                                 expectItBeganUnlessTheRingTrailed(
                                     names[size_t(i)].c_str(),
                                     clicks[size_t(i)].beforeEnd - endOfTheSweepAt(accounts[size_t(j)].rows, sweepRows,
                                                                                   clicks[size_t(j)].beforeEnd));
            if (!trailed) {
                return;
            }
            GTEST_SKIP() << "a machine so busy that " << names[size_t(i)]
                         << " started only after its Stop and holds no row: "
                         << account.notes.join(QStringLiteral(" | ")).toStdString();
        }
        ASSERT_FALSE(account.rows.empty()) << names[size_t(i)] << " holds no row";
        if (!account.losses.empty()) {
            GTEST_SKIP() << "a machine so busy that " << names[size_t(i)]
                         << " lost rows: " << account.notes.join(QStringLiteral(" | ")).toStdString();
        }
    }
    // Every recording holds whole sweeps of consecutive rows.
    for (int i = 0; i < recordings; i++) {
        expectWholeSweepsWithoutAJump(names[size_t(i)].c_str(), accounts[size_t(i)].rows, sweepRows);
    }

    // Each recording ends with the sweep in progress at its Stop, and the
    // one after it starts after that sweep and tells that it began late:
    // where the clicks made that the case, read from the device's rows (the
    // Stop inside a sweep, known within it; the next Record well before
    // that sweep's end and the next Stop after it). A reset that waits for
    // the sweep's end starts the next recording later than the labbook's
    // limit after its click.
    const int64_t lateStartRows = rows(0.001 * double(RecordingAccount::lateStartLimit.count()));
    std::vector<std::string> missed;
    int linksChecked = 0;
    for (int i = 0; i < recordings; i++) {
        const RecordingAccount_t &account = accounts[size_t(i)];
        const RecordingClicks_t &c = clicks[size_t(i)];
        const int64_t lastSweepEnd = endOfTheSweepAt(account.rows, sweepRows, c.beforeEnd);
        std::cout << names[size_t(i)] << ": Record at " << c.beforeRecord << ".." << c.afterRecord << ", first row "
                  << account.rows.front() << ", Stop at " << c.beforeEnd << ".." << c.afterEnd << " ("
                  << double(c.beforeEnd - c.afterRecord) / rateHz << " s after Record) in its sweep "
                  << (lastSweepEnd - account.rows.front()) / sweepRows - 1 << " of "
                  << int64_t(account.rows.size()) / sweepRows << ", which ends before row " << lastSweepEnd
                  << std::endl;
        if (c.afterEnd >= lastSweepEnd) {
            missed.push_back(names[size_t(i)] + "'s Stop is not known within one sweep: the device made rows " +
                             std::to_string(c.beforeEnd) + ".." + std::to_string(c.afterEnd) +
                             " around it, the sweep ends before " + std::to_string(lastSweepEnd));
            continue;
        }
        EXPECT_EQ(account.rows.back() + 1, lastSweepEnd)
            << names[size_t(i)] << "'s last row is not its last sweep's: it holds "
            << int64_t(account.rows.size()) / sweepRows << " sweeps";
        if (i + 1 == recordings) {
            continue;
        }
        const RecordingAccount_t &next = accounts[size_t(i + 1)];
        const RecordingClicks_t &nextClicks = clicks[size_t(i + 1)];
        if (nextClicks.afterRecord + 2 * lateStartRows >= lastSweepEnd) {
            missed.push_back("the Record after " + names[size_t(i)] +
                             " came too late to fall inside its last sweep: at device row " +
                             std::to_string(nextClicks.afterRecord) + ", the sweep ends before " +
                             std::to_string(lastSweepEnd));
            continue;
        }
        if (nextClicks.beforeEnd < lastSweepEnd + lateStartRows) {
            missed.push_back("the Stop of " + names[size_t(i + 1)] + " came before it could start after " +
                             names[size_t(i)] + "'s last sweep: at device row " + std::to_string(nextClicks.beforeEnd) +
                             ", the sweep ends before " + std::to_string(lastSweepEnd));
            continue;
        }
        linksChecked++;
        EXPECT_GE(next.rows.front(), lastSweepEnd)
            << names[size_t(i + 1)] << " starts inside " << names[size_t(i)] << "'s last sweep";
        EXPECT_EQ(notesBeginning(next, QStringLiteral("The recording began ")), 1)
            << names[size_t(i + 1)] << "'s labbook does not tell its late start once:\n"
            << next.notes.join('\n').toStdString();
        EXPECT_TRUE(next.notes.join('\n').contains(QLatin1String(DataWriterConsumer::resetWaitedCauseText)))
            << names[size_t(i + 1)] << "'s late start does not name the last sweep it waited for:\n"
            << next.notes.join('\n').toStdString();
    }
    std::cout << linksChecked << " of " << recordings - 1 << " Records again fell inside the last sweep before"
              << std::endl;
    if (!missed.empty()) {
        std::string why;
        for (const std::string &m : missed) {
            why += (why.empty() ? "" : "; ") + m;
        }
        GTEST_SKIP() << "clicks that missed the chain's premise on a busy machine: " << why;
    }
}

INSTANTIATE_TEST_SUITE_P(RatesAndBoards, RecordingChainInLastSweepsWindow,
                         ::testing::Values(ChainCase_t{"Type24At200kHz", &lastSweepType24Board, 2e5, 5},
                                           ChainCase_t{"FourChannelAt200kHz", &lastSweepFourChannelBoard, 2e5, 5},
                                           ChainCase_t{"FourChannelAt1250Hz", &lastSweepFourChannelBoard, 1250.0, 3}),
                         [](const ::testing::TestParamInfo<ChainCase_t> &info) {
                             return std::string(info.param.name);
                         });

// A recording stopped while it waits: the user records in sweeps of 2 s,
// stops 2.5 s after Record (the last sweep goes on 1.5 s), records again
// 0.3 s later and stops that one 0.3 s after its Record (a wrong click: its
// reset still waits for the first one's last sweep), then records again at
// once and stops 1.5 s later. The second never began: it holds no row, its
// labbook says so once with the rows the device made between its clicks, and
// no reset waits for it. The third's reset waits only for the first one's
// last sweep: it holds the rows from that sweep's end (less those on their
// way at the reset) to its Stop. Each wait is told in the labbook at its
// click, and the third's late start as its first row comes, before its Stop.
struct WaitedStopCase_t {
    const char *name;
    const LastSweepBoard_t *board;
    double rateHz;
};

void PrintTo(const WaitedStopCase_t &c, std::ostream *os) {
    *os << c.name;
}

constexpr double waitedFirstStopAfter = 2.5;
constexpr double waitedPause = 0.3;
constexpr double waitedSecondStopAfter = 0.3;
constexpr double waitedThirdStopAfter = 1.5;
// How long a line may take to reach the labbook file.
constexpr int labbookWaitMs = 30000;

class RecordStopWhileItWaitsWindow : public LastSweepWindowTest,
                                     public ::testing::WithParamInterface<WaitedStopCase_t> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(setUpInSweeps(*GetParam().board)); }
};

TEST_P(RecordStopWhileItWaitsWindow, TheNextRecordingWaitsOnlyForRecordingsThatBegan) {
    int64_t sweepRows = 0;
    ASSERT_NO_FATAL_FAILURE(connectForSweeps(GetParam().name, GetParam().rateHz, sweepRows));
    const QString recordings = RecordSettingsDialog::defaultRecordPath();
    const QString folders[3] = {recordings + QStringLiteral("sweep/"), recordings + QStringLiteral("sweep_1/"),
                                recordings + QStringLiteral("sweep_2/")};
    const QString waitText = QLatin1String(DataWriterConsumer::resetWaitsText);

    const size_t overrunsBefore = amplifier->status().overruns.size();
    ringLag.restart();
    RecordingClicks_t clicks[3];
    ASSERT_NO_FATAL_FAILURE(clickRecord(clicks[0]));
    ASSERT_NO_FATAL_FAILURE(waitForDeviceRow(clicks[0].afterRecord + rows(waitedFirstStopAfter)));
    ASSERT_NO_FATAL_FAILURE(clickStopAndSeeTheLook(clicks[0]));
    ASSERT_NO_FATAL_FAILURE(waitForDeviceRow(clicks[0].beforeEnd + rows(waitedPause)));
    ASSERT_NO_FATAL_FAILURE(clickRecord(clicks[1]));
    ASSERT_NO_FATAL_FAILURE(waitForDeviceRow(clicks[1].afterRecord + rows(waitedSecondStopAfter)));
    ASSERT_NO_FATAL_FAILURE(clickStopAndSeeTheLook(clicks[1]));
    ASSERT_NO_FATAL_FAILURE(clickRecord(clicks[2]));
    // The wait is in the third recording's labbook while it waits; its late
    // start once its first row came, before its Stop.
    const int64_t waitToldAt = deviceRowOnceTheLabbookTells(folders[2], waitText, labbookWaitMs);
    ASSERT_NO_FATAL_FAILURE(waitForDeviceRow(clicks[2].afterRecord + rows(waitedThirdStopAfter)));
    const int64_t lateToldAt =
        deviceRowOnceTheLabbookTells(folders[2], QStringLiteral("The recording began "), labbookWaitMs);
    ASSERT_NO_FATAL_FAILURE(clickStopAndSeeTheLook(clicks[2]));
    ASSERT_TRUE(waitFor([&] { return recordingsEnded >= 3; }, rowCountedWaitMs))
        << recordingsEnded << " of 3 recordings ended";
    ringLag.stop();
    ASSERT_NO_FATAL_FAILURE(waitForLabbookFiles());

    // However busy the machine was: each account balances.
    RecordingAccount_t accounts[3];
    const char *names[3] = {"the first recording", "the second recording", "the third recording"};
    for (int i = 0; i < 3; i++) {
        accounts[i] = expectTheAccountBalances(folders[i], QStringLiteral("sweep"), 1, clicks[i]);
        for (const QString &note : accounts[i].notes) {
            std::cout << names[i] << "'s labbook: " << note.toStdString() << std::endl;
        }
    }
    const RecordingAccount_t &first = accounts[0], &second = accounts[1], &third = accounts[2];
    EXPECT_TRUE(boxWatch.messages.isEmpty()) << boxWatch.messages.join('\n').toStdString();
    // The second never began, and says so once, after the wait its click
    // told; the third's wait was told at its click too.
    EXPECT_TRUE(second.rows.empty()) << "the second recording, stopped while it waited, holds rows";
    EXPECT_EQ(second.neverBeganLines, 1) << second.notes.join('\n').toStdString();
    EXPECT_EQ(second.lateStartLines, 0) << second.notes.join('\n').toStdString();
    EXPECT_EQ(notesBeginning(second, waitText), 1) << second.notes.join('\n').toStdString();
    EXPECT_EQ(notesBeginning(third, waitText), 1) << third.notes.join('\n').toStdString();
    EXPECT_EQ(notesBeginning(first, waitText), 0) << first.notes.join('\n').toStdString();
    EXPECT_GE(waitToldAt, 0) << "the third recording's wait was not told while it waited";
    EXPECT_GE(lateToldAt, 0) << "the third recording's late start was not told before its Stop";

    // The premises of the rest, from the device's rows.
    ASSERT_FALSE(first.rows.empty()) << "the first recording holds no row";
    ASSERT_GE(first.rows.front(), 0) << "the first recording's first row carries no number";
    ASSERT_GE(first.rows.back(), 0) << "the first recording's last row carries no number";
    const std::vector<vx4sim::SimRowSpan_t> overruns = amplifier->status().overruns;
    if (overruns.size() > overrunsBefore) {
        GTEST_SKIP() << "a machine so busy that the library did not read the device for long: it overran by "
                     << overruns[overrunsBefore].rows << " rows at row " << overruns[overrunsBefore].first;
    }
    if (!first.losses.empty() || !third.losses.empty()) {
        GTEST_SKIP() << "a machine so busy that the recordings lost rows: "
                     << (first.notes + third.notes).join(QStringLiteral(" | ")).toStdString();
    }
    const int64_t lastSweepEnd = endOfTheSweepAt(first.rows, sweepRows, clicks[0].beforeEnd);
    std::cout << "the first recording's first row " << first.rows.front() << ", its last sweep ends before row "
              << lastSweepEnd << "; the second's clicks at " << clicks[1].afterRecord << " and " << clicks[1].beforeEnd
              << "; the third's at " << clicks[2].afterRecord << " and " << clicks[2].beforeEnd
              << "; its wait told at device row " << waitToldAt << ", its late start at " << lateToldAt
              << "; the ring trailed the device by up to " << ringLag.mostRows() << " rows" << std::endl;
    if (clicks[0].afterEnd >= lastSweepEnd || clicks[1].beforeEnd >= lastSweepEnd) {
        GTEST_SKIP() << "the clicks missed the first recording's last sweep: its Stop at device rows "
                     << clicks[0].beforeEnd << ".." << clicks[0].afterEnd << ", the second's Stop at "
                     << clicks[1].beforeEnd << ", the sweep ends before " << lastSweepEnd;
    }
    expectWholeSweepsWithoutAJump("the first recording", first.rows, sweepRows);
    EXPECT_EQ(first.rows.back() + 1, lastSweepEnd) << "the first recording's last row is not its last sweep's";
    // The wait is told at the click, before the first row: in the labbook
    // before the late start, and (unless the machine held everything back)
    // while the device was still in the last sweep it waited for.
    const auto lineWith = [&](const QString &text) {
        for (int i = 0; i < third.notes.size(); i++) {
            if (third.notes[i].contains(text)) {
                return i;
            }
        }
        return -1;
    };
    const int waitLine = lineWith(waitText);
    const int lateLine = lineWith(QStringLiteral("The recording began "));
    EXPECT_TRUE(waitLine >= 0 && (lateLine < 0 || waitLine < lateLine)) << third.notes.join('\n').toStdString();
    if (ringLag.mostRows() < rows(0.25)) {
        EXPECT_LT(waitToldAt, lastSweepEnd) << "the third recording's wait was told only once it ended";
    }
    if (third.rows.empty()) {
        if (expectItBeganUnlessTheRingTrailed("the third recording", clicks[2].beforeEnd - lastSweepEnd)) {
            GTEST_SKIP() << "the third recording began only after its Stop: "
                         << third.notes.join(QStringLiteral(" | ")).toStdString();
        }
        return;
    }
    // The third holds the rows from the first one's last sweep end on, less
    // those on their way at its reset, to its Stop, and tells its late start
    // with the wait.
    ASSERT_GE(third.rows.front(), 0) << "the third recording's first row carries no number";
    EXPECT_GE(third.rows.front(), lastSweepEnd) << "rows in both recordings";
    const int64_t tolerance = int64_t(0.010 * rateHz) + int64_t(amplifier->layout().packetSamples);
    EXPECT_LE(third.rows.front(), lastSweepEnd + ringLag.mostRows() + tolerance)
        << "the third recording began later than the first one's last sweep end and the rows on their way";
    expectWholeSweepsWithoutAJump("the third recording", third.rows, sweepRows);
    EXPECT_EQ(third.lateStartLines, 1) << third.notes.join('\n').toStdString();
    EXPECT_TRUE(third.notes.join('\n').contains(QLatin1String(DataWriterConsumer::resetWaitedCauseText)))
        << third.notes.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Boards, RecordStopWhileItWaitsWindow,
                         ::testing::Values(WaitedStopCase_t{"Type24At200kHz", &lastSweepType24Board, 2e5},
                                           WaitedStopCase_t{"FourChannelAt1250Hz", &lastSweepFourChannelBoard, 1250.0}),
                         [](const ::testing::TestParamInfo<WaitedStopCase_t> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
