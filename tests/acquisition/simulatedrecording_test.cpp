// A recording from the simulated two-/four-channel device through the data
// producer, with the raw writer and with the ABF writer: two seconds of the
// device's time, then the files hold exactly the rows the producer delivered
// to the ring meanwhile, in the file's channel order and units, with the
// voltage channel at the holding voltage the device applies.
#include "acquisition/abfdatawriterconsumer.h"
#include "acquisition/datahook.h"
#include "acquisition/datdatawriterconsumer.h"
#include "simulator/devicedefinition.h"
#include "tests/acquisition/recordingtestsupport.h"
#include "tests/acquisition/simulateddevicefixture.h"
#include "tests/simulator/simtestsupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

using namespace vx4test;
using namespace std::chrono_literals;
namespace api = vx4CommLib;

constexpr int milli = 4;
constexpr double holdingMv = 50.0;
constexpr int waitMs = 120000;
constexpr int samplesShown = 16;

std::string trimmed(const std::string &text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

// The device's time is the test's: the simulated device sends exactly what
// the time the test lets pass allows, however loaded the machine is.
class SimulatedRecording : public SimulatedDeviceTest {
protected:
    void SetUp() override {
        SimulatedDeviceTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(folder.isValid());
        producer = std::make_unique<DeviceDataProducer>();
        ASSERT_TRUE(producer->hasTables());
        producer->start();
        // Commands go out once the device has been heard.
        advance(120ms);
        useRate();
        holdVoltage(holdingMv);
        advance(120ms); // the holding voltage is in force from here on
        ASSERT_TRUE(settle());
    }
    void TearDown() override {
        if (producer) {
            producer->onStopProducing();
        }
        SimulatedDeviceTest::TearDown();
    }

    static SampleRing &ring() { return SampleRing::instance(); }

    // The highest real rate up to 20 kHz (two seconds stay well inside the ring).
    void useRate() {
        std::vector<vx4cl::Measurement_t> rates;
        ASSERT_EQ(api::getRealSamplingRates(rates), vx4cl::Success);
        uint16_t chosen = 0;
        double chosenHz = 0.0;
        for (size_t i = 0; i < rates.size(); i++) {
            const double hz = vx4sim::toBaseUnit(rates[i].value, rates[i].prefix);
            if (hz <= 20000.0 && hz > chosenHz) {
                chosen = static_cast<uint16_t>(i);
                chosenHz = hz;
            }
        }
        ASSERT_GT(chosenHz, 0.0);
        realRateHz = chosenHz;
        ASSERT_EQ(api::setSamplingRate(chosen), vx4cl::Success);
        ASSERT_TRUE(waitFor([&] { return amplifier->status().received.samplingRate == chosen; }, waitMs));
        ASSERT_EQ(api::getSamplingRate(rate), vx4cl::Success);
        rateHz = vx4sim::toBaseUnit(rate.value, rate.prefix);
    }

    // The constant protocol at `mv`, applied through the library.
    void holdVoltage(double mv) {
        std::vector<std::string> names, images;
        std::vector<std::vector<uint16_t>> v, t, s, f, a;
        ASSERT_EQ(api::getProtocolList(names, images, v, t, s, f, a), vx4cl::Success);
        std::vector<std::string> voltageNames;
        std::vector<vx4cl::RangedMeasurement_t> ranges;
        std::vector<vx4cl::Measurement_t> defaults;
        ASSERT_EQ(api::getProtocolVoltages(voltageNames, ranges, defaults), vx4cl::Success);
        const auto protocol = std::find(names.begin(), names.end(), "Constant");
        const auto vhold = std::find(voltageNames.begin(), voltageNames.end(), "Vhold");
        ASSERT_NE(protocol, names.end());
        ASSERT_NE(vhold, voltageNames.end());
        const uint64_t messages = amplifier->status().messagesReceived;
        ASSERT_EQ(api::selectVoltageProtocol(static_cast<uint32_t>(protocol - names.begin())), vx4cl::Success);
        ASSERT_EQ(api::setProtocolVoltage(static_cast<uint32_t>(vhold - voltageNames.begin()), {mv, milli, "V"}),
                  vx4cl::Success);
        ASSERT_EQ(api::applyProtocol(), vx4cl::Success);
        ASSERT_TRUE(waitFor(
            [&] {
                const vx4sim::SimAmplifierStatus_t status = amplifier->status();
                return status.messagesReceived > messages && status.received.protocolStart;
            },
            waitMs));
    }

    // Lets `total` of the device's time pass in steps; after each the device
    // has been asked for what it made.
    void advance(vx4::Clock::Duration total, vx4::Clock::Duration step = 50ms) {
        for (vx4::Clock::Duration done{0}; done < total; done += step) {
            clock.advance(std::min(step, total - done));
            const uint64_t polled = driver->callCount(ftdi::SimCall_t::QueueStatus);
            ASSERT_TRUE(waitFor([&] { return driver->callCount(ftdi::SimCall_t::QueueStatus) >= polled + 2; }, waitMs));
        }
    }

    // Waits until everything the device has sent is in the ring: the driver's
    // queue is empty, the receive thread has polled on long enough to take
    // what it held back, and the producer has stored it (the ring stops
    // growing; with the device's time standing still nothing more comes).
    bool settle() {
        if (!waitFor([&] { return driver->channelState(serial, 'B').queuedBytes == 0; }, waitMs)) {
            return false;
        }
        const uint64_t drained = driver->callCount(ftdi::SimCall_t::QueueStatus);
        if (!waitFor([&] { return driver->callCount(ftdi::SimCall_t::QueueStatus) >= drained + 20; }, waitMs)) {
            return false;
        }
        uint64_t rows = ring().rowsWritten();
        QElapsedTimer quiet;
        quiet.start();
        return waitFor(
            [&] {
                if (ring().rowsWritten() != rows) {
                    rows = ring().rowsWritten();
                    quiet.restart();
                }
                return quiet.elapsed() >= 300;
            },
            waitMs);
    }

    // The library's rate and ranges, as the main window pushes them.
    void pushSettings(DataWriterConsumer &writer, RecordSettingsDialog &dialog) {
        dialog.onSamplingRateChanged(rate, rate);
        writer.setRecordSettingsDialog(&dialog);
        writer.onSamplingRateChanged(rate, rate);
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

    // The range of a file channel (current channels, then general-purpose
    // channels) and of the voltage channel.
    vx4cl::RangedMeasurement_t channelRange(uint32_t channel) const {
        vx4cl::RangedMeasurement_t range;
        if (channel < currentChannels) {
            EXPECT_EQ(api::getCurrentRange(range, static_cast<uint16_t>(channel)), vx4cl::Success);
        } else {
            EXPECT_EQ(api::getGpRange(range, static_cast<uint16_t>(channel - currentChannels)), vx4cl::Success);
        }
        return range;
    }
    static vx4cl::RangedMeasurement_t voltageRange() {
        vx4cl::RangedMeasurement_t range;
        EXPECT_EQ(api::getVoltageRange(range), vx4cl::Success);
        return range;
    }

    // Records about two seconds of the device's time with a writer of this
    // format; `rows` receives the converted rows the producer delivered to the
    // ring meanwhile (set B, as the writers read it), `rowCount` their number.
    template <class Writer> void record(int format, std::vector<double> &rows, int64_t &rowCount) {
        settings.set(RecordSettingsDialog::recordPathKey, folder.path() + QLatin1Char('/'));
        settings.set(RecordSettingsDialog::recordNameKey, "rec");
        settings.set(RecordSettingsDialog::recordFormatKey, format);
        settings.set(RecordSettingsDialog::recordDurationKey, 0.0); // until stopped
        settings.set(RecordSettingsDialog::chunkDurationKey, 0.0);
        settings.set(RecordSettingsDialog::episodicDurationKey, 0.0);
        RecordSettingsDialog dialog;
        ObservedWriter<Writer> writer(ring());
        pushSettings(writer, dialog);
        std::vector<bool> recording;
        QObject receiver;
        QObject::connect(&writer, &DataWriterConsumer::recording, &receiver,
                         [&recording](bool on) { recording.push_back(on); });

        // The device's time stands still: no row arrives between the
        // reference cursor and the writer's.
        const uint64_t firstRow = ring().rowsWritten();
        const uint64_t firstPacket = amplifier->status().packetsSent;
        std::unique_ptr<DataHook> reference(DeviceDataProducer::createDataHook());
        writer.onStartConsuming();
        ASSERT_TRUE(writer.warnings.isEmpty()) << writer.warnings.join('\n').toStdString();
        advance(2s);
        ASSERT_TRUE(settle());
        rowCount = static_cast<int64_t>(ring().rowsWritten() - firstRow);
        const uint64_t packets = amplifier->status().packetsSent - firstPacket;
        EXPECT_EQ(rowCount, static_cast<int64_t>(packets * amplifier->layout().packetSamples))
            << "every row the device sent reached the ring once";
        EXPECT_NEAR(static_cast<double>(rowCount), 2.0 * realRateHz, amplifier->layout().packetSamples);
        ASSERT_TRUE(waitFor([&] { return writer.recordedValues == rowCount * totalChannels; }, waitMs))
            << writer.recordedValues << " values recorded of " << rowCount * totalChannels;
        writer.onStopConsuming();
        ASSERT_TRUE(waitFor([&] { return recording.size() >= 2; }, waitMs));
        EXPECT_EQ(recording, (std::vector<bool>{true, false}));
        EXPECT_TRUE(writer.warnings.isEmpty()) << writer.warnings.join('\n').toStdString();

        reference->read(rows, false, 1, 0);
        ASSERT_EQ(rows.size(), static_cast<size_t>(rowCount) * totalChannels);
        EXPECT_EQ(reference->takeLostRows(), 0u);
        EXPECT_NEAR(amplifier->status().holdingVoltage, holdingMv * 1e-3, 1e-9);
    }

    // Whether a value in the voltage range's unit is within one code of the
    // holding voltage.
    static bool atHoldingVoltage(double value) {
        const vx4cl::RangedMeasurement_t range = voltageRange();
        return std::fabs(vx4sim::toBaseUnit(value, range.prefix) - holdingMv * 1e-3) <=
               vx4sim::toBaseUnit(range.step, range.prefix) * 1.0001;
    }

    QString recordFolder() const { return folder.path() + QStringLiteral("/rec"); }

    StepClock clock;
    SettingsSandbox settings;
    QTemporaryDir folder;
    vx4cl::Measurement_t rate;
    double rateHz = 0.0;     // the rate the writers are told
    double realRateHz = 0.0; // the rate the device really samples at
};

TEST_F(SimulatedRecording, RawFileHoldsEveryRowOnceInFileOrder) {
    std::vector<double> rows;
    int64_t rowCount = 0;
    record<DatDataWriterConsumer>(0, rows, rowCount);
    if (HasFatalFailure()) {
        return;
    }
    const QStringList files = filesIn(recordFolder(), "*.dat");
    ASSERT_EQ(files.size(), 1);
    QFile file(files[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_EQ(bytes.size(), rowCount * totalChannels * 4) << "rows in the file";

    // File columns: the current channels, the general-purpose channels, the
    // voltage channels, each as the float of the ring's converted value.
    std::vector<uint32_t> columns;
    for (uint32_t c = voltageChannels; c < totalChannels; c++) {
        columns.push_back(c);
    }
    for (uint32_t c = 0; c < voltageChannels; c++) {
        columns.push_back(c);
    }
    int mismatches = 0;
    for (int64_t r = 0; r < rowCount && mismatches < 10; r++) {
        for (size_t k = 0; k < columns.size(); k++) {
            float value;
            std::memcpy(&value, bytes.constData() + (r * totalChannels + static_cast<int64_t>(k)) * 4, 4);
            const double expected = rows[static_cast<size_t>(r) * totalChannels + columns[k]];
            const bool holding = columns[k] != 0 || atHoldingVoltage(value);
            if (value != static_cast<float>(expected) || !holding) {
                ADD_FAILURE() << "row " << r << " file column " << k << ": " << value << ", ring " << expected
                              << (holding ? "" : ", not the holding voltage");
                mismatches++;
            }
        }
    }
    const QString header = QString::fromUtf8([&] {
        QFile h(recordFolder() + QStringLiteral("/rec.vxh"));
        return h.open(QIODevice::ReadOnly) ? h.readAll() : QByteArray();
    }());
    EXPECT_TRUE(header.contains(QString::fromStdString("Range: " + channelRange(0).label(8) + "\n")))
        << header.toStdString();
}

TEST_F(SimulatedRecording, AbfFilesReadBackWithEveryRowChannelsAndUnits) {
    std::vector<double> rows;
    int64_t rowCount = 0;
    record<AbfDataWriterConsumer>(1, rows, rowCount);
    if (HasFatalFailure()) {
        return;
    }
    const uint32_t fileChannels = currentChannels + gpChannels;
    QStringList paths;
    for (uint32_t k = 0; k < fileChannels; k++) {
        paths << QStringLiteral("%1/rec_CH%2_000.abf").arg(recordFolder()).arg(k + 1, 3, 10, QLatin1Char('0'));
    }
    ASSERT_EQ(filesIn(recordFolder(), "*.abf"), paths);

    QProcess process;
    process.start(VEXA4_SYSTEM_PYTHON,
                  QStringList{VEXA4_ABF_READBACK_SCRIPT, "--samples", QString::number(samplesShown)} + paths);
    ASSERT_TRUE(process.waitForFinished(800000)) << "the read-back script did not finish";
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    const QJsonArray results = QJsonDocument::fromJson(process.readAllStandardOutput()).object()["files"].toArray();
    ASSERT_EQ(results.size(), paths.size());

    const vx4cl::RangedMeasurement_t voltage = voltageRange();
    for (uint32_t k = 0; k < fileChannels; k++) {
        const vx4cl::RangedMeasurement_t range = channelRange(k);
        const bool current = k < currentChannels;
        const QString name = current ? QStringLiteral("I%1").arg(k) : QStringLiteral("GP%1").arg(k - currentChannels);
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
            ASSERT_EQ(view["sweeps"].toArray().size(), 1);
            EXPECT_EQ(view["sweeps"][0].toInt(), rowCount) << "rows in the file";

            // The first and last rows: the channel's and the voltage's values
            // of the ring within one code; the voltage at the holding voltage.
            const struct {
                const char *part;
                int64_t firstRow;
            } parts[] = {{"head", 0}, {"tail", rowCount - samplesShown}};
            for (const auto &part : parts) {
                const QJsonArray signal = view[part.part][0][0].toArray();
                const QJsonArray volts = view[part.part][0][1].toArray();
                ASSERT_EQ(signal.size(), samplesShown);
                ASSERT_EQ(volts.size(), samplesShown);
                for (int i = 0; i < samplesShown; i++) {
                    const size_t at = static_cast<size_t>(part.firstRow + i) * totalChannels;
                    EXPECT_NEAR(signal[i].toDouble(), rows[at + voltageChannels + k], range.step * 1.0001)
                        << part.part << " " << i;
                    EXPECT_NEAR(volts[i].toDouble(), rows[at], voltage.step * 1.0001) << part.part << " " << i;
                    EXPECT_TRUE(atHoldingVoltage(volts[i].toDouble())) << part.part << " " << i;
                }
            }
        }
    }
}

} // namespace
