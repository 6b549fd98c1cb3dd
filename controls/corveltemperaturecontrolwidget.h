#ifndef VX4_CONTROLS_CORVELTEMPERATURECONTROLWIDGET_H
#define VX4_CONTROLS_CORVELTEMPERATURECONTROLWIDGET_H

#include <QDockWidget>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;

// The "Cor]v[el temperature controller" dock: the chamber temperature, the
// set-point and the temperature control's switch, or a hint while no
// controller is attached. It only shows what its logic tells it
// (CorvelTemperatureControlLogic, in a thread of its own) and reports what
// the user does; every connection with the logic is queued. GUI thread only.
class CorvelTemperatureControlWidget : public QDockWidget {
    Q_OBJECT

public:
    // What the panel shows.
    enum Visibility_t {
        VisibilityHidden = 0,   // the dock is hidden
        VisibilityControls = 1, // the controls, without the hint
        VisibilityHint = 2      // the hint, without the controls
    };
    Q_ENUM(Visibility_t)

    explicit CorvelTemperatureControlWidget(QWidget *parent = nullptr);

    Visibility_t visibilityState() const { return state_; }
    // For the tests.
    QLabel *temperatureLabel() const { return temperatureLabel_; }
    QDoubleSpinBox *setPointBox() const { return setPointBox_; }
    QCheckBox *activationBox() const { return activationBox_; }
    QWidget *controls() const { return controls_; }
    QLabel *hint() const { return hint_; }

signals:
    void channelChanged(int channelIdx);
    void setTemperatureChanged(double temperature);
    void temperatureControlStateChanged(bool active);

public slots:
    void onVisibilitySet(CorvelTemperatureControlWidget::Visibility_t state);
    void onTemperatureRead(double temperature);
    void onEnableControls(double temperature);
    void onDisableControls();
    void onSetTemperatureLimits(int min, int max);
    void onEnableVisibilityChange(bool state);
    // The controller's own control state, read at attach: the box follows it
    // without reporting a change back.
    void onTemperatureControlStateRead(bool active);

private:
    QWidget *controls_ = nullptr;
    QLabel *temperatureLabel_ = nullptr;
    QDoubleSpinBox *setPointBox_ = nullptr;
    QCheckBox *activationBox_ = nullptr;
    QLabel *hint_ = nullptr;
    Visibility_t state_ = VisibilityHint;
    bool visibilityChangeAllowed_ = true;
};

#endif
