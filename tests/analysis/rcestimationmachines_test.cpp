// The resistance and capacitance machines, fed rows directly (no thread):
// which levels and ramps they learn, when they restart, their NaN rules, and
// the estimates they give for simulated RC cells.
#include "analysis/rcestimationmachines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// A parallel RC cell (ohms, farads) sampled at fs: I = V/R + C·dV/dt, the
// derivative taken row by row.
struct Cell_t {
    double resistance;
    double capacitance;
};

// Rows of one voltage column in mV and one current column per cell in pA.
struct Rows_t {
    std::vector<double> values;
    std::vector<double> scales;
    // Per current column, its range's step (pA); empty: no range.
    std::vector<double> steps;
    size_t stride = 1;
    double samplingRate = 10000.0;

    RcLayout_t layout(double voltageScale = 1e-3) const {
        RcLayout_t l;
        l.stride = stride;
        l.firstCurrent = 1;
        l.currents = stride - 1;
        l.voltageScale = voltageScale;
        l.currentScales = scales.data();
        l.currentSteps = steps.empty() ? nullptr : steps.data();
        l.samplingRate = samplingRate;
        return l;
    }
    size_t rows() const { return values.size() / stride; }
};

Rows_t cellRows(const std::vector<double> &millivolts, const std::vector<Cell_t> &cells, double fs,
                double noisePa = 0.0) {
    std::mt19937 generator(42);
    std::normal_distribution<double> noise(0.0, noisePa > 0 ? noisePa : 1.0);
    Rows_t r;
    r.stride = 1 + cells.size();
    r.samplingRate = fs;
    r.scales.assign(cells.size(), 1e-12);
    for (size_t n = 0; n < millivolts.size(); ++n) {
        const double v = millivolts[n] * 1e-3;
        const double dv = n == 0 ? 0.0 : (millivolts[n] - millivolts[n - 1]) * 1e-3;
        r.values.push_back(millivolts[n]);
        for (const Cell_t &cell : cells) {
            const double amperes = v / cell.resistance + cell.capacitance * dv * fs;
            r.values.push_back(amperes * 1e12 + (noisePa > 0 ? noise(generator) : 0.0));
        }
    }
    return r;
}

// A square wave cycling through `levels` (mV), `rowsPerLevel` rows each,
// starting `offset` rows into the cycle.
std::vector<double> squareWave(const std::vector<double> &levels, int rowsPerLevel, int periods, int offset = 0) {
    std::vector<double> v;
    const int period = rowsPerLevel * int(levels.size());
    for (int n = 0; n < periods * period; ++n) {
        v.push_back(levels[size_t(((n + offset) % period) / rowsPerLevel)]);
    }
    return v;
}

// A triangle of `rampRows` rows per ramp and the given swing (mV) above
// `base`, starting `offset` rows into the period.
std::vector<double> triangleWave(int rampRows, double swing, double base, int periods, int offset = 0) {
    std::vector<double> v;
    const int period = 2 * rampRows;
    const double step = swing / rampRows;
    for (int n = 0; n < periods * period; ++n) {
        const int m = (n + offset) % period;
        v.push_back(base + step * (m <= rampRows ? m : period - m));
    }
    return v;
}

// Runs a machine over all rows, `chunk` rows per step, keeping every
// estimate and the row after which it came.
template <typename Machine> struct Run_t {
    std::vector<std::vector<double>> estimates;
    std::vector<std::vector<bool>> saturations;
    std::vector<size_t> atRow;
    Machine machine;

    void feed(const Rows_t &rows, bool continuous = true, size_t chunk = 997, double voltageScale = 1e-3) {
        machine.restart(rows.stride - 1);
        const RcLayout_t layout = rows.layout(voltageScale);
        size_t done = 0;
        while (done < rows.rows()) {
            const size_t count = std::min(chunk, rows.rows() - done);
            machine.step(layout, rows.values.data() + done * rows.stride, count,
                         [&](const std::vector<double> &e, const std::vector<bool> &saturated) {
                             estimates.push_back(e);
                             saturations.push_back(saturated);
                             atRow.push_back(done + count);
                             return continuous;
                         });
            done += count;
        }
    }
};

const Cell_t cell300M{300e6, 20e-12};

TEST(ResistanceMachine, AThreeLevelCycleUsesItsLargestStepFromEveryStartingPlateau) {
    // 0 → +10 → −10 mV: steps of 10, 20 and 10 mV.
    for (int offset : {0, 20, 40, 7, 33, 59}) {
        SCOPED_TRACE(offset);
        Run_t<ResistanceMachine> run;
        run.feed(cellRows(squareWave({0.0, 10.0, -10.0}, 20, 12, offset), {cell300M}, 10000.0));
        ASSERT_FALSE(run.estimates.empty());
        EXPECT_EQ(run.machine.levelBefore(), 10.0);
        EXPECT_EQ(run.machine.levelAfter(), -10.0);
        EXPECT_NEAR(run.machine.stepVolts(), -0.02, 1e-15);
        EXPECT_NEAR(run.estimates[0][0], 300e6, 300e6 * 1e-9);
    }
}

TEST(ResistanceMachine, PatternsThatNeverYield) {
    struct Case_t {
        const char *name;
        std::vector<double> levels;
        int rowsPerLevel;
    };
    const Case_t cases[] = {
        // After three edges the machine expects level 0 again.
        {"two levels", {-10.0, 10.0}, 20},
        // One row per level: no average fits on a plateau.
        {"plateaus of one row", {0.0, 10.0, -10.0}, 1},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        Run_t<ResistanceMachine> run;
        run.feed(cellRows(squareWave(c.levels, c.rowsPerLevel, 60), {cell300M}, 10000.0));
        EXPECT_TRUE(run.estimates.empty());
    }
    // Two rows per level are enough.
    Run_t<ResistanceMachine> run;
    run.feed(cellRows(squareWave({0.0, 10.0, -10.0}, 2, 60), {cell300M}, 10000.0));
    EXPECT_FALSE(run.estimates.empty());
}

TEST(ResistanceMachine, AnInvalidCurrentDifferenceIsNaNForItsChannelOnly) {
    const std::vector<double> wave = squareWave({0.0, 10.0, -10.0}, 30, 10);
    Rows_t rows = cellRows(wave, {cell300M, cell300M, cell300M}, 10000.0);
    for (size_t n = 0; n < rows.rows(); ++n) {
        // Channel 1 carries the opposite current, channel 2 a constant one.
        rows.values[n * rows.stride + 2] = -rows.values[n * rows.stride + 2];
        rows.values[n * rows.stride + 3] = 5.0;
    }
    Run_t<ResistanceMachine> run;
    run.feed(rows);
    ASSERT_FALSE(run.estimates.empty());
    ASSERT_EQ(run.estimates[0].size(), 3u);
    EXPECT_NEAR(run.estimates[0][0], 300e6, 300e6 * 1e-9);
    EXPECT_TRUE(std::isnan(run.estimates[0][1]));
    EXPECT_TRUE(std::isnan(run.estimates[0][2]));
}

// The rows a device of a ±`rangePa` range delivers: every current clipped to
// the range's codes, -32768 to 32766 steps.
Rows_t clippedTo(Rows_t rows, double rangePa) {
    const double step = rangePa / 32767.0;
    rows.steps.assign(rows.stride - 1, step);
    for (size_t n = 0; n < rows.rows(); ++n) {
        for (size_t c = 1; c < rows.stride; ++c) {
            double &current = rows.values[n * rows.stride + c];
            current = std::clamp(std::round(current / step), -32768.0, 32766.0) * step;
        }
    }
    return rows;
}

// On a ±200 pA range, an estimate whose averaging windows hold a clipped
// current, at either limit, is no value; clipping outside the windows (the
// charging spikes at a step) harms nothing, nor does a range of unknown limits.
TEST(RcMachines, AClippedCurrentInTheWindowsGivesNoEstimate) {
    const double fs = 10000.0;
    // 100 mV through 450 MOhm is 222 pA; through 1 GOhm 100 pA. The 50 pF
    // cell's charging spikes at the steps reach tens of nA.
    const std::vector<Cell_t> cells = {{450e6, 10e-12}, {1e9, 10e-12}, {2e9, 50e-12}};
    struct Case_t {
        const char *name;
        bool resistance;
        std::vector<double> wave; // mV
    };
    const Case_t cases[] = {
        // Levels +100 (G) and -30 mV (H) in the windows.
        {"square wave, clipped at the top", true, squareWave({0.0, 100.0, -30.0}, 200, 6)},
        {"square wave, clipped at the bottom", true, squareWave({0.0, -100.0, 30.0}, 200, 6)},
        // Windows from 10 to 90 mV, 2 V/s: 200 pA + 20 pA on the rising ramp
        // of the first cell.
        {"triangle, clipped at the top", false, triangleWave(500, 100.0, 0.0, 14)},
        {"triangle, clipped at the bottom", false, triangleWave(500, 100.0, -100.0, 14)},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        const Rows_t rows = clippedTo(cellRows(c.wave, cells, fs), 200.0);
        std::vector<std::vector<double>> estimates;
        std::vector<std::vector<bool>> saturations;
        if (c.resistance) {
            Run_t<ResistanceMachine> run;
            run.feed(rows, false);
            estimates = run.estimates;
            saturations = run.saturations;
        } else {
            Run_t<CapacitanceMachine> run;
            run.feed(rows, false);
            estimates = run.estimates;
            saturations = run.saturations;
        }
        ASSERT_EQ(estimates.size(), 1u);
        EXPECT_EQ(saturations.front(), (std::vector<bool>{true, false, false}));
        EXPECT_TRUE(std::isnan(estimates.front()[0])) << estimates.front()[0];
        for (size_t k = 1; k < cells.size(); ++k) {
            const double truth = c.resistance ? cells[k].resistance : cells[k].capacitance;
            EXPECT_NEAR(estimates.front()[k], truth, truth * 0.01) << k;
        }
    }

    // Without limits nothing counts as clipped: the clipped channel gives the
    // plausible, wrong value.
    Rows_t unknown = clippedTo(cellRows(cases[0].wave, cells, fs), 200.0);
    unknown.steps.clear();
    Run_t<ResistanceMachine> run;
    run.feed(unknown, false);
    ASSERT_EQ(run.estimates.size(), 1u);
    EXPECT_EQ(run.saturations.front(), std::vector<bool>(cells.size(), false));
    EXPECT_GT(run.estimates.front()[0], 1.05 * cells[0].resistance);
}

TEST(ResistanceMachine, AForeignLevelWhileWaitingRestartsFromThatRow) {
    // Levels 0, +10, −10 (G = +10, H = −10), 40 rows each. After two and a
    // half periods one row takes a level of its own: on the 0 plateau the
    // machine waits for G, on the last row of the +10 plateau it waits for H.
    const int period = 120;
    for (int glitchRow : {2 * period + 10, 2 * period + 79}) {
        SCOPED_TRACE(glitchRow);
        std::vector<double> wave = squareWave({0.0, 10.0, -10.0}, 40, 20);
        wave[size_t(glitchRow)] = 3.0;
        Run_t<ResistanceMachine> run;
        run.feed(cellRows(wave, {cell300M}, 10000.0), true, 1);
        ASSERT_FALSE(run.estimates.empty());
        // Had the periods before the glitch counted, the first estimate would
        // come before row 4 · period.
        EXPECT_GT(run.atRow[0], size_t(glitchRow + 3 * period));
        EXPECT_NEAR(run.estimates[0][0], 300e6, 300e6 * 1e-9);
    }
}

TEST(ResistanceMachine, SquareWaveOnNoisyRcCellsGivesTheirResistance) {
    // 10 kHz, 2000 rows per level: τ = 6 ms and 5 ms settle long before the
    // averaging window; 0.5 pA of noise.
    const std::vector<Cell_t> cells = {{300e6, 20e-12}, {500e6, 10e-12}};
    Run_t<ResistanceMachine> run;
    run.feed(cellRows(squareWave({-20.0, 0.0, 20.0}, 2000, 6, 700), cells, 10000.0, 0.5));
    ASSERT_FALSE(run.estimates.empty());
    EXPECT_NEAR(run.estimates[0][0], 300e6, 300e6 * 0.005);
    EXPECT_NEAR(run.estimates[0][1], 500e6, 500e6 * 0.005);
}

TEST(RcMachines, ContinuousMeasuresOnAndOneShotGoesIdle) {
    const Rows_t square = cellRows(squareWave({0.0, 10.0, -10.0}, 20, 40), {cell300M}, 10000.0);
    const Rows_t triangle = cellRows(triangleWave(50, 10.0, 0.0, 60), {cell300M}, 10000.0);
    for (bool continuous : {false, true}) {
        SCOPED_TRACE(continuous);
        Run_t<ResistanceMachine> r;
        r.feed(square, continuous);
        Run_t<CapacitanceMachine> c;
        c.feed(triangle, continuous);
        EXPECT_EQ(r.machine.idle(), !continuous);
        EXPECT_EQ(c.machine.idle(), !continuous);
        // 40 periods: one learnt, then one estimate per 3; 60 periods: one
        // learnt, then one estimate per 10.
        EXPECT_EQ(r.estimates.size(), continuous ? 13u : 1u);
        EXPECT_EQ(c.estimates.size(), continuous ? 5u : 1u);
    }
}

TEST(CapacitanceMachine, TriangularWaveOnRcCellsGivesTheirCapacitance) {
    // Ramps of 20 to 1000 rows; R·C from 1 to 10^4 sample periods, so the
    // resistive current is up to 500 times the capacitive one. A second cell
    // carries the capacitive current with the wrong sign.
    const double fs = 10000.0;
    const double c = 20e-12;
    for (int rampRows : {20, 21, 37, 100, 1000}) {
        for (double rcSamples : {1.0, 30.0, 1e4}) {
            SCOPED_TRACE(testing::Message() << rampRows << " rows, RC " << rcSamples);
            const double r = rcSamples / fs / c;
            Rows_t rows = cellRows(triangleWave(rampRows, 10.0, -25.0, 13, rampRows / 3), {{r, c}, {r, -c}}, fs);
            Run_t<CapacitanceMachine> run;
            run.feed(rows, false);
            ASSERT_EQ(run.estimates.size(), 1u);
            EXPECT_NEAR(run.estimates[0][0], c, c * 0.005);
            EXPECT_TRUE(std::isnan(run.estimates[0][1]));
        }
    }
}

TEST(CapacitanceMachine, TurningPointsBetweenRowsStillGiveTheCapacitance) {
    // A 100 ms triangle of ±25 mV sampled as a device does: at rates whose
    // ramps are no whole number of rows (61.04 rows at 1.22 kHz), the
    // voltage column in codes of 0.0625 mV, the current from the exact
    // voltage. The turning points fall between rows at a phase that drifts
    // slowly, so the windows sit off their ramps' centres.
    struct Case_t {
        double fs;
        Cell_t cell;
        double tolerance;
    };
    const Case_t cases[] = {
        {1220.703125, {200e6, 10e-12}, 0.015},
        {1220.703125, {500e6, 25e-12}, 0.015},
        {19531.25, {200e6, 10e-12}, 0.002},
    };
    const double quantum = 0.0625;
    for (const Case_t &k : cases) {
        for (double phase : {0.0, 0.2, 0.4, 0.6, 0.8}) {
            SCOPED_TRACE(testing::Message() << k.fs << " Hz, " << k.cell.resistance << " Ohm, phase " << phase);
            const double rampRows = 0.05 * k.fs;
            std::vector<double> millivolts;
            for (int n = 0; n < int(3.0 * k.fs); ++n) {
                const double m = std::fmod(n + phase, 2.0 * rampRows);
                millivolts.push_back(m < rampRows ? -25.0 + 50.0 * m / rampRows
                                                  : 25.0 - 50.0 * (m - rampRows) / rampRows);
            }
            Rows_t rows = cellRows(millivolts, {k.cell}, k.fs);
            for (size_t n = 0; n < rows.rows(); ++n) {
                rows.values[n * rows.stride] = std::round(rows.values[n * rows.stride] / quantum) * quantum;
            }
            Run_t<CapacitanceMachine> run;
            run.feed(rows);
            ASSERT_GE(run.estimates.size(), 2u);
            for (const std::vector<double> &estimate : run.estimates) {
                EXPECT_NEAR(estimate[0], k.cell.capacitance, k.tolerance * k.cell.capacitance);
            }
        }
    }
}

TEST(CapacitanceMachine, RampsUnderTenRowsNeverYield) {
    for (int rampRows : {5, 9, 10}) {
        SCOPED_TRACE(rampRows);
        Run_t<CapacitanceMachine> run;
        run.feed(cellRows(triangleWave(rampRows, 10.0, 0.0, 50), {cell300M}, 10000.0));
        EXPECT_EQ(run.estimates.empty(), rampRows < 10);
    }
}

TEST(CapacitanceMachine, ZeroSwingInVoltsGivesNaN) {
    // A voltage range whose scale to volts is 0.
    Run_t<CapacitanceMachine> run;
    run.feed(cellRows(triangleWave(50, 10.0, 0.0, 13), {cell300M, cell300M}, 10000.0), false, 997, 0.0);
    ASSERT_EQ(run.estimates.size(), 1u);
    EXPECT_TRUE(std::isnan(run.estimates[0][0]));
    EXPECT_TRUE(std::isnan(run.estimates[0][1]));
}

TEST(CapacitanceMachine, AReversalInsideAWindowRestarts) {
    const int rampRows = 50;
    std::vector<double> wave = triangleWave(rampRows, 10.0, 0.0, 30);
    // A dip in the middle of a ramp after three periods.
    const size_t glitch = size_t(6 * rampRows + rampRows / 2);
    wave[glitch] = wave[glitch - 2];
    Run_t<CapacitanceMachine> run;
    run.feed(cellRows(wave, {cell300M}, 10000.0), true, 1);
    ASSERT_FALSE(run.estimates.empty());
    EXPECT_GT(run.atRow[0], glitch + size_t(20 * rampRows));
    EXPECT_NEAR(run.estimates[0][0], 20e-12, 20e-12 * 0.005);
}

} // namespace
