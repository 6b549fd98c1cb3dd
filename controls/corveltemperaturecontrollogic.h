#ifndef VX4_CONTROLS_CORVELTEMPERATURECONTROLLOGIC_H
#define VX4_CONTROLS_CORVELTEMPERATURECONTROLLOGIC_H

#include "controls/corveltemperaturecontrolwidget.h"

#include <QObject>

#include <atomic>
#include <vector>

class CorvelTemperatureControlInterface;
class QTimer;

// One channel of the temperature controller as the panel knows it.
struct TemperatureChannelSettings_t {
    int channel = 0;
    double setTemperature = 0.0; // degrees Celsius
    bool active = false;         // temperature control on
};

// Finds, attaches and polls the serial temperature controller and drives its
// panel. Lives in a thread of its own: every interface call (each may block
// for seconds when the controller is silent) runs there, and it talks to the
// panel through queued signals only. Once a second (after onStartDetecting)
// a poll attaches the controller when none is held, or reads its temperature
// (with a sanity check on every tenth attached poll); a failure drops the
// controller and the next poll tries again.
//
// At the end the owner calls requestStop() from its own thread, so that a
// poll in progress returns after its current interface call, then queues
// onDisconnect to this object's thread, which tells an attached controller
// to save its state and closes the port (the owner need not wait for it: it
// cuts the object off from the panel first).
class CorvelTemperatureControlLogic : public QObject {
    Q_OBJECT

public:
    // Connects itself with `widget` (not owned) and makes `channels` channel
    // records, all at set-point 0 and control off; the current one is
    // channel 0.
    CorvelTemperatureControlLogic(CorvelTemperatureControlWidget *widget, int channels);
    ~CorvelTemperatureControlLogic() override;

    // Stores the controller's limits (degrees Celsius) and hands them to the
    // panel.
    void setTemperatureLimits(int min, int max);
    // Any thread. Ends the polling: a poll in progress stops after its current
    // interface call, and no later one starts.
    void requestStop() { stopRequested_ = true; }

    // For the tests, in this object's thread.
    bool isAttached() const { return attachState_ == 1; }
    bool holdsInterface() const { return interfaceHeld_; }
    const TemperatureChannelSettings_t &currentSettings() const { return current_; }
    int tickCounter() const { return tickCounter_; }

signals:
    void enableWidgetVisibilityChange(bool flag);
    void temperatureRead(double temperature);
    void enableWidgetControls(double temperature);
    void disableWidgetControls();
    void setWidgetVisibility(CorvelTemperatureControlWidget::Visibility_t state);
    void setWidgetTemperatureLimits(int min, int max);
    // The controller's control state, read at attach.
    void temperatureControlStateRead(bool active);

public slots:
    void onStartDetecting();
    void onDisconnect();
    void onDisconnectInterface();
    void onChannelChanged(int channelIdx);
    void onSetTemperatureChanged(double temperature);
    void onTemperatureControlStateChanged(bool active);

private slots:
    void onTimerUpdate();

private:
    bool stopping() const { return stopRequested_; }
    void attach();
    void pollAttached();
    // Reports the hint, closes the port and releases the interface.
    void dropController();
    void releaseInterface();
    // Hides the panel and, when a connected controller is held, has an
    // attached one save its state, then closes the port.
    void closeController();

    CorvelTemperatureControlInterface *interface_ = nullptr;
    bool interfaceHeld_ = false;
    int attachState_ = 0;
    bool detecting_ = false;
    QTimer *timer_ = nullptr;
    TemperatureChannelSettings_t current_;
    std::vector<TemperatureChannelSettings_t> channels_;
    int tickCounter_ = 0;
    int minTemperature_ = 0;
    int maxTemperature_ = 0;
    std::atomic<bool> stopRequested_{false};
};

#endif
