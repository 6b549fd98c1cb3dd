#ifndef VX4_PLOTS_PROTOCOLSUBPLOT_H
#define VX4_PLOTS_PROTOCOLSUBPLOT_H

#include <QFrame>
#include <QList>
#include <QVariant>

#include "plots/plotaxis.h"

class MembraneMonitorButton;
class ProtocolDataPlot;
class QGridLayout;
class QPushButton;
class QVBoxLayout;
class QwtLegend;
class QwtLegendLabel;
class QwtPlotItem;

// One cell of the plot tab: a channel's plot with a column of tool buttons on
// each side (vertical zoom, baseline tracking, maximise; for current channels
// the stimulus, offset-compensation, zap and on/off buttons the device
// offers). The overlap kind shows every voltage and current curve in one plot
// with a checkable legend and a row of per-channel buttons below the plot.
//
// Clicks become signals carrying a channel index: for the current and
// general-purpose kinds the plot's channel minus the voltage channels
// (current channels 0 to C - 1, general-purpose channels C to C + G - 1); for
// the overlap kind's buttons the current channel. The plot tab acts on them
// and reports states back through the slots, which never emit.
//
// The sub-plot owns its plot (a child widget) from setPlot on.
class ProtocolSubPlot : public QFrame {
    Q_OBJECT

public:
    enum Kind_t { CurrentKind = 0, VoltageKind = 1, GpKind = 2, OverlapKind = 3 };

    explicit ProtocolSubPlot(int kind);
    ~ProtocolSubPlot() override;

    // Adopts the plot and builds the cell; nothing when a plot is set already.
    void setPlot(ProtocolDataPlot *plot);
    // Overlap kind: creates the checkable legend the first time, then shows
    // each curve of the plot (and checks its legend entry) by its flag in
    // curveVisibility.
    void updateLegend();

    int kind() const { return subPlotKind; }
    ProtocolDataPlot *plot() const { return protocolPlot; }
    // The index the channel signals carry (current and general-purpose kinds).
    int channel() const { return channelIdx; }

    // One flag per curve of the plot, in the plot's curve order; sized by the
    // plot tab.
    QList<bool> curveVisibility;
    bool exclusiveLegends = false;
    // Written by the plot tab: vertical zooms are shared with the other plots
    // of the same kind.
    bool yZoomSynchronized = false;

signals:
    void baselineTracking(int channelIdx, bool on);
    void maximizeChannel(int channelIdx, bool on);
    void maximizeNextChannel(int channelIdx);
    void maximizePreviousChannel(int channelIdx);
    void selectStimulusChannel(int channelIdx, bool on);
    void digitalOffsetCompensation(int channelIdx, bool on);
    void zap(int channelIdx);
    void switchChannelOn(int channelIdx, bool on);
    void monitorMembraneStateChanged(int channelIdx, bool checked, bool enabled);

public slots:
    // Shows the middle half (zoom in) or twice (zoom out) of the axis's span.
    void onZoomIn(plotAxis::Id axisIdx);
    void onZoomOut(plotAxis::Id axisIdx);
    // The state slots act on every button of their kind for the all-channels
    // index (C + G for baseline, switch and monitor; C for stimulus and
    // offset), on the button at channelIdx when there is one, and ignore any
    // other index. Stimulus, offset, switch and monitor do nothing while the
    // device does not offer the feature per channel.
    void onCheckBaselineTracking(bool on, int channelIdx = 0);
    // Sets the maximise button's look without emitting.
    void onCheckEnlarged(bool on);
    void onCheckSelectStimulusChannel(bool on, int channelIdx = 0);
    void onCheckDigitalOffsetCompensation(bool on, int channelIdx = 0);
    void onCheckSwitchChannelOn(bool on, int channelIdx = 0);
    void onCurveLegendChecked(QVariant itemInfo, bool on, int labelIdx);
    void onExclusiveLegends(bool flag);
    void onAllLegendsChecked();
    void onMembraneMonitorEnabled(bool enable, int channelIdx = 0);

private:
    QPushButton *makeButton(const QString &image, const QString &toolTip, bool checkable, bool checked = false);
    void buildLeftColumn(QVBoxLayout *column);
    void buildRightColumn(QVBoxLayout *column);
    void buildLegendArea();
    // The stimulus, offset-compensation, zap and switch buttons of one current
    // channel that the device offers, in this order, appended to their lists.
    QList<QWidget *> makeChannelButtons(int channel);
    MembraneMonitorButton *makeSwitchButton(int channel);
    void setMaximizeLook(bool on);
    QwtLegendLabel *legendLabel(QwtPlotItem *item) const;
    void setCurveShown(int curveIdx, QwtPlotItem *curve, bool shown);
    // Runs action on the buttons an index selects by the rules above.
    template <class Button, class Action>
    static void forIndexedButtons(const QList<Button *> &buttons, int channelIdx, int allChannelsIdx, Action action);

    const int subPlotKind;
    int voltageChannelsNum = 0;
    int currentChannelsNum = 0;
    int gpChannelsNum = 0;
    int channelIdx = -1;
    QGridLayout *cellLayout = nullptr;
    ProtocolDataPlot *protocolPlot = nullptr;

    bool stimulusSelectionOffered = false;
    bool offsetCompensationOffered = false;
    bool channelSwitchesOffered = false;
    bool zapOffered = false;

    QList<QPushButton *> baselineButtons;
    QList<QPushButton *> stimulusButtons;
    QList<QPushButton *> offsetButtons;
    QList<QPushButton *> zapButtons;
    QList<MembraneMonitorButton *> switchButtons;
    QPushButton *maximizeButton = nullptr;
    QPushButton *nextChannelButton = nullptr;
    QPushButton *previousChannelButton = nullptr;
    QwtLegend *legend = nullptr;
};

#endif
