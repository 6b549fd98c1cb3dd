#ifndef VX4_DEVICELIB_MEASUREMENT_H
#define VX4_DEVICELIB_MEASUREMENT_H

#include <string>

namespace vx4CommLib {

// SI prefix texts by prefix index; index 5 is "no prefix" and is one blank.
extern const std::string unitPrefixes[];
// 1000^k for k = 0..10: converting between prefixes i and j scales by entry |i - j|.
extern const double powersOf1000[];
constexpr int unitPrefixesNum = 11;
constexpr int noPrefixIndex = 5;

// Table look-ups that hold an index outside 0..10 at the nearer end, so a
// malformed prefix can never read past the tables.
const std::string &prefixText(int prefix);
double powerOf1000(int exponent);

// One physical value: value × 1000^(prefix - 5) in unit.
struct Measurement_t {
    double value = 0.0;
    int prefix = noPrefixIndex;
    std::string unit;

    Measurement_t() = default;
    Measurement_t(double value, int prefix, std::string unit) : value(value), prefix(prefix), unit(std::move(unit)) {}

    // Moves to the prefix that puts |value| in [1, 1000) where the table allows.
    void normalizePrefix();
    // Expresses the same quantity with another prefix.
    void convertValue(int newPrefix);
    // Expresses the same quantity with the prefix whose scale is nearest `scale`.
    void convertToScale(double scale);

    std::string valueLabel(int precision) const;
    std::string label(int precision) const;
    std::string niceLabel() const;

    // Prefix-aware comparisons; false whenever the units differ.
    bool operator<(const Measurement_t &other) const;
    bool operator<=(const Measurement_t &other) const;
    bool operator>=(const Measurement_t &other) const;
};

// a ± b, expressed in a's prefix with b's unit (units are not compared).
Measurement_t operator+(const Measurement_t &a, const Measurement_t &b);
Measurement_t operator-(const Measurement_t &a, const Measurement_t &b);

// A range [min, max] with a resolution, all in one prefix and unit.
struct RangedMeasurement_t {
    double min = 0.0;
    double max = 0.0;
    double step = 0.0;
    int prefix = noPrefixIndex;
    std::string unit;

    RangedMeasurement_t() = default;
    RangedMeasurement_t(double min, double max, double step, int prefix, std::string unit)
        : min(min), max(max), step(step), prefix(prefix), unit(std::move(unit)) {}

    std::string getPrefixedUnit() const;
    std::string valueLabel(int precision) const;
    std::string label(int precision) const;
    Measurement_t minMeasurement() const;
    Measurement_t maxMeasurement() const;
    // True when m lies in [min, max] (ends included) in the same unit.
    bool includes(const Measurement_t &m) const;
};

} // namespace vx4CommLib

namespace vx4cl = vx4CommLib;

#endif
