// The main window's connected interface on the simulated two-/four-channel
// device: what one connection builds and its disconnect removes, that a
// second connection builds the same, that the plots receive the producer's
// rows from the first one, and that a disconnect during a recording leaves
// both files complete and closed.
#include "acquisition/abfdatawriterconsumer.h"
#include "acquisition/datdatawriterconsumer.h"
#include "acquisition/devicedataproducer.h"
#include "app/homefolders.h"
#include "app/mainwindow.h"
#include "app/metatypes.h"
#include "devicelib/vx4commlib.h"
#include "devices/devicefamilies.h"
#include "platform/ftdi/activedriver.h"
#include "platform/ftdi/simdriver.h"
#include "plots/gapfreeplotconsumer.h"
#include "simulator/simulator.h"
#include "tests/acquisition/recordingtestsupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QDockWidget>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QShortcut>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

// Reaches the window's connected interface, which has no public accessors.
class ConnectedGuiTestAccess {
public:
    static DeviceDataProducer *producer(MainWindow &w) { return w.producer_; }
    static GapFreePlotConsumer *plotConsumer(MainWindow &w) { return w.plotConsumer_; }
    static QList<DataWriterConsumer *> writers(MainWindow &w) { return w.writers_; }
    static int ownConnections(MainWindow &w) { return w.ownConnections_.size(); }
};

namespace {

using Access = ConnectedGuiTestAccess;

constexpr const char *serial = "SIM00401";

class ConnectedGuiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        registerMetaTypes();
        vx4CommLib::registerDeviceFamilies();
    }

    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        savedHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        createHomeFolders();
        unsetenv("VEXA4_SIM_DEVICES");
        vx4sim::installSimulator();
        driver = ftdi::SimDriver::fromEnvironment();
        ftdi::setActiveDriver(driver.get());
        window = std::make_unique<MainWindow>();
        // Only the lists the test hands over reach the device box.
        emit window->stopDetecting();
    }

    void TearDown() override {
        window.reset();
        ftdi::setActiveDriver(nullptr);
        vx4sim::uninstallSimulator();
        EXPECT_EQ(driver->openHandleCount(), 0u);
        qputenv("HOME", savedHome);
    }

    void connectDevice() {
        window->onDevicesListChanged({serial});
        window->onConnect(true);
        ASSERT_NE(Access::producer(*window), nullptr) << "connect failed";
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

    QTemporaryDir home;
    QByteArray savedHome;
    vx4test::SettingsSandbox settings;
    std::unique_ptr<ftdi::SimDriver> driver;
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
    // The labbook before the acquisition information, both after "Connection".
    const int connection = first.indexOf("view:Connection");
    ASSERT_GE(connection, 0);
    EXPECT_EQ(first.mid(connection, 3), (QStringList{"view:Connection", "view:Labbook", "view:Acquisition info"}))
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
    EXPECT_EQ(first.size(), 7);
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

    const QStringList files = recordedFiles("*");
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [](const QString &f) { return f.endsWith(".vxh"); }))
        << "the header file is written";
    for (const QString &file : files) {
        EXPECT_FALSE(vx4test::isOpenInProcess(file)) << file.toStdString() << " is still open";
        EXPECT_GT(QFileInfo(file).size(), 0) << file.toStdString();
    }
}

} // namespace
