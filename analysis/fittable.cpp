/*
 * Supplies the colours, number texts and table rows that fit results are shown with. The next free
 * table row is kept in the caller's fitRows, which appendFitRows() advances and clearFitTable()
 * zeroes, so a table needs one counter of its own that stays in step with it.
 */
#include "analysis/fittable.h"

#include <QLocale>
#include <QTableWidget>
#include <QTableWidgetItem>

QColor fitColour(int index) {
    static const char *const names[] = {"Red",           "LightSalmon", "SteelBlue", "Yellow", "Fuchsia", "PaleGreen",
                                        "PaleTurquoise", "Cornsilk",    "HotPink",   "Peru",   "Maroon"};
    constexpr int count = int(sizeof(names) / sizeof(names[0]));
    // In C++ the remainder takes the sign of the index, so the count is added before a second %:
    // −1 gives 10 (Maroon), 11 gives 0 (Red).
    const int i = ((index % count) + count) % count;
    return QColor(QString::fromLatin1(names[i]));
}

QString fitNumber(double value) {
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

namespace {

void setCell(QTableWidget *table, int row, int column, const QString &text) {
    if (column >= table->columnCount()) {
        table->setColumnCount(column + 1);
    }
    table->setItem(row, column, new QTableWidgetItem(text));
}

} // namespace

void appendFitRows(QTableWidget *table, int &fitRows, const QStringList &headers, const QString &name,
                   const std::vector<double> &values) {
    // clearContents() keeps the table's size, so after a clear the old rows are filled again
    // before new ones are added.
    if (table->rowCount() < fitRows + 2) {
        table->setRowCount(fitRows + 2);
    }
    for (int k = 0; k < headers.size(); ++k) {
        setCell(table, fitRows, k + 1, headers[k]);
    }
    setCell(table, fitRows + 1, 0, name);
    for (size_t k = 0; k < values.size(); ++k) {
        setCell(table, fitRows + 1, int(k) + 1, fitNumber(values[k]));
    }
    fitRows += 2;
}

void clearFitTable(QTableWidget *table, int &fitRows) {
    table->clearContents();
    fitRows = 0;
}
