/*
 * Turns an index into a single set bit, so 3 writes 0b1000, and finds it again by scanning up from
 * bit 0.
 */
#include "devicelib/coders/boolonehotcoder.h"

namespace vx4CommLib {

BoolOneHotCoder::BoolOneHotCoder(uint32_t configuration) : BoolCoder(configuration) {}

void BoolOneHotCoder::encode(uint32_t value, std::vector<uint8_t> &message) {
    // The modulo keeps the shift defined; 33 sets the same bit as 1.
    encodeValue(1u << (value % 32u), message);
}

uint32_t BoolOneHotCoder::decode(const std::vector<uint8_t> &message) const {
    const uint32_t field = decodeValue(message);
    for (uint32_t i = 0; i < 32; i++) {
        if ((field >> i) & 1u) {
            return i;
        }
    }
    return 32;
}

} // namespace vx4CommLib
