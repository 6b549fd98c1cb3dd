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
#include "app/homefolders.h"
#include "app/mainwindow.h"
#include "app/metatypes.h"
#include "controls/protocoldockwidget.h"
#include "devicelib/measurement.h"
#include "devices/devicefamilies.h"
#include "plots/analysisplot.h"
#include "plots/gapfreeplotconsumer.h"
#include "tests/support/recordingtestsupport.h"
#include "tests/support/simulateddevicefixture.h"
#include "tests/support/simulatedrecordingsupport.h"
#include "widgets/steppedspinbox.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

// Reaches the window's connected interface, which has no public accessors.
class ConnectedGuiTestAccess {
public:
    static GapFreePlotConsumer *plotConsumer(MainWindow &w) { return w.plotConsumer(); }
};

namespace {

using namespace vx4test;
using namespace std::chrono_literals;
using Access = ConnectedGuiTestAccess;

// The simulator's white noise, in codes of the selected current range.
constexpr double noiseCodes = 2.0;
// Drives 33 to 100 pA through the cells' 200 to 600 MOhm: well inside the
// smallest current range, far from zero.
constexpr double holdingMillivolts = 20.0;

// The factor of a prefixed unit such as "pA" or "mV" to its base unit `unit`;
// nullopt when the text is not `unit` with a known prefix.
std::optional<double> prefixFactor(const QString &text, const QString &unit) {
    if (!text.endsWith(unit)) {
        return std::nullopt;
    }
    const QString prefix = text.left(text.size() - unit.size()).trimmed();
    for (int i = 0; i < vx4cl::unitPrefixesNum; ++i) {
        if (prefix == QString::fromStdString(vx4cl::unitPrefixes[i]).trimmed()) {
            return std::pow(1000.0, i - vx4cl::noPrefixIndex);
        }
    }
    return std::nullopt;
}

// A table cell such as "-12.345 pA" in the base unit; NaN when it is not
// a number in `unit`.
double cellValue(const QTableWidgetItem *item, const QString &unit) {
    if (item == nullptr) {
        return NAN;
    }
    const QString text = item->text();
    const int blank = text.indexOf(QLatin1Char(' '));
    bool ok = false;
    const double value = text.left(blank).toDouble(&ok);
    const std::optional<double> factor = prefixFactor(text.mid(blank + 1), unit);
    return ok && blank > 0 && factor ? value * *factor : NAN;
}

// Half the last shown digit of a cell such as "-12.345 pA", in the base
// unit: what the cell's rounding may add.
double cellRounding(const QTableWidgetItem *item, const QString &unit) {
    const QString text = item->text();
    const int blank = text.indexOf(QLatin1Char(' '));
    const int point = text.indexOf(QLatin1Char('.'));
    const int decimals = point >= 0 && point < blank ? blank - point - 1 : 0;
    const std::optional<double> factor = prefixFactor(text.mid(blank + 1), unit);
    return factor ? 0.5 * std::pow(10.0, -decimals) * *factor : NAN;
}

// The lines of a CSV file split at commas.
std::vector<QStringList> readCsv(const QString &path) {
    std::vector<QStringList> rows;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return rows;
    }
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        rows.push_back(line.split(QLatin1Char(',')));
    }
    return rows;
}

// The prefixed unit between the brackets of a column title such as
// "Mean current [pA]:".
QString bracketed(const QString &title) {
    const int open = title.indexOf(QLatin1Char('['));
    const int close = title.indexOf(QLatin1Char(']'));
    return open >= 0 && close > open ? title.mid(open + 1, close - open - 1) : QString();
}

class WindowAnalyses : public SimulatedDeviceTest {
protected:
    static void SetUpTestSuite() {
        registerMetaTypes();
        vx4CommLib::registerDeviceFamilies();
    }

    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        createHomeFolders();
        ASSERT_NO_FATAL_FAILURE(attachDevice());
        // White noise only: no events on any cell.
        for (uint16_t k = 0; k < amplifier->layout().currentChannels; ++k) {
            vx4sim::SimCell_t cell = amplifier->cell(k);
            cell.eventAmplitude = 0.0;
            cell.noiseCodes = noiseCodes;
            amplifier->setCell(k, cell);
        }

        // No message box may appear: each is noted and closed, so that a
        // failure never waits for a click.
        QObject::connect(&boxWatch, &QTimer::timeout, [this] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(widget);
                if (box != nullptr && box->isVisible()) {
                    messages << box->text();
                    box->done(QMessageBox::Ok);
                }
            }
        });
        boxWatch.start(200);

        window = std::make_unique<MainWindow>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_NO_FATAL_FAILURE(clickConnect());
        ASSERT_NO_FATAL_FAILURE(chooseSamplingRate(QStringLiteral("20 kHz")));
        ASSERT_NO_FATAL_FAILURE(applyHoldingVoltage(holdingMillivolts));
        // Both go out once the device has been heard.
        ASSERT_NO_FATAL_FAILURE(advance(400ms));
        ASSERT_TRUE(settleDevice(*driver, serial));
        ASSERT_NEAR(amplifier->status().holdingVoltage, holdingMillivolts * 1e-3, 1e-6);
    }

    void TearDown() override {
        window.reset();
        boxWatch.stop();
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        SimulatedDeviceTest::TearDown();
    }

    void advance(vx4::Clock::Duration total) { advanceDeviceTime(clock, *driver, total); }

    // The detector lists the device, the user connects it and rows flow.
    void clickConnect() {
        auto *deviceBox = window->findChild<QComboBox *>(QStringLiteral("deviceBox"));
        auto *connectButton = window->findChild<QPushButton *>(QStringLiteral("connectButton"));
        ASSERT_NE(deviceBox, nullptr);
        ASSERT_NE(connectButton, nullptr);
        ASSERT_TRUE(
            waitFor([&] { return deviceBox->findText(serial) >= 0 && connectButton->isEnabled(); }, deviceWaitMs))
            << "the device is not listed";
        deviceBox->setCurrentIndex(deviceBox->findText(serial));
        QTest::mouseClick(connectButton, Qt::LeftButton);
        ASSERT_NE(Access::plotConsumer(*window), nullptr) << "not connected";
        ASSERT_NO_FATAL_FAILURE(readChannelCounts());
        // Commands go out once the device has been heard.
        ASSERT_NO_FATAL_FAILURE(advance(400ms));
        ASSERT_TRUE(settleDevice(*driver, serial));
    }

    // The user picks a sampling rate in the controls dock: enough samples
    // per half second that the noise's RMS is known within a percent.
    void chooseSamplingRate(const QString &text) {
        auto *section = window->findChild<QWidget *>(QStringLiteral("Sampling rate"));
        ASSERT_NE(section, nullptr);
        QStringList offered;
        for (QRadioButton *radio : section->findChildren<QRadioButton *>()) {
            offered << radio->text();
            if (radio->text() == text) {
                radio->click();
            }
        }
        ASSERT_TRUE(offered.contains(text)) << offered.join(' ').toStdString();
    }

    // The user types the holding voltage of the constant protocol into the
    // protocol dock and applies it with Return.
    void applyHoldingVoltage(double millivolts) {
        auto *dock = window->findChild<ProtocolDockWidget *>(QStringLiteral("protocolDw"));
        ASSERT_NE(dock, nullptr);
        SteppedSpinBox *box = nullptr;
        for (QLabel *label : dock->findChildren<QLabel *>()) {
            if (label->text() == QLatin1String("Vhold") && label->isVisible()) {
                box = label->parentWidget()->findChild<SteppedSpinBox *>();
            }
        }
        ASSERT_NE(box, nullptr) << "no Vhold box";
        box->setValue(millivolts);
        ASSERT_TRUE(dock->areParametersValid()) << dock->messageLabel()->text().toStdString();
        QTest::keyClick(box, Qt::Key_Return);
    }

    // The toolbar button of a panel with this tooltip.
    static QToolButton *toolButton(QWidget *panel, const char *tooltip) {
        for (QToolButton *button : panel->findChildren<QToolButton *>()) {
            if (button->toolTip() == QLatin1String(tooltip)) {
                return button;
            }
        }
        ADD_FAILURE() << "no button " << tooltip;
        return nullptr;
    }

    // The step of the current range the device uses on channel k, in A.
    double currentStep(uint16_t k) const {
        const vx4sim::SimAmplifierStatus_t status = amplifier->status();
        const vx4sim::DeviceLayout_t &layout = amplifier->layout();
        return layout.currentRanges.at(status.settings.currentRanges.at(k)).step;
    }

    // The rate the device samples at, in Hz.
    double deviceRateHz() const {
        return amplifier->layout().samplingRates.at(amplifier->status().settings.samplingRate);
    }

    // The user clicks the panel's export button, names the file, picks the
    // comma and confirms; returns the written file's path.
    QString exportAs(QWidget *panel, const QString &name) {
        QToolButton *exportButton = toolButton(panel, "Export analysis data to .csv");
        if (exportButton == nullptr) {
            return QString();
        }
        EXPECT_TRUE(exportButton->isEnabled()) << "nothing to export";
        QTest::mouseClick(exportButton, Qt::LeftButton);
        QDialog *dialog = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && widget->windowTitle() == QLatin1String("Export analysis results")) {
                dialog = qobject_cast<QDialog *>(widget);
            }
        }
        if (dialog == nullptr) {
            ADD_FAILURE() << "the export dialog did not open";
            return QString();
        }
        QString folder;
        for (QLineEdit *edit : dialog->findChildren<QLineEdit *>()) {
            if (edit->isReadOnly()) {
                folder = edit->text();
            } else {
                edit->clear();
                QTest::keyClicks(edit, name);
            }
        }
        for (QRadioButton *radio : dialog->findChildren<QRadioButton *>()) {
            if (radio->text().startsWith(QLatin1String("comma"))) {
                radio->click();
            }
        }
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            if (button->text() == QLatin1String("OK")) {
                QTest::mouseClick(button, Qt::LeftButton);
            }
        }
        EXPECT_FALSE(dialog->isVisible());
        return QDir(folder).filePath(name + QStringLiteral(".csv"));
    }

    StillClock clock;
    SettingsSandbox settings;
    vx4test::HomeSandbox home;
    QTimer boxWatch;
    QStringList messages;
    std::unique_ptr<MainWindow> window;
};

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
    QAction *entry = nullptr;
    for (QAction *top : window->menuBar()->actions()) {
        if (top->text() != QLatin1String("Analysis") || top->menu() == nullptr) {
            continue;
        }
        for (QAction *sub : top->menu()->actions()) {
            if (sub->text() == QLatin1String("Spectrum") && sub->menu() != nullptr) {
                for (QAction *action : sub->menu()->actions()) {
                    if (action->text() == QLatin1String("Channel 1")) {
                        entry = action;
                    }
                }
            }
        }
    }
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
