// The all-channels controls dock on a reshaped test device connected through
// the library: which row buttons exist for which library answers, the pulse
// groups, and Return/Enter in a pulse's boxes.
#include "controls/allchannelscontrolsdockwidget.h"
#include "tests/controls/controlstestdevice.h"
#include "widgets/steppedspinbox.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using controlstest::ConnectedDevice;
using controlstest::DeviceShape_t;

// Holds a connected device and the dock built on it. The dock is always destroyed before the
// device: build() and TearDown() reset them in that order, and the member order gives the same
// result on destruction.
class AllChannelsDockTest : public ::testing::Test {
protected:
    void build(const DeviceShape_t &shape) {
        // One device at a time: the previous one disconnects first.
        dock.reset();
        // Needed although the next line assigns a new device: make_unique would construct that one
        // before the assignment destroyed the old one, and two would exist at once.
        device.reset();
        device = std::make_unique<ConnectedDevice>(shape);
        ASSERT_TRUE(device->connected());
        // The dock receives no device as an argument, so the connection has to be up before it is
        // constructed.
        dock = std::make_unique<AllChannelsControlsDockWidget>();
    }

    void TearDown() override {
        dock.reset();
        device.reset();
    }

    // Finds a control by type and object name. The result is null when the dock has no such
    // control, which is how the tests check for absence.
    template <typename T = QPushButton> T *child(const char *name) const {
        return dock->findChild<T *>(QString::fromLatin1(name));
    }
    // Reports the buttons that exist in the fixed order of this name list, not in layout order, so
    // the result can be compared with a literal list.
    QStringList rowButtons() const {
        QStringList out;
        for (const char *name :
             {"baselineButton", "stimulusButton", "offsetButton", "zapButton", "channelsOnButton", "hideButton"}) {
            if (child(name) != nullptr) {
                out << name;
            }
        }
        return out;
    }
    // Decodes the voltage from the device's message with the device's own coder, so a test
    // compares what the pulse carried and not just what the box displays.
    double insertionVoltage() const {
        return device->definition().insertionPulseVoltageCoder->decode(device->message());
    }

    std::unique_ptr<ConnectedDevice> device;
    std::unique_ptr<AllChannelsControlsDockWidget> dock;
};

// Every per-channel form is offered: only the all-channels form of a feature
// may bring its button.
TEST_F(AllChannelsDockTest, RowButtonsFollowTheAllChannelsFormOfEachFeature) {
    struct Case_t {
        bool stimulus, offset, zap, switches;
        QStringList buttons;
    };
    // Each flag is tried alone and then all together. The baseline button is there even with no
    // flag set, and the switches flag brings two buttons, channelsOnButton and hideButton.
    const Case_t cases[] = {
        {false, false, false, false, {"baselineButton"}},
        {true, false, false, false, {"baselineButton", "stimulusButton"}},
        {false, true, false, false, {"baselineButton", "offsetButton"}},
        {false, false, true, false, {"baselineButton", "zapButton"}},
        {false, false, false, true, {"baselineButton", "channelsOnButton", "hideButton"}},
        {true,
         true,
         true,
         true,
         {"baselineButton", "stimulusButton", "offsetButton", "zapButton", "channelsOnButton", "hideButton"}},
    };
    for (const Case_t &c : cases) {
        DeviceShape_t shape;
        shape.stimulusAll = c.stimulus;
        shape.offsetAll = c.offset;
        shape.zapAll = c.zap;
        shape.switchesAll = c.switches;
        build(shape);
        EXPECT_EQ(rowButtons(), c.buttons) << c.buttons.join(", ").toStdString();
        // These shapes do not ask for any pulse, so neither pulse button is expected whichever row
        // buttons exist.
        EXPECT_EQ(child("insertionPulseButton"), nullptr);
        EXPECT_EQ(child("referencePulseButton"), nullptr);
    }
}

TEST_F(AllChannelsDockTest, RowButtonsEmitTheirState) {
    DeviceShape_t shape;
    // All four forms are needed here: the loop below clicks all six row buttons through child(),
    // which returns null for a missing one.
    shape.stimulusAll = shape.offsetAll = shape.zapAll = shape.switchesAll = true;
    build(shape);
    QSignalSpy baseline(dock.get(), &AllChannelsControlsDockWidget::baselineTracking);
    QSignalSpy stimulus(dock.get(), &AllChannelsControlsDockWidget::selectStimulusChannel);
    QSignalSpy offset(dock.get(), &AllChannelsControlsDockWidget::digitalOffsetCompensation);
    QSignalSpy zap(dock.get(), &AllChannelsControlsDockWidget::zap);
    QSignalSpy power(dock.get(), &AllChannelsControlsDockWidget::switchChannelsOn);
    QSignalSpy hide(dock.get(), &AllChannelsControlsDockWidget::hideSwitchedOffChannels);
    // channelsOnButton appears twice on purpose. The channels start on, so its first click reports
    // false and its second reports true.
    for (const char *name : {"baselineButton", "stimulusButton", "offsetButton", "zapButton", "channelsOnButton",
                             "hideButton", "channelsOnButton"}) {
        child(name)->click();
    }
    EXPECT_EQ(baseline.takeFirst().at(0).toBool(), true);
    // This button starts checked, so its one click unchecks it and reports false, whereas the
    // baseline, offset and hide buttons report true on their first click.
    EXPECT_EQ(stimulus.takeFirst().at(0).toBool(), false) << "the stimulus button starts checked";
    EXPECT_EQ(offset.takeFirst().at(0).toBool(), true);
    EXPECT_EQ(zap.size(), 1);
    ASSERT_EQ(power.size(), 2);
    EXPECT_FALSE(power.at(0).at(0).toBool()) << "the channels start on";
    EXPECT_TRUE(power.at(1).at(0).toBool());
    EXPECT_EQ(hide.takeFirst().at(0).toBool(), true);
}

TEST_F(AllChannelsDockTest, ReturnAndKeypadEnterFireThePulseOnceWithTheTypedValue) {
    DeviceShape_t shape;
    shape.insertionPulse = true;
    build(shape);
    auto *vIns = child<SteppedSpinBox>("VIns");
    ASSERT_NE(vIns, nullptr);
    ASSERT_NE(child<SteppedSpinBox>("TIns"), nullptr);
    QSignalSpy pulses(child("insertionPulseButton"), &QPushButton::clicked);
    QSignalSpy finished(vIns, &QAbstractSpinBox::editingFinished);

    // The box takes over its text before the click: a typed value between
    // two steps (0.25 mV) is snapped, and the pulse carries what it shows.
    struct Case_t {
        const char *typed;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        double pulse; // 0: no pulse
    };
    // Tab and a letter key must not fire a pulse even though a new number was typed. For 160.2 the
    // nearest step is 641 * 0.25 = 160.25. The expected voltages differ from case to case, so a
    // value left over from an earlier pulse cannot pass.
    const Case_t cases[] = {
        {"120", Qt::Key_Tab, Qt::NoModifier, 0.0},         {"130", Qt::Key_Return, Qt::NoModifier, 130.0},
        {"140", Qt::Key_A, Qt::NoModifier, 0.0},           {"150", Qt::Key_Enter, Qt::KeypadModifier, 150.0},
        {"160.2", Qt::Key_Return, Qt::NoModifier, 160.25},
    };
    for (const Case_t &c : cases) {
        // Both spies are emptied per case, so the counts below belong to this key press alone.
        pulses.clear();
        finished.clear();
        // With the old text selected, the typed digits replace it instead of being added to it.
        vIns->selectAll();
        QTest::keyClicks(vIns, c.typed);
        QTest::keyClick(vIns, c.key, c.modifiers);
        EXPECT_EQ(pulses.size(), c.pulse != 0.0 ? 1 : 0) << c.typed;
        if (c.pulse != 0.0) {
            EXPECT_DOUBLE_EQ(insertionVoltage(), c.pulse) << c.typed << ": the pulse carries the shown value";
            EXPECT_DOUBLE_EQ(vIns->value(), c.pulse) << c.typed;
            // Firing the pulse must not swallow the key: the box also ends its editing, and does
            // so once.
            EXPECT_EQ(finished.size(), 1) << c.typed << ": the box still received the key";
        }
    }
}

TEST_F(AllChannelsDockTest, ReferencePulseGroupsStepByWholeUnits) {
    struct Case_t {
        const char *name;
        bool pulse, train;
        bool trainBoxes;
    };
    // With both forms on offer the single pulse wins, so the train's boxes Pref and Nref appear
    // only when the train is the sole form.
    for (const Case_t &c : {Case_t{"pulse", true, false, false}, Case_t{"train", false, true, true},
                            Case_t{"both: the pulse only", true, true, false}}) {
        DeviceShape_t shape;
        shape.insertionPulse = true;
        shape.referencePulse = c.pulse;
        shape.referencePulseTrain = c.train;
        // Sets the upper bound expected of Nref below; the range is then 1 to 7, starting at 1.
        shape.trainPulses = 7;
        build(shape);
        auto *vRef = child<SteppedSpinBox>("Vref");
        ASSERT_NE(vRef, nullptr) << c.name;
        EXPECT_DOUBLE_EQ(vRef->singleStep(), 1.0) << c.name;
        EXPECT_EQ(vRef->decimals(), 0) << c.name;
        // Both pulse groups are on the same dock, so this shows that the whole-unit step of Vref
        // does not carry over to VIns.
        EXPECT_DOUBLE_EQ(child<SteppedSpinBox>("VIns")->singleStep(), 0.25) << "the insertion pulse keeps its step";
        EXPECT_NE(child("overrideButton"), nullptr) << c.name;
        EXPECT_EQ(child<SteppedSpinBox>("Pref") != nullptr, c.trainBoxes) << c.name;
        auto *nRef = child<QSpinBox>("Nref");
        // Presence is compared with the expected flag first; the range is then checked only where
        // the box exists.
        ASSERT_EQ(nRef != nullptr, c.trainBoxes) << c.name;
        if (nRef != nullptr) {
            EXPECT_EQ(nRef->minimum(), 1);
            EXPECT_EQ(nRef->maximum(), 7);
            EXPECT_EQ(nRef->value(), 1);
        }
    }
}

TEST_F(AllChannelsDockTest, ReturnInTheReferenceBoxesFiresTheReferencePulse) {
    DeviceShape_t shape;
    shape.referencePulse = true;
    build(shape);
    auto *vRef = child<SteppedSpinBox>("Vref");
    // Counts clicks of the button itself: Return in the box has to act as exactly one click.
    QSignalSpy pulses(child("referencePulseButton"), &QPushButton::clicked);
    vRef->selectAll();
    QTest::keyClicks(vRef, "42");
    QTest::keyClick(vRef, Qt::Key_Return);
    EXPECT_EQ(pulses.size(), 1);
    // 42 lies on the whole-unit grid of this box, so it arrives unchanged in the device's message.
    EXPECT_DOUBLE_EQ(device->definition().referencePulseVoltageCoder->decode(device->message()), 42.0);
}

} // namespace
