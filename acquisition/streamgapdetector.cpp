#include "acquisition/streamgapdetector.h"

#include <algorithm>
#include <cmath>

namespace {

double seconds(StreamGapDetector::Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

void StreamGapDetector::setRate(double rowsPerSecond) {
    rate = std::isfinite(rowsPerSecond) && rowsPerSecond > 0.0 ? rowsPerSecond : 0.0;
    started = false;
}

int64_t StreamGapDetector::onRows(Clock::time_point now, uint64_t rows, uint64_t queued) {
    if (rate <= 0.0) {
        return 0;
    }
    if (!started) {
        if (rows == 0) {
            return 0; // the stream opens with the first rows
        }
        started = true;
        openedAt = now;
        openingQueued = queued;
        delivered = 0;
        level = 0.0;
        levelAt = now;
        windowStart = now;
        settlingWindow = false;
        return 0;
    }
    delivered += rows;
    const double balance =
        static_cast<double>(delivered + queued) - static_cast<double>(openingQueued) - rate * seconds(now - openedAt);

    // Rows are never received ahead of the device: a peak is a level the
    // stream really reached.
    if (balance > level) {
        level = balance;
        levelAt = now;
    }
    int64_t missing = 0;
    if (settlingWindow) {
        // Rising by more than the scheduling slack: still catching up.
        if (balance > best + rate * seconds(schedulingSlack)) {
            bestAt = now;
        }
        best = std::max(best, balance);
        // A reader that is still catching up is given time, up to a window
        // more, before what it has not delivered counts as missing.
        const bool settled = now - bestAt >= settling || now - closedAt >= settling + window;
        if (now - closedAt >= settling && settled) {
            missing = judge();
        }
    }
    // A window closes only on a pass with rows: rows that a stall held back,
    // not lost, arrive with it. One still settling closes the next one later.
    if (!settlingWindow && rows > 0 && now - windowStart >= window) {
        windowStart = now;
        closedAt = now;
        settlingWindow = true;
        best = balance;
        bestAt = now;
    }
    return missing;
}

int64_t StreamGapDetector::judge() {
    settlingWindow = false;
    const double shortfall = level - best;
    const double allowed = rate * (tolerance * seconds(closedAt - levelAt) + seconds(schedulingSlack));
    if (shortfall > allowed) {
        level = best;
        levelAt = closedAt;
        return std::llround(shortfall);
    }
    if (closedAt - levelAt >= horizon) {
        level = best;
        levelAt = closedAt;
    }
    return 0;
}
