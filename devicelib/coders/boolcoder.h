#ifndef VX4_DEVICELIB_CODERS_BOOLCODER_H
#define VX4_DEVICELIB_CODERS_BOOLCODER_H

#include "devicelib/coders/commandcoder.h"

namespace vx4CommLib {

// Base of the coders of integer settings: switches, masks and table indexes.
class BoolCoder : public CommandCoder {
public:
    // `configuration` is the field word (see fieldWord).
    explicit BoolCoder(uint32_t configuration);
    // The field word of a coder without a field of its own (an ensemble).
    BoolCoder();

    // Writes the code of `value` into the field.
    virtual void encode(uint32_t value, std::vector<uint8_t> &message) = 0;
    // The value whose code the field holds now; a code that no value
    // produces gives a value outside the coder's table.
    virtual uint32_t decode(const std::vector<uint8_t> &message) const = 0;

    uint32_t getConfiguration() const { return configuration; }

protected:
    uint32_t configuration;
};

} // namespace vx4CommLib

#endif
