/*
 * Builds the one table that describes the analyses: each row pairs a function that makes a data
 * consumer on the producer with one that makes the dock panel for it. The consumer has to exist
 * first, because its panel maker takes it as an argument and casts it back to the type the row's
 * other function made. A panel maker sizes its panel from the shared sample ring, connects it to
 * the consumer and then subscribes it to the session's range changes. Some also ask the device
 * library for ranges to start from, and carry on with fallbacks when it fails. Everything but the
 * table accessor is local to this file, so callers reach the makers through the rows.
 */
#include "analysis/analyses.h"

#include "acquisition/devicedataproducer.h"
#include "acquisition/settingsfanout.h"
#include "analysis/datafitter.h"
#include "analysis/eventdetectionconsumer.h"
#include "analysis/eventdetectionwidget.h"
#include "analysis/histogramconsumer.h"
#include "analysis/histogramwidget.h"
#include "analysis/ivgraphconsumer.h"
#include "analysis/ivgraphwidget.h"
#include "analysis/membranemonitorconsumer.h"
#include "analysis/membranemonitorwidget.h"
#include "analysis/noisereportconsumer.h"
#include "analysis/noisereportwidget.h"
#include "analysis/rcestimationconsumer.h"
#include "analysis/rcestimationwidget.h"
#include "analysis/spectrumconsumer.h"
#include "analysis/spectrumwidget.h"
#include "analysis/voltageautomaticcontrollerconsumer.h"
#include "analysis/voltageautomaticcontrollerwidget.h"
#include "devicelib/vx4commlib.h"

#include <QStringList>

namespace {

// Read once for each panel, as it is built: the panel gets the ring's counts of that moment, as a
// copy in the signed type the widgets take.
AnalysisWidget::ChannelCounts_t countsOf(const SampleRing &ring) {
    const SampleRing::ChannelCounts_t counts = ring.channelCounts();
    return {int(counts.voltage), int(counts.current), int(counts.gp)};
}

// The panel follows the ranges the session sends.
void connectRanges(AnalysisWidget *panel, SettingsFanOut &settings) {
    // A Qt connection replays nothing: the panel hears only changes emitted from here on, so a
    // range already in force has to reach it another way, as the makers that query the device
    // library do. Qt drops the connections when either object is destroyed.
    QObject::connect(&settings, &SettingsFanOut::voltageRangeChanged, panel, &AnalysisWidget::onVoltageRangeChanged);
    QObject::connect(&settings, &SettingsFanOut::currentRangeChanged, panel, &AnalysisWidget::onCurrentRangeChanged);
    QObject::connect(&settings, &SettingsFanOut::gpRangeChanged, panel, &AnalysisWidget::onGpRangeChanged);
}

DeviceDataConsumer *makeNoiseReport(DeviceDataProducer *producer) {
    return new NoiseReportConsumer(producer);
}

// The cast below is unchecked, so `consumer` must be the object made by makeNoiseReport. The same
// holds for each panel maker here and its partner in the table row.
QDockWidget *makeNoiseReportPanel(DeviceDataConsumer *consumer, SettingsFanOut &settings, int channel) {
    auto *panel = new NoiseReportWidget(channel, countsOf(SampleRing::instance()));
    panel->setObjectName(QStringLiteral("noiseReportWidget"));
    // The GP channels' names and the units of their first ranges.
    std::vector<std::vector<vx4cl::RangedMeasurement_t>> ranges;
    std::vector<uint16_t> defaults;
    std::vector<std::string> names;
    QStringList gpNames, gpUnits;
    // If the call fails both lists stay empty, and the panel is still built, without GP names or
    // units.
    if (vx4CommLib::getGpRanges(ranges, defaults, names) == vx4CommLib::Success) {
        for (size_t g = 0; g < ranges.size(); ++g) {
            // Both lists get one entry per range list, so index g means the same GP channel in
            // each. With two range lists and one name, the second name is an empty string rather
            // than a missing entry; a channel without ranges likewise gets an empty unit.
            gpNames << (g < names.size() ? QString::fromStdString(names[g]) : QString());
            gpUnits << (ranges[g].empty() ? QString() : QString::fromStdString(ranges[g][0].unit));
        }
    }
    panel->initialize(gpNames, gpUnits);
    panel->connectConsumer(static_cast<AnalysisConsumer *>(consumer));
    connectRanges(panel, settings);
    panel->setVisible(true);
    return panel;
}

void registerNoiseReport() {
    NoiseReportConsumer::registerMetaTypes();
    registerFitModelMetaTypes();
}

// The capacitance consumer is the resistance consumer's companion (its
// child): it follows the same rate, ranges and filter choice and goes with it.
DeviceDataConsumer *makeRcEstimation(DeviceDataProducer *producer) {
    auto *resistance = new REstimationConsumer(producer);
    auto *capacitance = new CEstimationConsumer(producer);
    // Being a direct child is also how makeRcEstimationPanel finds this consumer again, since the
    // table hands on a single pointer. Qt requires parent and child to live in the same thread,
    // and moves the child along if the parent is moved to another.
    capacitance->setParent(resistance);
    return resistance;
}

QDockWidget *makeRcEstimationPanel(DeviceDataConsumer *consumer, SettingsFanOut &settings, int channel) {
    auto *panel = new RCEstimationWidget(channel, countsOf(SampleRing::instance()));
    panel->setObjectName(QStringLiteral("rcEstimationWidget"));
    panel->initialize(channel);
    auto *resistance = static_cast<REstimationConsumer *>(consumer);
    // The empty name matches any object name, so the search goes by type among the direct
    // children. It yields null if the capacitance consumer is no longer parented to this one.
    panel->connectConsumers(resistance,
                            resistance->findChild<CEstimationConsumer *>(QString(), Qt::FindDirectChildrenOnly));
    connectRanges(panel, settings);
    // Not hidden: it shows with the window. Shown here, without a parent, it
    // would open as a window of its own and take the activation.
    return panel;
}

void registerRcEstimation() {
    REstimationConsumer::registerMetaTypes();
    CEstimationConsumer::registerMetaTypes();
}

DeviceDataConsumer *makeSpectrum(DeviceDataProducer *producer) {
    return new SpectrumConsumer(producer);
}

QDockWidget *makeSpectrumPanel(DeviceDataConsumer *consumer, SettingsFanOut &settings, int channel) {
    auto *panel = new SpectrumWidget(channel, countsOf(SampleRing::instance()));
    // The channel number keeps the names of several panels apart, for example spectrumWidget0 and
    // spectrumWidget1. QMainWindow::saveState and restoreState match docks by object name, so a
    // layout saved that way depends on this spelling.
    panel->setObjectName(QStringLiteral("spectrumWidget%1").arg(channel));
    panel->connectConsumer(static_cast<AnalysisConsumer *>(consumer));
    connectRanges(panel, settings);
    // An explicit hide makes Qt keep the panel closed when its window is shown, unlike the RC
    // panel, which is left untouched so that it appears with the window.
    panel->setVisible(false);
    return panel;
}

DeviceDataConsumer *makeHistogram(DeviceDataProducer *producer) {
    return new HistogramConsumer(producer);
}

QDockWidget *makeHistogramPanel(DeviceDataConsumer *consumer, SettingsFanOut &settings, int channel) {
    auto *panel = new HistogramWidget(channel, countsOf(SampleRing::instance()));
    panel->setObjectName(QStringLiteral("histogramWidget%1").arg(channel));
    panel->connectConsumer(static_cast<AnalysisConsumer *>(consumer));
    connectRanges(panel, settings);
    panel->setVisible(false);
    return panel;
}

DeviceDataConsumer *makeEventDetection(DeviceDataProducer *producer) {
    return new EventDetectionConsumer(producer);
}

QDockWidget *makeEventDetectionPanel(DeviceDataConsumer *consumer, SettingsFanOut &settings, int channel) {
    // The thresholds start in the unit of the channel's range.
    vx4cl::RangedMeasurement_t range(0.0, 1.0, 1.0, vx4cl::noPrefixIndex, "A");
    // `channel` counts from zero here: the makers below pass 0 to the same call for channel 1.
    if (vx4CommLib::getCurrentRange(range, uint16_t(channel)) != vx4CommLib::Success) {
        // Set again so that the panel gets the complete fallback, whatever the failed call left in
        // `range`.
        range = vx4cl::RangedMeasurement_t(0.0, 1.0, 1.0, vx4cl::noPrefixIndex, "A");
    }
    auto *panel = new EventDetectionWidget(channel, countsOf(SampleRing::instance()), range);
    panel->setObjectName(QStringLiteral("eventDetectionWidget%1").arg(channel));
    panel->connectConsumer(static_cast<AnalysisConsumer *>(consumer));
    connectRanges(panel, settings);
    panel->setVisible(false);
    return panel;
}

DeviceDataConsumer *makeIvGraph(DeviceDataProducer *producer) {
    return new IvGraphConsumer(producer);
}

QDockWidget *makeIvGraphPanel(DeviceDataConsumer *consumer, SettingsFanOut &settings, int channel) {
    auto *panel = new IvGraphWidget(channel, countsOf(SampleRing::instance()));
    panel->setObjectName(QStringLiteral("ivGraphWidget%1").arg(channel));
    panel->connectConsumer(static_cast<AnalysisConsumer *>(consumer));
    connectRanges(panel, settings);
    panel->setVisible(false);
    return panel;
}

DeviceDataConsumer *makeMembraneMonitor(DeviceDataProducer *producer) {
    return new MembraneMonitorConsumer(producer);
}

QDockWidget *makeMembraneMonitorPanel(DeviceDataConsumer *consumer, SettingsFanOut &settings, int channel) {
    // The limits start at the ends of channel 1's range.
    vx4cl::RangedMeasurement_t range(-1.0, 1.0, 1.0, 2, "A");
    // Index 0 is asked for whatever `channel` is; `channel` itself goes only to the panel.
    if (vx4CommLib::getCurrentRange(range, 0) != vx4CommLib::Success) {
        range = vx4cl::RangedMeasurement_t(-1.0, 1.0, 1.0, 2, "A");
    }
    auto *panel = new MembraneMonitorWidget(channel, countsOf(SampleRing::instance()));
    panel->setObjectName(QStringLiteral("membraneMonitorWidget"));
    panel->initialize(channel, range);
    panel->connectConsumer(static_cast<AnalysisConsumer *>(consumer));
    connectRanges(panel, settings);
    panel->setVisible(false);
    return panel;
}

DeviceDataConsumer *makeVoltageController(DeviceDataProducer *producer) {
    return new VoltageAutomaticControllerConsumer(producer);
}

QDockWidget *makeVoltageControllerPanel(DeviceDataConsumer *consumer, SettingsFanOut &settings, int channel) {
    // Thresholds in the unit of channel 1's range, voltages within the
    // voltage range: the device's defaults at the connect.
    vx4cl::RangedMeasurement_t current(-1.0, 1.0, 1.0, 2, "A");
    if (vx4CommLib::getCurrentRange(current, 0) != vx4CommLib::Success) {
        current = vx4cl::RangedMeasurement_t(-1.0, 1.0, 1.0, 2, "A");
    }
    // Queried and replaced separately from the current range, so a failure of one leaves the other
    // as the device gave it. The prefix index is one below that of the plain unit, so these 500
    // are not whole volts.
    vx4cl::RangedMeasurement_t voltage(-500.0, 500.0, 1.0, vx4cl::noPrefixIndex - 1, "V");
    if (vx4CommLib::getVoltageRange(voltage) != vx4CommLib::Success) {
        voltage = vx4cl::RangedMeasurement_t(-500.0, 500.0, 1.0, vx4cl::noPrefixIndex - 1, "V");
    }
    auto *panel = new VoltageAutomaticControllerWidget(channel, countsOf(SampleRing::instance()));
    panel->setObjectName(QStringLiteral("voltageAutomaticControllerWidget"));
    panel->initialize(channel, current, voltage);
    panel->connectConsumer(static_cast<AnalysisConsumer *>(consumer));
    connectRanges(panel, settings);
    panel->setVisible(false);
    return panel;
}

} // namespace

const AnalysisTable_t &analyses() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The two functions in a row must belong together, or the casts in the panel maker are
    // undefined behaviour. The registration function may be null, as for the histogram, and has to
    // be tested before a call. Rows with a "Channel %1" title set the flag after it to true, and
    // their panel makers put the channel into the object name. Only the last two rows give the
    // final flag; the others take its default.
    static const AnalysisTable_t table = {
        {DeviceDataConsumer::NoiseReport, makeNoiseReport, makeNoiseReportPanel, Qt::RightDockWidgetArea, "",
         "Noise Report", registerNoiseReport, false},
        {DeviceDataConsumer::RCEstimation, makeRcEstimation, makeRcEstimationPanel, Qt::RightDockWidgetArea, "",
         "RC Estimation", registerRcEstimation, false},
        {DeviceDataConsumer::Histogram, makeHistogram, makeHistogramPanel, Qt::RightDockWidgetArea, "Histogram",
         "Channel %1", nullptr, true},
        {DeviceDataConsumer::EventDetection, makeEventDetection, makeEventDetectionPanel, Qt::RightDockWidgetArea,
         "Event detection", "Channel %1", EventDetectionConsumer::registerMetaTypes, true},
        {DeviceDataConsumer::Spectrum, makeSpectrum, makeSpectrumPanel, Qt::RightDockWidgetArea, "Spectrum",
         "Channel %1", nullptr, true},
        {DeviceDataConsumer::IVGraph, makeIvGraph, makeIvGraphPanel, Qt::RightDockWidgetArea, "I/V Graph", "Channel %1",
         nullptr, true},
        {DeviceDataConsumer::MembraneMonitor, makeMembraneMonitor, makeMembraneMonitorPanel, Qt::RightDockWidgetArea,
         "", "Membrane Monitor", MembraneMonitorConsumer::registerMetaTypes, false, false},
        {DeviceDataConsumer::VoltageAutomaticControl, makeVoltageController, makeVoltageControllerPanel,
         Qt::RightDockWidgetArea, "", "Voltage Automatic Controller",
         VoltageAutomaticControllerConsumer::registerMetaTypes, false, false},
    };
    return table;
}
