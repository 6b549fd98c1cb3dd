/*
 * Pins how the spin box behaves on a step grid counted from zero: the decimals shown, the limits,
 * the validation and snapping of typed text, the arrow steps and the conversion between unit
 * prefixes. Most tests build a box, call setMeasurementRange() and then drive it by validate(),
 * fixup(), stepBy() or key events. A step that is zero, negative or not a number means no grid.
 * The fixture fixes the default locale, since the text a box reads and writes depends on it.
 */
#include "widgets/steppedspinbox.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

// Typed texts below use a decimal point: every box is built under the C
// locale unless a test chooses another one.
class SteppedSpinBoxTest : public ::testing::Test {
protected:
    // Must run before a test constructs its box, because the box takes its locale at construction.
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    void TearDown() override { QLocale::setDefault(saved_); }

private:
    // Default construction copies the default locale in force when the fixture object is built,
    // which happens before SetUp() replaces it.
    QLocale saved_;
};

// The prefix is an index in which one step up is a factor of 1000: the tables below use 1 for p, 2
// for n, 4 for m and 5 for no prefix.
vx4cl::RangedMeasurement_t range(double min, double max, double step, int prefix = 5, const char *unit = "V") {
    return vx4cl::RangedMeasurement_t(min, max, step, prefix, unit);
}

TEST_F(SteppedSpinBoxTest, StartsWithStandardSettingsAndNeutralValue) {
    SteppedSpinBox box;
    EXPECT_DOUBLE_EQ(box.minimum(), 0.0);
    EXPECT_DOUBLE_EQ(box.maximum(), 99.99);
    EXPECT_DOUBLE_EQ(box.singleStep(), 1.0);
    EXPECT_EQ(box.decimals(), 2);
    EXPECT_EQ(box.getRangePrefix(), 5);
    // Before a range is set the unit is a single space, not an empty string.
    const vx4cl::Measurement_t value = box.getValue();
    EXPECT_DOUBLE_EQ(value.value, 0.0);
    EXPECT_EQ(value.prefix, 5);
    EXPECT_EQ(value.unit, " ");
}

// The decimals stay between 0 and 3. A step of 0.25 needs two, 0.0001 is cut off at three, and
// 1.04 shows none, so the step's own digits are not always all visible.
TEST_F(SteppedSpinBoxTest, DecimalsFollowTheStep) {
    const struct {
        double step;
        int decimals;
    } cases[] = {
        {1, 0},
        {0.5, 1},
        {2.5, 1},
        {0.25, 2},
        {0.01, 2},
        {1.04, 0},
        {0.0061, 3},
        {0.0001, 3},
        {20, 0},
        // No grid: the most decimals.
        {0, 3},
        {-1, 3},
        {std::numeric_limits<double>::quiet_NaN(), 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        SteppedSpinBox box;
        box.setMeasurementRange(range(0, 100, c.step), 0);
        EXPECT_EQ(box.decimals(), c.decimals);
    }
}

// Mode 0 takes the new limits as they are, mode 1 starts at 0, and mode 2 doubles both, so -5 to 5
// becomes -10 to 10. Modes 3 and -1 leave the limits alone.
TEST_F(SteppedSpinBoxTest, LimitsByMode) {
    const struct {
        int mode;
        double min;
        double max;
    } cases[] = {{0, -5, 5}, {1, 0, 5}, {2, -10, 10}, {3, 1, 20}, {-1, 1, 20}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        SteppedSpinBox box;
        // Limits unlike those of the second range show whether a mode replaced them or kept them.
        box.setMeasurementRange(range(1, 20, 1), 0);
        box.setMeasurementRange(range(-5, 5, 1), c.mode);
        EXPECT_DOUBLE_EQ(box.minimum(), c.min);
        EXPECT_DOUBLE_EQ(box.maximum(), c.max);
    }
}

// Off-grid text is Intermediate rather than Invalid, so typing can go on and fixup() can still
// repair it. For the step 0.0061035 the 36th grid point is 0.2197: 0.220 lies within 0.0005 of it,
// 0.218 does not.
TEST_F(SteppedSpinBoxTest, AcceptsOnlyValuesOnTheStepGrid) {
    const struct {
        double step;
        const char *text;
        QValidator::State state;
    } cases[] = {
        {0.5, "1.3", QValidator::Intermediate},
        {0.5, "1.5", QValidator::Acceptable},
        {0.5, "0", QValidator::Acceptable},
        {0.5, "10", QValidator::Acceptable},
        // Within half a unit of the last shown decimal counts as on the grid.
        {0.0061035, "0.220", QValidator::Acceptable},
        {0.0061035, "0.218", QValidator::Intermediate},
        {3, "7", QValidator::Intermediate},
        {3, "9", QValidator::Acceptable},
        // Without a grid whatever the plain spin box takes is taken.
        {0, "1.234", QValidator::Acceptable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        SteppedSpinBox box;
        box.setMeasurementRange(range(0, 10, c.step), 0);
        QString text = c.text;
        // validate() takes text and position by non-const reference, so both have to be local
        // variables.
        int pos = text.size();
        EXPECT_EQ(box.validate(text, pos), c.state);
    }
}

// The typed value is divided by the step, rounded and multiplied back: 1.3 / 0.5 = 2.6 gives 3 and
// thus 1.5. A result outside the range moves by one step at most: 10.3 rounds to 10.5 and returns
// to 10, while 11.3 rounds to 11.5 and only gets to 11.
TEST_F(SteppedSpinBoxTest, FixupSnapsToTheNearestStepInsideTheRange) {
    const struct {
        vx4cl::RangedMeasurement_t range;
        const char *typed;
        const char *fixed;
    } cases[] = {
        {range(0, 10, 0.5), "1.3", "1.5"},
        {range(0, 10, 0.5), "1.2", "1"},
        {range(0, 10, 0.5), "10.3", "10"}, // one step back inside
        {range(2, 10, 0.5), "1.7", "2"},   // one step up inside
        {range(0, 1, 0.0061035), "0.218", "0.220"},
        {range(0, 10, 0.5), "11.3", "11"}, // more than a step above: stays outside
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        SteppedSpinBox box;
        box.setMeasurementRange(c.range, 0);
        QString text = c.typed;
        box.fixup(text);
        EXPECT_EQ(text, c.fixed);
    }
}

TEST_F(SteppedSpinBoxTest, TypedValueOutsideAfterFixupIsRejected) {
    SteppedSpinBox box;
    box.setMeasurementRange(range(0, 10, 0.5), 0);
    box.setValue(4);
    QString text = "11.3";
    box.fixup(text);
    int pos = text.size();
    // The text is now 11, which is on the grid but above the maximum of 10, so snapping alone must
    // not make it acceptable.
    EXPECT_NE(box.validate(text, pos), QValidator::Acceptable);
}

TEST_F(SteppedSpinBoxTest, FinishedEditSnapsTypedValue) {
    SteppedSpinBox box;
    box.setMeasurementRange(range(0, 10, 0.5), 0);
    QSignalSpy changed(&box, qOverload<double>(&QDoubleSpinBox::valueChanged));
    // Selecting everything makes the typed characters replace the initial text instead of being
    // inserted into it.
    box.findChild<QLineEdit *>()->selectAll();
    QTest::keyClicks(&box, "1.3");
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(box.value(), 1.5);
    // An assertion that ends the test here, because last() must not be called on an empty list.
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_DOUBLE_EQ(changed.last().at(0).toDouble(), 1.5);
}

// The start is rounded to a grid index, the steps are added and the result is clamped: 9.8 / 0.5 =
// 19.6 gives 20, one more is 21 or 10.5, held at 10. Zero steps still snap, so 1.3 becomes 1.5.
TEST_F(SteppedSpinBoxTest, StepsLandOnTheGridCountedFromZero) {
    const struct {
        vx4cl::RangedMeasurement_t range;
        double start;
        int steps;
        double result;
    } cases[] = {
        {range(0, 10, 0.5), 1.3, 1, 2.0}, // round(2.6) = 3, plus one step
        {range(0, 10, 0.5), 1.3, -1, 1.0},    {range(0, 10, 0.5), 1.3, 0, 1.5},
        {range(0, 10, 0.5), 1.3, 10, 6.5},    {range(0, 10, 0.5), 9.8, 1, 10.0}, // clamped to the maximum
        {range(0, 10, 0.5), 0.2, -1, 0.0},                                       // clamped to the minimum
        {range(-5, 5, 0.25), -4.9, -1, -5.0}, {range(0, 10, 0), 2.5, 3, 2.5},    // no grid: arrows do not move
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.start);
        SteppedSpinBox box;
        box.setMeasurementRange(c.range, 0);
        box.setValue(c.start);
        box.stepBy(c.steps);
        EXPECT_NEAR(box.value(), c.result, 1e-9);
        // The reported measurement has to follow the arrows as well, not just the number
        // displayed.
        EXPECT_NEAR(box.getValue().value, c.result, 1e-9);
    }
}

TEST_F(SteppedSpinBoxTest, ArrowKeyUsesTheGrid) {
    SteppedSpinBox box;
    box.setMeasurementRange(range(0, 10, 0.5), 0);
    box.setValue(1.3);
    QTest::keyClick(&box, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(box.value(), 2.0);
}

// The number is rescaled by the prefix difference, then snapped and clamped to the new range. For
// example 1234 p is 1.234 n; 1.234 / 0.5 = 2.468 rounds to 2, which gives 1.0.
TEST_F(SteppedSpinBoxTest, NewPrefixKeepsThePhysicalValue) {
    const struct {
        const char *name;
        vx4cl::RangedMeasurement_t first;
        double shown;
        vx4cl::RangedMeasurement_t second;
        double result;
    } cases[] = {
        {"n to p", range(0, 10, 0.5, 2, "A"), 1.5, range(0, 2000, 1, 1, "A"), 1500},
        {"n to p, clamped", range(0, 10, 0.5, 2, "A"), 1.5, range(0, 1000, 1, 1, "A"), 1000},
        {"p to n", range(0, 2000, 1, 1, "A"), 1500, range(0, 10, 0.5, 2, "A"), 1.5},
        {"p to n, snapped", range(0, 2000, 1, 1, "A"), 1234, range(0, 10, 0.5, 2, "A"), 1.0},
        {"m to none", range(-500, 500, 1, 4, "V"), -250, range(-1, 1, 0.001, 5, "V"), -0.25},
        {"same prefix", range(0, 100, 1, 4, "V"), 40, range(0, 100, 5, 4, "V"), 40},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SteppedSpinBox box;
        box.setMeasurementRange(c.first, 0);
        // Set between the two ranges, so that the second call has a value to convert.
        box.setValue(c.shown);
        box.setMeasurementRange(c.second, 0);
        EXPECT_NEAR(box.value(), c.result, 1e-9);
        const vx4cl::Measurement_t value = box.getValue();
        EXPECT_NEAR(value.value, c.result, 1e-9);
        EXPECT_EQ(value.prefix, c.second.prefix);
        EXPECT_EQ(value.unit, c.second.unit);
        EXPECT_EQ(box.getRangePrefix(), c.second.prefix);
    }
}

TEST_F(SteppedSpinBoxTest, RangeWithoutUsableStepHasNoGrid) {
    for (double step : {0.0, -0.5, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(step);
        SteppedSpinBox box;
        box.setMeasurementRange(range(0, 10, 1), 0);
        box.setValue(4);
        box.setMeasurementRange(range(0, 10, step), 0);
        // Replacing a grid by none must leave the current value untouched.
        EXPECT_DOUBLE_EQ(box.value(), 4.0);
        box.setValue(2.345);
        box.stepBy(1);
        EXPECT_DOUBLE_EQ(box.value(), 2.345);
        // Three decimals, as many as a box without a grid shows, so the text passes unsnapped.
        QString text = "7.891";
        box.fixup(text);
        int pos = text.size();
        EXPECT_EQ(box.validate(text, pos), QValidator::Acceptable);
    }
}

TEST_F(SteppedSpinBoxTest, TypedTextFollowsTheLocaleAtConstruction) {
    // Overrides the fixture's C locale before the box exists; TearDown() restores the saved one.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    SteppedSpinBox box;
    box.setMeasurementRange(range(0, 2000, 0.5), 0);
    QString text = "1,3";
    int pos = text.size();
    EXPECT_EQ(box.validate(text, pos), QValidator::Intermediate);
    box.fixup(text);
    EXPECT_EQ(text, "1,5");
    text = "1234,7";
    box.fixup(text);
    // 1234.7 / 0.5 = 2469.4 rounds to 2469, so 1234.5. The text is written with a decimal comma
    // and no group separator.
    EXPECT_EQ(text, "1234,5");
    pos = text.size();
    EXPECT_EQ(box.validate(text, pos), QValidator::Acceptable);
}

} // namespace
