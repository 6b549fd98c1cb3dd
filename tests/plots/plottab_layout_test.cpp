// The plot tab's arrangements: re-gridding shown sub-plots, maximising and
// stepping through channels, hiding switched-off channels, the overlap view
// with its checkable legend, the vertical zoom slots and baseline tracking.
#include "plots/plottab.h"
#include "tests/plots/plottabdevice.h"
#include "tests/plots/plottabprobe.h"

#include <QApplication>
#include <QMap>
#include <QTest>
#include <gtest/gtest.h>
#include <qwt_legend_label.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using plottest::cellOf;
using plottest::ConnectedDevice;
using plottest::ConsumerRig;
using plottest::DeviceShape_t;
using plottest::shape;

// Runs each test against a real PlotTab fed by a connected device and a consumer rig of the same
// channel shape. A test calls build() first, then drives the tab's slots or buttons directly and
// reads the result through a PlotTabInspector. The objects are held by pointer because the shape
// is known only inside the test.
class PlotTabLayoutTest : public ::testing::Test {
protected:
    // The ASSERT only leaves build() itself, so callers wrap the call in ASSERT_NO_FATAL_FAILURE;
    // otherwise a test would go on with null rig and tab pointers. The rig must exist before the
    // tab, which takes its consumer.
    void build(const DeviceShape_t &s) {
        device = std::make_unique<ConnectedDevice>(s);
        ASSERT_TRUE(device->connected());
        rig = std::make_unique<ConsumerRig>(s);
        tab = std::make_unique<PlotTab>(rig->consumer());
        tab->resize(1000, 800);
        tab->show();
        // Handles the events posted by show(), so tests start on a tab that has been through its
        // first event pass.
        QApplication::processEvents();
    }
    // Reverse order of build(): the tab was constructed on the rig's consumer, so it goes before
    // the rig, and the device goes last.
    void TearDown() override {
        tab.reset();
        rig.reset();
        device.reset();
    }
    // Dereferences the tab, so it is valid only after build() has succeeded.
    PlotTabInspector inspect() const { return PlotTabInspector(*tab); }

    // The channel whose sub-plot shows the "restore" state; -1 for none.
    int enlargedChannel() const {
        const PlotTabInspector in = inspect();
        int enlarged = -1;
        // Channels are numbered with the current channels first and the general-purpose ones after
        // them: with 3 current and 2 general-purpose channels, 3 and 4 are general-purpose.
        for (int c = 0; c < in.currentChannels() + in.gpChannels(); ++c) {
            for (QPushButton *button : plottest::buttonsWithToolTip(in.channelSubPlot(c), "Return this channel")) {
                if (button->isChecked()) {
                    // EXPECT and not ASSERT, because the fatal form returns without a value and
                    // this method returns an int. If two sub-plots were enlarged, the test fails
                    // and the later channel is returned.
                    EXPECT_EQ(enlarged, -1) << "one enlarged sub-plot at most";
                    enlarged = c;
                }
            }
        }
        return enlarged;
    }

    // Declaration order matters as well: members are destroyed from last to first, which again
    // takes the tab before the rig and the rig before the device.
    std::unique_ptr<ConnectedDevice> device;
    std::unique_ptr<ConsumerRig> rig;
    std::unique_ptr<PlotTab> tab;
};

TEST_F(PlotTabLayoutTest, ShownSubPlotsFillColumnsOfAtMostFourRowsInChannelOrder) {
    // Seventeen is one more than four full columns of four, so the first case needs a fifth
    // column.
    ASSERT_NO_FATAL_FAILURE(build(shape(1, 17, 0)));
    const PlotTabInspector in = inspect();
    // With hiding on, switching a channel off also takes its sub-plot out of the grid, which is
    // how each case below gets its set of shown channels.
    tab->onHideOffedChannels(true);
    struct Case_t {
        // Ascending channel numbers; the position in this list is the position in the grid.
        QList<int> on;
        int rows;
        int columns;
    };
    // The sizes follow from taking as few columns as four rows allow and then as few rows as those
    // columns allow. Six channels need 2 columns and so 3 rows, not a full column of 4 and a rest
    // of 2; seventeen need 5 columns and so 4 rows. The row count of the empty case is not used by
    // the checks.
    const std::vector<Case_t> cases = {
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 4, 5},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16}, 4, 4},
        {{0, 2, 5, 7, 11, 16}, 3, 2},
        {{1, 3, 4, 9, 10}, 3, 2},
        {{8}, 1, 1},
        {{}, 1, 0},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.on.size());
        // An index equal to the channel count addresses every channel. Switching all on first
        // makes each case independent of what the previous one left off.
        tab->onSwitchChannelOn(17, true);
        for (int channel = 0; channel < 17; ++channel) {
            if (!c.on.contains(channel)) {
                tab->onSwitchChannelOn(channel, false);
            }
        }
        // Counts the layout's items, so a sub-plot that is merely hidden but still in the grid
        // would fail here.
        EXPECT_EQ(in.currentGrid()->count(), c.on.size());
        int lastRow = -1, lastColumn = -1;
        for (int channel = 0; channel < 17; ++channel) {
            const auto cell = cellOf(in.currentGrid(), in.currentSubPlots()[channel]);
            // The index is -1 for a channel that is off; such a channel must have no cell and be
            // hidden.
            const int k = int(c.on.indexOf(channel));
            if (k < 0) {
                EXPECT_EQ(cell, std::make_pair(-1, -1)) << channel;
                EXPECT_TRUE(in.currentSubPlots()[channel]->isHidden()) << channel;
                continue;
            }
            // Cells fill column by column. In the third case channel 11 has k = 4, and with 3 rows
            // it lands in row 4 % 3 = 1, column 4 / 3 = 1.
            EXPECT_EQ(cell, std::make_pair(k % c.rows, k / c.rows)) << channel;
            EXPECT_FALSE(in.currentSubPlots()[channel]->isHidden()) << channel;
            lastRow = std::max(lastRow, cell.first);
            lastColumn = std::max(lastColumn, cell.second);
        }
        // With nothing shown both maxima stay at -1, so there is no extent to compare.
        if (!c.on.isEmpty()) {
            EXPECT_EQ(lastRow + 1, c.rows);
            EXPECT_EQ(lastColumn + 1, c.columns);
        }
    }
}

TEST_F(PlotTabLayoutTest, MaximisingStepsThroughSwitchedOnChannelsAndEndsWhenItsSubPlotGoes) {
    // Three current and two general-purpose channels; without the
    // developer's marker the second general-purpose sub-plot starts hidden.
    ASSERT_NO_FATAL_FAILURE(build(shape(1, 3, 2)));
    const PlotTabInspector in = inspect();
    // Fatal on failure, because every later step builds on this start: channel 4 is hidden here
    // but still switched on.
    ASSERT_EQ(in.shownChannels(), QList<int>({0, 1, 2, 3}));
    struct Step_t {
        const char *name;
        // A callable, so that one step can make several calls before the state is checked.
        std::function<void()> act;
        QList<int> shown;
        int enlarged;
    };
    // The steps run in order on one tab and each starts from the state its predecessor left, so
    // none can be moved or dropped alone. Channels 0 to 2 are current, 3 and 4 general-purpose,
    // and 5 stands for all of them.
    const std::vector<Step_t> steps = {
        {"maximise 1", [&] { tab->onMaximizeChannel(1, true); }, {1}, 1},
        {"next", [&] { tab->onMaximizeNextChannel(1); }, {2}, 2},
        {"next is general-purpose", [&] { tab->onMaximizeNextChannel(2); }, {3}, 3},
        {"next was hidden at start", [&] { tab->onMaximizeNextChannel(3); }, {4}, 4},
        {"next wraps", [&] { tab->onMaximizeNextChannel(4); }, {0}, 0},
        {"previous wraps", [&] { tab->onMaximizePreviousChannel(0); }, {4}, 4},
        {"switching others keeps them hidden",
         [&] {
             // Leaves 0, 1 and 4 on. The two steps after this one therefore go from 4 back past 3
             // and 2 to 1, and from 1 forward past 2 and 3 to 4.
             tab->onSwitchChannelOn(2, false);
             tab->onSwitchChannelOn(3, false);
         },
         {4},
         4},
        {"previous skips switched-off", [&] { tab->onMaximizePreviousChannel(4); }, {1}, 1},
        {"next skips switched-off", [&] { tab->onMaximizeNextChannel(1); }, {4}, 4},
        {"nothing else on",
         [&] {
             // Only channel 4 stays on, so stepping either way finds no other channel and must
             // leave it maximised.
             tab->onSwitchChannelOn(0, false);
             tab->onSwitchChannelOn(1, false);
             tab->onMaximizeNextChannel(4);
             tab->onMaximizePreviousChannel(4);
         },
         {4},
         4},
        {"restore shows every shown sub-plot", [&] { tab->onMaximizeChannel(4, false); }, {0, 1, 2, 3, 4}, -1},
        {"hide switched-off", [&] { tab->onHideOffedChannels(true); }, {4}, -1},
        {"show them again", [&] { tab->onHideOffedChannels(false); }, {0, 1, 2, 3, 4}, -1},
        {"hidden while another is maximised",
         [&] {
             // Index 5 switches all five channels on again. Channel 0 then goes off while 2 fills
             // the view; its sub-plot must not come back when the maximised state ends, so the
             // last step expects 1, 3 and 4 and not 0.
             tab->onSwitchChannelOn(5, true);
             tab->onMaximizeChannel(2, true);
             tab->onHideOffedChannels(true);
             tab->onSwitchChannelOn(0, false);
         },
         {2},
         2},
        {"switching the maximised one off ends it", [&] { tab->onSwitchChannelOn(2, false); }, {1, 3, 4}, -1},
    };
    for (const Step_t &step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(in.shownChannels(), step.shown);
        EXPECT_EQ(enlargedChannel(), step.enlarged);
        // Compares the tab's own maximised state with what the buttons show, so the two cannot
        // drift apart unnoticed.
        EXPECT_EQ(in.channelMaximized(), step.enlarged >= 0);
    }
    // The voltage sub-plot never takes part.
    EXPECT_FALSE(in.voltageSubPlots()[0]->isHidden());
}

TEST_F(PlotTabLayoutTest, OverlapViewMovesCurvesAndItsLegendShowsThemByChoice) {
    ASSERT_NO_FATAL_FAILURE(build(shape(1, 3, 1)));
    const PlotTabInspector in = inspect();
    ProtocolDataPlot *overlap = in.overlapPlot();
    // Voltage first, then current: the same order as the plot indices, which lets moved[p] be
    // matched with allPlots()[p] further down.
    const QList<Curve *> moved = in.voltageCurves() + in.currentCurves();
    QPushButton *overlapButton = in.overlapButton();
    overlapButton->click();
    QApplication::processEvents();
    EXPECT_TRUE(in.splitter()->isHidden());
    EXPECT_FALSE(in.overlapWidget()->isHidden());
    EXPECT_TRUE(in.triggerChannelBox()->isEnabled());
    for (Curve *curve : moved) {
        EXPECT_EQ(curve->plot(), overlap);
    }
    // Voltage and current have different units and ranges, so each kind gets its own vertical axis
    // in the shared plot.
    EXPECT_EQ(in.voltageCurves()[0]->yAxis(), plotAxis::yRight);
    EXPECT_EQ(in.currentCurves()[0]->yAxis(), plotAxis::yLeft);
    // Index 4 follows one voltage and three current plots.
    EXPECT_EQ(in.gpCurves()[0]->plot(), in.allPlots()[4]) << "general-purpose curves stay";

    // A QMap sorts its keys, so the comparison below does not depend on the order in which the
    // labels are found.
    QMap<QString, QwtLegendLabel *> labels;
    for (QwtLegendLabel *label : overlap->findChildren<QwtLegendLabel *>()) {
        labels.insert(label->text().text(), label);
    }
    // Fatal, because the helpers below look labels up by name and would dereference null for a
    // missing one.
    ASSERT_EQ(labels.keys(), QStringList({"Ch1", "Ch2", "Ch3", "V"}));
    // Curves in the overlap plot: V, Ch1, Ch2, Ch3.
    auto visibility = [&] {
        // Besides returning the curves' visibility, each call checks that the legend ticks and the
        // sub-plot's stored flags agree with it. The labels are captured by reference, so the
        // helper still works after the map is refilled.
        QList<bool> shown;
        for (Curve *curve : moved) {
            shown.append(curve->isVisible());
            EXPECT_EQ(labels.value(curve->title().text())->isChecked(), curve->isVisible())
                << curve->title().text().toStdString();
        }
        EXPECT_EQ(shown, in.overlapSubPlot()->curveVisibility.mid(0, 4));
        return shown;
    };
    auto clickLabel = [&](const char *name) {
        // A real mouse click, so that the label toggles its own check state before the tab reacts.
        QTest::mouseClick(labels.value(QString::fromLatin1(name)), Qt::LeftButton);
    };
    auto clickButton = [&](const char *text) {
        for (QPushButton *button : in.overlapSubPlot()->findChildren<QPushButton *>()) {
            if (button->text() == QLatin1String(text)) {
                button->click();
            }
        }
    };
    EXPECT_EQ(visibility(), QList<bool>({true, true, true, true}));
    clickLabel("Ch2");
    EXPECT_EQ(visibility(), QList<bool>({true, true, false, true})) << "independent toggling";
    clickButton("Exclusive legends");
    // Ch1 was checked, so the click leaves it unchecked, yet it must become the one visible curve:
    // what counts is which label was clicked, not its new state.
    clickLabel("Ch1"); // its click unchecks it
    EXPECT_EQ(visibility(), QList<bool>({false, true, false, false})) << "only the clicked curve";
    clickLabel("Ch1");
    EXPECT_EQ(visibility(), QList<bool>({false, true, false, false})) << "the only visible curve stays";
    clickButton("View all curves");
    EXPECT_EQ(visibility(), QList<bool>({true, true, true, true}));
    // Viewing all curves has not ended the exclusive mode, so one click again leaves a single
    // curve.
    clickLabel("Ch3");
    EXPECT_EQ(visibility(), QList<bool>({false, false, false, true}));

    // Back to the grids: every curve in its own plot and visible.
    overlapButton->click();
    EXPECT_FALSE(in.splitter()->isHidden());
    EXPECT_TRUE(in.overlapWidget()->isHidden());
    EXPECT_FALSE(in.triggerChannelBox()->isEnabled());
    for (int p = 0; p < moved.size(); ++p) {
        EXPECT_EQ(moved[p]->plot(), in.allPlots()[p]);
        EXPECT_TRUE(moved[p]->isVisible());
    }
    EXPECT_EQ(in.voltageCurves()[0]->yAxis(), plotAxis::yLeft);

    // Reopened, the overlap view keeps the legend choices.
    overlapButton->click();
    QApplication::processEvents();
    // The curves left the plot and came back, so the label pointers collected earlier cannot be
    // relied on and are looked up anew.
    labels.clear();
    for (QwtLegendLabel *label : overlap->findChildren<QwtLegendLabel *>()) {
        labels.insert(label->text().text(), label);
    }
    EXPECT_EQ(visibility(), QList<bool>({false, false, false, true}));

    // Vertical zooms address the overlap plot's axes; general-purpose
    // zooms do nothing there.
    const QwtInterval gpY = plotAxis::interval(*in.allPlots()[4], plotAxis::yLeft);
    tab->onVertZoomInGpPlots();
    tab->onVertZoomOutGpPlots();
    EXPECT_EQ(plotAxis::interval(*in.allPlots()[4], plotAxis::yLeft), gpY);
    tab->onVertZoomInCurrentPlots();
    // Zooming in halves the left axis from 200 to 100; zooming out then doubles the right one from
    // 500 to 1000. The reset brings both back to their start ranges.
    EXPECT_EQ(plotAxis::interval(*overlap, plotAxis::yLeft), QwtInterval(-100, 100));
    tab->onVertZoomOutVoltagePlots();
    EXPECT_EQ(plotAxis::interval(*overlap, plotAxis::yRight), QwtInterval(-1000, 1000));
    tab->onZoomReset();
    EXPECT_EQ(plotAxis::interval(*overlap, plotAxis::yLeft), QwtInterval(-200, 200));
    EXPECT_EQ(plotAxis::interval(*overlap, plotAxis::yRight), QwtInterval(-500, 500));
}

TEST_F(PlotTabLayoutTest, VerticalZoomSlotsZoomEachPlotOfTheirKindOnce) {
    ASSERT_NO_FATAL_FAILURE(build(shape(1, 2, 1)));
    const PlotTabInspector in = inspect();
    auto y = [&](int plotIdx) { return plotAxis::interval(*in.allPlots()[plotIdx], plotAxis::yLeft); };
    // Ranges: V -500..500 mV, Ch1 -200..200 pA, Ch2 -2..2 nA, GP1 -1..1 V.
    in.yZoomSyncButton()->click();
    // With synchronisation on, a zoom on one plot spreads to others. A slot that zoomed both
    // current plots while this was active would halve Ch1 twice, from 200 to 50; the 100 expected
    // below rules that out.
    for (ProtocolSubPlot *subPlot : in.currentSubPlots() + in.voltageSubPlots() + in.gpSubPlots()) {
        EXPECT_TRUE(subPlot->yZoomSynchronized);
    }
    EXPECT_FALSE(in.overlapSubPlot()->yZoomSynchronized);

    tab->onVertZoomInCurrentPlots();
    EXPECT_EQ(y(1), QwtInterval(-100, 100));
    EXPECT_EQ(y(2), QwtInterval(-1, 1));
    EXPECT_EQ(y(0), QwtInterval(-500, 500));
    EXPECT_TRUE(in.currentSubPlots()[0]->yZoomSynchronized) << "set back after the zoom";
    tab->onVertZoomOutVoltagePlots();
    EXPECT_EQ(y(0), QwtInterval(-1000, 1000));
    EXPECT_EQ(y(1), QwtInterval(-100, 100));
    tab->onVertZoomOutGpPlots();
    EXPECT_EQ(y(3), QwtInterval(-2, 2));

    // Baseline tracking re-centres the tracked plots only, shown at the next
    // redraw.
    auto baselines = [&](QList<double> values) {
        tab->onBaselinesAvailable(values);
        emit rig->consumer()->plotDataUpdated(0, 0);
        QApplication::processEvents();
    };
    // Channel 1 is plot 2, as the voltage plot comes first. Its range of -1 to 1 keeps its width
    // of 2 and moves to centre 0.5, giving -0.5 to 1.5.
    tab->onBaselineTracking(1, true);
    baselines({10.0, 0.5, 0.25});
    EXPECT_EQ(y(1), QwtInterval(-100, 100));
    EXPECT_EQ(y(2), QwtInterval(-0.5, 1.5));
    EXPECT_EQ(y(3), QwtInterval(-2, 2));
    // Three is the number of current and general-purpose channels together, and so means all of
    // them.
    tab->onBaselineTracking(3, true);
    for (QPushButton *button : plottest::buttonsWithToolTip(tab.get(), "Switch ON/OFF Y-Axis automatic")) {
        EXPECT_TRUE(button->isChecked());
    }
    baselines({10.0, 0.5, 0.25});
    // The zoomed half-width of 100 is kept around 10, and GP1 keeps its half-width of 2 around
    // 0.25.
    EXPECT_EQ(y(1), QwtInterval(-90, 110));
    EXPECT_EQ(y(3), QwtInterval(-1.75, 2.25));
}

} // namespace
