#ifndef VX4_SIMULATOR_RANDOMSOURCE_H
#define VX4_SIMULATOR_RANDOMSOURCE_H

#include <array>
#include <cstdint>

namespace vx4sim {

// Cheap, reproducible random numbers for the signal models: a xorshift64*
// generator, and Gaussian values drawn from a fixed table of 4096 standard
// normal values (plenty for noise on a plot, and one multiply per sample).
class RandomSource {
public:
    explicit RandomSource(uint64_t seed);

    uint64_t nextBits() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1DULL;
    }
    // Uniform in (0, 1].
    double uniform() { return (static_cast<double>(nextBits() >> 11) + 1.0) * (1.0 / 9007199254740992.0); }
    // Standard normal (mean 0, standard deviation 1).
    double gaussian() { return gaussianTable()[nextBits() >> 52]; }
    // Exponentially distributed with the given mean.
    double exponential(double mean);

private:
    static constexpr int tableBits = 12;
    static const std::array<double, 1u << tableBits> &gaussianTable();

    uint64_t state_;
};

} // namespace vx4sim

#endif
