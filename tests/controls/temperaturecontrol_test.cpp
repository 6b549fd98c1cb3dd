// The temperature-controller panel and its polling logic. The panel's slots
// directly; the logic in the test's thread (so every signal is direct and
// each poll is one call) against the simulated controller on a
// pseudo-terminal.
#include "controls/corveltemperaturecontrollogic.h"
#include "controls/corveltemperaturecontrolwidget.h"
#include "simulator/simtemperaturecontroller.h"
#include "tclib/portsearch.h"
#include "tests/support/scaledtcclock.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Widget = CorvelTemperatureControlWidget;
using Logic = CorvelTemperatureControlLogic;
using vx4sim::SimTemperatureController;

// The interface's pauses run in real time: the logic's polls make many
// exchanges in a row, and a loaded machine must not make a reply miss the
// interface's bound.
constexpr double kSpeedUp = 1;

int countPrefixed(const std::vector<std::string> &frames, size_t from, const std::string &prefix) {
    return static_cast<int>(std::count_if(frames.begin() + static_cast<long>(std::min(from, frames.size())),
                                          frames.end(), [&](const std::string &f) { return f.rfind(prefix, 0) == 0; }));
}

TEST(TemperaturePanel, StartsWithTheHintAndFollowsItsSlots) {
    Widget panel;
    EXPECT_EQ(panel.windowTitle(), QStringLiteral("Cor]v[el temperature controller"));
    EXPECT_EQ(panel.visibilityState(), Widget::VisibilityHint);
    EXPECT_TRUE(panel.controls()->isHidden());
    EXPECT_FALSE(panel.hint()->isHidden());
    EXPECT_EQ(panel.temperatureLabel()->text(), QStringLiteral("-----°C"));
    EXPECT_DOUBLE_EQ(panel.setPointBox()->value(), 25.0);
    EXPECT_FALSE(panel.setPointBox()->keyboardTracking());
    EXPECT_FALSE(panel.activationBox()->isChecked());

    struct Case_t {
        Widget::Visibility_t state;
        bool dockHidden, controlsHidden, hintHidden;
    };
    for (const Case_t &c :
         {Case_t{Widget::VisibilityControls, false, false, true}, Case_t{Widget::VisibilityHint, false, true, false},
          Case_t{Widget::VisibilityHidden, true, true, false}}) {
        panel.onVisibilitySet(c.state);
        EXPECT_EQ(panel.isHidden(), c.dockHidden) << c.state;
        EXPECT_EQ(panel.controls()->isHidden(), c.controlsHidden) << c.state;
        EXPECT_EQ(panel.hint()->isHidden(), c.hintHidden) << c.state;
    }
    // Hidden, the panel ignores states until it is allowed to change again.
    panel.onVisibilitySet(Widget::VisibilityControls);
    EXPECT_TRUE(panel.isHidden());
    EXPECT_EQ(panel.visibilityState(), Widget::VisibilityHidden);
    panel.onEnableVisibilityChange(true);
    panel.onVisibilitySet(Widget::VisibilityControls);
    EXPECT_FALSE(panel.isHidden());

    panel.onTemperatureRead(25.3);
    EXPECT_EQ(panel.temperatureLabel()->text(), QStringLiteral("25.3°C"));
    panel.onTemperatureRead(-3.25);
    EXPECT_EQ(panel.temperatureLabel()->text(), QStringLiteral("-3.25°C"));

    QSignalSpy setPoints(&panel, &Widget::setTemperatureChanged);
    QSignalSpy switches(&panel, &Widget::temperatureControlStateChanged);
    panel.onSetTemperatureLimits(-10, 60);
    panel.setPointBox()->setValue(60.0);
    EXPECT_DOUBLE_EQ(panel.setPointBox()->value(), 60.0) << "the device's limits bound the box";
    setPoints.clear();
    panel.onDisableControls();
    EXPECT_FALSE(panel.setPointBox()->isEnabled());
    panel.onEnableControls(30.0);
    EXPECT_TRUE(panel.setPointBox()->isEnabled());
    EXPECT_DOUBLE_EQ(panel.setPointBox()->value(), 30.0);
    ASSERT_FALSE(setPoints.isEmpty());
    EXPECT_DOUBLE_EQ(setPoints.last().at(0).toDouble(), 30.0);

    // The controller's state moves the box without being reported back; the
    // user's click is reported.
    panel.onTemperatureControlStateRead(true);
    EXPECT_TRUE(panel.activationBox()->isChecked());
    EXPECT_TRUE(switches.isEmpty());
    panel.activationBox()->click();
    ASSERT_EQ(switches.size(), 1);
    EXPECT_FALSE(switches.at(0).at(0).toBool());
}

class TemperatureLogicTest : public ::testing::Test {
protected:
    void SetUp() override {
        qRegisterMetaType<Widget::Visibility_t>("CorvelTemperatureControlWidget::Visibility_t");
        corvel::setPortLister([this] { return fake.listing(); });
        logic.setTemperatureLimits(-10, 60);
        logic.onStartDetecting();
    }
    void TearDown() override {
        logic.onDisconnect();
        corvel::setPortLister(nullptr);
    }
    // One poll, as the timer would run it.
    void poll() { QMetaObject::invokeMethod(&logic, "onTimerUpdate", Qt::DirectConnection); }
    // Attaches the controller; false when the panel does not show the controls.
    bool attach() {
        poll();
        return logic.isAttached() && panel.visibilityState() == Widget::VisibilityControls;
    }

    vx4test::ScaledTcClock clock{kSpeedUp};
    SimTemperatureController fake;
    Widget panel;
    Logic logic{&panel, 4};
};

TEST_F(TemperatureLogicTest, WithoutAControllerThePanelKeepsTheHintAndPollingGoesOn) {
    corvel::setPortLister([] { return std::vector<serial::PortInfo>{}; });
    poll();
    poll();
    EXPECT_FALSE(logic.holdsInterface());
    EXPECT_EQ(panel.visibilityState(), Widget::VisibilityHint);
    // Changes while nothing is held are stored and not sent.
    panel.setPointBox()->setValue(33.0);
    EXPECT_DOUBLE_EQ(logic.currentSettings().setTemperature, 33.0);
    EXPECT_TRUE(fake.frames().empty());

    // Plugged in: the next poll attaches.
    corvel::setPortLister([this] { return fake.listing(); });
    EXPECT_TRUE(attach());
}

TEST_F(TemperatureLogicTest, AttachFollowsTheControllersControlState) {
    struct Case_t {
        const char *name;
        double setPoint;
        bool active;
    };
    for (const Case_t &c : {Case_t{"control off", 30.0, false}, Case_t{"control on", 30.0, true}}) {
        SCOPED_TRACE(c.name);
        fake.setSetPoint(0, c.setPoint, c.active);
        panel.setPointBox()->setValue(25.0);
        ASSERT_TRUE(attach());
        EXPECT_EQ(panel.activationBox()->isChecked(), c.active);
        EXPECT_EQ(panel.setPointBox()->isEnabled(), c.active);
        EXPECT_EQ(logic.currentSettings().active, c.active);
        if (c.active) {
            EXPECT_DOUBLE_EQ(panel.setPointBox()->value(), 30.0);
            // Sent back with the control on.
            EXPECT_GE(countPrefixed(fake.frames(), 0, "YTt00012C01"), 1);
        } else {
            EXPECT_DOUBLE_EQ(panel.setPointBox()->value(), 25.0);
        }
        logic.onDisconnect();
        logic.onStartDetecting();
        panel.onEnableVisibilityChange(true);
    }
}

TEST_F(TemperatureLogicTest, UserActionsReachTheController) {
    fake.setSetPoint(0, 20.0, false);
    ASSERT_TRUE(attach());
    // Switched on: the set-point goes out with the control on.
    panel.activationBox()->click();
    EXPECT_TRUE(fake.isActive(0));
    EXPECT_TRUE(panel.setPointBox()->isEnabled());
    panel.setPointBox()->setValue(31.5);
    EXPECT_DOUBLE_EQ(fake.setPoint(0), 31.5);
    EXPECT_TRUE(fake.isActive(0));
    // Switched off: the set-point stays, the control goes off.
    panel.activationBox()->click();
    EXPECT_FALSE(fake.isActive(0));
    EXPECT_DOUBLE_EQ(fake.setPoint(0), 31.5);
    EXPECT_FALSE(panel.setPointBox()->isEnabled());
}

TEST_F(TemperatureLogicTest, PollsReadTheTemperatureWithASanityCheckEveryTenthAttachedPoll) {
    fake.setTemperature(0, 24.7);
    ASSERT_TRUE(attach());
    // Attached polls 0 to 10: the sanity check (a status request) on 0 and 10.
    std::vector<int> statusRequests;
    for (int k = 0; k <= 10; ++k) {
        const size_t before = fake.frames().size();
        poll();
        statusRequests.push_back(countPrefixed(fake.frames(), before, "YTs"));
        EXPECT_EQ(countPrefixed(fake.frames(), before, "YT?50"), 1) << k;
    }
    EXPECT_EQ(panel.temperatureLabel()->text(), QStringLiteral("24.7°C"));
    EXPECT_EQ(statusRequests, (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(logic.tickCounter(), 1);
}

TEST_F(TemperatureLogicTest, UnpluggedTheHintReturnsAndTheNextPollsTryAgain) {
    ASSERT_TRUE(attach());
    poll();
    fake.unplug();
    poll();
    EXPECT_EQ(panel.visibilityState(), Widget::VisibilityHint);
    EXPECT_FALSE(logic.holdsInterface());
    EXPECT_FALSE(logic.isAttached());
    const int counter = logic.tickCounter();
    poll();
    EXPECT_FALSE(logic.holdsInterface());
    EXPECT_EQ(logic.tickCounter(), counter) << "detached polls do not count";
    EXPECT_EQ(fake.defaultSaves(), 0);
}

TEST_F(TemperatureLogicTest, DisconnectHidesThePanelThenSavesTheStateAndClosesThePort) {
    ASSERT_TRUE(attach());
    QSignalSpy visibility(&logic, &Logic::setWidgetVisibility);
    logic.onDisconnect();
    ASSERT_EQ(visibility.size(), 1);
    EXPECT_EQ(visibility.at(0).at(0).value<Widget::Visibility_t>(), Widget::VisibilityHidden);
    EXPECT_TRUE(panel.isHidden());
    EXPECT_EQ(fake.defaultSaves(), 1);
    ASSERT_FALSE(fake.frames().empty());
    EXPECT_EQ(fake.frames().back().substr(0, 3), "YTd") << "the last exchange";
    // Nothing polls any more.
    const size_t frames = fake.frames().size();
    poll();
    EXPECT_EQ(fake.frames().size(), frames);
}

TEST_F(TemperatureLogicTest, TheStopFlagEndsASilentPollAfterItsCurrentCall) {
    ASSERT_TRUE(attach());
    fake.setSilent(true);
    const size_t before = fake.frames().size();
    // The attached poll begins with the sanity check; once its first request
    // is out, the owner asks the logic to stop.
    std::thread owner([&] {
        while (fake.frames().size() == before) {
            std::this_thread::sleep_for(1ms);
        }
        logic.requestStop();
    });
    poll();
    owner.join();
    EXPECT_EQ(countPrefixed(fake.frames(), before, "YT?50"), 0) << "no temperature read after the stop";
    // No later poll starts.
    const size_t after = fake.frames().size();
    poll();
    EXPECT_EQ(fake.frames().size(), after);
}

TEST_F(TemperatureLogicTest, AChannelOutsideTheRecordsIsIgnored) {
    for (int idx : {-1, 4, 100}) {
        logic.onChannelChanged(idx);
        EXPECT_EQ(logic.currentSettings().channel, 0) << idx;
    }
    logic.onChannelChanged(2);
    EXPECT_EQ(logic.currentSettings().channel, 2);
}

} // namespace
