#ifndef VX4_DEVICELIB_CODERS_BOOLARRAYCODER_H
#define VX4_DEVICELIB_CODERS_BOOLARRAYCODER_H

#include "devicelib/coders/boolcoder.h"

namespace vx4CommLib {

// Writes the value's bits unchanged (switches, masks, plain indexes).
class BoolArrayCoder : public BoolCoder {
public:
    explicit BoolArrayCoder(uint32_t configuration);

    void encode(uint32_t value, std::vector<uint8_t> &message) override;
    uint32_t decode(const std::vector<uint8_t> &message) const override;
};

} // namespace vx4CommLib

#endif
