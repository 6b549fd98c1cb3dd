#ifndef VX4_DEVICELIB_CODERS_DOUBLEOFFSETBINARYCODER_H
#define VX4_DEVICELIB_CODERS_DOUBLEOFFSETBINARYCODER_H

#include "devicelib/coders/doublecoder.h"

namespace vx4CommLib {

// Writes round((value - minValue) / resolution): the minimum is code 0.
class DoubleOffsetBinaryCoder : public DoubleCoder {
public:
    explicit DoubleOffsetBinaryCoder(const DoubleCoderConfig_t &config);

    double encode(double value, std::vector<uint8_t> &message) override;
    double decode(const std::vector<uint8_t> &message) const override;
};

} // namespace vx4CommLib

#endif
