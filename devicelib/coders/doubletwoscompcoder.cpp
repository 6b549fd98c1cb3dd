#include "devicelib/coders/doubletwoscompcoder.h"

#include <cmath>
#include <limits>

namespace vx4CommLib {

DoubleTwosCompCoder::DoubleTwosCompCoder(const DoubleCoderConfig_t &config) : DoubleCoder(config) {}

double DoubleTwosCompCoder::encode(double value, std::vector<uint8_t> &message) {
    if (!std::isfinite(value)) {
        return decode(message);
    }
    const auto n = static_cast<int32_t>(roundToCode(clamp(value) / resolution, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
    encodeValue(static_cast<uint32_t>(n), message);
    return n * resolution;
}

double DoubleTwosCompCoder::decode(const std::vector<uint8_t> &message) const {
    int64_t n = decodeValue(message) & fieldMask();
    if (bitsNum > 0 && bitsNum < 32 && (n >> (bitsNum - 1)) != 0) {
        n -= int64_t{1} << bitsNum;
    } else if (bitsNum >= 32) {
        n = static_cast<int32_t>(static_cast<uint32_t>(n));
    }
    // Fields whose limits are not negative (durations, counts) use their full
    // width: a code that reads below the minimum as signed is the unsigned one.
    if (static_cast<double>(n) * resolution < minValue && bitsNum > 0 && bitsNum < 32) {
        n += int64_t{1} << bitsNum;
    }
    return static_cast<double>(n) * resolution;
}

} // namespace vx4CommLib
