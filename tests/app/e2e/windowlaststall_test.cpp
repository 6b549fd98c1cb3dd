// A stall of the device around the user's Stop, in the window: the type-24
// board (and, for a Stop inside the stall, the four-channel board at its
// slowest rate) numbers its rows (channels 0 and 1) and is recorded from the Record
// button to raw and to ABF files, gap-free and in sweeps; the device stalls
// for 300 ms just after the Stop, a tenth of a second before it (the user
// clicks Stop as the plots freeze) or half a second before it. Each
// recording is read back and its account checked: the rows its files hold
// and the rows its labbook tells lacking make up the device's rows from its
// Record click to its end, each told once.
//
// The gap detector tells a shortfall only after its window and settling; the
// recording must not close before that: a stall inside the recording is in
// its files with the loss's tag at its row (read back by Neo), the sweeps
// after it start where the device made them, and its labbook has the loss's
// line. A Stop inside the stall ends a gap-free recording where the stall
// began: its labbook and ABF tag (at its last row) tell the rows lost up to
// the click. In sweeps the recording stores on to the end of its sweep, past
// the stall: its files hold the whole gap, and its labbook and the tag at
// the gap's row tell the whole stall. A stall after the Stop row is not the
// recording's, unless its last sweep runs on across it.
//
// Where the Stop click landed is judged after it, in the device's rows: the
// rows read around the click against the rows the device tells its stall
// kept back. A busy machine may bring the click elsewhere than the case
// wants it (past the stall's end when it was meant inside), or the device
// may overrun beside the stall: the case then records again, and after a few
// such misses it is skipped, saying where the click landed (in the strict
// mode it fails; see premisedcase.h).
#include "acquisition/labbook.h"
#include "acquisition/labbookfilewriter.h"
#include "tests/app/e2e/premisedcase.h"
#include "tests/app/e2e/rowcountedwindow.h"
#include "tests/support/abfcontents.h"
#include "tests/support/rownumbers.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace vx4test;
using namespace std::chrono_literals;
using Access = ConnectedGuiTestAccess;
namespace api = vx4CommLib;

// The boards the stall is met on: the type-24 board at the rate closest to
// 50 kHz, and the four-channel board at its slowest rate, where a packet of
// rows lasts longer than the gap detector's slack.
struct StallBoard_t {
    const char *serial;
    int version;
    int subversion;
    double rateHz;
};
constexpr StallBoard_t type24Board{"SIM02401", 3, 14, 5e4};
constexpr StallBoard_t fourChannelBoard{"SIM00001", 4, 3, 1250.0};
constexpr int stallWaitMs = 120000;
// How many recordings a case makes, outside the strict mode, before it gives
// up on the Stop click and the stall landing where it wants them (a busy
// machine may bring the click late).
constexpr int stallAttempts = 3;

// What Neo shows of ABF files (tools/abf_readback.py): one object per file.
QJsonArray neoViewsOf(const QStringList &files) {
    QProcess process;
    process.start(VEXA4_SYSTEM_PYTHON, QStringList{VEXA4_ABF_READBACK_SCRIPT, "--samples", "1"} + files);
    EXPECT_TRUE(process.waitForFinished(600000)) << "the read-back script did not finish";
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    QJsonArray views;
    for (const QJsonValue &file :
         QJsonDocument::fromJson(process.readAllStandardOutput()).object()["files"].toArray()) {
        views.append(file.toObject()["neo"]);
    }
    return views;
}

enum class StallStop_t { BeforeTheStall, InsideTheStall, AfterTheStall };

struct StallCase_t {
    const char *name;
    StallStop_t stop;
    // Sweeps of this length, or gap-free with 0.
    double sweepSeconds;
    // 0 raw, 1 ABF (raw files are never cut into sweeps: a sweep length
    // set stays unused).
    int format;
    const StallBoard_t *board = &type24Board;
};

void PrintTo(const StallCase_t &c, std::ostream *os) {
    *os << c.name;
}

class StallAroundStopWindow : public RowCountedWindowTest, public ::testing::WithParamInterface<StallCase_t> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimulatedAppTest::SetUp());
        recordUntilStoppedAs("stall");
        const StallBoard_t &board = *GetParam().board;
        ASSERT_NO_FATAL_FAILURE(attachBoard(board.serial, board.version, board.subversion, 129));
        // The labbook's disk is slow: its lines reach the files a while
        // after the window told them.
        LabbookFileWriter::setWriteHook([] { std::this_thread::sleep_for(std::chrono::milliseconds(40)); });
    }

    void TearDown() override {
        LabbookFileWriter::setWriteHook(nullptr);
        RowCountedWindowTest::TearDown();
    }

    // Connects the board, samples at the board's rate and keeps only the
    // numbered channels' files.
    void connectBoard() {
        ASSERT_NO_FATAL_FAILURE(openWindow());
        ASSERT_NO_FATAL_FAILURE(RowCountedWindowTest::connectBoard());
        ASSERT_NO_FATAL_FAILURE(chooseRateNear(GetParam().board->rateHz));
        ASSERT_NO_FATAL_FAILURE(keepTheNumberedChannels());
    }

    // A recording made for the case: where its clicks and the stall landed
    // in the device's rows.
    struct StallRecording_t {
        QString folder;
        RecordingClicks_t clicks;
        // The device's count when the test asked for the stall (the stall
        // begins on its clock, which that count may lag on a busy machine).
        int64_t madeAtStall = 0;
        // The rows the stall kept back, as the device tells them:
        // [stallFirst, stallEnd).
        int64_t stallFirst = 0;
        int64_t stallEnd = 0;
        // A Stop inside the stall in sweeps: the device's rows from the
        // recording's first row to the stall (its sweeps lie one after
        // another from its first row; -1: its files hold no numbered first
        // row), and the rows of a sweep.
        int64_t rowsBeforeStall = -1;
        int64_t sweepRows = 0;
        // What the click missed of the case, in the device's rows (empty:
        // the case was met).
        std::string missed;
        // The device's own overrun beside the stall (empty: none).
        std::string overran;
    };

    // The rows of the device's last stall, once it has made a row past it.
    void waitForTheWholeStall(StallRecording_t &made) {
        ASSERT_TRUE(waitFor(
            [&] {
                const vx4sim::SimAmplifierStatus_t status = amplifier->status();
                made.stallFirst = int64_t(status.lastStall.first);
                made.stallEnd = made.stallFirst + int64_t(status.lastStall.rows);
                return status.lastStall.rows > 0 && int64_t(status.rowNumber) > made.stallEnd;
            },
            stallWaitMs))
            << "the device did not make its rows past the stall";
    }

    // Where the case wants the Stop click, in the device's rows: the rows it
    // read just before the click and once the look that gives the recording
    // its Stop row was answered hold the click's row, and the stall's rows
    // are the device's own. Returns what the click missed (empty: nothing).
    std::string whatTheClickMissed(const StallCase_t &c, const StallRecording_t &made) const {
        const RecordingClicks_t &clicks = made.clicks;
        const int64_t stallFirst = made.stallFirst;
        const int64_t stallEnd = made.stallEnd;
        std::ostringstream missed;
        const auto click = [&] { return std::to_string(clicks.beforeEnd) + ".." + std::to_string(clicks.afterEnd); };
        const auto stall = [&] { return "[" + std::to_string(stallFirst) + ", " + std::to_string(stallEnd) + ")"; };
        switch (c.stop) {
        case StallStop_t::BeforeTheStall:
            if (stallFirst < clicks.afterEnd) {
                missed << "the stall's rows " << stall() << " began before the Stop click's row " << click();
            }
            break;
        case StallStop_t::InsideTheStall:
            if (clicks.beforeEnd < stallFirst || clicks.afterEnd >= stallEnd) {
                missed << "the Stop click's rows " << click() << " are not inside the stall's rows " << stall();
            } else if (made.sweepRows > 0 && made.rowsBeforeStall >= 0 && made.rowsBeforeStall % made.sweepRows == 0) {
                // The Stop's row is then a sweep's end: no sweep is in
                // progress to run on past the stall.
                missed << "the stall's rows " << stall() << " began at the end of a sweep: " << made.rowsBeforeStall
                       << " rows of the device from the recording's first row to it, in sweeps of " << made.sweepRows;
            }
            break;
        case StallStop_t::AfterTheStall: {
            // The stall is meant for the recording's last second: the rows
            // after it up to the click, and the rest of a sweep that runs
            // on, fit in it.
            const bool sweeps = c.sweepSeconds > 0.0 && c.format == 1;
            const int64_t runsOn = sweeps ? int64_t(c.sweepSeconds * rateHz) : 0;
            if (clicks.beforeEnd < stallEnd) {
                missed << "the Stop click's rows " << click() << " came before the end of the stall's rows " << stall();
            } else if (clicks.afterEnd + runsOn - stallEnd >= int64_t(rateHz)) {
                missed << "the Stop click's rows " << click() << " came more than a second of rows after the stall's "
                       << stall();
            }
            break;
        }
        }
        return missed.str();
    }

    // Records into `made.folder` (the board connected) and lets the device
    // stall 300 ms around the Stop as the case says; notes where the click
    // and the stall landed once the recording has ended.
    void recordAroundAStall(const StallCase_t &c, StallRecording_t &made) {
        const bool sweeps = c.sweepSeconds > 0.0 && c.format == 1;
        DataWriterConsumer *writer = Access::writers(*window).value(c.format);
        ASSERT_NE(writer, nullptr);
        bool ended = false;
        const QMetaObject::Connection watch =
            QObject::connect(writer, &DataWriterConsumer::recording, window.get(), [&](bool on) { ended = !on; });
        const auto stopWatching = qScopeGuard([&] { QObject::disconnect(watch); });
        const auto rows = [this](double seconds) { return int64_t(seconds * rateHz); };
        const QString firstFile =
            made.folder + (c.format == 0 ? QStringLiteral("stall_000.dat") : QStringLiteral("stall_CH001_000.abf"));
        const int64_t stallRows = rows(0.300);
        RecordingClicks_t &clicks = made.clicks;

        pass(500);
        ASSERT_NO_FATAL_FAILURE(clickRecord(clicks));
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(firstFile); }, stallWaitMs)) << firstFile.toStdString();
        // Past a window of the gap detector: the stall is not the stream's
        // first second.
        pass(1500);
        const size_t overrunsBefore = amplifier->status().overruns.size();
        const auto stall = [&] {
            made.madeAtStall = deviceRow();
            ASSERT_TRUE(simulator->stall(serial, 300ms));
        };
        const auto stop = [&] { clickStopAndSeeTheLook(clicks); };
        switch (c.stop) {
        case StallStop_t::BeforeTheStall:
            // The stall begins once the recording has its Stop row.
            ASSERT_NO_FATAL_FAILURE(stop());
            ASSERT_NO_FATAL_FAILURE(stall());
            ASSERT_NO_FATAL_FAILURE(waitForTheWholeStall(made));
            break;
        case StallStop_t::InsideTheStall:
            // A tenth of a second of the device's rows into the stall (the
            // device counts the rows it makes, sent or not), from the first
            // row it kept back.
            ASSERT_NO_FATAL_FAILURE(stall());
            ASSERT_TRUE(waitFor(
                [&] {
                    const vx4sim::SimRowSpan_t kept = amplifier->status().lastStall;
                    return kept.rows > 0 && deviceRow() >= int64_t(kept.first) + rows(0.1);
                },
                stallWaitMs));
            ASSERT_NO_FATAL_FAILURE(stop());
            break;
        case StallStop_t::AfterTheStall:
            // Stop comes once the device has made 200 ms of rows after the
            // stall.
            ASSERT_NO_FATAL_FAILURE(stall());
            ASSERT_NO_FATAL_FAILURE(waitForTheWholeStall(made));
            ASSERT_TRUE(waitFor([&] { return deviceRow() >= made.stallEnd + rows(0.200); }, stallWaitMs));
            ASSERT_NO_FATAL_FAILURE(stop());
            break;
        }
        ASSERT_TRUE(waitFor([&] { return ended; }, stallWaitMs)) << "the recording did not end";
        ASSERT_NO_FATAL_FAILURE(waitForTheWholeStall(made));
        // The last row a recording in sweeps may hold: the end of the sweep
        // in progress at its Stop row, the stall's rows not stored.
        const int64_t lastMayHold = clicks.afterEnd + (sweeps ? rows(c.sweepSeconds) + stallRows : 0);
        const std::vector<vx4sim::SimRowSpan_t> overruns = amplifier->status().overruns;
        if (overruns.size() > overrunsBefore && int64_t(overruns[overrunsBefore].first) < lastMayHold) {
            // A machine so busy that the library did not read the device for
            // long: it lost rows of its own beside the stall, and the
            // recording is rightly told them too.
            made.overran = "the device overran by " + std::to_string(overruns[overrunsBefore].rows) + " rows at row " +
                           std::to_string(overruns[overrunsBefore].first) + " beside the stall";
        }
        if (sweeps && c.stop == StallStop_t::InsideTheStall) {
            const std::vector<int64_t> stored = rowsRecordedIn(made.folder, QStringLiteral("stall"), c.format);
            if (!stored.empty() && stored.front() >= 0 && stored.front() <= made.stallFirst) {
                made.rowsBeforeStall = made.stallFirst - stored.front();
            }
            RecordSettingsDialog *plan =
                window->findChild<ProtocolDockWidget *>(QStringLiteral("protocolDw"))->getRecordSettingsDialog();
            made.sweepRows = int64_t(std::llround(plan->getDataSize().sweepSamples));
            ASSERT_GT(made.sweepRows, 0);
        }
        made.missed = whatTheClickMissed(c, made);
    }

    // Records as the case says, lets the device stall 300 ms around the
    // Stop and checks what the files, Neo and the recording's labbook tell
    // of it once the recording has ended. A busy machine may bring the
    // click elsewhere than the case wants it: the case records again, and
    // after a few misses it is skipped (or fails, in the strict mode).
    void stopAroundAStall(const StallCase_t &c) {
        settings.set(RecordSettingsDialog::recordFormatKey, c.format);
        settings.set(RecordSettingsDialog::episodicDurationKey, c.sweepSeconds);
        ASSERT_NO_FATAL_FAILURE(connectBoard());
        runPremisedCase(c.name, stallAttempts, [&](int attempt) {
            MissedPremises_t missed;
            StallRecording_t made;
            // A recording under a name already used goes to a folder of its
            // own.
            made.folder = RecordSettingsDialog::defaultRecordPath() +
                          (attempt == 0 ? QStringLiteral("stall/") : QStringLiteral("stall_%1/").arg(attempt));
            [&] {
                ASSERT_NO_FATAL_FAILURE(recordAroundAStall(c, made));
                if (!made.overran.empty()) {
                    missed.add(made.overran);
                }
                if (!made.missed.empty()) {
                    missed.add(made.missed);
                }
                if (missed.held()) {
                    ASSERT_NO_FATAL_FAILURE(expectTheStallAccounted(c, made));
                }
            }();
            return missed;
        });
    }

    // Checks what the files, Neo and the recording's labbook tell of the
    // stall, its click where the case wants it.
    void expectTheStallAccounted(const StallCase_t &c, const StallRecording_t &made) {
        const bool sweeps = c.sweepSeconds > 0.0 && c.format == 1;
        const auto rows = [this](double seconds) { return int64_t(seconds * rateHz); };
        const QString &folder = made.folder;
        const RecordingClicks_t &clicks = made.clicks;
        const int64_t madeAtStall = made.madeAtStall;
        const int64_t packetRows = amplifier->layout().packetSamples;
        // The gap detector's count and place of a stall: its scheduling
        // slack, each way, and a packet or two.
        const int64_t slackRows = rows(0.030) + 2 * packetRows;

        // Every row of the recording is in its files or told lacking, once.
        ASSERT_NO_FATAL_FAILURE(waitForLabbookFiles());
        const RecordingAccount_t account = expectTheAccountBalances(folder, QStringLiteral("stall"), c.format, clicks);
        const std::vector<int64_t> &numbers = account.rows;
        ASSERT_FALSE(numbers.empty());
        ASSERT_GE(numbers.front(), 0);
        ASSERT_GE(numbers.back(), 0);
        const int64_t end = numbers.back() + 1;
        const std::vector<Disturbance_t> gaps = findDisturbances(numbers);
        ASSERT_LE(gaps.size(), 1u) << "the stall alone disturbs the rows";
        const QString lines = account.notes.join('\n');
        std::cout << c.name << ": " << numbers.size() << " rows at " << rateHz
                  << " rows/s; the stall asked for at device row " << madeAtStall << " kept back rows "
                  << made.stallFirst << ".." << made.stallEnd << ", Stop at " << clicks.beforeEnd << ".."
                  << clicks.afterEnd << "; the recording ends before row " << end;
        if (!gaps.empty()) {
            std::cout << "; the stall skips " << gaps.front().skippedRows << " rows at file row "
                      << gaps.front().fileRow;
        }
        std::cout << "; its labbook:\n" << lines.toStdString() << std::endl;
        const QString lacking = QString::fromLatin1(DataWriterConsumer::stopNotReachedText).section('%', 0, 0);
        // Where its files end: a gap-free recording at its Stop row, or
        // where the stall began when that was inside it; one in sweeps at
        // the end of its sweep, past its Stop row.
        const bool stopInside = c.stop == StallStop_t::InsideTheStall;
        if (stopInside && !sweeps) {
            // The device's count when the stall was asked for may lag its
            // clock, where the stall begins, on a busy machine.
            EXPECT_GE(end, madeAtStall - slackRows) << "the file does not end at the stall";
            EXPECT_LE(end, madeAtStall + slackRows + libraryLateRows()) << "the file does not end at the stall";
            EXPECT_LT(end, clicks.beforeEnd - rows(0.050));
        } else {
            EXPECT_GE(end, clicks.beforeEnd - rows(0.010)) << "the recording lacks rows made before its Stop";
            EXPECT_FALSE(lines.contains(lacking)) << lines.toStdString();
            if (!sweeps) {
                EXPECT_LE(end, clicks.afterEnd + rows(0.010) + libraryLateRows()) << "rows past its Stop row";
            }
        }
        if (stopInside && !sweeps) {
            EXPECT_TRUE(gaps.empty()) << "a gap at file row " << gaps.front().fileRow;
            ASSERT_NO_FATAL_FAILURE(expectTheRowsUpToTheClickTold(folder, account, clicks, end, slackRows));
        } else if (gaps.empty()) {
            // The stall came after the recording's end: none of its rows.
            EXPECT_TRUE(c.stop == StallStop_t::BeforeTheStall) << "the stall is not in the files";
            EXPECT_TRUE(account.losses.empty()) << lines.toStdString();
        } else {
            ASSERT_NO_FATAL_FAILURE(expectTheStallToldWhole(c, folder, account, gaps.front(), slackRows));
        }
        EXPECT_TRUE(boxWatch.messages.isEmpty()) << boxWatch.messages.join('\n').toStdString();
    }

    // A gap-free recording stopped inside the stall ends where it began: its
    // labbook tells the rows lost from there to the click (not the whole
    // stall), once, and nothing of rows it lacks before Stop; its ABF file
    // has the loss's tag at its last row.
    void expectTheRowsUpToTheClickTold(const QString &folder, const RecordingAccount_t &account,
                                       const RecordingClicks_t &clicks, int64_t end, int64_t slackRows) {
        const QString lines = account.notes.join('\n');
        if (account.losses.empty()) {
            // Where the loss went instead: the session's labbook tells
            // whether and when it was told.
            FAIL() << "no line of the loss in the recording's labbook:\n"
                   << lines.toStdString() << "\nthe session's labbook:\n"
                   << sessionLabbookText().toStdString();
        }
        EXPECT_EQ(account.losses.size(), 1u) << lines.toStdString();
        // The rows from there to the click, within a pass or two of rows on
        // each side; never the whole stall.
        const int64_t lostRows = account.losses.front();
        EXPECT_GE(lostRows, clicks.beforeEnd - end - slackRows);
        EXPECT_LE(lostRows, clicks.afterEnd - end + slackRows);
        EXPECT_EQ(account.lackLines, 0) << lines.toStdString();
        if (GetParam().format == 1) {
            // The loss's tag at the file's last row.
            const std::vector<FileTag_t> tags =
                readAbfTags(filesIn(folder, QStringLiteral("stall_CH001_*.abf")).value(0));
            ASSERT_EQ(tags.size(), 1u) << "no tag of the loss";
            EXPECT_EQ(QString::fromStdString(tags.back().comment).trimmed(),
                      QStringLiteral("Lost %1 rows").arg(lostRows));
            EXPECT_GE(tags.back().time, int32_t(account.rows.size()) - 1);
            EXPECT_LE(tags.back().time, int32_t(account.rows.size()));
        }
    }

    // The stall is in the files: the recording's labbook tells it whole,
    // once; in ABF its tag (read by Neo) sits at the gap's row (in sweeps,
    // in real time: after the rows lost), and every sweep starts where the
    // device made its first row.
    void expectTheStallToldWhole(const StallCase_t &c, const QString &folder, const RecordingAccount_t &account,
                                 const Disturbance_t &gap, int64_t slackRows) {
        const std::vector<int64_t> &numbers = account.rows;
        const QString lines = account.notes.join('\n');
        EXPECT_NEAR(double(gap.skippedRows), double(int64_t(0.300 * rateHz)), double(slackRows));
        if (c.stop == StallStop_t::AfterTheStall) {
            // The stall lies in the recording's last second.
            EXPECT_GT(gap.fileRow, int64_t(numbers.size()) - int64_t(rateHz));
        }
        if (account.losses.empty()) {
            FAIL() << "no line of the loss in the recording's labbook:\n"
                   << lines.toStdString() << "\nthe session's labbook:\n"
                   << sessionLabbookText().toStdString();
        }
        EXPECT_EQ(account.losses.size(), 1u) << lines.toStdString();
        EXPECT_TRUE(lines.contains(QStringLiteral("(fewer rows arrived"))) << lines.toStdString();
        const int64_t told = account.losses.front();
        EXPECT_NEAR(double(told), double(gap.skippedRows), double(slackRows)) << "the stall is not told whole";
        if (c.format == 0) {
            return;
        }
        const QJsonArray views = neoViewsOf({filesIn(folder, QStringLiteral("stall_CH001_*.abf")).value(0)});
        ASSERT_EQ(views.size(), 1);
        const QJsonObject neo = views[0].toObject();
        ASSERT_FALSE(neo.contains("error")) << neo["error"].toString().toStdString();
        const QJsonArray tags = neo["tags"].toArray();
        ASSERT_EQ(tags.size(), 1) << "no tag of the loss";
        EXPECT_EQ(tags[0]["comment"].toString(), QStringLiteral("Lost %1 rows").arg(told));
        const int64_t tagRow = int64_t(std::llround(tags[0]["time"].toDouble() * rateHz));
        const bool sweeps = c.sweepSeconds > 0.0 && c.format == 1;
        const int64_t gapRow = sweeps ? numbers[size_t(gap.fileRow)] - numbers.front() : gap.fileRow;
        EXPECT_NEAR(double(tagRow), double(gapRow), double(slackRows)) << "the tag is not at the gap";
        if (sweeps) {
            RecordSettingsDialog *plan =
                window->findChild<ProtocolDockWidget *>(QStringLiteral("protocolDw"))->getRecordSettingsDialog();
            const int64_t sweepRows = int64_t(std::llround(plan->getDataSize().sweepSamples));
            ASSERT_GT(sweepRows, 0);
            const QJsonArray starts = neo["starts"].toArray();
            ASSERT_EQ(int64_t(starts.size()), int64_t(numbers.size()) / sweepRows) << "whole sweeps";
            EXPECT_EQ(int64_t(numbers.size()) % sweepRows, 0) << "the last sweep is partial";
            for (int s = 0; s < starts.size(); ++s) {
                const double made = double(numbers[size_t(s) * size_t(sweepRows)] - numbers.front()) / rateHz;
                EXPECT_NEAR(starts[s].toDouble(), made, double(slackRows) / rateHz) << "sweep " << s;
            }
        }
    }
};

TEST_P(StallAroundStopWindow, TheRecordingHoldsOrTellsEveryRowOnce) {
    stopAroundAStall(GetParam());
}

// Sweeps of 0.2 s: a sweep in progress at a Stop inside the stall runs on
// past it. A stall that begins after the Stop row lies inside the last sweep
// only while it runs on: sweeps of a second make that likely. A user who set
// a sweep length and then chose raw files records them gap-free.
INSTANTIATE_TEST_SUITE_P(
    StopAndStall, StallAroundStopWindow,
    ::testing::Values(
        StallCase_t{"GapFreeRawStopBeforeTheStall", StallStop_t::BeforeTheStall, 0.0, 0},
        StallCase_t{"GapFreeAbfStopBeforeTheStall", StallStop_t::BeforeTheStall, 0.0, 1},
        StallCase_t{"RawWithASweepLengthStopBeforeTheStall", StallStop_t::BeforeTheStall, 1.0, 0},
        StallCase_t{"SweepAbfStopBeforeTheStall", StallStop_t::BeforeTheStall, 1.0, 1},
        StallCase_t{"GapFreeRawStopInsideTheStall", StallStop_t::InsideTheStall, 0.0, 0},
        StallCase_t{"GapFreeAbfStopInsideTheStall", StallStop_t::InsideTheStall, 0.0, 1},
        StallCase_t{"RawWithASweepLengthStopInsideTheStall", StallStop_t::InsideTheStall, 0.2, 0},
        StallCase_t{"SweepAbfStopInsideTheStall", StallStop_t::InsideTheStall, 0.2, 1},
        StallCase_t{"GapFreeRawStopAfterTheStall", StallStop_t::AfterTheStall, 0.0, 0},
        StallCase_t{"GapFreeAbfStopAfterTheStall", StallStop_t::AfterTheStall, 0.0, 1},
        StallCase_t{"RawWithASweepLengthStopAfterTheStall", StallStop_t::AfterTheStall, 0.2, 0},
        StallCase_t{"SweepAbfStopAfterTheStall", StallStop_t::AfterTheStall, 0.2, 1},
        StallCase_t{"FourChannelGapFreeAbfStopInsideTheStall", StallStop_t::InsideTheStall, 0.0, 1, &fourChannelBoard},
        StallCase_t{"FourChannelRawWithASweepLengthStopInsideTheStall", StallStop_t::InsideTheStall, 0.2, 0,
                    &fourChannelBoard},
        StallCase_t{"FourChannelSweepAbfStopInsideTheStall", StallStop_t::InsideTheStall, 0.2, 1, &fourChannelBoard}),
    [](const ::testing::TestParamInfo<StallCase_t> &info) { return std::string(info.param.name); });

} // namespace
