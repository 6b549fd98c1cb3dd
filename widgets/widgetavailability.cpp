/*
 * Switches a widget between shown and hidden, with matching style and tooltip; a null widget is
 * ignored.
 */
#include "widgets/widgetavailability.h"

#include <QWidget>

void setWidgetAvailability(QWidget *widget, bool available, QString tooltip) {
    if (widget == nullptr) {
        return;
    }
    if (available) {
        // Clears any style sheet set on the widget itself, not just the red one.
        widget->setStyleSheet(QString());
        widget->setToolTip(QString());
    } else {
        widget->setStyleSheet("background-color: rgb(255, 128, 128)");
        widget->setToolTip(tooltip);
    }
    widget->setVisible(available);
}
