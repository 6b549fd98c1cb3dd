// PlotTab's hand-overs to the plot consumer (durations, triggers, the
// curves' arrays) and the slots of the ranges, the duration, the zoom
// commands and the trigger removal.
#include "plots/plottab.h"

#include "plots/curve.h"
#include "plots/protocolsubplot.h"

#include <QDoubleSpinBox>

#include <algorithm>

// ---- Consumer hand-overs ------------------------------------------------------------------

void PlotTab::handOverDuration(const Rect4 *rect) {
    // A rect whose time axis holds no valid interval is reported as a duration of 0.0.
    const QwtInterval time = rect->at(plotAxis::xBottom);
    requestDuration(time.isValid() ? time.width() : 0.0);
}

// Only the consumer is told; the plots' own axes are not touched here. The width goes out
// unscaled, so 0.002 is sent as 0.002 with no prefix.
void PlotTab::requestDuration(double duration) {
    if (consumer) {
        consumer->onDurationChanged(vx4cl::Measurement_t(duration, vx4cl::noPrefixIndex, ""));
    }
}

// The consumer hears of each trigger. The flag only decides whether the tab's stored trigger and
// its two boxes follow; onTriggerBoxEdited passes false, so a typed value is not written back into
// its box.
void PlotTab::relayTrigger(ProtocolDataPlot::TriggerType_t type, double x, double y, int channel, bool notifyPlotTab) {
    if (consumer) {
        consumer->onTriggerEnabled(int(type), x, y, channel);
    }
    if (!notifyPlotTab) {
        return;
    }
    // Setting a spin box's value makes it signal a change. While this flag is up
    // onTriggerBoxEdited returns at once, so filling the boxes is not taken for an edit that would
    // request the trigger again with rounded values.
    updatingTriggerBoxes = true;
    triggerChannel = channel;
    triggerRising = type == ProtocolDataPlot::RisingEdgeTrigger;
    triggerX = x;
    triggerY = y;
    triggerXBox->setEnabled(true);
    triggerXBox->setValue(x);
    triggerYBox->setEnabled(true);
    triggerYBox->setValue(y);
    updatingTriggerBoxes = false;
}

// Repeats the last stored trigger with one coordinate replaced. A channel outside 0 to
// totalChannelsNum - 1 means there is no trigger to edit.
void PlotTab::onTriggerBoxEdited(bool timeBox, double value) {
    if (updatingTriggerBoxes || triggerChannel < 0 || triggerChannel >= totalChannelsNum) {
        return;
    }
    ProtocolDataPlot *plot = nullptr;
    for (ProtocolDataPlot *candidate : qAsConst(allPlots)) {
        if (candidate->channel() == triggerChannel) {
            plot = candidate;
        }
    }
    // General-purpose channels are numbered after the voltage and current ones: with 4 of each,
    // channel 9 becomes general-purpose index 1.
    if (plot == nullptr) {
        // A general-purpose channel chosen in the overlap view's box.
        ProtocolSubPlot *subPlot = shownGpSubPlot(triggerChannel - voltageChannelsNum - currentChannelsNum);
        if (subPlot == nullptr) {
            return;
        }
        plot = subPlot->plot();
    }
    updatingTriggerBoxes = true;
    // The other coordinate keeps its full precision, not the box's three
    // decimals.
    (timeBox ? triggerX : triggerY) = value;
    const QPointF point(triggerX, triggerY);
    // The edge type stored by relayTrigger is kept, so an edit moves the trigger without changing
    // its direction. The plot moves its markers and emits triggerEnabled with the tab notification
    // off.
    if (triggerRising) {
        plot->onRiseTriggerRequest(point, false);
    } else {
        plot->onFallTriggerRequest(point, false);
    }
    updatingTriggerBoxes = false;
}

// Gives the curves the consumer's pointers, which must therefore stay valid until the next
// hand-over or releaseCurveData.
void PlotTab::onSetGapFreePlotData(double *timeValues, QList<double *> *voltageValues, QList<double *> *currentValues,
                                   QList<double *> *gpValues, int dataSize) {
    // A hand-over still queued when the consumer went away points at freed
    // arrays.
    if (!consumer) {
        return;
    }
    // Without time values each curve gets zero samples, and a negative dataSize counts as zero.
    const int size = timeValues != nullptr ? std::max(dataSize, 0) : 0;
    auto feed = [timeValues, size](const QList<Curve *> &curves, const QList<double *> *values) {
        for (int i = 0; i < curves.size(); ++i) {
            // Curves without an array are emptied rather than skipped, so that no old pointer
            // stays behind. With three curves and two arrays, the third curve gets null and size
            // 0.
            const bool present = values != nullptr && i < values->size() && values->at(i) != nullptr;
            curves[i]->setRawSamples(timeValues, present ? values->at(i) : nullptr, present ? size : 0);
        }
    };
    feed(voltageCurves, voltageValues);
    feed(currentCurves, currentValues);
    feed(gpCurves, gpValues);
}

// Takes back what onSetGapFreePlotData handed out. It has to run before the arrays are freed,
// since a later repaint would otherwise still read them.
void PlotTab::releaseCurveData() {
    for (const QList<Curve *> *curves : {&voltageCurves, &currentCurves, &gpCurves}) {
        for (Curve *curve : *curves) {
            curve->setRawSamples(nullptr, nullptr, 0);
        }
    }
}

// ---- Ranges, duration, zooms --------------------------------------------------------------

void PlotTab::onVoltageRangeChanged(vx4cl::RangedMeasurement_t newVoltageRange) {
    // The range is only stored; no plot is rescaled here.
    voltageRange = newVoltageRange;
}

void PlotTab::onCurrentRangeChanged(vx4cl::RangedMeasurement_t newCurrentRange, int channelIdx) {
    // An index outside the list, negative ones included, is ignored.
    if (channelIdx >= 0 && channelIdx < currentRanges.size()) {
        currentRanges[channelIdx] = newCurrentRange;
    }
}

void PlotTab::onGpRangeChanged(vx4cl::RangedMeasurement_t newGpRange, int channelIdx) {
    if (channelIdx >= 0 && channelIdx < gpRanges.size()) {
        gpRanges[channelIdx] = newGpRange;
    }
}

// Resets each plot's time axis to start at 0 and replots it. Unlike onHorzZoom, this does not
// report the duration to the consumer.
void PlotTab::setDuration(double duration) {
    plotDuration = duration;
    for (ProtocolDataPlot *plot : qAsConst(allPlots)) {
        plot->onDurationUpdated(duration);
    }
}

// The first plot stands for all, as onHorzZoom gives them the same time range. Only the width is
// kept: a view from 2 to 6 has width 4 and becomes 0 to 2.
void PlotTab::onHorzZoomIn() {
    if (!allPlots.isEmpty()) {
        const QwtInterval shown = plotAxis::interval(*allPlots.first(), plotAxis::xBottom);
        onHorzZoom((shown.isValid() ? shown.width() : 0.0) * 0.5);
    }
}

void PlotTab::onHorzZoomOut() {
    if (!allPlots.isEmpty()) {
        const QwtInterval shown = plotAxis::interval(*allPlots.first(), plotAxis::xBottom);
        onHorzZoom((shown.isValid() ? shown.width() : 0.0) * 2.0);
    }
}

// Tells the consumer first, then asks each plot directly. The loop already reaches every plot in
// the list, hence ZoomSynchNone.
void PlotTab::onHorzZoom(double totalTime) {
    Rect4 view;
    view[plotAxis::xBottom] = QwtInterval(0.0, totalTime);
    requestDuration(totalTime);
    for (ProtocolDataPlot *plot : qAsConst(allPlots)) {
        plot->onHorzZoomInRequest(&view, ZoomSynchNone);
    }
}

void PlotTab::zoomSubPlots(const QList<ProtocolSubPlot *> &subPlots, bool zoomIn) {
    // Without the y synchronisation each plot zooms exactly once.
    for (ProtocolSubPlot *subPlot : subPlots) {
        if (subPlot == nullptr) {
            continue; // not made yet
        }
        subPlot->yZoomSynchronized = false;
        if (zoomIn) {
            subPlot->onZoomIn(plotAxis::yLeft);
        } else {
            subPlot->onZoomOut(plotAxis::yLeft);
        }
        // Restored from the tab's own setting, not from the value the sub-plot had before, so it
        // ends up in step with yZoomSync.
        subPlot->yZoomSynchronized = yZoomSync;
    }
}

// The overlap view has current on the left axis and voltage on the right one, so the axis selects
// which of the two is zoomed.
void PlotTab::zoomOverlap(plotAxis::Id axis, bool zoomIn) {
    if (zoomIn) {
        overlapSubPlot->onZoomIn(axis);
    } else {
        overlapSubPlot->onZoomOut(axis);
    }
}

void PlotTab::onVertZoomInCurrentPlots() {
    plotsOverlapped ? zoomOverlap(plotAxis::yLeft, true) : zoomSubPlots(currentSubPlots, true);
}

void PlotTab::onVertZoomInVoltagePlots() {
    plotsOverlapped ? zoomOverlap(plotAxis::yRight, true) : zoomSubPlots(voltageSubPlots, true);
}

void PlotTab::onVertZoomInGpPlots() {
    // The overlap view has no axis of its own for these zoom commands, so they do nothing there.
    if (!plotsOverlapped) {
        zoomSubPlots(gpSubPlots, true);
    }
}

void PlotTab::onVertZoomOutCurrentPlots() {
    plotsOverlapped ? zoomOverlap(plotAxis::yLeft, false) : zoomSubPlots(currentSubPlots, false);
}

void PlotTab::onVertZoomOutVoltagePlots() {
    plotsOverlapped ? zoomOverlap(plotAxis::yRight, false) : zoomSubPlots(voltageSubPlots, false);
}

void PlotTab::onVertZoomOutGpPlots() {
    if (!plotsOverlapped) {
        zoomSubPlots(gpSubPlots, false);
    }
}

// One plot is asked on behalf of the tab: the overlap plot, else the first current plot, else the
// first voltage plot. With neither kind present nothing is reset.
void PlotTab::onZoomReset() {
    if (plotsOverlapped) {
        overlapPlot->onZoomResetRequest(ZoomSynchNone);
    } else if (!currentPlots.isEmpty()) {
        currentPlots.first()->onZoomResetRequest(ZoomSynchX);
    } else if (!voltagePlots.isEmpty()) {
        voltagePlots.first()->onZoomResetRequest(ZoomSynchX);
    }
}

// The stored channel and coordinates are kept. The boxes become usable again with the next
// relayTrigger call that notifies the tab.
void PlotTab::onDisableTrigger() {
    emit disableTriggerPicker();
    emit triggerDisabled();
    triggerXBox->setEnabled(false);
    triggerYBox->setEnabled(false);
}
