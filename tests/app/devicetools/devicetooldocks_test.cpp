// The TTL and debug docks of the main window on simulated devices: which
// connection builds them (the TTL output, the developer's marker file looked
// at once per run), where they go and that the disconnect removes them; their
// controls; and that what they send reaches the device byte for byte as the
// equivalent direct library calls do, EEPROM words included.
#include "app/devicetooldocks.h"
#include "app/homefolders.h"
#include "app/mainwindow.h"
#include "app/metatypes.h"
#include "devicelib/vx4commlib.h"
#include "devices/devicefamilies.h"
#include "platform/ftdi/activedriver.h"
#include "platform/ftdi/simdriver.h"
#include "simulator/simulator.h"
#include "tests/app/simulatedappfixture.h"
#include "tests/support/recordingtestsupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// SIM00401 is the two-/four-channel family's default device, without a TTL
// output; SIMTTL01 carries the trigger board, which has one.
constexpr const char *plainSerial = "SIM00401";
constexpr const char *ttlSerial = "SIMTTL01";
// SetUp hands this list to the simulated driver through VEXA4_SIM_DEVICES. A comma separates the
// devices and a colon ends each serial, so the serials here must match plainSerial and ttlSerial.
constexpr const char *toolSimDevices = "SIM00401:4/3/129,SIMTTL01:254/22/129";
// The channel that carries the command messages of these devices.
constexpr char commandChannel = 'B';

// Prefix indices count in steps of a thousand around "no prefix": one below it is milli, two below
// it is micro.
constexpr int micro = vx4cl::noPrefixIndex - 2;
constexpr int milli = vx4cl::noPrefixIndex - 1;

// MarkerFolder exists because a folder with the marker's name must not count: only a regular file
// brings up the debug dock. The trace of a failing case prints these as 0, 1 and 2.
enum Marker_t { NoMarker, MarkerFolder, MarkerFile };

// Gives each test its own driver with both devices and its own window, and offers helpers that
// connect, place the marker and capture what is written to the command channel.
class DeviceToolDocksTest : public vx4test::SimulatedAppTest {
protected:
    // The window is created last, once the marker memory is cleared and the simulated driver is
    // the active one, so nothing it does can reach another driver.
    void SetUp() override {
        SimulatedAppTest::SetUp();
        resetDebugMarkerMemory();
        setenv("VEXA4_SIM_DEVICES", toolSimDevices, 1);
        driver = ftdi::SimDriver::fromEnvironment();
        // The variable is needed only while the driver is built. Taking it out at once keeps it
        // from leaking into whatever else runs in this process.
        unsetenv("VEXA4_SIM_DEVICES");
        // Only a raw pointer is handed over; the fixture's driver member keeps ownership, so it
        // has to outlive every use by the window and the library.
        ftdi::setActiveDriver(driver.get());
        window = std::make_unique<MainWindow>();
        // Only the lists the test hands over reach the device box.
        emit window->stopDetecting();
    }

    // The window goes first, while the driver beneath it still exists. The marker memory is
    // cleared again so that a later test in the same process does not inherit this one's answer.
    void TearDown() override {
        window.reset();
        SimulatedAppTest::TearDown();
        resetDebugMarkerMemory();
    }

    // Offers a list holding just this serial, then connects as the connect button would. The
    // acquisition info dock serves as the sign of success. A failed ASSERT leaves only this
    // helper, not the calling test, so callers still check the dock they need.
    void connectDevice(const char *serial) {
        window->onDevicesListChanged({serial});
        window->onConnect(true);
        ASSERT_NE(window->findChild<QDockWidget *>("acquisitionInfoDw"), nullptr) << "connect failed";
    }

    // Puts the marker in the home folder as a regular file, as a folder, or
    // takes it away.
    static void placeMarker(Marker_t kind) {
        const QString path = debugMarkerPath();
        // Neither call checks what is there: remove() fails on a folder and rmdir() on a regular
        // file, so the pair clears either kind, and both failing just means the place was already
        // empty.
        QFile::remove(path);
        QDir().rmdir(path);
        if (kind == MarkerFolder) {
            ASSERT_TRUE(QDir().mkdir(path));
        } else if (kind == MarkerFile) {
            // Opening for writing is enough to create the file. It stays empty and closes at the
            // end of the block.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }

    // Collects the entries in menu order, which the dock test relies on; without a View menu the
    // list is empty.
    QStringList viewEntries() const {
        QStringList out;
        for (QAction *action : window->menuBar()->actions()) {
            if (action->text() == "View") {
                for (QAction *entry : action->menu()->actions()) {
                    out << entry->text();
                }
            }
        }
        return out;
    }

    // Looks the dock up by object name on every call and gives null when it is absent, which is
    // how the tests see that a disconnect removed it.
    QDockWidget *dock(const char *name) const { return window->findChild<QDockWidget *>(name); }

    // ---- The bytes the host sends to the device's command channel ----------

    size_t writtenCount(const char *serial) const { return driver->writtenBytes(serial, commandChannel).size(); }

    // Waits until the written count has stopped growing for half a second.
    size_t settle(const char *serial) const {
        size_t count = writtenCount(serial);
        QElapsedTimer quiet;
        quiet.start();
        QElapsedTimer bound;
        bound.start();
        // Two clocks run here: quiet restarts with each growth and ends the wait after 500 ms
        // without any, while bound gives up after 60 s if the writing never pauses. In that case
        // the latest count is returned without an error.
        while (quiet.elapsed() < 500 && bound.elapsed() < 60000) {
            // The test runs on the window's thread, so queued signals and timers get their turn
            // only if events are processed here.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(5);
            const size_t now = writtenCount(serial);
            if (now != count) {
                count = now;
                quiet.restart();
            }
        }
        return count;
    }

    // What `action` makes the host write to the command channel.
    std::vector<uint8_t> bytesOf(const char *serial, const std::function<void()> &action) const {
        // The driver's record keeps growing over the whole connection, so the start is taken only
        // after earlier traffic has died down; otherwise late bytes of a previous step would be
        // counted as the action's.
        const size_t before = settle(serial);
        action();
        EXPECT_TRUE(vx4test::waitFor([&] { return writtenCount(serial) > before; }, 60000)) << "nothing was sent";
        settle(serial);
        const std::vector<uint8_t> all = driver->writtenBytes(serial, commandChannel);
        // Cuts off what was there before the action: with 300 bytes before and 420 after, the last
        // 120 are returned. If nothing was sent, the expectation above fails and the result is
        // empty.
        return std::vector<uint8_t>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }

    std::unique_ptr<MainWindow> window;
};

// ---- The controls of a dock, found as the user sees them ----------------------

QWidget *widgetAfter(QDockWidget *dock, const QWidget *widget) {
    // Relies on the dock's layout being a single run of items in visual order. The bound i + 1
    // keeps the last item from reading past the end; it has no successor and yields null.
    QLayout *layout = dock->widget()->layout();
    for (int i = 0; i + 1 < layout->count(); ++i) {
        if (layout->itemAt(i)->widget() == widget) {
            return layout->itemAt(i + 1)->widget();
        }
    }
    return nullptr;
}

// The control right below the label `text`.
template <typename Control> Control *controlBelow(QDockWidget *dock, const QString &text) {
    // The first label with exactly this text decides. If the widget after it is of another type,
    // the cast yields null, so a wrong control type shows up as a missing control.
    for (const QLabel *label : dock->findChildren<QLabel *>()) {
        if (label->text() == text) {
            return qobject_cast<Control *>(widgetAfter(dock, label));
        }
    }
    return nullptr;
}

template <typename Control> Control *named(QDockWidget *dock, const QString &text) {
    for (Control *control : dock->findChildren<Control *>()) {
        if (control->text() == text) {
            return control;
        }
    }
    return nullptr;
}

// The texts of the dock's labels, check boxes and buttons from top to bottom.
QStringList columnTexts(QDockWidget *dock) {
    // Spin boxes match neither cast and are left out, while a label without text adds an empty
    // string. Check boxes and push buttons both come in through QAbstractButton.
    QStringList out;
    QLayout *layout = dock->widget()->layout();
    for (int i = 0; i < layout->count(); ++i) {
        QWidget *widget = layout->itemAt(i)->widget();
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            out << label->text();
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            out << button->text();
        }
    }
    return out;
}

vx4cl::Measurement_t us(double value) {
    return {value, micro, "s"};
}
vx4cl::Measurement_t ms(double value) {
    return {value, milli, "s"};
}

// ---- Which connection builds which dock ----------------------------------------

TEST_F(DeviceToolDocksTest, TtlOutputAndMarkerDecideTheDocksOncePerRun) {
    struct DockCase_t {
        const char *serial;
        Marker_t marker;
        bool ttl;
        bool debug;
    };
    const DockCase_t cases[] = {
        {plainSerial, NoMarker, false, false},     {ttlSerial, NoMarker, true, false},
        {plainSerial, MarkerFolder, false, false}, {plainSerial, MarkerFile, false, true},
        {ttlSerial, MarkerFile, true, true},
    };
    for (const DockCase_t &c : cases) {
        SCOPED_TRACE(std::string(c.serial) + " marker " + std::to_string(c.marker));
        // A new run of the program: the marker is looked at afresh.
        resetDebugMarkerMemory();
        placeMarker(c.marker);
        // Runs unchanged after both connections, so the second must give the same docks as the
        // first. An ASSERT in it ends only this lambda, and the case goes on.
        auto check = [&](const char *when) {
            SCOPED_TRACE(when);
            struct Expected_t {
                const char *name;
                const char *title;
                bool built;
            };
            // Gathers the titles in the order the menu must show them: the TTL device with a
            // marker file expects "TTL", "Debug", and the plain device without one expects nothing
            // after the last common entry.
            QStringList tail;
            for (const Expected_t &e : {Expected_t{"ttlDw", "TTL", c.ttl}, Expected_t{"debugDw", "Debug", c.debug}}) {
                const QList<QDockWidget *> found = window->findChildren<QDockWidget *>(e.name);
                ASSERT_EQ(found.size(), e.built ? 1 : 0) << e.name;
                if (e.built) {
                    tail << e.title;
                    EXPECT_EQ(found[0]->windowTitle(), e.title);
                    EXPECT_TRUE(found[0]->isFloating()) << e.name;
                    // A floating dock still remembers the area it would dock into, so both checks
                    // can hold at once.
                    EXPECT_EQ(window->dockWidgetArea(found[0]), Qt::RightDockWidgetArea) << e.name;
                }
            }
            // In the View menu after every other dock, each once.
            const QStringList view = viewEntries();
            // indexOf gives -1 when the entry is missing; without the check below, mid(0) would
            // then compare the whole menu with the tail.
            const int last = view.indexOf("Acquisition info");
            ASSERT_GE(last, 0);
            EXPECT_EQ(view.mid(last + 1), tail) << view.join(", ").toStdString();
        };
        connectDevice(c.serial);
        check("first connection");

        // Changing the marker now changes nothing until the next run.
        placeMarker(c.marker == MarkerFile ? NoMarker : MarkerFile);
        window->onConnect(false);
        EXPECT_EQ(dock("ttlDw"), nullptr);
        EXPECT_EQ(dock("debugDw"), nullptr);
        EXPECT_FALSE(viewEntries().contains("TTL"));
        EXPECT_FALSE(viewEntries().contains("Debug"));

        // The memory is deliberately not reset here. In a case that began without the marker the
        // file now exists, yet no debug dock may appear; in a case that began with it the file is
        // gone, yet the dock must return.
        connectDevice(c.serial);
        check("second connection");
        window->onConnect(false);
    }
}

// ---- TTL dock --------------------------------------------------------------------

TEST_F(DeviceToolDocksTest, TtlDockSendsWhatTheDirectCallsSend) {
    connectDevice(ttlSerial);
    QDockWidget *ttl = dock("ttlDw");
    ASSERT_NE(ttl, nullptr);
    EXPECT_EQ(columnTexts(ttl), (QStringList{"Duration [us]", "Period [ms]", "Delay [us]", "Pulses", "Start"}));

    struct DecimalBox_t {
        const char *label;
        double min;
        double max;
        double initial;
    };
    for (const DecimalBox_t &b : {DecimalBox_t{"Duration [us]", 1, 200, 1}, DecimalBox_t{"Period [ms]", 1, 1000, 1},
                                  DecimalBox_t{"Delay [us]", 0, 200, 0}}) {
        const auto *box = controlBelow<QDoubleSpinBox>(ttl, b.label);
        ASSERT_NE(box, nullptr) << b.label;
        EXPECT_EQ(box->minimum(), b.min) << b.label;
        EXPECT_EQ(box->maximum(), b.max) << b.label;
        EXPECT_EQ(box->value(), b.initial) << b.label;
        EXPECT_EQ(box->decimals(), 1) << b.label;
    }
    auto *duration = controlBelow<QDoubleSpinBox>(ttl, "Duration [us]");
    auto *period = controlBelow<QDoubleSpinBox>(ttl, "Period [ms]");
    auto *delay = controlBelow<QDoubleSpinBox>(ttl, "Delay [us]");
    auto *pulses = controlBelow<QSpinBox>(ttl, "Pulses");
    QPushButton *start = named<QPushButton>(ttl, "Start");
    ASSERT_NE(pulses, nullptr);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(pulses->minimum(), 0);
    EXPECT_EQ(pulses->maximum(), 14000);
    EXPECT_EQ(pulses->value(), 1);
    EXPECT_FALSE(start->isCheckable());

    // A new period typed and confirmed stages all four values; the train
    // started right after carries them as if they had been set directly.
    duration->setValue(12.5);
    // Anything these direct settings send is left out of the comparison, because bytesOf waits for
    // silence before it starts counting.
    delay->setValue(7.5);
    pulses->setValue(9);
    const std::vector<uint8_t> edited = bytesOf(ttlSerial, [&] {
        // Selecting the old text makes the typed digits replace it instead of being inserted into
        // it.
        period->findChild<QLineEdit *>()->selectAll();
        QTest::keyClicks(period, "25.5");
        QTest::keyClick(period, Qt::Key_Enter);
        vx4CommLib::startTtlPulseTrain();
    });
    EXPECT_EQ(period->value(), 25.5);
    const std::vector<uint8_t> direct = bytesOf(ttlSerial, [] {
        // The library takes duration, delay, period and pulses, while the dock shows the period
        // before the delay. The four values all differ, so a swapped pair or a wrong prefix
        // changes the bytes.
        vx4CommLib::setTtlParameters(us(12.5), us(7.5), ms(25.5), 9);
        vx4CommLib::startTtlPulseTrain();
    });
    EXPECT_EQ(edited, direct) << "the edit staged other values (units, prefixes or order)";

    // "Start" stages the boxes' values again, then starts the train.
    duration->setValue(150.0);
    delay->setValue(40.0);
    period->setValue(800.0);
    pulses->setValue(14000);
    const std::vector<uint8_t> started = bytesOf(ttlSerial, [&] { start->click(); });
    const std::vector<uint8_t> startedDirectly = bytesOf(ttlSerial, [] {
        vx4CommLib::setTtlParameters(us(150.0), us(40.0), ms(800.0), 14000);
        vx4CommLib::startTtlPulseTrain();
    });
    EXPECT_EQ(started, startedDirectly);
    window->onConnect(false);
}

// ---- Debug dock -------------------------------------------------------------------

class DebugDockTest : public DeviceToolDocksTest {
protected:
    // The marker has to be in place before the connection, since that is when the dock is built.
    // If an ASSERT fails here, the test body is skipped but TearDown still runs.
    void SetUp() override {
        DeviceToolDocksTest::SetUp();
        placeMarker(MarkerFile);
        connectDevice(plainSerial);
        debug = dock("debugDw");
        ASSERT_NE(debug, nullptr);
    }
    void TearDown() override {
        // The disconnect deletes the dock, so the debug pointer must not be used after this.
        window->onConnect(false);
        DeviceToolDocksTest::TearDown();
    }
    QSpinBox *box(const char *label) const { return controlBelow<QSpinBox>(debug, label); }
    QPushButton *button(const char *text) const { return named<QPushButton>(debug, text); }

    QDockWidget *debug = nullptr;
};

TEST_F(DebugDockTest, BoundsAndHexadecimalView) {
    EXPECT_EQ(columnTexts(debug), (QStringList{"Byte", "Bit", "Status", "Apply bit", "Value", "", "Apply value",
                                               "Eeprom Address", "Eeprom Value", "Eeprom write", "Eeprom read"}));
    uint32_t length = 0;
    ASSERT_EQ(vx4CommLib::getCommandMessageLength(length), vx4CommLib::Success);
    // Guarantees that the byte box, which runs from 1 to length - 1, has more than one index to
    // choose from.
    ASSERT_GT(length, 2u);
    struct Bounds_t {
        const char *label;
        int min;
        int max;
        int initial;
    };
    // The byte index stops at the last byte of the command message.
    const Bounds_t bounds[] = {
        {"Byte", 1, static_cast<int>(length) - 1, 1},
        {"Bit", 0, 6, 0},
        {"Value", 0, 127, 0},
        {"Eeprom Address", 0, 2046, 0},
        {"Eeprom Value", 0, 65535, 0},
    };
    for (const Bounds_t &b : bounds) {
        const QSpinBox *spin = box(b.label);
        ASSERT_NE(spin, nullptr) << b.label;
        EXPECT_EQ(spin->minimum(), b.min) << b.label;
        EXPECT_EQ(spin->maximum(), b.max) << b.label;
        EXPECT_EQ(spin->value(), b.initial) << b.label;
    }
    const QCheckBox *status = named<QCheckBox>(debug, "Status");
    ASSERT_NE(status, nullptr);
    EXPECT_FALSE(status->isChecked());

    QSpinBox *value = box("Value");
    const auto *hex = qobject_cast<QLabel *>(widgetAfter(debug, value));
    ASSERT_NE(hex, nullptr);
    EXPECT_EQ(hex->text(), "") << "nothing is shown before the value changes";
    // Setting the value the box already holds emits no change signal, so the label must stay
    // empty.
    value->setValue(0);
    EXPECT_EQ(hex->text(), "");
    struct Hex_t {
        int set;
        const char *shown;
    };
    // The order matters, as each entry must change the value to refresh the label. The last one,
    // 300, is clamped to the maximum of 127 and comes right after 0, so 0x7f must be newly
    // written.
    for (const Hex_t &h : {Hex_t{10, "0x0a"}, Hex_t{127, "0x7f"}, Hex_t{0, "0x00"}, Hex_t{300, "0x7f"}}) {
        value->setValue(h.set);
        EXPECT_EQ(hex->text(), h.shown) << h.set;
    }
}

TEST_F(DebugDockTest, ApplyValueAndApplyBitSendWhatTheDirectCallsSend) {
    uint32_t length = 0;
    ASSERT_EQ(vx4CommLib::getCommandMessageLength(length), vx4CommLib::Success);
    const auto last = static_cast<uint16_t>(length - 1);
    // The connection's own messages have gone out.
    ASSERT_TRUE(vx4test::waitFor([&] { return settle(plainSerial) >= length; }, 60000));
    const std::vector<uint8_t> before = driver->writtenBytes(plainSerial, commandChannel);
    // If the last byte sent already held 0x2A, finding it there after the click would prove
    // nothing. The mask compares the low seven bits, the same 0 to 127 that the value box can
    // hold.
    ASSERT_NE(before[before.size() - 1] & 0x7F, 0x2A) << "pick another value";

    box("Byte")->setValue(last);
    box("Value")->setValue(0x2A);
    const std::vector<uint8_t> viaDock = bytesOf(plainSerial, [&] { button("Apply value")->click(); });
    // This must be fatal: the next line reads index length - 1, which exists only if a full
    // message came back.
    ASSERT_EQ(viaDock.size(), length) << "one command message, as long as the query says";
    EXPECT_EQ(viaDock[last] & 0x7F, 0x2A);
    EXPECT_EQ(viaDock, bytesOf(plainSerial, [&] { vx4CommLib::setDebugByte(last, 0x2A); }));

    // Bit 0 of that byte is clear now.
    box("Bit")->setValue(0);
    named<QCheckBox>(debug, "Status")->setChecked(true);
    const std::vector<uint8_t> bitViaDock = bytesOf(plainSerial, [&] { button("Apply bit")->click(); });
    ASSERT_EQ(bitViaDock.size(), length);
    // 0x2A is 0101010 in seven bits; setting bit 0 gives 0101011, or 0x2B. The other bits must
    // survive from the value applied before.
    EXPECT_EQ(bitViaDock[last] & 0x7F, 0x2B);
    EXPECT_EQ(bitViaDock, bytesOf(plainSerial, [&] { vx4CommLib::setDebugBit(last, 0, true); }));

    // Beyond the message no index can be chosen.
    box("Byte")->setValue(static_cast<int>(length) + 5);
    // The box clamps length + 5 to its maximum, length - 1, so the selection stays on the last
    // byte.
    EXPECT_EQ(box("Byte")->value(), last);
}

TEST_F(DebugDockTest, EepromWordsRoundTripAndAFailedReadShowsZero) {
    if (driver->spiEepromContents(plainSerial).empty()) {
        GTEST_SKIP() << "the simulated device carries no SPI EEPROM";
    }
    QSpinBox *address = box("Eeprom Address");
    QSpinBox *word = box("Eeprom Value");
    struct Word_t {
        int address;
        int value;
    };
    // Address 15 puts the word across a page boundary; 2046 is the last word.
    for (const Word_t &w : {Word_t{15, 0xA55A}, Word_t{2046, 0xBEEF}}) {
        address->setValue(w.address);
        word->setValue(w.value);
        button("Eeprom write")->click();
        const std::vector<uint8_t> chip = driver->spiEepromContents(plainSerial);
        ASSERT_GT(chip.size(), static_cast<size_t>(w.address + 1));
        // The address counts bytes and the high byte comes first: 0xA55A at 15 puts 0xA5 in byte
        // 15 and 0x5A in byte 16. The word at 2046 therefore ends in byte 2047.
        EXPECT_EQ(chip[w.address], w.value >> 8) << w.address;
        EXPECT_EQ(chip[w.address + 1], w.value & 0xFF) << w.address;
        // Clears the box so that the value found after the read must come from the chip and not
        // from the earlier entry.
        word->setValue(0);
        button("Eeprom read")->click();
        EXPECT_EQ(word->value(), w.value) << w.address;
        EXPECT_TRUE(driver->channelState(plainSerial, commandChannel).open) << "the data channels are back";
    }

    // Starts from a nonzero value, so a zero afterwards shows that the failed read itself reset
    // the box.
    word->setValue(1234);
    ftdi::SimFault_t fault;
    fault.call = ftdi::SimCall_t::SpiRead;
    fault.target = plainSerial;
    fault.times = -1;
    driver->injectFault(fault);
    button("Eeprom read")->click();
    // The fault is lifted before the checks, so the disconnect in TearDown runs on a working
    // device.
    driver->clearFaults();
    EXPECT_EQ(word->value(), 0);
    EXPECT_TRUE(driver->channelState(plainSerial, commandChannel).open);
}

} // namespace
