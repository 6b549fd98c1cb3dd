#ifndef VX4_PLOTS_ANALYSISPLOT_H
#define VX4_PLOTS_ANALYSISPLOT_H

#include <QList>

#include "plots/plot.h"

class AnalysisCursor;

// The plot of the analysis panels: zooms itself like a preview plot and
// carries two vertical cursors that the user drags with the mouse; the panels
// read the interval between them.
class AnalysisPlot : public Plot {
    Q_OBJECT

public:
    AnalysisPlot(QWidget *parent, const QString &title, const QString &unit);
    ~AnalysisPlot() override;

    // [smaller cursor x, larger cursor x], both borders included.
    QwtInterval getCursorsInterval() const;
    // Anchored cursors keep their x values when the bottom axis is rescaled
    // automatically; otherwise they keep their places relative to the axis.
    void setCursorsAnchored(bool anchored);
    // Attaches (on) or detaches (off) both cursors; no replot.
    void showCursors(bool on);
    // Puts the cursors at `first` and `second` (plot x values, either order)
    // as two finished mouse drags would: they keep these places relative to
    // the axis, cursorsMoved is emitted once and the plot redrawn. Tests and
    // scripted views use it where a pointer cannot aim at a value.
    void dropCursorsAt(double first, double second);

signals:
    // A cursor drag ended.
    void cursorsMoved();

protected slots:
    void onZoomInPickerAppended(const QPointF &point) override;
    void onZoomInPickerSelected(const QRectF &rect) override;
    void onZoomOutPickerSelected(const QPointF &point) override;
    void onZoomResetPickerSelected(const QPointF &point) override;

private slots:
    void onCursorDetectorPickerMoved(const QPointF &point);
    void onCursorPickerAppended(const QPointF &point);
    void onCursorPickerMoved(const QPointF &point);
    void onCursorPickerSelected(const QPointF &point);
    void onScaleDivChanged();

private:
    void setCursorHovered(bool hovered);
    // Moves cursor `index` to `x` and notes its place relative to the axis.
    void placeCursor(int index, double x);

    QList<AnalysisCursor *> cursors;
    QList<double> cursorPositions{0.1, 0.9};
    bool cursorsShown = true;
    bool cursorsAnchored = false;
    bool cursorHovered = false;
    bool cursorMoved = false;
    int nearestCursor = -1;
    QwtPlotPicker *cursorTrackerPicker = nullptr;
    QwtPlotPicker *cursorDragPicker = nullptr;
};

#endif
