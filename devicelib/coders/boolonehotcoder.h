#ifndef VX4_DEVICELIB_CODERS_BOOLONEHOTCODER_H
#define VX4_DEVICELIB_CODERS_BOOLONEHOTCODER_H

#include "devicelib/coders/boolcoder.h"

namespace vx4CommLib {

// Writes 1 shifted left by (value mod 32): one select line per table index.
class BoolOneHotCoder : public BoolCoder {
public:
    explicit BoolOneHotCoder(uint32_t configuration);

    void encode(uint32_t value, std::vector<uint8_t> &message) override;
    // The index of the lowest set bit; 32 when the field is all zeros.
    uint32_t decode(const std::vector<uint8_t> &message) const override;
};

} // namespace vx4CommLib

#endif
