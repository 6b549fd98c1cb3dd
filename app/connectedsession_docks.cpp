// ConnectedSession's control, all-channels, temperature and tool docks and
// their links to the fan-out, the plot tab, the writers and the producer;
// the temperature controller's logic in a thread of the window's, and its end.
#include "app/connectedsession.h"

#include "acquisition/datawriterconsumer.h"
#include "acquisition/devicedataproducer.h"
#include "acquisition/recordsettingsdialog.h"
#include "app/acquisitioninfodockwidget.h"
#include "app/devicetooldocks.h"
#include "controls/allchannelscontrolsdockwidget.h"
#include "controls/compensationsdockwidget.h"
#include "controls/controlsdockwidget.h"
#include "controls/corveltemperaturecontrollogic.h"
#include "controls/corveltemperaturecontrolwidget.h"
#include "controls/paviowashercontrol.h"
#include "controls/protocoldockwidget.h"
#include "devicelib/vx4commlib.h"
#include "plots/plottab.h"

#include <QDockWidget>
#include <QMainWindow>
#include <QThread>

namespace {

// The thread the temperature logics of one window live in, one connection's
// after the other's, from the first connection with the controller until the
// window goes. Each logic's closing exchange and deletion are queued to it at
// the disconnect, so the next connection's logic, started behind them, opens
// the port only once the previous one has let it go; no click waits for
// either. The window's end lets what is queued run out (a closing exchange
// in progress included) before the thread ends, waiting at most
// kEndWaitMs.
class TemperatureLogicHost final : public QObject {
public:
    static constexpr unsigned long kEndWaitMs = 15000;

    // The host of `window`, made at the first call.
    static TemperatureLogicHost &of(QObject &window) {
        for (QObject *child : window.children()) {
            if (auto *host = dynamic_cast<TemperatureLogicHost *>(child)) {
                return *host;
            }
        }
        return *new TemperatureLogicHost(window);
    }

    QThread *thread() const { return thread_; }

    // Queues `logic`'s disconnect (the closing exchange) and then its deletion
    // to its thread, behind whatever it was asked before.
    void retire(CorvelTemperatureControlLogic *logic) {
        QMetaObject::invokeMethod(
            anchor_,
            [logic] {
                logic->onDisconnect();
                delete logic;
            },
            Qt::QueuedConnection);
    }

    ~TemperatureLogicHost() override {
        QThread *thread = thread_;
        QMetaObject::invokeMethod(
            anchor_, [thread] { thread->quit(); }, Qt::QueuedConnection);
        if (!thread->wait(kEndWaitMs)) {
            // Deleting a running thread would end the program at once; it is
            // left to the process's exit instead.
            qWarning("The temperature controller's thread did not end in time.");
            return;
        }
        delete anchor_;
        delete thread;
    }

    TemperatureLogicHost(const TemperatureLogicHost &) = delete;
    TemperatureLogicHost &operator=(const TemperatureLogicHost &) = delete;

private:
    explicit TemperatureLogicHost(QObject &window) : QObject(&window) {
        // Without a parent: a thread that does not end in time must outlive
        // its host.
        thread_ = new QThread();
        thread_->setObjectName(QStringLiteral("temperatureLogic"));
        anchor_ = new QObject();
        anchor_->moveToThread(thread_);
        thread_->start();
    }

    QThread *thread_ = nullptr;
    // Lives in the thread: what is queued to it runs there, in order.
    QObject *anchor_ = nullptr;
};

} // namespace

void ConnectedSession::createControlDocks() {
    // The compensations dock follows the protocol and offsets docks in the
    // dock list; it works through its own connections.
    if (vx4CommLib::hasCFastCompensation() == vx4CommLib::Success) {
        auto *compensations = new CompensationsDockWidget();
        compensations->setObjectName(QStringLiteral("compensationsDw"));
        window_.addDockWidget(Qt::LeftDockWidgetArea, compensations);
        docks_ << compensations;
    }
    // The washer's preset speeds and rotations, before the controls.
    if (vx4CommLib::hasWasher() == vx4CommLib::Success) {
        auto *washer = new PavioWasherControl();
        washer->setObjectName(QStringLiteral("pavioWasherCtrlDw"));
        window_.addDockWidget(Qt::LeftDockWidgetArea, washer);
        docks_ << washer;
    }
    // Built from the device's answers; the device has every default when the
    // constructor returns, before anything is connected to it.
    controlsDw_ = new ControlsDockWidget();
    controlsDw_->setObjectName(QStringLiteral("controlsDw"));
    window_.addDockWidget(Qt::LeftDockWidgetArea, controlsDw_);
    docks_ << controlsDw_;
}

void ConnectedSession::createAllChannelsAndTemperatureDocks() {
    auto *allChannels = new AllChannelsControlsDockWidget();
    allChannels->setObjectName(QStringLiteral("allChannelsControlsDw"));
    window_.addDockWidget(Qt::TopDockWidgetArea, allChannels);
    docks_ << allChannels;

    // "All" is the current channels for the device's own features, and the
    // current and general-purpose channels for the plots and the writers.
    const int current = static_cast<int>(currentChannelsNum_);
    const int plotted = static_cast<int>(currentChannelsNum_ + gpChannelsNum_);
    PlotTab *tab = plotTab_;
    QObject::connect(allChannels, &AllChannelsControlsDockWidget::baselineTracking, tab,
                     [tab, plotted](bool on) { tab->onBaselineTracking(plotted, on); });
    QObject::connect(allChannels, &AllChannelsControlsDockWidget::selectStimulusChannel, tab,
                     [tab, current](bool on) { tab->onSelectStimulusChannel(current, on); });
    QObject::connect(allChannels, &AllChannelsControlsDockWidget::digitalOffsetCompensation, tab,
                     [tab, current](bool on) { tab->onDigitalOffsetCompensation(current, on); });
    QObject::connect(allChannels, &AllChannelsControlsDockWidget::zap, allChannels,
                     [current] { vx4CommLib::zap(static_cast<uint16_t>(current)); });
    QObject::connect(allChannels, &AllChannelsControlsDockWidget::switchChannelsOn, tab,
                     [tab, plotted, writers = writers_, plan = protocolDw_->getRecordSettingsDialog()](bool on) {
                         tab->onSwitchChannelOn(plotted, on);
                         for (DataWriterConsumer *writer : writers) {
                             for (int position = 0; position < plotted; ++position) {
                                 writer->setChannelActive(position, on);
                             }
                         }
                         for (int position = 0; position < plotted; ++position) {
                             plan->setChannelActive(position, on);
                         }
                     });
    QObject::connect(allChannels, &AllChannelsControlsDockWidget::hideSwitchedOffChannels, tab,
                     &PlotTab::onHideOffedChannels);

    if (vx4CommLib::hasTemperatureController() != vx4CommLib::Success) {
        return;
    }
    temperatureDw_ = new CorvelTemperatureControlWidget();
    temperatureDw_->setObjectName(QStringLiteral("corvelTemperatureControlDw"));
    window_.addDockWidget(Qt::TopDockWidgetArea, temperatureDw_);
    docks_ << temperatureDw_;
    temperatureLogic_ = new CorvelTemperatureControlLogic(temperatureDw_, 4);
    int32_t minTemperature = 0;
    int32_t maxTemperature = 0;
    if (vx4CommLib::getTemperatureControlRange(minTemperature, maxTemperature) == vx4CommLib::Success) {
        // Still in this thread: the set-point box takes the range at once.
        temperatureLogic_->setTemperatureLimits(minTemperature, maxTemperature);
    }
    // The window's temperature thread: a previous connection's logic still
    // closing its controller there goes first.
    temperatureThread_ = TemperatureLogicHost::of(window_).thread();
    temperatureLogic_->moveToThread(temperatureThread_);
    // Every later call reaches the logic in its own thread.
    QMetaObject::invokeMethod(temperatureLogic_, &CorvelTemperatureControlLogic::onStartDetecting,
                              Qt::QueuedConnection);
}

void ConnectedSession::createToolDocks() {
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
        window_.addDockWidget(Qt::RightDockWidgetArea, dock);
        dock->setFloating(true);
        docks_ << dock;
    }
}

void ConnectedSession::connectControlDocks() {
    // Every accepted range reaches the consumers, the panels and the plot tab
    // through the fan-out. The rows arrive at the selected rate times the
    // oversampling ratio: that is the rate every receiver is given.
    QObject::connect(controlsDw_, &ControlsDockWidget::voltageRangeChanged, &settings_,
                     &SettingsFanOut::voltageRangeChanged);
    QObject::connect(controlsDw_, &ControlsDockWidget::currentRangeChanged, &settings_,
                     &SettingsFanOut::currentRangeChanged);
    QObject::connect(controlsDw_, &ControlsDockWidget::gpRangeChanged, &settings_, &SettingsFanOut::gpRangeChanged);
    // The protocol dock bounds its voltages by the stimulus range in force.
    QObject::connect(controlsDw_, &ControlsDockWidget::voltageRangeChanged, protocolDw_,
                     &ProtocolDockWidget::onStimulusRangeChanged);
    QObject::connect(controlsDw_, &ControlsDockWidget::samplingRateChanged, &settings_,
                     [this](vx4cl::Measurement_t /*base*/, vx4cl::Measurement_t rate) {
                         emit settings_.samplingRateChanged(rate, rate);
                     });
    // The acquisition information shows the bandwidth of the base rate and
    // bounds the cut-off by the rate the rows arrive at: it takes both.
    QObject::connect(controlsDw_, &ControlsDockWidget::samplingRateChanged, acquisitionInfoDw_,
                     &AcquisitionInfoDockWidget::onSamplingRateChanged);
    // Automatic ranging: the producer asks for steps of the range in force
    // on every channel, and learns whether "Auto" is checked. Both queued.
    QObject::connect(
        producer_, &DeviceDataProducer::frontEndCurrentRangeChange, controlsDw_,
        [controls = controlsDw_, channels = static_cast<int>(currentChannelsNum_)](int rangeChange) {
            controls->onSetCurrentRange(controls->currentRangeIndex() + rangeChange, channels);
        },
        Qt::QueuedConnection);
    QObject::connect(controlsDw_, &ControlsDockWidget::currentRangeAuto, producer_,
                     &DeviceDataProducer::onEnableCurrentRangeChange, Qt::QueuedConnection);
}

void ConnectedSession::endTemperatureLogic() {
    if (temperatureLogic_ == nullptr) {
        return;
    }
    // The panel goes with the session while the logic may still be closing
    // the controller: from now on they know nothing of each other.
    QObject::disconnect(temperatureLogic_, nullptr, temperatureDw_, nullptr);
    QObject::disconnect(temperatureDw_, nullptr, temperatureLogic_, nullptr);
    // A poll in progress returns after its current exchange; the disconnect
    // (the controller saves its state, the port is closed) and the logic's
    // deletion then run in its thread, without the GUI thread waiting.
    temperatureLogic_->requestStop();
    TemperatureLogicHost::of(window_).retire(temperatureLogic_);
    temperatureLogic_ = nullptr;
    temperatureThread_ = nullptr;
}
