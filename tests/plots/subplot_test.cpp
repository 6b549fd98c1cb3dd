// The per-channel sub-plot: the buttons each kind and feature set gets, the
// channel index its signals carry, the state slots' index rules, the
// membrane-monitor look of the switch button, and its vertical zooms.
#include "plots/membranemonitorbutton.h"
#include "plots/protocoldataplot.h"
#include "plots/protocolsubplot.h"
#include "tests/plots/plottabdevice.h"
#include "tests/plots/plottabprobe.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using plottest::ConnectedDevice;
using plottest::DeviceShape_t;

// These texts serve two kinds of check: columnToolTips compares them with a tool tip's whole first
// line, while buttonWithToolTip takes them as a prefix. None of them may therefore become the
// start of another one, or a lookup could return the wrong button.
const char *const zoomIn = "Y-Axis zoom in (+)";
const char *const zoomOut = "Y-Axis zoom out (-)";
const char *const zoomInShift = "Y-Axis zoom in (SHIFT +)";
const char *const zoomOutShift = "Y-Axis zoom out (SHIFT -)";
const char *const fullZoom = "Full trace zoom (CTRL R)";
const char *const currentBaseline = "Switch ON/OFF Y-Axis automatic current baseline tracking";
const char *const gpBaseline = "Switch ON/OFF Y-Axis automatic baseline tracking";
const char *const maximize = "Maximize this channel's plot size";
const char *const next = "Maximize next channel";
const char *const previous = "Maximize previous channel";
const char *const stimulus = "Apply voltage stimulus to this channel";
const char *const offset = "Apply digital offset compensation to this channel";
const char *const zap = "Zap this channel";
// This text belongs to a state, not to a button: once the channel is off the tool tip changes, and
// a lookup with this prefix no longer finds the button.
const char *const switchOn = "Channel switched on. Click to switch channel off.";

// The voltage count stays at the default of 1 and the general-purpose names stay empty. With one
// voltage channel, plot index 1 is the first current channel, which the plot indexes in the tests
// below rely on.
DeviceShape_t features(uint16_t current, uint16_t gp, bool stim, bool off, bool zp, bool sw, bool all = true) {
    DeviceShape_t s;
    s.allChannelForms = all;
    s.current = current;
    s.gp = gp;
    s.stimulus = stim;
    s.offset = off;
    s.zap = zp;
    s.switches = sw;
    return s;
}

// The first line of each button's tool tip in a column of the cell, top down.
std::vector<std::string> columnToolTips(const ProtocolSubPlot &subPlot, int column) {
    // The cell is one grid row: column 0 and column 2 hold button boxes, column 1 holds the plot
    // itself. Asking for column 1 here would fail, as that item is a widget and has no layout.
    auto *grid = static_cast<QGridLayout *>(subPlot.layout());
    QLayout *box = grid->itemAtPosition(0, column)->layout();
    std::vector<std::string> tips;
    for (int i = 0; i < box->count(); ++i) {
        // Spacers have no widget, and the cast turns that null, like a label, into a skipped
        // entry, so the result lists push buttons alone.
        if (auto *button = qobject_cast<QPushButton *>(box->itemAt(i)->widget())) {
            tips.push_back(button->toolTip().section(QLatin1Char('\n'), 0, 0).toStdString());
        }
    }
    return tips;
}

// Returns null when no button matches. Where several match, as in the overlap sub-plot with its
// button per channel, this gives the first one found.
QPushButton *buttonWithToolTip(const QWidget &parent, const char *tip) {
    const QList<QPushButton *> found = plottest::buttonsWithToolTip(&parent, QString::fromLatin1(tip));
    return found.isEmpty() ? nullptr : found.first();
}

class SubPlotTest : public ::testing::Test {
protected:
    // A sub-plot of the kind for the plot of plot index plotIdx.
    void build(const DeviceShape_t &shape, int kind, int plotIdx) {
        // The device has to be connected before the sub-plot is made: the constructor receives
        // just the kind, so the features that decide its buttons come from the connected device.
        device = std::make_unique<ConnectedDevice>(shape);
        // A fatal assertion leaves this helper but not the test that called it, so callers wrap
        // build() in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(device->connected());
        subPlot = std::make_unique<ProtocolSubPlot>(kind);
        // Made without a parent and handed over through setPlot(), so the fixture never deletes
        // it. The raw pointer is good for as long as the sub-plot lives and must not be used after
        // TearDown().
        plot = new ProtocolDataPlot(plotIdx, nullptr, QString(), QString());
        plot->setAxisRange(vx4cl::RangedMeasurement_t(-100.0, 100.0, 0.01, 1, "A"), plotAxis::yLeft);
        plotAxis::setEnabled(*plot, plotAxis::yRight, kind == ProtocolSubPlot::OverlapKind);
        plot->setAxisRange(vx4cl::RangedMeasurement_t(-10.0, 10.0, 0.01, 4, "V"), plotAxis::yRight);
        subPlot->setPlot(plot);
        subPlot->resize(600, 400);
        subPlot->show();
        QApplication::processEvents();
    }
    // The sub-plot goes while its device is still connected. Both pointers are null afterwards, so
    // a test may call this itself and the framework's own call at the end then has nothing left to
    // do.
    void TearDown() override {
        subPlot.reset();
        device.reset();
    }

    std::unique_ptr<ConnectedDevice> device;
    std::unique_ptr<ProtocolSubPlot> subPlot;
    ProtocolDataPlot *plot = nullptr;
};

// One row of the button table: what to build, and the tool tips expected from top to bottom in
// grid column 0 (left) and column 2 (right). The name appears in the trace of a failing row.
struct ButtonsCase_t {
    const char *name;
    DeviceShape_t shape;
    int kind;
    int plotIdx;
    std::vector<std::string> left;
    std::vector<std::string> right;
};

// Runs build() once per row and compares both button columns. The per-channel flags decide the
// right column: with just the all-channels forms it stays empty. Maximize, next and previous need
// a second channel to step to, counted over current and general-purpose channels together: 1 + 0
// channels get none of them, 1 + 1 channels do.
TEST_F(SubPlotTest, EachKindAndFeatureSetGetsItsButtons) {
    const std::vector<ButtonsCase_t> cases = {
        {"current, every feature",
         features(4, 1, true, true, true, true),
         ProtocolSubPlot::CurrentKind,
         2,
         {zoomIn, zoomOut, fullZoom, currentBaseline, maximize, next, previous},
         {stimulus, offset, zap, switchOn}},
        {"current, one channel and nothing offered",
         features(1, 0, false, false, false, false),
         ProtocolSubPlot::CurrentKind,
         1,
         {zoomIn, zoomOut, fullZoom, currentBaseline},
         {}},
        {"current, per-channel forms only",
         features(2, 0, true, true, true, true, false),
         ProtocolSubPlot::CurrentKind,
         1,
         {zoomIn, zoomOut, fullZoom, currentBaseline, maximize, next, previous},
         {stimulus, offset, zap, switchOn}},
        {"current, all-channels forms only",
         features(2, 0, false, false, false, false, true),
         ProtocolSubPlot::CurrentKind,
         1,
         {zoomIn, zoomOut, fullZoom, currentBaseline, maximize, next, previous},
         {}},
        {"current, zap and switches",
         features(2, 0, false, false, true, true),
         ProtocolSubPlot::CurrentKind,
         1,
         {zoomIn, zoomOut, fullZoom, currentBaseline, maximize, next, previous},
         {zap, switchOn}},
        {"voltage",
         features(4, 1, true, true, true, true),
         ProtocolSubPlot::VoltageKind,
         0,
         {zoomInShift, zoomOutShift, fullZoom},
         {}},
        {"general-purpose with switches",
         features(4, 2, true, true, true, true),
         ProtocolSubPlot::GpKind,
         6,
         {zoomInShift, zoomOutShift, fullZoom, gpBaseline, maximize, next, previous},
         {switchOn}},
        {"general-purpose without switches",
         features(1, 1, true, true, true, false),
         ProtocolSubPlot::GpKind,
         2,
         {zoomInShift, zoomOutShift, fullZoom, gpBaseline, maximize, next, previous},
         {}},
    };
    for (const ButtonsCase_t &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(build(c.shape, c.kind, c.plotIdx));
        EXPECT_EQ(columnToolTips(*subPlot, 0), c.left);
        EXPECT_EQ(columnToolTips(*subPlot, 2), c.right);
        // Next and previous only show while maximised; the right column
        // keeps its width even when empty.
        for (const char *tip : {next, previous}) {
            // The single-channel row has neither button, so a missing one is passed over; the
            // column comparison above already covers whether it should exist.
            if (QPushButton *button = buttonWithToolTip(*subPlot, tip)) {
                EXPECT_TRUE(button->isHidden());
            }
        }
        auto *grid = static_cast<QGridLayout *>(subPlot->layout());
        EXPECT_EQ(grid->itemAtPosition(0, 2)->layout()->sizeHint().width(), 26);
        EXPECT_EQ(grid->itemAtPosition(0, 1)->widget(), plot);
        // Needed before the next build(): assigning a new device constructs it before the old one
        // is destroyed, and the old destructor would then disconnect the library and unregister
        // the type code under the new device.
        TearDown();
    }
}

// The channel in the signals is the plot index less the voltage channels, here 7 - 2 = 5. Each
// button is clicked once and its signal must carry that 5 together with the new checked state.
TEST_F(SubPlotTest, SignalsCarryTheChannelAfterTheVoltageChannels) {
    DeviceShape_t shape = features(4, 2, true, true, true, true);
    shape.voltage = 2;
    // General-purpose channel 1: plot index 2 + 4 + 1, slot channel 4 + 1.
    ASSERT_NO_FATAL_FAILURE(build(shape, ProtocolSubPlot::GpKind, 7));
    EXPECT_EQ(subPlot->channel(), 5);
    QSignalSpy switched(subPlot.get(), &ProtocolSubPlot::switchChannelOn);
    QSignalSpy tracked(subPlot.get(), &ProtocolSubPlot::baselineTracking);
    QSignalSpy maximized(subPlot.get(), &ProtocolSubPlot::maximizeChannel);
    QSignalSpy stepped(subPlot.get(), &ProtocolSubPlot::maximizeNextChannel);
    // The switch starts on, as the test definition sets each channel on, so this click reports
    // false. Baseline tracking and maximize start unchecked and report true.
    buttonWithToolTip(*subPlot, switchOn)->click();
    buttonWithToolTip(*subPlot, gpBaseline)->click();
    // Kept as a pointer because the tool tip changes with the click, after which a lookup by the
    // old text would find nothing.
    QPushButton *maximizeButton = buttonWithToolTip(*subPlot, maximize);
    maximizeButton->click();
    ASSERT_EQ(switched.count(), 1);
    EXPECT_EQ(switched[0], QList<QVariant>({5, false}));
    ASSERT_EQ(tracked.count(), 1);
    EXPECT_EQ(tracked[0], QList<QVariant>({5, true}));
    ASSERT_EQ(maximized.count(), 1);
    EXPECT_EQ(maximized[0], QList<QVariant>({5, true}));

    // Maximised: restore look, next and previous shown; the state slot sets
    // it back without a signal.
    EXPECT_EQ(maximizeButton->toolTip(), QStringLiteral("Return this channel's plot to normal size"));
    QPushButton *nextButton = buttonWithToolTip(*subPlot, next);
    EXPECT_FALSE(nextButton->isHidden());
    nextButton->click();
    ASSERT_EQ(stepped.count(), 1);
    EXPECT_EQ(stepped[0].at(0).toInt(), 5);
    subPlot->onCheckEnlarged(false);
    EXPECT_FALSE(maximizeButton->isChecked());
    EXPECT_EQ(maximizeButton->toolTip(), QString::fromLatin1(maximize));
    EXPECT_TRUE(nextButton->isHidden());
    // Still the one signal from the click: onCheckEnlarged(false) unchecked the button without
    // adding a second.
    EXPECT_EQ(maximized.count(), 1);
}

// Three current channels and one general-purpose channel, so slot indexes 0 to 2 are current and 3
// is general-purpose. The "all channels" index differs by feature: stimulus exists for current
// channels, so it is C = 3 there, while switches cover both kinds and use C + G = 4. The same
// number 3 thus means everything to one slot and a single channel to the other.
TEST_F(SubPlotTest, OverlapButtonsPerChannelFollowTheIndexRules) {
    ASSERT_NO_FATAL_FAILURE(build(features(3, 1, true, true, false, true), ProtocolSubPlot::OverlapKind, -1));
    QStringList labels;
    for (QLabel *label : subPlot->findChildren<QLabel *>()) {
        if (label->text().startsWith(QLatin1String("Ch"))) {
            labels.append(label->text());
        }
    }
    EXPECT_EQ(labels, QStringList({"Ch1", "Ch2", "Ch3"}));
    EXPECT_NE(buttonWithToolTip(*subPlot, "When this button is unchecked"), nullptr);
    EXPECT_NE(buttonWithToolTip(*subPlot, "Click this button to conveniently"), nullptr);
    EXPECT_EQ(columnToolTips(*subPlot, 2), std::vector<std::string>({zoomInShift, zoomOutShift, fullZoom}));
    // The lists come in creation order, so position k is taken as the button of channel k. They
    // are fetched while the tool tips still have their starting text.
    const QList<QPushButton *> stimulusButtons = plottest::buttonsWithToolTip(subPlot.get(), stimulus);
    const QList<QPushButton *> switchButtons = plottest::buttonsWithToolTip(subPlot.get(), switchOn);
    ASSERT_EQ(stimulusButtons.size(), 3);
    ASSERT_EQ(switchButtons.size(), 3);
    EXPECT_TRUE(plottest::buttonsWithToolTip(subPlot.get(), zap).isEmpty());

    auto checked = [](const QList<QPushButton *> &buttons) {
        QList<bool> states;
        for (QPushButton *button : buttons) {
            states.append(button->isChecked());
        }
        return states;
    };
    QSignalSpy selected(subPlot.get(), &ProtocolSubPlot::selectStimulusChannel);
    stimulusButtons[2]->click();
    ASSERT_EQ(selected.count(), 1);
    // False after one click means that the button was checked before it.
    EXPECT_EQ(selected[0], QList<QVariant>({2, false}));
    subPlot->onCheckSelectStimulusChannel(false, 3); // all current channels
    EXPECT_EQ(checked(stimulusButtons), QList<bool>({false, false, false}));
    subPlot->onCheckSelectStimulusChannel(true, 4); // beyond: ignored
    EXPECT_EQ(checked(stimulusButtons), QList<bool>({false, false, false}));
    subPlot->onCheckSelectStimulusChannel(true, 1);
    EXPECT_EQ(checked(stimulusButtons), QList<bool>({false, true, false}));
    subPlot->onCheckSwitchChannelOn(false, 4); // all channels: C + G
    // Finding three buttons under this text also proves that the tool tips followed the state, not
    // just the checked flags.
    EXPECT_EQ(checked(plottest::buttonsWithToolTip(subPlot.get(), "Channel switched off")),
              QList<bool>({false, false, false}));
    subPlot->onCheckSwitchChannelOn(true, 3); // a general-purpose index: no such button
    EXPECT_EQ(plottest::buttonsWithToolTip(subPlot.get(), switchOn).size(), 0);
    // A new spy starts from zero, whereas the first one already holds the click. Only channel 1 is
    // checked at this point, so setting all three really changes two buttons and would show up if
    // the slot emitted.
    QSignalSpy selectedAgain(subPlot.get(), &ProtocolSubPlot::selectStimulusChannel);
    subPlot->onCheckSelectStimulusChannel(true, 3);
    EXPECT_EQ(selectedAgain.count(), 0) << "state slots never emit";
}

// Plot index 2 less one voltage channel makes this channel 1. Both signals append to one list, so
// the order between them is tested too: a click on a monitored channel ends the monitoring first
// and then switches the channel off. While monitoring stays enabled, the switched-off button
// offers to restore it; once disabled, it offers a plain switch-on.
TEST_F(SubPlotTest, SwitchingOffAMonitoredChannelOffersToRestoreMonitoring) {
    ASSERT_NO_FATAL_FAILURE(build(features(2, 0, true, true, true, true), ProtocolSubPlot::CurrentKind, 2));
    std::vector<std::string> emitted;
    QObject::connect(subPlot.get(), &ProtocolSubPlot::monitorMembraneStateChanged,
                     [&](int channel, bool checked, bool enabled) {
                         emitted.push_back("monitor " + std::to_string(channel) + (checked ? " on" : " off") +
                                           (enabled ? " watched" : ""));
                     });
    QObject::connect(subPlot.get(), &ProtocolSubPlot::switchChannelOn, [&](int channel, bool on) {
        emitted.push_back("switch " + std::to_string(channel) + (on ? " on" : " off"));
    });
    auto *button = subPlot->findChild<MembraneMonitorButton *>();
    ASSERT_NE(button, nullptr);
    // With two current and no general-purpose channels, C + G is 2. This call itself emits the
    // first entry, "monitor 1 on watched".
    subPlot->onMembraneMonitorEnabled(true, 2); // C + G: every switch button
    EXPECT_TRUE(
        button->toolTip().startsWith("Monitoring for membrane rupture enabled. Click to switch channel off.\n"));
    button->click();
    EXPECT_TRUE(button->toolTip().startsWith("Channel switched off. Click to restore monitoring.\n"));
    EXPECT_TRUE(button->toolTip().endsWith("NOTE: when a recording starts switched off channels are not recorded."));
    EXPECT_EQ(emitted, std::vector<std::string>({"monitor 1 on watched", "monitor 1 off watched", "switch 1 off"}));
    // Index 0 is passed although the signals carry channel 1, and the button still changes. The
    // index given to these slots on a sub-plot with one button is therefore not the channel number
    // of its signals.
    subPlot->onMembraneMonitorEnabled(false, 0);
    EXPECT_TRUE(button->toolTip().startsWith("Channel switched off. Click to switch channel on.\n"));
    subPlot->onCheckSwitchChannelOn(true, 0);
    EXPECT_TRUE(button->toolTip().startsWith("Channel switched on. Click to switch channel off.\n"));
}

// A zoom halves or doubles the span around its middle: -100 to 100 becomes -50 to 50, then -100 to
// 100 again. The last step reaches -200 to 200, so zooming out is not held to the range set in
// build(). Each zoom emits exactly one of the two signals, and yZoomSynchronized picks which.
TEST_F(SubPlotTest, VerticalZoomsKeepTheCentreAndTellWhichAxesFollow) {
    ASSERT_NO_FATAL_FAILURE(build(features(2, 0, true, true, true, true), ProtocolSubPlot::CurrentKind, 1));
    QSignalSpy xSynced(plot, &Plot::xAxisZoomed);
    QSignalSpy ySynced(plot, &Plot::yAxisZoomed);
    subPlot->onZoomIn(plotAxis::yLeft);
    EXPECT_EQ(plotAxis::interval(*plot, plotAxis::yLeft), QwtInterval(-50, 50));
    subPlot->onZoomOut(plotAxis::yLeft);
    EXPECT_EQ(plotAxis::interval(*plot, plotAxis::yLeft), QwtInterval(-100, 100));
    EXPECT_EQ(xSynced.count(), 2);
    EXPECT_EQ(ySynced.count(), 0);
    // From here the zoom is announced through yAxisZoomed, so that count rises to 1 while the
    // other stays at 2.
    subPlot->yZoomSynchronized = true;
    subPlot->onZoomOut(plotAxis::yLeft);
    EXPECT_EQ(plotAxis::interval(*plot, plotAxis::yLeft), QwtInterval(-200, 200));
    EXPECT_EQ(ySynced.count(), 1);
    EXPECT_EQ(xSynced.count(), 2);

    // A second plot does not replace the first.
    auto *other = new ProtocolDataPlot(2, nullptr, QString(), QString());
    // Counted before the second setPlot(), so that an extra layout item would be noticed even if
    // plot() still returned the first plot.
    const int items = subPlot->layout()->count();
    subPlot->setPlot(other);
    EXPECT_EQ(subPlot->plot(), plot);
    EXPECT_EQ(subPlot->layout()->count(), items);
    // The sub-plot did not take this plot, so it has no parent to delete it and the test must.
    delete other;
}

} // namespace
