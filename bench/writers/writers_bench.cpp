// Throughput of the recording writers: the raw (".dat") and the ABF writer
// record rows of 34 values (1 voltage, 32 current and 1 general-purpose
// channel, or the type-24 board's 1, 16 and 17) from a sample ring that the benchmark fills as fast as the writer
// takes them. "x_realtime" is the ratio of the rows recorded per second of the
// writer thread's processor time to the 200 kHz row rate of the device
// ("x_realtime_wall" per wall-clock second, which includes waiting for the
// disk). Every channel is recorded; each recording holds 2 s of data and its
// files are removed afterwards. The ring is written through once before
// timing, as a running acquisition has long since touched every page of it.
// Files go to $VEXA4_BENCH_DIR (default: the temporary folder).
#include "acquisition/abfdatawriterconsumer.h"
#include "acquisition/datdatawriterconsumer.h"
#include "acquisition/recording.h"
#include "acquisition/recordsettingsdialog.h"
#include "bench/support/benchtime.h"
#include "devicelib/devicetyperegistry.h"
#include "devicelib/messagedispatcher.h"
#include "devices/devicefamilies.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

// Values of a row: voltage, current and general-purpose channels.
struct RowLayout_t {
    uint32_t voltage = 0, current = 0, gp = 0;
    uint32_t total() const { return voltage + current + gp; }
};

// 0: the 34-value test layout; 1: the heaviest built device, the type-24
// high-current board as its registered class defines it (1 + 16 + 17).
RowLayout_t rowLayout(int64_t which) {
    if (which == 0) {
        return {1, 32, 1};
    }
    vx4cl::registerDeviceFamilies();
    const std::unique_ptr<vx4cl::MessageDispatcher> device(vx4cl::deviceConstructor(24)("BENCH024"));
    RowLayout_t layout;
    device->getChannelsNumber(layout.voltage, layout.current, layout.gp);
    return layout;
}
constexpr double realTimeRowsPerSecond = 200000.0;
constexpr double recordSeconds = 2.0;
constexpr int64_t batchRows = 2048;
constexpr int64_t maxLeadRows = 16384;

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

// A writer that counts what it has written, the processor time its thread
// has used so far, and prints what it would show.
template <class Writer> class CountingWriter : public Writer {
public:
    explicit CountingWriter(SampleRing &ring) : Writer(nullptr, ring) {}
    ~CountingWriter() override { this->onStopConsuming(); }
    std::atomic<int64_t> values{0};
    std::atomic<bool> failed{false};
    std::atomic<double> threadCpu{0.0};

protected:
    void warnUser(const QString &text) override {
        failed = true;
        std::fprintf(stderr, "writer: %s\n", qPrintable(text));
    }
    bool writeValues(Recording &recording, int64_t offset, int64_t count) override {
        const bool written = Writer::writeValues(recording, offset, count);
        threadCpu = vx4bench::threadCpuSeconds();
        values += written ? count : 0;
        failed = failed || !written;
        return written;
    }
};

template <class Writer> void recordRows(benchmark::State &state, int format) {
    ensureApplication();
    const RowLayout_t layout = rowLayout(state.range(0));
    const uint32_t rowValues = layout.total();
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
    ring.allocateTables(layout.voltage, layout.current, layout.gp);
    int64_t row = 0;
    auto storeBatch = [&] {
        SampleRing::Batch batch(ring);
        for (int64_t r = 0; r < batchRows; ++r, ++row) {
            const SampleRing::WriteRow_t out = batch.row();
            for (uint32_t c = 0; c < rowValues; ++c) {
                out.rawA[c] = out.rawB[c] = static_cast<int16_t>(row * 7 + c);
                out.convertedA[c] = out.convertedB[c] = static_cast<double>(row + c);
            }
            batch.commitRow();
        }
    };
    for (uint32_t lap = 0; lap < SampleRing::rowCount; lap += batchRows) {
        storeBatch();
    }
    ring.setStopped(false);
    const auto rowsPerRecording = static_cast<int64_t>(recordSeconds * realTimeRowsPerSecond);
    double recordedRows = 0.0;
    double seconds = 0.0;
    double cpu = 0.0;
    for (auto _ : state) {
        CountingWriter<Writer> writer(ring);
        writer.setRecordPlan(&dialog);
        writer.onSamplingRateChanged(rate, rate);
        const vx4bench::Stopwatch clock;
        writer.onStartConsuming();
        // Fill as fast as the writer takes rows, at most 80 ms of rows ahead
        // of it: a writer that keeps up with a device reads a few
        // milliseconds of rows at a time, not half a ring.
        for (int64_t fed = 0; fed < rowsPerRecording && !writer.failed;) {
            if (fed - writer.values / rowValues > maxLeadRows) {
                std::this_thread::yield();
                continue;
            }
            storeBatch();
            fed += batchRows;
        }
        while (writer.isRunning() && !writer.failed) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        writer.onStopConsuming();
        seconds += clock.wall();
        cpu += writer.threadCpu;
        recordedRows += static_cast<double>(writer.values) / rowValues;
        if (writer.failed) {
            state.SkipWithError("a recording failed");
            break;
        }
        QDir(records.path() + QStringLiteral("/bench")).removeRecursively();
        QCoreApplication::processEvents();
    }
    ring.setStopped(true);
    state.SetLabel(std::to_string(rowValues) + " values per row");
    state.SetBytesProcessed(static_cast<int64_t>(recordedRows * rowValues * (format == 0 ? 4 : 2)));
    state.counters["rows_per_s"] = cpu > 0.0 ? recordedRows / cpu : 0.0;
    vx4bench::reportRealTime(state, recordedRows / realTimeRowsPerSecond, cpu, seconds);
}

void rawWriter(benchmark::State &state) {
    recordRows<DatDataWriterConsumer>(state, 0);
}

void abfWriter(benchmark::State &state) {
    recordRows<AbfDataWriterConsumer>(state, 1);
}

BENCHMARK(rawWriter)->ArgName("type24")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(abfWriter)->ArgName("type24")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace
