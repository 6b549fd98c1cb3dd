// The prefix indices and the values with units the device library tests
// write their expectations in (prefix indices as in devicelib/measurement.h).
#ifndef VX4_TESTS_DEVICELIB_PREFIXEDVALUES_H
#define VX4_TESTS_DEVICELIB_PREFIXEDVALUES_H

#include "devicelib/measurement.h"

namespace vx4test {

constexpr int pico = 1, micro = 3, milli = 4, none = vx4CommLib::noPrefixIndex, kilo = vx4CommLib::noPrefixIndex + 1;

inline vx4CommLib::Measurement_t mV(double v) {
    return {v, milli, "V"};
}
inline vx4CommLib::Measurement_t V(double v) {
    return {v, none, "V"};
}
inline vx4CommLib::Measurement_t ms(double v) {
    return {v, milli, "s"};
}
inline vx4CommLib::Measurement_t us(double v) {
    return {v, micro, "s"};
}

} // namespace vx4test

#endif
