// The connected session walks its table of analyses (the program's is still
// empty, so this one is the test's): each row's consumer joins the others and
// receives the device's rate and ranges before the producer starts, the
// filter preferences reach every consumer by its kind, each panel is placed
// with its Analysis entry, and the teardown removes the panels before it
// stops and deletes the consumers.
#include "acquisition/abfdatawriterconsumer.h"
#include "acquisition/datdatawriterconsumer.h"
#include "acquisition/devicedataproducer.h"
#include "acquisition/settingsfanout.h"
#include "analysis/analyses.h"
#include "analysis/analysiswidget.h"
#include "app/connectedsession.h"
#include "app/filterpreferencesdialog.h"
#include "app/homefolders.h"
#include "app/metatypes.h"
#include "devicelib/vx4commlib.h"
#include "devices/devicefamilies.h"
#include "platform/ftdi/activedriver.h"
#include "platform/ftdi/simdriver.h"
#include "plots/gapfreeplotconsumer.h"
#include "simulator/simulator.h"
#include "tests/app/simulatedappfixture.h"
#include "tests/support/recordingtestsupport.h"
#include "tests/support/simtestsupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <memory>
#include <vector>

namespace {

constexpr const char *sessionSerial = "SIM00401";

// What the rows' consumers and panels did, in order, across the objects.
QStringList events;

QString text(const vx4cl::Measurement_t &m) {
    return QStringLiteral("%1/%2%3").arg(m.value).arg(m.prefix).arg(QString::fromStdString(m.unit));
}

QString text(const vx4cl::RangedMeasurement_t &r) {
    return QStringLiteral("%1..%2/%3%4").arg(r.min).arg(r.max).arg(r.prefix).arg(QString::fromStdString(r.unit));
}

QString kindName(DeviceDataConsumer::Types_t kind) {
    return kind == DeviceDataConsumer::Spectrum ? QStringLiteral("spectrum") : QStringLiteral("noise");
}

// A row's consumer: notes the settings it receives; its thread never runs.
class RowConsumer : public DeviceDataConsumer {
public:
    RowConsumer(QObject *owner, Types_t kind) : DeviceDataConsumer(owner), kind(kind) {}
    ~RowConsumer() override { events << "deleted " + kindName(kind); }

    void onStartConsuming() override {}
    void onStopConsuming() override { events << "stopped " + kindName(kind); }
    void onSamplingRateChanged(vx4cl::Measurement_t base, vx4cl::Measurement_t rate) override {
        received << "rate " + text(base) + " " + text(rate);
    }
    void onVoltageRangeChanged(vx4cl::RangedMeasurement_t range) override { received << "voltage " + text(range); }
    void onCurrentRangeChanged(vx4cl::RangedMeasurement_t range, int channel) override {
        received << QStringLiteral("current %1 ").arg(channel) + text(range);
    }
    void onGpRangeChanged(vx4cl::RangedMeasurement_t range, int channel) override {
        received << QStringLiteral("gp %1 ").arg(channel) + text(range);
    }
    bool filtered() const { return filteredData.load(); }

    const Types_t kind;
    QStringList received;
};

// A row's panel: knows its consumer and counts the rates it is handed.
class RowPanel : public QDockWidget {
public:
    explicit RowPanel(RowConsumer *consumer) : consumer(consumer), name(kindName(consumer->kind)) {
        setObjectName(name + "Panel");
        hide();
    }
    ~RowPanel() override { events << "panel deleted " + name; }
    RowConsumer *const consumer;
    const QString name;
    int rates = 0;
};

template <DeviceDataConsumer::Types_t kind> DeviceDataConsumer *makeConsumer(DeviceDataProducer *producer) {
    return new RowConsumer(producer, kind);
}

QDockWidget *makePanel(DeviceDataConsumer *consumer, SettingsFanOut &settings, int) {
    auto *panel = new RowPanel(static_cast<RowConsumer *>(consumer));
    QObject::connect(&settings, &SettingsFanOut::samplingRateChanged, panel, [panel] { ++panel->rates; });
    return panel;
}

const AnalysisTable_t table = {
    {DeviceDataConsumer::Spectrum, makeConsumer<DeviceDataConsumer::Spectrum>, makePanel, Qt::BottomDockWidgetArea,
     "Spectrum", "Spectrum of the row", nullptr, false},
    {DeviceDataConsumer::NoiseReport, makeConsumer<DeviceDataConsumer::NoiseReport>, makePanel, Qt::RightDockWidgetArea,
     "", "Noise of the row", nullptr, false},
};

// A per-channel row's panel, an analysis panel that notes the ranges it is
// handed.
class ChannelPanel : public AnalysisWidget {
public:
    ChannelPanel(int channel, const ChannelCounts_t &counts) : AnalysisWidget(channel, counts) {
        setObjectName(QStringLiteral("channelPanel%1").arg(channel));
        hide();
        ++made;
    }
    QString analysisKey() const override { return QStringLiteral("channel"); }
    QString exportText() override { return QString(); }
    void onVoltageRangeChanged(vx4cl::RangedMeasurement_t range) override {
        AnalysisWidget::onVoltageRangeChanged(range);
        ranges << "voltage " + text(range);
    }
    void onCurrentRangeChanged(vx4cl::RangedMeasurement_t range, int channel) override {
        AnalysisWidget::onCurrentRangeChanged(range, channel);
        ranges << QStringLiteral("current %1 ").arg(channel) + text(range);
    }
    void onGpRangeChanged(vx4cl::RangedMeasurement_t range, int channel) override {
        AnalysisWidget::onGpRangeChanged(range, channel);
        ranges << QStringLiteral("gp %1 ").arg(channel) + text(range);
    }
    static int made;
    QStringList ranges;

protected:
    void onLimitToRoi(bool) override {}
    void onSaveToLabbook() override {}
    void onLinearFit() override {}
    void onBoltzmannSigmoidFit() override {}
    void onGaussianFit() override {}
};
int ChannelPanel::made = 0;

QDockWidget *makeChannelPanel(DeviceDataConsumer *, SettingsFanOut &settings, int channel) {
    uint32_t voltage = 0, current = 0, gp = 0;
    vx4CommLib::getChannelsNumber(voltage, current, gp);
    auto *panel = new ChannelPanel(channel, {int(voltage), int(current), int(gp)});
    QObject::connect(&settings, &SettingsFanOut::voltageRangeChanged, panel, &AnalysisWidget::onVoltageRangeChanged);
    QObject::connect(&settings, &SettingsFanOut::currentRangeChanged, panel, &AnalysisWidget::onCurrentRangeChanged);
    QObject::connect(&settings, &SettingsFanOut::gpRangeChanged, panel, &AnalysisWidget::onGpRangeChanged);
    return panel;
}

// The entry texts of `menu`, and of its submenu `sub` when given.
QStringList entries(QMenu *menu, const QString &sub = QString()) {
    QStringList out;
    for (QAction *action : menu->actions()) {
        if (sub.isEmpty()) {
            out << action->text();
        } else if (action->menu() != nullptr && action->text() == sub) {
            return entries(action->menu());
        }
    }
    return out;
}

class ConnectedSessionTest : public vx4test::SimulatedAppTest {
protected:
    void SetUp() override {
        SimulatedAppTest::SetUp();
        attachDevices({vx4test::simDevice(sessionSerial, 4, 3, 129)});
        ASSERT_EQ(vx4CommLib::connect({sessionSerial}), vx4CommLib::Success);
        viewMenu = window.menuBar()->addMenu("View");
        analysisMenu = window.menuBar()->addMenu("Analysis");
        for (const char *title : {"Histogram", "Event detection", "Spectrum", "I/V Graph"}) {
            analysisMenu->addMenu(title);
        }
        events.clear();
    }

    void TearDown() override {
        vx4CommLib::disconnect();
        SimulatedAppTest::TearDown();
    }

    QMainWindow window;
    QMenu *viewMenu = nullptr;
    QMenu *analysisMenu = nullptr;
};

TEST_F(ConnectedSessionTest, EveryStepWalksTheTableOfAnalyses) {
    ConnectedSession session(window, viewMenu, analysisMenu, table);
    session.build();

    // Created in table order after the session's own consumers, each found
    // by its kind; a kind without a row has no consumer.
    const QList<DeviceDataConsumer *> consumers = session.consumers();
    ASSERT_EQ(consumers.size(), 5);
    auto *spectrum = dynamic_cast<RowConsumer *>(consumers[3]);
    auto *noise = dynamic_cast<RowConsumer *>(consumers[4]);
    ASSERT_NE(spectrum, nullptr);
    ASSERT_NE(noise, nullptr);
    EXPECT_EQ(spectrum->kind, DeviceDataConsumer::Spectrum);
    EXPECT_EQ(session.consumerOfKind(DeviceDataConsumer::Plot), session.plotConsumer());
    EXPECT_EQ(session.consumerOfKind(DeviceDataConsumer::DatRecording), session.writers().value(0));
    EXPECT_EQ(session.consumerOfKind(DeviceDataConsumer::AbfRecording), session.writers().value(1));
    EXPECT_EQ(session.consumerOfKind(DeviceDataConsumer::Spectrum), spectrum);
    EXPECT_EQ(session.consumerOfKind(DeviceDataConsumer::NoiseReport), noise);
    EXPECT_EQ(session.consumerOfKind(DeviceDataConsumer::Histogram), nullptr);

    // Before the producer starts, each row's consumer has the real rate as
    // both of its rates and every range, as the plot consumer gets them.
    std::vector<vx4cl::Measurement_t> nominal, real;
    uint16_t defaultIdx = 0;
    ASSERT_EQ(vx4CommLib::getSamplingRates(nominal, defaultIdx), vx4cl::Success);
    ASSERT_EQ(vx4CommLib::getRealSamplingRates(real), vx4cl::Success);
    ASSERT_LT(defaultIdx, real.size());
    uint32_t voltageChannels = 0, currentChannels = 0, gpChannels = 0;
    vx4CommLib::getChannelsNumber(voltageChannels, currentChannels, gpChannels);
    QStringList expected{"rate " + text(real[defaultIdx]) + " " + text(real[defaultIdx])};
    vx4cl::RangedMeasurement_t range;
    vx4CommLib::getVoltageRange(range);
    expected << "voltage " + text(range);
    for (uint16_t k = 0; k < currentChannels; ++k) {
        vx4CommLib::getCurrentRange(range, k);
        expected << QStringLiteral("current %1 ").arg(k) + text(range);
    }
    for (uint16_t k = 0; k < gpChannels; ++k) {
        vx4CommLib::getGpRange(range, k);
        expected << QStringLiteral("gp %1 ").arg(k) + text(range);
    }
    EXPECT_EQ(spectrum->received, expected);
    EXPECT_EQ(noise->received, expected);

    // Each panel was made for its row's consumer before the initial values,
    // sits in its row's area and is offered in the Analysis menu.
    const QList<QDockWidget *> panels = session.analysisPanels();
    ASSERT_EQ(panels.size(), 2);
    EXPECT_EQ(static_cast<RowPanel *>(panels[0])->consumer, spectrum);
    EXPECT_EQ(static_cast<RowPanel *>(panels[1])->consumer, noise);
    EXPECT_EQ(static_cast<RowPanel *>(panels[0])->rates, 1);
    EXPECT_EQ(window.dockWidgetArea(panels[0]), Qt::BottomDockWidgetArea);
    EXPECT_EQ(window.dockWidgetArea(panels[1]), Qt::RightDockWidgetArea);
    EXPECT_EQ(entries(analysisMenu, "Spectrum"), QStringList{"Spectrum of the row"});
    EXPECT_TRUE(entries(analysisMenu).contains("Noise of the row"));
    for (QAction *action : analysisMenu->actions()) {
        if (action->text() == "Noise of the row") {
            action->trigger();
        }
    }
    EXPECT_FALSE(panels[1]->isHidden()) << "the entry shows its panel";

    // The filter preferences (all on for a new user) reach each consumer by
    // its kind and no other.
    EXPECT_TRUE(spectrum->filtered());
    EXPECT_TRUE(noise->filtered());
    emit session.filterPreferencesDialog()->setFilteredData(DeviceDataConsumer::Spectrum, false);
    EXPECT_FALSE(spectrum->filtered());
    EXPECT_TRUE(noise->filtered());
    emit session.filterPreferencesDialog()->setFilteredData(DeviceDataConsumer::NoiseReport, false);
    EXPECT_FALSE(noise->filtered());

    session.start();
    const QPointer<QDockWidget> panel = panels[0];
    session.teardown();
    EXPECT_EQ(events, (QStringList{"panel deleted spectrum", "panel deleted noise", "stopped spectrum",
                                   "deleted spectrum", "stopped noise", "deleted noise"}));
    EXPECT_TRUE(panel.isNull());
    EXPECT_TRUE(session.consumers().isEmpty());
    EXPECT_EQ(session.consumerOfKind(DeviceDataConsumer::Spectrum), nullptr);
    EXPECT_TRUE(entries(analysisMenu, "Spectrum").isEmpty());
    EXPECT_FALSE(entries(analysisMenu).contains("Noise of the row"));
    EXPECT_TRUE(entries(viewMenu).isEmpty());
}

// A per-channel analysis's panels are made when their entries are first
// chosen, not at the connect: each then takes the ranges in force, opens
// floating and shown, and goes at the teardown like the others.
TEST_F(ConnectedSessionTest, PerChannelPanelsAreMadeWhenFirstOpened) {
    const AnalysisTable_t channelTable = {
        {DeviceDataConsumer::Histogram, makeConsumer<DeviceDataConsumer::Histogram>, makeChannelPanel,
         Qt::RightDockWidgetArea, "Histogram", "Channel %1", nullptr, true},
    };
    ChannelPanel::made = 0;
    ConnectedSession session(window, viewMenu, analysisMenu, channelTable);
    session.build();
    session.start();
    uint32_t voltageChannels = 0, currentChannels = 0, gpChannels = 0;
    vx4CommLib::getChannelsNumber(voltageChannels, currentChannels, gpChannels);
    ASSERT_GE(currentChannels, 2u);

    QStringList offered;
    for (uint32_t k = 1; k <= currentChannels; ++k) {
        offered << QStringLiteral("Channel %1").arg(k);
    }
    EXPECT_EQ(entries(analysisMenu, "Histogram"), offered);
    EXPECT_EQ(ChannelPanel::made, 0) << "no panel before its entry is chosen";
    EXPECT_TRUE(session.analysisPanels().isEmpty());

    // A range changed after the connect (as the controls do) is the one the
    // panel starts with.
    vx4cl::RangedMeasurement_t voltage, current, gp;
    vx4CommLib::getVoltageRange(voltage);
    current = vx4cl::RangedMeasurement_t(-2.5, 2.5, 0.5, 2, "A");
    emit session.settings().currentRangeChanged(current, 1);
    QStringList expected{"voltage " + text(voltage)};
    for (uint16_t k = 0; k < currentChannels; ++k) {
        vx4cl::RangedMeasurement_t range;
        vx4CommLib::getCurrentRange(range, k);
        expected << QStringLiteral("current %1 ").arg(k) + text(k == 1 ? current : range);
    }
    for (uint16_t k = 0; k < gpChannels; ++k) {
        vx4CommLib::getGpRange(gp, k);
        expected << QStringLiteral("gp %1 ").arg(k) + text(gp);
    }

    for (QAction *action : analysisMenu->actions()) {
        if (action->text() == "Histogram") {
            action->menu()->actions().value(1)->trigger();
        }
    }
    EXPECT_EQ(ChannelPanel::made, 1);
    auto *panel = window.findChild<ChannelPanel *>("channelPanel1");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(session.analysisPanels(), QList<QDockWidget *>{panel});
    EXPECT_TRUE(panel->isFloating());
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(panel->ranges, expected);
    // Later ranges still reach it; choosing the entry again makes no second.
    emit session.settings().currentRangeChanged(current, 0);
    EXPECT_EQ(panel->ranges.size(), expected.size() + 1);
    session.openAnalysisPanel(1);
    EXPECT_EQ(ChannelPanel::made, 1);

    const QPointer<QDockWidget> made = panel;
    session.teardown();
    EXPECT_TRUE(made.isNull());
    EXPECT_TRUE(entries(analysisMenu, "Histogram").isEmpty());
}

} // namespace
