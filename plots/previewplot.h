#ifndef VX4_PLOTS_PREVIEWPLOT_H
#define VX4_PLOTS_PREVIEWPLOT_H

#include "plots/plot.h"

// A small plot that zooms itself and returns to automatic scaling when it is
// unzoomed completely.
class PreviewPlot : public Plot {
    Q_OBJECT

public:
    PreviewPlot(QWidget *parent, const QString &title, const QString &unit);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected slots:
    void onZoomInPickerSelected(const QRectF &rect) override;
    void onZoomOutPickerSelected(const QPointF &point) override;
    void onZoomResetPickerSelected(const QPointF &point) override;
};

#endif
