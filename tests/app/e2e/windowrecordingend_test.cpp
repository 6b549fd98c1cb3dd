// How a recording ends in the window, read where the user reads it: the
// recording's own labbook file and the session's labbook file. A recording in
// sweeps of ABF files is started from the Record button on the simulated
// four-channel device and ended by the user's Stop, by Stop and then
// Disconnect before the sweep is over, by Disconnect, by a lost connection and
// the connection-lost window's Disconnect, or by closing the main window.
// Whatever ended it, the recording's closing notes (here the partial last
// sweep, with the rows the files hold beyond their last whole sweep) are in
// both files, and the session's labbook ends the recording after them.
#include "acquisition/connectionlostdialog.h"
#include "acquisition/connectionlostdialogfactory.h"
#include "acquisition/datawriterconsumer.h"
#include "acquisition/devicedataproducer.h"
#include "acquisition/labbook.h"
#include "acquisition/recordsettingsdialog.h"
#include "app/closingrecordings.h"
#include "app/homefolders.h"
#include "app/mainwindow.h"
#include "app/metatypes.h"
#include "controls/protocoldockwidget.h"
#include "devicelib/vx4commlib.h"
#include "devices/devicefamilies.h"
#include "plots/gapfreeplotconsumer.h"
#include "tests/app/connectedguitestaccess.h"
#include "tests/app/e2e/windowtestsupport.h"
#include "tests/support/abfcontents.h"
#include "tests/support/recordingtestsupport.h"
#include "tests/support/simulateddevicefixture.h"
#include "tests/support/simulatedrecordingsupport.h"
#include "tests/support/stillclock.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace vx4test;
using namespace std::chrono_literals;

// The lines of a text file; none when it does not exist.
QStringList linesOfFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

class RecordingEndWindow : public SimulatedDeviceTest {
protected:
    enum Ending_t { Stop, StopThenDisconnect, Disconnect, LostThenDisconnect, Quit };

    static void SetUpTestSuite() {
        registerMetaTypes();
        vx4CommLib::registerDeviceFamilies();
    }

    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        createHomeFolders();
        ASSERT_NO_FATAL_FAILURE(attachDevice());
        // The program's connection-lost window.
        installConnectionLostDialog();
        // A recording of ABF files in sweeps, named without asking.
        settings.set(RecordSettingsDialog::recordNameKey, QStringLiteral("cell"));
        settings.set(RecordSettingsDialog::recordFormatKey, 1);
        settings.set(RecordSettingsDialog::recordDurationKey, 0.0);
        settings.set(RecordSettingsDialog::episodicDurationKey, sweepSeconds);
        boxWatch.start();
    }

    void TearDown() override {
        window.reset();
        boxWatch.stop();
        simulator->clearTransportFaults();
        DeviceDataProducer::setConnectionLostDialogFactory(nullptr);
        SimulatedDeviceTest::TearDown();
    }

    void advance(vx4::Clock::Duration total) { advanceDeviceTime(clock, *driver, total); }

    ProtocolDockWidget *dock() const { return window->findChild<ProtocolDockWidget *>(QStringLiteral("protocolDw")); }
    QPushButton *connectButton() const { return window->findChild<QPushButton *>(QStringLiteral("connectButton")); }

    // A new window: the detector lists the device, the user connects it.
    void openAndConnect() {
        window = std::make_unique<MainWindow>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        auto *deviceBox = window->findChild<QComboBox *>(QStringLiteral("deviceBox"));
        ASSERT_NE(deviceBox, nullptr);
        ASSERT_NE(connectButton(), nullptr);
        ASSERT_TRUE(
            waitFor([&] { return deviceBox->findText(serial) >= 0 && connectButton()->isEnabled(); }, deviceWaitMs))
            << "the device is not listed";
        deviceBox->setCurrentIndex(deviceBox->findText(serial));
        QTest::mouseClick(connectButton(), Qt::LeftButton);
        ASSERT_NE(ConnectedGuiTestAccess::plotConsumer(*window), nullptr) << "not connected";
        ASSERT_NE(dock(), nullptr);
        // Commands go out once the device has been heard.
        ASSERT_NO_FATAL_FAILURE(advance(400ms));
        ASSERT_TRUE(settleDevice(*driver, serial));
    }

    // The connection-lost window opens once the device stops answering; its
    // Disconnect is clicked from inside its modal loop.
    void loseTheConnectionAndDisconnect() {
        simulator->failCalls(serial, ftdi::SimCall_t::QueueStatus, -1);
        bool clicked = false;
        QTimer driverTimer;
        QObject::connect(&driverTimer, &QTimer::timeout, [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<ConnectionLostDialog *>(widget);
                if (!clicked && dialog != nullptr && dialog->isVisible() &&
                    QApplication::activeModalWidget() == dialog) {
                    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
                        if (button->text() == QLatin1String("Disconnect")) {
                            clicked = true;
                            button->click();
                        }
                    }
                }
            }
            // The library's time-outs run on the device's time.
            clock.advance(20ms);
        });
        driverTimer.start(10);
        EXPECT_TRUE(waitFor([&] { return ConnectedGuiTestAccess::plotConsumer(*window) == nullptr; }, deviceWaitMs))
            << "the connection-lost window's Disconnect did not disconnect";
        driverTimer.stop();
        EXPECT_TRUE(clicked);
    }

    // Records from the Record button until the third sweep is under way, ends
    // the recording as `ending` says, and checks both labbook files.
    void recordAndEnd(Ending_t ending) {
        ASSERT_NO_FATAL_FAILURE(openAndConnect());
        DataWriterConsumer *writer = ConnectedGuiTestAccess::writers(*window).value(1);
        ASSERT_NE(writer, nullptr);
        std::vector<bool> recording;
        QObject receiver;
        QObject::connect(writer, &DataWriterConsumer::recording, &receiver,
                         [&recording](bool on) { recording.push_back(on); });
        RecordSettingsDialog *plan = dock()->getRecordSettingsDialog();
        ASSERT_TRUE(plan->getDataSize().episodic);
        const auto sweepRows = static_cast<int64_t>(std::llround(plan->getDataSize().sweepSamples));
        ASSERT_GT(sweepRows, 0);

        QTest::mouseClick(buttonWithTip(dock(), "Start recording (SHIFT + ENTER/RETURN)"), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return !recording.empty(); }, deviceWaitMs)) << "no recording started";
        const QString stem = plan->getRecordFolder() + plan->getFileName();
        ASSERT_NO_FATAL_FAILURE(advance(std::chrono::milliseconds(std::lround(sweepSeconds * 2400))));
        ASSERT_TRUE(settleDevice(*driver, serial));

        switch (ending) {
        case Stop:
            // The recording goes on to the end of the sweep.
            QTest::mouseClick(buttonWithTip(dock(), "Stop recording"), Qt::LeftButton);
            ASSERT_NO_FATAL_FAILURE(advance(std::chrono::milliseconds(std::lround(sweepSeconds * 1000))));
            ASSERT_TRUE(waitFor([&] { return recording.size() == 2; }, deviceWaitMs)) << "the recording goes on";
            QTest::mouseClick(connectButton(), Qt::LeftButton);
            break;
        case StopThenDisconnect:
            QTest::mouseClick(buttonWithTip(dock(), "Stop recording"), Qt::LeftButton);
            QTest::mouseClick(connectButton(), Qt::LeftButton);
            break;
        case Disconnect:
            QTest::mouseClick(connectButton(), Qt::LeftButton);
            break;
        case LostThenDisconnect:
            ASSERT_NO_FATAL_FAILURE(loseTheConnectionAndDisconnect());
            break;
        case Quit:
            window->close();
            window.reset();
            break;
        }
        if (window != nullptr) {
            ASSERT_EQ(ConnectedGuiTestAccess::plotConsumer(*window), nullptr) << "still connected";
        }
        // A disconnect leaves the recording to close its files and tell its
        // labbooks on its own (the window's end waits for it).
        ASSERT_TRUE(waitFor([] { return ClosingRecordings::count() == 0; }, deviceWaitMs)) << "the recording goes on";

        // The rows beyond the last whole sweep, as the files hold them.
        const QString firstFile = stem + QStringLiteral("_CH001_000.abf");
        ASSERT_TRUE(QFile::exists(firstFile));
        const auto rows = static_cast<int64_t>(readAbfFirstSignal(firstFile, 2).size());
        const int64_t partialRows = rows % sweepRows;
        ASSERT_GT(rows, 2 * sweepRows);
        const QString partialNote = QStringLiteral("last sweep partial: %1 rows").arg(partialRows);
        if (ending == Stop) {
            EXPECT_EQ(partialRows, 0) << "a user's stop ends the recording with its sweep";
        } else {
            EXPECT_GT(partialRows, 0);
        }
        const auto notesIn = [](const QStringList &lines) {
            return lines.filter(QStringLiteral("last sweep partial"));
        };

        // The recording's labbook: its three opening lines, then its notes.
        const QStringList recordingLines = linesOfFile(stem + QStringLiteral("_lab_book.txt"));
        ASSERT_GE(recordingLines.size(), 3) << (stem + QStringLiteral("_lab_book.txt")).toStdString();
        EXPECT_EQ(recordingLines[2], QStringLiteral("_Lab book notes:"));
        const QStringList recordingNotes = notesIn(recordingLines);
        // The session's labbook from the recording's start to its end.
        const QStringList sessionFiles = filesIn(Labbook::labbooksFolder(), QStringLiteral("labbook*.txt"));
        ASSERT_EQ(sessionFiles.size(), 1);
        const QStringList session = linesOfFile(sessionFiles.front());
        int started = -1;
        for (int i = 0; i < session.size(); ++i) {
            if (session[i].startsWith(QLatin1String("_Started recording: "))) {
                started = i;
            }
        }
        ASSERT_GE(started, 0) << session.join('\n').toStdString();
        const int stopped = session.indexOf(QStringLiteral("_Stopped recording"), started);
        ASSERT_GT(stopped, started) << "the session's labbook never ends the recording\n"
                                    << session.join('\n').toStdString();
        const QStringList sessionNotes = notesIn(session.mid(started, stopped - started));
        EXPECT_TRUE(notesIn(session.mid(stopped)).isEmpty()) << "a note after the recording's end";
        if (ending == Stop) {
            EXPECT_TRUE(recordingNotes.isEmpty()) << recordingLines.join('\n').toStdString();
            EXPECT_TRUE(sessionNotes.isEmpty()) << session.join('\n').toStdString();
        } else {
            ASSERT_EQ(recordingNotes.size(), 1) << recordingLines.join('\n').toStdString();
            EXPECT_TRUE(recordingNotes.front().endsWith(QLatin1Char('\'') + partialNote + QLatin1Char('\'')))
                << recordingNotes.front().toStdString();
            ASSERT_EQ(sessionNotes.size(), 1) << session.join('\n').toStdString();
            EXPECT_EQ(sessionNotes.front(), recordingNotes.front());
        }
        if (ending == LostThenDisconnect) {
            EXPECT_EQ(recordingLines.filter(QStringLiteral("USB connection lost")).size(), 1)
                << recordingLines.join('\n').toStdString();
        }
        window.reset();
    }

    // Sweeps long enough that the device's pace lets a test stop inside one.
    static constexpr double sweepSeconds = 0.5;

    StillClock clock;
    vx4test::HomeSandbox home;
    SettingsSandbox settings;
    MessageBoxWatch boxWatch;
    std::unique_ptr<MainWindow> window;
};

TEST_F(RecordingEndWindow, UserStopEndsWithTheSweep) {
    recordAndEnd(Stop);
    EXPECT_TRUE(boxWatch.messages.isEmpty()) << boxWatch.messages.join('\n').toStdString();
}

TEST_F(RecordingEndWindow, StopThenDisconnectInsideTheSweepTellsBothLabbooksOfThePartialSweep) {
    recordAndEnd(StopThenDisconnect);
    EXPECT_TRUE(boxWatch.messages.isEmpty()) << boxWatch.messages.join('\n').toStdString();
}

TEST_F(RecordingEndWindow, DisconnectTellsBothLabbooksOfThePartialSweep) {
    recordAndEnd(Disconnect);
    EXPECT_TRUE(boxWatch.messages.isEmpty()) << boxWatch.messages.join('\n').toStdString();
}

// The loss box that may follow a lost connection is another matter.
TEST_F(RecordingEndWindow, LostConnectionThenDisconnectTellsBothLabbooksOfThePartialSweep) {
    recordAndEnd(LostThenDisconnect);
}

TEST_F(RecordingEndWindow, ClosingTheWindowTellsBothLabbooksOfThePartialSweep) {
    recordAndEnd(Quit);
    EXPECT_TRUE(boxWatch.messages.isEmpty()) << boxWatch.messages.join('\n').toStdString();
}

} // namespace
