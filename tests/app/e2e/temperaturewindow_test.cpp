// The temperature-controller panel in the main window, on a real display
// (Xvfb), the simulated four-channel amplifier and the simulated controller
// on a pseudo-terminal, in real time: the hint, then the temperature; a
// set-point typed in the panel reaches the controller; the disconnect has the
// controller save its state in the logic's thread, without the click waiting
// for it, and a connection made at once attaches only after that; closing
// the window waits for a closing exchange in progress. A device without the
// controller gets no panel and no thread.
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

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Access = ConnectedGuiTestAccess;
using Panel = CorvelTemperatureControlWidget;

constexpr int kWaitMs = 30000;

// Holds the thread it is queued to until the test opens it (or kWaitMs
// passed, or the gate goes): the controller's thread then stands for an
// exchange as long as the test wants it to be.
class ThreadGate {
public:
    ThreadGate() = default;
    ThreadGate(const ThreadGate &) = delete;
    ThreadGate &operator=(const ThreadGate &) = delete;
    ~ThreadGate() { open(); }

    // Queued to `context`'s thread.
    void closeOn(QObject *context) {
        QMetaObject::invokeMethod(
            context,
            [state = state_] {
                std::unique_lock<std::mutex> lock(state->mutex);
                state->entered = true;
                state->timedOut =
                    !state->opened.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&state] { return state->open; });
            },
            Qt::QueuedConnection);
    }
    bool holding() const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->entered && !state_->open && !state_->timedOut;
    }
    void open() {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->open = true;
        state_->opened.notify_all();
    }

private:
    struct State_t {
        std::mutex mutex;
        std::condition_variable opened;
        bool entered = false;
        bool open = false;
        bool timedOut = false;
    };
    std::shared_ptr<State_t> state_ = std::make_shared<State_t>();
};

// Waits until everything queued to `thread` so far has run there.
bool drained(QThread *thread) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto *probe = new QObject();
    probe->moveToThread(thread);
    QMetaObject::invokeMethod(
        probe,
        [probe, done] {
            *done = true;
            probe->deleteLater();
        },
        Qt::QueuedConnection);
    return QTest::qWaitFor([&] { return done->load(); }, kWaitMs);
}

// The position of the first frame from `from` on whose command starts with
// `prefix`; -1 when there is none.
long firstFrame(const std::vector<std::string> &frames, size_t from, const char *prefix) {
    for (size_t i = from; i < frames.size(); ++i) {
        if (frames[i].rfind(prefix, 0) == 0) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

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

    // At the disconnect the controller saves its state and is left alone.
    QThread *thread = session->temperatureThread();
    window->onConnect(false);
    EXPECT_EQ(Access::session(*window), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.defaultSaves() == 1; }, kWaitMs));
    ASSERT_TRUE(drained(thread));
    ASSERT_FALSE(controller.frames().empty());
    EXPECT_EQ(controller.frames().back().substr(0, 3), "YTd");
}

TEST_F(TemperatureWindow, DisconnectAndConnectDoNotWaitForTheControllersClosingExchange) {
    Panel *panel = connect("SIM00401");
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return panel->temperatureLabel()->text() == QStringLiteral("36.6°C"); }, kWaitMs));
    // The controller's thread is held in an exchange until the test lets it
    // go, and the save that follows is answered only after two seconds.
    ThreadGate gate;
    gate.closeOn(Access::session(*window)->temperatureLogic());
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.holding(); }, kWaitMs));
    controller.setReplyDelay(std::chrono::seconds(2));
    const size_t framesBefore = controller.frames().size();

    window->onConnect(false);
    EXPECT_TRUE(gate.holding()) << "the Disconnect click waited for the controller";
    EXPECT_EQ(Access::session(*window), nullptr);
    EXPECT_EQ(controller.defaultSaves(), 0);

    // Connected again at once: the click does not wait for the previous
    // connection's controller either.
    panel = connect("SIM00401");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(gate.holding()) << "the Connect click waited for the controller";
    // Nor does the new connection speak to the controller while the previous
    // one holds it, however many of its polls (one a second) come due.
    QTest::qWait(2500);
    EXPECT_EQ(controller.frames().size(), framesBefore) << "two connections spoke to the controller at once";

    // The previous connection's closing exchange goes on, then the new
    // connection attaches the controller: it never opened the port before
    // the save (the status request is the attach's first exchange).
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.defaultSaves() == 1; }, kWaitMs));
    controller.setReplyDelay(std::chrono::milliseconds(0));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return panel->temperatureLabel()->text() == QStringLiteral("36.6°C"); }, kWaitMs));
    const std::vector<std::string> frames = controller.frames();
    const long save = firstFrame(frames, framesBefore, "YTd");
    const long status = firstFrame(frames, framesBefore, "YTs");
    ASSERT_GE(save, 0);
    EXPECT_GT(status, save) << "the new connection spoke to the controller before the old one let it go";
}

TEST_F(TemperatureWindow, ClosingTheWindowWaitsForAClosingExchangeInProgress) {
    // Opens the gate below as the window starts to go: the window's children
    // made before the connection go before the controller's thread is ended.
    auto *firstToGo = new QObject(window.get());
    Panel *panel = connect("SIM00401");
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return panel->temperatureLabel()->text() == QStringLiteral("36.6°C"); }, kWaitMs));
    ThreadGate gate;
    gate.closeOn(Access::session(*window)->temperatureLogic());
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.holding(); }, kWaitMs));
    window->onConnect(false);
    ASSERT_EQ(controller.defaultSaves(), 0);
    QObject::connect(firstToGo, &QObject::destroyed, [&gate] { gate.open(); });
    window.reset();
    EXPECT_EQ(controller.defaultSaves(), 1) << "the window ended before the controller had saved its state";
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
    QThread *thread = Access::session(*window)->temperatureThread();
    QElapsedTimer elapsed;
    elapsed.start();
    window->onConnect(false);
    // The wait is measured, not judged: it is stated with the results.
    RecordProperty("teardown_ms", static_cast<int>(elapsed.elapsed()));
    EXPECT_EQ(Access::session(*window), nullptr);
    // The logic's disconnect has run in its thread.
    ASSERT_TRUE(drained(thread));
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
