/*
 * Builds the temperature panel and switches it between two views, the controls and a hint, or
 * hides the dock. The logic's signals arrive at the slots and change the label, the boxes and the
 * visibility; the user's edits leave through signals wired straight from the set-point box and the
 * checkbox. Some slots change the same boxes that report edits, so whether such a change goes back
 * to the logic is decided slot by slot.
 */
#include "controls/corveltemperaturecontrolwidget.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

CorvelTemperatureControlWidget::CorvelTemperatureControlWidget(QWidget *parent) : QDockWidget(parent) {
    setWindowTitle(QStringLiteral("Cor]v[el temperature controller"));

    auto *content = new QWidget(this);
    content->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(1, 1, 1, 1);

    controls_ = new QWidget(content);
    auto *grid = new QGridLayout(controls_);
    grid->setContentsMargins(1, 1, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Current temperature:"), controls_), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Set temperature:"), controls_), 0, 1);
    temperatureLabel_ = new QLabel(QStringLiteral("-----°C"), controls_);
    temperatureLabel_->setTextFormat(Qt::PlainText);
    QFont big = temperatureLabel_->font();
    big.setPointSize(28);
    temperatureLabel_->setFont(big);
    temperatureLabel_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    grid->addWidget(temperatureLabel_, 1, 0, 2, 1);
    setPointBox_ = new QDoubleSpinBox(controls_);
    setPointBox_->setRange(-10.0, 50.0);
    setPointBox_->setSingleStep(0.1);
    setPointBox_->setDecimals(1);
    setPointBox_->setValue(25.0);
    // A typed value is reported only when editing ends.
    setPointBox_->setKeyboardTracking(false);
    grid->addWidget(setPointBox_, 1, 1);
    activationBox_ = new QCheckBox(QStringLiteral("Activate temperature control"), controls_);
    activationBox_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    grid->addWidget(activationBox_, 2, 1);
    layout->addWidget(controls_);

    hint_ = new QLabel(QStringLiteral("Temperature Control device not connected. If you own a Temperature Controller "
                                      "device please verify it is connected, powered up, check valves are opened and "
                                      "then press for a few seconds the Reset button in front of it."),
                       content);
    hint_->setWordWrap(true);
    hint_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    layout->addWidget(hint_);
    setWidget(content);

    // Connected after the range and the starting value are set, so building the panel reports no
    // set-point.
    connect(setPointBox_, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &CorvelTemperatureControlWidget::setTemperatureChanged);
    connect(activationBox_, &QCheckBox::toggled, this, &CorvelTemperatureControlWidget::temperatureControlStateChanged);

    // The panel starts with the hint. The dock itself is shown by the window
    // it is added to: shown here, without a parent, it would open as a
    // window of its own.
    controls_->hide();
    hint_->show();
    state_ = VisibilityHint;
}

void CorvelTemperatureControlWidget::onVisibilitySet(CorvelTemperatureControlWidget::Visibility_t state) {
    // After a hide, requests still queued from the logic would bring the dock back; they are
    // dropped, with state_ unchanged, until onEnableVisibilityChange(true) arrives.
    if (!visibilityChangeAllowed_) {
        return;
    }
    state_ = state;
    switch (state) {
    case VisibilityHidden:
        hide();
        visibilityChangeAllowed_ = false;
        break;
    case VisibilityControls:
        hint_->hide();
        controls_->show();
        show();
        break;
    case VisibilityHint:
        controls_->hide();
        hint_->show();
        show();
        break;
    }
}

void CorvelTemperatureControlWidget::onTemperatureRead(double temperature) {
    // Six significant digits without trailing zeros: 24.56789 shows as 24.5679 and 25.0 as 25.
    temperatureLabel_->setText(QString::number(temperature, 'g', 6) + QStringLiteral("°C"));
}

void CorvelTemperatureControlWidget::onEnableControls(double temperature) {
    setPointBox_->setEnabled(true);
    setPointBox_->setValue(temperature);
    // valueChanged stays silent when the box already holds this value, so the report is made
    // explicitly. The logic relies on it to send the set-point after the control is switched on.
    emit setTemperatureChanged(temperature);
    repaint();
}

void CorvelTemperatureControlWidget::onDisableControls() {
    // The checkbox stays usable, so the control can be switched on again.
    setPointBox_->setEnabled(false);
}

void CorvelTemperatureControlWidget::onSetTemperatureLimits(int min, int max) {
    // A value outside the new limits moves to the nearer one and is reported as a change: 25 with
    // limits 30 to 45 becomes 30.
    setPointBox_->setRange(min, max);
}

void CorvelTemperatureControlWidget::onEnableVisibilityChange(bool state) {
    visibilityChangeAllowed_ = state;
}

void CorvelTemperatureControlWidget::onTemperatureControlStateRead(bool active) {
    // Without the blocker, toggled would reach the logic as if the user had clicked, and the logic
    // would start its switch-on or switch-off sequence.
    const QSignalBlocker blocker(activationBox_);
    activationBox_->setChecked(active);
}
