#ifndef VX4_PLOTS_PLOT_H
#define VX4_PLOTS_PLOT_H

#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <qwt_plot.h>
#include <qwt_text.h>

#include "plots/plotaxis.h"
#include "plots/rect4.h"

class ConversionScaleDraw;
class QwtPlotGrid;
class QwtPlotPicker;
class QwtTextLabel;

// The common base of every plot of the program: a fixed look (white canvas,
// light grid, no axis margins), three corner labels (title top right, x unit
// bottom right, y unit top left), zooming with the mouse and a stack of
// previous views, zoom signals and slots through which a group of plots keeps
// the same view, y scrolling with the wheel, and a tick density that follows
// the widget size.
//
// Derived classes decide what a finished zoom drag, a right click and a right
// double click do.
class Plot : public QwtPlot {
    Q_OBJECT

public:
    Plot(QWidget *parent, const QString &title, const QString &unit);
    ~Plot() override;

    // The view a reset returns to. Plot's version: the oldest saved view (and
    // the stack is emptied), or the current view when nothing is saved.
    virtual Rect4 zoomBase();
    // Told the width of the x range after every zoom change.
    virtual void setTimeSpan(double width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Redraws the plot. The axes (scale divisions, tick labels and the
    // layout around the canvas) are computed again only when one changed
    // since they were last laid out: a scale or tick density set through
    // plotAxis, an axis switched on or off, another scale engine or scale
    // draw, an item attached or detached, or an axis that follows the data.
    // Otherwise only the canvas is drawn again, with the axes as they are.
    void replot() override;
    // An axis changed (plotAxis calls this for every change it makes): the
    // next replot lays the axes out again.
    void invalidateAxes() { axesInvalid = true; }
    // Test hooks: the replots that laid the axes out again, and those that
    // drew the canvas only (the whole canvas or a part of it).
    int axisLayoutCount() const { return axisLayouts; }
    int canvasRedrawCount() const { return canvasRedraws; }

    void setTitleLabel(const QString &text);
    // Shows "[" + unit + "]" in the bottom-right (x) or top-left (y) corner.
    void setXLabel(const QString &unit);
    void setYLabel(const QString &unit);
    QString xLabel() const;
    QString yLabel() const;
    QwtText titleLabelText() const;
    QwtText xLabelText() const;
    QwtText yLabelText() const;
    void setTitleLabelText(const QwtText &text);
    void setXLabelText(const QwtText &text);
    void setYLabelText(const QwtText &text);

signals:
    // The Rect4 pointers carried by these signals point to views that live only
    // during the emission: connect receivers directly, in the same thread.
    void zoomInRequest(Rect4 *rect);
    void zoomOutRequest();
    void zoomResetRequest();
    void xAxisZoomed(Rect4 *rect);
    void yAxisZoomed(Rect4 *rect);
    void bothAxisZoomed(Rect4 *rect);
    void zoomPopped(Rect4 *rect);
    void zoomReset(Rect4 *rect);

public slots:
    // Shows rect, saving the current view on the zoom stack.
    void onZoomInRequest(Rect4 *rect, ZoomSynchType_t type);
    // Like onZoomInRequest, keeping the current y ranges.
    void onHorzZoomInRequest(Rect4 *rect, ZoomSynchType_t type);
    // Like onZoomInRequest, keeping the current x range.
    void onVertZoomInRequest(Rect4 *rect, ZoomSynchType_t type);
    // Fits the left axis to the data once.
    void onVertZoomFullRequest(ZoomSynchType_t type);
    // Returns to the previous view.
    void onZoomOutRequest(ZoomSynchType_t type);
    // Returns to the base view.
    void onZoomResetRequest(ZoomSynchType_t type);
    // Centres the axis on baseline, keeping the baseline half-width. No replot.
    void onUpdateBaseline(plotAxis::Id axis, double baseline);

protected slots:
    virtual void onZoomInPickerAppended(const QPointF &point);
    virtual void onZoomInPickerMoved(const QPointF &point);
    virtual void onZoomInPickerSelected(const QRectF &rect) = 0;
    virtual void onZoomOutPickerSelected(const QPointF &point) = 0;
    virtual void onZoomResetPickerSelected(const QPointF &point) = 0;

protected:
    enum ZoomMode_t { RectangleZoom = 0, HorizontalZoom = 1, VerticalZoom = 2 };

    void wheelEvent(QWheelEvent *event) override;
    // Also called with no event, to keep the corner labels in place.
    void resizeEvent(QResizeEvent *event) override;
    void drawCanvas(QPainter *painter) override;

    // Whether the next replot must lay the axes out again.
    bool axesNeedLayout() const;
    // Counts a redraw of (a part of) the canvas made without replot.
    void countCanvasRedraw() { ++canvasRedraws; }

    // Appends the current view to the zoom stack.
    void pushZoom();
    bool rightAxisEnabled() const;
    // Sets the left axis and the half-width kept for baseline tracking.
    void setLeftAxis(const QwtInterval &interval);
    // What plots that zoom themselves do at the end of a drag: the rectangle,
    // restricted to one axis by the drag's zoom mode, without synchronisation.
    void zoomInOwnView(const QRectF &rect);

    QwtPlotPicker *zoomInPicker = nullptr;
    QwtPlotPicker *zoomOutPicker = nullptr;
    QwtPlotPicker *zoomResetPicker = nullptr;
    int zoomMode = RectangleZoom;
    double zoomAspect = 1.0;
    QPointF zoomStart;
    QwtTextLabel *titleLabel = nullptr;
    QwtTextLabel *xUnitLabel = nullptr;
    QwtTextLabel *yUnitLabel = nullptr;
    int xMajorTicks = 0;
    int yMajorTicks = 0;
    bool autoScaleWhenUnzoomed = false;
    double baselineHalfRange = 0.0;
    ConversionScaleDraw *timeScaleDraw = nullptr;
    QList<Rect4> zoomStack;

private:
    // What of the axes a replot depends on that Qwt lets us read (the
    // scales set through plotAxis are tracked by invalidateAxes).
    struct AxesState_t {
        struct Axis_t {
            bool enabled = false;
            bool autoScale = false;
            int maxMajor = 0;
            int maxMinor = 0;
            double stepSize = 0.0;
            const void *engine = nullptr;
            const void *draw = nullptr;
            bool operator==(const Axis_t &o) const {
                return enabled == o.enabled && autoScale == o.autoScale && maxMajor == o.maxMajor &&
                       maxMinor == o.maxMinor && stepSize == o.stepSize && engine == o.engine && draw == o.draw;
            }
        };
        Axis_t axes[plotAxis::count];
        int items = 0;
        bool operator==(const AxesState_t &o) const {
            for (int a = 0; a < plotAxis::count; ++a) {
                if (!(axes[a] == o.axes[a])) {
                    return false;
                }
            }
            return items == o.items;
        }
    };
    AxesState_t axesState() const;
    // Keeps the corner labels in their corners of the canvas.
    void placeCornerLabels();
    void unzoom(bool reset, ZoomSynchType_t type);
    void emitZoomed(ZoomSynchType_t type, Rect4 *rect);

    QwtPlotGrid *grid = nullptr;
    bool axesInvalid = true;
    AxesState_t laidOutAxes;
    int axisLayouts = 0;
    int canvasRedraws = 0;
    // Where the corner labels were last placed, and whether a text changed since.
    QRect labelsPlacedAt;
    bool labelsChanged = true;
};

#endif
