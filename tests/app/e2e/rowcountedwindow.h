#ifndef VX4_TESTS_APP_E2E_ROWCOUNTEDWINDOW_H
#define VX4_TESTS_APP_E2E_ROWCOUNTEDWINDOW_H

// The main window on a real display with one simulated board that numbers
// its rows (the simulator's row counter in current channels 0 and 1), for the
// tests that read the device's rows back from the recorded files: the user
// connects the board from the Connection dock, clicks a rate in the controls
// dock, keeps only the numbered channels and records from the protocol dock.
#include "acquisition/connectionlostdialogfactory.h"
#include "acquisition/labbook.h"
#include "plots/plottab.h"
#include "tests/app/e2e/simulatedwindowfixture.h"
#include "tests/support/abfcontents.h"
#include "tests/support/rownumbers.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>

#include <cmath>
#include <memory>
#include <thread>

namespace vx4test {

class RowCountedWindowTest : public SimulatedAppTest {
protected:
    // Attaches the board `serial` (the program's lost-connection window in
    // place) and watches for message boxes; the window is made by openWindow.
    void attachBoard(const char *boardSerial, int version, int subversion, int firmware) {
        serial = boardSerial;
        installConnectionLostDialog();
        ASSERT_NO_FATAL_FAILURE(attachDevices({simDevice(serial, version, subversion, firmware)}));
        amplifier = simulator->amplifier(serial);
        ASSERT_NE(amplifier, nullptr);
        amplifier->setRowCounter(true);
        // A box that appears is noted and closed (the lost-connection window
        // is the program's own and stays).
        boxWatch.start();
    }

    // What the user chose earlier: recordings named `name`, without the
    // date, each recorded until stopped in one file.
    void recordUntilStoppedAs(const char *name) {
        settings.set(RecordSettingsDialog::recordNameKey, name);
        settings.set(RecordSettingsDialog::addDateKey, false);
        settings.set(RecordSettingsDialog::recordDurationKey, 0.0);
        settings.set(RecordSettingsDialog::chunkDurationKey, 0.0);
        settings.set(RecordSettingsDialog::episodicDurationKey, 0.0);
    }

    void TearDown() override {
        window.reset();
        boxWatch.stop();
        simulator->clearTransportFaults();
        SimulatedAppTest::TearDown();
    }

    // The window at 1280×800, listing the board.
    void openWindow() {
        window = std::make_unique<MainWindow>();
        emit window->stopDetecting();
        window->onDevicesListChanged({serial});
        window->resize(1280, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void connectBoard() {
        auto *box = window->findChild<QComboBox *>(QStringLiteral("deviceBox"));
        auto *connectButton = window->findChild<QPushButton *>(QStringLiteral("connectButton"));
        ASSERT_TRUE(box != nullptr && connectButton != nullptr);
        ASSERT_GE(box->findText(serial), 0);
        box->setCurrentIndex(box->findText(serial));
        QTest::mouseClick(connectButton, Qt::LeftButton);
        ASSERT_NE(ConnectedGuiTestAccess::plotConsumer(*window), nullptr) << "not connected";
        ASSERT_EQ(vx4CommLib::getChannelsNumber(voltageChannels, currentChannels, gpChannels), vx4cl::Success);
        ASSERT_GE(currentChannels, 2u);
    }

    // The user clicks the rate closest to `hz` in the controls dock; it is
    // in force once the device samples at it. rateHz is its real rate.
    void chooseRateNear(double hz) {
        std::vector<vx4cl::Measurement_t> nominal, real;
        uint16_t defaultIdx = 0;
        ASSERT_EQ(vx4CommLib::getSamplingRates(nominal, defaultIdx), vx4cl::Success);
        ASSERT_EQ(vx4CommLib::getRealSamplingRates(real), vx4cl::Success);
        ASSERT_EQ(nominal.size(), real.size());
        ASSERT_FALSE(nominal.empty());
        const auto off = [&](size_t i) {
            return std::abs(vx4sim::toBaseUnit(nominal[i].value, nominal[i].prefix) - hz);
        };
        size_t best = 0;
        for (size_t i = 0; i < nominal.size(); ++i) {
            best = off(i) < off(best) ? i : best;
        }
        auto *section = window->findChild<QWidget *>(QStringLiteral("Sampling rate"));
        ASSERT_NE(section, nullptr);
        const QList<QRadioButton *> radios = section->findChildren<QRadioButton *>();
        ASSERT_LT(int(best), radios.size());
        radios[int(best)]->click();
        ASSERT_TRUE(waitFor([&] { return amplifier->status().received.samplingRate == best; }, rowCountedWaitMs));
        rateHz = vx4sim::toBaseUnit(real[best].value, real[best].prefix);
    }

    // The user switches off every channel but the two numbered ones: their
    // files are the recording (the device still sends every value).
    void keepTheNumberedChannels() {
        auto *tab = window->findChild<PlotTab *>();
        ASSERT_NE(tab, nullptr);
        for (int channel = 2; channel < int(currentChannels + gpChannels); ++channel) {
            tab->onSwitchChannelOn(channel, false);
        }
    }

    void clickProtocolButton(const char *tooltip) {
        QPushButton *button = buttonWithTip(window->findChild<ProtocolDockWidget *>(QStringLiteral("protocolDw")),
                                            QLatin1String(tooltip));
        ASSERT_NE(button, nullptr) << "no button " << tooltip;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Lets `ms` pass with the window's events handled (a modal window, such
    // as the lost-connection one, runs its own loop meanwhile).
    static void pass(int64_t ms) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < ms) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    int64_t deviceRow() const { return int64_t(amplifier->status().rowNumber); }

    // Waits until the device has made `rows` rows more than now.
    void letTheDeviceMake(int64_t rows) {
        const int64_t from = deviceRow();
        ASSERT_TRUE(waitFor([&] { return deviceRow() >= from + rows; }, rowCountedWaitMs));
    }

    // The recorded files whose names match `pattern`, sorted.
    QStringList recordedFiles(const QString &pattern) const {
        QStringList found;
        QDirIterator it(home.path() + "/Vexa4/Recordings", {pattern}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            found << it.next();
        }
        found.sort();
        return found;
    }

    // The device's row numbers of a recording: its one raw file (format 0),
    // else its ABF files of the two numbered channels.
    std::vector<int64_t> rowsOfRecording(int format, const QStringList &rawFiles, const QStringList &lowFiles,
                                         const QStringList &highFiles) const {
        if (format == 0) {
            EXPECT_EQ(rawFiles.size(), 1);
            double steps[2] = {1.0, 1.0};
            for (uint16_t k = 0; k < 2; k++) {
                vx4cl::RangedMeasurement_t range;
                EXPECT_EQ(vx4CommLib::getCurrentRange(range, k), vx4cl::Success);
                steps[k] = range.step;
            }
            bool whole = false;
            const std::vector<int64_t> numbers =
                rawFiles.isEmpty() ? std::vector<int64_t>()
                                   : readRowNumbers(rawFiles[0], 2 + int64_t(voltageChannels), steps, &whole);
            EXPECT_TRUE(whole) << "the raw file holds whole rows";
            return numbers;
        }
        EXPECT_EQ(lowFiles.size(), 1);
        EXPECT_EQ(highFiles.size(), 1);
        if (lowFiles.size() != 1 || highFiles.size() != 1) {
            return {};
        }
        const std::vector<int16_t> lowCodes = readAbfFirstSignal(lowFiles[0], 2);
        const std::vector<int16_t> highCodes = readAbfFirstSignal(highFiles[0], 2);
        EXPECT_EQ(lowCodes.size(), highCodes.size());
        return rowNumbersOfCodes(lowCodes, highCodes);
    }

    // The device's row numbers of the recording named `stem` in `folder`.
    std::vector<int64_t> rowsRecordedIn(const QString &folder, const QString &stem, int format) const {
        SCOPED_TRACE(folder.toStdString());
        return rowsOfRecording(format, filesIn(folder, stem + QStringLiteral("_*.dat")),
                               filesIn(folder, stem + QStringLiteral("_CH001_*.abf")),
                               filesIn(folder, stem + QStringLiteral("_CH002_*.abf")));
    }

    // The simulated device makes its rows when the driver is asked for
    // them, so its count at a click lags its clock by as much as the
    // library's threads are late on a loaded machine: the rows a recording
    // may hold past that count, though not far past.
    int64_t libraryLateRows() const { return int64_t(0.250 * rateHz); }

    // Returns once the labbook's thread has written what the window told it.
    void waitForLabbookFiles() const {
        auto *labbookDock = window->findChild<Labbook *>(QStringLiteral("labbook"));
        ASSERT_NE(labbookDock, nullptr);
        labbookDock->waitForFiles();
    }

    // The session's labbook file, whole (empty when there is none).
    static QString sessionLabbookText() {
        QFile session(Labbook::labbooksFolder() + QStringLiteral("/") +
                      QDir(Labbook::labbooksFolder()).entryList({QStringLiteral("*.txt")}).value(0));
        return session.open(QIODevice::ReadOnly) ? QString::fromUtf8(session.readAll()) : QString();
    }

    static constexpr int rowCountedWaitMs = 120000;
    const char *serial = "";
    std::shared_ptr<vx4sim::SimAmplifier> amplifier;
    std::unique_ptr<MainWindow> window;
    MessageBoxWatch boxWatch;
    uint32_t voltageChannels = 0, currentChannels = 0, gpChannels = 0;
    double rateHz = 0.0;
};

} // namespace vx4test

#endif
