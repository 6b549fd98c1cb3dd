/*
 * Applies each zoom gesture straight to the plot's own view, without synchronising other plots,
 * and uses 200 by 200 pixels as both preferred and minimum size.
 */
#include "plots/previewplot.h"

PreviewPlot::PreviewPlot(QWidget *parent, const QString &title, const QString &unit) : Plot(parent, title, unit) {
    autoScaleWhenUnzoomed = true;
}

QSize PreviewPlot::sizeHint() const {
    return {200, 200};
}

QSize PreviewPlot::minimumSizeHint() const {
    return {200, 200};
}

void PreviewPlot::onZoomInPickerSelected(const QRectF &rect) {
    zoomInOwnView(rect);
}

void PreviewPlot::onZoomOutPickerSelected(const QPointF &) {
    onZoomOutRequest(ZoomSynchNone);
}

void PreviewPlot::onZoomResetPickerSelected(const QPointF &) {
    onZoomResetRequest(ZoomSynchNone);
}
