// The resistance and capacitance estimation end to end: the main window on a
// real display (Xvfb) and the simulated two-/four-channel device, whose cells
// are each a resistor and a capacitor of their own values. The user picks a
// rate (20 kHz, or keeps the device's own), holds 0 mV, opens Analysis → "RC
// Estimation" and starts both estimations with the panel's own parameters (a
// 100 mV square wave and a 100 mV triangle): on the smallest current range
// the cells' currents are clipped and the table says so; on the 2 nA range
// the protocol dock plays the two protocols in turn and the table fills with
// every cell's resistance and capacitance, which the CSV export and the
// labbook carry too.
#include "analysis/rcestimationwidget.h"
#include "tests/app/e2e/simulatedwindowfixture.h"
#include "widgets/copyabletable.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QRadioButton>
#include <QRegularExpression>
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

// The bounds the estimates must keep, relative to the simulated cell.
constexpr double resistanceTolerance = 0.01;
constexpr double capacitanceTolerance = 0.02;

const QString ohm = QString::fromUtf8("Ω");
const QString farad = QStringLiteral("F");

// The sampling rate the user picks: at the device's own 1.22 kHz a 50 ms
// ramp is 61.04 rows, so its turning points fall between rows.
struct RcRate_t {
    const char *name;
    const char *rate; // empty: the device's own
};

const RcRate_t rcRates[] = {
    {"At20kHz", "20 kHz"},
    {"AtTheDevicesOwnRate", ""},
};

class WindowRcEstimation : public SimulatedAnalysisWindowTest, public ::testing::WithParamInterface<RcRate_t> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(connectAndHold(noiseCodes, QString::fromUtf8(GetParam().rate))); }

    // The override box of the parameter `name` in `overrides`; null when the
    // box has no such row.
    static SteppedSpinBox *overrideBox(QFrame *overrides, const QString &name) {
        for (QLabel *label : overrides->findChildren<QLabel *>()) {
            if (label->text() == name && label->parentWidget() != nullptr) {
                return label->parentWidget()->findChild<SteppedSpinBox *>();
            }
        }
        return nullptr;
    }

    // The user picks the current range `text` of every channel in the
    // controls dock.
    void chooseCurrentRange(const QString &text) {
        QStringList offered;
        int chosen = 0;
        for (QWidget *section : window->findChildren<QWidget *>()) {
            if (!section->objectName().startsWith(QStringLiteral("Current range"))) {
                continue;
            }
            for (QRadioButton *radio : section->findChildren<QRadioButton *>()) {
                offered << radio->text();
                if (radio->text() == text) {
                    radio->click();
                    ++chosen;
                }
            }
        }
        ASSERT_GT(chosen, 0) << offered.join(' ').toStdString();
    }

    // The panel's own values of the protocols' parameters.
    static void expectDefaultOverrides(const RCEstimationWidget *panel) {
        const struct {
            QFrame *overrides;
            const char *name;
            double value;
        } defaults[] = {
            {panel->resistanceOverrides(), "Vpulse", 100.0},   {panel->resistanceOverrides(), "Thold", 100.0},
            {panel->resistanceOverrides(), "Tpulse", 100.0},   {panel->capacitanceOverrides(), "Vamp", 100.0},
            {panel->capacitanceOverrides(), "TPeriod", 100.0},
        };
        for (const auto &d : defaults) {
            SteppedSpinBox *box = overrideBox(d.overrides, QString::fromLatin1(d.name));
            ASSERT_NE(box, nullptr) << d.name;
            EXPECT_DOUBLE_EQ(box->value(), d.value) << d.name;
        }
    }

    // Every cell of the table's `column` holds a value in `unit`.
    static bool columnFilled(const QTableWidget *table, int column, const QString &unit) {
        for (int row = 0; row < table->rowCount(); ++row) {
            if (std::isnan(cellValue(table->item(row, column), unit))) {
                return false;
            }
        }
        return true;
    }

    // Per channel, `actual` lies within `tolerance` of the cell's value.
    void expectCells(const std::vector<double> &resistances, const std::vector<double> &capacitances) const {
        ASSERT_EQ(resistances.size(), size_t(currentChannels));
        ASSERT_EQ(capacitances.size(), size_t(currentChannels));
        for (uint16_t k = 0; k < currentChannels; ++k) {
            SCOPED_TRACE(k + 1);
            const vx4sim::SimCell_t cell = amplifier->cell(k);
            EXPECT_NEAR(resistances[k], cell.resistance, resistanceTolerance * cell.resistance);
            EXPECT_NEAR(capacitances[k], cell.capacitance, capacitanceTolerance * cell.capacitance);
        }
    }
};

TEST_P(WindowRcEstimation, BothEstimationsFindEveryCellAndExportAndCopyThem) {
    // Cells of 200 to 500 MOhm and 10 to 25 pF on the four channels.
    ASSERT_GE(currentChannels, 4u);
    for (uint16_t k = 0; k < currentChannels; ++k) {
        const vx4sim::SimCell_t cell = amplifier->cell(k);
        ASSERT_GE(cell.resistance, 200e6);
        ASSERT_LE(cell.resistance, 500e6);
        ASSERT_GE(cell.capacitance, 10e-12);
        ASSERT_LE(cell.capacitance, 25e-12);
    }
    // Around 0 mV the 100 mV square wave drives 200 to 500 pA through the
    // cells, the triangle's averaging windows (±80 mV) up to 400 pA plus the
    // 40 to 100 pA that charge the capacitances.
    ASSERT_NO_FATAL_FAILURE(applyHoldingVoltage(0.0));

    auto *panel =
        openDevicePanel<RCEstimationWidget>(QStringLiteral("RC Estimation"), QStringLiteral("rcEstimationWidget"));
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->resistanceBox()->isChecked());
    ASSERT_TRUE(panel->capacitanceBox()->isChecked());
    ASSERT_NO_FATAL_FAILURE(expectDefaultOverrides(panel));
    ASSERT_EQ(overrideBox(panel->resistanceOverrides(), QStringLiteral("Vhold")), nullptr);
    ASSERT_EQ(overrideBox(panel->capacitanceOverrides(), QStringLiteral("Vhold")), nullptr);
    ASSERT_TRUE(panel->startAction()->isEnabled()) << panel->messageLabel()->text().toStdString();
    QToolButton *start = toolButton(panel, "Start analysis");
    ASSERT_NE(start, nullptr);
    const QTableWidget *table = panel->resultsTable();
    ASSERT_EQ(table->rowCount(), int(currentChannels));

    // On the 200 pA range every cell's current is clipped in both
    // estimations' windows: no value is shown.
    const auto columnSaturated = [table](int column) {
        for (int row = 0; row < table->rowCount(); ++row) {
            if (table->item(row, column)->text() != QStringLiteral("saturated")) {
                return false;
            }
        }
        return true;
    };
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return columnSaturated(0); })) << "no saturated resistance";
    ASSERT_TRUE(runUntil([&] { return columnSaturated(1); })) << "no saturated capacitance";
    QTest::mouseClick(toolButton(panel, "Stop analysis"), Qt::LeftButton);

    // On the 2 nA range the currents stay inside. The resistance first, then
    // the capacitance, each from its protocol.
    ASSERT_NO_FATAL_FAILURE(chooseCurrentRange(QStringLiteral("2 nA")));
    ASSERT_NO_FATAL_FAILURE(advance(std::chrono::milliseconds(400)));
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return columnFilled(table, 0, ohm); })) << "no resistance";
    ASSERT_TRUE(runUntil([&] { return columnFilled(table, 1, farad); })) << "no capacitance";
    QTest::mouseClick(toolButton(panel, "Stop analysis"), Qt::LeftButton);

    std::vector<double> resistances, capacitances;
    for (uint16_t k = 0; k < currentChannels; ++k) {
        EXPECT_EQ(table->verticalHeaderItem(k)->text(), QStringLiteral("Ch. %1").arg(k + 1));
        resistances.push_back(cellValue(table->item(k, 0), ohm));
        capacitances.push_back(cellValue(table->item(k, 1), farad));
    }
    {
        SCOPED_TRACE("table");
        expectCells(resistances, capacitances);
    }

    // The export, in the prefixes of channel 1's nanoampere range.
    const std::vector<QStringList> rows = readCsv(exportAs(panel, QStringLiteral("rc")));
    const auto title =
        std::find_if(rows.begin(), rows.end(), [](const QStringList &r) { return !r.isEmpty() && r[0] == "Channel:"; });
    ASSERT_NE(title, rows.end()) << "no title line";
    EXPECT_EQ(title->join(','), QString::fromUtf8("Channel:,Resistance [MΩ]:,Capacitance [nF]:"));
    ASSERT_EQ(rows.end() - title, long(currentChannels) + 1);
    std::vector<double> exportedR, exportedC;
    for (uint32_t k = 0; k < currentChannels; ++k) {
        const QStringList &r = *(title + 1 + long(k));
        ASSERT_EQ(r.size(), 3) << r.join(',').toStdString();
        EXPECT_EQ(r[0].toInt(), int(k) + 1);
        exportedR.push_back(r[1].toDouble() * 1e6);
        exportedC.push_back(r[2].toDouble() * 1e-9);
    }
    {
        SCOPED_TRACE("export");
        expectCells(exportedR, exportedC);
    }

    // One labbook line per channel with its two values.
    QTest::mouseClick(toolButton(panel, "Copy analysis results to lab-book"), Qt::LeftButton);
    const QString labbook = labbookText();
    const QRegularExpression line(
        QString::fromUtf8(R"(RC Estimation, .*Channel: (\d+).*Resistance: ([-+.\deE]+) \[(\S+)\].*)"
                          R"(Capacitance: ([-+.\deE]+) \[(\S+)\])"));
    std::vector<double> bookR(currentChannels, NAN), bookC(currentChannels, NAN);
    int lines = 0;
    for (QRegularExpressionMatchIterator it = line.globalMatch(labbook); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const int channel = match.captured(1).toInt();
        ASSERT_GE(channel, 1);
        ASSERT_LE(channel, int(currentChannels));
        const std::optional<double> rFactor = prefixFactor(match.captured(3), ohm);
        const std::optional<double> cFactor = prefixFactor(match.captured(5), farad);
        ASSERT_TRUE(rFactor && cFactor) << match.captured(0).toStdString();
        bookR[channel - 1] = match.captured(2).toDouble() * *rFactor;
        bookC[channel - 1] = match.captured(4).toDouble() * *cFactor;
        ++lines;
    }
    EXPECT_EQ(lines, int(currentChannels)) << labbook.toStdString();
    {
        SCOPED_TRACE("labbook");
        expectCells(bookR, bookC);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, WindowRcEstimation, ::testing::ValuesIn(rcRates),
                         [](const ::testing::TestParamInfo<RcRate_t> &info) { return info.param.name; });

} // namespace
