// The main window end to end on a real display (the xcb platform of a private
// X server) and the simulated two-/four-channel device, worked as a user works
// it: the detector lists the device, a click on "Connect" builds the connected
// interface and rows reach the plots; two seconds of the device's time are
// recorded, to a raw file, or, once the user has chosen ".abf" in the
// recording properties and connected again, to ABF files; a click on
// "Disconnect" closes every file and the device. Each recording holds exactly
// the rows the producer delivered between its start and its stop.
//
// The protocol dock, which starts and stops recordings in the program, does
// not exist yet: the test asks the window's writers as its record request
// does (every writer, raw writer first; only the writer of the chosen format
// records).
#include "acquisition/datawriterconsumer.h"
#include "acquisition/recordsettingsdialog.h"
#include "app/homefolders.h"
#include "app/mainwindow.h"
#include "app/metatypes.h"
#include "devicelib/vx4commlib.h"
#include "devices/devicefamilies.h"
#include "plots/gapfreeplotconsumer.h"
#include "simulator/devicedefinition.h"
#include "tests/support/recordingtestsupport.h"
#include "tests/support/simulateddevicefixture.h"
#include "tests/support/simulatedrecordingsupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

// Reaches the window's connected interface, which has no public accessors.
class ConnectedGuiTestAccess {
public:
    static GapFreePlotConsumer *plotConsumer(MainWindow &w) { return w.plotConsumer(); }
    static QList<DataWriterConsumer *> writers(MainWindow &w) { return w.writers(); }
};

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

        // No message box may appear: each is noted and closed, so that a
        // failure never waits for a click.
        QObject::connect(&boxWatch, &QTimer::timeout, [this] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(widget);
                if (box != nullptr && box->isVisible()) {
                    messages << box->text();
                    box->done(QMessageBox::Ok);
                }
            }
        });
        boxWatch.start(200);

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
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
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
        ASSERT_NO_FATAL_FAILURE(advance(400ms));
        EXPECT_TRUE(waitFor([&] { return updates > 0; }, deviceWaitMs)) << "the plots received no rows";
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
        EXPECT_EQ(QSettings().value(QLatin1String(RecordSettingsDialog::recordFormatKey)).toInt(), abfFormat);
    }

    StillClock clock;
    SettingsSandbox settings;
    vx4test::HomeSandbox home;
    QTimer boxWatch;
    QStringList messages;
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

} // namespace
