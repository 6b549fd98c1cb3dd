// The compensation knob and its display: the snapping and the display text as
// tables, then the knob's reports, limit and reconfiguration.
#include "controls/compensationknob.h"
#include "controls/compensationvalues.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(CompensationValues, SnapsToTheStepGridInsideTheScale) {
    struct Case_t {
        double x, lower, upper, step, expected;
    };
    // Steps are counted from the lower bound and rounded: 5.0 on a step of 2 is 2.5 steps, becomes
    // 3 and gives 6.0, while 4.9 is 2.45 steps and gives 4.0. With lower bound 1 and step 3, 7.0
    // is exactly 2 steps and stays; a grid counted from zero would give 6.0.
    const Case_t cases[] = {
        {5.0, 0.0, 30.0, 2.0, 6.0},   // halves away from zero
        {4.9, 0.0, 30.0, 2.0, 4.0},   //
        {-3.0, 0.0, 30.0, 2.0, 0.0},  // below the scale
        {31.0, 0.0, 30.0, 2.0, 30.0}, // above it
        {7.0, 1.0, 31.0, 3.0, 7.0},   // the grid counts from the lower bound
        {7.3, 0.0, 30.0, 0.0, 7.3},   // no grid
    };
    for (const Case_t &c : cases) {
        EXPECT_DOUBLE_EQ(snapCompensationValue(c.x, c.lower, c.upper, c.step), c.expected) << c.x << " step " << c.step;
    }
    // The result is at least 1, so dividing a scale by it cannot divide by zero.
    EXPECT_EQ(compensationKnobSteps(15), 15);
    EXPECT_EQ(compensationKnobSteps(0), 1) << "a control of one step";
    EXPECT_EQ(compensationKnobSteps(-1), 1) << "a control of no step";
}

TEST(CompensationValues, DisplayText) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case_t {
        double x;
        double off, threshold;
        int decimals;
        const char *text;
    };
    // Numbers are padded with zeros to five characters, decimal point included, and a minus sign
    // comes on top: -2.5 gives "-002.5". The off value and NaN both read OFF. Err needs a value
    // above the threshold, so 20.0 at threshold 20.0 is still shown as a number.
    const Case_t cases[] = {
        {0.0, 0.0, 30.0, 1, "OFF"},    {nan, 0.0, 30.0, 1, "OFF"},      {22.0, 0.0, 20.0, 1, "Err"},
        {7.5, 0.0, 30.0, 1, "007.5"},  {-2.5, -5.0, 30.0, 1, "-002.5"}, {12.0, 0.0, 30.0, 0, "00012"},
        {20.0, 0.0, 20.0, 2, "20.00"},
    };
    for (const Case_t &c : cases) {
        EXPECT_EQ(compensationDisplayText(c.x, c.off, c.threshold, c.decimals).toStdString(), c.text) << c.x;
    }
}

TEST(CompensationKnob, StepsReportsAndLimit) {
    CompensationKnob knob("CFast [pF]", 0.0, 30.0, 1);
    knob.setSteps(15);
    EXPECT_DOUBLE_EQ(knob.stepSize(), 2.0);
    QSignalSpy values(&knob, &CompensationKnob::valueChanged);

    struct Case_t {
        double x, set;
        const char *shown;
    };
    // Each case ends on a different value than the one before (6, 0, 30), so each must give
    // exactly one report, carrying the snapped value.
    for (const Case_t &c : {Case_t{5.0, 6.0, "006.0"}, Case_t{-3.0, 0.0, "OFF"}, Case_t{31.0, 30.0, "030.0"}}) {
        values.clear();
        knob.setValue(c.x);
        EXPECT_DOUBLE_EQ(knob.value(), c.set) << c.x;
        ASSERT_EQ(values.size(), 1) << c.x;
        EXPECT_DOUBLE_EQ(values.at(0).at(0).toDouble(), c.set);
        EXPECT_EQ(knob.display()->text().toStdString(), c.shown) << c.x;
    }
    values.clear();
    knob.setValue(30.0);
    EXPECT_EQ(values.size(), 0) << "an unchanged value is not reported";
    // Unlike setValue(), this reports the current value even though it has not changed.
    knob.emitValue();
    EXPECT_EQ(values.size(), 1);

    knob.setLimit(20.0);
    values.clear();
    knob.setValue(22.0);
    EXPECT_EQ(knob.display()->text(), "Err");
    ASSERT_EQ(values.size(), 1);
    EXPECT_DOUBLE_EQ(values.at(0).at(0).toDouble(), 22.0) << "a value above the limit is still reported";
    // 210 degrees over 0..30 centred on north: 20 lies 2/3 of the way.
    EXPECT_NEAR(knob.needleDirection(), 90.0 - (-105.0 + 210.0 * 20.0 / 30.0), 1e-9);
}

TEST(CompensationKnob, ReconfigureKeepsTheValueOnTheNewGrid) {
    CompensationKnob knob("CFast", 0.0, 30.0, 1);
    knob.setSteps(15);
    knob.setValue(26.0);
    // The old value 26 is brought into the new scale and becomes 10, which is above the new limit
    // of 8 and therefore shows Err. Four steps over 0..10 are 2.5 each.
    knob.reconfigure(0.0, 10.0, 2, 4, 8.0);
    EXPECT_DOUBLE_EQ(knob.stepSize(), 2.5);
    EXPECT_DOUBLE_EQ(knob.value(), 10.0);
    EXPECT_DOUBLE_EQ(knob.limit(), 8.0);
    EXPECT_EQ(knob.display()->text(), "Err");
    knob.setValue(6.0);
    // 6.0 is 2.4 steps of 2.5, rounded to 2 steps.
    EXPECT_DOUBLE_EQ(knob.value(), 5.0);
    EXPECT_EQ(knob.display()->text(), "05.00");

    // A control of one step: one step over the whole scale, no NaN.
    knob.reconfigure(0.0, 10.0, 0, 0, 10.0);
    EXPECT_DOUBLE_EQ(knob.stepSize(), 10.0);
    knob.setValue(4.0);
    // With a single step only the two ends are left: 0.4 of a step rounds down to 0, and 0.6 below
    // rounds up to 10.
    EXPECT_DOUBLE_EQ(knob.value(), 0.0);
    knob.setValue(6.0);
    EXPECT_DOUBLE_EQ(knob.value(), 10.0);
}

} // namespace
