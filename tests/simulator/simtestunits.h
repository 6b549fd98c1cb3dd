// Units the simulator tests share (one definition: the folder's test files
// compile together).
#ifndef VX4_TESTS_SIMULATOR_SIMTESTUNITS_H
#define VX4_TESTS_SIMULATOR_SIMTESTUNITS_H

#include <cstddef>
#include <limits>

namespace simtest {

constexpr double nA = 1e-9;  // A
constexpr double pA = 1e-12; // A
// No cap on what a read may take.
constexpr size_t unlimited = std::numeric_limits<size_t>::max();

} // namespace simtest

#endif // VX4_TESTS_SIMULATOR_SIMTESTUNITS_H
