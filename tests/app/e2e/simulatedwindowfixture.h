#ifndef VX4_TESTS_APP_E2E_SIMULATEDWINDOWFIXTURE_H
#define VX4_TESTS_APP_E2E_SIMULATEDWINDOWFIXTURE_H

// The main window on simulated devices: connect one from the Connection
// dock, read its plots, let rows reach them, make a raw recording and read
// its header back.
//
// The button that starts a recording does not exist yet: the fixture asks
// the window's writers as its record request does.
//
// SimulatedAnalysisWindowTest: the window on a simulated device whose time
// the test moves, for the analysis panels, with helpers that read shown
// values and exported CSV files.
#include "acquisition/datawriterconsumer.h"
#include "app/homefolders.h"
#include "app/mainwindow.h"
#include "app/metatypes.h"
#include "controls/protocoldockwidget.h"
#include "devicelib/measurement.h"
#include "devices/devicefamilies.h"
#include "plots/gapfreeplotconsumer.h"
#include "plots/protocoldataplot.h"
#include "tests/app/connectedguitestaccess.h"
#include "tests/app/e2e/windowtestsupport.h"
#include "tests/app/simulatedappfixture.h"
#include "tests/support/recordingtestsupport.h"
#include "tests/support/simtestsupport.h"
#include "tests/support/simulateddevicefixture.h"
#include "tests/support/simulatedrecordingsupport.h"
#include "widgets/steppedspinbox.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx4test {

class SimulatedWindowTest : public SimulatedAppTest {
protected:
    // Attaches `devices` and opens the window, which lists them once told.
    void openWindow(const std::vector<ftdi::SimDeviceConfig_t> &devices) {
        attachDevices(devices);
        window = std::make_unique<MainWindow>();
        emit window->stopDetecting();
        std::vector<std::string> serials;
        for (const ftdi::SimDeviceConfig_t &device : devices) {
            serials.push_back(device.serial);
        }
        window->onDevicesListChanged(serials);
    }

    void TearDown() override {
        window.reset();
        SimulatedAppTest::TearDown();
    }

    // The window is closed as the window system closes it, from the
    // program's event loop: the loop ends with its last window (closing the
    // floating docks as it ends), and the window is destroyed after it, as
    // the program's end does.
    void closeAsTheProgramEnds() {
        ASSERT_NE(window->windowHandle(), nullptr);
        QTimer::singleShot(0, window.get(), [this] { window->windowHandle()->close(); });
        QTimer stuck;
        stuck.setSingleShot(true);
        QObject::connect(&stuck, &QTimer::timeout, qApp, &QCoreApplication::quit);
        stuck.start(60000);
        QApplication::exec();
        EXPECT_TRUE(stuck.isActive()) << "the event loop did not end with the window";
        EXPECT_FALSE(window->isVisible());
        window.reset();
    }

    // Connects `serial` from the device list and answers its plots as
    // "channel:title", once rows have reached them; the device stays connected.
    QStringList connectAndPlot(const char *serial) {
        using Access = ConnectedGuiTestAccess;
        QComboBox *box = window->findChild<QComboBox *>("deviceBox");
        EXPECT_NE(box, nullptr);
        if (box == nullptr || box->findText(serial) < 0) {
            ADD_FAILURE() << serial << " not listed";
            return {};
        }
        box->setCurrentIndex(box->findText(serial));
        window->onConnect(true);
        if (Access::plotConsumer(*window) == nullptr) {
            ADD_FAILURE() << "connect failed";
            return {};
        }
        QStringList plots;
        for (const ProtocolDataPlot *plot : window->findChildren<ProtocolDataPlot *>()) {
            if (plot->channel() >= 0) {
                plots << QStringLiteral("%1:%2").arg(plot->channel()).arg(plot->titleLabelText().text());
            }
        }
        plots.sort();
        QSignalSpy plotted(Access::plotConsumer(*window), &PlotConsumer::plotDataUpdated);
        EXPECT_TRUE(waitFor([&] { return plotted.count() >= 2; }, 60000)) << "the plots received no rows";
        return plots;
    }

    // Records raw files from the connected device, disconnects it and
    // answers the lines of the one recorded header (removed afterwards).
    QStringList recordAndDisconnect() {
        using Access = ConnectedGuiTestAccess;
        const QList<DataWriterConsumer *> writers = Access::writers(*window);
        EXPECT_EQ(writers.size(), 2);
        if (writers.isEmpty()) {
            return {};
        }
        QSignalSpy started(writers[0], &DataWriterConsumer::recording);
        for (DataWriterConsumer *writer : writers) {
            writer->onStartConsuming();
        }
        EXPECT_TRUE(waitFor([&] { return !started.isEmpty(); }, 60000));
        for (DataWriterConsumer *writer : writers) {
            writer->onStopConsuming();
        }
        window->onConnect(false);

        QStringList headers;
        QDirIterator it(home.path() + "/Vexa4/Recordings", {"*.vxh"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            headers << it.next();
        }
        EXPECT_EQ(headers.size(), 1);
        if (headers.isEmpty()) {
            return {};
        }
        QFile header(headers.first());
        EXPECT_TRUE(header.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(header.readAll()).split('\n');
        header.close();
        QFile::remove(headers.first());
        return lines;
    }

    // Every line of `expected` stands in `lines`.
    static void expectHeaderLines(const QStringList &lines, const QStringList &expected) {
        for (const QString &line : expected) {
            EXPECT_TRUE(lines.contains(line)) << line.toStdString() << " missing from\n"
                                              << lines.join('\n').toStdString();
        }
    }

    std::unique_ptr<MainWindow> window;
};

// The factor of a prefixed unit such as "pA" or "mV" to its base unit `unit`;
// nullopt when the text is not `unit` with a known prefix.
inline std::optional<double> prefixFactor(const QString &text, const QString &unit) {
    if (!text.endsWith(unit)) {
        return std::nullopt;
    }
    const QString prefix = text.left(text.size() - unit.size()).trimmed();
    for (int i = 0; i < vx4cl::unitPrefixesNum; ++i) {
        if (prefix == QString::fromStdString(vx4cl::unitPrefixes[i]).trimmed()) {
            return std::pow(1000.0, i - vx4cl::noPrefixIndex);
        }
    }
    return std::nullopt;
}

// A shown value such as "5.0012 nS" in the base unit; NaN when it is not a
// number in `unit`.
inline double textValue(const QString &text, const QString &unit) {
    const int blank = text.indexOf(QLatin1Char(' '));
    bool ok = false;
    const double value = text.left(blank).toDouble(&ok);
    const std::optional<double> factor = prefixFactor(text.mid(blank + 1), unit);
    return ok && blank > 0 && factor ? value * *factor : NAN;
}

// A table cell such as "-12.345 pA" in the base unit; NaN when it is not
// a number in `unit`.
inline double cellValue(const QTableWidgetItem *item, const QString &unit) {
    return item == nullptr ? NAN : textValue(item->text(), unit);
}

// Half the last shown digit of a cell such as "-12.345 pA", in the base
// unit: what the cell's rounding may add.
inline double cellRounding(const QTableWidgetItem *item, const QString &unit) {
    const QString text = item->text();
    const int blank = text.indexOf(QLatin1Char(' '));
    const int point = text.indexOf(QLatin1Char('.'));
    const int decimals = point >= 0 && point < blank ? blank - point - 1 : 0;
    const std::optional<double> factor = prefixFactor(text.mid(blank + 1), unit);
    return factor ? 0.5 * std::pow(10.0, -decimals) * *factor : NAN;
}

// The records of a comma-separated export as Python's csv module reads them.
inline std::vector<QStringList> readCsv(const QString &path) {
    if (!QFile::exists(path)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return readCsvWithPython(path);
}

// The prefixed unit between the brackets of a column title such as
// "Mean current [pA]:".
inline QString bracketed(const QString &title) {
    const int open = title.indexOf(QLatin1Char('['));
    const int close = title.indexOf(QLatin1Char(']'));
    return open >= 0 && close > open ? title.mid(open + 1, close - open - 1) : QString();
}

// The main window on the two-/four-channel family's default simulated device
// with the device's time under the test's control: the window shown, the
// device connected from the Connection dock at 20 kHz with a holding voltage
// applied through the protocol dock, every cell white noise only (a test
// turns events back on with `amplifier->setCell`). A message box that
// appears is noted, closed and fails the test. The helpers act as the user
// does: menu entries, panel buttons, the export dialog.
class SimulatedAnalysisWindowTest : public SimulatedDeviceTest {
protected:
    // The simulator's white noise, in codes of the selected current range.
    static constexpr double noiseCodes = 2.0;
    // Drives 33 to 100 pA through the cells' 200 to 600 MOhm: well inside the
    // smallest current range, far from zero.
    static constexpr double holdingMillivolts = 20.0;

    static void SetUpTestSuite() {
        registerMetaTypes();
        vx4CommLib::registerDeviceFamilies();
    }

    void SetUp() override { ASSERT_NO_FATAL_FAILURE(connectAndHold(noiseCodes, QStringLiteral("20 kHz"))); }

    // Attaches the device (`which`: the default device of another family)
    // with white noise of `noise` codes on every cell, opens the window,
    // connects, picks `rate` in the controls dock (none: the device's own) and
    // applies the holding voltage.
    void connectAndHold(double noise, const QString &rate, const std::string &which = serial) {
        ASSERT_TRUE(home.isValid());
        createHomeFolders();
        deviceSerial = which;
        ASSERT_NO_FATAL_FAILURE(attachDevice(which));
        // White noise only: no events on any cell.
        for (uint16_t k = 0; k < amplifier->layout().currentChannels; ++k) {
            vx4sim::SimCell_t cell = amplifier->cell(k);
            cell.eventAmplitude = 0.0;
            cell.noiseCodes = noise;
            amplifier->setCell(k, cell);
        }

        // No message box may appear: each is noted and closed.
        boxWatch.start();

        window = std::make_unique<MainWindow>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_NO_FATAL_FAILURE(clickConnect());
        if (!rate.isEmpty()) {
            ASSERT_NO_FATAL_FAILURE(chooseSamplingRate(rate));
        }
        ASSERT_NO_FATAL_FAILURE(applyHoldingVoltage(holdingMillivolts));
        // Both go out once the device has been heard, and take effect with
        // the next packet the device makes: a slow run may write them after
        // the last packet of a fixed stretch of time.
        ASSERT_NO_FATAL_FAILURE(advance(std::chrono::milliseconds(400)));
        ASSERT_TRUE(runUntil([&] {
            return std::abs(amplifier->status().holdingVoltage - holdingMillivolts * 1e-3) < 1e-6;
        })) << "the holding voltage never reached the device";
        ASSERT_TRUE(settleDevice(*driver, deviceSerial));
        ASSERT_NEAR(amplifier->status().holdingVoltage, holdingMillivolts * 1e-3, 1e-6);
    }

    void TearDown() override {
        window.reset();
        boxWatch.stop();
        EXPECT_TRUE(boxWatch.messages.isEmpty()) << boxWatch.messages.join('\n').toStdString();
        SimulatedDeviceTest::TearDown();
    }

    void advance(vx4::Clock::Duration total) { advanceDeviceTime(clock, *driver, total); }

    // The detector lists the device, the user connects it and rows flow.
    void clickConnect() {
        auto *deviceBox = window->findChild<QComboBox *>(QStringLiteral("deviceBox"));
        auto *connectButton = window->findChild<QPushButton *>(QStringLiteral("connectButton"));
        ASSERT_NE(deviceBox, nullptr);
        ASSERT_NE(connectButton, nullptr);
        const QString listed = QString::fromStdString(deviceSerial);
        ASSERT_TRUE(
            waitFor([&] { return deviceBox->findText(listed) >= 0 && connectButton->isEnabled(); }, deviceWaitMs))
            << "the device is not listed";
        deviceBox->setCurrentIndex(deviceBox->findText(listed));
        QTest::mouseClick(connectButton, Qt::LeftButton);
        ASSERT_NE(ConnectedGuiTestAccess::plotConsumer(*window), nullptr) << "not connected";
        ASSERT_NO_FATAL_FAILURE(readChannelCounts());
        // Commands go out once the device has been heard.
        ASSERT_NO_FATAL_FAILURE(advance(std::chrono::milliseconds(400)));
        ASSERT_TRUE(settleDevice(*driver, deviceSerial));
    }

    // The user picks a sampling rate in the controls dock: enough samples
    // per half second that the noise's RMS is known within a percent.
    void chooseSamplingRate(const QString &text) {
        auto *section = window->findChild<QWidget *>(QStringLiteral("Sampling rate"));
        ASSERT_NE(section, nullptr);
        QStringList offered;
        for (QRadioButton *radio : section->findChildren<QRadioButton *>()) {
            offered << radio->text();
            if (radio->text() == text) {
                radio->click();
            }
        }
        ASSERT_TRUE(offered.contains(text)) << offered.join(' ').toStdString();
    }

    // The user types the holding voltage of the constant protocol into the
    // protocol dock and applies it with Return.
    void applyHoldingVoltage(double millivolts) {
        auto *dock = window->findChild<ProtocolDockWidget *>(QStringLiteral("protocolDw"));
        ASSERT_NE(dock, nullptr);
        SteppedSpinBox *box = nullptr;
        for (QLabel *label : dock->findChildren<QLabel *>()) {
            if (label->text() == QLatin1String("Vhold") && label->isVisible()) {
                box = label->parentWidget()->findChild<SteppedSpinBox *>();
            }
        }
        ASSERT_NE(box, nullptr) << "no Vhold box";
        box->setValue(millivolts);
        ASSERT_TRUE(dock->areParametersValid()) << dock->messageLabel()->text().toStdString();
        QTest::keyClick(box, Qt::Key_Return);
    }

    // The toolbar button of a panel with this tooltip.
    static QToolButton *toolButton(QWidget *panel, const char *tooltip) {
        for (QToolButton *button : panel->findChildren<QToolButton *>()) {
            if (button->toolTip() == QLatin1String(tooltip)) {
                return button;
            }
        }
        ADD_FAILURE() << "no button " << tooltip;
        return nullptr;
    }

    // The step of the current range the device uses on channel k, in A.
    double currentStep(uint16_t k) const {
        const vx4sim::SimAmplifierStatus_t status = amplifier->status();
        const vx4sim::DeviceLayout_t &layout = amplifier->layout();
        return layout.currentRanges.at(status.settings.currentRanges.at(k)).step;
    }

    // The rate the device samples at, in Hz.
    double deviceRateHz() const {
        return amplifier->layout().samplingRates.at(amplifier->status().settings.samplingRate);
    }

    // The widget to the right of the label `caption` in a grid of the panel,
    // such as a statistic's value or a parameter's box; null when none.
    static QWidget *besideCaption(QWidget *panel, const QString &caption) {
        for (QGridLayout *grid : panel->findChildren<QGridLayout *>()) {
            for (int at = 0; at < grid->count(); ++at) {
                auto *label = qobject_cast<QLabel *>(grid->itemAt(at)->widget());
                if (label == nullptr || label->text() != caption) {
                    continue;
                }
                int row = 0, column = 0, rows = 0, columns = 0;
                grid->getItemPosition(at, &row, &column, &rows, &columns);
                QLayoutItem *item = grid->itemAtPosition(row, column + columns);
                if (item != nullptr && item->widget() != nullptr) {
                    return item->widget();
                }
            }
        }
        return nullptr;
    }

    // The action of the menu bar's entry `top` → `sub` → `entry`, or null.
    QAction *menuEntry(const QString &top, const QString &sub, const QString &entry) const {
        for (QAction *first : window->menuBar()->actions()) {
            if (first->text() != top || first->menu() == nullptr) {
                continue;
            }
            for (QAction *second : first->menu()->actions()) {
                if (second->text() != sub || second->menu() == nullptr) {
                    continue;
                }
                for (QAction *action : second->menu()->actions()) {
                    if (action->text() == entry) {
                        return action;
                    }
                }
            }
        }
        return nullptr;
    }

    // The action of the menu bar's entry `top` → `entry`, or null.
    QAction *menuEntry(const QString &top, const QString &entry) const {
        for (QAction *first : window->menuBar()->actions()) {
            if (first->text() != top || first->menu() == nullptr) {
                continue;
            }
            for (QAction *action : first->menu()->actions()) {
                if (action->text() == entry) {
                    return action;
                }
            }
        }
        return nullptr;
    }

    // Opens the whole-device panel of Analysis → `entry` and answers it,
    // named `name`, once it shows; null (and a failure) otherwise.
    template <class Panel> Panel *openDevicePanel(const QString &entry, const QString &name) {
        QAction *action = menuEntry(QStringLiteral("Analysis"), entry);
        if (action == nullptr) {
            ADD_FAILURE() << "no entry Analysis > " << entry.toStdString();
            return nullptr;
        }
        action->trigger();
        auto *panel = window->findChild<Panel *>(name);
        if (panel == nullptr || !waitFor([&] { return panel->isVisible(); }, deviceWaitMs)) {
            ADD_FAILURE() << name.toStdString() << " does not show";
            return nullptr;
        }
        return panel;
    }

    // Lets the device run on in short steps until `done` holds.
    bool runUntil(const std::function<bool()> &done) {
        return waitFor(
            [&] {
                advance(std::chrono::milliseconds(50));
                return done();
            },
            deviceWaitMs);
    }

    // What the labbook shows.
    QString labbookText() const {
        QString text;
        if (auto *labbook = window->findChild<QWidget *>(QStringLiteral("labbook"))) {
            for (QTextEdit *edit : labbook->findChildren<QTextEdit *>()) {
                text += edit->toPlainText();
            }
        }
        return text;
    }

    // Opens Analysis → `sub` → "Channel 1" and answers channel 1's panel,
    // named `name`, once it shows; null (and a failure) otherwise.
    template <class Panel> Panel *openChannelOnePanel(const QString &sub, const QString &name) {
        QAction *entry = menuEntry(QStringLiteral("Analysis"), sub, QStringLiteral("Channel 1"));
        if (entry == nullptr) {
            ADD_FAILURE() << "no entry Analysis > " << sub.toStdString() << " > Channel 1";
            return nullptr;
        }
        entry->trigger();
        auto *panel = window->findChild<Panel *>(name);
        if (panel == nullptr || !waitFor([&] { return panel->isVisible(); }, deviceWaitMs)) {
            ADD_FAILURE() << name.toStdString() << " does not show";
            return nullptr;
        }
        return panel;
    }

    // The user clicks the panel's export button, names the file, picks the
    // comma and confirms; returns the written file's path.
    QString exportAs(QWidget *panel, const QString &name) {
        QToolButton *exportButton = toolButton(panel, "Export analysis data to .csv");
        if (exportButton == nullptr) {
            return QString();
        }
        EXPECT_TRUE(exportButton->isEnabled()) << "nothing to export";
        QTest::mouseClick(exportButton, Qt::LeftButton);
        QDialog *dialog = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && widget->windowTitle() == QLatin1String("Export analysis results")) {
                dialog = qobject_cast<QDialog *>(widget);
            }
        }
        if (dialog == nullptr) {
            ADD_FAILURE() << "the export dialog did not open";
            return QString();
        }
        QString folder;
        for (QLineEdit *edit : dialog->findChildren<QLineEdit *>()) {
            if (edit->isReadOnly()) {
                folder = edit->text();
            } else {
                edit->clear();
                QTest::keyClicks(edit, name);
            }
        }
        for (QRadioButton *radio : dialog->findChildren<QRadioButton *>()) {
            if (radio->text().startsWith(QLatin1String("comma"))) {
                radio->click();
            }
        }
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            if (button->text() == QLatin1String("OK")) {
                QTest::mouseClick(button, Qt::LeftButton);
            }
        }
        EXPECT_FALSE(dialog->isVisible());
        return QDir(folder).filePath(name + QStringLiteral(".csv"));
    }

    // The connected device.
    std::string deviceSerial = serial;
    StillClock clock;
    SettingsSandbox settings;
    vx4test::HomeSandbox home;
    MessageBoxWatch boxWatch;
    std::unique_ptr<MainWindow> window;
};

} // namespace vx4test

#endif
