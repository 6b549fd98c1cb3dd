// The connection-lost window on the simulated two-/four-channel device: while
// the producer runs, the stream stops (the window opens with its message and
// one labbook note), then data flows again (it counts down "Back in 9" to
// "Back in 0", closes by itself and asks for the device reset), and the
// producer stores rows again.
#include "acquisition/connectionlostdialog.h"
#include "acquisition/connectionlostdialogfactory.h"
#include "acquisition/labbookeventwrittennote.h"
#include "tests/support/simulateddevicefixture.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

// The dialog's state and countdown timer, which the dialog shares with its
// tests.
class ConnectionLostDialogTest {
public:
    static int state(const ConnectionLostDialog &dialog) { return dialog.state; }
    static QTimer &timer(ConnectionLostDialog &dialog) { return *dialog.countdownTimer; }
    static QLabel &label(ConnectionLostDialog &dialog) { return *dialog.countdownLabel; }
};

namespace {

using namespace vx4test;

constexpr int lossWaitMs = 120000;
const QString message = QStringLiteral("The connection is momentarily lost.\nIf the connection doesn't recover\nby "
                                       "itself shortly please click\ndisconnect, close Vexa4 and unplug the\ndevice.");

ConnectionLostDialog *findDialog() {
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<ConnectionLostDialog *>(widget)) {
            return dialog;
        }
    }
    return nullptr;
}

bool showsMessage(QWidget *window) {
    for (const QLabel *label : window->findChildren<QLabel *>()) {
        if (label->isVisible() && label->text() == message) {
            return true;
        }
    }
    return false;
}

// What the window shows when a countdown tick comes, before the tick acts.
struct Tick_t {
    int state;
    bool labelShown;
    QString label;
};

class TickRecorder : public QObject {
public:
    explicit TickRecorder(ConnectionLostDialog &dialog) : dialog(dialog) {
        ConnectionLostDialogTest::timer(dialog).installEventFilter(this);
    }
    std::vector<Tick_t> ticks;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Timer) {
            QLabel &label = ConnectionLostDialogTest::label(dialog);
            ticks.push_back({ConnectionLostDialogTest::state(dialog), !label.isHidden(), label.text()});
        }
        return QObject::eventFilter(watched, event);
    }

private:
    ConnectionLostDialog &dialog;
};

class SimulatedConnectionLost : public SimulatedDeviceTest {
protected:
    void TearDown() override {
        if (producer) {
            producer->onStopProducing();
        }
        simulator->clearTransportFaults();
        SimulatedDeviceTest::TearDown();
        DeviceDataProducer::setConnectionLostDialogFactory(nullptr);
    }
    static SampleRing &ring() { return SampleRing::instance(); }
};

TEST_F(SimulatedConnectionLost, LossShowsTheWindowAndReturningDataCountsDownToTheReset) {
    installConnectionLostDialog();
    producer = std::make_unique<DeviceDataProducer>();
    ConnectionLostDialog *dialog = findDialog();
    ASSERT_NE(dialog, nullptr);
    // The countdown runs at its own pace, only faster than once a second.
    ConnectionLostDialogTest::timer(*dialog).setInterval(20);
    TickRecorder recorder(*dialog);
    QSignalSpy losses(producer.get(), &DeviceDataProducer::connectionLost);
    QSignalSpy returns(producer.get(), &DeviceDataProducer::connectionReEstablished);
    QSignalSpy notes(producer.get(), &DeviceDataProducer::labbookEvent);
    QSignalSpy resets(producer.get(), &DeviceDataProducer::resetDevice);
    QSignalSpy disconnects(producer.get(), &DeviceDataProducer::disconnectDevice);

    producer->start();
    const uint64_t start = ring().rowsWritten();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ring().rowsWritten() > start; }, lossWaitMs)) << "the device streams";
    EXPECT_FALSE(dialog->isVisible());

    // A transient loss, as a loose cable gives it: every queue-status call of
    // the receive thread fails until the test clears the fault. (Unplugging
    // would leave the open handles dead for good, so the stream could not
    // come back on them.) The library then reports failed communication and
    // the producer the lost connection; the window opens modally, and the
    // steps below run inside its modal loop.
    simulator->failCalls(serial, ftdi::SimCall_t::QueueStatus, -1);
    enum { WaitShown, WaitBack, Done } stage = WaitShown;
    int stateShown = -1;
    bool labelHiddenShown = false;
    bool messageShown = false;
    QString titleShown;
    uint64_t rowsAtReturn = 0;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (stage == WaitShown && dialog->isVisible() && QApplication::activeModalWidget() == dialog) {
            stateShown = ConnectionLostDialogTest::state(*dialog);
            labelHiddenShown = ConnectionLostDialogTest::label(*dialog).isHidden();
            messageShown = showsMessage(dialog);
            titleShown = dialog->windowTitle();
            rowsAtReturn = ring().rowsWritten();
            simulator->clearTransportFaults(); // data flows again
            stage = WaitBack;
        } else if (stage == WaitBack && resets.count() > 0) {
            stage = Done;
        }
    });
    driver.start(10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return resets.count() == 1; }, lossWaitMs)) << "no reset request";
    driver.stop();
    QCoreApplication::processEvents();

    EXPECT_EQ(stateShown, 1);
    EXPECT_TRUE(labelHiddenShown);
    EXPECT_TRUE(messageShown);
    EXPECT_EQ(titleShown, QStringLiteral("Warning"));

    // From the return of the data: "Back in 9" shown, one tick a step down to
    // "Back in 0", and the tick after it closes the window with the reset.
    ASSERT_EQ(recorder.ticks.size(), 10u);
    for (int i = 0; i < 10; i++) {
        SCOPED_TRACE("tick " + std::to_string(i));
        EXPECT_EQ(recorder.ticks[size_t(i)].state, 2);
        EXPECT_TRUE(recorder.ticks[size_t(i)].labelShown);
        EXPECT_EQ(recorder.ticks[size_t(i)].label, QStringLiteral("Back in %1").arg(9 - i));
    }
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(ConnectionLostDialogTest::state(*dialog), 0);
    EXPECT_TRUE(ConnectionLostDialogTest::label(*dialog).isHidden());
    EXPECT_EQ(ConnectionLostDialogTest::label(*dialog).text(), QStringLiteral("Back in"));
    EXPECT_FALSE(ConnectionLostDialogTest::timer(*dialog).isActive());

    EXPECT_GE(losses.count(), 1);
    EXPECT_EQ(returns.count(), 1) << "the return is announced once";
    EXPECT_EQ(disconnects.count(), 0);
    ASSERT_EQ(notes.count(), 1) << "one labbook note however often the loss is reported";
    std::unique_ptr<LabbookEvent> note(qvariant_cast<LabbookEvent *>(notes.at(0).at(0)));
    const auto *written = dynamic_cast<const LabbookEventWrittenNote *>(note.get());
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->note, QStringLiteral("USB connection lost"));

    // The stream goes on into the ring on the same handles.
    EXPECT_GT(ring().rowsWritten(), rowsAtReturn);
    const uint64_t later = ring().rowsWritten();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ring().rowsWritten() > later; }, lossWaitMs));
}

} // namespace
