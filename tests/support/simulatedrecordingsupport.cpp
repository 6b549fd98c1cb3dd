/*
 * Runs a simulated recording in step with the receive thread and checks the files it leaves
 * against the sample ring. A RecordingReference opens its own cursor on the ring before the rows
 * of interest arrive; the test then moves the clock with advanceDeviceTime, lets the data come
 * through with settleDevice, and calls finish to freeze the expected values. The raw and ABF
 * checks compare files with that frozen copy, the ABF and CSV ones through Python processes, so
 * that the files are read by code other than the program's own.
 */
#include "tests/support/simulatedrecordingsupport.h"

#include "acquisition/devicedataproducer.h"
#include "acquisition/samplering.h"
#include "devicelib/vx4commlib.h"
#include "tests/support/recordingtestsupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vx4test {

namespace {

namespace api = vx4CommLib;

// Rows shown at each end of an ABF file by the read-back script.
constexpr int samplesShown = 16;
// 800 seconds for one run of the script, which reads all the files of a call, not for one file.
constexpr int readBackMs = 800000;

SampleRing &ring() {
    return SampleRing::instance();
}

std::string trimmed(const std::string &text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

} // namespace

// The last step is cut to what is left: 25 ms in steps of 10 ms moves the clock by 10, 10 and 5.
// step must be positive, or the loop does not end. A failed ASSERT leaves only this function, so
// the caller has to check for fatal failures itself.
void advanceDeviceTime(StillClock &clock, ftdi::SimDriver &driver, vx4::Clock::Duration total,
                       vx4::Clock::Duration step) {
    for (vx4::Clock::Duration done{0}; done < total; done += step) {
        clock.advance(std::min(step, total - done));
        // Read after the clock has moved, so the two polls waited for are counted from the new
        // time and the next step does not run ahead of the receive thread.
        const uint64_t polled = driver.callCount(ftdi::SimCall_t::QueueStatus);
        ASSERT_TRUE(waitFor([&] { return driver.callCount(ftdi::SimCall_t::QueueStatus) >= polled + 2; }, deviceWaitMs))
            << "the device is no longer polled";
    }
}

// Follows the data downstream: the driver's queue is empty, the receive thread has polled on, the
// ring has reached the row the producer announced, and finally the ring has stopped growing. The
// clock has to stand still meanwhile, or new rows keep restarting the last stage until it times
// out.
bool settleDevice(ftdi::SimDriver &driver, const std::string &serial) {
    if (!waitFor([&] { return driver.channelState(serial, 'B').queuedBytes == 0; }, deviceWaitMs)) {
        return false;
    }
    const uint64_t drained = driver.callCount(ftdi::SimCall_t::QueueStatus);
    if (!waitFor([&] { return driver.callCount(ftdi::SimCall_t::QueueStatus) >= drained + 20; }, deviceWaitMs)) {
        return false;
    }
    // The producer's marks count the rows the library and the driver still
    // hold: once one measured after that poll has been noted, the ring must
    // reach its row (a busy machine may hold the producer for a while).
    uint64_t marks = 0;
    // Only the number of marks is wanted here, as the baseline; the row returned is ignored.
    ring().deviceRowMarks().latestRow(marks);
    uint64_t target = 0;
    const bool marked = waitFor(
        [&] {
            uint64_t noted = 0;
            target = ring().deviceRowMarks().latestRow(noted);
            // Two new marks are needed because the first may have been measured before the
            // baseline was read. target is refreshed on each try, so it ends with the row of the
            // latest mark seen.
            return noted >= marks + 2;
        },
        1000);
    // No new marks within a second is not an error: the row check is skipped and the quiet period
    // below decides alone.
    if (marked && !waitFor([&] { return ring().rowsWritten() >= target; }, deviceWaitMs)) {
        return false;
    }
    uint64_t rows = ring().rowsWritten();
    QElapsedTimer quiet;
    quiet.start();
    return waitFor(
        [&] {
            // Any growth restarts the 300 ms, so the result is true only after an unbroken pause
            // in writing.
            if (ring().rowsWritten() != rows) {
                rows = ring().rowsWritten();
                quiet.restart();
            }
            return quiet.elapsed() >= 300;
        },
        deviceWaitMs);
}

// Construct it on a settled device: the row count, the packet count and the cursor are taken one
// after another, and rows arriving in between would make the totals in finish() disagree.
RecordingReference::RecordingReference(const vx4sim::SimAmplifier &amplifier, bool filtered)
    : amplifier(amplifier), filtered(filtered) {
    EXPECT_EQ(api::getChannelsNumber(voltageChannels, currentChannels, gpChannels), vx4cl::Success);
    totalChannels = voltageChannels + currentChannels + gpChannels;
    EXPECT_EQ(api::getVoltageRange(voltageRange), vx4cl::Success);
    channelRanges.resize(currentChannels + gpChannels);
    for (uint32_t k = 0; k < currentChannels + gpChannels; k++) {
        // channelRanges holds the current channels first, then the general-purpose ones, whose own
        // index restarts at 0: with two current channels, k = 2 asks for general-purpose range 0.
        const auto index = static_cast<uint16_t>(k < currentChannels ? k : k - currentChannels);
        EXPECT_EQ(k < currentChannels ? api::getCurrentRange(channelRanges[k], index)
                                      : api::getGpRange(channelRanges[k], index),
                  vx4cl::Success);
    }
    firstRow = ring().rowsWritten();
    firstPacket = amplifier.status().packetsSent;
    hook.reset(DeviceDataProducer::createDataHook());
}

RecordingReference::~RecordingReference() = default;

int64_t RecordingReference::rowsDelivered() const {
    return static_cast<int64_t>(ring().rowsWritten() - firstRow);
}

// Call it once, after settleDevice: the cursor is read before the ring's counter, so rows written
// between the two would be counted but missing from values.
void RecordingReference::finish() {
    ASSERT_TRUE(hook) << "finished twice";
    hook->read(values, filtered, 1, 0);
    rows = rowsDelivered();
    const uint64_t packets = amplifier.status().packetsSent - firstPacket;
    // Compares two independent counts: 100 packets of 16 samples must have become 1600 rows, no
    // fewer and no more.
    EXPECT_EQ(rows, static_cast<int64_t>(packets * amplifier.layout().packetSamples))
        << "every row the device sent reached the ring once";
    EXPECT_EQ(hook->takeLostRows(), 0u);
    // The cursor is released before the size check, which may return early, so it does not stay
    // open on the ring after a failure.
    hook.reset();
    ASSERT_EQ(values.size(), static_cast<size_t>(rows) * totalChannels) << "rows the reference cursor delivered";
}

// Hands the writer and the dialog the connected device's present settings by calling their change
// handlers directly. The first range that cannot be read ends the function, leaving the later
// channels without theirs.
void pushLibrarySettings(DataWriterConsumer &writer, RecordSettingsDialog &dialog, const vx4cl::Measurement_t &rate) {
    dialog.onSamplingRateChanged(rate, rate);
    writer.setRecordPlan(&dialog);
    writer.onSamplingRateChanged(rate, rate);
    uint32_t voltageChannels = 0, currentChannels = 0, gpChannels = 0;
    ASSERT_EQ(api::getChannelsNumber(voltageChannels, currentChannels, gpChannels), vx4cl::Success);
    vx4cl::RangedMeasurement_t range;
    ASSERT_EQ(api::getVoltageRange(range), vx4cl::Success);
    writer.onVoltageRangeChanged(range);
    for (uint16_t k = 0; k < currentChannels; k++) {
        ASSERT_EQ(api::getCurrentRange(range, k), vx4cl::Success);
        writer.onCurrentRangeChanged(range, k);
    }
    for (uint16_t g = 0; g < gpChannels; g++) {
        ASSERT_EQ(api::getGpRange(range, g), vx4cl::Success);
        writer.onGpRangeChanged(range, g);
    }
}

void expectRawFileHolds(const QString &path, const RecordingReference &reference, const VoltageCheck_t &voltageOk) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray bytes = file.readAll();
    const int64_t rowCount = reference.rowCount();
    const uint32_t total = reference.totalChannels;
    // The file is bare 4-byte values without a header, so 100 rows of 4 channels must be exactly
    // 1600 bytes. Passing this also keeps the copies below inside the buffer.
    ASSERT_EQ(bytes.size(), rowCount * total * 4) << "rows in the file";

    // File columns: the current channels, the general-purpose channels, the
    // voltage channels.
    std::vector<uint32_t> columns;
    // Maps file columns to ring columns, where the voltage comes first: one voltage, two current
    // and one general-purpose channel give {1, 2, 3, 0}.
    for (uint32_t c = reference.voltageChannels; c < total; c++) {
        columns.push_back(c);
    }
    for (uint32_t c = 0; c < reference.voltageChannels; c++) {
        columns.push_back(c);
    }
    int mismatches = 0;
    // The limit is tested between rows, so the row that reaches ten mismatches is still compared
    // to its end.
    for (int64_t r = 0; r < rowCount && mismatches < 10; r++) {
        for (size_t k = 0; k < columns.size(); k++) {
            float value;
            std::memcpy(&value, bytes.constData() + (r * total + static_cast<int64_t>(k)) * 4, 4);
            const double expected = reference.value(r, columns[k]);
            const bool voltageFine = columns[k] >= reference.voltageChannels || !voltageOk || voltageOk(value);
            // No tolerance: the expected double is rounded to float just as a 4-byte value must
            // be, and the two have to be equal. The voltage predicate counts only for voltage
            // columns and only when one was given.
            if (value != static_cast<float>(expected) || !voltageFine) {
                ADD_FAILURE() << "row " << r << " file column " << k << ": " << value << ", ring " << expected
                              << (voltageFine ? "" : ", not the expected voltage");
                mismatches++;
            }
        }
    }
}

// paths must list the current channels' files first, then the general-purpose ones, as k selects
// the file, its range and its expected name. Voltage has no file of its own but is the second
// channel of each.
void expectAbfFilesHold(const QStringList &paths, const RecordingReference &reference, double rateHz,
                        const VoltageCheck_t &voltageOk) {
    const uint32_t fileChannels = reference.currentChannels + reference.gpChannels;
    ASSERT_EQ(static_cast<uint32_t>(paths.size()), fileChannels) << "one file per channel";
    QProcess process;
    process.start(VEXA4_SYSTEM_PYTHON,
                  QStringList{VEXA4_ABF_READBACK_SCRIPT, "--samples", QString::number(samplesShown)} + paths);
    // Also false when the interpreter could not be started, not only on a time-out.
    ASSERT_TRUE(process.waitForFinished(readBackMs)) << "the read-back script did not finish";
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    const QJsonArray results = QJsonDocument::fromJson(process.readAllStandardOutput()).object()["files"].toArray();
    ASSERT_EQ(results.size(), paths.size());

    const int64_t rowCount = reference.rowCount();
    const vx4cl::RangedMeasurement_t &voltage = reference.voltageRange;
    for (uint32_t k = 0; k < fileChannels; k++) {
        const vx4cl::RangedMeasurement_t &range = reference.channelRanges[k];
        const bool current = k < reference.currentChannels;
        const QString name =
            current ? QStringLiteral("I%1").arg(k) : QStringLiteral("GP%1").arg(k - reference.currentChannels);
        for (const char *reader : {"neo", "stfio"}) {
            SCOPED_TRACE(paths[static_cast<int>(k)].toStdString() + " by " + reader);
            const QJsonObject view = results[static_cast<int>(k)].toObject()[reader].toObject();
            ASSERT_FALSE(view.contains("error")) << view["error"].toString().toStdString();
            const QJsonArray channels = view["channels"].toArray();
            ASSERT_EQ(channels.size(), 2);
            EXPECT_EQ(channels[0]["name"].toString(), name);
            EXPECT_EQ(channels[0]["units"].toString().toStdString(), trimmed(range.getPrefixedUnit()));
            EXPECT_EQ(channels[1]["name"].toString(), QStringLiteral("V"));
            EXPECT_EQ(channels[1]["units"].toString().toStdString(), trimmed(voltage.getPrefixedUnit()));
            EXPECT_NEAR(view["rate"].toDouble(), rateHz, rateHz * 1e-4);
            // Every row, in one sweep or (a long recording, for stfio) in
            // several.
            const QJsonArray sweeps = view["sweeps"].toArray();
            ASSERT_GE(sweeps.size(), 1);
            EXPECT_EQ(view["total"].toInt(), rowCount) << "rows read of the rows in the file";
            ASSERT_GE(rowCount, samplesShown);
            // The tail is taken from the last sweep alone, so that sweep must hold at least the 16
            // rows shown.
            ASSERT_GE(sweeps.last().toInt(), samplesShown);

            // The first and last rows: the channel's and the voltage's values
            // of the ring within one code.
            const struct {
                const char *part;
                int sweep;
                // With 1000 rows the tail starts at row 984 of the recording, while the script's
                // values for it are indexed from 0.
                int64_t firstRow;
            } parts[] = {{"head", 0, 0}, {"tail", static_cast<int>(sweeps.size()) - 1, rowCount - samplesShown}};
            for (const auto &part : parts) {
                const QJsonArray signal = view[part.part][part.sweep][0].toArray();
                const QJsonArray volts = view[part.part][part.sweep][1].toArray();
                ASSERT_EQ(signal.size(), samplesShown);
                ASSERT_EQ(volts.size(), samplesShown);
                for (int i = 0; i < samplesShown; i++) {
                    const int64_t row = part.firstRow + i;
                    // Allows one code step, plus 0.01 percent of it for rounding. Ring columns
                    // start with the voltages, hence the offset before k.
                    EXPECT_NEAR(signal[i].toDouble(), reference.value(row, reference.voltageChannels + k),
                                range.step * 1.0001)
                        << part.part << " " << i;
                    EXPECT_NEAR(volts[i].toDouble(), reference.value(row, 0), voltage.step * 1.0001)
                        << part.part << " " << i;
                    if (voltageOk) {
                        EXPECT_TRUE(voltageOk(volts[i].toDouble())) << part.part << " " << i;
                    }
                }
            }
        }
    }
}

// Levels come back in the order of paths. A file without a holding level stays NaN, which fails
// any comparison with a number, so a missing level cannot pass for 0.
std::vector<double> abfHoldingLevels(const QStringList &paths) {
    std::vector<double> levels(static_cast<size_t>(paths.size()), NAN);
    QProcess process;
    process.start(VEXA4_SYSTEM_PYTHON, QStringList{VEXA4_ABF_READBACK_SCRIPT, "--samples", "0"} + paths);
    if (!process.waitForFinished(readBackMs)) {
        ADD_FAILURE() << "the read-back script did not finish";
        return levels;
    }
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    const QJsonArray results = QJsonDocument::fromJson(process.readAllStandardOutput()).object()["files"].toArray();
    // Bounded by both sizes: output that is not the expected JSON gives an empty array and leaves
    // the levels NaN.
    for (int k = 0; k < results.size() && k < paths.size(); k++) {
        const QJsonArray holding = results[k].toObject()["neo"].toObject()["holding"].toArray();
        if (!holding.isEmpty()) {
            levels[static_cast<size_t>(k)] = holding[0].toDouble();
        }
    }
    return levels;
}

std::vector<QStringList> readCsvWithPython(const QString &path, const QString &separator) {
    // Path and separator travel as arguments, not inside the script text, so they need no quoting.
    // newline='' leaves line breaks inside quoted fields to the csv module, whose delimiter must
    // be a single character.
    static const char *const script = "import csv, json, sys\n"
                                      "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                      "    json.dump(list(csv.reader(f, delimiter=sys.argv[2])), sys.stdout)\n";
    std::vector<QStringList> records;
    QProcess process;
    process.start(VEXA4_SYSTEM_PYTHON, QStringList{"-c", script, path, separator});
    if (!process.waitForFinished(readBackMs) || process.exitCode() != 0) {
        ADD_FAILURE() << "Python's csv module cannot read " << path.toStdString() << ": "
                      << process.readAllStandardError().constData();
        return records;
    }
    for (const QJsonValue &row : QJsonDocument::fromJson(process.readAllStandardOutput()).array()) {
        QStringList fields;
        for (const QJsonValue &field : row.toArray()) {
            fields << field.toString();
        }
        // The csv reader returns an empty list for a blank line; dropping it means a record's
        // index need not match its line in the file.
        if (!fields.isEmpty()) {
            records.push_back(fields);
        }
    }
    return records;
}

} // namespace vx4test
