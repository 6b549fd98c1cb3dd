// The producer with the connection-lost window installed: the window comes
// with the producer, follows its two signals, and its three signals reach
// the producer's signals of the same names.
#include "acquisition/connectionlostdialog.h"
#include "acquisition/connectionlostdialogfactory.h"
#include "acquisition/devicedataproducer.h"
#include "acquisition/labbookeventwrittennote.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Returns the first such window among the top-level widgets, or null if there is none. The test
// uses it both to find the window and to prove that it is gone.
ConnectionLostDialog *findDialog() {
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<ConnectionLostDialog *>(widget)) {
            return dialog;
        }
    }
    return nullptr;
}

// Needs an exact text match on a visible label. A label inside a hidden window does not count as
// visible, so a match also means the window is showing.
bool showsLabel(QWidget *window, const QString &text) {
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (label->isVisible() && label->text() == text) {
            return true;
        }
    }
    return false;
}

TEST(ProducerWithDialog, DialogFollowsTheProducerAndItsSignalsAreForwarded) {
    // Has to precede the producer's construction, since the window is looked up right after it.
    installConnectionLostDialog();
    auto producer = std::make_unique<DeviceDataProducer>(); // no device: nothing to read
    ConnectionLostDialog *dialog = findDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isVisible());
    // The spies watch the producer, not the window, so a count proves that the signal was
    // forwarded.
    QSignalSpy notes(producer.get(), &DeviceDataProducer::labbookEvent);
    QSignalSpy disconnects(producer.get(), &DeviceDataProducer::disconnectDevice);
    QSignalSpy resets(producer.get(), &DeviceDataProducer::resetDevice);

    emit dialog->resetDevice();
    EXPECT_TRUE(QTest::qWaitFor([&] { return resets.count() == 1; }, 10000));

    // Inside the modal run: the connection comes back, then the user
    // disconnects.
    enum { WaitShown, WaitCountdown, Done } stage = WaitShown;
    // The timer acts as the user while the modal window is open. It is started before
    // connectionLost is emitted, so its ticks are already due when the window's event loop runs,
    // and the stage lets each step happen once.
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (stage == WaitShown && dialog->isVisible() && QApplication::activeModalWidget() == dialog) {
            emit producer->connectionReEstablished();
            stage = WaitCountdown;
        } else if (stage == WaitCountdown && showsLabel(dialog, QStringLiteral("Back in 9"))) {
            for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
                if (button->text() == QStringLiteral("Disconnect")) {
                    button->click();
                }
            }
            stage = Done;
        }
    });
    driver.start(10);
    emit producer->connectionLost();
    EXPECT_TRUE(QTest::qWaitFor([&] { return disconnects.count() == 1; }, 30000));
    // The callback captures local variables by reference, so it is stopped before the checks on
    // them.
    driver.stop();
    EXPECT_EQ(stage, Done);
    EXPECT_FALSE(dialog->isVisible());

    ASSERT_EQ(notes.count(), 1);
    // The signal carries a raw pointer, and the test takes ownership so that the note is deleted
    // on every exit path.
    std::unique_ptr<LabbookEvent> note(qvariant_cast<LabbookEvent *>(notes.at(0).at(0)));
    auto *written = dynamic_cast<LabbookEventWrittenNote *>(note.get());
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->note, QStringLiteral("USB connection lost"));

    producer.reset();
    EXPECT_EQ(findDialog(), nullptr) << "the producer deletes its window";
    // The factory is static and outlives this producer, so it is cleared for later tests in the
    // same process.
    DeviceDataProducer::setConnectionLostDialogFactory(nullptr);
}

} // namespace
