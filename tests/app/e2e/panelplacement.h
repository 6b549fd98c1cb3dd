#ifndef VX4_TESTS_APP_E2E_PANELPLACEMENT_H
#define VX4_TESTS_APP_E2E_PANELPLACEMENT_H

// Every panel of the Analysis menu opened in turn, as a user goes down the
// menu, on the screen the test runs on: on the four-channel board, then on
// the type-24 board and on the one-channel board, each restoring the layout
// the one before it saved, no control of a docked dock (Connection, Controls,
// the stimulus, every dock the window keeps docked) lies under a panel, no
// panel's title bar lies under a panel opened after it (but for the few the
// plots cannot hold, which cascade), and every panel lies inside the
// screen's available geometry. The title bar is what the screen
// shows above the panel's content: the window system's frame and the title
// the dock draws itself.
#include "app/connectedsession.h"
#include "app/windowfit.h"
#include "tests/app/e2e/simulatedwindowfixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>

#include <algorithm>
#include <string>
#include <utility>

namespace vx4test {

inline std::string placeText(const QRect &rect) {
    return std::to_string(rect.width()) + "x" + std::to_string(rect.height()) + " at " + std::to_string(rect.x()) +
           "," + std::to_string(rect.y());
}

class PanelPlacement : public vx4test::SimulatedWindowTest {
public:
    // The boards in turn on a screen of `expected` size.
    void openEveryPanelOnEachBoard(QSize expected);

protected:
    struct Opened_t {
        std::string entry;
        QDockWidget *panel;
    };

    void clickConnect(const char *serial) {
        auto *box = window->findChild<QComboBox *>(QStringLiteral("deviceBox"));
        auto *button = window->findChild<QPushButton *>(QStringLiteral("connectButton"));
        ASSERT_TRUE(box != nullptr && button != nullptr);
        ASSERT_GE(box->findText(serial), 0) << serial << " not listed";
        box->setCurrentIndex(box->findText(serial));
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_NE(ConnectedGuiTestAccess::session(*window), nullptr) << "not connected";
        // The saved layout is restored from the event loop shortly after.
        QTest::qWait(150);
        QApplication::processEvents();
    }

    QList<QDockWidget *> floatingShown() const {
        QList<QDockWidget *> shown;
        for (QDockWidget *dock : window->findChildren<QDockWidget *>()) {
            if (dock->isVisible() && dock->isFloating()) {
                shown << dock;
            }
        }
        return shown;
    }

    // Every entry of the Analysis menu and its submenus, chosen one after
    // the other; the floating panels in the order they opened.
    std::vector<Opened_t> openEveryAnalysis() {
        std::vector<Opened_t> opened;
        QList<QDockWidget *> before = floatingShown();
        for (QAction *top : window->menuBar()->actions()) {
            if (top->text() != QLatin1String("Analysis")) {
                continue;
            }
            for (QAction *action : top->menu()->actions()) {
                const QList<QAction *> entries =
                    action->menu() != nullptr ? action->menu()->actions() : QList<QAction *>{action};
                for (QAction *entry : entries) {
                    entry->trigger();
                    QTest::qWait(20);
                    QApplication::processEvents();
                    const QString name = action->menu() != nullptr
                                             ? action->text() + QStringLiteral(" > ") + entry->text()
                                             : entry->text();
                    for (QDockWidget *dock : floatingShown()) {
                        if (!before.contains(dock)) {
                            opened.push_back({name.toStdString(), dock});
                            before << dock;
                        }
                    }
                }
            }
        }
        return opened;
    }

    // The part of the screen the title bar of `panel` takes: from the top of
    // its frame to the top of its content.
    static QRect titleBar(const QDockWidget *panel) {
        const QRect frame = panel->frameGeometry();
        const QWidget *content = panel->widget();
        const int contentTop = content != nullptr ? content->mapToGlobal(QPoint(0, 0)).y() : frame.top() + 1;
        return QRect(frame.left(), frame.top(), frame.width(), std::max(1, contentTop - frame.top()));
    }

    // What the user works with in a docked dock: buttons, boxes, fields,
    // sliders, lists and text, each named by its dock and its own name or
    // text, with the part of it the window shows, on the screen.
    struct Control_t {
        std::string name;
        QRect shown;
    };

    std::vector<Control_t> dockedControls() const {
        std::vector<Control_t> controls;
        for (const QDockWidget *dock : window->findChildren<QDockWidget *>()) {
            if (dock->isFloating() || !dock->isVisible()) {
                continue;
            }
            for (const QWidget *widget : dock->findChildren<QWidget *>()) {
                const auto *button = qobject_cast<const QAbstractButton *>(widget);
                const bool control = button != nullptr || qobject_cast<const QComboBox *>(widget) != nullptr ||
                                     qobject_cast<const QAbstractSpinBox *>(widget) != nullptr ||
                                     qobject_cast<const QLineEdit *>(widget) != nullptr ||
                                     qobject_cast<const QAbstractSlider *>(widget) != nullptr ||
                                     qobject_cast<const QAbstractItemView *>(widget) != nullptr ||
                                     qobject_cast<const QTextEdit *>(widget) != nullptr ||
                                     qobject_cast<const QPlainTextEdit *>(widget) != nullptr;
                const QRect part = widget->visibleRegion().boundingRect();
                if (!control || !widget->isVisible() || part.isEmpty()) {
                    continue;
                }
                QString name = widget->objectName();
                if (button != nullptr && !button->text().isEmpty()) {
                    name = button->text();
                } else if (name.isEmpty()) {
                    name = QString::fromLatin1(widget->metaObject()->className());
                }
                controls.push_back({(dock->objectName() + QStringLiteral(": ") + name).toStdString(),
                                    QRect(widget->mapToGlobal(part.topLeft()), part.size())});
            }
        }
        return controls;
    }

    void expectNoDockedControlCovered(const std::vector<Opened_t> &opened) {
        const std::vector<Control_t> controls = dockedControls();
        EXPECT_FALSE(controls.empty()) << "no docked control found";
        for (const Opened_t &panel : opened) {
            const QRect frame = panel.panel->frameGeometry();
            for (const Control_t &control : controls) {
                EXPECT_FALSE(frame.intersects(control.shown))
                    << control.name << " (" << placeText(control.shown) << ") lies under " << panel.entry << " ("
                    << placeText(frame) << ")";
            }
        }
    }

    // Every panel leaves the title bars of those opened before it in view,
    // but for at most `cascaded` panels opened once the plots held no more:
    // each of those leaves the title bar of the one opened just before it
    // in view.
    void expectEveryTitleBarInView(const std::vector<Opened_t> &opened, size_t cascaded) {
        const QRect area = window->screen()->availableGeometry();
        std::vector<std::string> covering;
        for (size_t j = 0; j < opened.size(); ++j) {
            const QRect frame = opened[j].panel->frameGeometry();
            EXPECT_TRUE(area.contains(frame)) << opened[j].entry << " at " << placeText(frame);
            bool covers = false;
            for (size_t i = 0; i < j; ++i) {
                const QRect bar = titleBar(opened[i].panel);
                if (!frame.intersects(bar)) {
                    continue;
                }
                covers = true;
                EXPECT_TRUE(cascaded > 0 && i + 1 < j)
                    << "the title bar of " << opened[i].entry << " (" << placeText(bar) << ") lies under "
                    << opened[j].entry << " (" << placeText(frame) << ")";
            }
            if (covers) {
                covering.push_back(opened[j].entry + " (" + placeText(frame) + ")");
            }
        }
        std::string names;
        for (const std::string &name : covering) {
            names += "\n  " + name;
        }
        EXPECT_LE(covering.size(), cascaded) << "panels covering a title bar:" << names;
    }
};

inline void PanelPlacement::openEveryPanelOnEachBoard(QSize expected) {
    const QSize screen = QApplication::primaryScreen()->geometry().size();
    ASSERT_EQ(screen, expected) << "the test needs a " << expected.width() << "x" << expected.height()
                                << " screen, not " << screen.width() << "x" << screen.height();
    const struct {
        ftdi::SimDeviceConfig_t board;
        size_t cascadedOn1280x800;
    } cases[] = {{vx4test::simDevice("SIM00401", 4, 3, 129), 0},
                 {vx4test::simDevice("SIM02401", 3, 14, 129), 0},
                 {vx4test::simDevice("SIM00901", 9, 12, 1), 0}};
    std::vector<ftdi::SimDeviceConfig_t> boards;
    for (const auto &c : cases) {
        boards.push_back(c.board);
    }
    openWindow(boards);
    windowfit::showOnScreen(*window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    for (const auto &c : cases) {
        const ftdi::SimDeviceConfig_t &board = c.board;
        SCOPED_TRACE(board.serial + " on " + std::to_string(screen.width()) + "x" + std::to_string(screen.height()));
        ASSERT_NO_FATAL_FAILURE(clickConnect(board.serial.c_str()));
        const std::vector<Opened_t> opened = openEveryAnalysis();
        // Every per-channel panel, the membrane monitor and the automatic
        // voltage controller open floating.
        uint32_t voltages = 0;
        uint32_t currents = 0;
        uint32_t gps = 0;
        ASSERT_EQ(vx4CommLib::getChannelsNumber(voltages, currents, gps), vx4cl::Success);
        EXPECT_EQ(opened.size(), 4 * size_t(currents) + 2);
        expectNoDockedControlCovered(opened);
        expectEveryTitleBarInView(opened, screen == QSize(1280, 800) ? c.cascadedOn1280x800 : 0);
        window->onConnect(false);
        QApplication::processEvents();
        ASSERT_EQ(ConnectedGuiTestAccess::session(*window), nullptr);
    }
}

} // namespace vx4test

#endif
