// The analyses that act on the device, end to end: the main window on a real
// display (Xvfb) and the simulated two-/four-channel device under a 20 mV
// holding voltage. The membrane monitor, started in saturation mode, switches
// off the one channel whose cell is a 100 kOhm short (its current leaves the
// range) and writes one labbook line, leaving the others on; the voltage
// automatic controller on channel 1, "If I >" at half that channel's current
// with a restore after 200 ms, applies its row's voltage to the device and
// then restores the previous setting.
#include "acquisition/labbook.h"
#include "analysis/membranemonitorwidget.h"
#include "analysis/voltageautomaticcontrollerwidget.h"
#include "controls/voltageoffsetdockwidget.h"
#include "tests/app/e2e/simulatedwindowfixture.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <chrono>
#include <functional>

namespace {

using namespace vx4test;
using namespace std::chrono_literals;

// Channel 2's cell: 20 mV drive 200 nA through it, beyond every range.
constexpr uint16_t shortedChannel = 1;

class WindowDeviceActions : public SimulatedAnalysisWindowTest {
protected:
    // Little noise and the device's own rate: the saturated channel stands
    // out at once.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(connectAndHold(0.5, QString())); }

    // Lets the device run on in short steps until `done` holds.
    bool runUntil(const std::function<bool()> &done) {
        return waitFor(
            [&] {
                advanceDeviceTime(clock, *driver, 50ms);
                return done();
            },
            deviceWaitMs);
    }

    // The panel as the user opens it from the Analysis menu.
    template <typename Panel> Panel *openPanel(const char *name) {
        auto *panel = window->findChild<Panel *>(QString::fromUtf8(name));
        if (panel != nullptr) {
            panel->show();
        }
        return panel;
    }

    QString labbookText() const {
        QString text;
        if (auto *labbook = window->findChild<Labbook *>(QStringLiteral("labbook"))) {
            for (QTextEdit *edit : labbook->findChildren<QTextEdit *>()) {
                text += edit->toPlainText();
            }
        }
        return text;
    }
};

TEST_F(WindowDeviceActions, MembraneMonitorSwitchesOffTheSaturatedChannelOnly) {
    ASSERT_GT(currentChannels, 1u);
    vx4sim::SimCell_t cell = amplifier->cell(shortedChannel);
    cell.resistance = 1e5;
    amplifier->setCell(shortedChannel, cell);

    auto *panel = openPanel<MembraneMonitorWidget>("membraneMonitorWidget");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->saturationBox()->isChecked());
    QToolButton *start = toolButton(panel, "Start analysis");
    ASSERT_NE(start, nullptr);
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return labbookText().contains(QStringLiteral("Channel switched off: 2")); }))
        << labbookText().toStdString();
    // The switch reaches the device with its next command message.
    ASSERT_TRUE(runUntil([&] { return !amplifier->status().settings.channelsOn.at(shortedChannel); }));
    const vx4sim::SimAmplifierStatus_t status = amplifier->status();
    for (uint32_t k = 0; k < currentChannels; ++k) {
        SCOPED_TRACE(k);
        const bool shorted = k == shortedChannel;
        EXPECT_EQ(status.settings.channelsOn.at(k), !shorted);
        EXPECT_EQ(panel->stateLabel(int(k))->toolTip(),
                  shorted ? QStringLiteral("Channel switched off.")
                          : QStringLiteral("Monitoring for membrane rupture enabled."));
    }
    EXPECT_EQ(labbookText().count(QStringLiteral("Channel switched off")), 1);
}

TEST_F(WindowDeviceActions, VoltageControllerAppliesItsVoltageThenRestores) {
    auto *panel = openPanel<VoltageAutomaticControllerWidget>("voltageAutomaticControllerWidget");
    ASSERT_NE(panel, nullptr);
    // Channel 1 carries 20 mV / R of its cell; the threshold is half of it.
    const double currentA = holdingMillivolts * 1e-3 / amplifier->cell(0).resistance;
    panel->channelBox()->setValue(1);
    panel->highBox()->click();
    vx4cl::Measurement_t threshold(currentA / 2, vx4cl::noPrefixIndex, "A");
    // The box is in the unit its label shows.
    const QString unit = panel->highUnitLabel()->text();
    for (int prefix = 0; prefix < vx4cl::unitPrefixesNum; ++prefix) {
        if (QString::fromStdString(vx4cl::prefixText(prefix) + "A") == unit) {
            threshold.convertValue(prefix);
        }
    }
    panel->highCurrentBox()->setValue(threshold.value);
    panel->highDurationBox()->setValue(1);
    // Below the threshold once applied: the controller acts once.
    panel->highVoltageBox()->setValue(-10);
    panel->restoreBox()->click();
    panel->restoreTimeBox()->setValue(200);

    // The device has per-channel offsets: the voltage becomes channel 1's
    // constant offset, the channel leaves the stimulus, then both come back.
    ASSERT_NE(window->findChild<VoltageOffsetDockWidget *>(QStringLiteral("voltageOffsetDw")), nullptr);
    const auto applied = [&] {
        const vx4sim::SimAmplifierStatus_t s = amplifier->status();
        return std::abs(s.settings.voltageOffsets.at(0) + 0.010) < 1e-6 && !s.settings.stimulusChannels.at(0);
    };
    const auto restored = [&] {
        const vx4sim::SimAmplifierStatus_t s = amplifier->status();
        return std::abs(s.settings.voltageOffsets.at(0)) < 1e-6 && s.settings.stimulusChannels.at(0);
    };
    QToolButton *start = toolButton(panel, "Start analysis");
    ASSERT_NE(start, nullptr);
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(runUntil(applied)) << "the row's voltage never reached the device";
    ASSERT_TRUE(runUntil(restored)) << "the previous setting was not restored";
    QTest::mouseClick(toolButton(panel, "Stop analysis"), Qt::LeftButton);
}

} // namespace
