// PlotTab's channel commands, colours and arrangement: the switches, the
// stimulus, offset, zap and baseline commands, the curve and plot colours,
// maximising and hiding channels (a general-purpose channel's plot made
// when first shown), and the overlap view.
#include "plots/plottab.h"

#include "devicelib/vx4commlib.h"
#include "plots/curve.h"
#include "plots/protocolsubplot.h"

#include <QComboBox>
#include <QGridLayout>
#include <QPushButton>
#include <QSplitter>

namespace {

// Switched-off channels: curve and plot texts, plot canvas.
const QColor offTextColor(96, 96, 96);
const QColor offCanvasColor(160, 160, 160);
// What a curve and a canvas show before the colour preferences sent theirs.
const QColor unsetCurveColor(Qt::blue);
const QColor unsetBackgroundColor(Qt::white);

// Inverts red, green and blue and keeps the alpha, so text in this colour stands out from the
// canvas: white (255, 255, 255) gives black (0, 0, 0).
QColor complement(const QColor &color) {
    return QColor(255 - color.red(), 255 - color.green(), 255 - color.blue(), color.alpha());
}

// Puts the shown sub-plots into the grid, in channel order, in as few
// columns of at most four rows as needed, filling each column top to bottom.
void regrid(QGridLayout *grid, const QList<ProtocolSubPlot *> &subPlots, const QList<bool> &shown) {
    // The grid is emptied first and refilled from nothing, so a sub-plot that is no longer shown
    // ends up without a cell.
    while (QLayoutItem *item = grid->takeAt(0)) {
        delete item; // the sub-plot stays a child of the grid's widget
    }
    const int count = int(shown.count(true));
    // Rounds up: 5 shown sub-plots give (5 + 3) / 4 = 2 columns and (5 + 1) / 2 = 3 rows, so the
    // first column holds three and the second two. With none shown, columns is 0 and rows falls
    // back to 1, which avoids a division by zero.
    const int columns = (count + 3) / 4;
    const int rows = columns != 0 ? (count + columns - 1) / columns : 1;
    int k = 0;
    for (int i = 0; i < subPlots.size() && i < shown.size(); ++i) {
        if (shown[i]) {
            // A sub-plot not made yet keeps its cell for when it is.
            if (subPlots[i] != nullptr) {
                grid->addWidget(subPlots[i], k % rows, k / rows);
            }
            ++k;
        }
    }
}

} // namespace

// ---- Channel commands ------------------------------------------------------------------------

ProtocolSubPlot *PlotTab::subPlotOf(int channelIdx) const {
    // Slot numbering: current channels come first, then general-purpose ones. An index outside
    // both ranges, including a negative one, gives null, so callers test the result instead of the
    // index.
    if (channelIdx >= 0 && channelIdx < currentChannelsNum) {
        return currentSubPlots[channelIdx];
    }
    const int gp = channelIdx - currentChannelsNum;
    return gp >= 0 && gp < gpChannelsNum ? gpSubPlots[gp] : nullptr;
}

ProtocolSubPlot *PlotTab::shownSubPlot(int channelIdx) {
    if (channelIdx >= 0 && channelIdx < currentChannelsNum) {
        return currentSubPlots[channelIdx];
    }
    // No range check is needed here: a negative or too large index gives a g that shownGpSubPlot
    // turns down with null.
    return shownGpSubPlot(channelIdx - currentChannelsNum);
}

// Makes a general-purpose sub-plot on first use and then replays the state that earlier broadcasts
// could not deliver to it: zoom synchronisation, switch, baseline tracking, enlargement, duration,
// trigger picker and colours. State that the tab starts sending to its plots later has to be
// replayed here as well.
ProtocolSubPlot *PlotTab::shownGpSubPlot(int g) {
    if (g < 0 || g >= gpChannelsNum) {
        return nullptr;
    }
    if (gpSubPlots[g] != nullptr) {
        return gpSubPlots[g];
    }
    // Made hidden, with everything the tab told the other plots since the
    // connect: the caller shows it.
    ProtocolSubPlot *subPlot = makeSubPlot(ProtocolSubPlot::GpKind, g);
    subPlot->hide();
    if (gpArranged) {
        gpArranged = true;
        regrid(gpGrid, gpSubPlots, gpSubPlotShown);
    }
    collectPlots();
    ProtocolDataPlot *plot = gpPlots[g];
    connectZoomSynchronization(plot);
    // The general-purpose lists are indexed by g, but baselineTracking, maximizedChannel and
    // paintChannelPlot use the slot number: with 4 current channels, g = 2 is channel 6.
    const int channel = currentChannelsNum + g;
    subPlot->yZoomSynchronized = yZoomSync;
    if (!gpChannelOn[g]) {
        subPlot->onCheckSwitchChannelOn(false, 0);
    }
    if (baselineTracking[channel]) {
        subPlot->onCheckBaselineTracking(true, 0);
    }
    subPlot->onCheckEnlarged(channelMaximized && channel == maximizedChannel);
    // A duration of 0 means none has been recorded yet, so the plot keeps the one it was made
    // with.
    if (plotDuration > 0.0) {
        plot->onDurationUpdated(plotDuration);
    }
    // The checked button is the record that picking is active; a plot made after the picker was
    // enabled has to be told separately.
    if (triggerButton->isChecked()) {
        plot->onEnableTriggerPicker();
    }
    if (plotColorsSet) {
        paintChannelPlot(channel);
    }
    // The curve has had the consumer's arrays all along: the plot's first
    // paint draws what they hold.
    plot->replot();
    return subPlot;
}

// Hiding looks the sub-plot up without making it, while showing may create it. A general-purpose
// channel that stays hidden therefore costs no plot.
void PlotTab::setSubPlotVisible(int channelIdx, bool visible) {
    if (ProtocolSubPlot *subPlot = visible ? shownSubPlot(channelIdx) : subPlotOf(channelIdx)) {
        subPlot->setVisible(visible);
    }
}

// value() yields false for an index outside the list, so a bad index reads as switched off.
bool PlotTab::isChannelOn(int channelIdx) const {
    return channelIdx < currentChannelsNum ? currentChannelOn.value(channelIdx)
                                           : gpChannelOn.value(channelIdx - currentChannelsNum);
}

// Unlike isChannelOn, this writes through operator[], so the caller must have checked that the
// index is a single existing channel.
void PlotTab::setChannelOn(int channelIdx, bool on) {
    (channelIdx < currentChannelsNum ? currentChannelOn[channelIdx] : gpChannelOn[channelIdx - currentChannelsNum]) =
        on;
}

// This flag says whether the channel has a place in the grid, not whether its widget is visible
// now: while another channel is maximised, a channel can be flagged as shown and still be hidden.
bool PlotTab::isSubPlotShown(int channelIdx) const {
    return channelIdx < currentChannelsNum ? currentSubPlotShown.value(channelIdx)
                                           : gpSubPlotShown.value(channelIdx - currentChannelsNum);
}

void PlotTab::setSubPlotShown(int channelIdx, bool shown) {
    (channelIdx < currentChannelsNum ? currentSubPlotShown[channelIdx]
                                     : gpSubPlotShown[channelIdx - currentChannelsNum]) = shown;
}

// Takes one slot channel, or the total count for all of them. With 4 current and 2 general-purpose
// channels, 6 means all and reaches the device library as 4, its index for every current channel;
// 5 is a general-purpose channel, for which the device library is not called.
void PlotTab::onSwitchChannelOn(int channelIdx, bool on) {
    const int allChannels = currentChannelsNum + gpChannelsNum;
    if (channelIdx < 0 || channelIdx > allChannels) {
        return;
    }
    const bool all = channelIdx == allChannels;
    if (all) {
        vx4CommLib::switchChannelOn(uint16_t(currentChannelsNum), on);
    } else if (channelIdx < currentChannelsNum) {
        vx4CommLib::switchChannelOn(uint16_t(channelIdx), on);
    }
    const int first = all ? 0 : channelIdx;
    const int end = all ? allChannels : channelIdx + 1;
    for (int channel = first; channel < end; ++channel) {
        emit switchChannelOn(channel, on);
        // A sub-plot not made yet is skipped, not created; it picks up the switch from gpChannelOn
        // when it is made.
        if (ProtocolSubPlot *subPlot = subPlotOf(channel)) {
            subPlot->onCheckSwitchChannelOn(on, 0);
        }
        // Must come before the colour update, which reads the switch to choose between the
        // channel's colour and the off colour, and before the sub-plot is shown, since making one
        // reads the switch too.
        setChannelOn(channel, on);
        if (channel < currentChannelsNum) {
            onCurrentColorChanged(channel);
        } else {
            onGpColorChanged(channel - currentChannelsNum);
        }
        const bool shown = !hideOffChannels || on;
        setSubPlotShown(channel, shown);
        // While a channel is maximised the others stay hidden; their new flag takes effect when
        // the maximised view ends.
        if (!channelMaximized || channel == maximizedChannel) {
            setSubPlotVisible(channel, shown);
        }
    }
    // The overlap view holds no general-purpose curves, so switching a single one of those is not
    // passed to it.
    if (all) {
        overlapSubPlot->onCheckSwitchChannelOn(on, allChannels);
    } else if (channelIdx < currentChannelsNum) {
        overlapSubPlot->onCheckSwitchChannelOn(on, channelIdx);
    }
    // Canvas and text colours depend on the switch, so the plots are repainted with the background
    // already in force.
    onPlotColorsChanged(backgroundColor);
    arrangeSubPlots(RegridMode);
}

// An index equal to currentChannelsNum means every current channel, hence the inclusive upper
// bound. A channel's own sub-plot gets index 0, as it has one channel, while the overlap sub-plot
// gets the index as received.
void PlotTab::onSelectStimulusChannel(int channelIdx, bool on) {
    if (channelIdx < 0 || channelIdx > currentChannelsNum) {
        return;
    }
    vx4CommLib::selectStimulusChannel(uint16_t(channelIdx), on);
    for (int c = 0; c < currentChannelsNum; ++c) {
        if (channelIdx == currentChannelsNum || c == channelIdx) {
            currentSubPlots[c]->onCheckSelectStimulusChannel(on, 0);
        }
    }
    overlapSubPlot->onCheckSelectStimulusChannel(on, channelIdx);
}

void PlotTab::onDigitalOffsetCompensation(int channelIdx, bool on) {
    if (channelIdx < 0 || channelIdx > currentChannelsNum) {
        return;
    }
    vx4CommLib::digitalOffsetCompensation(uint16_t(channelIdx), on);
    for (int c = 0; c < currentChannelsNum; ++c) {
        if (channelIdx == currentChannelsNum || c == channelIdx) {
            currentSubPlots[c]->onCheckDigitalOffsetCompensation(on, 0);
        }
    }
    overlapSubPlot->onCheckDigitalOffsetCompensation(on, channelIdx);
}

void PlotTab::onZap(int channelIdx) {
    if (channelIdx >= 0 && channelIdx <= currentChannelsNum) {
        vx4CommLib::zap(uint16_t(channelIdx));
    }
}

void PlotTab::onMembraneMonitorEnabled(bool enabled) {
    for (ProtocolSubPlot *subPlot : qAsConst(currentSubPlots)) {
        subPlot->onMembraneMonitorEnabled(enabled, 0);
    }
    overlapSubPlot->onMembraneMonitorEnabled(enabled, currentChannelsNum + gpChannelsNum);
}

// The state is kept for channels without a sub-plot too, so that one made later can start with
// tracking on. The device library is not involved.
void PlotTab::onBaselineTracking(int channelIdx, bool on) {
    const int allChannels = currentChannelsNum + gpChannelsNum;
    if (channelIdx < 0 || channelIdx > allChannels) {
        return;
    }
    const int first = channelIdx == allChannels ? 0 : channelIdx;
    const int end = channelIdx == allChannels ? allChannels : channelIdx + 1;
    for (int channel = first; channel < end; ++channel) {
        if (ProtocolSubPlot *subPlot = subPlotOf(channel)) {
            subPlot->onCheckBaselineTracking(on, 0);
        }
        baselineTracking[channel] = on;
    }
}

// The list is read in slot order, and a shorter one leaves the remaining channels as they are. A
// baseline for a channel that is not tracked, or has no sub-plot yet, is dropped.
void PlotTab::onBaselinesAvailable(QList<double> baselines) {
    for (int channel = 0; channel < currentChannelsNum + gpChannelsNum && channel < baselines.size(); ++channel) {
        ProtocolSubPlot *subPlot = subPlotOf(channel);
        if (baselineTracking[channel] && subPlot != nullptr) {
            subPlot->plot()->onUpdateBaseline(plotAxis::yLeft, baselines[channel]);
        }
    }
}

// ---- Colours -------------------------------------------------------------------------------------

void PlotTab::applyCurveColor(Curve *curve, const QColor &color, bool on) {
    // Being switched off wins over any colour; a channel that is on but has no valid colour yet is
    // drawn in the fallback colour.
    curve->setColor(!on ? offTextColor : color.isValid() ? color : unsetCurveColor);
    // The curve may currently sit in its own plot or in the overlap plot, so it is asked which one
    // to redraw. It can also be in none, as with a general-purpose channel whose plot is not made;
    // the colour then waits in the curve.
    if (QwtPlot *plot = curve->plot()) {
        plot->replot();
    }
}

void PlotTab::onVoltageColorChanged(int channelIdx, QColor color) {
    if (channelIdx >= 0 && channelIdx < voltageChannelsNum) {
        channelColors[channelIdx] = color;
        onVoltageColorChanged(channelIdx);
    }
}

// Voltage channels have no switch in this tab, so their curves are coloured as on.
void PlotTab::onVoltageColorChanged(int channelIdx) {
    if (channelIdx >= 0 && channelIdx < voltageChannelsNum) {
        applyCurveColor(voltageCurves[channelIdx], channelColors[channelIdx], true);
    }
}

void PlotTab::onCurrentColorChanged(int channelIdx, QColor color) {
    if (channelIdx >= 0 && channelIdx < currentChannelsNum) {
        // channelColors follows the plot index: voltage, current, general-purpose. With 1 voltage
        // and 4 current channels, current channel 2 is entry 3 and general-purpose channel 1 is
        // entry 6.
        channelColors[voltageChannelsNum + channelIdx] = color;
        onCurrentColorChanged(channelIdx);
    }
}

void PlotTab::onCurrentColorChanged(int channelIdx) {
    if (channelIdx >= 0 && channelIdx < currentChannelsNum) {
        applyCurveColor(currentCurves[channelIdx], channelColors[voltageChannelsNum + channelIdx],
                        currentChannelOn[channelIdx]);
    }
}

// The index here counts general-purpose channels from 0 and is not a slot number;
// onSwitchChannelOn subtracts the current channels before it calls the overload below.
void PlotTab::onGpColorChanged(int channelIdx, QColor color) {
    if (channelIdx >= 0 && channelIdx < gpChannelsNum) {
        channelColors[voltageChannelsNum + currentChannelsNum + channelIdx] = color;
        onGpColorChanged(channelIdx);
    }
}

void PlotTab::onGpColorChanged(int channelIdx) {
    if (channelIdx >= 0 && channelIdx < gpChannelsNum) {
        applyCurveColor(gpCurves[channelIdx], channelColors[voltageChannelsNum + currentChannelsNum + channelIdx],
                        gpChannelOn[channelIdx]);
    }
}

void PlotTab::paintPlot(ProtocolDataPlot *plot, const QColor &canvas, const QColor &text) {
    plot->setCanvasBackground(QBrush(canvas));
    // The label is a copy with its wording intact; only its colour changes, and it has to be set
    // back to take effect. The same goes for both axis labels.
    QwtText title = plot->titleLabelText();
    title.setColor(text);
    plot->setTitleLabelText(title);
    QwtText x = plot->xLabelText();
    x.setColor(text);
    plot->setXLabelText(x);
    QwtText y = plot->yLabelText();
    y.setColor(text);
    plot->setYLabelText(y);
    plot->replot();
}

void PlotTab::onPlotColorsChanged(QColor newBackgroundColor) {
    backgroundColor = newBackgroundColor;
    plotColorsSet = true;
    const QColor canvas = backgroundColor.isValid() ? backgroundColor : unsetBackgroundColor;
    // Has to be set before the loop below, because paintChannelPlot reads it for the channels that
    // are on.
    foregroundColor = complement(canvas);
    for (ProtocolDataPlot *plot : qAsConst(voltagePlots)) {
        paintPlot(plot, canvas, foregroundColor);
    }
    for (int channel = 0; channel < currentChannelsNum + gpChannelsNum; ++channel) {
        paintChannelPlot(channel);
    }
    paintPlot(overlapPlot, canvas, foregroundColor);
}

void PlotTab::paintChannelPlot(int channelIdx) {
    ProtocolSubPlot *subPlot = subPlotOf(channelIdx);
    if (subPlot == nullptr) {
        return; // painted when made
    }
    const QColor canvas = backgroundColor.isValid() ? backgroundColor : unsetBackgroundColor;
    const bool on = isChannelOn(channelIdx);
    // A switched-off channel keeps its grey canvas and text whatever background is chosen.
    paintPlot(subPlot->plot(), on ? canvas : offCanvasColor, on ? foregroundColor : offTextColor);
}

void PlotTab::onPlotColorsChanged() {
    onPlotColorsChanged(backgroundColor);
}

// ---- Arrangement ---------------------------------------------------------------------------------

void PlotTab::onMaximizeChannel(int channelIdx, bool on) {
    // The index for all channels is refused, as only one can be maximised. With on false, the same
    // path brings back every sub-plot flagged as shown.
    if (channelIdx < 0 || channelIdx >= currentChannelsNum + gpChannelsNum) {
        return;
    }
    maximizedChannel = channelIdx;
    channelMaximized = on;
    arrangeSubPlots(MaximizeMode);
}

void PlotTab::onMaximizeNextChannel(int channelIdx) {
    const int n = currentChannelsNum + gpChannelsNum;
    for (int k = 1; k < n; ++k) {
        // Walks upwards with wrap-around and skips channels that are off: with 6 channels,
        // starting from 4 with 5 off, it tries 5 and then takes 0. The starting channel itself is
        // not tried, and if no other is on, nothing changes.
        const int candidate = ((channelIdx + k) % n + n) % n;
        if (isChannelOn(candidate)) {
            maximizedChannel = candidate;
            arrangeSubPlots(MaximizeMode);
            return;
        }
    }
}

void PlotTab::onMaximizePreviousChannel(int channelIdx) {
    const int n = currentChannelsNum + gpChannelsNum;
    // Adding n - 1 modulo n is one step back, so counting k down walks backwards: with 6 channels,
    // starting from 0, the candidates are 5, 4, 3, 2, 1.
    for (int k = n - 1; k >= 1; --k) {
        const int candidate = ((channelIdx + k) % n + n) % n;
        if (isChannelOn(candidate)) {
            maximizedChannel = candidate;
            arrangeSubPlots(MaximizeMode);
            return;
        }
    }
}

void PlotTab::onHideOffedChannels(bool hide) {
    hideOffChannels = hide;
    for (int channel = 0; channel < currentChannelsNum + gpChannelsNum; ++channel) {
        const bool on = isChannelOn(channel);
        // Only switched-off channels change visibility here. Turning hiding off can create the
        // sub-plot of a general-purpose channel that is off.
        if (!on && (!channelMaximized || channel == maximizedChannel)) {
            setSubPlotVisible(channel, !hide);
        }
        setSubPlotShown(channel, !hide || on);
    }
    arrangeSubPlots(RegridMode);
}

void PlotTab::arrangeSubPlots(int mode) {
    const int allChannels = currentChannelsNum + gpChannelsNum;
    if (mode == RegridMode) {
        regrid(currentGrid, currentSubPlots, currentSubPlotShown);
        if (channelMaximized && maximizedChannel < currentChannelsNum && !isSubPlotShown(maximizedChannel)) {
            // The maximised channel has just lost its place, so the maximised view ends. The flag
            // is cleared before the nested call, which then restores the shown sub-plots, and the
            // matching test further down no longer applies.
            channelMaximized = false;
            arrangeSubPlots(MaximizeMode);
        }
        regrid(gpGrid, gpSubPlots, gpSubPlotShown);
        if (channelMaximized && maximizedChannel >= currentChannelsNum && !isSubPlotShown(maximizedChannel)) {
            channelMaximized = false;
            arrangeSubPlots(MaximizeMode);
        }
    } else if (mode == MaximizeMode) {
        for (int channel = 0; channel < allChannels; ++channel) {
            const bool enlarged = channelMaximized && channel == maximizedChannel;
            // With nothing maximised, each sub-plot returns to its own flag, and a general-purpose
            // one flagged as shown is made now if it was missing.
            setSubPlotVisible(channel, channelMaximized ? enlarged : isSubPlotShown(channel));
            if (ProtocolSubPlot *subPlot = subPlotOf(channel)) {
                subPlot->onCheckEnlarged(enlarged);
            }
        }
        if (channelMaximized) {
            // The loop showed the maximised channel regardless of its flag; this hides it again if
            // switched-off channels are being hidden and it is one of them.
            setSubPlotVisible(maximizedChannel, isSubPlotShown(maximizedChannel));
        }
    }
}

// ---- Overlap view ------------------------------------------------------------------------------

void PlotTab::onOverlapPlots(bool on) {
    plotsOverlapped = on;
    if (on) {
        for (Curve *curve : qAsConst(voltageCurves)) {
            curve->detach();
            // In the shared plot voltage is drawn against the right axis, and the way back returns
            // it to the left one. Current curves keep their axis in both views.
            curve->setYAxis(plotAxis::yRight);
            curve->attach(overlapPlot);
        }
        for (Curve *curve : qAsConst(currentCurves)) {
            curve->detach();
            curve->attach(overlapPlot);
        }
        overlapSubPlot->updateLegend();
        overlapPlot->updateLayout();
        // The channel choice for the trigger is enabled only in the overlap view, where one plot
        // holds several channels.
        triggerChannelBox->setEnabled(true);
        plotsSplitter->hide();
        overlapWidget->show();
        return;
    }
    for (int v = 0; v < voltageCurves.size(); ++v) {
        Curve *curve = voltageCurves[v];
        curve->detach();
        curve->setYAxis(plotAxis::yLeft);
        curve->attach(voltagePlots[v]);
        // A curve hidden while overlapped becomes visible again, since it is back in its own
        // channel's plot.
        curve->setVisible(true);
        voltagePlots[v]->replot();
    }
    for (int c = 0; c < currentCurves.size(); ++c) {
        Curve *curve = currentCurves[c];
        curve->detach();
        curve->attach(currentPlots[c]);
        curve->setVisible(true);
        currentPlots[c]->replot();
    }
    triggerChannelBox->setEnabled(false);
    overlapWidget->hide();
    plotsSplitter->show();
}
