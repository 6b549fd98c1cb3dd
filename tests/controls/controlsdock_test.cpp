// The controls dock on a reshaped test device connected through the library:
// which sections exist, what the device received, which signals went out.
#include "controls/controlsdockwidget.h"
#include "controls/filteroptions.h"
#include "devicelib/vx4commlibstate.h"
#include "tests/controls/controlstestdevice.h"
#include "widgets/collapsiblesection.h"

#include <QDoubleSpinBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

// Both macros make the types storable in a QVariant, so that a spy's recorded arguments can be
// unpacked with value<Measurement_t>() and value<RangedMeasurement_t>(). They stand outside the
// anonymous namespace because Qt requires them at global scope.
Q_DECLARE_METATYPE(vx4cl::Measurement_t)
Q_DECLARE_METATYPE(vx4cl::RangedMeasurement_t)

namespace {

using controlstest::ConnectedDevice;
using controlstest::DeviceShape_t;
using vx4cl::Measurement_t;
using vx4cl::RangedMeasurement_t;

// Holds one connected device, one dock and the spies on the dock. A test fills a DeviceShape_t,
// calls build() once, then clicks buttons or calls slots and compares the device's state with the
// recorded signals. Tests that go through several shapes call TearDown() between two build()
// calls.
class ControlsDockTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the types are known at run time before a
    // spy has to store them.
    static void SetUpTestSuite() {
        qRegisterMetaType<Measurement_t>("vx4cl::Measurement_t");
        qRegisterMetaType<RangedMeasurement_t>("vx4cl::RangedMeasurement_t");
    }

    // Connects a device of that shape and builds the dock on it.
    void build(const DeviceShape_t &shape) {
        // The new device is constructed before the assignment destroys an old one, and the old
        // one's destructor disconnects the library and unregisters the device type. A second
        // build() therefore needs a TearDown() first, or the new connection would be cut at once.
        device = std::make_unique<ConnectedDevice>(shape);
        // A fatal assertion returns from the enclosing function, which is why build() returns
        // void.
        ASSERT_TRUE(device->connected());
        // The dock takes no device argument and works on what the library has connected, so it can
        // only be built after the connection.
        dock = std::make_unique<ControlsDockWidget>();
        // The spies are attached after construction: signals sent while the dock applies its
        // defaults are not recorded, and the counts in the tests start at zero.
        currentSpy = std::make_unique<QSignalSpy>(dock.get(), &ControlsDockWidget::currentRangeChanged);
        autoSpy = std::make_unique<QSignalSpy>(dock.get(), &ControlsDockWidget::currentRangeAuto);
        rateSpy = std::make_unique<QSignalSpy>(dock.get(), &ControlsDockWidget::samplingRateChanged);
    }

    // Takes everything down in the reverse order of build(): spies before the dock they watch, and
    // the dock before the device it uses. Resetting an empty pointer does nothing, so the
    // framework's own call after a test that has already called this is harmless.
    void TearDown() override {
        rateSpy.reset();
        autoSpy.reset();
        currentSpy.reset();
        dock.reset();
        device.reset();
    }

    // Looks the section up by object name, at any depth, and gives nullptr when the dock built
    // none with that title. Tests use that to tell an absent section from a hidden one.
    CollapsibleSection *section(const QString &title) const { return dock->findChild<CollapsibleSection *>(title); }
    // Collects the section's radio buttons in the order findChildren returns them; the tests use
    // the position as the index of the option. The section must exist, since its pointer is used
    // unchecked.
    QList<QAbstractButton *> buttons(const QString &title) const {
        QList<QAbstractButton *> out;
        for (QRadioButton *button : section(title)->findChildren<QRadioButton *>()) {
            out << button;
        }
        return out;
    }
    // Captions in the same order as buttons(), so one comparison checks both the offered options
    // and their order.
    QStringList texts(const QString &title) const {
        QStringList out;
        for (QAbstractButton *button : buttons(title)) {
            out << button->text();
        }
        return out;
    }
    // A copy of the selected range index of each channel, for the first connected device only.
    std::vector<uint16_t> deviceCurrentRanges() const { return device->definition().selectedCurrentRangesIdx; }

    // Declared first, so it is destroyed last even if the members go without TearDown().
    std::unique_ptr<ConnectedDevice> device;
    std::unique_ptr<ControlsDockWidget> dock;
    // Argument 0 is the range and argument 1 the channel, counted from 0.
    std::unique_ptr<QSignalSpy> currentSpy;
    // Argument 0 is true when Auto is chosen and false when a range replaces it.
    std::unique_ptr<QSignalSpy> autoSpy;
    // Argument 0 is the base rate and argument 1 the base rate times the oversampling ratio.
    std::unique_ptr<QSignalSpy> rateSpy;
};

// Expected captions are made with the library's own formatting, and the same call turns ranges
// into strings that can be compared.
QString label(const RangedMeasurement_t &range) {
    return QString::fromStdString(range.label(8));
}

QString label(const Measurement_t &value) {
    return QString::fromStdString(value.label(8));
}

// With one option there is nothing to choose, so the section is built but hidden, while its only
// option still has to reach the device.
TEST_F(ControlsDockTest, SingleChoicesAreHiddenAndStillApplied) {
    DeviceShape_t shape;
    shape.currentRanges = 1;
    shape.defaultCurrentRanges = {0, 0, 0, 0};
    shape.ratesKHz = {50.0};
    shape.defaultRate = 0;
    build(shape);

    // The dock is never shown here, so isVisible() would be false for each section; isHidden()
    // tells whether a section was hidden explicitly.
    for (const char *title : {"Voltage range", "Current range", "Sampling rate"}) {
        ASSERT_NE(section(title), nullptr) << title;
        EXPECT_TRUE(section(title)->isHidden()) << title;
    }
    EXPECT_EQ(deviceCurrentRanges(), (std::vector<uint16_t>{0, 0, 0, 0}));
    EXPECT_EQ(device->definition().selectedSamplingRateIdx, 0);
    EXPECT_EQ(device->definition().selectedVoltageRangeIdx, 0);
    EXPECT_EQ(section("Oversampling"), nullptr) << "one ratio: no oversampling offered";
}

// Two voltage ranges with the second as default prove that the dock follows the default index and
// does not simply check button 0. Currents and rates come from the shape's own defaults.
TEST_F(ControlsDockTest, SeveralChoicesShowButtonsWithTheDefaultsChecked) {
    DeviceShape_t shape;
    shape.voltageRanges = 2;
    shape.defaultVoltageRange = 1;
    build(shape);
    const vx4cl::DeviceDefinition_t &d = device->definition();

    EXPECT_EQ(texts("Voltage range"), (QStringList{label(d.voltageRangesArray[0]), label(d.voltageRangesArray[1])}));
    EXPECT_TRUE(buttons("Voltage range")[1]->isChecked());
    EXPECT_EQ(d.selectedVoltageRangeIdx, 1);
    QStringList currents;
    for (const RangedMeasurement_t &range : d.currentRangesArray) {
        currents << label(range);
    }
    // Auto comes after the real ranges, so a button's position equals the range index for all
    // buttons but the last.
    EXPECT_EQ(texts("Current range"), currents + QStringList{"Auto"});
    // The shared section shows one choice for all channels and takes it from channel 0, although
    // other channels of this shape have different defaults.
    EXPECT_TRUE(buttons("Current range")[0]->isChecked()) << "channel 0's default";
    EXPECT_EQ(dock->currentRangeIndex(), 0);
    EXPECT_EQ(texts("Sampling rate").size(), 4);
    EXPECT_TRUE(buttons("Sampling rate")[1]->isChecked());
    EXPECT_EQ(d.selectedSamplingRateIdx, 1);
    // Numbered titles belong to the per-channel layout; the shared layout must not create them.
    EXPECT_EQ(section("Current range 1"), nullptr);
}

// Follows the shared section from a range to Auto and back, checking at each step what the device
// holds and what was announced.
TEST_F(ControlsDockTest, AutoThenARangeMovesEveryChannelAndAnnouncesEachInOrder) {
    build(DeviceShape_t{});

    // The last button is Auto.
    buttons("Current range").last()->click();
    EXPECT_EQ(autoSpy->size(), 1);
    EXPECT_TRUE(autoSpy->at(0).at(0).toBool());
    EXPECT_EQ(currentSpy->size(), 0);
    EXPECT_EQ(deviceCurrentRanges(), (std::vector<uint16_t>{0, 0, 0, 0}))
        << "the shared section applied channel 0's default to all; Auto sends nothing";

    // Leaving Auto is announced with false, and the chosen range then goes to all four channels:
    // index 2 gives {2, 2, 2, 2}.
    buttons("Current range")[2]->click();
    ASSERT_EQ(autoSpy->size(), 2);
    EXPECT_FALSE(autoSpy->at(1).at(0).toBool());
    EXPECT_EQ(deviceCurrentRanges(), (std::vector<uint16_t>{2, 2, 2, 2}));
    ASSERT_EQ(currentSpy->size(), 4);
    // One signal per channel in channel order, so record ch must carry channel ch and the same
    // range each time.
    for (int ch = 0; ch < 4; ++ch) {
        EXPECT_EQ(currentSpy->at(ch).at(1).toInt(), ch);
        EXPECT_EQ(label(currentSpy->at(ch).at(0).value<RangedMeasurement_t>()),
                  label(device->definition().currentRangesArray[2]));
    }
    EXPECT_EQ(dock->currentRangeIndex(), 2);
}

// Here each channel has its own section, titled from 1, while the signals count channels from 0.
TEST_F(ControlsDockTest, PerChannelSectionsMoveTheirOwnChannel) {
    DeviceShape_t shape;
    shape.perChannelCurrentRanges = true;
    build(shape);

    EXPECT_EQ(section("Current range"), nullptr);
    for (int ch = 0; ch < 4; ++ch) {
        ASSERT_NE(section(QString("Current range %1").arg(ch + 1)), nullptr);
        // Auto is offered by the shared section only.
        EXPECT_FALSE(texts(QString("Current range %1").arg(ch + 1)).contains("Auto"));
    }
    EXPECT_TRUE(buttons("Current range 4")[2]->isChecked()) << "channel 3's default";

    buttons("Current range 3")[1]->click();
    // The channels start at their defaults {0, 1, 2, 2}. Section 3 is channel 2, so clicking its
    // button 1 changes the third entry alone and gives {0, 1, 1, 2}, with a single signal for
    // channel 2.
    EXPECT_EQ(deviceCurrentRanges(), (std::vector<uint16_t>{0, 1, 1, 2}));
    ASSERT_EQ(currentSpy->size(), 1);
    EXPECT_EQ(currentSpy->at(0).at(1).toInt(), 2);
}

// A second device's channels take the defaults of the same channels of
// their device.
TEST_F(ControlsDockTest, ChannelsOfASecondDeviceTakeTheirDevicesDefaults) {
    DeviceShape_t shape;
    shape.devices = 2;
    shape.perChannelCurrentRanges = true;
    build(shape);
    // Two devices of four channels give eight sections; the four defaults {0, 1, 2, 2} repeat for
    // channels 4 to 7.
    const std::vector<int> expected = {0, 1, 2, 2, 0, 1, 2, 2};
    for (int ch = 0; ch < 8; ++ch) {
        const QList<QAbstractButton *> ranges = buttons(QString("Current range %1").arg(ch + 1));
        ASSERT_EQ(ranges.size(), 3) << ch;
        EXPECT_TRUE(ranges[expected[static_cast<size_t>(ch)]]->isChecked()) << ch;
    }
    // Section 6 is channel 5 across both devices, which is channel 1 of the second one. The signal
    // carries 5, while the second device's own list changes at position 1, from {0, 1, 2, 2} to
    // {0, 2, 2, 2}.
    buttons("Current range 6")[2]->click();
    ASSERT_EQ(currentSpy->size(), 1);
    EXPECT_EQ(currentSpy->at(0).at(1).toInt(), 5);
    // The fixture's definition() reads device 0, so the second device is taken from the library
    // state directly.
    const auto &second = vx4CommLib::detail::libraryState.connectedDevices.at(1)->definition();
    EXPECT_EQ(second.selectedCurrentRangesIdx, (std::vector<uint16_t>{0, 2, 2, 2}));
}

// Commands from automatic ranging: out of the list, while recording, refused.
TEST_F(ControlsDockTest, SetCurrentRangeIgnoresWhatItMustNotSend) {
    DeviceShape_t shape;
    shape.currentRanges = 4;
    shape.acceptedCurrentRanges = 3; // range 3 is offered but refused
    build(shape);
    // The channels are 0 to 3; passing the channel count addresses all of them at once, as the
    // last call of this test shows.
    const int all = 4;

    struct Case_t {
        const char *name;
        int index;
        bool recording;
    };
    // Each case must leave the signals, the device and the index in force untouched. Index 4 is
    // the first one past the four offered ranges. Index 3 is in the list, so the dock lets it
    // through and the device turns it down. The recording case uses the otherwise valid index 1,
    // so only the recording state can stop it.
    for (const Case_t &c : {Case_t{"beyond the list", 4, false}, Case_t{"negative", -1, false},
                            Case_t{"while recording", 1, true}, Case_t{"refused by the device", 3, false}}) {
        // Set for each case, so the case after the recording one runs unlocked again.
        dock->onRecording(c.recording);
        dock->onSetCurrentRange(c.index, all);
        EXPECT_EQ(currentSpy->size(), 0) << c.name;
        EXPECT_EQ(deviceCurrentRanges(), (std::vector<uint16_t>{0, 0, 0, 0})) << c.name;
        EXPECT_EQ(dock->currentRangeIndex(), 0) << c.name << ": the index in force stays";
    }
    dock->onRecording(false);
    // One step up from index 0 gives 1, which the device accepts. All four channels move and
    // announce it, and unlike a click on a range button after Auto, this sends no Auto signal.
    dock->onSetCurrentRange(dock->currentRangeIndex() + 1, all);
    EXPECT_EQ(deviceCurrentRanges(), (std::vector<uint16_t>{1, 1, 1, 1}));
    EXPECT_EQ(currentSpy->size(), 4);
    EXPECT_EQ(autoSpy->size(), 0);
    EXPECT_EQ(dock->currentRangeIndex(), 1);
}

// The test device has one general-purpose channel, "Voltage reference", with
// two ranges (range 1 by default).
TEST_F(ControlsDockTest, GpRangesAreCheckedBeforeAnythingIsTouched) {
    DeviceShape_t shape;
    shape.reference = {100.0};
    build(shape);
    // Local to this test because no other test needs the general-purpose signal; it goes out of
    // scope before TearDown() destroys the dock.
    QSignalSpy gp(dock.get(), &ControlsDockWidget::gpRangeChanged);
    ASSERT_EQ(buttons("Voltage reference").size(), 2);
    EXPECT_TRUE(buttons("Voltage reference")[1]->isChecked());
    // Range 1 is applied at construction, so a wrongly accepted index 0 in the cases below would
    // show as a change.
    EXPECT_EQ(device->definition().selectedGpRangesIdx, std::vector<uint16_t>{1});

    struct Case_t {
        const char *name;
        int index, channel;
        bool recording;
    };
    // With one channel of two ranges, channel 1 and index 2 are the first values past the end. The
    // last case, index 0 on channel 0, is valid in itself and is stopped by recording alone.
    for (const Case_t &c : {Case_t{"channel beyond the count", 0, 1, false}, Case_t{"negative channel", 0, -1, false},
                            Case_t{"index beyond the channel's ranges", 2, 0, false},
                            Case_t{"negative index", -1, 0, false}, Case_t{"while recording", 0, 0, true}}) {
        dock->onRecording(c.recording);
        dock->onSetGpRange(c.index, c.channel);
        EXPECT_EQ(gp.size(), 0) << c.name;
        EXPECT_EQ(device->definition().selectedGpRangesIdx, std::vector<uint16_t>{1}) << c.name;
    }
    // The lock has to be lifted before the valid change below can get through.
    dock->onRecording(false);

    // A general-purpose range can move the reference range: the shown
    // reference is applied again before the range is announced.
    auto *reference = dock->findChild<QDoubleSpinBox *>("voltageReference");
    ASSERT_NE(reference, nullptr);
    // Changes the box without finishing the edit, so the device still holds 0. The next range
    // change is then the only thing that can send 50.
    reference->setValue(50.0);
    EXPECT_DOUBLE_EQ(device->definition().appliedVoltageReference.value, 0.0);
    dock->onSetGpRange(0, 0);
    EXPECT_EQ(device->definition().selectedGpRangesIdx, std::vector<uint16_t>{0});
    ASSERT_EQ(gp.size(), 1);
    EXPECT_EQ(gp.at(0).at(1).toInt(), 0);
    EXPECT_EQ(label(gp.at(0).at(0).value<RangedMeasurement_t>()), label(device->definition().gpRangesArray[0][0]));
    // The device holds the reference with the opposite sign of the one shown: 50 in the box is -50
    // in the definition, hence the minus.
    EXPECT_DOUBLE_EQ(-device->definition().appliedVoltageReference.value, 50.0);
}

// The shape offers several options for most controls, so that the sections to be locked exist
// beside a filter section that must stay usable.
TEST_F(ControlsDockTest, RecordingLocksTheRangeAndRateSectionsOnly) {
    DeviceShape_t shape;
    shape.voltageRanges = 2;
    shape.oversampling = {1, 4};
    shape.stimulusFilterHz = {100.0, 1000.0};
    shape.reference = {100.0};
    build(shape);

    // Changing one of these would alter the scaling or timing of data being recorded; the command
    // filter is left out and checked separately.
    const QStringList locked = {"Voltage range", "Current range", "Voltage reference", "Sampling rate",
                                "Oversampling"};
    EXPECT_FALSE(dock->rangesLocked());
    dock->onRecording(true);
    EXPECT_TRUE(dock->rangesLocked()) << "the dock tells the lock it shows";
    for (const QString &title : locked) {
        EXPECT_FALSE(section(title)->isEnabled()) << title.toStdString();
    }
    EXPECT_TRUE(section("Voltage command filter")->isEnabled());
    dock->onRecording(false);
    EXPECT_FALSE(dock->rangesLocked());
    // Unlocking is checked on the same list, so a section that stayed disabled after the recording
    // would show up.
    for (const QString &title : locked) {
        EXPECT_TRUE(section(title)->isEnabled()) << title.toStdString();
    }
}

// Checks both arguments of the rate signal: the base rate must stay the device's real rate, and
// only the second argument may grow with the ratio.
TEST_F(ControlsDockTest, AnnouncedRateIsTheRealRateTimesTheRatio) {
    DeviceShape_t shape;
    shape.ratesKHz = {1.25, 5.0};
    shape.defaultRate = 0;
    shape.acceptedRates = 1; // 5 kHz is offered but refused
    shape.oversampling = {1, 4};
    build(shape);
    ASSERT_NE(section("Oversampling"), nullptr);
    EXPECT_EQ(texts("Oversampling"), (QStringList{"x1", "x4"}));

    struct Case_t {
        const char *button;
        int index;
        double base, rate;
    };
    // x4 on 1.25 kHz announces 5.0, and going back to x1 announces 1.25 again. The base is 1.25 in
    // both cases.
    for (const Case_t &c : {Case_t{"Oversampling", 1, 1.25, 5.0}, Case_t{"Oversampling", 0, 1.25, 1.25}}) {
        rateSpy->clear();
        buttons(c.button)[c.index]->click();
        ASSERT_EQ(rateSpy->size(), 1) << c.index;
        const auto base = rateSpy->at(0).at(0).value<Measurement_t>();
        const auto rate = rateSpy->at(0).at(1).value<Measurement_t>();
        EXPECT_DOUBLE_EQ(base.value, c.base);
        EXPECT_DOUBLE_EQ(rate.value, c.rate);
        // Multiplying by the ratio must keep the kilohertz prefix; 5.0 with another prefix would
        // pass the value check and still be wrong.
        EXPECT_EQ(rate.prefix, vx4cl::noPrefixIndex + 1);
        EXPECT_EQ(device->oversamplingIdx(), static_cast<uint32_t>(c.index));
    }

    rateSpy->clear();
    // Index 1 is in the shown list but past the one rate the device accepts, so the selection
    // stays at 0.
    dock->onRequestSamplingRate(1);
    EXPECT_EQ(rateSpy->size(), 0) << "a refused rate is not announced";
    EXPECT_EQ(device->definition().selectedSamplingRateIdx, 0);
}

// The names must follow the cut-offs, not the positions: with 10 kHz before 1 kHz the first button
// is the high bandwidth.
TEST_F(ControlsDockTest, FilterButtonsNameTheirBandwidthInTheDevicesOrder) {
    struct Case_t {
        std::vector<double> hz;
        QStringList names;
    };
    // Six options have no set of names, so their captions are expected to be the bare values.
    const Case_t cases[] = {
        {{10000.0, 1000.0}, {"High bandwidth", "Low bandwidth"}},
        {{100.0, 1000.0, 10000.0}, {"Low bandwidth", "Mid bandwidth", "High bandwidth"}},
        {{1.0, 2.0, 3.0, 4.0, 5.0, 6.0}, {}},
    };
    for (const Case_t &c : cases) {
        DeviceShape_t shape;
        shape.stimulusFilterHz = c.hz;
        shape.referenceFilterHz = c.hz;
        // Option 1 is the default because an untouched field could also read 0, which would hide a
        // default that was never sent.
        shape.defaultStimulusFilter = 1;
        build(shape);
        for (const char *title : {"Voltage command filter", "Voltage reference filter"}) {
            ASSERT_NE(section(title), nullptr) << title;
            QStringList expected;
            for (size_t i = 0; i < c.hz.size(); ++i) {
                // Built like the definition's own options, in hertz without a prefix, so both
                // captions come from equal values.
                const QString value = label(Measurement_t(c.hz[i], vx4cl::noPrefixIndex, "Hz"));
                expected << (c.names.isEmpty() ? value : value + " - " + c.names[static_cast<int>(i)]);
            }
            EXPECT_EQ(texts(title), expected) << title;
        }
        EXPECT_EQ(device->stimulusFilter(), 1u) << "the default reached the device";
        buttons("Voltage command filter")[0]->click();
        EXPECT_EQ(device->stimulusFilter(), 0u);
        // Drops this shape's dock and device before the next build() connects another one.
        TearDown();
    }
}

// Differs from the ranges and rates, whose single choice is hidden: a lone filter option stays
// visible.
TEST_F(ControlsDockTest, SingleFilterOptionIsShownOnceTheVoltageRangeOffersIt) {
    DeviceShape_t shape;
    shape.stimulusFilterHz = {1000.0};
    build(shape);
    ASSERT_NE(section("Voltage command filter"), nullptr);
    EXPECT_FALSE(section("Voltage command filter")->isHidden());
}

// A filter the device offers in one voltage range only: any other range
// hides its section and applies its lowest cut-off, whichever end of the
// list that is; back in its range the section shows and keeps that choice.
TEST_F(ControlsDockTest, AVoltageRangeThatForbidsAFilterHidesItAndAppliesItsLowestCutOff) {
    // One click and the state expected after it. The steps of a case build on each other, because
    // the device keeps the filter of the step before.
    struct Step_t {
        int voltageRange; // -1: as built (the default range 0 applied)
        bool stimulusShown;
        uint32_t stimulus; // the option the device holds
        bool referenceShown;
        uint32_t reference;
    };
    struct Case_t {
        const char *name;
        std::vector<double> stimulusHz, referenceHz;
        uint16_t defaultStimulus;
        // The voltage range each filter is limited to, with -1 for a filter that has no such
        // limit.
        int16_t stimulusRange, referenceRange;
        std::vector<Step_t> steps;
    };
    // In the first case the default is option 2, 10 kHz. Range 1 hides the section and applies
    // option 0, 100 Hz; back in range 0 the section shows again and option 0 stays, not the
    // default. In the second the list descends, so the lowest cut-off is option 1, and it already
    // replaces default 0 at construction, because range 0 forbids the filter. In the third, each
    // range change hides one section and shows the other.
    const Case_t cases[] = {
        {"ascending command filter of range 0",
         {100.0, 1000.0, 10000.0},
         {},
         2,
         0,
         -1,
         {{-1, true, 2, false, 0}, {1, false, 0, false, 0}, {0, true, 0, false, 0}}},
        {"descending command filter of range 1",
         {10000.0, 1000.0},
         {},
         0,
         1,
         -1,
         {{-1, false, 1, false, 0}, {1, true, 1, false, 0}, {0, false, 1, false, 0}}},
        {"one filter per range",
         {10000.0, 100.0},
         {100.0, 1000.0, 5000.0},
         0,
         0,
         1,
         {{-1, true, 0, false, 0}, {1, false, 1, true, 0}, {0, true, 1, false, 0}}},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceShape_t shape;
        shape.voltageRanges = 2;
        shape.stimulusFilterHz = c.stimulusHz;
        shape.referenceFilterHz = c.referenceHz;
        shape.defaultStimulusFilter = c.defaultStimulus;
        shape.stimulusFilterRange = c.stimulusRange;
        shape.referenceFilterRange = c.referenceRange;
        build(shape);
        for (const Step_t &step : c.steps) {
            SCOPED_TRACE(step.voltageRange);
            // The first step clicks nothing and checks what construction alone did.
            if (step.voltageRange >= 0) {
                buttons("Voltage range")[step.voltageRange]->click();
            }
            ASSERT_NE(section("Voltage command filter"), nullptr);
            EXPECT_EQ(!section("Voltage command filter")->isHidden(), step.stimulusShown);
            EXPECT_EQ(device->stimulusFilter(), step.stimulus);
            // Without reference options the reference columns of the table are placeholders and
            // are not compared.
            if (!c.referenceHz.empty()) {
                ASSERT_NE(section("Voltage reference filter"), nullptr);
                EXPECT_EQ(!section("Voltage reference filter")->isHidden(), step.referenceShown);
                EXPECT_EQ(device->referenceFilter(), step.reference);
            }
        }
        TearDown();
    }
}

// Tests the two helpers directly, without a dock or a device.
TEST(FilterOptions, OrderAndNames) {
    // 10 kHz and 100 Hz are chosen because the bare numbers order the other way round: 10 is less
    // than 100, so only a comparison that includes the prefix finds this list descending.
    const Measurement_t kHz10(10.0, vx4cl::noPrefixIndex + 1, "Hz");
    const Measurement_t hz100(100.0, vx4cl::noPrefixIndex, "Hz");
    const Measurement_t volt(5.0, vx4cl::noPrefixIndex, "V");
    EXPECT_TRUE(filterOptionsDescending({kHz10, hz100})) << "compared across prefixes";
    EXPECT_FALSE(filterOptionsDescending({hz100, kHz10}));
    EXPECT_FALSE(filterOptionsDescending({kHz10, volt})) << "different units count as ascending";
    EXPECT_FALSE(filterOptionsDescending({kHz10}));

    struct Case_t {
        size_t n;
        bool descending;
        QStringList names;
    };
    // Names exist for two to five options; one or six give an empty list. Four options have two
    // middle names and no plain "Mid", which comes back with five. Descending lists use the same
    // names from high to low.
    const Case_t cases[] = {
        {1, false, {}},
        {2, true, {"High bandwidth", "Low bandwidth"}},
        {4, false, {"Low bandwidth", "Mid low bandwidth", "Mid high bandwidth", "High bandwidth"}},
        {5, true, {"High bandwidth", "Mid high bandwidth", "Mid bandwidth", "Mid low bandwidth", "Low bandwidth"}},
        {6, false, {}},
    };
    for (const Case_t &c : cases) {
        EXPECT_EQ(bandwidthNames(c.n, c.descending), c.names) << c.n;
    }
}

// Each result is a bit mask per voltage range: 1 for the command filter, 2 for the reference
// filter, 3 for both, 0 for neither. A limit of -1 allows the filter in all ranges.
TEST(FilterOptions, AvailabilityPerVoltageRange) {
    struct Case_t {
        const char *name;
        size_t ranges;
        int command, reference;
        std::vector<int> expected;
    };
    // In "one range each", the command filter belongs to range 0 and the reference filter to range
    // 1 of three, which gives 1, 2 and 0. In the last case index 5 matches none of the two ranges,
    // so only the reference bit remains, in range 0.
    const Case_t cases[] = {
        {"no restriction", 2, -1, -1, {3, 3}},
        {"command filter in range 0 only", 2, 0, -1, {3, 2}},
        {"one range each", 3, 0, 1, {1, 2, 0}},
        {"both in the same range", 2, 1, 1, {0, 3}},
        {"an index beyond the ranges matches none", 2, 5, 0, {2, 0}},
    };
    for (const Case_t &c : cases) {
        EXPECT_EQ(filterAvailability(c.ranges, c.command, c.reference), c.expected) << c.name;
    }
}

// The colour list is shorter than the number of LEDs, to cover the fallback.
TEST_F(ControlsDockTest, LedsSwitchOnAtConstructionAndFollowTheirButtons) {
    DeviceShape_t shape;
    shape.leds = 3;
    shape.ledColors = {0xFF0000, 0x00FF00}; // the third has no colour
    build(shape);

    for (size_t k = 0; k < 3; ++k) {
        EXPECT_TRUE(device->led(k)) << k;
    }
    const QList<QPushButton *> leds = section("LEDs")->findChildren<QPushButton *>();
    ASSERT_EQ(leds.size(), 3);
    // 0xFF0000 splits into red 255, green 0 and blue 0; the LED without a colour gets mid grey.
    EXPECT_EQ(leds[0]->styleSheet(), "background-color: rgb(255, 0, 0)");
    EXPECT_EQ(leds[2]->styleSheet(), "background-color: rgb(128, 128, 128)");
    // The LED was on, so one click switches it off, and its neighbour must keep its state.
    leds[1]->click();
    EXPECT_FALSE(device->led(1));
    EXPECT_TRUE(device->led(0));
}

// One default of each kind differs from zero, so the checks after build() can tell a sent default
// from an empty message.
TEST_F(ControlsDockTest, DeviceDefinedSwitchesAndOptionsSendTheirDefaultsThenTheUsersChoice) {
    DeviceShape_t shape;
    shape.switches = {"Trigger selection", "Ground"};
    shape.switchDefaults = {false, true};
    shape.options = {"Mode", "Empty"};
    shape.choices = {{"A", "B", "C"}, {}};
    shape.optionDefaults = {2, 0};
    build(shape);

    EXPECT_FALSE(device->customSwitch(0));
    EXPECT_TRUE(device->customSwitch(1));
    QPushButton *trigger = nullptr;
    // Device-defined switches are plain push buttons, found here by caption because buttons()
    // collects radio buttons only.
    for (QPushButton *button : dock->findChildren<QPushButton *>()) {
        if (button->text() == "Trigger selection") {
            trigger = button;
        }
    }
    ASSERT_NE(trigger, nullptr);
    trigger->click();
    EXPECT_TRUE(device->customSwitch(0));

    EXPECT_EQ(device->customOption(0), 2u);
    EXPECT_EQ(section("Empty"), nullptr) << "an option without choices gets no section";
    rateSpy->clear();
    buttons("Mode")[1]->click();
    EXPECT_EQ(device->customOption(0), 1u);
    // No option of this shape is marked as clock divider, so choosing one must leave the rate
    // signal silent.
    EXPECT_EQ(rateSpy->count(), 0) << "an option that leaves the clock announces no rate";
}

TEST_F(ControlsDockTest, ClockDividerChoicesAnnounceTheDividedRate) {
    // Rates 1.25, 5, 50 and 200 kHz, 5 kHz selected; the divider's choices
    // halve the device's clock each.
    DeviceShape_t shape;
    shape.options = {"Clock Divider"};
    shape.choices = {{"/ 1", "/ 2", "/ 4", "/ 8"}};
    shape.optionDefaults = {0};
    shape.clockDividerOption = 0;
    build(shape);
    // Reads the base rate of the newest signal; it must not be called before one has been
    // recorded.
    auto lastRate = [&] { return rateSpy->last().at(0).value<Measurement_t>(); };

    rateSpy->clear();
    // Choice 2 divides by 4, so the selected 5 kHz is announced as 1.25 kHz.
    buttons("Clock Divider")[2]->click();
    ASSERT_EQ(rateSpy->count(), 1);
    EXPECT_DOUBLE_EQ(lastRate().value, 1.25);
    EXPECT_EQ(lastRate().prefix, 6);
    EXPECT_DOUBLE_EQ(rateSpy->last().at(1).value<Measurement_t>().value, 1.25) << "no oversampling";

    // A rate chosen afterwards is announced divided as well.
    buttons("Sampling rate")[3]->click();
    // Rate 3 is 200 kHz, and the divider is still at 4: 200 / 4 = 50.
    ASSERT_EQ(rateSpy->count(), 2);
    EXPECT_DOUBLE_EQ(lastRate().value, 50.0);

    // Dividing by 1 brings back the full 200 kHz, which shows that the dock divides the chosen
    // rate and not the one announced last.
    buttons("Clock Divider")[0]->click();
    ASSERT_EQ(rateSpy->count(), 3);
    EXPECT_DOUBLE_EQ(lastRate().value, 200.0);
}

TEST_F(ControlsDockTest, NumericValuesTakeDecimalsFromTheirStep) {
    struct Case_t {
        double step;
        int decimals;
    };
    // The decimals are the fewest that can show one step: 0.25 needs two, 5 none and 0.001 three.
    for (const Case_t &c : {Case_t{0.25, 2}, Case_t{5.0, 0}, Case_t{0.001, 3}}) {
        DeviceShape_t shape;
        shape.numerics = {"Gain"};
        shape.numericStep = c.step;
        build(shape);
        auto *box = dock->findChild<QDoubleSpinBox *>("Gain");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->decimals(), c.decimals) << c.step;
        EXPECT_DOUBLE_EQ(device->customNumeric(0), 10.0) << "the default reached the device";
        box->setValue(20.0);
        // setValue() does not emit editingFinished, so the test emits it as if the user had left
        // the field.
        emit box->editingFinished();
        EXPECT_DOUBLE_EQ(device->customNumeric(0), 20.0);
        TearDown();
    }
}

// Two reference ranges of different width show what happens to a value that no longer fits.
TEST_F(ControlsDockTest, VoltageReferenceIsAppliedAgainInANewRange) {
    DeviceShape_t shape;
    shape.reference = {100.0, 20.0};
    build(shape);
    auto *box = dock->findChild<QDoubleSpinBox *>("voltageReference");
    ASSERT_NE(box, nullptr);
    EXPECT_DOUBLE_EQ(box->maximum(), 100.0);

    box->setValue(50.0);
    emit box->editingFinished();
    EXPECT_DOUBLE_EQ(-device->definition().appliedVoltageReference.value, 50.0);

    // The new range ends at 20, so the shown 50 is clamped to 20, and the device must receive that
    // value without a further edit.
    buttons("Voltage reference range")[1]->click();
    EXPECT_EQ(device->definition().selectedVoltageReferenceRangeIdx, 1);
    EXPECT_DOUBLE_EQ(box->maximum(), 20.0);
    EXPECT_DOUBLE_EQ(-device->definition().appliedVoltageReference.value, 20.0) << "clamped and sent again";
}

} // namespace
