// The voltage offsets dock beside the protocol dock: what each device's
// offering builds, the auto labels, and when a constant offset reaches the
// device (only while the protocol dock shows no refusal).
#include "controls/voltageoffsetdockwidget.h"
#include "devicelib/vx4commlib.h"
#include "devicelib/vx4commlibstate.h"
#include "devices/devicefamilies.h"
#include "tests/controls/protocoldocktestsupport.h"
#include "tests/support/simtestsupport.h"
#include "widgets/steppedspinbox.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

namespace vx4test {
namespace {

constexpr int micro = noPrefixIndex - 2;

class VoltageOffsetDockTest : public ProtocolDockTest {
protected:
    void makeDocks(DockDeviceOptions_t options) {
        makeDock(options);
        offsets = std::make_unique<VoltageOffsetDockWidget>(dock.get());
    }
    void TearDown() override {
        offsets.reset();
        ProtocolDockTest::TearDown();
    }
    // The cell of the Constant page's grid holding `widget`.
    std::pair<int, int> cellOf(QWidget *widget) const {
        auto *grid = qobject_cast<QGridLayout *>(widget->parentWidget()->layout());
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(widget), &row, &column, &rowSpan, &columnSpan);
        return {row, column};
    }
    std::unique_ptr<VoltageOffsetDockWidget> offsets;
};

TEST_F(VoltageOffsetDockTest, WhatTheDeviceOffersDecidesThePages) {
    struct Case_t {
        bool constant, automatic, ramps;
    };
    for (const Case_t c : {Case_t{true, false, false}, Case_t{false, true, false}, Case_t{true, true, true}}) {
        DockDeviceOptions_t options;
        options.constantOffsets = c.constant;
        options.autoOffsets = c.automatic;
        options.offsetRamps = c.ramps;
        makeDocks(options);
        EXPECT_EQ(offsets->manualBox(0) != nullptr, c.constant);
        EXPECT_EQ(offsets->manualBox(1) != nullptr, c.constant);
        EXPECT_EQ(offsets->manualBox(2), nullptr);
        EXPECT_EQ(offsets->autoLabel(1) != nullptr, c.automatic);
        EXPECT_EQ(offsets->hasRampPage(), c.ramps);
        EXPECT_EQ(offsets->findChild<QTabWidget *>() != nullptr, c.ramps);
        if (!c.constant) {
            EXPECT_FALSE(offsets->applyConstantOffset(0, vx4cl::Measurement_t(10, milli, "V")));
            const vx4cl::Measurement_t none = offsets->getConstantOffset(0);
            EXPECT_EQ(none.value, 0.0);
            EXPECT_EQ(none.prefix, noPrefixIndex);
            EXPECT_EQ(none.unit, "V");
        }
        offsets.reset();
        dock.reset();
        device.reset();
    }
}

// The manual boxes' unit labels take column 2, the auto labels column 3.
TEST_F(VoltageOffsetDockTest, AutoLabelsShareNoCellWithTheManualColumn) {
    DockDeviceOptions_t options;
    options.autoOffsets = true;
    makeDocks(options);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(cellOf(offsets->manualBox(k)), std::make_pair(k + 1, 1));
        EXPECT_EQ(cellOf(offsets->autoLabel(k)), std::make_pair(k + 1, 3));
        auto *grid = qobject_cast<QGridLayout *>(offsets->manualBox(k)->parentWidget()->layout());
        auto *unit = qobject_cast<QLabel *>(grid->itemAtPosition(k + 1, 2)->widget());
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->text(), "mV");
    }
}

TEST_F(VoltageOffsetDockTest, AutoLabelsShowTheMeasuredOffsets) {
    DockDeviceOptions_t options;
    options.autoOffsets = true;
    makeDocks(options);
    struct Case_t {
        double offset;
        const char *text;
    };
    for (const Case_t c : {Case_t{2, "+2.0 mV"}, Case_t{-1.5, "-1.5 mV"}, Case_t{0, "+0.0 mV"}}) {
        DockDevice::measuredOffsets() = {c.offset, 7.24};
        offsets->refreshAutoOffsets();
        EXPECT_EQ(offsets->autoLabel(0)->text(), c.text);
        EXPECT_EQ(offsets->autoLabel(1)->text(), "+7.2 mV");
    }
}

TEST_F(VoltageOffsetDockTest, AnOffsetIsSentOnlyWhileNoRefusalShows) {
    makeDocks({});
    // Beyond what the protocol allows: shown in the protocol dock, not sent.
    EXPECT_FALSE(offsets->applyConstantOffset(1, vx4cl::Measurement_t(0.27, noPrefixIndex, "V")));
    EXPECT_EQ(offsets->manualBox(1)->value(), 270);
    EXPECT_EQ(dock->messageLabel()->text(), "Offset\nmust be within [-250,250]mV");
    EXPECT_EQ(DockDevice::sentOffset(1), 0);
    // Leaving the box sends nothing either.
    QTest::keyClick(offsets->manualBox(1), Qt::Key_Return);
    EXPECT_EQ(DockDevice::sentOffset(1), 0);

    // In volts on a millivolt box; the passing check hides the refusal.
    EXPECT_TRUE(offsets->applyConstantOffset(1, vx4cl::Measurement_t(0.12, noPrefixIndex, "V")));
    EXPECT_TRUE(dock->areParametersValid());
    EXPECT_EQ(DockDevice::sentOffset(1), 120);
    EXPECT_EQ(offsets->getConstantOffset(1).value, 120);
    EXPECT_EQ(offsets->getConstantOffset(1).prefix, milli);

    // The box already holds the value, and an older refusal still shows.
    dock->setCheckMessage(false, "Vpulse refused");
    EXPECT_FALSE(offsets->applyConstantOffset(0, vx4cl::Measurement_t(0, micro, "V")));

    // A passing edit typed in the box is sent when editing finishes.
    offsets->manualBox(0)->setValue(-40);
    EXPECT_TRUE(dock->areParametersValid());
    QTest::keyClick(offsets->manualBox(0), Qt::Key_Return);
    EXPECT_EQ(DockDevice::sentOffset(0), -40);
}

TEST_F(VoltageOffsetDockTest, ChannelsOutsideTheBoxesAreRefused) {
    makeDocks({});
    for (int channel : {-1, 2, 100}) {
        EXPECT_FALSE(offsets->applyConstantOffset(channel, vx4cl::Measurement_t(10, milli, "V"))) << channel;
        EXPECT_EQ(offsets->getConstantOffset(channel).value, 0.0) << channel;
        EXPECT_EQ(offsets->getConstantOffset(channel).unit, "V") << channel;
    }
}

// The sixteen-channel board with offset ramps, connected through the library
// on the `sim` back end, with the protocol dock and the offsets dock on it.
class RampsBoardTest : public ::testing::Test {
protected:
    static constexpr const char *rampsSerial = "RAMPS001";

    void SetUp() override {
        vx4CommLib::registerDeviceFamilies();
        ASSERT_TRUE(sim.addDevice(simDevice(rampsSerial, 254, 27, 129)));
        ASSERT_EQ(vx4CommLib::connect({rampsSerial}), vx4cl::Success);
        connected = true;
        // The device "streams": its commands go out once it has been heard.
        sim.queueReceiveBytes(rampsSerial, board().rxChannel, {0x00});
        dock = std::make_unique<ProtocolDockWidget>();
        offsets = std::make_unique<VoltageOffsetDockWidget>(dock.get());
        ASSERT_TRUE(offsets->hasRampPage());
    }
    void TearDown() override {
        offsets.reset();
        dock.reset();
        if (connected) {
            vx4CommLib::disconnect();
        }
    }

    static const DeviceDefinition_t &board() {
        return vx4CommLib::detail::libraryState.connectedDevices.at(0)->definition();
    }
    // The widget of the Ramp page at (row, column).
    QWidget *rampCell(int row, int column) const {
        auto *tabs = offsets->findChild<QTabWidget *>();
        auto *grid = qobject_cast<QGridLayout *>(tabs->widget(1)->layout());
        QLayoutItem *item = grid->itemAtPosition(row, column);
        return item == nullptr ? nullptr : item->widget();
    }
    // Whether a message written to the board starts the ramp of `channel`
    // from `initial` to `final` mV in `durationMs`.
    bool rampSent(uint16_t channel, double initial, double final, double durationMs) const {
        const DeviceDefinition_t &d = board();
        const size_t length = vx4CommLib::detail::libraryState.connectedDevices.at(0)->getTxMessage().size();
        const std::vector<uint8_t> written = sim.writtenBytes(rampsSerial, d.txChannel);
        for (size_t at = 0; at + length <= written.size(); ++at) {
            if (written[at] != d.txSyncByte) {
                continue;
            }
            const std::vector<uint8_t> message(written.begin() + long(at), written.begin() + long(at + length));
            if (d.voltageOffsetRampStartCoders[channel]->decode(message) == 1 &&
                d.voltageOffsetRampInitialCoders[0][channel]->decode(message) == initial &&
                d.voltageOffsetRampFinalCoders[0][channel]->decode(message) == final &&
                d.voltageOffsetRampDurationCoders[channel]->decode(message) == durationMs) {
                return true;
            }
        }
        return false;
    }

    HomeSandbox home;
    SettingsSandbox settings;
    ftdi::SimDriver sim;
    ScopedDriver installed{sim};
    bool connected = false;
    std::unique_ptr<ProtocolDockWidget> dock;
    std::unique_ptr<VoltageOffsetDockWidget> offsets;
};

// "Start" sends the ramp whatever the protocol dock shows, its refusal
// included, which stays.
TEST_F(RampsBoardTest, StartSendsTheRampWhileARefusalShows) {
    SteppedSpinBox *vhold = dock->parameterBox(ProtocolDockWidget::Voltages, 0);
    ASSERT_NE(vhold, nullptr);
    struct Case_t {
        const char *name;
        std::function<void()> before;
        bool refused;
    };
    const Case_t cases[] = {
        {"nothing refused", [] {}, false},
        {"a refused holding voltage", [&] { vhold->setValue(600.0); }, true},
        {"a refusal shown for another panel", [&] { dock->setCheckMessage(false, QStringLiteral("refused")); }, true},
    };
    const uint16_t channel = 2;
    double initial = -100.0;
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        auto *first = qobject_cast<SteppedSpinBox *>(rampCell(channel + 1, 1));
        auto *last = qobject_cast<SteppedSpinBox *>(rampCell(channel + 1, 3));
        auto *duration = qobject_cast<SteppedSpinBox *>(rampCell(channel + 1, 5));
        auto *start = qobject_cast<QPushButton *>(rampCell(channel + 1, 7));
        ASSERT_TRUE(first != nullptr && last != nullptr && duration != nullptr && start != nullptr);
        ASSERT_EQ(start->text(), QStringLiteral("Start"));
        // Each case its own ramp, told apart by its initial voltage.
        initial += 50.0;
        first->setValue(initial);
        last->setValue(400.0);
        duration->setValue(5.0);
        c.before();
        ASSERT_EQ(dock->areParametersValid(), !c.refused) << dock->messageLabel()->text().toStdString();
        QTest::mouseClick(start, Qt::LeftButton);
        EXPECT_TRUE(waitFor([&] { return rampSent(channel, initial, 400.0, 5.0); }, 20000)) << "no ramp sent";
        EXPECT_EQ(dock->areParametersValid(), !c.refused) << "the refusal stays";
        vhold->setValue(0.0);
    }
}

} // namespace
} // namespace vx4test
