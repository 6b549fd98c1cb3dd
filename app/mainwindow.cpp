#include "app/mainwindow.h"

#include "acquisition/abfdatawriterconsumer.h"
#include "acquisition/datdatawriterconsumer.h"
#include "acquisition/devicedataproducer.h"
#include "acquisition/devicedetector.h"
#include "acquisition/labbook.h"
#include "acquisition/recordsettingsdialog.h"
#include "app/acquisitioninfodockwidget.h"
#include "app/devicetooldocks.h"
#include "app/filterpreferencesdialog.h"
#include "widgets/aboutdialog.h"
#include "widgets/appinfo.h"
#include "widgets/deviceinfodialog.h"
#include "widgets/errormanager.h"
#include "widgets/messagedialog.h"
#include "widgets/ostrevinlogowidget.h"
#include "widgets/supportdialog.h"
#include "devicelib/vx4commlib.h"
#include "plots/gapfreeplotconsumer.h"
#include "plots/plotpreferencesdialog.h"
#include "plots/plottab.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDockWidget>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSpacerItem>
#include <QTimer>

#include <algorithm>

namespace {

const QString allDevicesEntry = QStringLiteral("All");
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

QDateTime wallClock() {
    return QDateTime::currentDateTime();
}

// The value at `index`, or a default one when the device answered a shorter
// list than its own default index.
template <typename T> T entryAt(const std::vector<T> &list, size_t index) {
    return index < list.size() ? list[index] : T{};
}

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

template <typename... Args> void MainWindow::connectOwn(Args &&...args) {
    ownConnections_.append(connect(std::forward<Args>(args)...));
}

void MainWindow::buildConnectedGui() {
    QSettings settings;
    // No device list is produced while connected.
    emit stopDetecting();
    setStyleSheet(QStringLiteral("QSplitter::handle{image: url(:/imgs/splitter handle.png)}"));
    vx4CommLib::getChannelsNumber(voltageChannelsNum_, currentChannelsNum_, gpChannelsNum_);
    docks_.clear();
    ownConnections_.clear();

    plotPreferencesDialog_ = new PlotPreferencesDialog(nullptr);
    filterPreferencesDialog_ = new FilterPreferencesDialog(nullptr);

    // The producer allocates the sample ring; every consumer reads it.
    producer_ = new DeviceDataProducer();
    consumers_.clear();
    writers_.clear();
    datWriter_ = new DatDataWriterConsumer(producer_);
    abfWriter_ = new AbfDataWriterConsumer(producer_);
    plotConsumer_ = new GapFreePlotConsumer(producer_);
    writers_ << datWriter_ << abfWriter_;
    consumers_ << datWriter_ << abfWriter_ << plotConsumer_;
    // >>> The analysis consumers and their panels (noise report, RC
    // estimation, per-channel histogram, event detection, spectrum, I/V graph,
    // membrane monitor, voltage automatic controller) are created here, in
    // this order, appended to consumers_ and to the panel lists.

    plotTab_ = new PlotTab(plotConsumer_);
    plotTab_->setObjectName(QStringLiteral("plotTab"));
    delete takeCentralWidget();
    setCentralWidget(plotTab_);
    centralWidget()->setMinimumSize(400, 300);

    // >>> The protocol dock is created here (right area), then the voltage
    // offsets and compensations docks when the device offers them; the
    // protocol dock will own the record settings dialog. Until then the
    // window keeps it.
    recordSettingsDialog_ = new RecordSettingsDialog(wallClock);
    for (DataWriterConsumer *writer : writers_) {
        writer->setRecordSettingsDialog(recordSettingsDialog_);
    }
    // >>> The analysis panels are placed, initialised and connected to their
    // consumers here.

    // >>> The washer and controls docks are created here (left area).
    labbook_ = new Labbook(wallClock);
    labbook_->setObjectName(QStringLiteral("labbook"));
    addDockWidget(Qt::LeftDockWidgetArea, labbook_);
    docks_ << labbook_;
    // >>> The all-channels controls dock (top) and, with temperature control,
    // the temperature dock and its logic thread are created here.
    acquisitionInfoDw_ = new AcquisitionInfoDockWidget();
    acquisitionInfoDw_->setObjectName(QStringLiteral("acquisitionInfoDw"));
    addDockWidget(Qt::TopDockWidgetArea, acquisitionInfoDw_);
    docks_ << acquisitionInfoDw_;
    // The TTL dock on devices with a TTL output, the debug dock when the
    // developer's marker file was there at the first connection of the run;
    // both float beside the right area.
    QList<QDockWidget *> toolDocks;
    if (vx4CommLib::hasTtlPulseTrain() == vx4CommLib::Success) {
        toolDocks << createTtlDock();
    }
    if (debugMarkerPresent()) {
        toolDocks << createDebugDock();
    }
    for (QDockWidget *dock : toolDocks) {
        addDockWidget(Qt::RightDockWidgetArea, dock);
        dock->setFloating(true);
        docks_ << dock;
    }

    connect(producer_, &DeviceDataProducer::bitRateComputed, acquisitionInfoDw_,
            &AcquisitionInfoDockWidget::onBitRateComputed);
    connect(producer_, &DeviceDataProducer::frontEndSaturation, acquisitionInfoDw_,
            &AcquisitionInfoDockWidget::onSaturation);
    // >>> The protocol dock's recordRequest(bool) starts (true) or stops
    // (false) each writer of writers_, raw writer first. The controls dock's
    // range and rate signals reach every consumer, panel, the plot tab and
    // the acquisition-information dock; the producer's
    // frontEndCurrentRangeChange steps the controls dock's current range
    // (queued) and its currentRangeAuto reaches
    // DeviceDataProducer::onEnableCurrentRangeChange (queued).
    connect(plotTab_, &PlotTab::switchChannelOn, datWriter_, &DataWriterConsumer::setChannelActive);
    connect(plotTab_, &PlotTab::switchChannelOn, abfWriter_, &DataWriterConsumer::setChannelActive);

    pushInitialValues();

    connect(plotPreferencesDialog_, &PlotPreferencesDialog::currentColorChanged, plotTab_,
            qOverload<int, QColor>(&PlotTab::onCurrentColorChanged));
    connect(plotPreferencesDialog_, &PlotPreferencesDialog::gpColorChanged, plotTab_,
            qOverload<int, QColor>(&PlotTab::onGpColorChanged));
    connect(plotPreferencesDialog_, &PlotPreferencesDialog::voltageColorChanged, plotTab_,
            qOverload<int, QColor>(&PlotTab::onVoltageColorChanged));
    connect(plotPreferencesDialog_, &PlotPreferencesDialog::plotColorsChanged, plotTab_,
            qOverload<QColor>(&PlotTab::onPlotColorsChanged));
    plotPreferencesDialog_->applySavedColors();
    connect(filterPreferencesDialog_, &FilterPreferencesDialog::setFilteredData, this,
            [this](DeviceDataConsumer::Types_t type, bool filterFlag) {
                DeviceDataConsumer *target = nullptr;
                switch (type) {
                case DeviceDataConsumer::Plot:
                    target = plotConsumer_;
                    break;
                case DeviceDataConsumer::AbfRecording:
                    target = abfWriter_;
                    break;
                case DeviceDataConsumer::DatRecording:
                    target = datWriter_;
                    break;
                default:
                    // >>> The analysis consumers' kinds are routed here.
                    break;
                }
                if (target != nullptr) {
                    target->onSetFilteredData(filterFlag);
                }
            });
    filterPreferencesDialog_->loadFilterSettings();

    for (DataWriterConsumer *writer : writers_) {
        // The labbook outlives the writers' recordings (the teardown stops
        // them first), so it is the lambda's context.
        connect(writer, &DataWriterConsumer::recording, labbook_, [this](bool on) {
            if (on) {
                labbook_->onRecordingStarted(recordSettingsDialog_->getRecordFolder() +
                                             recordSettingsDialog_->getFileName());
            } else {
                labbook_->onRecordingStopped();
            }
        });
        // >>> newRecordFile reaches the protocol dock, recording the controls
        // and protocol docks.
    }
    connect(producer_, &DeviceDataProducer::labbookEvent, labbook_, &Labbook::onReceiveEvent);
    // Queued: the connection-lost window that asks for it is still inside
    // its slot, and the disconnect deletes it.
    connectOwn(
        producer_, &DeviceDataProducer::disconnectDevice, this,
        [this] {
            if (connected_) {
                onConnect(false);
            }
        },
        Qt::QueuedConnection);
    connectOwn(producer_, &DeviceDataProducer::resetDevice, this, &MainWindow::onResetFpga);

    // The plot consumer's cursor exists before the producer writes a row.
    plotConsumer_->onStartConsuming();

    addDocksToViewMenu();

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

    QTimer::singleShot(10, this, &MainWindow::restoreWidgetsGeometry);
    createShortcuts();

    producer_->start(QThread::InheritPriority);
}

void MainWindow::pushInitialValues() {
    std::vector<vx4cl::Measurement_t> nominalRates;
    std::vector<vx4cl::Measurement_t> realRates;
    uint16_t defaultIdx = 0;
    vx4CommLib::getSamplingRates(nominalRates, defaultIdx);
    vx4CommLib::getRealSamplingRates(realRates);
    const vx4cl::Measurement_t nominal = entryAt(nominalRates, defaultIdx);
    const vx4cl::Measurement_t real = entryAt(realRates, defaultIdx);
    vx4cl::RangedMeasurement_t voltageRange;
    vx4CommLib::getVoltageRange(voltageRange);
    std::vector<vx4cl::RangedMeasurement_t> currentRanges(currentChannelsNum_);
    for (uint32_t k = 0; k < currentChannelsNum_; ++k) {
        vx4CommLib::getCurrentRange(currentRanges[k], static_cast<uint16_t>(k));
    }
    std::vector<vx4cl::RangedMeasurement_t> gpRanges(gpChannelsNum_);
    for (uint32_t k = 0; k < gpChannelsNum_; ++k) {
        vx4CommLib::getGpRange(gpRanges[k], static_cast<uint16_t>(k));
    }

    recordSettingsDialog_->onSamplingRateChanged(real, real);
    for (DeviceDataConsumer *consumer : consumers_) {
        consumer->onSamplingRateChanged(real, real);
        consumer->onVoltageRangeChanged(voltageRange);
        for (uint32_t k = 0; k < currentChannelsNum_; ++k) {
            consumer->onCurrentRangeChanged(currentRanges[k], static_cast<int>(k));
        }
        for (uint32_t k = 0; k < gpChannelsNum_; ++k) {
            consumer->onGpRangeChanged(gpRanges[k], static_cast<int>(k));
        }
    }
    // >>> The analysis panels receive the same ranges here.
    plotConsumer_->onDurationChanged(vx4cl::Measurement_t(2.0, vx4cl::noPrefixIndex, "s"));
    plotConsumer_->applySettings();
    acquisitionInfoDw_->onSamplingRateChanged(real, nominal);
    plotTab_->setDuration(2.0);
    plotTab_->onVoltageRangeChanged(voltageRange);
    for (uint32_t k = 0; k < currentChannelsNum_; ++k) {
        plotTab_->onCurrentRangeChanged(currentRanges[k], static_cast<int>(k));
    }
    for (uint32_t k = 0; k < gpChannelsNum_; ++k) {
        plotTab_->onGpRangeChanged(gpRanges[k], static_cast<int>(k));
    }
}

void MainWindow::addDocksToViewMenu() {
    for (QDockWidget *dock : docks_) {
        viewMenu_->addAction(dock->toggleViewAction());
    }
    // >>> The analysis panels' entries join the Analysis menu here.
}

void MainWindow::createShortcuts() {
    // >>> The protocol dock's shortcuts come first: Ctrl+n and Ctrl+Shift+n
    // (n = 0 .. 9, alternating) start or record protocol n, then Ctrl+Up,
    // Ctrl+Down and Ctrl+I step or invert the holding voltage.
    struct PlotShortcut_t {
        int keys;
        void (PlotTab::*slot)();
    };
    static const PlotShortcut_t plotShortcuts[] = {
        {Qt::CTRL | Qt::Key_Plus, &PlotTab::onHorzZoomIn},
        {Qt::CTRL | Qt::Key_Minus, &PlotTab::onHorzZoomOut},
        {Qt::Key_Plus, &PlotTab::onVertZoomInCurrentPlots},
        {Qt::Key_Minus, &PlotTab::onVertZoomOutCurrentPlots},
        {Qt::SHIFT | Qt::Key_Plus, &PlotTab::onVertZoomInVoltagePlots},
        {Qt::SHIFT | Qt::Key_Minus, &PlotTab::onVertZoomOutVoltagePlots},
        {Qt::CTRL | Qt::Key_R, &PlotTab::onZoomReset},
    };
    for (const PlotShortcut_t &entry : plotShortcuts) {
        auto *shortcut = new QShortcut(QKeySequence(entry.keys), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, plotTab_, entry.slot);
        shortcuts_ << shortcut;
    }
}

void MainWindow::saveUiState() {
    QSettings settings;
    auto saveGeometry = [&settings](const QWidget *widget) {
        settings.setValue(uiKeyPrefix + widget->objectName() + QStringLiteral("/geometry"), widget->geometry());
    };
    if (plotTab_ != nullptr) {
        saveGeometry(plotTab_);
    }
    for (const QDockWidget *dock : docks_) {
        if (dock != nullptr) {
            saveGeometry(dock);
        }
    }
    settings.setValue(uiKeyPrefix + objectName() + QStringLiteral("/state"), saveState(0));
}

void MainWindow::restoreWidgetsGeometry() {
    QSettings settings;
    auto restoreGeometry = [&settings](QWidget *widget) {
        const QString key = uiKeyPrefix + widget->objectName() + QStringLiteral("/geometry");
        if (settings.contains(key)) {
            widget->setGeometry(settings.value(key).toRect());
        }
    };
    for (QDockWidget *dock : docks_) {
        if (dock != nullptr) {
            restoreGeometry(dock);
        }
    }
    if (plotTab_ != nullptr) {
        restoreGeometry(plotTab_);
    }
    const QByteArray state = settings.value(uiKeyPrefix + objectName() + QStringLiteral("/state")).toByteArray();
    if (!state.isEmpty()) {
        restoreState(state, 0);
    }
}

void MainWindow::teardownConnectedGui() {
    QSettings settings;
    saveUiState();

    // Recordings end, and their files are closed, before any receiver of
    // their signals (labbook, docks) disappears.
    for (DataWriterConsumer *writer : writers_) {
        writer->onStopConsuming();
    }

    delete plotPreferencesDialog_;
    plotPreferencesDialog_ = nullptr;
    delete filterPreferencesDialog_;
    filterPreferencesDialog_ = nullptr;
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

    for (QDockWidget *dock : docks_) {
        if (dock != nullptr) {
            viewMenu_->removeAction(dock->toggleViewAction());
            delete dock;
        }
    }
    docks_.clear();
    labbook_ = nullptr;
    acquisitionInfoDw_ = nullptr;
    // >>> The analysis panels are deleted here.

    // The producer's stop wakes every reader, so each consumer's stop ends.
    if (producer_ != nullptr) {
        producer_->onStopProducing();
    }
    for (DeviceDataConsumer *consumer : consumers_) {
        consumer->onStopConsuming();
        delete consumer;
    }
    consumers_.clear();
    writers_.clear();
    datWriter_ = nullptr;
    abfWriter_ = nullptr;
    plotConsumer_ = nullptr;
    delete recordSettingsDialog_;
    recordSettingsDialog_ = nullptr;
    delete producer_;
    producer_ = nullptr;

    if (plotTab_ != nullptr) {
        delete takeCentralWidget();
        plotTab_ = nullptr;
    }
    // >>> The temperature logic is ended here.
    qDeleteAll(shortcuts_);
    shortcuts_.clear();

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
    if (plotPreferencesDialog_ != nullptr) {
        plotPreferencesDialog_->exec();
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

void MainWindow::showNote(const QString &title, const QString &text) {
    MessageDialog note(title, false, this);
    note.addText(text);
    note.addButtons();
    note.centerOn(this);
    note.exec();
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
