// Two four-channel boards connected as one ("All") at their slowest rate,
// 1.25 kHz, where a packet of 16 rows lasts 13.1 ms, longer than the gap
// detector's scheduling slack: the merged stream comes in whole packets of
// each board and is as far on as the slower of them, and Record's reset and
// purge pair the boards' packets anew. The first board numbers its rows
// (channels 0 and 1). The window is left idle, then records to ABF from the
// Record button, again and again: each Record's reset and purge may move
// the merged stream by up to a packet.
//
// Nothing is lost: no "Lost data" line in the session's labbook or the
// recording's, no lit lost-data lamp, every row from the first to the last
// in the files without a jump, and the account of the recording balances.
// A gap of 50 ms planted in the first board's stream while recording is
// told once, whole, on its row: one labbook line and one ABF tag there.
// The premise: neither board overran (a board the library did not read for
// long lost rows of its own, and the window rightly tells them).
#include "acquisition/labbook.h"
#include "tests/app/e2e/premisedcase.h"
#include "tests/app/e2e/rowcountedwindow.h"
#include "tests/support/abfcontents.h"
#include "tests/support/rownumbers.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QToolButton>

#include <iostream>
#include <string>

namespace {

using namespace vx4test;
using namespace std::chrono_literals;
using Access = ConnectedGuiTestAccess;

constexpr const char *firstBoard = "SIM00001";
constexpr const char *secondBoard = "SIM00002";
constexpr const char *lostDataLine = "Lost data:";

struct AsOneCase_t {
    const char *name;
    // Seconds of the device's time idle before the first Record.
    double idleSeconds;
    // Recordings of this many seconds each, a second apart: each Record's
    // reset and purge pair the boards' packets anew.
    int recordings;
    double recordSeconds;
    // A gap planted this far into the (only) recording (0: none), and how long.
    double gapAfterSeconds;
    std::chrono::milliseconds gap;
};

void PrintTo(const AsOneCase_t &c, std::ostream *os) {
    *os << c.name;
}

class BoardsAsOneWindow : public RowCountedWindowTest, public ::testing::WithParamInterface<AsOneCase_t> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimulatedAppTest::SetUp());
        recordUntilStoppedAs("asone");
        settings.set(RecordSettingsDialog::recordFormatKey, 1);
        serial = firstBoard;
        installConnectionLostDialog();
        ASSERT_NO_FATAL_FAILURE(attachDevices({simDevice(firstBoard, 4, 3, 129), simDevice(secondBoard, 4, 3, 129)}));
        amplifier = simulator->amplifier(firstBoard);
        ASSERT_NE(amplifier, nullptr);
        amplifier->setRowCounter(true);
        ASSERT_NE(simulator->amplifier(secondBoard), nullptr);
        boxWatch.start();
    }

    // The window at 1280×800, listing both boards; the user picks "All".
    void connectAll() {
        window = std::make_unique<MainWindow>();
        emit window->stopDetecting();
        window->onDevicesListChanged({firstBoard, secondBoard});
        window->resize(1280, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        auto *box = window->findChild<QComboBox *>(QStringLiteral("deviceBox"));
        auto *connectButton = window->findChild<QPushButton *>(QStringLiteral("connectButton"));
        ASSERT_TRUE(box != nullptr && connectButton != nullptr);
        const int all = box->findText(QStringLiteral("All"));
        ASSERT_GE(all, 0) << "no \"All\" for two boards";
        box->setCurrentIndex(all);
        QTest::mouseClick(connectButton, Qt::LeftButton);
        ASSERT_NE(Access::plotConsumer(*window), nullptr) << "not connected";
        ASSERT_EQ(vx4CommLib::getChannelsNumber(voltageChannels, currentChannels, gpChannels), vx4cl::Success);
        ASSERT_EQ(currentChannels, 8u) << "the two boards' channels as one device's";
        // From a faster rate: each board takes the new rate at its own
        // packet under way, so their packets lie at phases of their own.
        ASSERT_NO_FATAL_FAILURE(chooseRateNear(5000.0));
        ASSERT_NO_FATAL_FAILURE(letPass(0.5));
        ASSERT_NO_FATAL_FAILURE(chooseRateNear(1250.0));
        ASSERT_NO_FATAL_FAILURE(keepTheNumberedChannels());
    }

    // Lets the device make `seconds` of rows with the window's events handled.
    void letPass(double seconds) {
        const int64_t until = deviceRow() + int64_t(seconds * rateHz);
        ASSERT_TRUE(waitFor([&] { return deviceRow() >= until; }, rowCountedWaitMs));
    }

    bool lampLit() const {
        auto *lamp = window->findChild<QToolButton *>(QStringLiteral("lostDataLamp"));
        return lamp != nullptr && lamp->toolTip().startsWith(QStringLiteral("Losses of data"));
    }
};

TEST_P(BoardsAsOneWindow, ToldLossesAreLossesThatHappened) {
    const AsOneCase_t &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(connectAll());
    DataWriterConsumer *writer = Access::writers(*window).value(1);
    ASSERT_NE(writer, nullptr);
    bool ended = false;
    const QMetaObject::Connection watch =
        QObject::connect(writer, &DataWriterConsumer::recording, window.get(), [&](bool on) { ended = !on; });
    const auto stopWatching = qScopeGuard([&] { QObject::disconnect(watch); });
    // Recordings under a name already used go to folders of their own.
    int recordingsMade = 0;

    runPremisedCase(c.name, 1, [&](int) {
        MissedPremises_t missed;
        [&] {
            // A lamp lit by an earlier attempt is acknowledged, as a user
            // would, and only this attempt's lines count.
            if (lampLit()) {
                QTest::mouseClick(window->findChild<QToolButton *>(QStringLiteral("lostDataLamp")), Qt::LeftButton);
            }
            ASSERT_NO_FATAL_FAILURE(waitForLabbookFiles());
            const int toldBefore = int(sessionLabbookText().count(QLatin1String(lostDataLine)));
            const size_t overrunsBefore[2] = {amplifier->status().overruns.size(),
                                              simulator->amplifier(secondBoard)->status().overruns.size()};
            const auto overran = [&] {
                return amplifier->status().overruns.size() > overrunsBefore[0] ||
                       simulator->amplifier(secondBoard)->status().overruns.size() > overrunsBefore[1];
            };

            ASSERT_NO_FATAL_FAILURE(letPass(c.idleSeconds));
            ASSERT_NO_FATAL_FAILURE(waitForLabbookFiles());
            const int toldIdle = int(sessionLabbookText().count(QLatin1String(lostDataLine))) - toldBefore;
            const bool litIdle = lampLit();

            std::vector<QString> folders;
            std::vector<RecordingClicks_t> recorded;
            int64_t madeAtGap = 0;
            for (int n = 0; n < c.recordings; n++, recordingsMade++) {
                RecordingClicks_t clicks;
                ended = false;
                const QString folder =
                    RecordSettingsDialog::defaultRecordPath() +
                    (recordingsMade == 0 ? QStringLiteral("asone/") : QStringLiteral("asone_%1/").arg(recordingsMade));
                ASSERT_NO_FATAL_FAILURE(clickRecord(clicks));
                ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(folder + QStringLiteral("asone_CH001_000.abf")); },
                                    rowCountedWaitMs))
                    << folder.toStdString();
                if (c.gapAfterSeconds > 0.0) {
                    ASSERT_NO_FATAL_FAILURE(letPass(c.gapAfterSeconds));
                    madeAtGap = deviceRow();
                    ASSERT_TRUE(simulator->stall(firstBoard, c.gap));
                    ASSERT_NO_FATAL_FAILURE(letPass(c.recordSeconds - c.gapAfterSeconds));
                } else {
                    ASSERT_NO_FATAL_FAILURE(letPass(c.recordSeconds));
                }
                ASSERT_NO_FATAL_FAILURE(clickStopAndSeeTheLook(clicks));
                ASSERT_TRUE(waitFor([&] { return ended; }, rowCountedWaitMs)) << "the recording did not end";
                folders.push_back(folder);
                recorded.push_back(clicks);
                ASSERT_NO_FATAL_FAILURE(letPass(1.0));
            }
            ASSERT_NO_FATAL_FAILURE(waitForLabbookFiles());
            // The premise, from the devices' own account: each board sent
            // every row it made (one that overran lost rows of its own, which
            // the window rightly tells).
            if (overran()) {
                missed.add("a board overran: the library did not read it for long");
                return;
            }
            EXPECT_EQ(toldIdle, 0) << "idle:\n" << sessionLabbookText().toStdString();
            EXPECT_FALSE(litIdle) << "idle";
            const QString session = sessionLabbookText();
            const int toldInSession = int(session.count(QLatin1String(lostDataLine))) - toldBefore;

            for (size_t n = 0; n < folders.size(); n++) {
                const QString &folder = folders[n];
                const RecordingAccount_t account =
                    expectTheAccountBalances(folder, QStringLiteral("asone"), 1, recorded[n]);
                const std::vector<Disturbance_t> jumps = findDisturbances(account.rows);
                const std::vector<FileTag_t> tags =
                    readAbfTags(filesIn(folder, QStringLiteral("asone_CH001_*.abf")).value(0));
                std::cout << folder.toStdString() << ": " << account.rows.size() << " rows, " << jumps.size()
                          << " jump(s)";
                for (const Disturbance_t &jump : jumps) {
                    std::cout << " (" << jump.skippedRows << " rows at file row " << jump.fileRow << ")";
                }
                std::cout << "; its labbook:\n" << account.notes.join('\n').toStdString() << std::endl;
                if (c.gapAfterSeconds == 0.0) {
                    EXPECT_TRUE(jumps.empty()) << "the files jump at file row " << jumps.front().fileRow << " by "
                                               << jumps.front().skippedRows << " rows";
                    EXPECT_TRUE(account.losses.empty()) << account.notes.join('\n').toStdString();
                    EXPECT_TRUE(tags.empty()) << "a tag in a recording that lost nothing: " << tags.front().comment;
                    continue;
                }
                // The gap alone: one jump in the files, told once on its row.
                const int64_t packetRows = amplifier->layout().packetSamples;
                const int64_t slackRows = int64_t(0.010 * rateHz) + 2 * packetRows;
                const int64_t gapRows = int64_t(std::llround(double(c.gap.count()) / 1000.0 * rateHz));
                ASSERT_EQ(jumps.size(), 1u) << "the gap alone disturbs the rows";
                EXPECT_NEAR(double(jumps.front().skippedRows), double(gapRows), double(packetRows));
                EXPECT_GE(jumps.front().firstMissing, madeAtGap - slackRows);
                ASSERT_EQ(account.losses.size(), 1u) << account.notes.join('\n').toStdString();
                EXPECT_NEAR(double(account.losses.front()), double(jumps.front().skippedRows), double(slackRows));
                ASSERT_EQ(tags.size(), 1u) << "one tag, of the gap";
                EXPECT_EQ(QString::fromStdString(tags.front().comment).trimmed(),
                          QStringLiteral("Lost %1 rows").arg(account.losses.front()));
                EXPECT_NEAR(double(tags.front().time), double(jumps.front().fileRow), double(slackRows))
                    << "the tag is not at the gap's row";
            }
            EXPECT_EQ(toldInSession, c.gapAfterSeconds > 0.0 ? 1 : 0) << session.toStdString();
            EXPECT_EQ(lampLit(), c.gapAfterSeconds > 0.0);
        }();
        return missed;
    });
    EXPECT_TRUE(boxWatch.messages.isEmpty()) << boxWatch.messages.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(AtTheirSlowestRate, BoardsAsOneWindow,
                         ::testing::Values(AsOneCase_t{"IdleThenRecordingAgainAndAgain", 4.0, 30, 1.0, 0.0, 0ms},
                                           AsOneCase_t{"AGapOf50msWhileRecording", 5.0, 1, 10.0, 5.0, 50ms}),
                         [](const ::testing::TestParamInfo<AsOneCase_t> &info) { return info.param.name; });

} // namespace
