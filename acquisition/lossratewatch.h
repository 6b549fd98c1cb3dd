#ifndef VX4_ACQUISITION_LOSSRATEWATCH_H
#define VX4_ACQUISITION_LOSSRATEWATCH_H

#include <cstdint>
#include <deque>

// Tells when a recording loses a large share of its rows: more than a tenth
// of a minute's rows within any minute of the stream (a disk too slow for
// the rate loses nearly all of them). Minutes are counted in stream rows, at
// the rate the recording started with. Tells once per start.
class LossRateWatch {
public:
    // A new recording at `rowsPerSecond`.
    void start(double rowsPerSecond) {
        minuteRows = rowsPerSecond > 0.0 ? static_cast<uint64_t>(rowsPerSecond * 60.0 + 0.5) : 0;
        recent.clear();
        recentRows = 0;
        told = false;
    }

    // A loss of `rows` rows noticed at stream position `position` (the rows
    // the ring had received). True the first time the losses of the last
    // minute exceed a tenth of a minute's rows.
    bool add(uint64_t position, int64_t rows) {
        if (told || rows <= 0 || minuteRows == 0) {
            return false;
        }
        recent.push_back({position, rows});
        recentRows += rows;
        while (!recent.empty() && recent.front().position + minuteRows < position) {
            recentRows -= recent.front().rows;
            recent.pop_front();
        }
        if (static_cast<uint64_t>(recentRows) * 10 > minuteRows) {
            told = true;
        }
        return told;
    }

private:
    struct Loss_t {
        uint64_t position;
        int64_t rows;
    };
    uint64_t minuteRows = 0;
    std::deque<Loss_t> recent;
    int64_t recentRows = 0;
    bool told = false;
};

#endif
