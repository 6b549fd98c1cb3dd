// A long run of the whole recording path under faults: the heaviest simulated
// device (the high-current sixteen-channel board, 34 values a row) at its top
// rate, in real time, through the data producer and the sample ring into the
// raw writer, while a fault is injected every few seconds through the `sim`
// back end. The device numbers its rows (the simulator's row counter in
// current channels 0 and 1, which the recording keeps), so the file tells
// every row that is missing or damaged. Every such place must lie where the
// program reported a loss to the user: a loss record of the producer (the
// labbook line and the lost-data lamp come from it), one of the writer, or a
// lost connection. Faults come up to the run's last second, the last a stall
// half a second before the user's Stop: every loss the producer placed among
// the recording's rows must have been told to the recording (for its
// labbook) before it ended.
//
// The run lasts VEXA4_SOAK_SECONDS seconds (scripts/soak.sh sets it; 10 when
// unset). The test never asserts how fast anything is: a slow machine loses
// more rows, and every one of them must be reported all the same.
#include "acquisition/datdatawriterconsumer.h"
#include "acquisition/devicedataproducer.h"
#include "acquisition/samplering.h"
#include "acquisition/streamgapdetector.h"
#include "devicelib/vx4commlib.h"
#include "platform/ftdi/activedriver.h"
#include "platform/ftdi/simdriver.h"
#include "simulator/devicedefinition.h"
#include "simulator/simulator.h"
#include "tests/acquisition/simulatedboardtest.h"
#include "tests/support/recordingtestsupport.h"
#include "tests/support/rownumbers.h"
#include "tests/support/simtestsupport.h"
#include "tests/support/simulatedrecordingsupport.h"
#include "tests/support/soakchecks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vx4test;
using namespace std::chrono_literals;
namespace api = vx4CommLib;

// The high-current board with the most values a row.
constexpr const char *serial = "SIM02401";

TEST(SoakDisturbances, JumpsAndDamagedRowsAreFoundOnceEach) {
    const struct {
        const char *name;
        std::vector<int64_t> numbers;
        std::vector<int64_t> rows;    // of each disturbance
        std::vector<int64_t> skipped; // of each disturbance
        std::vector<int64_t> firstMissing;
    } cases[] = {
        {"in order", {5, 6, 7, 8}, {}, {}, {}},
        {"one jump", {5, 6, 10, 11}, {2}, {3}, {7}},
        {"a restart", {5, 6, 0, 1}, {2}, {-7}, {7}},
        {"damaged rows", {5, 6, -1, -1, 9, 10, 11, 20}, {2, 7}, {-1, 8}, {7, 12}},
        {"damaged first row", {-1, 6, 7}, {1}, {-1}, {-1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int64_t> rows, skipped, firstMissing;
        for (const Disturbance_t &d : findDisturbances(c.numbers)) {
            rows.push_back(d.fileRow);
            skipped.push_back(d.skippedRows);
            firstMissing.push_back(d.firstMissing);
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(skipped, c.skipped);
        EXPECT_EQ(firstMissing, c.firstMissing);
    }
}

TEST(SoakReports, ADisturbanceIsCoveredOnlyByAReportThatCanTellOfIt) {
    Slack_t slack;
    slack.flag = 1000;
    slack.gapLate = 3000;
    slack.packet = 16;
    slack.beforeLost = 500;
    slack.afterBack = 1000;
    const auto loss = [](DataLoss_t::Cause_t cause, uint64_t position, int64_t deviceRow) {
        DataLoss_t l;
        l.cause = cause;
        l.position = position;
        return ReportedLoss_t{l, deviceRow};
    };
    const struct {
        const char *name;
        Place_t place;
        std::vector<ReportedLoss_t> losses;
        std::vector<ConnectionSpan_t> connections;
        bool covered;
    } cases[] = {
        {"nothing reported", {50000, 60000}, {}, {}, false},
        {"a flag just after", {50000, 60000}, {loss(DataLoss_t::DeviceLostData, 51000, 0)}, {}, true},
        {"a flag too far", {50000, 60000}, {loss(DataLoss_t::DeviceBufferOverflow, 51001, 0)}, {}, false},
        {"a shortfall after the rows that follow the gap",
         {50000, 60000},
         {loss(DataLoss_t::StreamGap, 52000, 62000)},
         {},
         true},
        {"a shortfall too long after", {50000, 60000}, {loss(DataLoss_t::StreamGap, 53001, 63000)}, {}, false},
        // The rows before the gap were still in transit when the clock told
        // of the shortfall: the report's ring row precedes the gap's by them.
        {"a shortfall while the rows before the gap were in transit",
         {50000, 60000},
         {loss(DataLoss_t::StreamGap, 10000, 60000)},
         {},
         true},
        {"a shortfall before the device made the missing rows",
         {50000, 60000},
         {loss(DataLoss_t::StreamGap, 49990, 59999)},
         {},
         false},
        {"a shortfall where the damage has no number",
         {50000, -1},
         {loss(DataLoss_t::StreamGap, 50000, 60000)},
         {},
         false},
        {"a writer that fell behind there", {50000, 60000}, {loss(DataLoss_t::ReaderLapped, 50016, 0)}, {}, true},
        {"a writer that fell behind elsewhere", {50000, 60000}, {loss(DataLoss_t::ReaderLapped, 50017, 0)}, {}, false},
        {"rows made while the connection was lost", {50000, 60000}, {}, {{59000, 61000}}, true},
        // The driver kept the first rows made while the connection was lost;
        // the device's rows jump from the end of what it kept.
        {"the jump after the rows the driver kept", {90000, 61500}, {}, {{59000, 61000}}, true},
        {"the connection lost later", {50000, 60000}, {}, {{60501, 62000}}, false},
        {"the connection back earlier", {50000, 60000}, {}, {{57000, 58999}}, false},
        {"the connection never back", {50000, 60000}, {}, {{59000}}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(coveringReport(c.place, c.losses, c.connections, slack) != nullptr, c.covered);
    }
}

TEST(SoakReports, AShortfallIsMatchedToTheJumpsItTellsOf) {
    // Jumps at file rows 1000 (device rows 1000..1099 missing) and 5000
    // (device rows 5100..5299).
    const std::vector<Disturbance_t> jumps = {{1000, 100, 1000}, {5000, 200, 5100}};
    const struct {
        const char *name;
        std::vector<ShortfallReport_t> reports;
        std::vector<int64_t> skipped;
        std::vector<int64_t> offsets;
    } cases[] = {
        {"at its jump", {{1000, 3000, 100}}, {100}, {0}},
        {"a little after its jump", {{1010, 3000, 100}}, {100}, {-10}},
        {"before its jump", {{900, 3000, 100}}, {100}, {100}},
        {"long after its jump: no gap there", {{1100, 3000, 100}}, {0}, {0}},
        {"before the device made the missing rows", {{900, 999, 100}}, {0}, {0}},
        {"one report, both jumps", {{900, 9000, 300}}, {300}, {100}},
        {"two reports, one jump each", {{1000, 3000, 100}, {4990, 9000, 200}}, {100, 200}, {0, 10}},
        {"a report that came late leaves the next report's jump to it",
         {{1000, 9000, 100}, {4990, 9000, 200}},
         {100, 200},
         {0, 10}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int64_t> skipped, offsets;
        for (const ShortfallFound_t &f : jumpsOfReports(c.reports, jumps, 20)) {
            skipped.push_back(f.skipped);
            offsets.push_back(f.offset);
        }
        EXPECT_EQ(skipped, c.skipped);
        EXPECT_EQ(offsets, c.offsets);
    }
}

class Soak : public vx4test::SimulatedBoardTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(connectBoard(serial)); }

    // The top sampling rate, set and in force at the device.
    void useTopRate() {
        std::vector<vx4cl::Measurement_t> rates;
        ASSERT_EQ(api::getRealSamplingRates(rates), vx4cl::Success);
        ASSERT_FALSE(rates.empty());
        const uint16_t top = fastestRateIndex(rates);
        ASSERT_EQ(api::setSamplingRate(top), vx4cl::Success);
        ASSERT_TRUE(waitFor([&] { return amplifier->status().received.samplingRate == top; }, soakWaitMs));
        realRate = rates[top];
        realRateHz = vx4sim::toBaseUnit(realRate.value, realRate.prefix);
        ASSERT_EQ(api::getSamplingRate(rate), vx4cl::Success);
    }

    // The steps of the two numbered channels' ranges.
    void readCounterSteps() {
        for (uint16_t k = 0; k < 2; k++) {
            vx4cl::RangedMeasurement_t range;
            ASSERT_EQ(api::getCurrentRange(range, k), vx4cl::Success);
            counterSteps[k] = range.step;
        }
    }

    // The device's row number of every file row (current channels 0 and 1,
    // then the voltage channels); -1 for a row that carries no number.
    std::vector<int64_t> rowNumbers(const QString &path) const {
        bool whole = false;
        std::vector<int64_t> numbers = readRowNumbers(path, 2 + voltageChannels, counterSteps, &whole);
        EXPECT_TRUE(whole) << path.toStdString() << ": whole rows";
        return numbers;
    }

    double counterSteps[2] = {1.0, 1.0};
    SettingsSandbox settings;
    QTemporaryDir folder;
    // Outlives every thread that reports into it.
    Reports_t reports;
};

TEST_F(Soak, EveryRowOfTheFileIsTheDevicesOrInsideAReportedLoss) {
    const int seconds = soakSeconds();
    ASSERT_TRUE(folder.isValid());
    ASSERT_NO_FATAL_FAILURE(useTopRate());
    SampleRing &ring = SampleRing::instance();

    producer = std::make_unique<DeviceDataProducer>();
    ASSERT_TRUE(producer->hasTables());
    producer->onSamplingRateChanged(realRate, rate);
    // Every report notes how far the device had got when it was made (the
    // producer's thread reports; the ring's lock may be held).
    const auto deviceRow = [&] { return int64_t(amplifier->status().rowNumber); };
    QObject::connect(
        producer.get(), &DeviceDataProducer::dataLost, producer.get(),
        [&](DataLoss_t loss) { reports.add(loss, deviceRow()); }, Qt::DirectConnection);
    QObject::connect(
        producer.get(), &DeviceDataProducer::connectionLost, producer.get(),
        [&] { reports.connectionLost(deviceRow()); }, Qt::DirectConnection);
    QObject::connect(
        producer.get(), &DeviceDataProducer::connectionReEstablished, producer.get(),
        [&] { reports.connectionBack(deviceRow()); }, Qt::DirectConnection);

    settings.set(RecordSettingsDialog::recordPathKey, folder.path() + QLatin1Char('/'));
    settings.set(RecordSettingsDialog::recordNameKey, "soak");
    settings.set(RecordSettingsDialog::recordFormatKey, 0);
    settings.set(RecordSettingsDialog::recordDurationKey, 0.0); // until stopped
    settings.set(RecordSettingsDialog::chunkDurationKey, 0.0);
    settings.set(RecordSettingsDialog::episodicDurationKey, 0.0);
    RecordSettingsDialog dialog;
    {
        ObservedWriter<DatDataWriterConsumer> writer(ring);
        ASSERT_NO_FATAL_FAILURE(pushLibrarySettings(writer, dialog, rate));
        ASSERT_NO_FATAL_FAILURE(readCounterSteps());
        // The file keeps the two numbered channels (and the voltage): the
        // device still sends, and the ring still holds, every value.
        for (int pos = 2; pos < int(currentChannels + gpChannels); pos++) {
            writer.setChannelActive(pos, false);
        }
        QObject::connect(
            &writer, &DataWriterConsumer::dataLost, &writer, [&](DataLoss_t loss) { reports.add(loss, 0); },
            Qt::DirectConnection);
        // The producer's losses the recording was told (for its labbook).
        std::mutex toldMutex;
        std::vector<DataLoss_t> toldRecording;
        QObject::connect(
            &writer, &DataWriterConsumer::recordingLoss, &writer,
            [&](DataLoss_t loss) {
                std::lock_guard<std::mutex> lock(toldMutex);
                toldRecording.push_back(loss);
            },
            Qt::DirectConnection);
        bool ended = false;
        QObject::connect(&writer, &DataWriterConsumer::recording, &writer, [&](bool on) { ended = !on; });

        // The writer starts before the producer: its first row is the ring's
        // next row.
        const uint64_t fileStart = ring.rowsWritten();
        writer.onStartConsuming();
        ASSERT_TRUE(writer.warnings.isEmpty()) << writer.warnings.join('\n').toStdString();
        producer->start();

        FaultSchedule schedule(*simulator, serial, seconds);
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < int64_t(seconds) * 1000) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(20ms);
            schedule.tick(elapsed.elapsed(), reports);
        }
        // The user's Stop: the recording ends at the device's row of the
        // click, once the gap detector has judged its last rows.
        writer.onStopRecording();
        QElapsedTimer ending;
        ending.start();
        while (!ended && ending.elapsed() < soakWaitMs) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_TRUE(ended) << "the recording did not end";
        // Losses after the recording's end are reported when the gap
        // detector's window after them closes and the stream has caught up:
        // the producer runs on until it has.
        QElapsedTimer tail;
        tail.start();
        while (tail.elapsed() < gapWindowCloseMs) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(20ms);
        }
        producer->onStopProducing();
        QCoreApplication::processEvents(); // the last connection reports
        simulator->clearTransportFaults();

        const QStringList files = filesIn(folder.path() + QStringLiteral("/soak"), "*.dat");
        ASSERT_EQ(files.size(), 1);
        const std::vector<int64_t> numbers = rowNumbers(files[0]);
        ASSERT_GT(numbers.size(), 0u);
        const std::vector<Disturbance_t> disturbances = findDisturbances(numbers);

        std::lock_guard<std::mutex> lock(reports.mutex);
        // A machine too busy for the rate loses many rows (the simulated
        // device overruns its own buffer): the user is then told that the
        // recording lost more than a tenth of a minute's rows, and must not
        // be told so unless the reported losses add up to that much. Nothing
        // else may be told.
        {
            int64_t reportedRows = 0;
            for (const ReportedLoss_t &report : reports.losses) {
                reportedRows += report.loss.rows;
            }
            const auto minuteRows = static_cast<int64_t>(realRateHz * 60.0 + 0.5);
            for (const QString &warning : writer.warnings) {
                const bool heavy =
                    warning.startsWith(QStringLiteral("The recording has lost more than 10 % of its rows within a "
                                                      "minute: the labbook lists the losses."));
                EXPECT_TRUE(heavy) << warning.toStdString();
                EXPECT_TRUE(!heavy || reportedRows * 10 > minuteRows)
                    << "told of heavy losses where " << reportedRows << " rows were reported";
                std::cout << "warning: " << warning.toStdString() << "\n";
            }
        }
        std::vector<DataLoss_t> lapped;
        for (const ReportedLoss_t &report : reports.losses) {
            if (report.loss.cause == DataLoss_t::ReaderLapped) {
                lapped.push_back(report.loss);
            }
        }
        std::sort(lapped.begin(), lapped.end(),
                  [](const DataLoss_t &a, const DataLoss_t &b) { return a.position < b.position; });

        const auto rows = [&](double s) { return static_cast<int64_t>(s * realRateHz); };
        const uint32_t packetRows = amplifier->layout().packetSamples;
        const Slack_t slack = soakSlack(realRateHz, packetRows);

        size_t nextLapped = 0;
        uint64_t skippedByWriter = 0;
        std::vector<uint64_t> positions;
        std::vector<const char *> hows;
        for (const Disturbance_t &d : disturbances) {
            uint64_t position = fileStart + uint64_t(d.fileRow) + skippedByWriter;
            while (nextLapped < lapped.size() &&
                   lapped[nextLapped].position - uint64_t(lapped[nextLapped].rows) <= position) {
                skippedByWriter += uint64_t(lapped[nextLapped].rows);
                position += uint64_t(lapped[nextLapped].rows);
                nextLapped++;
            }
            const char *how =
                coveringReport({int64_t(position), d.firstMissing}, reports.losses, reports.connections, slack);
            // The frames carry no sequence number: one packet that went
            // missing without a flag cannot be told from the rate.
            if (how == nullptr && d.skippedRows > 0 && d.skippedRows <= int64_t(packetRows)) {
                how = "one packet, which nothing can show";
            }
            positions.push_back(position);
            hows.push_back(how);
        }
        // The gap detector forgives a shortfall within its tolerance.
        forgiveWithinTolerance(disturbances, hows, realRateHz);
        // The reverse check: every shortfall the program told of (rows short
        // of the rate, rows a lost connection cost) has jumps in the file of
        // about its size, from about the row where it was placed on. A
        // shortfall counts what its windows lacked, within the gap detector's
        // tolerance (the scheduling slack, 0.5 % of the time since the stream
        // was last on time) and a packet the frames cannot show.
        const auto fileRowOf = [&](uint64_t position) {
            int64_t skipped = 0;
            for (const DataLoss_t &l : lapped) {
                if (l.position <= position) {
                    skipped += l.rows;
                }
            }
            return int64_t(position) - int64_t(fileStart) - skipped;
        };
        std::vector<ShortfallReport_t> shortfalls;
        std::vector<const ReportedLoss_t *> shortfallLosses;
        for (const ReportedLoss_t &report : reports.losses) {
            if (report.loss.cause != DataLoss_t::StreamGap && report.loss.cause != DataLoss_t::ConnectionLost) {
                continue;
            }
            // Only the recording's rows can tell (the producer runs on after
            // it, and a slow build may then lose rows in the driver).
            const int64_t fileRow = fileRowOf(report.loss.position);
            if (fileRow <= 0 || fileRow >= int64_t(numbers.size())) {
                std::cout << "outside the recording: " << dataLossText(report.loss).toStdString() << "\n";
                continue;
            }
            shortfalls.push_back({fileRow, report.deviceRow, report.loss.rows});
            shortfallLosses.push_back(&report);
        }
        // Every loss the producer placed among the recording's rows, up to
        // its last, was told to the recording before it ended.
        {
            std::lock_guard<std::mutex> toldLock(toldMutex);
            for (const ReportedLoss_t &report : reports.losses) {
                const DataLoss_t &loss = report.loss;
                const int64_t fileRow = fileRowOf(loss.position);
                if (loss.cause == DataLoss_t::ReaderLapped || loss.cause == DataLoss_t::RecordingCutShort ||
                    fileRow <= 0 || fileRow >= int64_t(numbers.size())) {
                    continue;
                }
                const bool told = std::any_of(toldRecording.begin(), toldRecording.end(), [&](const DataLoss_t &t) {
                    return t.position == loss.position && t.rows == loss.rows && t.cause == loss.cause;
                });
                EXPECT_TRUE(told) << "the recording was not told of a loss at file row " << fileRow << " of "
                                  << numbers.size() << ": " << dataLossText(loss).toStdString();
            }
        }
        const std::chrono::duration<double> schedulingSlack = StreamGapDetector::schedulingSlack;
        const int64_t placementRows = rows(schedulingSlack.count());
        const std::vector<ShortfallFound_t> found = jumpsOfReports(shortfalls, disturbances, placementRows);
        const int64_t sizeSlack = forgivenRows(realRateHz) + 2 * int64_t(packetRows);
        const bool overran = checkedInSumAfterOverruns(amplifier->status(), shortfalls, packetRows, sizeSlack);
        int untrue = 0;
        for (size_t r = 0; r < shortfalls.size(); r++) {
            const ShortfallReport_t &s = shortfalls[r];
            const ShortfallFound_t &f = found[r];
            std::cout << "shortfall of " << s.rows << " rows at file row " << s.fileRow << " ("
                      << dataLossText(shortfallLosses[r]->loss).toStdString() << "): the file skips " << f.skipped
                      << " rows"
                      << (f.jumps ? ", the first jump " + std::to_string(f.offset) + " rows after it" : std::string())
                      << "\n";
            const bool sized = std::llabs(f.skipped - s.rows) <= sizeSlack;
            // A shortfall of the stream lies at its first jump (a lost
            // connection at the row where data returned, before the rows the
            // driver kept). On a loaded machine the simulated device, which
            // makes its packets in the receive thread, can run a few
            // milliseconds late just before a stall: rows it has not made yet
            // are short at the first pass too, so the mark may come that much
            // before the jump.
            const bool placed = shortfallLosses[r]->loss.cause != DataLoss_t::StreamGap ||
                                (f.jumps && f.offset <= 2 * placementRows + int64_t(packetRows));
            if ((!sized || !placed) && !overran && untrue++ < 10) {
                ADD_FAILURE() << "a shortfall of " << s.rows << " rows reported at file row " << s.fileRow
                              << ", where the file skips " << f.skipped << " rows"
                              << (f.jumps ? " from " + std::to_string(f.offset) + " rows on" : std::string());
            }
        }
        int unreported = 0;
        for (size_t i = 0; i < disturbances.size(); i++) {
            const Disturbance_t &d = disturbances[i];
            const char *how = hows[i];
            std::cout << "file row " << d.fileRow << " (ring row " << positions[i] << ", device row " << d.firstMissing
                      << "): "
                      << (d.skippedRows >= 0 ? std::to_string(d.skippedRows) + " rows skipped" : "damaged rows") << ", "
                      << (how != nullptr ? how : "NOT REPORTED") << "\n";
            if (how == nullptr && unreported++ < 10) {
                ADD_FAILURE() << "file row " << d.fileRow << " (ring row " << positions[i] << "): the device's rows "
                              << (d.skippedRows >= 0 ? "jump by " + std::to_string(d.skippedRows + 1)
                                                     : std::string("are damaged"))
                              << " and no loss was reported there";
            }
        }
        std::cout << "soak: " << seconds << " s at " << realRateHz << " rows/s, " << numbers.size()
                  << " rows in the file, " << schedule.injected.size() << " faults (";
        for (size_t i = 0; i < schedule.injected.size(); i++) {
            std::cout << (i > 0 ? ", " : "") << schedule.injected[i];
        }
        std::cout << "), " << disturbances.size() << " disturbances, " << reports.losses.size() << " losses reported, "
                  << reports.connections.size() << " lost connections\n";
        for (const ReportedLoss_t &report : reports.losses) {
            std::cout << "  loss at ring row " << report.loss.position << " (device row " << report.deviceRow
                      << "): " << dataLossText(report.loss).toStdString() << "\n";
        }
        for (const ConnectionSpan_t &span : reports.connections) {
            std::cout << "  connection lost at device row " << span.lost << ", back at "
                      << (span.back == ConnectionSpan_t::never ? std::string("never") : std::to_string(span.back))
                      << "\n";
        }
    }
}

} // namespace
