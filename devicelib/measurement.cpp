/*
 * Rescales, compares, adds and prints values that carry a prefix index and a unit. Conversions,
 * comparisons and sums take their factor from one table of powers of 1000, indexed by the distance
 * between two prefixes. Single values and ranges share one number formatter, and a range check
 * reuses the prefix-aware comparisons.
 */
#include "devicelib/measurement.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <vector>

namespace vx4CommLib {

const std::string unitPrefixes[unitPrefixesNum] = {"f", "p", "n", "u", "m", " ", "k", "M", "G", "T", "P"};
const double powersOf1000[unitPrefixesNum] = {1.0,    1.0e3,  1.0e6,  1.0e9,  1.0e12, 1.0e15,
                                              1.0e18, 1.0e21, 1.0e24, 1.0e27, 1.0e30};

namespace {

int clampIndex(int index) {
    return std::clamp(index, 0, unitPrefixesNum - 1);
}

bool sameUnit(const Measurement_t &a, const Measurement_t &b) {
    return a.unit == b.unit;
}

// Brings a and b to comparable numbers by scaling the side with the larger
// prefix up, so no division takes place.
void scaledPair(const Measurement_t &a, const Measurement_t &b, double &av, double &bv) {
    av = a.value;
    bv = b.value;
    if (a.prefix < b.prefix) {
        bv *= powerOf1000(b.prefix - a.prefix);
    } else {
        // 2 at index 4 against 1500 at index 3 becomes 2000 against 1500.
        av *= powerOf1000(a.prefix - b.prefix);
    }
}

std::string formatFixed(double value) {
    const int length = std::snprintf(nullptr, 0, "%f", value);
    if (length <= 0) {
        return std::string();
    }
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::snprintf(buffer.data(), buffer.size(), "%f", value);
    return std::string(buffer.data(), static_cast<size_t>(length));
}

// `precision` counts characters, sign and point included, and the text is cut, not rounded:
// 12.345678 at 5 gives "12.34".
std::string numberLabel(double value, int precision) {
    std::string text = formatFixed(value);
    const size_t cut = static_cast<size_t>(std::max(precision, 0));
    // Only shorten: resizing a shorter text would pad it with null characters.
    if (text.size() >= cut) {
        text.resize(cut);
    }
    const size_t q = text.find_last_not_of('0');
    if (text.empty() || q == std::string::npos) {
        return "0";
    }
    const size_t p = text.rfind('.');
    if (p == std::string::npos) {
        return text;
    }
    // In "100.0" the last character other than 0 is the point itself, so it goes too and "100"
    // remains; "2.500" becomes "2.5".
    return q > p ? text.substr(0, q + 1) : text.substr(0, p);
}

} // namespace

const std::string &prefixText(int prefix) {
    return unitPrefixes[clampIndex(prefix)];
}

double powerOf1000(int exponent) {
    return powersOf1000[clampIndex(exponent)];
}

void Measurement_t::normalizePrefix() {
    // Zero would be multiplied down to index 0 and infinity divided up to index 10 without ever
    // reaching [1, 1000). NaN fails both loop conditions and keeps its prefix.
    if (value == 0.0 || std::isinf(value)) {
        prefix = noPrefixIndex;
        return;
    }
    while (std::fabs(value) >= 1000.0 && prefix < unitPrefixesNum - 1) {
        value /= 1000.0;
        prefix++;
    }
    while (std::fabs(value) < 1.0 && prefix > 0) {
        value *= 1000.0;
        prefix--;
    }
}

void Measurement_t::convertValue(int newPrefix) {
    const int d = std::abs(prefix - newPrefix);
    if (newPrefix < prefix) {
        value *= powerOf1000(d);
    } else {
        value /= powerOf1000(d);
    }
    prefix = newPrefix;
}

void Measurement_t::convertToScale(double scale) {
    const int current = clampIndex(prefix);
    // The current prefix's scale, 0.001 at index 4; c below is its ratio to the requested scale,
    // inverted where needed so that positive scales give at least 1.
    const double b =
        current >= noPrefixIndex ? powersOf1000[current - noPrefixIndex] : 1.0 / powersOf1000[noPrefixIndex - current];
    const bool finer = scale < b;
    const double c = finer ? b / scale : scale / b;

    // Nearest power of 1000 by plain difference; ties keep the smaller step.
    int best = 0;
    double bestDistance = std::fabs(powersOf1000[0] - c);
    // A zero, infinite or NaN scale leaves no finite distance, so nothing compares smaller than
    // DBL_MAX, best stays 0 and no step is taken.
    if (!std::isfinite(bestDistance)) {
        bestDistance = DBL_MAX;
    }
    // The switch from 1 to 1000 lies at 500.5: a ratio of 400 takes no step, 600 takes one.
    for (int k = 1; k < unitPrefixesNum; k++) {
        const double distance = std::fabs(powersOf1000[k] - c);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = k;
        }
    }

    // The prefix cannot leave the table: take only the steps that exist, so
    // the quantity itself is kept.
    if (finer) {
        const int steps = std::min(best, current);
        value *= powersOf1000[steps];
        prefix = current - steps;
    } else {
        const int steps = std::min(best, unitPrefixesNum - 1 - current);
        value /= powersOf1000[steps];
        prefix = current + steps;
    }
}

std::string Measurement_t::valueLabel(int precision) const {
    return numberLabel(value, precision);
}

// Index 5 adds its own blank, so 5 V prints with two blanks before the unit, 5 mV with one.
std::string Measurement_t::label(int precision) const {
    return valueLabel(precision) + " " + prefixText(prefix) + unit;
}

std::string Measurement_t::niceLabel() const {
    // Normalizing a copy leaves this measurement unchanged; 0.0123456 V prints as "12.34 mV".
    Measurement_t copy = *this;
    copy.normalizePrefix();
    return copy.label(5);
}

bool Measurement_t::operator<(const Measurement_t &other) const {
    // With unlike units `<` and `>=` are both false, so neither can stand for the negation of the
    // other.
    if (!sameUnit(*this, other)) {
        return false;
    }
    double a, b;
    scaledPair(*this, other, a, b);
    return a < b;
}

bool Measurement_t::operator<=(const Measurement_t &other) const {
    if (!sameUnit(*this, other)) {
        return false;
    }
    double a, b;
    scaledPair(*this, other, a, b);
    return a <= b;
}

bool Measurement_t::operator>=(const Measurement_t &other) const {
    if (!sameUnit(*this, other)) {
        return false;
    }
    double a, b;
    scaledPair(*this, other, a, b);
    return a >= b;
}

// 1 V plus 500 mV converts the copy of b to 0.5 and gives 1.5 V.
Measurement_t operator+(const Measurement_t &a, const Measurement_t &b) {
    Measurement_t converted = b;
    converted.convertValue(a.prefix);
    return Measurement_t(a.value + converted.value, a.prefix, b.unit);
}

Measurement_t operator-(const Measurement_t &a, const Measurement_t &b) {
    Measurement_t converted = b;
    converted.convertValue(a.prefix);
    return Measurement_t(a.value - converted.value, a.prefix, b.unit);
}

std::string RangedMeasurement_t::getPrefixedUnit() const {
    return prefixText(prefix) + unit;
}

std::string RangedMeasurement_t::valueLabel(int precision) const {
    return numberLabel(max, precision);
}

std::string RangedMeasurement_t::label(int precision) const {
    return valueLabel(precision) + " " + getPrefixedUnit();
}

Measurement_t RangedMeasurement_t::minMeasurement() const {
    return Measurement_t(min, prefix, unit);
}

Measurement_t RangedMeasurement_t::maxMeasurement() const {
    return Measurement_t(max, prefix, unit);
}

// m may carry another prefix: 0.15 V against -200 to 200 mV is compared as 150. A NaN value fails
// both comparisons and counts as outside.
bool RangedMeasurement_t::includes(const Measurement_t &m) const {
    return m >= minMeasurement() && m <= maxMeasurement();
}

} // namespace vx4CommLib
