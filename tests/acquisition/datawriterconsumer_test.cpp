// Recording through the writer base and the raw writer: rows fed to the ring
// end up in the ".dat" files exactly once, in the file's channel order and
// cut into chunks without gap or overlap; the ".vxh" header is filled from
// the device; starts that record nothing; a failing disk stops the recording
// with a warning; rows the writer could not read in time are reported.
#include "acquisition/abfdatawriterconsumer.h"
#include "acquisition/datdatawriterconsumer.h"
#include "acquisition/recordsettingsdialog.h"
#include "devicelib/vx4commlib.h"
#include "tests/support/abfcontents.h"
#include "tests/support/manualclock.h"
#include "tests/support/recordingtestsupport.h"
#include "tests/support/stillclock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <thread>

namespace {

using namespace vx4test;

constexpr uint32_t V = 1, C = 4, G = 1, T = V + C + G;

vx4cl::Measurement_t hertz(double value) {
    return {value, vx4cl::noPrefixIndex, "Hz"};
}

QString textOf(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A recording of the test device (1 voltage, 4 current, 1 general-purpose
// channel) into a temporary record path, name "rec".
class Recording : public ::testing::Test {
protected:
    struct Settings_t {
        double rateHz = 10000.0;
        double recordS = 0.0;
        double chunkS = 0.0;
        int format = 0;
        double sweepS = 0.0; // 0: gap-free
    };

    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        settings.set(RecordSettingsDialog::recordPathKey, folder.path() + QLatin1Char('/'));
        settings.set(RecordSettingsDialog::recordNameKey, "rec");
    }

    // The dialog and the writer of a recording with these settings.
    template <class Writer> std::unique_ptr<ObservedWriter<Writer>> makeWriter(const Settings_t &s) {
        settings.set(RecordSettingsDialog::recordFormatKey, s.format);
        settings.set(RecordSettingsDialog::recordDurationKey, s.recordS);
        settings.set(RecordSettingsDialog::chunkDurationKey, s.chunkS);
        settings.set(RecordSettingsDialog::episodicDurationKey, s.sweepS);
        dialog = std::make_unique<RecordSettingsDialog>();
        dialog->onSamplingRateChanged(hertz(s.rateHz), hertz(s.rateHz));
        auto writer = std::make_unique<ObservedWriter<Writer>>(ring);
        writer->setRecordPlan(dialog.get());
        writer->onSamplingRateChanged(hertz(s.rateHz), hertz(s.rateHz));
        QObject::connect(writer.get(), &DataWriterConsumer::recording, &receiver,
                         [this](bool on) { recordingSignals.push_back(on); });
        QObject::connect(writer.get(), &DataWriterConsumer::newRecordFile, &receiver,
                         [this](const QString &name) { fileNames << name; });
        return writer;
    }

    bool waitForEnd() {
        return waitFor([this] { return recordingSignals.size() >= 2; });
    }

    QString recordFolder() const { return folder.path() + QStringLiteral("/rec/"); }

    // A case of a table begins with no recording signal and an empty folder.
    void startCase() {
        recordingSignals.clear();
        QDir(folder.path()).removeRecursively();
        QDir().mkpath(folder.path());
    }

    SettingsSandbox settings;
    QTemporaryDir folder;
    SampleRing ring;
    std::unique_ptr<RecordSettingsDialog> dialog;
    QObject receiver;
    std::vector<bool> recordingSignals;
    QStringList fileNames;
};

TEST_F(Recording, EveryRowOnceInChannelOrderAcrossChunkFiles) {
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    const struct {
        const char *name;
        Settings_t settings;
        std::vector<bool> active; // C + G flags
        bool filtered;
        int64_t feedRows, batchRows;
        bool stoppedByUser; // right after the last row is fed
        std::vector<int64_t> fileRows;
        std::vector<uint32_t> columns; // ring column of each file column
    } cases[] = {
        {"2 s at 10 kHz", {10000, 2, 0}, {}, false, 25000, 1000, false, {20000}, {1, 2, 3, 4, 5, 0}},
        {"current channels 2 and 4 off, filtered data",
         {10000, 0.5, 0},
         {true, false, true, false, true},
         true,
         6000,
         1000,
         false,
         {5000},
         {1, 3, 5, 0}},
        {"10 s chunks at 100 Hz, reads crossing the chunk ends",
         {100, 0, 10},
         {},
         false,
         3500,
         300,
         true,
         {1000, 1000, 1000, 500},
         {1, 2, 3, 4, 5, 0}},
        {"one read over several chunks",
         {100, 0, 10},
         {},
         false,
         3500,
         3500,
         true,
         {1000, 1000, 1000, 500},
         {1, 2, 3, 4, 5, 0}},
        {"25 s in 10 s chunks", {100, 25, 10}, {}, false, 3000, 700, false, {1000, 1000, 500}, {1, 2, 3, 4, 5, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        recordingSignals.clear();
        fileNames.clear();
        QDir(recordFolder()).removeRecursively();
        RingFeeder feeder(ring, V, C, G);
        auto writer = makeWriter<DatDataWriterConsumer>(c.settings);
        for (std::size_t i = 0; i < c.active.size(); ++i) {
            writer->setChannelActive(static_cast<int>(i), c.active[i]);
        }
        writer->onSetFilteredData(c.filtered);
        writer->onStartConsuming();
        feeder.feed(c.feedRows, c.batchRows);
        if (c.stoppedByUser) {
            // At once: the rows fed before the stop belong to the recording,
            // whether or not the writer has read them yet.
            writer->onStopConsuming();
            EXPECT_EQ(writer->recordedValues, c.feedRows * T);
        }
        ASSERT_TRUE(waitForEnd());
        EXPECT_EQ(recordingSignals, (std::vector<bool>{true, false}));
        EXPECT_TRUE(writer->warnings.isEmpty());

        const QStringList files = filesIn(recordFolder(), "rec_*.dat");
        ASSERT_EQ(files.size(), static_cast<int>(c.fileRows.size()));
        QStringList expectedNames;
        int64_t row = 0;
        for (int f = 0; f < files.size(); ++f) {
            expectedNames << QStringLiteral("rec/rec_%1").arg(f, 3, 10, QLatin1Char('0'));
            EXPECT_EQ(QFileInfo(files[f]).fileName(), QStringLiteral("rec_%1.dat").arg(f, 3, 10, QLatin1Char('0')));
            const std::vector<float> values = floatsOf(files[f]);
            const std::size_t width = c.columns.size();
            ASSERT_EQ(values.size(), static_cast<std::size_t>(c.fileRows[f]) * width) << files[f].toStdString();
            // Consecutive ring rows, continuing from the previous file.
            for (std::size_t i = 0; i < values.size(); ++i) {
                const int64_t ringRow = row + static_cast<int64_t>(i / width);
                const double expected =
                    (c.filtered ? -1 : 1) * RingFeeder::convertedValue(ringRow, c.columns[i % width]);
                ASSERT_EQ(values[i], static_cast<float>(expected)) << "file " << f << " value " << i;
            }
            row += c.fileRows[f];
        }
        EXPECT_EQ(fileNames, expectedNames);
        EXPECT_TRUE(QFileInfo::exists(recordFolder() + "rec.vxh"));
    }
}

// The header, per case a literal text but for the start time: the real rate
// of the rows (the device samples 5 kHz nominal at 4.8828125 kHz), the start
// range of every recorded current channel when they differ (the device's
// channels start on 200 pA, 2 nA, 20 nA and 20 nA), the active channels,
// and in a chunked recording the time the recording started.
TEST_F(Recording, HeaderIsTheDeviceTemplateWithEveryMarkerFilled) {
    const struct {
        const char *name;
        bool oversampling;
        std::vector<bool> active; // C + G flags
        double chunkS;
        const char *expected; // "@" stands for the start time
    } cases[] = {
        {"oversampling, current channel 2 off",
         true,
         {true, false, true, true, true},
         0,
         "VXH Version: 2.0\n\nOstrevin Testdevice\nChannels: 4\n\nData header file\n\nAmplifier Setup\n"
         "Range: 200 pA, 20 nA, 20 nA\nSampling frequency (SR): 4.8828125 kHz\nFinal Bandwidth: SR/2 (no filter)\n"
         "Oversampling x4: enabled\n\nAcquisition start time: @\n\nActive channels:  1 3 4 5\n"},
        {"no oversampling, the two channels on 20 nA, chunks",
         false,
         {false, false, true, true, false},
         10,
         "VXH Version: 2.0\n\nOstrevin Testdevice\nChannels: 4\n\nData header file\n\nAmplifier Setup\n"
         "Range: 20 nA\nSampling frequency (SR): 4.8828125 kHz\nFinal Bandwidth: SR/2 (no filter)\n"
         "Oversampling x%oversamplingRatio%: %oversamplingFlag%\n\nAcquisition start time: @\n\n"
         "Active channels:  3 4\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        recordingSignals.clear();
        QDir(recordFolder()).removeRecursively();
        ConnectedDevice device({1, false, c.oversampling, {1.220703125, 4.8828125, 48.828125, 195.3125}});
        ASSERT_TRUE(device.isConnected());
        RingFeeder feeder(ring, V, C, G);
        auto writer = makeWriter<DatDataWriterConsumer>({100, 25, c.chunkS});
        for (std::size_t i = 0; i < c.active.size(); ++i) {
            writer->setChannelActive(static_cast<int>(i), c.active[i]);
        }
        writer->onStartConsuming();
        // The recording's thread writes the header before anything else.
        QString atStart;
        ASSERT_TRUE(waitFor([&] {
            atStart = textOf(recordFolder() + "rec.vxh");
            return !atStart.isEmpty();
        }));
        // Later files start later: a header written again would show it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        feeder.feed(3000, 700);
        ASSERT_TRUE(waitForEnd());
        EXPECT_EQ(filesIn(recordFolder(), "*.dat").size(), c.chunkS > 0 ? 3 : 1);

        const QStringList parts = QString::fromLatin1(c.expected).split("@");
        ASSERT_EQ(parts.size(), 2);
        const QRegularExpression pattern("^" + QRegularExpression::escape(parts[0]) +
                                         R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d\.\d\d\d)" +
                                         QRegularExpression::escape(parts[1]) + "$");
        const QString header = textOf(recordFolder() + "rec.vxh");
        EXPECT_TRUE(pattern.match(header).hasMatch()) << header.toStdString();
        EXPECT_EQ(header, atStart);
    }
}

// A range change during a raw recording: from the row of the change on, the
// channel's values are stored in the prefix the recording started with (a
// file's values never change unit), and the labbook is told. A channel that
// is not recorded changes nothing.
TEST_F(Recording, RangeChangesKeepTheUnitTheRecordingStartedWith) {
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    const vx4cl::RangedMeasurement_t pA200{-200.0, 200.0, 200.0 / 32767, 1, "A"};
    const vx4cl::RangedMeasurement_t nA2{-2.0, 2.0, 2.0 / 32767, 2, "A"};
    const vx4cl::RangedMeasurement_t nA20{-20.0, 20.0, 20.0 / 32767, 2, "A"};
    const vx4cl::RangedMeasurement_t mV500{-500.0, 500.0, 500.0 / 32768, 4, "V"};
    const vx4cl::RangedMeasurement_t V1{-1.0, 1.0, 1.0 / 32768, vx4cl::noPrefixIndex, "V"};
    const struct {
        const char *name;
        bool voltage; // else current channel `channel`
        int channel;
        vx4cl::RangedMeasurement_t from, to;
        double factor;   // applied to the changed column from the change on
        uint32_t column; // ring column changed
        QStringList notes;
    } cases[] = {
        {"200 pA to 2 nA", false, 0, pA200, nA2, 1000.0, 1, {"Range of I0 changed to 2 nA"}},
        {"2 nA to 200 pA", false, 1, nA2, pA200, 1.0 / 1000.0, 2, {"Range of I1 changed to 200 pA"}},
        {"2 nA to 20 nA: same prefix", false, 1, nA2, nA20, 1.0, 2, {"Range of I1 changed to 20 nA"}},
        {"a channel that is not recorded", false, 2, nA2, pA200, 1.0, 3, {}},
        {"the voltage, 500 mV to 1 V", true, 0, mV500, V1, 1000.0, 0, {"Range of V changed to 1 V"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        recordingSignals.clear();
        QDir(recordFolder()).removeRecursively();
        RingFeeder feeder(ring, V, C, G);
        auto writer = makeWriter<DatDataWriterConsumer>({10000, 0, 0});
        writer->setChannelActive(2, false);
        QStringList notes;
        QObject::connect(writer.get(), &DataWriterConsumer::labbookNote, &receiver,
                         [&notes](const QString &note) { notes << note; });
        auto change = [&](const vx4cl::RangedMeasurement_t &range) {
            if (c.voltage) {
                writer->onVoltageRangeChanged(range);
            } else {
                writer->onCurrentRangeChanged(range, c.channel);
            }
        };
        change(c.from);
        writer->onStartConsuming();
        feeder.feed(1000);
        ASSERT_TRUE(waitFor([&] { return writer->recordedValues == 1000 * T; }));
        change(c.to);
        change(c.to); // the same range again is no change
        feeder.feed(1000);
        ASSERT_TRUE(waitFor([&] { return writer->recordedValues == 2000 * T; }));
        writer->onStopConsuming();
        ASSERT_TRUE(waitForEnd());
        EXPECT_EQ(notes, c.notes);

        const std::vector<uint32_t> columns = {1, 2, 4, 5, 0};
        const std::vector<float> values = floatsOf(recordFolder() + "rec_000.dat");
        ASSERT_EQ(values.size(), 2000 * columns.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            const int64_t row = static_cast<int64_t>(i / columns.size());
            const uint32_t column = columns[i % columns.size()];
            const double factor = row >= 1000 && column == c.column ? c.factor : 1.0;
            ASSERT_EQ(values[i], static_cast<float>(RingFeeder::convertedValue(row, column) * factor))
                << "row " << row << " column " << column;
        }
    }
}

TEST_F(Recording, StartsThatRecordNothing) {
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    const struct {
        const char *name;
        int format;
        QString recordPath; // empty: the test's folder
        QStringList warnings;
        // The recording's thread finds that its folder cannot be made.
        std::vector<bool> recordingSignals;
    } cases[] = {
        {"the ABF format is selected", 1, QString(), {}, {}},
        {"the record path does not exist",
         0,
         "/nonexistent/vexa4/",
         {"Couldn't open the recording file"},
         {true, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        recordingSignals.clear();
        if (!c.recordPath.isEmpty()) {
            settings.set(RecordSettingsDialog::recordPathKey, c.recordPath);
        }
        RingFeeder feeder(ring, V, C, G);
        auto writer = makeWriter<DatDataWriterConsumer>({10000, 0, 0, c.format});
        writer->onStartConsuming();
        feeder.feed(1000);
        ASSERT_TRUE(waitFor([&] {
            return recordingSignals.size() >= c.recordingSignals.size() && writer->warnings.size() >= c.warnings.size();
        }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(waitFor([&] { return !writer->isStoring(); }));
        EXPECT_EQ(recordingSignals, c.recordingSignals);
        EXPECT_EQ(writer->warnings, c.warnings);
        EXPECT_EQ(writer->recordedValues, 0);
        EXPECT_FALSE(QFileInfo::exists(recordFolder()));
        writer->onStopConsuming(); // returns at once
    }
}

// The recording's thread makes its folder under the name the user gave, or,
// where something of that name is there already, under the first free name
// numbered past it; the files, the names shown and the record settings'
// folder follow the folder made, and what was there is left alone.
TEST_F(Recording, ARecordingTakesTheFirstFreeFolderOfItsName) {
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    const struct {
        const char *name;
        QStringList existing; // folders end in "/"
        QString folder;
    } cases[] = {
        {"the name is free", {}, "rec"},
        {"a folder of the name is there", {"rec/"}, "rec_1"},
        {"a folder and a file of the names are there", {"rec/", "rec_1", "rec_2/"}, "rec_3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString path = root.path() + QLatin1Char('/');
        settings.set(RecordSettingsDialog::recordPathKey, path);
        for (const QString &entry : c.existing) {
            if (entry.endsWith(QLatin1Char('/'))) {
                ASSERT_TRUE(QDir().mkpath(path + entry));
            } else {
                QFile file(path + entry);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            }
        }
        for (const int format : {0, 1}) {
            SCOPED_TRACE(format == 0 ? "raw" : "ABF");
            QDir(path + c.folder).removeRecursively();
            recordingSignals.clear();
            fileNames.clear();
            RingFeeder feeder(ring, V, C, G);
            auto writer = makeWriter<DatDataWriterConsumer>({10000, 0, 0, format});
            auto abfWriter = std::make_unique<ObservedWriter<AbfDataWriterConsumer>>(ring);
            abfWriter->setRecordPlan(dialog.get());
            abfWriter->onSamplingRateChanged(hertz(10000), hertz(10000));
            QObject::connect(abfWriter.get(), &DataWriterConsumer::recording, &receiver,
                             [this](bool on) { recordingSignals.push_back(on); });
            QObject::connect(abfWriter.get(), &DataWriterConsumer::newRecordFile, &receiver,
                             [this](const QString &shown) { fileNames << shown; });
            QString started;
            QObject::connect(abfWriter.get(), &DataWriterConsumer::recordingStarted, &receiver,
                             [&](quint64, const QString &stem) { started = stem; });
            QObject::connect(writer.get(), &DataWriterConsumer::recordingStarted, &receiver,
                             [&](quint64, const QString &stem) { started = stem; });
            writer->onStartConsuming();
            abfWriter->onStartConsuming();
            ASSERT_TRUE(waitFor([&] { return !recordingSignals.empty(); }));
            feeder.feed(100);
            writer->onStopConsuming();
            abfWriter->onStopConsuming();
            ASSERT_TRUE(waitForEnd());
            EXPECT_TRUE(writer->warnings.isEmpty() && abfWriter->warnings.isEmpty());

            const QString folder = path + c.folder + QLatin1Char('/');
            EXPECT_EQ(started, folder + "rec");
            EXPECT_EQ(dialog->getRecordFolder(), folder);
            EXPECT_EQ(fileNames.value(0), c.folder + (format == 0 ? "/rec_000" : "/rec_CH001_000"));
            EXPECT_TRUE(QFileInfo::exists(folder + "rec.vxh"));
            EXPECT_EQ(filesIn(folder, format == 0 ? "rec_000.dat" : "rec_CH*_000.abf").size(),
                      format == 0 ? 1 : int(C + G));
            for (const QString &entry : c.existing) {
                if (entry.endsWith(QLatin1Char('/'))) {
                    EXPECT_TRUE(QDir(path + entry).isEmpty()) << entry.toStdString();
                } else {
                    EXPECT_EQ(QFileInfo(path + entry).size(), 0) << entry.toStdString();
                }
            }
        }
    }
}

// The process's file-size limit for as long as the object lives; writes
// beyond it fail (with the signal that would end the process ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &previous);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
};

TEST_F(Recording, AFailingDiskStopsTheRecordingClosesTheFilesAndWarns) {
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    const char *const write = "Couldn't write the recording file: the recording has been stopped";
    const char *const open = "Couldn't open the recording file";
    const struct {
        const char *name;
        Settings_t settings;
        const char *fullDiskFile; // made a link to /dev/full once the recording runs
        const char *blockedFile;  // made a folder once the recording runs: cannot be created
        rlim_t sizeLimit;         // 0: none
        const char *warning;
        const char *firstFile;
        int64_t firstFileRows; // -1: not checked
    } cases[] = {
        {"raw chunk file on a full disk", {100, 0, 10, 0}, "rec_001.dat", nullptr, 0, write, "rec_000.dat", 1000},
        // 64 KiB is no whole number of rows: the file is cut back to its
        // whole rows.
        {"raw file beyond the file-size limit",
         {100, 0, 0, 0},
         nullptr,
         nullptr,
         64 * 1024,
         write,
         "rec_000.dat",
         64 * 1024 / (T * 4)},
        {"ABF chunk file on a full disk",
         {100, 0, 10, 1},
         "rec_CH001_001.abf",
         nullptr,
         0,
         write,
         "rec_CH001_000.abf",
         -1},
        {"ABF chunk file of the third channel cannot be created",
         {100, 0, 10, 1},
         nullptr,
         "rec_CH003_001.abf",
         0,
         open,
         "rec_CH001_000.abf",
         -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        recordingSignals.clear();
        QDir(recordFolder()).removeRecursively();
        RingFeeder feeder(ring, V, C, G);
        std::unique_ptr<DataWriterConsumer> writer;
        const QStringList *warnings = nullptr;
        if (c.settings.format == 0) {
            auto raw = makeWriter<DatDataWriterConsumer>(c.settings);
            warnings = &raw->warnings;
            writer = std::move(raw);
        } else {
            auto abf = makeWriter<AbfDataWriterConsumer>(c.settings);
            warnings = &abf->warnings;
            writer = std::move(abf);
        }
        writer->onStartConsuming();
        ASSERT_TRUE(writer->isStoring());
        // The recording's thread makes its folder.
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(recordFolder() + "rec.vxh"); }));
        if (c.fullDiskFile != nullptr) {
            ASSERT_TRUE(QFile::link("/dev/full", recordFolder() + c.fullDiskFile));
        }
        if (c.blockedFile != nullptr) {
            ASSERT_TRUE(QDir().mkdir(recordFolder() + c.blockedFile));
        }
        {
            std::unique_ptr<FileSizeLimit> limit;
            if (c.sizeLimit > 0) {
                limit = std::make_unique<FileSizeLimit>(c.sizeLimit);
            }
            feeder.feed(5000, 500);
            ASSERT_TRUE(waitForEnd()); // by itself: nobody stops it
        }
        EXPECT_EQ(recordingSignals, (std::vector<bool>{true, false}));
        EXPECT_EQ(*warnings, QStringList{c.warning});
        for (const QString &file : filesIn(recordFolder(), "*")) {
            EXPECT_FALSE(isOpenInProcess(file)) << file.toStdString();
        }
        if (c.firstFileRows >= 0) {
            EXPECT_EQ(floatsOf(recordFolder() + c.firstFile).size(), static_cast<std::size_t>(c.firstFileRows * T));
        } else {
            EXPECT_TRUE(QFileInfo::exists(recordFolder() + c.firstFile));
        }
    }
}

// Collects the warnings the program logs.
class LoggedWarnings {
public:
    LoggedWarnings() {
        active = this;
        previous = qInstallMessageHandler(&LoggedWarnings::handle);
    }
    ~LoggedWarnings() {
        qInstallMessageHandler(previous);
        active = nullptr;
    }
    QStringList take() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(messages, {});
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtWarningMsg && active != nullptr) {
            std::lock_guard<std::mutex> lock(active->mutex);
            active->messages << message;
        }
    }
    static inline LoggedWarnings *active = nullptr;
    QtMessageHandler previous = nullptr;
    std::mutex mutex;
    QStringList messages;
};

TEST_F(Recording, RowsTheWriterCouldNotReadInTimeAreReportedAndNeverRecordedOverwritten) {
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    LoggedWarnings logged;
    RingFeeder feeder(ring, V, C, G);
    auto writer = makeWriter<DatDataWriterConsumer>({10000, 0, 0});
    writer->onStartConsuming();
    // More rows than the ring holds, before the writer reads any.
    feeder.feed(SampleRing::rowCount + 40000);
    ASSERT_TRUE(waitFor([&] { return writer->recordedValues > 0; }));
    writer->onStopConsuming();
    ASSERT_TRUE(waitForEnd());

    const std::vector<float> values = floatsOf(recordFolder() + "rec_000.dat");
    ASSERT_FALSE(values.empty());
    const int64_t rows = static_cast<int64_t>(values.size() / T);
    const int64_t lost = feeder.rowsFed() - rows;
    ASSERT_GT(lost, 40000);
    // The writer may have read some rows while the feeder was still laying
    // them out, so the loss may lie anywhere; but every recorded row is whole,
    // a row the feeder wrote, and later than the one before it.
    const uint32_t fileColumns[T] = {1, 2, 3, 4, 5, 0};
    int64_t previous = -1;
    for (int64_t r = 0; r < rows; r++) {
        const float first = values[static_cast<std::size_t>(r * T)];
        const auto row = static_cast<int64_t>((static_cast<double>(first) + 0.5 - fileColumns[0]) / 16.0);
        ASSERT_GT(row, previous) << "file row " << r;
        ASSERT_LT(row, feeder.rowsFed()) << "file row " << r;
        for (uint32_t c = 0; c < T; c++) {
            ASSERT_EQ(values[static_cast<std::size_t>(r * T + c)],
                      static_cast<float>(RingFeeder::convertedValue(row, fileColumns[c])))
                << "file row " << r << ", column " << c;
        }
        previous = row;
    }
    // Every lost row told, and no more.
    int64_t told = 0;
    const QRegularExpression count(QStringLiteral("(\\d+) rows were lost"));
    for (const QString &warning : logged.take()) {
        const auto match = count.match(warning);
        ASSERT_TRUE(match.hasMatch()) << warning.toStdString();
        told += match.captured(1).toLongLong();
    }
    EXPECT_EQ(told, lost);
}

// A writer that is behind when the user stops still records every row the
// ring held at that moment, in order, in both formats.
TEST_F(Recording, RowsInTheRingWhenTheUserStopsAreRecorded) {
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    // The writer is made once the feeder has laid out the ring.
    auto check = [&](auto makeWriterOfFormat, int format) {
        SCOPED_TRACE(format);
        recordingSignals.clear();
        QDir(recordFolder()).removeRecursively();
        RingFeeder feeder(ring, V, C, G);
        auto writer = makeWriterOfFormat();
        writer->holdWriteUntilStop = true;
        writer->onStartConsuming();
        feeder.feed(1000);
        ASSERT_TRUE(waitFor([&] { return writer->writeHeld.load(); }));
        feeder.feed(3000, 500); // not read yet: the writer waits in its write
        writer->onStopConsuming();
        ASSERT_TRUE(waitForEnd());
        EXPECT_EQ(writer->recordedValues, 4000 * T);
        EXPECT_TRUE(writer->warnings.isEmpty());
    };
    check([&] { return makeWriter<DatDataWriterConsumer>({10000, 0, 0, 0}); }, 0);
    const std::vector<float> values = floatsOf(recordFolder() + "rec_000.dat");
    ASSERT_EQ(values.size(), static_cast<std::size_t>(4000 * T));
    EXPECT_EQ(values.back(), static_cast<float>(RingFeeder::convertedValue(3999, 0)));
    check([&] { return makeWriter<AbfDataWriterConsumer>({10000, 0, 0, 1}); }, 1);
}

// A Stop that comes before the running producer has marked where the device
// stands waits for its first mark: the rows made by the click that arrive
// later are recorded, up to that mark.
TEST_F(Recording, AStopBeforeTheProducersFirstMarkWaitsForIt) {
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    RingFeeder feeder(ring, V, C, G);
    ring.deviceRowMarks().expect(); // a producer runs, with no mark yet
    auto writer = makeWriter<DatDataWriterConsumer>({10000, 0, 0, 0});
    writer->onStartConsuming();
    feeder.feed(1000);
    ASSERT_TRUE(waitFor([&] { return writer->recordedValues == 1000 * T; }));
    writer->onStopRecording();
    // The writer looks for the Stop's row every few milliseconds meanwhile.
    EXPECT_FALSE(waitFor([&] { return recordingSignals.size() >= 2; }, 200)) << "ended before the mark";
    feeder.feed(500);
    ring.deviceRowMarks().note(1500, DeviceRowMarks::deviceNow());
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(writer->recordedValues, 1500 * T);
    EXPECT_TRUE(writer->warnings.isEmpty()) << writer->warnings.join('\n').toStdString();
}

// A Stop 100 ms into a stall (nothing arrived since the stream reached row
// 1000): the device made about 1000 rows by the click that never came. The gap
// detector may report the stall in parts at the same row. Gap-free, the
// recording ends at that row and is told the rows made before the click once,
// however many parts there are. In sweeps it stores on to the end of the sweep
// in progress (row 2000): its files hold the whole gap, which it is told
// whole, at its row, and lacks nothing before Stop. A busy machine's gap
// detector may place the stall past the Stop's row (merged with a later one):
// the rows made before the click are lacking all the same, and the line that
// ends the recording tells them.
TEST_F(Recording, AStallAtTheStopRowIsToldOnceForTheRowsTheFilesLack) {
    const struct {
        const char *name;
        Settings_t settings;
        bool wholeGap;
        int64_t rowsRecorded;
        // Where the gap detector places the stall: rows past the Stop's row.
        uint64_t placedPast;
    } cases[] = {
        {"raw, gap-free", {10000, 0, 0, 0}, false, 1000, 0},
        {"ABF, gap-free", {10000, 0, 0, 1}, false, 1000, 0},
        {"ABF in sweeps of 2000 rows", {10000, 0, 0, 1, 0.2}, true, 2000, 0},
        {"raw, gap-free, the stall placed past the Stop's row", {10000, 0, 0, 0}, false, 1000, 300},
        {"ABF, gap-free, the stall placed past the Stop's row", {10000, 0, 0, 1}, false, 1000, 300},
    };
    QStringList skipped;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Made first: the device's threads ask it for the time until they end.
        // It stands while they sleep: the rows stood by the click are the
        // test's own 100 ms, however busy the machine.
        ManualClock clock(ManualClock::Sleeps::TakeRealTime);
        ConnectedDevice device;
        ASSERT_TRUE(device.isConnected());
        startCase();
        RingFeeder feeder(ring, V, C, G);
        const uint64_t start = ring.rowsWritten();
        // The clock moves seconds on while the Stop waits: the time a Stop
        // may take must not pass before the last sweep's rows are fed.
        constexpr auto noLimit = std::chrono::hours(1000);
        std::unique_ptr<DataWriterConsumer> writer;
        std::atomic<int64_t> *recorded = nullptr;
        if (c.settings.format == 0) {
            auto raw = makeWriter<DatDataWriterConsumer>(c.settings);
            raw->setStopLimit(noLimit);
            recorded = &raw->recordedValues;
            writer = std::move(raw);
        } else {
            auto abf = makeWriter<AbfDataWriterConsumer>(c.settings);
            abf->setStopLimit(noLimit);
            recorded = &abf->recordedValues;
            writer = std::move(abf);
        }
        std::vector<DataLoss_t> told;
        QObject::connect(writer.get(), &DataWriterConsumer::recordingLoss, &receiver,
                         [&](const DataLoss_t &loss) { told.push_back(loss); });
        QStringList notes;
        QObject::connect(writer.get(), &DataWriterConsumer::labbookNote, &receiver,
                         [&](const QString &note) { notes << note; });
        // The producer's next look comes between two losses of one read:
        // the stream came on at the click and made up every row since. The
        // parts of the stall are still weighed by one mark.
        std::atomic<bool> marksMoved{false};
        std::atomic<int64_t> stoppedAt{0}; // the device's time just after the Stop click
        if (!c.wholeGap && c.placedPast == 0) {
            writer->setBetweenLossesHook([&] {
                if (!marksMoved.exchange(true)) {
                    const auto now = DeviceRowMarks::deviceNow();
                    const auto since =
                        now - DeviceRowMarks::Clock::time_point(DeviceRowMarks::Clock::duration(stoppedAt.load()));
                    ring.deviceRowMarks().note(
                        start + 1000 + uint64_t(10000.0 * std::chrono::duration<double>(since).count()), now);
                }
            });
        }
        ring.deviceRowMarks().expect();
        writer->onStartConsuming();
        feeder.feed(1000);
        ASSERT_TRUE(waitFor([&] { return recorded->load() == 1000 * T; }));
        // The stream reached row 1000 at t0, on time (row 900 came 10 ms
        // before), then stood.
        const auto t0 = DeviceRowMarks::deviceNow();
        ring.deviceRowMarks().note(start + 900, t0 - std::chrono::milliseconds(10));
        ring.deviceRowMarks().note(start + 1000, t0);
        clock.advance(std::chrono::milliseconds(100));
        const auto recordTheStall = [&] {
            SampleRing::Batch batch(ring);
            const uint64_t at = start + 1000 + c.placedPast;
            batch.recordLoss(DataLoss_t::StreamGap, 20000, at, at);
            batch.recordLoss(DataLoss_t::StreamGap, 15000, at, at);
        };
        if (c.placedPast == 0) {
            recordTheStall();
        }
        // The rows the device made by a moment, on time from row 900 at
        // t0 - 10 ms, beyond row 1000 (the click's moment lies between the
        // two readings).
        const auto stoodBy = [&](DeviceRowMarks::Clock::time_point at) {
            return 900.0 + 10000.0 * std::chrono::duration<double>(at - (t0 - std::chrono::milliseconds(10))).count() -
                   1000.0;
        };
        const auto beforeStop = DeviceRowMarks::deviceNow();
        writer->onStopRecording();
        const auto afterStop = DeviceRowMarks::deviceNow();
        stoppedAt = afterStop.time_since_epoch().count();
        // Premise: each of the gap detector's two parts is more than the rows
        // stood by the click, so that a part told whole shows.
        if (!c.wholeGap && stoodBy(afterStop) + 1.0 >= 15000.0) {
            skipped << QStringLiteral("%1: %2 rows stood by the Stop click, not fewer than a part's 15000")
                           .arg(QLatin1String(c.name))
                           .arg(stoodBy(afterStop));
            writer->onStopConsuming();
            writer.reset();
            ring.deviceRowMarks().clear();
            continue;
        }
        // The stream still stands 4 s after the click: the two parts (3.5 s
        // of rows) are fewer than the device made while it stood.
        clock.advance(std::chrono::seconds(4));
        ring.deviceRowMarks().note(start + 1000, DeviceRowMarks::deviceNow());
        // The stream comes on after the stall.
        feeder.feed(3000);
        if (c.placedPast > 0) {
            // Placed once the detector has judged it, after the Stop.
            recordTheStall();
        }
        ASSERT_TRUE(waitForEnd());
        EXPECT_EQ(marksMoved.load(), !c.wholeGap && c.placedPast == 0) << "the marks moved between two losses";
        int64_t rows = 0;
        for (const DataLoss_t &loss : told) {
            rows += loss.rows;
            EXPECT_EQ(loss.position, start + 1000);
        }
        const QStringList endLines = notes.filter(QStringLiteral("before Stop"));
        if (c.placedPast > 0) {
            // Not at the Stop's row: no loss of the recording's, and the
            // rows made by the click told once in the line that ends it.
            EXPECT_TRUE(told.empty());
            ASSERT_EQ(endLines.size(), 1) << notes.join('\n').toStdString();
            const QRegularExpressionMatch lack =
                QRegularExpression(QStringLiteral(R"(the last (\d+) rows)")).match(endLines.front());
            ASSERT_TRUE(lack.hasMatch()) << endLines.front().toStdString();
            rows = lack.captured(1).toLongLong();
            EXPECT_TRUE(endLines.front().contains(QLatin1String(DataWriterConsumer::gapCauseText)))
                << endLines.front().toStdString();
        } else if (c.wholeGap) {
            EXPECT_EQ(told.size(), 2u);
            EXPECT_EQ(rows, 35000);
        } else {
            // The rows made by the click, once: never a part's whole, nor
            // the stood rows for each part.
            EXPECT_EQ(told.size(), 1u) << "told " << (told.empty() ? 0 : told.front().rows) << " rows, then "
                                       << (told.size() > 1 ? told[1].rows : 0);
        }
        if (!c.wholeGap) {
            EXPECT_GE(double(rows), std::floor(stoodBy(beforeStop)) - 1.0);
            EXPECT_LE(double(rows), std::ceil(stoodBy(afterStop)) + 1.0);
        }
        EXPECT_EQ(recorded->load(), c.rowsRecorded * T);
        if (c.placedPast == 0) {
            EXPECT_TRUE(endLines.isEmpty()) << notes.join('\n').toStdString();
        }
        if (c.settings.format == 1) {
            // The tags at the gap's row: the last row gap-free; in sweeps,
            // whose tags count real time, the row after the gap, made after
            // the rows lost.
            const std::vector<FileTag_t> tags = readAbfTags(recordFolder() + "rec_CH001_000.abf");
            ASSERT_EQ(tags.size(), told.size());
            for (const FileTag_t &tag : tags) {
                EXPECT_EQ(tag.time, c.wholeGap ? 1000 + rows : 1000);
            }
            if (!tags.empty()) {
                EXPECT_EQ(tags.front().comment, QStringLiteral("Lost %1 rows").arg(told.front().rows).toStdString());
            }
        }
        writer.reset();
        ring.deviceRowMarks().clear();
    }
    if (!skipped.isEmpty()) {
        GTEST_SKIP() << "premise missed: " << skipped.join("; ").toStdString();
    }
}

// A later recording's reset made before the end of a stopped recording (its
// wait gave up) ends that recording's files there, whatever it learns later:
// ABF in sweeps of 2000 rows, stopped at row 1500 (the device at 1500, or
// already at 2500 with rows on their way), the reset made at row 1800. The
// files hold the rows up to the reset, and the one line that ends the
// recording tells the rest once, naming the reset: up to the end of the last
// sweep, which goes on past the Stop, or up to the Stop's row gap-free.
TEST_F(Recording, AResetBeforeTheEndEndsTheFilesThereAndTellsTheRestOnce) {
    const struct {
        const char *name;
        Settings_t settings;
        uint64_t deviceAtStop;
        const char *text; // what the line that ends it says
    } cases[] = {
        {"in sweeps: the rest of the last sweep",
         {10000, 0, 0, 1, 0.2},
         1500,
         "before the end of its last sweep: the last 200 rows"},
        {"in sweeps: the device ahead at the Stop",
         {10000, 0, 0, 1, 0.2},
         2500,
         "before the end of its last sweep: the last 2200 rows"},
        {"gap-free: the rows before the Stop", {10000, 0, 0, 1}, 2500, "before Stop: the last 700 rows"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ConnectedDevice device;
        ASSERT_TRUE(device.isConnected());
        startCase();
        RingFeeder feeder(ring, V, C, G);
        auto writer = makeWriter<AbfDataWriterConsumer>(c.settings);
        QStringList notes;
        QObject::connect(writer.get(), &DataWriterConsumer::labbookNote, &receiver,
                         [&](const QString &note) { notes << note; });
        RecordStartResets &resets = ring.recordStartResets();
        resets.open(); // a producer serves
        ring.deviceRowMarks().expect();
        const uint64_t start = ring.rowsWritten();
        writer->onStartConsuming();
        feeder.feed(1500);
        ASSERT_TRUE(waitFor([&] { return writer->recordedValues.load() == 1500 * int64_t(T); }));
        ring.deviceRowMarks().note(start + 1500, DeviceRowMarks::deviceNow());
        writer->onStopRecording();
        ring.deviceRowMarks().note(start + c.deviceAtStop, DeviceRowMarks::deviceNow());
        feeder.feed(300);
        // The next Record's reset, made at row 1800.
        resets.want();
        ASSERT_NE(resets.take(), 0u);
        resets.served(start + 1800);
        feeder.feed(1000);
        ASSERT_TRUE(waitForEnd());
        resets.close(ring.rowsWritten());
        EXPECT_EQ(writer->recordedValues.load(), 1800 * int64_t(T)) << "rows past the reset in its files";
        const QStringList lacking = notes.filter(QLatin1String(c.text));
        ASSERT_EQ(lacking.size(), 1) << notes.join('\n').toStdString();
        EXPECT_TRUE(lacking.front().contains(QLatin1String(DataWriterConsumer::resetCauseText)))
            << lacking.front().toStdString();
        EXPECT_TRUE(notes.filter(QStringLiteral("Lost data")).isEmpty()) << notes.join('\n').toStdString();
        EXPECT_EQ(notes.filter(QStringLiteral("ended ")).size(), 1) << notes.join('\n').toStdString();
        writer.reset();
        ring.deviceRowMarks().clear();
    }
}

// A Stop 100 ms into a stall whose marks were late: the producer's last
// mark before the stream stood undercounted the rows on their way (850 where
// the device had made 900, 70 ms before the stall's last row came), and its
// first mark at the stand came as the row arrived. The rows stood by the
// click, counted from those marks, fall short (1550 of 1600); the loss found
// at the Stop's row once the stream came on (3000 rows, the stream on again
// 600 rows before a mark 300 ms after the stand) counts them again: 3000 less
// the 1400 made from the click to where the stream came on.
TEST_F(Recording, TheRowsStoodAtAStopAreCountedAgainFromTheLossFoundThere) {
    StillClock clock;
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    RingFeeder feeder(ring, V, C, G);
    const uint64_t start = ring.rowsWritten();
    auto writer = makeWriter<DatDataWriterConsumer>({10000, 0, 0, 0});
    std::vector<DataLoss_t> told;
    QObject::connect(writer.get(), &DataWriterConsumer::recordingLoss, &receiver,
                     [&](const DataLoss_t &loss) { told.push_back(loss); });
    DeviceRowMarks &marks = ring.deviceRowMarks();
    marks.expect();
    // The gap detector judges the rows: the recording closes once the rows
    // up to its end are judged, the loss found there recorded first.
    JudgedRows &judged = ring.judgedRows();
    judged.open(ring.rowsWritten());
    writer->onStartConsuming();
    feeder.feed(1000);
    ASSERT_TRUE(waitFor([&] { return writer->recordedValues == 1000 * T; }));
    const auto ms = [](int n) { return std::chrono::milliseconds(n); };
    // The device made those rows in the tenth of a second after Record.
    clock.advance(ms(100));
    marks.note(start + 850, DeviceRowMarks::deviceNow());
    clock.advance(ms(70));
    marks.note(start + 1000, DeviceRowMarks::deviceNow());
    clock.advance(ms(100));
    writer->onStopRecording();
    clock.advance(ms(1));
    marks.note(start + 1000, DeviceRowMarks::deviceNow());
    // The stream comes on 240 ms after the stand; a mark 300 ms after it
    // counts the 600 rows since, then the loss is judged.
    clock.advance(ms(199));
    feeder.feed(600);
    marks.note(start + 1600, DeviceRowMarks::deviceNow());
    {
        SampleRing::Batch batch(ring);
        batch.recordLoss(DataLoss_t::StreamGap, 3000, start + 1000, start + 1000);
    }
    judged.publish(start + 1600);
    ASSERT_TRUE(waitForEnd());
    judged.close();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rows, 1600);
    EXPECT_EQ(told[0].position, start + 1000);
    EXPECT_EQ(writer->recordedValues, 1000 * T);
    marks.clear();
}

// Record and Stop answer while the producer is in the middle of a pass (a
// batch open, rows stored but not all published), and the recording holds
// exactly the rows published between the two.
TEST_F(Recording, RecordAndStopAnswerWhileAPassIsStoringRows) {
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    RingFeeder feeder(ring, V, C, G);
    feeder.feed(1000);
    auto writer = makeWriter<DatDataWriterConsumer>({10000, 0, 0, 0});
    int64_t rowsCutShort = 0;
    QObject::connect(writer.get(), &DataWriterConsumer::dataLost, &receiver, [&](const DataLoss_t &loss) {
        if (loss.cause == DataLoss_t::RecordingCutShort) {
            rowsCutShort += loss.rows;
        }
    });

    // The pass: rows as the feeder makes them, from row 1000 on, in one
    // batch that stays open across each step of the window below.
    constexpr uint32_t beforeRecord = 100;
    constexpr uint32_t slice = 2048; // about 10 ms of rows at 200 kHz
    constexpr uint32_t pending = 4;  // stored when Stop comes, not yet published
    std::mutex mutex;
    std::condition_variable changed;
    int step = 0;        // 1: rows stored before Record; 2: Record answered; ...
    bool gaveUp = false; // the window never answered: the pass ended anyway
    // Only a ring that kept its lock through a pass would hold Record or Stop
    // until the pass ends; this guard merely ends such a wait so that the
    // test fails instead of hanging. Nothing else here waits for the pass.
    constexpr auto hangGuard = std::chrono::seconds(60);
    std::thread pass([&] {
        SampleRing::Batch batch(ring, slice);
        int64_t next = feeder.rowsFed();
        auto store = [&](uint32_t rows) {
            for (uint32_t r = 0; r < rows; ++r, ++next) {
                const SampleRing::WriteRow_t row = batch.row();
                for (uint32_t c = 0; c < T; ++c) {
                    row.rawA[c] = row.rawB[c] = RingFeeder::rawCode(next, c);
                    row.convertedB[c] = RingFeeder::convertedValue(next, c);
                    row.convertedA[c] = -RingFeeder::convertedValue(next, c);
                }
                batch.commitRow();
            }
        };
        auto reachStep = [&](int reached, int awaited) {
            std::unique_lock<std::mutex> lock(mutex);
            step = reached;
            changed.notify_all();
            gaveUp = !changed.wait_for(lock, hangGuard, [&] { return step >= awaited; });
            return !gaveUp;
        };
        store(beforeRecord);
        if (!reachStep(1, 2)) {
            return;
        }
        store(slice - beforeRecord + pending); // one slice published
        reachStep(3, 4);
    });
    auto awaitPass = [&](int awaited) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return step >= awaited || gaveUp; });
        return !gaveUp;
    };
    auto nextStep = [&](int reached) {
        std::lock_guard<std::mutex> lock(mutex);
        step = reached;
        changed.notify_all();
    };

    ASSERT_TRUE(awaitPass(1));
    writer->onStartConsuming();
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_FALSE(gaveUp) << "Record waited for the pass";
    }
    nextStep(2);
    if (awaitPass(3)) {
        writer->onStopRecording();
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_FALSE(gaveUp) << "Stop waited for the pass";
    }
    nextStep(4);
    pass.join();
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(writer->warnings.isEmpty());

    // Rows 1000 .. 1000 + slice - 1, those of the pass published before
    // Stop, are recorded, or the last of them reported lost when the writer
    // could not store them within the stop's grace (a busy machine).
    const std::vector<float> values = floatsOf(recordFolder() + "rec_000.dat");
    ASSERT_EQ(values.size() % T, 0u);
    const int64_t rowsRecorded = int64_t(values.size() / T);
    EXPECT_EQ(rowsRecorded + rowsCutShort, int64_t(slice));
    for (int64_t r = 0; r < rowsRecorded; ++r) {
        ASSERT_EQ(values[std::size_t(r) * T + T - 1], static_cast<float>(RingFeeder::convertedValue(1000 + r, 0)))
            << "row " << r;
    }
}

} // namespace
