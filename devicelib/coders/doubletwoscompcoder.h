#ifndef VX4_DEVICELIB_CODERS_DOUBLETWOSCOMPCODER_H
#define VX4_DEVICELIB_CODERS_DOUBLETWOSCOMPCODER_H

#include "devicelib/coders/doublecoder.h"

namespace vx4CommLib {

// Writes round(value / resolution) in two's complement of the field width.
class DoubleTwosCompCoder : public DoubleCoder {
public:
    explicit DoubleTwosCompCoder(const DoubleCoderConfig_t &config);

    double encode(double value, std::vector<uint8_t> &message) override;
    double decode(const std::vector<uint8_t> &message) const override;
};

} // namespace vx4CommLib

#endif
