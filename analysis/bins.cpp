#include "analysis/bins.h"

#include <cmath>

int binIndex(double value, double lowerEdge, double inverseWidth, int count) {
    const double index = std::floor((value - lowerEdge) * inverseWidth);
    // Compared as doubles first: converting an index out of int's range (or
    // NaN) to int is undefined.
    if (!(index > 0.0)) {
        return 0;
    }
    if (index >= double(count - 1)) {
        return count - 1;
    }
    return int(index);
}
