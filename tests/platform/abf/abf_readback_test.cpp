// ABF files written the way the ABF recording writer writes them, read back
// by Neo and by stfio (tools/abf_readback.py, each reader in its own
// process): channels, units, rate, sweep layout, sample values within one
// code, and tags.
#include "tests/platform/abf/abf_recording_driver.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>

namespace {

constexpr int samplesShown = 16;

// Ring codes of row `row`, column `column` (0 the voltage, then C current,
// then G general-purpose columns). The first rows hold the extreme codes.
std::int16_t codeAt(int row, int column) {
    static const std::int16_t extremes[] = {0, -1, 32767, -32768};
    if (row < 4) {
        return extremes[row];
    }
    const auto mixed = static_cast<std::uint32_t>(row) * 2654435761u + static_cast<std::uint32_t>(column) * 40503u;
    return static_cast<std::int16_t>(mixed >> 16);
}

struct Case_t {
    const char *name;
    TestRecording_t recording;
    int rows;
    int rowsPerRead;
    std::vector<int> neoSweeps;   // Neo cuts by the synch table
    std::vector<int> stfioSweeps; // stfio by the sweep size: whole sweeps only
    bool withTags = false;
};

const TestRange_t millivolts{-500.0, 500.0 / 32767, "mV"};
const TestRange_t picoamps{-200.0, 200.0 / 32767, "pA"};
const TestRange_t nanoamps{-2.0, 2.0 / 32767, "nA"};
const TestRange_t gpVolts{-10.0, 20.0 / 65535, "V"};

std::vector<Case_t> cases() {
    return {
        {"gap-free, one current channel", {20000.0, 0, millivolts, {picoamps}, {}, {}}, 5000, 1000, {5000}, {5000}},
        // stfio reads no more than about a million rows of a two-signal
        // sweep: longer gap-free files come in sweeps it reads whole.
        {"gap-free, longer than stfio reads as one sweep",
         {200000.0, 0, millivolts, {nanoamps}, {}, {}},
         1100000,
         100000,
         {1100000},
         {1000000, 100000}},
        {"gap-free, current channels 1 and 3 of four and a general-purpose channel, one read of 3000 rows, tags",
         {10000.0,
          0,
          millivolts,
          {picoamps, nanoamps, nanoamps, picoamps},
          {gpVolts},
          {true, false, true, false, true}},
         3000,
         3000,
         {3000},
         {3000},
         true},
        {"sweeps of 100 rows fed in reads of 1000 rows",
         {50000.0, 100, millivolts, {picoamps, nanoamps}, {}, {}},
         3000,
         1000,
         std::vector<int>(30, 100),
         std::vector<int>(30, 100)},
        {"sweeps of 1000 rows, the last one cut short",
         {10000.0, 1000, millivolts, {nanoamps}, {gpVolts}, {}},
         3500,
         250,
         {1000, 1000, 1000, 500},
         {1000, 1000, 1000}},
    };
}

// The tags of the tagged case: what is done and what every file then holds.
const std::string longText(80, 'x');
const std::string accentedText = std::string(55, 'a') + "\xC3\xA9" + "bc"; // é straddles byte 56
const std::vector<std::string> expectedComments = {"first", std::string(56, 'x'), std::string(55, 'a'), "Empty tag 1",
                                                   "Empty tag 2"};

bool writeRecording(const Case_t &c, AbfRecordingDriver &driver) {
    if (!driver.open() || !driver.begin()) {
        return false;
    }
    const int t = driver.rowValues();
    bool ok = true;
    std::vector<std::int16_t> rows;
    for (int first = 0; first < c.rows; first += c.rowsPerRead) {
        const int n = std::min(c.rowsPerRead, c.rows - first);
        rows.clear();
        for (int r = first; r < first + n; ++r) {
            for (int col = 0; col < t; ++col) {
                rows.push_back(codeAt(r, col));
            }
        }
        ok = driver.write(rows) && ok;
        if (c.withTags && first == 0) {
            driver.markTag();
            driver.saveTag("first");
            driver.markTag();
            driver.saveTag(longText);
            driver.markTag();
            driver.saveTag("__INVALIDTAG__"); // stays pending
            driver.saveTag(accentedText);
            driver.markTag();
            driver.markTag(); // the previous one is saved as "Empty tag 1"
        }
    }
    return driver.close() && ok; // the pending tag is saved as "Empty tag 2"
}

QJsonObject readBack(const QStringList &files) {
    QProcess process;
    QStringList arguments{VEXA4_ABF_READBACK_SCRIPT, "--samples", QString::number(samplesShown)};
    arguments += files;
    process.start(VEXA4_SYSTEM_PYTHON, arguments);
    const bool finished = process.waitForFinished(800000);
    const QByteArray errors = process.readAllStandardError();
    EXPECT_TRUE(finished) << "the read-back script did not finish";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << errors.constData();
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

double expectedValue(const TestRecording_t &rec, int channel, int signal, int row) {
    if (signal == 1) {
        return codeAt(row, 0) * rec.voltage.step;
    }
    const auto c = static_cast<std::size_t>(channel);
    if (c < rec.current.size()) {
        return codeAt(row, 1 + channel) * rec.current[c].step;
    }
    const TestRange_t &gp = rec.gp[c - rec.current.size()];
    return static_cast<std::uint16_t>(codeAt(row, 1 + channel)) * gp.step + gp.min;
}

double stepOf(const TestRecording_t &rec, int channel, int signal) {
    const auto c = static_cast<std::size_t>(channel);
    if (signal == 1) {
        return rec.voltage.step;
    }
    return c < rec.current.size() ? rec.current[c].step : rec.gp[c - rec.current.size()].step;
}

// One reader's view of one channel file: `total` samples of each signal, in
// sweeps of `sweeps` rows.
void checkReader(const QJsonObject &view, const TestRecording_t &rec, int channel, int total,
                 const std::vector<int> &sweeps) {
    ASSERT_FALSE(view.contains("error")) << view["error"].toString().toStdString();
    EXPECT_EQ(view["total"].toInt(), total) << "samples read";
    const bool isCurrent = channel < static_cast<int>(rec.current.size());
    const std::string name = isCurrent ? "I" + std::to_string(channel)
                                       : "GP" + std::to_string(channel - static_cast<int>(rec.current.size()));
    const std::string unit = isCurrent ? rec.current[static_cast<std::size_t>(channel)].unit
                                       : rec.gp[static_cast<std::size_t>(channel) - rec.current.size()].unit;

    const QJsonArray channels = view["channels"].toArray();
    ASSERT_EQ(channels.size(), 2);
    EXPECT_EQ(channels[0]["name"].toString().toStdString(), name);
    EXPECT_EQ(channels[0]["units"].toString().toStdString(), unit);
    EXPECT_EQ(channels[1]["name"].toString().toStdString(), "V");
    EXPECT_EQ(channels[1]["units"].toString().toStdString(), rec.voltage.unit);
    EXPECT_NEAR(view["rate"].toDouble(), rec.samplingRateHz, rec.samplingRateHz * 1e-6);

    std::vector<int> lengths;
    for (const auto &length : view["sweeps"].toArray()) {
        lengths.push_back(length.toInt());
    }
    ASSERT_EQ(lengths, sweeps);

    int sweepRow = 0;
    for (std::size_t s = 0; s < sweeps.size(); ++s) {
        const int length = sweeps[s];
        const int shown = std::min(samplesShown, length);
        for (int signal = 0; signal < 2; ++signal) {
            const double tolerance = stepOf(rec, channel, signal) * 1.0001;
            const QJsonArray head = view["head"][static_cast<int>(s)][signal].toArray();
            const QJsonArray tail = view["tail"][static_cast<int>(s)][signal].toArray();
            ASSERT_EQ(head.size(), shown);
            ASSERT_EQ(tail.size(), shown);
            for (int i = 0; i < shown; ++i) {
                const int headRow = sweepRow + i;
                const int tailRow = sweepRow + length - shown + i;
                EXPECT_NEAR(head[i].toDouble(), expectedValue(rec, channel, signal, headRow), tolerance)
                    << "sweep " << s << " signal " << signal << " row " << headRow;
                EXPECT_NEAR(tail[i].toDouble(), expectedValue(rec, channel, signal, tailRow), tolerance)
                    << "sweep " << s << " signal " << signal << " row " << tailRow;
            }
        }
        sweepRow += length;
    }
}

// Every tag at the row it was marked at: in rows in the file, in seconds as
// Neo shows it.
void checkTags(const QJsonObject &neo, double rateHz, int firstReadRows) {
    const QJsonArray tags = neo["tags"].toArray();
    ASSERT_EQ(tags.size(), static_cast<int>(expectedComments.size()));
    for (int i = 0; i < tags.size(); ++i) {
        SCOPED_TRACE("tag " + std::to_string(i));
        EXPECT_EQ(tags[i]["comment"].toString().toStdString(), expectedComments[static_cast<std::size_t>(i)]);
        EXPECT_EQ(tags[i]["type"].toInt(), abfCommentTag);
        // All marked after the first read.
        EXPECT_EQ(tags[i]["raw_time"].toInt(), firstReadRows);
        EXPECT_NEAR(tags[i]["time"].toDouble(), firstReadRows / rateHz, 1e-6);
    }
}

TEST(AbfReadBack, NeoAndStfioReadWhatTheRecordingWrote) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<Case_t> all = cases();

    struct File_t {
        std::size_t caseIndex;
        int channel;
    };
    QStringList paths;
    std::vector<File_t> files;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Case_t &c = all[i];
        SCOPED_TRACE(c.name);
        const std::string pattern = dir.path().toStdString() + "/case" + std::to_string(i) + "_CH%1_000.abf";
        AbfRecordingDriver driver(c.recording, pattern);
        ASSERT_TRUE(writeRecording(c, driver));
        const int channels = static_cast<int>(c.recording.current.size() + c.recording.gp.size());
        for (int channel = 0; channel < channels; ++channel) {
            if (c.recording.active.empty() || c.recording.active[static_cast<std::size_t>(channel)]) {
                paths << QString::fromStdString(driver.pathOf(channel));
                files.push_back({i, channel});
            }
        }
    }

    const QJsonArray results = readBack(paths)["files"].toArray();
    ASSERT_EQ(results.size(), paths.size());
    for (int f = 0; f < results.size(); ++f) {
        const File_t &file = files[static_cast<std::size_t>(f)];
        const Case_t &c = all[file.caseIndex];
        SCOPED_TRACE(std::string(c.name) + ": " + paths[f].toStdString());
        const QJsonObject result = results[f].toObject();
        // Every row written; stfio shows whole sweeps only (recordings in
        // sweeps end at a sweep's end, but a file cut short holds a part).
        const int sweep = c.recording.sweepSamples;
        const int wholeSweepRows = sweep > 0 ? c.rows / sweep * sweep : c.rows;
        {
            SCOPED_TRACE("neo");
            checkReader(result["neo"].toObject(), c.recording, file.channel, c.rows, c.neoSweeps);
        }
        {
            SCOPED_TRACE("stfio");
            checkReader(result["stfio"].toObject(), c.recording, file.channel, wholeSweepRows, c.stfioSweeps);
        }
        if (c.withTags) {
            checkTags(result["neo"].toObject(), c.recording.samplingRateHz, std::min(c.rows, c.rowsPerRead));
        }
    }
}

// The read-back tool itself must not hide a reader that fails.
TEST(AbfReadBack, AFileNeitherReaderAcceptsFailsTheTool) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("broken.abf");
    {
        ABF abf;
        ASSERT_EQ(abf.Open(path.toStdString(), 50), 1);
        ASSERT_EQ(abf.Close(), 1); // an empty file: no header at all
    }
    QProcess process;
    process.start(VEXA4_SYSTEM_PYTHON, {VEXA4_ABF_READBACK_SCRIPT, path});
    ASSERT_TRUE(process.waitForFinished(800000));
    EXPECT_NE(process.exitCode(), 0);
    const QByteArray errors = process.readAllStandardError();
    EXPECT_TRUE(errors.contains("neo failed")) << errors.constData();
    EXPECT_TRUE(errors.contains("stfio failed")) << errors.constData();
    const QJsonObject result = QJsonDocument::fromJson(process.readAllStandardOutput())["files"][0].toObject();
    EXPECT_TRUE(result["neo"].toObject().contains("error"));
    EXPECT_TRUE(result["stfio"].toObject().contains("error"));
}

} // namespace
