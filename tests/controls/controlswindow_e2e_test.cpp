// The "Controls" dock in the main window, on a real display (Xvfb) and the
// simulated four-channel amplifier, worked as a user works it: another
// current range, "Auto" with a range step asked for by the producer, another
// sampling rate, and the lock of the range and rate sections while the
// writers record. Each choice must reach the device (its decoder) and every
// receiver of the connection.
#include "acquisition/datawriterconsumer.h"
#include "acquisition/devicedataproducer.h"
#include "acquisition/settingsfanout.h"
#include "app/connectedsession.h"
#include "app/homefolders.h"
#include "app/mainwindow.h"
#include "app/metatypes.h"
#include "controls/controlsdockwidget.h"
#include "devicelib/vx4commlib.h"
#include "devices/devicefamilies.h"
#include "plots/gapfreeplotconsumer.h"
#include "tests/support/recordingtestsupport.h"
#include "tests/support/simulateddevicefixture.h"
#include "tests/support/simulatedrecordingsupport.h"
#include "widgets/collapsiblesection.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Reaches the window's connected interface, which has no public accessors.
class ConnectedGuiTestAccess {
public:
    // Gives null while the window holds no session, which is how SetUp tells a connect that failed
    // from one that worked.
    static ConnectedSession *session(MainWindow &w) { return w.session_.get(); }
};

namespace {

using namespace vx4test;
using namespace std::chrono_literals;
using Access = ConnectedGuiTestAccess;
namespace api = vx4CommLib;

// Each test gets its own window, connected to the simulated amplifier through the device box and
// the connect button. The tests click real widgets, then compare with what the simulated device
// reports through amplifier->status().
class ControlsWindow : public SimulatedDeviceTest {
protected:
    // googletest runs this once before the first test of the suite, so both registrations are done
    // before any window is made or any device is connected.
    static void SetUpTestSuite() {
        registerMetaTypes();
        api::registerDeviceFamilies();
    }

    // The order matters: the home folders and the simulated device are there before the window is
    // made, and the channel counts are read only once a session exists. ASSERT_NO_FATAL_FAILURE is
    // needed around the helpers because a fatal failure inside them would otherwise return only
    // from the helper.
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        createHomeFolders();
        ASSERT_NO_FATAL_FAILURE(attachDevice());
        window = std::make_unique<MainWindow>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        auto *deviceBox = window->findChild<QComboBox *>(QStringLiteral("deviceBox"));
        auto *connectButton = window->findChild<QPushButton *>(QStringLiteral("connectButton"));
        ASSERT_NE(deviceBox, nullptr);
        ASSERT_NE(connectButton, nullptr);
        // The serial shows up in the box only after a while, and a click on a disabled button does
        // nothing, so both conditions must hold before the click.
        ASSERT_TRUE(
            waitFor([&] { return deviceBox->findText(serial) >= 0 && connectButton->isEnabled(); }, deviceWaitMs));
        deviceBox->setCurrentIndex(deviceBox->findText(serial));
        QTest::mouseClick(connectButton, Qt::LeftButton);
        // There is no wait here: the session is expected to exist as soon as the click has been
        // handled.
        ASSERT_NE(Access::session(*window), nullptr) << "not connected";
        ASSERT_NO_FATAL_FAILURE(readChannelCounts());
        controls = window->findChild<ControlsDockWidget *>(QStringLiteral("controlsDw"));
        ASSERT_NE(controls, nullptr);
        // Commands go out once the device has been heard.
        ASSERT_NO_FATAL_FAILURE(advance(400ms));
    }

    // The window goes first, while the simulated device it is connected to is still attached. As a
    // fixture member it would otherwise live until after the base class had taken its part down.
    void TearDown() override {
        window.reset();
        SimulatedDeviceTest::TearDown();
    }

    void advance(vx4::Clock::Duration total) { advanceDeviceTime(clock, *driver, total); }

    // Sections are found by object name, which equals the title. A missing section gives an empty
    // list, so the callers' size checks fail before anything is indexed. The callers take a
    // button's position in the list as its range or rate index, with "Auto" last among the ranges.
    QList<QRadioButton *> buttons(const char *title) const {
        auto *section = controls->findChild<CollapsibleSection *>(QString::fromLatin1(title));
        return section != nullptr ? section->findChildren<QRadioButton *>() : QList<QRadioButton *>();
    }
    // Null when no section has that name; the lock test dereferences the result without a check.
    CollapsibleSection *section(const char *title) const {
        return controls->findChild<CollapsibleSection *>(QString::fromLatin1(title));
    }

    // Lets the device's time run until `done` holds for what the simulated
    // device decoded and uses (the commands travel in real time); false when
    // it never does.
    bool untilDevice(const std::function<bool(const vx4sim::SimAmplifierStatus_t &)> &done) {
        // The bound is 200 steps of 50 ms, so 10 s of device time and at least 1 s of real time.
        for (int step = 0; step < 200; ++step) {
            if (done(amplifier->status())) {
                return true;
            }
            // Both waits are needed: advance() moves the device's time, while qWait() runs the
            // event loop and gives the commands real time to travel.
            advance(50ms);
            QTest::qWait(5);
        }
        // One more look, since the last step may have brought the change after its own check.
        return done(amplifier->status());
    }
    // Waits until the device decoded these current ranges.
    bool deviceDecodes(const std::vector<uint16_t> &ranges) {
        // The whole vector is compared, so every channel counts: with four channels and range 1
        // the device must hold {1, 1, 1, 1}.
        return untilDevice([&](const vx4sim::SimAmplifierStatus_t &s) { return s.received.currentRanges == ranges; });
    }

    StillClock clock;
    SettingsSandbox settings;
    HomeSandbox home;
    std::unique_ptr<MainWindow> window;
    // Owned by the window, so it dangles once TearDown has reset that.
    ControlsDockWidget *controls = nullptr;
};

TEST_F(ControlsWindow, ACurrentRangeReachesTheDeviceAndEveryReceiverOfEveryChannel) {
    const QList<QRadioButton *> ranges = buttons("Current range");
    ASSERT_GE(ranges.size(), 3) << "two ranges and \"Auto\"";
    // Always a range other than the selected one, so that the click is a real change: 1 gives 0,
    // anything else gives 1.
    const int chosen = controls->currentRangeIndex() == 1 ? 0 : 1;

    std::vector<std::pair<int, std::string>> received;
    // The context object of the connection. It is declared after `received` and so destroyed
    // before it, which ends the connection while the captured vector still exists.
    QObject receiver;
    QObject::connect(
        &Access::session(*window)->settings(), &SettingsFanOut::currentRangeChanged, &receiver,
        [&received](vx4cl::RangedMeasurement_t range, int channel) { received.emplace_back(channel, range.label(8)); });
    // The click lands near the left edge, on the indicator. A radio button stretched by its layout
    // reacts only over its indicator and text, so a click at its centre could miss.
    QTest::mouseClick(ranges[chosen], Qt::LeftButton, Qt::NoModifier, QPoint(5, ranges[chosen]->height() / 2));
    ASSERT_TRUE(ranges[chosen]->isChecked());

    EXPECT_TRUE(deviceDecodes(std::vector<uint16_t>(currentChannels, static_cast<uint16_t>(chosen))));
    // Fatal on a mismatch, because the loop below indexes one entry per channel and expects them
    // in channel order.
    ASSERT_EQ(received.size(), currentChannels) << "the plot tab and every consumer hear every channel once";
    for (uint32_t ch = 0; ch < currentChannels; ++ch) {
        EXPECT_EQ(received[ch].first, static_cast<int>(ch));
        EXPECT_EQ(received[ch].second, ranges[chosen]->text().toStdString());
    }
}

TEST_F(ControlsWindow, WithAutoTheProducersRangeStepsReachTheDevice) {
    const QList<QRadioButton *> ranges = buttons("Current range");
    ASSERT_GE(ranges.size(), 3);
    // The widest range: the simulated cells' small currents make the
    // producer ask for narrower ones once "Auto" is checked.
    QRadioButton *widest = ranges[ranges.size() - 2];
    // "Auto" is the last button, so the widest range is the last but one: with three ranges and
    // "Auto" there are four buttons and the index is 2.
    const auto widestIdx = static_cast<uint16_t>(ranges.size() - 2);
    QTest::mouseClick(widest, Qt::LeftButton, Qt::NoModifier, QPoint(5, widest->height() / 2));
    // The device must hold the widest range before "Auto" is checked; otherwise a narrower range
    // seen later would not prove a step.
    ASSERT_TRUE(deviceDecodes(std::vector<uint16_t>(currentChannels, widestIdx)));

    QTest::mouseClick(ranges.last(), Qt::LeftButton, Qt::NoModifier, QPoint(5, ranges.last()->height() / 2));
    ASSERT_TRUE(ranges.last()->isChecked());
    // Ends at the first step away from the widest range, or after 200 rounds of 100 ms, which is
    // 20 s of device time.
    for (int step = 0; step < 200 && controls->currentRangeIndex() == widestIdx; ++step) {
        advance(100ms);
        QTest::qWait(10);
    }
    const int stepped = controls->currentRangeIndex();
    EXPECT_LT(stepped, widestIdx) << "the producer asked for no range step";
    // Compared with the widest range and not with `stepped`, because the producer may step again
    // while this waits. The size is checked before decoded[0] is read, and the last term asks for
    // the same range on every channel.
    EXPECT_TRUE(untilDevice([&](const vx4sim::SimAmplifierStatus_t &s) {
        const std::vector<uint16_t> &decoded = s.received.currentRanges;
        return decoded.size() == currentChannels && decoded[0] < widestIdx &&
               decoded == std::vector<uint16_t>(currentChannels, decoded[0]);
    })) << "the step did not reach every channel of the device";
    EXPECT_TRUE(ranges.last()->isChecked()) << "\"Auto\" stays checked";
}

// The all-channels buttons reach every channel of the device through the
// plot tab.
TEST_F(ControlsWindow, AllChannelsButtonsSwitchEveryChannel) {
    auto *allChannels = window->findChild<QDockWidget *>(QStringLiteral("allChannelsControlsDw"));
    ASSERT_NE(allChannels, nullptr);
    auto *power = allChannels->findChild<QPushButton *>(QStringLiteral("channelsOnButton"));
    auto *stimulus = allChannels->findChild<QPushButton *>(QStringLiteral("stimulusButton"));
    ASSERT_NE(power, nullptr);
    ASSERT_NE(stimulus, nullptr);
    const std::vector<bool> allOff(currentChannels, false);
    const std::vector<bool> allOn(currentChannels, true);

    // The channels are expected to be on after connecting, so the first click switches them off
    // and the second on again.
    QTest::mouseClick(power, Qt::LeftButton);
    EXPECT_TRUE(untilDevice([&](const vx4sim::SimAmplifierStatus_t &s) { return s.received.channelsOn == allOff; }));
    QTest::mouseClick(power, Qt::LeftButton);
    EXPECT_TRUE(untilDevice([&](const vx4sim::SimAmplifierStatus_t &s) { return s.received.channelsOn == allOn; }));

    QTest::mouseClick(stimulus, Qt::LeftButton);
    EXPECT_TRUE(
        untilDevice([&](const vx4sim::SimAmplifierStatus_t &s) { return s.received.stimulusChannels == allOff; }));
}

TEST_F(ControlsWindow, AnotherRateIsShownAndStreamed) {
    const QList<QRadioButton *> rates = buttons("Sampling rate");
    ASSERT_GE(rates.size(), 2);
    std::vector<vx4cl::Measurement_t> nominal, real;
    uint16_t defaultIdx = 0;
    ASSERT_EQ(api::getSamplingRates(nominal, defaultIdx), vx4cl::Success);
    ASSERT_EQ(api::getRealSamplingRates(real), vx4cl::Success);
    // Any rate but the default, so that the click changes something.
    const int chosen = defaultIdx == 0 ? 1 : 0;
    auto *cutoff = window->findChild<QDoubleSpinBox *>(QStringLiteral("cutoffSpinBox"));
    ASSERT_NE(cutoff, nullptr);

    QTest::mouseClick(rates[chosen], Qt::LeftButton, Qt::NoModifier, QPoint(5, rates[chosen]->height() / 2));
    ASSERT_TRUE(rates[chosen]->isChecked());

    // The acquisition information bounds the cut-off by the new rate (kHz).
    vx4cl::Measurement_t rate = real[static_cast<size_t>(chosen)];
    // One prefix above none is kilo, the unit of the spin box. The limit is a quarter of the real
    // rate, so 5 kHz would give 1.25 kHz. The tolerance of 0.005 is half of the last decimal
    // shown.
    rate.convertValue(vx4cl::noPrefixIndex + 1);
    EXPECT_NEAR(cutoff->maximum(), rate.value * 0.25, 0.005) << "shown with two decimals";
    // Reads `settings`, what the device uses, where the other tests read `received`, what it
    // decoded.
    EXPECT_TRUE(untilDevice([&](const vx4sim::SimAmplifierStatus_t &s) { return s.settings.samplingRate == chosen; }))
        << "the device does not stream at the new rate";
}

TEST_F(ControlsWindow, RangeAndRateSectionsAreLockedWhileTheWritersRecord) {
    const QList<DataWriterConsumer *> writers = Access::session(*window)->writers();
    ASSERT_EQ(writers.size(), 2);
    const char *locked[] = {"Current range", "Sampling rate"};
    // The writers are started directly, without a recording button, so the lock has to follow from
    // the writers themselves.
    for (DataWriterConsumer *writer : writers) {
        writer->onStartConsuming();
    }
    // Waits for one section only and then checks both, so the two must lock together. The same
    // holds for the unlocking below.
    ASSERT_TRUE(waitFor([&] { return !section("Current range")->isEnabled(); }, deviceWaitMs));
    for (const char *title : locked) {
        EXPECT_FALSE(section(title)->isEnabled()) << title;
    }
    advance(200ms);
    for (DataWriterConsumer *writer : writers) {
        writer->onStopConsuming();
    }
    ASSERT_TRUE(waitFor([&] { return section("Current range")->isEnabled(); }, deviceWaitMs));
    for (const char *title : locked) {
        EXPECT_TRUE(section(title)->isEnabled()) << title;
    }
}

} // namespace
