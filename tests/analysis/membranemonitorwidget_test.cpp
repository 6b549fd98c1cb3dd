// The membrane monitor panel offscreen: where its limits start and how they
// bound each other, the options it sends (at connection and on each user
// action), its channel icons and their grid, and what a report does (one
// switch-off and one labbook line per channel) with a stand-in for the plot
// tab that answers as the plot tab does.
#include "acquisition/labbookevent.h"
#include "analysis/membranemonitorwidget.h"
#include "tests/support/recordingtestsupport.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Options = MembraneMonitorConsumer::Options_t;

// A range symmetric about zero; prefix 1 is pA, 2 nA and 3 µA, so rangeOf(10, 2) spans -10 to 10
// nA.
vx4cl::RangedMeasurement_t rangeOf(double max, int prefix) {
    return vx4cl::RangedMeasurement_t(-max, max, max / 32767.0, prefix, "A");
}

// Fixture that records what the panel emits: options in `sent`, switch requests in `switches` and
// labbook texts in `lines`. There is no SetUp; each test calls build with its own channel count
// and range.
class MembraneMonitorPanelTest : public ::testing::Test {
protected:
    void build(int channels, const vx4cl::RangedMeasurement_t &first = rangeOf(200, 1)) {
        panel = std::make_unique<MembraneMonitorWidget>(channels, AnalysisWidget::ChannelCounts_t{1, channels, 0});
        // Connected before initialize, so options sent too early are recorded as well and would
        // upset the count in the connection test.
        QObject::connect(panel.get(), &MembraneMonitorWidget::setOptions,
                         [this](const Options &options) { sent.push_back(options); });
        panel->initialize(channels, first);
    }
    // Answers a switch as the plot tab does: the channel's button reports its
    // new state before the switch returns.
    void standInForThePlotTab() {
        // The lambda runs inside the panel's emit, so onSetIconStatus re-enters the panel while it
        // is still handling the report.
        QObject::connect(panel.get(), &MembraneMonitorWidget::switchChannelOn, [this](int channel, bool on) {
            switches.push_back({channel, on});
            panel->onSetIconStatus(channel, on, true);
        });
        // The receiver owns the event: its text is taken first, then it is deleted.
        QObject::connect(panel.get(), &AnalysisWidget::labbookEvent, [this](LabbookEvent *event) {
            lines << event->toText();
            delete event;
        });
    }

    vx4test::SettingsSandbox settings;
    std::unique_ptr<MembraneMonitorWidget> panel;
    std::vector<Options> sent;
    std::vector<std::pair<int, bool>> switches;
    QStringList lines;
};

TEST_F(MembraneMonitorPanelTest, LimitsStartAtTheEndsOfChannelOnesRangeInNanoamperes) {
    struct Case_t {
        const char *name;
        vx4cl::RangedMeasurement_t range;
        double lower, upper;
    };
    // The boxes are in nA whatever the range's prefix: 200 pA becomes 0.2 and 2 µA becomes 2000.
    // The last range shows that the lower limit is the range's own minimum, not the negated
    // maximum.
    const Case_t cases[] = {
        {"200 pA", rangeOf(200, 1), -0.2, 0.2},
        {"10 nA", rangeOf(10, 2), -10, 10},
        {"2 uA", rangeOf(2, 3), -2000, 2000},
        {"0 to 5 nA", vx4cl::RangedMeasurement_t(0, 5, 0.001, 2, "A"), 0, 5},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        build(2, c.range);
        EXPECT_DOUBLE_EQ(panel->minCurrentBox()->value(), c.lower);
        EXPECT_DOUBLE_EQ(panel->maxCurrentBox()->value(), c.upper);
        // A new panel is in saturation mode, where the limit boxes are disabled.
        EXPECT_FALSE(panel->minCurrentBox()->isEnabled());
        EXPECT_EQ(panel->minDurationBox()->value(), 1.0);
    }
}

TEST_F(MembraneMonitorPanelTest, LimitsNeverCross) {
    build(2, rangeOf(10, 2));
    panel->maxCurrentBox()->setValue(-20);
    EXPECT_LT(panel->minCurrentBox()->value(), panel->maxCurrentBox()->value());
    // The lower limit stands at -10, so the -20 asked for stops one step of 0.001 above it, at
    // -9.999.
    EXPECT_DOUBLE_EQ(panel->maxCurrentBox()->value(), -10 + 0.001);
    // The upper limit is still -9.999, so 50 cannot be taken as it is; only the order of the two
    // limits is checked.
    panel->minCurrentBox()->setValue(50);
    EXPECT_LT(panel->minCurrentBox()->value(), panel->maxCurrentBox()->value());
    // The upper limit has to rise first: with it still at -9.999 a lower limit of 2 would not be
    // accepted.
    panel->maxCurrentBox()->setValue(3);
    panel->minCurrentBox()->setValue(2);
    EXPECT_DOUBLE_EQ(panel->minCurrentBox()->value(), 2);
    EXPECT_DOUBLE_EQ(panel->maxCurrentBox()->value(), 3);
}

TEST_F(MembraneMonitorPanelTest, SendsWhatItShowsWhenConnectedAndOnEveryAction) {
    SampleRing ring;
    ASSERT_TRUE(ring.allocateTables(1, 2, 0));
    MembraneMonitorConsumer consumer(nullptr, ring);
    build(2, rangeOf(10, 2));
    // Connecting sends the options once, so the consumer starts with what the panel shows.
    panel->connectConsumer(&consumer);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].switchOffOnSaturation);
    EXPECT_EQ(sent[0].minDuration.value, 1.0);
    // One prefix below none is milli, so the default minimum duration is 1 ms.
    EXPECT_EQ(sent[0].minDuration.prefix, vx4cl::noPrefixIndex - 1);
    EXPECT_EQ(sent[0].currentLimits.min, -10);
    EXPECT_EQ(sent[0].currentLimits.max, 10);
    EXPECT_EQ(sent[0].currentLimits.prefix, 2);
    EXPECT_EQ(sent[0].currentLimits.step, 0.1);

    // The steps build on each other: each one starts from the check box state and the values that
    // the step before it left.
    struct Step_t {
        const char *name;
        std::function<void()> act;
        bool saturation;
        bool boxesEnabled;
    };
    const Step_t steps[] = {
        {"unchecking enables the boxes and sends the limits", [&] { panel->saturationBox()->click(); }, false, true},
        {"a finished edit sends the limits as they stand",
         [&] {
             panel->minCurrentBox()->setValue(-2);
             // setValue alone must not send anything; the options go out when editing is finished,
             // which the test has to signal itself. A send from both would make two entries in
             // `sent`.
             emit panel->minCurrentBox()->editingFinished();
         },
         false, true},
        {"checking again disables them and sends saturation mode", [&] { panel->saturationBox()->click(); }, true,
         false},
        {"a finished edit in saturation mode sends saturation mode",
         [&] { emit panel->minDurationBox()->editingFinished(); }, true, false},
    };
    for (const Step_t &s : steps) {
        SCOPED_TRACE(s.name);
        sent.clear();
        s.act();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].switchOffOnSaturation, s.saturation);
        EXPECT_EQ(sent[0].currentLimits.max, 10);
        EXPECT_EQ(panel->minCurrentBox()->isEnabled(), s.boxesEnabled);
        EXPECT_EQ(panel->maxCurrentBox()->isEnabled(), s.boxesEnabled);
        EXPECT_EQ(panel->minDurationBox()->isEnabled(), s.boxesEnabled);
    }
    // `sent` still holds the last step's options. The -2 entered in the second step is in them, so
    // the limits travel along in saturation mode too.
    EXPECT_EQ(sent[0].currentLimits.min, -2);
}

TEST_F(MembraneMonitorPanelTest, IconsFollowTheChannelButtonsInColumnsOfFour) {
    // Nine channels fill two columns of four and start a third: channel 4 is at row 0, column 1
    // and channel 8 at row 0, column 2.
    build(9);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        // Row and column stay -1 if no cell holds the label, which fails the comparisons below.
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        // The cell holding channel i's label.
        for (int k = 0; k < panel->channelGrid()->count(); ++k) {
            // Each channel's label sits in a layout nested in the grid; layout() is null for items
            // of other kinds.
            QLayout *cell = panel->channelGrid()->itemAt(k)->layout();
            if (cell != nullptr && cell->indexOf(panel->stateLabel(i)) >= 0) {
                panel->channelGrid()->getItemPosition(k, &row, &column, &rowSpan, &columnSpan);
            }
        }
        EXPECT_EQ(row, i % 4);
        EXPECT_EQ(column, i / 4);
    }
    EXPECT_EQ(panel->channelGrid()->columnCount(), 3);

    struct Case_t {
        bool checked, enabled;
        const char *tooltip;
    };
    // `enabled` makes a difference only for a checked button: an unchecked one reads as switched
    // off either way.
    const Case_t cases[] = {
        {false, true, "Channel switched off."},
        {false, false, "Channel switched off."},
        {true, true, "Monitoring for membrane rupture enabled."},
        {true, false, "Channel switched on."},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.tooltip);
        panel->onSetIconStatus(4, c.checked, c.enabled);
        EXPECT_EQ(panel->stateLabel(4)->toolTip(), QString::fromUtf8(c.tooltip));
        EXPECT_FALSE(panel->stateLabel(4)->pixmap(Qt::ReturnByValue).isNull());
    }
    // An index outside the channels changes nothing.
    panel->onSetIconStatus(9, false, true);
    panel->onSetIconStatus(-1, false, true);
}

TEST_F(MembraneMonitorPanelTest, AReportSwitchesItsChannelOffOnce) {
    build(3);
    standInForThePlotTab();
    panel->onResult({1});
    panel->onResult({1});
    // The first report switches the channel off, and the second finds it off already and adds
    // neither a request nor a line.
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_EQ(switches[0], std::make_pair(1, false));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Membrane Monitor"))) << lines[0].toStdString();
    // Reports carry an index from 0, the labbook text counts from 1: index 1 reads as channel 2.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Channel switched off: 2"))) << lines[0].toStdString();
    EXPECT_EQ(panel->stateLabel(1)->toolTip(), QStringLiteral("Channel switched off."));

    // Another channel, then channel 2 again once the user has switched it on.
    panel->onResult({0});
    // Switching the channel on again re-arms it, so the next report counts: the requests are then
    // for indices 1, 0 and 1.
    panel->onSetIconStatus(1, true, true);
    panel->onResult({1});
    EXPECT_EQ(switches.size(), 3u);
    EXPECT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("Channel switched off: 1")));

    // Reports of channels the panel does not have are ignored.
    panel->onResult({3});
    // With three channels, 3 is the first index past the end and -1 lies before the start.
    panel->onResult({-1});
    EXPECT_EQ(switches.size(), 3u);
}

// Nothing calls onSetIconStatus here, so the panel has to remember by itself that it has already
// asked for the switch.
TEST_F(MembraneMonitorPanelTest, AReportWithoutAnAnswerStillSwitchesOnce) {
    build(2);
    int count = 0;
    QObject::connect(panel.get(), &MembraneMonitorWidget::switchChannelOn, [&](int, bool) { ++count; });
    // The labbook event is still emitted and still has to be deleted by its receiver.
    QObject::connect(panel.get(), &AnalysisWidget::labbookEvent, [](LabbookEvent *event) { delete event; });
    panel->onResult({0});
    panel->onResult({0});
    EXPECT_EQ(count, 1);
}

} // namespace
