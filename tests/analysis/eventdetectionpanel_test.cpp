// The event detection panel offscreen on a consumer of a scripted ring: the
// thresholds in the unit of the panel's own channel and their conversion on
// a range change, the statistics, the labbook entry, and the export of more
// events than bins.
#include "acquisition/labbookeventeventsdetection.h"
#include "analysis/eventdetectionconsumer.h"
#include "analysis/eventdetectionwidget.h"
#include "plots/curve.h"
#include "tests/analysis/analysistestsupport.h"
#include "tests/analysis/paneltestsupport.h"
#include "tests/support/recordingtestsupport.h"

#include <QDoubleSpinBox>
#include <QLabel>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using vx4test::hertz;
using vx4test::picoamperes;
using vx4test::processUntil;
using vx4test::RingScript;
using vx4test::toolButton;

// Prefix 2 is nano: prefixes count in factors of 1000 and 5 means none, as the labbook checks
// below decode it.
vx4cl::RangedMeasurement_t nanoamperes(double max) {
    return vx4cl::RangedMeasurement_t(-max, max, max / 32767.0, 2, "A");
}

// The spin box right of the caption `text` in the parameter grid.
QDoubleSpinBox *boxAfter(QWidget *panel, const char *text) {
    // The boxes are matched by their position in findChildren's result, not by the label beside
    // them. The captions in `order` must therefore follow the order of the panel's spin boxes; a
    // box added in front of one shifts those after it.
    const std::vector<QDoubleSpinBox *> boxes = [&] {
        const QList<QDoubleSpinBox *> all = panel->findChildren<QDoubleSpinBox *>();
        return std::vector<QDoubleSpinBox *>(all.begin(), all.end());
    }();
    const char *order[] = {"Threshold 1:", "Threshold 2:", "Min dwell time:", "Max dwell time:", "Baseline tau:"};
    for (size_t i = 0; i < 5; ++i) {
        if (QLatin1String(order[i]) == QLatin1String(text)) {
            // Null for a missing box as for an unknown caption, so a test can assert on it before
            // use.
            return i < boxes.size() ? boxes[i] : nullptr;
        }
    }
    return nullptr;
}

QStringList labelTexts(QWidget *panel) {
    QStringList texts;
    // Captions, units and results all land in one list, so the tests look for whole texts or count
    // equal ones.
    for (QLabel *label : panel->findChildren<QLabel *>()) {
        // The prefix of a unit without prefix is a space.
        texts << label->text().simplified();
    }
    return texts;
}

// Channel 0 measures in pA and channel 1 in nA, so a panel that took its unit from the wrong
// channel would show it. Members are destroyed in reverse order: the panels go before the
// consumer, and the consumer before the ring it reads.
class EventPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ring.allocateTables(1, 2, 0));
        consumer = std::make_unique<EventDetectionConsumer>(nullptr, ring);
        // At 10 kHz a sample lasts 0.1 ms, which turns the lengths and gaps given to runEvents
        // into times.
        consumer->onSamplingRateChanged(hertz(10000), hertz(10000));
        consumer->onCurrentRangeChanged(picoamperes(), 0);
        consumer->onCurrentRangeChanged(nanoamperes(2), 1);
    }

    // `range` has to be the one SetUp gave the consumer for this channel. The returned reference
    // stays valid when `panels` grows, since only the pointers move, not the widgets.
    EventDetectionWidget &make(int channel, const vx4cl::RangedMeasurement_t &range) {
        panels.push_back(std::make_unique<EventDetectionWidget>(channel, counts, range));
        panels.back()->connectConsumer(consumer.get());
        panels.back()->show();
        return *panels.back();
    }

    // Runs the panel's channel over rectangular events of 100 pA, `length`
    // samples long, `gap` samples apart, until it shows `count` events.
    void runEvents(EventDetectionWidget &panel, int count, int length, int gap) {
        toolButton(&panel, "Start analysis")->click();
        std::vector<double> trace;
        for (int i = 0; i < count; ++i) {
            trace.insert(trace.end(), size_t(gap), 0.0);
            trace.insert(trace.end(), size_t(length), 100.0);
        }
        // The baseline after the last event ends that event, and its 0.6 s exceed the half second
        // of a batch, so the events before it get analysed.
        trace.resize(trace.size() + 6000, 0.0);
        script.write(trace.size(), [&](uint64_t row, uint32_t k) {
            // Rows are numbered on through all runs of the script, so a second run subtracts the
            // rows already written to index its own trace from 0. Column 1 carries channel 0.
            const size_t i = size_t(row - firstRow);
            return k == 1 && i < trace.size() ? trace[i] : 0.0;
        });
        firstRow = script.rowsWritten();
        // contains() compares whole texts, so a count of 2 is not met by "2.836 Hz". The assertion
        // returns from this helper, which has to be void for that.
        ASSERT_TRUE(processUntil([&] { return labelTexts(&panel).contains(QString::number(count)); }));
    }

    vx4test::SettingsSandbox settings;
    SampleRing ring;
    RingScript script{ring};
    uint64_t firstRow = 0;
    const AnalysisWidget::ChannelCounts_t counts{1, 2, 0};
    std::unique_ptr<EventDetectionConsumer> consumer;
    std::vector<std::unique_ptr<EventDetectionWidget>> panels;
};

TEST_F(EventPanelTest, ThresholdsFollowTheirOwnChannelsRange) {
    EventDetectionWidget &panel = make(0, picoamperes());
    QDoubleSpinBox *t1 = boxAfter(&panel, "Threshold 1:");
    QDoubleSpinBox *t2 = boxAfter(&panel, "Threshold 2:");
    ASSERT_NE(t1, nullptr);
    // The defaults are a quarter and a tenth of the range's maximum: 50 and 20 of 200 pA.
    EXPECT_DOUBLE_EQ(t1->value(), 50.0);
    EXPECT_DOUBLE_EQ(t2->value(), 20.0);
    EXPECT_EQ(t1->decimals(), 1);
    EXPECT_DOUBLE_EQ(t1->singleStep(), 0.1);
    // One unit label for each threshold.
    EXPECT_EQ(labelTexts(&panel).count("pA"), 2);
    EXPECT_DOUBLE_EQ(consumer->getChannelData(0).threshold1, 50.0);

    // Another channel's range changes nothing here.
    panel.onCurrentRangeChanged(nanoamperes(20), 1);
    EXPECT_DOUBLE_EQ(t1->value(), 50.0);
    EXPECT_EQ(labelTexts(&panel).count("pA"), 2);

    panel.onCurrentRangeChanged(nanoamperes(20), 0);
    // The current stays the same and its number changes: 50 pA is 0.05 nA. A QDoubleSpinBox rounds
    // to its decimals, so the new decimals must be set before the value; with the former single
    // decimal, 0.02 would become 0.
    EXPECT_DOUBLE_EQ(t1->value(), 0.05);
    EXPECT_DOUBLE_EQ(t2->value(), 0.02);
    for (QDoubleSpinBox *box : {t1, t2}) {
        EXPECT_EQ(box->decimals(), 2);
        EXPECT_DOUBLE_EQ(box->singleStep(), 0.01);
        EXPECT_DOUBLE_EQ(box->maximum(), 20.0);
        EXPECT_DOUBLE_EQ(box->minimum(), -20.0);
    }
    EXPECT_EQ(labelTexts(&panel).count("nA"), 2);
    const EventDetectionConsumer::ChannelData_t data = consumer->getChannelData(0);
    // Just the panel was told of the new range, so the converted numbers reached the consumer
    // through the panel.
    EXPECT_DOUBLE_EQ(data.threshold1, 0.05);
    EXPECT_DOUBLE_EQ(data.threshold2, 0.02);

    // Channel 1's panel starts in channel 1's unit although channel 0 differs.
    EventDetectionWidget &second = make(1, nanoamperes(2));
    // A quarter of 2 nA. Starting from channel 0's range would give 50 instead.
    EXPECT_DOUBLE_EQ(boxAfter(&second, "Threshold 1:")->value(), 0.5);
    EXPECT_EQ(boxAfter(&second, "Threshold 1:")->decimals(), 3);
    EXPECT_EQ(labelTexts(&second).count("nA"), 2);
    EXPECT_DOUBLE_EQ(consumer->getChannelData(1).threshold1, 0.5);

    // τ keeps two decimals: its 0.01 s minimum holds.
    QDoubleSpinBox *tau = boxAfter(&panel, "Baseline tau:");
    tau->setValue(0.0);
    EXPECT_DOUBLE_EQ(tau->value(), 0.01);
}

TEST_F(EventPanelTest, StatisticsLabbookAndExportOfMoreEventsThanBins) {
    EventDetectionWidget &panel = make(0, picoamperes());
    LabbookEventEventsDetection *entry = nullptr;
    // The receiver owns the event. The expected type is kept for the checks and deleted by the
    // test; another type is deleted here.
    QObject::connect(&panel, &AnalysisWidget::labbookEvent, [&](LabbookEvent *event) {
        entry = dynamic_cast<LabbookEventEventsDetection *>(event);
        if (entry == nullptr) {
            delete event;
        }
    });
    // 12.5 ms events 340 ms apart.
    runEvents(panel, 2, 125, 3400);
    const QStringList texts = labelTexts(&panel);
    EXPECT_TRUE(texts.contains("12.5 ms")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("340 ms")) << texts.join('|').toStdString();
    // The period is dwell time plus gap, 0.3525 s, and its inverse is 2.83688 Hz. The expected
    // text is cut after four digits, not rounded to 2.837.
    EXPECT_TRUE(texts.contains("2.836 Hz")) << texts.join('|').toStdString();

    toolButton(&panel, "Copy analysis results to lab-book")->click();
    ASSERT_NE(entry, nullptr);
    // Labbook and export count channels from 1, the panel from 0.
    EXPECT_EQ(entry->channel, 1);
    // Scaling by the prefix compares in seconds whichever prefix the entry chose: 12.5 with prefix
    // 4 is 12.5 / 1000.
    EXPECT_NEAR(entry->dwellTime.value * std::pow(1000.0, entry->dwellTime.prefix - 5), 0.0125, 1e-12);
    EXPECT_NEAR(entry->eventsRate.value * std::pow(1000.0, entry->eventsRate.prefix - 5), 1 / 0.3525, 1e-9);
    delete entry;

    // A new run: 250 events of 1 ms, 3 ms apart.
    toolButton(&panel, "Stop analysis")->click();
    runEvents(panel, 250, 10, 30);
    // One point for each event, 50 more than the 200 bins of the histograms, so the export's
    // columns differ in length.
    ASSERT_EQ(panel.eventsCurve()->dataSize(), 250u);
    const QStringList lines = panel.exportText().split('\n');
    EXPECT_EQ(lines[0], "Channel:,1");
    EXPECT_EQ(lines[1], "Dwell time [ms],Samples [events],Dwell amplitude [pA],Samples [events],"
                        "Dwell amplitude [pA],Dwell time [ms]");
    // Two header lines, a row for each event as the longest column, and the empty piece after the
    // last line break.
    ASSERT_EQ(lines.size(), 2 + 250 + 1);
    EXPECT_EQ(lines[2].count(','), 5);
    // Bins are exported by their centre: the first spans 0 to 1 ms. It is empty because a 1 ms
    // event falls in the next bin.
    EXPECT_TRUE(lines[2].startsWith("0.5,0,")) << lines[2].toStdString();
    EXPECT_TRUE(lines[202].startsWith(",,,,")) << lines[202].toStdString();
    EXPECT_EQ(lines[202].section(',', 5, 5).toDouble(), 1.0);
    EXPECT_EQ(lines[251].count(','), 5);
}

} // namespace
