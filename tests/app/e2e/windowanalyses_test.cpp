// The online analyses end to end: the main window on a real display (Xvfb)
// and the simulated two-/four-channel device, whose cells make white noise of
// a known size and no events. The user picks 20 kHz and a holding voltage,
// starts "Noise Report" and, after two seconds of the device's time, every
// current row shows the simulator's noise and the current the holding voltage
// drives through the cell's resistor, the voltage row the holding voltage;
// the user opens Analysis → Spectrum → Channel 1, picks 4096 points and one
// second, and sees the flat density of white noise. Both panels export to CSV
// through their export dialog, and the numbers are read back from the files.
#include "analysis/noisereportwidget.h"
#include "analysis/spectrumwidget.h"
#include "plots/analysisplot.h"
#include "tests/app/e2e/simulatedwindowfixture.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

namespace {

using namespace vx4test;
using namespace std::chrono_literals;

// The fixture's device, window and helpers.
class WindowAnalyses : public SimulatedAnalysisWindowTest {};

TEST_F(WindowAnalyses, NoiseReportShowsEveryCurrentsNoiseAndMeanAndExportsThem) {
    auto *panel = window->findChild<NoiseReportWidget *>(QStringLiteral("noiseReportWidget"));
    ASSERT_NE(panel, nullptr);
    auto *table = panel->findChild<QTableWidget *>();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), int(totalChannels));
    QToolButton *start = toolButton(panel, "Start analysis");
    ASSERT_NE(start, nullptr);
    QTest::mouseClick(start, Qt::LeftButton);

    ASSERT_NO_FATAL_FAILURE(advance(2s));
    ASSERT_TRUE(settleDevice(*driver, serial));
    const int firstCurrentRow = int(voltageChannels);
    ASSERT_TRUE(waitFor(
        [&] {
            for (uint32_t k = 0; k < currentChannels; ++k) {
                if (std::isnan(cellValue(table->item(firstCurrentRow + int(k), 1), QStringLiteral("A")))) {
                    return false;
                }
            }
            return true;
        },
        deviceWaitMs))
        << "no noise report";

    const double holding = amplifier->status().holdingVoltage;
    std::vector<double> expectedMean, expectedRms, step;
    for (uint16_t k = 0; k < currentChannels; ++k) {
        step.push_back(currentStep(k));
        expectedRms.push_back(noiseCodes * step.back());
        expectedMean.push_back(holding / amplifier->cell(k).resistance);
    }
    // The voltage rows show the holding voltage, without noise.
    const vx4sim::DeviceLayout_t &layout = amplifier->layout();
    const double voltageStep = layout.voltageRanges.at(amplifier->status().settings.voltageRange).step;
    for (int row = 0; row < firstCurrentRow; ++row) {
        SCOPED_TRACE(table->verticalHeaderItem(row)->text().toStdString());
        const QTableWidgetItem *mean = table->item(row, 0);
        EXPECT_NEAR(cellValue(mean, QStringLiteral("V")), holding,
                    voltageStep + cellRounding(mean, QStringLiteral("V")))
            << mean->text().toStdString();
        EXPECT_NEAR(cellValue(table->item(row, 1), QStringLiteral("V")), 0.0, voltageStep)
            << table->item(row, 1)->text().toStdString();
    }
    for (uint32_t k = 0; k < currentChannels; ++k) {
        SCOPED_TRACE(k + 1);
        const int row = firstCurrentRow + int(k);
        EXPECT_EQ(table->verticalHeaderItem(row)->text(), QStringLiteral("I Ch. %1").arg(k + 1));
        EXPECT_NEAR(cellValue(table->item(row, 1), QStringLiteral("A")), expectedRms[k], 0.05 * expectedRms[k])
            << table->item(row, 1)->text().toStdString();
        // The table rounds to its shown digits; the export below carries
        // the mean to one code.
        const double rounding = cellRounding(table->item(row, 0), QStringLiteral("A"));
        EXPECT_NEAR(cellValue(table->item(row, 0), QStringLiteral("A")), expectedMean[k], step[k] + rounding)
            << table->item(row, 0)->text().toStdString();
    }

    // The export holds what the table shows: the current block's columns in
    // the prefix of the current range.
    const QString path = exportAs(panel, QStringLiteral("noise"));
    const std::vector<QStringList> rows = readCsv(path);
    auto currentTitle = std::find_if(rows.begin(), rows.end(), [](const QStringList &r) {
        return r.size() == 3 && r[1].startsWith(QLatin1String("Mean current ["));
    });
    ASSERT_NE(currentTitle, rows.end()) << "no current block in " << path.toStdString();
    const std::optional<double> factor = prefixFactor(bracketed((*currentTitle)[1]), QStringLiteral("A"));
    ASSERT_TRUE(factor) << (*currentTitle)[1].toStdString();
    ASSERT_GE(rows.end() - currentTitle, long(currentChannels) + 1);
    for (uint32_t k = 0; k < currentChannels; ++k) {
        SCOPED_TRACE(k + 1);
        const QStringList &r = *(currentTitle + 1 + long(k));
        ASSERT_EQ(r.size(), 3) << r.join(',').toStdString();
        EXPECT_EQ(r[0].toInt(), int(k) + 1);
        EXPECT_NEAR(r[1].toDouble() * *factor, expectedMean[k], step[k]);
        EXPECT_NEAR(r[2].toDouble() * *factor, expectedRms[k], 0.05 * expectedRms[k]);
    }
}

TEST_F(WindowAnalyses, SpectrumOfChannelOneIsTheFlatDensityOfWhiteNoiseAndExportsIt) {
    // Analysis → Spectrum → Channel 1.
    QAction *entry = menuEntry(QStringLiteral("Analysis"), QStringLiteral("Spectrum"), QStringLiteral("Channel 1"));
    ASSERT_NE(entry, nullptr) << "no entry Analysis > Spectrum > Channel 1";
    entry->trigger();
    auto *panel = window->findChild<SpectrumWidget *>(QStringLiteral("spectrumWidget0"));
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(waitFor([&] { return panel->isVisible(); }, deviceWaitMs));

    constexpr int n = 4096;
    auto *bins = panel->findChild<QComboBox *>();
    auto *integration = panel->findChild<QDoubleSpinBox *>();
    ASSERT_NE(bins, nullptr);
    ASSERT_NE(integration, nullptr);
    bins->setCurrentText(QString::number(n));
    integration->selectAll();
    QTest::keyClicks(integration, QStringLiteral("1"));
    QTest::keyClick(integration, Qt::Key_Return);
    ASSERT_DOUBLE_EQ(integration->value(), 1.0);
    QToolButton *start = toolButton(panel, "Start analysis");
    ASSERT_NE(start, nullptr);
    QTest::mouseClick(start, Qt::LeftButton);

    // One spectrum takes whole windows of N samples covering a second; two
    // spectra's worth of the device's time leaves no doubt one is done.
    const double fs = deviceRateHz();
    const double spectrumSeconds = std::ceil(fs * 1.0 / n) * n / fs;
    ASSERT_NO_FATAL_FAILURE(advance(
        std::chrono::duration_cast<vx4::Clock::Duration>(std::chrono::duration<double>(2.0 * spectrumSeconds + 0.5))));
    ASSERT_TRUE(settleDevice(*driver, serial));
    ASSERT_TRUE(waitFor([&] { return !panel->shownValues().empty(); }, deviceWaitMs)) << "no spectrum";

    // Bins 1 … N/2 (no DC); white noise σ has the density 2σ²/fs on every bin
    // but the Nyquist point. The rounding to codes adds step²/12 to σ²,
    // within the tolerance.
    const std::vector<double> values = panel->shownValues();
    const std::vector<double> frequencies = panel->shownFrequencies();
    ASSERT_EQ(values.size(), size_t(n / 2));
    ASSERT_EQ(frequencies.size(), values.size());
    EXPECT_NEAR(frequencies.front(), fs / n, 1e-9 * fs);
    EXPECT_NEAR(frequencies.back(), fs / 2.0, 1e-9 * fs);
    // The density in the squared unit of the label, such as "[pA²/Hz]".
    const QString densityUnit = QStringLiteral("\u00B2/Hz");
    const QString yLabel = panel->plot()->yLabel();
    const QString density = bracketed(yLabel);
    ASSERT_TRUE(density.endsWith(densityUnit)) << yLabel.toStdString();
    const std::optional<double> factor = prefixFactor(density.chopped(densityUnit.size()), QStringLiteral("A"));
    ASSERT_TRUE(factor) << yLabel.toStdString();
    const double sigma = noiseCodes * currentStep(0);
    const double expected = 2.0 * sigma * sigma / fs;
    const auto meanBelowNyquist = [](const std::vector<double> &density) {
        double sum = 0.0;
        for (size_t i = 0; i + 1 < density.size(); ++i) {
            sum += density[i];
        }
        return sum / double(density.size() - 1);
    };
    EXPECT_NEAR(meanBelowNyquist(values) * *factor * *factor, expected, 0.1 * expected);

    // The export holds the shown curve: frequency and density columns.
    const QString path = exportAs(panel, QStringLiteral("spectrum"));
    const std::vector<QStringList> rows = readCsv(path);
    const auto title = std::find_if(rows.begin(), rows.end(), [](const QStringList &r) {
        return r.size() == 2 && r[0].startsWith(QLatin1String("Frequency"));
    });
    ASSERT_NE(title, rows.end()) << "no columns in " << path.toStdString();
    EXPECT_TRUE((*title)[1].endsWith(yLabel)) << (*title)[1].toStdString();
    ASSERT_EQ(size_t(rows.end() - title - 1), values.size());
    std::vector<double> exported;
    for (auto r = title + 1; r != rows.end(); ++r) {
        ASSERT_EQ(r->size(), 2) << r->join(',').toStdString();
        const size_t i = exported.size();
        EXPECT_NEAR((*r)[0].toDouble(), frequencies[i], 1e-5 * frequencies[i]);
        EXPECT_NEAR((*r)[1].toDouble(), values[i], 1e-5 * values[i]);
        exported.push_back((*r)[1].toDouble());
    }
    EXPECT_NEAR(meanBelowNyquist(exported) * *factor * *factor, expected, 0.1 * expected);
}

} // namespace
