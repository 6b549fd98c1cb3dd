/*
 * Provides the limiting, rounding and field mask that coders of real values build on; NaN passes
 * through clamp unchanged, as both comparisons fail.
 */
#include "devicelib/coders/doublecoder.h"

#include <cmath>

namespace vx4CommLib {

DoubleCoder::DoubleCoder(const DoubleCoderConfig_t &config)
    : CommandCoder(config.initialByte, config.initialBit, config.bitsNum), resolution(config.resolution),
      minValue(config.minValue), maxValue(config.maxValue) {}

double DoubleCoder::clamp(double value) const {
    if (value > maxValue) {
        return maxValue;
    }
    if (value < minValue) {
        return minValue;
    }
    return value;
}

int64_t DoubleCoder::roundToCode(double steps, int64_t low, int64_t high) {
    // NaN would fail both limit tests below and reach the integer cast, which is undefined for it.
    if (std::isnan(steps)) {
        return 0;
    }
    const double rounded = std::round(steps);
    // Limits are compared as doubles before casting, so infinite or huge values return a limit
    // instead of overflowing.
    if (rounded <= static_cast<double>(low)) {
        return low;
    }
    if (rounded >= static_cast<double>(high)) {
        return high;
    }
    return static_cast<int64_t>(rounded);
}

uint32_t DoubleCoder::fieldMask() const {
    return bitsNum >= 32 ? 0xFFFFFFFFu : ((1u << bitsNum) - 1u);
}

} // namespace vx4CommLib
