// How recordings end, through the producer on the simulated high-current
// sixteen-channel board whose time is the test's (the still clock: the board
// makes exactly the rows the time the test lets pass allows, however loaded
// the machine is): a Disconnect a second after the connection to the board
// was lost, and a Stop inside a sweep longer than the time a Stop may take.
// The board numbers its rows, so the files tell which of the device's rows
// each recording holds, and the recordings' labbook files (kept as the
// connected session keeps them) tell what the user reads of it.
#include "acquisition/abfdatawriterconsumer.h"
#include "acquisition/datdatawriterconsumer.h"
#include "acquisition/devicedataproducer.h"
#include "acquisition/devicerowmarks.h"
#include "acquisition/labbook.h"
#include "acquisition/samplering.h"
#include "devicelib/vx4commlib.h"
#include "platform/ftdi/simdriver.h"
#include "simulator/simulator.h"
#include "tests/acquisition/simulatedboardtest.h"
#include "tests/support/abfcontents.h"
#include "tests/support/recordingtestsupport.h"
#include "tests/support/rownumbers.h"
#include "tests/support/simtestsupport.h"
#include "tests/support/simulatedrecordingsupport.h"
#include "tests/support/stillclock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace vx4test;
using namespace std::chrono_literals;
namespace api = vx4CommLib;

constexpr const char *endBoardSerial = "SIM02404";

class BoardRecordingEnd : public vx4test::SimulatedBoardTest {
protected:
    // The board connected at its slowest rate, the producer running, and
    // every row the board made so far in the ring.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(home.isValid());
        // The session labbooks' folder, as the program's first start makes it.
        ASSERT_TRUE(QDir().mkpath(Labbook::labbooksFolder()));
        labbook = std::make_unique<Labbook>();
        ASSERT_NO_FATAL_FAILURE(connectBoard(endBoardSerial));
        producer = std::make_unique<DeviceDataProducer>();
        ASSERT_TRUE(producer->hasTables());
        producer->start();
        // Commands go out once the device has been heard.
        ASSERT_NO_FATAL_FAILURE(advance(120ms));
        ASSERT_NO_FATAL_FAILURE(useSlowestRate());
        for (uint16_t k = 0; k < 2; k++) {
            vx4cl::RangedMeasurement_t range;
            ASSERT_EQ(api::getCurrentRange(range, k), vx4cl::Success);
            counterSteps[k] = range.step;
        }
        settings.set(RecordSettingsDialog::recordPathKey, folder.path() + QLatin1Char('/'));
        settings.set(RecordSettingsDialog::recordDurationKey, 0.0); // until stopped
        settings.set(RecordSettingsDialog::chunkDurationKey, 0.0);
        settings.set(RecordSettingsDialog::episodicDurationKey, 0.0);
    }

    // Lets `total` of the device's time pass; the receive thread asks the
    // board for its rows on the way.
    void advance(vx4::Clock::Duration total) { advanceDeviceTime(clock, *driver, total); }
    // The same in steps of 50 ms, each taken by the producer before the
    // next, as the device's time passes in the program: after each step the
    // producer has counted the rows waiting and put them in the ring. (A
    // pass takes at most about 10 ms of rows, so on a slow machine a
    // producer that only counted would fall further behind at every step,
    // and the rows would come late in the device's time; a producer held
    // back is a case of its own.)
    void advanceTaken(vx4::Clock::Duration total) {
        constexpr vx4::Clock::Duration step = 50ms;
        SampleRing &ring = SampleRing::instance();
        DeviceRowMarks &marks = ring.deviceRowMarks();
        for (vx4::Clock::Duration done{0}; done < total; done += step) {
            uint64_t noted = 0;
            marks.latestRow(noted);
            ASSERT_NO_FATAL_FAILURE(advanceDeviceTime(clock, *driver, std::min(step, total - done), step));
            uint64_t counted = 0;
            ASSERT_TRUE(waitFor(
                [&] {
                    uint64_t now = 0;
                    counted = marks.latestRow(now);
                    return now >= noted + 2;
                },
                deviceWaitMs))
                << "the producer no longer counts the rows waiting";
            ASSERT_TRUE(waitFor([&] { return ring.rowsWritten() >= counted; }, deviceWaitMs))
                << "the producer no longer takes the rows waiting";
        }
    }

    // The board's slowest rate, in force at the board and told to the
    // producer; its rows at the rate before are in the ring.
    void useSlowestRate() {
        std::vector<vx4cl::Measurement_t> rates;
        ASSERT_EQ(api::getRealSamplingRates(rates), vx4cl::Success);
        ASSERT_FALSE(rates.empty());
        const auto hz = [&](size_t i) { return vx4sim::toBaseUnit(rates[i].value, rates[i].prefix); };
        uint16_t slowest = 0;
        for (uint16_t i = 1; i < rates.size(); i++) {
            slowest = hz(i) < hz(slowest) ? i : slowest;
        }
        ASSERT_EQ(api::setSamplingRate(slowest), vx4cl::Success);
        // The command goes out as the device's time passes.
        for (int step = 0; step < 100 && amplifier->status().received.samplingRate != int(slowest); step++) {
            ASSERT_NO_FATAL_FAILURE(advance(20ms));
        }
        ASSERT_EQ(amplifier->status().received.samplingRate, int(slowest)) << "the board never took its slowest rate";
        realRate = rates[slowest];
        realRateHz = hz(slowest);
        ASSERT_EQ(api::getSamplingRate(rate), vx4cl::Success);
        producer->onSamplingRateChanged(realRate, rate);
        ASSERT_NO_FATAL_FAILURE(advance(200ms));
        ASSERT_TRUE(settleDevice(*driver, endBoardSerial));
        std::cout << "the board samples at " << realRateHz << " rows/s, " << packetRows() << " rows a packet\n";
    }

    // The name and format the next record settings and the next start take.
    void nameRecording(const char *name, int format) {
        settings.set(RecordSettingsDialog::recordNameKey, name);
        settings.set(RecordSettingsDialog::recordFormatKey, format);
    }

    // A writer as the connected session prepares it: the device's real rate
    // (for the writer and its record settings alike) and ranges, its
    // recordings in the labbook (each its own labbook file). Its files keep
    // the two numbered channels and the voltage; `endedCount` counts its
    // recordings' ends.
    void prepareWriter(DataWriterConsumer &writer, RecordSettingsDialog &dialog) {
        ASSERT_NO_FATAL_FAILURE(pushLibrarySettings(writer, dialog, realRate));
        for (int pos = 2; pos < int(currentChannels + gpChannels); pos++) {
            writer.setChannelActive(pos, false);
        }
        labbook->followRecordings(&writer);
        QObject::connect(&writer, &DataWriterConsumer::recording, labbook.get(), [this](bool on) {
            if (!on) {
                endedCount++;
            }
        });
    }

    // The device's number of every row of the recording `name`: its raw
    // file, or its two numbered channels' ABF files (`abfPaths` gives them).
    std::vector<int64_t> recordedRows(const QString &name, int format, QStringList *abfPaths = nullptr) const {
        const QString recordingFolder = folder.path() + QLatin1Char('/') + name;
        if (format == 0) {
            const QStringList files = filesIn(recordingFolder, "*.dat");
            EXPECT_EQ(files.size(), 1) << name.toStdString();
            return files.size() == 1 ? readRowNumbers(files[0], 2 + voltageChannels, counterSteps)
                                     : std::vector<int64_t>();
        }
        const QStringList files = filesIn(recordingFolder, "*.abf");
        EXPECT_EQ(files.size(), 2) << name.toStdString();
        if (abfPaths != nullptr) {
            *abfPaths = files;
        }
        return files.size() == 2 ? rowNumbersOfCodes(readAbfFirstSignal(files[0], 2), readAbfFirstSignal(files[1], 2))
                                 : std::vector<int64_t>();
    }

    // The recording `name`'s labbook file.
    QString recordingLabbook(const QString &name) const {
        QFile file(folder.path() + QLatin1Char('/') + name + QLatin1Char('/') + name + QStringLiteral("_lab_book.txt"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        return QString::fromUtf8(file.readAll());
    }

    // The device's number of the row after a recording's last one, on the
    // device's count near `near` (the counter carries its low bits); -1
    // for a recording without a numbered last row.
    static int64_t rowAfterLast(const std::vector<int64_t> &numbers, int64_t near) {
        if (numbers.empty() || numbers.back() < 0) {
            return -1;
        }
        const int64_t period = int64_t(1) << (2 * vx4sim::SimAmplifier::rowCounterBits);
        int64_t ahead = ((numbers.back() + 1 - near) % period + period) % period;
        if (ahead > period / 2) {
            ahead -= period;
        }
        return near + ahead;
    }

    int64_t madeByDevice() const { return int64_t(amplifier->status().rowNumber); }

    // Created first, gone last: the device's time is the test's from the
    // connection to its end.
    StillClock clock;
    SettingsSandbox settings;
    HomeSandbox home;
    QTemporaryDir folder;
    double counterSteps[2] = {1.0, 1.0};
    // Every recording's labbook, as the connected session keeps them.
    std::unique_ptr<Labbook> labbook;
    int endedCount = 0;
};

// The line that ends a recording that a Disconnect ended without every row
// the device made before it: the rows it names and their cause.
struct DisconnectLine_t {
    bool found = false;
    QString text;
    int64_t rows = 0;
    QString cause;
};

DisconnectLine_t disconnectLineIn(const QString &labbook) {
    const QRegularExpression pattern(QStringLiteral(
        R"(ended [0-9.]+ (?:ms|s) before Disconnect: the last (\d+) rows the device made before Disconnect did not )"
        R"(reach it \(([^)]*)\))"));
    const QRegularExpressionMatch match = pattern.match(labbook);
    DisconnectLine_t line;
    line.found = match.hasMatch();
    line.text = match.captured(0);
    line.rows = match.captured(1).toLongLong();
    line.cause = match.captured(2);
    return line;
}

// The board is unplugged while 300 ms of its rows wait in the device library
// (the producer held back, as a busy machine holds it); the producer's next
// look finds the connection lost, and a second of the device's time later
// the user disconnects, the producer having looked at nothing newer meanwhile.
// Each recording (raw and ABF) holds the device's rows in order up to where
// the producer stood, and the line of its labbook that ends it names the
// lost connection and counts the rows the device made up to the loss that
// its files lack: none of the second after it, in which the device made no
// row the program could see (10 ms of rows and a packet allowed).
TEST_F(BoardRecordingEnd, ADisconnectAfterALostConnectionTellsNoRowMadeAfterTheLoss) {
    SampleRing &ring = SampleRing::instance();
    nameRecording("dat", 0);
    RecordSettingsDialog datDialog;
    ObservedWriter<DatDataWriterConsumer> datWriter(ring);
    ASSERT_NO_FATAL_FAILURE(prepareWriter(datWriter, datDialog));
    nameRecording("abf", 1);
    RecordSettingsDialog abfDialog;
    ObservedWriter<AbfDataWriterConsumer> abfWriter(ring);
    ASSERT_NO_FATAL_FAILURE(prepareWriter(abfWriter, abfDialog));

    nameRecording("dat", 0);
    datWriter.onStartConsuming();
    nameRecording("abf", 1);
    abfWriter.onStartConsuming();
    ASSERT_NO_FATAL_FAILURE(advanceTaken(1s));
    ASSERT_TRUE(settleDevice(*driver, endBoardSerial));
    // Every row made so far is in the ring: the recordings hold them.
    const int64_t madeBeforeHold = madeByDevice();
    int64_t madeAtLoss = 0;
    {
        // Holding the ring keeps the producer from reading: the device's
        // rows wait in the device library.
        const std::unique_lock<std::mutex> hold = ring.hold();
        ASSERT_NO_FATAL_FAILURE(advance(300ms));
        // The device's time stands still: it has made these rows when the
        // connection goes (unplugged, it starts afresh from power-on).
        madeAtLoss = madeByDevice();
        simulator->unplug(endBoardSerial);
        // Ten failed calls in a row and the library counts the device as
        // failing: the producer's next status says so, and takes none of
        // the rows the library holds.
        const uint64_t calls = driver->callCount(ftdi::SimCall_t::QueueStatus);
        ASSERT_TRUE(
            waitFor([&] { return driver->callCount(ftdi::SimCall_t::QueueStatus) >= calls + 12; }, deviceWaitMs));
    }
    DeviceRowMarks &marks = ring.deviceRowMarks();
    uint64_t lostRow = 0;
    DeviceRowMarks::Clock::time_point lostAt{};
    ASSERT_TRUE(waitFor(
        [&] {
            bool lost = false;
            return marks.latestMark(lostRow, lostAt, &lost) && lost;
        },
        deviceWaitMs))
        << "the producer never found the connection lost";
    // The producer's next look waits (3 s of real time), as on a busy
    // machine, before it marks anything: when the user disconnects, its
    // latest mark is still the one of the loss, a second of the device's
    // time old. (The device's time passes only here.)
    producer->holdBackPasses(3000ms, 1, DeviceDataProducer::BetweenCounts);
    const DeviceRowMarks::Clock::time_point beforeTheSecond = DeviceRowMarks::deviceNow();
    clock.advance(1s);
    DataWriterConsumer::endRecordingsNow({&datWriter, &abfWriter});
    uint64_t markedRow = 0;
    DeviceRowMarks::Clock::time_point markedAt{};
    marks.latestMark(markedRow, markedAt);
    // The session stops the producer after ending the recordings.
    producer->onStopProducing();
    ASSERT_TRUE(waitFor([&] { return endedCount >= 2; }, deviceWaitMs)) << "the recordings did not end";
    labbook->waitForFiles();
    EXPECT_TRUE(datWriter.warnings.isEmpty()) << datWriter.warnings.join('\n').toStdString();
    EXPECT_TRUE(abfWriter.warnings.isEmpty()) << abfWriter.warnings.join('\n').toStdString();
    if (markedAt > beforeTheSecond) {
        // A mark measured after the second had passed: the test thread was
        // kept from the disconnect for longer than the producer's hold.
        GTEST_SKIP() << "the producer looked again after the device's second had passed and before the disconnect "
                        "had read its marks: the disconnect may have seen no mark a second old";
    }

    for (const auto &[name, format] : {std::make_pair("dat", 0), std::make_pair("abf", 1)}) {
        SCOPED_TRACE(name);
        const std::vector<int64_t> numbers = recordedRows(QString::fromLatin1(name), format);
        ASSERT_FALSE(numbers.empty());
        const int64_t end = rowAfterLast(numbers, madeAtLoss);
        const DisconnectLine_t line = disconnectLineIn(recordingLabbook(QString::fromLatin1(name)));
        std::cout << name << ": the device had made " << madeBeforeHold << " rows when the producer was held, "
                  << madeAtLoss << " at the loss; the producer marked row " << lostRow
                  << " at the loss; the files end before device row " << end << "; the labbook: \""
                  << line.text.toStdString() << "\"\n";
        // The device's rows in order, up to where the producer stood: every
        // row the ring held before it was held back, none made after the
        // loss.
        EXPECT_TRUE(findDisturbances(numbers).empty()) << "the device's rows jump in the files";
        EXPECT_GE(end, madeBeforeHold);
        EXPECT_LE(end, madeAtLoss);
        if (end >= madeAtLoss) {
            // The files hold every row made up to the loss: nothing is lacked,
            // and no line tells it.
            GTEST_SKIP() << "the rows made before the loss reached the files: none was on its way";
        }
        ASSERT_TRUE(line.found) << "no line of the rows lacked before Disconnect";
        EXPECT_EQ(line.cause.toStdString(), DataWriterConsumer::connectionLostCauseText);
        EXPECT_LE(line.rows, madeAtLoss - end + rows(0.010) + packetRows())
            << "rows the device would have made after the connection was lost are counted";
        // Of the rows on their way, the receive path's last packet (kept
        // until the next one's sync word comes) may go uncounted.
        EXPECT_GE(line.rows, madeAtLoss - end - packetRows() - rows(0.010));
        EXPECT_FALSE(recordingLabbook(QString::fromLatin1(name)).contains(QStringLiteral("before Stop")));
    }
}

// Where the user stops a recording in sweeps: a second into its first sweep
// or into its second.
struct LastSweepStop_t {
    const char *name;
    int sweepsBefore;
};

const LastSweepStop_t lastSweepStops[] = {
    {"stop1", 0},
    {"stop2", 1},
};

// A recording in ABF sweeps of 12 s, longer than the 10 s a Stop may take to
// reach its row, stopped a second into a sweep: it goes on to the end of
// that sweep, 11 s of the device's time past the Stop, the rows coming on
// time. The time a Stop may take counts the last sweep's length on top: both
// files hold whole sweeps of the device's rows one after the other, the last
// one whole up to its end, and the labbook tells nothing lacking before the
// Stop, no rows lost or cut short, no partial last sweep.
TEST_F(BoardRecordingEnd, ALastSweepLongerThanTheStopLimitIsKeptWhole) {
    constexpr double sweepSeconds = 12.0;
    static_assert(sweepSeconds * 1000.0 > double(DataWriterConsumer::stopReachLimit.count()),
                  "a sweep longer than the time a Stop may take");
    SampleRing &ring = SampleRing::instance();
    settings.set(RecordSettingsDialog::episodicDurationKey, sweepSeconds);
    for (const LastSweepStop_t &c : lastSweepStops) {
        SCOPED_TRACE(c.name);
        endedCount = 0;
        nameRecording(c.name, 1);
        RecordSettingsDialog dialog;
        ObservedWriter<AbfDataWriterConsumer> writer(ring);
        ASSERT_NO_FATAL_FAILURE(prepareWriter(writer, dialog));
        const RecordDataSize_t size = dialog.getDataSize();
        ASSERT_TRUE(size.episodic);
        const int64_t sweepRows = std::llround(size.sweepSamples);
        // The sweep's length in the device's time (its rows at the real
        // rate).
        const auto sweepTime = std::chrono::duration_cast<vx4::Clock::Duration>(
            std::chrono::duration<double>(double(sweepRows) / realRateHz));
        ASSERT_GT(sweepTime.count(), vx4::Clock::Duration(DataWriterConsumer::stopReachLimit).count());

        // Every row made so far is in the ring: the recording begins with
        // the next one the device makes.
        ASSERT_TRUE(settleDevice(*driver, endBoardSerial));
        writer.onStartConsuming();
        const int64_t madeAtRecord = madeByDevice();
        ASSERT_NO_FATAL_FAILURE(advanceTaken(c.sweepsBefore * sweepTime + 1s));
        // The device's time stands still: the click's row is the rows made
        // by now.
        const int64_t madeAtStop = madeByDevice();
        writer.onStopRecording();
        // The rest of the last sweep comes at the device's rate; the
        // recording ends by itself once it has stored it and its rows are
        // judged.
        const vx4::Clock::Duration longest = sweepTime + DataWriterConsumer::stopReachLimit + 10s;
        for (vx4::Clock::Duration passed{0}; endedCount == 0 && passed < longest; passed += 100ms) {
            ASSERT_NO_FATAL_FAILURE(advanceTaken(100ms));
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(waitFor([&] { return endedCount >= 1; }, deviceWaitMs)) << "the recording did not end";
        labbook->waitForFiles();
        EXPECT_TRUE(writer.warnings.isEmpty()) << writer.warnings.join('\n').toStdString();

        QStringList paths;
        const std::vector<int64_t> numbers = recordedRows(QString::fromLatin1(c.name), 1, &paths);
        ASSERT_FALSE(numbers.empty());
        ASSERT_GE(numbers.front(), 0);
        const int64_t first = numbers.front();
        const int64_t sweeps = c.sweepsBefore + 1;
        std::cout << c.name << ": sweeps of " << sweepRows << " rows; Record at device row " << madeAtRecord
                  << ", Stop at " << madeAtStop << "; the files hold " << numbers.size() << " rows from device row "
                  << first << "\n";
        // The device's time stood still at both clicks: the recording begins
        // at the Record's row and the Stop's row lies in its last sweep.
        ASSERT_EQ(first, madeAtRecord);
        ASSERT_GT(madeAtStop - first, (sweeps - 1) * sweepRows);
        ASSERT_LT(madeAtStop - first, sweeps * sweepRows);
        // The rest of the last sweep after the Stop takes longer than a Stop
        // may take to reach its row.
        ASSERT_GT(first + sweeps * sweepRows - madeAtStop,
                  rows(std::chrono::duration<double>(DataWriterConsumer::stopReachLimit).count()));
        EXPECT_EQ(int64_t(numbers.size()), sweeps * sweepRows) << "whole sweeps";
        EXPECT_TRUE(findDisturbances(numbers).empty()) << "the device's rows jump in the files";
        EXPECT_EQ(numbers.back(), first + sweeps * sweepRows - 1);
        for (const QString &path : paths) {
            const std::vector<FileSweep_t> table = readAbfSweeps(path);
            ASSERT_EQ(int64_t(table.size()), sweeps) << path.toStdString();
            for (size_t k = 0; k < table.size(); k++) {
                EXPECT_EQ(table[k].start, int64_t(k) * sweepRows) << "sweep " << k << " where it was made";
                EXPECT_EQ(table[k].length, 2 * sweepRows) << "sweep " << k << ": both signals' values, whole";
            }
        }
        const QString text = recordingLabbook(QString::fromLatin1(c.name));
        for (const char *told : {"before Stop", "Lost data", "last sweep partial"}) {
            EXPECT_FALSE(text.contains(QLatin1String(told))) << "\"" << told << "\" in:\n" << text.toStdString();
        }
    }
}

} // namespace
