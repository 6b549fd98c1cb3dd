// The main window on the `sim` transport with the built device classes: the
// device box as device lists arrive (connected or not), connect and
// disconnect through the dock, a failed connect's message, and the dialogs of
// the "?" menu. Settings and the home folder live in a temporary folder.
#include "app/homefolders.h"
#include "app/mainwindow.h"
#include "app/metatypes.h"
#include "devicelib/vx4commlib.h"
#include "devices/devicefamilies.h"
#include "tests/support/inaccessiblechipsdriver.h"
#include "tests/support/simdriverfixture.h"
#include "widgets/appinfo.h"
#include "widgets/errormanager.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vx4CommLib;

// Three devices of one four-channel identity, one of another firmware, one
// that no built class serves.
struct SimDevice_t {
    // The serial is also the text of the device's entry in the Connection dock's box, so tests
    // select and compare by it.
    const char *serial;
    uint8_t version, subversion;
    uint16_t firmware;
};
// SetUp plugs all five in before each test. OTHERFW1 shares version 4 and subversion 3 with the
// DEV devices and differs only in firmware, 1 against 129, which is what makes connecting it
// together with them fail.
const SimDevice_t simDevices[] = {
    {"DEV00001", 4, 3, 129}, {"DEV00002", 4, 3, 129},   {"DEV00003", 4, 3, 129},
    {"OTHERFW1", 4, 3, 1},   {"UNKNOWN1", 253, 1, 129},
};

// What a modal window showed before it was closed.
struct Shown_t {
    // Stays false when the action returned without a modal window being caught; title and lines
    // are then empty as well.
    bool shown = false;
    QString title;
    QStringList lines;
};

// Reads the visible text of a window that is still open. A message box answers with its single
// text; for other dialogs the labels of the top-level layout are collected in layout order, so
// labels inside nested layouts are not found.
QStringList dialogLines(const QWidget &dialog) {
    QStringList out;
    if (const auto *box = qobject_cast<const QMessageBox *>(&dialog)) {
        return {box->text()};
    }
    QLayout *layout = dialog.layout();
    // A dialog without a layout skips the loop and yields an empty list. Spacers and nested
    // layouts have a null widget(), which the cast passes on as null.
    for (int i = 0; layout != nullptr && i < layout->count(); ++i) {
        const auto *label = qobject_cast<QLabel *>(layout->itemAt(i)->widget());
        // A label that holds a picture has a pixmap that is not null and is left out, so only text
        // labels count as lines.
        if (label != nullptr && label->pixmap(Qt::ReturnByValue).isNull()) {
            out << label->text();
        }
    }
    return out;
}

// Runs `action`, which opens a modal window, and closes that window from the
// event loop it runs, recording what it showed. `whileOpen` runs just before
// the window is closed.
Shown_t captureModal(const std::function<void()> &action, const std::function<void()> &whileOpen = nullptr) {
    // Filled by the timer's lambda through a reference. The lambda cannot outlive it, because the
    // timer is a local of this function too.
    Shown_t seen;
    QTimer closer;
    // A modal window blocks inside `action`, so nothing after that call could close it. The timer
    // fires from the window's own event loop instead, and keeps trying every 10 ms until a modal
    // window is active.
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            return;
        }
        // Stopped before anything else, so that event processing in `whileOpen` cannot bring
        // another tick that records and closes a second time. One call therefore handles one modal
        // window; a second one opened by the same action would stay open.
        closer.stop();
        seen.shown = true;
        seen.title = modal->windowTitle();
        seen.lines = dialogLines(*modal);
        if (whileOpen) {
            whileOpen();
        }
        // A message box is closed through its Ok button, as a user would do it, so the box must
        // have one. Other dialogs are rejected, which ends their event loop without accepting
        // anything.
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            box->button(QMessageBox::Ok)->click();
        } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            dialog->reject();
        }
    });
    closer.start();
    action();
    closer.stop();
    return seen;
}

// Each test gets its own temporary home, its own simulated bus with the devices of `simDevices`,
// and a window it creates itself, either directly to watch the running detector or through
// quietWindow() to hand over lists by hand.
class MainWindowTest : public ::testing::Test {
protected:
    // Runs before the first test of a suite. MainWindowPermissionTest inherits it, so the
    // registrations run again for that suite in the same process.
    static void SetUpTestSuite() {
        registerMetaTypes();
        registerDeviceFamilies();
    }

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test works without its
        // temporary folder.
        ASSERT_TRUE(home_.isValid());
        // Saved before it is overwritten, so that TearDown can put the user's real value back for
        // the tests that follow.
        savedHome_ = qgetenv("HOME");
        qputenv("HOME", home_.path().toUtf8());
        // As at the program's start: the connected interface's labbook opens
        // its file there.
        createHomeFolders();
        // A QSettings made without arguments takes its file name from these two names, and
        // setPath() affects only objects created later. All three calls therefore come before any
        // window exists.
        QCoreApplication::setOrganizationName(QLatin1String(vx4::appinfo::organizationName));
        QCoreApplication::setApplicationName(QLatin1String(vx4::appinfo::applicationName));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home_.path() + "/settings");
        for (const SimDevice_t &device : simDevices) {
            ftdi::SimDeviceConfig_t config;
            config.serial = device.serial;
            config.version = device.version;
            config.subversion = device.subversion;
            config.fwVersion = device.firmware;
            ASSERT_TRUE(sim_.addDevice(config));
        }
    }

    void TearDown() override {
        // The window goes first, while the simulated bus is still installed: closing it ends a
        // connection the test left open, and only then does the handle count show a leak.
        window_.reset();
        EXPECT_EQ(sim_.openHandleCount(), 0u) << "every FTDI handle closed";
        qputenv("HOME", savedHome_);
    }

    // The window with its detector switched off again after its first check
    // (which runs inside the constructor), so that only the lists a test
    // hands over reach the device box from then on.
    MainWindow &quietWindow() {
        // On a second call the new window is constructed before the assignment destroys the old
        // one, so both exist for a moment. A loop whose pass could end connected must reset
        // `window_` itself.
        window_ = std::make_unique<MainWindow>();
        // Comes after the constructor's check, so the box already holds the devices attached to
        // the bus. A test that needs a certain content hands over its own list first.
        emit window_->stopDetecting();
        return *window_;
    }

    // The dock is found by its object name, but the box and the button below only by type, as the
    // first match within the dock. A second combo box or push button there could be picked
    // instead.
    QDockWidget *dock() const { return window_->findChild<QDockWidget *>("deviceDetectorDw"); }
    QComboBox *deviceBox() const { return dock()->findChild<QComboBox *>(); }
    QPushButton *connectButton() const { return dock()->findChild<QPushButton *>(); }

    QStringList entries() const {
        QStringList out;
        for (int i = 0; i < deviceBox()->count(); ++i) {
            out << deviceBox()->itemText(i);
        }
        return out;
    }

    // An entry that is not listed gives index -1, which clears the selection rather than failing
    // here; the test then fails at a later check.
    void select(const QString &entry) { deviceBox()->setCurrentIndex(deviceBox()->findText(entry)); }

    // Clicks the dock's button; the modal window it may open is closed and
    // returned.
    Shown_t clickConnectButton() {
        // An error box runs its event loop inside the click, so the call comes back after the box
        // is closed and the connect attempt is over. Without a box the result has `shown` false.
        return captureModal([&] { QTest::mouseClick(connectButton(), Qt::LeftButton); });
    }

    // The window and the device library agree on whether a device is
    // connected; answers which.
    static bool libraryConnected() {
        // The call serves as a probe: it answers Success only while a connection exists. The
        // counts themselves are dropped.
        uint32_t v = 0, c = 0, g = 0;
        return getChannelsNumber(v, c, g) == Success;
    }
    bool windowShowsConnected() const {
        // The checked state of the button is taken as the window's answer, and the button's text
        // and the library are held against it. A mismatch is recorded as a failure with EXPECT,
        // since ASSERT cannot be used in a function that returns a value.
        const bool connected = connectButton()->isChecked();
        EXPECT_EQ(connectButton()->text(), connected ? "Disconnect" : "Connect");
        EXPECT_EQ(libraryConnected(), connected);
        return connected;
    }

    // Follows the path one menu level per text, starting at the menu bar: {"?", "About"} first
    // finds "?", then searches that menu for "About". Texts must match exactly. A missing step or
    // an empty path gives null.
    QAction *menuEntry(const QStringList &path) const {
        QList<QAction *> actions = window_->menuBar()->actions();
        QAction *found = nullptr;
        for (const QString &text : path) {
            found = nullptr;
            for (QAction *action : actions) {
                if (action->text() == text) {
                    found = action;
                }
            }
            if (found == nullptr) {
                return nullptr;
            }
            // An entry without a submenu leaves an empty list, so a path that goes on below it
            // ends in null at the next step.
            actions = found->menu() != nullptr ? found->menu()->actions() : QList<QAction *>();
        }
        return found;
    }

    // Members are destroyed in reverse order: the window first, then the installed driver scope,
    // then the bus it refers to. Moving `sim_` below `installed_` would hand the scope a reference
    // to an object not yet constructed.
    QTemporaryDir home_;
    QByteArray savedHome_;
    ftdi::SimDriver sim_;
    vx4test::ScopedDriver installed_{sim_};
    std::unique_ptr<MainWindow> window_;
};

TEST_F(MainWindowTest, DetectorListsTheAttachedDevices) {
    // Leaves the three DEV devices, so that the expected list is short.
    sim_.unplug("OTHERFW1");
    sim_.unplug("UNKNOWN1");
    // The first check runs before the window shows: the list is there at
    // once, without waiting for a poll.
    window_ = std::make_unique<MainWindow>();
    // "All" is added after the devices when two or more are listed, here as the fourth entry.
    EXPECT_EQ(entries(), (QStringList{"DEV00001", "DEV00002", "DEV00003", "All"}));
    EXPECT_TRUE(deviceBox()->isEnabled());
    EXPECT_TRUE(connectButton()->isEnabled());

    // The detector polls every two seconds; the bound only catches a hang.
    sim_.unplug("DEV00002");
    sim_.unplug("DEV00003");
    // With one device left "All" goes too. Waiting for the final list tolerates a poll that falls
    // between the two unplugs and reports a list in between.
    EXPECT_TRUE(QTest::qWaitFor([&] { return entries() == QStringList{"DEV00001"}; }, 20000));
    sim_.unplug("DEV00001");
    EXPECT_TRUE(QTest::qWaitFor([&] { return entries() == QStringList(); }, 20000));
    EXPECT_FALSE(deviceBox()->isEnabled());
    EXPECT_FALSE(connectButton()->isEnabled());
}

TEST_F(MainWindowTest, NothingAttachedAtStartLeavesTheBoxEmptyAndDisabled) {
    for (const SimDevice_t &device : simDevices) {
        sim_.unplug(device.serial);
    }
    // Created after the unplugging, since the constructor's first check fills the box from what is
    // attached at that moment.
    window_ = std::make_unique<MainWindow>();
    EXPECT_EQ(entries(), QStringList());
    EXPECT_FALSE(deviceBox()->isEnabled());
    EXPECT_FALSE(connectButton()->isEnabled());
}

// The window on the simulated devices plus chips that are attached but may
// not be opened, as the libftdi back end reports them without the USB
// permission.
class MainWindowPermissionTest : public MainWindowTest {
protected:
    // The base plugs all devices in; here they are unplugged again, so that a test starts with an
    // empty bus and replugs just what it needs.
    void SetUp() override {
        MainWindowTest::SetUp();
        for (const SimDevice_t &device : simDevices) {
            sim_.unplug(device.serial);
        }
    }

    QLabel *accessLabel() const { return dock()->findChild<QLabel *>("accessLabel"); }
    // Asks isHidden(), which reports an explicit hide, because isVisible() would also be false as
    // long as the window itself has not been shown.
    bool accessShown() const { return !accessLabel()->isHidden() && !accessLabel()->text().isEmpty(); }

    // Built around the base's `sim_`, so devices plugged into that bus are still found through it.
    // Both members here are destroyed before the base's, including `window_`; this works because
    // TearDown has already reset the window by then.
    vx4test::InaccessibleChipsDriver chips_{sim_};
    vx4test::ScopedDriver chipsInstalled_{chips_};
};

TEST_F(MainWindowPermissionTest, TheDockNamesTheRuleUntilThePermissionArrives) {
    // Set before the window is created, because the constructor's first check has to find the chip
    // already there.
    chips_.setInaccessible({{"bus 001 device 007", 2}});
    // Told at once, by the first check before the window shows.
    window_ = std::make_unique<MainWindow>();
    ASSERT_TRUE(accessShown());
    EXPECT_EQ(accessLabel()->text(), "An FTDI device on USB bus 001 device 007 was found but is not accessible: "
                                     "install scripts/60-vexa4-ftdi.rules for the USB permission (see README), "
                                     "then replug it");
    EXPECT_TRUE(accessLabel()->toolTip().contains("/etc/udev/rules.d/"));
    EXPECT_EQ(entries(), QStringList()) << "no device to connect";
    EXPECT_FALSE(connectButton()->isEnabled());

    // The rule installed and the amplifier replugged: the chip opens, the
    // device is listed and the text goes. The detector polls every two
    // seconds; the bound only catches a hang.
    chips_.setInaccessible({});
    sim_.replug("DEV00001");
    // The device list and the inaccessible chips reach the window through separate slots, so both
    // conditions are awaited together rather than assuming that they change at the same moment.
    EXPECT_TRUE(QTest::qWaitFor([&] { return entries() == QStringList{"DEV00001"} && !accessShown(); }, 20000));
    EXPECT_TRUE(connectButton()->isEnabled());
}

TEST_F(MainWindowPermissionTest, EveryChipThatMayNotBeOpenedIsNamedBesideTheListedDevices) {
    struct Case_t {
        const char *name;
        std::vector<std::string> locations;
        QString text; // empty: nothing shown
    };
    // The order matters because one window runs through all cases: the text for one chip has to
    // give way to the plural one, and the empty list has to remove a text that is showing.
    const Case_t cases[] = {
        {"one",
         {"bus 001 device 007"},
         "An FTDI device on USB bus 001 device 007 was found but is not accessible: install "
         "scripts/60-vexa4-ftdi.rules for the USB permission (see README), then replug it"},
        {"two",
         {"bus 001 device 007", "bus 002 device 003"},
         "2 FTDI devices (USB bus 001 device 007, bus 002 device 003) were found but are not accessible: install "
         "scripts/60-vexa4-ftdi.rules for the USB permission (see README), then replug them"},
        {"none left", {}, ""},
    };
    // Replugged before the window exists, so the constructor's check lists it. Each case then
    // shows that a change in the inaccessible chips leaves this entry and the button untouched.
    sim_.replug("DEV00001");
    MainWindow &window = quietWindow();
    EXPECT_FALSE(accessShown()) << "nothing to tell at start";
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        window.onInaccessibleDevicesChanged(c.locations);
        EXPECT_EQ(accessShown(), !c.text.isEmpty());
        if (!c.text.isEmpty()) {
            EXPECT_EQ(accessLabel()->text(), c.text);
        }
        EXPECT_EQ(entries(), QStringList{"DEV00001"}) << "the device box is left alone";
        EXPECT_TRUE(connectButton()->isEnabled());
    }
}

// One step of the device box: an optional first list, an optional connect, then `list`, whose
// effect the remaining fields describe. `connected` is the state after `list`, not before it.
struct ListCase_t {
    const char *name;
    std::vector<std::string> before; // handed over first, while disconnected
    QString connectTo;               // entry connected before `list`; empty: none
    std::vector<std::string> list;
    QStringList entries;
    QString current;
    bool boxEnabled;
    bool buttonEnabled;
    bool connected;
};

TEST_F(MainWindowTest, DeviceListsFillTheBoxAndDisconnectOnlyWhenAConnectedDeviceVanished) {
    const std::string a = "DEV00001", b = "DEV00002", c = "DEV00003";
    // While connected, the box follows the new list as long as the chosen device is in it, with
    // "All" offered only if "All" is what was connected. Connected to DEV00002, the list
    // {DEV00002} keeps the connection, while {DEV00001, DEV00003} drops it and selects the first
    // entry. An empty list while connected is ignored altogether, so the old entries stay.
    const ListCase_t cases[] = {
        {"nothing listed", {}, "", {}, {}, "", false, false, false},
        {"one device, no All", {}, "", {a}, {"DEV00001"}, "DEV00001", true, true, false},
        {"two devices and All", {}, "", {a, b}, {"DEV00001", "DEV00002", "All"}, "DEV00001", true, true, false},
        {"a new list replaces the old", {a, b}, "", {c}, {"DEV00003"}, "DEV00003", true, true, false},
        {"the last device unplugged", {a, b}, "", {}, {}, "", false, false, false},
        {"connected: another device appears, no All while connected to one",
         {a, b},
         "DEV00001",
         {a, b, c},
         {"DEV00001", "DEV00002", "DEV00003"},
         "DEV00001",
         false,
         true,
         true},
        {"connected: another device goes", {a, b}, "DEV00002", {b}, {"DEV00002"}, "DEV00002", false, true, true},
        {"connected: the connected device vanished",
         {a, b},
         "DEV00002",
         {a, c},
         {"DEV00001", "DEV00003", "All"},
         "DEV00001",
         true,
         true,
         false},
        {"connected: an empty list changes nothing",
         {a, b},
         "DEV00001",
         {},
         {"DEV00001", "DEV00002"},
         "DEV00001",
         false,
         true,
         true},
        {"All connected: every device still listed",
         {a, b},
         "All",
         {a, b, c},
         {"DEV00001", "DEV00002", "DEV00003", "All"},
         "All",
         false,
         true,
         true},
        {"All connected: one of them vanished",
         {a, b, c},
         "All",
         {a, b},
         {"DEV00001", "DEV00002", "All"},
         "DEV00001",
         true,
         true,
         false},
    };
    for (const ListCase_t &t : cases) {
        SCOPED_TRACE(t.name);
        MainWindow &window = quietWindow();
        // With an empty `before` the box still holds what the constructor's check found, so those
        // cases also show that `list` replaces earlier content.
        if (!t.before.empty()) {
            window.onDevicesListChanged(t.before);
        }
        if (!t.connectTo.isEmpty()) {
            select(t.connectTo);
            // The setup must succeed without an error box, otherwise the checks below would
            // describe a window that was never connected.
            ASSERT_FALSE(clickConnectButton().shown);
            ASSERT_TRUE(windowShowsConnected());
        }
        // Created after the connect, so it counts only what handing over `list` sets off.
        QSignalSpy started(&window, &MainWindow::startDetecting);

        window.onDevicesListChanged(t.list);

        EXPECT_EQ(entries(), t.entries);
        EXPECT_EQ(deviceBox()->currentText(), t.current);
        EXPECT_EQ(deviceBox()->isEnabled(), t.boxEnabled);
        EXPECT_EQ(connectButton()->isEnabled(), t.buttonEnabled);
        // Also compares the window with the library, so a case fails if just one of them dropped
        // the connection.
        EXPECT_EQ(windowShowsConnected(), t.connected);
        // A disconnect caused by the list restarts detection once.
        EXPECT_EQ(started.count(), !t.connectTo.isEmpty() && !t.connected ? 1 : 0);
        if (t.connected) {
            // After the disconnect the box offers "All" again for two or
            // more devices.
            QTest::mouseClick(connectButton(), Qt::LeftButton);
            ASSERT_FALSE(windowShowsConnected());
            // Two devices and "All" make three entries. After the case where a third device
            // appeared there are four entries including "All"; after the one where just DEV00002
            // was left there is one entry and no "All".
            EXPECT_EQ(entries().contains("All"), entries().size() >= 3) << entries().join(',').toStdString();
        }
        // Destroyed before the next pass builds its window, so that no two windows overlap and the
        // library is checked with none open.
        window_.reset();
        EXPECT_FALSE(libraryConnected());
    }
}

TEST_F(MainWindowTest, AllConnectsEveryListedDeviceInOneConnection) {
    MainWindow &window = quietWindow();
    window.onDevicesListChanged({"DEV00001", "DEV00002", "DEV00003"});
    select("All");
    ASSERT_FALSE(clickConnectButton().shown);
    ASSERT_TRUE(windowShowsConnected());
    // Read while the window is connected to all three devices, since the counts are gone once it
    // closes.
    uint32_t v = 0, c = 0, g = 0;
    ASSERT_EQ(getChannelsNumber(v, c, g), Success);
    uint32_t v1 = 0, c1 = 0, g1 = 0;
    // Closing the window ends its connection, which frees the devices for the direct connect
    // below. The reference `window` must not be used from here on.
    window_.reset();
    // One device alone, for its own count.
    ASSERT_EQ(vx4CommLib::connect({"DEV00001"}), Success);
    ASSERT_EQ(getChannelsNumber(v1, c1, g1), Success);
    EXPECT_EQ(vx4CommLib::disconnect(), Success);
    // The second count adds up over the devices while the first does not: if one device reports 4,
    // three must report 12, with the first count unchanged.
    EXPECT_EQ(c, 3 * c1);
    EXPECT_EQ(v, v1);
}

TEST_F(MainWindowTest, ConnectAndDisconnectThroughTheDock) {
    MainWindow &window = quietWindow();
    window.onDevicesListChanged({"DEV00001", "DEV00002"});
    // Both spies are created after quietWindow(), whose own stopDetecting would otherwise be
    // counted.
    QSignalSpy stopped(&window, &MainWindow::stopDetecting);
    QSignalSpy started(&window, &MainWindow::startDetecting);

    // The second round shows that a disconnect leaves everything ready for another connect. The
    // counters run on: `stopped` reaches 1 and then 2 on connecting, while `started` is 0 and then
    // 1 at that point and one higher after each disconnect.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        select("DEV00002");
        ASSERT_FALSE(clickConnectButton().shown);
        EXPECT_TRUE(windowShowsConnected());
        // The choice is locked while connected; the button stays enabled because it now
        // disconnects.
        EXPECT_FALSE(deviceBox()->isEnabled());
        EXPECT_TRUE(connectButton()->isEnabled());
        EXPECT_EQ(stopped.count(), round + 1);
        EXPECT_EQ(started.count(), round);

        ASSERT_FALSE(clickConnectButton().shown);
        EXPECT_FALSE(windowShowsConnected());
        EXPECT_TRUE(deviceBox()->isEnabled());
        EXPECT_EQ(started.count(), round + 1);
        EXPECT_EQ(sim_.openHandleCount(), 0u);
    }

    // Not connected: only the button is reset, nothing is torn down.
    connectButton()->setChecked(true);
    window.onConnect(false);
    EXPECT_FALSE(connectButton()->isChecked());
    EXPECT_EQ(connectButton()->text(), "Connect");
    // Still the 2 from the two rounds above, so the call did not restart detection.
    EXPECT_EQ(started.count(), 2);
}

TEST_F(MainWindowTest, ClosingTheWindowWhileConnectedDisconnects) {
    MainWindow &window = quietWindow();
    window.onDevicesListChanged({"DEV00001"});
    ASSERT_FALSE(clickConnectButton().shown);
    ASSERT_TRUE(libraryConnected());
    // Destroys the object that `window` refers to; the checks below use only the library and the
    // bus.
    window_.reset();
    EXPECT_FALSE(libraryConnected());
    EXPECT_EQ(sim_.openHandleCount(), 0u);
}

// `code` is both the expected error and the switch by which the loop sets up the simulated bus to
// cause it.
struct FailedConnectCase_t {
    const char *name;
    std::vector<std::string> list;
    QString entry;
    int code;
};

TEST_F(MainWindowTest, FailedConnectShowsTheErrorAndUnchecksTheButton) {
    const FailedConnectCase_t cases[] = {
        {"identity no class serves", {"UNKNOWN1"}, "UNKNOWN1", ErrorDeviceTypeNotRecognized},
        {"devices of different firmware", {"DEV00001", "OTHERFW1"}, "All", ErrorConnectingDifferentDevices},
        {"transport refuses the configuration", {"DEV00001", "DEV00002"}, "DEV00002", ErrorFtdiConfigurationFailed},
        {"simulated bus without a simulator", {"DEV00001"}, "DEV00001", ErrorSimulatorNotInstalled},
    };
    for (const FailedConnectCase_t &c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow &window = quietWindow();
        window.onDevicesListChanged(c.list);
        select(c.entry);
        // The bus is shared by all passes, so a fault injected for one case would otherwise still
        // act in the next.
        sim_.clearFaults();
        // As on the program's simulated bus when no simulator is installed.
        sim_.requireModels(c.code == ErrorSimulatorNotInstalled);
        // The fault hits only DEV00002, the entry this case selects.
        if (c.code == ErrorFtdiConfigurationFailed) {
            ftdi::SimFault_t fault;
            fault.call = ftdi::SimCall_t::SetLatencyTimer;
            fault.target = "DEV00002";
            fault.times = -1;
            sim_.injectFault(fault);
        }
        // Created after quietWindow(), so its stopDetecting is not counted and 0 means that the
        // failed connect sent none.
        QSignalSpy stopped(&window, &MainWindow::stopDetecting);

        const Shown_t box = clickConnectButton();

        ASSERT_TRUE(box.shown);
        EXPECT_EQ(box.title, "Vexa4");
        const QString hint = errorHint(c.code);
        // An error with a hint reads as the message, a colon and the hint on a new line; without a
        // hint the message just ends in a full stop.
        EXPECT_EQ(box.lines, QStringList{errorMessage(c.code) + (hint.isEmpty() ? "." : ":\n" + hint)});
        EXPECT_FALSE(windowShowsConnected());
        EXPECT_TRUE(deviceBox()->isEnabled());
        // The failed entry stays selected, so the user can try again without picking it anew.
        EXPECT_EQ(deviceBox()->currentText(), c.entry);
        EXPECT_EQ(stopped.count(), 0) << "detection keeps running";
        // Handles opened before the attempt failed must have been closed again.
        EXPECT_EQ(sim_.openHandleCount(), 0u);
    }
}

TEST_F(MainWindowTest, AnIdentityThatCannotBeReadIsNamedNotCalledUnsupported) {
    struct Case_t {
        const char *name;
        int32_t failedReads; // identity reads of DEV00001 that fail
        QString entry;
        QStringList shown; // empty: connected
    };
    const QString replug = "Try to unplug and replug the device and restart Vexa4.";
    // One failed read is made up for by reading again, and three are not. With "All" the message
    // names both serials although the fault is on DEV00001 alone, because the text lists the
    // devices of the whole attempt.
    const Case_t cases[] = {
        {"fails once", 1, "DEV00001", {}},
        {"fails three times", 3, "DEV00001", {"Could not read the identity of device DEV00001:\n" + replug}},
        {"fails three times among all",
         3,
         "All",
         {"Could not read the identity of device DEV00001, DEV00002:\n" + replug}},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow &window = quietWindow();
        window.onDevicesListChanged({"DEV00001", "DEV00002"});
        select(c.entry);
        // Drops what the previous case left unused before the new number of failures is set.
        sim_.clearFaults();
        ftdi::SimFault_t fault;
        fault.call = ftdi::SimCall_t::ReadEepromWord;
        fault.target = "DEV00001";
        fault.times = c.failedReads;
        sim_.injectFault(fault);

        const Shown_t box = clickConnectButton();

        // An empty `shown` stands for a successful connect: no box, no lines, and a window that
        // reports connected.
        EXPECT_EQ(box.shown, !c.shown.isEmpty());
        EXPECT_EQ(box.lines, c.shown);
        EXPECT_EQ(windowShowsConnected(), c.shown.isEmpty());
        if (windowShowsConnected()) {
            // Disconnects the successful case, so that the handle check below holds for every
            // case.
            clickConnectButton();
        }
        EXPECT_EQ(sim_.openHandleCount(), 0u);
    }
}

TEST_F(MainWindowTest, ListArrivingWhileTheErrorIsShownFindsNoConnection) {
    MainWindow &window = quietWindow();
    window.onDevicesListChanged({"UNKNOWN1"});
    // Calls captureModal directly to pass a second action, which hands over an empty list while
    // the error box is still open inside the click. A connected window would ignore an empty list,
    // so the emptied box shows that the failed attempt was not taken for a connection.
    const Shown_t box = captureModal([&] { QTest::mouseClick(connectButton(), Qt::LeftButton); },
                                     [&] { window.onDevicesListChanged({}); });
    ASSERT_TRUE(box.shown);
    EXPECT_EQ(entries(), QStringList());
    EXPECT_FALSE(deviceBox()->isEnabled());
    EXPECT_FALSE(connectButton()->isEnabled());
    EXPECT_FALSE(windowShowsConnected());
}

TEST_F(MainWindowTest, MenusAndConnectionDockAtStart) {
    MainWindow &window = quietWindow();
    // Carries the program's version, as does the first line of the About dialog below; both
    // expectations change with it.
    EXPECT_EQ(window.windowTitle(), "Vexa4 1.11.8");
    EXPECT_EQ(window.objectName(), "mainWindow");
    ASSERT_NE(dock(), nullptr);
    EXPECT_EQ(dock()->windowTitle(), "Connection");
    EXPECT_EQ(window.dockWidgetArea(dock()), Qt::TopDockWidgetArea);
    EXPECT_EQ(connectButton()->text(), "Connect");
    EXPECT_TRUE(connectButton()->isCheckable());

    // Every entry as "path [flags]": d disabled, c checkable.
    QStringList tree;
    // A std::function rather than a plain lambda, because the lambda has to call itself through
    // the captured name.
    std::function<void(const QList<QAction *> &, const QString &)> walk = [&](const QList<QAction *> &actions,
                                                                              const QString &prefix) {
        for (QAction *action : actions) {
            if (action->isSeparator()) {
                continue;
            }
            const QString path = prefix + action->text();
            // The flags show each action's own state, so the entries of a disabled submenu can
            // appear without "d": "Advanced/Reset d" is followed by "Advanced/Reset/Apply".
            tree << path + (action->isEnabled() ? "" : " d") + (action->isCheckable() ? " c" : "");
            if (action->menu() != nullptr) {
                walk(action->menu()->actions(), path + "/");
            }
        }
    };
    walk(window.menuBar()->actions(), "");
    // The whole list is compared, so the order of the entries counts too. A slash may belong to an
    // entry's text: "Analysis/I/V Graph" is the entry "I/V Graph" in the menu "Analysis".
    EXPECT_EQ(tree, (QStringList{"View",
                                 "View/Connection c",
                                 "Analysis",
                                 "Analysis/Histogram",
                                 "Analysis/Event detection",
                                 "Analysis/Spectrum",
                                 "Analysis/I/V Graph",
                                 "Advanced",
                                 "Advanced/Reset d",
                                 "Advanced/Reset/Apply",
                                 "Advanced/Reset/Help",
                                 "Advanced/Reset/Digital offset compensation",
                                 "Advanced/Front end reset denoiser (BETA) d",
                                 "Advanced/Front end reset denoiser (BETA)/Enable c",
                                 "Advanced/Front end reset denoiser (BETA)/Important Note",
                                 "Advanced/Digital offset compensation autostop d c",
                                 "Advanced/Synchronize devices d",
                                 "Preferences",
                                 "Preferences/Plot d",
                                 "Preferences/Digital filters d",
                                 "?",
                                 "?/About",
                                 "?/Device info",
                                 "?/Support"}));
}

// `prepare` brings the new window into the state the dialog should describe; null leaves it as
// constructed.
struct DialogCase_t {
    const char *name;
    QStringList entry; // menu path
    std::function<void()> prepare;
    QString title;
    QStringList lines; // the first lines shown
};

TEST_F(MainWindowTest, DialogsOfTheHelpMenu) {
    // Reads `window_` when it is called, not when it is defined, so it acts on the window of the
    // current pass although none exists yet here.
    const auto list = [this] { window_->onDevicesListChanged({"DEV00001", "DEV00002"}); };
    // Version, subversion and firmware that `simDevices` gives to DEV00001 and DEV00002.
    const QStringList identity{"Device version: 4", "Device subversion: 3", "Firmware version: 129"};
    // The log folder in the support text is built from the home path at this point, after SetUp
    // has moved HOME to the temporary folder.
    const DialogCase_t cases[] = {
        {"about", {"?", "About"}, nullptr, "About Vexa4", {"Version 1.11.8"}},
        {"support",
         {"?", "Support"},
         nullptr,
         "Support",
         {"For support or bug reporting please contact the email address", "support@ostrevin.com",
          "In bug report emails please briefly describe the bug, include",
          "the information available in Device Info dialog and attach",
          "the last error log in " + QDir::homePath() + "/Vexa4/Logs/"}},
        {"device info without devices",
         {"?", "Device info"},
         [this] { window_->onDevicesListChanged({}); },
         "Device Info",
         {"No device connected", "", "Please plug a device in to get its information", ""}},
        {"device info of a listed device",
         {"?", "Device info"},
         list,
         "Device Info",
         QStringList{"Device ID: DEV00001 (not connected)"} + identity},
        {"device info of the connected device",
         {"?", "Device info"},
         [&] {
             list();
             select("DEV00002");
             // A failed ASSERT leaves just this lambda; the test goes on and then fails on the
             // dialog's "(connected)" line.
             ASSERT_FALSE(clickConnectButton().shown);
         },
         "Device Info",
         QStringList{"Device ID: DEV00002 (connected)"} + identity},
    };
    for (const DialogCase_t &c : cases) {
        SCOPED_TRACE(c.name);
        quietWindow();
        // The case without devices needs its empty list, because the constructor's check has
        // already listed the attached ones.
        if (c.prepare) {
            c.prepare();
        }
        QAction *entry = menuEntry(c.entry);
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->isEnabled());

        const Shown_t shown = captureModal([&] { entry->trigger(); });

        ASSERT_TRUE(shown.shown);
        EXPECT_EQ(shown.title, c.title);
        // Compares only as many lines as the case names, so a dialog may show more after them,
        // while one that shows fewer fails.
        EXPECT_EQ(shown.lines.mid(0, c.lines.size()), c.lines);
        // Ends the connection the last case opens, and keeps windows of successive passes from
        // overlapping.
        window_.reset();
    }
}

} // namespace
