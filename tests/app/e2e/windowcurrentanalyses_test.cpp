// The analyses of one current channel end to end: the main window on a real
// display (Xvfb) and the simulated two-/four-channel device, channel 1 on its
// default cell of 200 MOhm. The user opens each panel from Analysis → … →
// Channel 1 and reads what it shows against what the simulator made:
// - Histogram: a region of ±100 codes around the current, set with the
//   cursors and the region button; the Gaussian fit's std is the simulator's
//   noise.
// - Event detection: events switched on, thresholds at a half and a quarter
//   of their height, the longest dwell time allowed; the detected count is
//   the number of events the simulator opened meanwhile, the rate theirs.
// - I/V Graph: a "Variable Amplitude" protocol started through the device
//   library steps the voltage, the panel ignores a 1 ms transient after each
//   step, and the line fit gives the cell's conductance.
#include "analysis/eventdetectionwidget.h"
#include "analysis/histogramwidget.h"
#include "analysis/ivgraphwidget.h"
#include "plots/analysisplot.h"
#include "plots/curve.h"
#include "plots/histogramcurve.h"
#include "tests/app/e2e/simulatedwindowfixture.h"

#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace vx4test;
using namespace std::chrono_literals;

class WindowCurrentAnalyses : public SimulatedAnalysisWindowTest {
protected:
    // The sum of a histogram's bars.
    static double total(const HistogramCurve &bars) {
        double sum = 0.0;
        for (size_t i = 0; i < bars.dataSize(); ++i) {
            sum += bars.sample(int(i)).value;
        }
        return sum;
    }

    // The values of the fit table's row `name`, by the column titles of the
    // row above it; empty when the row is not shown.
    static std::vector<std::pair<QString, double>> fitValues(QWidget *panel, const QString &name) {
        std::vector<std::pair<QString, double>> values;
        for (const QTableWidget *table : panel->findChildren<QTableWidget *>()) {
            for (int row = 1; row < table->rowCount(); ++row) {
                const QTableWidgetItem *title = table->item(row, 0);
                if (title == nullptr || title->text() != name) {
                    continue;
                }
                for (int column = 1; column < table->columnCount(); ++column) {
                    const QTableWidgetItem *header = table->item(row - 1, column);
                    const QTableWidgetItem *value = table->item(row, column);
                    if (header != nullptr && value != nullptr) {
                        values.emplace_back(header->text(), value->text().toDouble());
                    }
                }
            }
        }
        return values;
    }
    static double fitValue(QWidget *panel, const QString &name, const QString &column) {
        for (const auto &[title, value] : fitValues(panel, name)) {
            if (title == column) {
                return value;
            }
        }
        ADD_FAILURE() << "no " << column.toStdString() << " of " << name.toStdString();
        return NAN;
    }

    // The parameter box beside `caption` of a panel.
    static QDoubleSpinBox *parameterBox(QWidget *panel, const char *caption) {
        auto *box = qobject_cast<QDoubleSpinBox *>(besideCaption(panel, QString::fromUtf8(caption)));
        EXPECT_NE(box, nullptr) << "no box " << caption;
        return box;
    }

    // Selects `name` through the device library, sets its voltages (mV),
    // times (ms) and counts, and applies it; the device has received it.
    void startProtocol(const std::string &name, const std::vector<std::pair<std::string, double>> &mv,
                       const std::vector<std::pair<std::string, double>> &ms,
                       const std::vector<std::pair<std::string, double>> &counts) {
        using namespace vx4cl;
        constexpr int milli = noPrefixIndex - 1;
        std::vector<std::string> names, images;
        std::vector<std::vector<uint16_t>> v, t, s, f, a;
        ASSERT_EQ(vx4CommLib::getProtocolList(names, images, v, t, s, f, a), Success);
        std::vector<std::string> voltageNames, timeNames, countNames;
        std::vector<RangedMeasurement_t> ranges;
        std::vector<Measurement_t> defaults;
        ASSERT_EQ(vx4CommLib::getProtocolVoltages(voltageNames, ranges, defaults), Success);
        ASSERT_EQ(vx4CommLib::getProtocolTimes(timeNames, ranges, defaults), Success);
        ASSERT_EQ(vx4CommLib::getProtocolAdimensionals(countNames, ranges, defaults), Success);
        const auto indexOf = [](const std::vector<std::string> &list, const std::string &entry) {
            const auto it = std::find(list.begin(), list.end(), entry);
            EXPECT_NE(it, list.end()) << entry;
            return uint32_t(it - list.begin());
        };
        ASSERT_EQ(vx4CommLib::selectVoltageProtocol(indexOf(names, name)), Success);
        for (const auto &[entry, value] : mv) {
            ASSERT_EQ(vx4CommLib::setProtocolVoltage(indexOf(voltageNames, entry), {value, milli, "V"}), Success);
        }
        for (const auto &[entry, value] : ms) {
            ASSERT_EQ(vx4CommLib::setProtocolTime(indexOf(timeNames, entry), {value, milli, "s"}), Success);
        }
        for (const auto &[entry, value] : counts) {
            ASSERT_EQ(vx4CommLib::setProtocolAdimensional(indexOf(countNames, entry), {value, noPrefixIndex, ""}),
                      Success);
        }
        const uint64_t messages = amplifier->status().messagesReceived;
        ASSERT_EQ(vx4CommLib::applyProtocol(), Success);
        ASSERT_NO_FATAL_FAILURE(advance(200ms));
        ASSERT_TRUE(settleDevice(*driver, serial));
        ASSERT_TRUE(waitFor(
            [&] {
                const vx4sim::SimAmplifierStatus_t status = amplifier->status();
                return status.messagesReceived > messages && status.received.protocolStart;
            },
            deviceWaitMs));
    }
};

TEST_F(WindowCurrentAnalyses, HistogramOfARegionAroundTheCurrentFitsTheSimulatorsNoise) {
    auto *panel = openChannelOnePanel<HistogramWidget>(QStringLiteral("Histogram"), QStringLiteral("histogramWidget0"));
    ASSERT_NE(panel, nullptr);
    QToolButton *start = toolButton(panel, "Start analysis");
    QToolButton *roi = toolButton(panel, "Compute histogram on selected region of interest");
    QToolButton *fit = toolButton(panel, "Gaussian fit");
    ASSERT_TRUE(start != nullptr && roi != nullptr && fit != nullptr);
    QTest::mouseClick(start, Qt::LeftButton);
    // The first bars span the whole range and name the current's unit.
    ASSERT_NO_FATAL_FAILURE(advance(1s));
    ASSERT_TRUE(settleDevice(*driver, serial));
    ASSERT_TRUE(waitFor([&] { return total(*panel->bars()) > 0.0; }, deviceWaitMs)) << "no bars";
    const QString xLabel = panel->plot()->xLabel();
    const std::optional<double> factor = prefixFactor(bracketed(xLabel), QStringLiteral("A"));
    ASSERT_TRUE(factor) << xLabel.toStdString();

    // ±100 codes around the current the holding voltage drives, the edges
    // between codes.
    const double step = currentStep(0);
    const double current = amplifier->status().holdingVoltage / amplifier->cell(0).resistance;
    const double centre = std::round(current / step);
    const double lower = (centre - 100.5) * step / *factor;
    const double upper = (centre + 99.5) * step / *factor;
    panel->plot()->dropCursorsAt(upper, lower);
    QTest::mouseClick(roi, Qt::LeftButton);
    ASSERT_TRUE(roi->isChecked());

    // Two seconds counted in the region only.
    ASSERT_NO_FATAL_FAILURE(advance(2s));
    ASSERT_TRUE(settleDevice(*driver, serial));
    const double rows = 2.0 * deviceRateHz();
    ASSERT_TRUE(waitFor(
        [&] {
            const HistogramCurve &bars = *panel->bars();
            return bars.dataSize() == 200 &&
                   std::abs(bars.sample(0).interval.minValue() - lower) < 1e-9 * std::abs(upper) &&
                   total(bars) >= 0.7 * rows;
        },
        deviceWaitMs))
        << "no bars in the region";
    EXPECT_NEAR(panel->bars()->sample(199).interval.maxValue(), upper, 1e-9 * std::abs(upper));

    // Stopped, the panel keeps its bars for the fit.
    QTest::mouseClick(toolButton(panel, "Stop analysis"), Qt::LeftButton);
    ASSERT_TRUE(fit->isEnabled());
    QTest::mouseClick(fit, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !panel->fitCurves().empty(); }, deviceWaitMs)) << "no fit";
    EXPECT_EQ(panel->fitCurves().front()->title().text(), QStringLiteral("I gauss"));
    const double sigma = noiseCodes * step;
    EXPECT_NEAR(std::abs(fitValue(panel, QStringLiteral("I gauss"), QStringLiteral("std"))) * *factor, sigma,
                0.1 * sigma);
    EXPECT_NEAR(fitValue(panel, QStringLiteral("I gauss"), QStringLiteral("mean")) * *factor, current, step);

    // The export reads back into its two columns, one line per bar.
    const std::vector<QStringList> records = readCsv(exportAs(panel, QStringLiteral("histogram")));
    ASSERT_EQ(records.size(), 3u + panel->bars()->dataSize());
    EXPECT_EQ(records[1], (QStringList{"Channel:", "1"}));
    for (size_t i = 2; i < records.size(); ++i) {
        EXPECT_EQ(records[i].size(), 2) << records[i].join('|').toStdString();
    }
}

TEST_F(WindowCurrentAnalyses, EventDetectionCountsTheEventsTheSimulatorOpened) {
    // The slowest rate: half a minute of the device's time stays well
    // inside the sample ring however late the analysis thread runs.
    ASSERT_NO_FATAL_FAILURE(chooseSamplingRate(QStringLiteral("1.25 kHz")));
    ASSERT_NO_FATAL_FAILURE(advance(400ms));
    ASSERT_TRUE(settleDevice(*driver, serial));
    ASSERT_LT(deviceRateHz(), 1300.0);
    auto *panel = openChannelOnePanel<EventDetectionWidget>(QStringLiteral("Event detection"),
                                                            QStringLiteral("eventDetectionWidget0"));
    ASSERT_NE(panel, nullptr);
    QDoubleSpinBox *threshold1 = parameterBox(panel, "Threshold 1:");
    QDoubleSpinBox *threshold2 = parameterBox(panel, "Threshold 2:");
    QDoubleSpinBox *maxDwell = parameterBox(panel, "Max dwell time:");
    ASSERT_TRUE(threshold1 != nullptr && threshold2 != nullptr && maxDwell != nullptr);
    auto *count = qobject_cast<QLabel *>(besideCaption(panel, QStringLiteral("Detected events:")));
    ASSERT_NE(count, nullptr);

    // The boxes span the channel's current range in its prefixed unit.
    const vx4sim::SimRange_t range =
        amplifier->layout().currentRanges.at(amplifier->status().settings.currentRanges.at(0));
    const double factor = range.max / threshold1->maximum();
    // Events forty steps of the threshold boxes high, so that a half and a
    // quarter of their height are values the boxes show; several a second.
    const double height = 40.0 * threshold1->singleStep() * factor;
    const double current = amplifier->status().holdingVoltage / amplifier->cell(0).resistance;
    ASSERT_LT(current + height, 0.9 * range.max);
    vx4sim::SimCell_t cell = amplifier->cell(0);
    cell.eventAmplitude = height;
    cell.eventOpenTime = 0.02;
    cell.eventClosedTime = 0.15;
    amplifier->setCell(0, cell);

    threshold1->setValue(20.0 * threshold1->singleStep());
    threshold2->setValue(10.0 * threshold2->singleStep());
    maxDwell->setValue(maxDwell->maximum());
    EXPECT_NEAR(threshold1->value() * factor, height / 2.0, 1e-9 * height);
    EXPECT_NEAR(threshold2->value() * factor, height / 4.0, 1e-9 * height);
    QPushButton *apply = nullptr;
    for (QPushButton *button : panel->findChildren<QPushButton *>()) {
        if (button->text() == QLatin1String("Apply parameters")) {
            apply = button;
        }
    }
    ASSERT_NE(apply, nullptr);
    QTest::mouseClick(apply, Qt::LeftButton);
    QTest::mouseClick(toolButton(panel, "Start analysis"), Qt::LeftButton);

    // The events the device opens while the panel runs; then the cell goes
    // quiet and one more second lets the last rows reach the detector.
    const uint64_t openedBefore = amplifier->status().eventsOpened.at(0);
    ASSERT_NO_FATAL_FAILURE(advance(30s));
    ASSERT_TRUE(settleDevice(*driver, serial));
    const double opened = double(amplifier->status().eventsOpened.at(0) - openedBefore);
    cell.eventAmplitude = 0.0;
    amplifier->setCell(0, cell);
    ASSERT_NO_FATAL_FAILURE(advance(1s));
    ASSERT_TRUE(settleDevice(*driver, serial));
    ASSERT_GE(opened, 100.0);

    const auto detected = [&] { return count->text().toDouble(); };
    waitFor([&] { return std::abs(detected() - opened) <= 0.02 * opened; }, deviceWaitMs);
    EXPECT_NEAR(detected(), opened, 0.02 * opened) << count->text().toStdString();
    // The rate shown is the rate at which the device opened them.
    auto *rate = qobject_cast<QLabel *>(besideCaption(panel, QStringLiteral("Average event rate:")));
    ASSERT_NE(rate, nullptr);
    EXPECT_NEAR(textValue(rate->text(), QStringLiteral("Hz")), opened / 30.0, 0.05 * opened / 30.0)
        << rate->text().toStdString();
    // Every event is in both histograms and among the points.
    EXPECT_EQ(total(*panel->dwellHistogram()), detected());
    EXPECT_EQ(total(*panel->amplitudeHistogram()), detected());
    ASSERT_NE(panel->eventsCurve(), nullptr);
    EXPECT_EQ(double(panel->eventsCurve()->dataSize()), detected());

    // The export reads back into its six columns, a line per event or bin.
    QTest::mouseClick(toolButton(panel, "Stop analysis"), Qt::LeftButton);
    const std::vector<QStringList> rows = readCsv(exportAs(panel, QStringLiteral("events")));
    ASSERT_GE(rows.size(), 3u + panel->eventsCurve()->dataSize());
    for (size_t i = 2; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].size(), 6) << rows[i].join('|').toStdString();
    }
}

TEST_F(WindowCurrentAnalyses, IvGraphOfAStepProtocolFitsTheCellsConductance) {
    auto *panel = openChannelOnePanel<IvGraphWidget>(QStringLiteral("I/V Graph"), QStringLiteral("ivGraphWidget0"));
    ASSERT_NE(panel, nullptr);
    const QList<QDoubleSpinBox *> boxes = panel->findChildren<QDoubleSpinBox *>();
    ASSERT_EQ(boxes.size(), 1) << "the transient box";
    QDoubleSpinBox *transient = boxes.front();
    transient->selectAll();
    QTest::keyClicks(transient, QStringLiteral("1"));
    QTest::keyClick(transient, Qt::Key_Return);
    ASSERT_DOUBLE_EQ(transient->value(), 1.0);

    // Seven levels from -30 to +30 mV, 20 ms each after 20 ms at 0 mV, for
    // ever: every current inside the channel's range.
    const vx4sim::SimRange_t range =
        amplifier->layout().currentRanges.at(amplifier->status().settings.currentRanges.at(0));
    const double resistance = amplifier->cell(0).resistance;
    ASSERT_LT(30e-3 / resistance, 0.9 * range.max);
    ASSERT_NO_FATAL_FAILURE(startProtocol("Variable Amplitude", {{"Vhold", 0}, {"Vpulse", -30}, {"Vstep", 10}},
                                          {{"Thold", 20}, {"Tpulse", 20}}, {{"N", 7}, {"NR", 0}}));
    ASSERT_EQ(amplifier->status().protocolShape, vx4sim::ProtocolShape_t::VariableAmplitude);
    ASSERT_TRUE(amplifier->status().settings.stimulusChannels.at(0));

    QTest::mouseClick(toolButton(panel, "Start analysis"), Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(advance(2s));
    ASSERT_TRUE(settleDevice(*driver, serial));
    ASSERT_TRUE(waitFor([&] { return panel->lastSeriesPoints().size() == 7; }, deviceWaitMs))
        << panel->lastSeriesPoints().size() << " points";
    QTest::mouseClick(toolButton(panel, "Stop analysis"), Qt::LeftButton);
    // Each point is its level's current through the cell: the step's
    // C dV/dt at the start of a level was left out.
    const auto unitOf = [](const QString &label) { return bracketed(label).isEmpty() ? label : bracketed(label); };
    const std::optional<double> volts = prefixFactor(unitOf(panel->plot()->xLabel()), QStringLiteral("V"));
    const std::optional<double> amperes = prefixFactor(unitOf(panel->plot()->yLabel()), QStringLiteral("A"));
    ASSERT_TRUE(volts && amperes) << panel->plot()->xLabel().toStdString() << " "
                                  << panel->plot()->yLabel().toStdString();
    for (const QPointF &point : panel->lastSeriesPoints()) {
        EXPECT_NEAR(point.y() * *amperes, point.x() * *volts / resistance, 3.0 * currentStep(0))
            << point.x() << " " << point.y();
    }

    QToolButton *fit = toolButton(panel, "Linear fit");
    ASSERT_NE(fit, nullptr);
    ASSERT_TRUE(fit->isEnabled());
    QTest::mouseClick(fit, Qt::LeftButton);
    auto *conductance = qobject_cast<QLabel *>(besideCaption(panel, QStringLiteral("Conductance:")));
    ASSERT_NE(conductance, nullptr);
    ASSERT_TRUE(waitFor([&] { return !std::isnan(textValue(conductance->text(), QStringLiteral("S"))); }, deviceWaitMs))
        << "no fit: " << conductance->text().toStdString();
    EXPECT_NEAR(textValue(conductance->text(), QStringLiteral("S")), 1.0 / resistance, 0.01 / resistance)
        << conductance->text().toStdString();

    // The export reads back into two columns per curve, the fit's title
    // (which holds a comma) included.
    ASSERT_EQ(panel->fitCurves().size(), 1u);
    const QString fitTitle = panel->fitCurves().front()->title().text();
    ASSERT_TRUE(fitTitle.contains(QLatin1Char(','))) << fitTitle.toStdString();
    const std::vector<QStringList> rows = readCsv(exportAs(panel, QStringLiteral("iv")));
    ASSERT_GE(rows.size(), 4u + 7u);
    EXPECT_EQ(rows[1], (QStringList{"Channel:", "1"}));
    EXPECT_EQ(rows[2], (QStringList{fitTitle.left(fitTitle.indexOf(QLatin1Char(','))), "", fitTitle, "", ""}));
    for (size_t i = 3; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].size(), 5) << rows[i].join('|').toStdString();
    }
    const std::vector<QPointF> points = panel->lastSeriesPoints();
    // Six significant digits.
    const auto near = [](double written, double value) {
        return std::abs(written - value) <= 1e-5 * std::abs(value) + 1e-12;
    };
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_TRUE(near(rows[4 + i][0].toDouble(), points[i].x())) << rows[4 + i][0].toStdString();
        EXPECT_TRUE(near(rows[4 + i][1].toDouble(), points[i].y())) << rows[4 + i][1].toStdString();
    }
}

} // namespace
