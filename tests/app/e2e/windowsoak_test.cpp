// A long run of the program as its users run it, under faults: the main
// window on a real display, the type-24 board (34 values a row) at its rate
// closest to 200 kHz, connected from the Connection dock and recorded to ABF
// files from the protocol dock's Record button, while a fault is injected
// every few seconds through the `sim` back end, up to the run's last second
// and a stall half a second before Stop (and the lost-connection window
// counts down and resets the device, as it does for a user).
//
// The device numbers its rows (the simulator's row counter in current
// channels 0 and 1, whose files the recording keeps), so the files tell every
// row that is missing or damaged; their tags are what the user is told of
// each loss, at its row. Every disturbance must lie where a tag can tell of
// it, beyond what cannot be told (one packet, the gap detector's tolerance);
// every tag of a shortfall must have jumps of about its size in the files,
// and lie within 10 ms of rows (and a packet) of the first; every tag has its
// line in the recording's labbook.
//
// The run lasts VEXA4_SOAK_SECONDS seconds (scripts/soak.sh sets it; 10 when
// unset). Nothing here asserts how fast anything is: a slow machine loses
// more rows, and every one of them must be told all the same.
#include "acquisition/samplering.h"
#include "app/closingrecordings.h"
#include "tests/app/e2e/rowcountedwindow.h"
#include "tests/support/abfcontents.h"
#include "tests/support/soakchecks.h"

#include <QRegularExpression>

#include <algorithm>
#include <iostream>
#include <map>

namespace {

using namespace vx4test;
using namespace std::chrono_literals;
using Access = ConnectedGuiTestAccess;
namespace api = vx4CommLib;

constexpr const char *soakSerial = "SIM02401";
constexpr int soakAbfFormat = 1;

// A loss the ABF writer marked in the recording, with the device's row count
// when the producer reported it (when the writer marked it, for its own).
struct MarkedLoss_t {
    DataLoss_t loss;
    int64_t deviceRow = 0;
};

class WindowSoak : public RowCountedWindowTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimulatedAppTest::SetUp());
        // What the user chose earlier: ABF files named "soak", recorded until
        // stopped, in one file per channel.
        settings.set(RecordSettingsDialog::recordNameKey, "soak");
        settings.set(RecordSettingsDialog::recordFormatKey, soakAbfFormat);
        settings.set(RecordSettingsDialog::recordDurationKey, 0.0);
        settings.set(RecordSettingsDialog::chunkDurationKey, 0.0);
        settings.set(RecordSettingsDialog::episodicDurationKey, 0.0);
        ASSERT_NO_FATAL_FAILURE(attachBoard(soakSerial, 3, 14, 129));
        ASSERT_NO_FATAL_FAILURE(openWindow());
    }

    void clickDisconnect() {
        auto *connectButton = window->findChild<QPushButton *>(QStringLiteral("connectButton"));
        ASSERT_NE(connectButton, nullptr);
        QTest::mouseClick(connectButton, Qt::LeftButton);
        EXPECT_EQ(Access::plotConsumer(*window), nullptr) << "still connected";
        // A recording the disconnect ended closes its files on its own.
        EXPECT_TRUE(waitFor([] { return ClosingRecordings::count() == 0; }, 600000)) << "the recording goes on";
    }

    // The one recorded file whose name matches `pattern`.
    QString recordedFile(const QString &pattern) const {
        const QStringList found = recordedFiles(pattern);
        EXPECT_EQ(found.size(), 1) << pattern.toStdString() << ": " << found.join(' ').toStdString();
        return found.isEmpty() ? QString() : found.first();
    }

    int64_t deviceRow() const { return int64_t(amplifier->status().rowNumber); }

    static constexpr int waitMs = rowCountedWaitMs;
    Reports_t reports;
    std::mutex marksMutex;
    std::vector<MarkedLoss_t> marks;
    std::map<std::pair<uint64_t, int>, int64_t> reportedAt; // position, cause -> device row
    bool stopped = false;
};

// Whether a tag tells of a loss: "Lost N rows", or "Lost unknown rows"
// (`rows` -1), as the loss's count is.
bool lossTag(const std::string &comment, int64_t &rows) {
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Lost (\\d+|unknown) rows$")).match(QString::fromStdString(comment));
    rows = match.captured(1) == QLatin1String("unknown") ? -1 : match.captured(1).toLongLong();
    return match.hasMatch();
}

TEST_F(WindowSoak, EveryGapInTheFilesIsTaggedAndEveryTagHasItsGap) {
    const int seconds = soakSeconds();
    ASSERT_NO_FATAL_FAILURE(connectBoard());
    ASSERT_NO_FATAL_FAILURE(chooseRateNear(200000.0));
    ASSERT_NO_FATAL_FAILURE(keepTheNumberedChannels());
    const QList<DataWriterConsumer *> writers = Access::writers(*window);
    ASSERT_EQ(writers.size(), 2);
    DataWriterConsumer *abfWriter = writers[soakAbfFormat];

    // What the program told, noted in the threads that tell it (into the
    // fixture, which outlives the window).
    DeviceDataProducer *producer = Access::producer(*window);
    ASSERT_NE(producer, nullptr);
    QObject::connect(
        producer, &DeviceDataProducer::dataLost, producer,
        [this](DataLoss_t loss) {
            reports.add(loss, deviceRow());
            std::lock_guard<std::mutex> lock(marksMutex);
            reportedAt.emplace(std::make_pair(loss.position, int(loss.cause)), deviceRow());
        },
        Qt::DirectConnection);
    QObject::connect(
        producer, &DeviceDataProducer::connectionLost, producer, [this] { reports.connectionLost(deviceRow()); },
        Qt::DirectConnection);
    QObject::connect(
        producer, &DeviceDataProducer::connectionReEstablished, producer,
        [this] { reports.connectionBack(deviceRow()); }, Qt::DirectConnection);
    const auto noteMark = [this](DataLoss_t loss) {
        std::lock_guard<std::mutex> lock(marksMutex);
        const auto reported = reportedAt.find(std::make_pair(loss.position, int(loss.cause)));
        marks.push_back({loss, reported != reportedAt.end() ? reported->second : deviceRow()});
    };
    QObject::connect(abfWriter, &DataWriterConsumer::recordingLoss, abfWriter, noteMark, Qt::DirectConnection);
    QObject::connect(abfWriter, &DataWriterConsumer::dataLost, abfWriter, noteMark, Qt::DirectConnection);
    QObject::connect(abfWriter, &DataWriterConsumer::recording, window.get(), [this](bool on) { stopped = !on; });

    pass(1000); // the new rate's rows on the screen
    ASSERT_NO_FATAL_FAILURE(clickProtocolButton("Start recording (SHIFT + ENTER/RETURN)"));
    ASSERT_TRUE(waitFor([&] { return !recordedFiles("soak*_CH001*.abf").isEmpty(); }, waitMs));

    // The faults come from a timer: it runs in the lost-connection window's
    // loop as well, so the fault that lasts until the loss is seen ends.
    FaultSchedule schedule(*simulator, soakSerial, seconds);
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer faults;
    // The packets the device had not sent before the stall before Stop.
    std::optional<uint64_t> lostBeforeLastStall;
    QObject::connect(&faults, &QTimer::timeout, [&] {
        const uint64_t lost = amplifier->status().packetsLost;
        schedule.tick(elapsed.elapsed(), reports);
        if (schedule.lastStallInjected() && !lostBeforeLastStall) {
            lostBeforeLastStall = lost;
        }
    });
    faults.start(20);
    pass(int64_t(seconds) * 1000);
    if (lostBeforeLastStall) {
        // Stop comes once the device has made 200 ms of rows after that
        // stall: the simulated device makes its rows when the library asks
        // for them, which on a busy machine may lag its clock.
        const uint64_t stallPackets = uint64_t(0.300 * rateHz) / amplifier->layout().packetSamples;
        ASSERT_TRUE(waitFor([&] { return amplifier->status().packetsLost >= *lostBeforeLastStall + stallPackets - 1; },
                            waitMs));
        const uint64_t afterStall = amplifier->status().rowNumber;
        ASSERT_TRUE(
            waitFor([&] { return amplifier->status().rowNumber >= afterStall + uint64_t(0.200 * rateHz); }, waitMs));
    }
    faults.stop();
    simulator->clearTransportFaults();
    // The device's rows just before and just after the click: the recording
    // holds every row made before it.
    const int64_t madeBeforeStop = deviceRow();
    ASSERT_NO_FATAL_FAILURE(clickProtocolButton("Stop recording"));
    const int64_t madeAfterStop = deviceRow();
    ASSERT_TRUE(waitFor([&] { return stopped; }, waitMs)) << "the recording did not end";
    // The recording was told the losses of its last rows before it ended;
    // those after its end are told once the gap detector's window closes.
    pass(gapWindowCloseMs);
    ASSERT_NO_FATAL_FAILURE(clickDisconnect());
    EXPECT_TRUE(boxWatch.messages.isEmpty()) << boxWatch.messages.join('\n').toStdString();

    // The numbered channels' files: channel 0 the low bits of each row's
    // number, channel 1 the high bits; the voltage is the second signal.
    const QString low = recordedFile("soak*_CH001*.abf");
    const QString high = recordedFile("soak*_CH002*.abf");
    ASSERT_FALSE(low.isEmpty() || high.isEmpty());
    const std::vector<int16_t> lowCodes = readAbfFirstSignal(low, 2);
    const std::vector<int16_t> highCodes = readAbfFirstSignal(high, 2);
    EXPECT_EQ(lowCodes.size(), highCodes.size());
    const std::vector<int64_t> numbers = rowNumbersOfCodes(lowCodes, highCodes);
    ASSERT_GT(numbers.size(), 0u);
    {
        // The row after the file's last, as the device counts (its counter
        // wraps after 2^28 rows, far beyond this run).
        const int64_t period = int64_t(1) << 28;
        int64_t ahead = ((numbers.back() + 1 - madeBeforeStop) % period + period) % period;
        ahead -= ahead > period / 2 ? period : 0;
        const int64_t end = madeBeforeStop + ahead;
        const int64_t tenMs = int64_t(0.010 * rateHz);
        std::cout << "the device had made rows up to " << madeBeforeStop << ".." << madeAfterStop
                  << " at the click; the recording ends before row " << end << std::endl;
        EXPECT_GE(end, madeBeforeStop - tenMs) << "the recording ended before the rows made before Stop";
        const int64_t libraryLate = libraryLateRows();
        EXPECT_LE(end, madeAfterStop + tenMs + libraryLate) << "the recording went on past Stop";
    }
    const std::vector<Disturbance_t> disturbances = findDisturbances(numbers);
    const std::vector<FileTag_t> tags = readAbfTags(low);
    EXPECT_EQ(readAbfTags(high).size(), tags.size()) << "both files carry every tag";

    // Each loss tag, with the loss the writer marked for it (in order, by
    // its count); in file rows.
    std::lock_guard<std::mutex> lock(marksMutex);
    std::vector<ReportedLoss_t> told;
    std::vector<bool> used(marks.size(), false);
    for (const FileTag_t &tag : tags) {
        int64_t rows = 0;
        if (!lossTag(tag.comment, rows)) {
            continue;
        }
        size_t m = 0;
        while (m < marks.size() && (used[m] || std::max<int64_t>(-1, marks[m].loss.rows) != rows)) {
            m++;
        }
        if (m == marks.size()) {
            ADD_FAILURE() << "a tag \"" << tag.comment << "\" at row " << tag.time << " of no marked loss";
            continue;
        }
        used[m] = true;
        ReportedLoss_t report{marks[m].loss, marks[m].deviceRow};
        report.loss.position = uint64_t(tag.time);
        told.push_back(report);
    }
    for (size_t m = 0; m < marks.size(); m++) {
        EXPECT_TRUE(used[m]) << "no tag for " << dataLossText(marks[m].loss).toStdString();
    }

    const auto rows = [&](double s) { return static_cast<int64_t>(s * rateHz); };
    const int64_t packetRows = amplifier->layout().packetSamples;
    const Slack_t slack = soakSlack(rateHz, packetRows);
    std::vector<const char *> hows;
    for (const Disturbance_t &d : disturbances) {
        const char *how = coveringReport({d.fileRow, d.firstMissing}, told, reports.connections, slack);
        if (how == nullptr && d.skippedRows > 0 && d.skippedRows <= packetRows) {
            how = "one packet, which nothing can show";
        }
        hows.push_back(how);
    }
    forgiveWithinTolerance(disturbances, hows, rateHz);

    // Every shortfall tag has its jumps, of about its size, from within
    // 10 ms of rows and a packet of its row on (an outage's after the rows
    // the USB driver kept, which come first when data returns).
    const std::chrono::duration<double> schedulingSlack = StreamGapDetector::schedulingSlack;
    const int64_t placementRows = rows(schedulingSlack.count());
    std::vector<ShortfallReport_t> shortfalls;
    std::vector<const ReportedLoss_t *> shortfallTags;
    for (const ReportedLoss_t &report : told) {
        if (report.loss.cause == DataLoss_t::StreamGap || report.loss.cause == DataLoss_t::ConnectionLost) {
            shortfalls.push_back({int64_t(report.loss.position), report.deviceRow, report.loss.rows});
            shortfallTags.push_back(&report);
        }
    }
    const std::vector<ShortfallFound_t> found = jumpsOfReports(shortfalls, disturbances, placementRows);
    const int64_t sizeSlack = forgivenRows(rateHz) + 2 * packetRows;
    const bool overran = checkedInSumAfterOverruns(amplifier->status(), shortfalls, packetRows, sizeSlack);
    for (size_t r = 0; r < shortfalls.size(); r++) {
        const ShortfallReport_t &s = shortfalls[r];
        const ShortfallFound_t &f = found[r];
        const bool outage = shortfallTags[r]->loss.cause == DataLoss_t::ConnectionLost;
        std::cout << (outage ? "outage" : "shortfall") << " tag of " << s.rows << " rows at file row " << s.fileRow
                  << ": the files skip " << f.skipped << " rows"
                  << (f.jumps ? ", the first jump " + std::to_string(f.offset) + " rows after it" : std::string())
                  << "\n";
        if (overran) {
            continue;
        }
        EXPECT_LE(std::llabs(f.skipped - s.rows), sizeSlack)
            << "a tag of " << s.rows << " rows at file row " << s.fileRow << ", where the files skip " << f.skipped;
        if (!outage) {
            EXPECT_TRUE(f.jumps && std::llabs(f.offset) <= placementRows + packetRows)
                << "a tag of " << s.rows << " rows at file row " << s.fileRow << ", its gap "
                << (f.jumps ? std::to_string(f.offset) + " rows after it" : std::string("nowhere"));
        }
    }
    int unreported = 0;
    for (size_t i = 0; i < disturbances.size(); i++) {
        const Disturbance_t &d = disturbances[i];
        // The nearest tag, for the record.
        int64_t nearest = std::numeric_limits<int64_t>::max();
        for (const ReportedLoss_t &report : told) {
            const int64_t distance = int64_t(report.loss.position) - d.fileRow;
            nearest = std::llabs(distance) < std::llabs(nearest) ? distance : nearest;
        }
        std::cout << "file row " << d.fileRow << " (device row " << d.firstMissing
                  << "): " << (d.skippedRows >= 0 ? std::to_string(d.skippedRows) + " rows skipped" : "damaged rows")
                  << ", " << (hows[i] != nullptr ? hows[i] : "NOT TOLD") << ", the nearest tag " << nearest
                  << " rows off\n";
        if (hows[i] == nullptr && unreported++ < 10) {
            ADD_FAILURE() << "file row " << d.fileRow << ": the device's rows "
                          << (d.skippedRows >= 0 ? "jump by " + std::to_string(d.skippedRows + 1)
                                                 : std::string("are damaged"))
                          << " and no tag tells of it";
        }
    }

    // Every tag has its line in the recording's labbook.
    QFile labbook(recordedFile("soak*_lab_book.txt"));
    ASSERT_TRUE(labbook.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(labbook.readAll());
    for (const ReportedLoss_t &report : told) {
        EXPECT_TRUE(lines.contains(dataLossText(report.loss))) << dataLossText(report.loss).toStdString();
    }

    std::cout << "window soak: " << seconds << " s at " << rateHz << " rows/s, " << numbers.size()
              << " rows in the files, " << schedule.injected.size() << " faults (";
    for (size_t i = 0; i < schedule.injected.size(); i++) {
        std::cout << (i > 0 ? ", " : "") << schedule.injected[i];
    }
    std::cout << "), " << disturbances.size() << " disturbances, " << told.size() << " loss tags, "
              << reports.connections.size() << " lost connections\n";
    for (const ReportedLoss_t &report : told) {
        std::cout << "  tag at file row " << report.loss.position << " (device row " << report.deviceRow
                  << "): " << dataLossText(report.loss).toStdString() << "\n";
    }
}

} // namespace
