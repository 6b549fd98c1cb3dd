#ifndef VX4_CONTROLS_COMPENSATIONVALUES_H
#define VX4_CONTROLS_COMPENSATIONVALUES_H

#include <QString>

// The value a compensation knob takes for `x`: the nearest whole step from
// `lower` (halves away from zero), held inside [lower, upper]. A step that
// is not a positive number leaves only the clamping.
double snapCompensationValue(double x, double lower, double upper, double stepSize);

// The step count a knob is given: at least one step over the whole scale, so
// that a control with fewer than two steps divides by nothing.
int compensationKnobSteps(int steps);

// What a compensation display shows: "OFF" for the off value and for NaN,
// "Err" above the error threshold, else the value with `decimals` decimals,
// zero-padded to 5 characters (6 for a negative value, sign first).
QString compensationDisplayText(double x, double offValue, double errorThreshold, int decimals);

#endif
