#include "acquisition/streamgapdetector.h"

#include <cmath>

void StreamGapDetector::setRate(double rowsPerSecond) {
    rate = std::isfinite(rowsPerSecond) && rowsPerSecond > 0.0 ? rowsPerSecond : 0.0;
    started = false;
}

int64_t StreamGapDetector::onRows(Clock::time_point now, uint64_t rows) {
    if (rate <= 0.0) {
        return 0;
    }
    if (!started) {
        if (rows == 0) {
            return 0; // the window opens with the first rows
        }
        started = true;
        windowStart = now;
        delivered = 0;
        return 0;
    }
    delivered += rows;
    const std::chrono::duration<double> elapsed = now - windowStart;
    if (elapsed < window || rows == 0) {
        // A window closes only on a pass with rows: rows that a stall held
        // back, not lost, arrive with it.
        return 0;
    }
    const double expected = rate * elapsed.count();
    const double shortfall = expected - static_cast<double>(delivered);
    windowStart = now;
    delivered = 0;
    const double allowed = expected * tolerance + rate * std::chrono::duration<double>(schedulingSlack).count();
    return shortfall > allowed ? std::llround(shortfall) : 0;
}
