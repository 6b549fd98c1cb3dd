/*
 * Turns a double click of the chosen button into a whole selection at once: Begin, Append and End
 * go out together, leaving no selection half open.
 */
#include "plots/doubleclickmachine.h"

#include <QMouseEvent>

DoubleClickMachine::DoubleClickMachine(Qt::MouseButton button) : QwtPickerMachine(PointSelection), button(button) {}

QList<QwtPickerMachine::Command> DoubleClickMachine::transition(const QwtEventPattern &, const QEvent *event) {
    QList<Command> commands;
    if (event->type() == QEvent::MouseButtonDblClick && static_cast<const QMouseEvent *>(event)->button() == button) {
        commands << Begin << Append << End;
    }
    return commands;
}
