/*
 * Stores an integer in its field bit for bit and reads it back, keeping the low bits that fit.
 */
#include "devicelib/coders/boolarraycoder.h"

namespace vx4CommLib {

BoolArrayCoder::BoolArrayCoder(uint32_t configuration) : BoolCoder(configuration) {}

void BoolArrayCoder::encode(uint32_t value, std::vector<uint8_t> &message) {
    encodeValue(value, message);
}

uint32_t BoolArrayCoder::decode(const std::vector<uint8_t> &message) const {
    return decodeValue(message);
}

} // namespace vx4CommLib
