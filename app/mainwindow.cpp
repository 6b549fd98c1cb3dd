#include "app/mainwindow.h"

#include "acquisition/devicedetector.h"
#include "app/filterpreferencesdialog.h"
#include "app/widgets/aboutdialog.h"
#include "app/widgets/appinfo.h"
#include "app/widgets/deviceinfodialog.h"
#include "app/widgets/errormanager.h"
#include "app/widgets/ostrevinlogowidget.h"
#include "app/widgets/supportdialog.h"
#include "devicelib/vx4commlib.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpacerItem>

#include <algorithm>

namespace {

const QString allDevicesEntry = QStringLiteral("All");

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

    layout->addItem(new QSpacerItem(0, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Fixed));

    connectionDock_->setWidget(content);
    addDockWidget(Qt::TopDockWidgetArea, connectionDock_);
}

void MainWindow::startDetector() {
    detector_ = new DeviceDetector;
    detector_->moveToThread(&detectorThread_);
    // The detector lives in its own thread: these connections are queued.
    connect(this, &MainWindow::startDetecting, detector_, &DeviceDetector::onStartDetecting);
    connect(this, &MainWindow::stopDetecting, detector_, &DeviceDetector::onStopDetecting);
    connect(detector_, &DeviceDetector::devicesListChanged, this, &MainWindow::onDevicesListChanged);
    detectorThread_.start(QThread::InheritPriority);
    emit startDetecting();
}

void MainWindow::fillDeviceBox(const std::vector<std::string> &devicesList) {
    deviceBox_->clear();
    for (const std::string &id : devicesList) {
        deviceBox_->addItem(QString::fromStdString(id));
    }
    if (devicesList.size() >= 2) {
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
        fillDeviceBox(devicesList);
        deviceBox_->setEnabled(true);
        connectButton_->setEnabled(true);
        return;
    }

    // A list that was on its way when the connection was made. The box is
    // refreshed with the same entries as when disconnected, so that it is
    // right again after a disconnect (the detector announces only changes);
    // the connection ends only when one of its devices is missing.
    const QString connectedEntry = deviceBox_->currentText();
    fillDeviceBox(devicesList);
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
            ErrorManager error(result);
            return;
        }
        connectedIds_ = ids;
        connectButton_->setText(QStringLiteral("Disconnect"));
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
    deviceBox_->setEnabled(true);
    connected_ = false;
    connectedIds_.clear();
    vx4CommLib::disconnect();
}

void MainWindow::buildConnectedGui() {
    // No device list is produced while connected.
    emit stopDetecting();
    vx4CommLib::getChannelsNumber(voltageChannelsNum_, currentChannelsNum_, gpChannelsNum_);

    // >>> The connected interface is built here, after the channel counts:
    // preference dialogs, data producer, consumers and analysis panels, plot
    // tab (replacing the logo), docks, initial values, menu entries,
    // shortcuts, the delayed layout restore, and the producer's start last.
}

void MainWindow::teardownConnectedGui() {
    // >>> The exact counterpart of buildConnectedGui() goes here: save the
    // layout and preferences, delete docks and panels, stop the producer,
    // stop and delete the consumers, delete the producer and the plot tab,
    // end the temperature logic, delete the shortcuts, drop the window's own
    // connections of this connection and put the logo back.

    // Device lists arrive again (no detector any more when the window is
    // being destroyed).
    emit startDetecting();
}

void MainWindow::onFilterPreferences() {
    if (filterPreferencesDialog_ != nullptr) {
        filterPreferencesDialog_->exec();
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
