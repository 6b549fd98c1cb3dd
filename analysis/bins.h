#ifndef VX4_ANALYSIS_BINS_H
#define VX4_ANALYSIS_BINS_H

// The bin of `value` among `count` equal bins that start at `lowerEdge`,
// `inverseWidth` bins per unit: floor((value − lowerEdge) · inverseWidth),
// clamped to the bins. Anything above the last bin, +∞ included, counts in
// the last bin; anything below the first, −∞ and NaN included, in bin 0. A
// zero-width region (an infinite inverse width) thus sends values above its
// edge to the last bin and the rest to bin 0. `count` must be positive.
int binIndex(double value, double lowerEdge, double inverseWidth, int count);

#endif
