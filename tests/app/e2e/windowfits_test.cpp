// The window on a 1280x800 screen (the test runs on a display of that size)
// with every family's default simulated device: after the connect, with
// every Analysis panel open and (where the device has it) the fast-pulses
// editor shown, the window lies inside the screen's available geometry, so
// does every floating dock, and the Record button is where a click reaches
// it. Each device restores the layout the one before it saved, one of them
// saved on a window the size of a 1920x1080 screen; docks left floating when
// the window closes while connected float there after the next start.
// Analyses go on while their panels float, dock again or are tabbed away;
// closing one ends it.
#include "analysis/histogramconsumer.h"
#include "analysis/noisereportconsumer.h"
#include "app/connectedsession.h"
#include "app/windowfit.h"
#include "controls/fastpulsescustomprotocolwidget.h"
#include "controls/protocoldockwidget.h"
#include "tests/app/e2e/framingwindowmanager.h"
#include "tests/app/e2e/simulatedwindowfixture.h"

#include <QDockWidget>
#include <QScreen>
#include <QSettings>
#include <QWindow>

namespace {

using Access = ConnectedGuiTestAccess;

class WindowFits : public vx4test::SimulatedWindowTest {
protected:
    void showWindow(const std::vector<ftdi::SimDeviceConfig_t> &devices) {
        openWindow(devices);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // The user picks `serial` and clicks Connect; the saved layout has been
    // restored when this returns.
    void clickConnect(const char *serial) {
        ASSERT_NO_FATAL_FAILURE(clickConnectIn(*window, serial));
        settle();
    }

    static void settle() {
        // The layout is restored from the event loop shortly after the
        // build; the window system then places and maps what moved.
        QTest::qWait(150);
        QApplication::processEvents();
    }

    QRect available() const { return window->screen()->availableGeometry(); }

    QPushButton *recordButton() const {
        auto *dock = window->findChild<QDockWidget *>(QStringLiteral("protocolDw"));
        if (dock == nullptr) {
            return nullptr;
        }
        for (QPushButton *button : dock->findChildren<QPushButton *>()) {
            if (button->toolTip().startsWith(QLatin1String("Start recording"))) {
                return button;
            }
        }
        return nullptr;
    }

    // The window, its floating docks and the Record button as the user finds
    // them.
    void expectEverythingInReach(const std::string &when) {
        SCOPED_TRACE(when);
        const QRect area = available();
        const QRect frame = window->frameGeometry();
        EXPECT_TRUE(area.contains(frame)) << "window " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                          << frame.height() << " on " << area.width() << "x" << area.height();
        for (const QDockWidget *dock : window->findChildren<QDockWidget *>()) {
            if (dock->isVisible() && dock->isFloating()) {
                const QRect rect = dock->frameGeometry();
                EXPECT_TRUE(area.contains(rect) && rect.topLeft() != QPoint(0, 0))
                    << dock->objectName().toStdString() << " at " << rect.x() << "," << rect.y() << " " << rect.width()
                    << "x" << rect.height();
            }
        }
        QPushButton *record = recordButton();
        ASSERT_NE(record, nullptr);
        const QPoint centre = record->mapToGlobal(record->rect().center());
        QWidget *hit = QApplication::widgetAt(centre);
        EXPECT_EQ(hit, record) << "Record's centre " << centre.x() << "," << centre.y() << " reaches "
                               << (hit != nullptr ? hit->metaObject()->className() : "nothing") << " "
                               << (hit != nullptr ? hit->objectName().toStdString() : "");
    }

    // Every entry of the Analysis menu and its submenus, chosen in turn.
    int openEveryAnalysis() {
        int opened = 0;
        for (QAction *top : window->menuBar()->actions()) {
            if (top->text() != QLatin1String("Analysis")) {
                continue;
            }
            for (QAction *action : top->menu()->actions()) {
                const QList<QAction *> entries =
                    action->menu() != nullptr ? action->menu()->actions() : QList<QAction *>{action};
                for (QAction *entry : entries) {
                    entry->trigger();
                    ++opened;
                }
            }
        }
        settle();
        return opened;
    }

    void chooseFastPulses() {
        auto *dock = window->findChild<QDockWidget *>(QStringLiteral("protocolDw"));
        ASSERT_NE(dock, nullptr);
        for (QComboBox *combo : dock->findChildren<QComboBox *>()) {
            if (combo->findText(QStringLiteral("Fast pulses")) >= 0) {
                combo->setCurrentIndex(combo->findText(QStringLiteral("Fast pulses")));
                settle();
                return;
            }
        }
        ADD_FAILURE() << "no \"Fast pulses\" protocol";
    }

    // What a click at the centre of `widget` reaches is the widget itself
    // (or a part of it).
    static void expectClickable(const QWidget *widget, const char *what) {
        SCOPED_TRACE(what);
        ASSERT_NE(widget, nullptr);
        EXPECT_TRUE(widget->isVisible());
        const QPoint centre = widget->mapToGlobal(widget->rect().center());
        QWidget *hit = QApplication::widgetAt(centre);
        EXPECT_TRUE(hit != nullptr && (hit == widget || widget->isAncestorOf(hit)))
            << what << "'s centre " << centre.x() << "," << centre.y() << " reaches "
            << (hit != nullptr ? hit->metaObject()->className() : "nothing") << " "
            << (hit != nullptr ? hit->objectName().toStdString() : "");
    }

    // The protocol dock's button with the tooltip that starts with `tip`.
    QPushButton *protocolButton(const char *tip) const {
        auto *dock = window->findChild<QDockWidget *>(QStringLiteral("protocolDw"));
        for (QPushButton *button : dock != nullptr ? dock->findChildren<QPushButton *>() : QList<QPushButton *>{}) {
            if (button->toolTip().startsWith(QLatin1String(tip))) {
                return button;
            }
        }
        return nullptr;
    }

    // The first entry of the Analysis submenu `menu`.
    void openFirstEntryOf(const char *menu) {
        for (QAction *top : window->menuBar()->actions()) {
            for (QAction *action : top->menu() != nullptr ? top->menu()->actions() : QList<QAction *>{}) {
                if (action->text() == QLatin1String(menu) && action->menu() != nullptr) {
                    action->menu()->actions().value(0)->trigger();
                    return;
                }
            }
        }
        ADD_FAILURE() << "no Analysis entry " << menu;
    }
};

std::string rectText(const QRect &rect) {
    return std::to_string(rect.width()) + "x" + std::to_string(rect.height()) + " at " + std::to_string(rect.x()) +
           "," + std::to_string(rect.y());
}

// As on a desktop, with a window manager that frames every window (a title
// bar 20 pixels high): the program's window opens maximised and, once the
// user un-maximises it, its frame lies inside the screen; on the fast-pulses
// board with its editor shown, the protocol box, Play and Record take a click
// at their centres; two panels opened one after the other do not cover each
// other and lie inside the screen.
TEST_F(WindowFits, FramedWindowEditorAndTwoFloatingPanelsOnA1280x800Screen) {
    ASSERT_EQ(QApplication::primaryScreen()->geometry().size(), QSize(1280, 800)) << "the test needs that screen";
    const QMargins frame(1, 20, 1, 5);
    vx4test::FramingWindowManager manager(frame);
    ASSERT_TRUE(manager.running()) << "no window manager on the test's display";
    openWindow({vx4test::simDevice("SIM04201", 3, 4, 130)});
    windowfit::showOnScreen(*window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QRect area = available();

    // Un-maximised: the window manager gives back the geometry the window
    // had before; the frame on the screen then lies inside it.
    const WId id = window->winId();
    ASSERT_TRUE(vx4test::waitFor([&] { return manager.framed(id) && manager.framed(id)->maximized; }, 60000))
        << "the window was not maximised";
    window->showNormal();
    const bool inside = vx4test::waitFor(
        [&] {
            const auto framed = manager.framed(id);
            return framed && !framed->maximized && area.contains(framed->frame);
        },
        60000);
    const auto framed = manager.framed(id);
    EXPECT_TRUE(inside) << "un-maximised frame " << (framed ? rectText(framed->frame) : "none") << " on "
                        << rectText(area);
    settle();
    EXPECT_TRUE(area.contains(window->frameGeometry())) << "the window's frame " << rectText(window->frameGeometry());
    EXPECT_GT(window->frameGeometry().height(), window->geometry().height()) << "not framed";

    ASSERT_NO_FATAL_FAILURE(clickConnect("SIM04201"));
    chooseFastPulses();
    auto *dock = window->findChild<ProtocolDockWidget *>(QStringLiteral("protocolDw"));
    ASSERT_NE(dock, nullptr);
    ASSERT_NE(dock->fastPulsesEditor(), nullptr);
    EXPECT_TRUE(dock->fastPulsesEditor()->isVisible());
    QComboBox *protocols = nullptr;
    for (QComboBox *combo : dock->findChildren<QComboBox *>()) {
        if (combo->findText(QStringLiteral("Fast pulses")) >= 0) {
            protocols = combo;
        }
    }
    expectClickable(protocols, "the protocol box");
    expectClickable(protocolButton("Apply the current stimulus"), "Play");
    expectClickable(protocolButton("Start recording"), "Record");

    // Two panels, opened one after the other.
    openFirstEntryOf("Histogram");
    settle();
    openFirstEntryOf("Spectrum");
    settle();
    auto *histogram = window->findChild<QDockWidget *>(QStringLiteral("histogramWidget0"));
    auto *spectrum = window->findChild<QDockWidget *>(QStringLiteral("spectrumWidget0"));
    ASSERT_TRUE(histogram != nullptr && spectrum != nullptr);
    ASSERT_TRUE(histogram->isFloating() && spectrum->isFloating());
    ASSERT_TRUE(vx4test::waitFor(
        [&] {
            return histogram->frameGeometry() != histogram->geometry() &&
                   spectrum->frameGeometry() != spectrum->geometry();
        },
        60000))
        << "the panels were not framed";
    const QRect first = histogram->frameGeometry();
    const QRect second = spectrum->frameGeometry();
    EXPECT_FALSE(first.intersects(second)) << "histogram " << rectText(first) << ", spectrum " << rectText(second);
    EXPECT_TRUE(area.contains(first)) << "histogram " << rectText(first);
    EXPECT_TRUE(area.contains(second)) << "spectrum " << rectText(second);
    expectClickable(protocolButton("Start recording"), "Record, the panels open");
    window->onConnect(false);
}

TEST_F(WindowFits, EveryDeviceWithEveryPanelAndEverySavedLayoutOnA1280x800Screen) {
    ASSERT_EQ(QApplication::primaryScreen()->geometry().size(), QSize(1280, 800)) << "the test needs that screen";
    const struct {
        ftdi::SimDeviceConfig_t device;
        bool fastPulses;
        // Saves its layout on a window of a 1920x1080 screen, its panels
        // where only that screen has room.
        bool savesOnLargeScreen;
    } cases[] = {
        {vx4test::simDevice("SIM00901", 9, 12, 1), false, false},
        {vx4test::simDevice("SIM00801", 8, 2, 129), false, false},
        {vx4test::simDevice("SIM02301", 3, 11, 130), false, false},
        {vx4test::simDevice("SIM04401", 3, 5, 135), false, true},
        {vx4test::simDevice("SIM04201", 3, 4, 130), true, false},
        // The layout of the fast-pulses board with its editor shown.
        {vx4test::simDevice("SIM00401", 4, 3, 129), false, false},
        {vx4test::simDevice("SIM02401", 3, 14, 129), false, false},
    };
    std::vector<ftdi::SimDeviceConfig_t> devices;
    for (const auto &c : cases) {
        devices.push_back(c.device);
    }
    ASSERT_NO_FATAL_FAILURE(showWindow(devices));

    for (const auto &c : cases) {
        SCOPED_TRACE(c.device.serial);
        ASSERT_NO_FATAL_FAILURE(clickConnect(c.device.serial.c_str()));
        expectEverythingInReach("connected, the previous device's layout restored");
        EXPECT_GT(openEveryAnalysis(), 0);
        if (c.fastPulses) {
            chooseFastPulses();
        }
        // One panel docked into the window as well (the next device finds it
        // there again when it opens it).
        auto *docked = window->findChild<QDockWidget *>(QStringLiteral("eventDetectionWidget0"));
        ASSERT_NE(docked, nullptr);
        docked->setFloating(false);
        settle();
        expectEverythingInReach("every panel open, one docked");
        EXPECT_LE(window->minimumSizeHint().height(), available().height());
        EXPECT_LE(window->minimumSizeHint().width(), available().width());
        if (c.savesOnLargeScreen) {
            // As a 1920x1080 screen would let the user have it.
            window->setGeometry(0, 0, 1920, 1080);
            int k = 0;
            for (QDockWidget *panel : Access::session(*window)->analysisPanels()) {
                if (panel->isFloating()) {
                    panel->move(1600 - 40 * (k % 4), 852 - 40 * (k % 4));
                    ++k;
                }
            }
            settle();
        }
        window->onConnect(false);
        QApplication::processEvents();
        ASSERT_EQ(Access::session(*window), nullptr);
    }
}

// The user floats the Controls and the Voltage stimulus docks and closes the
// window (the program then ends and destroys it): while connected, after a
// Disconnect, or while connected and then once more after a start without a
// connection. At the next start and connect both docks float where they were
// left, shown, and their View entries are checked.
TEST_F(WindowFits, DocksFloatingAtTheCloseFloatShownWhereTheyWereAfterTheNextStart) {
    const ftdi::SimDeviceConfig_t device = vx4test::simDevice("SIM00401", 4, 3, 129);
    const struct {
        const char *name;
        const char *title;
        QRect rect;
    } floated[] = {
        {"controlsDw", "Controls", {60, 120, 320, 420}},
        {"protocolDw", "Voltage stimulus", {840, 160, 380, 460}},
    };
    const auto viewEntry = [this](const char *title) -> QAction * {
        for (QAction *top : window->menuBar()->actions()) {
            if (top->text() != QLatin1String("View") || top->menu() == nullptr) {
                continue;
            }
            for (QAction *entry : top->menu()->actions()) {
                if (entry->text() == QLatin1String(title)) {
                    return entry;
                }
            }
        }
        return nullptr;
    };
    // Each dock as the user finds it: floating, shown, at its rectangle,
    // its View entry checked.
    const auto expectFloatingWhereLeft = [&](const std::string &when) {
        SCOPED_TRACE(when);
        for (const auto &f : floated) {
            SCOPED_TRACE(f.name);
            auto *dock = window->findChild<QDockWidget *>(QLatin1String(f.name));
            ASSERT_NE(dock, nullptr);
            EXPECT_TRUE(vx4test::waitFor([&] { return dock->isVisible() && dock->isFloating(); }, 60000))
                << (dock->isFloating() ? "floating" : "docked") << ", " << (dock->isVisible() ? "shown" : "hidden");
            EXPECT_TRUE(vx4test::waitFor([&] { return dock->geometry() == f.rect; }, 60000))
                << "at " << rectText(dock->geometry()) << ", left at " << rectText(f.rect);
            QAction *entry = viewEntry(f.title);
            ASSERT_NE(entry, nullptr) << "no View entry " << f.title;
            EXPECT_TRUE(entry->isChecked());
        }
    };
    enum Ending_t { ClosedConnected, DisconnectedThenClosed, ClosedConnectedThenClosedUnconnected };
    const struct {
        const char *what;
        Ending_t ending;
    } cases[] = {
        {"closed while connected", ClosedConnected},
        {"disconnected, then closed", DisconnectedThenClosed},
        {"closed while connected, then started and closed without a connection", ClosedConnectedThenClosedUnconnected},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QSettings().clear();
        ASSERT_NO_FATAL_FAILURE(showWindow({device}));
        ASSERT_NO_FATAL_FAILURE(clickConnect(device.serial.c_str()));
        for (const auto &f : floated) {
            auto *dock = window->findChild<QDockWidget *>(QLatin1String(f.name));
            ASSERT_NE(dock, nullptr) << f.name;
            ASSERT_FALSE(dock->isFloating()) << f.name << " floats on a first start";
            dock->setFloating(true);
            dock->setGeometry(f.rect);
        }
        settle();
        ASSERT_NO_FATAL_FAILURE(expectFloatingWhereLeft("floated"));

        if (c.ending == DisconnectedThenClosed) {
            QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("connectButton")), Qt::LeftButton);
            ASSERT_EQ(Access::session(*window), nullptr) << "still connected";
            settle();
        }
        ASSERT_NO_FATAL_FAILURE(closeAsTheProgramEnds());
        if (c.ending == ClosedConnectedThenClosedUnconnected) {
            ASSERT_NO_FATAL_FAILURE(showWindow({device}));
            settle();
            ASSERT_NO_FATAL_FAILURE(closeAsTheProgramEnds());
        }

        // The next start, in the same home and settings.
        ASSERT_NO_FATAL_FAILURE(showWindow({device}));
        ASSERT_NO_FATAL_FAILURE(clickConnect(device.serial.c_str()));
        expectFloatingWhereLeft("after the next start and connect");
        window->onConnect(false);
        window.reset();
    }
}

// Floating a running panel, docking it again and tabbing it behind another
// keep its analysis running; closing it ends the analysis.
TEST_F(WindowFits, AnalysesGoOnWhenTheirPanelsFloatDockOrAreTabbedAwayAndEndWhenClosed) {
    ASSERT_NO_FATAL_FAILURE(showWindow({vx4test::simDevice("SIM00401", 4, 3, 129)}));
    ASSERT_NO_FATAL_FAILURE(clickConnect("SIM00401"));
    ConnectedSession *session = Access::session(*window);
    auto *histogram = static_cast<HistogramConsumer *>(session->consumerOfKind(DeviceDataConsumer::Histogram));
    auto *noise = static_cast<NoiseReportConsumer *>(session->consumerOfKind(DeviceDataConsumer::NoiseReport));
    ASSERT_TRUE(histogram != nullptr && noise != nullptr);

    // Histogram > Channel 1 opens floating; the noise report shows.
    QDockWidget *histogramPanel = nullptr;
    QDockWidget *noisePanel = nullptr;
    for (QAction *top : window->menuBar()->actions()) {
        for (QAction *action : top->menu() != nullptr ? top->menu()->actions() : QList<QAction *>{}) {
            if (action->text() == QLatin1String("Noise Report")) {
                action->trigger();
            }
            if (action->text() == QLatin1String("Histogram") && action->menu() != nullptr) {
                action->menu()->actions().value(0)->trigger();
            }
        }
    }
    histogramPanel = window->findChild<QDockWidget *>(QStringLiteral("histogramWidget0"));
    noisePanel = window->findChild<QDockWidget *>(QStringLiteral("noiseReportWidget"));
    ASSERT_TRUE(histogramPanel != nullptr && noisePanel != nullptr);
    EXPECT_TRUE(histogramPanel->isFloating()) << "the per-channel panels open floating";
    settle();
    for (QDockWidget *panel : {histogramPanel, noisePanel}) {
        QToolButton *start = nullptr;
        for (QToolButton *button : panel->findChildren<QToolButton *>()) {
            if (button->toolTip() == QLatin1String("Start analysis")) {
                start = button;
            }
        }
        ASSERT_NE(start, nullptr);
        QTest::mouseClick(start, Qt::LeftButton);
    }
    QSignalSpy histograms(histogram, &HistogramConsumer::result);
    QSignalSpy reports(noise, &NoiseReportConsumer::result);
    auto bothCount = [&] {
        histograms.clear();
        reports.clear();
        return vx4test::waitFor([&] { return histograms.count() >= 2 && reports.count() >= 2; }, 60000);
    };
    ASSERT_TRUE(bothCount()) << "the analyses did not start";

    // Docked again, floated again; the noise report tabbed behind the RC
    // estimation.
    histogramPanel->setFloating(false);
    settle();
    histogramPanel->setFloating(true);
    auto *rc = window->findChild<QDockWidget *>(QStringLiteral("rcEstimationWidget"));
    ASSERT_NE(rc, nullptr);
    window->tabifyDockWidget(rc, noisePanel);
    rc->raise();
    settle();
    EXPECT_TRUE(bothCount()) << "an analysis stopped when its panel moved";

    // Closed from its title bar's button (as the window system's close).
    EXPECT_TRUE(histogramPanel->close());
    EXPECT_TRUE(vx4test::waitFor([&] { return !histogram->isRunning(); }, 60000));
    settle();
    histograms.clear();
    EXPECT_TRUE(vx4test::waitFor([&] { return reports.count() >= 2; }, 60000));
    EXPECT_EQ(histograms.count(), 0) << "the closed panel's analysis goes on";
    window->onConnect(false);
}

} // namespace
