/*
 * Builds four-entry interval lists whose positions match the plotAxis indices, so the entries are
 * appended in axis order.
 */
#include "plots/rect4.h"

#include "plots/plotaxis.h"

namespace {
const QwtInterval defaultInterval(0.0, 1000.0);
}

Rect4::Rect4() {
    for (int axis = 0; axis < plotAxis::count; ++axis) {
        append(defaultInterval);
    }
}

// The delegated constructor fills all four entries first, since operator[] needs them to exist.
Rect4::Rect4(const QRectF &rect) : Rect4() {
    (*this)[plotAxis::yLeft] = QwtInterval(rect.top(), rect.top() + rect.height());
    (*this)[plotAxis::xBottom] = QwtInterval(rect.left(), rect.left() + rect.width());
}

Rect4::Rect4(const QwtPlot &plot) {
    for (int axis = 0; axis < plotAxis::count; ++axis) {
        append(plotAxis::interval(plot, axis));
    }
}

bool Rect4::isUsable(const QwtInterval &interval) {
    return interval.isValid() && interval.width() != 0.0;
}
