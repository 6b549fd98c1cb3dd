#ifndef VX4_BENCH_SUPPORT_QTBENCHMAIN_H
#define VX4_BENCH_SUPPORT_QTBENCHMAIN_H

// The main() of a benchmark program that needs a Qt application: the
// application lives in main's frame, so it is destroyed before the program's
// exit runs down Qt's thread storage. A function-local `static QApplication`
// is destroyed after it, and the program ends with SIGSEGV once its figures
// are printed.
//
// Use: VX4_BENCHMARK_MAIN_WITH_QT(QApplication) (widgets; offscreen platform
// unless QT_QPA_PLATFORM says otherwise) or VX4_BENCHMARK_MAIN_WITH_QT(
// QCoreApplication) instead of linking benchmark_main's own main().

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace vx4bench {

template <class Application> int runBenchmarksWithApplication(int argc, char **argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    {
        Application application(argc, argv);
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}

} // namespace vx4bench

#define VX4_BENCHMARK_MAIN_WITH_QT(Application)                                                                        \
    int main(int argc, char **argv) {                                                                                  \
        return vx4bench::runBenchmarksWithApplication<Application>(argc, argv);                                        \
    }

#endif
