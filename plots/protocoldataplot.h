#ifndef VX4_PLOTS_PROTOCOLDATAPLOT_H
#define VX4_PLOTS_PROTOCOLDATAPLOT_H

#include <QCursor>
#include <QRect>
#include <QVector>
#include <array>

#include "devicelib/measurement.h"
#include "plots/plot.h"

class QTimer;
class QwtPlotMarker;

// The live plot of one channel (and the overlap plot) of the plot tab. It does
// not zoom itself: zoom gestures become requests that the owner spreads over a
// group of plots. Each axis keeps its range as a RangedMeasurement_t and is
// rescaled when the range's prefix changes; the time axis stays in seconds and
// its labels follow the shown width (s, ms, us, ...). While trigger picking is
// armed, a left click sets a rising-edge trigger and a right click a
// falling-edge one, marked by two green dashed lines.
//
// The plot never deletes curves attached to it (the plot consumer owns them);
// at destruction it only detaches them.
class ProtocolDataPlot : public Plot {
    Q_OBJECT

public:
    enum TriggerType_t { NoTrigger = 0, RisingEdgeTrigger = 1, FallingEdgeTrigger = 2 };
    Q_ENUM(TriggerType_t)

    ProtocolDataPlot(int channel, QWidget *parent, const QString &title, const QString &unit);
    ~ProtocolDataPlot() override;

    void setChannel(int channel) { channelIndex = channel; }
    int channel() const { return channelIndex; }

    // Stores the range of an axis and shows [min, max]; the unit goes to the
    // y label (left axis) or the title label (any other axis).
    void setAxisRange(const vx4cl::RangedMeasurement_t &range, plotAxis::Id axis);

    // Oldest saved view; with nothing saved, the current time range and the
    // whole ranges of the y axes.
    Rect4 zoomBase() override;
    // Picks the prefix of the time labels from the width of the time axis.
    void setTimeSpan(double width) override;

    // The curves' points changed at the times of `changed` (an interval that
    // is not valid stands for every time): shows them. A hidden plot is
    // redrawn when it is shown again; when an axis changed, the whole plot
    // is replotted; otherwise only the canvas columns of the changed times
    // are drawn again, and nothing when none of them is in view.
    void showNewData(const QVector<QwtInterval> &changed);

signals:
    // 50 ms after a trigger was set.
    void disableTriggerPicker();
    void triggerEnabled(ProtocolDataPlot::TriggerType_t type, double x, double y, int channel, bool notifyPlotTab);
    // The trigger time moved with a duration change.
    void updateTriggerX(double x);
    // The trigger level moved with a range change.
    void updateTriggerY(double y);

public slots:
    void onRangeUpdated(vx4cl::RangedMeasurement_t newRange, plotAxis::Id axis = plotAxis::yLeft);
    void onDurationUpdated(double duration);
    void onEnableTriggerPicker();
    void onDisableTriggerPicker();
    void onRiseTriggerRequest(QPointF point, bool notifyPlotTab = true);
    void onFallTriggerRequest(QPointF point, bool notifyPlotTab = true);
    void onEnableTriggerMarker(double x, double y);
    void onDisableTriggerMarker();

protected slots:
    void onZoomInPickerSelected(const QRectF &rect) override;
    void onZoomOutPickerSelected(const QPointF &point) override;
    void onZoomResetPickerSelected(const QPointF &point) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *object, QEvent *event) override;
    // Draws only within the canvas region being painted, so that a redraw
    // of a few columns does not go through every point of the sweep.
    void drawCanvas(QPainter *painter) override;

private:
    void requestTrigger(TriggerType_t type, const QPointF &point, bool notifyPlotTab);
    void setZoomPickersEnabled(bool on);

    int channelIndex;
    std::array<vx4cl::RangedMeasurement_t, plotAxis::count> channelRanges;
    vx4cl::Measurement_t timeSpan{1.0, vx4cl::noPrefixIndex, "s"};
    int timePrefix = vx4cl::noPrefixIndex;
    QwtPlotPicker *riseTriggerPicker = nullptr;
    QwtPlotPicker *fallTriggerPicker = nullptr;
    QTimer *triggerPickerTimer = nullptr;
    QCursor riseTriggerCursor;
    QwtPlotMarker *triggerLevelMarker = nullptr;
    QwtPlotMarker *triggerTimeMarker = nullptr;
    double triggerRelX = 0.0;
    double triggerY = 0.0;
    // New points arrived while the plot was hidden.
    bool newDataHidden = false;
    // The canvas rectangle of the paint in progress (empty: all of it).
    QRect paintedRect;
};

#endif
