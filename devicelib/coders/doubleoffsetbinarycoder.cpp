/*
 * Maps a real value to an unsigned count of steps above the minimum and back; a non-finite value
 * leaves the message untouched and returns what it already holds.
 */
#include "devicelib/coders/doubleoffsetbinarycoder.h"

#include <cmath>
#include <limits>

namespace vx4CommLib {

DoubleOffsetBinaryCoder::DoubleOffsetBinaryCoder(const DoubleCoderConfig_t &config) : DoubleCoder(config) {}

double DoubleOffsetBinaryCoder::encode(double value, std::vector<uint8_t> &message) {
    if (!std::isfinite(value)) {
        return decode(message);
    }
    // With minValue -10 and resolution 0.5, 2.3 gives 24.6, code 25, and 2.5 is returned.
    const auto n = static_cast<uint32_t>(
        roundToCode((clamp(value) - minValue) / resolution, 0, std::numeric_limits<uint32_t>::max()));
    encodeValue(n, message);
    return n * resolution + minValue;
}

double DoubleOffsetBinaryCoder::decode(const std::vector<uint8_t> &message) const {
    return (decodeValue(message) & fieldMask()) * resolution + minValue;
}

} // namespace vx4CommLib
