// The temperature-controller panel in the main window, on a real display
// (Xvfb), the simulated four-channel amplifier and the simulated controller
// on a pseudo-terminal, in real time: the hint, then the temperature; a
// set-point typed in the panel reaches the controller; the disconnect has the
// controller save its state before the teardown goes on. A device without
// the controller gets no panel and no thread.
#include "app/connectedsession.h"
#include "app/mainwindow.h"
#include "controls/corveltemperaturecontrollogic.h"
#include "controls/corveltemperaturecontrolwidget.h"
#include "simulator/simtemperaturecontroller.h"
#include "tclib/portsearch.h"
#include "tests/app/connectedguitestaccess.h"
#include "tests/app/simulatedappfixture.h"
#include "tests/support/simtestsupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

using Access = ConnectedGuiTestAccess;
using Panel = CorvelTemperatureControlWidget;

constexpr int kWaitMs = 30000;

class TemperatureWindow : public vx4test::SimulatedAppTest {
protected:
    void SetUp() override {
        SimulatedAppTest::SetUp();
        attachDevices({vx4test::simDevice("SIM00401", 4, 3, 129), vx4test::simDevice("SIM00901", 9, 12, 1)});
        corvel::setPortLister([this] { return controller.listing(); });
        controller.setTemperature(0, 36.6);
        controller.setSetPoint(0, 25.0, false);
        window = std::make_unique<MainWindow>();
        emit window->stopDetecting();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->onDevicesListChanged({"SIM00401", "SIM00901"});
    }

    void TearDown() override {
        window.reset();
        corvel::setPortLister(nullptr);
        SimulatedAppTest::TearDown();
    }

    // Connects the listed device `serial`; its temperature panel or null.
    Panel *connect(const char *serial) {
        auto *box = window->findChild<QComboBox *>(QStringLiteral("deviceBox"));
        EXPECT_NE(box, nullptr);
        if (box == nullptr) {
            return nullptr;
        }
        box->setCurrentIndex(box->findText(QString::fromLatin1(serial)));
        window->onConnect(true);
        EXPECT_NE(Access::session(*window), nullptr) << "connect failed";
        return window->findChild<Panel *>(QStringLiteral("corvelTemperatureControlDw"));
    }

    vx4sim::SimTemperatureController controller;
    std::unique_ptr<MainWindow> window;
};

TEST_F(TemperatureWindow, ThePanelShowsTheTemperatureTakesASetPointAndTheControllerSavesAtDisconnect) {
    corvel::setPortLister([] { return std::vector<serial::PortInfo>{}; });
    Panel *panel = connect("SIM00401");
    ASSERT_NE(panel, nullptr);
    ConnectedSession *session = Access::session(*window);
    ASSERT_NE(session->temperatureThread(), nullptr);
    EXPECT_TRUE(session->temperatureThread()->isRunning());
    EXPECT_NE(session->temperatureLogic()->thread(), QThread::currentThread());
    // No controller plugged in yet: the hint.
    QTest::qWait(1500);
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(panel->visibilityState(), Panel::VisibilityHint);

    // Plugged in: the controls, then the temperature.
    corvel::setPortLister([this] { return controller.listing(); });
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return panel->temperatureLabel()->text() == QStringLiteral("36.6°C"); }, kWaitMs));
    EXPECT_EQ(panel->visibilityState(), Panel::VisibilityControls);
    EXPECT_FALSE(panel->activationBox()->isChecked());
    EXPECT_FALSE(panel->setPointBox()->isEnabled());

    // The user switches the control on and types a set-point.
    QTest::mouseClick(panel->activationBox(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(5, panel->activationBox()->height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->setPointBox()->isEnabled(); }, kWaitMs));
    QDoubleSpinBox *box = panel->setPointBox();
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("31.5"));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.setPoint(0) == 31.5 && controller.isActive(0); }, kWaitMs));

    // The disconnect returns only once the controller has saved its state.
    window->onConnect(false);
    EXPECT_EQ(Access::session(*window), nullptr);
    EXPECT_EQ(controller.defaultSaves(), 1);
    ASSERT_FALSE(controller.frames().empty());
    EXPECT_EQ(controller.frames().back().substr(0, 3), "YTd");
}

TEST_F(TemperatureWindow, ASilentControllerStillLetsTheDisconnectEnd) {
    Panel *panel = connect("SIM00401");
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return panel->temperatureLabel()->text() == QStringLiteral("36.6°C"); }, kWaitMs));
    // Silent from now on: the next poll hangs in its exchanges.
    controller.setSilent(true);
    const size_t frames = controller.frames().size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.frames().size() > frames; }, kWaitMs));
    QElapsedTimer elapsed;
    elapsed.start();
    window->onConnect(false);
    // The wait is measured, not judged: it is stated with the results.
    RecordProperty("teardown_ms", static_cast<int>(elapsed.elapsed()));
    EXPECT_EQ(Access::session(*window), nullptr);
    int saves = 0;
    for (const std::string &frame : controller.frames()) {
        saves += frame.rfind("YTd", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(saves, 0) << "a controller dropped by its failed poll is not asked to save";
}

TEST_F(TemperatureWindow, ADeviceWithoutTheControllerHasNoPanelAndNoThread) {
    EXPECT_EQ(connect("SIM00901"), nullptr);
    ASSERT_NE(Access::session(*window), nullptr);
    EXPECT_EQ(Access::session(*window)->temperatureLogic(), nullptr);
    EXPECT_EQ(Access::session(*window)->temperatureThread(), nullptr);
    window->onConnect(false);
    EXPECT_TRUE(controller.frames().empty());
}

} // namespace
