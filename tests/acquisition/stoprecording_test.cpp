// The user's Stop while the reader is far behind the device, on the simulated
// high-current sixteen-channel board in real time: the producer is held back
// for two seconds (the device's rows wait in the device library), and Stop
// comes the moment it is let go. The device numbers its rows, so the raw and
// the ABF files tell which of the device's rows each recording ends with, and
// the recordings' labbook files tell what the user reads of it.
#include "acquisition/abfdatawriterconsumer.h"
#include "acquisition/datdatawriterconsumer.h"
#include "acquisition/devicedataproducer.h"
#include "acquisition/labbook.h"
#include "acquisition/samplering.h"
#include "devicelib/vx4commlib.h"
#include "platform/ftdi/simdriver.h"
#include "simulator/simulator.h"
#include "tests/acquisition/rawandabfwriters.h"
#include "tests/acquisition/simulatedboardtest.h"
#include "tests/support/abfcontents.h"
#include "tests/support/recordingtestsupport.h"
#include "tests/support/rownumbers.h"
#include "tests/support/simtestsupport.h"
#include "tests/support/simulatedrecordingsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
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

constexpr const char *stopSerial = "SIM02403";
constexpr size_t stopKeptBytes = 64 * 1024;

// Lets `duration` pass with the GUI thread's events handled.
void passStopTime(std::chrono::milliseconds duration) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < duration.count()) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(10ms);
    }
}

class StopRecording : public vx4test::SimulatedBoardTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(home.isValid());
        // The session labbooks' folder, as the program's first start makes it.
        ASSERT_TRUE(QDir().mkpath(Labbook::labbooksFolder()));
        ASSERT_NO_FATAL_FAILURE(connectBoard(stopSerial));
    }

    // What one writer's recording shows: the device's number of every row
    // of its files, and its labbook file.
    struct Recording_t {
        std::vector<int64_t> numbers;
        QString labbook;
        std::vector<FileTag_t> tags;
    };
    // The device's rows around the Stop click, and what each recording shows.
    struct Outcome_t {
        // Rows the device had made when the failure came (held: no failure),
        // just before the click and just after it.
        int64_t madeAtFailure = 0;
        int64_t madeBefore = 0;
        int64_t madeAfter = 0;
        // Rows the device had made once the producer had looked after the
        // click: the recording ends at its look, never before the click's row.
        int64_t madeAtLook = 0;
        // The rows the device had made when the producer was held back (or
        // `whileHeld` began), and the device's time then and just after the
        // click: the device makes its rows on its clock whether or not it is
        // asked for them, while the simulated one counts them only when asked.
        int64_t madeAtHold = 0;
        DeviceRowMarks::Clock::time_point heldAt{};
        DeviceRowMarks::Clock::time_point clickedBy{};
        // The device's row at the click, as the producer's marks told it,
        // had been reached before the click (false: the producer had not
        // looked since the stream came to it).
        bool rowSeenBeforeClick = false;
        Recording_t dat, abf;
    };

    // Records with both writers (the two numbered channels and the voltage),
    // holds the producer back for two seconds (running `whileHeld` at the
    // end of it; without `holdBack` it runs `whileHeld` alone), clicks Stop
    // for both the moment it is let go, runs `afterStop`, and reads the
    // files and labbooks once both recordings have ended.
    using AfterStop_t = std::function<void(DataWriterConsumer &dat, DataWriterConsumer &abf)>;
    void recordAndStopBehind(const std::function<void()> &whileHeld, const AfterStop_t &afterStop, Outcome_t &outcome,
                             bool holdBack = true) {
        ASSERT_NO_FATAL_FAILURE(useModerateRate(deviceWaitMs));
        SampleRing &ring = SampleRing::instance();
        producer = std::make_unique<DeviceDataProducer>();
        ASSERT_TRUE(producer->hasTables());
        producer->onSamplingRateChanged(realRate, rate);

        RawAndAbfWriters writers(settings, folder.path());
        ASSERT_NO_FATAL_FAILURE(writers.make(ring, rate, currentChannels + gpChannels));
        ObservedWriter<DatDataWriterConsumer> &datWriter = *writers.dat;
        ObservedWriter<AbfDataWriterConsumer> &abfWriter = *writers.abf;
        const double(&steps)[2] = writers.steps;
        // Each recording's labbook as the connected session keeps it: one
        // labbook dock per recording here, as both record at once.
        Labbook datLabbook, abfLabbook;
        int ended = 0;
        const auto keepLabbook = [&](DataWriterConsumer &writer, Labbook &labbook, RecordSettingsDialog &dialog) {
            QObject::connect(&writer, &DataWriterConsumer::recording, &labbook, [&](bool on) {
                if (on) {
                    labbook.onRecordingStarted(dialog.getRecordFolder() + dialog.getFileName());
                } else {
                    labbook.onRecordingStopped();
                    ended++;
                }
            });
            QObject::connect(&writer, &DataWriterConsumer::labbookNote, &labbook,
                             [&](const QString &note) { labbook.onReceiveEvent(makeRecordingNoteEvent(note)); });
            QObject::connect(&writer, &DataWriterConsumer::dataLost, &labbook,
                             [&](const DataLoss_t &loss) { labbook.onReceiveEvent(makeDataLossEvent(loss)); });
            QObject::connect(&writer, &DataWriterConsumer::recordingLoss, &labbook,
                             [&](const DataLoss_t &loss) { labbook.onReceiveRecordingEvent(makeDataLossEvent(loss)); });
        };
        keepLabbook(datWriter, datLabbook, *writers.datDialog);
        keepLabbook(abfWriter, abfLabbook, *writers.abfDialog);

        writers.nameRecording("dat", 0);
        datWriter.onStartConsuming();
        writers.nameRecording("abf", 1);
        abfWriter.onStartConsuming();
        producer->start();
        passStopTime(1000ms);
        const auto clickStop = [&] {
            outcome.madeBefore = int64_t(amplifier->status().rowNumber);
            datWriter.onStopRecording();
            abfWriter.onStopRecording();
            outcome.clickedBy = DeviceRowMarks::deviceNow();
            outcome.madeAfter = int64_t(amplifier->status().rowNumber);
        };
        if (!holdBack) {
            outcome.heldAt = DeviceRowMarks::deviceNow();
            outcome.madeAtFailure = int64_t(amplifier->status().rowNumber);
            outcome.madeAtHold = outcome.madeAtFailure;
            whileHeld();
        } else {
            // Holding the ring keeps the producer from reading.
            const std::unique_lock<std::mutex> hold = ring.hold();
            outcome.heldAt = DeviceRowMarks::deviceNow();
            const uint64_t from = amplifier->status().rowNumber;
            outcome.madeAtHold = int64_t(from);
            ASSERT_TRUE(
                waitFor([&] { return amplifier->status().rowNumber >= from + uint64_t(rows(2.0)); }, deviceWaitMs));
            outcome.madeAtFailure = int64_t(amplifier->status().rowNumber);
            whileHeld();
        }
        const DeviceRowMarks::Clock::time_point clickMoment = DeviceRowMarks::deviceNow();
        const uint64_t atClick = ring.deviceRowMarks().ask(clickMoment);
        clickStop();
        {
            const uint64_t look = ring.deviceRowMarks().ask(DeviceRowMarks::Clock::now());
            uint64_t row = 0;
            ASSERT_TRUE(waitFor([&] { return ring.deviceRowMarks().answer(look, row) != DeviceRowMarks::Pending; },
                                deviceWaitMs));
            outcome.madeAtLook = int64_t(amplifier->status().rowNumber);
            DeviceRowMarks::Reached_t reached;
            // The producer's first look after the click found the row its
            // marks had reached before it.
            outcome.rowSeenBeforeClick =
                ring.deviceRowMarks().answer(atClick, row, reached) == DeviceRowMarks::Measured && reached.known &&
                reached.since < clickMoment;
        }
        afterStop(datWriter, abfWriter);
        ASSERT_TRUE(waitFor([&] { return ended >= 2; }, deviceWaitMs)) << "the recordings did not end";
        simulator->clearTransportFaults();
        driver->setReceiveCapacity(ftdi::SimDriver::defaultReceiveCapacity);
        producer->onStopProducing();
        datLabbook.waitForFiles();
        abfLabbook.waitForFiles();
        EXPECT_TRUE(datWriter.warnings.isEmpty()) << datWriter.warnings.join('\n').toStdString();
        EXPECT_TRUE(abfWriter.warnings.isEmpty()) << abfWriter.warnings.join('\n').toStdString();

        const QStringList datFiles = filesIn(folder.path() + QStringLiteral("/dat"), "*.dat");
        ASSERT_EQ(datFiles.size(), 1);
        outcome.dat.numbers = readRowNumbers(datFiles[0], 2 + voltageChannels, steps);
        const QStringList abfFiles = filesIn(folder.path() + QStringLiteral("/abf"), "*.abf");
        ASSERT_EQ(abfFiles.size(), 2);
        outcome.abf.numbers = rowNumbersOfCodes(readAbfFirstSignal(abfFiles[0], 2), readAbfFirstSignal(abfFiles[1], 2));
        outcome.dat.labbook = textOf(folder.path() + QStringLiteral("/dat/dat_lab_book.txt"));
        outcome.abf.labbook = textOf(folder.path() + QStringLiteral("/abf/abf_lab_book.txt"));
        outcome.abf.tags = readAbfTags(abfFiles[0]);
    }

    // Stops a tenth of a second into a 300 ms stall, the producer on time
    // or held back from before the stall to after the click.
    void stopInsideAStall(bool producerBehind);

    static QString textOf(const QString &path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return QString::fromUtf8(file.readAll());
    }

    // The device's number of the row after the recording's last one, on the
    // device's count near `near` (the counter carries its low bits).
    static int64_t endRow(const std::vector<int64_t> &numbers, int64_t near) {
        EXPECT_FALSE(numbers.empty());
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

    SettingsSandbox settings;
    HomeSandbox home;
    QTemporaryDir folder;
};

// The line a recording's labbook gives of the device time before Stop it
// lacks, and the rows it names; -1 without one.
int64_t rowsLackedIn(const QString &labbook, QString *line = nullptr) {
    const QRegularExpression pattern(QStringLiteral(R"(ended ([0-9.]+) (ms|s) before Stop: the last (\d+) rows)"));
    const QRegularExpressionMatch match = pattern.match(labbook);
    if (!match.hasMatch()) {
        return -1;
    }
    if (line != nullptr) {
        *line = match.captured(0);
    }
    return match.captured(3).toLongLong();
}

// Stop while the reader is two seconds behind: each recording still ends
// with the row the device made at the click, never before it and at most at
// the producer's first look after it (within 10 ms of rows), and its labbook
// lacks nothing.
TEST_F(StopRecording, EndsWithTheRowTheDeviceMadeAtTheClick) {
    Outcome_t outcome;
    recordAndStopBehind([] {}, [](DataWriterConsumer &, DataWriterConsumer &) {}, outcome);
    if (HasFatalFailure()) {
        return;
    }
    for (const auto &[name, recording] : {std::make_pair("raw", &outcome.dat), std::make_pair("ABF", &outcome.abf)}) {
        SCOPED_TRACE(name);
        const int64_t end = endRow(recording->numbers, outcome.madeBefore);
        std::cout << name << ": the device had made rows up to " << outcome.madeBefore << ".." << outcome.madeAfter
                  << " at the click, " << outcome.madeAtLook << " at the producer's next look; the recording ends "
                  << "before row " << end << "\n";
        EXPECT_GE(end, outcome.madeBefore);
        EXPECT_LE(end, outcome.madeAtLook + rows(0.010));
        EXPECT_EQ(rowsLackedIn(recording->labbook), -1) << recording->labbook.toStdString();
    }
}

// Stop while the reader is two seconds behind and the connection to the
// device fails: the rows the device library holds do not come, and the user
// disconnects. Each recording ends where the reader stood, and its labbook
// says how much device time before Stop it lacks: the rows the device had
// made by the failure and the recording does not hold.
TEST_F(StopRecording, ARecordingThatCannotReachTheClicksRowSaysHowMuchItLacks) {
    Outcome_t outcome;
    recordAndStopBehind(
        [&] {
            driver->setReceiveCapacity(stopKeptBytes);
            const uint64_t calls = driver->callCount(ftdi::SimCall_t::QueueStatus);
            simulator->failCalls(stopSerial, ftdi::SimCall_t::QueueStatus, -1);
            // Ten failed calls in a row and the library counts the device as
            // failing: the producer's next status says so.
            ASSERT_TRUE(
                waitFor([&] { return driver->callCount(ftdi::SimCall_t::QueueStatus) >= calls + 12; }, deviceWaitMs));
        },
        [&](DataWriterConsumer &dat, DataWriterConsumer &abf) {
            // The producer looks again and finds the connection failing;
            // then the user disconnects, which stops the recordings.
            passStopTime(500ms);
            dat.onStopConsuming();
            abf.onStopConsuming();
        },
        outcome);
    if (HasFatalFailure()) {
        return;
    }
    // What the driver kept while it failed, and what the receive thread had
    // read but not framed (at most one of its runs), are not counted as held
    // when the driver cannot be asked: those rows may be missing from the
    // count.
    const int64_t keptRows = int64_t(stopKeptBytes / amplifier->layout().packetBytes + 1) * packetRows() + rows(0.050);
    // The failing device is not asked for its rows, so its count stops at
    // the failure while its clock runs on to the click: the rows it made by
    // its clock. Its count at the hold may lag the clock by as much as the
    // library's threads are late (on a busy machine, a tenth of a second).
    const int64_t madeByClock = outcome.madeAtHold +
                                rows(std::chrono::duration<double>(outcome.clickedBy - outcome.heldAt).count()) +
                                rows(0.100);
    for (const auto &[name, recording] : {std::make_pair("raw", &outcome.dat), std::make_pair("ABF", &outcome.abf)}) {
        SCOPED_TRACE(name);
        const int64_t end = endRow(recording->numbers, outcome.madeBefore);
        QString line;
        const int64_t lacked = rowsLackedIn(recording->labbook, &line);
        std::cout << name << ": the device had made rows up to " << outcome.madeAtFailure << " at the failure, "
                  << outcome.madeBefore << ".." << outcome.madeAfter << " at the click (" << madeByClock
                  << " by its clock); the recording ends before row " << end << "; its labbook: " << line.toStdString()
                  << "\n";
        ASSERT_GE(lacked, 0) << "no line in the labbook:\n" << recording->labbook.toStdString();
        EXPECT_GE(lacked, rows(1.5)) << "most of the two seconds the reader was behind";
        EXPECT_LE(lacked, madeByClock - end);
        EXPECT_GE(lacked, outcome.madeAtFailure - end - keptRows - rows(0.010));
        // The device time of those rows.
        const QRegularExpressionMatch time =
            QRegularExpression(QStringLiteral(R"(ended ([0-9.]+) (ms|s) before Stop)")).match(line);
        ASSERT_TRUE(time.hasMatch());
        const double seconds = time.captured(1).toDouble() * (time.captured(2) == QLatin1String("ms") ? 1e-3 : 1.0);
        EXPECT_NEAR(seconds, double(lacked) / realRateHz, 0.01 * double(lacked) / realRateHz);
    }
}

// Stop a tenth of a second into a 300 ms stall, as a user does when the plots
// freeze: the device made rows up to the click that never came. Each
// recording ends where the stall began and is told what it lacks before the
// Stop: its labbook names the rows lost up to the click (not those after
// it), and the ABF file has the loss's tag at its last row.
// The same when the producer, held up on a busy machine, had not looked since
// the stall began when the click came: its first look after the click finds
// the stream standing where it began.
void StopRecording::stopInsideAStall(bool producerBehind) {
    Outcome_t outcome;
    recordAndStopBehind(
        [&] {
            if (producerBehind) {
                // The producer's next pass waits after its count, before it
                // marks the row it counted: once no mark has come for 50 ms
                // it is held there.
                producer->holdBackPasses(250ms, 1, DeviceDataProducer::AfterCount);
                uint64_t notes = 0;
                SampleRing::instance().deviceRowMarks().latestRow(notes);
                QElapsedTimer quiet;
                quiet.start();
                ASSERT_TRUE(waitFor(
                    [&] {
                        uint64_t now = 0;
                        SampleRing::instance().deviceRowMarks().latestRow(now);
                        if (now != notes) {
                            notes = now;
                            quiet.restart();
                        }
                        return quiet.elapsed() >= 50;
                    },
                    deviceWaitMs));
            }
            const uint64_t from = amplifier->status().rowNumber;
            ASSERT_TRUE(simulator->stall(stopSerial, 300ms));
            ASSERT_TRUE(
                waitFor([&] { return amplifier->status().rowNumber >= from + uint64_t(rows(0.1)); }, deviceWaitMs));
        },
        [](DataWriterConsumer &, DataWriterConsumer &) {}, outcome, false);
    if (HasFatalFailure()) {
        return;
    }
    if (producerBehind && outcome.rowSeenBeforeClick) {
        GTEST_SKIP() << "the producer looked at the stall before the click";
    }
    if (producerBehind && outcome.madeAtLook >= outcome.madeAtFailure + rows(0.300)) {
        // Its first look after the click counts the rows made by then.
        GTEST_SKIP() << "the producer looked again only after the stall: " << outcome.madeAtLook - outcome.madeAtFailure
                     << " rows after its start";
    }
    for (const auto &[name, recording] : {std::make_pair("raw", &outcome.dat), std::make_pair("ABF", &outcome.abf)}) {
        SCOPED_TRACE(name);
        const int64_t end = endRow(recording->numbers, outcome.madeBefore);
        const QRegularExpressionMatch lost =
            QRegularExpression(QStringLiteral(R"(Lost data: (\d+) rows)")).match(recording->labbook);
        std::cout << name << ": the stall began near row " << outcome.madeAtFailure << ", the click came at "
                  << outcome.madeBefore << ".." << outcome.madeAfter << ", the producer looked at "
                  << outcome.madeAtLook << "; the recording ends before row " << end
                  << "; its labbook: " << lost.captured(0).toStdString() << "\n";
        // The file ends where the stall began, short of the click's row.
        EXPECT_LT(end, outcome.madeBefore - rows(0.050));
        ASSERT_TRUE(lost.hasMatch()) << recording->labbook.toStdString();
        // The rows from there to the click, within a pass or two of rows on
        // each side; never the whole stall.
        EXPECT_GE(lost.captured(1).toLongLong(), outcome.madeBefore - end - rows(0.030));
        EXPECT_LE(lost.captured(1).toLongLong(), outcome.madeAtLook - end + rows(0.030));
        EXPECT_EQ(rowsLackedIn(recording->labbook), -1) << recording->labbook.toStdString();
    }
    // The ABF file's tag of the loss, at its last row.
    ASSERT_FALSE(outcome.abf.tags.empty());
    EXPECT_EQ(outcome.abf.tags.back().comment.rfind("Lost ", 0), 0u) << outcome.abf.tags.back().comment;
    EXPECT_GE(outcome.abf.tags.back().time, int32_t(outcome.abf.numbers.size()) - 1);
    EXPECT_LE(outcome.abf.tags.back().time, int32_t(outcome.abf.numbers.size()));
}

TEST_F(StopRecording, AStopInsideAStallIsToldTheRowsLostBeforeTheClick) {
    stopInsideAStall(false);
}

TEST_F(StopRecording, AStopInsideAStallTheProducerHadNotSeenIsToldTheRowsLostBeforeTheClick) {
    stopInsideAStall(true);
}

} // namespace
