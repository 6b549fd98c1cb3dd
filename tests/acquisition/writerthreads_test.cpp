// The recording writers' threads without the window: rows committed to the
// ring by another thread while the writer's thread reads them and cuts the
// recording into chunk files, tags marked from the GUI thread meanwhile, and
// a failed write told to the user through the writer's warning signal. No
// widget is involved, so these run under every sanitizer.
#include "acquisition/abfdatawriterconsumer.h"
#include "acquisition/datdatawriterconsumer.h"
#include "acquisition/recordingheader.h"
#include "acquisition/recordplan.h"
#include "tests/acquisition/helddiskwriter.h"
#include "tests/support/abfcontents.h"
#include "tests/support/recordingtestsupport.h"
#include "tests/support/stillclock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace vx4test;

constexpr uint32_t V = 1, C = 4, G = 1, T = V + C + G;

// Record settings without the dialog: every recording goes to one folder as
// "rec<channel part>_<chunk>", in the format and cut given.
class FixedPlan : public RecordPlan {
public:
    FixedPlan(QString folder, int format, RecordDataSize_t size)
        : folder(std::move(folder)), format(format), size(size) {}

    int getRecordFormat() const override { return format; }
    RecordDataSize_t getDataSize() const override { return size; }
    QString getFileName() const override { return QStringLiteral("rec"); }
    QString getRecordFolder() const override { return folder; }
    void makeFileNames(bool nextChunk, QString &filePath, QString &displayName, QString channelPart,
                       QString extension) override {
        std::lock_guard<std::mutex> lock(mutex);
        chunk = nextChunk ? chunk + 1 : 0;
        const QString tail = QLatin1Char('_') + QString::number(chunk).rightJustified(3, QLatin1Char('0'));
        filePath = folder + QStringLiteral("rec") + channelPart + tail + extension;
        displayName = QStringLiteral("rec") + channelPart + tail;
    }

private:
    const QString folder;
    const int format;
    const RecordDataSize_t size;
    std::mutex mutex;
    int chunk = 0;
};

class WriterThreads : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString recordFolder() const { return folder.path() + QLatin1Char('/'); }

    // A case of a table begins with an empty record folder and no recording
    // signal seen.
    void startCase() {
        recordingSignals.clear();
        QDir(folder.path()).removeRecursively();
        QDir().mkpath(folder.path());
    }

    // A recording of unlimited length cut into chunks of `chunkRows` rows.
    static RecordDataSize_t chunksOf(double chunkRows) {
        RecordDataSize_t size;
        size.unlimited = true;
        size.chunked = true;
        size.chunkSamples = chunkRows;
        return size;
    }

    template <class Writer> void prepare(Writer &writer, RecordPlan &plan, double rateHz) {
        writer.setRecordPlan(&plan);
        const vx4cl::Measurement_t rate{rateHz, vx4cl::noPrefixIndex, "Hz"};
        writer.onSamplingRateChanged(rate, rate);
        QObject::connect(&writer, &DataWriterConsumer::recording, &receiver,
                         [this](bool on) { recordingSignals.push_back(on); });
    }

    // Rows committed by a thread of their own, as the producer does.
    void feedFromAnotherThread(RingFeeder &feeder, int64_t rows, int64_t batchRows) {
        std::thread producer([&] { feeder.feed(rows, batchRows); });
        producer.join();
    }

    QTemporaryDir folder;
    SampleRing ring;
    QObject receiver;
    std::vector<bool> recordingSignals;
};

TEST_F(WriterThreads, RawChunksHoldEveryRowOnceWhileAnotherThreadFeedsTheRing) {
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    const struct {
        const char *name;
        int64_t feedRows, batchRows;
        std::vector<int64_t> fileRows;
    } cases[] = {
        {"reads crossing the chunk ends", 3500, 300, {1000, 1000, 1000, 500}},
        {"one read over several chunks", 3500, 3500, {1000, 1000, 1000, 500}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startCase();
        FixedPlan plan(recordFolder(), 0, chunksOf(1000));
        RingFeeder feeder(ring, V, C, G);
        ObservedWriter<DatDataWriterConsumer> writer(ring);
        prepare(writer, plan, 100);
        writer.onStartConsuming();
        ASSERT_TRUE(writer.isStoring());
        feedFromAnotherThread(feeder, c.feedRows, c.batchRows);
        // The rows fed before the stop belong to the recording.
        writer.onStopConsuming();
        EXPECT_EQ(writer.recordedValues, c.feedRows * T);
        ASSERT_TRUE(waitFor([this] { return recordingSignals.size() >= 2; }));
        EXPECT_EQ(recordingSignals, (std::vector<bool>{true, false}));
        EXPECT_TRUE(writer.warnings.isEmpty()) << writer.warnings.join('\n').toStdString();

        const QStringList files = filesIn(folder.path(), "rec_*.dat");
        ASSERT_EQ(files.size(), static_cast<int>(c.fileRows.size()));
        // Current channels, the general-purpose channel, then the voltage.
        const std::vector<uint32_t> columns = {1, 2, 3, 4, 5, 0};
        int64_t row = 0;
        for (int f = 0; f < files.size(); ++f) {
            const std::vector<float> values = floatsOf(files[f]);
            ASSERT_EQ(values.size(), static_cast<std::size_t>(c.fileRows[f]) * T) << files[f].toStdString();
            for (std::size_t i = 0; i < values.size(); ++i) {
                const int64_t ringRow = row + static_cast<int64_t>(i / T);
                ASSERT_EQ(values[i], static_cast<float>(RingFeeder::convertedValue(ringRow, columns[i % T])))
                    << "file " << f << " value " << i;
            }
            row += c.fileRows[f];
        }
    }
}

TEST_F(WriterThreads, AbfChunksAreWrittenWhileTheGuiThreadMarksTags) {
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    FixedPlan plan(recordFolder(), 1, chunksOf(1000));
    RingFeeder feeder(ring, V, C, G);
    ObservedWriter<AbfDataWriterConsumer> writer(ring);
    prepare(writer, plan, 100);
    writer.onStartConsuming();
    ASSERT_TRUE(writer.isStoring());
    std::thread producer([&] { feeder.feed(3500, 100); });
    // Tags land in whichever file is open, while the thread switches files.
    for (int i = 0; i < 20; i++) {
        writer.onMarkTagTime();
        writer.onSaveTagString(QStringLiteral("tag %1").arg(i));
    }
    producer.join();
    writer.onStopConsuming();
    EXPECT_EQ(writer.recordedValues, 3500 * T);
    ASSERT_TRUE(waitFor([this] { return recordingSignals.size() >= 2; }));
    EXPECT_TRUE(writer.warnings.isEmpty()) << writer.warnings.join('\n').toStdString();
    // One file per channel and chunk.
    EXPECT_EQ(filesIn(folder.path(), "rec_CH*_*.abf").size(), int(C + G) * 4);
}

// The user's Stop returns while the disk still holds a write. Given the
// write back in time, the recording stores every row the ring had received
// by the Stop and ends by itself. Held past the time a Stop may take (here
// none), the writer stops after that write, stores nothing more, reports the
// rows the ring had received by the Stop and it had not stored as lost, with
// the warning of a recording that lost much, and its labbook says how much
// device time before Stop it lacks.
TEST_F(WriterThreads, AStopNeverWaitsForTheDisk) {
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    const QString lacking = QString::fromLatin1(DataWriterConsumer::stopNotReachedText)
                                .arg("50 s")
                                .arg(5000)
                                .arg(DataWriterConsumer::diskCauseText);
    // The writer is made once the feeder has laid out the ring.
    auto check = [&](auto makeWriter, int format, bool pastTheLimit) {
        SCOPED_TRACE(format);
        SCOPED_TRACE(pastTheLimit ? "the disk holds the write past the limit" : "the disk gives the write back");
        recordingSignals.clear();
        RecordDataSize_t size;
        size.unlimited = true;
        FixedPlan plan(recordFolder(), format, size);
        RingFeeder feeder(ring, V, C, G);
        auto held = makeWriter();
        auto &writer = *held;
        prepare(writer, plan, 100);
        if (pastTheLimit) {
            writer.setStopLimit(std::chrono::milliseconds(0));
        }
        std::vector<DataLoss_t> reported;
        QObject::connect(&writer, &DataWriterConsumer::dataLost, &receiver,
                         [&](const DataLoss_t &loss) { reported.push_back(loss); });
        QStringList notes;
        QObject::connect(&writer, &DataWriterConsumer::labbookNote, &receiver,
                         [&](const QString &note) { notes << note; });
        writer.onStartConsuming();
        ASSERT_TRUE(writer.isStoring());
        feeder.feed(1000);
        ASSERT_TRUE(waitFor([&] { return writer.writeWaiting(); }));
        feeder.feed(5000, 500); // the backlog behind the held write

        // Should the stop wait for the disk after all, the disk is let go
        // after a while, so that the test fails instead of hanging.
        std::mutex guardMutex;
        std::condition_variable guardChanged;
        bool stopped = false;
        std::thread guard([&] {
            std::unique_lock<std::mutex> lock(guardMutex);
            if (!guardChanged.wait_for(lock, std::chrono::seconds(60), [&] { return stopped; })) {
                writer.release();
            }
        });
        writer.onStopRecording();
        const bool heldAtReturn = writer.writeWaiting();
        {
            std::lock_guard<std::mutex> lock(guardMutex);
            stopped = true;
        }
        guardChanged.notify_all();
        guard.join();
        EXPECT_TRUE(heldAtReturn) << "the stop waited for the disk";
        // The recording goes on until the held write returns.
        EXPECT_TRUE(writer.isStoring());
        QCoreApplication::processEvents();
        EXPECT_EQ(recordingSignals, std::vector<bool>{true});

        writer.release();
        ASSERT_TRUE(waitFor([this] { return recordingSignals.size() >= 2; }));
        EXPECT_EQ(recordingSignals, (std::vector<bool>{true, false}));
        if (!pastTheLimit) {
            EXPECT_EQ(writer.recordedValues, 6000 * T);
            EXPECT_TRUE(reported.empty());
            EXPECT_TRUE(notes.isEmpty()) << notes.join('\n').toStdString();
            EXPECT_TRUE(writer.warnings.isEmpty());
            return;
        }
        // The held write went through; nothing after it. The rows it lacks
        // are told once, by the line of the device time before Stop.
        EXPECT_EQ(writer.recordedValues, 1000 * T);
        EXPECT_TRUE(reported.empty());
        EXPECT_EQ(notes, QStringList{lacking});
        // 5000 rows at 100 Hz: far more than a tenth of a minute's rows.
        ASSERT_TRUE(waitFor([&] { return !writer.warnings.isEmpty(); }));
        EXPECT_EQ(writer.warnings, QStringList{QString::fromLatin1(DataWriterConsumer::heavyLossText)});
    };
    for (const bool pastTheLimit : {false, true}) {
        QDir(folder.path()).removeRecursively();
        QDir().mkpath(folder.path());
        check([&] { return std::make_unique<HeldDiskWriter<DatDataWriterConsumer>>(ring); }, 0, pastTheLimit);
        EXPECT_EQ(floatsOf(recordFolder() + "rec_000.dat").size(),
                  static_cast<std::size_t>((pastTheLimit ? 1000 : 6000) * T));
        check([&] { return std::make_unique<HeldDiskWriter<AbfDataWriterConsumer>>(ring); }, 1, pastTheLimit);
    }
}

// The user's Stop ends a recording at the device's row of the click: the
// rows the ring had then, and those the device library, the driver and the
// receive path held (the producer's marks; here a producer far behind),
// whenever they arrive; in sweeps at the end of the sweep in progress there.
// Rows made after the click are not recorded.
TEST_F(WriterThreads, AUserStopRecordsEveryRowTheDeviceMadeBeforeIt) {
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    const struct {
        const char *name;
        int format;
        double sweepRows; // 0: gap-free
        int64_t rowsRecorded;
        double lengthRows = 0; // 0: until stopped
    } cases[] = {
        {"raw, gap-free", 0, 0, 3500},
        {"ABF, gap-free", 1, 0, 3500},
        {"ABF in sweeps: to the end of the sweep in progress", 1, 1000, 4000},
        {"ABF in sweeps, the Stop's row at a sweep end", 1, 500, 3500},
        // It lacks nothing: the rows past its length are not its own.
        {"raw, its length ends before the Stop's row", 0, 0, 2000, 2000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startCase();
        RecordDataSize_t size;
        size.unlimited = c.lengthRows <= 0;
        size.recordSamples = c.lengthRows;
        size.episodic = c.sweepRows > 0;
        size.sweepSamples = c.sweepRows;
        FixedPlan plan(recordFolder(), c.format, size);
        RingFeeder feeder(ring, V, C, G);
        std::unique_ptr<DataWriterConsumer> made;
        std::atomic<int64_t> *recorded = nullptr;
        if (c.format == 0) {
            auto raw = std::make_unique<ObservedWriter<DatDataWriterConsumer>>(ring);
            recorded = &raw->recordedValues;
            made = std::move(raw);
        } else {
            auto abf = std::make_unique<ObservedWriter<AbfDataWriterConsumer>>(ring);
            recorded = &abf->recordedValues;
            made = std::move(abf);
        }
        DataWriterConsumer &writer = *made;
        prepare(writer, plan, 100);
        QStringList notes;
        QObject::connect(&writer, &DataWriterConsumer::labbookNote, &receiver,
                         [&](const QString &note) { notes << note; });
        writer.onStartConsuming();
        ASSERT_TRUE(writer.isStoring());
        const uint64_t start = ring.rowsWritten();
        feeder.feed(1000);
        // The producer's look before the Stop: 2500 rows on their way.
        DeviceRowMarks &marks = ring.deviceRowMarks();
        marks.note(start + 3500, DeviceRowMarks::Clock::now());
        writer.onStopRecording();
        EXPECT_TRUE(writer.isStoring());
        // Its look after the Stop: nothing more has arrived.
        marks.note(start + 3500, DeviceRowMarks::Clock::now());
        feeder.feed(6000, 500); // the rows on their way, then rows made after the Stop
        ASSERT_TRUE(waitFor([this] { return recordingSignals.size() >= 2; }));
        EXPECT_EQ(recordingSignals, (std::vector<bool>{true, false}));
        EXPECT_EQ(recorded->load(), c.rowsRecorded * T);
        EXPECT_TRUE(notes.isEmpty()) << notes.join('\n').toStdString();
        if (c.format == 0) {
            const std::vector<float> values = floatsOf(recordFolder() + "rec_000.dat");
            ASSERT_EQ(values.size(), static_cast<std::size_t>(c.rowsRecorded * T));
            EXPECT_EQ(values.back(), static_cast<float>(RingFeeder::convertedValue(c.rowsRecorded - 1, 0)));
        }
        writer.onStopConsuming();
        ring.deviceRowMarks().clear();
    }
}

// A recording that has stored its last row closes only once the producer's
// gap detector has judged the rows up to it (the producer is played here): a
// shortfall placed among its last rows after they were stored is tagged in
// its files and told to its labbook first, however long the detector takes
// (on a busy machine it judges a stream that does not catch up only at its
// horizon). Another stop (a disconnect) or the producer's end ends that wait
// at once, with what is known by then.
TEST_F(WriterThreads, ARecordingClosesOnlyOnceItsLastRowsAreJudged) {
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    enum End_t { Judged, JudgedLate, Disconnect, ProducerEnds };
    const struct {
        const char *name;
        End_t end;
        bool lossRecorded; // before the wait ends
    } cases[] = {
        {"the rows are judged", Judged, true},
        {"the rows are judged six seconds on", JudgedLate, true},
        {"a disconnect while it waits", Disconnect, false},
        {"the producer's run ends", ProducerEnds, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startCase();
        RecordDataSize_t size;
        size.unlimited = true;
        FixedPlan plan(recordFolder(), 1, size);
        RingFeeder feeder(ring, V, C, G);
        ObservedWriter<AbfDataWriterConsumer> writer(ring);
        prepare(writer, plan, 100);
        // Told on the recording's thread, read here once it has ended: the
        // end comes through Qt's queue, which the thread sanitizer cannot see.
        std::mutex toldMutex;
        std::vector<DataLoss_t> toldOnThread;
        QObject::connect(
            &writer, &DataWriterConsumer::recordingLoss, &receiver,
            [&](const DataLoss_t &loss) {
                std::lock_guard<std::mutex> lock(toldMutex);
                toldOnThread.push_back(loss);
            },
            Qt::DirectConnection);
        JudgedRows &judged = ring.judgedRows();
        judged.open(ring.rowsWritten());
        writer.onStartConsuming();
        const uint64_t start = ring.rowsWritten();
        DeviceRowMarks &marks = ring.deviceRowMarks();
        // Before the recording can begin to wait.
        const auto beforeWait = std::chrono::steady_clock::now();
        feeder.feed(3000);
        marks.note(start + 3000, DeviceRowMarks::Clock::now());
        writer.onStopRecording();
        marks.note(start + 3000, DeviceRowMarks::Clock::now());
        ASSERT_TRUE(waitFor([&] { return writer.recordedValues.load() == 3000 * int64_t(T); }));
        ASSERT_TRUE(waitFor([&] { return judged.waiting() == 1; })) << "the recording does not wait";
        // The shortfall judged after the rows that followed it: 500 rows
        // missing before row 2500 of the recording.
        if (c.lossRecorded) {
            SampleRing::Batch batch(ring);
            batch.recordLoss(DataLoss_t::StreamGap, 500, start + 2500);
            batch.finish();
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(recordingSignals, (std::vector<bool>{true})) << "closed before its rows were judged";
        switch (c.end) {
        case Judged:
            judged.publish(start + 3100);
            break;
        case JudgedLate:
            std::this_thread::sleep_for(std::chrono::seconds(6));
            QCoreApplication::processEvents();
            EXPECT_EQ(recordingSignals, (std::vector<bool>{true})) << "closed before its rows were judged";
            judged.publish(start + 3100);
            break;
        case Disconnect:
            writer.onStopConsuming();
            break;
        case ProducerEnds:
            judged.close();
            break;
        }
        ASSERT_TRUE(waitFor([this] { return recordingSignals.size() >= 2; }));
        if (c.end != JudgedLate) {
            EXPECT_LT(std::chrono::steady_clock::now() - beforeWait, DataWriterConsumer::lastLossesLimit)
                << "the wait ended only at its limit";
        }
        std::vector<DataLoss_t> told;
        {
            std::lock_guard<std::mutex> lock(toldMutex);
            told = toldOnThread;
        }
        if (c.lossRecorded) {
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].position, start + 2500);
            EXPECT_EQ(told[0].rows, 500);
        } else {
            EXPECT_TRUE(told.empty());
        }
        const QStringList files = filesIn(folder.path(), "rec_*.abf");
        ASSERT_FALSE(files.isEmpty());
        for (const QString &file : files) {
            const std::vector<FileTag_t> tags = readAbfTags(file);
            ASSERT_EQ(tags.size(), c.lossRecorded ? 1u : 0u) << file.toStdString();
            if (c.lossRecorded) {
                EXPECT_EQ(tags[0].comment, "Lost 500 rows");
                EXPECT_EQ(tags[0].time, 2500);
            }
        }
        writer.onStopConsuming();
        judged.close();
        marks.clear();
    }
}

// A loss judged from the rate is weighed against the rows the device had
// made when the recording weighs it: 1500 rows' time after the click the
// producer's latest mark (measured 100 rows' time before, noted since)
// counts 1000 rows; of the 1500 the device had made by then, 500 had not
// arrived, and a shortfall of 500 rows is told whole. The device runs at
// its real rate.
TEST_F(WriterThreads, ARateLossIsWeighedAgainstTheRowsMadeByTheTimeItIsWeighed) {
    StillClock clock;
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    startCase();
    const double rate = realSamplingRate();
    ASSERT_GT(rate, 0.0);
    const auto timeOf = [rate](int rows) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(rows / rate));
    };
    RecordDataSize_t size;
    size.unlimited = true;
    FixedPlan plan(recordFolder(), 0, size);
    RingFeeder feeder(ring, V, C, G);
    ObservedWriter<DatDataWriterConsumer> writer(ring);
    prepare(writer, plan, rate);
    std::mutex toldMutex;
    std::vector<DataLoss_t> toldOnThread;
    QObject::connect(
        &writer, &DataWriterConsumer::recordingLoss, &receiver,
        [&](const DataLoss_t &loss) {
            std::lock_guard<std::mutex> lock(toldMutex);
            toldOnThread.push_back(loss);
        },
        Qt::DirectConnection);
    DeviceRowMarks &marks = ring.deviceRowMarks();
    marks.expect();
    writer.onStartConsuming();
    const uint64_t start = ring.rowsWritten();
    const DeviceRowMarks::Clock::time_point click = DeviceRowMarks::deviceNow();
    marks.note(start, click);
    feeder.feed(1000);
    ASSERT_TRUE(waitFor([&] { return writer.recordedValues.load() == 1000 * int64_t(T); }));
    clock.advance(timeOf(1500));
    marks.note(start + 1000, click + timeOf(1400));
    {
        SampleRing::Batch batch(ring);
        batch.recordLoss(DataLoss_t::StreamGap, 500, start + 600);
        batch.finish();
    }
    // Told with the rows read past it.
    feeder.feed(10);
    const auto toldCount = [&] {
        std::lock_guard<std::mutex> lock(toldMutex);
        return toldOnThread.size();
    };
    ASSERT_TRUE(waitFor([&] { return toldCount() >= 1; }));
    writer.onStopConsuming();
    std::lock_guard<std::mutex> lock(toldMutex);
    ASSERT_EQ(toldOnThread.size(), 1u);
    EXPECT_EQ(toldOnThread[0].position, start + 600);
    EXPECT_EQ(toldOnThread[0].rows, 500);
    marks.clear();
}

// A disconnect while the recording tells its last losses, between two of
// them: from then on the ring and its marks are the connection's, and the
// recording weighs the losses left without them. A race case: what it checks
// is what ThreadSanitizer sees. The recording (3000 rows long) was stopped
// before the producer's next look, so a loss read after the Stop waits for
// the Stop's row, known only once the recording has stored its last row; a
// shortfall among its last rows is judged while it waits for the judgment.
// The writer waits for the disconnect between the two losses on a relaxed
// flag, which orders nothing: only the recording's own locks keep it from
// the ring the disconnect took.
TEST_F(WriterThreads, ADisconnectBetweenTwoOfTheLastLossesLeavesTheRingToTheConnection) {
    StillClock clock;
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    startCase();
    RecordDataSize_t size;
    size.recordSamples = 3000;
    FixedPlan plan(recordFolder(), 0, size);
    RingFeeder feeder(ring, V, C, G);
    ObservedWriter<DatDataWriterConsumer> writer(ring);
    prepare(writer, plan, 100);
    std::mutex toldMutex;
    std::vector<DataLoss_t> toldOnThread;
    QObject::connect(
        &writer, &DataWriterConsumer::recordingLoss, &receiver,
        [&](const DataLoss_t &loss) {
            std::lock_guard<std::mutex> lock(toldMutex);
            toldOnThread.push_back(loss);
        },
        Qt::DirectConnection);
    std::atomic<int> reads{0};
    writer.setBetweenReadsHook([&] { reads.fetch_add(1); });
    std::atomic<bool> betweenLosses{false};
    std::atomic<bool> disconnected{false};
    writer.setBetweenLossesHook([&] {
        if (!betweenLosses.exchange(true, std::memory_order_relaxed)) {
            while (!disconnected.load(std::memory_order_relaxed)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    });
    JudgedRows &judged = ring.judgedRows();
    judged.open(ring.rowsWritten());
    DeviceRowMarks &marks = ring.deviceRowMarks();
    marks.expect();
    writer.onStartConsuming();
    const uint64_t start = ring.rowsWritten();
    marks.note(start, DeviceRowMarks::deviceNow());
    feeder.feed(2000);
    ASSERT_TRUE(waitFor([&] { return writer.recordedValues.load() == 2000 * int64_t(T); }));
    // The producer's last look before the Stop.
    marks.note(start + 5000, DeviceRowMarks::deviceNow());
    clock.advance(std::chrono::milliseconds(1));
    writer.onStopRecording();
    {
        SampleRing::Batch batch(ring);
        batch.recordLoss(DataLoss_t::StreamGap, 100, start + 1500);
        batch.finish();
    }
    // Read by the next read but one at the latest.
    const int readsBefore = reads.load();
    ASSERT_TRUE(waitFor([&] { return reads.load() >= readsBefore + 2; }));
    feeder.feed(1000);
    ASSERT_TRUE(waitFor([&] { return judged.waiting() == 1; })) << "the recording does not wait";
    {
        SampleRing::Batch batch(ring);
        batch.recordLoss(DataLoss_t::StreamGap, 50, start + 2500);
        batch.finish();
    }
    judged.publish(start + 3100);
    ASSERT_TRUE(waitFor([&] { return betweenLosses.load(std::memory_order_relaxed); }));
    DataWriterConsumer::endRecordingsNow({&writer});
    disconnected.store(true, std::memory_order_relaxed);
    ASSERT_TRUE(waitFor([this] { return recordingSignals.size() >= 2; }));
    EXPECT_EQ(writer.recordedValues.load(), 3000 * int64_t(T));
    std::vector<DataLoss_t> told;
    {
        std::lock_guard<std::mutex> lock(toldMutex);
        told = toldOnThread;
    }
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].position, start + 1500);
    EXPECT_EQ(told[0].rows, 100);
    EXPECT_EQ(told[1].position, start + 2500);
    EXPECT_EQ(told[1].rows, 50);
    writer.onStopConsuming();
    judged.close();
    marks.clear();
}

// A recording that cannot reach the device's row of the Stop ends without
// it and says in its labbook how much device time before Stop it lacks:
// when the stream ends, when another stop comes (a disconnect), and when the
// rows do not arrive within the time a Stop may take. That time is the
// device's: it passes here only when the test moves it, and until it has
// passed whole the recording stores the rows that come, however long the
// machine takes meanwhile.
TEST_F(WriterThreads, ARecordingThatCannotReachTheStopsRowSaysHowMuchItLacks) {
    StillClock clock;
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    using Writer = ObservedWriter<DatDataWriterConsumer>;
    static constexpr std::chrono::milliseconds shortLimit{20};
    const struct {
        const char *name;
        std::function<void(Writer &, RingFeeder &)> after; // after the Stop
        const char *cause;
        int64_t storedAfterStop = 0;
        std::chrono::milliseconds stopLimit = DataWriterConsumer::stopReachLimit;
    } cases[] = {
        {"the stream ends", [this](Writer &, RingFeeder &) { ring.setStopped(true); },
         DataWriterConsumer::streamEndedCauseText},
        {"the writer's end", [](Writer &writer, RingFeeder &) { writer.onStopConsuming(); },
         DataWriterConsumer::lateCauseText},
        {"the rows do not come in time",
         [&clock](Writer &, RingFeeder &) { clock.advance(DataWriterConsumer::stopReachLimit); },
         DataWriterConsumer::lateCauseText},
        // The time shortened, and five times that passing on the wall clock
        // first: only the device's time counts.
        {"rows come until a millisecond before the time is up, then none",
         [&clock, this](Writer &writer, RingFeeder &feeder) {
             std::this_thread::sleep_for(5 * shortLimit);
             clock.advance(shortLimit - std::chrono::milliseconds(1));
             feeder.feed(500);
             ASSERT_TRUE(waitFor([&] { return writer.recordedValues == 2500 * T || recordingSignals.size() >= 2; }));
             EXPECT_EQ(writer.recordedValues, 2500 * T) << "gave up before the time a Stop may take had passed";
             clock.advance(std::chrono::milliseconds(1));
         },
         DataWriterConsumer::lateCauseText, 500, shortLimit},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startCase();
        RecordDataSize_t size;
        size.unlimited = true;
        FixedPlan plan(recordFolder(), 0, size);
        RingFeeder feeder(ring, V, C, G);
        Writer writer(ring);
        prepare(writer, plan, 100);
        writer.setStopLimit(c.stopLimit);
        QStringList notes;
        QObject::connect(&writer, &DataWriterConsumer::labbookNote, &receiver,
                         [&](const QString &note) { notes << note; });
        writer.onStartConsuming();
        const uint64_t start = ring.rowsWritten();
        feeder.feed(1000);
        // The producer's last look: 2500 rows on their way, of which only
        // 1000 come before the Stop; all stored before it, whatever the
        // machine's load.
        ring.deviceRowMarks().note(start + 3500, DeviceRowMarks::deviceNow());
        feeder.feed(1000);
        ASSERT_TRUE(waitFor([&] { return writer.recordedValues == 2000 * T; }));
        writer.onStopRecording();
        c.after(writer, feeder);
        ASSERT_TRUE(waitFor([this] { return recordingSignals.size() >= 2; }));
        EXPECT_EQ(writer.recordedValues, (2000 + c.storedAfterStop) * T);
        // The rows lacked, at 100 Hz.
        const int64_t lacked = 1500 - c.storedAfterStop;
        EXPECT_EQ(notes.join('\n').toStdString(), QString::fromLatin1(DataWriterConsumer::stopNotReachedText)
                                                      .arg(QString::number(lacked / 100) + " s")
                                                      .arg(lacked)
                                                      .arg(c.cause)
                                                      .toStdString());
        writer.onStopConsuming();
        ring.deviceRowMarks().clear();
    }
}

// In sweeps the recording's rows run on past the Stop to the end of the sweep
// in progress there, whether or not its files reach the Stop: a recording in
// sweeps of 1500 rows, stopped at row 3500 (the sweep from row 3000 ends at
// row 4500), whose rows stop coming tells what its files lack of that sweep
// in its ending line once the time a Stop may take has passed, and "last
// sweep partial" names the sweep its files end in. A stream that ended
// brought no row after its last: the sweep holds none past it. The device's
// time runs with the rows (100 Hz).
TEST_F(WriterThreads, ARecordingInSweepsThatEndsShortTellsTheRestOfItsLastSweep) {
    StillClock clock;
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    using Writer = ObservedWriter<AbfDataWriterConsumer>;
    static constexpr std::chrono::milliseconds shortLimit{20};
    const struct {
        const char *name;
        int64_t storedAfterStop; // rows that come after the Stop
        bool streamEnds;         // then the stream ends (else the time passes)
        int64_t lastSweepRows;   // rows of the sweep the files end in
        const char *text;        // the ending line (null: none)
        int64_t lacked;
        const char *cause;
    } cases[] = {
        {"the files end before the Stop", 0, false, 500, DataWriterConsumer::sweepNotReachedText, 2500,
         DataWriterConsumer::lateCauseText},
        {"the files end after the Stop, before the end of its sweep", 2000, false, 1000,
         DataWriterConsumer::sweepNotReachedText, 500, DataWriterConsumer::lateCauseText},
        {"the stream ends before the Stop's row", 0, true, 500, DataWriterConsumer::stopNotReachedText, 1500,
         DataWriterConsumer::streamEndedCauseText},
        {"the stream ends after the Stop, before the end of its sweep", 2000, true, 1000, nullptr, 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startCase();
        RecordDataSize_t size;
        size.unlimited = true;
        size.episodic = true;
        size.sweepSamples = 1500;
        FixedPlan plan(recordFolder(), 1, size);
        RingFeeder feeder(ring, V, C, G);
        Writer writer(ring);
        prepare(writer, plan, 100);
        writer.setStopLimit(shortLimit);
        QStringList notes;
        QObject::connect(&writer, &DataWriterConsumer::labbookNote, &receiver,
                         [&](const QString &note) { notes << note; });
        DeviceRowMarks &marks = ring.deviceRowMarks();
        marks.expect(); // a producer runs
        writer.onStartConsuming();
        const uint64_t start = ring.rowsWritten();
        marks.note(start, DeviceRowMarks::deviceNow());
        feeder.feed(2000);
        ASSERT_TRUE(waitFor([&] { return writer.recordedValues == 2000 * T; }));
        // 35 s later the producer's look counts 3500 rows, 1500 of them on
        // their way; then Stop.
        clock.advance(std::chrono::seconds(35));
        marks.note(start + 3500, DeviceRowMarks::deviceNow());
        writer.onStopRecording();
        feeder.feed(c.storedAfterStop);
        ASSERT_TRUE(waitFor([&] { return writer.recordedValues == (2000 + c.storedAfterStop) * T; }));
        if (c.streamEnds) {
            ring.setStopped(true);
        } else {
            // The time a Stop may take, and the sweep's.
            clock.advance(shortLimit + std::chrono::seconds(15));
        }
        ASSERT_TRUE(waitFor([this] { return recordingSignals.size() >= 2; }));
        EXPECT_EQ(writer.recordedValues, (2000 + c.storedAfterStop) * T);
        QStringList expected{QStringLiteral("last sweep partial: %1 rows").arg(c.lastSweepRows)};
        if (c.text != nullptr) {
            expected << QString::fromLatin1(c.text)
                            .arg(QString::number(c.lacked / 100) + " s")
                            .arg(c.lacked)
                            .arg(QLatin1String(c.cause));
        }
        EXPECT_EQ(notes.join('\n').toStdString(), expected.join('\n').toStdString());
        writer.onStopConsuming();
        ring.setStopped(false);
        marks.clear();
    }
}

// A writer that falls a full ring behind after the Stop skips the rows it
// lost, to beyond the Stop's row: it says how much device time before Stop
// it lacks, and tells the rows once. The device's time stands still, so the
// time a Stop may take never passes while the test feeds the ring, however
// slowly the machine runs. The writer is held on its disk and reads past the
// lap once the producer has placed the Stop's row; or it is waiting for rows
// when Stop comes, and the producer's first look after the click (the
// Stop's row, then the rows that lap the writer) comes between the writer's
// look for that row and its next read: the lap is read before the writer
// knows the Stop's row, and is not told as a loss of its own rows too.
TEST_F(WriterThreads, AWriterLappedPastTheStopsRowSaysHowMuchItLacks) {
    StillClock clock;
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    for (const bool heldOnTheDisk : {true, false}) {
        SCOPED_TRACE(heldOnTheDisk ? "held on the disk" : "the lap read before the Stop's row is known");
        startCase();
        RecordDataSize_t size;
        size.unlimited = true;
        FixedPlan plan(recordFolder(), 0, size);
        RingFeeder feeder(ring, V, C, G);
        HeldDiskWriter<DatDataWriterConsumer> writer(ring, heldOnTheDisk);
        prepare(writer, plan, 100);
        std::vector<DataLoss_t> reported;
        QObject::connect(&writer, &DataWriterConsumer::dataLost, &receiver,
                         [&](const DataLoss_t &loss) { reported.push_back(loss); });
        QStringList notes;
        QObject::connect(&writer, &DataWriterConsumer::labbookNote, &receiver,
                         [&](const QString &note) { notes << note; });
        DeviceRowMarks &marks = ring.deviceRowMarks();
        marks.expect(); // a producer runs
        uint64_t start = 0;
        std::atomic<bool> stopped{false};
        std::atomic<bool> looked{false};
        // The producer's look after the click, between two of the writer's
        // steps: it marks the Stop's row, then stores rows that lap the
        // writer.
        const auto producersLook = [&] {
            marks.note(start + 5000, DeviceRowMarks::deviceNow());
            feeder.feed(SampleRing::rowCount + 50000, 10000);
        };
        if (!heldOnTheDisk) {
            writer.setBetweenReadsHook([&] {
                if (stopped && !looked.exchange(true)) {
                    producersLook();
                }
            });
        }
        writer.onStartConsuming();
        start = ring.rowsWritten();
        feeder.feed(1000);
        if (heldOnTheDisk) {
            ASSERT_TRUE(waitFor([&] { return writer.writeWaiting(); }));
            marks.note(start + 5000, DeviceRowMarks::deviceNow());
        } else {
            ASSERT_TRUE(waitFor([&] { return writer.recordedValues == 1000 * T; }));
        }
        writer.onStopRecording();
        stopped = true;
        if (heldOnTheDisk) {
            producersLook();
            writer.release();
        }
        ASSERT_TRUE(waitFor([this] { return recordingSignals.size() >= 2; }));
        EXPECT_EQ(writer.recordedValues, 1000 * T);
        // Of the rows it skipped, only those before the Stop's row were the
        // recording's; they are told once, by the line of what it lacks, not
        // also as a lap.
        EXPECT_TRUE(reported.empty()) << reported.size() << " laps told, the first of " << reported.front().rows
                                      << " rows";
        // 4000 rows at 100 Hz.
        EXPECT_EQ(notes, QStringList{QString::fromLatin1(DataWriterConsumer::stopNotReachedText)
                                         .arg("40 s")
                                         .arg(4000)
                                         .arg(DataWriterConsumer::lappedCauseText)});
        writer.onStopConsuming();
        ring.deviceRowMarks().clear();
    }
}

// In sweeps a writer that falls a full ring behind across the Stop skips to
// far past it: the lap moves the end of the sweep its files are in on by the
// rows it skipped, and the files fill that sweep with the rows after the lap.
// The rows skipped are the recording's, before the Stop and after it, and
// told once, whole. Sweeps of 3000 rows, the Stop at row 5000 a second of the
// device's time after Record (its real rate, 5000 rows a second, counts the
// span).
TEST_F(WriterThreads, AWriterLappedAcrossTheStopInSweepsTellsTheLapOnceWhole) {
    StillClock clock;
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    startCase();
    RecordDataSize_t size;
    size.unlimited = true;
    size.episodic = true;
    size.sweepSamples = 3000;
    FixedPlan plan(recordFolder(), 1, size);
    RingFeeder feeder(ring, V, C, G);
    HeldDiskWriter<AbfDataWriterConsumer> writer(ring);
    prepare(writer, plan, 5000);
    std::vector<DataLoss_t> reported;
    QObject::connect(&writer, &DataWriterConsumer::dataLost, &receiver,
                     [&](const DataLoss_t &loss) { reported.push_back(loss); });
    QStringList notes;
    QObject::connect(&writer, &DataWriterConsumer::labbookNote, &receiver, [&](const QString &note) { notes << note; });
    DeviceRowMarks &marks = ring.deviceRowMarks();
    marks.expect();
    writer.onStartConsuming();
    const uint64_t start = ring.rowsWritten();
    marks.note(start, DeviceRowMarks::deviceNow());
    feeder.feed(1000);
    ASSERT_TRUE(waitFor([&] { return writer.writeWaiting(); }));
    clock.advance(std::chrono::seconds(1));
    marks.note(start + 5000, DeviceRowMarks::deviceNow());
    writer.onStopRecording();
    feeder.feed(SampleRing::rowCount + 50000, 10000);
    // A lagging reader resumes a margin inside the ring.
    const uint64_t lapEnd = ring.rowsWritten() - (SampleRing::rowCount - DataHook::laggingMargin);
    writer.release();
    ASSERT_TRUE(waitFor([this] { return recordingSignals.size() >= 2; }));
    EXPECT_EQ(writer.recordedValues.load(), 3000 * int64_t(T));
    EXPECT_TRUE(reported.empty()) << reported.size() << " laps told in lines of their own";
    const int64_t lapped = int64_t(lapEnd - (start + 1000));
    ASSERT_EQ(notes.size(), 1) << notes.join('\n').toStdString();
    EXPECT_TRUE(notes[0].contains(QStringLiteral(" %1 rows ").arg(lapped))) << notes[0].toStdString();
    EXPECT_TRUE(notes[0].contains(QLatin1String(DataWriterConsumer::lappedCauseText))) << notes[0].toStdString();
    writer.onStopConsuming();
    marks.clear();
}

// A recording in sweeps of 2000 rows stopped at row 1500 goes on to the end
// of the sweep in progress. Its writer is held on the disk meanwhile and
// falls a full ring behind: the lap moves the sweep's end on past the rows
// it skipped, and the writer, ending at its Stop, goes on storing to there.
// A later recording's reset made 200 rows after the lap's end ends it there:
// its last write, which would reach the sweep's end, stops at the reset.
TEST_F(WriterThreads, AWriterEndingAtItsStopStoresNoRowPastALaterReset) {
    StillClock clock;
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    startCase();
    RecordDataSize_t size;
    size.unlimited = true;
    size.episodic = true;
    size.sweepSamples = 2000;
    FixedPlan plan(recordFolder(), 1, size);
    RingFeeder feeder(ring, V, C, G);
    HeldDiskWriter<AbfDataWriterConsumer> writer(ring, false);
    prepare(writer, plan, 10000);
    writer.setStopLimit(std::chrono::hours(1000));
    RecordStartResets &resets = ring.recordStartResets();
    resets.open(); // a producer serves
    DeviceRowMarks &marks = ring.deviceRowMarks();
    marks.expect();
    writer.onStartConsuming();
    const uint64_t start = ring.rowsWritten();
    marks.note(start, DeviceRowMarks::deviceNow());
    feeder.feed(1500);
    ASSERT_TRUE(waitFor([&] { return writer.recordedValues.load() == 1500 * int64_t(T); }));
    writer.onStopRecording();
    marks.note(start + 1500, DeviceRowMarks::deviceNow());
    // Held on the disk with the next 100 rows, while the ring laps it.
    writer.hold();
    feeder.feed(100);
    ASSERT_TRUE(waitFor([&] { return writer.writeWaiting(); }));
    feeder.feed(SampleRing::rowCount + 50000, 10000);
    // A lagging reader resumes a margin inside the ring.
    const uint64_t lapEnd = ring.rowsWritten() - (SampleRing::rowCount - DataHook::laggingMargin);
    // The next Record's reset: its wait gave up.
    resets.want();
    ASSERT_NE(resets.take(), 0u);
    resets.served(lapEnd + 200);
    writer.release();
    ASSERT_TRUE(waitFor([this] { return recordingSignals.size() >= 2; }));
    resets.close(ring.rowsWritten());
    // The rows before the lap, and those from its end to the reset.
    EXPECT_EQ(writer.recordedValues.load(), (1600 + 200) * int64_t(T)) << "rows past the reset in its files";
    writer.onStopConsuming();
    marks.clear();
}

// The disk calls that start a recording: making its folder, writing its
// header file, creating its first data file.
enum StartCall_t { FolderCall, HeaderCall, CreateCall };

// A writer whose chosen start call waits until the test lets it, then goes
// through or fails.
template <class Writer> class HeldStartWriter : public ObservedWriter<Writer> {
public:
    using ObservedWriter<Writer>::ObservedWriter;
    ~HeldStartWriter() override {
        release();
        this->onStopConsuming();
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            held = false;
        }
        changed.notify_all();
    }
    bool writeWaiting() {
        std::lock_guard<std::mutex> lock(mutex);
        return waiting;
    }
    StartCall_t heldCall = HeaderCall;
    bool fails = false;

protected:
    typename Writer::FolderMade_t makeFolder(const QString &folder) override {
        return pass(FolderCall) ? ObservedWriter<Writer>::makeFolder(folder) : Writer::FolderFailed;
    }
    bool writeHeaderFile(const QString &path, const QByteArray &bytes) override {
        return pass(HeaderCall) && ObservedWriter<Writer>::writeHeaderFile(path, bytes);
    }
    bool openFile(::Recording &recording) override {
        return pass(CreateCall) && ObservedWriter<Writer>::openFile(recording);
    }

private:
    // False when the call is the held one and fails.
    bool pass(StartCall_t call) {
        if (call != heldCall) {
            return true;
        }
        std::unique_lock<std::mutex> lock(mutex);
        waiting = true;
        changed.wait(lock, [this] { return !held; });
        waiting = false;
        return !fails;
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool held = true;
    bool waiting = false;
};

// Record returns while the disk still holds the recording's folder, its
// header file or its first data file: the recording's thread makes them. One
// that cannot be made ends the recording with the warning of a file that
// could not be opened, in the labbook too.
TEST_F(WriterThreads, RecordNeverWaitsForTheDiskToMakeTheRecording) {
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    auto check = [&](auto makeWriter, int format, StartCall_t call, bool fails) {
        SCOPED_TRACE(format);
        SCOPED_TRACE(call == FolderCall ? "the folder" : call == HeaderCall ? "the header file" : "the data file");
        SCOPED_TRACE(fails ? "the call fails" : "the call goes through");
        startCase();
        RecordDataSize_t size;
        size.unlimited = true;
        // The plan names a folder the recording makes.
        FixedPlan plan(recordFolder() + "made/", format, size);
        RingFeeder feeder(ring, V, C, G);
        auto made = makeWriter();
        auto &writer = *made;
        writer.heldCall = call;
        writer.fails = fails;
        prepare(writer, plan, 100);
        QStringList notes;
        QObject::connect(&writer, &DataWriterConsumer::labbookNote, &receiver,
                         [&](const QString &note) { notes << note; });
        const bool waitedForTheDisk = neededLettingGo([&] { writer.onStartConsuming(); }, [&] { writer.release(); });
        EXPECT_FALSE(waitedForTheDisk) << "Record waited for the disk";
        // The recording's thread makes it, and waits for the disk meanwhile.
        EXPECT_TRUE(waitFor([&] { return writer.writeWaiting(); }));
        writer.release();
        feeder.feed(1000);
        if (fails) {
            ASSERT_TRUE(waitFor([&] { return recordingSignals.size() >= 2 && !writer.warnings.isEmpty(); }));
            EXPECT_EQ(recordingSignals, (std::vector<bool>{true, false}));
            EXPECT_EQ(writer.warnings, QStringList{DataWriterConsumer::openFailedText});
            EXPECT_TRUE(notes.contains(DataWriterConsumer::openFailedText)) << notes.join('\n').toStdString();
            EXPECT_EQ(writer.recordedValues, 0);
            return;
        }
        ASSERT_TRUE(waitFor([&] { return writer.recordedValues == 1000 * T; }));
        writer.onStopConsuming();
        ASSERT_TRUE(waitFor([this] { return recordingSignals.size() >= 2; }));
        EXPECT_TRUE(writer.warnings.isEmpty());
        QFile header(recordFolder() + "made/rec.vxh");
        ASSERT_TRUE(header.open(QIODevice::ReadOnly));
        EXPECT_TRUE(header.readAll().startsWith("VXH Version"));
        EXPECT_FALSE(filesIn(recordFolder() + "made", format == 0 ? "rec_000.dat" : "rec_CH*_000.abf").isEmpty());
    };
    for (const StartCall_t call : {FolderCall, HeaderCall, CreateCall}) {
        for (const bool fails : {false, true}) {
            check([&] { return std::make_unique<HeldStartWriter<DatDataWriterConsumer>>(ring); }, 0, call, fails);
            check([&] { return std::make_unique<HeldStartWriter<AbfDataWriterConsumer>>(ring); }, 1, call, fails);
        }
    }
}

// A disk whose every write waits while it is held; counts the writes that
// went through.
class HeldAbfDisk {
public:
    void pass() {
        std::unique_lock<std::mutex> lock(mutex);
        ++waiting;
        changed.wait(lock, [this] { return !held; });
        --waiting;
        ++writes;
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            held = false;
        }
        changed.notify_all();
    }
    bool writeWaiting() {
        std::lock_guard<std::mutex> lock(mutex);
        return waiting > 0;
    }
    int writesDone() {
        std::lock_guard<std::mutex> lock(mutex);
        return writes;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool held = true;
    int waiting = 0;
    int writes = 0;
};

class HeldAbf : public ABF {
public:
    explicit HeldAbf(HeldAbfDisk &disk) : disk(disk) {}

protected:
    long writeSome(int fd, const void *bytes, std::size_t size, std::uint64_t offset) override {
        disk.pass();
        return ABF::writeSome(fd, bytes, size, offset);
    }

private:
    HeldAbfDisk &disk;
};

class HeldAbfWriter : public ObservedWriter<AbfDataWriterConsumer> {
public:
    using ObservedWriter::ObservedWriter;
    ~HeldAbfWriter() override {
        disk.release();
        onStopConsuming();
    }
    HeldAbfDisk disk;

protected:
    std::unique_ptr<ABF> createFile() override { return std::make_unique<HeldAbf>(disk); }
};

// A Stop whose rows the disk does not take in time (here: the time a Stop
// may take is none), while the disk holds the first header write of a
// recording's files, ends the recording after that write: the other files'
// headers are not laid out, the files, which hold no row, are removed
// without another write, and the labbook says the rows that had arrived are
// lacking.
TEST_F(WriterThreads, AStopWhileTheAbfHeadersAreLaidOutEndsAfterTheWriteInProgress) {
    // The device's time runs with its rows: 1000 rows at 100 Hz take 10 s.
    StillClock clock;
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    RecordDataSize_t size;
    size.unlimited = true;
    FixedPlan plan(recordFolder(), 1, size);
    RingFeeder feeder(ring, V, C, G);
    HeldAbfWriter writer(ring);
    prepare(writer, plan, 100);
    writer.setStopLimit(std::chrono::milliseconds(0));
    std::vector<DataLoss_t> reported;
    QObject::connect(&writer, &DataWriterConsumer::dataLost, &receiver,
                     [&](const DataLoss_t &loss) { reported.push_back(loss); });
    QStringList notes;
    QObject::connect(&writer, &DataWriterConsumer::labbookNote, &receiver, [&](const QString &note) { notes << note; });
    writer.onStartConsuming();
    ASSERT_TRUE(writer.isStoring());
    ASSERT_TRUE(waitFor([&] { return writer.disk.writeWaiting(); }));
    feeder.feed(1000);
    clock.advance(std::chrono::seconds(10));
    writer.onStopRecording();
    EXPECT_TRUE(writer.isStoring()) << "the stop waited for the disk";
    writer.disk.release();
    ASSERT_TRUE(waitFor([this] { return recordingSignals.size() >= 2; }));
    EXPECT_EQ(recordingSignals, (std::vector<bool>{true, false}));
    // The first file's header (its other sections) at most: one file of C + G.
    EXPECT_LE(writer.disk.writesDone(), 5);
    EXPECT_TRUE(filesIn(folder.path(), "*.abf").isEmpty());
    // Told once, as the device time before Stop the recording lacks.
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(notes, QStringList{QString::fromLatin1(DataWriterConsumer::stopNotReachedText)
                                     .arg("10 s")
                                     .arg(1000)
                                     .arg(DataWriterConsumer::diskCauseText)});
    EXPECT_FALSE(notes.contains(DataWriterConsumer::emptyRecordingText));
    ASSERT_TRUE(waitFor([&] { return !writer.warnings.isEmpty(); }));
    EXPECT_EQ(writer.warnings, QStringList{QString::fromLatin1(DataWriterConsumer::heavyLossText)});
}

TEST_F(WriterThreads, AFailedWriteStopsTheRecordingAndWarnsThroughTheSignalInTheGuiThread) {
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    FixedPlan plan(recordFolder(), 0, chunksOf(1000));
    RingFeeder feeder(ring, V, C, G);
    DatDataWriterConsumer writer(nullptr, ring);
    prepare(writer, plan, 100);
    QStringList warnings;
    bool inGuiThread = true;
    QObject::connect(&writer, &DataWriterConsumer::warning, &receiver, [&](const QString &text) {
        warnings << text;
        inGuiThread = inGuiThread && QThread::currentThread() == receiver.thread();
    });
    writer.onStartConsuming();
    ASSERT_TRUE(writer.isStoring());
    // The second chunk file meets a full disk.
    ASSERT_TRUE(QFile::link("/dev/full", recordFolder() + "rec_001.dat"));
    feedFromAnotherThread(feeder, 5000, 500);
    ASSERT_TRUE(waitFor([&] { return recordingSignals.size() >= 2 && !warnings.isEmpty(); }));
    EXPECT_EQ(recordingSignals, (std::vector<bool>{true, false}));
    EXPECT_EQ(warnings, QStringList{"Couldn't write the recording file: the recording has been stopped"});
    EXPECT_TRUE(inGuiThread);
    EXPECT_EQ(floatsOf(recordFolder() + "rec_000.dat").size(), static_cast<std::size_t>(1000 * T));
}

// The warning of a heavy loss names what lost the rows: the disk only where
// the writer's own losses make the tenth of a minute's rows; a lost
// connection or rows that came too slowly from the device say so, and the
// cause that lost most of them is the one named.
TEST_F(WriterThreads, TheHeavyLossWarningNamesWhatLostTheRows) {
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    struct Loss_t {
        DataLoss_t::Cause_t cause;
        int64_t rows;
    };
    // 100 rows a second: a tenth of a minute's rows is 600.
    const struct {
        const char *name;
        std::vector<Loss_t> losses;
        const char *told;
    } cases[] = {
        {"a lost connection", {{DataLoss_t::ConnectionLost, 1000}}, LossRateWatch::connectionText},
        {"too few rows from the device", {{DataLoss_t::StreamGap, 1000}}, LossRateWatch::shortfallText},
        {"mostly the connection",
         {{DataLoss_t::StreamGap, 200}, {DataLoss_t::ConnectionLost, 500}},
         LossRateWatch::connectionText},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        recordingSignals.clear();
        FixedPlan plan(recordFolder(), 0, chunksOf(100000));
        RingFeeder feeder(ring, V, C, G);
        ObservedWriter<DatDataWriterConsumer> writer(ring);
        prepare(writer, plan, 100);
        writer.onStartConsuming();
        ASSERT_TRUE(writer.isStoring());
        for (const Loss_t &loss : c.losses) {
            feeder.feed(100);
            SampleRing::Batch batch(ring);
            batch.recordLoss(loss.cause, loss.rows);
        }
        feeder.feed(100);
        ASSERT_TRUE(waitFor([&] { return !writer.warnings.isEmpty(); }));
        writer.onStopConsuming();
        QCoreApplication::processEvents();
        EXPECT_EQ(writer.warnings, QStringList{QString::fromLatin1(c.told)})
            << writer.warnings.join(QLatin1Char('|')).toStdString();
    }
}

} // namespace
