/*
 * Two state machines that estimate resistance and capacitance from the voltage and current columns
 * of a row stream. Each first learns the shape of the voltage wave, then sums currents over
 * selected parts of each period, and after the required number of periods computes the estimates
 * and hands them to the sink. The sink's answer decides between measuring on with the learnt shape
 * and going idle until restart(). A voltage that does not fit the learnt shape sends the machine
 * back to Seed, which discards the unfinished estimate. All state lives in the object, so a wave
 * may be split across calls of step() at any row.
 */
#include "analysis/rcestimationmachines.h"

#include <algorithm>
#include <cmath>

namespace {

// A current at one of the saturation codes of its range, or beyond (half a
// code of dither aside).
bool isClipped(const RcLayout_t &layout, size_t c, double current) {
    // Without steps there is nothing to compare with, so no current counts as clipped.
    if (layout.currentSteps == nullptr) {
        return false;
    }
    const double step = layout.currentSteps[c];
    if (!(step > 0.0)) {
        return false; // no range known
    }
    // With a step of 2 and a high code H, currents from 2H - 1 upwards count as clipped.
    return current >= (saturatedCodeHigh - 0.5) * step || current <= (saturatedCodeLow + 0.5) * step;
}

void addCurrents(std::vector<double> &sums, std::vector<bool> &clipped, const RcLayout_t &layout, const double *row) {
    const double *currents = row + layout.firstCurrent;
    for (size_t c = 0; c < layout.currents; ++c) {
        // Sums stay in unscaled current units; finish() applies the scale. One clipped row marks
        // the channel until the flags are cleared for the next estimate.
        sums[c] += currents[c];
        if (isClipped(layout, c, currents[c])) {
            clipped[c] = true;
        }
    }
}

void resize(std::vector<double> &sums, std::vector<double> &other, std::vector<double> &estimate,
            std::vector<bool> &clipped, size_t currents) {
    sums.assign(currents, 0.0);
    other.assign(currents, 0.0);
    estimate.assign(currents, 0.0);
    clipped.assign(currents, false);
}

} // namespace

void ResistanceMachine::restart(size_t currents) {
    // Levels and lengths need no reset, because learning overwrites them before they are used.
    state = Seed;
    resize(sumsA, sumsB, estimate, clipped, currents);
}

ResistanceMachine::State_t ResistanceMachine::setUp(double voltageScale) {
    // G and H are the levels before and after the largest voltage step, which gives the largest
    // current difference for a given resistance. For levels 0, 10 and -10 the steps are 10, 20 and
    // 10, so i = 1, G = 10, H = -10 and deltaV is -20 times the scale. For i = 2 the modulo wraps
    // H round to level 0.
    const int i = largestIndex;
    const int j = (i + 1) % 3;
    g = levels[i];
    h = levels[j];
    deltaV = (h - g) * voltageScale;
    // The first half of a level is left out so that the current can settle after the step. A
    // recorded length of 300 gives a skip of 150 and an average of 100, which leaves a margin
    // before the next step.
    gSkip = lengths[i] / 2;
    gAverage = lengths[i] / 3;
    hSkip = lengths[j] / 2;
    hAverage = lengths[j] / 3;
    std::fill(sumsA.begin(), sumsA.end(), 0.0);
    std::fill(sumsB.begin(), sumsB.end(), 0.0);
    std::fill(clipped.begin(), clipped.end(), false);
    // Recorded lengths below 3 give an average of 0, which finish() would divide by.
    if (gAverage < 1 || hAverage < 1) {
        return Seed;
    }
    if (i != 0) {
        return WaitG;
    }
    // The row that ended level 2 starts level 0, which is G.
    gCounter = 1;
    return SkipG;
}

void ResistanceMachine::finish(const RcLayout_t &layout, const RcEstimateSink_t &sink) {
    // The sums run over all periods, so the divisor is the number of periods times the additions
    // per period.
    const double gDivisor = double(periods * gAverage);
    const double hDivisor = double(periods * hAverage);
    for (size_t c = 0; c < layout.currents; ++c) {
        const double iG = sumsA[c] / gDivisor;
        const double iH = sumsB[c] / hDivisor;
        double r = NAN;
        // Equal currents, a zero step and NaN values all fail both tests.
        if ((iH > iG && deltaV > 0) || (iG > iH && deltaV < 0)) {
            // Ohm's law on the differences, so a constant current offset cancels out. With deltaV
            // = 0.02 V, means of 100 and 300 and a scale of 1e-12, r = 0.02 / 2e-10 = 1e8 ohms.
            // The test above gives both differences the same sign, so r is negative only if the
            // scale is.
            r = deltaV / ((iH - iG) * layout.currentScales[c]);
            if (r < 0) {
                r = NAN;
            }
        }
        // A clipped current gives a plausible but wrong value.
        estimate[c] = clipped[c] ? NAN : r;
        sumsA[c] = 0.0;
        sumsB[c] = 0.0;
    }
    // The sink gets references to the members, so the flags may be cleared only after it returns.
    const bool continuous = sink(estimate, clipped);
    std::fill(clipped.begin(), clipped.end(), false);
    periods = 0;
    // WaitG keeps the learnt levels and goes straight on to the next period; Idle ignores rows
    // until restart().
    state = continuous ? WaitG : Idle;
}

// Each state examines the row at `pos`: a row that keeps the state is
// consumed; a row that ends it is examined again by the next state (but for
// the seed, which consumes its row).
void ResistanceMachine::step(const RcLayout_t &layout, const double *rows, size_t rowCount,
                             const RcEstimateSink_t &sink) {
    // Makes room if the layout has more current channels than the last restart() allowed for.
    if (sumsA.size() < layout.currents) {
        restart(layout.currents);
    }
    size_t pos = 0;
    while (pos < rowCount) {
        const double *row = rows + pos * layout.stride;
        const double v = row[0];
        switch (state) {
        case Seed:
            // The stream may begin in the middle of a level, whose full length is then unknown.
            // FindLevel0 therefore passes over the rest of it, and learning starts at the next
            // change.
            v0 = v;
            ++pos;
            largestStep = 0.0;
            largestIndex = -1;
            periods = 0;
            state = FindLevel0;
            break;
        case FindLevel0:
            if (v == v0) {
                ++pos;
            } else {
                levels[0] = v;
                lengths[0] = 1;
                state = Level0;
            }
            break;
        case Level0:
            if (v == levels[0]) {
                ++lengths[0];
                ++pos;
            } else {
                levels[1] = v;
                lengths[1] = 1;
                largestStep = std::fabs(levels[1] - levels[0]);
                largestIndex = 0;
                state = Level1;
            }
            break;
        case Level1:
            if (v == levels[1]) {
                ++lengths[1];
                ++pos;
            } else {
                levels[2] = v;
                lengths[2] = 1;
                const double step = std::fabs(levels[2] - levels[1]);
                // Strictly greater, so that of equal steps the earliest one is kept.
                if (step > largestStep) {
                    largestStep = step;
                    largestIndex = 1;
                }
                state = Level2;
            }
            break;
        case Level2:
            if (v == levels[2]) {
                ++lengths[2];
                ++pos;
            } else {
                // The wave is taken to return from level 2 to level 0, so the third step is
                // measured between the two learnt levels.
                const double step = std::fabs(levels[0] - levels[2]);
                if (step > largestStep) {
                    largestStep = step;
                    largestIndex = 2;
                }
                state = setUp(layout.voltageScale);
            }
            break;
        case WaitG:
            if (v == g) {
                gCounter = 1;
                // The row is not consumed, so SkipG examines it again as the first row of the
                // level.
                state = SkipG;
            } else if (!isLearntLevel(v)) {
                // A voltage that is none of the learnt levels means that the wave has changed, so
                // the levels have to be learnt again.
                state = Seed;
            } else {
                ++pos;
            }
            break;
        case SkipG:
            if (v != g) {
                // The level ended before its average was complete, so it is shorter than the
                // learnt one. Sums of earlier periods are dropped too: setUp() clears them after
                // the new learning.
                state = Seed;
            } else if (gCounter < gSkip) {
                ++gCounter;
                ++pos;
            } else {
                gCounter = 1;
                addCurrents(sumsA, clipped, layout, row);
                state = AverageG;
            }
            break;
        case AverageG:
            if (v != g) {
                state = Seed;
            } else if (gCounter < gAverage) {
                addCurrents(sumsA, clipped, layout, row);
                ++gCounter;
                ++pos;
            } else {
                // The unused end of the G level is passed over in WaitH, since G is itself a
                // learnt level.
                state = WaitH;
            }
            break;
        case WaitH:
            if (v == h) {
                hCounter = 1;
                state = SkipH;
            } else if (!isLearntLevel(v)) {
                state = Seed;
            } else {
                ++pos;
            }
            break;
        case SkipH:
            if (v != h) {
                state = Seed;
            } else if (hCounter < hSkip) {
                ++hCounter;
                ++pos;
            } else {
                hCounter = 1;
                addCurrents(sumsB, clipped, layout, row);
                state = AverageH;
            }
            break;
        case AverageH:
            if (v != h) {
                state = Seed;
            } else if (hCounter < hAverage) {
                addCurrents(sumsB, clipped, layout, row);
                ++hCounter;
                // Reached once per period, because both this branch and the next one leave
                // AverageH. The row is not consumed; WaitG then passes over the rest of H.
                ++pos;
            } else if (++periods < requiredPeriods) {
                state = WaitG;
            } else {
                finish(layout, sink);
            }
            break;
        case Idle:
            // Drops the rest of the batch, since nothing more is to be measured.
            pos = rowCount;
            break;
        }
    }
}

void CapacitanceMachine::Window_t::clear(size_t currents) {
    sumV = 0.0;
    sumVV = 0.0;
    sumI.assign(currents, 0.0);
    sumVI.assign(currents, 0.0);
    clipped.assign(currents, false);
}

void CapacitanceMachine::Window_t::add(const RcLayout_t &layout, const double *row) {
    // These sums are enough to get means and spreads later without storing rows. Voltages 1 and 3
    // give sums of 4 and 10, and their squared distances from the mean 2 add up to 10 - 4 * 4 / 2
    // = 2.
    const double v = row[0];
    sumV += v;
    sumVV += v * v;
    const double *currents = row + layout.firstCurrent;
    for (size_t c = 0; c < layout.currents; ++c) {
        sumI[c] += currents[c];
        sumVI[c] += currents[c] * v;
        if (isClipped(layout, c, currents[c])) {
            clipped[c] = true;
        }
    }
}

void CapacitanceMachine::restart(size_t currents) {
    state = Seed;
    windowA.clear(currents);
    windowB.clear(currents);
    estimate.assign(currents, 0.0);
    saturated.assign(currents, false);
}

// Called on the reversal row, which counts as row 0 of the new ramp; the next row therefore finds
// rampRow at 1. `length` is only incremented, so it adds up over periods unless the caller clears
// it first.
void CapacitanceMachine::enterRamp(double v, int &length) {
    previous = v;
    direction = -direction;
    ++length;
    rampRow = 1;
}

void CapacitanceMachine::finish(const RcLayout_t &layout, const RcEstimateSink_t &sink) {
    // endA and endB are sums of the turning voltages over the same periods as the lengths.
    const double deltaV = (endB - endA) * layout.voltageScale;
    if (deltaV == 0) {
        std::fill(estimate.begin(), estimate.end(), NAN);
    } else {
        // Since I = C * dV/dt, the currents of the two ramps differ by C * deltaV * rate * (1 /
        // lengthA + 1 / lengthB), and this factor is the inverse. Lengths of 100, a deltaV of 0.1
        // V and a rate of 10000 give 0.05, so a difference of 2e-9 A means 1e-10 F. Lengths and
        // deltaV both grow with the number of periods, which cancels out.
        const double factor =
            double(lengthA) * double(lengthB) / (double(lengthA + lengthB) * deltaV) / layout.samplingRate;
        const double aDivisor = double(periods * averageA);
        const double bDivisor = double(periods * averageB);
        // The windows' mean voltages: equal when both sit on their ramps'
        // centres.
        const double vA = windowA.sumV / aDivisor;
        const double vB = windowB.sumV / bDivisor;
        const double spreadV = windowA.spreadV(aDivisor) + windowB.spreadV(bDivisor);
        for (size_t c = 0; c < layout.currents; ++c) {
            const double iA = windowA.sumI[c] / aDivisor;
            const double iB = windowB.sumI[c] / bDivisor;
            // The channel's conductance, in current units per voltage unit.
            const double slope =
                spreadV > 0 ? (windowA.spreadVI(c, aDivisor) + windowB.spreadVI(c, bDivisor)) / spreadV : 0.0;
            // If the windows' mean voltages differ, a conducting channel adds its own current
            // difference; the slope term takes it out before the rest is read as capacitance.
            const double capacitance = (iB - iA - slope * (vB - vA)) * layout.currentScales[c] * factor;
            estimate[c] = capacitance < 0 ? NAN : capacitance;
        }
    }
    for (size_t c = 0; c < layout.currents; ++c) {
        // A clipped current gives a plausible but wrong value.
        saturated[c] = windowA.clipped[c] || windowB.clipped[c];
        if (saturated[c]) {
            estimate[c] = NAN;
        }
    }
    // May be cleared before the sink runs, because `saturated` already holds the combined flags.
    windowA.clear(layout.currents);
    windowB.clear(layout.currents);
    const bool continuous = sink(estimate, saturated);
    // The next estimate sums its lengths and turning voltages from zero, with the learnt skips and
    // window sizes kept.
    lengthA = lengthB = 0;
    endA = endB = 0.0;
    periods = 0;
    state = continuous ? RampA : Idle;
}

// Every row is examined once. A ramp's rows run from the row after a turning
// row (the reversal) up to and including the next turning row.
void CapacitanceMachine::step(const RcLayout_t &layout, const double *rows, size_t rowCount,
                              const RcEstimateSink_t &sink) {
    if (windowA.sumI.size() < layout.currents) {
        restart(layout.currents);
    }
    size_t pos = 0;
    while (pos < rowCount) {
        const double *row = rows + pos * layout.stride;
        const double v = row[0];
        switch (state) {
        case Seed:
            previous = v;
            periods = 0;
            state = FindDirection;
            break;
        case FindDirection:
            // Equal voltages leave the direction open, so the search goes on with the next row.
            if (v > previous) {
                direction = 1;
                state = SkipPartialRamp;
            } else if (v < previous) {
                direction = -1;
                state = SkipPartialRamp;
            }
            previous = v;
            break;
        case SkipPartialRamp:
            // The start of this first ramp was not seen, so its length is useless; learning starts
            // at its end.
            if (isReversal(v)) {
                lengthA = 0;
                enterRamp(v, lengthA);
                state = LearnA;
            } else {
                previous = v;
            }
            break;
        case LearnA:
            if (isReversal(v)) {
                // `previous` is the turning row; v already lies on the other ramp.
                endA = previous;
                lengthB = 0;
                enterRamp(v, lengthB);
                state = LearnB;
            } else {
                previous = v;
                ++lengthA;
            }
            break;
        case LearnB:
            if (!isReversal(v)) {
                previous = v;
                ++lengthB;
                break;
            }
            endB = previous;
            skipA = lengthA / 10;
            skipB = lengthB / 10;
            if (skipA < 1 || skipB < 1) {
                // A ramp under ten rows: learn again from this row.
                state = Seed;
                // Skips the ++pos after the switch, so that Seed examines this same row.
                continue;
            }
            // The rows strictly between two turning rows, less a skip at
            // each end.
            averageA = lengthA - 1 - 2 * skipA;
            averageB = lengthB - 1 - 2 * skipB;
            windowA.clear(layout.currents);
            windowB.clear(layout.currents);
            // lengthA is not cleared here: the learning period stays in the lengths and in endA
            // and endB, although the windows start empty. finish() needs only the ratio of the
            // two, so the extra period does no harm.
            enterRamp(v, lengthA);
            state = RampA;
            break;
        case RampA:
            if (isReversal(v)) {
                // The ramp turned before its window was full, so the wave has changed and the
                // machine learns it again.
                if (rampRow < skipA + averageA) {
                    state = Seed;
                    continue;
                }
                // Added up, not assigned, to match lengthA, which also runs on over the periods.
                endA += previous;
                enterRamp(v, lengthB);
                state = RampB;
                break;
            }
            // Rows near the turning points are left out, where the current is still changing over
            // to the new ramp.
            if (rampRow >= skipA && rampRow < skipA + averageA) {
                windowA.add(layout, row);
            }
            previous = v;
            ++lengthA;
            ++rampRow;
            break;
        case RampB:
            if (isReversal(v)) {
                if (rampRow < skipB + averageB) {
                    state = Seed;
                    continue;
                }
                endB += previous;
                // A period ends with ramp B, so both windows hold the same number of ramps when
                // finish() divides by `periods`.
                if (++periods >= requiredPeriods) {
                    finish(layout, sink);
                } else {
                    state = RampA;
                }
                // Has to come after finish(), which sets lengthA to 0; the other way round, this
                // reversal row would be missing from the next estimate's length.
                enterRamp(v, lengthA);
                break;
            }
            if (rampRow >= skipB && rampRow < skipB + averageB) {
                windowB.add(layout, row);
            }
            previous = v;
            ++lengthB;
            ++rampRow;
            break;
        case Idle:
            pos = rowCount;
            continue;
        }
        ++pos;
    }
}
