// A recording from the simulated two-/four-channel device through the data
// producer, with the raw writer and with the ABF writer: two seconds of the
// device's time, then the files hold exactly the rows the producer delivered
// to the ring meanwhile, in the file's channel order and units, with the
// voltage channel at the holding voltage the device applies.
#include "acquisition/abfdatawriterconsumer.h"
#include "acquisition/datdatawriterconsumer.h"
#include "simulator/devicedefinition.h"
#include "tests/support/recordingtestsupport.h"
#include "tests/support/simulateddevicefixture.h"
#include "tests/support/simulatedrecordingsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace {

using namespace vx4test;
using namespace std::chrono_literals;
namespace api = vx4CommLib;

constexpr int milli = 4;
constexpr double holdingMv = 50.0;
constexpr int waitMs = deviceWaitMs;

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

    void advance(vx4::Clock::Duration total) { advanceDeviceTime(clock, *driver, total); }
    bool settle() { return settleDevice(*driver, serial); }

    static vx4cl::RangedMeasurement_t voltageRange() {
        vx4cl::RangedMeasurement_t range;
        EXPECT_EQ(api::getVoltageRange(range), vx4cl::Success);
        return range;
    }

    // Records about two seconds of the device's time with a writer of this
    // format; `reference` receives the rows the producer delivered to the
    // ring meanwhile (set B, as the writers read it).
    template <class Writer> void record(int format, std::unique_ptr<RecordingReference> &reference) {
        settings.set(RecordSettingsDialog::recordPathKey, folder.path() + QLatin1Char('/'));
        settings.set(RecordSettingsDialog::recordNameKey, "rec");
        settings.set(RecordSettingsDialog::recordFormatKey, format);
        settings.set(RecordSettingsDialog::recordDurationKey, 0.0); // until stopped
        settings.set(RecordSettingsDialog::chunkDurationKey, 0.0);
        settings.set(RecordSettingsDialog::episodicDurationKey, 0.0);
        RecordSettingsDialog dialog;
        ObservedWriter<Writer> writer(ring());
        pushLibrarySettings(writer, dialog, rate);
        std::vector<bool> recording;
        QObject receiver;
        QObject::connect(&writer, &DataWriterConsumer::recording, &receiver,
                         [&recording](bool on) { recording.push_back(on); });

        // The device's time stands still: no row arrives between the
        // reference cursor and the writer's.
        reference = std::make_unique<RecordingReference>(*amplifier, false);
        writer.onStartConsuming();
        ASSERT_TRUE(writer.warnings.isEmpty()) << writer.warnings.join('\n').toStdString();
        advance(2s);
        ASSERT_TRUE(settle());
        const int64_t rowCount = reference->rowsDelivered();
        EXPECT_NEAR(static_cast<double>(rowCount), 2.0 * realRateHz, amplifier->layout().packetSamples);
        ASSERT_TRUE(waitFor([&] { return writer.recordedValues == rowCount * totalChannels; }, waitMs))
            << writer.recordedValues << " values recorded of " << rowCount * totalChannels;
        writer.onStopConsuming();
        ASSERT_TRUE(waitFor([&] { return recording.size() >= 2; }, waitMs));
        EXPECT_EQ(recording, (std::vector<bool>{true, false}));
        EXPECT_TRUE(writer.warnings.isEmpty()) << writer.warnings.join('\n').toStdString();

        ASSERT_NO_FATAL_FAILURE(reference->finish());
        EXPECT_EQ(reference->rowCount(), rowCount);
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

    StillClock clock;
    SettingsSandbox settings;
    QTemporaryDir folder;
    vx4cl::Measurement_t rate;
    double rateHz = 0.0;     // the rate the writers are told
    double realRateHz = 0.0; // the rate the device really samples at
};

TEST_F(SimulatedRecording, RawFileHoldsEveryRowOnceInFileOrder) {
    std::unique_ptr<RecordingReference> reference;
    record<DatDataWriterConsumer>(0, reference);
    if (HasFatalFailure()) {
        return;
    }
    const QStringList files = filesIn(recordFolder(), "*.dat");
    ASSERT_EQ(files.size(), 1);
    expectRawFileHolds(files[0], *reference, atHoldingVoltage);
    const QString header = QString::fromUtf8([&] {
        QFile h(recordFolder() + QStringLiteral("/rec.vxh"));
        return h.open(QIODevice::ReadOnly) ? h.readAll() : QByteArray();
    }());
    EXPECT_TRUE(header.contains(QString::fromStdString("Range: " + reference->channelRanges[0].label(8) + "\n")))
        << header.toStdString();
}

TEST_F(SimulatedRecording, AbfFilesReadBackWithEveryRowChannelsAndUnits) {
    std::unique_ptr<RecordingReference> reference;
    record<AbfDataWriterConsumer>(1, reference);
    if (HasFatalFailure()) {
        return;
    }
    QStringList paths;
    for (uint32_t k = 0; k < currentChannels + gpChannels; k++) {
        paths << QStringLiteral("%1/rec_CH%2_000.abf").arg(recordFolder()).arg(k + 1, 3, 10, QLatin1Char('0'));
    }
    ASSERT_EQ(filesIn(recordFolder(), "*.abf"), paths);
    expectAbfFilesHold(paths, *reference, rateHz, atHoldingVoltage);
}

} // namespace
