/*
 * Tests an image-based on/off button, the look of an LCD number and a timer shown on such a
 * display. Button cases set a state, attach a spy, act, and then compare the state, the emitted
 * values and the image. Timer cases mostly don't wait: they invoke the tick slot by hand and read
 * the shown time back as a number through value(), while the QTimer found inside the display tells
 * whether it is running, repeating or in single-shot mode. One test lets the real clock run, to
 * see an interrupted second completed.
 */
#include "tests/widgets/shownpixmap.h"
#include "widgets/activationbutton.h"
#include "widgets/lcddisplay.h"
#include "widgets/timerdisplay.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

using vx4test::shownPixmap;

// Collects the emitted states in order; an empty result means the signal stayed silent.
std::vector<bool> flags(const QSignalSpy &spy) {
    std::vector<bool> out;
    for (const QList<QVariant> &args : spy) {
        out.push_back(args.at(0).toBool());
    }
    return out;
}

TEST(ActivationButton, StartsOffAtTheSizeOfItsImage) {
    ActivationButton button;
    const QPixmap off = shownPixmap(button);
    EXPECT_FALSE(button.isChecked());
    ASSERT_FALSE(off.isNull());
    EXPECT_EQ(off.height(), 20);
    EXPECT_GT(off.width(), off.height());
    // Size, minimum and maximum all equal the image, so a layout can't stretch or squeeze the
    // button.
    EXPECT_EQ(button.size(), off.size());
    EXPECT_EQ(button.minimumSize(), off.size());
    EXPECT_EQ(button.maximumSize(), off.size());
}

TEST(ActivationButton, StateChangesAndTheirSignals) {
    // click() without an argument flips the state, while click(bool) sets it and emits even if
    // nothing changes. setChecked changes the state without emitting. The mouse acts on the press,
    // so the release of a full click must not toggle a second time.
    const struct {
        const char *name;
        bool initial;
        std::function<void(ActivationButton &)> act;
        bool state;
        std::vector<bool> emitted;
    } cases[] = {
        {"click toggles on", false, [](ActivationButton &b) { b.click(); }, true, {true}},
        {"click toggles off", true, [](ActivationButton &b) { b.click(); }, false, {false}},
        {"click(true) when on emits again", true, [](ActivationButton &b) { b.click(true); }, true, {true}},
        {"click(false) when off emits again", false, [](ActivationButton &b) { b.click(false); }, false, {false}},
        {"setChecked is silent", false, [](ActivationButton &b) { b.setChecked(true); }, true, {}},
        {"left press toggles", false, [](ActivationButton &b) { QTest::mousePress(&b, Qt::LeftButton); }, true, {true}},
        {"right press toggles",
         true,
         [](ActivationButton &b) { QTest::mousePress(&b, Qt::RightButton); },
         false,
         {false}},
        {"full mouse click toggles once",
         false,
         [](ActivationButton &b) { QTest::mouseClick(&b, Qt::LeftButton); },
         true,
         {true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ActivationButton button;
        // Taken while the new button is off. A cache key identifies pixmap data, so a button
        // switched on and back off must show the same pixmap again rather than a freshly loaded
        // copy.
        const qint64 offKey = shownPixmap(button).cacheKey();
        button.setChecked(c.initial);
        // Created after setChecked, so that the setup can't add to the recorded signals.
        QSignalSpy spy(&button, &ActivationButton::clicked);
        c.act(button);
        EXPECT_EQ(button.isChecked(), c.state);
        EXPECT_EQ(flags(spy), c.emitted);
        // The image follows the state.
        EXPECT_EQ(shownPixmap(button).cacheKey() == offKey, !c.state);
    }
}

TEST(LcdDisplay, YellowOnBlackFlatSegments) {
    LcdDisplay lcd;
    EXPECT_EQ(lcd.segmentStyle(), QLCDNumber::Flat);
    EXPECT_TRUE(lcd.smallDecimalPoint());
    EXPECT_EQ(lcd.frameShadow(), QFrame::Plain);
    EXPECT_EQ(lcd.sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    EXPECT_EQ(lcd.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_TRUE(lcd.styleSheet().contains("color: yellow; background-color: black;"));
}

TEST(TimerDisplay, SizeFollowsTheFormat) {
    // The points don't count as digits: "mm.ss" needs 4, giving a width of 16 * 4 = 64, and
    // "hh.mm.ss" needs 6, giving 96.
    const struct {
        const char *format;
        int digits;
    } cases[] = {{"mm.ss", 4}, {"hh.mm.ss", 6}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        TimerDisplay lcd(nullptr, c.format);
        EXPECT_EQ(lcd.digitCount(), c.digits);
        EXPECT_EQ(lcd.width(), 16 * c.digits);
        EXPECT_EQ(lcd.height(), 25);
        EXPECT_DOUBLE_EQ(lcd.value(), 0.0);
    }
    // The default format has four digits too, like "mm.ss".
    TimerDisplay defaultFormat;
    EXPECT_EQ(defaultFormat.digitCount(), 4);
}

// The timer ticks are driven by hand; "mm.ss" reads back as a number
// (00.03 is 0.03), so value() tells what is shown.
struct Timer_t {
    TimerDisplay lcd;
    // Initialised by searching lcd, so it must stay declared after it.
    QTimer *timer = lcd.findChild<QTimer *>();
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            // Invoked by name through the meta-object, which works whatever the slot's access
            // level. In the same thread the call is direct, so the display is up to date on
            // return.
            QMetaObject::invokeMethod(&lcd, "onUpdateTimer");
        }
    }
};

TEST(TimerDisplay, CountsWholeSecondsUpOrDown) {
    // Worked through: 58 s plus 3 is 61 s, shown as 01.01; 62 s minus 3 is 59 s, shown as 00.59.
    // Two steps down from 1 s pass midnight to 23:59:59, of which "mm.ss" shows 59.59.
    const struct {
        const char *name;
        bool ascending;
        QTime start;
        int ticks;
        double shown;
    } cases[] = {
        {"up from zero", true, QTime(0, 0, 0), 3, 0.03},
        {"up across a minute", true, QTime(0, 0, 58), 3, 1.01},
        {"down", false, QTime(0, 1, 2), 3, 0.59},
        {"down past zero wraps like a clock", false, QTime(0, 0, 1), 2, 59.59},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Timer_t t;
        t.lcd.onStartTimer(c.ascending, c.start);
        EXPECT_TRUE(t.timer->isActive());
        EXPECT_FALSE(t.timer->isSingleShot());
        EXPECT_EQ(t.timer->interval(), 1000);
        // No event loop runs in this test, so the active QTimer can't add ticks of its own.
        t.tick(c.ticks);
        EXPECT_NEAR(t.lcd.value(), c.shown, 1e-9);
    }
}

TEST(TimerDisplay, RestartAfterStopCountsUpFromZero) {
    Timer_t t;
    t.lcd.onStartTimer(false, QTime(0, 0, 10));
    t.tick();
    // A stop without the pause flag leaves the last value on the display, 10 - 1 = 9 s here.
    t.lcd.onStopTimer();
    EXPECT_FALSE(t.timer->isActive());
    EXPECT_NEAR(t.lcd.value(), 0.09, 1e-9);

    // After a plain stop the restart forgets both the start time and the direction: the countdown
    // from 10 s becomes a count up from zero.
    t.lcd.onRestartTimer();
    EXPECT_DOUBLE_EQ(t.lcd.value(), 0.0);
    EXPECT_TRUE(t.timer->isActive());
    EXPECT_FALSE(t.timer->isSingleShot());
    t.tick(2);
    EXPECT_NEAR(t.lcd.value(), 0.02, 1e-9);

    // Restarting a running timer changes nothing.
    t.lcd.onRestartTimer();
    EXPECT_NEAR(t.lcd.value(), 0.02, 1e-9);
}

TEST(TimerDisplay, ResumeCompletesTheInterruptedSecondFirst) {
    Timer_t t;
    t.lcd.onStartTimer();
    t.tick(2);
    // Passing true makes this a pause, so the restart goes on from 2 s instead of starting at
    // zero.
    t.lcd.onStopTimer(true);
    EXPECT_FALSE(t.timer->isActive());

    t.lcd.onRestartTimer();
    EXPECT_NEAR(t.lcd.value(), 0.02, 1e-9);
    ASSERT_TRUE(t.timer->isActive());
    // The first timeout after a resume covers just what was left of the interrupted second, so it
    // is a single shot of at most 1000 ms.
    EXPECT_TRUE(t.timer->isSingleShot());
    EXPECT_LE(t.timer->interval(), 1000);

    // The rest of the second runs on the real clock; the bound only stops a hang.
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.lcd.value() > 0.025; }, 10000));
    // The wait ends on a value above 0.025, midway between 0.02 and 0.03, so on the first new
    // second. By then the timer must be back to repeating full seconds.
    EXPECT_NEAR(t.lcd.value(), 0.03, 1e-9);
    EXPECT_TRUE(t.timer->isActive());
    EXPECT_FALSE(t.timer->isSingleShot());
    EXPECT_EQ(t.timer->interval(), 1000);
}

TEST(TimerDisplay, StopWhileStoppedKeepsOrCancelsAPendingPause) {
    // resumes decides both checks at the end: with a pause pending the timer restarts as a single
    // shot at the 5 s already counted, otherwise it repeats from zero.
    const struct {
        bool firstPause;
        bool secondPause;
        bool resumes;
    } cases[] = {
        {true, true, true},   // a second pause keeps the pending one
        {true, false, false}, // a stop cancels it
        {false, true, false}, // a pause after a stop does not create one
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.firstPause) + std::to_string(c.secondPause));
        Timer_t t;
        t.lcd.onStartTimer();
        t.tick(5);
        t.lcd.onStopTimer(c.firstPause);
        t.lcd.onStopTimer(c.secondPause);
        t.lcd.onRestartTimer();
        EXPECT_TRUE(t.timer->isActive());
        EXPECT_EQ(t.timer->isSingleShot(), c.resumes);
        EXPECT_NEAR(t.lcd.value(), c.resumes ? 0.05 : 0.0, 1e-9);
    }
}

} // namespace
