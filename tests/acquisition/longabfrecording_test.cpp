// A long gap-free ABF recording of the heaviest simulated device (the
// high-current sixteen-channel board, 34 values a row) at its top rate, in
// real time, through the data producer and the ABF writer; then every file
// is read by every reader (tools/abf_readback.py), which must show every
// sample the file's header counts. It takes minutes and gigabytes, so it
// runs only when asked: VEXA4_LONG_ABF_SECONDS gives the recording's length
// (60 for a minute); unset, the test is skipped.
#include "acquisition/abfdatawriterconsumer.h"
#include "acquisition/devicedataproducer.h"
#include "acquisition/samplering.h"
#include "devicelib/vx4commlib.h"
#include "platform/ftdi/activedriver.h"
#include "platform/ftdi/simdriver.h"
#include "simulator/devicedefinition.h"
#include "simulator/simulator.h"
#include "tests/acquisition/simulatedboardtest.h"
#include "tests/support/recordingtestsupport.h"
#include "tests/support/simtestsupport.h"
#include "tests/support/simulatedrecordingsupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

namespace {

using namespace vx4test;
namespace api = vx4CommLib;

// The same serial appears in the environment string set by the test, and the two must agree.
constexpr const char *longSerial = "SIM02401";

// Samples of each signal the file's header counts (data entries / 2).
int64_t headerSamples(const QString &path) {
    // A file that can't be opened gives -1, which fails the caller's minimum check.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray head = file.read(512);
    int64_t entries = 0;
    // The count is an eight-byte integer starting at byte 244. It is copied out because a byte
    // buffer promises no alignment for a wider type.
    std::memcpy(&entries, head.constData() + 236 + 8, sizeof entries);
    return entries / 2;
}

TEST(LongAbfRecording, EveryReaderShowsEverySampleOfEveryFile) {
    const char *text = std::getenv("VEXA4_LONG_ABF_SECONDS");
    // Unset, zero, negative and non-numeric settings all end in the skip, before any global state
    // is touched.
    const int seconds = text != nullptr ? std::atoi(text) : 0;
    if (seconds <= 0) {
        GTEST_SKIP() << "set VEXA4_LONG_ABF_SECONDS to the recording's length";
    }
    setenv("VEXA4_SIM_DEVICES", "SIM02401:3/14/129", 1);
    vx4sim::installSimulator();
    auto driver = ftdi::SimDriver::fromEnvironment();
    // Only a raw pointer is handed over; the local variable keeps ownership, so the driver must
    // stay alive until the pointer is cleared at the end.
    ftdi::setActiveDriver(driver.get());
    auto simulator = std::make_unique<vx4sim::Simulator>(*driver);
    ASSERT_TRUE(simulator->attach(simDevice(longSerial, 3, 14, 129)));
    std::vector<std::string> ids;
    ASSERT_EQ(api::detectDevices(ids), vx4cl::Success);
    ASSERT_EQ(api::connect({longSerial}), vx4cl::Success);

    std::vector<vx4cl::Measurement_t> rates;
    ASSERT_EQ(api::getRealSamplingRates(rates), vx4cl::Success);
    // An index into the rates list, used both to set the device and to look up the rate's value.
    const uint16_t top = vx4test::fastestRateIndex(rates);
    ASSERT_EQ(api::setSamplingRate(top), vx4cl::Success);
    vx4cl::Measurement_t rate;
    ASSERT_EQ(api::getSamplingRate(rate), vx4cl::Success);
    const double rateHz = vx4sim::toBaseUnit(rates[top].value, rates[top].prefix);

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    SettingsSandbox settings;
    // The folder is temporary, so the recorded gigabytes go away with it. The record name set next
    // is also the subfolder searched for files later.
    settings.set(RecordSettingsDialog::recordPathKey, folder.path() + QLatin1Char('/'));
    settings.set(RecordSettingsDialog::recordNameKey, "long");
    settings.set(RecordSettingsDialog::recordFormatKey, 1);
    settings.set(RecordSettingsDialog::recordDurationKey, 0.0);
    settings.set(RecordSettingsDialog::chunkDurationKey, 0.0);
    settings.set(RecordSettingsDialog::episodicDurationKey, 0.0);
    RecordSettingsDialog dialog;
    auto producer = std::make_unique<DeviceDataProducer>();
    ASSERT_TRUE(producer->hasTables());
    producer->onSamplingRateChanged(rates[top], rate);
    {
        ObservedWriter<AbfDataWriterConsumer> writer(SampleRing::instance());
        ASSERT_NO_FATAL_FAILURE(pushLibrarySettings(writer, dialog, rate));
        // The writer starts before the producer and stops while it is still running, so the
        // recording lies wholly within the stream.
        writer.onStartConsuming();
        producer->start();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        writer.onStopConsuming();
        // A warning fails the test even if the files turn out readable.
        EXPECT_TRUE(writer.warnings.isEmpty()) << writer.warnings.join('\n').toStdString();
    }
    producer->onStopProducing();
    producer.reset();

    const QStringList files = filesIn(folder.path() + QStringLiteral("/long"), "*.abf");
    ASSERT_FALSE(files.isEmpty());
    std::cout << files.size() << " files at " << rateHz << " Hz" << std::endl;
    for (const QString &path : files) {
        const int64_t samples = headerSamples(path);
        // The tenth allowed covers time lost at start and stop. At 100 kHz, for example, 60
        // seconds would give 6,000,000 samples, and the file must hold more than 5,400,000.
        EXPECT_GT(samples, static_cast<int64_t>(seconds * rateHz * 0.9)) << path.toStdString();
        QElapsedTimer timer;
        timer.start();
        QProcess process;
        // The header's own count is passed on as the number of rows, so the script checks the
        // readers against what the file claims.
        process.start(VEXA4_SYSTEM_PYTHON, QStringList{VEXA4_ABF_READBACK_SCRIPT, "--samples", "0", "--rows",
                                                       QString::number(samples), path});
        // Minus one waits without limit; the default of 30 seconds could cut off the reading of a
        // large file.
        ASSERT_TRUE(process.waitForFinished(-1));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
        std::cout << path.toStdString() << ": " << samples << " samples a signal, read whole by every reader in "
                  << timer.elapsed() / 1000.0 << " s" << std::endl;
    }

    // Disconnecting comes first, while the simulated driver is still the active one. The pointer
    // is cleared before the local driver is destroyed.
    EXPECT_EQ(api::disconnect(), vx4cl::Success);
    ftdi::setActiveDriver(nullptr);
    vx4sim::uninstallSimulator();
    unsetenv("VEXA4_SIM_DEVICES");
}

} // namespace
