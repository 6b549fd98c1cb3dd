// The window on a test device that offers fast pulses with trains and the
// washer, on a real display (Xvfb): a waveform edited in the protocol dock's
// editor and applied as "Fast pulses" reaches the device as protocol 15 with
// its waveforms; the washer panel's second button sends the preset speeds
// and rotates preset 2.
#include "app/connectedsession.h"
#include "app/mainwindow.h"
#include "controls/fastpulsescustomprotocolwidget.h"
#include "controls/paviowashercontrol.h"
#include "controls/protocoldockwidget.h"
#include "devicelib/devicetyperegistry.h"
#include "tests/app/connectedguitestaccess.h"
#include "tests/app/simulatedappfixture.h"
#include "tests/controls/protocoldocktestsupport.h"
#include "tests/support/defineddevice.h"
#include "tests/support/simtestdevice.h"
#include "tests/support/simtestsupport.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vx4test;
using Access = ConnectedGuiTestAccess;

// What the device was told: the protocol field and fast-pulse fields at each
// protocol start, and the washer commands.
struct WindowDeviceLog_t {
    std::vector<uint32_t> startedProtocols;
    std::vector<double> pulseVoltages;
    std::vector<double> pulseCounts;
    std::vector<double> segmentDurations;
    std::vector<std::string> washer;
};
// The window gets its device from the registered constructor, so the test holds no pointer to it
// and reads what it was told from this file-wide log.
WindowDeviceLog_t deviceLog;

class FastPulsesWasherDevice : public DefinedDevice {
public:
    explicit FastPulsesWasherDevice(std::string id) : DefinedDevice(definition(std::move(id))) {}

    ErrorCodes_t getWasherSpeedRange(RangedMeasurement_t &range) override {
        range = {-100.0, 100.0, 1.0, noPrefixIndex, "rpm"};
        return Success;
    }
    ErrorCodes_t getWasherPresetSpeeds(std::vector<int8_t> &speeds) override {
        speeds = {10, 20, 30, 40};
        return Success;
    }
    // Logs one text per call: {10, 20, 30, 40} becomes "set 10 20 30 40". std::to_string takes
    // each int8_t as an int, so the speeds appear as numbers and not as characters.
    ErrorCodes_t setWasherPresetSpeeds(std::vector<int8_t> speeds) override {
        std::string text = "set";
        for (int8_t s : speeds) {
            text += " " + std::to_string(s);
        }
        deviceLog.washer.push_back(text);
        return Success;
    }
    // The preset is logged as it arrives, counted from 0: the panel's second button gives "start
    // 1".
    ErrorCodes_t startWasher(uint16_t preset) override {
        deviceLog.washer.push_back("start " + std::to_string(preset));
        return Success;
    }

protected:
    // The base class runs first; the fields are then decoded from txMessage with the device's own
    // coders, so the log holds what the message says, not what the window asked for.
    // startedProtocols grows with each call, while the three lists are emptied first and describe
    // the latest call.
    void updateDerivedProtocolParameters() override {
        DefinedDevice::updateDerivedProtocolParameters();
        deviceLog.startedProtocols.push_back(selectedProtocolCoder->decode(txMessage));
        deviceLog.pulseVoltages.clear();
        deviceLog.pulseCounts.clear();
        deviceLog.segmentDurations.clear();
        for (DoubleCoder *coder : fastPulsesW2VoltageCoders) {
            deviceLog.pulseVoltages.push_back(coder->decode(txMessage));
        }
        for (BoolCoder *coder : fastPulsesW2PulsesNumCoders) {
            deviceLog.pulseCounts.push_back(coder->decode(txMessage));
        }
        for (DoubleCoder *coder : fastPulsesW1DurationCoders) {
            deviceLog.segmentDurations.push_back(coder->decode(txMessage));
        }
    }

private:
    // Static, as it runs to make the base class's argument, before any part of the object is
    // constructed.
    static DeviceDefinition_t definition(std::string id) {
        DeviceDefinition_t d = simTestDefinition(std::move(id), false);
        addDockFastPulses(d, true);
        d.washerImplemented = true;
        d.initializeTxMessage({});
        return d;
    }
};

class FastPulsesWasherWindow : public SimulatedAppTest {
protected:
    void SetUp() override {
        SimulatedAppTest::SetUp();
        // The log outlives the fixture, so entries of an earlier test would otherwise still be in
        // it.
        deviceLog = WindowDeviceLog_t{};
        attachDevices({newFrameDevice("SIMFPW01")});
        // Must be read before the next line registers this test's constructor under the same type
        // code; TearDown() puts it back.
        previous = deviceConstructor(simTestTypeCode);
        registerDeviceType(simTestTypeCode, [](std::string id) { return new FastPulsesWasherDevice(std::move(id)); });
        window = std::make_unique<MainWindow>();
        emit window->stopDetecting();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->onDevicesListChanged({"SIMFPW01"});
        window->onConnect(true);
        ASSERT_NE(Access::session(*window), nullptr) << "connect failed";
    }
    void TearDown() override {
        // The window goes first, while the constructor it connected with is still registered and
        // the base fixture is still up.
        window.reset();
        // An empty constructor is taken to mean that the type code had none before SetUp(), so the
        // entry is removed instead.
        if (previous) {
            registerDeviceType(simTestTypeCode, previous);
        } else {
            unregisterDeviceType(simTestTypeCode);
        }
        SimulatedAppTest::TearDown();
    }

    DeviceConstructor_t previous;
    std::unique_ptr<MainWindow> window;
};

TEST_F(FastPulsesWasherWindow, AnEditedWaveformStartsAsProtocol15AndThePanelRotatesPreset2) {
    auto *dock = window->findChild<ProtocolDockWidget *>(QStringLiteral("protocolDw"));
    ASSERT_NE(dock, nullptr);
    FastPulsesCustomProtocolWidget *editor = dock->fastPulsesEditor();
    ASSERT_NE(editor, nullptr);
    dock->protocolCombo()->setCurrentText(QStringLiteral("Fast pulses"));
    ASSERT_TRUE(dock->isFastPulsesMode());
    ASSERT_FALSE(editor->isHidden());

    // Segment 1 lasts 20 ms; pulse 1 is a train of 3 pulses of 100 us every
    // 300 us at 45 mV, 2 ms after the start.
    const auto type = [](QAbstractSpinBox *box, const QString &text) {
        // Selecting everything makes the typed digits replace the old value instead of joining it;
        // Return commits the text as a user would.
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    };
    // The last argument picks the field: for pulse 1, 0 is the voltage, 1 the delay, 2 the pulse's
    // length and 3 the period. The train ends at 2 ms + 2 x 0.3 ms + 0.1 ms = 2.7 ms, well inside
    // the 20 ms segment.
    type(editor->valueBox(0, 0, 1), QStringLiteral("20"));
    type(editor->valueBox(1, 0, 3), QStringLiteral("300"));
    type(editor->valueBox(1, 0, 2), QStringLiteral("100"));
    type(editor->valueBox(1, 0, 1), QStringLiteral("2"));
    type(editor->valueBox(1, 0, 0), QStringLiteral("45"));
    type(editor->pulsesNumberBox(0), QStringLiteral("3"));
    ASSERT_TRUE(editor->isValid());
    // Called by name through Qt's meta-object system. The dock lives in this thread, so the call
    // has returned before the log is read, and the check for an empty log catches a call that did
    // not go through.
    QMetaObject::invokeMethod(dock, "onApplyProtocol", Q_ARG(bool, true));
    ASSERT_FALSE(deviceLog.startedProtocols.empty());
    EXPECT_EQ(deviceLog.startedProtocols.back(), 15u);
    // The second entry in each of these lists belongs to a segment or pulse the test left alone: 0
    // ms, 0 mV and a count of 1.
    EXPECT_EQ(deviceLog.segmentDurations, (std::vector<double>{20, 0}));
    // The 45 mV typed into the editor stands in the message with the opposite sign.
    EXPECT_EQ(deviceLog.pulseVoltages, (std::vector<double>{-45, 0}));
    EXPECT_EQ(deviceLog.pulseCounts, (std::vector<double>{3, 1}));

    auto *washer = window->findChild<PavioWasherControl *>(QStringLiteral("pavioWasherCtrlDw"));
    ASSERT_NE(washer, nullptr);
    // The speeds must be in the panel before the click, because the click sends them back to the
    // device.
    washer->refreshPresetSpeeds();
    QTest::mouseClick(washer->rotationButton(1), Qt::LeftButton);
    // One click makes two commands in this order: the speeds first, then the start of the preset
    // that uses them.
    EXPECT_EQ(deviceLog.washer, (std::vector<std::string>{"set 10 20 30 40", "start 1"}));
    window->onConnect(false);
}

} // namespace
