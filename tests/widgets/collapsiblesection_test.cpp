/*
 * Exercises a foldable section of buttons through its public slots, the signal it emits and the
 * child widgets Qt can find inside it. The usual path is to build a section, attach a QSignalSpy
 * to buttonToggled, act on the section and compare the recorded (index, state) pairs with an
 * expected list, so both the number and the order of reports matter. Where a spy is created
 * decides what it sees: before the buttons are added it also records the reports sent while
 * adding, afterwards just the later changes. The title, the arrow and the button group are reached
 * with findChild. The final test covers a separate helper that marks an option as unavailable.
 */
#include "widgets/collapsiblesection.h"
#include "widgets/widgetavailability.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QToolButton>

#include <utility>
#include <vector>

namespace {

using Toggle_t = std::pair<int, bool>;

// Flattens the spy's records into pairs so that a whole sequence is compared in one EXPECT_EQ. The
// signal arguments are read by position: 0 is the button index, 1 its new state.
std::vector<Toggle_t> toggles(const QSignalSpy &spy) {
    std::vector<Toggle_t> out;
    for (const QList<QVariant> &args : spy) {
        out.emplace_back(args.at(0).toInt(), args.at(1).toBool());
    }
    return out;
}

// A section titled "Range" with three radio buttons, the second checked.
struct Section_t {
    CollapsibleSection section{"Range", Qt::Vertical};
    // The buttons get the ids 0, 1 and 2 in the order they are added, and the tests rely on these
    // numbers.
    Section_t() {
        section.addRadioButton("1 nA", false);
        section.addRadioButton("10 nA", true);
        section.addRadioButton("100 nA", false);
    }
    // findChild searches recursively and returns the first match, so a further QLabel in the
    // section could be picked up instead of the title.
    QLabel *title() { return section.findChild<QLabel *>(); }
    // QButtonGroup::button returns null for an id it doesn't know, so callers must stay within 0
    // to 2.
    QAbstractButton *button(int id) { return section.findChild<QButtonGroup *>()->button(id); }
};

TEST(CollapsibleSection, AddingRadioButtonsReportsOnlyTheCheckedOne) {
    CollapsibleSection section("Range", Qt::Vertical);
    // The spy has to exist before the first addRadioButton, because the report under test is sent
    // while a button is being added.
    QSignalSpy spy(&section, &CollapsibleSection::buttonToggled);
    section.addRadioButton("1 nA", false);
    section.addRadioButton("10 nA", true);
    section.addRadioButton("100 nA", false);
    EXPECT_EQ(toggles(spy), (std::vector<Toggle_t>{{1, true}}));
    EXPECT_EQ(section.getCurrentIndex(), 1);
}

TEST(CollapsibleSection, AddButtonReportsAnUnchangedStateOnce) {
    // The two flags are the state the button has before it is handed over and the state passed to
    // addButton. Whatever the combination, one report with the requested state is expected: {true,
    // false} must give {1, false} alone, not a second report on top of the change itself.
    const struct {
        bool already;
        bool requested;
        std::vector<Toggle_t> expected;
    } cases[] = {
        {false, false, {{1, false}}},
        {true, true, {{1, true}}},
        {false, true, {{1, true}}},
        // The caller's checked button is unchecked: it reports its own change.
        {true, false, {{1, false}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.already) + " -> " + std::to_string(c.requested));
        CollapsibleSection section("Filter", Qt::Horizontal);
        // An exclusive QButtonGroup refuses to uncheck its checked button, so exclusivity is off
        // for the rows that end with nothing checked.
        section.setExclusive(false);
        // Takes id 0, which is why the button under test appears as 1 in the expected pairs.
        section.addRadioButton("off", false);
        auto *btn = new QPushButton("on");
        // setChecked has no effect on a button that isn't checkable, so this comes first.
        btn->setCheckable(true);
        btn->setChecked(c.already);
        QSignalSpy spy(&section, &CollapsibleSection::buttonToggled);
        section.addButton(btn, c.requested);
        EXPECT_EQ(toggles(spy), c.expected);
        EXPECT_EQ(btn->isChecked(), c.requested);
    }
}

TEST(CollapsibleSection, CheckingAnotherButtonReportsOldThenNew) {
    Section_t s;
    QSignalSpy spy(&s.section, &CollapsibleSection::buttonToggled);
    // Button 1 is checked by the fixture, so checking 2 gives two reports, the loser's {1, false}
    // before the winner's {2, true}.
    s.section.onCheckButton(2, true);
    EXPECT_EQ(toggles(spy), (std::vector<Toggle_t>{{1, false}, {2, true}}));
    EXPECT_EQ(s.section.getCurrentIndex(), 2);

    // Drops the first two pairs, so that the next comparison holds just the change from 2 to 0.
    spy.clear();
    s.section.onClickButton(0);
    EXPECT_EQ(toggles(spy), (std::vector<Toggle_t>{{2, false}, {0, true}}));
    EXPECT_EQ(s.section.getCurrentIndex(), 0);
}

TEST(CollapsibleSection, ClicksAndChecksThatChangeNothingAreSilent) {
    // Valid indices are 0 to 2 with 1 checked, so -1 and 3 lie one step outside each end. The
    // lambdas capture nothing, which lets them convert to plain function pointers.
    const struct {
        const char *name;
        void (*act)(CollapsibleSection &);
    } cases[] = {
        {"click the checked button", [](CollapsibleSection &s) { s.onClickButton(1); }},
        {"check the checked button", [](CollapsibleSection &s) { s.onCheckButton(1, true); }},
        {"click below range", [](CollapsibleSection &s) { s.onClickButton(-1); }},
        {"click above range", [](CollapsibleSection &s) { s.onClickButton(3); }},
        {"check above range", [](CollapsibleSection &s) { s.onCheckButton(3, true); }},
        {"uncheck below range", [](CollapsibleSection &s) { s.onCheckButton(-1, false); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Section_t s;
        QSignalSpy spy(&s.section, &CollapsibleSection::buttonToggled);
        c.act(s.section);
        EXPECT_TRUE(spy.isEmpty());
        EXPECT_TRUE(s.button(1)->isChecked());
        EXPECT_EQ(s.section.getCurrentIndex(), 1);
    }
}

TEST(CollapsibleSection, TitleShowsTheSelectionWhileExclusive) {
    Section_t s;
    s.section.setShowSelection(true);
    s.section.onClickButton(2);
    EXPECT_EQ(s.title()->text(), "Range: 100 nA");

    // Leaving exclusivity also stops showing the selection.
    s.section.setExclusive(false);
    // Without exclusivity button 0 is checked beside button 2, and the title keeps its last text
    // instead of following the new check.
    s.section.onCheckButton(0, true);
    EXPECT_EQ(s.title()->text(), "Range: 100 nA");
    EXPECT_TRUE(s.button(2)->isChecked());

    // Showing it again makes the group exclusive again.
    s.section.onCheckButton(2, false);
    // Button 2 was just unchecked, so the group turns exclusive again with 0 as its checked
    // button; the click on 1 then has to uncheck 0.
    s.section.setShowSelection(true);
    EXPECT_TRUE(s.section.findChild<QButtonGroup *>()->exclusive());
    s.section.onClickButton(1);
    EXPECT_EQ(s.title()->text(), "Range: 10 nA");
    EXPECT_FALSE(s.button(0)->isChecked());
    EXPECT_EQ(s.title()->textFormat(), Qt::PlainText);
}

TEST(CollapsibleSection, FixedOptionLocksTheSection) {
    Section_t s;
    QSignalSpy spy(&s.section, &CollapsibleSection::buttonToggled);
    s.section.setFixedOption("20 kHz");
    // The fixture had button 1 checked, yet the sole report is {0, true}: replacing the old
    // buttons by the fixed option sends no {1, false}.
    EXPECT_EQ(toggles(spy), (std::vector<Toggle_t>{{0, true}}));
    EXPECT_EQ(s.title()->text(), "Range: 20 kHz");
    EXPECT_FALSE(s.section.findChild<QToolButton *>()->isEnabled());
    s.section.onSetEnabled(false);
    EXPECT_TRUE(s.section.isEnabled());

    // The counterpart without a fixed option: here the same onSetEnabled(false) does disable the
    // section, so the lock above comes from setFixedOption.
    Section_t unlocked;
    unlocked.section.onSetEnabled(false);
    EXPECT_FALSE(unlocked.section.isEnabled());
    unlocked.section.onSetEnabled(true);
    EXPECT_TRUE(unlocked.section.isEnabled());
}

TEST(CollapsibleSection, ArrowFoldsTheButtonsOutAndIn) {
    Section_t s;
    auto *arrow = s.section.findChild<QToolButton *>();
    auto *group = s.section.findChild<QGroupBox *>();
    // The section is never shown, so isVisible would be false in both states; isHidden reads the
    // group's own hide flag instead.
    EXPECT_TRUE(group->isHidden());
    EXPECT_EQ(arrow->arrowType(), Qt::RightArrow);
    arrow->click();
    EXPECT_FALSE(group->isHidden());
    EXPECT_EQ(arrow->arrowType(), Qt::DownArrow);
    arrow->click();
    EXPECT_TRUE(group->isHidden());
    EXPECT_EQ(arrow->arrowType(), Qt::RightArrow);
}

TEST(WidgetAvailability, MarksAndHidesUnavailableOptions) {
    QRadioButton option("100 Hz");
    option.setStyleSheet("color: blue");
    option.setToolTip("old");
    setWidgetAvailability(&option, false, "Filtering option not available\nfor this voltage range");
    EXPECT_TRUE(option.isHidden());
    EXPECT_EQ(option.styleSheet(), "background-color: rgb(255, 128, 128)");
    EXPECT_EQ(option.toolTip(), "Filtering option not available\nfor this voltage range");

    // Making the option available clears the style and tooltip rather than restoring the earlier
    // "color: blue" and "old", and the reason text passed here is not used.
    setWidgetAvailability(&option, true, "ignored");
    EXPECT_FALSE(option.isHidden());
    EXPECT_TRUE(option.styleSheet().isEmpty());
    EXPECT_TRUE(option.toolTip().isEmpty());
}

} // namespace
