// Recordings that overlap: the user records again while the writer of the
// first recording still stores the rows the device made before its Stop.
// Each recording keeps to its own rows and its own labbook file.
#include "acquisition/abfdatawriterconsumer.h"
#include "acquisition/datdatawriterconsumer.h"
#include "acquisition/labbook.h"
#include "acquisition/labbookeventwrittennote.h"
#include "acquisition/recordsettingsdialog.h"
#include "tests/acquisition/helddiskwriter.h"
#include "tests/support/abfcontents.h"
#include "tests/support/recordingtestsupport.h"
#include "tests/support/stillclock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace vx4test;

constexpr uint32_t overlapV = 1, overlapC = 4, overlapG = 1, overlapT = overlapV + overlapC + overlapG;

QString overlapTextOf(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A shortfall of `rows` rows just before the next row the ring receives.
void recordRingLoss(SampleRing &ring, int64_t rows) {
    SampleRing::Batch batch(ring);
    batch.recordLoss(DataLoss_t::StreamGap, rows);
}

void writeNote(Labbook &labbook, const QString &text) {
    auto *note = new LabbookEventWrittenNote(1);
    note->note = text;
    labbook.onReceiveEvent(note);
}

// A loss of `rows` rows of the stream at ring row `position`.
DataLoss_t overlapLoss(int64_t rows, uint64_t position) {
    DataLoss_t loss;
    loss.cause = DataLoss_t::StreamGap;
    loss.rows = rows;
    loss.position = position;
    return loss;
}

// Record 1 s after Stop (here: at once) while the first recording's writer
// is held back with rows before its Stop still to store: Record returns at
// once, the first recording goes on to its Stop row and the second holds its
// own rows; each labbook file holds its own recording's notes and losses,
// whichever recording runs when they are told, and their lines count from
// their own recording's start in the session's labbook too.
TEST(OverlappingRecordings, RecordAgainWhileTheLastRecordingStillStores) {
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    HomeSandbox home;
    ASSERT_TRUE(home.isValid());
    SettingsSandbox settings;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString recordPath = folder.path() + QLatin1Char('/');
    settings.set(RecordSettingsDialog::recordPathKey, recordPath);
    settings.set(RecordSettingsDialog::recordNameKey, "rec");
    settings.set(RecordSettingsDialog::addDateKey, false);
    settings.set(RecordSettingsDialog::recordFormatKey, 0);
    settings.set(RecordSettingsDialog::recordDurationKey, 0.0); // until stopped
    settings.set(RecordSettingsDialog::chunkDurationKey, 0.0);
    const vx4cl::Measurement_t rate{100.0, vx4cl::noPrefixIndex, "Hz"};
    RecordSettingsDialog dialog;
    dialog.onSamplingRateChanged(rate, rate);
    SampleRing ring;
    RingFeeder feeder(ring, overlapV, overlapC, overlapG);
    // Only the first recording's writes are held (the second, begun while
    // the first stores, is not watched), and only once the test holds them;
    // a stop lets them go.
    HeldDiskWriter<DatDataWriterConsumer> writer(ring, false, true);
    writer.setRecordPlan(&dialog);
    writer.onSamplingRateChanged(rate, rate);
    ASSERT_TRUE(QDir().mkpath(Labbook::labbooksFolder()));
    // The labbook's clock: the first recording starts at 14:07:09.123, the
    // second 3 s later.
    QDateTime now(QDate(2024, 3, 5), QTime(14, 7, 9, 123));
    Labbook labbook([&now] { return now; });
    labbook.followRecordings(&writer);
    std::vector<bool> recordingSignals;
    QObject receiver;
    QObject::connect(&writer, &DataWriterConsumer::recording, &receiver,
                     [&](bool on) { recordingSignals.push_back(on); });
    int lapped = 0;
    QObject::connect(&writer, &DataWriterConsumer::recordingDataLost, &receiver, [&] { lapped++; });
    DeviceRowMarks &marks = ring.deviceRowMarks();

    writer.onStartConsuming();
    const uint64_t start = ring.rowsWritten();
    feeder.feed(1000);
    ASSERT_TRUE(waitFor([&] { return writer.recordedValues == 1000 * overlapT; }));
    QCoreApplication::processEvents(); // what the recording told so far
    writeNote(labbook, "note of the first recording");
    now = now.addSecs(3);
    // 1000 more rows reach the ring before the Stop, 40 rows lost among
    // them; the disk holds them (the loss is read once it lets go).
    writer.hold();
    feeder.feed(500);
    ASSERT_TRUE(waitFor([&] { return writer.writeWaiting(); }));
    recordRingLoss(ring, 40);
    feeder.feed(500);
    marks.note(start + 2000, DeviceRowMarks::Clock::now());
    writer.onStopRecording();
    marks.note(start + 2000, DeviceRowMarks::Clock::now());

    const bool waited = neededLettingGo([&] { writer.onStartConsuming(); }, [&] { writer.release(); });
    EXPECT_FALSE(waited) << "Record waited for the last recording";
    EXPECT_TRUE(writer.writeWaiting()) << "the last recording was cut";

    const uint64_t secondStart = ring.rowsWritten();
    ASSERT_EQ(secondStart, start + 2000);
    feeder.feed(250);
    recordRingLoss(ring, 30);
    feeder.feed(250);
    const QString secondData = recordPath + "rec_1/rec_000.dat";
    ASSERT_TRUE(waitFor([&] { return floatsOf(secondData).size() == 500 * overlapT; }));
    QCoreApplication::processEvents();
    now = now.addMSecs(391);
    writeNote(labbook, "note of the second recording");
    // The stream's losses, judged late: the session's lines of them.
    labbook.onReceiveSessionLoss(overlapLoss(40, start + 1500));
    labbook.onReceiveSessionLoss(overlapLoss(30, secondStart + 250));
    marks.note(secondStart + 500, DeviceRowMarks::Clock::now());
    writer.onStopRecording();
    marks.note(secondStart + 500, DeviceRowMarks::Clock::now());
    feeder.feed(300); // made after the second Stop
    writer.release();
    ASSERT_TRUE(waitFor([&] { return recordingSignals.size() >= 4; }));
    EXPECT_EQ(recordingSignals, (std::vector<bool>{true, true, false, false}));
    labbook.waitForFiles();

    // Each recording holds its rows up to its Stop row, and no other.
    const std::vector<float> first = floatsOf(recordPath + "rec/rec_000.dat");
    ASSERT_EQ(first.size(), 2000 * overlapT);
    EXPECT_EQ(first.back(), static_cast<float>(RingFeeder::convertedValue(1999, 0)));
    const std::vector<float> second = floatsOf(secondData);
    ASSERT_EQ(second.size(), 500 * overlapT);
    EXPECT_EQ(second[overlapT - 1], static_cast<float>(RingFeeder::convertedValue(2000, 0)));
    EXPECT_EQ(second.back(), static_cast<float>(RingFeeder::convertedValue(2499, 0)));
    EXPECT_EQ(lapped, 0);
    EXPECT_TRUE(writer.warnings.isEmpty()) << writer.warnings.join('\n').toStdString();

    const QString firstLabbook = overlapTextOf(recordPath + "rec/rec_lab_book.txt");
    const QString secondLabbook = overlapTextOf(recordPath + "rec_1/rec_lab_book.txt");
    EXPECT_TRUE(firstLabbook.contains("note of the first recording")) << firstLabbook.toStdString();
    EXPECT_FALSE(firstLabbook.contains("note of the second recording")) << firstLabbook.toStdString();
    EXPECT_TRUE(secondLabbook.contains("note of the second recording")) << secondLabbook.toStdString();
    EXPECT_FALSE(secondLabbook.contains("note of the first recording")) << secondLabbook.toStdString();
    // Each recording is told the loss of its own rows, the first after the
    // second began; neither lacks rows before its Stop.
    EXPECT_EQ(firstLabbook.count("Lost data: 40 rows"), 1) << firstLabbook.toStdString();
    EXPECT_FALSE(firstLabbook.contains("Lost data: 30 rows")) << firstLabbook.toStdString();
    EXPECT_EQ(secondLabbook.count("Lost data: 30 rows"), 1) << secondLabbook.toStdString();
    EXPECT_FALSE(secondLabbook.contains("Lost data: 40 rows")) << secondLabbook.toStdString();
    for (const QString &text : {firstLabbook, secondLabbook}) {
        EXPECT_TRUE(text.contains("_Started recording")) << text.toStdString();
        EXPECT_FALSE(text.contains("before Stop")) << text.toStdString();
    }
    // The session's labbook has the second note within the second recording.
    const QStringList sessionFiles = filesIn(Labbook::labbooksFolder(), "labbook*.txt");
    ASSERT_EQ(sessionFiles.size(), 1);
    const QString session = overlapTextOf(sessionFiles.front());
    for (const QString &line : session.split('\n')) {
        if (line.contains("note of the")) {
            EXPECT_FALSE(line.contains("Not Recording")) << line.toStdString();
        }
    }
    EXPECT_EQ(session.count("_Stopped recording"), 2) << session.toStdString();
    // The first recording's loss, told after the second started, counts from
    // the first's start in both labbooks; the second's from the second's.
    const QString firstLoss =
        "14:07:12.514, 00:00:03.391, Written Note, 'Lost data: 40 rows (fewer rows arrived than the sampling rate "
        "predicts)'";
    EXPECT_TRUE(firstLabbook.split('\n').contains(firstLoss)) << firstLabbook.toStdString();
    EXPECT_TRUE(session.split('\n').contains(firstLoss)) << session.toStdString();
    EXPECT_TRUE(session.split('\n').contains("14:07:12.514, 00:00:00.391, Written Note, 'Lost data: 30 rows (fewer "
                                             "rows arrived than the sampling rate predicts)'"))
        << session.toStdString();
    ring.deviceRowMarks().clear();
}

const vx4cl::RangedMeasurement_t overlapPicoamperes{-200.0, 200.0, 200.0 / 32767, 1, "A"};
const vx4cl::RangedMeasurement_t overlapNanoamperes{-2.0, 2.0, 2.0 / 32767, 2, "A"};

// Two ABF recordings of current channel 0 at 100 Hz (in sweeps of 1000 rows
// or gap-free) by one writer, the second begun while the first still stores
// toward its Stop row; a labbook follows them. The device's time stands
// still until a test moves it, so the time the first may take to reach its
// Stop row passes only when the test says so.
class OverlapRig {
public:
    explicit OverlapRig(bool sweeps) : feeder(ring, overlapV, overlapC, overlapG), writer(ring) {
        settings.set(RecordSettingsDialog::recordPathKey, folder.path() + QLatin1Char('/'));
        settings.set(RecordSettingsDialog::recordNameKey, "rec");
        settings.set(RecordSettingsDialog::addDateKey, false);
        settings.set(RecordSettingsDialog::recordFormatKey, 1);
        settings.set(RecordSettingsDialog::recordDurationKey, 0.0);
        settings.set(RecordSettingsDialog::chunkDurationKey, 0.0);
        settings.set(RecordSettingsDialog::episodicDurationKey, sweeps ? 10.0 : 0.0);
        dialog = std::make_unique<RecordSettingsDialog>();
        dialog->onSamplingRateChanged(rate, rate);
        writer.setRecordPlan(dialog.get());
        writer.onSamplingRateChanged(rate, rate);
        writer.onVoltageRangeChanged({-500.0, 500.0, 500.0 / 32768, 4, "V"});
        for (int k = 0; k < static_cast<int>(overlapC); ++k) {
            writer.onCurrentRangeChanged(overlapPicoamperes, k);
        }
        for (int k = 1; k < static_cast<int>(overlapC + overlapG); ++k) {
            writer.setChannelActive(k, false);
        }
        QDir().mkpath(Labbook::labbooksFolder());
        labbook = std::make_unique<Labbook>();
        labbook->followRecordings(&writer);
        QObject::connect(&writer, &DataWriterConsumer::recordingEnded, &receiver,
                         [this](quint64 recording) { ended.push_back(recording); });
    }
    ~OverlapRig() {
        writer.onStopConsuming();
        ring.deviceRowMarks().clear();
    }

    // The user's Stop, the device having made the rows up to `row` (counted
    // from the first recording's first row).
    void stopAt(uint64_t row) {
        DeviceRowMarks &marks = ring.deviceRowMarks();
        marks.note(start + row, DeviceRowMarks::deviceNow());
        writer.onStopRecording();
        marks.note(start + row, DeviceRowMarks::deviceNow());
    }
    bool hasEnded(quint64 recording) const { return std::find(ended.begin(), ended.end(), recording) != ended.end(); }
    // The labbook file and the first channel file of the first (0) or the
    // second (1) recording.
    QString labbookOf(int recording) const { return folderOf(recording) + "rec_lab_book.txt"; }
    QString channelFileOf(int recording) const { return folderOf(recording) + "rec_CH001_000.abf"; }

    const vx4cl::Measurement_t rate{100.0, vx4cl::noPrefixIndex, "Hz"};
    HomeSandbox home;
    SettingsSandbox settings;
    QTemporaryDir folder;
    std::unique_ptr<RecordSettingsDialog> dialog;
    SampleRing ring;
    RingFeeder feeder;
    ObservedWriter<AbfDataWriterConsumer> writer;
    std::unique_ptr<Labbook> labbook;
    QObject receiver;
    std::vector<quint64> ended;
    uint64_t start = 0;

private:
    QString folderOf(int recording) const {
        return folder.path() + (recording == 0 ? QStringLiteral("/rec/") : QStringLiteral("/rec_1/"));
    }
};

// The first recording's own notes, told while the second runs, reach the
// first recording's labbook file, and the second's holds none of them: a
// range change the first takes into use at its row only after the second
// began, how much the first lacks when it cannot reach its Stop row, and its
// partial last sweep.
TEST(OverlappingRecordings, TheFirstRecordingsNotesReachItsOwnLabbook) {
    StillClock clock;
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    const struct {
        const char *name;
        bool sweeps;
        uint64_t firstRows;  // fed and stored before the Stop
        uint64_t stopRow;    // the device's row at the Stop
        uint64_t moreRows;   // fed once the second began
        bool limitPasses;    // the device's time moves past the time a Stop may take
        uint64_t secondRest; // fed once the first has ended
        std::function<void(DataWriterConsumer &)> beforeStop;
        QString note;
    } cases[] = {
        {"a range change taken into use after the second began", false, 1000, 1500, 500, false, 0,
         [](DataWriterConsumer &writer) { writer.onCurrentRangeChanged(overlapNanoamperes, 0); },
         QString::fromLatin1(DataWriterConsumer::rangeChangedText).arg("I0", "2 nA")},
        {"the rows before its Stop do not come in time", false, 1000, 1500, 200, true, 0, nullptr,
         QString::fromLatin1(DataWriterConsumer::stopNotReachedText)
             .arg("3 s")
             .arg(300)
             .arg(DataWriterConsumer::lateCauseText)},
        {"its last sweep stays partial", true, 1500, 1500, 200, true, 800, nullptr,
         QStringLiteral("last sweep partial: 700 rows")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OverlapRig rig(c.sweeps);
        ObservedWriter<AbfDataWriterConsumer> &writer = rig.writer;
        writer.onStartConsuming();
        const quint64 first = writer.recordingId();
        rig.start = rig.ring.rowsWritten();
        rig.feeder.feed(int64_t(c.firstRows));
        ASSERT_TRUE(waitFor([&] { return writer.recordedValues == int64_t(c.firstRows * overlapT); }));
        if (c.beforeStop) {
            c.beforeStop(writer);
        }
        rig.stopAt(c.stopRow);
        writer.onStartConsuming();
        // The first stores every row fed (its Stop row, or the end of its
        // sweep, lies no nearer); short of its end, it waits for more.
        rig.feeder.feed(int64_t(c.moreRows));
        const uint64_t firstStores = c.firstRows + c.moreRows;
        ASSERT_TRUE(waitFor([&] { return writer.recordedValues == int64_t(firstStores * overlapT); }));
        if (c.limitPasses) {
            // In sweeps the limit counts from the end of the last sweep (10 s
            // at 100 Hz).
            clock.advance(DataWriterConsumer::stopReachLimit + std::chrono::seconds(c.sweeps ? 10 : 0));
        }
        ASSERT_TRUE(waitFor([&] { return rig.hasEnded(first); }));
        EXPECT_FALSE(rig.hasEnded(first + 1)) << "the second recording ended with the first";
        if (c.secondRest > 0) {
            rig.feeder.feed(int64_t(c.secondRest));
        }
        rig.stopAt(uint64_t(rig.feeder.rowsFed()));
        ASSERT_TRUE(waitFor([&] { return rig.ended.size() >= 2; }));
        rig.labbook->waitForFiles();

        const QString firstLabbook = overlapTextOf(rig.labbookOf(0));
        const QString secondLabbook = overlapTextOf(rig.labbookOf(1));
        EXPECT_EQ(firstLabbook.count(c.note), 1) << firstLabbook.toStdString();
        EXPECT_TRUE(secondLabbook.contains("_Started recording")) << secondLabbook.toStdString();
        EXPECT_FALSE(secondLabbook.contains(c.note)) << secondLabbook.toStdString();
        EXPECT_TRUE(writer.warnings.isEmpty()) << writer.warnings.join('\n').toStdString();
    }
}

// A recording begun while the last one still stores runs in a writer of its
// own, with the ranges in force at its start: the channel's scale and unit
// in its files are those of the range the device has then, whether the
// first recording began with it or changed to it.
TEST(OverlappingRecordings, ARecordingBegunWhileTheLastStoresHasTheRangesInForce) {
    StillClock clock;
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    const struct {
        const char *name;
        bool changedBeforeRecord;
        const vx4cl::RangedMeasurement_t &range; // of the second recording
        const char *unit;
    } cases[] = {
        {"the range both began with", false, overlapPicoamperes, "pA"},
        {"a range changed before Record", true, overlapNanoamperes, "nA"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OverlapRig rig(false);
        ObservedWriter<AbfDataWriterConsumer> &writer = rig.writer;
        writer.onStartConsuming();
        rig.start = rig.ring.rowsWritten();
        rig.feeder.feed(1000);
        ASSERT_TRUE(waitFor([&] { return writer.recordedValues == int64_t(1000 * overlapT); }));
        if (c.changedBeforeRecord) {
            writer.onCurrentRangeChanged(overlapNanoamperes, 0);
        }
        // The first still stores toward its Stop row when the second begins.
        rig.stopAt(1500);
        writer.onStartConsuming();
        rig.feeder.feed(500);
        rig.stopAt(1500);
        ASSERT_TRUE(waitFor([&] { return rig.ended.size() >= 2; }));

        const QString second = rig.channelFileOf(1);
        ASSERT_EQ(readAbfFirstSignal(second, 2).size(), 500u) << second.toStdString();
        const AbfSignalScale_t scale = readAbfSignalScale(second, 0);
        EXPECT_EQ(scale.unit, c.unit);
        // A reader's value is code x step.
        EXPECT_FLOAT_EQ(scale.scaleFactor, static_cast<float>(0.45f / (c.range.step * 32768.0)));
        EXPECT_EQ(readAbfSignalScale(second, 1).unit, "mV");
        EXPECT_TRUE(writer.warnings.isEmpty()) << writer.warnings.join('\n').toStdString();
    }
}

} // namespace
