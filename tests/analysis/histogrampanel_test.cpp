// The histogram panel offscreen on a consumer of a scripted ring: the bars
// and their export, the Gaussian fit and its table, the region of interest
// from the cursors, and a stopped panel that keeps its bars.
#include "analysis/histogramconsumer.h"
#include "analysis/histogramwidget.h"
#include "plots/analysisplot.h"
#include "plots/curve.h"
#include "plots/histogramcurve.h"
#include "tests/analysis/analysistestsupport.h"
#include "tests/analysis/paneltestsupport.h"
#include "tests/support/recordingtestsupport.h"

#include <QTableWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

namespace {

using vx4test::cellText;
using vx4test::hertz;
using vx4test::picoamperes;
using vx4test::processUntil;
using vx4test::RingScript;
using vx4test::toolButton;

// Noise goes from the script through the ring to one consumer, which serves a panel for each of
// the two channels. The panels draw while processUntil handles events, so a test feeds rows and
// polls the bars instead of waiting a fixed time.
class HistogramPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ring.allocateTables(1, 2, 0));
        consumer = std::make_unique<HistogramConsumer>(nullptr, ring);
        // At 1 kHz a batch of half a second is 500 rows, which takes three writes of feedUntil.
        consumer->onSamplingRateChanged(hertz(1000), hertz(1000));
        for (int c = 0; c < 2; ++c) {
            consumer->onCurrentRangeChanged(picoamperes(), c);
            panels.push_back(std::make_unique<HistogramWidget>(c, counts));
            panels.back()->connectConsumer(consumer.get());
            panels.back()->show();
        }
    }
    // The panels are connected to the consumer and go first; the consumer goes before the ring,
    // which it reads.
    void TearDown() override {
        panels.clear();
        consumer.reset();
    }

    // Sums the heights of the drawn bars, not the consumer's counts, so it tells what has reached
    // the screen. It is 0 without bars.
    static double total(const HistogramWidget &panel) {
        double sum = 0.0;
        for (size_t i = 0; i < panel.bars()->dataSize(); ++i) {
            sum += panel.bars()->sample(int(i)).value;
        }
        return sum;
    }

    // Feeds Gaussian noise (mean 20 pA, σ 10 pA on every channel) until
    // `drawn` holds.
    void feedUntil(const std::function<bool()> &drawn) {
        // Each poll writes another 200 rows before it asks, so data keeps coming until the
        // condition holds and at least one write takes place. Column 0 is no current channel and
        // stays at 0.
        ASSERT_TRUE(processUntil([&] {
            script.write(200, [&](uint64_t, uint32_t k) { return k == 0 ? 0.0 : normal(generator); });
            return drawn();
        }));
    }
    // ... until the panel shows at least `samples` counts.
    void feedUntilDrawn(HistogramWidget &panel, int samples) {
        feedUntil([&] { return total(panel) >= samples; });
    }

    vx4test::SettingsSandbox settings;
    SampleRing ring;
    RingScript script{ring};
    // The fixed seed repeats the same sequence of noise in each run; how much of it is used
    // depends on the number of polls.
    std::mt19937 generator{7};
    std::normal_distribution<double> normal{20.0, 10.0};
    const AnalysisWidget::ChannelCounts_t counts{1, 2, 0};
    std::unique_ptr<HistogramConsumer> consumer;
    std::vector<std::unique_ptr<HistogramWidget>> panels;
};

TEST_F(HistogramPanelTest, BarsFitAndExportFollowTheChannelsResults) {
    HistogramWidget &panel = *panels[0];
    QToolButton *fit = toolButton(&panel, "Gaussian fit");
    QToolButton *exportButton = toolButton(&panel, "Export analysis data to .csv");
    ASSERT_NE(fit, nullptr);
    ASSERT_NE(exportButton, nullptr);
    // Without a result there is nothing to fit or export.
    EXPECT_FALSE(fit->isEnabled());
    EXPECT_FALSE(exportButton->isEnabled());

    toolButton(&panel, "Start analysis")->click();
    feedUntilDrawn(panel, 5000);
    EXPECT_TRUE(exportButton->isEnabled());
    ASSERT_EQ(panel.bars()->dataSize(), 200u);
    EXPECT_DOUBLE_EQ(panel.bars()->sample(0).interval.minValue(), -200.0);
    EXPECT_EQ(panel.plot()->xLabel(), "[pA]");

    const QStringList lines = panel.exportText().split('\n');
    EXPECT_EQ(lines[0], "Channel:,1");
    EXPECT_EQ(lines[1], "Current [pA],Samples [samples]");
    // Bins are exported by their centre: the first spans -200 to -198 pA.
    EXPECT_EQ(lines[2].section(',', 0, 0), "-199");
    // Two header lines, 200 bins and the empty piece after the last line break.
    EXPECT_EQ(lines.size(), 200 + 3);

    // Stopped, the panel keeps its bars, and the fit stays on screen.
    toolButton(&panel, "Stop analysis")->click();
    ASSERT_TRUE(fit->isEnabled());
    fit->click();
    // No events are handled between the click and this check, so it sees the button while the
    // fit's result is still to come.
    EXPECT_FALSE(fit->isEnabled());
    ASSERT_TRUE(processUntil([&] { return !panel.fitCurves().empty(); }));
    const Curve *curve = panel.fitCurves().front();
    EXPECT_EQ(curve->title().text(), "I gauss");
    EXPECT_EQ(curve->color(), QColor("Red"));
    EXPECT_EQ(curve->dataSize(), 200u);
    // Takes the last table among the panel's children. Its row 0 holds the headings and column 0
    // the names of the curves.
    auto *table = panel.findChildren<QTableWidget *>().back();
    EXPECT_EQ(cellText(table, 0, 1), "mean");
    EXPECT_EQ(cellText(table, 0, 2), "std");
    EXPECT_EQ(cellText(table, 1, 0), "I gauss");
    // With 5000 samples or more the mean scatters by about 10 / √5000 = 0.14 pA, so 1 pA leaves
    // ample room beside the bin width of 2 pA.
    EXPECT_NEAR(cellText(table, 1, 1).toDouble(), 20.0, 1.0);
    EXPECT_NEAR(cellText(table, 1, 2).toDouble(), 10.0, 1.0);
    EXPECT_FALSE(fit->isEnabled());

    // A new run's result removes the fit and empties the table.
    toolButton(&panel, "Start analysis")->click();
    // Feeding has to go on here, because it is the new run's result that clears the fit, not the
    // click. `curve` must not be used after this.
    feedUntil([&] { return panel.fitCurves().empty(); });
    EXPECT_EQ(cellText(table, 1, 0), "");
}

TEST_F(HistogramPanelTest, TheRegionButtonCountsBetweenTheCursorsUntilReleased) {
    HistogramWidget &panel = *panels[1];
    toolButton(&panel, "Start analysis")->click();
    feedUntilDrawn(panel, 500);
    QToolButton *roi = toolButton(&panel, "Compute histogram on selected region of interest");
    ASSERT_NE(roi, nullptr);
    roi->click();
    // The cursors are read where the panel put them, so the test doesn't depend on their default
    // positions. The 200 bins then divide the distance between them.
    const QwtInterval cursors = panel.plot()->getCursorsInterval();
    HistogramConsumer::Histogram_t h = consumer->getHistogram(1);
    EXPECT_TRUE(h.useRoi);
    EXPECT_DOUBLE_EQ(h.lowerEdge, cursors.minValue());
    EXPECT_DOUBLE_EQ(h.binWidth, cursors.width() / 200);
    roi->click();
    // Releasing the button restores the full range, whose lower edge is -200 pA.
    h = consumer->getHistogram(1);
    EXPECT_FALSE(h.useRoi);
    EXPECT_DOUBLE_EQ(h.lowerEdge, -200.0);
}

TEST_F(HistogramPanelTest, AStoppedPanelKeepsItsBarsWhileAnotherChannelRuns) {
    toolButton(panels[1].get(), "Start analysis")->click();
    feedUntilDrawn(*panels[1], 1000);
    toolButton(panels[1].get(), "Stop analysis")->click();
    // Bar 110 spans 20 to 22 pA, next to the noise's mean, so it holds counts that a reset would
    // visibly remove.
    const QwtIntervalSample kept = panels[1]->bars()->sample(110);
    const double counted = total(*panels[1]);
    // Channel 0's run resets every channel in the consumer and sends results.
    toolButton(panels[0].get(), "Start analysis")->click();
    // 2000 counts take several batches, so results were sent repeatedly while panel 1 was stopped.
    feedUntilDrawn(*panels[0], 2000);
    // Counts are whole numbers, which a double sums exactly, so equality holds without a
    // tolerance.
    EXPECT_EQ(total(*panels[1]), counted);
    EXPECT_EQ(panels[1]->bars()->sample(110).value, kept.value);
}

} // namespace
