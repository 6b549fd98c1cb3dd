#ifndef VX4_ACQUISITION_STREAMGAPDETECTOR_H
#define VX4_ACQUISITION_STREAMGAPDETECTOR_H

#include <chrono>
#include <cstdint>

// Finds rows that went missing without any flag: compares the rows received
// with the rows the device's real sampling rate predicts for the elapsed time
// and reports a shortfall beyond what crystals and USB scheduling ever cause
// (0.5 % of the time since the stream was last on time, plus 10 ms of rows).
// A stall of 200 ms is always reported; one dropped packet is not (the frames
// carry no number to tell).
//
// The rows received are those delivered plus those the library still holds
// (`queued`): rows that wait for a late reader are not missing. The balance
// (rows received less rows predicted) is carried across windows. Rows are
// never received ahead of the device, so the highest balance is a level the
// stream really reached: a surplus (rows that were held somewhere before the
// stream opened, or a late reader catching up) raises the level, and a
// shortfall below it stays owed until it is reported or made good. A window
// is judged once it has lasted a second and the stream has had a short while
// to settle, at the best balance seen since the window closed: a reader that
// is merely late at the close catches up within the settling time and is not
// reported. While the balance still rises (a reader catching up) the judgment
// waits, up to a window longer.
//
// The first rows after a start, a rate change or a restart open the stream:
// rows delivered or queued before then do not count. Used by the producer
// thread only.
class StreamGapDetector {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds window{1000};
    static constexpr double tolerance = 0.005;
    static constexpr std::chrono::milliseconds schedulingSlack{10};
    // How long after a window's close its best balance is looked for.
    static constexpr std::chrono::milliseconds settling{200};
    // A shortfall within the tolerance is forgiven after this long, so a
    // crystal slower than its nominal rate never adds up to a report, and the
    // allowance never grows past a fraction of a 200 ms stall.
    static constexpr std::chrono::milliseconds horizon{10000};

    // Rows per second; 0 (unknown) stops the comparison.
    void setRate(double rowsPerSecond);
    // The stream was interrupted knowingly (stop, lost connection): the next
    // rows open it again.
    void restart() { started = false; }
    // `rows` rows were delivered at `now` (0 for a pass without data) and
    // `queued` rows wait in the library after them. Returns the rows missing
    // when a judged window falls short, else 0.
    int64_t onRows(Clock::time_point now, uint64_t rows, uint64_t queued = 0);

private:
    double rate = 0.0;
    bool started = false;
    Clock::time_point openedAt;
    // Rows queued at the opening (they were sent before it), and rows
    // delivered since.
    uint64_t openingQueued = 0;
    uint64_t delivered = 0;
    // The level the stream is held to and when it was last reached.
    double level = 0.0;
    Clock::time_point levelAt;
    Clock::time_point windowStart;
    // A closed window waiting for its settling time, and its best balance
    // and when that was reached.
    bool settlingWindow = false;
    Clock::time_point closedAt;
    double best = 0.0;
    Clock::time_point bestAt;

    int64_t judge();
};

#endif
