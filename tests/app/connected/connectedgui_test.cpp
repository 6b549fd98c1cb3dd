// The main window's connected interface on the simulated two-/four-channel
// device: what one connection builds and its disconnect removes, that a
// second connection builds the same, that the plots receive the producer's
// rows from the first one, and that a disconnect during a recording leaves
// both files complete and closed.
#include "acquisition/abfdatawriterconsumer.h"
#include "acquisition/datdatawriterconsumer.h"
#include "acquisition/devicedataproducer.h"
#include "app/closingrecordings.h"
#include "app/homefolders.h"
#include "app/mainwindow.h"
#include "app/metatypes.h"
#include "devicelib/vx4commlib.h"
#include "devices/devicefamilies.h"
#include "platform/ftdi/activedriver.h"
#include "platform/ftdi/simdriver.h"
#include "plots/gapfreeplotconsumer.h"
#include "simulator/simulator.h"
#include "tests/app/connectedguitestaccess.h"
#include "tests/app/simulatedappfixture.h"
#include "tests/support/recordingtestsupport.h"
#include "tests/support/simtestsupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QShortcut>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <thread>

namespace {

using Access = ConnectedGuiTestAccess;

constexpr const char *serial = "SIM00401";

class ConnectedGuiTest : public vx4test::SimulatedAppTest {
protected:
    void SetUp() override {
        SimulatedAppTest::SetUp();
        startWith({vx4test::simDevice(serial, 4, 3, 129)});
    }

    void TearDown() override {
        window.reset();
        SimulatedAppTest::TearDown();
    }

    // The simulated devices attached, and the window made; only the lists
    // the test hands over reach the device box.
    void startWith(const std::vector<ftdi::SimDeviceConfig_t> &devices) {
        window.reset();
        attachDevices(devices);
        window = std::make_unique<MainWindow>();
        emit window->stopDetecting();
    }

    // Lists `ids` and connects their entry `entry`.
    void connectDevice(const std::vector<std::string> &ids = {serial}, const QString &entry = serial) {
        window->onDevicesListChanged(ids);
        QComboBox *box = window->findChild<QComboBox *>("deviceBox");
        ASSERT_NE(box, nullptr);
        box->setCurrentIndex(box->findText(entry));
        window->onConnect(true);
        ASSERT_NE(Access::producer(*window), nullptr) << "connect failed";
    }

    QAction *advancedEntry(const QString &path) const {
        QMenu *menu = nullptr;
        const QStringList names = path.split('>');
        for (QAction *action : window->menuBar()->actions()) {
            if (action->text() == "Advanced") {
                menu = action->menu();
            }
        }
        for (int i = 0; menu != nullptr && i < names.size(); ++i) {
            QAction *found = nullptr;
            for (QAction *action : menu->actions()) {
                if (action->text() == names[i]) {
                    found = action;
                }
            }
            if (found == nullptr || i == names.size() - 1) {
                return found;
            }
            menu = found->menu();
        }
        return nullptr;
    }

    // Object names of the docks, the View menu's entries, the central
    // widget's name and the enabled preference entries: what a build made.
    QStringList snapshot() const {
        QStringList out;
        for (const QDockWidget *dock : window->findChildren<QDockWidget *>()) {
            out << "dock:" + dock->objectName();
        }
        std::sort(out.begin(), out.end());
        for (QAction *action : window->menuBar()->actions()) {
            if (action->text() == "View") {
                for (QAction *entry : action->menu()->actions()) {
                    out << "view:" + entry->text();
                }
            }
            if (action->text() == "Preferences") {
                for (QAction *entry : action->menu()->actions()) {
                    out << "pref:" + entry->text() + (entry->isEnabled() ? "+" : "-");
                }
            }
        }
        out << "central:" + window->centralWidget()->objectName();
        out << QStringLiteral("own:%1").arg(Access::ownConnections(*window));
        return out;
    }

    // Every file below the recordings folder whose name matches `pattern`.
    QStringList recordedFiles(const QString &pattern) const {
        QStringList out;
        QDirIterator it(home.path() + "/Vexa4/Recordings", {pattern}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            out << it.next();
        }
        return out;
    }

    std::unique_ptr<MainWindow> window;
};

TEST_F(ConnectedGuiTest, BuildTeardownAndRebuildGiveTheSameInterface) {
    const QStringList disconnected = snapshot();
    connectDevice();
    const QStringList first = snapshot();
    EXPECT_TRUE(first.contains("dock:labbook"));
    EXPECT_TRUE(first.contains("dock:acquisitionInfoDw"));
    EXPECT_TRUE(first.contains("central:plotTab"));
    EXPECT_TRUE(first.contains("pref:Plot+"));
    EXPECT_TRUE(first.contains("pref:Digital filters+"));
    // The protocol dock first (the voltage offsets with it), the controls,
    // the labbook, the all-channels controls, the temperature controller's
    // panel, then the acquisition information, all after "Connection".
    const int connection = first.indexOf("view:Connection");
    ASSERT_GE(connection, 0);
    EXPECT_EQ(first.mid(connection, 8), (QStringList{"view:Connection", "view:Voltage stimulus", "view:Voltage offsets",
                                                     "view:Controls", "view:Labbook", "view:All channels controls",
                                                     "view:Cor]v[el temperature controller", "view:Acquisition info"}))
        << first.join(", ").toStdString();

    window->onConnect(false);
    EXPECT_EQ(snapshot(), disconnected) << "the teardown leaves the disconnected window";
    EXPECT_EQ(Access::producer(*window), nullptr);

    connectDevice();
    EXPECT_EQ(snapshot(), first) << "a second build makes the same interface";
    window->onConnect(false);
}

TEST_F(ConnectedGuiTest, ShortcutsExistOnlyWhileConnectedAndNeverTwice) {
    auto keys = [&] {
        QStringList out;
        for (const QShortcut *shortcut : window->findChildren<QShortcut *>()) {
            out << shortcut->key().toString();
        }
        return out;
    };
    EXPECT_TRUE(keys().isEmpty());
    connectDevice();
    const QStringList first = keys();
    // Ctrl+n and Ctrl+Shift+n for n = 0 .. 9, the three holding-voltage keys,
    // then the seven plot keys.
    EXPECT_EQ(first.size(), 30);
    EXPECT_EQ(first.mid(0, 4), (QStringList{"Ctrl+0", "Ctrl+Shift+0", "Ctrl+1", "Ctrl+Shift+1"}));
    EXPECT_EQ(first.mid(20, 3), (QStringList{"Ctrl+Up", "Ctrl+Down", "Ctrl+I"}));
    EXPECT_EQ(first.size(), QSet<QString>(first.begin(), first.end()).size()) << first.join(" ").toStdString();
    window->onConnect(false);
    EXPECT_TRUE(keys().isEmpty());
    connectDevice();
    EXPECT_EQ(keys(), first) << "reconnecting creates each shortcut once";
    window->onConnect(false);
}

TEST_F(ConnectedGuiTest, PlotsReceiveRowsFromTheFirstOne) {
    connectDevice();
    GapFreePlotConsumer *plot = Access::plotConsumer(*window);
    ASSERT_NE(plot, nullptr);
    QSignalSpy plotted(plot, &PlotConsumer::plotDataUpdated);
    EXPECT_TRUE(vx4test::waitFor([&] { return plotted.count() >= 2; }, 60000)) << "the plots received no rows";
    window->onConnect(false);
}

// The settings store in a format of the test's own, which counts how often
// the store writes its file (each write replaces the whole file and syncs it
// to the disk twice).
struct CountedSettings_t {
    static inline int writes = 0;
    static bool read(QIODevice &device, QSettings::SettingsMap &map) {
        QDataStream in(&device);
        in >> map;
        return in.status() == QDataStream::Ok;
    }
    static bool write(QIODevice &device, const QSettings::SettingsMap &map) {
        ++writes;
        QDataStream out(&device);
        out << map;
        return out.status() == QDataStream::Ok;
    }
};

TEST_F(ConnectedGuiTest, DisconnectWritesTheSettingsFileOnceWithEverythingItStores) {
    const QSettings::Format previous = QSettings::defaultFormat();
    QSettings::setDefaultFormat(
        QSettings::registerFormat(QStringLiteral("counted"), CountedSettings_t::read, CountedSettings_t::write));
    struct Restore_t {
        QSettings::Format format;
        ~Restore_t() { QSettings::setDefaultFormat(format); }
    } restore{previous};
    window->show();
    // The first disconnect stores every value for the first time, the
    // second one finds most of them stored; a change of the filter's
    // cut-off goes with the window's layout.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        connectDevice();
        QTest::qWait(50); // the build's own restore has run
        auto *cutoff = window->findChild<QDockWidget *>("acquisitionInfoDw")->findChild<QDoubleSpinBox *>();
        ASSERT_NE(cutoff, nullptr);
        cutoff->setValue(cutoff->minimum() + (cutoff->maximum() - cutoff->minimum()) * (round + 1) / 3.0);
        const double newCutoff = cutoff->value();
        QCoreApplication::processEvents();
        const int before = CountedSettings_t::writes;
        window->onConnect(false);
        QCoreApplication::processEvents();
        EXPECT_EQ(CountedSettings_t::writes - before, 1);

        // Everything the disconnect stores is in the file.
        QSettings::SettingsMap stored;
        QFile file(QSettings().fileName());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        ASSERT_TRUE(CountedSettings_t::read(file, stored));
        EXPECT_FALSE(stored.value("Preferences/UI/mainWindow/state").toByteArray().isEmpty());
        EXPECT_TRUE(stored.contains("Preferences/UI/plotTab/geometry"));
        EXPECT_EQ(stored.value("Parameters/Filters/rawFilterCutoffFrequency").toDouble(), newCutoff);
        EXPECT_TRUE(stored.contains("Parameters/Filters/rawFilterType"));
        const QStringList rcKeys = stored.keys().filter("Analysis/Online/RCEstimation/");
        EXPECT_FALSE(rcKeys.isEmpty()) << "the RC estimation's overrides";
    }
}

// No widget of the live view is polished through the style-sheet style (a
// style sheet on the window makes every widget of it do so, which cost a
// fifth of the connect), and the splitter between the plot grids still
// shows a plain handle of the program's image, not the style's grip.
TEST_F(ConnectedGuiTest, LiveViewKeepsTheApplicationStyleAndPlainSplitterHandles) {
    window->show();
    connectDevice();
    QWidget *tab = window->centralWidget();
    ASSERT_NE(tab, nullptr);
    QList<QWidget *> widgets = tab->findChildren<QWidget *>();
    widgets << tab;
    int styleSheetStyled = 0;
    for (QWidget *widget : qAsConst(widgets)) {
        if (QByteArray(widget->style()->metaObject()->className()) == "QStyleSheetStyle") {
            ++styleSheetStyled;
        }
    }
    EXPECT_EQ(styleSheetStyled, 0) << "of " << widgets.size() << " widgets of the plot tab";

    QSplitter *splitter = tab->findChild<QSplitter *>();
    ASSERT_NE(splitter, nullptr);
    ASSERT_GE(splitter->count(), 2);
    QSplitterHandle *handle = splitter->handle(1);
    EXPECT_EQ(handle->height(), QApplication::style()->pixelMetric(QStyle::PM_SplitterWidth, nullptr, splitter));
    QImage drawn(handle->size(), QImage::Format_ARGB32);
    drawn.fill(Qt::red);
    handle->render(&drawn);
    int plain = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            plain += drawn.pixel(x, y) == drawn.pixel(0, 0) ? 1 : 0;
        }
    }
    EXPECT_EQ(plain, drawn.width() * drawn.height()) << "the handle shows a grip";
    window->onConnect(false);
}

TEST_F(ConnectedGuiTest, DisconnectDuringRecordingClosesBothFiles) {
    connectDevice();
    const QList<DataWriterConsumer *> writers = Access::writers(*window);
    ASSERT_EQ(writers.size(), 2);
    QSignalSpy started(writers[0], &DataWriterConsumer::recording);
    for (DataWriterConsumer *writer : writers) {
        writer->onStartConsuming();
    }
    ASSERT_TRUE(vx4test::waitFor([&] { return !started.isEmpty(); }, 60000));
    // Let rows reach the file (the stored format is the raw one).
    ASSERT_TRUE(vx4test::waitFor(
        [&] {
            const QStringList data = recordedFiles("*.dat");
            return !data.isEmpty() && QFileInfo(data.first()).size() > 4096;
        },
        60000));

    window->onConnect(false);
    // The recording closes its files on its own thread, the window answering
    // at once.
    ASSERT_TRUE(vx4test::waitFor([] { return ClosingRecordings::count() == 0; }, 60000)) << "the recording goes on";

    const QStringList files = recordedFiles("*");
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [](const QString &f) { return f.endsWith(".vxh"); }))
        << "the header file is written";
    for (const QString &file : files) {
        EXPECT_FALSE(vx4test::isOpenInProcess(file)) << file.toStdString() << " is still open";
        EXPECT_GT(QFileInfo(file).size(), 0) << file.toStdString();
    }
}

// A disconnect asked for from the producer's thread (the connection-lost
// window forwards it through the producer) is queued to the window: it ends
// the connection it came from, and only that one. Asked for just before the
// user disconnected, it must neither end the connection built afterwards nor
// act on the torn-down one.
TEST_F(ConnectedGuiTest, QueuedDisconnectEndsOnlyTheConnectionItCameFrom) {
    const struct {
        const char *name;
        bool userDisconnects; // before the queued request is delivered
        bool userReconnects;
        bool connectedAfter;
    } cases[] = {
        {"delivered to its connection", false, false, false},
        {"after the user disconnected", true, false, false},
        {"after the user disconnected and connected again", true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        connectDevice();
        DeviceDataProducer *asking = Access::producer(*window);
        ASSERT_NE(asking, nullptr);
        std::thread producerThread([asking] { emit asking->disconnectDevice(); });
        producerThread.join();
        if (c.userDisconnects) {
            window->onConnect(false);
            ASSERT_EQ(Access::producer(*window), nullptr);
        }
        if (c.userReconnects) {
            connectDevice();
        }
        DeviceDataProducer *current = Access::producer(*window);
        // Every queued call is delivered by now.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();

        QPushButton *button = window->findChild<QPushButton *>("connectButton");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(Access::producer(*window) != nullptr, c.connectedAfter);
        EXPECT_EQ(button->text(), c.connectedAfter ? "Disconnect" : "Connect");
        EXPECT_EQ(button->isChecked(), c.connectedAfter);
        if (c.connectedAfter) {
            EXPECT_EQ(Access::producer(*window), current) << "the new connection is the one built";
            // The new connection still streams into the ring.
            const uint64_t rows = SampleRing::instance().rowsWritten();
            EXPECT_TRUE(vx4test::waitFor([&] { return SampleRing::instance().rowsWritten() > rows; }, 60000));
            window->onConnect(false);
        }
        EXPECT_EQ(Access::producer(*window), nullptr);
    }
}

// The rate read at connect reaches the acquisition information before any
// row: its cut-off limits follow the rate of the device's default index.
TEST_F(ConnectedGuiTest, InitialRateReachesTheAcquisitionInformation) {
    QSettings().remove("");
    connectDevice();
    std::vector<vx4cl::Measurement_t> nominal;
    uint16_t defaultIdx = 0;
    ASSERT_EQ(vx4CommLib::getSamplingRates(nominal, defaultIdx), vx4cl::Success);
    ASSERT_LT(defaultIdx, nominal.size());
    vx4cl::Measurement_t rate = nominal[defaultIdx];
    rate.convertValue(vx4cl::noPrefixIndex + 1); // kHz
    auto *info = window->findChild<QDockWidget *>("acquisitionInfoDw");
    ASSERT_NE(info, nullptr);
    auto *cutoff = info->findChild<QDoubleSpinBox *>();
    ASSERT_NE(cutoff, nullptr);
    // The box keeps two decimals.
    EXPECT_NEAR(cutoff->maximum(), rate.value * 0.25, 0.006);
    EXPECT_NEAR(cutoff->minimum(), rate.value / 100.0, 0.006);
    window->onConnect(false);
}

// The layout is saved at every disconnect and restored shortly after the
// next build; a dock that only one device has keeps its place while another
// device is connected in between.
TEST_F(ConnectedGuiTest, LayoutIsSavedAtDisconnectAndRestoredAfterTheNextBuild) {
    startWith({vx4test::simDevice("SIMTTL01", 254, 22, 129), vx4test::simDevice(serial, 4, 3, 129)});
    window->show();
    const std::vector<std::string> ids = {"SIMTTL01", serial};
    const QString geometryKey = "Preferences/UI/ttlDw/geometry";
    auto ttlDock = [&] { return window->findChild<QDockWidget *>("ttlDw"); };

    connectDevice(ids, "SIMTTL01");
    ASSERT_NE(ttlDock(), nullptr);
    ASSERT_TRUE(ttlDock()->isFloating());
    QTest::qWait(50); // the build's own restore has run
    const QRect placed(120, 140, 260, 330);
    ttlDock()->setGeometry(placed);
    window->onConnect(false);
    EXPECT_EQ(QSettings().value(geometryKey).toRect(), placed);
    EXPECT_FALSE(QSettings().value("Preferences/UI/mainWindow/state").toByteArray().isEmpty());
    EXPECT_TRUE(QSettings().contains("Preferences/UI/plotTab/geometry"));

    connectDevice(ids, serial);
    EXPECT_EQ(ttlDock(), nullptr);
    window->onConnect(false);
    EXPECT_EQ(QSettings().value(geometryKey).toRect(), placed) << "kept while another device was connected";

    connectDevice(ids, "SIMTTL01");
    ASSERT_NE(ttlDock(), nullptr);
    EXPECT_TRUE(vx4test::waitFor([&] { return ttlDock()->geometry() == placed; }, 60000))
        << "restored at " << ttlDock()->geometry().x() << "," << ttlDock()->geometry().y() << " "
        << ttlDock()->geometry().width() << "x" << ttlDock()->geometry().height();
    window->onConnect(false);
}

// Stored rectangles apply only to docks that float once the saved state is
// restored, and only where they lie on a screen: a rectangle saved while
// another device's docks were there does not move a docked dock over its
// neighbours, and one saved on a larger screen does not put a floating dock
// out of reach.
TEST_F(ConnectedGuiTest, StoredRectanglesApplyOnlyToFloatingDocksOnAScreen) {
    startWith({vx4test::simDevice("SIMTTL01", 254, 22, 129)});
    window->show();
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    const QRect overTheWindow(screen.topLeft() + QPoint(0, 20), QSize(screen.width(), screen.height() / 2));
    const QRect offTheScreen(screen.right() - 60, screen.bottom() - 60, 260, 330);
    QSettings().setValue("Preferences/UI/acquisitionInfoDw/geometry", overTheWindow);
    QSettings().setValue("Preferences/UI/ttlDw/geometry", offTheScreen);

    connectDevice({"SIMTTL01"}, "SIMTTL01");
    QTest::qWait(50); // the build's own restore has run
    QApplication::processEvents();
    auto *info = window->findChild<QDockWidget *>("acquisitionInfoDw");
    auto *ttl = window->findChild<QDockWidget *>("ttlDw");
    ASSERT_TRUE(info != nullptr && ttl != nullptr);
    EXPECT_FALSE(info->isFloating());
    EXPECT_NE(info->geometry(), overTheWindow);
    EXPECT_LT(info->height(), screen.height() / 2);
    ASSERT_TRUE(ttl->isFloating());
    EXPECT_TRUE(screen.contains(ttl->geometry())) << ttl->geometry().x() << "," << ttl->geometry().y();
    EXPECT_NE(ttl->geometry().topLeft(), QPoint(0, 0));
    window->onConnect(false);
}

// Which Advanced entries a connection enables, by what the device offers.
TEST_F(ConnectedGuiTest, AdvancedEntriesFollowTheDeviceFeatures) {
    const struct {
        const char *name;
        ftdi::SimDeviceConfig_t device;
        bool compensationReset;
        bool denoiser;
        bool autostop;
    } cases[] = {
        {"compensation reset and denoiser", vx4test::simDevice("SIMQN001", 4, 3, 129), true, true, false},
        {"and autostop", vx4test::simDevice("SIMQF001", 4, 3, 1), true, true, true},
        {"none of them", vx4test::simDevice("SIMRZ001", 4, 9, 129), false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startWith({c.device});
        const QStringList entries = {"Reset",
                                     "Reset>Apply",
                                     "Reset>Digital offset compensation",
                                     "Front end reset denoiser (BETA)",
                                     "Digital offset compensation autostop",
                                     "Synchronize devices"};
        for (const QString &entry : entries) {
            ASSERT_NE(advancedEntry(entry), nullptr) << entry.toStdString();
        }
        auto enabled = [&](const QString &entry) { return advancedEntry(entry)->isEnabled(); };
        EXPECT_FALSE(enabled("Reset"));
        EXPECT_FALSE(enabled("Front end reset denoiser (BETA)"));
        connectDevice({c.device.serial}, QString::fromStdString(c.device.serial));
        EXPECT_TRUE(enabled("Reset"));
        EXPECT_EQ(enabled("Reset>Digital offset compensation"), c.compensationReset);
        EXPECT_EQ(enabled("Front end reset denoiser (BETA)"), c.denoiser);
        EXPECT_EQ(enabled("Digital offset compensation autostop"), c.autostop);
        EXPECT_FALSE(enabled("Synchronize devices")) << "one device has nothing to synchronise with";
        window->onConnect(false);
        for (const char *entry : {"Reset", "Front end reset denoiser (BETA)", "Digital offset compensation autostop",
                                  "Synchronize devices"}) {
            EXPECT_FALSE(enabled(entry)) << entry << " after the disconnect";
        }
    }
}

// The denoiser's and the autostop's switches come back as they were left,
// also for a device that is told so at connect.
TEST_F(ConnectedGuiTest, DenoiserAndAutostopSwitchesAreKeptBetweenConnections) {
    const struct {
        const char *entry;
        const char *key;
        ftdi::SimDeviceConfig_t device;
    } cases[] = {
        {"Front end reset denoiser (BETA)>Enable", "Preferences/frontEndResetDenoiser",
         vx4test::simDevice("SIMDU001", 254, 24, 129)},
        {"Digital offset compensation autostop", "Preferences/digitalOffsetCompensationAutostop",
         vx4test::simDevice("SIMQF001", 4, 3, 1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry);
        startWith({c.device});
        const QString id = QString::fromStdString(c.device.serial);
        settings.set(c.key, true);
        connectDevice({c.device.serial}, id);
        QAction *entry = advancedEntry(c.entry);
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(entry->isChecked()) << "the stored state is restored";
        entry->trigger();
        EXPECT_FALSE(entry->isChecked());
        window->onConnect(false);
        EXPECT_FALSE(QSettings().value(c.key).toBool()) << "the disconnect stores the switch";
        connectDevice({c.device.serial}, id);
        EXPECT_FALSE(entry->isChecked());
        window->onConnect(false);
    }

    // A device without either leaves both stored switches as they are.
    startWith({vx4test::simDevice("SIMRZ001", 4, 9, 129)});
    for (const auto &c : cases) {
        settings.set(c.key, true);
    }
    connectDevice({"SIMRZ001"}, "SIMRZ001");
    window->onConnect(false);
    for (const auto &c : cases) {
        EXPECT_TRUE(QSettings().value(c.key).toBool()) << c.key;
    }
}

// "Apply" resets every device of the connection; "Synchronize devices",
// offered only for "All", resets them together and the data flows on.
TEST_F(ConnectedGuiTest, ResetAndSynchronizeReachEveryDeviceOfAnAllConnection) {
    startWith({vx4test::simDevice("SIMA0001", 4, 3, 129), vx4test::simDevice("SIMB0001", 4, 3, 129)});
    connectDevice({"SIMA0001", "SIMB0001"}, "All");
    ASSERT_TRUE(advancedEntry("Synchronize devices")->isEnabled());
    auto resets = [&] {
        return std::vector<uint64_t>{simulator->amplifier("SIMA0001")->status().fpgaResets,
                                     simulator->amplifier("SIMB0001")->status().fpgaResets};
    };
    auto resetOnBoth = [&](const std::vector<uint64_t> &before) {
        return vx4test::waitFor(
            [&] {
                const std::vector<uint64_t> now = resets();
                return now[0] > before[0] && now[1] > before[1];
            },
            60000);
    };
    std::vector<uint64_t> before = resets();
    advancedEntry("Reset>Apply")->trigger();
    EXPECT_TRUE(resetOnBoth(before)) << "Apply reaches both devices";

    before = resets();
    advancedEntry("Synchronize devices")->trigger();
    EXPECT_TRUE(resetOnBoth(before)) << "the synchronisation resets both devices";
    QSignalSpy plotted(Access::plotConsumer(*window), &PlotConsumer::plotDataUpdated);
    EXPECT_TRUE(vx4test::waitFor([&] { return plotted.count() >= 2; }, 60000)) << "no data after synchronising";
    window->onConnect(false);

    connectDevice({"SIMA0001", "SIMB0001"}, "SIMB0001");
    EXPECT_FALSE(advancedEntry("Synchronize devices")->isEnabled()) << "a single device of the list";
    window->onConnect(false);
}

// Each note opens modally over the window, without logo, with its title and
// text and an OK button that closes it.
TEST_F(ConnectedGuiTest, AdvancedNotes) {
    startWith({vx4test::simDevice("SIMDU001", 254, 24, 129)});
    connectDevice({"SIMDU001"}, "SIMDU001");
    const struct {
        const char *entry;
        const char *title;
        const char *firstLine;
    } notes[] = {
        {"Reset>Help", "Reset usage", "The reset feature should be used if the device seems unresponsive."},
        {"Front end reset denoiser (BETA)>Important Note", "Front end reset denoiser: BETA version important note",
         "This feature aims at erasing the noise due to the reset of the capacitive front end."},
    };
    for (const auto &note : notes) {
        SCOPED_TRACE(note.entry);
        QString title;
        QString text;
        bool modal = false;
        QWidget *parent = nullptr;
        QTimer::singleShot(0, [&] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (dialog == nullptr) {
                return;
            }
            title = dialog->windowTitle();
            modal = dialog->isModal();
            parent = dialog->parentWidget();
            for (const QLabel *label : dialog->findChildren<QLabel *>()) {
                text += label->text();
            }
            QPushButton *ok = dialog->findChild<QPushButton *>();
            ASSERT_NE(ok, nullptr);
            ok->click();
        });
        advancedEntry(note.entry)->trigger();
        EXPECT_EQ(title, note.title);
        EXPECT_TRUE(modal);
        EXPECT_EQ(parent, window.get());
        EXPECT_TRUE(text.startsWith(QString(note.firstLine) + '\n')) << text.toStdString();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "OK closes the note";
    }
    window->onConnect(false);
}

// "+" and "-" zoom the plots, except while a spin box has the focus: there
// they edit the value.
TEST_F(ConnectedGuiTest, PlusAndMinusTypedIntoASpinBoxDoNotZoom) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    connectDevice();
    window->activateWindow();
    QShortcut *plus = nullptr;
    for (QShortcut *shortcut : window->findChildren<QShortcut *>()) {
        if (shortcut->key() == QKeySequence(Qt::Key_Plus)) {
            plus = shortcut;
        }
    }
    ASSERT_NE(plus, nullptr);
    QSignalSpy zoomed(plus, &QShortcut::activated);

    window->centralWidget()->setFocus();
    QTest::keyClick(window->centralWidget(), Qt::Key_Plus);
    EXPECT_EQ(zoomed.count(), 1) << "with the plots focused, + zooms";

    QSpinBox *box = new QSpinBox;
    box->setRange(-100, 100);
    box->setValue(5);
    auto *dock = new QDockWidget("spin");
    dock->setWidget(box);
    window->addDockWidget(Qt::LeftDockWidgetArea, dock);
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Minus);
    QTest::keyClick(box, Qt::Key_7);
    EXPECT_EQ(box->text(), "-7") << "the spin box took the key";
    QTest::keyClick(box, Qt::Key_Plus);
    EXPECT_EQ(zoomed.count(), 1) << "no zoom while the spin box has the focus";
    delete dock;
    window->onConnect(false);
}

} // namespace
