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
#include "devicelib/vx4commlib.h"
#include "platform/ftdi/activedriver.h"
#include "platform/ftdi/simdriver.h"
#include "simulator/devicedefinition.h"
#include "simulator/simulator.h"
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
constexpr uint8_t boardVersion = 3;
constexpr uint8_t boardSubversion = 14;
constexpr uint16_t boardFirmware = 129;

constexpr int defaultSeconds = 10;
constexpr int faultPeriodMs = 3000;
// No fault in the last seconds of the run: a gap is reported when the gap
// detector's window after it closes, and the recording must still be going.
constexpr int quietTailMs = 4000;
constexpr int soakWaitMs = 120000;
// Longer than a window of the producer's gap detector and a pass after it.
constexpr int gapWindowCloseMs = 2500;

int soakSeconds() {
    const char *text = std::getenv("VEXA4_SOAK_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : defaultSeconds;
}

// A place in the file where the device's row numbers do not follow on: the
// first file row after it and the rows the numbers skip (-1: damaged rows,
// the count is unknown).
struct Disturbance_t {
    int64_t fileRow = 0;
    int64_t skippedRows = 0;
};

// Rows whose number does not follow the previous one start a disturbance;
// damaged rows (number -1) extend it until the numbers follow on again.
std::vector<Disturbance_t> findDisturbances(const std::vector<int64_t> &numbers) {
    std::vector<Disturbance_t> found;
    bool open = false;
    for (size_t r = 1; r < numbers.size(); r++) {
        const int64_t previous = numbers[r - 1];
        const int64_t current = numbers[r];
        const bool numbered = previous >= 0 && current >= 0;
        if (numbered && current == previous + 1) {
            open = false;
        } else if (open) {
            found.back().skippedRows = -1;
        } else {
            found.push_back({int64_t(r), numbered ? current - previous - 1 : -1});
            open = true;
        }
    }
    return found;
}

TEST(SoakDisturbances, JumpsAndDamagedRowsAreFoundOnceEach) {
    const struct {
        const char *name;
        std::vector<int64_t> numbers;
        std::vector<int64_t> rows;    // of each disturbance
        std::vector<int64_t> skipped; // of each disturbance
    } cases[] = {
        {"in order", {5, 6, 7, 8}, {}, {}},
        {"one jump", {5, 6, 10, 11}, {2}, {3}},
        {"a restart", {5, 6, 0, 1}, {2}, {-7}},
        {"damaged rows", {5, 6, -1, -1, 9, 10, 11, 20}, {2, 7}, {-1, 8}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int64_t> rows, skipped;
        for (const Disturbance_t &d : findDisturbances(c.numbers)) {
            rows.push_back(d.fileRow);
            skipped.push_back(d.skippedRows);
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(skipped, c.skipped);
    }
}

// What the program told the user, with the ring position each report
// belongs to. Filled from the producer's and the writer's threads.
struct Reports_t {
    std::mutex mutex;
    std::vector<DataLoss_t> losses;
    // Ring positions at which the connection was lost, and back.
    std::vector<uint64_t> connectionLost;
    std::vector<uint64_t> connectionBack;

    void add(const DataLoss_t &loss) {
        std::lock_guard<std::mutex> lock(mutex);
        losses.push_back(loss);
    }
    void addPosition(std::vector<uint64_t> &to, uint64_t position) {
        std::lock_guard<std::mutex> lock(mutex);
        to.push_back(position);
    }
};

// One fault of the schedule.
struct Fault_t {
    const char *name;
    std::function<void(vx4sim::Simulator &)> inject;
};

class Soak : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VEXA4_SIM_DEVICES", "SIM02401:3/14/129", 1);
        vx4sim::installSimulator();
        driver = ftdi::SimDriver::fromEnvironment();
        ftdi::setActiveDriver(driver.get());
        simulator = std::make_unique<vx4sim::Simulator>(*driver);
        // A fresh amplifier the test can reach, with checkable rows.
        ASSERT_TRUE(simulator->attach(simDevice(serial, boardVersion, boardSubversion, boardFirmware)));
        amplifier = simulator->amplifier(serial);
        ASSERT_NE(amplifier, nullptr);
        amplifier->setRowCounter(true);
        std::vector<std::string> ids;
        ASSERT_EQ(api::detectDevices(ids), vx4cl::Success);
        ASSERT_NE(std::find(ids.begin(), ids.end(), serial), ids.end());
        ASSERT_EQ(api::connect({serial}), vx4cl::Success);
        connected = true;
        ASSERT_EQ(api::getChannelsNumber(voltageChannels, currentChannels, gpChannels), vx4cl::Success);
        ASSERT_GE(currentChannels, 2u);
    }

    void TearDown() override {
        if (producer) {
            producer->onStopProducing();
        }
        producer.reset();
        simulator->clearTransportFaults();
        if (connected) {
            EXPECT_EQ(api::disconnect(), vx4cl::Success);
        }
        ftdi::setActiveDriver(nullptr);
        vx4sim::uninstallSimulator();
        unsetenv("VEXA4_SIM_DEVICES");
        EXPECT_EQ(driver->openHandleCount(), 0u);
    }

    // The top sampling rate, set and in force at the device.
    void useTopRate() {
        std::vector<vx4cl::Measurement_t> rates;
        ASSERT_EQ(api::getRealSamplingRates(rates), vx4cl::Success);
        ASSERT_FALSE(rates.empty());
        uint16_t top = 0;
        for (uint16_t i = 0; i < rates.size(); i++) {
            if (vx4sim::toBaseUnit(rates[i].value, rates[i].prefix) >
                vx4sim::toBaseUnit(rates[top].value, rates[top].prefix)) {
                top = i;
            }
        }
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
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray bytes = file.readAll();
        const int64_t width = 2 + voltageChannels;
        EXPECT_EQ(bytes.size() % (width * 4), 0) << "whole rows";
        const int64_t rows = bytes.size() / (width * 4);
        std::vector<int64_t> numbers(static_cast<size_t>(rows));
        const int64_t limit = int64_t(1) << vx4sim::SimAmplifier::rowCounterBits;
        for (int64_t r = 0; r < rows; r++) {
            int64_t number = 0;
            for (int k = 0; k < 2 && number >= 0; k++) {
                float value;
                std::memcpy(&value, bytes.constData() + (r * width + k) * 4, 4);
                const double codes = double(value) / counterSteps[k];
                const double code = std::round(codes);
                if (!(std::fabs(codes - code) < 1e-3) || code < 0 || code >= double(limit)) {
                    number = -1;
                } else {
                    number += int64_t(code) << (k * vx4sim::SimAmplifier::rowCounterBits);
                }
            }
            numbers[static_cast<size_t>(r)] = number;
        }
        return numbers;
    }

    std::unique_ptr<ftdi::SimDriver> driver;
    std::unique_ptr<vx4sim::Simulator> simulator;
    std::shared_ptr<vx4sim::SimAmplifier> amplifier;
    std::unique_ptr<DeviceDataProducer> producer;
    bool connected = false;
    uint32_t voltageChannels = 0;
    uint32_t currentChannels = 0;
    uint32_t gpChannels = 0;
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
    QObject::connect(
        producer.get(), &DeviceDataProducer::dataLost, producer.get(), [&](DataLoss_t loss) { reports.add(loss); },
        Qt::DirectConnection);
    // The connection reports may come with the ring's lock held: their ring
    // positions are read in the GUI thread (the test's event loop runs every
    // few milliseconds; the slack below covers the delay).
    QObject guiThread;
    QObject::connect(
        producer.get(), &DeviceDataProducer::connectionLost, &guiThread,
        [&] { reports.addPosition(reports.connectionLost, ring.rowsWritten()); }, Qt::QueuedConnection);
    QObject::connect(
        producer.get(), &DeviceDataProducer::connectionReEstablished, &guiThread,
        [&] { reports.addPosition(reports.connectionBack, ring.rowsWritten()); }, Qt::QueuedConnection);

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
            &writer, &DataWriterConsumer::dataLost, &writer, [&](DataLoss_t loss) { reports.add(loss); },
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
            {"queue status fails (loose cable)",
             [](vx4sim::Simulator &s) { s.failCalls(serial, ftdi::SimCall_t::QueueStatus, 40); }},
        };
        std::vector<std::string> injected;
        QElapsedTimer elapsed;
        elapsed.start();
        int64_t nextFaultMs = faultPeriodMs;
        while (elapsed.elapsed() < int64_t(seconds) * 1000) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(20ms);
            if (elapsed.elapsed() >= nextFaultMs && elapsed.elapsed() < int64_t(seconds) * 1000 - quietTailMs) {
                const Fault_t &fault = faults[injected.size() % faults.size()];
                fault.inject(*simulator);
                injected.push_back(fault.name);
                nextFaultMs += faultPeriodMs;
            }
        }
        writer.onStopConsuming();
        // A shortfall in the recording's last second shows when the gap
        // detector's window closes: the producer runs on until it has, and
        // its report reaches the user after the recording ended.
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
        for (const DataLoss_t &loss : reports.losses) {
            if (loss.cause == DataLoss_t::ReaderLapped) {
                lapped.push_back(loss);
            }
        }
        std::sort(lapped.begin(), lapped.end(),
                  [](const DataLoss_t &a, const DataLoss_t &b) { return a.position < b.position; });

        // Where a report may lie around the ring position of the first row
        // after a disturbance, in rows:
        // - a flag of the device library is read with the queue status of a
        //   pass, before or after the pass's rows, and the library may hold
        //   up to a ring of rows it has not yet handed over;
        // - a shortfall shows when the gap detector's window (at least one
        //   second) closes, after the rows, or inside the pass whose rows
        //   close the window (it is recorded before that pass's rows);
        // - a writer that fell behind skips to the row of its report;
        // - a lost connection covers the rows from its first report to the
        //   return of the data, and a second of them afterwards.
        const auto rows = [&](double s) { return static_cast<int64_t>(s * realRateHz); };
        const int64_t flagSlack = SampleRing::rowCount;
        const int64_t gapLate = rows(1.0 + 2.0);
        const int64_t passRows = DeviceDataProducer::maxFramesPerPass;
        const uint32_t packetRows = amplifier->layout().packetSamples;
        const auto reported = [&](int64_t position) -> const char * {
            for (const DataLoss_t &loss : reports.losses) {
                const int64_t p = int64_t(loss.position);
                switch (loss.cause) {
                case DataLoss_t::DeviceLostData:
                case DataLoss_t::DeviceBufferOverflow:
                    if (std::llabs(p - position) <= flagSlack) {
                        return "device library flag";
                    }
                    break;
                case DataLoss_t::StreamGap:
                    if (p >= position - passRows && p <= position + gapLate) {
                        return "rows short of the rate";
                    }
                    break;
                case DataLoss_t::ReaderLapped:
                    if (std::llabs(p - position) <= packetRows) {
                        return "writer fell behind";
                    }
                    break;
                }
            }
            for (size_t i = 0; i < reports.connectionLost.size(); i++) {
                const int64_t from = int64_t(reports.connectionLost[i]) - rows(0.5);
                const auto back = std::lower_bound(reports.connectionBack.begin(), reports.connectionBack.end(),
                                                   reports.connectionLost[i]);
                const int64_t to =
                    (back == reports.connectionBack.end() ? int64_t(ring.rowsWritten()) : int64_t(*back)) + rows(1.0);
                if (position >= from && position <= to) {
                    return "connection lost";
                }
            }
            return nullptr;
        };

        size_t nextLapped = 0;
        uint64_t skippedByWriter = 0;
        int unreported = 0;
        for (const Disturbance_t &d : disturbances) {
            uint64_t position = fileStart + uint64_t(d.fileRow) + skippedByWriter;
            while (nextLapped < lapped.size() &&
                   lapped[nextLapped].position - uint64_t(lapped[nextLapped].rows) <= position) {
                skippedByWriter += uint64_t(lapped[nextLapped].rows);
                position += uint64_t(lapped[nextLapped].rows);
                nextLapped++;
            }
            const char *how = reported(int64_t(position));
            // The frames carry no sequence number: one packet that went
            // missing without a flag cannot be told from the rate.
            if (how == nullptr && d.skippedRows > 0 && d.skippedRows <= int64_t(packetRows)) {
                how = "one packet, which nothing can show";
            }
            std::cout << "file row " << d.fileRow << " (ring row " << position << "): "
                      << (d.skippedRows >= 0 ? std::to_string(d.skippedRows) + " rows skipped" : "damaged rows") << ", "
                      << (how != nullptr ? how : "NOT REPORTED") << "\n";
            if (how == nullptr && unreported++ < 10) {
                ADD_FAILURE() << "file row " << d.fileRow << " (ring row " << position << "): the device's rows "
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
                  << reports.connectionLost.size() << " connection-lost reports\n";
        for (const DataLoss_t &loss : reports.losses) {
            std::cout << "  loss at ring row " << loss.position << ": " << dataLossText(loss).toStdString() << "\n";
        }
    }
}

} // namespace
