#ifndef VX4_DEVICELIB_CODERS_DOUBLECODER_H
#define VX4_DEVICELIB_CODERS_DOUBLECODER_H

#include "devicelib/coders/commandcoder.h"

namespace vx4CommLib {

// Where a real-valued field lies and how values map to codes: one code step
// is worth `resolution`; values are clamped to [minValue, maxValue] first.
// All three are in the unit and prefix the callers pass their values in.
struct DoubleCoderConfig_t {
    uint16_t initialByte = 0;
    uint8_t initialBit = 0;
    uint8_t bitsNum = 0;
    double resolution = 1.0;
    double minValue = 0.0;
    double maxValue = 0.0;
};

// Base of the coders of real values (voltages, times, counts).
class DoubleCoder : public CommandCoder {
public:
    explicit DoubleCoder(const DoubleCoderConfig_t &config);

    // Clamps, rounds to the nearest code (halves away from zero), writes the
    // code and returns the value the field now represents. A non-finite
    // value is refused: the field is left as it is and its present value is
    // returned.
    virtual double encode(double value, std::vector<uint8_t> &message) = 0;
    // The value the field represents now.
    virtual double decode(const std::vector<uint8_t> &message) const = 0;

    double getResolution() const { return resolution; }
    double getMinValue() const { return minValue; }
    double getMaxValue() const { return maxValue; }

protected:
    double clamp(double value) const;
    // Rounds half away from zero and holds the result inside [low, high];
    // NaN (a zero resolution) gives 0.
    static int64_t roundToCode(double steps, int64_t low, int64_t high);
    uint32_t fieldMask() const;

    double resolution;
    double minValue;
    double maxValue;
};

} // namespace vx4CommLib

#endif
