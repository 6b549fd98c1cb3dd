#ifndef VX4_DEVICELIB_CODERS_DOUBLESIGNABSCODER_H
#define VX4_DEVICELIB_CODERS_DOUBLESIGNABSCODER_H

#include "devicelib/coders/doublecoder.h"

namespace vx4CommLib {

// Writes round(|value| / resolution), with the field's top bit set for a negative value.
class DoubleSignAbsCoder : public DoubleCoder {
public:
    explicit DoubleSignAbsCoder(const DoubleCoderConfig_t &config);

    double encode(double value, std::vector<uint8_t> &message) override;
    double decode(const std::vector<uint8_t> &message) const override;
};

} // namespace vx4CommLib

#endif
