// Recordings started as the record button starts them on a device without a
// digital trigger: the device's logic restarted and its queued data dropped
// (the USB receive buffer with it), then the raw writer started, each time
// just after a change to the top rate. The sixteen-channel board numbers its
// rows (the simulator's row counter in current channels 0 and 1), so every
// file tells whether its rows follow on from its first one; nothing is
// injected, so none may be missing. Runs in real time: how the receive
// thread, the producer and the writer meet the purge varies from run to run.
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
#include "tests/support/simtestsupport.h"
#include "tests/support/simulatedrecordingsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vx4test;
using namespace std::chrono_literals;
namespace api = vx4CommLib;

constexpr const char *startSerial = "SIM02402";
constexpr int startWaitMs = 120000;
constexpr int recordingsNum = 20;
// Rows each recording holds at least, however slow the machine.
constexpr int64_t minRecordedRows = 64;

// Lets the program run for `ms` milliseconds of real time.
void runFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(5ms);
    }
}

class RecordingStart : public vx4test::SimulatedBoardTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(connectBoard(startSerial));
        // The record button purges only where the device cannot wait for a
        // trigger: this board is one of those.
        ASSERT_NE(api::hasDigitalTrigger(), vx4cl::Success);
        ASSERT_EQ(api::getRealSamplingRates(rates), vx4cl::Success);
        ASSERT_GE(rates.size(), 2u);
        top = fastestRateIndex(rates);
    }

    double hertz(uint16_t i) const { return vx4sim::toBaseUnit(rates[i].value, rates[i].prefix); }

    // Sets rate `i` and waits until the device runs at it; the producer hears
    // of it as the session tells it.
    void useRate(uint16_t i) {
        ASSERT_EQ(api::setSamplingRate(i), vx4cl::Success);
        ASSERT_TRUE(waitFor([&] { return amplifier->status().received.samplingRate == i; }, startWaitMs));
        vx4cl::Measurement_t nominal;
        ASSERT_EQ(api::getSamplingRate(nominal), vx4cl::Success);
        producer->onSamplingRateChanged(rates[i], nominal);
    }

    // The device's row number of every file row (current channels 0 and 1
    // first in the file); -1 for a row that carries none.
    std::vector<int64_t> rowNumbers(const QString &path, uint32_t width) const {
        const std::vector<float> values = floatsOf(path);
        EXPECT_EQ(values.size() % width, 0u) << "whole rows";
        std::vector<int64_t> numbers;
        const int64_t limit = int64_t(1) << vx4sim::SimAmplifier::rowCounterBits;
        for (size_t r = 0; r + width <= values.size(); r += width) {
            int64_t number = 0;
            for (int k = 0; k < 2 && number >= 0; k++) {
                const double codes = double(values[r + size_t(k)]) / counterSteps[k];
                const double code = std::round(codes);
                number = std::fabs(codes - code) < 1e-3 && code >= 0 && code < double(limit)
                             ? number + (int64_t(code) << (k * vx4sim::SimAmplifier::rowCounterBits))
                             : -1;
            }
            numbers.push_back(number);
        }
        return numbers;
    }

    // The producer, and raw recordings until stopped in the test's folder;
    // the scale of the row counter's two channels.
    void prepareRawRecordings() {
        ASSERT_TRUE(folder.isValid());
        producer = std::make_unique<DeviceDataProducer>();
        ASSERT_TRUE(producer->hasTables());
        settings.set(RecordSettingsDialog::recordPathKey, folder.path() + QLatin1Char('/'));
        settings.set(RecordSettingsDialog::recordFormatKey, 0);
        settings.set(RecordSettingsDialog::recordDurationKey, 0.0); // until stopped
        settings.set(RecordSettingsDialog::chunkDurationKey, 0.0);
        settings.set(RecordSettingsDialog::episodicDurationKey, 0.0);
        for (uint16_t k = 0; k < 2; k++) {
            vx4cl::RangedMeasurement_t range;
            ASSERT_EQ(api::getCurrentRange(range, k), vx4cl::Success);
            counterSteps[k] = range.step;
        }
    }

    // The fastest rate up to 50 kHz, for the tests about order, not speed.
    uint16_t moderateRate() const {
        uint16_t moderate = 0;
        for (uint16_t i = 0; i < rates.size(); i++) {
            if (hertz(i) <= 50000.0 && hertz(i) > hertz(moderate)) {
                moderate = i;
            }
        }
        return moderate;
    }

    // What a test that records again while the producer is held saw.
    struct HeldRecordAgain_t {
        quint64 firstRecording = 0;
        // The device's resets before the second Record.
        uint64_t resetsBefore = 0;
        // The device's row just before the Stop; just before and just after
        // the second Record, and once the device has moved on after it (a
        // count read at a click may lag the device's clock on a busy
        // machine; once it has moved on it holds every row made by the
        // click).
        uint64_t madeAtStop = 0;
        uint64_t madeBeforeRecord = 0;
        uint64_t madeAtRecord = 0;
        uint64_t recordMovedOn = 0;
    };

    // Records to `writer` at rate `rate` until it holds a fifth of a second;
    // then holds the producer's next pass 600 ms after its count (the
    // device's rows pile up in the library and the driver) and, once the
    // device has made 150 ms of rows more, clicks Stop, then Record at once, as the session does at a Record that
    // asks for the device's reset.
    void recordAgainWhileTheProducerIsHeld(ObservedWriter<DatDataWriterConsumer> &writer, RecordSettingsDialog &dialog,
                                           uint16_t rate, uint32_t width, HeldRecordAgain_t &seen) {
        SampleRing &ring = SampleRing::instance();
        producer->start();
        ASSERT_NO_FATAL_FAILURE(useRate(rate));
        ASSERT_NO_FATAL_FAILURE(pushLibrarySettings(writer, dialog, rates[rate]));
        writer.onStartConsuming();
        seen.firstRecording = writer.recordingId();
        ASSERT_TRUE(waitFor([&] { return writer.recordedValues >= int64_t(hertz(rate) / 5) * width; }, startWaitMs));
        seen.resetsBefore = amplifier->status().fpgaResets;
        const uint64_t madeAtHold = amplifier->status().rowNumber;
        producer->holdBackPasses(600ms, 1);
        ASSERT_TRUE(waitFor([&] { return double(amplifier->status().rowNumber - madeAtHold) >= 0.15 * hertz(rate); },
                            startWaitMs));
        seen.madeAtStop = amplifier->status().rowNumber;
        writer.onStopRecording();
        ASSERT_TRUE(writer.isStoring());
        ring.recordStartResets().want();
        seen.madeBeforeRecord = amplifier->status().rowNumber;
        writer.onStartConsuming();
        ring.recordStartResets().dropWant();
        seen.madeAtRecord = amplifier->status().rowNumber;
        seen.recordMovedOn = rowOnceMovedPast(seen.madeAtRecord);
    }

    // The device's row once it has made a row past `row` (the library reads
    // it on while the producer is held).
    uint64_t rowOnceMovedPast(uint64_t row) const {
        uint64_t now = row;
        EXPECT_TRUE(waitFor(
            [&] {
                now = amplifier->status().rowNumber;
                return now > row;
            },
            startWaitMs))
            << "the device made no row past " << row;
        return now;
    }

    // Records twice while the producer is held, and ends the second
    // recording before its reset came: by the user's Stop, or by a
    // disconnect.
    void endWhileTheResetWaits(bool byDisconnect);

    // The writer's files keep the two numbered channels and the voltage
    // channels; returns the values of a file row.
    uint32_t keepTheNumberedChannels(DataWriterConsumer &writer) const {
        for (int pos = 2; pos < int(currentChannels + gpChannels); pos++) {
            writer.setChannelActive(pos, false);
        }
        return 2 + voltageChannels;
    }

    std::vector<vx4cl::Measurement_t> rates;
    uint16_t top = 0;
    double counterSteps[2] = {1.0, 1.0};
    SettingsSandbox settings;
    QTemporaryDir folder;
};

TEST_F(RecordingStart, RowsFollowOnAfterTheRestartAndPurgeBeforeARecording) {
    SampleRing &ring = SampleRing::instance();
    ASSERT_NO_FATAL_FAILURE(prepareRawRecordings());
    ObservedWriter<DatDataWriterConsumer> writer(ring);
    const uint32_t width = keepTheNumberedChannels(writer);
    // A recording near which a loss was reported (a loaded machine can fall
    // behind the device) is not judged: its jumps may be those losses. A
    // shortfall is reported only once the gap detector has judged its window,
    // often after the recording has ended, at the ring row where it began.
    std::mutex lossesMutex;
    std::vector<uint64_t> lossRows;
    const auto noteLoss = [&](const DataLoss_t &loss) {
        std::lock_guard<std::mutex> lock(lossesMutex);
        lossRows.push_back(loss.position);
    };
    QObject::connect(producer.get(), &DeviceDataProducer::dataLost, producer.get(), noteLoss, Qt::DirectConnection);
    QObject::connect(&writer, &DataWriterConsumer::dataLost, &writer, noteLoss, Qt::DirectConnection);
    producer->start();

    // The ring rows around each recording: from the end of the one before
    // to the start of the one after.
    std::vector<uint64_t> starts, ends;
    for (int i = 0; i < recordingsNum; i++) {
        const QString name = QStringLiteral("start%1").arg(i);
        settings.set(RecordSettingsDialog::recordNameKey, name);
        RecordSettingsDialog dialog;
        ASSERT_NO_FATAL_FAILURE(useRate(uint16_t(i % top)));
        runFor(60);
        ASSERT_NO_FATAL_FAILURE(useRate(top));
        ASSERT_NO_FATAL_FAILURE(pushLibrarySettings(writer, dialog, rates[top]));
        // A varied pause: the purge meets the receive thread and the
        // producer at different points of their passes.
        runFor(10 + (i * 13) % 50);
        api::quickResetFpga();
        api::purgeData(true);
        starts.push_back(ring.rowsWritten());
        const int64_t valuesBefore = writer.recordedValues;
        writer.onStartConsuming();
        ASSERT_TRUE(writer.warnings.isEmpty()) << writer.warnings.join('\n').toStdString();
        runFor(250);
        // A loaded machine may bring the first rows after the purge later
        // than that: the recording lasts until it holds some of them.
        ASSERT_TRUE(waitFor([&] { return writer.recordedValues - valuesBefore >= minRecordedRows * int64_t(width); },
                            startWaitMs))
            << name.toStdString() << ": no rows after the purge";
        writer.onStopConsuming();
        ends.push_back(ring.rowsWritten());
    }
    // Every window of the gap detector that holds a recording's rows is
    // judged by now, whether the stream caught up or not.
    runFor(int((StreamGapDetector::window + StreamGapDetector::horizon + StreamGapDetector::settling).count()));
    producer->onStopProducing();

    int broken = 0;
    int judged = 0;
    for (int i = 0; i < recordingsNum; i++) {
        const QString name = QStringLiteral("start%1").arg(i);
        const uint64_t near = i > 0 ? ends[size_t(i) - 1] : 0;
        const uint64_t far = i + 1 < recordingsNum ? starts[size_t(i) + 1] : UINT64_MAX;
        {
            std::lock_guard<std::mutex> lock(lossesMutex);
            if (std::any_of(lossRows.begin(), lossRows.end(), [&](uint64_t row) { return row >= near && row < far; })) {
                continue;
            }
        }
        judged++;

        const QStringList files = filesIn(folder.path() + QLatin1Char('/') + name, "*.dat");
        ASSERT_EQ(files.size(), 1) << name.toStdString();
        const std::vector<int64_t> numbers = rowNumbers(files[0], width);
        ASSERT_GT(numbers.size(), 1u) << name.toStdString();
        std::string jumps;
        for (size_t r = 1; r < numbers.size(); r++) {
            if (numbers[r] != numbers[r - 1] + 1) {
                jumps += " row " + std::to_string(r) + ": " + std::to_string(numbers[r - 1]) + " -> " +
                         std::to_string(numbers[r]);
            }
        }
        if (!jumps.empty()) {
            broken++;
            ADD_FAILURE() << name.toStdString() << " (" << numbers.size() << " rows):" << jumps;
        }
    }
    EXPECT_EQ(broken, 0) << "of " << judged << " recordings judged, " << recordingsNum << " made";
}

// Record right after Stop while the rows the device made before the Stop are
// still in the device library and the USB driver (the producer is held back):
// the device's reset and purge that the new recording asks for wait, in the
// producer, until those rows are in the ring. The first recording holds every
// row up to its Stop and lacks none; the second starts after the reset; no
// row is in both.
TEST_F(RecordingStart, TheResetAtRecordWaitsForTheRowsOfTheRecordingStillStoring) {
    SampleRing &ring = SampleRing::instance();
    ASSERT_NO_FATAL_FAILURE(prepareRawRecordings());
    settings.set(RecordSettingsDialog::recordNameKey, "held");
    settings.set(RecordSettingsDialog::addDateKey, false);
    const uint16_t moderate = moderateRate();
    ObservedWriter<DatDataWriterConsumer> writer(ring);
    const uint32_t width = keepTheNumberedChannels(writer);
    QStringList notes;
    std::map<quint64, QStringList> notesOf;
    QObject::connect(&writer, &DataWriterConsumer::recordingNote, &writer, [&](quint64 recording, const QString &text) {
        notes << text;
        notesOf[recording] << text;
    });
    RecordSettingsDialog dialog;
    HeldRecordAgain_t seen;
    ASSERT_NO_FATAL_FAILURE(recordAgainWhileTheProducerIsHeld(writer, dialog, moderate, width, seen));
    const quint64 firstRecording = seen.firstRecording;
    const uint64_t resetsBefore = seen.resetsBefore;
    const uint64_t clickRow = seen.madeAtStop;
    // The reset comes once the first recording's rows are in the ring; the
    // second recording then holds rows after it.
    ASSERT_TRUE(waitFor(
        [&] {
            RecordStartResets::Clock::time_point askedAt;
            return !ring.recordStartResets().pending(askedAt);
        },
        startWaitMs));
    const QString secondPath = folder.path() + "/held_1/held_000.dat";
    ASSERT_TRUE(waitFor([&] { return floatsOf(secondPath).size() >= size_t(minRecordedRows) * width; }, startWaitMs));
    writer.onStopRecording();
    ASSERT_TRUE(waitFor([&] { return !writer.isStoring(); }, startWaitMs));
    EXPECT_EQ(amplifier->status().fpgaResets, resetsBefore + 1);

    const QStringList firstFiles = filesIn(folder.path() + "/held", "*.dat");
    const QStringList secondFiles = filesIn(folder.path() + "/held_1", "*.dat");
    ASSERT_EQ(firstFiles.size(), 1);
    ASSERT_EQ(secondFiles.size(), 1);
    const std::vector<int64_t> first = rowNumbers(firstFiles[0], width);
    const std::vector<int64_t> second = rowNumbers(secondFiles[0], width);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    const auto followsOn = [](const std::vector<int64_t> &numbers) {
        for (size_t r = 1; r < numbers.size(); r++) {
            if (numbers[r] != numbers[r - 1] + 1) {
                return "row " + std::to_string(r) + ": " + std::to_string(numbers[r - 1]) + " -> " +
                       std::to_string(numbers[r]);
            }
        }
        return std::string();
    };
    EXPECT_EQ(followsOn(first), "");
    EXPECT_EQ(followsOn(second), "");
    // The rows were on their way at the click; the first recording holds
    // them all, up to the device's row at the click.
    const uint64_t counterMask = (uint64_t(1) << (2 * vx4sim::SimAmplifier::rowCounterBits)) - 1;
    EXPECT_GE(uint64_t(first.back()), (clickRow - 1) & counterMask);
    EXPECT_GT(second.front(), first.back());
    EXPECT_TRUE(notes.filter("before Stop").isEmpty()) << notes.join('\n').toStdString();
    EXPECT_TRUE(writer.warnings.isEmpty()) << writer.warnings.join('\n').toStdString();
    // The second recording began when the reset was made, its rows made
    // since the click are not in it: its labbook says so, and counts them
    // from the device's time: more than the tenth of a second that needs no
    // word, never more than the device made (within the rows the simulated
    // device may make late on a busy machine). The first lacks nothing at
    // its start.
    EXPECT_TRUE(notesOf[firstRecording].filter("after Record").isEmpty());
    // The recording's notes reach the window's thread after it ended; the
    // second recording's number is the higher.
    QStringList late;
    vx4test::waitFor(
        [&] {
            late = notesOf.empty() ? QStringList() : notesOf.rbegin()->second.filter("after Record");
            return !late.isEmpty();
        },
        startWaitMs);
    EXPECT_GT(notesOf.rbegin()->first, firstRecording);
    ASSERT_EQ(late.size(), 1) << notes.join('\n').toStdString();
    const QRegularExpressionMatch told = QRegularExpression(R"(the first (\d+) rows)").match(late.front());
    ASSERT_TRUE(told.hasMatch()) << late.front().toStdString();
    const int64_t madeBeforeFirst = second.front() - int64_t((clickRow - 1) & counterMask) - 1;
    EXPECT_GT(double(told.captured(1).toLongLong()), 0.1 * hertz(moderate));
    EXPECT_LE(double(told.captured(1).toLongLong()), double(madeBeforeFirst) + 0.3 * hertz(moderate));
}

// As above, but the second recording is stopped (or the device disconnected)
// 200 ms of the device's time after its Record, before its reset came (the
// producer held 600 ms): it never began. None of the rows the device made
// between its clicks is in it, and its labbook says so in one line, with
// their count (never more than the device made then), why, and which click
// ended it; no line says that it began, that it is empty or what it lacks
// before Stop or Disconnect. No reset is made for it.
void RecordingStart::endWhileTheResetWaits(bool byDisconnect) {
    SampleRing &ring = SampleRing::instance();
    ASSERT_NO_FATAL_FAILURE(prepareRawRecordings());
    settings.set(RecordSettingsDialog::recordNameKey, "early");
    settings.set(RecordSettingsDialog::addDateKey, false);
    const uint16_t moderate = moderateRate();
    ObservedWriter<DatDataWriterConsumer> writer(ring);
    const uint32_t width = keepTheNumberedChannels(writer);
    std::mutex notesMutex;
    std::map<quint64, QStringList> notesOf;
    QObject::connect(
        &writer, &DataWriterConsumer::recordingNote, &writer,
        [&](quint64 recording, const QString &text) {
            std::lock_guard<std::mutex> lock(notesMutex);
            notesOf[recording] << text;
        },
        Qt::DirectConnection);
    RecordSettingsDialog dialog;
    HeldRecordAgain_t seen;
    ASSERT_NO_FATAL_FAILURE(recordAgainWhileTheProducerIsHeld(writer, dialog, moderate, width, seen));
    const quint64 firstRecording = seen.firstRecording;
    const double rate = hertz(moderate);
    // The premise: 200 ms of the device's rows after the Record, its reset
    // still waits (the producer is held) and the device had none.
    ASSERT_TRUE(
        waitFor([&] { return double(amplifier->status().rowNumber - seen.madeAtRecord) >= 0.2 * rate; }, startWaitMs))
        << "the device is at row " << amplifier->status().rowNumber;
    RecordStartResets::Clock::time_point askedAt;
    if (!ring.recordStartResets().pending(askedAt) || amplifier->status().fpgaResets != seen.resetsBefore) {
        GTEST_SKIP() << "the reset came before the device had made 200 ms of rows after the Record: the producer "
                     << "was not held (the device at row " << amplifier->status().rowNumber << ", " << seen.madeAtRecord
                     << " at the Record)";
    }
    const uint64_t madeBeforeEnd = amplifier->status().rowNumber;
    if (byDisconnect) {
        DataWriterConsumer::endRecordingsNow({&writer});
    } else {
        writer.onStopRecording();
    }
    const uint64_t madeAtEnd = amplifier->status().rowNumber;
    const uint64_t endMovedOn = rowOnceMovedPast(madeAtEnd);
    ASSERT_TRUE(waitFor([&] { return !writer.isStoring(); }, startWaitMs));
    writer.onStopConsuming();

    const QStringList files = filesIn(folder.path() + "/early_1", "*.dat");
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(rowNumbers(files[0], width).empty()) << "rows made after its Stop";
    // Its notes were told before its thread ended; its number is the
    // higher.
    QStringList notes;
    {
        std::lock_guard<std::mutex> lock(notesMutex);
        notes = notesOf.empty() || notesOf.rbegin()->first == firstRecording ? QStringList() : notesOf.rbegin()->second;
    }
    const QStringList never = notes.filter("never began");
    if (never.isEmpty() && !notes.filter("after Record").isEmpty()) {
        GTEST_SKIP() << "the reset came between the look and the Stop click (a busy machine): "
                     << notes.join('\n').toStdString();
    }
    ASSERT_EQ(notes.size(), 1) << notes.join('\n').toStdString();
    ASSERT_EQ(never.size(), 1) << notes.join('\n').toStdString();
    EXPECT_TRUE(never.front().contains(QLatin1String(DataWriterConsumer::stillWaitedCauseText)))
        << never.front().toStdString();
    EXPECT_TRUE(never.front().contains(byDisconnect ? QStringLiteral("between Record and Disconnect")
                                                    : QStringLiteral("between Record and Stop")))
        << never.front().toStdString();
    const QRegularExpressionMatch told = QRegularExpression(R"(None of the (\d+) rows)").match(never.front());
    ASSERT_TRUE(told.hasMatch()) << never.front().toStdString();
    // The rows made between its clicks: at least those from the device's
    // row once it had moved on after the Record to its row just before the
    // end click, at most those from its row just before the Record to its
    // row once it had moved on after the end click; within a hundredth of
    // a second for rounding.
    const int64_t toldRows = told.captured(1).toLongLong();
    const int64_t slack = int64_t(0.01 * rate);
    EXPECT_GE(toldRows, int64_t(madeBeforeEnd) - int64_t(seen.recordMovedOn) - slack)
        << "the device made rows " << seen.madeBeforeRecord << ".." << seen.recordMovedOn << " at the Record and "
        << madeBeforeEnd << ".." << endMovedOn << " at the end";
    EXPECT_LE(toldRows, int64_t(endMovedOn) - int64_t(seen.madeBeforeRecord) + slack)
        << "the device made rows " << seen.madeBeforeRecord << ".." << seen.recordMovedOn << " at the Record and "
        << madeBeforeEnd << ".." << endMovedOn << " at the end";
    EXPECT_TRUE(writer.warnings.isEmpty()) << writer.warnings.join('\n').toStdString();
    if (byDisconnect) {
        return; // the producer goes with the connection
    }
    // Its request was withdrawn: once the ring holds every row the device
    // had made at the Stop and the producer has looked again after that, no
    // reset came for it.
    const uint64_t look = ring.deviceRowMarks().ask(DeviceRowMarks::deviceNow());
    uint64_t lookRow = 0;
    ASSERT_TRUE(
        waitFor([&] { return ring.deviceRowMarks().answer(look, lookRow) != DeviceRowMarks::Pending; }, startWaitMs));
    ASSERT_TRUE(waitFor([&] { return ring.rowsWritten() >= lookRow; }, startWaitMs))
        << "the ring holds " << ring.rowsWritten() << " of " << lookRow << " rows";
    uint64_t marks = 0;
    ring.deviceRowMarks().latestRow(marks);
    ASSERT_TRUE(waitFor(
        [&] {
            uint64_t noted = 0;
            ring.deviceRowMarks().latestRow(noted);
            return noted > marks;
        },
        startWaitMs));
    EXPECT_FALSE(ring.recordStartResets().pending(askedAt));
    EXPECT_EQ(amplifier->status().fpgaResets, seen.resetsBefore) << "a reset was made for a recording that never began";
}

TEST_F(RecordingStart, ARecordingStoppedBeforeItsResetCameNeverBegan) {
    endWhileTheResetWaits(false);
}

TEST_F(RecordingStart, ARecordingDisconnectedBeforeItsResetCameNeverBegan) {
    endWhileTheResetWaits(true);
}

// The device stalls across the Record click (as it overran while a purge
// held its receive path): the reset comes at once, the recording starts at
// the first row after it, and the rows lost before that row are the
// session's loss, not the recording's. The file follows on from its first
// row, no loss is told to the recording, and the producer tells the stall.
TEST_F(RecordingStart, AStallAcrossTheResetAtRecordIsNotTheRecordingsLoss) {
    SampleRing &ring = SampleRing::instance();
    ASSERT_NO_FATAL_FAILURE(prepareRawRecordings());
    settings.set(RecordSettingsDialog::recordNameKey, "across");
    settings.set(RecordSettingsDialog::addDateKey, false);
    const uint16_t moderate = moderateRate();
    ObservedWriter<DatDataWriterConsumer> writer(ring);
    const uint32_t width = keepTheNumberedChannels(writer);
    std::mutex lossesMutex;
    std::vector<DataLoss_t> sessionLosses, recordingLosses;
    QObject::connect(
        producer.get(), &DeviceDataProducer::dataLost, producer.get(),
        [&](const DataLoss_t &loss) {
            std::lock_guard<std::mutex> lock(lossesMutex);
            sessionLosses.push_back(loss);
        },
        Qt::DirectConnection);
    QObject::connect(
        &writer, &DataWriterConsumer::recordingLoss, &writer,
        [&](const DataLoss_t &loss) {
            std::lock_guard<std::mutex> lock(lossesMutex);
            recordingLosses.push_back(loss);
        },
        Qt::DirectConnection);
    RecordSettingsDialog dialog;
    producer->start();
    ASSERT_NO_FATAL_FAILURE(useRate(moderate));
    ASSERT_NO_FATAL_FAILURE(pushLibrarySettings(writer, dialog, rates[moderate]));
    // Past the gap detector's first window: the stall is not the stream's
    // opening.
    runFor(1500);
    const uint64_t resetsBefore = amplifier->status().fpgaResets;
    const uint64_t lostBefore = amplifier->status().packetsLost;
    const int64_t stallRows = int64_t(0.300 * hertz(moderate));
    ASSERT_TRUE(simulator->stall(startSerial, 300ms));
    // A tenth of a second into the stall the user records.
    ASSERT_TRUE(waitFor(
        [&] {
            return amplifier->status().packetsLost >=
                   lostBefore + uint64_t(0.100 * hertz(moderate)) / amplifier->layout().packetSamples;
        },
        startWaitMs));
    const uint64_t ringAtRecord = ring.rowsWritten();
    ring.recordStartResets().want();
    writer.onStartConsuming();
    ring.recordStartResets().dropWant();
    const QString path = folder.path() + "/across/across_000.dat";
    ASSERT_TRUE(waitFor([&] { return floatsOf(path).size() >= size_t(hertz(moderate) / 2) * width; }, startWaitMs));
    writer.onStopRecording();
    ASSERT_TRUE(waitFor([&] { return !writer.isStoring(); }, startWaitMs));
    // The stall is judged by now.
    ASSERT_TRUE(waitFor(
        [&] {
            std::lock_guard<std::mutex> lock(lossesMutex);
            return !sessionLosses.empty();
        },
        startWaitMs))
        << "the producer told no loss";
    EXPECT_EQ(amplifier->status().fpgaResets, resetsBefore + 1);

    const std::vector<int64_t> numbers = rowNumbers(path, width);
    ASSERT_FALSE(numbers.empty());
    for (size_t r = 1; r < numbers.size(); r++) {
        ASSERT_EQ(numbers[r], numbers[r - 1] + 1) << "file row " << r;
    }
    std::lock_guard<std::mutex> lock(lossesMutex);
    int64_t told = 0;
    for (const DataLoss_t &loss : sessionLosses) {
        told += loss.rows;
    }
    EXPECT_NEAR(double(told), double(stallRows), 0.1 * double(stallRows)) << "the producer told the stall";
    std::string losses;
    for (const DataLoss_t &loss : sessionLosses) {
        losses += " " + std::to_string(loss.rows) + " rows at " + std::to_string(loss.position) + ".." +
                  std::to_string(loss.spreadUntil) + ";";
    }
    EXPECT_TRUE(recordingLosses.empty()) << recordingLosses.size() << " losses told to the recording (the ring at "
                                         << ringAtRecord << " at Record); losses" << losses;
    EXPECT_TRUE(writer.warnings.isEmpty()) << writer.warnings.join('\n').toStdString();
}

} // namespace
