#include "app/connectedsession.h"

#include "acquisition/abfdatawriterconsumer.h"
#include "acquisition/datdatawriterconsumer.h"
#include "acquisition/devicedataproducer.h"
#include "acquisition/labbook.h"
#include "acquisition/recordsettingsdialog.h"
#include "analysis/rcestimationwidget.h"
#include "app/acquisitioninfodockwidget.h"
#include "app/closingrecordings.h"
#include "app/filterpreferencesdialog.h"
#include "app/windowfit.h"
#include "controls/controlsdockwidget.h"
#include "controls/protocoldockwidget.h"
#include "controls/voltageoffsetdockwidget.h"
#include "devicelib/vx4commlib.h"
#include "plots/gapfreeplotconsumer.h"
#include "plots/plotpreferencesdialog.h"
#include "plots/plottab.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QShortcut>
#include <QThread>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

QDateTime wallClock() {
    return QDateTime::currentDateTime();
}

// The value at `index`, or a default one when the device answered a shorter
// list than its own default index.
template <typename T> T entryAt(const std::vector<T> &list, size_t index) {
    return index < list.size() ? list[index] : T{};
}

} // namespace

ConnectedSession::ConnectedSession(QMainWindow &window, QMenu *viewMenu, QMenu *analysisMenu,
                                   const AnalysisTable_t &table)
    : window_(window), viewMenu_(viewMenu), analysisMenu_(analysisMenu), table_(table) {}

ConnectedSession::~ConnectedSession() {
    teardown();
}

DeviceDataConsumer *ConnectedSession::consumerOfKind(DeviceDataConsumer::Types_t kind) const {
    const auto found = consumersByKind_.find(kind);
    return found != consumersByKind_.end() ? found->second : nullptr;
}

QHash<const QDockWidget *, windowfit::ColumnShare_t> ConnectedSession::columnShares() const {
    // The docks of the left column: the compensations and the washer's
    // presets show their whole content and have no use for more room; the
    // labbook shows its note line, buttons and a few lines of its view,
    // grown to the lines that show a long entry whole where Controls keeps
    // its room (controlsKept), and scrolls through the rest; Controls takes
    // what they leave, for the sections the user opens.
    static const std::pair<QLatin1String, windowfit::ColumnShare_t> table[] = {
        {QLatin1String("compensationsDw"), windowfit::ColumnShare_t::Content},
        {QLatin1String("pavioWasherCtrlDw"), windowfit::ColumnShare_t::Content},
        {QLatin1String("labbook"), windowfit::ColumnShare_t::Wanted},
        {QLatin1String("controlsDw"), windowfit::ColumnShare_t::Rest},
    };
    QHash<const QDockWidget *, windowfit::ColumnShare_t> shares;
    for (const QDockWidget *dock : docks_) {
        for (const auto &[name, share] : table) {
            if (dock->objectName() == name) {
                shares.insert(dock, share);
            }
        }
    }
    return shares;
}

void ConnectedSession::build() {
    vx4CommLib::getChannelsNumber(voltageChannelsNum_, currentChannelsNum_, gpChannelsNum_);
    // The ranges in force, for the panels made after the initial values.
    currentRanges_.assign(currentChannelsNum_, vx4cl::RangedMeasurement_t());
    gpRanges_.assign(gpChannelsNum_, vx4cl::RangedMeasurement_t());
    QObject::connect(&settings_, &SettingsFanOut::voltageRangeChanged, &settings_,
                     [this](vx4cl::RangedMeasurement_t range) { voltageRange_ = range; });
    QObject::connect(&settings_, &SettingsFanOut::currentRangeChanged, &settings_,
                     [this](vx4cl::RangedMeasurement_t range, int channel) {
                         if (channel >= 0 && size_t(channel) < currentRanges_.size()) {
                             currentRanges_[size_t(channel)] = range;
                         }
                     });
    QObject::connect(&settings_, &SettingsFanOut::gpRangeChanged, &settings_,
                     [this](vx4cl::RangedMeasurement_t range, int channel) {
                         if (channel >= 0 && size_t(channel) < gpRanges_.size()) {
                             gpRanges_[size_t(channel)] = range;
                         }
                     });

    plotPreferencesDialog_ = new PlotPreferencesDialog(nullptr);
    filterPreferencesDialog_ = new FilterPreferencesDialog(nullptr);

    createConsumers();
    createPlotTab();

    createProtocolDocks();
    // The writers name their files with the protocol dock's recording
    // properties, which receive the real rate as both of their rates.
    RecordSettingsDialog *recordSettings = protocolDw_->getRecordSettingsDialog();
    QObject::connect(&settings_, &SettingsFanOut::samplingRateChanged, recordSettings,
                     [recordSettings](vx4cl::Measurement_t real, vx4cl::Measurement_t /*nominal*/) {
                         recordSettings->onSamplingRateChanged(real, real);
                     });
    for (DataWriterConsumer *writer : writers_) {
        writer->setRecordPlan(recordSettings);
    }
    placeAnalysisPanels();
    connectRcEstimation();
    for (const Panel_t &panel : panels_) {
        if (panel.panel != nullptr) {
            connectMembraneMonitor(panel.panel);
            connectVoltageController(panel.panel);
        }
    }

    createControlDocks();
    labbook_ = new Labbook(wallClock);
    labbook_->setObjectName(QStringLiteral("labbook"));
    window_.addDockWidget(Qt::LeftDockWidgetArea, labbook_);
    docks_ << labbook_;
    createAllChannelsAndTemperatureDocks();
    acquisitionInfoDw_ = new AcquisitionInfoDockWidget();
    acquisitionInfoDw_->setObjectName(QStringLiteral("acquisitionInfoDw"));
    window_.addDockWidget(Qt::TopDockWidgetArea, acquisitionInfoDw_);
    docks_ << acquisitionInfoDw_;
    createToolDocks();

    QObject::connect(producer_, &DeviceDataProducer::bitRateComputed, acquisitionInfoDw_,
                     &AcquisitionInfoDockWidget::onBitRateComputed);
    QObject::connect(producer_, &DeviceDataProducer::frontEndSaturation, acquisitionInfoDw_,
                     &AcquisitionInfoDockWidget::onSaturation);
    connectControlDocks();
    QObject::connect(plotTab_, &PlotTab::switchChannelOn, datWriter_, &DataWriterConsumer::setChannelActive);
    QObject::connect(plotTab_, &PlotTab::switchChannelOn, abfWriter_, &DataWriterConsumer::setChannelActive);
    QObject::connect(plotTab_, &PlotTab::switchChannelOn, protocolDw_->getRecordSettingsDialog(),
                     &RecordSettingsDialog::setChannelActive);

    pushInitialValues();

    connectPreferenceDialogs();

    for (DataWriterConsumer *writer : writers_) {
        QObject::connect(writer, &DataWriterConsumer::newRecordFile, protocolDw_, &ProtocolDockWidget::onNewRecordFile);
        // Each recording keeps its own labbook file, also while the next one
        // runs beside it.
        labbook_->followRecordings(writer);
        // The protocol dock outlives the writers' recordings (the teardown
        // stops them first); the dock is the lambda's context. A recording
        // that ends by itself (its length, a failure) shows Record ready;
        // the end of the last one still storing unlocks the rate and ranges.
        QObject::connect(writer, &DataWriterConsumer::recording, protocolDw_,
                         [this](bool /*on*/) { showRecordings(false); });
    }
    // After the dock's own first apply: the protocol and values in use at the
    // previous disconnect come back (not applied).
    protocolDw_->loadLastSessionParameters();
    QObject::connect(producer_, &DeviceDataProducer::labbookEvent, labbook_, &Labbook::onReceiveEvent);
    for (const Panel_t &panel : panels_) {
        if (panel.panel != nullptr) {
            connectToLabbook(panel.panel);
        }
    }
    connectDataLossReports();
    // Every docked dock's content scrolls when the window gives it less room
    // than it needs, so that the window never has to be larger than the
    // screen (the floating tool docks keep their own size).
    for (QDockWidget *dock : docks_) {
        if (!dock->isFloating()) {
            windowfit::makeScrollable(dock);
        }
    }

    // The plot consumer's cursor exists before the producer writes a row.
    plotConsumer_->onStartConsuming();

    addMenuEntries();
    createShortcuts();
}

void ConnectedSession::showRecordings(bool started) {
    if (protocolDw_ == nullptr) {
        return;
    }
    const bool runs = recorder_.isRecording();
    const bool stores = recorder_.isStoring();
    // A new recording restarts the timer, also when it follows a running one.
    const bool shown = protocolDw_->showsRecording();
    if (runs && (started || !shown)) {
        protocolDw_->onRecording(true);
    } else if (!runs && shown) {
        protocolDw_->onRecording(false);
    }
    // Until every recording has stored its last row the rate and ranges stay
    // as its rows were made with.
    if (controlsDw_ != nullptr && stores != controlsDw_->rangesLocked()) {
        controlsDw_->onRecording(stores);
    }
}

void ConnectedSession::connectDataLossReports() {
    // Every loss: a labbook line and the lost-data lamp (the recordings mark
    // it in their files themselves). A loss of the stream, or of what a view
    // or an analysis read, goes to the session's labbook: a recording tells
    // its own part of a stream loss in its labbook (recordingLoss).
    // Each receiver is connected on its own, without the session: the losses
    // come queued from the producer's and the readers' threads, and a
    // recording that still closes at the disconnect keeps the labbook after
    // the session has gone, so that a loss queued before the disconnect
    // reaches the labbook then (and the lamp only while its dock lives).
    QObject::connect(producer_, &DeviceDataProducer::dataLost, labbook_, &Labbook::onReceiveSessionLoss);
    QObject::connect(producer_, &DeviceDataProducer::dataLost, acquisitionInfoDw_,
                     &AcquisitionInfoDockWidget::onDataLost);
    // Every reader that falls a full ring behind: the live view and the
    // analyses. The writers' losses, notes and their share of the stream's
    // losses reach their recording's labbook (Labbook::followRecordings);
    // their losses light the lamp too.
    for (DeviceDataConsumer *consumer : consumers_) {
        if (!writers_.contains(qobject_cast<DataWriterConsumer *>(consumer))) {
            QObject::connect(consumer, &DeviceDataConsumer::dataLost, labbook_, &Labbook::onReceiveSessionLoss);
        }
        QObject::connect(consumer, &DeviceDataConsumer::dataLost, acquisitionInfoDw_,
                         &AcquisitionInfoDockWidget::onDataLost);
    }
}

void ConnectedSession::saveSettings(QSettings &settings) const {
    if (acquisitionInfoDw_ != nullptr) {
        acquisitionInfoDw_->saveSettings(settings);
    }
    for (const Panel_t &panel : panels_) {
        if (const auto *rc = qobject_cast<const RCEstimationWidget *>(panel.panel)) {
            rc->saveSettings(settings);
        }
    }
}

void ConnectedSession::start() {
    if (producer_ != nullptr) {
        producer_->start(QThread::InheritPriority);
    }
}

void ConnectedSession::createConsumers() {
    // The producer allocates the sample ring; every consumer reads it.
    producer_ = new DeviceDataProducer();
    // The real rate tells the producer how many rows must arrive.
    QObject::connect(&settings_, &SettingsFanOut::samplingRateChanged, producer_,
                     &DeviceDataProducer::onSamplingRateChanged);
    datWriter_ = new DatDataWriterConsumer(producer_);
    abfWriter_ = new AbfDataWriterConsumer(producer_);
    plotConsumer_ = new GapFreePlotConsumer(producer_);
    writers_ << datWriter_ << abfWriter_;
    recorder_ = Recorder(writers_, producer_->sampleRing());
    for (DataWriterConsumer *writer : writers_) {
        QObject::connect(writer, &DataWriterConsumer::warning, writer,
                         [](const QString &text) { QMessageBox::warning(nullptr, QStringLiteral("Warning"), text); });
    }
    addConsumer(datWriter_, DeviceDataConsumer::DatRecording);
    addConsumer(abfWriter_, DeviceDataConsumer::AbfRecording);
    addConsumer(plotConsumer_, DeviceDataConsumer::Plot);
    for (const Analysis_t &analysis : table_) {
        addConsumer(analysis.makeConsumer(producer_), analysis.kind);
    }
}

void ConnectedSession::addConsumer(DeviceDataConsumer *consumer, DeviceDataConsumer::Types_t kind) {
    Q_ASSERT(consumersByKind_.count(kind) == 0);
    consumers_ << consumer;
    consumersByKind_[kind] = consumer;
    settings_.connectConsumer(consumer);
    // Companion consumers (children of an analysis's consumer, as the
    // capacitance estimation is of the resistance one) follow the same rate
    // and ranges; they stop and go with their parent.
    for (DeviceDataConsumer *companion :
         consumer->findChildren<DeviceDataConsumer *>(QString(), Qt::FindDirectChildrenOnly)) {
        settings_.connectConsumer(companion);
    }
}

void ConnectedSession::createPlotTab() {
    plotTab_ = new PlotTab(plotConsumer_);
    plotTab_->setObjectName(QStringLiteral("plotTab"));
    delete window_.takeCentralWidget();
    window_.setCentralWidget(plotTab_);
    window_.centralWidget()->setMinimumSize(400, 300);
    QObject::connect(&settings_, &SettingsFanOut::voltageRangeChanged, plotTab_, &PlotTab::onVoltageRangeChanged);
    QObject::connect(&settings_, &SettingsFanOut::currentRangeChanged, plotTab_, &PlotTab::onCurrentRangeChanged);
    QObject::connect(&settings_, &SettingsFanOut::gpRangeChanged, plotTab_, &PlotTab::onGpRangeChanged);
}

void ConnectedSession::createProtocolDocks() {
    protocolDw_ = new ProtocolDockWidget();
    protocolDw_->setObjectName(QStringLiteral("protocolDw"));
    window_.addDockWidget(Qt::RightDockWidgetArea, protocolDw_);
    docks_ << protocolDw_;
    // Play and Record stay in reach of the user whatever panels open.
    placement_.keepClear << protocolDw_;
    // Each writer starts or stops with the dock's requests, raw writer first.
    // At Record every recording still storing ends at the click first; the
    // device's reset and purge the start asks for then wait, in the
    // producer, until each of those recordings' end rows is in the ring.
    QObject::connect(protocolDw_, &ProtocolDockWidget::recordStartResetWanted, protocolDw_,
                     [this] { recorder_.wantReset(); });
    QObject::connect(protocolDw_, &ProtocolDockWidget::recordRequest, protocolDw_, [this](bool start) {
        if (!start) {
            recorder_.stop();
            showRecordings(false);
            return;
        }
        recorder_.record();
        // The window shows at once what the click did, without waiting for a
        // writer's thread.
        showRecordings(start);
    });
    // The ABF files name the holding voltage in force when a recording
    // starts: the one of the dock's first apply, then every change.
    if (const std::optional<vx4cl::Measurement_t> holding = protocolDw_->holdingVoltage()) {
        abfWriter_->onHoldingVoltageChanged(*holding);
    }
    QObject::connect(protocolDw_, &ProtocolDockWidget::holdingVoltageChanged, abfWriter_,
                     &AbfDataWriterConsumer::onHoldingVoltageChanged, Qt::DirectConnection);

    vx4cl::RangedMeasurement_t offsetRange;
    std::vector<vx4cl::Measurement_t> autoOffsets(currentChannelsNum_);
    if (vx4CommLib::getVoltageOffsetRange(offsetRange) == vx4CommLib::Success ||
        vx4CommLib::getAutoVoltageOffsets(autoOffsets) == vx4CommLib::Success) {
        auto *offsets = new VoltageOffsetDockWidget(protocolDw_);
        offsets->setObjectName(QStringLiteral("voltageOffsetDw"));
        window_.addDockWidget(Qt::RightDockWidgetArea, offsets);
        window_.tabifyDockWidget(protocolDw_, offsets);
        protocolDw_->raise();
        docks_ << offsets;
    }
}

void ConnectedSession::pushInitialValues() {
    std::vector<vx4cl::Measurement_t> nominalRates;
    std::vector<vx4cl::Measurement_t> realRates;
    uint16_t defaultIdx = 0;
    vx4CommLib::getSamplingRates(nominalRates, defaultIdx);
    vx4CommLib::getRealSamplingRates(realRates);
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

    emit settings_.samplingRateChanged(entryAt(realRates, defaultIdx), entryAt(nominalRates, defaultIdx));
    acquisitionInfoDw_->onSamplingRateChanged(entryAt(realRates, defaultIdx), entryAt(nominalRates, defaultIdx));
    emit settings_.voltageRangeChanged(voltageRange);
    for (uint32_t k = 0; k < currentChannelsNum_; ++k) {
        emit settings_.currentRangeChanged(currentRanges[k], static_cast<int>(k));
    }
    for (uint32_t k = 0; k < gpChannelsNum_; ++k) {
        emit settings_.gpRangeChanged(gpRanges[k], static_cast<int>(k));
    }
    initialValuesSent_ = true;
    // The plot consumer takes the rate, ranges and duration over before its
    // start and announces them to the plot tab, whose plots then show two
    // seconds.
    plotConsumer_->onDurationChanged(vx4cl::Measurement_t(2.0, vx4cl::noPrefixIndex, "s"));
    plotConsumer_->applySettings();
    plotTab_->setDuration(2.0);
}

void ConnectedSession::connectPreferenceDialogs() {
    QObject::connect(plotPreferencesDialog_, &PlotPreferencesDialog::currentColorChanged, plotTab_,
                     qOverload<int, QColor>(&PlotTab::onCurrentColorChanged));
    QObject::connect(plotPreferencesDialog_, &PlotPreferencesDialog::gpColorChanged, plotTab_,
                     qOverload<int, QColor>(&PlotTab::onGpColorChanged));
    QObject::connect(plotPreferencesDialog_, &PlotPreferencesDialog::voltageColorChanged, plotTab_,
                     qOverload<int, QColor>(&PlotTab::onVoltageColorChanged));
    QObject::connect(plotPreferencesDialog_, &PlotPreferencesDialog::plotColorsChanged, plotTab_,
                     qOverload<QColor>(&PlotTab::onPlotColorsChanged));
    plotPreferencesDialog_->applySavedColors();
    // The dialog goes before the consumers at the teardown, so it is the
    // lambda's context.
    QObject::connect(filterPreferencesDialog_, &FilterPreferencesDialog::setFilteredData, filterPreferencesDialog_,
                     [this](DeviceDataConsumer::Types_t type, bool filterFlag) {
                         if (DeviceDataConsumer *target = consumerOfKind(type)) {
                             target->onSetFilteredData(filterFlag);
                             for (DeviceDataConsumer *companion :
                                  target->findChildren<DeviceDataConsumer *>(QString(), Qt::FindDirectChildrenOnly)) {
                                 companion->onSetFilteredData(filterFlag);
                             }
                         }
                     });
    filterPreferencesDialog_->loadFilterSettings();
}

void ConnectedSession::addMenuEntries() {
    for (QDockWidget *dock : docks_) {
        viewMenu_->addAction(dock->toggleViewAction());
        // A floating dock shown again from the menu goes where it was unless
        // that covers the title bar of a floating dock shown meanwhile.
        QObject::connect(dock->toggleViewAction(), &QAction::triggered, dock, [this, dock](bool shown) {
            if (shown && dock->isFloating() && !windowfit::keepsItsPlace(*dock, window_, false)) {
                windowfit::placeFloating(dock, window_, placement_);
            } else if (shown && dock->isFloating()) {
                placement_.last = dock;
            }
        });
    }
    for (const Panel_t &panel : panels_) {
        panel.menu->addAction(panel.entry);
    }
}

void ConnectedSession::createShortcuts() {
    createProtocolShortcuts();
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
        auto *shortcut = new QShortcut(QKeySequence(entry.keys), &window_);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, plotTab_, entry.slot);
        shortcuts_ << shortcut;
    }
}

void ConnectedSession::createProtocolShortcuts() {
    const auto add = [this](int keys, std::function<void()> action) {
        auto *shortcut = new QShortcut(QKeySequence(keys), &window_);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, protocolDw_, std::move(action));
        shortcuts_ << shortcut;
    };
    ProtocolDockWidget *dock = protocolDw_;
    for (int n = 0; n <= 9; ++n) {
        add(Qt::CTRL | (Qt::Key_0 + n), [dock, n] { dock->onStartProtocolByShortCut(n); });
        add(Qt::CTRL | Qt::SHIFT | (Qt::Key_0 + n), [dock, n] { dock->onRecordProtocolByShortCut(n); });
    }
    add(Qt::CTRL | Qt::Key_Up, [dock] { dock->onIncreaseVhold(); });
    add(Qt::CTRL | Qt::Key_Down, [dock] { dock->onDecreaseVhold(); });
    add(Qt::CTRL | Qt::Key_I, [dock] { dock->onInvertVhold(); });
}

void ConnectedSession::teardown() {
    if (producer_ == nullptr) {
        return; // never built, or torn down already
    }

    // Recordings end where they stand, before any receiver of their signals
    // (labbook, docks) disappears, without waiting for the disk: each keeps
    // what it took from the ring and stores it, and closes its files, on its
    // own thread. From now on their threads touch neither the ring nor its
    // producer nor the recording properties (which go with the protocol
    // dock).
    recorder_.endNow();
    const bool closing = recorder_.isStoring();
    if (closing && labbook_ != nullptr) {
        // The recordings that still close keep the labbook, out of the
        // window: it takes their last notes (the rows not stored, a partial
        // last sweep, a failed write) into their labbook files and the
        // session's, and goes with them.
        docks_.removeAll(labbook_);
        viewMenu_->removeAction(labbook_->toggleViewAction());
        window_.removeDockWidget(labbook_);
        labbook_->setParent(nullptr);
    } else if (labbook_ != nullptr) {
        // What the writers' threads told on their way out (a partial last
        // sweep, a failed write, their losses) waits in the queue for the
        // labbook: it is handed over now, while the labbook takes it into
        // both files. Only the labbook's calls: the writers' own (a warning
        // box, the end of the recording, which the labbook ends as it goes)
        // need nothing that stays.
        QCoreApplication::sendPostedEvents(labbook_, QEvent::MetaCall);
    }
    if (closing) {
        for (DataWriterConsumer *writer : writers_) {
            consumers_.removeAll(writer);
        }
        consumersByKind_.erase(DeviceDataConsumer::DatRecording);
        consumersByKind_.erase(DeviceDataConsumer::AbfRecording);
        ClosingRecordings::adopt(writers_, labbook_);
        labbook_ = nullptr;
    }
    // The temperature controller is told (in its own thread) to save its
    // state and let go; its panel, cut off from it first, goes with the other
    // docks.
    endTemperatureLogic();

    delete plotPreferencesDialog_;
    plotPreferencesDialog_ = nullptr;
    delete filterPreferencesDialog_;
    filterPreferencesDialog_ = nullptr;

    for (QDockWidget *dock : docks_) {
        if (dock != nullptr) {
            viewMenu_->removeAction(dock->toggleViewAction());
            delete dock;
        }
    }
    docks_.clear();
    labbook_ = nullptr;
    acquisitionInfoDw_ = nullptr;
    controlsDw_ = nullptr;
    temperatureDw_ = nullptr;
    protocolDw_ = nullptr;
    for (const Panel_t &panel : panels_) {
        panel.menu->removeAction(panel.entry);
        delete panel.panel;
        delete panel.entry;
    }
    panels_.clear();

    // The producer's stop wakes every reader, so each consumer's stop ends.
    producer_->onStopProducing();
    for (DeviceDataConsumer *consumer : consumers_) {
        consumer->onStopConsuming();
        delete consumer;
    }
    consumers_.clear();
    consumersByKind_.clear();
    writers_.clear();
    recorder_ = Recorder();
    datWriter_ = nullptr;
    abfWriter_ = nullptr;
    plotConsumer_ = nullptr;
    delete producer_;
    producer_ = nullptr;

    if (plotTab_ != nullptr) {
        delete window_.takeCentralWidget();
        plotTab_ = nullptr;
    }
    qDeleteAll(shortcuts_);
    shortcuts_.clear();
}
