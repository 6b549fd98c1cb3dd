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
// The side columns of the same fresh layout: every dock shown there at
// least as tall as its content's least height where its column has room for
// all of them, Controls as wide as its content and at least 300 x 300
// pixels, showing a section the user opens whole, and no text of a docked
// dock cut.
#include "controls/corveltemperaturecontrolwidget.h"
#include "simulator/simtemperaturecontroller.h"
#include "tclib/portsearch.h"
#include "tests/app/e2e/panelplacement.h"
#include "widgets/collapsiblesection.h"

#include <QDir>
#include <QToolButton>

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
            {"OneChannel", simDevice("SIM00901", 9, 12, 1)},
            {"Washer", simDevice("SIM04401", 3, 5, 135)},
            {"FastPulses", simDevice("SIM04201", 3, 4, 130)}};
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

    // A dock of a side column as it is drawn: the part of its content it
    // shows (the viewport of its scroll area), the content's least size and
    // what the dock takes around the viewport (its title, a scroll bar).
    struct SideDock_t {
        std::string name;
        QDockWidget *dock;
        QSize shown;
        QSize least;
        QSize around;
    };

    // The docks of the left and right areas shown in front (not behind
    // another's tab), column by column, each from the top down.
    std::vector<std::vector<SideDock_t>> sideColumns() const {
        std::vector<SideDock_t> docks;
        for (QDockWidget *dock : window->findChildren<QDockWidget *>()) {
            const Qt::DockWidgetArea area = window->dockWidgetArea(dock);
            const auto *scroll = qobject_cast<const QScrollArea *>(dock->widget());
            if (dock->isFloating() || !dock->isVisible() || dock->visibleRegion().isEmpty() ||
                (area != Qt::LeftDockWidgetArea && area != Qt::RightDockWidgetArea) || scroll == nullptr ||
                scroll->widget() == nullptr) {
                continue;
            }
            const QSize shown = scroll->viewport()->size();
            // The content never shrinks below its minimum size either.
            const QWidget *content = scroll->widget();
            docks.push_back({dock->windowTitle().toStdString(), dock, shown,
                             content->minimumSizeHint().expandedTo(content->minimumSize()), dock->size() - shown});
        }
        std::sort(docks.begin(), docks.end(), [](const SideDock_t &a, const SideDock_t &b) {
            return a.dock->x() != b.dock->x() ? a.dock->x() < b.dock->x() : a.dock->y() < b.dock->y();
        });
        std::vector<std::vector<SideDock_t>> columns;
        for (const SideDock_t &dock : docks) {
            if (columns.empty() || columns.back().front().dock->x() != dock.dock->x()) {
                columns.emplace_back();
            }
            columns.back().push_back(dock);
        }
        return columns;
    }

    static std::string described(const std::vector<SideDock_t> &column) {
        std::string text;
        for (const SideDock_t &dock : column) {
            text += "\n  " + dock.name + ": " + std::to_string(dock.shown.width()) + "x" +
                    std::to_string(dock.shown.height()) + " px shown of " + std::to_string(dock.least.width()) + "x" +
                    std::to_string(dock.least.height()) + " px";
        }
        return text;
    }

    // Whether the docks of `column` together are tall enough to show every
    // content's least height beside what each takes around its content.
    static bool roomForEveryContent(const std::vector<SideDock_t> &column) {
        int needed = 0;
        int room = 0;
        for (const SideDock_t &dock : column) {
            needed += dock.least.height() + dock.around.height();
            room += dock.dock->height();
        }
        return needed <= room;
    }

    // The docks of the side columns lower than their contents where their
    // column has room for every content, each with its column.
    std::vector<std::string> lowerThanContents() const {
        std::vector<std::string> lower;
        for (const std::vector<SideDock_t> &column : sideColumns()) {
            for (const SideDock_t &dock : column) {
                if (roomForEveryContent(column) && dock.shown.height() < dock.least.height()) {
                    lower.push_back(dock.name + " is lower than its content:" + described(column));
                }
            }
        }
        return lower;
    }

    // Every dock of a side column shows its content's least height, where
    // its column has room for every content's.
    void expectEverySideContentTallEnough() {
        // Waits (a while at most) for the scroll areas to follow their docks.
        (void)QTest::qWaitFor([this] { return lowerThanContents().empty(); }, settleWaitMs);
        EXPECT_EQ(sideColumns().size(), 2u) << "not one column each side";
        for (const std::string &lower : lowerThanContents()) {
            ADD_FAILURE() << lower;
        }
    }

    QDockWidget *controlsDock() const { return window->findChild<QDockWidget *>(QStringLiteral("controlsDw")); }

    // Controls shows its content's least width and at least `least` pixels
    // of it; `what` says when.
    void expectControlsRoomy(QSize least, const char *what) {
        QDockWidget *controls = controlsDock();
        ASSERT_NE(controls, nullptr);
        const auto *scroll = qobject_cast<const QScrollArea *>(controls->widget());
        ASSERT_TRUE(scroll != nullptr && scroll->widget() != nullptr) << "Controls does not scroll";
        const auto shown = [scroll] { return scroll->viewport()->size(); };
        const auto content = [scroll] {
            return scroll->widget()->minimumSizeHint().expandedTo(scroll->widget()->minimumSize());
        };
        const auto roomy = [&] {
            return shown().width() >= std::max(least.width(), content().width()) &&
                   shown().height() >= std::max(least.height(), content().height());
        };
        (void)QTest::qWaitFor(roomy, settleWaitMs);
        std::string columns;
        for (const std::vector<SideDock_t> &column : sideColumns()) {
            columns += described(column);
        }
        EXPECT_TRUE(roomy()) << what << ", Controls shows " << shown().width() << "x" << shown().height()
                             << " px of its content's " << content().width() << "x" << content().height()
                             << " px:" << columns;
    }

    // The user opens the section at the top of Controls.
    void openFirstControlsSection() {
        QDockWidget *controls = controlsDock();
        ASSERT_NE(controls, nullptr);
        QList<CollapsibleSection *> sections;
        for (CollapsibleSection *section : controls->findChildren<CollapsibleSection *>()) {
            if (section->isVisible()) {
                sections << section;
            }
        }
        const auto top = std::min_element(sections.begin(), sections.end(), [](const QWidget *a, const QWidget *b) {
            return a->mapTo(a->window(), QPoint()).y() < b->mapTo(b->window(), QPoint()).y();
        });
        ASSERT_NE(top, sections.end()) << "Controls has no section";
        const QList<QToolButton *> buttons = (*top)->findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_EQ(buttons.size(), 1);
        ASSERT_FALSE(buttons.front()->isChecked()) << "the section is open already";
        QTest::mouseClick(buttons.front(), Qt::LeftButton);
        ASSERT_TRUE(buttons.front()->isChecked());
    }

    // No label, check box or button text of a docked dock is drawn narrower
    // than its text, but where the dock scrolls sideways to it; the paths
    // of the folders the program writes to (under the home folder, however
    // long its path is) aside.
    void expectNoTextCutInDockedDocks() {
        std::vector<Opened_t> docks;
        for (QDockWidget *dock : window->findChildren<QDockWidget *>()) {
            if (!dock->isFloating() && dock->isVisible() && !dock->visibleRegion().isEmpty()) {
                docks.push_back({dock->windowTitle().toStdString(), dock});
            }
        }
        expectNoTextCut(docks, QDir::homePath());
    }

    // The side columns of a fresh start on `c`'s board, where the screen
    // allows: every content at its least height, Controls the room left
    // (at least `controls`) at its content's width, also once the user
    // opens its first section; no docked text cut.
    void expectSideColumnsShowTheirContents(const TopDocksCase_t &c, QSize controls) {
        ASSERT_NO_FATAL_FAILURE(connectFresh(c));
        expectEverySideContentTallEnough();
        ASSERT_NO_FATAL_FAILURE(expectControlsRoomy(controls, "after the connect"));
        expectNoTextCutInDockedDocks();
        ASSERT_NO_FATAL_FAILURE(openFirstControlsSection());
        expectControlsRoomy(controls, "its first section opened");
        expectNoTextCutInDockedDocks();
    }

    vx4sim::SimTemperatureController controller;
};

inline std::string topDocksCaseName(const ::testing::TestParamInfo<TopDocksCase_t> &info) {
    return info.param.name;
}

} // namespace vx4test

#endif
