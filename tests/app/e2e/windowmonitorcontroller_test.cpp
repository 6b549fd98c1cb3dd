// The analyses that act on the device, end to end: the main window on a real
// display (Xvfb) and a simulated device under a 20 mV holding voltage. The
// membrane monitor, started in saturation mode on the two-/four-channel
// device, switches off the one channel whose cell is a 100 kOhm short (its
// current leaves the range) and writes one labbook line, leaving the others
// on. The voltage automatic controller on channel 1, "If I >" at half that
// channel's current with a restore after 200 ms, applies its row's voltage to
// the device and then restores the previous setting: as the channel's
// constant offset on the two-/four-channel device, which has per-channel
// offsets, and as the holding voltage through the protocol dock on the
// nanopore reader, which has none.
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
#include <QToolButton>

#include <cmath>

namespace {

using namespace vx4test;

// Channel 2's cell: 20 mV drive 200 nA through it, beyond every range.
constexpr uint16_t shortedChannel = 1;

class WindowDeviceActions : public SimulatedAnalysisWindowTest {
protected:
    // Little noise and the device's own rate: the saturated channel stands
    // out at once.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(connectAndHold(0.5, QString())); }
};

TEST_F(WindowDeviceActions, MembraneMonitorSwitchesOffTheSaturatedChannelOnly) {
    ASSERT_GT(currentChannels, 1u);
    vx4sim::SimCell_t cell = amplifier->cell(shortedChannel);
    cell.resistance = 1e5;
    amplifier->setCell(shortedChannel, cell);

    auto *panel = openDevicePanel<MembraneMonitorWidget>(QStringLiteral("Membrane Monitor"),
                                                         QStringLiteral("membraneMonitorWidget"));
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

// How the controller's voltage reaches a device: as channel 1's constant
// offset (the channel leaves the stimulus meanwhile), or as the holding
// voltage when the device has no offsets.
struct ControllerCase_t {
    const char *name;
    // A family's default simulated device.
    const char *serial;
    bool offsets;
};

const ControllerCase_t controllerCases[] = {
    {"ChannelOffset", "SIM00401", true},
    {"HoldingVoltage", "SIM00801", false},
};

class WindowVoltageController : public SimulatedAnalysisWindowTest,
                                public ::testing::WithParamInterface<ControllerCase_t> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(connectAndHold(0.5, QString(), GetParam().serial)); }

    // Channel 1 is driven by `volts` on top of the protocol: its constant
    // offset, or the holding voltage.
    bool applies(double volts) const {
        const vx4sim::SimAmplifierStatus_t s = amplifier->status();
        if (!GetParam().offsets) {
            return std::abs(s.holdingVoltage - volts) < 1e-6;
        }
        // An applied offset takes the channel out of the stimulus.
        return std::abs(s.settings.voltageOffsets.at(0) - volts) < 1e-6 &&
               s.settings.stimulusChannels.at(0) == (volts == 0.0);
    }
};

TEST_P(WindowVoltageController, AppliesItsVoltageThenRestores) {
    auto *panel = openDevicePanel<VoltageAutomaticControllerWidget>(QStringLiteral("Voltage Automatic Controller"),
                                                                    QStringLiteral("voltageAutomaticControllerWidget"));
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(window->findChild<VoltageOffsetDockWidget *>(QStringLiteral("voltageOffsetDw")) != nullptr,
              GetParam().offsets);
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

    // Restoring returns to the setting before the first report.
    const double previous = GetParam().offsets ? 0.0 : holdingMillivolts * 1e-3;
    ASSERT_TRUE(applies(previous));
    QToolButton *start = toolButton(panel, "Start analysis");
    ASSERT_NE(start, nullptr);
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return applies(-0.010); })) << "the row's voltage never reached the device";
    ASSERT_TRUE(runUntil([&] { return applies(previous); })) << "the previous setting was not restored";
    QTest::mouseClick(toolButton(panel, "Stop analysis"), Qt::LeftButton);
}

INSTANTIATE_TEST_SUITE_P(Devices, WindowVoltageController, ::testing::ValuesIn(controllerCases),
                         [](const ::testing::TestParamInfo<ControllerCase_t> &info) { return info.param.name; });

} // namespace
