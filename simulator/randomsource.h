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

    uint64_t nextBits() { return nextBits(state_); }
    // Uniform in (0, 1].
    double uniform() { return uniform(state_); }
    // Standard normal (mean 0, standard deviation 1).
    double gaussian() { return gaussians_[nextBits() >> 52]; }
    // Exponentially distributed with the given mean.
    double exponential(double mean);

private:
    static uint64_t nextBits(uint64_t &state) {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1DULL;
    }
    static double uniform(uint64_t &state) {
        return (static_cast<double>(nextBits(state) >> 11) + 1.0) * (1.0 / 9007199254740992.0);
    }

    static constexpr int tableBits = 12;
    static const std::array<double, 1u << tableBits> &gaussianTable();

    uint64_t state_;
    // The table, looked up once: every sample draws from it.
    const double *gaussians_;
};

} // namespace vx4sim

#endif
