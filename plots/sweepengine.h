#ifndef VX4_PLOTS_SWEEPENGINE_H
#define VX4_PLOTS_SWEEPENGINE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// What the live plots show, computed from the rows the plot consumer reads:
// one sweep array per channel that is filled from left to right and then
// starts again at the left, the time of each sweep point, the optional
// trigger with its pre-trigger ring, and per-channel baselines. No thread, no
// lock, no Qt: the plot consumer owns one engine and drives it from its
// thread.
//
// Rows hold the voltage channels, then the current channels, then the
// general-purpose channels (V + C + G = T values); a channel is addressed by
// its index within a row. The rows given to addRows are the ring reader's
// output: with a decimation d > 1 every 2d input rows arrive as a row of
// maxima followed by a row of minima, each of which becomes one sweep point.
class SweepEngine {
public:
    // Points per channel and sweep.
    static constexpr int maxSweepPoints = 8192;
    // Rows of input per sweep point, at most: 2 x maxDecimation - 1 is the
    // most rows a ring read may wait for, so a read always has a whole
    // maximum/minimum pair to deliver once it returns.
    static constexpr int maxDecimation = 65536;
    // Input rows one sweep may span; longer durations are cut to this.
    static constexpr int64_t maxPlottedRows = int64_t(maxSweepPoints) * maxDecimation;
    // The most rows one read waits for.
    static constexpr uint32_t maxRowsWanted = 2 * uint32_t(maxDecimation) - 1;
    // Seconds of data per read.
    static constexpr double readInterval = 0.025;
    // Values the pre-trigger ring holds at least; it always holds more than
    // one whole sweep of rows.
    static constexpr int preTriggerRingValues = 1048576;

    // The values of ProtocolDataPlot::TriggerType_t, 0 meaning no trigger.
    enum TriggerType_t { NoTrigger = 0, RisingEdge = 1, FallingEdge = 2 };
    enum TriggerState_t {
        Searching = 0, // waiting for the trigger channel on the starting side
        Armed = 1,     // on the starting side, waiting for the crossing
        Fired = 2,     // crossed: the pre-trigger rows go into the sweep next
        Draining = 3   // no search until the sweep wraps
    };

    SweepEngine(int voltageChannels, int currentChannels, int gpChannels);
    SweepEngine(const SweepEngine &) = delete;
    SweepEngine &operator=(const SweepEngine &) = delete;

    int voltageChannels() const { return voltageCount; }
    int currentChannels() const { return currentCount; }
    int gpChannels() const { return gpCount; }
    int totalChannels() const { return totalCount; }

    // Plans the sweep for a sampling rate (Hz) and a plotted duration (s):
    // framesPerRead = nearest(rate x 0.025), points = nearest(rate x
    // duration), decimation = (points - 1) / 8192 + 1, sweepLength = points /
    // decimation, time step decimation / rate. A rate that is not a finite
    // positive number, and a duration that is not a positive number, count
    // as 0 (nothing is shown); a duration longer than maxPlottedRows rows
    // (infinite included) is cut to that length. No point is shown that holds
    // no row of the new timing: where the rate or the decimation changes,
    // and with a trigger set where the length changes, every point is unset
    // (not a number) until written again, and a triggered sweep starts again,
    // searched for in new rows, its pre-trigger rows among them only; a
    // free-running sweep that grows unsets the points beyond its old end.
    // Without a trigger the sweep position is kept: a shrunk sweep wraps
    // after the next row. With a trigger set, the pre-trigger count follows
    // the new sweep length.
    void setTiming(double samplingRate, double duration);
    double samplingRate() const { return rate; }
    // The duration in use, after the bounds above.
    double duration() const { return plottedDuration; }
    int framesPerRead() const { return readRows; }
    int decimation() const { return rowsPerPoint; }
    int sweepLength() const { return length; }
    int sweepPosition() const { return position; }
    // Rows a read waits for: more than framesPerRead and at least one whole
    // maximum/minimum pair, so that no read returns empty-handed while rows
    // are still coming.
    uint32_t rowsWanted() const;
    // Rows a read waits for when the next report is due in `seconds`: as
    // rowsWanted, but no more than arrive by then (0 or less: none beyond one
    // whole maximum/minimum pair), so a report is never a whole read late.
    uint32_t rowsWantedWithin(double seconds) const;
    // maxSweepPoints times, of which the first sweepLength are in use.
    const double *timeValues() const { return times.get(); }

    // The sweep array of the channel at a row index (maxSweepPoints values,
    // the first sweepLength shown); a point no row was written to since the
    // timing last changed is not a number.
    const double *sweep(int channel) const { return sweeps.get() + std::size_t(channel) * maxSweepPoints; }

    // A range change of one channel: its shown points, its values in the
    // pre-trigger ring and, when it is the trigger channel, the trigger level
    // are multiplied by factor.
    void rescaleChannel(int channel, double factor);

    // Sets the trigger: type 1 rising, 2 falling; relX is the trigger time
    // as a fraction of the duration (held within 0 to 1); level in the
    // channel's unit. The search starts at the next wrap of the sweep when
    // running, at once otherwise; the pre-trigger ring starts empty. A type
    // or channel that does not exist clears the trigger instead.
    void setTrigger(int type, double relX, double level, int channel, bool running);
    // No trigger; the state stays (without a trigger every state streams).
    void clearTrigger();
    int triggerType() const { return trigger; }
    TriggerState_t triggerState() const { return state; }
    double triggerRelX() const { return relativeX; }
    double triggerLevel() const { return level; }
    int triggerChannel() const { return channelIndex; }
    // Values (not rows) shown before the trigger point.
    int preTriggerCount() const { return preTriggerValues; }
    bool preTriggerFilled() const { return ringFilled; }

    // Starts the baselines of a new read.
    void beginRead();
    // Adds whole rows of T values (a partial row at the end is ignored).
    void addRows(const double *values, std::size_t count);

    // Rows written into the sweep since beginRead, and per current channel
    // then per general-purpose channel the sum of their values.
    int baselineRows() const { return baselineRowCount; }
    const std::vector<double> &baselineSums() const { return sums; }
    // The sums divided by baselineRows (zeros without rows).
    void baselineMeans(std::vector<double> &means) const;
    // True once when the sweep wrapped since the previous call.
    bool takeSweepWrapped();

    // The sweep points changed since the previous call, as `count` points
    // from index `first` on, wrapping at sweepLength (count >= sweepLength:
    // every point, as after a change of timing or a rescale); then none.
    void takeChangedPoints(int &first, int &count);

private:
    bool searching() const { return trigger != NoTrigger && (state == Searching || state == Armed); }
    std::size_t search(const double *values, std::size_t i, std::size_t n);
    void fire();
    std::size_t stream(const double *values, std::size_t i, std::size_t n);
    // Writes one row at the sweep position; true when the sweep wrapped.
    bool writeRow(const double *row);
    void updatePreTriggerCount();
    // Points [first, end) of every channel hold no row.
    void unsetPoints(int first, int end);
    // With a trigger set: the sweep is searched for again from its start.
    void restartTriggeredSweep();

    const int voltageCount;
    const int currentCount;
    const int gpCount;
    const int totalCount;

    double rate = 0.0;
    double plottedDuration = 0.0;
    int readRows = 0;
    int rowsPerPoint = 1;
    int length = 0;
    int position = 0;
    std::unique_ptr<double[]> times;
    struct Free_t {
        void operator()(double *p) const;
    };
    // maxSweepPoints values per channel, channel after channel; not a number
    // until written (nothing to draw).
    std::unique_ptr<double, Free_t> sweeps;

    int trigger = NoTrigger;
    TriggerState_t state = Draining;
    double relativeX = 0.0;
    double level = 0.0;
    int channelIndex = -1;
    int preTriggerValues = 0;
    bool ringFilled = false;
    // Whole rows: a row never straddles the end, and channel c of every row
    // sits at an index congruent to c modulo T. Made when a trigger is first
    // set (most sessions never set one), and not cleared: only values written
    // since are ever read, those below ringWritten.
    std::unique_ptr<double[]> ring;
    std::size_t ringSize = 0;
    std::size_t ringIndex = 0;
    std::size_t ringWritten = 0;

    std::vector<double> sums;
    int baselineRowCount = 0;
    bool wrapped = false;
    // Points changed since takeChangedPoints: from changedFirst on, changedCount of them.
    int changedFirst = 0;
    int changedCount = maxSweepPoints;
};

#endif
