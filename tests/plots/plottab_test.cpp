// The plot tab: what it builds per channel count, the trigger relay, the
// duration hand-over to the consumer, the channel commands that reach the
// device, the switch and colour rules, and teardown in either order.
#include "plots/membranemonitorbutton.h"
#include "plots/plottab.h"
#include "tests/plots/plottabdevice.h"
#include "tests/plots/plottabprobe.h"

#include <QApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_marker.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using plottest::cellOf;
using plottest::ConnectedDevice;
using plottest::ConsumerRig;
using plottest::DeviceShape_t;
using plottest::shape;
using Cells = std::vector<std::pair<int, int>>;

// Looks for the marker drawn as a horizontal line and returns its visibility; markers of other
// line styles are passed over. A plot without such a marker counts as not showing one, so a
// removed marker and a hidden one read the same.
bool triggerMarkerShown(QwtPlot &plot) {
    for (QwtPlotItem *item : plot.itemList(QwtPlotItem::Rtti_PlotMarker)) {
        // The cast is valid because itemList() was asked for plot markers only.
        if (static_cast<QwtPlotMarker *>(item)->lineStyle() == QwtPlotMarker::HLine) {
            return item->isVisible();
        }
    }
    return false;
}

// The canvas background is a brush; only its colour is compared, not its style.
QColor canvasColor(const QwtPlot &plot) {
    return plot.canvasBackground().color();
}

// Holds the device, the consumer rig and the tab under test, built per test from a channel shape.
// build() leaves the tab hidden; tests that depend on layout, painting or pixel positions call
// showTab() afterwards. Tests reach the tab's inner widgets through inspect() and play the data
// side through consumer().
class PlotTabTest : public ::testing::Test {
protected:
    // May run again within one test, but only after TearDown(): assigning a new device would
    // otherwise destroy the old one under a tab and rig that still exist. Callers need
    // ASSERT_NO_FATAL_FAILURE, since a failed ASSERT leaves only this method.
    void build(const DeviceShape_t &s) {
        device = std::make_unique<ConnectedDevice>(s);
        ASSERT_TRUE(device->connected());
        rig = std::make_unique<ConsumerRig>(s);
        tab = std::make_unique<PlotTab>(rig->consumer());
        tab->resize(1000, 800);
    }
    void showTab() {
        tab->show();
        QApplication::processEvents();
    }
    // The tab goes first because it was built on the rig's consumer. Resetting an empty pointer
    // does nothing, so tests may call this themselves or delete the tab early, and the framework's
    // own call afterwards does no harm.
    void TearDown() override {
        tab.reset();
        rig.reset();
        device.reset();
    }
    PlotTabInspector inspect() const { return PlotTabInspector(*tab); }
    // The rig keeps ownership; the pointer must not be used once the rig or its consumer is
    // deleted.
    GapFreePlotConsumer *consumer() const { return rig->consumer(); }

    // Declared in order of dependence, so the implicit destruction from last to first also takes
    // the tab before what it uses.
    std::unique_ptr<ConnectedDevice> device;
    std::unique_ptr<ConsumerRig> rig;
    std::unique_ptr<PlotTab> tab;
};

// ---- Structure --------------------------------------------------------------------------------

struct StructureCase_t {
    // The cells below are (row, column) pairs in channel order.
    DeviceShape_t shape;
    QStringList names; // plot-index order
    Cells currentCells;
    Cells gpCells;
};

TEST_F(PlotTabTest, NamesGridCellsAndStartRangesFollowTheChannelCounts) {
    // The second case has five current channels, one more than a column holds, so Ch5 starts
    // column 1 at row 0. Its general-purpose channels carry names from the device, one of them
    // with a character outside ASCII that must come through as UTF-8.
    const std::vector<StructureCase_t> cases = {
        {shape(1, 1, 0), {"V", "Ch1"}, {{0, 0}}, {}},
        {shape(2, 5, 3, {"Vref", "Temp", "\xce\xa9 aux"}),
         {"V1", "V2", "Ch1", "Ch2", "Ch3", "Ch4", "Ch5", "Vref", "Temp", QString::fromUtf8("\xce\xa9 aux")},
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}},
         {{0, 0}, {1, 0}, {2, 0}}},
    };
    for (const StructureCase_t &c : cases) {
        SCOPED_TRACE(c.names.join(',').toStdString());
        ASSERT_NO_FATAL_FAILURE(build(c.shape));
        showTab();
        const PlotTabInspector in = inspect();
        // The box lists channels in plot-index order, so its current index can serve as a plot
        // index.
        QStringList items;
        for (int i = 0; i < in.triggerChannelBox()->count(); ++i) {
            items.append(in.triggerChannelBox()->itemText(i));
        }
        EXPECT_EQ(items, c.names);
        EXPECT_FALSE(in.triggerChannelBox()->isEnabled());
        // Fatal, as the loops below index the plots by the number of names.
        ASSERT_EQ(in.allPlots().size(), c.names.size());
        // Joined in the order voltage, current, general-purpose, to match the plot indices.
        const QList<Curve *> curves = in.voltageCurves() + in.currentCurves() + in.gpCurves();
        for (int p = 0; p < c.names.size(); ++p) {
            ProtocolDataPlot *plot = in.allPlots()[p];
            EXPECT_EQ(plot->channel(), p);
            EXPECT_EQ(plot->titleLabelText().text(), c.names[p]);
            EXPECT_EQ(curves[p]->title().text(), c.names[p]) << "the legend text";
            EXPECT_EQ(curves[p]->plot(), plot);
        }
        Cells currentCells, gpCells;
        for (ProtocolSubPlot *subPlot : in.currentSubPlots()) {
            currentCells.push_back(cellOf(in.currentGrid(), subPlot));
        }
        for (ProtocolSubPlot *subPlot : in.gpSubPlots()) {
            gpCells.push_back(cellOf(in.gpGrid(), subPlot));
        }
        EXPECT_EQ(currentCells, c.currentCells);
        EXPECT_EQ(gpCells, c.gpCells);
        // Without the developer's marker only the first general-purpose
        // sub-plot shows.
        for (int g = 0; g < in.gpSubPlots().size(); ++g) {
            EXPECT_EQ(in.gpSubPlots()[g]->isHidden(), g > 0) << g;
        }
        // Splitter from the top: current, voltage, general-purpose grids.
        ASSERT_EQ(in.splitter()->count(), 3);
        // Compares layout pointers, so a grid placed in the wrong splitter pane is noticed even if
        // its contents are right.
        EXPECT_EQ(in.splitter()->widget(0)->layout(), in.currentGrid());
        EXPECT_EQ(in.splitter()->widget(1)->layout(), in.voltageGrid());
        EXPECT_EQ(in.splitter()->widget(2)->layout(), in.gpGrid());
        EXPECT_FALSE(in.splitter()->isHidden());
        EXPECT_TRUE(in.overlapWidget()->isHidden());

        // Start ranges: current channel k has range k % 3 of the device;
        // general-purpose channel k (0 to k + 1 V) is shown symmetric.
        const double currentMax[] = {200.0, 2.0, 20.0};
        for (int k = 0; k < in.currentChannels(); ++k) {
            const QwtInterval y = plotAxis::interval(*in.currentSubPlots()[k]->plot(), plotAxis::yLeft);
            EXPECT_EQ(y, QwtInterval(-currentMax[k % 3], currentMax[k % 3])) << k;
        }
        for (int k = 0; k < in.gpChannels(); ++k) {
            const QwtInterval y = plotAxis::interval(*in.gpSubPlots()[k]->plot(), plotAxis::yLeft);
            // Channel 1 measures 0 to 2 V, for example, and is shown from -2 to 2.
            EXPECT_EQ(y, QwtInterval(-(k + 1.0), k + 1.0)) << k;
        }
        // Releases everything in the right order before the next pass calls build() again.
        TearDown();
    }
}

// ---- Trigger relay ----------------------------------------------------------------------------

TEST_F(PlotTabTest, TriggerBoxesShowTheReportedPointAndEditsKeepTheOtherCoordinateExact) {
    // Plot indices here: 0 is the voltage channel, 1 and 2 are the current channels and 3 is the
    // general-purpose one.
    ASSERT_NO_FATAL_FAILURE(build(shape(1, 2, 1)));
    const PlotTabInspector in = inspect();
    ProtocolDataPlot *first = in.allPlots()[1];
    ProtocolDataPlot *second = in.allPlots()[2];
    // Sets the duration against which the trigger time is scaled later in this test.
    tab->setDuration(1.0);
    EXPECT_FALSE(in.triggerXBox()->isEnabled());
    EXPECT_FALSE(in.triggerYBox()->isEnabled());

    // The last argument asks the plot to notify the tab, as a trigger set by the user does. Edits
    // in the boxes come from the tab itself and pass false, which is checked below.
    first->onRiseTriggerRequest(QPointF(0.5, 1.0), true);
    EXPECT_TRUE(triggerMarkerShown(*first));
    // A trigger on another channel plot removes the first one's marker.
    second->onFallTriggerRequest(QPointF(0.0123456, -1.23456), true);
    EXPECT_FALSE(triggerMarkerShown(*first));
    EXPECT_TRUE(triggerMarkerShown(*second));
    EXPECT_TRUE(in.triggerXBox()->isEnabled());
    EXPECT_TRUE(in.triggerYBox()->isEnabled());
    EXPECT_DOUBLE_EQ(in.triggerXBox()->value(), 0.012) << "three decimals";
    EXPECT_DOUBLE_EQ(in.triggerYBox()->value(), -1.235);

    // Editing one box asks the trigger's plot again, without notifying the
    // tab, with the other coordinate as reported, not as rounded.
    QSignalSpy requests(second, &ProtocolDataPlot::triggerEnabled);
    in.triggerYBox()->setValue(2.5);
    ASSERT_EQ(requests.count(), 1);
    QList<QVariant> request = requests.takeFirst();
    EXPECT_EQ(request.at(0).value<ProtocolDataPlot::TriggerType_t>(), ProtocolDataPlot::FallingEdgeTrigger);
    // Compared exactly on purpose: if the tab read the time back from its box, this would be
    // 0.012.
    EXPECT_EQ(request.at(1).toDouble(), 0.0123456);
    EXPECT_EQ(request.at(2).toDouble(), 2.5);
    // The channel is the plot index of the plot that holds the trigger.
    EXPECT_EQ(request.at(3).toInt(), 2);
    EXPECT_FALSE(request.at(4).toBool());
    in.triggerXBox()->setValue(0.75);
    ASSERT_EQ(requests.count(), 1);
    request = requests.takeFirst();
    EXPECT_EQ(request.at(1).toDouble(), 0.75);
    // The level typed a moment ago has replaced the reported -1.23456, so edits in one box build
    // on earlier edits in the other.
    EXPECT_EQ(request.at(2).toDouble(), 2.5);

    // A duration change moves the trigger time; the box follows and a later
    // level edit uses the moved time.
    second->onDurationUpdated(3.0);
    EXPECT_DOUBLE_EQ(in.triggerXBox()->value(), 2.25);
    in.triggerYBox()->setValue(1.0);
    ASSERT_EQ(requests.count(), 1);
    EXPECT_DOUBLE_EQ(requests.takeFirst().at(1).toDouble(), 2.25);

    // Removing the triggers disarms, unmarks and locks the boxes.
    in.triggerButton()->click();
    EXPECT_TRUE(in.triggerButton()->isChecked());
    tab->onDisableTrigger();
    EXPECT_FALSE(in.triggerButton()->isChecked());
    EXPECT_FALSE(triggerMarkerShown(*second));
    EXPECT_FALSE(in.triggerXBox()->isEnabled());
    EXPECT_FALSE(in.triggerYBox()->isEnabled());
}

TEST_F(PlotTabTest, OverlapTriggerOnAVoltageChannelIsReadOffTheVoltageAxis) {
    ASSERT_NO_FATAL_FAILURE(build(shape(1, 2, 0)));
    const PlotTabInspector in = inspect();
    // The tab must be shown, because the checks below convert values to pixels and need a canvas
    // with a real size.
    showTab();
    in.overlapButton()->click();
    QApplication::processEvents();
    ProtocolDataPlot *overlap = in.overlapPlot();
    // Left: current channel 0 (-200..200 pA); right: voltage (-500..500 mV).
    ASSERT_EQ(plotAxis::interval(*overlap, plotAxis::yLeft), QwtInterval(-200, 200));
    ASSERT_EQ(plotAxis::interval(*overlap, plotAxis::yRight), QwtInterval(-500, 500));

    // Arming takes the channel chosen in the box.
    ASSERT_TRUE(in.triggerChannelBox()->isEnabled());
    // Index 0 is the voltage channel, as the box follows the plot-index order.
    in.triggerChannelBox()->setCurrentIndex(0);
    in.triggerButton()->click();
    EXPECT_EQ(overlap->channel(), 0);
    // As drawn when the user clicks.
    overlap->replot();
    QApplication::processEvents();
    // The level is given in left-axis units, whatever channel is chosen; for a voltage channel the
    // tab has to convert it.
    overlap->onRiseTriggerRequest(QPointF(0.25, 100.0), true);
    // The level stays at the height it was set at, now on the voltage scale.
    const double levelPixel = plotAxis::transform(*overlap, plotAxis::yLeft, 100.0);
    EXPECT_NEAR(plotAxis::transform(*overlap, plotAxis::yRight, in.triggerYBox()->value()), levelPixel, 0.01);
    EXPECT_NEAR(in.triggerYBox()->value(), 250.0, 10.0);

    in.triggerChannelBox()->setCurrentIndex(1);
    // Choosing another channel does not arm by itself. The signal is emitted directly because the
    // trigger button is already checked, and another click would uncheck it.
    emit tab->enableTriggerPicker();
    EXPECT_EQ(overlap->channel(), 1);
    overlap->onRiseTriggerRequest(QPointF(0.25, 100.0), true);
    EXPECT_NEAR(in.triggerYBox()->value(), 100.0, 1e-9) << "a current channel keeps the left-axis level";
}

// ---- Durations --------------------------------------------------------------------------------

TEST_F(PlotTabTest, TimeZoomsShareTheIntervalAndHandTheWidthToTheConsumer) {
    ASSERT_NO_FATAL_FAILURE(build(shape(1, 2, 1)));
    const PlotTabInspector in = inspect();
    showTab();
    GapFreePlotConsumer *plotConsumer = consumer();
    // The consumer collects new settings and acts on them in applySettings(); without that call
    // neither the rate nor the duration would take effect.
    plotConsumer->onSamplingRateChanged({10.0, 6, "Hz"}, {10.0, 6, "Hz"});
    plotConsumer->onDurationChanged({2.0, vx4cl::noPrefixIndex, "s"});
    plotConsumer->applySettings();
    // Gives the tab the same duration as the consumer, so both start from 2 s.
    tab->setDuration(2.0);
    QApplication::processEvents();
    // Created after the first settings were applied, so it counts only the durations caused by the
    // zooms.
    QSignalSpy durations(plotConsumer, &PlotConsumer::durationUpdated);
    // Kept for comparison: a zoom in time must leave the vertical ranges of the other plots alone.
    const QwtInterval voltageY = plotAxis::interval(*in.allPlots()[0], plotAxis::yLeft);

    // A time-only drag on one channel plot.
    Rect4 drag;
    drag[plotAxis::xBottom] = QwtInterval(0.5, 1.5);
    drag[plotAxis::yLeft] = plotAxis::interval(*in.allPlots()[1], plotAxis::yLeft);
    emit in.allPlots()[1]->zoomInRequest(&drag);
    for (ProtocolDataPlot *plot : in.allPlots()) {
        EXPECT_EQ(plotAxis::interval(*plot, plotAxis::xBottom), QwtInterval(0.5, 1.5)) << plot->channel();
    }
    EXPECT_EQ(plotAxis::interval(*in.allPlots()[0], plotAxis::yLeft), voltageY);
    // The zoom only leaves a new duration pending in the consumer. It is signalled on apply, as
    // the width 1.5 - 0.5 = 1.0 and not as an interval.
    plotConsumer->applySettings();
    ASSERT_EQ(durations.count(), 1);
    EXPECT_DOUBLE_EQ(durations.takeFirst().at(0).toDouble(), 1.0);
    // The overlap plot takes the consumer's duration and starts at 0, while the grid plots still
    // show the dragged interval from 0.5 to 1.5.
    EXPECT_EQ(plotAxis::interval(*in.overlapPlot(), plotAxis::xBottom), QwtInterval(0.0, 1.0))
        << "the overlap plot follows the consumer";

    // The tool row halves and doubles the plotted duration.
    for (const auto &step : std::vector<std::pair<std::function<void()>, double>>{
             {[this] { tab->onHorzZoomIn(); }, 0.5}, {[this] { tab->onHorzZoomOut(); }, 1.0}}) {
        // Starts from the width of 1.0 left by the drag: zooming in gives 0.5 and zooming out
        // gives 1.0 again. Both intervals begin at 0, so the drag's offset of 0.5 is dropped.
        step.first();
        for (ProtocolDataPlot *plot : in.allPlots()) {
            EXPECT_EQ(plotAxis::interval(*plot, plotAxis::xBottom), QwtInterval(0.0, step.second));
        }
        plotConsumer->applySettings();
        ASSERT_EQ(durations.count(), 1);
        EXPECT_DOUBLE_EQ(durations.takeFirst().at(0).toDouble(), step.second);
    }
}

// ---- Channel commands -------------------------------------------------------------------------

TEST_F(PlotTabTest, ChannelCommandsReachTheDeviceInItsNumbering) {
    ASSERT_NO_FATAL_FAILURE(build(shape(1, 3, 1)));
    // The channel states the commands leave in the device; each zap toggles its channel's bit.
    const vx4cl::DeviceDefinition_t &dev = device->device().definition();
    using B = std::vector<bool>;
    // The expected vectors have one entry per current channel; the general-purpose channel has
    // none.
    struct Step_t {
        const char *name;
        std::function<void()> act;
        B switches, stimulus, offset, zaps;
    };
    // Two different indices mean "all". Switching covers the general-purpose channel too, so there
    // C is that channel and C + 1 is all of them. Stimulus, offset and zap exist for current
    // channels only, so there C already means all.
    const int C = 3, all = 4;
    // State carries over from step to step. Zapping all after channel 1 was zapped toggles {0, 1,
    // 0} into {1, 0, 1}, which shows that each channel is toggled exactly once. An index beyond
    // "all" must change nothing.
    const std::vector<Step_t> steps = {
        {"switch one off", [&] { tab->onSwitchChannelOn(1, false); }, {1, 0, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {"switch the gp channel",
         [&] { tab->onSwitchChannelOn(C, false); },
         {1, 0, 1},
         {0, 0, 0},
         {0, 0, 0},
         {0, 0, 0}},
        {"switch all on", [&] { tab->onSwitchChannelOn(all, true); }, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {"beyond all", [&] { tab->onSwitchChannelOn(all + 1, false); }, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {"stimulus one", [&] { tab->onSelectStimulusChannel(2, true); }, {1, 1, 1}, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}},
        {"stimulus all", [&] { tab->onSelectStimulusChannel(C, true); }, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}},
        {"offset one", [&] { tab->onDigitalOffsetCompensation(0, true); }, {1, 1, 1}, {1, 1, 1}, {1, 0, 0}, {0, 0, 0}},
        {"offset all off",
         [&] { tab->onDigitalOffsetCompensation(C, false); },
         {1, 1, 1},
         {1, 1, 1},
         {0, 0, 0},
         {0, 0, 0}},
        {"zap one", [&] { tab->onZap(1); }, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}, {0, 1, 0}},
        {"zap all", [&] { tab->onZap(C); }, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}, {1, 0, 1}},
    };
    for (const Step_t &step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // All four vectors are compared after every step, so a command that disturbs a state other
        // than its own is caught as well.
        EXPECT_EQ(dev.channelOnStates, step.switches);
        EXPECT_EQ(dev.stimulusChannelsSelected, step.stimulus);
        EXPECT_EQ(dev.digitalOffsetCompensationStates, step.offset);
        EXPECT_EQ(dev.zapStates, step.zaps);
    }

    // The buttons follow: every stimulus button of the current and overlap
    // sub-plots is checked, no offset button is.
    const QString stimulusTip = QStringLiteral("Apply voltage stimulus");
    const QString offsetTip = QStringLiteral("Apply digital offset");
    const QList<QPushButton *> stimulus = plottest::buttonsWithToolTip(tab.get(), stimulusTip);
    const QList<QPushButton *> offset = plottest::buttonsWithToolTip(tab.get(), offsetTip);
    // Each current channel has one button in its own sub-plot and one in the overlap sub-plot.
    // Fatal, because the loop indexes both lists up to this size.
    ASSERT_EQ(stimulus.size(), 2 * C);
    ASSERT_EQ(offset.size(), 2 * C);
    for (int i = 0; i < 2 * C; ++i) {
        EXPECT_TRUE(stimulus[i]->isChecked()) << i;
        EXPECT_FALSE(offset[i]->isChecked()) << i;
    }
}

TEST_F(PlotTabTest, SwitchingSignalsEveryChannelAndGreysItsCurveAndPlot) {
    ASSERT_NO_FATAL_FAILURE(build(shape(1, 2, 1)));
    const PlotTabInspector in = inspect();
    // Every channel gets a colour of its own before anything is switched, so the checks can tell a
    // restored colour from grey and from another channel's.
    tab->onPlotColorsChanged(Qt::black);
    tab->onVoltageColorChanged(0, Qt::yellow);
    tab->onCurrentColorChanged(0, Qt::red);
    tab->onCurrentColorChanged(1, Qt::green);
    tab->onGpColorChanged(0, Qt::cyan);
    // The spies start after the colours are set, so they record only what switching causes.
    QSignalSpy switched(tab.get(), &PlotTab::switchChannelOn);
    QSignalSpy monitored(tab.get(), &PlotTab::monitorMembraneStateChanged);

    // Two current channels and one general-purpose channel make 3 the index for all. The signal
    // must still go out once per channel, in ascending order, and not once with the index 3.
    tab->onSwitchChannelOn(3, false); // every channel
    ASSERT_EQ(switched.count(), 3);
    // The current channels' switch states go on to the membrane monitor.
    ASSERT_EQ(monitored.count(), 2);
    EXPECT_EQ(monitored[1], QList<QVariant>({1, false, false}));
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(switched[c].at(0).toInt(), c);
        EXPECT_FALSE(switched[c].at(1).toBool());
    }
    // Curves and titles turn the darker grey, and the canvas behind them the lighter one, so a
    // switched-off curve stays readable.
    const QColor grey(96, 96, 96), canvasGrey(160, 160, 160);
    for (Curve *curve : in.currentCurves() + in.gpCurves()) {
        EXPECT_EQ(curve->color(), grey);
    }
    EXPECT_EQ(in.voltageCurves()[0]->color(), QColor(Qt::yellow)) << "voltage channels never switch";
    // Starts at 1, since plot 0 is the voltage plot, which keeps its colours.
    for (int p = 1; p < 4; ++p) {
        EXPECT_EQ(canvasColor(*in.allPlots()[p]), canvasGrey) << p;
        EXPECT_EQ(in.allPlots()[p]->titleLabelText().color(), grey) << p;
    }
    EXPECT_EQ(canvasColor(*in.allPlots()[0]), QColor(Qt::black));
    EXPECT_EQ(in.allPlots()[0]->titleLabelText().color(), QColor(Qt::white));
    // The overlap plot is shared by several channels, so its canvas keeps the background colour
    // even with all current channels off.
    EXPECT_EQ(canvasColor(*in.overlapPlot()), QColor(Qt::black));
    for (MembraneMonitorButton *button : tab->findChildren<MembraneMonitorButton *>()) {
        EXPECT_FALSE(button->isChecked()) << button->channel();
    }

    // A colour that arrives while the channel is off shows once it is on.
    tab->onCurrentColorChanged(0, Qt::magenta);
    // The new colour is only remembered for now: the curve stays grey until its channel is on,
    // when it must show magenta and not the earlier red.
    EXPECT_EQ(in.currentCurves()[0]->color(), grey);
    switched.clear();
    tab->onSwitchChannelOn(0, true);
    ASSERT_EQ(switched.count(), 1);
    EXPECT_EQ(in.currentCurves()[0]->color(), QColor(Qt::magenta));
    EXPECT_EQ(canvasColor(*in.allPlots()[1]), QColor(Qt::black));
    // Only channel 0 was switched on, so its neighbour must stay grey.
    EXPECT_EQ(in.currentCurves()[1]->color(), grey);
    // General-purpose channels are numbered after the two current ones, so the first has index 2.
    tab->onSwitchChannelOn(2, true); // the general-purpose channel
    EXPECT_EQ(in.gpCurves()[0]->color(), QColor(Qt::cyan));

    // A light background: white canvas, black texts, greys for what is off.
    tab->onPlotColorsChanged(Qt::white);
    EXPECT_EQ(canvasColor(*in.allPlots()[3]), QColor(Qt::white));
    EXPECT_EQ(in.allPlots()[3]->yLabelText().color(), QColor(Qt::black));
    EXPECT_EQ(canvasColor(*in.allPlots()[2]), canvasGrey);
}

// ---- Teardown ---------------------------------------------------------------------------------

TEST_F(PlotTabTest, ConsumerDeletedFirstLeavesNoCurveOnItsArrays) {
    ASSERT_NO_FATAL_FAILURE(build(shape(1, 2, 1)));
    const PlotTabInspector in = inspect();
    showTab();
    GapFreePlotConsumer *plotConsumer = consumer();
    plotConsumer->onSamplingRateChanged({1.0, 6, "Hz"}, {1.0, 6, "Hz"});
    plotConsumer->onDurationChanged({1.0, vx4cl::noPrefixIndex, "s"});
    plotConsumer->applySettings();
    QApplication::processEvents();
    // Makes sure the curves really hold data; otherwise the sizes of zero checked later would
    // prove nothing.
    ASSERT_GT(in.currentCurves()[0]->dataSize(), 0u);
    // A new hand-over is queued, then the consumer goes before it arrives.
    plotConsumer->onDurationChanged({0.5, vx4cl::noPrefixIndex, "s"});
    plotConsumer->applySettings();
    // Qt discards queued calls when their receiver is destroyed, not when their sender is. The
    // hand-over just applied can therefore still reach the tab in the next event pass, after the
    // consumer and its arrays are gone.
    rig->deleteConsumer();
    QApplication::processEvents();
    for (Curve *curve : in.voltageCurves() + in.currentCurves() + in.gpCurves()) {
        // An empty curve has no samples to draw, so a repaint cannot reach into the deleted
        // consumer's arrays.
        EXPECT_EQ(curve->dataSize(), 0u);
    }
    // Drawing now reads nothing that is gone; nor do zooms call the consumer.
    tab->grab();
    // A time zoom would normally hand the new duration to the consumer; with it deleted, the tab
    // must skip that call.
    tab->onHorzZoomIn();
    in.overlapButton()->click();
    tab->grab();
}

TEST_F(PlotTabTest, TabDeletedFirstLeavesTheConsumerSignalling) {
    ASSERT_NO_FATAL_FAILURE(build(shape(1, 2, 1)));
    GapFreePlotConsumer *plotConsumer = consumer();
    plotConsumer->onSamplingRateChanged({1.0, 6, "Hz"}, {1.0, 6, "Hz"});
    plotConsumer->onDurationChanged({1.0, vx4cl::noPrefixIndex, "s"});
    plotConsumer->applySettings(); // queued to the tab
    // The tab goes while a hand-over is still queued to it. Qt drops that call together with its
    // receiver, so handling events afterwards must not touch the deleted tab.
    tab.reset();
    QApplication::processEvents();
    // A second change goes out with no tab listening. There is no value to compare: the test
    // passes if signalling and event handling run through to the end. TearDown() then finds the
    // tab pointer already empty and releases the rest.
    plotConsumer->onDurationChanged({2.0, vx4cl::noPrefixIndex, "s"});
    plotConsumer->applySettings();
    QApplication::processEvents();
}

} // namespace
