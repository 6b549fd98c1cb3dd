// The main window on the simulated one-channel devices: both are listed,
// connecting one shows one voltage and one current plot, rows reach them, and
// a raw recording's header names the model with one channel (and, on the
// board that oversamples, the oversampling state).
//
// The button that starts a recording does not exist yet: the test asks the
// window's writers as its record request does.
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
#include <QFileInfo>
#include <QSignalSpy>

#include <memory>

// Reaches the window's connected interface, which has no public accessors.
class ConnectedGuiTestAccess {
public:
    static GapFreePlotConsumer *plotConsumer(MainWindow &w) { return w.plotConsumer(); }
    static QList<DataWriterConsumer *> writers(MainWindow &w) { return w.writers(); }
};

namespace {

using Access = ConnectedGuiTestAccess;

class OneChannelWindow : public vx4test::SimulatedAppTest {
protected:
    void SetUp() override {
        SimulatedAppTest::SetUp();
        attachDevices({vx4test::simDevice("SIM00901", 9, 12, 1), vx4test::simDevice("SIM00902", 9, 10, 129)});
        window = std::make_unique<MainWindow>();
        emit window->stopDetecting();
    }

    void TearDown() override {
        window.reset();
        SimulatedAppTest::TearDown();
    }

    QStringList recordedFiles(const QString &pattern) const {
        QStringList out;
        QDirIterator it(home.path() + "/Vexa4/Recordings", {pattern}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            out << it.next();
        }
        return out;
    }

    std::unique_ptr<MainWindow> window;
};

TEST_F(OneChannelWindow, ConnectsWithOneVoltageAndOneCurrentPlotAndRecordsItsHeader) {
    const struct {
        const char *serial;
        QStringList headerLines;
    } cases[] = {
        {"SIM00901", {"Ostrevin Vurk Plus", "Channels: 1"}},
        {"SIM00902", {"Ostrevin Zoph", "Channels: 1", "Oversampling x1: enabled"}},
    };
    window->onDevicesListChanged({"SIM00901", "SIM00902"});
    QComboBox *box = window->findChild<QComboBox *>("deviceBox");
    ASSERT_NE(box, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.serial);
        ASSERT_GE(box->findText(c.serial), 0) << "not listed";
        box->setCurrentIndex(box->findText(c.serial));
        window->onConnect(true);
        ASSERT_NE(Access::plotConsumer(*window), nullptr) << "connect failed";

        QStringList plots;
        for (const ProtocolDataPlot *plot : window->findChildren<ProtocolDataPlot *>()) {
            if (plot->channel() >= 0) {
                plots << QStringLiteral("%1:%2").arg(plot->channel()).arg(plot->titleLabelText().text());
            }
        }
        plots.sort();
        EXPECT_EQ(plots, QStringList({"0:V", "1:Ch1"}));
        QSignalSpy plotted(Access::plotConsumer(*window), &PlotConsumer::plotDataUpdated);
        EXPECT_TRUE(vx4test::waitFor([&] { return plotted.count() >= 2; }, 60000)) << "the plots received no rows";

        const QList<DataWriterConsumer *> writers = Access::writers(*window);
        ASSERT_EQ(writers.size(), 2);
        QSignalSpy started(writers[0], &DataWriterConsumer::recording);
        for (DataWriterConsumer *writer : writers) {
            writer->onStartConsuming();
        }
        ASSERT_TRUE(vx4test::waitFor([&] { return !started.isEmpty(); }, 60000));
        for (DataWriterConsumer *writer : writers) {
            writer->onStopConsuming();
        }
        window->onConnect(false);

        const QStringList headers = recordedFiles("*.vxh");
        ASSERT_EQ(headers.size(), 1);
        QFile header(headers.first());
        ASSERT_TRUE(header.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(header.readAll()).split('\n');
        header.close();
        for (const QString &line : c.headerLines) {
            EXPECT_TRUE(lines.contains(line)) << line.toStdString() << " missing from\n"
                                              << lines.join('\n').toStdString();
        }
        QFile::remove(headers.first());
    }
}

} // namespace
