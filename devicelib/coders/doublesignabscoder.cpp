/*
 * Converts between a real value and a sign-and-magnitude field; encode and decode both take the
 * sign's position from signBit, and encode returns the rounded value, not the requested one.
 */
#include "devicelib/coders/doublesignabscoder.h"

#include <cmath>
#include <limits>

namespace vx4CommLib {

namespace {

uint32_t signBit(uint8_t bitsNum) {
    // An 8-bit field gives 0x80; widths 0 and above 32 give 0, avoiding an undefined shift.
    return bitsNum == 0 ? 0u : (bitsNum > 32 ? 0u : 1u << (bitsNum - 1));
}

} // namespace

DoubleSignAbsCoder::DoubleSignAbsCoder(const DoubleCoderConfig_t &config) : DoubleCoder(config) {}

double DoubleSignAbsCoder::encode(double value, std::vector<uint8_t> &message) {
    if (!std::isfinite(value)) {
        return decode(message);
    }
    const double clamped = clamp(value);
    const bool negative = clamped < 0.0;
    const auto m =
        static_cast<uint32_t>(roundToCode(std::fabs(clamped) / resolution, 0, std::numeric_limits<uint32_t>::max()));
    encodeValue(negative ? m + signBit(bitsNum) : m, message);
    const double result = m * resolution;
    return negative ? -result : result;
}

double DoubleSignAbsCoder::decode(const std::vector<uint8_t> &message) const {
    const uint32_t field = decodeValue(message) & fieldMask();
    const uint32_t sign = signBit(bitsNum);
    // For 8 bits the mask is 0x7F, so 0x83 reads as minus 3 steps.
    const double magnitude = (field & (sign - 1u)) * resolution;
    return (sign != 0 && (field & sign) != 0) ? -magnitude : magnitude;
}

} // namespace vx4CommLib
