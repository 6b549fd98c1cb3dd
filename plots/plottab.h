#ifndef VX4_PLOTS_PLOTTAB_H
#define VX4_PLOTS_PLOTTAB_H

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include "devicelib/measurement.h"
#include "plots/gapfreeplotconsumer.h"
#include "plots/protocoldataplot.h"

class Curve;
class ProtocolSubPlot;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QHBoxLayout;
class QPushButton;
class QSplitter;

// The live view of the connected device: one ProtocolDataPlot per channel,
// each in a ProtocolSubPlot, in three grids (current, voltage and
// general-purpose channels) stacked in a splitter (the plot of a
// general-purpose channel that does not show at start is made when it is
// first shown, with the range, duration, colours and switches in force
// then; its curve exists from the start); an overlap view that shows
// every voltage and current curve in one plot; and a tool row with the trigger
// controls, the time zoom and the overlap switch.
//
// Channel numbering: a plot index counts voltage, then current, then
// general-purpose channels; the channel slots and signals count current
// channels 0 to C - 1, then general-purpose channels C to C + G - 1 (C + G
// means every channel for switching and baseline tracking; C every current
// channel for stimulus selection, offset compensation and zap); the device
// library counts current channels only.
//
// The tab creates and owns one Curve per channel and points it, without a
// copy, at the plot consumer's arrays (setPlotData). The consumer is not
// owned: when it goes away first, the curves are emptied before anything can
// draw them again, and the tab stops calling it.
class PlotTab : public QWidget {
    Q_OBJECT

public:
    explicit PlotTab(GapFreePlotConsumer *consumer);
    ~PlotTab() override;

    // Every channel plot shows the duration (s); the overlap plot follows the
    // consumer's durationUpdated.
    void setDuration(double duration);

signals:
    void enableTriggerPicker();
    void disableTriggerPicker();
    void triggerDisabled();
    void switchChannelOn(int channelIdx, bool on);
    void monitorMembraneStateChanged(int channelIdx, bool checked, bool enabled);

public slots:
    void onSetGapFreePlotData(double *timeValues, QList<double *> *voltageValues, QList<double *> *currentValues,
                              QList<double *> *gpValues, int dataSize);
    void onVoltageRangeChanged(vx4cl::RangedMeasurement_t newVoltageRange);
    void onCurrentRangeChanged(vx4cl::RangedMeasurement_t newCurrentRange, int channelIdx);
    void onGpRangeChanged(vx4cl::RangedMeasurement_t newGpRange, int channelIdx);
    void onDisableTrigger();
    void onBaselineTracking(int channelIdx, bool on);
    void onMaximizeChannel(int channelIdx, bool on);
    void onMaximizeNextChannel(int channelIdx);
    void onMaximizePreviousChannel(int channelIdx);
    void onSelectStimulusChannel(int channelIdx, bool on);
    void onDigitalOffsetCompensation(int channelIdx, bool on);
    void onZap(int channelIdx);
    void onSwitchChannelOn(int channelIdx, bool on);
    void onMembraneMonitorEnabled(bool enabled);
    void onHideOffedChannels(bool hide);
    void onBaselinesAvailable(QList<double> baselines);
    void onCurrentColorChanged(int channelIdx, QColor color);
    void onCurrentColorChanged(int channelIdx);
    void onVoltageColorChanged(int channelIdx, QColor color);
    void onVoltageColorChanged(int channelIdx);
    void onGpColorChanged(int channelIdx, QColor color);
    void onGpColorChanged(int channelIdx);
    void onPlotColorsChanged(QColor backgroundColor);
    void onPlotColorsChanged();
    void onHorzZoomIn();
    void onHorzZoomOut();
    void onVertZoomInCurrentPlots();
    void onVertZoomInVoltagePlots();
    void onVertZoomInGpPlots();
    void onVertZoomOutCurrentPlots();
    void onVertZoomOutVoltagePlots();
    void onVertZoomOutGpPlots();
    void onZoomReset();

private slots:
    void onOverlapPlots(bool on);
    void onHorzZoom(double totalTime);

private:
    // Tests look at the tab's state through it.
    friend class PlotTabInspector;

    enum ArrangeMode_t { RegridMode = 0, MaximizeMode = 1 };

    QHBoxLayout *buildToolRow();
    void buildChannelPlots();
    // Makes the plot, curve (unless the channel has one) and sub-plot of
    // channel `k` of a kind (a ProtocolSubPlot kind), in its grid cell.
    ProtocolSubPlot *makeSubPlot(int subPlotKind, int k);
    // allPlots again from the plots made so far.
    void collectPlots();
    // General-purpose channel g's sub-plot, made (hidden) if it was not:
    // for a caller about to show it.
    ProtocolSubPlot *shownGpSubPlot(int g);
    void buildOverlapView();
    void connectConsumer();
    // The times of the `count` points from `first` on (wrapping at the
    // sweep's end) that a redraw request of the consumer carries (an interval
    // that is not valid: all of them).
    QVector<QwtInterval> changedTimes(int first, int count) const;
    void connectTriggerRelay(ProtocolDataPlot *plot);
    void connectZoomSynchronization();
    void connectZoomSynchronization(ProtocolDataPlot *plot);
    void arrangeSubPlots(int mode);

    // The plotted duration a zoom shows, to the consumer.
    void handOverDuration(const Rect4 *rect);
    void requestDuration(double duration);
    void relayTrigger(ProtocolDataPlot::TriggerType_t type, double x, double y, int channel, bool notifyPlotTab);
    void onTriggerBoxEdited(bool timeBox, double value);
    void zoomSubPlots(const QList<ProtocolSubPlot *> &subPlots, bool zoomIn);
    void zoomOverlap(plotAxis::Id axis, bool zoomIn);
    // Empties every curve (the consumer's arrays are gone).
    void releaseCurveData();

    // By slot channel index (0 to C + G - 1). Null for a general-purpose
    // channel whose sub-plot was never shown; shownSubPlot makes it.
    ProtocolSubPlot *subPlotOf(int channelIdx) const;
    ProtocolSubPlot *shownSubPlot(int channelIdx);
    // Shows (making it first if need be) or hides the sub-plot.
    void setSubPlotVisible(int channelIdx, bool visible);
    bool isChannelOn(int channelIdx) const;
    void setChannelOn(int channelIdx, bool on);
    bool isSubPlotShown(int channelIdx) const;
    void setSubPlotShown(int channelIdx, bool shown);

    void applyCurveColor(Curve *curve, const QColor &color, bool on);
    void paintPlot(ProtocolDataPlot *plot, const QColor &canvas, const QColor &text);
    // A channel's plot in the colours in force and its switch's look.
    void paintChannelPlot(int channelIdx);

    QPointer<GapFreePlotConsumer> consumer;
    int voltageChannelsNum = 0;
    int currentChannelsNum = 0;
    int gpChannelsNum = 0;
    int totalChannelsNum = 0;
    bool plotsOverlapped = false;

    // By channel; a general-purpose plot not made yet is null there and
    // missing from allPlots (the plots made, in plot-index order).
    QList<ProtocolDataPlot *> voltagePlots;
    QList<ProtocolDataPlot *> currentPlots;
    QList<ProtocolDataPlot *> gpPlots;
    QList<ProtocolDataPlot *> allPlots;
    QStringList gpNames;
    // What a plot made later takes over: the duration shown, whether the
    // colour preferences arrived, whether the general-purpose grid was
    // arranged again since the start.
    double plotDuration = 0.0;
    bool plotColorsSet = false;
    bool gpArranged = false;
    ProtocolDataPlot *overlapPlot = nullptr;

    QList<bool> currentChannelOn;
    QList<bool> gpChannelOn;
    QList<QColor> channelColors;
    QColor backgroundColor;
    QColor foregroundColor;
    bool hideOffChannels = false;
    QList<bool> currentSubPlotShown;
    QList<bool> gpSubPlotShown;
    QList<bool> baselineTracking;
    int maximizedChannel = 0;
    bool channelMaximized = false;

    QList<ProtocolSubPlot *> voltageSubPlots;
    QList<ProtocolSubPlot *> currentSubPlots;
    QList<ProtocolSubPlot *> gpSubPlots;
    ProtocolSubPlot *overlapSubPlot = nullptr;
    QSplitter *plotsSplitter = nullptr;
    QWidget *overlapWidget = nullptr;
    QGridLayout *voltageGrid = nullptr;
    QGridLayout *currentGrid = nullptr;
    QGridLayout *gpGrid = nullptr;

    // One curve per channel, owned.
    QList<Curve *> voltageCurves;
    QList<Curve *> currentCurves;
    QList<Curve *> gpCurves;

    vx4cl::RangedMeasurement_t voltageRange;
    QList<vx4cl::RangedMeasurement_t> currentRanges;
    QList<vx4cl::RangedMeasurement_t> gpRanges;

    QPushButton *triggerButton = nullptr;
    QComboBox *triggerChannelBox = nullptr;
    QPushButton *removeTriggersButton = nullptr;
    QDoubleSpinBox *triggerXBox = nullptr;
    QDoubleSpinBox *triggerYBox = nullptr;
    QPushButton *horzZoomInButton = nullptr;
    QPushButton *horzZoomOutButton = nullptr;
    QPushButton *yZoomSyncButton = nullptr;
    bool updatingTriggerBoxes = false;
    int triggerChannel = -1;
    bool triggerRising = true;
    // The trigger point last reported or requested, unrounded: the boxes show
    // three decimals, and editing one coordinate must not move the other.
    double triggerX = 0.0;
    double triggerY = 0.0;
    bool yZoomSync = false;
};

#endif
