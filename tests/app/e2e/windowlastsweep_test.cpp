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
// At 200 kHz and at 1.25 kHz, on the type-24 and the four-channel boards.
//
// Every case reads its premises from the device's rows before it judges:
// the device overran nowhere, no writer fell a ring behind, each click came
// where the case needs it (a Stop known within its sweep, a Record inside
// the last sweep before, a Stop before or after that sweep's end; each
// sweep placed from the recording's first row and the sweep length) and the
// ring held the rows each reset waited for before the Stop (the ring's
// numbered rows against the device's count). What holds on any machine (no
// account tells a row twice or one it does not lack, no row is in two
// recordings) is judged whatever they say; the rest only where they held. A
// case whose premise missed skips, naming it, or in the strict mode tries
// again and fails when it is missed three times (premisedcase.h).
//
// Then a chain of recordings, each Record clicked while the recording before
// still makes its last sweep, the Stops at other places in their sweeps and
// the pauses after them from 0.3 to 1 s: every recording's last sweep is
// whole, no row is in two recordings, every account balances and each later
// recording tells its late start.
#include "acquisition/datawriterconsumer.h"
#include "acquisition/recordingaccount.h"
#include "tests/app/e2e/premisedcase.h"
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
        // the one that runs beside another too.
        QObject::connect(writer, &DataWriterConsumer::recording, &endedReceiver,
                         [this](bool on) { recordingsEnded += on ? 0 : 1; });
        pass(1500);
    }

    // Attempt `attempt` of a case of `recordings` recordings begins: its
    // recordings follow those of the attempts before, the device's overruns
    // are counted from here and the ring's lag watched anew.
    void startWatching(int attempt, int recordings) {
        firstRecording = attempt * recordings;
        overrunsBefore = amplifier->status().overruns.size();
        ringLag.watch(Access::producer(*window)->sampleRing(), [this] { return deviceRow(); });
    }

    // Returns once the attempt's `recordings` recordings have ended and
    // their labbooks are written; the ring's lag is watched no longer.
    void waitUntilEnded(int recordings) {
        const int all = firstRecording + recordings;
        ASSERT_TRUE(waitFor([&] { return recordingsEnded >= all; }, rowCountedWaitMs))
            << recordingsEnded - firstRecording << " of " << recordings << " recordings ended";
        ringLag.stop();
        ASSERT_NO_FATAL_FAILURE(waitForLabbookFiles());
    }

    // The folder of the attempt's recording i (the recordings of earlier
    // attempts took the folders before it).
    QString folderOf(int i) const {
        const int n = firstRecording + i;
        return RecordSettingsDialog::defaultRecordPath() +
               (n == 0 ? QStringLiteral("sweep/") : QStringLiteral("sweep_%1/").arg(n));
    }
    static std::string nameOf(int i) { return "recording " + std::to_string(i + 1); }

    // The first `recordings` recordings, read without judging them; their
    // labbooks printed for the reader of a run.
    std::vector<RecordingAccount_t> readRecordings(int recordings, int64_t sweepRows) const {
        std::vector<RecordingAccount_t> accounts;
        for (int i = 0; i < recordings; i++) {
            accounts.push_back(readAccount(folderOf(i), QStringLiteral("sweep"), 1));
            for (const QString &note : accounts.back().notes) {
                std::cout << nameOf(i) << "'s labbook: " << note.toStdString() << std::endl;
            }
            const std::vector<int64_t> &numbers = accounts.back().rows;
            for (const Disturbance_t &jump : findDisturbances(numbers)) {
                std::cout << nameOf(i) << " jumps at its row " << jump.fileRow << " (sweep " << jump.fileRow / sweepRows
                          << ") by " << jump.skippedRows << " rows" << std::endl;
            }
        }
        return accounts;
    }

    // A recording of a case as its clicks are meant to make it: the earlier
    // recording inside whose last sweep its Record comes (-1: none; its
    // reset waits for nothing), and whether its Stop comes before that
    // sweep ends, so that it never begins, rather than after it.
    struct PlannedRecording_t {
        int inLastSweepOf = -1;
        bool stoppedWhileItWaits = false;
    };

    // What the device's rows tell of a case's premises, each missed one
    // named with the rows that missed it.
    struct Premises_t : MissedPremises_t {
        // For each recording that begins: the device row after the sweep in
        // progress at its Stop (-1: it holds no numbered row).
        std::vector<int64_t> sweepEnds;
        // For each recording: the device row its reset waits for (the end of
        // the last sweep its Record came in, or its Record's row), and the
        // rows from there to its Stop (-1: unknown).
        std::vector<int64_t> waitedEnds, rooms;
    };

    // The premises of a case whose recordings were planned as `plan` and
    // clicked at `clicks`, from the device's rows, each named where missed:
    // - the device overran at no row from the first Record to the last
    //   recording's end (the library read it in time), the end of its last
    //   sweep where its files tell it;
    // - no writer fell a full ring behind (its files jump where its labbook
    //   tells a lap);
    // - each Record planned inside an earlier recording's last sweep came,
    //   by its latest row, a late start's limit twice before that sweep's
    //   end; each Stop planned inside a last sweep came, by its latest row,
    //   before that sweep's end;
    // - each recording planned to begin: the ring held the end its reset
    //   waits for by the time the device had made its rows up to a late
    //   start's limit before its Stop (a reset cannot come before the rows
    //   it waits for are in the ring); and its Stop is known within its
    //   sweep (its latest row before that sweep's end).
    Premises_t premisesOf(const std::vector<PlannedRecording_t> &plan, const std::vector<RecordingClicks_t> &clicks,
                          const std::vector<RecordingAccount_t> &accounts, int64_t sweepRows) const {
        const int recordings = int(plan.size());
        const int64_t lateStartRows = rows(0.001 * double(RecordingAccount::lateStartLimit.count()));
        Premises_t p;
        p.sweepEnds.assign(size_t(recordings), -1);
        p.waitedEnds.assign(size_t(recordings), -1);
        p.rooms.assign(size_t(recordings), -1);
        const auto numbered = [](const RecordingAccount_t &a) {
            return !a.rows.empty() && a.rows.front() >= 0 && a.rows.back() >= 0;
        };

        const QRegularExpression lapLine(QStringLiteral(R"(Lost data: (\d+) rows \(.*fell a full ring behind\))"));
        for (int i = 0; i < recordings; i++) {
            const RecordingAccount_t &a = accounts[size_t(i)];
            const std::vector<Disturbance_t> jumps = findDisturbances(a.rows);
            for (const QString &note : a.notes) {
                const QRegularExpressionMatch lap = lapLine.match(note);
                if (lap.hasMatch() && !jumps.empty()) {
                    p.missed.push_back(nameOf(i) + "'s writer fell a full ring behind: its files jump by " +
                                       std::to_string(jumps.front().skippedRows) + " rows at its row " +
                                       std::to_string(jumps.front().fileRow) + ", and its labbook tells a lap of " +
                                       lap.captured(1).toStdString() + " rows");
                    break;
                }
            }
        }

        for (int i = 0; i < recordings; i++) {
            const RecordingClicks_t &c = clicks[size_t(i)];
            const PlannedRecording_t &planned = plan[size_t(i)];
            const int j = planned.inLastSweepOf;
            if (j >= 0 && p.sweepEnds[size_t(j)] < 0) {
                continue; // what it waits for holds no row, or no sweeps of its own: judged as that recording's fault
            }
            const int64_t waitedEnd = j >= 0 ? p.sweepEnds[size_t(j)] : c.recordMovedOn;
            p.waitedEnds[size_t(i)] = waitedEnd;
            // Its sweeps, where it began after the end it waited for: one
            // that began inside that sweep made sweeps of the program's
            // fault, which tell nothing of the clicks after it.
            const RecordingAccount_t &a = accounts[size_t(i)];
            if (!planned.stoppedWhileItWaits && numbered(a) && (j < 0 || a.rows.front() >= waitedEnd)) {
                p.sweepEnds[size_t(i)] = endOfTheSweepAt(a.rows.front(), sweepRows, c.beforeEnd);
            }
            if (j >= 0 && c.recordMovedOn + 2 * lateStartRows >= waitedEnd) {
                p.missed.push_back("the Record of " + nameOf(i) + " came too late in the last sweep of " + nameOf(j) +
                                   " to start late there: the device made rows " + std::to_string(c.beforeRecord) +
                                   ".." + std::to_string(c.recordMovedOn) + " around it, the sweep ends before " +
                                   std::to_string(waitedEnd));
            }
            if (planned.stoppedWhileItWaits) {
                if (c.afterEnd >= waitedEnd) {
                    p.missed.push_back("the Stop of " + nameOf(i) +
                                       " came after the end its reset waited for: " + "the device made rows " +
                                       std::to_string(c.beforeEnd) + ".." + std::to_string(c.afterEnd) +
                                       " around it, the sweep ends before " + std::to_string(waitedEnd));
                }
                continue;
            }
            const int64_t room = c.beforeEnd - waitedEnd;
            p.rooms[size_t(i)] = room;
            const int64_t heldBefore = ringLag.heldBy(c.beforeEnd - lateStartRows);
            if (heldBefore < waitedEnd) {
                p.missed.push_back("the ring trailed the device: a late start's limit before the Stop of " + nameOf(i) +
                                   " (device row " + std::to_string(c.beforeEnd) + ") it held rows up to " +
                                   std::to_string(heldBefore) + " only, short of the end its reset waited for, " +
                                   std::to_string(waitedEnd) + " (it trailed by up to " +
                                   std::to_string(ringLag.mostRows()) + " rows)");
            }
            const int64_t sweepEnd = p.sweepEnds[size_t(i)];
            if (sweepEnd >= 0 && c.afterEnd >= sweepEnd) {
                p.missed.push_back("the Stop of " + nameOf(i) +
                                   " is not known within one sweep: the device made rows " +
                                   std::to_string(c.beforeEnd) + ".." + std::to_string(c.afterEnd) +
                                   " around it, the sweep ends before " + std::to_string(sweepEnd));
            }
        }
        // The case ends with the last recording's end: the end of its last
        // sweep where its files tell it, else the device's row once it had
        // moved on after its Stop. An overrun after that hits no recording.
        int64_t caseEnd = 0;
        for (int i = 0; i < recordings; i++) {
            const RecordingAccount_t &a = accounts[size_t(i)];
            const int64_t end = p.sweepEnds[size_t(i)] >= 0
                                    ? p.sweepEnds[size_t(i)]
                                    : std::max(clicks[size_t(i)].endMovedOn, numbered(a) ? a.rows.back() + 1 : 0);
            caseEnd = std::max(caseEnd, end);
        }
        const std::vector<vx4sim::SimRowSpan_t> overruns = amplifier->status().overruns;
        for (size_t k = overrunsBefore; k < overruns.size(); k++) {
            const vx4sim::SimRowSpan_t &span = overruns[k];
            if (int64_t(span.first) < caseEnd && int64_t(span.first + span.rows) > clicks[0].beforeRecord) {
                p.missed.push_back("the device overran by " + std::to_string(span.rows) + " rows at its row " +
                                   std::to_string(span.first) + ": the library did not read it in time");
                break;
            }
        }
        std::cout << "the ring trailed the device by up to " << ringLag.mostRows() << " rows" << std::endl;
        for (int i = 0; i < recordings; i++) {
            std::cout << nameOf(i) << ": Record at " << clicks[size_t(i)].beforeRecord << ".."
                      << clicks[size_t(i)].recordMovedOn << ", Stop at " << clicks[size_t(i)].beforeEnd << ".."
                      << clicks[size_t(i)].afterEnd << ", its reset waited for row " << p.waitedEnds[size_t(i)]
                      << ", its last sweep ends before row " << p.sweepEnds[size_t(i)] << std::endl;
        }
        return p;
    }

    // What holds of a case's recordings however busy the machine was: no
    // account tells too much, no row is in two recordings, no message box,
    // and a recording whose Record came in no last sweep tells no wait.
    void expectWhatHoldsOnAnyMachine(const std::vector<PlannedRecording_t> &plan,
                                     const std::vector<RecordingClicks_t> &clicks,
                                     const std::vector<RecordingAccount_t> &accounts) const {
        const int recordings = int(plan.size());
        for (int i = 0; i < recordings; i++) {
            expectNothingTooMuchIsTold(accounts[size_t(i)], folderOf(i), QStringLiteral("sweep"), 1, clicks[size_t(i)]);
        }
        EXPECT_TRUE(boxWatch.messages.isEmpty()) << boxWatch.messages.join('\n').toStdString();
        int previous = -1;
        for (int i = 0; i < recordings; i++) {
            const std::vector<int64_t> &numbers = accounts[size_t(i)].rows;
            if (numbers.empty()) {
                continue;
            }
            EXPECT_GE(numbers.front(), 0) << nameOf(i) << "'s first row carries no number";
            EXPECT_GE(numbers.back(), 0) << nameOf(i) << "'s last row carries no number";
            if (previous >= 0) {
                EXPECT_GE(numbers.front(), accounts[size_t(previous)].rows.back() + 1)
                    << "rows in " << nameOf(previous) << " and " << nameOf(i) << ": the later starts at device row "
                    << numbers.front() << ", the earlier ends before row "
                    << accounts[size_t(previous)].rows.back() + 1;
            }
            previous = i;
        }
        for (int i = 0; i < recordings; i++) {
            if (plan[size_t(i)].inLastSweepOf < 0) {
                const RecordingAccount_t &a = accounts[size_t(i)];
                EXPECT_EQ(notesBeginning(a, QLatin1String(DataWriterConsumer::resetWaitsText)), 0)
                    << nameOf(i) << " waited for no recording:\n"
                    << a.notes.join('\n').toStdString();
                EXPECT_FALSE(a.notes.join('\n').contains(QLatin1String(DataWriterConsumer::resetWaitedCauseText)))
                    << nameOf(i) << " waited for no recording:\n"
                    << a.notes.join('\n').toStdString();
            }
        }
    }

    // What the program had to make of a case's recordings once its premises
    // held: every account whole; a recording stopped while it waited holds
    // no row and says once that it never began; every other one holds whole
    // sweeps of consecutive rows and ends with the sweep in progress at its
    // Stop; one whose Record came in a last sweep starts after that sweep,
    // and tells at its click that it waits and then that it began late,
    // naming the wait.
    void expectTheirPlan(const std::vector<PlannedRecording_t> &plan, const std::vector<RecordingClicks_t> &clicks,
                         const std::vector<RecordingAccount_t> &accounts, const Premises_t &premises,
                         int64_t sweepRows) const {
        const QString waitText = QLatin1String(DataWriterConsumer::resetWaitsText);
        const int recordings = int(plan.size());
        for (int i = 0; i < recordings; i++) {
            expectEveryLackIsTold(accounts[size_t(i)], folderOf(i), clicks[size_t(i)]);
        }
        for (int i = 0; i < recordings; i++) {
            const RecordingAccount_t &a = accounts[size_t(i)];
            const std::string notes = a.notes.join('\n').toStdString();
            const int j = plan[size_t(i)].inLastSweepOf;
            if (j >= 0) {
                EXPECT_EQ(notesBeginning(a, waitText), 1) << nameOf(i) << " does not tell its wait once:\n" << notes;
            }
            if (plan[size_t(i)].stoppedWhileItWaits) {
                EXPECT_TRUE(a.rows.empty()) << nameOf(i) << ", stopped while it waited, holds rows";
                EXPECT_EQ(a.neverBeganLines, 1) << notes;
                EXPECT_EQ(a.lateStartLines, 0) << notes;
                continue;
            }
            ASSERT_FALSE(a.rows.empty()) << nameOf(i) << " holds no row, though its Stop came "
                                         << premises.rooms[size_t(i)]
                                         << " rows after the end its reset waited for and the ring held that end "
                                         << "a late start's limit before it: its reset waited too long";
            ASSERT_GE(a.rows.front(), 0) << nameOf(i) << "'s first row carries no number";
            ASSERT_GE(a.rows.back(), 0) << nameOf(i) << "'s last row carries no number";
            expectWholeSweepsWithoutAJump(nameOf(i).c_str(), a.rows, sweepRows);
            if (premises.sweepEnds[size_t(i)] >= 0) {
                EXPECT_EQ(a.rows.back() + 1, premises.sweepEnds[size_t(i)])
                    << nameOf(i) << "'s last row is not its last sweep's: it holds "
                    << int64_t(a.rows.size()) / sweepRows << " sweeps";
            }
            if (j < 0) {
                continue;
            }
            EXPECT_GE(a.rows.front(), premises.sweepEnds[size_t(j)])
                << nameOf(i) << " starts inside " << nameOf(j) << "'s last sweep";
            EXPECT_EQ(notesBeginning(a, QStringLiteral("The recording began ")), 1)
                << nameOf(i) << "'s labbook does not tell its late start once:\n"
                << notes;
            EXPECT_EQ(a.lateStartLines, 1) << nameOf(i) << "'s late start does not count its rows:\n" << notes;
            EXPECT_TRUE(a.notes.join('\n').contains(QLatin1String(DataWriterConsumer::resetWaitedCauseText)))
                << nameOf(i) << "'s late start does not name the last sweep it waited for:\n"
                << notes;
        }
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

    // The device row after the sweep in progress at device row `row` of a
    // recording whose first row is the device's row `first`: its sweeps lie
    // one after another from there, whatever its files hold after it (the
    // first sweep where `row` comes before it).
    static int64_t endOfTheSweepAt(int64_t first, int64_t sweepRows, int64_t row) {
        const int64_t sweep = row > first ? (row - first) / sweepRows : 0;
        return first + (sweep + 1) * sweepRows;
    }

    int recordingsEnded = 0;
    // The recordings of the attempts before this one.
    int firstRecording = 0;
    QObject endedReceiver;
    size_t overrunsBefore = 0;
};

class RecordAgainInTheLastSweepWindow : public LastSweepWindowTest,
                                        public ::testing::WithParamInterface<LastSweepCase_t> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(setUpInSweeps(*GetParam().board)); }
};

TEST_P(RecordAgainInTheLastSweepWindow, TheLastSweepHoldsOnlyItsOwnRows) {
    int64_t sweepRows = 0;
    ASSERT_NO_FATAL_FAILURE(connectForSweeps(GetParam().name, GetParam().rateHz, sweepRows));
    // The Stop inside the first recording's second sweep, the second Record
    // well before that sweep's end and the second Stop after it.
    const std::vector<PlannedRecording_t> plan = {{-1, false}, {0, false}};
    runPremisedCase(GetParam().name, 1, [&](int attempt) {
        Premises_t premises;
        [&] {
            std::vector<RecordingClicks_t> clicks(plan.size());
            startWatching(attempt, int(plan.size()));
            ASSERT_NO_FATAL_FAILURE(clickRecord(clicks[0]));
            ASSERT_NO_FATAL_FAILURE(waitForDeviceRow(clicks[0].afterRecord + rows(lastSweepStopAfter)));
            ASSERT_NO_FATAL_FAILURE(clickStopAndSeeTheLook(clicks[0]));
            ASSERT_NO_FATAL_FAILURE(waitForDeviceRow(clicks[0].beforeEnd + rows(lastSweepPause)));
            ASSERT_NO_FATAL_FAILURE(clickRecord(clicks[1]));
            ASSERT_NO_FATAL_FAILURE(waitForDeviceRow(clicks[1].afterRecord + rows(lastSweepSecondStopAfter)));
            ASSERT_NO_FATAL_FAILURE(clickStopAndSeeTheLook(clicks[1]));
            ASSERT_NO_FATAL_FAILURE(waitUntilEnded(2));

            const std::vector<RecordingAccount_t> accounts = readRecordings(2, sweepRows);
            premises = premisesOf(plan, clicks, accounts, sweepRows);
            expectWhatHoldsOnAnyMachine(plan, clicks, accounts);
            if (premises.held()) {
                ASSERT_NO_FATAL_FAILURE(expectTheirPlan(plan, clicks, accounts, premises, sweepRows));
            }
        }();
        return MissedPremises_t(premises);
    });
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
    // Each Record inside the last sweep of the recording before.
    std::vector<PlannedRecording_t> plan;
    for (int i = 0; i < recordings; i++) {
        plan.push_back({i - 1, false});
    }

    // Each Stop at its place in the sweeps the recording should make: the
    // first recording's from its Record on, a later one's from the end of
    // the sweep in progress at the Stop before (or from its Record, where
    // that came later).
    runPremisedCase(GetParam().name, 1, [&](int attempt) {
        Premises_t premises;
        [&] {
            std::vector<RecordingClicks_t> clicks(plan.size());
            startWatching(attempt, recordings);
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
            ASSERT_NO_FATAL_FAILURE(waitUntilEnded(recordings));

            const std::vector<RecordingAccount_t> accounts = readRecordings(recordings, sweepRows);
            premises = premisesOf(plan, clicks, accounts, sweepRows);
            expectWhatHoldsOnAnyMachine(plan, clicks, accounts);
            if (premises.held()) {
                ASSERT_NO_FATAL_FAILURE(expectTheirPlan(plan, clicks, accounts, premises, sweepRows));
            }
        }();
        return MissedPremises_t(premises);
    });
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
    const QString waitText = QLatin1String(DataWriterConsumer::resetWaitsText);
    // The second Record and Stop inside the first recording's last sweep,
    // the third Record too; the third Stop after it.
    const std::vector<PlannedRecording_t> plan = {{-1, false}, {0, true}, {0, false}};
    runPremisedCase(GetParam().name, 1, [&](int attempt) {
        Premises_t premises;
        [&] {
            std::vector<RecordingClicks_t> clicks(plan.size());
            startWatching(attempt, int(plan.size()));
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
            const int64_t waitToldAt = deviceRowOnceTheLabbookTells(folderOf(2), waitText, labbookWaitMs);
            ASSERT_NO_FATAL_FAILURE(waitForDeviceRow(clicks[2].afterRecord + rows(waitedThirdStopAfter)));
            const int64_t lateToldAt =
                deviceRowOnceTheLabbookTells(folderOf(2), QStringLiteral("The recording began "), labbookWaitMs);
            ASSERT_NO_FATAL_FAILURE(clickStopAndSeeTheLook(clicks[2]));
            ASSERT_NO_FATAL_FAILURE(waitUntilEnded(3));

            const std::vector<RecordingAccount_t> accounts = readRecordings(3, sweepRows);
            premises = premisesOf(plan, clicks, accounts, sweepRows);
            expectWhatHoldsOnAnyMachine(plan, clicks, accounts);
            if (!premises.held()) {
                return;
            }
            ASSERT_NO_FATAL_FAILURE(expectTheirPlan(plan, clicks, accounts, premises, sweepRows));

            // The wait is told at the click, before the first row: in the labbook
            // before the late start, and (unless the machine held everything back)
            // while the device was still in the last sweep it waited for. The third
            // recording begins at that sweep's end, less the rows on their way at
            // its reset.
            const RecordingAccount_t &third = accounts[2];
            const int64_t lastSweepEnd = premises.sweepEnds[0];
            std::cout << "the third recording's wait told at device row " << waitToldAt << ", its late start at "
                      << lateToldAt << std::endl;
            EXPECT_GE(waitToldAt, 0) << "the third recording's wait was not told while it waited";
            EXPECT_GE(lateToldAt, 0) << "the third recording's late start was not told before its Stop";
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
            EXPECT_LE(third.rows.front(), lastSweepEnd + ringLag.mostRows() + accountTolerance())
                << "the third recording began later than the first one's last sweep end and the rows on their way";
        }();
        return MissedPremises_t(premises);
    });
}

INSTANTIATE_TEST_SUITE_P(Boards, RecordStopWhileItWaitsWindow,
                         ::testing::Values(WaitedStopCase_t{"Type24At200kHz", &lastSweepType24Board, 2e5},
                                           WaitedStopCase_t{"FourChannelAt1250Hz", &lastSweepFourChannelBoard, 1250.0}),
                         [](const ::testing::TestParamInfo<WaitedStopCase_t> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
