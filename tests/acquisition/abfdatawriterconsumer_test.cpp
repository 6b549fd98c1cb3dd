// ABF recordings read back by Neo and by stfio (tools/abf_readback.py, each
// reader in its own process): gap-free and episodic files of one and several
// channels with the expected channels, units, rate, sweep layout and values
// within one code; every sweep end of a read; tags at their row, in rows and
// in seconds; recordings longer than one file can hold; a range change that
// continues the recording in new files; whole sweeps at chunk ends and at a
// user's stop; recordings of no row and of one row.
#include "acquisition/abfdatawriterconsumer.h"
#include "acquisition/datahook.h"
#include "acquisition/recordsettingsdialog.h"
#include "tests/platform/abf/fulldiskabf.h"
#include "tests/support/recordingtestsupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <set>

namespace {

using namespace vx4test;

constexpr uint32_t V = 1, C = 4, G = 1, T = V + C + G;
constexpr int samplesShown = 16;
constexpr int pico = 1, nano = 2, milli = 4, none = vx4cl::noPrefixIndex, kilo = none + 1;

vx4cl::Measurement_t kilohertz(double value) {
    return {value, kilo, "Hz"};
}

// The ranges the controls push to the writer: channel 0 and 3 in pA,
// channels 1 and 2 in nA, the general-purpose channel in V (no prefix).
const vx4cl::RangedMeasurement_t voltageRange{-500.0, 500.0, 500.0 / 32768, milli, "V"};
const std::vector<vx4cl::RangedMeasurement_t> channelRanges = {
    {-200.0, 200.0, 200.0 / 32767, pico, "A"}, {-2.0, 2.0, 2.0 / 32767, nano, "A"},
    {-20.0, 20.0, 20.0 / 32767, nano, "A"},    {-200.0, 200.0, 200.0 / 32767, pico, "A"},
    {-10.0, 10.0, 20.0 / 65536, none, "V"},
};
const char *const channelUnits[] = {"pA", "nA", "nA", "pA", "V"};
const char *const channelNames[] = {"I0", "I1", "I2", "I3", "GP0"};

// The physical value a reader must see for ring row `row` of a file's
// signal 0 (the channel, on `range`) or 1 (the voltage).
double expectedValue(int channel, const vx4cl::RangedMeasurement_t &range, int signal, int64_t row) {
    if (signal == 1) {
        return RingFeeder::rawCode(row, 0) * voltageRange.step;
    }
    const int16_t code = RingFeeder::rawCode(row, V + static_cast<uint32_t>(channel));
    if (channel < static_cast<int>(C)) {
        return code * range.step;
    }
    return static_cast<uint16_t>(code) * range.step + range.min;
}

struct Tag_t {
    std::string comment;
    int rawTime;
};

struct File_t {
    int channel;
    int chunk;
    int64_t firstRow; // ring row of the file's first row
    std::vector<int> neoSweeps;
    std::vector<int> stfioSweeps;
    std::vector<Tag_t> tags;
    // The channel's range and unit in this file when a change replaced the
    // recording's first one.
    const vx4cl::RangedMeasurement_t *changedRange = nullptr;
    const char *changedUnits = nullptr;

    const vx4cl::RangedMeasurement_t &range() const {
        return changedRange != nullptr ? *changedRange : channelRanges[static_cast<std::size_t>(channel)];
    }
    const char *units() const { return changedUnits != nullptr ? changedUnits : channelUnits[channel]; }
};

struct Case_t {
    const char *name;
    double rateKHz;
    double recordS;
    double sweepS;
    std::vector<bool> active;
    std::vector<int64_t> feeds; // each recorded in full before the next
    bool stoppedByUser;
    std::function<void(DataWriterConsumer &)> afterFirstFeed;
    std::vector<File_t> files;
    int64_t maxRowsPerFile = 0;
    double chunkS = 0;
};

const vx4cl::RangedMeasurement_t twoNanoamperes{-2.0, 2.0, 2.0 / 32767, nano, "A"};
const char *const rangeChangeTag = "Range of I0 changed to 2 nA";

const std::string longText(80, 'x');
const std::string accentedText = std::string(55, 'a') + "\xC3\xA9" + "bc"; // the é straddles byte 56

// Two tags named, one cut at 56 bytes, one that must not split a character,
// a cancelled name, one never named before the next mark, one never named.
void tagScript(DataWriterConsumer &writer) {
    writer.onMarkTagTime();
    writer.onSaveTagString("first");
    writer.onMarkTagTime();
    writer.onSaveTagString(QString::fromStdString(longText));
    writer.onMarkTagTime();
    writer.onSaveTagString("__INVALIDTAG__"); // stays pending
    writer.onSaveTagString(QString::fromUtf8(accentedText.c_str()));
    writer.onMarkTagTime();
    writer.onMarkTagTime(); // the previous mark becomes "Empty tag 1"
}

std::vector<Tag_t> scriptTags(int rawTime) {
    return {{"first", rawTime},
            {std::string(56, 'x'), rawTime},
            {std::string(55, 'a'), rawTime},
            {"Empty tag 1", rawTime},
            {"Empty tag 2", rawTime}};
}

std::vector<Case_t> cases() {
    const std::vector<int> thirty(30, 100);
    return {
        {"gap-free, one current channel",
         20,
         0.3,
         0,
         {true, false, false, false, false},
         {7000},
         false,
         nullptr,
         {{0, 0, 0, {6000}, {6000}, {}}}},
        {"gap-free, current channels 1 and 3 and the general-purpose channel, tags after 1000 rows",
         10,
         0.3,
         0,
         {true, false, true, false, true},
         {1000, 2500},
         false,
         tagScript,
         {{0, 0, 0, {3000}, {3000}, scriptTags(1000)},
          {2, 0, 0, {3000}, {3000}, scriptTags(1000)},
          {4, 0, 0, {3000}, {3000}, scriptTags(1000)}}},
        {"sweeps of 100 rows fed in reads of 1000 rows",
         50,
         0.1,
         0.002,
         {true, true, false, false, false},
         {1000, 1000, 1000, 1000, 1000, 1000},
         false,
         nullptr,
         {{0, 0, 0, std::vector<int>(50, 100), std::vector<int>(50, 100), {}},
          {1, 0, 0, std::vector<int>(50, 100), std::vector<int>(50, 100), {}}}},
        {"sweeps of 1000 rows, the last one cut short, a tag in the second sweep",
         10,
         0,
         0.1,
         {false, false, false, true, true},
         {1500, 2000},
         true,
         [](DataWriterConsumer &writer) {
             writer.onMarkTagTime();
             writer.onSaveTagString("sweep 2");
         },
         {{3, 0, 0, {1000, 1000, 1000, 500}, {1000, 1000, 1000}, {{"sweep 2", 1500}}},
          {4, 0, 0, {1000, 1000, 1000, 500}, {1000, 1000, 1000}, {{"sweep 2", 1500}}}}},
        {"stopped right at a sweep end",
         10,
         0,
         0.1,
         {false, true, false, false, false},
         {3000},
         true,
         nullptr,
         {{1, 0, 0, {1000, 1000, 1000}, {1000, 1000, 1000}, {}}}},
        {"longer than one file may hold: further chunk files",
         10,
         0.3,
         0,
         {true, false, false, false, false},
         {3500},
         false,
         nullptr,
         {{0, 0, 0, {1000}, {1000}, {}}, {0, 1, 1000, {1000}, {1000}, {}}, {0, 2, 2000, {1000}, {1000}, {}}},
         1000},
        {"a range change mid-file: the recording goes on in new files",
         10,
         0,
         0,
         {true, true, false, false, false},
         {1000, 1500},
         true,
         [](DataWriterConsumer &writer) { writer.onCurrentRangeChanged(twoNanoamperes, 0); },
         {{0, 0, 0, {1000}, {1000}, {}},
          {0, 1, 1000, {1500}, {1500}, {{rangeChangeTag, 0}}, &twoNanoamperes, "nA"},
          {1, 0, 0, {1000}, {1000}, {}},
          {1, 1, 1000, {1500}, {1500}, {{rangeChangeTag, 0}}}}},
        {"a range change in sweeps",
         10,
         0,
         0.1,
         {true, false, false, false, false},
         {2500, 1000},
         true,
         [](DataWriterConsumer &writer) { writer.onCurrentRangeChanged(twoNanoamperes, 0); },
         {{0, 0, 0, {1000, 1000, 500}, {1000, 1000}, {}},
          {0, 1, 2500, {1000}, {1000}, {{rangeChangeTag, 0}}, &twoNanoamperes, "nA"}}},
        {"the user stops mid-sweep: the sweep ends first",
         10,
         0,
         0.1,
         {true, false, false, false, false},
         {1500, 1000},
         false,
         [](DataWriterConsumer &writer) { writer.onStopRecording(); },
         {{0, 0, 0, {1000, 1000}, {1000, 1000}, {}}}},
        {"chunks of 10 s with sweeps of 3 s: chunks of whole sweeps",
         0.1,
         0,
         3,
         {true, false, false, false, false},
         {3000},
         true,
         nullptr,
         {{0, 0, 0, {300, 300, 300, 300}, {300, 300, 300, 300}, {}},
          {0, 1, 1200, {300, 300, 300, 300}, {300, 300, 300, 300}, {}},
          {0, 2, 2400, {300, 300}, {300, 300}, {}}},
         0,
         10},
        {"one row",
         10,
         0,
         0,
         {true, false, false, false, false},
         {1},
         true,
         [](DataWriterConsumer &writer) {
             writer.onMarkTagTime();
             writer.onSaveTagString("after the row");
         },
         {{0, 0, 0, {1}, {1}, {{"after the row", 1}}}}},
        {"no row: no file", 10, 0, 0, {true, true, false, false, false}, {}, true, nullptr, {}},
    };
}

// The record settings of case `c`'s recording, named `name` in `folder`.
void setCaseRecordSettings(SettingsSandbox &settings, const QTemporaryDir &folder, const QString &name,
                           const Case_t &c) {
    settings.set(RecordSettingsDialog::recordPathKey, folder.path() + QLatin1Char('/'));
    settings.set(RecordSettingsDialog::recordNameKey, name);
    settings.set(RecordSettingsDialog::recordFormatKey, 1);
    settings.set(RecordSettingsDialog::recordDurationKey, c.recordS);
    settings.set(RecordSettingsDialog::episodicDurationKey, c.sweepS);
    settings.set(RecordSettingsDialog::chunkDurationKey, c.chunkS);
}

// Case `c` of a table recorded, made once its settings are in place: a
// `Writer` (made on the case's ring with `writerArgs`) at the case's rate,
// with the ranges the controls push and the case's channels, and what it
// tells: its recording signals and its labbook notes.
template <class Writer> struct CaseRecording {
    template <class... Args>
    explicit CaseRecording(const Case_t &c, Args... writerArgs)
        : c(c), feeder(ring, V, C, G), writer(ring, writerArgs...) {
        dialog.onSamplingRateChanged(kilohertz(c.rateKHz), kilohertz(c.rateKHz));
        if (c.maxRowsPerFile > 0) {
            writer.setMaxRowsPerFile(c.maxRowsPerFile);
        }
        writer.setRecordPlan(&dialog);
        writer.onSamplingRateChanged(kilohertz(c.rateKHz), kilohertz(c.rateKHz));
        writer.onVoltageRangeChanged(voltageRange);
        for (int k = 0; k < static_cast<int>(C); ++k) {
            writer.onCurrentRangeChanged(channelRanges[static_cast<std::size_t>(k)], k);
        }
        writer.onGpRangeChanged(channelRanges[C], 0);
        for (std::size_t k = 0; k < c.active.size(); ++k) {
            writer.setChannelActive(static_cast<int>(k), c.active[k]);
        }
        QObject::connect(&writer, &DataWriterConsumer::recording, &receiver,
                         [this](bool on) { recording.push_back(on); });
        QObject::connect(&writer, &DataWriterConsumer::labbookNote, &receiver,
                         [this](const QString &note) { notes << note; });
    }

    // Starts the recording and feeds the case's reads, each stored in full
    // before the next (the last too when the user stops), with the case's
    // action after the first and `afterSecondFeed` after the second; then
    // the user's stop, if the case has one. Call through
    // ASSERT_NO_FATAL_FAILURE.
    void record(const std::function<void(DataWriterConsumer &)> &afterSecondFeed = {}) {
        writer.onStartConsuming();
        for (std::size_t f = 0; f < c.feeds.size(); ++f) {
            feeder.feed(c.feeds[f]);
            if (f + 1 < c.feeds.size() || c.stoppedByUser) {
                ASSERT_TRUE(waitFor([&] { return writer.recordedValues == feeder.rowsFed() * T; }));
            }
            if (f == 0 && c.afterFirstFeed) {
                c.afterFirstFeed(writer);
            }
            if (f == 1 && afterSecondFeed) {
                afterSecondFeed(writer);
            }
        }
        if (c.stoppedByUser) {
            writer.onStopConsuming();
        }
    }

    const Case_t &c;
    RecordSettingsDialog dialog;
    SampleRing ring;
    RingFeeder feeder;
    Writer writer;
    std::vector<bool> recording;
    QObject receiver;
    QStringList notes;
};

QJsonArray readBack(const QStringList &files) {
    QProcess process;
    QStringList arguments{VEXA4_ABF_READBACK_SCRIPT, "--samples", QString::number(samplesShown)};
    arguments += files;
    process.start(VEXA4_SYSTEM_PYTHON, arguments);
    const bool finished = process.waitForFinished(800000);
    EXPECT_TRUE(finished) << "the read-back script did not finish";
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object()["files"].toArray();
}

// One reader's view of one file.
void checkReader(const QJsonObject &view, const Case_t &c, const File_t &file, const std::vector<int> &sweeps) {
    ASSERT_FALSE(view.contains("error")) << view["error"].toString().toStdString();
    const QJsonArray channels = view["channels"].toArray();
    ASSERT_EQ(channels.size(), 2);
    EXPECT_EQ(channels[0]["name"].toString(), channelNames[file.channel]);
    EXPECT_EQ(channels[0]["units"].toString(), file.units());
    EXPECT_EQ(channels[1]["name"].toString(), "V");
    EXPECT_EQ(channels[1]["units"].toString(), "mV");
    EXPECT_NEAR(view["rate"].toDouble(), c.rateKHz * 1000.0, c.rateKHz * 1e-3);

    std::vector<int> lengths;
    for (const auto &length : view["sweeps"].toArray()) {
        lengths.push_back(length.toInt());
    }
    ASSERT_EQ(lengths, sweeps);
    int64_t sweepRow = file.firstRow;
    for (std::size_t s = 0; s < sweeps.size(); ++s) {
        const int shown = std::min(samplesShown, sweeps[s]);
        for (int signal = 0; signal < 2; ++signal) {
            const double step = signal == 1 ? voltageRange.step : file.range().step;
            const QJsonArray head = view["head"][static_cast<int>(s)][signal].toArray();
            const QJsonArray tail = view["tail"][static_cast<int>(s)][signal].toArray();
            ASSERT_EQ(head.size(), shown);
            ASSERT_EQ(tail.size(), shown);
            for (int i = 0; i < shown; ++i) {
                const int64_t headRow = sweepRow + i;
                const int64_t tailRow = sweepRow + sweeps[s] - shown + i;
                EXPECT_NEAR(head[i].toDouble(), expectedValue(file.channel, file.range(), signal, headRow),
                            step * 1.0001)
                    << "sweep " << s << " signal " << signal << " row " << headRow;
                EXPECT_NEAR(tail[i].toDouble(), expectedValue(file.channel, file.range(), signal, tailRow),
                            step * 1.0001)
                    << "sweep " << s << " signal " << signal << " row " << tailRow;
            }
        }
        sweepRow += sweeps[s];
    }
}

// Tags at their row: in rows in the file, and in seconds from the file's
// start as the reader shows them.
void checkTags(const QJsonObject &neo, const std::vector<Tag_t> &expected, double rateHz) {
    const QJsonArray tags = neo["tags"].toArray();
    ASSERT_EQ(tags.size(), static_cast<int>(expected.size()));
    for (int i = 0; i < tags.size(); ++i) {
        SCOPED_TRACE("tag " + std::to_string(i));
        const Tag_t &tag = expected[static_cast<std::size_t>(i)];
        EXPECT_EQ(tags[i]["comment"].toString().toStdString(), tag.comment);
        EXPECT_EQ(tags[i]["raw_time"].toInt(), tag.rawTime);
        EXPECT_NEAR(tags[i]["time"].toDouble(), tag.rawTime / rateHz, 1e-6);
    }
}

TEST(AbfRecording, FilesReadBackByNeoAndStfio) {
    SettingsSandbox settings;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    const std::vector<Case_t> all = cases();

    QStringList paths;
    std::vector<std::pair<const Case_t *, const File_t *>> files;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Case_t &c = all[i];
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("case%1").arg(i);
        setCaseRecordSettings(settings, folder, name, c);
        CaseRecording<ObservedWriter<AbfDataWriterConsumer>> run(c);
        ASSERT_EQ(run.dialog.getDataSize().episodic, c.sweepS > 0);
        ASSERT_EQ(run.dialog.getDataSize().chunked, c.chunkS > 0);

        ASSERT_NO_FATAL_FAILURE(run.record());
        ASSERT_TRUE(waitFor([&] { return run.recording.size() >= 2; }));
        EXPECT_TRUE(run.writer.warnings.isEmpty());
        const QStringList &notes = run.notes;
        EXPECT_EQ(notes.contains(DataWriterConsumer::emptyRecordingText), c.files.empty());
        const bool rangeChanged = std::any_of(c.files.begin(), c.files.end(), [](const File_t &file) {
            return !file.tags.empty() && file.tags.front().comment == rangeChangeTag;
        });
        EXPECT_EQ(notes.count(rangeChangeTag), rangeChanged ? 1 : 0);

        int expectedFiles = 0;
        for (const File_t &file : c.files) {
            const QString path = QStringLiteral("%1/%2/%2_CH%3_%4.abf")
                                     .arg(folder.path(), name)
                                     .arg(file.channel + 1, 3, 10, QLatin1Char('0'))
                                     .arg(file.chunk, 3, 10, QLatin1Char('0'));
            ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
            paths << path;
            files.emplace_back(&c, &file);
            ++expectedFiles;
        }
        EXPECT_EQ(filesIn(folder.path() + QLatin1Char('/') + name, "*.abf").size(), expectedFiles);
    }

    const QJsonArray results = readBack(paths);
    ASSERT_EQ(results.size(), paths.size());
    for (int f = 0; f < results.size(); ++f) {
        const Case_t &c = *files[static_cast<std::size_t>(f)].first;
        const File_t &file = *files[static_cast<std::size_t>(f)].second;
        SCOPED_TRACE(std::string(c.name) + ": " + paths[f].toStdString());
        const QJsonObject result = results[f].toObject();
        {
            SCOPED_TRACE("neo");
            checkReader(result["neo"].toObject(), c, file, file.neoSweeps);
            checkTags(result["neo"].toObject(), file.tags, c.rateKHz * 1000.0);
        }
        {
            SCOPED_TRACE("stfio");
            checkReader(result["stfio"].toObject(), c, file, file.stfioSweeps);
        }
    }
}

// The ABF writer on a disk with `room` bytes for the data of a recording's
// files and what follows it: its files share the room as on one disk, so
// cutting one gives the others room.
class FullDiskWriter : public ObservedWriter<AbfDataWriterConsumer> {
public:
    FullDiskWriter(SampleRing &ring, uint64_t room) : ObservedWriter(ring), disk(std::make_shared<FullDisk>(room)) {}

protected:
    std::unique_ptr<ABF> createFile() override { return std::make_unique<FullDiskAbf>(disk); }

private:
    const std::shared_ptr<FullDisk> disk;
};

// The operation mode in a file's protocol section (3 gap-free, 5 sweeps).
int operationModeOf(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray bytes = file.readAll();
    uint32_t protocolBlock = 0;
    int16_t mode = -1;
    if (bytes.size() < 512) {
        return -1;
    }
    std::memcpy(&protocolBlock, bytes.constData() + 76, sizeof protocolBlock);
    if (bytes.size() < qint64(protocolBlock) * 512 + 2) {
        return -1;
    }
    std::memcpy(&mode, bytes.constData() + protocolBlock * 512, sizeof mode);
    return mode;
}

// The pyabf view of a file, checked like the others when pyabf could be
// imported by the read-back tool.
void checkPyabf(const QJsonObject &result, const Case_t &c, const File_t &file, const std::vector<int> &sweeps) {
    if (result.contains("pyabf")) {
        SCOPED_TRACE("pyabf");
        checkReader(result["pyabf"].toObject(), c, file, sweeps);
    }
}

// A recording that meets a full disk stops with the write warning, and every
// reader opens its files whole and reads the rows that reached the disk
// (whole rows; 4 bytes a row): the failure met by a write during the
// recording or by the last store at the stop, gap-free or in sweeps. The
// files of a recording share the disk's room. A recording in sweeps whose
// data met the full disk is closed as gap-free files of the rows every file
// of the recording holds, also when cutting the longer files to those rows
// frees room for the sweep table (stfio and pyabf would hide a partial last
// sweep); one whose data all reached the disk but whose sweep table does not
// fit is closed so as well. A cut file keeps the tags of the rows it holds
// and none past them. The labbook tells why.
TEST(AbfRecording, FilesThatMetAFullDiskReadBackUpToTheFailure) {
    SettingsSandbox settings;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    // Why sweep files were closed gap-free: the cause the disk gave and the
    // rows each file holds.
    const QString dataFailed =
        QStringLiteral("A data write failed (%1): the sweep files were closed gap-free with the %2 rows each holds");
    const QString tableFailed =
        QStringLiteral("The sweep table could not be written (%1): the files were closed gap-free with the %2 rows "
                       "each holds");
    struct FullCase_t {
        Case_t recording;
        uint64_t room;
        const QString *closedNote; // in sweeps
        // After the second feed, once it is stored.
        std::function<void(DataWriterConsumer &)> afterSecondFeed = {};
    };
    const std::vector<FullCase_t> all = {
        {{"gap-free, the disk full during the recording",
          10,
          0,
          0,
          {true, false, false, false, false},
          {40000},
          false,
          nullptr,
          {{0, 0, 0, {20000}, {20000}, {}}}},
         4 * 20000 + 3,
         nullptr},
        {{"gap-free, two channels, the disk full at the stop: each file keeps what reached it",
          10,
          0,
          0,
          {false, true, false, false, true},
          {3000},
          true,
          [](DataWriterConsumer &writer) {
              writer.onMarkTagTime();
              writer.onSaveTagString("lost with the disk");
          },
          {{1, 0, 0, {3000}, {3000}, {}}, {4, 0, 0, {2500}, {2500}, {}}}},
         4 * 3000 + 4 * 2500 + 1,
         nullptr},
        {{"sweeps of 1000 rows, the disk full in the third",
          10,
          0,
          0.1,
          {true, false, false, false, false},
          {3000},
          true,
          nullptr,
          {{0, 0, 0, {2500}, {2500}, {}}}},
         4 * 2500 + 2,
         &dataFailed},
        {{"sweeps of 1000 rows, every row stored, the sweep table and the tags not",
          10,
          0,
          0.1,
          {true, false, false, false, false},
          {3000},
          true,
          [](DataWriterConsumer &writer) {
              writer.onMarkTagTime();
              writer.onSaveTagString("lost with the disk");
          },
          {{0, 0, 0, {3000}, {3000}, {}}}},
         4 * 3000,
         &tableFailed},
        {{"sweeps, two channels, the second file full in its third sweep: both cut to its rows, which frees room "
          "for the sweep table; the tag stays",
          10,
          0,
          0.1,
          {false, true, false, false, true},
          {1000, 2000},
          true,
          [](DataWriterConsumer &writer) {
              writer.onMarkTagTime();
              writer.onSaveTagString("kept, in rows");
          },
          {{1, 0, 0, {2300}, {2300}, {{"kept, in rows", 1000}}}, {4, 0, 0, {2300}, {2300}, {{"kept, in rows", 1000}}}}},
         4 * 3000 + 4 * 2300 + 2,
         &dataFailed},
        {{"sweeps, two channels, a tag after the rows the cut files keep: it goes with them",
          10,
          0,
          0.1,
          {false, true, false, false, true},
          {2400, 600},
          true,
          [](DataWriterConsumer &writer) {
              writer.onMarkTagTime();
              writer.onSaveTagString("past the rows kept");
          },
          {{1, 0, 0, {2300}, {2300}, {}}, {4, 0, 0, {2300}, {2300}, {}}}},
         4 * 3000 + 4 * 2300 + 2,
         &dataFailed},
        {{"sweeps, two channels, tags on both sides of the cut: the one before it stays, the one past it goes",
          10,
          0,
          0.1,
          {false, true, false, false, true},
          {1000, 1400, 600},
          true,
          [](DataWriterConsumer &writer) {
              writer.onMarkTagTime();
              writer.onSaveTagString("before the cut");
          },
          {{1, 0, 0, {2300}, {2300}, {{"before the cut", 1000}}},
           {4, 0, 0, {2300}, {2300}, {{"before the cut", 1000}}}}},
         4 * 3000 + 4 * 2300 + 2,
         &dataFailed,
         [](DataWriterConsumer &writer) {
             writer.onMarkTagTime();
             writer.onSaveTagString("past the cut");
         }},
        {{"sweeps, two channels, the second file full at a sweep end",
          10,
          0,
          0.1,
          {false, true, false, false, true},
          {3000},
          true,
          nullptr,
          {{1, 0, 0, {2000}, {2000}, {}}, {4, 0, 0, {2000}, {2000}, {}}}},
         4 * 3000 + 4 * 2000 + 3,
         &dataFailed},
    };

    QStringList paths;
    std::vector<std::pair<const Case_t *, const File_t *>> files;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Case_t &c = all[i].recording;
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("full%1").arg(i);
        setCaseRecordSettings(settings, folder, name, c);
        CaseRecording<FullDiskWriter> run(c, all[i].room);
        ASSERT_NO_FATAL_FAILURE(run.record(all[i].afterSecondFeed));
        const FullDiskWriter &writer = run.writer;
        const QStringList &notes = run.notes;
        ASSERT_TRUE(waitFor([&] { return run.recording.size() >= 2 && !writer.warnings.isEmpty(); }));
        EXPECT_EQ(writer.warnings, QStringList{"Couldn't write the recording file: the recording has been stopped"});
        // The labbook keeps the failure with the recording; in sweeps also
        // how the files were closed, with the cause the disk gave.
        EXPECT_TRUE(notes.contains("Couldn't write the recording file: the recording has been stopped"))
            << notes.join('\n').toStdString();
        ASSERT_EQ(all[i].closedNote != nullptr, c.sweepS > 0);
        const QStringList closedNotes = notes.filter("closed gap-free");
        if (all[i].closedNote == nullptr) {
            EXPECT_TRUE(closedNotes.isEmpty()) << closedNotes.join('\n').toStdString();
        } else {
            EXPECT_EQ(
                closedNotes,
                QStringList{all[i].closedNote->arg(qt_error_string(ENOSPC)).arg(c.files.front().neoSweeps.front())})
                << notes.join('\n').toStdString();
        }
        // No sweep is left for a reader to hide.
        EXPECT_TRUE(notes.filter("last sweep partial").isEmpty()) << notes.join('\n').toStdString();

        for (const File_t &file : c.files) {
            paths << QStringLiteral("%1/%2/%2_CH%3_%4.abf")
                         .arg(folder.path(), name)
                         .arg(file.channel + 1, 3, 10, QLatin1Char('0'))
                         .arg(file.chunk, 3, 10, QLatin1Char('0'));
            files.emplace_back(&c, &file);
            EXPECT_EQ(operationModeOf(paths.back()), 3) << paths.back().toStdString();
        }
    }

    const QJsonArray results = readBack(paths);
    ASSERT_EQ(results.size(), paths.size());
    for (int f = 0; f < results.size(); ++f) {
        const Case_t &c = *files[static_cast<std::size_t>(f)].first;
        const File_t &file = *files[static_cast<std::size_t>(f)].second;
        SCOPED_TRACE(std::string(c.name) + ": " + paths[f].toStdString());
        const QJsonObject result = results[f].toObject();
        {
            SCOPED_TRACE("neo");
            checkReader(result["neo"].toObject(), c, file, file.neoSweeps);
            checkTags(result["neo"].toObject(), file.tags, c.rateKHz * 1000.0);
        }
        {
            SCOPED_TRACE("stfio");
            checkReader(result["stfio"].toObject(), c, file, file.stfioSweeps);
        }
        checkPyabf(result, c, file, file.stfioSweeps);
    }
}

// The tags of a file and its sample count, as its section map gives them.
struct FileTags_t {
    int64_t samples = 0;
    std::vector<Tag_t> tags;
};

FileTags_t tagsOf(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    auto field = [&bytes](qint64 at, auto value) {
        std::memcpy(&value, bytes.constData() + at, sizeof value);
        return value;
    };
    FileTags_t result;
    result.samples = field(236 + 8, int64_t{});
    const qint64 tagBlock = field(252, uint32_t{});
    const int64_t tagCount = field(252 + 8, int64_t{});
    for (int64_t i = 0; i < tagCount; ++i) {
        const qint64 at = tagBlock * 512 + i * 64;
        // Padded with blanks, never with NULs.
        const QByteArray comment = bytes.mid(at + 4, 56);
        EXPECT_EQ(comment.indexOf('\0'), -1) << path.toStdString();
        result.tags.push_back({comment.trimmed().toStdString(), field(at, int32_t{})});
    }
    return result;
}

// ABF recordings named `name` in `folder`.
void setOneChannelRecordSettings(SettingsSandbox &settings, const QTemporaryDir &folder, const char *name) {
    settings.set(RecordSettingsDialog::recordPathKey, folder.path() + QLatin1Char('/'));
    settings.set(RecordSettingsDialog::recordNameKey, name);
    settings.set(RecordSettingsDialog::recordFormatKey, 1);
}

// An ABF recording of current channel 0 alone at 10 kHz into files of at
// most `maxRows` rows (0: no limit); made once the settings are in place.
struct OneChannelRecording {
    explicit OneChannelRecording(int64_t maxRows) : feeder(ring, V, C, G), writer(ring) {
        dialog.onSamplingRateChanged(kilohertz(10), kilohertz(10));
        if (maxRows > 0) {
            writer.setMaxRowsPerFile(maxRows);
        }
        writer.setRecordPlan(&dialog);
        writer.onSamplingRateChanged(kilohertz(10), kilohertz(10));
        writer.onVoltageRangeChanged(voltageRange);
        for (int k = 1; k < static_cast<int>(C + G); ++k) {
            writer.setChannelActive(k, false);
        }
    }

    RecordSettingsDialog dialog;
    SampleRing ring;
    RingFeeder feeder;
    ObservedWriter<AbfDataWriterConsumer> writer;
};

// Tags come from the GUI thread while the writer switches files: each lands
// whole in the file that is open, within that file's time.
TEST(AbfRecording, TagsMarkedWhileFilesSwitchLandInTheFileThatIsOpen) {
    SettingsSandbox settings;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    setOneChannelRecordSettings(settings, folder, "tags");
    OneChannelRecording recording(100);
    RingFeeder &feeder = recording.feeder;
    ObservedWriter<AbfDataWriterConsumer> &writer = recording.writer;
    writer.onStartConsuming();
    constexpr int named = 400;
    for (int i = 0; i < named; ++i) {
        feeder.feed(50);
        writer.onMarkTagTime();
        writer.onSaveTagString(QStringLiteral("t%1").arg(i));
    }
    ASSERT_TRUE(waitFor([&] { return writer.recordedValues == feeder.rowsFed() * T; }));
    writer.onStopConsuming();
    EXPECT_TRUE(writer.warnings.isEmpty());

    const QStringList files = filesIn(folder.path() + QStringLiteral("/tags"), "*.abf");
    ASSERT_EQ(files.size(), named * 50 / 100);
    int next = 0;
    for (const QString &path : files) {
        const FileTags_t file = tagsOf(path);
        EXPECT_EQ(file.samples, 2 * 100) << path.toStdString();
        for (const Tag_t &tag : file.tags) {
            EXPECT_GE(tag.rawTime, 0);
            EXPECT_LE(tag.rawTime, file.samples / 2) << path.toStdString();
            if (tag.comment.rfind("Empty tag", 0) == 0) {
                continue; // a mark that a file switch overtook
            }
            EXPECT_EQ(tag.comment, "t" + std::to_string(next)) << path.toStdString();
            ++next;
        }
    }
    EXPECT_EQ(next, named);
}

// Every loss the recording reads past is tagged at its row: those the
// producer recorded in the ring, and the rows the writer itself lost when the
// ring lapped it, which it also reports as dataLost. A shortfall judged only
// after the lap (after the rows that followed it) is counted back in the
// rows the file holds: at its own row, or, among the skipped rows, where the
// file goes on.
TEST(AbfRecording, LossesAreTaggedAtTheirRow) {
    SettingsSandbox settings;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    setOneChannelRecordSettings(settings, folder, "losses");
    OneChannelRecording recording(0);
    SampleRing &ring = recording.ring;
    RingFeeder &feeder = recording.feeder;
    ObservedWriter<AbfDataWriterConsumer> &writer = recording.writer;
    std::vector<DataLoss_t> reported;
    QObject::connect(&writer, &DataWriterConsumer::dataLost, [&](DataLoss_t loss) { reported.push_back(loss); });
    auto recordLoss = [&ring](DataLoss_t::Cause_t cause, int64_t rows) {
        SampleRing::Batch batch(ring);
        batch.recordLoss(cause, rows);
    };

    writer.onStartConsuming();
    const uint64_t start = ring.rowsWritten();
    feeder.feed(30);
    recordLoss(DataLoss_t::StreamGap, 40);
    feeder.feed(20);
    recordLoss(DataLoss_t::DeviceLostData, DataLoss_t::unknownRows);
    feeder.feed(10);
    ASSERT_TRUE(waitFor([&] { return writer.recordedValues == 60 * T; }));
    // One batch larger than the ring: the writer loses the oldest rows, and
    // keeps clear of the running producer.
    feeder.feed(SampleRing::rowCount + 1000);
    const int64_t lapped = 1000 + DataHook::laggingMargin;
    ASSERT_TRUE(waitFor([&] { return writer.recordedValues == (60 + SampleRing::rowCount + 1000 - lapped) * T; }));
    // Judged now: a stall at the recording's row 55, and one among the
    // skipped rows.
    for (const auto &[rows, at] : {std::pair<int64_t, uint64_t>{30, 55}, {20, 60 + 500}}) {
        SampleRing::Batch batch(ring);
        batch.recordLoss(DataLoss_t::StreamGap, rows, start + at);
    }
    feeder.feed(10);
    ASSERT_TRUE(waitFor([&] { return writer.recordedValues == (70 + SampleRing::rowCount + 1000 - lapped) * T; }));
    writer.onStopConsuming();
    // More than a tenth of a minute's rows at 10 kHz lost: the user is told
    // once, and of nothing else.
    QCoreApplication::processEvents();
    EXPECT_EQ(writer.warnings, QStringList{QString::fromLatin1(DataWriterConsumer::heavyLossText)});

    const QStringList files = filesIn(folder.path() + QStringLiteral("/losses"), "*.abf");
    ASSERT_EQ(files.size(), 1);
    const FileTags_t file = tagsOf(files.front());
    const std::vector<Tag_t> expected = {{"Lost 40 rows", 30},
                                         {"Lost unknown rows", 50},
                                         {"Lost 30 rows", 55},
                                         {"Lost 66536 rows", 60},
                                         {"Lost 20 rows", 60}};
    ASSERT_EQ(file.tags.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(file.tags[i].comment, expected[i].comment);
        EXPECT_EQ(file.tags[i].rawTime, expected[i].rawTime);
    }
    ASSERT_EQ(reported.size(), 1u) << "the producer reports its own losses";
    EXPECT_EQ(reported[0].cause, DataLoss_t::ReaderLapped);
    EXPECT_EQ(reported[0].rows, lapped);
}

// A recording holds only losses of its own rows. The producer tells a
// shortfall once it is judged, after the rows that followed it, placed where
// it began: one that began before Record is neither tagged nor told for the
// recording's labbook (recordingLoss), even when its rows came too slowly
// over a stretch that ran on past the recording's first row (how many went
// missing after that row nobody measured); one inside the recording is.
TEST(AbfRecording, LossesBeforeTheRecordingBeganAreNotItsOwn) {
    SettingsSandbox settings;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    setOneChannelRecordSettings(settings, folder, "before");
    OneChannelRecording recording(0);
    SampleRing &ring = recording.ring;
    RingFeeder &feeder = recording.feeder;
    ObservedWriter<AbfDataWriterConsumer> &writer = recording.writer;
    std::vector<DataLoss_t> told;
    QObject::connect(&writer, &DataWriterConsumer::recordingLoss, [&](DataLoss_t loss) { told.push_back(loss); });
    auto recordLoss = [&ring](int64_t rows, uint64_t at, uint64_t spreadUntil) {
        SampleRing::Batch batch(ring);
        batch.recordLoss(DataLoss_t::StreamGap, rows, at, spreadUntil);
    };

    feeder.feed(1000); // before Record
    writer.onStartConsuming();
    feeder.feed(500);
    // A stall at ring row 400, before Record.
    recordLoss(300, 400, 400);
    // Rows too slow from ring row 500 to 1500, across Record.
    recordLoss(1000, 500, 1500);
    // A stall inside the recording, at its row 200.
    recordLoss(40, 1200, 1200);
    feeder.feed(100);
    ASSERT_TRUE(waitFor([&] { return writer.recordedValues == 600 * T; }));
    writer.onStopConsuming();
    QCoreApplication::processEvents();

    const QStringList files = filesIn(folder.path() + QStringLiteral("/before"), "*.abf");
    ASSERT_EQ(files.size(), 1);
    const FileTags_t file = tagsOf(files.front());
    const std::vector<Tag_t> expected = {{"Lost 40 rows", 200}};
    ASSERT_EQ(file.tags.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(file.tags[i].comment, expected[i].comment);
        EXPECT_EQ(file.tags[i].rawTime, expected[i].rawTime);
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rows, 40);
    EXPECT_EQ(told[0].position, 1200u);
}

// Sweeps after a loss start where they were made: a 3 s outage (30 000
// rows at 10 kHz) inside the second sweep moves the third sweep's start, and
// the loss's tag, by 3 s in every reader that shows times, while every row
// is read where it belongs. A recording whose last sweep is partial says so
// in its labbook.
TEST(AbfRecording, SweepsAfterALossStartAtTheirRealTime) {
    SettingsSandbox settings;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    constexpr int64_t lost = 30000;
    const struct {
        const char *name;
        int64_t before, after; // rows fed before and after the loss
        std::vector<int> neoSweeps, stfioSweeps;
        std::vector<double> starts; // s
        const char *partialNote;
    } cases[] = {
        {"whole sweeps", 1500, 1500, {1000, 1000, 1000}, {1000, 1000, 1000}, {0.0, 0.1, 3.2}, nullptr},
        {"the last sweep partial",
         1500,
         1200,
         {1000, 1000, 700},
         {1000, 1000},
         {0.0, 0.1, 3.2},
         "last sweep partial: 700 rows"},
        {"the loss at a sweep end",
         2000,
         500,
         {1000, 1000, 500},
         {1000, 1000},
         {0.0, 0.1, 3.2},
         "last sweep partial: 500 rows"},
    };
    QStringList paths;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("outage%1").arg(i);
        setOneChannelRecordSettings(settings, folder, name.toLatin1().constData());
        settings.set(RecordSettingsDialog::episodicDurationKey, 0.1);
        OneChannelRecording recording(0);
        ObservedWriter<AbfDataWriterConsumer> &writer = recording.writer;
        QStringList notes;
        QObject receiver;
        QObject::connect(&writer, &DataWriterConsumer::labbookNote, &receiver,
                         [&](const QString &note) { notes << note; });
        writer.onCurrentRangeChanged(channelRanges[0], 0);
        writer.onStartConsuming();
        recording.feeder.feed(c.before);
        {
            SampleRing::Batch batch(recording.ring);
            batch.recordLoss(DataLoss_t::ConnectionLost, lost);
        }
        recording.feeder.feed(c.after);
        ASSERT_TRUE(waitFor([&] { return writer.recordedValues == (c.before + c.after) * T; }));
        writer.onStopConsuming();
        QCoreApplication::processEvents();
        EXPECT_TRUE(writer.warnings.isEmpty());
        EXPECT_EQ(notes.filter("last sweep partial").size(), c.partialNote != nullptr ? 1 : 0)
            << notes.join('\n').toStdString();
        if (c.partialNote != nullptr) {
            EXPECT_TRUE(notes.contains(c.partialNote)) << notes.join('\n').toStdString();
        }
        const QStringList files = filesIn(folder.path() + QLatin1Char('/') + name, "*.abf");
        ASSERT_EQ(files.size(), 1);
        paths << files.front();
    }

    const QJsonArray results = readBack(paths);
    ASSERT_EQ(results.size(), paths.size());
    for (int f = 0; f < results.size(); ++f) {
        const auto &c = cases[f];
        SCOPED_TRACE(c.name);
        const Case_t recording{c.name, 10, 0, 0.1, {}, {}, true, nullptr, {}};
        const File_t file{0, 0, 0, c.neoSweeps, c.stfioSweeps, {}};
        const QJsonObject result = results[f].toObject();
        const QJsonObject neo = result["neo"].toObject();
        {
            SCOPED_TRACE("neo");
            checkReader(neo, recording, file, c.neoSweeps);
            const QJsonArray starts = neo["starts"].toArray();
            ASSERT_EQ(starts.size(), static_cast<int>(c.starts.size()));
            for (int s = 0; s < starts.size(); ++s) {
                EXPECT_NEAR(starts[s].toDouble(), c.starts[static_cast<std::size_t>(s)], 1e-6) << "sweep " << s;
            }
            // The loss's tag at the row where data returned, in real time.
            checkTags(neo, {{"Lost 30000 rows", static_cast<int>(c.before + lost)}}, 10000.0);
        }
        {
            SCOPED_TRACE("stfio");
            checkReader(result["stfio"].toObject(), recording, file, c.stfioSweeps);
        }
        if (c.partialNote == nullptr) {
            checkPyabf(result, recording, file, c.stfioSweeps);
        }
    }
}

// A user's stop in sweeps waits for the end of the sweep in progress, but
// not when the stream has ended: the recording then ends at once with the
// rows it has, its last sweep partial.
TEST(AbfRecording, AUserStopAfterTheStreamEndedEndsAtOnce) {
    SettingsSandbox settings;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    setOneChannelRecordSettings(settings, folder, "ended");
    settings.set(RecordSettingsDialog::episodicDurationKey, 0.1);
    OneChannelRecording recording(0);
    ObservedWriter<AbfDataWriterConsumer> &writer = recording.writer;
    std::vector<bool> signalled;
    QObject receiver;
    QObject::connect(&writer, &DataWriterConsumer::recording, &receiver, [&](bool on) { signalled.push_back(on); });

    writer.onStartConsuming();
    recording.feeder.feed(1500);
    ASSERT_TRUE(waitFor([&] { return writer.recordedValues == 1500 * T; }));
    recording.ring.setStopped(true);
    writer.onStopRecording();
    ASSERT_TRUE(waitFor([&] { return signalled.size() >= 2; }));
    EXPECT_TRUE(writer.warnings.isEmpty());
    const QStringList files = filesIn(folder.path() + QStringLiteral("/ended"), "*.abf");
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(tagsOf(files.front()).samples, 2 * 1500);
}

// The DAC holding level of a file (DAC 0), as its section map places it.
float dacHoldingLevelOf(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return -1.0e9f;
    }
    const QByteArray bytes = file.readAll();
    uint32_t dacBlock = 0;
    std::memcpy(&dacBlock, bytes.constData() + 108, sizeof dacBlock);
    float level = 0.0f;
    std::memcpy(&level, bytes.constData() + dacBlock * 512 + 12, sizeof level);
    return level;
}

// The files give as DAC holding level the holding voltage in force when the
// recording started, in the unit of their voltage signal (mV); 0 while the
// protocol has told none.
TEST(AbfRecording, DacHoldingLevelIsTheHoldingVoltageAtTheStart) {
    SettingsSandbox settings;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    const struct {
        const char *name;
        std::vector<vx4cl::Measurement_t> before; // told before the start, in order
        float expected;
    } cases[] = {
        {"none told", {}, 0.0f},
        {"-60 mV", {{-60.0, milli, "V"}}, -60.0f},
        {"the last of several, in volts", {{-60.0, milli, "V"}, {0.045, none, "V"}}, 45.0f},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("holding%1").arg(i);
        setOneChannelRecordSettings(settings, folder, name.toLatin1().constData());
        OneChannelRecording recording(100);
        RingFeeder &feeder = recording.feeder;
        ObservedWriter<AbfDataWriterConsumer> &writer = recording.writer;
        for (const vx4cl::Measurement_t &voltage : c.before) {
            writer.onHoldingVoltageChanged(voltage);
        }
        writer.onStartConsuming();
        feeder.feed(50);
        ASSERT_TRUE(waitFor([&] { return writer.recordedValues == 50 * T; }));
        writer.onHoldingVoltageChanged({-90.0, milli, "V"}); // later: not the start's
        feeder.feed(100);
        ASSERT_TRUE(waitFor([&] { return writer.recordedValues == 150 * T; }));
        writer.onStopConsuming();

        const QStringList files = filesIn(folder.path() + QLatin1Char('/') + name, "*.abf");
        ASSERT_EQ(files.size(), 2); // the second file of the recording keeps the start's too
        for (const QString &path : files) {
            EXPECT_EQ(dacHoldingLevelOf(path), c.expected) << path.toStdString();
        }
    }
}

} // namespace
