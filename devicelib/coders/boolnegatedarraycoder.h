#ifndef VX4_DEVICELIB_CODERS_BOOLNEGATEDARRAYCODER_H
#define VX4_DEVICELIB_CODERS_BOOLNEGATEDARRAYCODER_H

#include "devicelib/coders/boolarraycoder.h"

namespace vx4CommLib {

// Writes the bitwise complement of the value (active-low switches).
class BoolNegatedArrayCoder : public BoolArrayCoder {
public:
    explicit BoolNegatedArrayCoder(uint32_t configuration);

    void encode(uint32_t value, std::vector<uint8_t> &message) override;
    uint32_t decode(const std::vector<uint8_t> &message) const override;
};

} // namespace vx4CommLib

#endif
