#include "app/mainwindow.h"

#include "acquisition/devicedataproducer.h"
#include "acquisition/devicedetector.h"
#include "app/closingrecordings.h"
#include "app/connectedsession.h"
#include "app/filterpreferencesdialog.h"
#include "app/windowfit.h"
#include "devicelib/vx4commlib.h"
#include "plots/plotpreferencesdialog.h"
#include "plots/plottab.h"
#include "widgets/aboutdialog.h"
#include "widgets/appinfo.h"
#include "widgets/deviceinfodialog.h"
#include "widgets/errormanager.h"
#include "widgets/messagedialog.h"
#include "widgets/ostrevinlogowidget.h"
#include "widgets/supportdialog.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSpacerItem>
#include <QStringList>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>

namespace {

const QString allDevicesEntry = QStringLiteral("All");

// At the program's end, how long the recordings that still close may store
// what they took, and then how long they may take to close their files.
constexpr std::chrono::milliseconds closingRecordingsLimit{30000};

// The udev rule that lets the user open the FTDI chips, and how to install it.
const QString udevRule = QStringLiteral("scripts/60-vexa4-ftdi.rules");
const QString udevRuleInstall = QStringLiteral("sudo install -m 644 scripts/60-vexa4-ftdi.rules /etc/udev/rules.d/ && "
                                               "sudo udevadm control --reload && sudo udevadm trigger");

// What the Connection dock says of chips found but not accessible; empty for
// none.
QString inaccessibleDevicesText(const std::vector<std::string> &locations) {
    if (locations.empty()) {
        return {};
    }
    const QString remedy = QStringLiteral("install %1 for the USB permission (see README), then replug %2")
                               .arg(udevRule, locations.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
    if (locations.size() == 1) {
        return QStringLiteral("An FTDI device on USB %1 was found but is not accessible: %2")
            .arg(QString::fromStdString(locations.front()), remedy);
    }
    QStringList where;
    for (const std::string &location : locations) {
        where << QString::fromStdString(location);
    }
    return QStringLiteral("%1 FTDI devices (USB %2) were found but are not accessible: %3")
        .arg(QString::number(locations.size()), where.join(QStringLiteral(", ")), remedy);
}
const QString uiKeyPrefix = QStringLiteral("Preferences/UI/");
const QString denoiserKey = QStringLiteral("Preferences/frontEndResetDenoiser");
const QString autostopKey = QStringLiteral("Preferences/digitalOffsetCompensationAutostop");

// The two notes of the Advanced menu.
const char *const resetUsageTitle = "Reset usage";
const char *const resetUsageText =
    "The reset feature should be used if the device seems unresponsive.\n"
    "Before using the FW reset feature please check that you are actually not\n"
    "receiving data from the device.\n"
    "In order to do so please check that:\n"
    "- the scope trigger is not active; it can be disabled by clicking the Remove\n"
    "  triggers button in the lower left corner of the plots window;\n"
    "- you are using a proper zoom to visualize the traces; in order to completely reset\n"
    "  the zoom and center it around the traces double right click on any plot and click\n"
    "  the Full trace zoom in the higher left corner of any plot window.";
const char *const denoiserNoteTitle = "Front end reset denoiser: BETA version important note";
const char *const denoiserNoteText =
    "This feature aims at erasing the noise due to the reset of the capacitive front end.\n"
    "\n"
    "Capacitive front ends, such as the ones used in almost all of Ostrevin devices, need to be\n"
    "resetted periodically to discharge the capacitors in the front end. This discharge can affect\n"
    "the acquired currents, giving rise to a periodic noise around 10kHz or 40kHz, depending on the\n"
    "current range.\n"
    "\n"
    "This new feature learns this noise and removes it digitally from the acquired signals in real time.\n"
    "The algorithm is not trained to learn specifically the front end reset waveform, so it will eventually\n"
    "erase any signal component at the very same frequency.\n"
    "Notice however, that it does not act as a filter, it doesn't simply drill some holes at specific "
    "frequencies:\n"
    "for a signal to be learnt and removed from the algorithm it has to be an almost perfectly periodic "
    "waveform,\n"
    "exactly at the reset frequency, not even a few Hz off, otherwise it will remain untouched.\n"
    "\n"
    "The current version of the algorithm has a known issue that appears when a command is issued to the "
    "device\n"
    "when sampling at high sampling rates, causing a bit of sample loss: in these cases the learned noise gets\n"
    "desynchronized and so the noise is added back for a short while (0.5-1s), until the algorithm re-learns\n"
    "the noise waveform and removes it again.\n"
    "In order to avoid this inconvenient it is suggested to configure the current range, sampling rate, "
    "voltage\n"
    "protocol and so on beforehand, so that when you are recording you don't need to issue any command.";

} // namespace

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent) {
    setGeometry(0, 0, 800, 600);
    // The window's name forms the key of its saved state.
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("%1 %2.%3.%4")
                       .arg(QLatin1String(vx4::appinfo::applicationName))
                       .arg(vx4::appinfo::versionMajor)
                       .arg(vx4::appinfo::versionMinor)
                       .arg(vx4::appinfo::versionPatch));
    setCentralWidget(new OstrevinLogoWidget(this));
    setCorner(Qt::TopRightCorner, Qt::RightDockWidgetArea);

    createMenus();
    createConnectionDock();
    startDetector();
}

MainWindow::~MainWindow() {
    detectorThread_.quit();
    detectorThread_.wait();
    delete detector_;
    detector_ = nullptr;
    if (connected_) {
        teardownConnectedGui();
        connected_ = false;
        vx4CommLib::disconnect();
    }
    // The recordings a disconnect left closing (this one's, or an earlier
    // one's) store what they took and close their files, and their last
    // notes reach the labbooks, before the program ends.
    ClosingRecordings::finishAll(closingRecordingsLimit);
}

void MainWindow::closeEvent(QCloseEvent *event) {
    QMainWindow::closeEvent(event);
    if (!event->isAccepted()) {
        return;
    }
    // Saved now, while the window and its floating docks are shown: once the
    // window is closed, the application's end closes the floating docks as
    // well, and a state saved after that (by the teardown in the destructor)
    // would open them hidden at the next start. Only a connected window
    // shows the connected layout: without a connection the window's own
    // state is kept apart, and the layout the user last left connected stays
    // for the next connect.
    QSettings settings;
    if (session_ != nullptr) {
        saveUiState(settings);
        layoutSavedAtClose_ = true;
    } else {
        windowfit::takeShownPlaces(*this);
        settings.setValue(unconnectedStateKey(), saveState(0));
    }
}

void MainWindow::showEvent(QShowEvent *event) {
    layoutSavedAtClose_ = false;
    if (firstState_.isEmpty()) {
        // Laid out for the first time, nothing restored yet: every
        // connection's layout starts from this state, so that it follows
        // from the saved connected layout alone, not from what the window
        // showed before the connect. Then the window as it was left without
        // a connection, before it is drawn.
        firstState_ = saveState(0);
        const QByteArray unconnected = QSettings().value(unconnectedStateKey()).toByteArray();
        if (!unconnected.isEmpty()) {
            restoreState(unconnected, 0);
        }
    }
    QMainWindow::showEvent(event);
    if (windowHandle() != nullptr && !watchingExposure_) {
        windowHandle()->installEventFilter(this);
        watchingExposure_ = true;
    }
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event) {
    if (watched == windowHandle() && event->type() == QEvent::Expose) {
        // The window has just been mapped: the floating docks the restored
        // layout showed before it (or the window system mapped first) are
        // raised above it, from the event loop, once it is laid out on
        // the screen.
        const bool exposed = windowHandle()->isExposed();
        if (exposed && !exposed_) {
            QTimer::singleShot(0, this, [this] { windowfit::raiseFloating(*this); });
        }
        exposed_ = exposed;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::createMenus() {
    viewMenu_ = menuBar()->addMenu(QStringLiteral("View"));

    analysisMenu_ = menuBar()->addMenu(QStringLiteral("Analysis"));
    histogramMenu_ = analysisMenu_->addMenu(QStringLiteral("Histogram"));
    eventDetectionMenu_ = analysisMenu_->addMenu(QStringLiteral("Event detection"));
    spectrumMenu_ = analysisMenu_->addMenu(QStringLiteral("Spectrum"));
    ivGraphMenu_ = analysisMenu_->addMenu(QStringLiteral("I/V Graph"));

    // The Advanced entries act on a connected device: the connected interface
    // enables them and connects their triggers to the reset, compensation,
    // denoiser, autostop and synchronisation handlers and the two help notes.
    advancedMenu_ = menuBar()->addMenu(QStringLiteral("Advanced"));
    resetMenu_ = advancedMenu_->addMenu(QStringLiteral("Reset"));
    resetMenu_->setEnabled(false);
    resetFpgaAction_ = resetMenu_->addAction(QStringLiteral("Apply"));
    resetHelpAction_ = resetMenu_->addAction(QStringLiteral("Help"));
    resetCompensationsAction_ = resetMenu_->addAction(QStringLiteral("Digital offset compensation"));
    frontEndResetDenoiserMenu_ = advancedMenu_->addMenu(QStringLiteral("Front end reset denoiser (BETA)"));
    frontEndResetDenoiserMenu_->setEnabled(false);
    denoiserEnableAction_ = frontEndResetDenoiserMenu_->addAction(QStringLiteral("Enable"));
    denoiserEnableAction_->setCheckable(true);
    denoiserNoteAction_ = frontEndResetDenoiserMenu_->addAction(QStringLiteral("Important Note"));
    compensationAutostopAction_ = advancedMenu_->addAction(QStringLiteral("Digital offset compensation autostop"));
    compensationAutostopAction_->setCheckable(true);
    compensationAutostopAction_->setEnabled(false);
    synchronizeDevicesAction_ = advancedMenu_->addAction(QStringLiteral("Synchronize devices"));
    synchronizeDevicesAction_->setEnabled(false);

    // Both preference dialogs exist only while connected, which is when the
    // connected interface enables their entries. The plot preferences join
    // with the plot tab.
    preferencesMenu_ = menuBar()->addMenu(QStringLiteral("Preferences"));
    plotPreferencesAction_ = preferencesMenu_->addAction(QStringLiteral("Plot"));
    plotPreferencesAction_->setEnabled(false);
    filterPreferencesAction_ = preferencesMenu_->addAction(QStringLiteral("Digital filters"));
    filterPreferencesAction_->setEnabled(false);
    connect(filterPreferencesAction_, &QAction::triggered, this, &MainWindow::onFilterPreferences);
    connect(plotPreferencesAction_, &QAction::triggered, this, &MainWindow::onPlotPreferences);
    connect(resetFpgaAction_, &QAction::triggered, this, &MainWindow::onResetFpga);
    connect(resetCompensationsAction_, &QAction::triggered, this, &MainWindow::onResetCompensations);
    connect(synchronizeDevicesAction_, &QAction::triggered, this, &MainWindow::onSynchronizeParallelDevices);
    connect(resetHelpAction_, &QAction::triggered, this,
            [this] { showNote(QLatin1String(resetUsageTitle), QLatin1String(resetUsageText)); });
    connect(denoiserNoteAction_, &QAction::triggered, this,
            [this] { showNote(QLatin1String(denoiserNoteTitle), QLatin1String(denoiserNoteText)); });
    connect(denoiserEnableAction_, &QAction::toggled, this, &MainWindow::onFrontEndResetDenoiserEnabled);
    connect(compensationAutostopAction_, &QAction::toggled, this, &MainWindow::onDigitalOffsetCompensationAutostop);

    helpMenu_ = menuBar()->addMenu(QStringLiteral("?"));
    aboutAction_ = helpMenu_->addAction(QStringLiteral("About"));
    connect(aboutAction_, &QAction::triggered, this, &MainWindow::onAbout);
    deviceInfoAction_ = helpMenu_->addAction(QStringLiteral("Device info"));
    connect(deviceInfoAction_, &QAction::triggered, this, &MainWindow::onDeviceInfo);
    supportAction_ = helpMenu_->addAction(QStringLiteral("Support"));
    connect(supportAction_, &QAction::triggered, this, &MainWindow::onSupport);
}

void MainWindow::createConnectionDock() {
    connectionDock_ = new QDockWidget(QStringLiteral("Connection"), this);
    connectionDock_->setObjectName(QStringLiteral("deviceDetectorDw"));
    connectionDock_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    viewMenu_->addAction(connectionDock_->toggleViewAction());

    auto *content = new QWidget(connectionDock_);
    content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto *layout = new QHBoxLayout(content);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(3);

    deviceBox_ = new QComboBox(content);
    deviceBox_->setObjectName(QStringLiteral("deviceBox"));
    deviceBox_->setEnabled(false);
    deviceBox_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    deviceBox_->setFixedWidth(
        QFontMetrics(QApplication::font()).horizontalAdvance(QStringLiteral("device device device")));
    layout->addWidget(deviceBox_);

    connectButton_ = new QPushButton(QStringLiteral("Connect"), content);
    connectButton_->setObjectName(QStringLiteral("connectButton"));
    connectButton_->setEnabled(false);
    connectButton_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    connectButton_->setCheckable(true);
    connect(connectButton_, &QPushButton::clicked, this, &MainWindow::onConnect);
    layout->addWidget(connectButton_);

    accessLabel_ = new QLabel(content);
    accessLabel_->setObjectName(QStringLiteral("accessLabel"));
    accessLabel_->setWordWrap(true);
    accessLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    accessLabel_->setToolTip(udevRuleInstall);
    accessLabel_->hide();
    layout->addWidget(accessLabel_);

    layout->addItem(new QSpacerItem(0, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Fixed));

    connectionDock_->setWidget(content);
    addDockWidget(Qt::TopDockWidgetArea, connectionDock_);
}

void MainWindow::startDetector() {
    detector_ = new DeviceDetector;
    connect(detector_, &DeviceDetector::devicesListChanged, this, &MainWindow::onDevicesListChanged);
    connect(detector_, &DeviceDetector::inaccessibleDevicesChanged, this, &MainWindow::onInaccessibleDevicesChanged);
    // The first check runs here, before the window shows, rather than at the
    // first poll; the detector announces only changes from then on.
    detector_->detectNow();
    detector_->moveToThread(&detectorThread_);
    // The detector lives in its own thread: these connections are queued.
    connect(this, &MainWindow::startDetecting, detector_, &DeviceDetector::onStartDetecting);
    connect(this, &MainWindow::stopDetecting, detector_, &DeviceDetector::onStopDetecting);
    detectorThread_.start(QThread::InheritPriority);
    emit startDetecting();
}

void MainWindow::fillDeviceBox(const std::vector<std::string> &devicesList, bool withAll) {
    deviceBox_->clear();
    for (const std::string &id : devicesList) {
        deviceBox_->addItem(QString::fromStdString(id));
    }
    if (withAll && devicesList.size() >= 2) {
        deviceBox_->addItem(allDevicesEntry);
    }
}

void MainWindow::offerAllDevices() {
    if (deviceBox_->count() >= 2 && deviceBox_->findText(allDevicesEntry) < 0) {
        deviceBox_->addItem(allDevicesEntry);
    }
}

void MainWindow::onDevicesListChanged(std::vector<std::string> devicesList) {
    if (devicesList.empty()) {
        if (!connected_) {
            deviceBox_->clear();
            deviceBox_->setEnabled(false);
            connectButton_->setEnabled(false);
        }
        return;
    }

    if (!connected_) {
        fillDeviceBox(devicesList, true);
        deviceBox_->setEnabled(true);
        connectButton_->setEnabled(true);
        return;
    }

    // A list that was on its way when the connection was made. The box is
    // refreshed with the listed devices, so that it is right again after a
    // disconnect (the detector announces only changes), and offers "All"
    // only while all devices are connected; the connection ends only when
    // one of its devices is missing.
    const QString connectedEntry = deviceBox_->currentText();
    fillDeviceBox(devicesList, connectedEntry == allDevicesEntry);
    const bool vanished = std::any_of(connectedIds_.begin(), connectedIds_.end(), [&](const std::string &id) {
        return std::find(devicesList.begin(), devicesList.end(), id) == devicesList.end();
    });
    if (vanished) {
        onConnect(false);
        connectButton_->setChecked(false);
        return;
    }
    for (int i = deviceBox_->count() - 1; i >= 0; --i) {
        if (deviceBox_->itemText(i) == connectedEntry) {
            deviceBox_->setCurrentIndex(i);
            break;
        }
    }
}

void MainWindow::onInaccessibleDevicesChanged(std::vector<std::string> locations) {
    const QString text = inaccessibleDevicesText(locations);
    accessLabel_->setText(text);
    // Wide enough for the text to take about three lines: the dock keeps to
    // its contents' size, which a wrapped label alone would make a column.
    accessLabel_->setMinimumWidth(accessLabel_->fontMetrics().horizontalAdvance(text) / 3 + 20);
    accessLabel_->setVisible(!locations.empty());
}

std::vector<std::string> MainWindow::selectedDeviceIds() const {
    std::vector<std::string> ids;
    const int current = deviceBox_->currentIndex();
    if (current < 0) {
        return ids; // nothing listed: the library refuses the empty list
    }
    if (deviceBox_->itemText(current) != allDevicesEntry) {
        ids.push_back(deviceBox_->itemText(current).toStdString());
        return ids;
    }
    for (int i = 0; i < current; ++i) {
        ids.push_back(deviceBox_->itemText(i).toStdString());
    }
    return ids;
}

void MainWindow::onConnect(bool flag) {
    if (flag) {
        if (connected_) {
            return; // one connection at a time; the button shows it
        }
        connected_ = true;
        const std::vector<std::string> ids = selectedDeviceIds();
        const vx4CommLib::ErrorCodes_t result = vx4CommLib::connect(ids);
        if (result != vx4CommLib::Success) {
            // Cleared before the box runs its event loop: a device list that
            // arrives meanwhile must not find a connection to tear down.
            connected_ = false;
            connectButton_->setChecked(false);
            showConnectError(result, ids);
            return;
        }
        connectedIds_ = ids;
        connectButton_->setText(QStringLiteral("Disconnect"));
        // A connection to one device does not offer "All" until it ends.
        const int all = deviceBox_->findText(allDevicesEntry);
        if (all >= 0 && all != deviceBox_->currentIndex()) {
            deviceBox_->removeItem(all);
        }
        deviceBox_->setEnabled(false);
        buildConnectedGui();
        connectButton_->setChecked(true);
        return;
    }

    connectButton_->setText(QStringLiteral("Connect"));
    connectButton_->setChecked(false);
    if (!connected_) {
        return;
    }
    teardownConnectedGui();
    offerAllDevices();
    deviceBox_->setEnabled(true);
    connected_ = false;
    connectedIds_.clear();
    vx4CommLib::disconnect();
}

template <typename... Args> void MainWindow::connectOwn(Args &&...args) {
    ownConnections_.append(connect(std::forward<Args>(args)...));
}

DeviceDataProducer *MainWindow::producer() const {
    return session_ != nullptr ? session_->producer() : nullptr;
}

GapFreePlotConsumer *MainWindow::plotConsumer() const {
    return session_ != nullptr ? session_->plotConsumer() : nullptr;
}

QList<DataWriterConsumer *> MainWindow::writers() const {
    return session_ != nullptr ? session_->writers() : QList<DataWriterConsumer *>();
}

void MainWindow::buildConnectedGui() {
    // No device list is produced while connected.
    emit stopDetecting();
    // The splitters draw their handles with the program's image themselves
    // (vx4::useSplitterHandleImage): a style sheet on the window would make
    // every widget of it polish through the style-sheet style.
    ownConnections_.clear();

    if (!firstState_.isEmpty()) {
        restoreState(firstState_, 0);
    }
    session_ = std::make_unique<ConnectedSession>(*this, viewMenu_, analysisMenu_);
    session_->build();
    // Queued: the connection-lost window that asks for it is still inside
    // its slot, and the disconnect deletes it. A request still queued when
    // the user disconnected (and perhaps connected again) is stale: it ends
    // only the connection it came from.
    const uint64_t number = ++connectionNumber_;
    connectOwn(
        session_->producer(), &DeviceDataProducer::disconnectDevice, this,
        [this, number] {
            if (connected_ && number == connectionNumber_) {
                onConnect(false);
            }
        },
        Qt::QueuedConnection);
    connectOwn(session_->producer(), &DeviceDataProducer::resetDevice, this, &MainWindow::onResetFpga);

    enableConnectedMenus();
    // The docks scroll rather than grow the window past the screen; the
    // window takes the room its docks ask for where the screen has it, and
    // the floating docks open over it.
    windowfit::fitToScreen(*this);
    for (QDockWidget *dock : session_->docks() + session_->analysisPanels()) {
        const bool panel = session_->analysisPanels().contains(dock);
        if (dock->isFloating() && !windowfit::keepsItsPlace(*dock, *this, panel)) {
            windowfit::placeFloating(dock, *this, session_->placement());
        }
    }
    QTimer::singleShot(10, this, &MainWindow::restoreWidgetsGeometry);

    session_->start();
}

void MainWindow::enableConnectedMenus() {
    QSettings settings;
    plotPreferencesAction_->setEnabled(true);
    filterPreferencesAction_->setEnabled(true);
    resetMenu_->setEnabled(true);
    if (vx4CommLib::hasFrontEndResetDenoiser() == vx4CommLib::Success) {
        frontEndResetDenoiserMenu_->setEnabled(true);
        const bool on = settings.value(denoiserKey, false).toBool();
        const QSignalBlocker quiet(denoiserEnableAction_);
        denoiserEnableAction_->setChecked(on);
        vx4CommLib::enableFrontEndResetDenoiser(on);
    }
    resetCompensationsAction_->setEnabled(vx4CommLib::hasDigitalOffsetCompensationReset() == vx4CommLib::Success);
    bool singleChannel = false;
    bool allChannels = false;
    bool autostop = false;
    vx4CommLib::hasDigitalOffsetCompensation(singleChannel, allChannels, autostop);
    compensationAutostopAction_->setEnabled(autostop);
    if (autostop) {
        const bool on = settings.value(autostopKey, false).toBool();
        const QSignalBlocker quiet(compensationAutostopAction_);
        compensationAutostopAction_->setChecked(on);
        vx4CommLib::digitalOffsetCompensationAutostop(on);
    }
    synchronizeDevicesAction_->setEnabled(deviceBox_->currentText() == allDevicesEntry);
}

void MainWindow::disableConnectedMenus(QSettings &settings) {
    plotPreferencesAction_->setEnabled(false);
    filterPreferencesAction_->setEnabled(false);
    if (frontEndResetDenoiserMenu_->isEnabled()) {
        settings.setValue(denoiserKey, denoiserEnableAction_->isChecked());
        frontEndResetDenoiserMenu_->setEnabled(false);
    }
    if (compensationAutostopAction_->isEnabled()) {
        settings.setValue(autostopKey, compensationAutostopAction_->isChecked());
        compensationAutostopAction_->setEnabled(false);
    }
    synchronizeDevicesAction_->setEnabled(false);
    resetMenu_->setEnabled(false);
}

void MainWindow::saveUiState(QSettings &settings) {
    // A floating dock the window system placed itself (floated by a
    // double-click) is saved where it is shown.
    windowfit::takeShownPlaces(*this);
    auto saveGeometry = [&settings](const QWidget *widget) {
        settings.setValue(windowfit::geometryKey(widget->objectName()), widget->geometry());
    };
    if (session_ != nullptr) {
        if (session_->plotTab() != nullptr) {
            saveGeometry(session_->plotTab());
        }
        // The panels not opened during this connection keep what they had.
        for (const QDockWidget *dock : session_->docks() + session_->analysisPanels()) {
            if (dock != nullptr) {
                saveGeometry(dock);
            }
        }
    }
    settings.setValue(connectedStateKey(), saveState(0));
}

QString MainWindow::connectedStateKey() const {
    return uiKeyPrefix + objectName() + QStringLiteral("/state");
}

QString MainWindow::unconnectedStateKey() const {
    return uiKeyPrefix + objectName() + QStringLiteral("/unconnectedState");
}

bool MainWindow::restoreWindowState() {
    const QByteArray state = QSettings().value(connectedStateKey()).toByteArray();
    if (state.isEmpty()) {
        return false;
    }
    restoreState(state, 0);
    return true;
}

void MainWindow::restoreWidgetsGeometry() {
    // The saved state places every dock and panel, docked or floating, and
    // keeps the places of those not made yet for when they are. Stored
    // rectangles then apply only to what floats: a docked widget given a
    // rectangle saved with another device's docks would overlap its
    // neighbours (and take their clicks). A rectangle that no longer lies on
    // a screen is dropped, and its dock opens as on a first start.
    const bool saved = restoreWindowState();
    // The connection may have ended meanwhile: then only the window state.
    if (!saved && session_ != nullptr) {
        // The side columns first: their widths leave the top area its room.
        windowfit::shareSideColumns(*this, session_->columnShares(), ConnectedSession::controlsKept);
        windowfit::shareTopArea(*this);
    }
    if (session_ != nullptr) {
        for (QDockWidget *dock : session_->docks() + session_->analysisPanels()) {
            if (dock != nullptr) {
                windowfit::restoreFloating(dock, *this, session_->placement(),
                                           session_->analysisPanels().contains(dock));
            }
        }
        windowfit::fitToScreen(*this);
    }
    // Every dock the state floats comes in front of the window, also one
    // that floated already.
    windowfit::raiseFloating(*this);
}

void MainWindow::teardownConnectedGui() {
    {
        // One settings object for everything the disconnect stores: the
        // store rewrites its file (with two fdatasync calls) once for it,
        // not once for every part that stores something.
        QSettings settings;
        // Closing the window saved the layout while it was shown.
        if (!layoutSavedAtClose_) {
            saveUiState(settings);
        }
        disableConnectedMenus(settings);
        session_->saveSettings(settings);
    }
    // Recordings end first, the producer stops before the consumers; the
    // plot tab leaves the centre.
    session_->teardown();
    session_.reset();

    for (const QMetaObject::Connection &connection : ownConnections_) {
        disconnect(connection);
    }
    ownConnections_.clear();
    setCentralWidget(new OstrevinLogoWidget(this));

    // Device lists arrive again (no detector any more when the window is
    // being destroyed).
    emit startDetecting();
}

void MainWindow::onPlotPreferences() {
    if (session_ != nullptr && session_->plotPreferencesDialog() != nullptr) {
        session_->plotPreferencesDialog()->exec();
    }
}

void MainWindow::onResetFpga() {
    vx4CommLib::resetFpga();
}

void MainWindow::onResetCompensations() {
    vx4CommLib::resetDigitalOffsetCompensations();
}

void MainWindow::onFrontEndResetDenoiserEnabled(bool on) {
    vx4CommLib::enableFrontEndResetDenoiser(on);
}

void MainWindow::onDigitalOffsetCompensationAutostop(bool on) {
    vx4CommLib::digitalOffsetCompensationAutostop(on);
}

void MainWindow::onSynchronizeParallelDevices() {
    // Every device stages its logic reset, drops what it has buffered (the
    // USB receive buffers are kept), and all are released together.
    vx4CommLib::holdFpgaReset(true);
    QThread::msleep(20);
    vx4CommLib::purgeData(false);
    vx4CommLib::resetSynchronization();
    vx4CommLib::holdFpgaReset(false);
}

void MainWindow::showConnectError(int result, const std::vector<std::string> &ids) {
    if (result != vx4CommLib::ErrorEepromReadFailed) {
        ErrorManager error(result);
        return;
    }
    // The library reads every identity before it connects anything, so this
    // failure means an unreadable chip, not a device of an unknown type.
    QStringList names;
    for (const std::string &id : ids) {
        names << QString::fromStdString(id);
    }
    ErrorManager error(QStringLiteral("Could not read the identity of device %1").arg(names.join(QStringLiteral(", "))),
                       errorHint(result));
}

void MainWindow::showNote(const QString &title, const QString &text) {
    MessageDialog note(title, false, this);
    note.addText(text);
    note.addButtons();
    note.centerOn(this);
    note.exec();
}

void MainWindow::onFilterPreferences() {
    if (session_ != nullptr && session_->filterPreferencesDialog() != nullptr) {
        session_->filterPreferencesDialog()->exec();
    }
}

void MainWindow::onAbout() {
    AboutDialog dialog(this);
    dialog.exec();
}

void MainWindow::onSupport() {
    SupportDialog dialog(this);
    dialog.exec();
}

void MainWindow::onDeviceInfo() {
    const QString deviceId = deviceBox_->currentText();
    DeviceInfoDialog::Identity_t identity;
    int result = vx4CommLib::Success;
    if (connected_) {
        result = vx4CommLib::getDeviceInfo(identity.deviceVersion, identity.deviceSubversion, identity.firmwareVersion);
    } else if (!deviceId.isEmpty()) {
        result = vx4CommLib::getDeviceInfoById(deviceId.toStdString(), identity.deviceVersion,
                                               identity.deviceSubversion, identity.firmwareVersion);
    }
    DeviceInfoDialog dialog(connected_, deviceId, result, identity, this);
    dialog.exec();
}
