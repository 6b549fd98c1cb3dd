/*
 * Draws the cursor as a vertical marker line whose pen alpha drops from 255 to 64 during a drag.
 */
#include "plots/analysiscursor.h"

#include <QPen>

namespace {

QPen cursorPen(int alpha) {
    return QPen(QColor(160, 160, 160, alpha), 2.0, Qt::DotLine);
}

} // namespace

AnalysisCursor::AnalysisCursor() {
    setLineStyle(QwtPlotMarker::VLine);
    setLinePen(cursorPen(255));
    setXValue(0.0);
}

void AnalysisCursor::setMoving(bool moving) {
    setLinePen(cursorPen(moving ? 64 : 255));
}
