// The voltage automatic controller panel offscreen, with recording stand-ins
// for the protocol dock, the offsets dock and the plot tab: the channel box,
// what it sends to the consumer (at connection, per row, at range changes),
// what a report does with and without offsets and restore, and where the
// protocol to restore is kept (never the working directory; a save or read
// that fails is reported, not passed as done).
#include "analysis/voltageautomaticcontrollerwidget.h"
#include "tests/analysis/paneltestsupport.h"
#include "tests/support/recordingtestsupport.h"

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

namespace {

using Result = VoltageAutomaticControllerConsumer::Result_t;

// The recorded lists compare measurements as text: value 5 with prefix index 2 and unit "A" reads
// "5 nA". The value keeps its own prefix, so 5000 pA and 5 nA count as different strings.
QString text(const vx4cl::Measurement_t &m) {
    return QStringLiteral("%1 %2%3")
        .arg(m.value)
        .arg(QString::fromStdString(vx4cl::prefixText(m.prefix)))
        .arg(QString::fromStdString(m.unit));
}

const vx4cl::RangedMeasurement_t tenNanoamperes(-10, 10, 10 / 32767.0, 2, "A");
const vx4cl::RangedMeasurement_t volts(-0.5, 0.5, 0.001, vx4cl::noPrefixIndex, "V");

// Signals the panel emits are logged in sent and the actions it calls in calls, both as plain
// strings, so a test checks content and order by comparing lists. Neither list is emptied by
// build(); a test that builds more than once, or wants one step alone, clears them itself.
class ControllerPanelTest : public ::testing::Test {
protected:
    // Replaces any earlier panel, which takes its signal connections with it. Recording starts
    // after initialize(), so what that emits is not in sent.
    void build(int channels, bool offsets) {
        panel = std::make_unique<VoltageAutomaticControllerWidget>(channels,
                                                                   AnalysisWidget::ChannelCounts_t{1, channels, 0});
        panel->initialize(channels, tenNanoamperes, volts);
        record(&VoltageAutomaticControllerWidget::channelChanged, "channel");
        record(&VoltageAutomaticControllerWidget::highActiveChanged, "high on");
        record(&VoltageAutomaticControllerWidget::lowActiveChanged, "low on");
        record(&VoltageAutomaticControllerWidget::highCurrentChanged, "high");
        record(&VoltageAutomaticControllerWidget::lowCurrentChanged, "low");
        record(&VoltageAutomaticControllerWidget::highDurationChanged, "high t");
        record(&VoltageAutomaticControllerWidget::lowDurationChanged, "low t");
        record(&VoltageAutomaticControllerWidget::resetTimeChanged, "hold-off");
        VoltageAutomaticControllerWidget::Actions_t a;
        // The call is logged before canWrite is looked at, so a refused save still shows as
        // "write" in calls.
        a.writeProtocolFile = [this](const QString &path) {
            calls << QStringLiteral("write");
            written = path;
            if (!canWrite) {
                return false;
            }
            // A real file is written, so that tests can look for it on disk and the read action
            // can compare its content.
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write("protocol: 3\n") > 0;
        };
        // Succeeds only for the path last handed to the write action and with the content intact;
        // a panel that restored from another file would get false.
        a.readProtocolFile = [this](const QString &path) {
            calls << QStringLiteral("read");
            QFile file(path);
            return canRead && path == written && file.open(QIODevice::ReadOnly) && file.readAll() == "protocol: 3\n";
        };
        a.setHoldingVoltage = [this](vx4cl::Measurement_t v) { calls << QStringLiteral("vhold ") + text(v); };
        a.startProtocol = [this](int index) { calls << QStringLiteral("start %1").arg(index); };
        // Without offsets these two actions stay empty, and the expected calls then go through the
        // protocol: write, holding voltage, start.
        if (offsets) {
            // Each channel has its own offset, 0 mV for channel 0 and 10 mV for channel 1, so a
            // restore that mixes up channels shows in calls.
            a.constantOffset = [this](int channel) {
                calls << QStringLiteral("get %1").arg(channel);
                return vx4cl::Measurement_t(channel * 10, 4, "V");
            };
            a.applyConstantOffset = [this](int channel, vx4cl::Measurement_t v) {
                calls << QStringLiteral("offset %1 ").arg(channel) + text(v);
                return true;
            };
        }
        a.selectStimulusChannel = [this](int channel, bool on) {
            calls << QStringLiteral("stimulus %1 %2").arg(channel).arg(on ? "on" : "off");
        };
        panel->setActions(std::move(a));
        panel->setRestoreErrorReporter([this](const QString &message) { errors << message; });
        // Differing values tell the rows apart: a high report has to apply 50 mV and a low one -30
        // mV.
        panel->highVoltageBox()->setValue(50);
        panel->lowVoltageBox()->setValue(-30);
    }
    // Takes any signal with one argument. Measurements go through text(); the others are formatted
    // as numbers, so a bool true reads "high on 1".
    template <typename Signal> void record(Signal signal, const char *name) {
        QObject::connect(panel.get(), signal, [this, name](auto value) {
            if constexpr (std::is_same_v<decltype(value), vx4cl::Measurement_t>) {
                sent << QString::fromUtf8(name) + QStringLiteral(" ") + text(value);
            } else {
                sent << QString::fromUtf8(name) + QStringLiteral(" %1").arg(value);
            }
        });
    }
    // click() toggles, so a box that is already on must be left alone or it would go off.
    void check(QCheckBox *box) {
        if (!box->isChecked()) {
            box->click();
        }
    }

    // Declared ahead of the panel, so it is set up before any panel exists and is destroyed after
    // the last one.
    vx4test::SettingsSandbox settings;
    std::unique_ptr<VoltageAutomaticControllerWidget> panel;
    QStringList sent, calls, errors;
    QString written;
    bool canWrite = true;
    bool canRead = true;
};

TEST_F(ControllerPanelTest, TheChannelBoxStartsAtAllWithSeveralChannels) {
    struct Case_t {
        int channels;
        QString shown;
        int sentChannel;
    };
    // "All" is sent as the channel count, one past the last zero-based index: 4 for four channels.
    // A single channel has no "all" and sends index 0.
    for (const Case_t &c : {Case_t{4, "all", 4}, Case_t{1, "1", 0}}) {
        SCOPED_TRACE(c.channels);
        build(c.channels, false);
        EXPECT_EQ(panel->channelBox()->text(), c.shown);
        sent.clear();
        // The panel must send its state even when no consumer is given.
        panel->connectConsumer(nullptr);
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_EQ(sent.front(), QStringLiteral("channel %1").arg(c.sentChannel));
    }
    build(4, false);
    // The box counts from 1 and the signal from 0, so 2 is sent as channel 1.
    panel->channelBox()->setValue(2);
    EXPECT_EQ(sent.back(), QStringLiteral("channel 1"));
}

TEST_F(ControllerPanelTest, SendsEverythingItShowsWhenConnected) {
    SampleRing ring;
    ASSERT_TRUE(ring.allocateTables(1, 2, 0));
    VoltageAutomaticControllerConsumer consumer(nullptr, ring);
    build(2, false);
    sent.clear();
    panel->connectConsumer(&consumer);
    // The comparison fixes the order as well as the values. With a range of ±10 nA the thresholds
    // start at 5 and -5 nA.
    EXPECT_EQ(sent, (QStringList{"channel 2", "high on 0", "low on 0", "high 5 nA", "low -5 nA", "high t 10 ms",
                                 "low t 10 ms", "hold-off 100 ms"}));
}

TEST_F(ControllerPanelTest, ARowSwitchedOffSwitchesItsTestOff) {
    build(2, true);
    sent.clear();
    panel->highBox()->click();
    // The threshold comes before the switch, so a receiver handling these in order has its limit
    // before the test goes on.
    EXPECT_EQ(sent, (QStringList{"high 5 nA", "high on 1"}));
    EXPECT_TRUE(panel->highCurrentBox()->isEnabled());
    sent.clear();
    panel->highBox()->click();
    EXPECT_EQ(sent, (QStringList{"high on 0"}));
    EXPECT_FALSE(panel->highCurrentBox()->isEnabled());
    // A report of a row that is off changes nothing.
    panel->onResult({true, 0});
    EXPECT_EQ(calls, QStringList());
    // The restore time is the hold-off, restore on or off.
    sent.clear();
    panel->restoreTimeBox()->setValue(250);
    EXPECT_EQ(sent, (QStringList{"hold-off 250 ms"}));
}

TEST_F(ControllerPanelTest, ARangeChangeKeepsTheThresholdsCurrents) {
    struct Case_t {
        const char *name;
        vx4cl::RangedMeasurement_t range;
        double high, low;
        QString unit;
        int decimals;
    };
    // The current is kept, not the number: 5 nA becomes 5000 pA. Where the new range is too small
    // the nearest limit is taken, so 5 nA in ±200 pA becomes 200 pA.
    const Case_t cases[] = {
        {"same prefix, larger range", vx4cl::RangedMeasurement_t(-100, 100, 0.01, 2, "A"), 5, -5, "nA", 1},
        {"nA to pA", vx4cl::RangedMeasurement_t(-10000, 10000, 0.3, 1, "A"), 5000, -5000, "pA", -1},
        {"nA to a smaller pA range: clamped", vx4cl::RangedMeasurement_t(-200, 200, 0.01, 1, "A"), 200, -200, "pA", 1},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        build(2, false);
        sent.clear();
        panel->onCurrentRangeChanged(c.range, 0);
        EXPECT_DOUBLE_EQ(panel->highCurrentBox()->value(), c.high);
        EXPECT_DOUBLE_EQ(panel->lowCurrentBox()->value(), c.low);
        EXPECT_EQ(panel->highUnitLabel()->text(), c.unit);
        EXPECT_EQ(panel->highCurrentBox()->maximum(), c.range.max);
        // A spin box has no negative decimals, so the expected -1 of the coarse 0.3 step counts as
        // 0.
        EXPECT_EQ(panel->highCurrentBox()->decimals(), std::max(c.decimals, 0));
        // The threshold has to be sent again even where its number stays the same, as in the first
        // case.
        EXPECT_TRUE(sent.contains(QStringLiteral("high %1 %2").arg(c.high).arg(c.unit)))
            << sent.join("; ").toStdString();
        EXPECT_TRUE(sent.contains(QStringLiteral("low %1 %2").arg(c.low).arg(c.unit)));
    }
    // Another channel's range moves nothing.
    build(2, false);
    // The box still stands at "all" here, and the thresholds follow channel 0's range, not channel
    // 1's.
    panel->onCurrentRangeChanged(vx4cl::RangedMeasurement_t(-200, 200, 0.01, 1, "A"), 1);
    EXPECT_DOUBLE_EQ(panel->highCurrentBox()->value(), 5);
}

TEST_F(ControllerPanelTest, AReportAppliesTheRowsVoltageAndRestores) {
    struct Case_t {
        const char *name;
        bool offsets, restore;
        QStringList afterReports; // after reports high 1, high 1, low 0
        QStringList afterRestore;
    };
    // With restore on, a second report is ignored while a restore is pending; otherwise "get 1"
    // would save the changed offset as the old one. Offsets are pending per channel, so the low
    // report on channel 0 still acts. The protocol is shared, so there one pending restore holds
    // back both later reports. Without restore, nothing is saved and every report applies again.
    const Case_t cases[] = {
        {"offsets, restore",
         true,
         true,
         {"get 1", "offset 1 50 mV", "stimulus 1 off", "get 0", "offset 0 -30 mV", "stimulus 0 off"},
         {"offset 0 0 mV", "stimulus 0 on", "offset 1 10 mV", "stimulus 1 on"}},
        {"offsets, no restore",
         true,
         false,
         {"offset 1 50 mV", "stimulus 1 off", "offset 1 50 mV", "stimulus 1 off", "offset 0 -30 mV", "stimulus 0 off"},
         {}},
        {"protocol, restore", false, true, {"write", "vhold 50 mV", "start 0"}, {"read", "start -1"}},
        {"protocol, no restore",
         false,
         false,
         {"vhold 50 mV", "start 0", "vhold 50 mV", "start 0", "vhold -30 mV", "start 0"},
         {}},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        build(2, c.offsets);
        check(panel->highBox());
        check(panel->lowBox());
        if (c.restore) {
            check(panel->restoreBox());
            // One millisecond keeps the wait short. The three reports below follow each other
            // without the test running events, so the restore is still pending for the later ones.
            panel->restoreTimeBox()->setValue(1);
        }
        calls.clear();
        panel->onResult({true, 1});
        panel->onResult({true, 1});
        panel->onResult({false, 0});
        EXPECT_EQ(calls, c.afterReports);
        calls.clear();
        // Holds at once when no timer was started, as in the cases without restore.
        ASSERT_TRUE(vx4test::processUntil([&] {
            for (QTimer *timer : panel->restoreTimers()) {
                if (timer->isActive()) {
                    return false;
                }
            }
            return true;
        }));
        QStringList restored = calls;
        // The two channels' timers may fire in either order, so the calls are compared sorted, and
        // their sequence is not checked here.
        std::sort(restored.begin(), restored.end());
        QStringList expected = c.afterRestore;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(restored, expected);
        EXPECT_EQ(errors, QStringList());
    }
}

TEST_F(ControllerPanelTest, AReportOfARowSwitchedOffStillSavesTheOffset) {
    build(2, true);
    check(panel->restoreBox());
    // The low row is off, so no voltage is applied and there is nothing to undo: the offset is
    // read, but no timer starts.
    panel->onResult({false, 1});
    EXPECT_EQ(calls, QStringList{"get 1"});
    EXPECT_FALSE(panel->restoreTimers()[1]->isActive());
}

TEST_F(ControllerPanelTest, TheProtocolToRestoreStaysOutOfTheWorkingDirectory) {
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString previous = QDir::currentPath();
    // An empty folder becomes the working directory, so any file the panel leaves there shows up
    // in the listings below.
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    build(1, false);
    check(panel->highBox());
    check(panel->restoreBox());
    panel->restoreTimeBox()->setValue(1);

    panel->onResult({true, 0});
    // Copied while the restore is pending, because the panel's own path is empty once the restore
    // is done.
    const QString path = panel->savedProtocolPath();
    EXPECT_FALSE(path.isEmpty());
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(written, path);
    EXPECT_FALSE(QFileInfo(path).absolutePath() == QDir(work.path()).absolutePath());
    EXPECT_TRUE(QDir(work.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    ASSERT_TRUE(vx4test::processUntil([&] { return !panel->restoreTimers()[0]->isActive(); }));
    // Read back, applied, and gone.
    EXPECT_EQ(calls.mid(calls.size() - 2), (QStringList{"read", "start -1"}));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(panel->savedProtocolPath().isEmpty());
    EXPECT_TRUE(QDir(work.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    // Must come before work goes out of scope, so that the process does not stay in a deleted
    // folder.
    QDir::setCurrent(previous);
}

TEST_F(ControllerPanelTest, AFailedSaveOrRestoreIsReportedAndNothingPassesAsDone) {
    // Saving fails: nothing is applied and no restore is pending.
    build(1, false);
    check(panel->highBox());
    check(panel->restoreBox());
    panel->restoreTimeBox()->setValue(1);
    canWrite = false;
    panel->onResult({true, 0});
    // The attempt is logged, but no "vhold" or "start" may follow: a protocol that could not be
    // saved must not be changed.
    EXPECT_EQ(calls, QStringList{"write"});
    EXPECT_EQ(errors.size(), 1);
    EXPECT_FALSE(panel->restoreTimers()[0]->isActive());

    // Saved, but it cannot be read back: the changed protocol is not
    // re-applied as if it were the old one.
    canWrite = true;
    canRead = false;
    calls.clear();
    // This report is acted on because the failed save left no restore pending.
    panel->onResult({true, 0});
    EXPECT_EQ(calls, (QStringList{"write", "vhold 50 mV", "start 0"}));
    ASSERT_TRUE(vx4test::processUntil([&] { return !panel->restoreTimers()[0]->isActive(); }));
    EXPECT_EQ(calls.back(), QStringLiteral("read"));
    // errors is not cleared in between: one message from the failed save and one from the failed
    // read.
    EXPECT_EQ(errors.size(), 2);
    EXPECT_FALSE(calls.contains(QStringLiteral("start -1")));
}

} // namespace
