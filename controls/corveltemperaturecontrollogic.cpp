/*
 * Runs a temperature controller through a cycle of search, attach, poll and release, driven by a
 * one-second timer. While attachState_ is 0 a tick tries to attach; while it is 1 a tick reads the
 * temperature, and a failed call puts it back to 0 so that a later tick starts over. User changes
 * travel the other way: the panel's signals update current_ and go on to the controller if an
 * interface is held. stopping() is tested between the blocking calls so that the closing slots get
 * their turn soon.
 */
#include "controls/corveltemperaturecontrollogic.h"

#include "tclib/corveltemperaturecontrolinterface.h"

#include <QThread>
#include <QTimer>

namespace {

constexpr int pollIntervalMs = 1000;
// Attached polls between two sanity checks.
constexpr int sanityCheckEvery = 10;
// The pause around the save-default command at disconnect.
constexpr unsigned long settleMs = 50;

} // namespace

CorvelTemperatureControlLogic::CorvelTemperatureControlLogic(CorvelTemperatureControlWidget *widget, int channels) {
    using Widget = CorvelTemperatureControlWidget;
    using Logic = CorvelTemperatureControlLogic;
    // The first group carries state to the panel, the second brings the user's changes back. With
    // the two objects in different threads, Qt's default connection type queues these calls.
    connect(this, &Logic::setWidgetVisibility, widget, &Widget::onVisibilitySet);
    connect(this, &Logic::temperatureRead, widget, &Widget::onTemperatureRead);
    connect(this, &Logic::enableWidgetControls, widget, &Widget::onEnableControls);
    connect(this, &Logic::disableWidgetControls, widget, &Widget::onDisableControls);
    connect(this, &Logic::setWidgetTemperatureLimits, widget, &Widget::onSetTemperatureLimits);
    connect(this, &Logic::enableWidgetVisibilityChange, widget, &Widget::onEnableVisibilityChange);
    connect(this, &Logic::temperatureControlStateRead, widget, &Widget::onTemperatureControlStateRead);
    connect(widget, &Widget::channelChanged, this, &Logic::onChannelChanged);
    connect(widget, &Widget::setTemperatureChanged, this, &Logic::onSetTemperatureChanged);
    connect(widget, &Widget::temperatureControlStateChanged, this, &Logic::onTemperatureControlStateChanged);

    for (int i = 0; i < channels; ++i) {
        channels_.push_back(TemperatureChannelSettings_t{i, 0.0, false});
    }
    if (!channels_.empty()) {
        current_ = channels_.front();
    }
}

CorvelTemperatureControlLogic::~CorvelTemperatureControlLogic() {
    releaseInterface();
    delete timer_;
}

void CorvelTemperatureControlLogic::setTemperatureLimits(int min, int max) {
    minTemperature_ = min;
    maxTemperature_ = max;
    emit setWidgetTemperatureLimits(min, max);
}

void CorvelTemperatureControlLogic::onStartDetecting() {
    // A timer that still exists means detection was started already, and a second one would double
    // the polling. onDisconnect clears the pointer, which makes a new start possible.
    if (stopping() || timer_ != nullptr) {
        return;
    }
    // Made here, so that it lives and fires in this object's thread.
    timer_ = new QTimer();
    connect(timer_, &QTimer::timeout, this, &CorvelTemperatureControlLogic::onTimerUpdate);
    timer_->setInterval(pollIntervalMs);
    detecting_ = true;
    attachState_ = 0;
    timer_->start();
}

void CorvelTemperatureControlLogic::onTimerUpdate() {
    if (!detecting_ || stopping()) {
        return;
    }
    // Hiding the panel makes it refuse later visibility requests, so permission is renewed before
    // attach() or pollAttached() can ask for the controls or the hint.
    emit enableWidgetVisibilityChange(true);
    if (attachState_ == 0) {
        attach();
    } else {
        pollAttached();
    }
}

void CorvelTemperatureControlLogic::attach() {
    CorvelTemperatureControlInterface *found = CorvelTemperatureControlInterface::getInterface();
    if (found == nullptr) {
        return;
    }
    // One left from before a disconnect and a new start goes first.
    releaseInterface();
    interface_ = found;
    interfaceHeld_ = true;
    // Marked before connect(), because a stop during that call returns early and closeController()
    // asks for a save only where it finds 1 here.
    attachState_ = 1;
    if (stopping()) {
        return; // the disconnect releases it
    }
    if (!interface_->connect()) {
        emit setWidgetVisibility(CorvelTemperatureControlWidget::VisibilityHint);
        releaseInterface();
        attachState_ = 0;
        return;
    }
    if (stopping()) {
        return; // the disconnect has it save its state and closes the port
    }
    // current_ takes over the controller's own control state and set-point here, so the panel
    // starts from what the controller is doing and not from the record's defaults.
    if (!interface_->getSetTemperature(current_.channel, current_.active, current_.setTemperature)) {
        dropController();
        return;
    }
    emit setWidgetVisibility(CorvelTemperatureControlWidget::VisibilityControls);
    emit temperatureControlStateRead(current_.active);
    if (current_.active) {
        emit enableWidgetControls(current_.setTemperature);
    } else {
        emit disableWidgetControls();
    }
}

void CorvelTemperatureControlLogic::pollAttached() {
    bool ok = true;
    // The counter runs from 0 to 9, so the checks fall on attached polls 1, 11, 21 and so on.
    if (tickCounter_ == 0) {
        ok = interface_->sanityCheck(current_.channel, current_.active, current_.setTemperature);
    }
    // A stop after the check leaves ok true: the controller stays held, so that closeController()
    // can still have it save its state.
    if (ok && !stopping()) {
        double temperature = 0.0;
        ok = interface_->getTemperature(current_.channel, temperature);
        if (ok) {
            emit temperatureRead(temperature);
        }
    }
    if (!ok) {
        dropController();
    }
    // Counted across attachments, failed polls included.
    tickCounter_ = (tickCounter_ + 1) % sanityCheckEvery;
}

void CorvelTemperatureControlLogic::dropController() {
    emit setWidgetVisibility(CorvelTemperatureControlWidget::VisibilityHint);
    interface_->disconnect();
    releaseInterface();
    attachState_ = 0;
}

void CorvelTemperatureControlLogic::releaseInterface() {
    delete interface_;
    interface_ = nullptr;
    interfaceHeld_ = false;
}

void CorvelTemperatureControlLogic::onDisconnect() {
    if (timer_ != nullptr) {
        timer_->stop();
        delete timer_;
        timer_ = nullptr;
    }
    closeController();
}

void CorvelTemperatureControlLogic::onDisconnectInterface() {
    // The timer is left running here; detecting_ is false afterwards, so its ticks return at once.
    closeController();
}

void CorvelTemperatureControlLogic::closeController() {
    emit setWidgetVisibility(CorvelTemperatureControlWidget::VisibilityHidden);
    detecting_ = false;
    QThread::msleep(settleMs);
    // interfaceHeld_ is tested first because interface_ is null when nothing is held. The object
    // stays held after the port closes, until a new attach or the destructor releases it.
    if (!interfaceHeld_ || !interface_->isConnected()) {
        return;
    }
    if (attachState_ == 1) {
        interface_->saveStateDefault();
        QThread::msleep(settleMs);
    }
    interface_->disconnect();
}

void CorvelTemperatureControlLogic::onChannelChanged(int channelIdx) {
    // Nothing in the program changes the channel; an index without a record
    // is ignored.
    if (channelIdx < 0 || static_cast<size_t>(channelIdx) >= channels_.size()) {
        return;
    }
    current_ = channels_[static_cast<size_t>(channelIdx)];
}

void CorvelTemperatureControlLogic::onSetTemperatureChanged(double temperature) {
    current_.setTemperature = temperature;
    if (interfaceHeld_) {
        interface_->setTemperature(current_.channel, temperature, current_.active);
    }
}

void CorvelTemperatureControlLogic::onTemperatureControlStateChanged(bool active) {
    current_.active = active;
    if (active) {
        // The panel answers with the set-point, which is then sent with the
        // control on.
        emit enableWidgetControls(current_.setTemperature);
        return;
    }
    emit disableWidgetControls();
    // Switching off draws no answer from the panel, which just disables its box, so the set-point
    // is sent from here with the control off.
    if (interfaceHeld_) {
        interface_->setTemperature(current_.channel, current_.setTemperature, false);
    }
}
