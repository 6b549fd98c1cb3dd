#ifndef VX4_ANALYSIS_FITTABLE_H
#define VX4_ANALYSIS_FITTABLE_H

#include <QColor>
#include <QString>
#include <QStringList>

#include <vector>

class QTableWidget;

// The colour of the index-th fitted curve of a panel ("Red", "LightSalmon",
// "SteelBlue", … eleven names), starting again after the eleventh.
QColor fitColour(int index);

// A number in a fit table: the shortest text that reads back as `value`.
QString fitNumber(double value);

// Writes one fit into `table` at row `fitRows`: a header row (`headers` from
// column 1), then a row with `name` in column 0 and `values` from column 1.
// Adds two rows when the table has no room, and advances `fitRows` by 2.
void appendFitRows(QTableWidget *table, int &fitRows, const QStringList &headers, const QString &name,
                   const std::vector<double> &values);

// Empties every cell of the table and sets `fitRows` back to 0.
void clearFitTable(QTableWidget *table, int &fitRows);

#endif
