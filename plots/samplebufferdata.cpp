/*
 * Gives Qwt a view of two caller-owned arrays; size and pointers are fixed at construction, while
 * the values are read on every call.
 */
#include "plots/samplebufferdata.h"

#include <algorithm>
#include <cmath>

// A null array or a non-positive size gives an empty series, so neither array is read.
SampleBufferData::SampleBufferData(const double *xValues, const double *yValues, int size)
    : xValues(xValues), yValues(yValues),
      count(xValues != nullptr && yValues != nullptr && size > 0 ? static_cast<size_t>(size) : 0) {}

size_t SampleBufferData::size() const {
    return count;
}

QPointF SampleBufferData::sample(size_t i) const {
    return {xValues[i], yValues[i]};
}

QRectF SampleBufferData::boundingRect() const {
    bool found = false;
    double left = 0.0;
    double right = 0.0;
    double bottom = 0.0;
    double top = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double x = xValues[i];
        const double y = yValues[i];
        // One NaN or infinite coordinate drops the whole point, so unset values do not distort the
        // rectangle.
        if (!std::isfinite(x) || !std::isfinite(y)) {
            continue;
        }
        if (!found) {
            left = right = x;
            bottom = top = y;
            found = true;
        } else {
            left = std::min(left, x);
            right = std::max(right, x);
            bottom = std::min(bottom, y);
            top = std::max(top, y);
        }
    }
    if (!found) {
        return {1.0, 1.0, -2.0, -2.0};
    }
    return {left, bottom, right - left, top - bottom};
}
