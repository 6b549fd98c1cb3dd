// The I/V graph panel offscreen on a consumer of a scripted ring: series
// titles and colours, a series that keeps its current unit across a range
// change, the line fit's conductance, offset and reversal potential with its
// labbook entry, the export of every curve, refused fits without a series,
// and a stopped panel that keeps its series while another channel runs.
#include "acquisition/labbookeventivgraph.h"
#include "analysis/ivgraphconsumer.h"
#include "analysis/ivgraphwidget.h"
#include "plots/analysisplot.h"
#include "plots/curve.h"
#include "tests/analysis/analysistestsupport.h"
#include "tests/analysis/paneltestsupport.h"
#include "tests/support/recordingtestsupport.h"

#include <QComboBox>
#include <QLabel>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

using vx4test::hertz;
using vx4test::processUntil;
using vx4test::RingScript;
using vx4test::toolButton;

// A stretch of rows at one voltage (mV) with the currents of both channels.
struct Level_t {
    double millivolts;
    double current0;
    double current1;
};

// Fixture with one consumer on a ring of two current channels and two panels that share it, panel
// c showing channel c. Tests click the panels' buttons, write rows through feedUntil and read the
// series back.
class IvPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ring.allocateTables(1, 2, 0));
        consumer = std::make_unique<IvGraphConsumer>(nullptr, ring);
        // The consumer gets the sampling rates and the voltage range before any panel is
        // connected, and each current range before that channel's panel, so a panel always meets a
        // configured consumer.
        consumer->onSamplingRateChanged(hertz(10000), hertz(10000));
        consumer->onVoltageRangeChanged(vx4cl::RangedMeasurement_t(-500, 500, 1, 4, "V"));
        for (int c = 0; c < 2; ++c) {
            consumer->onCurrentRangeChanged(vx4cl::RangedMeasurement_t(-2000, 2000, 0.1, 1, "A"), c);
            panels.push_back(std::make_unique<IvGraphWidget>(c, counts));
            panels.back()->connectConsumer(consumer.get());
            panels.back()->show();
        }
    }
    void TearDown() override {
        // The panels were given a raw pointer to the consumer, so they are destroyed before it.
        panels.clear();
        consumer.reset();
    }

    // Writes 300 rows of each level, again and again, until `shown` holds.
    void feedUntil(const std::vector<Level_t> &levels, const std::function<bool()> &shown) {
        // The condition itself writes: each time processUntil evaluates it, another 300 rows per
        // level enter the ring before `shown` is checked. Tests therefore need not know how many
        // rows the consumer must see.
        ASSERT_TRUE(processUntil([&] {
            script.write(300 * levels.size(), [&](uint64_t row, uint32_t k) {
                // `row` counts from the ring's first row, not from this write. Every write is a
                // multiple of 300 rows, so each block of 300 holds one level and each write covers
                // every level once, whichever level comes first. With two levels, rows 0 to 299
                // take the first, 300 to 599 the second, and 600 the first again.
                const Level_t &l = levels[size_t(row / 300 % levels.size())];
                return k == 0 ? l.millivolts : k == 1 ? l.current0 : l.current1;
            });
            return shown();
        }));
    }
    // Until the panel's last series shows the levels (in rising voltage) of
    // its channel.
    void feedPoints(IvGraphWidget &panel, int channel, const std::vector<Level_t> &levels) {
        // Points and levels are compared index by index, so levels out of voltage order would
        // never match. Each voltage has a single current, so further batches that refine a point
        // leave its value as it was.
        feedUntil(levels, [&] {
            const std::vector<QPointF> points = panel.lastSeriesPoints();
            if (points.size() != levels.size()) {
                return false;
            }
            for (size_t i = 0; i < points.size(); ++i) {
                const double current = channel == 0 ? levels[i].current0 : levels[i].current1;
                if (points[i] != QPointF(levels[i].millivolts, current)) {
                    return false;
                }
            }
            return true;
        });
    }

    // Finds a value by its caption: the result is the text of the label that follows the caption
    // in findChildren order. A label inserted between the two in the panel would be returned
    // instead.
    static QString labelAfter(QWidget *panel, const char *caption) {
        const QList<QLabel *> labels = panel->findChildren<QLabel *>();
        for (int i = 0; i + 1 < labels.size(); ++i) {
            if (labels[i]->text() == QLatin1String(caption)) {
                // The prefix of a unit without prefix is a space.
                return labels[i + 1]->text().simplified();
            }
        }
        // Reached when no label has the caption or when it is the last label; the marker makes the
        // failed comparison readable.
        return QStringLiteral("<none>");
    }

    vx4test::SettingsSandbox settings;
    SampleRing ring;
    RingScript script{ring};
    // Same channel numbers as the ring tables allocated in SetUp.
    const AnalysisWidget::ChannelCounts_t counts{1, 2, 0};
    std::unique_ptr<IvGraphConsumer> consumer;
    std::vector<std::unique_ptr<IvGraphWidget>> panels;
};

TEST_F(IvPanelTest, AppendedSeriesAreTitledAndColouredInTurn) {
    IvGraphWidget &panel = *panels[0];
    // The mode box is looked up as the first combo box of the panel, so another one placed before
    // it would break this test.
    panel.findChildren<QComboBox *>().front()->setCurrentText("Append");
    // Eleven runs are needed to see the colours come round: index 10 must have the colour of index
    // 0.
    for (int run = 0; run < 11; ++run) {
        toolButton(&panel, "Start analysis")->click();
        // No rows are written in this test; the direct call makes the panel take up the new run
        // without waiting for data.
        panel.onUpdatePlot();
        toolButton(&panel, "Stop analysis")->click();
    }
    ASSERT_EQ(panel.series().size(), 11u);
    const char *colours[] = {"SteelBlue", "Yellow", "Fuchsia"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(panel.series()[i]->title().text(), QString("Series %1").arg(i + 1));
        EXPECT_EQ(panel.series()[i]->color(), QColor(colours[i]));
    }
    EXPECT_EQ(panel.series()[10]->color(), QColor("SteelBlue"));

    // "Replace" leaves one series.
    panel.findChildren<QComboBox *>().front()->setCurrentText("Replace");
    toolButton(&panel, "Start analysis")->click();
    panel.onUpdatePlot();
    ASSERT_EQ(panel.series().size(), 1u);
    // The eleven series give way to one, and the numbering starts at 1 again.
    EXPECT_EQ(panel.series()[0]->title().text(), "Series 1");
}

TEST_F(IvPanelTest, ASeriesKeepsItsCurrentUnitWhenTheRangeChangesPrefix) {
    IvGraphWidget &panel = *panels[0];
    toolButton(&panel, "Start analysis")->click();
    feedPoints(panel, 0, {{10, 500, 0}});
    EXPECT_EQ(panel.plot()->yLabel(), "[pA]");
    EXPECT_DOUBLE_EQ(panel.lastSeriesPoints()[0].y(), 500.0);
    // Now in nA: the consumer starts again, the panel shows pA.
    consumer->onCurrentRangeChanged(vx4cl::RangedMeasurement_t(-20, 20, 0.001, 2, "A"), 0);
    // Rows of the old range still unread at the change may add a point.
    auto at20 = [&] {
        // Looks the point up by its voltage instead of its index, because a leftover 10 mV point
        // may stand beside it. For the same reason feedPoints, which demands an exact number of
        // points, is not used here.
        for (const QPointF &p : panel.lastSeriesPoints()) {
            if (p.x() == 20.0) {
                return p.y();
            }
        }
        // NaN stands for "no point at 20 mV yet" and keeps feedUntil writing.
        return std::nan("");
    };
    feedUntil({{20, 1.5, 0}}, [&] { return !std::isnan(at20()); });
    // Prefix 2 is nA, so the 1.5 written is 1.5 nA, which is 1500 in the series' pA.
    EXPECT_DOUBLE_EQ(at20(), 1500.0);
    EXPECT_EQ(panel.plot()->yLabel(), "[pA]");
}

TEST_F(IvPanelTest, TheLineGivesConductanceOffsetAndReversalPotential) {
    struct Case_t {
        const char *what;
        std::vector<Level_t> levels;
        const char *conductance;
        const char *offset;
        // Expected flag of the labbook entry. The label reads "0 V" in both cases, so only this
        // flag tells a real zero crossing from a line that has none.
        bool reversalValid;
    };
    // First case: 2000 pA over 100 mV is 20 pA/mV, which is 20 nS, and the line crosses zero
    // current at 0 V. Second case: the current is 100 pA at both voltages, so the slope is 0 and
    // the line never reaches zero current.
    const Case_t cases[] = {
        {"20 nS through zero", {{-50, -1000, 0}, {50, 1000, 0}}, "20 nS", "0 A", true},
        {"slope 0", {{-50, 100, 0}, {50, 100, 0}}, "0 S", "100 pA", false},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.what);
        IvGraphWidget &panel = *panels[0];
        std::vector<LabbookEventIVGraph *> entries;
        const QMetaObject::Connection connection =
            QObject::connect(&panel, &AnalysisWidget::labbookEvent, [&](LabbookEvent *event) {
                // An event of another type becomes a null entry, which the ASSERT_NE below
                // reports.
                entries.push_back(dynamic_cast<LabbookEventIVGraph *>(event));
            });
        toolButton(&panel, "Start analysis")->click();
        feedPoints(panel, 0, c.levels);
        toolButton(&panel, "Stop analysis")->click();
        QToolButton *fit = toolButton(&panel, "Linear fit");
        ASSERT_TRUE(fit->isEnabled());
        fit->click();
        ASSERT_TRUE(processUntil([&] { return !panel.fitCurves().empty(); }));
        // The slot refers to this pass's `entries`. The panel lives on into the next case, so a
        // connection left in place would write to a vector that is gone.
        QObject::disconnect(connection);
        // A finished fit disables its button; the next case expects it enabled again after a new
        // run.
        EXPECT_FALSE(fit->isEnabled());
        EXPECT_EQ(panel.fitCurves()[0]->title().text(), "Series 1, lin");
        EXPECT_EQ(labelAfter(&panel, "Conductance:"), c.conductance);
        EXPECT_EQ(labelAfter(&panel, "Current offset:"), c.offset);
        EXPECT_EQ(labelAfter(&panel, "Reversal potential:"), "0 V");
        ASSERT_EQ(entries.size(), 1u);
        ASSERT_NE(entries[0], nullptr);
        // Entries count channels from 1, the panels from 0.
        EXPECT_EQ(entries[0]->channel, 1);
        EXPECT_EQ(entries[0]->reversePotentialValid, c.reversalValid);
        if (c.reversalValid) {
            const vx4cl::Measurement_t &g = entries[0]->conductance;
            // Prefix index 5 means no prefix and each step down is a factor of 1000: 20 with
            // prefix 2 is 20 · 1000^-3 = 20e-9 S. The check thus holds whichever prefix the entry
            // uses.
            EXPECT_NEAR(g.value * std::pow(1000.0, g.prefix - 5), 20e-9, 1e-15);
        }
        // The receiver of labbookEvent owns the event, here the test.
        delete entries[0];
    }
}

TEST_F(IvPanelTest, TheExportHasEveryCurveSideBySide) {
    IvGraphWidget &panel = *panels[0];
    toolButton(&panel, "Start analysis")->click();
    feedPoints(panel, 0, {{-50, -1000, 0}, {0, 0, 0}, {50, 1000, 0}});
    toolButton(&panel, "Stop analysis")->click();
    QObject::connect(&panel, &AnalysisWidget::labbookEvent, [](LabbookEvent *event) { delete event; });
    toolButton(&panel, "Linear fit")->click();
    ASSERT_TRUE(processUntil([&] { return !panel.fitCurves().empty(); }));
    const QStringList lines = panel.exportText().split('\n');
    // Three header lines, three data rows and the empty string that split gives after the final
    // newline.
    ASSERT_EQ(lines.size(), 3 + 3 + 1);
    EXPECT_EQ(lines[0], "Channel:,1");
    // The fit's title holds the separator: quoted, it stays one column.
    EXPECT_EQ(lines[1], "Series 1,,\"Series 1, lin\",,");
    EXPECT_EQ(lines[2], "Voltage [mV],Current [pA],Voltage [mV],Current [pA],");
    EXPECT_EQ(lines[3], "-50,-1000,-50,-1000,");
    // The fitted line has only its two end points, so its second row is already 50 mV beside the
    // series' 0 mV, and its third row is left blank.
    EXPECT_EQ(lines[4], "0,0,50,1000,");
    EXPECT_EQ(lines[5], "50,1000,,,");
    const std::vector<QStringList> rows = vx4test::readCsvText(panel.exportText(), QStringLiteral(","));
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[1], (QStringList{"Series 1", "", "Series 1, lin", "", ""}));
    for (size_t i = 2; i < rows.size(); ++i) {
        // Two curves of two columns each, plus the empty field after the trailing comma.
        EXPECT_EQ(rows[i].size(), 5) << rows[i].join('|').toStdString();
    }
}

TEST_F(IvPanelTest, FitsAreRefusedWithoutASeries) {
    IvGraphWidget &panel = *panels[0];
    QToolButton *roi = toolButton(&panel, "Compute data fits only on selected region of interest");
    ASSERT_NE(roi, nullptr);
    // Without a series there is nothing to fit, so choosing the region of interest must not enable
    // a fit button.
    roi->click();
    EXPECT_FALSE(toolButton(&panel, "Linear fit")->isEnabled());
    EXPECT_FALSE(toolButton(&panel, "Boltzmann sigmoid fit")->isEnabled());
}

TEST_F(IvPanelTest, AStoppedPanelKeepsItsSeriesWhileAnotherChannelRuns) {
    toolButton(panels[0].get(), "Start analysis")->click();
    feedPoints(*panels[0], 0, {{-50, -1000, 7}, {50, 1000, 7}});
    toolButton(panels[0].get(), "Stop analysis")->click();
    // A copy, so later changes in the panel cannot alter what it is compared with.
    const std::vector<QPointF> kept = panels[0]->lastSeriesPoints();
    // Channel 1's run resets every channel in the consumer.
    toolButton(panels[1].get(), "Start analysis")->click();
    // These rows carry 0 pA at 30 mV on channel 0, a point that the stopped panel must not pick
    // up.
    feedPoints(*panels[1], 1, {{30, 0, 7}});
    EXPECT_EQ(panels[0]->lastSeriesPoints(), kept);
    EXPECT_EQ(panels[0]->series().size(), 1u);
}

} // namespace
