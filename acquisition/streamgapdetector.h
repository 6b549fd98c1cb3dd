#ifndef VX4_ACQUISITION_STREAMGAPDETECTOR_H
#define VX4_ACQUISITION_STREAMGAPDETECTOR_H

#include <chrono>
#include <cstdint>

// Finds rows that went missing without any flag: compares the rows delivered
// with the rows the device's real sampling rate predicts for the elapsed time,
// in windows of at least one second, and reports a shortfall beyond what
// crystals and USB scheduling ever cause (0.5 % of the window plus 10 ms of
// rows, for rows held back at a window's edges). A stall of 200 ms is always
// reported; one dropped packet is not (the frames carry no number to tell).
//
// The first rows after a start, a rate change or a restart open the window:
// rows that were queued before it do not count. Used by the producer thread
// only.
class StreamGapDetector {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds window{1000};
    static constexpr double tolerance = 0.005;
    static constexpr std::chrono::milliseconds schedulingSlack{10};

    // Rows per second; 0 (unknown) stops the comparison.
    void setRate(double rowsPerSecond);
    // The stream was interrupted knowingly (stop, lost connection): the next
    // rows open a new window.
    void restart() { started = false; }
    // `rows` rows were delivered at `now` (0 for a pass without data). Returns
    // the rows missing when a window closes short, else 0.
    int64_t onRows(Clock::time_point now, uint64_t rows);

private:
    double rate = 0.0;
    bool started = false;
    Clock::time_point windowStart;
    uint64_t delivered = 0;
};

#endif
