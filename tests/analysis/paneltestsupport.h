#ifndef VX4_TESTS_ANALYSIS_PANELTESTSUPPORT_H
#define VX4_TESTS_ANALYSIS_PANELTESTSUPPORT_H

#include "devicelib/measurement.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <vector>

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

// The records of CSV text, each split into its fields as RFC 4180 reads
// them: a field between double quotes keeps separators and line breaks, and
// "" inside it is one double quote. Lines end with "\n" (a "\r" before it
// is dropped); the line break after the last record ends no further record.
inline std::vector<QStringList> readCsvText(const QString &text, const QString &separator) {
    std::vector<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    bool started = false; // the record has begun
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
            continue;
        }
        if (c == QLatin1Char('"') && field.isEmpty()) {
            quoted = true;
            started = true;
        } else if (text.mid(i, separator.size()) == separator) {
            record << field;
            field.clear();
            started = true;
            i += separator.size() - 1;
        } else if (c == QLatin1Char('\n')) {
            if (field.endsWith(QLatin1Char('\r'))) {
                field.chop(1);
            }
            record << field;
            records.push_back(record);
            record.clear();
            field.clear();
            started = false;
        } else {
            field += c;
            started = true;
        }
    }
    if (started) {
        record << field;
        records.push_back(record);
    }
    return records;
}

inline vx4cl::RangedMeasurement_t picoamperes(double max = 200.0) {
    return vx4cl::RangedMeasurement_t(-max, max, max / 32767.0, 1, "A");
}

} // namespace vx4test

#endif
