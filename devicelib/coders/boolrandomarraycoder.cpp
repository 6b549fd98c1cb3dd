/*
 * Translates a table index into a hardware code and back by linear search; the order in which
 * codes are added fixes their indexes.
 */
#include "devicelib/coders/boolrandomarraycoder.h"

namespace vx4CommLib {

BoolRandomArrayCoder::BoolRandomArrayCoder(uint32_t configuration) : BoolArrayCoder(configuration) {}

BoolRandomArrayCoder::BoolRandomArrayCoder(uint32_t configuration, std::initializer_list<uint32_t> codes)
    : BoolArrayCoder(configuration), codes(codes) {}

void BoolRandomArrayCoder::addCode(uint32_t code) {
    codes.push_back(code);
}

void BoolRandomArrayCoder::encode(uint32_t value, std::vector<uint8_t> &message) {
    // Without codes there is no first code to fall back on, so the field keeps its content.
    if (codes.empty()) {
        return;
    }
    encodeValue(value < codes.size() ? codes[value] : codes[0], message);
}

uint32_t BoolRandomArrayCoder::decode(const std::vector<uint8_t> &message) const {
    const uint32_t fieldMask = bitsNum >= 32 ? 0xFFFFFFFFu : ((1u << bitsNum) - 1u);
    const uint32_t field = decodeValue(message);
    for (size_t i = 0; i < codes.size(); i++) {
        // The field holds only a code's low bits, so the code is cut to the same width: in 3 bits,
        // 9 is stored as 1.
        if ((codes[i] & fieldMask) == field) {
            return static_cast<uint32_t>(i);
        }
    }
    return static_cast<uint32_t>(codes.size());
}

} // namespace vx4CommLib
