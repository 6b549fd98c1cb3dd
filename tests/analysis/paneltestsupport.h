#ifndef VX4_TESTS_ANALYSIS_PANELTESTSUPPORT_H
#define VX4_TESTS_ANALYSIS_PANELTESTSUPPORT_H

#include "devicelib/measurement.h"

#include <QCoreApplication>
#include <QString>
#include <QTableWidget>
#include <QToolButton>
#include <QWidget>

#include <functional>

namespace vx4test {

// The panel's toolbar button with this tooltip, or null.
inline QToolButton *toolButton(QWidget *panel, const char *tooltip) {
    for (QToolButton *b : panel->findChildren<QToolButton *>()) {
        if (b->toolTip() == QLatin1String(tooltip)) {
            return b;
        }
    }
    return nullptr;
}

// The text of a table cell, empty when the cell has no item.
inline QString cellText(const QTableWidget *table, int row, int column) {
    const QTableWidgetItem *item = table->item(row, column);
    return item == nullptr ? QString() : item->text();
}

// Processes events until `condition` holds; false after 60 s.
bool processUntil(const std::function<bool()> &condition);

inline vx4cl::RangedMeasurement_t picoamperes(double max = 200.0) {
    return vx4cl::RangedMeasurement_t(-max, max, max / 32767.0, 1, "A");
}

} // namespace vx4test

#endif
