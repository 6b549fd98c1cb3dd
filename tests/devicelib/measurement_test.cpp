/*
 * Checks how a number with a unit and a prefix index is printed, normalised, converted, compared,
 * added and held against a range. Index 5 means no prefix and each step is a factor of 1000, so
 * 1.5 at index 5 equals 1500 at index 4; the table runs from 0 (femto) to 10 (peta). The
 * conversions change their object in place, so the table tests copy a row before calling them.
 */
#include "devicelib/measurement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using vx4cl::Measurement_t;
using vx4cl::RangedMeasurement_t;

namespace {

struct LabelCase {
    Measurement_t m;
    // Counts characters of the number, sign and point included: -12.34567 cut to 5 is -12.3.
    int precision;
    std::string expected;
};

TEST(MeasurementLabel, TruncatesAndTrims) {
    // The cut comes before the zeros are trimmed: 0.0000001 cut to 5 characters is 0.000 and
    // prints as 0, while -0.0001 keeps its sign and prints as -0.
    const LabelCase cases[] = {
        {{1.5, 5, "V"}, 5, "1.5  V"},
        {{-12.34567, 1, "A"}, 5, "-12.3 pA"},
        {{100, 5, "V"}, 5, "100  V"},
        {{0, 2, "A"}, 5, "0 nA"},
        {{0.0000001, 5, "V"}, 5, "0  V"},
        {{0.1, 5, "V"}, 3, "0.1  V"},
        // Six integer digits: the cut removes the sixth digit, so callers normalise first.
        {{123456, 5, "Hz"}, 5, "12345  Hz"},
        // An integer part that is all the cut keeps stays unchanged, trailing zeros included.
        {{1000, 5, "Hz"}, 4, "1000  Hz"},
        {{25.0, 3, "s"}, 0, "0 us"},
        {{-0.0001, 5, "V"}, 5, "-0  V"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.m.label(c.precision), c.expected) << c.m.value << " precision " << c.precision;
    }
}

TEST(MeasurementLabel, NiceLabelNormalisesACopy) {
    // Zero goes back to no prefix whatever its index, so 0 at index 2 prints without the n that
    // label gives it.
    const struct {
        Measurement_t m;
        std::string expected;
    } cases[] = {
        {{1500, 5, "Hz"}, "1.5 kHz"},
        {{0.00025, 4, "A"}, "250 nA"},
        {{0, 2, "A"}, "0  A"},
        {{200000, 5, "Hz"}, "200 kHz"},
    };
    for (const auto &c : cases) {
        const Measurement_t before = c.m;
        EXPECT_EQ(c.m.niceLabel(), c.expected);
        EXPECT_EQ(c.m.value, before.value);
        EXPECT_EQ(c.m.prefix, before.prefix);
    }
}

TEST(MeasurementPrefix, Normalisation) {
    const double inf = std::numeric_limits<double>::infinity();
    // Past either end of the table the quantity is kept and the number stays large or small: 1e35
    // stops at index 10 as 1e20. Zero and infinity cannot be scaled into range and go to index 5.
    const struct {
        Measurement_t in;
        double value;
        int prefix;
    } cases[] = {
        {{1000, 5, "V"}, 1, 6},     {{999.9999, 5, "V"}, 999.9999, 5},
        {{1e35, 5, "V"}, 1e20, 10}, {{inf, 3, "V"}, inf, 5},
        {{0, 2, "A"}, 0, 5},        {{0.002, 5, "A"}, 2, 4},
        {{-0.5, 5, "V"}, -500, 4},  {{1e-40, 5, "A"}, 1e-25, 0},
    };
    for (const auto &c : cases) {
        Measurement_t m = c.in;
        m.normalizePrefix();
        EXPECT_EQ(m.prefix, c.prefix) << c.in.value;
        EXPECT_DOUBLE_EQ(m.value, c.value) << c.in.value;
    }
    // NaN stays out of the table because it equals nothing, itself included; its prefix must stay
    // as given.
    Measurement_t nan{std::nan(""), 3, "V"};
    nan.normalizePrefix();
    EXPECT_EQ(nan.prefix, 3);
    EXPECT_TRUE(std::isnan(nan.value));
}

TEST(MeasurementPrefix, ConvertValue) {
    Measurement_t m{1.5, 5, "V"};
    m.convertValue(4);
    EXPECT_DOUBLE_EQ(m.value, 1500);
    EXPECT_EQ(m.prefix, 4);
    m.convertValue(7);
    EXPECT_DOUBLE_EQ(m.value, 1.5e-6);
    m.convertValue(7);
    EXPECT_DOUBLE_EQ(m.value, 1.5e-6);
}

TEST(MeasurementPrefix, ConvertToScale) {
    const struct {
        Measurement_t in;
        // Compared with the factor of the prefix, not with the value: zero at index 5 with scale
        // 1e-12 still moves to index 1.
        double scale;
        double value;
        int prefix;
    } cases[] = {
        {{1, 5, "V"}, 0.002, 1, 5},      // ratio 500 keeps the prefix
        {{1, 5, "V"}, 0.0019, 1000, 4},  // ratio above 500 moves one step
        {{0, 5, "A"}, 1e-12, 0, 1},      //
        {{3, 2, "A"}, 1e-12, 3000, 1},   //
        {{2, 5, "Hz"}, 1e3, 0.002, 6},   //
        {{1, 1, "A"}, 1e-21, 1000, 0},   // the table ends at femto: the quantity is kept
        {{1, 9, "Hz"}, 1e21, 0.001, 10}, // and at peta
    };
    for (const auto &c : cases) {
        Measurement_t m = c.in;
        m.convertToScale(c.scale);
        EXPECT_EQ(m.prefix, c.prefix) << c.in.value << " scale " << c.scale;
        EXPECT_DOUBLE_EQ(m.value, c.value) << c.in.value << " scale " << c.scale;
    }
}

TEST(MeasurementCompare, AcrossPrefixesAndUnits) {
    const Measurement_t oneKilo{1, 6, "V"};
    EXPECT_TRUE(oneKilo < Measurement_t(1001, 5, "V"));
    EXPECT_FALSE(oneKilo < Measurement_t(1000, 5, "V"));
    EXPECT_TRUE(oneKilo >= Measurement_t(1000, 5, "V"));
    EXPECT_TRUE(oneKilo <= Measurement_t(1000, 5, "V"));
    EXPECT_TRUE(Measurement_t(999, 5, "V") < oneKilo);

    // Different unit texts never compare, in either direction.
    const Measurement_t volt{1, 5, "V"}, milli{2, 5, "mV"};
    EXPECT_FALSE(volt < milli);
    EXPECT_FALSE(milli < volt);
    // Both must be false, so >= cannot be written as the negation of <, which would give true
    // here.
    EXPECT_FALSE(volt >= milli);
    EXPECT_FALSE(volt <= milli);
}

TEST(MeasurementArithmetic, ResultInLeftPrefix) {
    const Measurement_t sum = Measurement_t(100, 4, "V") + Measurement_t(1, 5, "V");
    EXPECT_DOUBLE_EQ(sum.value, 1100);
    EXPECT_EQ(sum.prefix, 4);
    EXPECT_EQ(sum.unit, "V");

    const Measurement_t diff = Measurement_t(1, 5, "V") - Measurement_t(100, 4, "V");
    EXPECT_DOUBLE_EQ(diff.value, 0.9);
    EXPECT_EQ(diff.prefix, 5);

    // The unit of the result is the right operand's.
    EXPECT_EQ((Measurement_t(1, 5, "V") + Measurement_t(1, 5, "A")).unit, "A");
}

TEST(RangedMeasurement, LabelsAndInclusion) {
    const RangedMeasurement_t current{-200, 200, 200 / 32767.0, 1, "A"};
    EXPECT_EQ(current.label(5), "200 pA");
    EXPECT_EQ(current.getPrefixedUnit(), "pA");
    EXPECT_EQ(RangedMeasurement_t(0, 1, 1, 5, "V").getPrefixedUnit(), " V");

    const RangedMeasurement_t mv{-500, 500, 1, 4, "V"};
    // The bounds belong to the range, and prefixes are taken into account: 0.5 V is 500 mV and
    // inside. The unit text mV differs from V at index 4, so the last row is outside.
    const struct {
        Measurement_t m;
        bool inside;
    } cases[] = {
        {{0.5, 5, "V"}, true},    {{500, 4, "V"}, true},     {{-500, 4, "V"}, true},
        {{0.501, 5, "V"}, false}, {{-0.501, 5, "V"}, false}, {{0.1, 5, "mV"}, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(mv.includes(c.m), c.inside) << c.m.label(6);
    }
    EXPECT_EQ(mv.minMeasurement().value, -500);
    EXPECT_EQ(mv.maxMeasurement().prefix, 4);
}

TEST(MeasurementPrefix, IndexesOutsideTheTableAreHeld) {
    EXPECT_EQ(Measurement_t(1, 11, "V").label(3), "1 PV");
    EXPECT_EQ(Measurement_t(1, -3, "V").label(3), "1 fV");
    // The index is held to 0 to 10, so -1 gives 1 and 12 gives 1000 to the tenth.
    EXPECT_EQ(vx4cl::powerOf1000(-1), 1.0);
    EXPECT_EQ(vx4cl::powerOf1000(12), 1e30);
    Measurement_t m{1, 5, "V"};
    m.convertValue(30);
    EXPECT_TRUE(std::isfinite(m.value));
}

} // namespace
