// The washer panels on a test device with a washer, connected through the
// library (sim back end): the preset boxes follow the device until a focused
// edit, the rotation buttons send the four speeds before the rotation, the
// edited speeds go out with the panel, and the debug dock's texts and
// commands. The device reports speeds, status and error as the test sets them
// and records every washer command.
#include "controls/paviowashercontrol.h"
#include "controls/paviowashercontroldebug.h"
#include "devicelib/devicetyperegistry.h"
#include "devicelib/vx4commlib.h"
#include "platform/ftdi/simdriver.h"
#include "tests/support/defineddevice.h"
#include "tests/support/simdriverfixture.h"
#include "tests/support/simtestdevice.h"
#include "tests/support/simtestsupport.h"
#include "widgets/lcddisplay.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vx4test;

// What the washer of the test device reports and what it was told.
struct WasherState_t {
    std::vector<int8_t> reported{10, 20, 30, 40};
    int error = 0;
    std::vector<std::string> commands;
};
WasherState_t washer;

std::string speedsText(const std::vector<int8_t> &speeds) {
    std::string text = "set";
    for (int8_t s : speeds) {
        text += " " + std::to_string(s);
    }
    return text;
}

class WasherTestDevice : public DefinedDevice {
public:
    explicit WasherTestDevice(std::string id) : DefinedDevice(definition(std::move(id))) {}

    ErrorCodes_t getWasherSpeedRange(RangedMeasurement_t &range) override {
        range = {-100.7, 100.9, 1.0, noPrefixIndex, "rpm"};
        return Success;
    }
    ErrorCodes_t getWasherPresetSpeeds(std::vector<int8_t> &speeds) override {
        speeds = washer.reported;
        return Success;
    }
    ErrorCodes_t getWasherStatus(int &status, int &error) override {
        status = 1;
        error = washer.error;
        return Success;
    }
    ErrorCodes_t setWasherPresetSpeeds(std::vector<int8_t> speeds) override {
        washer.commands.push_back(speedsText(speeds));
        return Success;
    }
    ErrorCodes_t startWasher(uint16_t preset) override {
        washer.commands.push_back("start " + std::to_string(preset));
        return Success;
    }
    ErrorCodes_t resetWasherError() override {
        washer.commands.push_back("reset");
        return Success;
    }
    ErrorCodes_t updateWasherStatus() override {
        washer.commands.push_back("status");
        return Success;
    }
    ErrorCodes_t updateWasherPresetSpeeds() override {
        washer.commands.push_back("speeds");
        return Success;
    }

private:
    static DeviceDefinition_t definition(std::string id) {
        DeviceDefinition_t d = simTestDefinition(std::move(id), false);
        d.washerImplemented = true;
        return d;
    }
};

class WasherPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        washer = WasherState_t{};
        sim.addDevice(newFrameDevice("SIMWASH1"));
        previous = deviceConstructor(simTestTypeCode);
        registerDeviceType(simTestTypeCode, [](std::string id) { return new WasherTestDevice(std::move(id)); });
        ASSERT_EQ(vx4CommLib::connect({"SIMWASH1"}), vx4CommLib::Success);
        connected = true;
        ASSERT_EQ(vx4CommLib::hasWasher(), vx4CommLib::Success);
    }
    void TearDown() override {
        if (connected) {
            vx4CommLib::disconnect();
        }
        if (previous) {
            registerDeviceType(simTestTypeCode, previous);
        } else {
            unregisterDeviceType(simTestTypeCode);
        }
    }

    ftdi::SimDriver sim;
    ScopedDriver installed{sim};
    DeviceConstructor_t previous;
    bool connected = false;
};

TEST_F(WasherPanelTest, PresetBoxesFollowTheDeviceUntilAFocusedEdit) {
    auto panel = std::make_unique<PavioWasherControl>();
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Stir bar rotation"));
    EXPECT_EQ(panel->presetBox(0)->minimum(), -100);
    EXPECT_EQ(panel->presetBox(0)->maximum(), 100);
    EXPECT_TRUE(panel->isRefreshing());

    // A refresh moves the boxes without stopping anything; a short answer
    // moves only the boxes it has speeds for.
    panel->refreshPresetSpeeds();
    EXPECT_EQ(panel->presetBox(3)->value(), 40);
    washer.reported = {-5, -6};
    panel->refreshPresetSpeeds();
    EXPECT_EQ(panel->presetBox(0)->value(), -5);
    EXPECT_EQ(panel->presetBox(1)->value(), -6);
    EXPECT_EQ(panel->presetBox(2)->value(), 30);
    EXPECT_EQ(panel->presetBox(3)->value(), 40);
    EXPECT_TRUE(panel->isRefreshing());
    EXPECT_FALSE(panel->presetsEdited());

    // The user types 50 into preset 2: the refresh stops for good.
    panel->show();
    QApplication::setActiveWindow(panel.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    panel->presetBox(1)->setFocus();
    ASSERT_TRUE(panel->presetBox(1)->hasFocus());
    panel->presetBox(1)->setValue(50);
    EXPECT_FALSE(panel->isRefreshing());
    EXPECT_TRUE(panel->presetsEdited());
    QTest::qWait(1100);
    EXPECT_EQ(panel->presetBox(1)->value(), 50) << "the device's -6 does not come back";

    // Preset 3's button sends the four boxes, then starts preset index 2.
    washer.commands.clear();
    panel->rotationButton(2)->click();
    EXPECT_EQ(washer.commands, (std::vector<std::string>{"set -5 50 30 40", "start 2"}));

    // Edited: the panel sends the boxes once more when it goes.
    washer.commands.clear();
    panel.reset();
    EXPECT_EQ(washer.commands, (std::vector<std::string>{"set -5 50 30 40"}));
}

TEST_F(WasherPanelTest, APanelNeverEditedSendsNothingWhenItGoes) {
    auto panel = std::make_unique<PavioWasherControl>();
    panel->refreshPresetSpeeds();
    panel.reset();
    EXPECT_TRUE(washer.commands.empty());
}

TEST_F(WasherPanelTest, TheDebugDockShowsTheErrorAndSpeedsAndRunsEachCommand) {
    EXPECT_EQ(PavioWasherControlDebug::errorText(0), QStringLiteral("No Error"));
    const struct {
        int error;
        const char *text;
    } texts[] = {{0, "No Error"},        {1, "Timeout"},        {2, "Power Error"},    {3, "Communication Error"},
                 {4, "Execution Error"}, {5, "Overload Error"}, {6, "Checksum Error"}, {7, "Ill-formed Message"},
                 {8, "Something else"},  {-1, "Something else"}};
    PavioWasherControlDebug debug;
    EXPECT_EQ(debug.statusLabel()->text(), QStringLiteral("No Error"));
    for (const auto &t : texts) {
        washer.error = t.error;
        debug.refreshStatus();
        EXPECT_EQ(debug.statusLabel()->text(), QString::fromLatin1(t.text)) << t.error;
    }
    washer.reported = {1, -2, 3};
    debug.refreshStatus();
    EXPECT_EQ(debug.speedDisplay(1)->intValue(), -2);
    EXPECT_EQ(debug.speedDisplay(3)->intValue(), 40) << "no speed reported for preset 4: the display keeps its value";

    washer.commands.clear();
    const auto click = [&debug](const char *text) {
        for (QPushButton *button : debug.findChildren<QPushButton *>()) {
            if (button->text() == QLatin1String(text)) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << text;
    };
    debug.presetChoice(2)->setChecked(true);
    click("Start washing");
    click("Reset error");
    click("Update status");
    click("Update speeds");
    // The dialog opens on the shown speeds; its accepted values are sent.
    QTimer::singleShot(0, debug.dialog(), [&debug] {
        debug.dialog()->setSpeed(3, 70);
        debug.dialog()->accept();
    });
    click("Set preset speeds");
    EXPECT_EQ(debug.dialog()->speed(1), -2);
    EXPECT_EQ(washer.commands, (std::vector<std::string>{"start 2", "reset", "status", "speeds", "set 1 -2 3 70"}));
    // Cancelled: nothing is sent.
    washer.commands.clear();
    QTimer::singleShot(0, debug.dialog(), [&debug] { debug.dialog()->reject(); });
    click("Set preset speeds");
    EXPECT_TRUE(washer.commands.empty());
}

} // namespace
