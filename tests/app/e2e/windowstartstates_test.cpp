// The layout a start and then a Connect give, from every state a user may
// start the program in: a fresh home, homes that starts without a connection
// left (one of them with the Connection dock moved), homes where the user
// left a layout connected (closing the window while connected, or after a
// Disconnect), on this board or on another one. Every dock's rectangle, tab
// group, floating and shown state is compared with the fresh layout or with
// the one the user left: before the Connect with the one last left without a
// connection, after it with the one last left connected; neither replaces
// the other. Docks left floating partly past the screen's edge come back at
// their own size, moved inside the screen; one that cannot fit is placed as
// new. Every dock that floats when the window shows is in front of it, seen
// at its centre. A dock floated by a double-click on its title, under a
// window manager as without one, comes back at the next start where the
// window system showed it, in front of the window.
#include "app/windowfit.h"
#include "tclib/portsearch.h"
#include "tests/app/e2e/simulatedwindowfixture.h"
#include "tests/app/e2e/stacking.h"

#include <QDockWidget>
#include <QScreen>
#include <QSettings>

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Access = ConnectedGuiTestAccess;

std::string rectString(const QRect &rect) {
    return std::to_string(rect.width()) + "x" + std::to_string(rect.height()) + " at " + std::to_string(rect.x()) +
           "," + std::to_string(rect.y());
}

// Where a dock is, as the user sees it.
struct DockPlace_t {
    // Not closed; in front: not behind another's tab either.
    bool shown = false;
    bool inFront = false;
    bool floating = false;
    int area = 0;
    // In the window while docked, on the screen while floating; only where
    // the dock is seen.
    QRect rect;
    // The docks it shares its tabs with, itself included; empty when it has
    // no tabs.
    QStringList tabs;

    bool operator==(const DockPlace_t &o) const {
        return shown == o.shown && inFront == o.inFront && floating == o.floating && area == o.area && rect == o.rect &&
               tabs == o.tabs;
    }
    bool operator!=(const DockPlace_t &o) const { return !(*this == o); }
};

std::string placeString(const DockPlace_t &place) {
    std::string text = !place.shown ? "closed" : place.inFront ? "shown" : "behind a tab";
    text += place.floating ? ", floating" : ", docked in area " + std::to_string(place.area);
    if (place.inFront) {
        text += ", " + rectString(place.rect);
    }
    if (!place.tabs.isEmpty()) {
        text += ", tabs " + place.tabs.join(QLatin1Char('+')).toStdString();
    }
    return text;
}

using Layout_t = std::map<std::string, DockPlace_t>;

// Each dock whose place differs, as found and as expected.
std::string differences(const Layout_t &found, const Layout_t &expected) {
    std::string text;
    std::vector<std::string> names;
    for (const auto &[name, place] : found) {
        names.push_back(name);
    }
    for (const auto &[name, place] : expected) {
        if (found.count(name) == 0) {
            names.push_back(name);
        }
    }
    for (const std::string &name : names) {
        const auto f = found.find(name);
        const auto e = expected.find(name);
        const std::string foundText = f != found.end() ? placeString(f->second) : "none";
        const std::string expectedText = e != expected.end() ? placeString(e->second) : "none";
        if (foundText != expectedText) {
            text += "\n  " + name + ": " + foundText + "\n  " + std::string(name.size(), ' ') + "  expected " +
                    expectedText;
        }
    }
    return text;
}

constexpr const char *fourChannel = "SIM00401";
constexpr const char *type24 = "SIM02401";

class WindowStartStates : public vx4test::SimulatedWindowTest {
protected:
    void SetUp() override {
        SimulatedWindowTest::SetUp();
        // No temperature controller: the same docks at every start.
        corvel::setPortLister([] { return std::vector<serial::PortInfo>{}; });
    }

    void TearDown() override {
        SimulatedWindowTest::TearDown();
        corvel::setPortLister(nullptr);
    }

    // The program starts: its window shown as the program shows it.
    void start() {
        openWindow({vx4test::simDevice(fourChannel, 4, 3, 129), vx4test::simDevice(type24, 3, 14, 129)});
        windowfit::showOnScreen(*window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }

    static void settle() {
        // The layout is restored from the event loop shortly after the
        // build; the window system then places and maps what moved.
        QTest::qWait(150);
        QApplication::processEvents();
    }

    void clickConnect(const char *serial) {
        ASSERT_NO_FATAL_FAILURE(clickConnectIn(*window, serial));
        settle();
    }

    void clickDisconnect() {
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("connectButton")), Qt::LeftButton);
        ASSERT_EQ(Access::session(*window), nullptr) << "still connected";
        settle();
    }

    Layout_t layout() const {
        Layout_t docks;
        for (QDockWidget *dock : window->findChildren<QDockWidget *>()) {
            DockPlace_t place;
            place.shown = !dock->isHidden();
            // A dock behind another's tab is moved out of the window.
            place.inFront = dock->isVisible() && !dock->visibleRegion().isEmpty();
            place.floating = dock->isFloating();
            place.area = place.floating ? 0 : int(window->dockWidgetArea(dock));
            place.rect = place.inFront ? dock->geometry() : QRect();
            const QList<QDockWidget *> tabbed = window->tabifiedDockWidgets(dock);
            if (!tabbed.isEmpty() && !place.floating) {
                place.tabs << dock->objectName();
                for (const QDockWidget *other : tabbed) {
                    place.tabs << other->objectName();
                }
                place.tabs.sort();
            }
            docks[dock->objectName().toStdString()] = place;
        }
        return docks;
    }

    // The layout once it holds still: the window system maps what the
    // restore moved in steps.
    Layout_t settledLayout() const {
        Layout_t last = layout();
        (void)vx4test::waitFor(
            [&] {
                QTest::qWait(50);
                Layout_t now = layout();
                const bool still = now == last;
                last = now;
                return still;
            },
            5000);
        return last;
    }

    // Waits (a while at most) for `expected`, then compares.
    void expectLayout(const Layout_t &expected, const std::string &what) {
        Layout_t found = layout();
        (void)vx4test::waitFor(
            [&] {
                found = layout();
                return found == expected;
            },
            5000);
        EXPECT_TRUE(found == expected) << what << ":" << differences(found, expected);
    }

    QDockWidget *dock(const char *name) const { return window->findChild<QDockWidget *>(QLatin1String(name)); }

    // Every dock that floats shown is the window the screen shows at its
    // centre, not the main window over it.
    void expectFloatingInFront(const std::string &what) const {
        const vx4test::XServer server;
        ASSERT_TRUE(server.ok());
        for (QDockWidget *floating : window->findChildren<QDockWidget *>()) {
            if (floating->isFloating() && floating->isVisible()) {
                EXPECT_TRUE(vx4test::waitFor([&] { return server.seenAtItsCentre(*floating); }, 3000))
                    << what << ": " << floating->objectName().toStdString() << " floats behind the window";
            }
        }
    }

    // The user double-clicks the dock's title: it floats where the window
    // system puts it.
    void doubleClickTitle(QDockWidget *docked) {
        ASSERT_NE(docked, nullptr);
        ASSERT_FALSE(docked->isFloating());
        QTest::mouseDClick(docked, Qt::LeftButton, Qt::NoModifier, QPoint(docked->width() / 3, 6));
        ASSERT_TRUE(docked->isFloating()) << docked->objectName().toStdString() << " did not float";
        settle();
    }

    // Where the window system shows the dock, once it holds still there.
    static std::optional<QRect> seenRect(const QDockWidget &shown) {
        const vx4test::XServer server;
        std::optional<QRect> last = server.shownRect(shown);
        (void)vx4test::waitFor(
            [&] {
                QTest::qWait(50);
                const std::optional<QRect> now = server.shownRect(shown);
                const bool still = now == last;
                last = now;
                return still;
            },
            5000);
        return last;
    }

    // What the user changes of the connected layout: Controls floated over
    // the plots, the labbook tabbed behind the stimulus, the first top dock
    // narrower than the window made it, and Acquisition info closed.
    void arrange() {
        QDockWidget *controls = dock("controlsDw");
        QDockWidget *stimulus = dock("protocolDw");
        QDockWidget *labbook = dock("labbook");
        QDockWidget *info = dock("acquisitionInfoDw");
        ASSERT_TRUE(controls != nullptr && stimulus != nullptr && labbook != nullptr && info != nullptr);
        ASSERT_FALSE(controls->isFloating()) << "Controls floats on a first start";
        controls->setFloating(true);
        controls->setGeometry(520, 260, 330, 420);
        window->tabifyDockWidget(stimulus, labbook);
        stimulus->raise();
        QList<QDockWidget *> top;
        for (QDockWidget *each : window->findChildren<QDockWidget *>()) {
            if (!each->isFloating() && !each->isHidden() && window->dockWidgetArea(each) == Qt::TopDockWidgetArea &&
                each != info) {
                top << each;
            }
        }
        ASSERT_GE(top.size(), 2);
        std::sort(top.begin(), top.end(), [](const QDockWidget *a, const QDockWidget *b) { return a->x() < b->x(); });
        window->resizeDocks({top[0], top[1]}, {top[0]->width() - 40, top[1]->width() + 40}, Qt::Horizontal);
        info->close();
        settle();
    }

    // What the user changes of the window without a connection: the
    // Connection dock floated over the window, narrower than it was docked.
    void arrangeUnconnected() {
        QDockWidget *connection = dock("deviceDetectorDw");
        ASSERT_NE(connection, nullptr);
        ASSERT_FALSE(connection->isFloating()) << "Connection floats on a first start";
        connection->setFloating(true);
        const int width = std::max(connection->minimumSizeHint().width(), 480);
        connection->setGeometry(240, 180, width, connection->height());
        settle();
    }

    // The steps a user takes in one start of the program before the start
    // that connects.
    enum Step_t {
        // Starts and closes the window without connecting.
        CloseUnconnected,
        // The same, the Connection dock floated first.
        MoveUnconnected,
        // Starts, connects the four-channel board, changes its layout and
        // closes the window while connected.
        LeaveConnected,
        // The same, but disconnects before closing the window.
        LeaveDisconnected,
        // The same as LeaveConnected on the type-24 board.
        LeaveConnectedOnType24,
    };

    // The layouts one start leaves: connected, and without a connection
    // (empty where it left none).
    struct Left_t {
        Layout_t connected;
        Layout_t unconnected;
    };

    // Takes `step`; answers the layouts the user left.
    Left_t take(Step_t step) {
        Left_t left;
        start();
        if (step == MoveUnconnected) {
            arrangeUnconnected();
        } else if (step != CloseUnconnected) {
            clickConnect(step == LeaveConnectedOnType24 ? type24 : fourChannel);
            arrange();
            left.connected = settledLayout();
            if (step == LeaveDisconnected) {
                clickDisconnect();
            }
        }
        if (Access::session(*window) == nullptr) {
            left.unconnected = settledLayout();
        }
        closeAsTheProgramEnds();
        return left;
    }
};

TEST_F(WindowStartStates, ConnectGivesTheFreshLayoutOrTheOneTheUserLeftConnectedWhateverStartsCameBetween) {
    // The fresh layouts of the window without a connection and of the
    // four-channel board; and the one it takes from a layout the user left
    // on the type-24 board, in the same start.
    QSettings().clear();
    ASSERT_NO_FATAL_FAILURE(start());
    const Layout_t freshUnconnected = settledLayout();
    ASSERT_NO_FATAL_FAILURE(clickConnect(fourChannel));
    const Layout_t fresh = settledLayout();
    ASSERT_NO_FATAL_FAILURE(clickDisconnect());
    QSettings().clear();
    ASSERT_NO_FATAL_FAILURE(clickConnect(type24));
    ASSERT_NO_FATAL_FAILURE(arrange());
    ASSERT_NO_FATAL_FAILURE(clickDisconnect());
    ASSERT_NO_FATAL_FAILURE(clickConnect(fourChannel));
    const Layout_t fromType24 = settledLayout();
    window->onConnect(false);
    window.reset();

    enum Expected_t { Fresh, LeftByTheUser, FromType24 };
    const struct {
        const char *what;
        std::vector<Step_t> before;
        Expected_t expected;
    } cases[] = {
        {"a fresh home", {}, Fresh},
        {"after a close without connecting", {CloseUnconnected}, Fresh},
        {"after two closes without connecting", {CloseUnconnected, CloseUnconnected}, Fresh},
        {"after a close while connected", {LeaveConnected}, LeftByTheUser},
        {"after a Disconnect, then a close", {LeaveDisconnected}, LeftByTheUser},
        {"after a close while connected, then two without connecting",
         {LeaveConnected, CloseUnconnected, CloseUnconnected},
         LeftByTheUser},
        {"after a Disconnect and a close, then one without connecting",
         {LeaveDisconnected, CloseUnconnected},
         LeftByTheUser},
        {"after a close while connected to the type-24 board", {LeaveConnectedOnType24}, FromType24},
        {"after a close without connecting, Connection floated", {MoveUnconnected}, Fresh},
        {"after a close without connecting, Connection floated, then a close while connected",
         {MoveUnconnected, LeaveConnected},
         LeftByTheUser},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QSettings().clear();
        Layout_t left;
        Layout_t leftUnconnected = freshUnconnected;
        for (Step_t step : c.before) {
            const Left_t taken = take(step);
            if (!taken.connected.empty()) {
                left = taken.connected;
            }
            if (!taken.unconnected.empty()) {
                leftUnconnected = taken.unconnected;
            }
            ASSERT_FALSE(HasFatalFailure());
        }
        ASSERT_NO_FATAL_FAILURE(start());
        expectLayout(leftUnconnected, "before the Connect, not the layout last left without a connection");
        expectFloatingInFront("before the Connect");
        ASSERT_NO_FATAL_FAILURE(clickConnect(fourChannel));
        expectLayout(c.expected == Fresh        ? fresh
                     : c.expected == FromType24 ? fromType24
                                                : left,
                     c.expected == Fresh ? "not the fresh layout" : "not the layout the user left");
        expectFloatingInFront("after the Connect");
        window->onConnect(false);
        window.reset();
    }
}

// The user floats a dock partly past an edge of the screen and closes the
// window while connected: at the next start and connect it comes back at its
// own size, moved just inside the screen's available geometry; one larger
// than the screen is placed as new, inside it.
TEST_F(WindowStartStates, AFloatingDockPartlyPastTheScreensEdgeComesBackAtItsSizeInsideTheScreen) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QRect area = window->screen()->availableGeometry();
    window.reset();
    const struct {
        const char *name;
        // Where the user leaves it.
        QRect left;
        // Where it comes back; none: placed as new.
        QRect back;
    } cases[] = {
        {"protocolDw", {area.right() - 150, 160, 272, 522}, {area.right() + 1 - 272, 160, 272, 522}},
        {"controlsDw", {60, area.bottom() - 300, 341, 707}, {60, area.bottom() + 1 - 707, 341, 707}},
        {"labbook", {-200, 100, area.width() + 300, 300}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QSettings().clear();
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(clickConnect(fourChannel));
        QDockWidget *floated = dock(c.name);
        ASSERT_NE(floated, nullptr);
        floated->setFloating(true);
        floated->setGeometry(c.left);
        settle();
        ASSERT_NO_FATAL_FAILURE(closeAsTheProgramEnds());

        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(clickConnect(fourChannel));
        floated = dock(c.name);
        ASSERT_NE(floated, nullptr);
        EXPECT_TRUE(floated->isFloating() && floated->isVisible());
        const QRect rect = floated->geometry();
        EXPECT_TRUE(area.contains(rect)) << rectString(rect);
        if (c.back.isValid()) {
            EXPECT_EQ(rect, c.back) << rectString(rect) << ", expected " << rectString(c.back);
        } else {
            // As new: over the plots.
            EXPECT_LE(rect.width(), window->centralWidget()->width()) << rectString(rect);
        }
        window->onConnect(false);
        window.reset();
    }
}

// The user floats a dock by a double-click on its title and never moves it,
// closes the window, and starts the program again: the dock floats where the
// window system showed it, in front of the window (the Connection dock with
// its Connect button before any Connect). Without a window manager and
// under openbox.
TEST_F(WindowStartStates, ADockFloatedByADoubleClickComesBackInFrontWhereItWasSeen) {
    enum Left_t { Unconnected, AfterADisconnect, Connected };
    const struct {
        const char *what;
        const char *name;
        Left_t left;
    } cases[] = {
        {"Connection floated before any Connect", "deviceDetectorDw", Unconnected},
        {"Connection floated while connected, then a Disconnect", "deviceDetectorDw", AfterADisconnect},
        {"Controls floated while connected", "controlsDw", Connected},
    };
    for (const bool managed : {false, true}) {
        std::optional<vx4test::Openbox> manager;
        if (managed) {
            manager.emplace();
            ASSERT_TRUE(manager->running()) << manager->failure();
            // The screen's available geometry follows the work area it tells.
            const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
            (void)vx4test::waitFor([&] { return QGuiApplication::primaryScreen()->availableGeometry() != area; }, 1000);
        }
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (managed ? ", under openbox" : ", without a window manager"));
            QSettings().clear();
            ASSERT_NO_FATAL_FAILURE(start());
            if (c.left != Unconnected) {
                ASSERT_NO_FATAL_FAILURE(clickConnect(fourChannel));
            }
            ASSERT_NO_FATAL_FAILURE(doubleClickTitle(dock(c.name)));
            const std::optional<QRect> seen = seenRect(*dock(c.name));
            ASSERT_TRUE(seen.has_value());
            if (c.left == AfterADisconnect) {
                ASSERT_NO_FATAL_FAILURE(clickDisconnect());
            }
            ASSERT_NO_FATAL_FAILURE(closeAsTheProgramEnds());

            ASSERT_NO_FATAL_FAILURE(start());
            if (c.left == Connected) {
                ASSERT_NO_FATAL_FAILURE(clickConnect(fourChannel));
            }
            QDockWidget *back = dock(c.name);
            ASSERT_NE(back, nullptr);
            EXPECT_TRUE(back->isFloating() && back->isVisible()) << "not floating shown";
            const std::optional<QRect> shown = seenRect(*back);
            EXPECT_TRUE(shown == seen) << "shown at " << (shown ? rectString(*shown) : "none") << ", seen at "
                                       << rectString(*seen);
            expectFloatingInFront("at the next start");
            window->onConnect(false);
            window.reset();
        }
    }
}

} // namespace
