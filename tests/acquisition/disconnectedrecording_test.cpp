// A disconnect ends the recordings where they stand without waiting for the
// disk, the writers' threads without the window. The writer's disk holds a
// write while the ring holds rows the writer has not read; the disconnect
// returns while the write still waits; then the record plan and the ring go
// (the ring is destroyed, so a writer that touched it afterwards would read
// freed memory). Once the disk is let go the recording stores every row the
// ring held for it, in further chunk files named without the plan, and
// closes its files on its own. A recording the user stopped first says how
// much of the device's rows before Stop it lacks; one that the disconnect
// ended while rows were still on their way (the producer behind) says how
// much of the device's rows before Disconnect it lacks (none made after the
// connection was lost, which it names). No widget is involved, so this runs
// under every sanitizer.
#include "acquisition/abfdatawriterconsumer.h"
#include "acquisition/datdatawriterconsumer.h"
#include "acquisition/recordplan.h"
#include "tests/acquisition/helddiskwriter.h"
#include "tests/support/abfcontents.h"
#include "tests/support/recordingtestsupport.h"
#include "tests/support/stillclock.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace {

using namespace vx4test;

constexpr uint32_t discV = 1, discC = 4, discG = 1, discT = discV + discC + discG;
constexpr double discRateHz = 100.0;
// Rows a chunk file holds: the rows stored after the disconnect fill two
// further chunks.
constexpr int64_t discChunkRows = 2500;
// Rows the held write takes, rows behind it in the ring at the disconnect,
// and rows the device had made beyond the ring at a Stop before it.
constexpr int64_t discHeldRows = 1000;
constexpr int64_t discBacklogRows = 5000;
constexpr int64_t discBeyondRingRows = 3000;

// Record settings without the dialog: one folder, files "rec<channel
// part>_<chunk>", unlimited, cut into chunks.
class DisconnectPlan : public RecordPlan {
public:
    DisconnectPlan(QString folder, int format) : folder(std::move(folder)), format(format) {}

    int getRecordFormat() const override { return format; }
    RecordDataSize_t getDataSize() const override {
        RecordDataSize_t size;
        size.unlimited = true;
        size.chunked = true;
        size.chunkSamples = double(discChunkRows);
        return size;
    }
    QString getFileName() const override { return QStringLiteral("rec"); }
    QString getRecordFolder() const override { return folder; }
    void makeFileNames(bool nextChunk, QString &filePath, QString &displayName, QString channelPart,
                       QString extension) override {
        std::lock_guard<std::mutex> lock(mutex);
        chunk = nextChunk ? chunk + 1 : 0;
        const QString tail = QLatin1Char('_') + chunkNumber(chunk);
        filePath = folder + QStringLiteral("rec") + channelPart + tail + extension;
        displayName = QStringLiteral("rec") + channelPart + tail;
    }

private:
    const QString folder;
    const int format;
    std::mutex mutex;
    int chunk = 0;
};

// How the recording stands when the disconnect comes.
struct DisconnectCase_t {
    const char *name;
    // The writer's thread waits on the disk (else it waits for rows, having
    // stored every row the ring had).
    bool writeHeld;
    // The user clicked Stop while the device had made rows beyond the ring.
    bool stoppedFirst;
    // The producer is behind: the device had made rows beyond the ring when
    // the disconnect came (no Stop), and more at its rate in the device's
    // time since the producer's last look.
    bool rowsOnTheirWay = false;
    int64_t msSinceLastLook = 0;
    // The producer's last look found the connection lost: the device has
    // made no row the program sees since.
    bool connectionLost = false;
    // The producer's last look came before the Stop, and none after it: the
    // Stop's row is still to be answered when the disconnect comes.
    bool stopUnanswered = false;
};

const DisconnectCase_t disconnectCases[] = {
    {"the write waits on the disk", true, false},
    {"the thread waits for rows", false, false},
    {"Stop, then the write waits on the disk", true, true},
    {"the producer behind, the write waits on the disk", true, false, true},
    {"the producer behind, the thread waits for rows", false, false, true},
    {"the producer held a second since its last look", false, false, true, 1000},
    {"the connection lost a second before the disconnect", false, false, true, 1000, true},
    {"Stop before the producer's next look, then the write waits on the disk", true, true, false, 0, false, true},
    {"Stop before the producer's next look, the thread waiting for rows", false, true, false, 0, false, true},
};

class DisconnectedRecording : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString recordFolder() const { return folder.path() + QLatin1Char('/'); }

    // The recording's files of `channelPart` ("" or "_CH001"...), chunk by
    // chunk.
    QStringList chunks(const QString &channelPart, const QString &extension) const {
        return filesIn(recordFolder(), QStringLiteral("rec") + channelPart + QStringLiteral("_*") + extension);
    }

    // Records `format` as the case says, disconnects and checks what the
    // files and the labbook notes hold once the recording has closed.
    template <class Writer> void recordAndDisconnect(int format, const DisconnectCase_t &c) {
        SCOPED_TRACE(format == 0 ? "raw" : "ABF");
        SCOPED_TRACE(c.name);
        QDir(folder.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder.path()));
        auto ring = std::make_unique<SampleRing>();
        auto feeder = std::make_unique<RingFeeder>(*ring, discV, discC, discG);
        auto plan = std::make_unique<DisconnectPlan>(recordFolder(), format);
        HeldDiskWriter<Writer> writer(*ring, c.writeHeld);
        writer.setRecordPlan(plan.get());
        const vx4cl::Measurement_t rate{discRateHz, vx4cl::noPrefixIndex, "Hz"};
        writer.onSamplingRateChanged(rate, rate);
        QObject receiver;
        std::vector<bool> recording;
        QStringList notes;
        std::vector<DataLoss_t> losses;
        QObject::connect(&writer, &DataWriterConsumer::recording, &receiver, [&](bool on) { recording.push_back(on); });
        QObject::connect(&writer, &DataWriterConsumer::recordingNote, &receiver,
                         [&](quint64, const QString &note) { notes << note; });
        QObject::connect(&writer, &DataWriterConsumer::recordingDataLost, &receiver,
                         [&](quint64, const DataLoss_t &loss) { losses.push_back(loss); });
        // The device's marks come from a producer.
        ring->deviceRowMarks().expect();

        writer.onStartConsuming();
        ASSERT_TRUE(writer.isStoring());
        feeder->feed(discHeldRows);
        if (c.writeHeld) {
            ASSERT_TRUE(waitFor([&] { return writer.writeWaiting(); })) << "no write was held";
        } else {
            ASSERT_TRUE(waitFor([&] { return writer.recordedValues == discHeldRows * discT; }));
        }
        feeder->feed(discBacklogRows, 500);
        if (c.stoppedFirst && c.stopUnanswered) {
            // The producer's last look, a moment before the Stop: the device
            // had made more rows than the ring holds by then at least.
            ring->deviceRowMarks().note(ring->rowsWritten() + discBeyondRingRows, DeviceRowMarks::deviceNow());
            clock.advance(std::chrono::milliseconds(1));
            writer.onStopRecording();
        } else if (c.stoppedFirst) {
            writer.onStopRecording();
            // The producer's next look: the device had made more rows than
            // the ring holds.
            ring->deviceRowMarks().note(ring->rowsWritten() + discBeyondRingRows, DeviceRowMarks::deviceNow());
        }
        if (c.rowsOnTheirWay) {
            // The producer's last look before the disconnect.
            ring->deviceRowMarks().note(ring->rowsWritten() + discBeyondRingRows, DeviceRowMarks::deviceNow(),
                                        c.connectionLost);
            clock.advance(std::chrono::milliseconds(c.msSinceLastLook));
        }

        // Should the disconnect wait for the disk after all, the disk is let
        // go after a minute, so that the test fails instead of hanging.
        bool heldAtReturn = false;
        const bool waitedForTheDisk = neededLettingGo(
            [&] {
                DataWriterConsumer::endRecordingsNow({&writer});
                heldAtReturn = writer.writeWaiting();
            },
            [&] { writer.release(); });
        EXPECT_FALSE(waitedForTheDisk) << "the disconnect waited for the disk";
        if (c.writeHeld) {
            EXPECT_TRUE(heldAtReturn) << "the disconnect returned after the held write";
            EXPECT_TRUE(writer.closing());
        }
        // The connection goes: the plan, the producer's stand-in and the
        // ring.
        writer.setRecordPlan(nullptr);
        plan.reset();
        feeder.reset();
        ring.reset();

        writer.release();
        ASSERT_TRUE(waitFor([&] { return !writer.closing() && recording.size() >= 2; })) << "the recording goes on";
        EXPECT_EQ(recording, (std::vector<bool>{true, false}));

        // Every row the ring held for the recording, in order, across the
        // chunk files (those after the first named without the plan).
        const int64_t rows = discHeldRows + discBacklogRows;
        EXPECT_EQ(writer.recordedValues, rows * discT);
        const int64_t expectedChunks = (rows + discChunkRows - 1) / discChunkRows;
        if (format == 0) {
            const QStringList files = chunks(QString(), QStringLiteral(".dat"));
            ASSERT_EQ(files.size(), expectedChunks) << files.join(' ').toStdString();
            // File order: current channels, general-purpose channel, voltage.
            const uint32_t columns[] = {1, 2, 3, 4, 5, 0};
            int64_t row = 0;
            int mismatches = 0;
            for (const QString &file : files) {
                const std::vector<float> values = floatsOf(file);
                ASSERT_EQ(values.size() % discT, 0u);
                for (size_t i = 0; i < values.size() && mismatches < 5; i += discT, ++row) {
                    for (uint32_t k = 0; k < discT; ++k) {
                        if (values[i + k] != float(RingFeeder::convertedValue(row, columns[k]))) {
                            ADD_FAILURE() << file.toStdString() << " row " << row << " value " << k;
                            ++mismatches;
                        }
                    }
                }
            }
            EXPECT_EQ(row, rows);
        } else {
            for (uint32_t channel = 0; channel < discC + discG; ++channel) {
                const QString part = QStringLiteral("_CH") + chunkNumber(int(channel) + 1);
                const QStringList files = chunks(part, QStringLiteral(".abf"));
                ASSERT_EQ(files.size(), expectedChunks) << files.join(' ').toStdString();
                int64_t row = 0;
                int mismatches = 0;
                for (const QString &file : files) {
                    for (const int16_t code : readAbfFirstSignal(file, 2)) {
                        int16_t expected = RingFeeder::rawCode(row, discV + channel);
                        if (channel >= discC) {
                            expected = int16_t(uint16_t(expected) ^ 0x8000u); // stored moved into the signed range
                        }
                        if (code != expected && mismatches++ < 5) {
                            ADD_FAILURE() << file.toStdString() << " row " << row;
                        }
                        ++row;
                    }
                }
                EXPECT_EQ(row, rows) << part.toStdString();
            }
        }
        EXPECT_TRUE(losses.empty());
        // What the labbook is told: nothing is missing, or the device's rows
        // before Stop, or before the disconnect, that never reached the ring.
        QStringList expectedNotes;
        if (c.stoppedFirst || c.rowsOnTheirWay) {
            const int64_t lacked =
                discBeyondRingRows + (c.connectionLost ? 0 : int64_t(discRateHz) * c.msSinceLastLook / 1000);
            expectedNotes << QString::fromLatin1(c.stoppedFirst ? DataWriterConsumer::stopNotReachedText
                                                                : DataWriterConsumer::disconnectNotReachedText)
                                 .arg(QStringLiteral("%1 s").arg(lacked / int64_t(discRateHz)))
                                 .arg(lacked)
                                 .arg(c.connectionLost ? DataWriterConsumer::connectionLostCauseText
                                                       : DataWriterConsumer::disconnectCauseText);
        }
        EXPECT_EQ(notes, expectedNotes) << notes.join('\n').toStdString();
        EXPECT_TRUE(writer.warnings.isEmpty()) << writer.warnings.join('\n').toStdString();
    }

    QTemporaryDir folder;
    // The device's time stands still but where a case moves it: the rows
    // the device made since the producer's last look count its time.
    StillClock clock;
};

TEST_F(DisconnectedRecording, EndsWhereItStandsAndStoresTheRingsRowsWithoutTheRing) {
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    for (const DisconnectCase_t &c : disconnectCases) {
        recordAndDisconnect<DatDataWriterConsumer>(0, c);
        recordAndDisconnect<AbfDataWriterConsumer>(1, c);
    }
}

} // namespace
