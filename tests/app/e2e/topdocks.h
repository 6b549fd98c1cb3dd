#ifndef VX4_TESTS_APP_E2E_TOPDOCKS_H
#define VX4_TESTS_APP_E2E_TOPDOCKS_H

// The docks of the window's top area (Connection, All channels controls, the
// temperature controller's panel where the board has one, Acquisition info)
// as a user sees them after a fresh start, the window maximised on the
// screen the test runs on and a board connected: how wide each dock is
// against the least width its content's own layout needs, and whether the
// texts of its labels, check boxes and buttons are drawn whole (the check of
// panelplacement.h). The temperature panel shows a hint until the
// controller answers, then its controls, which need more width: the
// controller may be there at the connect or be plugged in only after the
// window made its first layout.
#include "controls/corveltemperaturecontrolwidget.h"
#include "simulator/simtemperaturecontroller.h"
#include "tclib/portsearch.h"
#include "tests/app/e2e/panelplacement.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace vx4test {

struct TopDocksCase_t {
    const char *name;
    ftdi::SimDeviceConfig_t board;
    // The temperature controller is plugged in only once the window has
    // laid its docks out.
    bool controllerLater = false;
};

inline void PrintTo(const TopDocksCase_t &c, std::ostream *out) {
    *out << c.name;
}

inline std::vector<TopDocksCase_t> topDocksCases() {
    return {{"FourChannelControllerPluggedInLater", simDevice("SIM00401", 4, 3, 129), true},
            {"FourChannel", simDevice("SIM00401", 4, 3, 129)},
            {"Type24", simDevice("SIM02401", 3, 14, 129)},
            {"OneChannel", simDevice("SIM00901", 9, 12, 1)}};
}

class TopDocks : public PanelPlacement {
protected:
    static constexpr int controllerWaitMs = 30000;
    static constexpr int settleWaitMs = 5000;
    static constexpr double celsius = 36.6;

    void SetUp() override {
        PanelPlacement::SetUp();
        controller.setTemperature(0, celsius);
        controller.setSetPoint(0, 25.0, false);
    }

    void TearDown() override {
        window.reset();
        corvel::setPortLister(nullptr);
        PanelPlacement::TearDown();
    }

    // The window on `board` alone, shown as the program shows it, the
    // controller listed or not.
    void openMaximised(const ftdi::SimDeviceConfig_t &board, bool controllerListed) {
        listController(controllerListed);
        openWindow({board});
        windowfit::showOnScreen(*window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void listController(bool listed) {
        if (listed) {
            corvel::setPortLister([this] { return controller.listing(); });
        } else {
            corvel::setPortLister([] { return std::vector<serial::PortInfo>{}; });
        }
    }

    CorvelTemperatureControlWidget *temperaturePanel() const {
        return window->findChild<CorvelTemperatureControlWidget *>(QStringLiteral("corvelTemperatureControlDw"));
    }

    // Where the board has a temperature panel, waits until it shows the
    // controller's temperature, `reading` (plugging the controller in first
    // where it was not listed yet), and the window has followed what it
    // shows.
    void waitForTemperature(double reading = celsius) {
        CorvelTemperatureControlWidget *panel = temperaturePanel();
        if (panel == nullptr) {
            return;
        }
        listController(true);
        const QString shown = QString::number(reading) + QStringLiteral("°C");
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel->temperatureLabel()->text() == shown; }, controllerWaitMs))
            << "the temperature panel never showed the controller's temperature";
        ASSERT_EQ(panel->visibilityState(), CorvelTemperatureControlWidget::VisibilityControls);
        QTest::qWait(150);
        QApplication::processEvents();
    }

    // A fresh start (no layout saved) on the case's board: connected, and
    // the temperature shown where the board has the panel.
    void connectFresh(const TopDocksCase_t &c) {
        ASSERT_NO_FATAL_FAILURE(openMaximised(c.board, !c.controllerLater));
        ASSERT_NO_FATAL_FAILURE(clickConnect(c.board.serial.c_str()));
        // The window has made its first layout: the panel shows the hint.
        if (CorvelTemperatureControlWidget *panel = temperaturePanel(); c.controllerLater) {
            ASSERT_NE(panel, nullptr) << c.name << " has no temperature panel";
            EXPECT_EQ(panel->visibilityState(), CorvelTemperatureControlWidget::VisibilityHint);
        }
        ASSERT_NO_FATAL_FAILURE(waitForTemperature());
    }

    // A top dock as it is drawn: the width its content is shown in (the
    // viewport of its scroll area) and the least width its content's own
    // layout needs.
    struct TopDock_t {
        std::string name;
        QDockWidget *dock;
        int shown;
        int least;
        bool scrollsSideways;
    };

    std::vector<TopDock_t> topDocks() const {
        std::vector<TopDock_t> docks;
        for (QDockWidget *dock : window->findChildren<QDockWidget *>()) {
            if (dock->isFloating() || !dock->isVisible() || window->dockWidgetArea(dock) != Qt::TopDockWidgetArea) {
                continue;
            }
            const std::string name = dock->windowTitle().toStdString();
            if (const auto *area = qobject_cast<const QScrollArea *>(dock->widget());
                area != nullptr && area->widget() != nullptr) {
                docks.push_back({name, dock, area->viewport()->width(), area->widget()->minimumSizeHint().width(),
                                 area->horizontalScrollBar()->isVisible()});
            } else if (dock->widget() != nullptr) {
                docks.push_back(
                    {name, dock, dock->widget()->width(), dock->widget()->minimumSizeHint().width(), false});
            }
        }
        return docks;
    }

    // The scroll areas follow their docks' new widths once their resize
    // events are handled, which a busy machine may take a while to do: waits
    // (a while at most) until the top docks are as `expected`.
    template <class Expected> void settle(const Expected &expected) const {
        // What the docks show then is checked by the caller.
        (void)QTest::qWaitFor([&] { return expected(topDocks()); }, settleWaitMs);
    }

    static std::string described(const std::vector<TopDock_t> &docks) {
        std::string text;
        for (const TopDock_t &dock : docks) {
            text += "\n  " + dock.name + ": " + std::to_string(dock.shown) + " px shown of " +
                    std::to_string(dock.least) + " px" + (dock.scrollsSideways ? ", scrolling sideways" : "");
        }
        return text;
    }

    // Every top dock shows its content's whole least width: no scroll bar
    // sideways.
    void expectEveryContentWhole() {
        settle([](const std::vector<TopDock_t> &now) {
            return std::all_of(now.begin(), now.end(),
                               [](const TopDock_t &dock) { return dock.shown >= dock.least && !dock.scrollsSideways; });
        });
        const std::vector<TopDock_t> docks = topDocks();
        EXPECT_GE(docks.size(), 3u) << described(docks);
        for (const TopDock_t &dock : docks) {
            EXPECT_TRUE(dock.shown >= dock.least && !dock.scrollsSideways)
                << dock.name << " is narrower than its content:" << described(docks);
        }
    }

    // No top dock is narrower than its content while another has room
    // beyond its own.
    void expectNoneSqueezedWhileAnotherHasRoom() {
        settle([](const std::vector<TopDock_t> &now) {
            for (const TopDock_t &squeezed : now) {
                for (const TopDock_t &roomy : now) {
                    if (squeezed.shown < squeezed.least && roomy.shown > roomy.least) {
                        return false;
                    }
                }
            }
            return true;
        });
        const std::vector<TopDock_t> docks = topDocks();
        for (const TopDock_t &squeezed : docks) {
            for (const TopDock_t &roomy : docks) {
                EXPECT_FALSE(squeezed.shown < squeezed.least && roomy.shown > roomy.least)
                    << squeezed.name << " is narrower than its content while " << roomy.name
                    << " has room beyond its own:" << described(docks);
            }
        }
    }

    // No label, check box or button text of a top dock is drawn narrower
    // than its text, but where the dock scrolls sideways to it.
    void expectNoTextCutInTopDocks() {
        std::vector<Opened_t> docks;
        for (const TopDock_t &dock : topDocks()) {
            docks.push_back({dock.name, dock.dock});
        }
        expectNoTextCut(docks);
    }

    vx4sim::SimTemperatureController controller;
};

inline std::string topDocksCaseName(const ::testing::TestParamInfo<TopDocksCase_t> &info) {
    return info.param.name;
}

} // namespace vx4test

#endif
