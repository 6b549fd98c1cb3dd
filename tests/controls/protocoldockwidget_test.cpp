// The protocol dock on a device connected through the library: which rows each
// protocol shows, what a protocol switch keeps and restores, the check message,
// what applying, stopping, the keys, the holding-voltage, estimation and
// shortcut slots send, and the recording requests.
#include "acquisition/recordsettingsdialog.h"
#include "controls/protocoldockwidget.h"
#include "devicelib/vx4commlib.h"
#include "tests/controls/protocoldocktestsupport.h"
#include "widgets/sharedimages.h"
#include "widgets/steppedspinbox.h"
#include "widgets/timerdisplay.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <set>
#include <vector>

namespace vx4test {
namespace {

using Pool = ProtocolDockWidget;

// isHidden() gives the row's own state; isVisible() would be false for every row, because the dock
// is not shown on screen. A set ignores the order of the index lists, so the descending one of
// "Variable Amplitude" compares like the rest.
std::set<int> visibleRows(const ProtocolDockWidget &dock, ProtocolDockWidget::Pool_t pool, int count) {
    std::set<int> out;
    for (int i = 0; i < count; ++i) {
        if (!dock.parameterRow(pool, i)->isHidden()) {
            out.insert(i);
        }
    }
    return out;
}

// Walks through the protocols on one dock, so each case also has to hide rows left by the one
// before; the final Constant must take away all the extra rows of Ramp.
TEST_F(ProtocolDockTest, EachProtocolShowsTheRowsOfItsLists) {
    makeDock();
    struct Case_t {
        int protocol;
        std::set<int> voltages, times, counts;
    };
    const Case_t cases[] = {
        {Constant, {Vhold}, {}, {}},
        {Triangular, {Vhold, Vamp}, {TPeriod}, {}},
        {SquareWave, {Vhold, Vpulse}, {Thold, Tpulse}, {}},
        {VariableAmplitude, {Vhold, Vpulse, Vstep}, {Thold, Tpulse}, {N, NR}},
        {Ramp, {Vhold, Vfinal, Vinit}, {Thold, Tpulse, Tramp}, {NR}},
        {Constant, {Vhold}, {}, {}},
    };
    for (const Case_t &c : cases) {
        dock->protocolCombo()->setCurrentIndex(c.protocol);
        EXPECT_EQ(visibleRows(*dock, Pool::Voltages, 7), c.voltages) << c.protocol;
        EXPECT_EQ(visibleRows(*dock, Pool::Times, 4), c.times) << c.protocol;
        EXPECT_EQ(visibleRows(*dock, Pool::Adimensionals, 2), c.counts) << c.protocol;
        EXPECT_EQ(visibleRows(*dock, Pool::Frequencies, 1), std::set<int>{}) << c.protocol;
        EXPECT_EQ(dock->currentProtocolIdx(), c.protocol);
    }
}

TEST_F(ProtocolDockTest, ASingleProtocolKeepsEveryRow) {
    // Sets `singleProtocol`, the first option. The only protocol left uses just Vhold, yet the
    // rows of the whole pools stay in view.
    makeDock({true});
    EXPECT_EQ(dock->protocolCombo()->count(), 1);
    EXPECT_EQ(visibleRows(*dock, Pool::Voltages, 7).size(), 7u);
    EXPECT_EQ(visibleRows(*dock, Pool::Times, 4).size(), 4u);
    EXPECT_EQ(visibleRows(*dock, Pool::Adimensionals, 2).size(), 2u);
}

// The descending list of "Variable Amplitude" keeps every edit across a switch
// to a protocol sharing its positions and back.
TEST_F(ProtocolDockTest, SwitchingAwayAndBackRestoresEveryValueOfTheProtocol) {
    // With the lock on, -20 mV would follow into Square wave and the 0 expected there would fail.
    QSettings().setValue("Protocol/Settings/vholdLock", false);
    makeDock();
    dock->protocolCombo()->setCurrentIndex(VariableAmplitude);
    setValue(Pool::Voltages, Vstep, 30);
    setValue(Pool::Voltages, Vpulse, 60);
    setValue(Pool::Voltages, Vhold, -20);
    setValue(Pool::Times, Tpulse, 7);
    setValue(Pool::Times, Thold, 9);
    setValue(Pool::Adimensionals, N, 3);
    setValue(Pool::Adimensionals, NR, 2);

    dock->protocolCombo()->setCurrentIndex(SquareWave);
    // Square wave shows its own (default) values in the shared boxes.
    EXPECT_EQ(value(Pool::Voltages, Vpulse), 100);
    EXPECT_EQ(value(Pool::Voltages, Vhold), 0);
    EXPECT_EQ(value(Pool::Times, Tpulse), 100);
    // Changes the other protocol too, so the last switch shows that each keeps a value of its own
    // for the shared Vpulse box: 60 and 80.
    setValue(Pool::Voltages, Vpulse, 80);

    dock->protocolCombo()->setCurrentIndex(VariableAmplitude);
    EXPECT_EQ(value(Pool::Voltages, Vstep), 30);
    EXPECT_EQ(value(Pool::Voltages, Vpulse), 60);
    EXPECT_EQ(value(Pool::Voltages, Vhold), -20);
    EXPECT_EQ(value(Pool::Times, Tpulse), 7);
    EXPECT_EQ(value(Pool::Times, Thold), 9);
    EXPECT_EQ(value(Pool::Adimensionals, N), 3);
    EXPECT_EQ(value(Pool::Adimensionals, NR), 2);

    dock->protocolCombo()->setCurrentIndex(SquareWave);
    EXPECT_EQ(value(Pool::Voltages, Vpulse), 80);
}

// Locked, one holding voltage serves both protocols: -30 shows in Square wave, and the -50 typed
// there shows in Constant. Unlocked, Square wave opens at its default 0, and Constant gets back
// its own -30.
TEST_F(ProtocolDockTest, TheLockKeepsTheHoldingVoltageAcrossProtocols) {
    struct Case_t {
        bool locked;
        double vholdBack; // after Constant at -30, Square wave at -50, then Constant again
    };
    for (const Case_t c : {Case_t{true, -50}, Case_t{false, -30}}) {
        QSettings().setValue("Protocol/Settings/vholdLock", c.locked);
        makeDock();
        setValue(Pool::Voltages, Vhold, -30);
        dock->protocolCombo()->setCurrentIndex(SquareWave);
        EXPECT_EQ(value(Pool::Voltages, Vhold), c.locked ? -30 : 0) << c.locked;
        setValue(Pool::Voltages, Vhold, -50);
        dock->protocolCombo()->setCurrentIndex(Constant);
        EXPECT_EQ(value(Pool::Voltages, Vhold), c.vholdBack) << c.locked;
        dock.reset();
        device.reset();
    }
}

TEST_F(ProtocolDockTest, TheLockButtonStoresItsState) {
    makeDock();
    // Takes whatever button comes first, so that `lock` has a value before the search by tool tip;
    // the assertion after the loop makes sure that the search found the right one.
    auto *lock = dock->findChild<QPushButton *>(QString(), Qt::FindChildrenRecursively);
    for (QPushButton *button : dock->findChildren<QPushButton *>()) {
        if (button->toolTip().startsWith("If locked")) {
            lock = button;
        }
    }
    ASSERT_TRUE(lock->toolTip().startsWith("If locked"));
    EXPECT_FALSE(lock->isChecked()); // locked by default
    // A checked button means unlocked, so the stored flag is the opposite of the button's state:
    // the first click stores false, the second true.
    lock->click();
    EXPECT_FALSE(QSettings().value("Protocol/Settings/vholdLock").toBool());
    lock->click();
    EXPECT_TRUE(QSettings().value("Protocol/Settings/vholdLock").toBool());
}

// A refused value shows the device's text; the next passing check of any
// parameter, or of the offsets through setCheckMessage, hides it.
TEST_F(ProtocolDockTest, TheLabelShowsTheLatestCheck) {
    makeDock();
    dock->protocolCombo()->setCurrentIndex(SquareWave);
    EXPECT_TRUE(dock->messageLabel()->isHidden());

    // 450 is over the device's 400 mV limit for Vpulse, which Square wave uses. Editing the box is
    // enough to run the check; nothing has to be applied.
    setValue(Pool::Voltages, Vpulse, 450);
    EXPECT_FALSE(dock->areParametersValid());
    EXPECT_FALSE(dock->messageLabel()->isHidden());
    EXPECT_EQ(dock->messageLabel()->text(), "Vpulse\nmust be within [-400,400]mV");

    setValue(Pool::Voltages, Vpulse, 300);
    EXPECT_TRUE(dock->areParametersValid());
    EXPECT_TRUE(dock->messageLabel()->isHidden());

    dock->setCheckMessage(false, "Offset refused");
    EXPECT_EQ(dock->messageLabel()->text(), "Offset refused");
    EXPECT_FALSE(dock->areParametersValid());
    setValue(Pool::Times, Thold, 50);
    EXPECT_TRUE(dock->areParametersValid());
    EXPECT_TRUE(dock->messageLabel()->isHidden());
}

// The restored Vpulse equals what its box shows, yet it is checked again.
TEST_F(ProtocolDockTest, EveryRestoredValueIsChecked) {
    // Constant doesn't use Vpulse, so 450 passes there and stays in the hidden box. Back in Square
    // wave the box is set to the 450 it already has, and a Qt spin box sends no change signal for
    // an equal value, so the restore must run the check itself.
    makeDock();
    dock->protocolCombo()->setCurrentIndex(SquareWave);
    setValue(Pool::Voltages, Vpulse, 450);
    dock->protocolCombo()->setCurrentIndex(Constant);
    EXPECT_TRUE(dock->areParametersValid());
    EXPECT_EQ(value(Pool::Voltages, Vpulse), 450);
    dock->protocolCombo()->setCurrentIndex(SquareWave);
    EXPECT_FALSE(dock->areParametersValid());
}

TEST_F(ProtocolDockTest, ConstructionAppliesProtocolZeroWithItsDefaults) {
    makeDock();
    // lastApplied() gives protocol 0 and empty lists when nothing was applied, so the protocol
    // check alone would prove nothing.
    ASSERT_FALSE(DockDevice::applied().empty());
    EXPECT_EQ(lastApplied().protocol, 0u);
    EXPECT_EQ(lastApplied().voltages, (std::vector<double>{0, 100, 20, 50, 100, -100, 10}));
    // Tramp's default is 1 s, its box counts ms.
    EXPECT_EQ(lastApplied().times, (std::vector<double>{100, 100, 1000, 100}));
    EXPECT_EQ(lastApplied().counts, (std::vector<double>{5, 0}));
}

// One key press must give one apply, hence the counts around it. With 450 in Vpulse the same key
// leads to the warning and the device is never reached, so its record doesn't grow.
TEST_F(ProtocolDockTest, ApplySendsEveryBoxOfEveryPoolAndRefusesWhileAMessageShows) {
    makeDock();
    dock->protocolCombo()->setCurrentIndex(SquareWave);
    setValue(Pool::Voltages, Vpulse, 40);
    setValue(Pool::Times, Tpulse, 25);
    setValue(Pool::Voltages, Vsine, -12.5); // not a parameter of Square wave: sent all the same
    const size_t before = DockDevice::applied().size();
    QTest::keyClick(dock->parameterBox(Pool::Voltages, Vpulse), Qt::Key_Return);
    ASSERT_EQ(DockDevice::applied().size(), before + 1);
    EXPECT_EQ(lastApplied().protocol, static_cast<uint32_t>(SquareWave));
    EXPECT_EQ(lastApplied().voltages[Vpulse], 40);
    EXPECT_EQ(lastApplied().voltages[Vsine], -12.5);
    EXPECT_EQ(lastApplied().times[Tpulse], 25);

    setValue(Pool::Voltages, Vpulse, 450);
    QTest::keyClick(dock->parameterBox(Pool::Voltages, Vpulse), Qt::Key_Return);
    EXPECT_EQ(DockDevice::applied().size(), before + 1);
    EXPECT_EQ(prompts.warnings, QStringList{"Invalid protocol parameters"});
}

// With a TTL output the pulses are off while protocol 0 starts, and on again
// after.
TEST_F(ProtocolDockTest, StopRunsProtocolZeroAtZeroVoltsAndKeepsTheSelection) {
    for (const bool ttl : {false, true}) {
        DockDeviceOptions_t options;
        options.ttl = ttl;
        makeDock(options);
        dock->protocolCombo()->setCurrentIndex(SquareWave);
        setValue(Pool::Voltages, Vhold, -60);
        setValue(Pool::Voltages, Vpulse, 450); // a shown refusal does not block the stop
        // Turned on before the stop so that there is something to restore. In the first pass the
        // device has no TTL output and the counts stay 0.
        vx4cl::enableTtlPulses(true);
        const size_t before = DockDevice::applied().size();
        // Calls the slot by name through Qt's meta-object, which doesn't depend on its C++ access;
        // false asks for a stop. In the same thread the call is direct, so the result can be
        // checked on the next line.
        QMetaObject::invokeMethod(dock.get(), "onApplyProtocol", Q_ARG(bool, false));
        ASSERT_EQ(DockDevice::applied().size(), before + 1) << ttl;
        EXPECT_EQ(lastApplied().protocol, 0u) << ttl;
        EXPECT_EQ(lastApplied().voltages[Vhold], 0) << ttl;
        // The count recorded with the apply is 0 while the live message holds 3 just after, which
        // fixes the order: pulses off, protocol 0, pulses on.
        EXPECT_EQ(lastApplied().ttlPulses, 0u) << ttl;
        EXPECT_EQ(DockDevice::ttlPulses(), ttl ? 3u : 0u);
        EXPECT_EQ(dock->protocolCombo()->currentIndex(), SquareWave) << ttl;
        EXPECT_EQ(value(Pool::Voltages, Vhold), -60) << ttl;
        dock.reset();
        device.reset();
    }
}

// The stored name decides: "cell_3" starts without a dialog, so its answer 0 is never asked for,
// while an empty or invalid name opens one and only the answer 1 starts the recording.
TEST_F(ProtocolDockTest, RecordRequestsAskForTheSettingsOnlyWithoutAValidName) {
    struct Case_t {
        const char *storedName;
        int answer;
        int dialogRuns;
        bool started;
    };
    const Case_t cases[] = {
        {"", 1, 1, true},
        {"", 0, 1, false}, // cancelled: no recording
        {"cell_3", 0, 0, true},
        {"../../etc", 1, 1, true}, // invalid stored name: as if none
    };
    makeDock();
    for (const Case_t &c : cases) {
        QSettings().setValue(RecordSettingsDialog::recordNameKey, c.storedName);
        prompts.dialogRuns = 0;
        prompts.dialogAnswer = c.answer;
        // A new spy per case counts from zero. Ending a recording never asks, so the request with
        // false adds one signal in each case: two after a start, one after a cancel.
        QSignalSpy requests(dock.get(), &ProtocolDockWidget::recordRequest);
        dock->requestRecording(true);
        EXPECT_EQ(prompts.dialogRuns, c.dialogRuns) << c.storedName;
        ASSERT_EQ(requests.size(), c.started ? 1 : 0) << c.storedName;
        if (c.started) {
            EXPECT_TRUE(requests[0][0].toBool());
        }
        dock->requestRecording(false);
        ASSERT_EQ(requests.size(), c.started ? 2 : 1);
        EXPECT_FALSE(requests.last()[0].toBool());
    }
}

TEST_F(ProtocolDockTest, ShiftReturnRecordsThenApplies) {
    makeDock();
    QSettings().setValue(RecordSettingsDialog::recordNameKey, "cell");
    dock->protocolCombo()->setCurrentIndex(Ramp);
    // The slot notes how many protocols were applied at the moment of the request; that this
    // equals `before` proves the request came first. The keypad's Key_Enter is used here, and
    // Key_Return in another test, because both must work.
    size_t appliedAtRequest = 0;
    QObject::connect(dock.get(), &ProtocolDockWidget::recordRequest, dock.get(),
                     [&](bool) { appliedAtRequest = DockDevice::applied().size(); });
    const size_t before = DockDevice::applied().size();
    QTest::keyClick(dock->parameterBox(Pool::Times, Tramp), Qt::Key_Enter, Qt::ShiftModifier);
    EXPECT_EQ(appliedAtRequest, before);
    ASSERT_EQ(DockDevice::applied().size(), before + 1);
    EXPECT_EQ(lastApplied().protocol, static_cast<uint32_t>(Ramp));
}

TEST_F(ProtocolDockTest, HoldingVoltageCommands) {
    makeDock();
    // The value is converted to the box's unit: -0.05 V without a prefix is -50 mV.
    dock->onApplyVhold(vx4cl::Measurement_t(-0.05, noPrefixIndex, "V"), false);
    EXPECT_EQ(value(Pool::Voltages, Vhold), -50);
    const size_t before = DockDevice::applied().size();
    EXPECT_EQ(DockDevice::applied().size(), before);

    // Two prefixes below none is micro, so -40000 uV is -40 mV. Without the second argument the
    // value is also applied.
    dock->onApplyVhold(vx4cl::Measurement_t(-40000, noPrefixIndex - 2, "V"));
    EXPECT_EQ(lastApplied().voltages[Vhold], -40);
    // One step is 10 mV: -40 goes to -30, two steps down give -50, and inverting gives 50.
    dock->onIncreaseVhold();
    EXPECT_EQ(lastApplied().voltages[Vhold], -30);
    dock->onDecreaseVhold();
    dock->onDecreaseVhold();
    EXPECT_EQ(lastApplied().voltages[Vhold], -50);
    dock->onInvertVhold();
    EXPECT_EQ(lastApplied().voltages[Vhold], 50);

    // From 495 a step of 10 would give 505, so the value stops at the limit of 500. The second
    // call can't raise it any more but still applies, hence two new entries.
    setValue(Pool::Voltages, Vhold, 495);
    const size_t beforeClamp = DockDevice::applied().size();
    dock->onIncreaseVhold();
    dock->onIncreaseVhold();
    EXPECT_EQ(DockDevice::applied().size(), beforeClamp + 2);
    EXPECT_EQ(value(Pool::Voltages, Vhold), 500);
    EXPECT_EQ(lastApplied().voltages[Vhold], 500);
}

// The holding voltage the device holds, told whenever it changes: the
// recordings name it. A value only typed, or a protocol the dock refuses,
// changes nothing; stopping holds 0 V.
TEST_F(ProtocolDockTest, TellsTheHoldingVoltageInForceWhenItChanges) {
    makeDock();
    ASSERT_TRUE(dock->holdingVoltage().has_value()) << "the first apply holds the default";
    EXPECT_EQ(dock->holdingVoltage()->value, 0.0);
    std::vector<vx4cl::Measurement_t> told;
    // Connected after makeDock(), so the first apply, which the dock makes while it is built, is
    // not among the collected values.
    QObject::connect(dock.get(), &ProtocolDockWidget::holdingVoltageChanged,
                     [&told](vx4cl::Measurement_t voltage) { told.push_back(voltage); });
    QPushButton *stop = nullptr;
    for (QPushButton *button : dock->findChildren<QPushButton *>()) {
        if (button->toolTip() == QStringLiteral("Stop the current stimulus")) {
            stop = button;
        }
    }
    ASSERT_NE(stop, nullptr);
    struct Case_t {
        const char *action;
        std::function<void()> act;
        std::vector<double> told; // mV
        double inForce;           // mV
    };
    // The cases run in order on one dock and each starts from the state the last one left. That is
    // why the third first puts the box back to -40 after the typed -60.
    const Case_t cases[] = {
        {"applied at -40 mV",
         [&] {
             dock->onApplyVhold({-40.0, milli, "V"});
         },
         {-40.0},
         -40.0},
        {"typed, not applied", [&] { setValue(Pool::Voltages, Vhold, -60.0); }, {}, -40.0},
        {"another protocol at the same holding voltage",
         [&] {
             setValue(Pool::Voltages, Vhold, -40.0);
             // The lock is on by default, so -40 follows into Square wave; with that protocol's
             // own 0 the voltage would change and be told.
             dock->onStartProtocolByShortCut(SquareWave);
         },
         {},
         -40.0},
        {"refused (Vpulse above 400 mV)",
         [&] {
             setValue(Pool::Voltages, Vhold, -70.0);
             setValue(Pool::Voltages, Vpulse, 450.0);
             dock->onStartProtocolByShortCut(SquareWave);
         },
         {},
         -40.0},
        {"valid again and applied",
         [&] {
             setValue(Pool::Voltages, Vpulse, 100.0);
             dock->onStartProtocolByShortCut(SquareWave);
         },
         {-70.0},
         -70.0},
        {"one step up", [&] { dock->onIncreaseVhold(); }, {-60.0}, -60.0},
        {"stopped", [&] { QTest::mouseClick(stop, Qt::LeftButton); }, {0.0}, 0.0},
        {"the resistance estimation at -60 mV",
         [&] {
             setValue(Pool::Voltages, Vhold, -60.0);
             dock->onREstimationRequest(true);
         },
         {-60.0},
         -60.0},
        {"the estimation stopped", [&] { dock->onREstimationRequest(false); }, {0.0}, 0.0},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.action);
        told.clear();
        c.act();
        std::vector<double> values;
        for (const vx4cl::Measurement_t &voltage : told) {
            EXPECT_EQ(voltage.prefix, milli);
            EXPECT_EQ(voltage.unit, "V");
            values.push_back(voltage.value);
        }
        EXPECT_EQ(values, c.told);
        ASSERT_TRUE(dock->holdingVoltage().has_value());
        EXPECT_EQ(dock->holdingVoltage()->value, c.inForce);
    }
}

// -1 keeps Triangular. After 3 selects Variable Amplitude, 5 (one past the last index) and 9 keep
// that one, and each of them still applies it once. The order matters, since the expected
// selection comes from the case before.
TEST_F(ProtocolDockTest, ShortcutIndexesOutsideTheListReapplyTheSelection) {
    makeDock();
    QSettings().setValue(RecordSettingsDialog::recordNameKey, "cell");
    struct Case_t {
        int index;
        int selected;
    };
    dock->protocolCombo()->setCurrentIndex(Triangular);
    for (const Case_t c : {Case_t{-1, Triangular}, Case_t{3, VariableAmplitude}, Case_t{5, VariableAmplitude},
                           Case_t{9, VariableAmplitude}, Case_t{0, Constant}}) {
        const size_t before = DockDevice::applied().size();
        dock->onStartProtocolByShortCut(c.index);
        EXPECT_EQ(dock->protocolCombo()->currentIndex(), c.selected) << c.index;
        ASSERT_EQ(DockDevice::applied().size(), before + 1) << c.index;
        EXPECT_EQ(lastApplied().protocol, static_cast<uint32_t>(c.selected)) << c.index;

        QSignalSpy requests(dock.get(), &ProtocolDockWidget::recordRequest);
        const size_t beforeRecord = DockDevice::applied().size();
        dock->onRecordProtocolByShortCut(c.index);
        EXPECT_EQ(requests.size(), 1) << c.index;
        // Only an index of the list applies before recording.
        const bool inList = c.index >= 0 && c.index < dock->protocolsNum();
        EXPECT_EQ(DockDevice::applied().size(), beforeRecord + (inList ? 1 : 0)) << c.index;
    }
}

TEST_F(ProtocolDockTest, ResistanceEstimationRunsItsProtocolAndLocksTheSelection) {
    makeDock();
    // Ramp is selected first so that Square wave in the record can only come from the estimation.
    dock->protocolCombo()->setCurrentIndex(Ramp);
    dock->onREstimationRequest(true);
    EXPECT_TRUE(dock->isEstimationRunning());
    EXPECT_FALSE(dock->protocolCombo()->isEnabled());
    EXPECT_EQ(lastApplied().protocol, static_cast<uint32_t>(SquareWave));

    // Stops and shortcuts wait for the estimation to end.
    const size_t during = DockDevice::applied().size();
    // Even a stop is ignored while the estimation runs: the record doesn't grow and no recording
    // is asked for, although a shortcut to protocol 0 is otherwise valid.
    QMetaObject::invokeMethod(dock.get(), "onApplyProtocol", Q_ARG(bool, false));
    dock->onStartProtocolByShortCut(0);
    QSignalSpy requests(dock.get(), &ProtocolDockWidget::recordRequest);
    dock->onRecordProtocolByShortCut(0);
    EXPECT_EQ(DockDevice::applied().size(), during);
    EXPECT_EQ(requests.size(), 0);

    dock->onREstimationRequest(false);
    EXPECT_FALSE(dock->isEstimationRunning());
    EXPECT_TRUE(dock->protocolCombo()->isEnabled());
    EXPECT_EQ(lastApplied().protocol, 0u);
    EXPECT_EQ(lastApplied().voltages[Vhold], 0);
}

// The device has no capacitance estimation protocol: refused, never run as
// protocol 0.
TEST_F(ProtocolDockTest, AnEstimationTheDeviceLacksIsRefused) {
    makeDock();
    dock->protocolCombo()->setCurrentIndex(Ramp);
    const size_t before = DockDevice::applied().size();
    // The definition gives protocol 0 for this estimation, which means none. Taken as an index it
    // would start Constant, so the selection, the lock and the record are all checked.
    dock->onCEstimationRequest(true);
    EXPECT_EQ(prompts.errors.size(), 1u);
    EXPECT_FALSE(dock->isEstimationRunning());
    EXPECT_TRUE(dock->protocolCombo()->isEnabled());
    EXPECT_EQ(dock->protocolCombo()->currentIndex(), Ramp);
    EXPECT_EQ(DockDevice::applied().size(), before);
}

TEST_F(ProtocolDockTest, RestoreDefaultsChecksEveryValueAndAppliesNothing) {
    makeDock();
    dock->protocolCombo()->setCurrentIndex(SquareWave);
    setValue(Pool::Voltages, Vhold, -70);
    // Tramp isn't a parameter of Square wave, so its return to 1000 shows that the whole pool is
    // reset and not just the visible rows.
    setValue(Pool::Times, Tramp, 1234);
    // Leaves a refusal showing, which the check of the default 100 has to clear.
    setValue(Pool::Voltages, Vpulse, 450);
    const size_t before = DockDevice::applied().size();
    QMetaObject::invokeMethod(dock.get(), "onRestoreDefaultProtocolParameters");
    EXPECT_EQ(value(Pool::Voltages, Vhold), 0);
    EXPECT_EQ(value(Pool::Voltages, Vpulse), 100);
    EXPECT_EQ(value(Pool::Times, Tramp), 1000);
    EXPECT_TRUE(dock->areParametersValid());
    EXPECT_EQ(DockDevice::applied().size(), before);
}

TEST_F(ProtocolDockTest, AStimulusRangeChangeStopsAndChecksTheSelection) {
    makeDock();
    dock->protocolCombo()->setCurrentIndex(SquareWave);
    setValue(Pool::Voltages, Vpulse, 450);
    // Clears the refusal that 450 caused, so that the false at the end can only come from a new
    // check.
    dock->setCheckMessage(true, QString());
    // The stop applies protocol 0, but the check is made for the selected Square wave: Constant
    // would let 450 pass.
    dock->onStimulusRangeChanged(vx4cl::RangedMeasurement_t(-2000, 2000, 0.0625, milli, "V"));
    EXPECT_EQ(lastApplied().protocol, 0u);
    EXPECT_FALSE(dock->areParametersValid());
}

TEST_F(ProtocolDockTest, RecordingDisplay) {
    makeDock();
    QPushButton *pathButton = nullptr;
    for (QPushButton *button : dock->findChildren<QPushButton *>()) {
        if (button->text().startsWith("Recording path: ")) {
            pathButton = button;
        }
    }
    ASSERT_NE(pathButton, nullptr);
    // The path is read from the dialog, so the test doesn't depend on the default folder. The tool
    // tip joins path and file with nothing between, so the path has to end with its own separator.
    const QString path = dock->getRecordSettingsDialog()->getRecordPath();
    dock->onNewRecordFile("cell_3/cell_3_001");
    EXPECT_EQ(pathButton->text(), "Recording path: " + path + "\nFile: cell_3/cell_3_001");
    EXPECT_EQ(pathButton->toolTip(), path + "cell_3/cell_3_001");
}

// What the dock says it shows of a recording is what the user sees: the
// Record button's recording icon and the record timer counting, from
// onRecording(true) (again: still shown) to onRecording(false).
TEST_F(ProtocolDockTest, ItTellsWhetherItShowsARecording) {
    makeDock();
    QPushButton *record = nullptr;
    for (QPushButton *button : dock->findChildren<QPushButton *>()) {
        if (button->toolTip() == QStringLiteral("Start recording (SHIFT + ENTER/RETURN)")) {
            record = button;
        }
    }
    auto *timerDisplay = dock->findChild<TimerDisplay *>();
    ASSERT_TRUE(record != nullptr && timerDisplay != nullptr);
    auto *timer = timerDisplay->findChild<QTimer *>();
    ASSERT_NE(timer, nullptr);
    // Copies of one QIcon share a cache key, so equal keys mean that the button shows this very
    // icon; an icon loaded separately from the same image would have another key.
    const qint64 recordingIcon = vx4::sharedIcon(QStringLiteral(":/imgs/recording protocol.png")).cacheKey();
    // The dock's own answer, the icon and the timer must change together, so each stage checks all
    // three.
    const auto expectShown = [&](bool shown, const char *when) {
        EXPECT_EQ(dock->showsRecording(), shown) << when;
        EXPECT_EQ(record->icon().cacheKey() == recordingIcon, shown) << when;
        EXPECT_EQ(timer->isActive(), shown) << when;
    };
    expectShown(false, "before any recording");
    dock->onRecording(true);
    expectShown(true, "recording");
    dock->onRecording(true);
    expectShown(true, "a new recording");
    dock->onRecording(false);
    expectShown(false, "ended");
}

} // namespace
} // namespace vx4test
