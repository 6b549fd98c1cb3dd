#ifndef VX4_DEVICELIB_CODERS_BOOLRANDOMARRAYCODER_H
#define VX4_DEVICELIB_CODERS_BOOLRANDOMARRAYCODER_H

#include "devicelib/coders/boolarraycoder.h"

#include <initializer_list>

namespace vx4CommLib {

// Writes codes[value]: a table index turned into the hardware's code. A value
// beyond the table writes the first code.
class BoolRandomArrayCoder : public BoolArrayCoder {
public:
    explicit BoolRandomArrayCoder(uint32_t configuration);
    // The same, with the code table given at once (code of index 0 first).
    BoolRandomArrayCoder(uint32_t configuration, std::initializer_list<uint32_t> codes);

    void addCode(uint32_t code);
    const std::vector<uint32_t> &getCodes() const { return codes; }

    void encode(uint32_t value, std::vector<uint8_t> &message) override;
    // The first index whose code the field holds; the number of codes when none does.
    uint32_t decode(const std::vector<uint8_t> &message) const override;

protected:
    std::vector<uint32_t> codes;
};

} // namespace vx4CommLib

#endif
