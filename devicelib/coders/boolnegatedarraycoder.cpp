/*
 * Stores the complement of an integer: in a 3-bit field, 5 is written as 2 and decodes as ~2 & 7 =
 * 5.
 */
#include "devicelib/coders/boolnegatedarraycoder.h"

namespace vx4CommLib {

BoolNegatedArrayCoder::BoolNegatedArrayCoder(uint32_t configuration) : BoolArrayCoder(configuration) {}

void BoolNegatedArrayCoder::encode(uint32_t value, std::vector<uint8_t> &message) {
    encodeValue(~value, message);
}

uint32_t BoolNegatedArrayCoder::decode(const std::vector<uint8_t> &message) const {
    // Shifting by 32 would be undefined, hence the separate case.
    const uint32_t fieldMask = bitsNum >= 32 ? 0xFFFFFFFFu : ((1u << bitsNum) - 1u);
    return ~decodeValue(message) & fieldMask;
}

} // namespace vx4CommLib
