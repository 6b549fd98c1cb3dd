// A stall of the device just before the user's Stop, in the window: the
// type-24 board numbers its rows (channels 0 and 1), is recorded to ABF files
// from the Record button, gap-free and in sweeps, stalls for 300 ms and the
// user clicks Stop half a second after the stall began. The gap detector
// tells a shortfall only after its window and settling; the recording must
// not close before that: the files read back by Neo carry the loss's tag at
// its row, the sweeps after the loss start where the device made them, and
// the recording's own labbook file has the loss's line. A Stop a tenth of a
// second into the stall, gap-free to ABF and to raw files: the recording
// ends where the stall began, and its labbook and ABF tag tell the rows lost
// up to the click.
#include "acquisition/labbook.h"
#include "acquisition/labbookfilewriter.h"
#include "tests/app/e2e/rowcountedwindow.h"
#include "tests/support/abfcontents.h"
#include "tests/support/rownumbers.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <iostream>
#include <thread>

namespace {

using namespace vx4test;
using namespace std::chrono_literals;
using Access = ConnectedGuiTestAccess;
namespace api = vx4CommLib;

constexpr const char *stallSerial = "SIM02401";
constexpr int stallAbfFormat = 1;
constexpr int stallWaitMs = 120000;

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

class StallBeforeStopWindow : public RowCountedWindowTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimulatedAppTest::SetUp());
        settings.set(RecordSettingsDialog::recordNameKey, "stall");
        settings.set(RecordSettingsDialog::recordFormatKey, stallAbfFormat);
        settings.set(RecordSettingsDialog::recordDurationKey, 0.0);
        settings.set(RecordSettingsDialog::chunkDurationKey, 0.0);
        ASSERT_NO_FATAL_FAILURE(attachBoard(stallSerial, 3, 14, 129));
        // The labbook's disk is slow: its lines reach the files a while
        // after the window told them.
        LabbookFileWriter::setWriteHook([] { std::this_thread::sleep_for(std::chrono::milliseconds(40)); });
    }

    void TearDown() override {
        LabbookFileWriter::setWriteHook(nullptr);
        RowCountedWindowTest::TearDown();
    }

    // Connects the board, samples at the rate closest to 50 kHz and keeps
    // only the numbered channels' files.
    void connectBoard() {
        ASSERT_NO_FATAL_FAILURE(openWindow());
        ASSERT_NO_FATAL_FAILURE(RowCountedWindowTest::connectBoard());
        ASSERT_NO_FATAL_FAILURE(chooseRateNear(5e4));
        ASSERT_NO_FATAL_FAILURE(keepTheNumberedChannels());
    }

    // Records (in sweeps of `sweepSeconds`, or gap-free with 0), lets the
    // device stall 300 ms, clicks Stop half a second after the stall began
    // and checks what the files, Neo and the recording's labbook tell of it
    // once the recording has ended.
    void stallThenStop(double sweepSeconds) {
        settings.set(RecordSettingsDialog::episodicDurationKey, sweepSeconds);
        ASSERT_NO_FATAL_FAILURE(connectBoard());
        DataWriterConsumer *writer = Access::writers(*window).value(stallAbfFormat);
        ASSERT_NE(writer, nullptr);
        bool ended = false;
        QObject::connect(writer, &DataWriterConsumer::recording, window.get(), [&](bool on) { ended = !on; });

        pass(500);
        ASSERT_NO_FATAL_FAILURE(clickProtocolButton("Start recording (SHIFT + ENTER/RETURN)"));
        ASSERT_TRUE(waitFor([&] { return recordedFiles("stall*_CH001*.abf").size() == 1; }, stallWaitMs));
        // Past a window of the gap detector: the stall is not the stream's
        // first second.
        pass(1500);
        // Stop comes once the device has made 200 ms of rows after the
        // stall: the simulated device makes its rows when the library asks
        // for them, which on a busy machine may lag its clock.
        const int64_t stallPackets = int64_t(0.300 * rateHz) / int64_t(amplifier->layout().packetSamples);
        const uint64_t lostBefore = amplifier->status().packetsLost;
        ASSERT_TRUE(simulator->stall(stallSerial, 300ms));
        ASSERT_TRUE(
            waitFor([&] { return amplifier->status().packetsLost >= lostBefore + stallPackets - 1; }, stallWaitMs));
        const uint64_t afterStall = amplifier->status().rowNumber;
        ASSERT_TRUE(waitFor([&] { return amplifier->status().rowNumber >= afterStall + uint64_t(0.200 * rateHz); },
                            stallWaitMs));
        ASSERT_NO_FATAL_FAILURE(clickProtocolButton("Stop recording"));
        ASSERT_TRUE(waitFor([&] { return ended; }, stallWaitMs)) << "the recording did not end";

        // The device's rows in the files, and the jump the stall left.
        const QStringList low = recordedFiles("stall*_CH001*.abf");
        const QStringList high = recordedFiles("stall*_CH002*.abf");
        ASSERT_EQ(low.size(), 1);
        ASSERT_EQ(high.size(), 1);
        const std::vector<int64_t> numbers =
            rowNumbersOfCodes(readAbfFirstSignal(low[0], 2), readAbfFirstSignal(high[0], 2));
        ASSERT_FALSE(numbers.empty());
        const std::vector<Disturbance_t> disturbances = findDisturbances(numbers);
        const int64_t stallRows = int64_t(0.300 * rateHz);
        const int64_t packetRows = amplifier->layout().packetSamples;
        // The gap detector's count and place of a stall: its scheduling
        // slack, each way, and a packet or two.
        const int64_t slackRows = int64_t(0.030 * rateHz) + 2 * packetRows;
        ASSERT_EQ(disturbances.size(), 1u) << "the stall alone disturbs the rows";
        const Disturbance_t &gap = disturbances.front();
        ASSERT_NEAR(double(gap.skippedRows), double(stallRows), double(slackRows));
        // The stall lies in the recording's last second.
        ASSERT_GT(gap.fileRow, int64_t(numbers.size()) - int64_t(rateHz));
        std::cout << numbers.size() << " rows at " << rateHz << " rows/s; the stall skips " << gap.skippedRows
                  << " rows at file row " << gap.fileRow << "\n";

        // The recording's labbook has the loss's line, once the labbook's
        // thread has written what the window told it.
        ASSERT_NO_FATAL_FAILURE(waitForLabbookFiles());
        QFile labbook(recordedFiles("stall*_lab_book.txt").value(0));
        ASSERT_TRUE(labbook.open(QIODevice::ReadOnly)) << labbook.fileName().toStdString();
        const QString lines = QString::fromUtf8(labbook.readAll());
        const QRegularExpressionMatch line =
            QRegularExpression(QStringLiteral(R"(Lost data: (\d+) rows \(fewer rows arrived)")).match(lines);
        if (!line.hasMatch()) {
            // Where the loss went instead: the session's labbook tells
            // whether and when it was told.
            FAIL() << "no line of the loss in the recording's labbook:\n"
                   << lines.toStdString() << "the session's labbook:\n"
                   << sessionLabbookText().toStdString();
        }
        const int64_t told = line.captured(1).toLongLong();
        EXPECT_NEAR(double(told), double(gap.skippedRows), double(slackRows));

        // Neo: the loss's tag at its row (in sweeps, in real time: after the
        // rows lost), and every sweep where the device made its first row.
        const QJsonArray views = neoViewsOf({low[0]});
        ASSERT_EQ(views.size(), 1);
        const QJsonObject neo = views[0].toObject();
        ASSERT_FALSE(neo.contains("error")) << neo["error"].toString().toStdString();
        const QJsonArray tags = neo["tags"].toArray();
        ASSERT_EQ(tags.size(), 1) << "no tag of the loss";
        EXPECT_EQ(tags[0]["comment"].toString(), QStringLiteral("Lost %1 rows").arg(told));
        const int64_t tagRow = int64_t(std::llround(tags[0]["time"].toDouble() * rateHz));
        const int64_t gapRow = sweepSeconds > 0.0 ? numbers[size_t(gap.fileRow)] - numbers.front() : gap.fileRow;
        EXPECT_NEAR(double(tagRow), double(gapRow), double(slackRows)) << "the tag is not at the gap";
        if (sweepSeconds > 0.0) {
            RecordSettingsDialog *plan =
                window->findChild<ProtocolDockWidget *>(QStringLiteral("protocolDw"))->getRecordSettingsDialog();
            const int64_t sweepRows = int64_t(std::llround(plan->getDataSize().sweepSamples));
            ASSERT_GT(sweepRows, 0);
            const QJsonArray starts = neo["starts"].toArray();
            ASSERT_EQ(int64_t(starts.size()), int64_t(numbers.size()) / sweepRows) << "whole sweeps";
            for (int s = 0; s < starts.size(); ++s) {
                const double made = double(numbers[size_t(s) * size_t(sweepRows)] - numbers.front()) / rateHz;
                EXPECT_NEAR(starts[s].toDouble(), made, double(slackRows) / rateHz) << "sweep " << s;
            }
        }
        EXPECT_TRUE(boxWatch.messages.isEmpty()) << boxWatch.messages.join('\n').toStdString();
    }

    // The device's row numbers of the recording in `format` (0 raw, 1 ABF).
    std::vector<int64_t> stallRecordedRows(int format) {
        return rowsOfRecording(format, recordedFiles("stall*.dat"), recordedFiles("stall*_CH001*.abf"),
                               recordedFiles("stall*_CH002*.abf"));
    }

    // Records gap-free to `format`, lets the device stall 300 ms and clicks
    // Stop a tenth of a second into the stall, as a user does when the plots
    // freeze: the device made rows up to the click that never came. The
    // recording ends where the stall began; its labbook tells the rows lost
    // from there to the click (not the whole stall), once, and nothing of
    // rows it lacks before Stop; its ABF file has the loss's tag at its last
    // row.
    void stopInsideAStall(int format) {
        settings.set(RecordSettingsDialog::recordFormatKey, format);
        settings.set(RecordSettingsDialog::episodicDurationKey, 0.0);
        ASSERT_NO_FATAL_FAILURE(connectBoard());
        DataWriterConsumer *writer = Access::writers(*window).value(format);
        ASSERT_NE(writer, nullptr);
        bool ended = false;
        QObject::connect(writer, &DataWriterConsumer::recording, window.get(), [&](bool on) { ended = !on; });
        SampleRing &ring = Access::producer(*window)->sampleRing();
        const auto rows = [this](double seconds) { return int64_t(seconds * rateHz); };
        const auto deviceRow = [this] { return int64_t(amplifier->status().rowNumber); };

        pass(500);
        ASSERT_NO_FATAL_FAILURE(clickProtocolButton("Start recording (SHIFT + ENTER/RETURN)"));
        ASSERT_TRUE(waitFor([&] { return !recordedFiles(format == 0 ? "stall*.dat" : "stall*_CH001*.abf").isEmpty(); },
                            stallWaitMs));
        // Past a window of the gap detector: the stall is not the stream's
        // first second.
        pass(1500);
        const size_t overrunsBefore = amplifier->status().overruns.size();
        const int64_t madeAtStall = deviceRow();
        ASSERT_TRUE(simulator->stall(stallSerial, 300ms));
        // A tenth of a second of the device's rows into the stall (the
        // device counts the rows it makes, sent or not).
        ASSERT_TRUE(waitFor([&] { return deviceRow() >= madeAtStall + rows(0.1); }, stallWaitMs));
        const int64_t madeBefore = deviceRow();
        if (madeBefore - madeAtStall >= rows(0.3)) {
            // A machine so busy that the test saw the stall's rows only once
            // it had ended: the Stop would not come inside it.
            GTEST_SKIP() << "the click could not come inside the stall: " << madeBefore - madeAtStall
                         << " rows after its start";
        }
        ASSERT_NO_FATAL_FAILURE(clickProtocolButton("Stop recording"));
        // The rows the device had made once the producer had looked after
        // the click: the rows lost up to the click are counted by then.
        const uint64_t look = ring.deviceRowMarks().ask(DeviceRowMarks::deviceNow());
        uint64_t lookRow = 0;
        ASSERT_TRUE(waitFor([&] { return ring.deviceRowMarks().answer(look, lookRow) != DeviceRowMarks::Pending; },
                            stallWaitMs));
        const int64_t madeAtLook = deviceRow();
        ASSERT_TRUE(waitFor([&] { return ended; }, stallWaitMs)) << "the recording did not end";
        const std::vector<vx4sim::SimRowSpan_t> overruns = amplifier->status().overruns;
        if (overruns.size() > overrunsBefore && int64_t(overruns[overrunsBefore].first) < madeAtLook) {
            // A machine so busy that the library did not read the device for
            // long: it lost rows of its own beside the stall, before the
            // click, and the recording is rightly told them too.
            GTEST_SKIP() << "the device overran by " << overruns[overrunsBefore].rows << " rows at row "
                         << overruns[overrunsBefore].first << " beside the stall";
        }

        const std::vector<int64_t> numbers = stallRecordedRows(format);
        ASSERT_FALSE(numbers.empty());
        ASSERT_GE(numbers.back(), 0);
        const std::vector<Disturbance_t> breaks = findDisturbances(numbers);
        EXPECT_TRUE(breaks.empty()) << breaks.size() << " breaks, the first at file row "
                                    << (breaks.empty() ? 0 : breaks.front().fileRow);
        const int64_t end = numbers.back() + 1;
        const int64_t packetRows = amplifier->layout().packetSamples;
        // Where the gap detector places the stall's start and counts it from:
        // its scheduling slack, and a packet or two.
        const int64_t slackRows = rows(0.030) + 2 * packetRows;

        ASSERT_NO_FATAL_FAILURE(waitForLabbookFiles());
        QFile labbook(recordedFiles("stall*_lab_book.txt").value(0));
        ASSERT_TRUE(labbook.open(QIODevice::ReadOnly)) << labbook.fileName().toStdString();
        const QString lines = QString::fromUtf8(labbook.readAll());
        const QRegularExpression lostLine(QStringLiteral(R"(Lost data: (\d+) rows)"));
        const QRegularExpressionMatch lost = lostLine.match(lines);
        std::cout << numbers.size() << " rows at " << rateHz << " rows/s; the stall began near device row "
                  << madeAtStall << ", the click came at " << madeBefore << ", the producer looked by " << madeAtLook
                  << "; the recording ends before row " << end << "; its labbook: " << lost.captured(0).toStdString()
                  << "\n";
        // The file ends where the stall began, short of the click's row.
        EXPECT_NEAR(double(end), double(madeAtStall), double(slackRows)) << "the file does not end at the stall";
        EXPECT_LT(end, madeBefore - rows(0.050));
        if (!lost.hasMatch()) {
            // Where the loss went instead: the session's labbook tells
            // whether and when it was told.
            FAIL() << "no line of the loss in the recording's labbook:\n"
                   << lines.toStdString() << "the session's labbook:\n"
                   << sessionLabbookText().toStdString();
        }
        int told = 0;
        for (QRegularExpressionMatchIterator it = lostLine.globalMatch(lines); it.hasNext(); it.next()) {
            told++;
        }
        EXPECT_EQ(told, 1) << lines.toStdString();
        // The rows from there to the click, within a pass or two of rows on
        // each side; never the whole stall.
        const int64_t lostRows = lost.captured(1).toLongLong();
        EXPECT_GE(lostRows, madeBefore - end - slackRows);
        EXPECT_LE(lostRows, madeAtLook - end + slackRows);
        const QString lacking = QString::fromLatin1(DataWriterConsumer::stopNotReachedText).section('%', 0, 0);
        EXPECT_FALSE(lines.contains(lacking)) << lines.toStdString();
        if (format == 1) {
            // The loss's tag at the file's last row.
            const std::vector<FileTag_t> tags = readAbfTags(recordedFiles("stall*_CH001*.abf").value(0));
            ASSERT_EQ(tags.size(), 1u) << "no tag of the loss";
            EXPECT_EQ(QString::fromStdString(tags.back().comment).trimmed(),
                      QStringLiteral("Lost %1 rows").arg(lostRows));
            EXPECT_GE(tags.back().time, int32_t(numbers.size()) - 1);
            EXPECT_LE(tags.back().time, int32_t(numbers.size()));
        }
        EXPECT_TRUE(boxWatch.messages.isEmpty()) << boxWatch.messages.join('\n').toStdString();
    }
};

TEST_F(StallBeforeStopWindow, GapFreeFilesTellTheStall) {
    stallThenStop(0.0);
}

TEST_F(StallBeforeStopWindow, SweepFilesTellTheStallAndStartEachSweepWhereItWasMade) {
    stallThenStop(0.2);
}

TEST_F(StallBeforeStopWindow, AGapFreeAbfRecordingStoppedInsideAStallIsToldTheRowsLostBeforeTheClick) {
    stopInsideAStall(1);
}

TEST_F(StallBeforeStopWindow, ARawRecordingStoppedInsideAStallIsToldTheRowsLostBeforeTheClick) {
    stopInsideAStall(0);
}

} // namespace
