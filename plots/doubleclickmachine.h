#ifndef VX4_PLOTS_DOUBLECLICKMACHINE_H
#define VX4_PLOTS_DOUBLECLICKMACHINE_H

#include <qwt_picker_machine.h>

// Picker state machine that selects a point on a double click of one mouse
// button and ignores every other event. It keeps no state.
class DoubleClickMachine : public QwtPickerMachine {
public:
    explicit DoubleClickMachine(Qt::MouseButton button = Qt::RightButton);

    QList<Command> transition(const QwtEventPattern &eventPattern, const QEvent *event) override;

private:
    const Qt::MouseButton button;
};

#endif
