#ifndef VX4_TESTS_APP_E2E_SIMULATEDWINDOWFIXTURE_H
#define VX4_TESTS_APP_E2E_SIMULATEDWINDOWFIXTURE_H

// The main window on simulated devices: connect one from the Connection
// dock, read its plots, let rows reach them, make a raw recording and read
// its header back.
//
// The button that starts a recording does not exist yet: the fixture asks
// the window's writers as its record request does.
#include "acquisition/datawriterconsumer.h"
#include "app/mainwindow.h"
#include "plots/gapfreeplotconsumer.h"
#include "plots/protocoldataplot.h"
#include "tests/app/simulatedappfixture.h"
#include "tests/support/simtestsupport.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>

#include <memory>
#include <string>
#include <vector>

// Reaches the window's connected interface, which has no public accessors.
class ConnectedGuiTestAccess {
public:
    static GapFreePlotConsumer *plotConsumer(MainWindow &w) { return w.plotConsumer(); }
    static QList<DataWriterConsumer *> writers(MainWindow &w) { return w.writers(); }
};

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

} // namespace vx4test

#endif
