// Throughput of ABF sample writing: pairs of 16-bit values (channel, voltage)
// appended to one file per recorded channel, as the ABF recording writer
// does, at 200 kHz. "x_realtime" is the ratio of the rows written per second
// of processor time into each channel file to the 200000 rows per second the
// device delivers ("x_realtime_wall" the same per wall-clock second).
// The files go to $VEXA4_BENCH_DIR (default: the temporary folder) and are
// closed and restarted every 16 MiB, so the disk holds little; what is
// measured is therefore mostly the way through the page cache.
#include "bench/support/benchtime.h"
#include "platform/abf/abf.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double realTimeRowsPerSecond = 200000.0;
constexpr std::int64_t restartValues = 8 * 1024 * 1024; // 16 MiB of 16-bit values

std::filesystem::path benchFolder() {
    const char *folder = std::getenv("VEXA4_BENCH_DIR");
    return folder != nullptr ? std::filesystem::path(folder) : std::filesystem::temp_directory_path();
}

// Opens `path` with the data in block 8, behind a minimal header.
bool start(ABF &abf, const std::string &path) {
    if (abf.Open(path, 50) != 1) {
        return false;
    }
    abf.InitFileInfo();
    abf.InitStrings();
    abf.PutString("Vexa4");
    abf.fileInfo.StringsSection = {7, static_cast<std::uint32_t>(abf.GetStringsTotLen()), abf.GetStringNumber()};
    abf.fileInfo.DataSection = {8, 2, 0};
    return abf.WriteStrings() == 1;
}

bool finish(ABF &abf) {
    abf.fileInfo.ProtocolSection = {1, abfProtocolBytes, 1};
    return abf.WriteFileInfo() == 1 && abf.WriteProtocolInfo() == 1 && abf.Close() == 1;
}

// Arguments: channel files, rows per WriteRawData call (2048 is the
// recording writer's block; 16 rows is one device packet per read).
void writeRawData(benchmark::State &state) {
    const int files = static_cast<int>(state.range(0));
    const int rows = static_cast<int>(state.range(1));
    std::vector<std::int16_t> block(static_cast<std::size_t>(rows) * 2);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<std::int16_t>(i * 37);
    }
    std::vector<std::unique_ptr<ABF>> abfs;
    std::vector<std::string> paths;
    for (int f = 0; f < files; ++f) {
        paths.push_back((benchFolder() / ("vx4_abf_bench_CH" + std::to_string(f + 1) + ".abf")).string());
        abfs.push_back(std::make_unique<ABF>());
        if (!start(*abfs.back(), paths.back())) {
            state.SkipWithError("cannot create the bench files");
            return;
        }
    }
    const vx4bench::Stopwatch clock;
    for (auto _ : state) {
        for (int f = 0; f < files; ++f) {
            ABF &abf = *abfs[static_cast<std::size_t>(f)];
            if (abf.WriteRawData(block.data(), 2, static_cast<int>(block.size())) != 1) {
                state.SkipWithError("a write failed");
                break;
            }
            if (abf.fileInfo.DataSection.llNumEntries >= restartValues &&
                (!finish(abf) || !start(abf, paths[static_cast<std::size_t>(f)]))) {
                state.SkipWithError("a restart failed");
                break;
            }
        }
    }
    const double cpu = clock.cpu();
    const double wall = clock.wall();
    for (int f = 0; f < files; ++f) {
        finish(*abfs[static_cast<std::size_t>(f)]);
        std::error_code ignored;
        std::filesystem::remove(paths[static_cast<std::size_t>(f)], ignored);
    }
    const double rowsPerFile = static_cast<double>(state.iterations()) * rows;
    state.SetBytesProcessed(static_cast<std::int64_t>(rowsPerFile * files * 4));
    state.counters["rows_per_file/s"] = benchmark::Counter(rowsPerFile, benchmark::Counter::kIsRate);
    vx4bench::reportRealTime(state, rowsPerFile / realTimeRowsPerSecond, cpu, wall);
}

BENCHMARK(writeRawData)
    ->ArgNames({"files", "rows"})
    ->ArgsProduct({{1, 4, 16, 32}, {2048, 16}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
