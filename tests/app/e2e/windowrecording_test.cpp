// The main window end to end on a real display (the xcb platform of a private
// X server) and the simulated two-/four-channel device, worked as a user works
// it: the detector lists the device, a click on "Connect" builds the connected
// interface and rows reach the plots; two seconds of the device's time are
// recorded, to a raw file, or, once the user has chosen ".abf" in the
// recording properties and connected again, to ABF files; a click on
// "Disconnect" closes every file and the device. Each recording holds exactly
// the rows the producer delivered between its start and its stop.
//
// The first recordings ask the window's writers as the protocol dock's record
// request does (every writer, raw writer first; only the writer of the chosen
// format records). The protocol dock's own tests then work the "Voltage
// stimulus" dock as a user: choose a protocol, edit a parameter, press Return
// and see the device follow; record from its button and from the Ctrl+Shift+n
// shortcut; save, change and load the parameters; find the last protocol and
// values again after a reconnection.
#include "acquisition/datawriterconsumer.h"
#include "acquisition/recordsettingsdialog.h"
#include "app/closingrecordings.h"
#include "app/homefolders.h"
#include "app/mainwindow.h"
#include "app/metatypes.h"
#include "controls/protocoldockwidget.h"
#include "devicelib/vx4commlib.h"
#include "devices/devicefamilies.h"
#include "plots/gapfreeplotconsumer.h"
#include "simulator/devicedefinition.h"
#include "tests/app/connectedguitestaccess.h"
#include "tests/app/e2e/windowtestsupport.h"
#include "tests/support/recordingtestsupport.h"
#include "tests/support/simulateddevicefixture.h"
#include "tests/support/simulatedrecordingsupport.h"
#include "widgets/steppedspinbox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace vx4test;
using namespace std::chrono_literals;
using Access = ConnectedGuiTestAccess;
namespace api = vx4CommLib;

// Positions in the window's list of writers, which are also the record formats.
constexpr int rawFormat = 0;
constexpr int abfFormat = 1;
// The labbook's copy beside each recording: file name + this.
const QString labbookTail = QStringLiteral("_lab_book.txt");

// The recording properties: the one dialog of this kind while connected.
RecordSettingsDialog *recordSettings() {
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<RecordSettingsDialog *>(widget)) {
            return dialog;
        }
    }
    return nullptr;
}

// What one recording made, and the rows it should hold.
struct Recorded_t {
    std::unique_ptr<RecordingReference> reference;
    QString folder; // ends in "/"
    QString name;
    // Every file of the recording's folder after the disconnect, sorted: the
    // header, the data files and the labbook.
    QStringList files;
};

class WindowRecording : public SimulatedDeviceTest {
protected:
    static void SetUpTestSuite() {
        registerMetaTypes();
        api::registerDeviceFamilies();
    }

    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        createHomeFolders();
        ASSERT_NO_FATAL_FAILURE(attachDevice());

        // No message box may appear: each is noted and closed.
        boxWatch.start();

        window = std::make_unique<MainWindow>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        deviceBox = window->findChild<QComboBox *>(QStringLiteral("deviceBox"));
        connectButton = window->findChild<QPushButton *>(QStringLiteral("connectButton"));
        ASSERT_NE(deviceBox, nullptr);
        ASSERT_NE(connectButton, nullptr);
    }

    void TearDown() override {
        window.reset();
        boxWatch.stop();
        EXPECT_TRUE(boxWatch.messages.isEmpty()) << boxWatch.messages.join('\n').toStdString();
        SimulatedDeviceTest::TearDown();
    }

    void advance(vx4::Clock::Duration total) { advanceDeviceTime(clock, *driver, total); }

    // The detector lists the device; the user selects it and clicks
    // "Connect". The window then shows the connected interface.
    void clickConnect() {
        ASSERT_TRUE(
            waitFor([&] { return deviceBox->findText(serial) >= 0 && connectButton->isEnabled(); }, deviceWaitMs))
            << "the device is not listed";
        deviceBox->setCurrentIndex(deviceBox->findText(serial));
        QTest::mouseClick(connectButton, Qt::LeftButton);
        ASSERT_NE(Access::plotConsumer(*window), nullptr) << "not connected";
        EXPECT_EQ(connectButton->text(), QStringLiteral("Disconnect"));
        EXPECT_TRUE(connectButton->isChecked());
        EXPECT_FALSE(deviceBox->isEnabled());
        EXPECT_EQ(window->centralWidget()->objectName(), QStringLiteral("plotTab"));
        ASSERT_NO_FATAL_FAILURE(readChannelCounts());
        ASSERT_NE(recordSettings(), nullptr);
        ASSERT_NO_FATAL_FAILURE(expectRowsReachThePlots());
    }

    // A click on "Disconnect": the connected interface is gone and the
    // device's handles are closed.
    void clickDisconnect() {
        QTest::mouseClick(connectButton, Qt::LeftButton);
        EXPECT_EQ(Access::plotConsumer(*window), nullptr) << "still connected";
        EXPECT_EQ(connectButton->text(), QStringLiteral("Connect"));
        EXPECT_FALSE(connectButton->isChecked());
        EXPECT_TRUE(deviceBox->isEnabled());
        EXPECT_EQ(recordSettings(), nullptr);
        EXPECT_EQ(driver->openHandleCount(), 0u) << "the device is still open";
        // A recording the disconnect ended closes its files on its own.
        EXPECT_TRUE(waitFor([] { return ClosingRecordings::count() == 0; }, deviceWaitMs)) << "a recording goes on";
    }

    // Every file of the recording's folder, none of them open any more.
    static void collectClosedFiles(Recorded_t &recorded) {
        recorded.files = filesIn(recorded.folder, QStringLiteral("*"));
        for (const QString &file : recorded.files) {
            EXPECT_FALSE(isOpenInProcess(file)) << file.toStdString() << " is still open";
        }
    }

    // The plot consumer reports new rows (at most every 100 ms of the
    // device's time) once the device's time runs.
    void expectRowsReachThePlots() {
        int updates = 0;
        QObject receiver;
        QObject::connect(Access::plotConsumer(*window), &PlotConsumer::plotDataUpdated, &receiver,
                         [&updates] { ++updates; });
        // Commands go out once the device has been heard; then rows flow.
        // The device's time goes on while the test waits: on a busy machine
        // the device may be heard only after the first 400 ms.
        ASSERT_NO_FATAL_FAILURE(advance(400ms));
        EXPECT_TRUE(waitFor(
            [&] {
                if (updates == 0) {
                    advance(20ms);
                }
                return updates > 0;
            },
            deviceWaitMs))
            << "the plots received no rows";
    }

    // The real rate at the device's default index: the rate the window gives
    // the writers, and the rate the device samples at.
    static double defaultRealRateHz() {
        std::vector<vx4cl::Measurement_t> nominal, real;
        uint16_t defaultIdx = 0;
        EXPECT_EQ(api::getSamplingRates(nominal, defaultIdx), vx4cl::Success);
        EXPECT_EQ(api::getRealSamplingRates(real), vx4cl::Success);
        if (defaultIdx >= real.size()) {
            ADD_FAILURE() << "no real rate at the default index";
            return 0.0;
        }
        return vx4sim::toBaseUnit(real[defaultIdx].value, real[defaultIdx].prefix);
    }

    // Records two seconds of the device's time with the format chosen in the
    // recording properties.
    void recordTwoSeconds(int format, Recorded_t &recorded) {
        const QList<DataWriterConsumer *> writers = Access::writers(*window);
        ASSERT_EQ(writers.size(), 2);
        RecordSettingsDialog *dialog = recordSettings();
        ASSERT_EQ(dialog->getRecordFormat(), format);
        rateHz = defaultRealRateHz();
        std::vector<std::pair<int, bool>> recording;
        QObject receiver;
        for (int w = 0; w < writers.size(); w++) {
            QObject::connect(writers[w], &DataWriterConsumer::recording, &receiver,
                             [&recording, w](bool on) { recording.emplace_back(w, on); });
        }

        // The device's time stands still from here to the writers' start, and
        // again from the end of the two seconds to their stop. The writers read
        // the filtered data set (the choice of a new user).
        ASSERT_TRUE(settleDevice(*driver, serial));
        recorded.reference = std::make_unique<RecordingReference>(*amplifier, true);
        for (DataWriterConsumer *writer : writers) {
            writer->onStartConsuming();
        }
        recorded.folder = dialog->getRecordFolder();
        recorded.name = dialog->getFileName();
        ASSERT_NO_FATAL_FAILURE(advance(2s));
        ASSERT_TRUE(settleDevice(*driver, serial));
        const int64_t rowCount = recorded.reference->rowsDelivered();
        EXPECT_NEAR(static_cast<double>(rowCount), 2.0 * rateHz, amplifier->layout().packetSamples);
        // A writer records the rows it has read when the stop comes. The raw
        // writer writes unbuffered: its file shows when it has every row. The
        // ABF writer keeps its data until the files close: the quiet time of
        // settleDevice gave it the last rows.
        if (format == rawFormat) {
            const QString data = recorded.folder + recorded.name + QStringLiteral("_000.dat");
            ASSERT_TRUE(waitFor([&] { return QFileInfo(data).size() == rowCount * totalChannels * 4; }, deviceWaitMs))
                << QFileInfo(data).size() << " bytes of " << rowCount * totalChannels * 4;
        }
        for (DataWriterConsumer *writer : writers) {
            writer->onStopConsuming();
        }
        ASSERT_TRUE(waitFor([&] { return recording.size() >= 2; }, deviceWaitMs));
        EXPECT_EQ(recording, (std::vector<std::pair<int, bool>>{{format, true}, {format, false}}))
            << "only the writer of the chosen format records";
        ASSERT_NO_FATAL_FAILURE(recorded.reference->finish());
        EXPECT_EQ(recorded.reference->rowCount(), rowCount);
    }

    // The user opens the recording properties, picks ".abf" and confirms.
    void chooseAbf() {
        RecordSettingsDialog *dialog = recordSettings();
        dialog->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        auto *abf = dialog->findChild<QRadioButton *>(QStringLiteral("abfButton"));
        auto *ok = dialog->findChild<QPushButton *>(QStringLiteral("okButton"));
        ASSERT_NE(abf, nullptr);
        ASSERT_NE(ok, nullptr);
        // On the round indicator at the left: the rest of a wide button's
        // row is not clickable.
        QTest::mouseClick(abf, Qt::LeftButton, Qt::NoModifier, QPoint(abf->height() / 2, abf->height() / 2));
        EXPECT_TRUE(abf->isChecked());
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(QSettings().value("Protocol/Settings/recordFormat").toInt(), abfFormat);
    }

    StillClock clock;
    SettingsSandbox settings;
    vx4test::HomeSandbox home;
    MessageBoxWatch boxWatch;
    std::unique_ptr<MainWindow> window;
    QComboBox *deviceBox = nullptr;
    QPushButton *connectButton = nullptr;
    double rateHz = 0.0;
};

TEST_F(WindowRecording, RecordsTwoSecondsToARawFile) {
    ASSERT_NO_FATAL_FAILURE(clickConnect());
    Recorded_t recorded;
    ASSERT_NO_FATAL_FAILURE(recordTwoSeconds(rawFormat, recorded));
    EXPECT_EQ(recorded.folder, QDir::homePath() + QStringLiteral("/Vexa4/Recordings/file/"));
    clickDisconnect();
    collectClosedFiles(recorded);

    const QString stem = recorded.folder + recorded.name;
    EXPECT_EQ(recorded.files.join('\n').toStdString(),
              QStringList({stem + QStringLiteral(".vxh"), stem + QStringLiteral("_000.dat"), stem + labbookTail})
                  .join('\n')
                  .toStdString());
    expectRawFileHolds(stem + QStringLiteral("_000.dat"), *recorded.reference);
}

TEST_F(WindowRecording, RecordsTwoSecondsToAbfFilesOnceTheUserChoseAbf) {
    ASSERT_NO_FATAL_FAILURE(clickConnect());
    ASSERT_NO_FATAL_FAILURE(chooseAbf());
    clickDisconnect();

    // The new connection's recording properties read the stored choice.
    ASSERT_NO_FATAL_FAILURE(clickConnect());
    Recorded_t recorded;
    ASSERT_NO_FATAL_FAILURE(recordTwoSeconds(abfFormat, recorded));
    clickDisconnect();
    collectClosedFiles(recorded);

    const QString stem = recorded.folder + recorded.name;
    QStringList abfFiles;
    for (uint32_t k = 0; k < currentChannels + gpChannels; k++) {
        abfFiles << stem + QStringLiteral("_CH%1_000.abf").arg(k + 1, 3, 10, QLatin1Char('0'));
    }
    EXPECT_EQ(recorded.files.join('\n').toStdString(),
              (QStringList{stem + QStringLiteral(".vxh")} + abfFiles + QStringList{stem + labbookTail})
                  .join('\n')
                  .toStdString());
    expectAbfFilesHold(abfFiles, *recorded.reference, rateHz);
}

// ---- The protocol dock ---------------------------------------------------------

// The parameter box on the row named `name`.
SteppedSpinBox *parameterBox(ProtocolDockWidget *dock, const QString &name) {
    for (QLabel *label : dock->findChildren<QLabel *>()) {
        if (label->text() == name) {
            return label->parentWidget()->findChild<SteppedSpinBox *>();
        }
    }
    return nullptr;
}

class ProtocolDockE2e : public WindowRecording {
protected:
    void SetUp() override {
        WindowRecording::SetUp();
        // A stored record name: the record button starts at once. The file
        // dialogs answer with `fileAnswer`.
        settings.set(RecordSettingsDialog::recordNameKey, QStringLiteral("cell"));
        ProtocolDockPrompts_t prompts;
        const auto answer = [this](QWidget *, const QString &, const QString &) { return fileAnswer; };
        prompts.saveFileName = answer;
        prompts.openFileName = answer;
        ProtocolDockWidget::setPrompts(prompts);
    }
    void TearDown() override {
        WindowRecording::TearDown();
        ProtocolDockWidget::setPrompts({});
    }

    ProtocolDockWidget *dock() const { return window->findChild<ProtocolDockWidget *>(QStringLiteral("protocolDw")); }

    // Square wave at Vhold -20 mV, Vpulse `vpulse`, 100 ms per level, applied
    // with Return in the Vpulse box.
    void applySquareWave(double vpulse) {
        QComboBox *combo = dock()->protocolCombo();
        combo->setCurrentIndex(combo->findText(QStringLiteral("Square wave")));
        ASSERT_EQ(combo->currentIndex(), 2);
        for (const auto &[name, value] : {std::pair<const char *, double>{"Vhold", -20.0},
                                          {"Vpulse", vpulse},
                                          {"Thold", 100.0},
                                          {"Tpulse", 100.0}}) {
            SteppedSpinBox *box = parameterBox(dock(), name);
            ASSERT_NE(box, nullptr) << name;
            box->setValue(value);
        }
        ASSERT_TRUE(dock()->areParametersValid()) << dock()->messageLabel()->text().toStdString();
        QTest::keyClick(parameterBox(dock(), QStringLiteral("Vpulse")), Qt::Key_Return);
        // The command goes out once the device has been heard.
        advance(std::chrono::milliseconds(400));
    }

    // Records two seconds of the device's time in `format` from the dock's
    // buttons (or, with `shortcut`, Ctrl+Shift+2) and answers the path of the
    // recording's files without their tails.
    QString recordTwoSecondsFromTheDock(RecordingReference *&reference, int format, bool shortcut = false) {
        std::vector<bool> recording;
        QObject receiver;
        QObject::connect(Access::writers(*window)[format], &DataWriterConsumer::recording, &receiver,
                         [&recording](bool on) { recording.push_back(on); });
        EXPECT_TRUE(settleDevice(*driver, serial));
        references.push_back(std::make_unique<RecordingReference>(*amplifier, true));
        reference = references.back().get();
        if (shortcut) {
            // Window-wide shortcuts answer in the active window.
            window->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
            QTest::keyClick(window.get(), Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier);
        } else {
            QTest::mouseClick(buttonWithTip(dock(), "Start recording (SHIFT + ENTER/RETURN)"), Qt::LeftButton);
        }
        EXPECT_TRUE(waitFor([&] { return !recording.empty(); }, deviceWaitMs)) << "no recording started";
        // The device's reset and purge the start asks for are made by the
        // producer's next pass: the recording holds the rows after them.
        EXPECT_TRUE(waitFor(
            [] {
                RecordStartResets::Clock::time_point askedAt;
                return !SampleRing::instance().recordStartResets().pending(askedAt);
            },
            deviceWaitMs));
        advance(std::chrono::seconds(2));
        EXPECT_TRUE(settleDevice(*driver, serial));
        RecordSettingsDialog *dialog = dock()->getRecordSettingsDialog();
        const QString stem = dialog->getRecordFolder() + dialog->getFileName();
        // The raw writer writes unbuffered; the ABF writer keeps its data
        // until its files close, and the quiet time above gave it every row.
        if (format == rawFormat) {
            const int64_t rows = reference->rowsDelivered();
            EXPECT_TRUE(
                waitFor([&] { return QFileInfo(stem + QStringLiteral("_000.dat")).size() == rows * totalChannels * 4; },
                        deviceWaitMs));
        }
        QTest::mouseClick(buttonWithTip(dock(), "Stop recording"), Qt::LeftButton);
        EXPECT_TRUE(waitFor([&] { return recording.size() == 2; }, deviceWaitMs));
        EXPECT_EQ(recording, (std::vector<bool>{true, false}));
        reference->finish();
        return stem;
    }

    // Every voltage the reference holds lies on one of `levels` (mV), and each
    // level is there.
    static void expectLevels(const RecordingReference &reference, const std::vector<double> &levels) {
        std::vector<int64_t> seen(levels.size(), 0);
        for (int64_t row = 0; row < reference.rowCount(); ++row) {
            const double v = reference.value(row, 0);
            bool onLevel = false;
            for (size_t i = 0; i < levels.size(); ++i) {
                if (std::fabs(v - levels[i]) < 1.0) {
                    ++seen[i];
                    onLevel = true;
                }
            }
            ASSERT_TRUE(onLevel) << v << " mV at row " << row;
        }
        for (size_t i = 0; i < levels.size(); ++i) {
            EXPECT_GT(seen[i], 0) << levels[i] << " mV never shows";
        }
    }

    QString fileAnswer;
    std::vector<std::unique_ptr<RecordingReference>> references;
};

// Raw and ABF recordings from the dock hold the holding and pulse levels; the
// ABF files name the holding voltage.
TEST_F(ProtocolDockE2e, AppliesRecordsAndSavesTheVoltageProtocol) {
    ASSERT_NO_FATAL_FAILURE(clickConnect());
    ASSERT_NE(dock(), nullptr);
    EXPECT_EQ(dock()->windowTitle(), QStringLiteral("Voltage stimulus"));
    ASSERT_NO_FATAL_FAILURE(applySquareWave(50.0));

    RecordingReference *reference = nullptr;
    const QString stem = recordTwoSecondsFromTheDock(reference, rawFormat);
    ASSERT_NO_FATAL_FAILURE(expectLevels(*reference, {-20.0, 30.0, -70.0}));
    const auto onLevel = [](double v) {
        return std::fabs(v + 20.0) < 1.0 || std::fabs(v - 30.0) < 1.0 || std::fabs(v + 70.0) < 1.0;
    };
    expectRawFileHolds(stem + QStringLiteral("_000.dat"), *reference, onLevel);
    // The path button names the file.
    RecordSettingsDialog *dialog = dock()->getRecordSettingsDialog();
    QPushButton *pathButton = nullptr;
    for (QPushButton *button : dock()->findChildren<QPushButton *>()) {
        if (button->text().startsWith(QStringLiteral("Recording path: "))) {
            pathButton = button;
        }
    }
    ASSERT_NE(pathButton, nullptr);
    EXPECT_TRUE(pathButton->text().startsWith("Recording path: " + dialog->getRecordPath() + "\nFile: "));
    EXPECT_TRUE(pathButton->text().contains(dialog->getFileName())) << pathButton->text().toStdString();

    // Ctrl+Shift+2 starts protocol 2 and records, here to ABF files.
    ASSERT_NO_FATAL_FAILURE(chooseAbf());
    dock()->protocolCombo()->setCurrentIndex(0);
    const QString second = recordTwoSecondsFromTheDock(reference, abfFormat, true);
    EXPECT_EQ(dock()->protocolCombo()->currentIndex(), 2);
    ASSERT_NO_FATAL_FAILURE(expectLevels(*reference, {-20.0, 30.0, -70.0}));
    EXPECT_NE(second, stem);
    QStringList abfFiles;
    for (uint32_t k = 0; k < currentChannels + gpChannels; k++) {
        abfFiles << second + QStringLiteral("_CH%1_000.abf").arg(k + 1, 3, 10, QLatin1Char('0'));
    }
    expectAbfFilesHold(abfFiles, *reference, defaultRealRateHz(), onLevel);
    // The files name the holding voltage the recording started at (mV).
    EXPECT_EQ(abfHoldingLevels(abfFiles), std::vector<double>(abfFiles.size(), -20.0));

    // Save, change, load.
    fileAnswer = home.path() + QStringLiteral("/square.txt");
    QTest::mouseClick(buttonWithTip(dock(), "Save protocol parameters"), Qt::LeftButton);
    SteppedSpinBox *vpulse = parameterBox(dock(), QStringLiteral("Vpulse"));
    vpulse->setValue(80.0);
    QTest::mouseClick(buttonWithTip(dock(), "Load protocol parameters"), Qt::LeftButton);
    EXPECT_EQ(vpulse->value(), 50.0);

    // Disconnect and connect again: the last protocol and values return.
    vpulse->setValue(60.0);
    clickDisconnect();
    ASSERT_NO_FATAL_FAILURE(clickConnect());
    EXPECT_EQ(dock()->protocolCombo()->currentIndex(), 2);
    EXPECT_EQ(parameterBox(dock(), QStringLiteral("Vpulse"))->value(), 60.0);
    EXPECT_EQ(parameterBox(dock(), QStringLiteral("Vhold"))->value(), -20.0);
    clickDisconnect();
}

} // namespace
