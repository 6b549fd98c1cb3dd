// A long run of the whole recording path under faults: the heaviest simulated
// device (the high-current sixteen-channel board, 34 values a row) at its top
// rate, in real time, through the data producer and the sample ring into the
// raw writer, while a fault is injected every few seconds through the `sim`
// back end. The device numbers its rows (the simulator's row counter in
// current channels 0 and 1, which the recording keeps), so the file tells
// every row that is missing or damaged. Every such place must lie where the
// program reported a loss to the user: a loss record of the producer (the
// labbook line and the lost-data lamp come from it), one of the writer, or a
// lost connection.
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
#include "tests/acquisition/rownumbers.h"
#include "tests/acquisition/simulatedboardtest.h"
#include "tests/support/recordingtestsupport.h"
#include "tests/support/simtestsupport.h"
#include "tests/support/simulatedrecordingsupport.h"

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

constexpr int defaultSeconds = 10;
constexpr int faultPeriodMs = 3000;
// No fault in the last seconds of the run: a gap is reported when the gap
// detector's window after it closes, and the recording must still be going.
constexpr int quietTailMs = 4000;
constexpr int soakWaitMs = 120000;
// Longer than a window of the producer's gap detector, the longest it holds
// a shortfall for a stream that has not caught up, and a pass after it.
constexpr int gapWindowCloseMs = int((StreamGapDetector::window + StreamGapDetector::horizon).count()) + 500;

int soakSeconds() {
    const char *text = std::getenv("VEXA4_SOAK_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : defaultSeconds;
}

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

// A loss the program reported, with the number of the next row the device
// was to make when it was reported.
struct ReportedLoss_t {
    DataLoss_t loss;
    int64_t deviceRow = 0;
};

// A lost connection, in the device's row numbers: at its first report, and
// at the return of the data (never: it did not come back).
struct ConnectionSpan_t {
    static constexpr int64_t never = std::numeric_limits<int64_t>::max();
    int64_t lost = 0;
    int64_t back = never;
};

// How far a report may lie from the disturbance it covers, in rows.
struct Slack_t {
    // A flag of the device library is read with the queue status of a pass,
    // before or after the pass's rows, and the library may hold up to a ring
    // of rows it has not yet handed over: either way in the ring.
    int64_t flag = 0;
    // A shortfall shows when the gap detector's window (at least a second)
    // closes, after the rows that follow the gap: the report's ring row may
    // come this much after the disturbance's. It may come any number of rows
    // before it, as long as the device had made the first missing row by
    // then: a shortfall is measured on the clock, and rows the device sent
    // before the gap may still be in transit (the USB driver's buffer, the
    // device library) when it is reported.
    int64_t gapLate = 0;
    // A writer that fell behind skips to the row of its report.
    int64_t packet = 0;
    // A lost connection covers the rows the device made from this long before
    // its first report to this long after the data came back (then the rows
    // the USB driver kept meanwhile arrive first, and the device's rows go on
    // from the return).
    int64_t beforeLost = 0;
    int64_t afterBack = 0;
};

// A disturbance as the reports see it: the ring row of the first file row
// after it, and the device's number of its first missing row (-1: unknown).
struct Place_t {
    int64_t ringRow = 0;
    int64_t firstMissing = -1;
};

// The kind of report that covers `place`, or nullptr.
const char *coveringReport(const Place_t &place, const std::vector<ReportedLoss_t> &losses,
                           const std::vector<ConnectionSpan_t> &connections, const Slack_t &slack) {
    const bool numbered = place.firstMissing >= 0;
    for (const ReportedLoss_t &report : losses) {
        const int64_t p = int64_t(report.loss.position);
        switch (report.loss.cause) {
        case DataLoss_t::DeviceLostData:
        case DataLoss_t::DeviceBufferOverflow:
            if (std::llabs(p - place.ringRow) <= slack.flag) {
                return "device library flag";
            }
            break;
        case DataLoss_t::StreamGap:
        case DataLoss_t::ConnectionLost:
            if (numbered && place.firstMissing <= report.deviceRow && p <= place.ringRow + slack.gapLate) {
                return "rows short of the rate";
            }
            break;
        case DataLoss_t::ReaderLapped:
            if (std::llabs(p - place.ringRow) <= slack.packet) {
                return "writer fell behind";
            }
            break;
        case DataLoss_t::RecordingCutShort:
            break; // rows after the file's end, never a gap inside it
        }
    }
    for (const ConnectionSpan_t &span : connections) {
        const int64_t to = span.back == ConnectionSpan_t::never ? span.back : span.back + slack.afterBack;
        if (numbered && place.firstMissing >= span.lost - slack.beforeLost && place.firstMissing <= to) {
            return "connection lost";
        }
    }
    return nullptr;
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

// A shortfall report in the file's terms: the file row it was placed at, the
// device's row count when it was made, and the rows it tells of.
struct ShortfallReport_t {
    int64_t fileRow = 0;
    int64_t deviceRow = 0;
    int64_t rows = 0;
};

// What the file shows of a shortfall report: the rows its jumps skip, and
// the distance in rows from the report's row to the first of them (none:
// no jump).
struct ShortfallFound_t {
    int64_t skipped = 0;
    int64_t offset = 0;
    bool jumps = false;
};

// The jumps in the file that each shortfall report (in file order) tells
// of: those from `early` rows before its row on that the device had made
// when the report came, each counted for one report only.
std::vector<ShortfallFound_t> jumpsOfReports(const std::vector<ShortfallReport_t> &reports,
                                             const std::vector<Disturbance_t> &disturbances, int64_t early) {
    std::vector<ShortfallFound_t> found(reports.size());
    std::vector<bool> taken(disturbances.size(), false);
    for (size_t r = 0; r < reports.size(); r++) {
        for (size_t i = 0; i < disturbances.size(); i++) {
            const Disturbance_t &d = disturbances[i];
            if (taken[i] || d.skippedRows <= 0 || d.firstMissing < 0 || d.fileRow < reports[r].fileRow - early ||
                d.firstMissing > reports[r].deviceRow) {
                continue;
            }
            taken[i] = true;
            if (!found[r].jumps) {
                found[r].offset = d.fileRow - reports[r].fileRow;
                found[r].jumps = true;
            }
            found[r].skipped += d.skippedRows;
        }
    }
    return found;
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

// What the program told the user. Filled from the producer's and the
// writer's threads.
struct Reports_t {
    std::mutex mutex;
    std::vector<ReportedLoss_t> losses;
    std::vector<ConnectionSpan_t> connections;

    void add(const DataLoss_t &loss, int64_t deviceRow) {
        std::lock_guard<std::mutex> lock(mutex);
        losses.push_back({loss, deviceRow});
    }
    // The producer reports a lost connection on every pass until the data
    // comes back: the first report opens a span, the return closes it.
    void connectionLost(int64_t deviceRow) {
        std::lock_guard<std::mutex> lock(mutex);
        if (connections.empty() || connections.back().back != ConnectionSpan_t::never) {
            connections.push_back({deviceRow});
        }
    }
    void connectionBack(int64_t deviceRow) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!connections.empty() && connections.back().back == ConnectionSpan_t::never) {
            connections.back().back = deviceRow;
        }
    }
    size_t connectionsLost() {
        std::lock_guard<std::mutex> lock(mutex);
        return connections.size();
    }
};

// One fault of the schedule. A fault that lasts until the program has seen
// it (`lasting`) is ended by the schedule once a lost connection has been
// reported, so its outcome does not depend on how fast any thread runs.
struct Fault_t {
    const char *name;
    std::function<void(vx4sim::Simulator &)> inject;
    bool lasting = false;
};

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

    vx4cl::Measurement_t realRate;
    vx4cl::Measurement_t rate;
    double realRateHz = 0.0;
    double counterSteps[2] = {1.0, 1.0};
    SettingsSandbox settings;
    QTemporaryDir folder;
    // Outlives every thread that reports into it.
    Reports_t reports;
};

// A command the device takes without any change to the data: the board's LED.
void sendHarmlessCommand() {
    static bool on = false;
    on = !on;
    api::switchLedOn(0, on);
}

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

        // The writer starts before the producer: its first row is the ring's
        // next row.
        const uint64_t fileStart = ring.rowsWritten();
        writer.onStartConsuming();
        ASSERT_TRUE(writer.warnings.isEmpty()) << writer.warnings.join('\n').toStdString();
        producer->start();

        const std::vector<Fault_t> faults = {
            {"stall of 300 ms", [](vx4sim::Simulator &s) { s.stall(serial, 300ms); }},
            {"damaged sync word", [](vx4sim::Simulator &s) { s.corruptBytes(serial, 4); }},
            {"failed reads", [](vx4sim::Simulator &s) { s.failCalls(serial, ftdi::SimCall_t::Read, 5); }},
            {"wrong sync words", [](vx4sim::Simulator &s) { s.sendWrongSyncWords(serial, 3, 10); }},
            {"failed writes of a command",
             [](vx4sim::Simulator &s) {
                 s.failWrites(serial, 3);
                 sendHarmlessCommand();
             }},
            {"bytes dropped in a packet", [](vx4sim::Simulator &s) { s.dropBytes(serial, 6, 200); }},
            {"short writes of a command",
             [](vx4sim::Simulator &s) {
                 s.shortenWrites(serial, 10, 2);
                 sendHarmlessCommand();
             }},
            // Every queue status fails until the connection counts as lost.
            {"queue status fails (loose cable)",
             [](vx4sim::Simulator &s) { s.failCalls(serial, ftdi::SimCall_t::QueueStatus, -1); }, true},
        };
        std::vector<std::string> injected;
        QElapsedTimer elapsed;
        elapsed.start();
        int64_t nextFaultMs = faultPeriodMs;
        // A lasting fault in force: the lost connections reported before it.
        bool lasting = false;
        size_t lostBefore = 0;
        while (elapsed.elapsed() < int64_t(seconds) * 1000) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(20ms);
            if (lasting && reports.connectionsLost() > lostBefore) {
                simulator->clearTransportFaults();
                lasting = false;
            }
            if (!lasting && elapsed.elapsed() >= nextFaultMs &&
                elapsed.elapsed() < int64_t(seconds) * 1000 - quietTailMs) {
                const Fault_t &fault = faults[injected.size() % faults.size()];
                lostBefore = reports.connectionsLost();
                fault.inject(*simulator);
                lasting = fault.lasting;
                injected.push_back(fault.name);
                nextFaultMs = elapsed.elapsed() + faultPeriodMs;
            }
        }
        writer.onStopConsuming();
        // A shortfall in the recording's last second shows when the gap
        // detector's window closes and the stream has caught up: the producer
        // runs on until it has, and its report reaches the user after the
        // recording ended.
        QElapsedTimer tail;
        tail.start();
        while (tail.elapsed() < gapWindowCloseMs) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(20ms);
        }
        producer->onStopProducing();
        QCoreApplication::processEvents(); // the last connection reports
        simulator->clearTransportFaults();
        EXPECT_TRUE(writer.warnings.isEmpty()) << writer.warnings.join('\n').toStdString();

        const QStringList files = filesIn(folder.path() + QStringLiteral("/soak"), "*.dat");
        ASSERT_EQ(files.size(), 1);
        const std::vector<int64_t> numbers = rowNumbers(files[0]);
        ASSERT_GT(numbers.size(), 0u);
        const std::vector<Disturbance_t> disturbances = findDisturbances(numbers);

        std::lock_guard<std::mutex> lock(reports.mutex);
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
        Slack_t slack;
        slack.flag = SampleRing::rowCount;
        slack.gapLate = rows(1.0 + 2.0);
        slack.packet = packetRows;
        slack.beforeLost = rows(0.5);
        slack.afterBack = rows(1.0);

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
        // The gap detector forgives a shortfall within its tolerance (the
        // scheduling slack, and 0.5 % of the time since the stream was last
        // on time, at most its horizon): unreported jumps are no failure
        // while the rows they skip, with those of every unreported jump in the
        // horizon before them, stay within it.
        const std::chrono::duration<double> horizon = StreamGapDetector::horizon;
        const std::chrono::duration<double> schedulingSlack = StreamGapDetector::schedulingSlack;
        const int64_t horizonRows = rows(horizon.count());
        const int64_t forgivenRows = rows(StreamGapDetector::tolerance * horizon.count() + schedulingSlack.count());
        for (size_t i = 0; i < disturbances.size(); i++) {
            const Disturbance_t &d = disturbances[i];
            if (hows[i] != nullptr || d.skippedRows <= 0 || d.firstMissing < 0) {
                continue;
            }
            int64_t skipped = 0;
            for (size_t j = 0; j < disturbances.size(); j++) {
                const Disturbance_t &e = disturbances[j];
                const bool before = e.firstMissing >= d.firstMissing - horizonRows && e.firstMissing <= d.firstMissing;
                const bool unreported = hows[j] == nullptr || j == i;
                if (before && unreported && e.skippedRows > 0) {
                    skipped += e.skippedRows;
                }
            }
            if (skipped <= forgivenRows) {
                hows[i] = "within the gap detector's tolerance";
            }
        }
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
        const int64_t placementRows = rows(schedulingSlack.count());
        const std::vector<ShortfallFound_t> found = jumpsOfReports(shortfalls, disturbances, placementRows);
        const int64_t sizeSlack = forgivenRows + 2 * int64_t(packetRows);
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
            if ((!sized || !placed) && untrue++ < 10) {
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
                  << " rows in the file, " << injected.size() << " faults (";
        for (size_t i = 0; i < injected.size(); i++) {
            std::cout << (i > 0 ? ", " : "") << injected[i];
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
