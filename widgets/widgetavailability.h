#ifndef VX4_APP_WIDGETS_WIDGETAVAILABILITY_H
#define VX4_APP_WIDGETS_WIDGETAVAILABILITY_H

#include <QString>

class QWidget;

// Marks an option widget as available (shown, no style, no tooltip) or not
// (hidden, red background, the given tooltip).
void setWidgetAvailability(QWidget *widget, bool available, QString tooltip);

#endif
