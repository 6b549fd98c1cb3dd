/*
 * Spreads one table code over several sub-coders and finds the index again from their fields.
 * Encode and decode walk the coder list in the same order, so that order fixes which code bits
 * land in which field.
 */
#include "devicelib/coders/ensemblecoder.h"

namespace vx4CommLib {

namespace {

uint64_t lowBitsMask(int width) {
    // Shifting by 64 or more is undefined, hence the separate full mask.
    return width >= 64 ? ~uint64_t{0} : ((uint64_t{1} << width) - 1u);
}

} // namespace

EnsembleCoder::EnsembleCoder() = default;

EnsembleCoder::EnsembleCoder(std::initializer_list<BoolCoder *> coders, std::initializer_list<uint32_t> codes)
    : coders(coders), codes(codes) {}

void EnsembleCoder::addCoder(BoolCoder *coder) {
    coders.push_back(coder);
}

void EnsembleCoder::addCode(uint32_t code) {
    codes.push_back(code);
}

void EnsembleCoder::encode(uint32_t value, std::vector<uint8_t> &message) {
    if (codes.empty()) {
        return;
    }
    uint64_t code = value < codes.size() ? codes[value] : codes[0];
    for (BoolCoder *coder : coders) {
        const int width = coder->getBitsNum();
        // With widths 2 and 3, code 0b10110 sends 0b10 first, then 0b101.
        coder->encode(static_cast<uint32_t>(code & lowBitsMask(width)), message);
        code = width >= 64 ? 0 : code >> width;
    }
}

uint32_t EnsembleCoder::decode(const std::vector<uint8_t> &message) const {
    uint64_t code = 0;
    int shift = 0;
    for (const BoolCoder *coder : coders) {
        if (shift < 64) {
            code |= (static_cast<uint64_t>(coder->decode(message)) & lowBitsMask(coder->getBitsNum())) << shift;
        }
        shift += coder->getBitsNum();
    }
    const uint64_t totalMask = lowBitsMask(shift);
    for (size_t i = 0; i < codes.size(); i++) {
        // Table bits above the combined width are ignored, as encode never writes them; of
        // duplicate codes the lowest index wins.
        if ((codes[i] & totalMask) == code) {
            return static_cast<uint32_t>(i);
        }
    }
    return static_cast<uint32_t>(codes.size());
}

} // namespace vx4CommLib
