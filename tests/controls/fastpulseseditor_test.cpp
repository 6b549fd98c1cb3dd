// The fast-pulses editor and its places in the protocol dock, on a test
// device connected through the library (sim back end) with two segments and
// two pulses, with and without pulse trains: what each box stages, the two
// rules and their labels, the previews, the waveform files, and applying the
// "Fast pulses" entry.
#include "controls/fastpulsescustomprotocolpreview.h"
#include "controls/fastpulsescustomprotocolwidget.h"
#include "tests/controls/protocoldocktestsupport.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSpinBox>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vx4test;
using Options = DockDeviceOptions_t;
using Editor = FastPulsesCustomProtocolWidget;

// Every box of the editor, in a fixed order.
std::vector<double> boxValues(const Editor &editor) {
    std::vector<double> out;
    for (int i = 0; i < editor.maxSegments(); ++i) {
        // valueBox() takes the table (0 segments, 1 pulses), the row and the column. Segment
        // columns are voltage and duration; pulse columns are voltage, wait, duration and, with
        // trains, period.
        out.push_back(editor.valueBox(0, i, 0)->value());
        out.push_back(editor.valueBox(0, i, 1)->value());
    }
    for (int i = 0; i < editor.maxPulses(); ++i) {
        // Without trains there is no period box and valueBox() gives null, so column 3 must be
        // left out. Two segments and two pulses give 4 + 6 = 10 values, or 4 + 10 = 14 with
        // trains.
        for (int field = 0; field < (editor.hasPulseTrains() ? 4 : 3); ++field) {
            out.push_back(editor.valueBox(1, i, field)->value());
        }
        if (editor.hasPulseTrains()) {
            out.push_back(editor.pulsesNumberBox(i)->value());
        }
    }
    return out;
}

// Doubles are compared exactly, which suits waveforms staged twice from the same box values. The
// tests use it inside EXPECT_TRUE because googletest's own templates would not find an operator of
// this unnamed namespace.
bool operator==(const StagedFastPulses_t &a, const StagedFastPulses_t &b) {
    return a.segmentVoltages == b.segmentVoltages && a.segmentDurations == b.segmentDurations &&
           a.pulseVoltages == b.pulseVoltages && a.pulseWaits == b.pulseWaits && a.pulseDurations == b.pulseDurations &&
           a.pulsePeriods == b.pulsePeriods && a.pulseCounts == b.pulseCounts;
}

// Sets a box as a user would: the value, then the end of the editing.
void edit(QDoubleSpinBox *box, double value) {
    // A fatal failure returns from this helper only; the calling test goes on with its next line.
    ASSERT_NE(box, nullptr);
    box->setValue(value);
    // setValue() does not emit editingFinished, so the end of the editing has to be signalled by
    // hand.
    emit box->editingFinished();
}

// A separate helper because setValue() is not part of the base class that QSpinBox and
// QDoubleSpinBox share.
void editCount(QSpinBox *box, int value) {
    ASSERT_NE(box, nullptr);
    box->setValue(value);
    emit box->editingFinished();
}

// Segments of 15 ms each (T1 = 30 ms) and pulse 0 after `waitMs` for
// `durationUs` (with trains: period `periodUs`, one pulse).
void shape(Editor &editor, double waitMs, double durationUs, double periodUs = 2000) {
    // The wait is set last. In a fresh editor it is 0 until then, and a pulse without wait is not
    // judged, so the values in between trip no rule.
    edit(editor.valueBox(0, 0, 1), 15);
    edit(editor.valueBox(0, 1, 1), 15);
    if (editor.hasPulseTrains()) {
        edit(editor.valueBox(1, 0, 3), periodUs);
    }
    edit(editor.valueBox(1, 0, 2), durationUs);
    edit(editor.valueBox(1, 0, 1), waitMs);
}

// Adds a free-standing editor to the dock fixture. Tests that connect more than once reset the
// editor and then the device first, so that the old pair is gone before the new one is made.
class FastPulsesEditorTest : public ProtocolDockTest {
protected:
    // A connected device of that kind and an editor of its own, which finds
    // the last waveforms only when `keepLast`.
    void connectDevice(Options::FastPulses_t kind, bool keepLast = false) {
        if (!keepLast) {
            // Must come after the previous editor is gone, since last.txt outlives an editor and
            // would fill the next one with old values.
            QFile::remove(lastPath());
        }
        Options options;
        options.fastPulses = kind;
        device = std::make_unique<DockDevice>(options);
        ASSERT_TRUE(device->isConnected());
        // Made after the device is connected, because its rows and columns follow what that device
        // offers.
        editor = std::make_unique<Editor>();
    }
    void TearDown() override {
        // The editor is dropped before the base class takes down its part of the fixture.
        editor.reset();
        ProtocolDockTest::TearDown();
    }
    QString lastPath() const { return home.path() + "/Vexa4/Protocols/last.txt"; }

    std::unique_ptr<Editor> editor;
};

TEST_F(FastPulsesEditorTest, RowsFollowTheDeviceAndWaveform2VoltagesAreStagedInverted) {
    struct Case_t {
        Options::FastPulses_t kind;
        bool trains;
    };
    for (const Case_t &c : {Case_t{Options::FastPulses, false}, Case_t{Options::FastPulseTrains, true}}) {
        SCOPED_TRACE(c.trains);
        editor.reset();
        device.reset();
        connectDevice(c.kind);
        EXPECT_EQ(editor->windowTitle(), QStringLiteral("Custom protocol controls"));
        EXPECT_EQ(editor->hasPulseTrains(), c.trains);
        EXPECT_EQ(editor->maxSegments(), 2);
        EXPECT_EQ(editor->maxPulses(), 2);
        // The boxes of the second pulse stand for the whole column: they exist exactly when the
        // device has trains.
        EXPECT_EQ(editor->valueBox(1, 1, 3) != nullptr, c.trains) << "the period column";
        EXPECT_EQ(editor->pulsesNumberBox(1) != nullptr, c.trains) << "the pulses column";
        if (c.trains) {
            EXPECT_EQ(editor->pulsesNumberBox(0)->minimum(), 1);
            EXPECT_EQ(editor->pulsesNumberBox(0)->maximum(), 15000);
        }
        // Only the second pulse is edited, so the staged pair shows both the row and the sign: 100
        // in the box is staged as -100, while pulses() still gives 100.
        edit(editor->valueBox(1, 1, 0), 100);
        EXPECT_EQ(DockDevice::stagedFastPulses().pulseVoltages, (std::vector<double>{0, -100}));
        EXPECT_EQ(editor->pulses()[1].voltage.value, 100) << "the editor keeps what it shows";
        // Segment voltages are staged with the sign they are shown with; the inversion concerns
        // the pulses alone.
        edit(editor->valueBox(0, 0, 0), -60);
        EXPECT_EQ(DockDevice::stagedFastPulses().segmentVoltages, (std::vector<double>{-60, 0}));
    }
}

TEST_F(FastPulsesEditorTest, TheRulesShowTheirLabelsAndFreezeThePreviews) {
    struct Case_t {
        const char *name;
        Options::FastPulses_t kind;
        double waitMs, durationUs, periodUs;
        bool durationError, periodError;
    };
    // T1 is 15 + 15 = 30 ms in every case. T2 is the wait in ms plus the duration in µs: 34 ms +
    // 1000 µs = 35 ms is too long, 29 ms + 1000 µs = 30 ms just fits. The period must exceed the
    // duration, so 100 against 100 fails and 101 passes. The period of 0 in the cases without
    // trains is never entered.
    const Case_t cases[] = {
        {"T2 of 35 ms against T1 of 30 ms", Options::FastPulses, 34, 1000, 0, true, false},
        {"equal lengths", Options::FastPulses, 29, 1000, 0, false, false},
        {"period equal to the duration", Options::FastPulseTrains, 1, 100, 100, false, true},
        {"period one microsecond longer", Options::FastPulseTrains, 1, 100, 101, false, false},
        {"a pulse without wait is never judged", Options::FastPulseTrains, 0, 500, 100, false, false},
        {"both", Options::FastPulseTrains, 40, 100, 100, true, true},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        editor.reset();
        device.reset();
        connectDevice(c.kind);
        shape(*editor, c.waitMs, c.durationUs, c.periodUs);
        // isHidden() is used because the editor itself is never shown: isVisible() would be false
        // for both labels whatever the rules say.
        EXPECT_EQ(!editor->durationErrorLabel()->isHidden(), c.durationError);
        EXPECT_EQ(!editor->periodErrorLabel()->isHidden(), c.periodError);
        EXPECT_EQ(editor->isValid(), !c.durationError && !c.periodError);
    }

    // Frozen while invalid; the fix redraws with every current value.
    editor.reset();
    device.reset();
    connectDevice(Options::FastPulses);
    // T2 is 20 + 0.5 = 20.5 ms, within the 30 ms of T1 but beyond the 15 ms left once the second
    // segment is set to 0.
    shape(*editor, 20, 500);
    ASSERT_TRUE(editor->isValid());
    const FastPulsesPolyline_t valid = editor->preview(FastPulsesFullProtocol)->polyline();
    ASSERT_FALSE(valid.times.empty());
    edit(editor->valueBox(0, 1, 1), 0); // T1 = 15 ms < T2
    ASSERT_FALSE(editor->isValid());
    edit(editor->valueBox(0, 0, 0), -20); // stored while invalid
    // The drawing still has the voltages from before the -20 was entered.
    EXPECT_EQ(editor->preview(FastPulsesFullProtocol)->polyline().voltages, valid.voltages);
    edit(editor->valueBox(0, 1, 1), 15);
    ASSERT_TRUE(editor->isValid());
    const FastPulsesPolyline_t redrawn = editor->preview(FastPulsesFullProtocol)->polyline();
    // The durations are back to their first values, so the times match again; only the voltage
    // entered during the freeze differs.
    EXPECT_EQ(redrawn.times, valid.times);
    ASSERT_GE(redrawn.voltages.size(), 2u);
    EXPECT_EQ(redrawn.voltages[1], -20);
}

TEST_F(FastPulsesEditorTest, FilesRestoreEveryBoxAndStageItAgain) {
    connectDevice(Options::FastPulseTrains);
    edit(editor->valueBox(0, 0, 0), -60);
    edit(editor->valueBox(0, 0, 1), 100);
    edit(editor->valueBox(0, 1, 0), 40);
    edit(editor->valueBox(0, 1, 1), 50);
    edit(editor->valueBox(1, 0, 0), 30);
    // Period, then duration, then wait, as in shape(): the period of 1000 µs is in place before
    // the duration of 500 µs, and the wait comes last.
    edit(editor->valueBox(1, 0, 3), 1000);
    edit(editor->valueBox(1, 0, 2), 500);
    edit(editor->valueBox(1, 0, 1), 10);
    editCount(editor->pulsesNumberBox(0), 5);
    const std::vector<double> shown = boxValues(*editor);
    const StagedFastPulses_t staged = DockDevice::stagedFastPulses();
    const QString path = home.path() + "/waveforms.txt";
    ASSERT_TRUE(editor->saveToFile(path));

    // Another editor of the same device takes the file.
    editor.reset();
    device.reset();
    connectDevice(Options::FastPulseTrains);
    // Guards the test itself: if the new editor already showed these values, loading the file
    // would prove nothing. connectDevice() has removed last.txt, so they can only come from the
    // file.
    ASSERT_NE(boxValues(*editor), shown);
    ASSERT_TRUE(editor->loadFromFile(path));
    EXPECT_EQ(boxValues(*editor), shown);
    EXPECT_TRUE(DockDevice::stagedFastPulses() == staged) << "the device library holds the loaded waveforms";

    // The editor keeps its waveforms in last.txt from one connection to the next.
    editor.reset();
    device.reset();
    // Looked for after the editor is gone and before the next connectDevice(), which would delete
    // the file without its second argument.
    ASSERT_TRUE(QFileInfo::exists(lastPath()));
    connectDevice(Options::FastPulseTrains, true);
    EXPECT_EQ(boxValues(*editor), shown);
    EXPECT_TRUE(DockDevice::stagedFastPulses() == staged);
}

TEST_F(FastPulsesEditorTest, ARefusedFileChangesNoBoxAndStagesNothing) {
    connectDevice(Options::FastPulses);
    // These values shape the rows altered below: segment 1 is written as "1,0,100" (number,
    // voltage, duration) and pulse 1 as "1,25,10,0" (number, voltage, wait, duration). The file
    // holds the voltage as shown, not inverted.
    edit(editor->valueBox(0, 0, 1), 100);
    edit(editor->valueBox(1, 0, 1), 10);
    edit(editor->valueBox(1, 0, 0), 25);
    const QString path = home.path() + "/good.txt";
    ASSERT_TRUE(editor->saveToFile(path));
    QFile good(path);
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray text = good.readAll();
    good.close();
    // The box now differs from the file, 7 against 100, so a file that was taken in part would
    // show.
    edit(editor->valueBox(0, 0, 1), 7);
    const std::vector<double> shown = boxValues(*editor);
    const StagedFastPulses_t staged = DockDevice::stagedFastPulses();

    struct Case_t {
        const char *name;
        QByteArray from, to;
    };
    // Each case spoils the good file in one place. The first puts a 1 in front of the device's
    // version, and the last removes the row of the second pulse.
    const Case_t cases[] = {
        {"another device", "version: ", "version: 1"},
        {"version without its blank", "version: ", "version:"},
        {"a row of the wrong field count", "1,25,10,0\n", "1,25,10\n"},
        {"a field that is no number", "1,0,100\n", "1,zero,100\n"},
        {"a short file", "2,0,0,0\n", ""},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        // Without a match replace() would leave the good file unchanged, and the load would then
        // fail the test for the wrong reason.
        ASSERT_TRUE(text.contains(c.from));
        QByteArray changed = text;
        changed.replace(c.from, c.to);
        const QString bad = home.path() + "/bad.txt";
        QFile file(bad);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(changed);
        file.close();
        EXPECT_FALSE(editor->loadFromFile(bad));
        EXPECT_EQ(boxValues(*editor), shown);
        EXPECT_TRUE(DockDevice::stagedFastPulses() == staged);
    }
    EXPECT_FALSE(editor->loadFromFile(home.path() + "/missing/none.txt")) << "an unreadable path";
    EXPECT_EQ(boxValues(*editor), shown) << "no reset to zeros";
    EXPECT_TRUE(DockDevice::stagedFastPulses() == staged);
}

TEST_F(FastPulsesEditorTest, TheDockOffersTheEntryOnlyWhenTheDeviceDoes) {
    // With default options the device offers no fast pulses, so there is neither an editor nor an
    // entry; findText() gives -1 for a missing text.
    makeDock();
    EXPECT_EQ(dock->fastPulsesEditor(), nullptr);
    EXPECT_EQ(dock->protocolCombo()->findText(QStringLiteral("Fast pulses")), -1);
    // The dock goes before the device it was built for, and both before makeDock() connects
    // another kind.
    dock.reset();
    device.reset();

    Options options;
    options.fastPulses = Options::FastPulseTrains;
    makeDock(options);
    ASSERT_NE(dock->fastPulsesEditor(), nullptr);
    // The entry follows the protocols: with n of them at indexes 0 to n-1, it has index n.
    EXPECT_EQ(dock->protocolCombo()->findText(QStringLiteral("Fast pulses")), dock->protocolsNum());
}

TEST_F(FastPulsesEditorTest, TheDockSwitchesAppliesAndHandsFilesToTheEditor) {
    Options options;
    options.fastPulses = Options::FastPulses;
    makeDock(options);
    Editor *fast = dock->fastPulsesEditor();
    ASSERT_NE(fast, nullptr);
    QComboBox *combo = dock->protocolCombo();
    // A definite protocol to come back to: currentProtocolIdx() must stay 2 while the entry is
    // selected.
    combo->setCurrentIndex(2);

    // Switching saves nothing and keeps the protocol index.
    combo->setCurrentText(QStringLiteral("Fast pulses"));
    EXPECT_TRUE(dock->isFastPulsesMode());
    EXPECT_EQ(dock->currentProtocolIdx(), 2);
    EXPECT_FALSE(fast->isHidden());
    combo->setCurrentIndex(2);
    EXPECT_FALSE(dock->isFastPulsesMode());
    EXPECT_TRUE(fast->isHidden());

    // An invalid waveform is refused with the dock's warning; nothing is sent.
    combo->setCurrentText(QStringLiteral("Fast pulses"));
    // T2 is 40 + 1 = 41 ms against a T1 of 30 ms.
    shape(*fast, 40, 1000);
    ASSERT_FALSE(fast->isValid());
    // Counted as a difference, so protocols applied earlier do not matter.
    const size_t before = DockDevice::applied().size();
    prompts.warnings.clear();
    // Calls the slot by name through the meta-object. Dock and test share a thread, so the call is
    // direct and its effects can be checked on the next line.
    QMetaObject::invokeMethod(dock.get(), "onApplyProtocol", Q_ARG(bool, true));
    EXPECT_EQ(prompts.warnings, QStringList{QStringLiteral("Invalid protocol parameters")});
    EXPECT_EQ(DockDevice::applied().size(), before);

    // A valid one starts protocol 15 with the waveforms the editor shows.
    shape(*fast, 10, 500);
    edit(fast->valueBox(0, 0, 0), -60);
    edit(fast->valueBox(1, 0, 0), 20);
    ASSERT_TRUE(fast->isValid());
    QMetaObject::invokeMethod(dock.get(), "onApplyProtocol", Q_ARG(bool, true));
    ASSERT_EQ(DockDevice::applied().size(), before + 1);
    const AppliedProtocol_t &sent = DockDevice::applied().back();
    EXPECT_EQ(sent.protocol, 15u);
    EXPECT_EQ(sent.segmentVoltages, (std::vector<double>{-60, 0}));
    EXPECT_EQ(sent.segmentDurations, (std::vector<double>{15, 15}));
    // The 20 entered for the pulse is sent as -20, while the -60 of the segment keeps its sign.
    EXPECT_EQ(sent.pulseVoltages, (std::vector<double>{-20, 0}));
    EXPECT_EQ(sent.pulseWaits, (std::vector<double>{10, 0}));
    EXPECT_EQ(sent.pulseDurations, (std::vector<double>{500, 0}));
    EXPECT_TRUE(prompts.errors.empty());

    // A waveform file written from the dock and read back selects the entry.
    const QString path = home.path() + "/fast.txt";
    ASSERT_TRUE(dock->writeProtocolFile(path));
    // Leaves the fast-pulses mode first, so that only the reading of the file can bring it back.
    combo->setCurrentIndex(1);
    ASSERT_TRUE(dock->readProtocolFile(path));
    EXPECT_TRUE(dock->isFastPulsesMode());
    EXPECT_EQ(combo->currentText(), QStringLiteral("Fast pulses"));
    // A malformed one selects nothing.
    combo->setCurrentIndex(1);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    // Takes the duration from the row of segment 1, which leaves two fields where three are
    // needed.
    text.replace("1,-60,15", "1,-60");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    EXPECT_FALSE(dock->readProtocolFile(path));
    EXPECT_FALSE(dock->isFastPulsesMode());
    // The selection made before the failed read is still in place.
    EXPECT_EQ(combo->currentIndex(), 1);
}

} // namespace
