#ifndef VX4_ANALYSIS_RCESTIMATIONMACHINES_H
#define VX4_ANALYSIS_RCESTIMATIONMACHINES_H

#include <cstddef>
#include <functional>
#include <vector>

// How the rows handed to an estimation machine are laid out and scaled. The
// voltage of a row is its first value; its currents are the `currents` values
// from column `firstCurrent` on.
struct RcLayout_t {
    size_t stride = 1;
    size_t firstCurrent = 1;
    size_t currents = 0;
    // Factor from the voltage range's unit to volts.
    double voltageScale = 1.0;
    // Per current channel, the factor from its range's unit to amperes.
    const double *currentScales = nullptr;
    // Per current channel, its range's step (one code) in the range's unit;
    // null: the limits are not known and no current counts as clipped.
    const double *currentSteps = nullptr;
    // Hertz.
    double samplingRate = 1.0;
};

// The current codes the device library reports as saturation: a current at
// or beyond them was clipped at the range's limit (the filtered data may
// reach one code further up).
constexpr double saturatedCodeHigh = 32766.0;
constexpr double saturatedCodeLow = -32768.0;

// Receives one estimate per current channel (NaN where none is valid) and,
// per channel, whether its averaging windows held a clipped current (its
// estimate is then NaN); answers whether the machine goes on measuring (true)
// or goes idle.
using RcEstimateSink_t = std::function<bool(const std::vector<double> &estimate, const std::vector<bool> &saturated)>;

// What the estimation consumers drive: a restart (learn again from the next
// row, sums sized for `currents` channels) and a run over `rowCount` rows of
// `layout.stride` values, the state living on to the next run. No thread, no
// lock: the caller serialises.
class RcEstimationMachine {
public:
    virtual ~RcEstimationMachine() = default;
    virtual void restart(size_t currents) = 0;
    virtual void step(const RcLayout_t &layout, const double *rows, size_t rowCount, const RcEstimateSink_t &sink) = 0;
};

// Resistance from a periodic three-level square wave on the first voltage
// channel: the machine learns the three levels, takes the largest of the
// three steps, averages the currents on the level before it (G) and on the
// level after it (H) over three periods and estimates R = ΔV / ΔI per
// channel. A level equal to none of the learnt ones restarts it from that
// row.
class ResistanceMachine : public RcEstimationMachine {
public:
    static constexpr int requiredPeriods = 3;

    void restart(size_t currents) override;
    void step(const RcLayout_t &layout, const double *rows, size_t rowCount, const RcEstimateSink_t &sink) override;

    bool idle() const { return state == Idle; }
    // The levels the last set-up chose, and their step in volts.
    double levelBefore() const { return g; }
    double levelAfter() const { return h; }
    double stepVolts() const { return deltaV; }

private:
    enum State_t { Seed, FindLevel0, Level0, Level1, Level2, WaitG, SkipG, AverageG, WaitH, SkipH, AverageH, Idle };

    // Set-up once the three levels are known: the next state.
    State_t setUp(double voltageScale);
    bool isLearntLevel(double v) const { return v == levels[0] || v == levels[1] || v == levels[2]; }
    void finish(const RcLayout_t &layout, const RcEstimateSink_t &sink);

    State_t state = Seed;
    double v0 = 0.0;
    double levels[3] = {0.0, 0.0, 0.0};
    // Rows of each level plus one (the level's first row is counted twice).
    int lengths[3] = {0, 0, 0};
    double largestStep = 0.0;
    int largestIndex = -1;
    double deltaV = 0.0;
    double g = 0.0;
    double h = 0.0;
    int gSkip = 0, gAverage = 0, gCounter = 0;
    int hSkip = 0, hAverage = 0, hCounter = 0;
    int periods = 0;
    std::vector<double> sumsA, sumsB, estimate;
    // Per channel: a current of the windows since the last estimate was clipped.
    std::vector<bool> clipped;
};

// Capacitance from a triangular wave on the first voltage channel. After the
// first turning point the machine learns one rising and one falling ramp
// (ramp A is the first of them), then averages each channel's current over
// the middle of every ramp: as many rows skipped after the turning row as
// before the next one (a tenth of the learnt ramp), every row between added
// once, so that the resistive current V/R cancels between the two ramps.
// Every ramp row is counted once in its ramp's length. After ten periods
// C = (Ī_B − Ī_A) · T_A·T_B / ((T_A + T_B) · ΔV). A reversal before a window
// is complete, or a learnt ramp under ten rows, restarts it from that row.
//
// The windows stand on whole rows while a ramp's turning point may fall
// between two (a ramp of 61.04 rows at 1.22 kHz): the window of each ramp may
// then sit up to half a row off its centre, both ramps the same way in time,
// so their mean voltages differ and V/R would no longer cancel (17 % too much
// C for 200 MOhm and 10 pF at 1.22 kHz). The currents are therefore compared
// at the same voltage: each channel's conductance is the slope of its
// current over the voltage within the windows (one slope for both ramps,
// each ramp keeping its own offset), and Ī_B − Ī_A is taken less that slope
// times the difference of the windows' mean voltages. Centred windows are
// unchanged.
class CapacitanceMachine : public RcEstimationMachine {
public:
    static constexpr int requiredPeriods = 10;

    void restart(size_t currents) override;
    void step(const RcLayout_t &layout, const double *rows, size_t rowCount, const RcEstimateSink_t &sink) override;

    bool idle() const { return state == Idle; }

private:
    enum State_t { Seed, FindDirection, SkipPartialRamp, LearnA, LearnB, RampA, RampB, Idle };

    bool isReversal(double v) const { return direction > 0 ? previous > v : v > previous; }
    // The reversal row `v` is the first row of the next ramp.
    void enterRamp(double v, int &length);
    void finish(const RcLayout_t &layout, const RcEstimateSink_t &sink);

    State_t state = Seed;
    double previous = 0.0;
    int direction = 1;
    // Rows of the ramps since the last estimate (each row once), and the
    // sums of their turning voltages.
    int lengthA = 0, lengthB = 0;
    double endA = 0.0, endB = 0.0;
    int skipA = 0, averageA = 0;
    int skipB = 0, averageB = 0;
    // Rows of the current ramp seen so far.
    int rampRow = 0;
    int periods = 0;

    // The averaging windows of one direction since the last estimate: sums
    // of the voltage, its square, and per channel of the current and of the
    // current times the voltage.
    struct Window_t {
        double sumV = 0.0;
        double sumVV = 0.0;
        std::vector<double> sumI;
        std::vector<double> sumVI;
        // Per channel: a current of the window was clipped.
        std::vector<bool> clipped;

        void clear(size_t currents);
        void add(const RcLayout_t &layout, const double *row);
        // With `rows` rows: the voltage's spread about its mean, and channel
        // c's covariance of current and voltage (both times `rows`).
        double spreadV(double rows) const { return sumVV - sumV * sumV / rows; }
        double spreadVI(size_t c, double rows) const { return sumVI[c] - sumV * sumI[c] / rows; }
    };
    Window_t windowA, windowB;
    std::vector<double> estimate;
    std::vector<bool> saturated;
};

#endif
