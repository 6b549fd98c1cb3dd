// The compensations dock on a test device with CFast compensation, connected
// through the library, with a private settings store: what each channel of
// the device received, what the store holds, and the recording tag.
#include "controls/compensationknob.h"
#include "controls/compensationsdockwidget.h"
#include "tests/controls/controlstestdevice.h"
#include "tests/support/recordingtestsupport.h"
#include "widgets/activationbutton.h"

#include <QComboBox>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using controlstest::ConnectedDevice;
using controlstest::DeviceShape_t;

// Keeps the settings store, the device and the dock for one test. The store is declared first, so
// it is destroyed after the other two. combo and knob point at children of the dock and are valid
// only until it is reset; build() looks them up again.
class CompensationsDockTest : public ::testing::Test {
protected:
    // Stored values per channel, then the device and the dock.
    void build(uint16_t channels, const std::vector<double> &stored) {
        // Written before the dock exists, because the dock takes its start values from the store.
        // Channels beyond the end of the list get no entry.
        for (size_t i = 0; i < stored.size(); ++i) {
            settings.set(QStringLiteral("Compensations/cFast%1").arg(i).toLatin1().constData(), stored[i]);
        }
        DeviceShape_t shape;
        shape.current = channels;
        shape.cFast = true;
        device = std::make_unique<ConnectedDevice>(shape);
        ASSERT_TRUE(device->connected());
        dock = std::make_unique<CompensationsDockWidget>();
        combo = dock->findChild<QComboBox *>("channelCombo");
        knob = dock->findChild<CompensationKnob *>("cFastKnob");
        ASSERT_NE(combo, nullptr);
        ASSERT_NE(knob, nullptr);
    }

    void TearDown() override {
        dock.reset();
        device.reset();
    }

    std::vector<double> deviceValues() const { return device->definition().cFastCompensationValues; }
    std::vector<bool> deviceStates() const { return device->definition().cFastCompensationStates; }
    // Reads the store through a QSettings of its own, independent of what the dock holds. The
    // result is invalid when the key does not exist.
    QVariant stored(int channel) const {
        return QSettings().value(QStringLiteral("Compensations/cFast%1").arg(channel));
    }
    void activationClick() { dock->findChild<ActivationButton *>()->click(); }

    vx4test::SettingsSandbox settings;
    std::unique_ptr<ConnectedDevice> device;
    std::unique_ptr<CompensationsDockWidget> dock;
    QComboBox *combo = nullptr;
    CompensationKnob *knob = nullptr;
};

TEST_F(CompensationsDockTest, EachChannelStartsWithItsOwnStoredValue) {
    build(4, {6.0, 8.0, 10.0});
    // Four channels plus the entry for all of them. Indexes count from 0 and the labels from 1, so
    // index 4 is "All Ch.".
    EXPECT_EQ(combo->count(), 5);
    EXPECT_EQ(combo->itemText(0), "Ch. 1");
    EXPECT_EQ(combo->itemText(4), "All Ch.");
    EXPECT_DOUBLE_EQ(knob->value(), 6.0) << "the knob shows channel 0's value";
    EXPECT_EQ(deviceValues(), (std::vector<double>{6.0, 8.0, 10.0, 2.0})) << "channel 3 takes the default";
    EXPECT_EQ(device->definition().cFastCompensatedChannel, 0);
    // Loading the stored values must not switch the compensation on for any channel.
    EXPECT_EQ(deviceStates(), std::vector<bool>(4, false));
}

TEST_F(CompensationsDockTest, AllChannelsWritesEveryKeyAndReachesEveryChannelOneByOne) {
    build(4, {6.0, 8.0});
    combo->setCurrentIndex(4);
    // A single knob move with "All Ch." selected has to change all four device values and all four
    // stored keys, including those of channels 2 and 3, which had none.
    knob->setValue(14.0);
    EXPECT_EQ(deviceValues(), std::vector<double>(4, 14.0));
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(stored(i).toDouble(), 14.0) << i;
    }
    activationClick();
    EXPECT_EQ(deviceStates(), std::vector<bool>(4, true));
    // The field names one channel, 0 to 3 here, while the combo index for all channels is 4 and
    // must not be passed on.
    EXPECT_LT(device->definition().cFastCompensatedChannel, 4) << "the library is never given the channel count";
}

TEST_F(CompensationsDockTest, SelectingAChannelSendsItsValueOnlyWhenTheKnobMoves) {
    build(3, {6.0, 6.0, 10.0});
    // Removing the key makes a write visible: if the dock stored the value again, the key would
    // come back. Channel 1 has the same 6.0 as channel 0, so the knob stays where it is.
    QSettings().remove("Compensations/cFast1");
    combo->setCurrentIndex(1);
    EXPECT_FALSE(stored(1).isValid()) << "the same value is neither stored nor sent again";
    EXPECT_EQ(device->definition().cFastCompensatedChannel, 1);

    QSettings().remove("Compensations/cFast2");
    // Here the knob moves from 6.0 to 10.0, so the value is stored and the removed key returns.
    combo->setCurrentIndex(2);
    EXPECT_DOUBLE_EQ(knob->value(), 10.0);
    EXPECT_DOUBLE_EQ(stored(2).toDouble(), 10.0);

    knob->setValue(12.0);
    EXPECT_EQ(deviceValues(), (std::vector<double>{6.0, 6.0, 12.0}));
    EXPECT_DOUBLE_EQ(stored(2).toDouble(), 12.0);
    EXPECT_DOUBLE_EQ(stored(0).toDouble(), 6.0);
}

TEST_F(CompensationsDockTest, SelectingAChannelShowsItsActivationWithoutSwitching) {
    build(2, {});
    auto *button = dock->findChild<ActivationButton *>();
    activationClick();
    // The click acts on the selected channel alone, which is channel 0 after build().
    EXPECT_EQ(deviceStates(), (std::vector<bool>{true, false}));
    combo->setCurrentIndex(1);
    EXPECT_FALSE(button->isChecked());
    combo->setCurrentIndex(0);
    EXPECT_TRUE(button->isChecked());
    // Same states as before the two selections: changing the button to match a channel must not
    // act like a click on it.
    EXPECT_EQ(deviceStates(), (std::vector<bool>{true, false}));
}

TEST_F(CompensationsDockTest, RecordingTagsTheValuesInForce) {
    // Made with the library's own label(), so the expected tags follow its number format instead
    // of repeating it.
    const std::string pF12 = vx4cl::Measurement_t(12.0, 1, "F").label(5);
    struct Case_t {
        uint16_t channels;
        bool firstOn;
        std::string tag;
    };
    // With two channels each value is preceded by its channel, c1 or c2, and one that is not
    // active reads off. A single channel has no such prefix.
    const Case_t cases[] = {
        {2, true, "Cp\n c1 " + pF12 + " c2 off"},
        {1, true, "Cp\n " + pF12},
        {1, false, "Cp\n off"},
    };
    for (const Case_t &c : cases) {
        build(c.channels, {12.0});
        // With one channel there is nothing to choose, so the selector is hidden.
        EXPECT_EQ(combo->isHidden(), c.channels == 1);
        if (c.firstOn) {
            activationClick();
        }
        QSignalSpy tags(dock.get(), &CompensationsDockWidget::saveTagString);
        QSignalSpy times(dock.get(), &CompensationsDockWidget::markTagTime);
        // Only the start of a recording gives a tag; the stop signal must leave the spy empty.
        dock->onRecording(false);
        EXPECT_EQ(tags.size(), 0);
        dock->onRecording(true);
        ASSERT_EQ(tags.size(), 1);
        EXPECT_EQ(tags.at(0).at(0).toString().toStdString(), c.tag);
        ASSERT_EQ(times.size(), 1);
        EXPECT_EQ(times.at(0).at(0).toInt(), 0);
        // Called by hand so that the next build() starts without a dock or device. Google Test
        // calls it once more after the test, when resetting the empty pointers does nothing.
        TearDown();
    }
}

} // namespace
