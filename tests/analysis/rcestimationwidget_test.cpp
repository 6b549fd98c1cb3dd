// The RC estimation panel offscreen, on a hand-made protocol catalogue and
// recording stand-ins for the library and both consumers: its override rows,
// the parameter check, the order of its start, reset and stop sequences, the
// alternation of the two estimations, its table and its export.
#include "acquisition/labbookevent.h"
#include "analysis/rcestimationwidget.h"
#include "tests/support/recordingtestsupport.h"
#include "widgets/copyabletable.h"
#include "widgets/steppedspinbox.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QSettings>
#include <QStringList>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using Pool = RCEstimationWidget;

// Everything the stand-ins were asked, in order.
QStringList calls;

// Each override only appends to the shared log and leaves out the call to Base, so no real
// estimation runs and a test can compare exact sequences. Base has to be one of the two estimation
// consumers, which the panel drives through these virtual methods.
template <typename Base> class RecordingConsumer : public Base {
public:
    RecordingConsumer(const char *name, SampleRing &ring) : Base(nullptr, ring), name(name) {}
    void onStartConsuming() override { calls << name + QStringLiteral(" start"); }
    void onStopConsuming() override { calls << name + QStringLiteral(" stop"); }
    void onResetConsuming() override { calls << name + QStringLiteral(" reset"); }
    // The logged word gives the mode: "continuous" when one estimation runs alone, "one-shot" when
    // both are chosen and take turns.
    void setContinuous(bool on) override {
        calls << name + (on ? QStringLiteral(" continuous") : QStringLiteral(" one-shot"));
    }

private:
    QString name;
};

// Voltages Vhold, Vpulse, Vamp (mV); times Thold, Tpulse, TPeriod (ms).
// Protocols: 0 {Vhold}; 1, the resistance estimation, {Vhold, Vpulse},
// {Thold, Tpulse}; 2, the capacitance estimation, {Vhold, Vamp},
// {TPeriod, Tpulse}.
RCEstimationWidget::Catalogue_t catalogue() {
    RCEstimationWidget::Catalogue_t c;
    const vx4cl::RangedMeasurement_t mv(-1000, 1000, 1, 4, "V"), ms(0, 10000, 1, 4, "s");
    // The four parts are names, ranges, default values and, for each protocol, the positions of
    // the parameters it uses. The last list reads {0} for protocol 0, {0, 1} for protocol 1 and
    // {0, 2} for protocol 2, so Vhold is used by all three.
    c.pools[Pool::Voltages] = {
        {"Vhold", "Vpulse", "Vamp"}, {mv, mv, mv}, {{0, 4, "V"}, {20, 4, "V"}, {10, 4, "V"}}, {{0}, {0, 1}, {0, 2}}};
    // Protocol 0 uses no times. Position 1, Tpulse, stands in the lists of both estimations, which
    // makes it the shared parameter whose place the override test looks at. The order inside {2,
    // 1} differs from the order of the names on purpose of the protocol's own list: TPeriod first,
    // then Tpulse.
    c.pools[Pool::Times] = {{"Thold", "Tpulse", "TPeriod"},
                            {ms, ms, ms},
                            {{50, 4, "s"}, {50, 4, "s"}, {100, 4, "s"}},
                            {{}, {0, 1}, {2, 1}}};
    // The remaining pools have no parameters but still get one empty list for each of the three
    // protocols, so a lookup by protocol number 0 to 2 stays within bounds.
    for (int p = Pool::Slopes; p < Pool::PoolsNum; ++p) {
        c.pools[p].lists.assign(3, {});
    }
    c.resistanceProtocol = 1;
    c.capacitanceProtocol = 2;
    return c;
}

// Records selection, checks and staging; refuses Vpulse above 400 mV.
RCEstimationWidget::ProtocolAccess_t access() {
    RCEstimationWidget::ProtocolAccess_t a;
    a.select = [](uint16_t protocol) { calls << QStringLiteral("select %1").arg(protocol); };
    // The call is logged before the verdict, so refused values appear in the log too. A nonzero
    // return together with a message means refusal.
    a.check = [](Pool::Pool_t pool, uint32_t position, vx4cl::Measurement_t value, std::string &message) {
        calls << QStringLiteral("check %1.%2").arg(pool).arg(position);
        // The value is a copy, so converting it here changes nothing for the caller. After it the
        // number is in mV and can be compared with 400: 500 mV is refused, 400 mV exactly still
        // passes.
        value.convertValue(4);
        if (pool == Pool::Voltages && position == 1 && value.value > 400) {
            message = "Vpulse is too high";
            return 1;
        }
        return 0;
    };
    // The value is ignored, since the tests look only at which parameters are staged and when.
    a.stage = [](Pool::Pool_t pool, uint32_t position, vx4cl::Measurement_t) {
        calls << QStringLiteral("stage %1.%2").arg(pool).arg(position);
    };
    return a;
}

// The calls without the library's, or only the library's.
QStringList consumerCalls() {
    // Filtering goes by the first word, so the panel's own signals, "request" and "released", stay
    // in along with the consumers' entries. For example "select 1", "stage 0.0", "request R", "R
    // start" becomes "request R", "R start".
    QStringList out;
    for (const QString &c : calls) {
        if (!c.startsWith(QLatin1String("select")) && !c.startsWith(QLatin1String("check")) &&
            !c.startsWith(QLatin1String("stage"))) {
            out << c;
        }
    }
    return out;
}

class RcPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ring.allocateTables(1, 2, 0));
        calls.clear();
        // The channel counts repeat those given to the ring: one voltage and two current channels,
        // hence two result rows.
        panel = std::make_unique<RCEstimationWidget>(2, AnalysisWidget::ChannelCounts_t{1, 2, 0});
        panel->initialize(2, catalogue(), access());
        panel->connectConsumers(&r, &c);
        // The lambdas need no capture because the log is global. These connections end with the
        // panel that sends the signals, so replacing the panel does not log a request twice.
        QObject::connect(panel.get(), &RCEstimationWidget::resistanceEstimationRequest,
                         [] { calls << QStringLiteral("request R"); });
        QObject::connect(panel.get(), &RCEstimationWidget::capacitanceEstimationRequest,
                         [] { calls << QStringLiteral("request C"); });
        QObject::connect(panel.get(), &RCEstimationWidget::protocolReleased,
                         [] { calls << QStringLiteral("released"); });
        // Drops whatever building and connecting the panel has logged, so a test sees only what
        // its own actions cause.
        calls.clear();
    }

    // Expects a fresh panel with both boxes checked. Asking for both clicks nothing; (false, true)
    // clicks resistance off and capacitance stays on. Asking for neither cannot succeed, as one
    // box stays checked, and the assertions below would report it.
    void choose(bool resistance, bool capacitance) {
        // Clicking one box off checks the other: set them in the order that
        // ends with the wanted pair.
        if (!resistance) {
            panel->resistanceBox()->click();
        } else if (!capacitance) {
            panel->capacitanceBox()->click();
        }
        // A failed assertion leaves only this helper; the calling test goes on, with the failure
        // recorded.
        ASSERT_EQ(panel->resistanceBox()->isChecked(), resistance);
        ASSERT_EQ(panel->capacitanceBox()->isChecked(), capacitance);
    }

    // Members are destroyed in reverse order: the panel first, then the consumers, the ring and
    // last the settings sandbox. The panel writes its values when it is destroyed, so the sandbox
    // must still be there then, and the ring must outlive the consumers built on it.
    vx4test::SettingsSandbox settings;
    SampleRing ring;
    RecordingConsumer<REstimationConsumer> r{"R", ring};
    RecordingConsumer<CEstimationConsumer> c{"C", ring};
    std::unique_ptr<RCEstimationWidget> panel;
};

TEST_F(RcPanelTest, OverrideRowsComeFromTheEstimationProtocolsButNeverTheHoldingVoltage) {
    // Gives the override box a parameter's row stands in, or null for a hidden row. It asks
    // isHidden because the panel is never shown here, and isVisible would be false for every row.
    auto boxOf = [this](Pool::Pool_t pool, int position) -> QWidget * {
        QWidget *row = panel->parameterBox(pool, position)->parentWidget();
        return row->isHidden() ? nullptr : row->parentWidget();
    };
    // Vhold is in the lists of both estimation protocols, yet its row stays hidden.
    EXPECT_EQ(boxOf(Pool::Voltages, 0), nullptr);
    EXPECT_EQ(boxOf(Pool::Voltages, 1), panel->resistanceOverrides());
    EXPECT_EQ(boxOf(Pool::Voltages, 2), panel->capacitanceOverrides());
    EXPECT_EQ(boxOf(Pool::Times, 0), panel->resistanceOverrides());
    // Used by both: one widget stands in one box.
    EXPECT_EQ(boxOf(Pool::Times, 1), panel->capacitanceOverrides());
    EXPECT_EQ(boxOf(Pool::Times, 2), panel->capacitanceOverrides());
}

TEST_F(RcPanelTest, OneEstimationBoxStaysChecked) {
    panel->resistanceBox()->click();
    EXPECT_TRUE(panel->capacitanceBox()->isChecked());
    EXPECT_FALSE(panel->resistanceOverrides()->isEnabled());
    // Resistance is already off, so this click would leave no estimation; the panel checks
    // resistance instead, and the enabled state of the two override boxes follows.
    panel->capacitanceBox()->click();
    EXPECT_TRUE(panel->resistanceBox()->isChecked());
    EXPECT_FALSE(panel->capacitanceBox()->isChecked());
    EXPECT_TRUE(panel->resistanceOverrides()->isEnabled());
    EXPECT_FALSE(panel->capacitanceOverrides()->isEnabled());
}

TEST_F(RcPanelTest, AnEstimationWithoutADeviceProtocolIsNeverOffered) {
    struct Case_t {
        int resistanceProtocol, capacitanceProtocol;
        bool resistance, capacitance, start;
    };
    // A protocol number of -1 stands for an estimation the device lacks. With both missing,
    // nothing is checked and start is disabled.
    const Case_t cases[] = {{1, -1, true, false, true}, {-1, 2, false, true, true}, {-1, -1, false, false, false}};
    for (const Case_t &k : cases) {
        // The sum tells the cases apart: -1, 3 and -3.
        SCOPED_TRACE(k.resistanceProtocol + 2 * k.capacitanceProtocol);
        RCEstimationWidget::Catalogue_t missing = catalogue();
        missing.resistanceProtocol = k.resistanceProtocol;
        missing.capacitanceProtocol = k.capacitanceProtocol;
        // This panel replaces the fixture's and gets no consumers, which is enough because only
        // the boxes and the start action are looked at.
        panel = std::make_unique<RCEstimationWidget>(2, AnalysisWidget::ChannelCounts_t{1, 2, 0});
        panel->initialize(2, missing, access());
        EXPECT_EQ(panel->resistanceBox()->isChecked(), k.resistance);
        EXPECT_EQ(panel->resistanceBox()->isEnabled(), k.resistance);
        EXPECT_EQ(panel->capacitanceBox()->isChecked(), k.capacitance);
        EXPECT_EQ(panel->capacitanceBox()->isEnabled(), k.capacitance);
        EXPECT_EQ(panel->startAction()->isEnabled(), k.start);
        // Clicking the only offered box off leaves it checked.
        QCheckBox *offered = k.resistance ? panel->resistanceBox() : panel->capacitanceBox();
        if (k.start) {
            offered->click();
            EXPECT_TRUE(offered->isChecked());
            // With both protocols present, a click off would have checked the other box; one
            // without a protocol must stay off.
            EXPECT_FALSE((k.resistance ? panel->capacitanceBox() : panel->resistanceBox())->isChecked());
        }
    }
}

TEST_F(RcPanelTest, AFailedCheckDisablesStartAndSavingUntilACheckPasses) {
    panel->parameterBox(Pool::Voltages, 1)->setValue(500);
    // The value is judged against the resistance protocol, selected first.
    EXPECT_EQ(calls.mid(0, 2), (QStringList{"select 1", "check 0.1"}));
    // isVisibleTo asks whether the label would show if the panel did, which works although the
    // panel is never shown.
    EXPECT_TRUE(panel->messageLabel()->isVisibleTo(panel.get()));
    EXPECT_EQ(panel->messageLabel()->text(), QStringLiteral("Vpulse is too high"));
    EXPECT_FALSE(panel->startAction()->isEnabled());
    // Staging at start does nothing either.
    calls.clear();
    panel->startButton()->click();
    EXPECT_EQ(calls.filter(QStringLiteral("stage")), QStringList());
    panel->stopButton()->click();
    // Destroying the panel is the moment its values are saved, so the key must be looked up only
    // afterwards.
    panel.reset();
    EXPECT_FALSE(QSettings().contains(RCEstimationWidget::settingsKey("Vpulse")));

    panel = std::make_unique<RCEstimationWidget>(2, AnalysisWidget::ChannelCounts_t{1, 2, 0});
    panel->initialize(2, catalogue(), access());
    panel->parameterBox(Pool::Voltages, 1)->setValue(500);
    panel->parameterBox(Pool::Voltages, 2)->setValue(30);
    EXPECT_TRUE(panel->startAction()->isEnabled());
    EXPECT_FALSE(panel->messageLabel()->isVisibleTo(panel.get()));
    panel.reset();
    EXPECT_EQ(QSettings().value(RCEstimationWidget::settingsKey("Vamp")).toDouble(), 30.0);
}

TEST_F(RcPanelTest, ACheckWhileIdleReleasesTheLibrarysProtocolSelection) {
    panel->parameterBox(Pool::Times, 2)->setValue(200);
    // A capacitance-only parameter: judged against the capacitance protocol.
    EXPECT_EQ(calls, (QStringList{"select 2", "check 1.2", "released"}));
    calls.clear();
    panel->startButton()->click();
    // The log was cleared before the start, so this covers both the start and a change during the
    // run: neither may release the selection while the estimation uses it.
    panel->parameterBox(Pool::Times, 2)->setValue(300);
    EXPECT_FALSE(calls.contains(QStringLiteral("released")));
}

TEST_F(RcPanelTest, StartResetAndStopReachTheConsumersInOrder) {
    struct Case_t {
        bool resistance, capacitance;
        QStringList start, reset, stop;
    };
    // Stop reaches both consumers whichever estimation was chosen.
    const QStringList stop = {"R stop", "C stop"};
    // With both chosen only R starts, since C gets its turn from R's result. A reset goes back to
    // resistance, so it stops C first, in case C had the turn, before setting the modes and
    // resetting R. A single estimation runs continuously and its partner is left alone until the
    // stop.
    const Case_t cases[] = {
        {true,
         true,
         {"request R", "R one-shot", "C one-shot", "R start"},
         {"request R", "C stop", "R one-shot", "C one-shot", "R reset"},
         stop},
        {true, false, {"request R", "R continuous", "R start"}, {"request R", "R continuous", "R reset"}, stop},
        {false, true, {"request C", "C continuous", "C start"}, {"request C", "C continuous", "C reset"}, stop},
    };
    for (const Case_t &k : cases) {
        SCOPED_TRACE(QStringLiteral("R %1, C %2").arg(k.resistance).arg(k.capacitance).toStdString());
        // Runs the fixture's setup again for a fresh panel with both boxes checked, as choose()
        // expects.
        SetUp();
        choose(k.resistance, k.capacitance);
        calls.clear();
        panel->startButton()->click();
        EXPECT_EQ(consumerCalls(), k.start);
        // Every parameter is staged, after the estimation protocol was
        // selected, before the request.
        const int select = int(calls.indexOf(QStringLiteral("select %1").arg(k.resistance ? 1 : 2)));
        // indexOf gives -1 for a missing entry, which would pass the order comparison below, so
        // presence is tested first.
        EXPECT_GE(select, 0);
        // Three voltages and three times: all parameters are staged, including Vhold and those the
        // chosen estimation does not use.
        EXPECT_EQ(calls.filter(QStringLiteral("stage")).size(), 6);
        EXPECT_LT(select, calls.indexOf(QStringLiteral("stage 0.0")));
        EXPECT_FALSE(panel->resistanceBox()->isEnabled());
        EXPECT_FALSE(panel->capacitanceOverrides()->isEnabled());
        calls.clear();
        panel->resetButton()->click();
        EXPECT_EQ(consumerCalls(), k.reset);
        calls.clear();
        panel->stopButton()->click();
        EXPECT_EQ(consumerCalls(), k.stop);
        EXPECT_TRUE(panel->resistanceBox()->isEnabled());
        // After a stop the override box is enabled again only if its estimation is chosen, whereas
        // the check boxes come back in any case.
        EXPECT_EQ(panel->capacitanceOverrides()->isEnabled(), k.capacitance);
    }
}

TEST_F(RcPanelTest, BothEstimationsAlternateWhileRunningOnly) {
    panel->startButton()->click();
    calls.clear();
    // A result passes the turn on: the other protocol is requested first, then the finished
    // consumer stops and the other starts. The values play no part in this.
    panel->onResult(REstimationConsumer::Result_t{{300e6, 400e6}});
    EXPECT_EQ(calls, (QStringList{"request C", "R stop", "C start"}));
    calls.clear();
    panel->onResult(CEstimationConsumer::Result_t{{20e-12, 10e-12}});
    EXPECT_EQ(calls, (QStringList{"request R", "C stop", "R start"}));
    panel->stopButton()->click();
    calls.clear();
    // Results that arrive after the stop must not request a protocol or start a consumer again.
    panel->onResult(REstimationConsumer::Result_t{{300e6, 400e6}});
    panel->onResult(CEstimationConsumer::Result_t{{20e-12, 10e-12}});
    EXPECT_EQ(calls, QStringList());
}

TEST_F(RcPanelTest, TableAndExportShowEachChannelInPrefixesOfChannelOnesRange) {
    EXPECT_FALSE(panel->exportAction()->isEnabled());
    // No start is needed for results to be shown. The NAN of channel 2 appears as "-" in the table
    // and as "nan" in the export.
    panel->onResult(REstimationConsumer::Result_t{{300e6, NAN}});
    panel->onResult(CEstimationConsumer::Result_t{{20e-12, 12.5e-12}});
    EXPECT_TRUE(panel->exportAction()->isEnabled());
    EXPECT_TRUE(panel->labbookAction()->isEnabled());
    CopyableTable *table = panel->resultsTable();
    EXPECT_EQ(table->verticalHeaderItem(1)->text(), QStringLiteral("Ch. 2"));
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("300 MΩ"));
    EXPECT_EQ(table->item(1, 0)->text(), QStringLiteral("-"));
    EXPECT_EQ(table->item(1, 1)->text(), QStringLiteral("12.5 pF"));
    struct Case_t {
        int prefix;
        QString text;
    };
    // The resistance unit is mV divided by the current unit: pA gives GΩ, nA gives MΩ, µA gives
    // kΩ, so 300e6 Ω reads 0.3, 300 or 300000. The capacitance takes the current's own prefix:
    // 20e-12 F is 20 pF, 0.02 nF or 2e-05 uF. Prefix 4 gives the same units as prefix 1.
    const Case_t cases[] = {
        {1, "Channel:,Resistance [GΩ]:,Capacitance [pF]:\n1,0.3,20\n2,nan,12.5\n"},
        {2, "Channel:,Resistance [MΩ]:,Capacitance [nF]:\n1,300,0.02\n2,nan,0.0125\n"},
        {3, "Channel:,Resistance [kΩ]:,Capacitance [uF]:\n1,300000,2e-05\n2,nan,1.25e-05\n"},
        {4, "Channel:,Resistance [GΩ]:,Capacitance [pF]:\n1,0.3,20\n2,nan,12.5\n"},
    };
    for (const Case_t &k : cases) {
        SCOPED_TRACE(k.prefix);
        // Only the range changes between cases, so the export must be built from the stored
        // results in the units of the moment. The last argument is the channel index, 0 for
        // channel 1.
        panel->onCurrentRangeChanged(vx4cl::RangedMeasurement_t(-200, 200, 0.01, k.prefix, "A"), 0);
        EXPECT_EQ(panel->exportText(), k.text);
    }
}

// An estimate from clipped current shows as "saturated" in the table, the
// export and the labbook, never with the value the channel came with; the
// next valid estimate shows its number again.
TEST_F(RcPanelTest, AnEstimateFromClippedCurrentShowsNoNumber) {
    panel->onCurrentRangeChanged(vx4cl::RangedMeasurement_t(-200, 200, 0.01, 2, "A"), 0);
    // The second list flags clipped channels. Channel 1 comes with both a number, 500e6, and a
    // flag, and the flag must win.
    panel->onResult(REstimationConsumer::Result_t{{500e6, 400e6}, {true, false}});
    panel->onResult(CEstimationConsumer::Result_t{{20e-12, 12.5e-12}, {false, true}});
    CopyableTable *table = panel->resultsTable();
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("saturated"));
    EXPECT_EQ(table->item(1, 0)->text(), QStringLiteral("400 MΩ"));
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("20 pF"));
    EXPECT_EQ(table->item(1, 1)->text(), QStringLiteral("saturated"));
    EXPECT_EQ(panel->exportText(),
              QStringLiteral("Channel:,Resistance [MΩ]:,Capacitance [nF]:\n1,saturated,0.02\n2,400,saturated\n"));

    QStringList lines;
    QObject::connect(panel.get(), &AnalysisWidget::labbookEvent, [&lines](LabbookEvent *event) {
        lines << event->toShortText();
        // The event arrives as a bare pointer and this slot is its receiver, so it deletes it
        // after taking the text.
        delete event;
    });
    // The button is found by its tooltip, so a changed tooltip text would leave the list of lines
    // empty and fail the comparison below.
    for (QToolButton *button : panel->findChildren<QToolButton *>()) {
        if (button->toolTip() == QStringLiteral("Copy analysis results to lab-book")) {
            button->click();
        }
    }
    // One event for each channel, with two decimals. The capacitance reads pF here although the
    // export above uses nF, so the labbook text does not follow the current range.
    EXPECT_EQ(lines, (QStringList{"Ch: 1, R: saturated, C: 20.00pF", "Ch: 2, R: 400.00MΩ, C: saturated"}));

    // A new resistance result replaces the resistance flags only; the capacitance column keeps its
    // state.
    panel->onResult(REstimationConsumer::Result_t{{300e6, 400e6}, {false, false}});
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("300 MΩ"));
    EXPECT_EQ(table->item(1, 1)->text(), QStringLiteral("saturated")) << "until the next capacitance";
}

} // namespace
