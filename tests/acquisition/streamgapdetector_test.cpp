// The gap detector on passes of the producer, 1 ms apart, at 200 kHz: losses
// of a 200 ms stall and a steady shortfall beyond 0.5 % are found; jitter,
// a single dropped packet and rows held back by a stall are not losses.
#include "acquisition/streamgapdetector.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Clock = StreamGapDetector::Clock;
constexpr double rate = 200000.0;
constexpr uint64_t rowsPerMs = 200;

// Rows delivered by the pass at millisecond `ms`.
using Stream_t = std::function<uint64_t(int ms)>;

// Every report over `durationMs` passes.
std::vector<int64_t> run(StreamGapDetector &detector, int durationMs, const Stream_t &stream) {
    std::vector<int64_t> reports;
    const Clock::time_point start{};
    for (int ms = 0; ms <= durationMs; ++ms) {
        const int64_t missing = detector.onRows(start + std::chrono::milliseconds(ms), stream(ms));
        if (missing != 0) {
            reports.push_back(missing);
        }
    }
    return reports;
}

int64_t total(const std::vector<int64_t> &reports) {
    int64_t sum = 0;
    for (int64_t r : reports) {
        sum += r;
    }
    return sum;
}

TEST(StreamGapDetector, ReportsLostRowsAndNothingElse) {
    struct Case_t {
        const char *name;
        double rate;
        Stream_t stream;
        int64_t missingMin, missingMax;
    };
    const Case_t cases[] = {
        {"steady", rate, [](int) { return rowsPerMs; }, 0, 0},
        {"bursts of 16 ms", rate, [](int ms) { return ms % 16 == 15 ? 16 * rowsPerMs : 0; }, 0, 0},
        {"one packet of 16 rows dropped", rate, [](int ms) { return ms == 1500 ? rowsPerMs - 16 : rowsPerMs; }, 0, 0},
        {"0.4 % short", rate, [](int ms) { return ms % 250 == 0 ? 0 : rowsPerMs; }, 0, 0},
        {"a 200 ms stall whose rows are lost", rate, [](int ms) { return ms >= 1300 && ms < 1500 ? 0 : rowsPerMs; },
         39000, 41000},
        {"a 200 ms stall whose rows come late", rate,
         [](int ms) { return ms >= 1300 && ms < 1500 ? 0
                             : ms == 1500            ? 201 * rowsPerMs
                                                     : rowsPerMs; }, 0, 0},
        {"2 % short", rate, [](int ms) { return ms % 50 == 0 ? 0 : rowsPerMs; }, 3 * 3900, 4 * 4100},
        {"unknown rate", 0.0, [](int ms) { return ms >= 1300 && ms < 1500 ? 0 : rowsPerMs; }, 0, 0},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        StreamGapDetector detector;
        detector.setRate(c.rate);
        const int64_t missing = total(run(detector, 4000, c.stream));
        EXPECT_GE(missing, c.missingMin);
        EXPECT_LE(missing, c.missingMax);
    }
}

// What went missing before a restart (a lost connection, a rate change) is
// not counted after it.
TEST(StreamGapDetector, RestartOpensANewWindow) {
    for (bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "restarted" : "not restarted");
        StreamGapDetector detector;
        detector.setRate(rate);
        const Clock::time_point start{};
        int64_t missing = 0;
        for (int ms = 0; ms <= 3000; ++ms) {
            if (restart && ms == 1500) {
                detector.restart();
            }
            const uint64_t rows = ms >= 1000 && ms < 1500 ? 0 : rowsPerMs;
            missing += detector.onRows(start + std::chrono::milliseconds(ms), rows);
        }
        EXPECT_EQ(missing > 0, !restart);
    }
}

} // namespace
