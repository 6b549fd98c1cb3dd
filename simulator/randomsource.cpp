/*
 * Turns raw bits into exponential dwell times and builds the table of normal values that
 * gaussian() picks from. The table is computed once, on the first construction, and all generators
 * share it read-only.
 */
#include "simulator/randomsource.h"

#include <cmath>

namespace vx4sim {

// A xorshift state of 0 would stay 0 for ever, so seed 0 is replaced by a fixed nonzero constant.
RandomSource::RandomSource(uint64_t seed)
    : state_(seed != 0 ? seed : 0x9E3779B97F4A7C15ULL), gaussians_(gaussianTable().data()) {}

double RandomSource::exponential(double mean) {
    // Inverse transform: uniform() excludes 0, so the logarithm stays finite, and a draw of
    // exactly 1 gives a time of 0.
    return -mean * std::log(uniform());
}

const std::array<double, 1u << RandomSource::tableBits> &RandomSource::gaussianTable() {
    // Box-Muller pairs from a fixed seed, scaled so that the table itself has
    // mean 0 and standard deviation 1 exactly.
    static const std::array<double, 1u << tableBits> table = [] {
        std::array<double, 1u << tableBits> values{};
        uint64_t seed = 0x5EEDULL;
        constexpr double twoPi = 6.28318530717958647692;
        for (size_t i = 0; i < values.size(); i += 2) {
            const double radius = std::sqrt(-2.0 * std::log(uniform(seed)));
            const double angle = twoPi * uniform(seed);
            values[i] = radius * std::cos(angle);
            values[i + 1] = radius * std::sin(angle);
        }
        double mean = 0.0;
        for (double v : values) {
            mean += v;
        }
        mean /= static_cast<double>(values.size());
        double variance = 0.0;
        for (double &v : values) {
            // The values are centred in place first, so their squares sum to the variance about
            // the mean.
            v -= mean;
            variance += v * v;
        }
        const double scale = 1.0 / std::sqrt(variance / static_cast<double>(values.size()));
        for (double &v : values) {
            v *= scale;
        }
        return values;
    }();
    return table;
}

} // namespace vx4sim
