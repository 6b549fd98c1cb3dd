// Throughput of the recording writers: the raw (".dat") and the ABF writer
// record rows of 34 values (1 voltage, 32 current and 1 general-purpose
// channel) from a sample ring that the benchmark fills as fast as the writer
// takes them. "x_realtime" is the ratio of the rows recorded per second to the
// 200 kHz row rate of the device. Every channel is recorded; each recording
// holds 2 s of data and its files are removed afterwards. Files go to
// $VEXA4_BENCH_DIR (default: the temporary folder).
#include "acquisition/abfdatawriterconsumer.h"
#include "acquisition/datdatawriterconsumer.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

constexpr uint32_t voltageChannels = 1, currentChannels = 32, gpChannels = 1;
constexpr uint32_t rowValues = voltageChannels + currentChannels + gpChannels;
constexpr double realTimeRowsPerSecond = 200000.0;
constexpr double recordSeconds = 2.0;
constexpr int64_t batchRows = 2048;

// The dialog is a widget: one application object on the offscreen platform,
// and a settings store of its own.
QTemporaryDir &settingsFolder() {
    static QTemporaryDir folder;
    return folder;
}

void ensureApplication() {
    static int argc = 1;
    static char name[] = "writers_bench";
    static char *argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static QApplication application(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Ostrevin S.R.L."));
        QCoreApplication::setApplicationName(QStringLiteral("Vexa4"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder().path());
    }
}

QString benchFolder() {
    const char *folder = std::getenv("VEXA4_BENCH_DIR");
    return folder != nullptr ? QString::fromLocal8Bit(folder) : QDir::tempPath();
}

// A writer that counts what it has written and prints what it would show.
template <class Writer> class CountingWriter : public Writer {
public:
    explicit CountingWriter(SampleRing &ring) : Writer(nullptr, ring) {}
    ~CountingWriter() override { this->onStopConsuming(); }
    std::atomic<int64_t> values{0};
    std::atomic<bool> failed{false};

protected:
    void warnUser(const QString &text) override {
        failed = true;
        std::fprintf(stderr, "writer: %s\n", qPrintable(text));
    }
    bool writeValues(int64_t offset, int64_t count) override {
        const bool written = Writer::writeValues(offset, count);
        values += written ? count : 0;
        failed = failed || !written;
        return written;
    }
};

template <class Writer> void recordRows(benchmark::State &state, int format) {
    ensureApplication();
    QTemporaryDir records(benchFolder() + QStringLiteral("/vx4_writers_bench_XXXXXX"));
    if (!records.isValid()) {
        state.SkipWithError("cannot create the record folder");
        return;
    }
    QSettings settings;
    settings.setValue(RecordSettingsDialog::recordPathKey, records.path() + QLatin1Char('/'));
    settings.setValue(RecordSettingsDialog::recordNameKey, QStringLiteral("bench"));
    settings.setValue(RecordSettingsDialog::recordFormatKey, format);
    settings.setValue(RecordSettingsDialog::recordDurationKey, recordSeconds);
    settings.sync();
    const vx4cl::Measurement_t rate{200.0, vx4cl::noPrefixIndex + 1, "Hz"};
    RecordSettingsDialog dialog;
    dialog.onSamplingRateChanged(rate, rate);

    SampleRing ring;
    ring.allocateTables(voltageChannels, currentChannels, gpChannels);
    ring.setStopped(false);
    const auto rowsPerRecording = static_cast<int64_t>(recordSeconds * realTimeRowsPerSecond);
    double recordedRows = 0.0;
    double seconds = 0.0;
    int64_t row = 0;
    for (auto _ : state) {
        CountingWriter<Writer> writer(ring);
        writer.setRecordSettingsDialog(&dialog);
        writer.onSamplingRateChanged(rate, rate);
        const auto begin = std::chrono::steady_clock::now();
        writer.onStartConsuming();
        // Fill as fast as the writer takes rows, never lapping it.
        for (int64_t fed = 0; fed < rowsPerRecording && !writer.failed;) {
            if (fed - writer.values / rowValues > SampleRing::rowCount / 2) {
                std::this_thread::yield();
                continue;
            }
            SampleRing::Batch batch(ring);
            for (int64_t r = 0; r < batchRows; ++r, ++row, ++fed) {
                const SampleRing::WriteRow_t out = batch.row();
                for (uint32_t c = 0; c < rowValues; ++c) {
                    out.rawA[c] = out.rawB[c] = static_cast<int16_t>(row * 7 + c);
                    out.convertedA[c] = out.convertedB[c] = static_cast<double>(row + c);
                }
                batch.commitRow();
            }
        }
        while (writer.isRunning() && !writer.failed) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        writer.onStopConsuming();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        recordedRows += static_cast<double>(writer.values) / rowValues;
        if (writer.failed) {
            state.SkipWithError("a recording failed");
            break;
        }
        QDir(records.path() + QStringLiteral("/bench")).removeRecursively();
        QCoreApplication::processEvents();
    }
    ring.setStopped(true);
    state.SetBytesProcessed(static_cast<int64_t>(recordedRows * rowValues * (format == 0 ? 4 : 2)));
    state.counters["rows/s"] = benchmark::Counter(recordedRows / seconds);
    state.counters["x_realtime"] = recordedRows / (seconds * realTimeRowsPerSecond);
}

void rawWriter(benchmark::State &state) {
    recordRows<DatDataWriterConsumer>(state, 0);
}

void abfWriter(benchmark::State &state) {
    recordRows<AbfDataWriterConsumer>(state, 1);
}

BENCHMARK(rawWriter)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(abfWriter)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace
