// The device detector: what each answer of the device library makes it
// announce, polls while disabled, and the poll timer in the creating thread
// driving polls in the detector's own thread.
#include "acquisition/devicedetector.h"
#include "tests/support/inaccessiblechipsdriver.h"
#include "tests/support/simdriverfixture.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Ids = std::vector<std::string>;

// Tests in this fixture change the simulated devices through `sim` and watch what the detector
// emits.
class DeviceDetectorTest : public vx4test::SimDriverTest {
protected:
    // A queued signal carries its arguments as meta-type copies, so Qt must know the vector by the
    // name it is registered under here; without that the cross-thread test could not receive its
    // lists.
    void SetUp() override { qRegisterMetaType<Ids>("std::vector<std::string>"); }

    // Runs one poll at once in the calling thread, so whatever it emits directly has reached the
    // spies on return and no test has to wait for the timer. The slot is found by its name at run
    // time; a renamed slot fails the assertion instead of the build.
    static void poll(DeviceDetector &detector) {
        ASSERT_TRUE(QMetaObject::invokeMethod(&detector, "detectDevices", Qt::DirectConnection));
    }
};

// One row of a running story, not a case of its own: devices plugged in and the list last
// announced carry over to the next row.
struct Step_t {
    const char *what;
    std::function<void(ftdi::SimDriver &)> change;
    bool enabled;
    // An empty list is not the same as nothing: `Ids{}` expects one signal telling that no device
    // is left.
    std::optional<Ids> announced; // nothing: no emission
};

TEST_F(DeviceDetectorTest, AnnouncesOnlyChangedListsAndOnlyWhileEnabled) {
    auto add = [this](const char *serial) {
        // The driver argument goes unused because the lambda needs the fixture itself for
        // `device()`.
        return [this, serial](ftdi::SimDriver &) { sim.addDevice(device(serial)); };
    };
    auto unplug = [](std::vector<const char *> serials) {
        // The serials are captured by value, since the returned function runs long after the
        // parameter is gone.
        return [serials](ftdi::SimDriver &driver) {
            for (const char *serial : serials) {
                driver.unplug(serial);
            }
        };
    };
    auto nothing = [](ftdi::SimDriver &) {};
    // SIM00002 is plugged in before SIM00001, so the expected order of the second row can only
    // come from sorting, not from the order of arrival.
    const Step_t steps[] = {
        {"a device while disabled", add("SIM00002"), false, std::nullopt},
        {"enabled: two devices, listed sorted", add("SIM00001"), true, Ids{"SIM00001", "SIM00002"}},
        {"the same devices again", nothing, true, std::nullopt},
        {"a third device plugged in", add("SIM00003"), true, Ids{"SIM00001", "SIM00002", "SIM00003"}},
        {"listing fails",
         [](ftdi::SimDriver &driver) {
             // A failed listing must not pass for an empty one: the last announced list stands, so
             // neither this row nor the recovery after it emits anything.
             ftdi::SimFault_t fault;
             fault.call = ftdi::SimCall_t::ListCount;
             driver.injectFault(fault);
         },
         true, std::nullopt},
        {"listing works again, same devices", nothing, true, std::nullopt},
        {"one device unplugged", unplug({"SIM00002"}), true, Ids{"SIM00001", "SIM00003"}},
        {"every device unplugged", unplug({"SIM00001", "SIM00003"}), true, Ids{}},
        {"still no device", nothing, true, std::nullopt},
        {"a device back while disabled", [](ftdi::SimDriver &driver) { driver.replug("SIM00001"); }, false,
         std::nullopt},
        {"enabled again", nothing, true, Ids{"SIM00001"}},
    };

    // No events are processed in this test, so the timer adds no polls to the ones made by hand.
    DeviceDetector detector;
    QSignalSpy spy(&detector, &DeviceDetector::devicesListChanged);
    for (const Step_t &step : steps) {
        SCOPED_TRACE(step.what);
        step.change(sim);
        if (step.enabled) {
            detector.onStartDetecting();
        } else {
            detector.onStopDetecting();
        }
        // Read after the start or stop call, so that only the poll below can raise the count.
        const uint64_t listings = sim.callCount(ftdi::SimCall_t::ListCount);
        poll(detector);
        if (!step.enabled) {
            EXPECT_EQ(sim.callCount(ftdi::SimCall_t::ListCount), listings) << "the library is not asked";
        }
        if (step.announced) {
            // Asserted, not merely expected, because `takeFirst()` on an empty spy is invalid.
            // Taking the signal also empties the spy, so each step counts from zero.
            ASSERT_EQ(spy.count(), 1);
            EXPECT_EQ(spy.takeFirst().at(0).value<Ids>(), *step.announced);
        } else {
            EXPECT_EQ(spy.count(), 0);
        }
    }
}

TEST_F(DeviceDetectorTest, AnnouncesChangedChipsThatMayNotBeOpenedBesideTheDevices) {
    struct ChipStep_t {
        const char *what;
        std::vector<ftdi::InaccessibleChip_t> chips;
        bool plugDevice;
        bool enabled;
        std::optional<Ids> announced; // nothing: no emission
        std::optional<Ids> devices;   // nothing: no emission
    };
    const std::string first = "bus 001 device 007", second = "bus 001 device 008";
    // Chips and devices are compared each with their own last list. In the fourth row the chip
    // list goes from one entry to `Ids{}` while SIM00001 appears, so both signals come; in the
    // last row SIM00001 is still plugged in and only the chip list is announced.
    const ChipStep_t steps[] = {
        {"a chip while disabled", {{first, 2}}, false, false, std::nullopt, std::nullopt},
        {"enabled: the chip", {{first, 2}}, false, true, Ids{first}, std::nullopt},
        {"the same chip again", {{first, 2}}, false, true, std::nullopt, std::nullopt},
        {"the permission arrives: the chip is a device", {}, true, true, Ids{}, Ids{"SIM00001"}},
        {"another chip refused", {{second, 2}}, false, true, Ids{second}, std::nullopt},
    };

    vx4test::InaccessibleChipsDriver withChips(sim);
    // Declared before the detector, and so destroyed after it.
    vx4test::ScopedDriver withChipsInstalled(withChips);
    DeviceDetector detector;
    QSignalSpy chips(&detector, &DeviceDetector::inaccessibleDevicesChanged);
    QSignalSpy devices(&detector, &DeviceDetector::devicesListChanged);
    for (const ChipStep_t &step : steps) {
        SCOPED_TRACE(step.what);
        withChips.setInaccessible(step.chips);
        if (step.plugDevice) {
            sim.addDevice(device("SIM00001"));
        }
        if (step.enabled) {
            detector.onStartDetecting();
        } else {
            detector.onStopDetecting();
        }
        poll(detector);
        for (auto [spy, expected] : {std::make_pair(&chips, step.announced), std::make_pair(&devices, step.devices)}) {
            if (expected) {
                ASSERT_EQ(spy->count(), 1);
                EXPECT_EQ(spy->takeFirst().at(0).value<Ids>(), *expected);
            } else {
                EXPECT_EQ(spy->count(), 0);
            }
        }
    }
}

// Waits, processing events, until `done` holds (bounded; a poll comes every
// two seconds).
bool processEventsUntil(const std::function<bool()> &done) {
    // At one poll every two seconds this leaves room for about thirty polls before giving up.
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!done() && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // Asked once more, so a condition met by the very last round of events still counts after the
    // deadline.
    return done();
}

TEST_F(DeviceDetectorTest, TimerInTheCreatingThreadPollsInTheDetectorsThread) {
#if defined(__SANITIZE_THREAD__)
    // The detector shares nothing between threads but Qt 5's event queues,
    // which synchronise through futexes ThreadSanitizer cannot see: it would
    // report Qt's own posting and waking as races.
    GTEST_SKIP() << "Qt 5's cross-thread event delivery is invisible to ThreadSanitizer";
#endif
    sim.addDevice(device("SIM00001"));
    QThread thread;
    // Constructed here and only then moved, which makes this thread the creating one and `thread`
    // the one where the slots run.
    auto detector = std::make_unique<DeviceDetector>();
    detector->moveToThread(&thread);
    thread.start();

    // Atomic because the detector's thread writes it and this one reads it.
    std::atomic<QThread *> emittedIn{nullptr};
    // A direct connection runs the lambda in whichever thread emits, which is what shows where the
    // poll ran. Being connected first, it stores the thread before the list is queued to
    // `receiver`.
    QObject::connect(
        detector.get(), &DeviceDetector::devicesListChanged, detector.get(),
        [&emittedIn](const Ids &) { emittedIn = QThread::currentThread(); }, Qt::DirectConnection);
    QObject receiver; // lives in this thread: the lists arrive queued
    std::vector<Ids> received;
    QObject::connect(detector.get(), &DeviceDetector::devicesListChanged, &receiver,
                     [&received](const Ids &ids) { received.push_back(ids); });

    // Queued, so the slot runs in the detector's thread and not in this one.
    QMetaObject::invokeMethod(detector.get(), "onStartDetecting", Qt::QueuedConnection);
    ASSERT_TRUE(processEventsUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received.front(), Ids{"SIM00001"});
    EXPECT_EQ(emittedIn.load(), &thread);

    // Detection stopped and started again, with a second device meanwhile:
    // the running timer's next poll announces both.
    QMetaObject::invokeMethod(detector.get(), "onStopDetecting", Qt::QueuedConnection);
    // Whether a poll sees the new device before the stop takes effect or after the restart, the
    // second list received holds both serials.
    sim.addDevice(device("SIM00002"));
    QMetaObject::invokeMethod(detector.get(), "onStartDetecting", Qt::QueuedConnection);
    ASSERT_TRUE(processEventsUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received.back(), (Ids{"SIM00001", "SIM00002"}));

    // The thread must have ended before the detector is deleted from here, or a poll could still
    // be running in it.
    thread.quit();
    thread.wait();
    detector.reset();
}

} // namespace
