#include "plots/plottab.h"

#include "devicelib/vx4commlib.h"
#include "plots/channelnames.h"
#include "plots/curve.h"
#include "plots/protocolsubplot.h"
#include "resources/resources.h"
#include "widgets/debugmarker.h"
#include "widgets/sharedimages.h"
#include "widgets/splitterhandles.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int toolIconSize = 32;
constexpr int toolButtonSize = 34;
// Switched-off channels: curve and plot texts, plot canvas.
const QColor offTextColor(96, 96, 96);
const QColor offCanvasColor(160, 160, 160);
// What a curve and a canvas show before the colour preferences sent theirs.
const QColor unsetCurveColor(Qt::blue);
const QColor unsetBackgroundColor(Qt::white);

QPushButton *makeToolButton(const QString &image, const QString &toolTip, bool checkable) {
    auto *button = new QPushButton;
    button->setIcon(vx4::sharedIcon(QStringLiteral(":/imgs/") + image));
    button->setIconSize(QSize(toolIconSize, toolIconSize));
    button->setFixedSize(toolButtonSize, toolButtonSize);
    button->setToolTip(toolTip);
    button->setCheckable(checkable);
    return button;
}

QWidget *makeFiller() {
    auto *filler = new QWidget;
    filler->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    return filler;
}

QHBoxLayout *makeGroupLayout(QWidget *group) {
    auto *layout = new QHBoxLayout(group);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(2);
    return layout;
}

QDoubleSpinBox *makeTriggerBox(double minimum) {
    auto *box = new QDoubleSpinBox;
    box->setDecimals(3);
    box->setSingleStep(0.001);
    box->setRange(minimum, std::numeric_limits<double>::max());
    box->setValue(0.0);
    box->setFixedWidth(60);
    box->setEnabled(false);
    return box;
}

// A general-purpose channel's axis is shown symmetric around 0.
vx4cl::RangedMeasurement_t symmetric(vx4cl::RangedMeasurement_t range) {
    range.min = -range.max;
    return range;
}

QGridLayout *makeGrid() {
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    return grid;
}

QColor complement(const QColor &color) {
    return QColor(255 - color.red(), 255 - color.green(), 255 - color.blue(), color.alpha());
}

// Puts the shown sub-plots into the grid, in channel order, in as few
// columns of at most four rows as needed, filling each column top to bottom.
void regrid(QGridLayout *grid, const QList<ProtocolSubPlot *> &subPlots, const QList<bool> &shown) {
    while (QLayoutItem *item = grid->takeAt(0)) {
        delete item; // the sub-plot stays a child of the grid's widget
    }
    const int count = int(shown.count(true));
    const int columns = (count + 3) / 4;
    const int rows = columns != 0 ? (count + columns - 1) / columns : 1;
    int k = 0;
    for (int i = 0; i < subPlots.size() && i < shown.size(); ++i) {
        if (shown[i]) {
            // A sub-plot not made yet keeps its cell for when it is.
            if (subPlots[i] != nullptr) {
                grid->addWidget(subPlots[i], k % rows, k / rows);
            }
            ++k;
        }
    }
}

} // namespace

PlotTab::PlotTab(GapFreePlotConsumer *plotConsumer) : QWidget(nullptr), consumer(plotConsumer) {
    vx4::initResources();
    uint32_t voltage = 0;
    uint32_t current = 0;
    uint32_t gp = 0;
    vx4CommLib::getChannelsNumber(voltage, current, gp);
    voltageChannelsNum = int(voltage);
    currentChannelsNum = int(current);
    gpChannelsNum = int(gp);
    totalChannelsNum = voltageChannelsNum + currentChannelsNum + gpChannelsNum;
    for (int c = 0; c < currentChannelsNum; ++c) {
        currentRanges.append(vx4cl::RangedMeasurement_t());
    }
    for (int g = 0; g < gpChannelsNum; ++g) {
        gpRanges.append(vx4cl::RangedMeasurement_t());
    }

    QHBoxLayout *toolRow = buildToolRow();
    buildChannelPlots();
    buildOverlapView();

    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(1);
    layout->addWidget(plotsSplitter);
    layout->addWidget(overlapWidget);
    layout->addLayout(toolRow);

    connectZoomSynchronization();
    connectConsumer();

    setLayout(layout);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
}

PlotTab::~PlotTab() {
    // The sub-plots may be out of their grids; each takes its plot along,
    // which lets go of its curves.
    qDeleteAll(voltageSubPlots);
    qDeleteAll(currentSubPlots);
    qDeleteAll(gpSubPlots);
    voltageSubPlots.clear();
    currentSubPlots.clear();
    gpSubPlots.clear();
    // Curves still in the overlap plot detach themselves.
    qDeleteAll(voltageCurves);
    qDeleteAll(currentCurves);
    qDeleteAll(gpCurves);
}

// ---- Construction ------------------------------------------------------------------------

QHBoxLayout *PlotTab::buildToolRow() {
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *leftGroup = new QWidget;
    QHBoxLayout *left = makeGroupLayout(leftGroup);
    triggerButton = makeToolButton(QStringLiteral("trigger rise.png"),
                                   QStringLiteral("Trigger: left click on a plot to set a rising edge trigger;\n"
                                                  "right click for a falling edge trigger"),
                                   true);
    connect(triggerButton, &QPushButton::clicked, this, [this](bool checked) {
        if (checked) {
            emit enableTriggerPicker();
        } else {
            emit disableTriggerPicker();
        }
    });
    left->addWidget(triggerButton);
    triggerChannelBox = new QComboBox;
    triggerChannelBox->setEnabled(false);
    left->addWidget(triggerChannelBox);
    removeTriggersButton =
        makeToolButton(QStringLiteral("trigger disable.png"), QStringLiteral("Remove triggers"), false);
    connect(removeTriggersButton, &QPushButton::clicked, this, &PlotTab::onDisableTrigger);
    left->addWidget(removeTriggersButton);
    auto *boxes = new QGridLayout;
    boxes->setContentsMargins(1, 1, 1, 1);
    boxes->setSpacing(1);
    boxes->addWidget(new QLabel(QStringLiteral("X")), 0, 0);
    boxes->addWidget(new QLabel(QStringLiteral("Y")), 1, 0);
    triggerXBox = makeTriggerBox(0.0);
    triggerYBox = makeTriggerBox(-std::numeric_limits<double>::max());
    boxes->addWidget(triggerXBox, 0, 1);
    boxes->addWidget(triggerYBox, 1, 1);
    connect(triggerXBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this](double value) { onTriggerBoxEdited(true, value); });
    connect(triggerYBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this](double value) { onTriggerBoxEdited(false, value); });
    left->addLayout(boxes);
    left->addWidget(makeFiller());

    auto *middleGroup = new QWidget;
    QHBoxLayout *middle = makeGroupLayout(middleGroup);
    horzZoomInButton = makeToolButton(QStringLiteral("zoom+.png"), QStringLiteral("X-Axis zoom in (CTRL +)"), false);
    connect(horzZoomInButton, &QPushButton::clicked, this, &PlotTab::onHorzZoomIn);
    middle->addWidget(horzZoomInButton);
    horzZoomOutButton = makeToolButton(QStringLiteral("zoom-.png"), QStringLiteral("X-Axis zoom out (CTRL -)"), false);
    connect(horzZoomOutButton, &QPushButton::clicked, this, &PlotTab::onHorzZoomOut);
    middle->addWidget(horzZoomOutButton);
    yZoomSyncButton = makeToolButton(QStringLiteral("y axis zoom synchronization.png"),
                                     QStringLiteral("Synchronize Y-Axis zoom between plots of the same type"), true);
    connect(yZoomSyncButton, &QPushButton::clicked, this, [this](bool checked) {
        yZoomSync = checked;
        for (const QList<ProtocolSubPlot *> *subPlots : {&voltageSubPlots, &currentSubPlots, &gpSubPlots}) {
            for (ProtocolSubPlot *subPlot : *subPlots) {
                if (subPlot != nullptr) {
                    subPlot->yZoomSynchronized = checked;
                }
            }
        }
    });
    middle->addWidget(yZoomSyncButton);

    auto *rightGroup = new QWidget;
    QHBoxLayout *right = makeGroupLayout(rightGroup);
    right->addWidget(makeFiller());
    auto *overlapButton = new QPushButton(QStringLiteral("overlap"));
    overlapButton->setCheckable(true);
    connect(overlapButton, &QPushButton::clicked, this, &PlotTab::onOverlapPlots);
    right->addWidget(overlapButton);

    row->addWidget(leftGroup, 1);
    row->addWidget(middleGroup, 0);
    row->addWidget(rightGroup, 1);

    connect(this, &PlotTab::disableTriggerPicker, this, [this] { triggerButton->setChecked(false); });
    return row;
}

void PlotTab::buildChannelPlots() {
    plotsSplitter = new QSplitter(Qt::Vertical, this);
    plotsSplitter->setChildrenCollapsible(false);
    vx4::useSplitterHandleImage(plotsSplitter);

    for (int c = 0; c < currentChannelsNum; ++c) {
        currentChannelOn.append(true);
        currentSubPlotShown.append(true);
    }
    for (int g = 0; g < gpChannelsNum; ++g) {
        gpChannelOn.append(true);
        gpSubPlotShown.append(true);
    }
    for (int s = 0; s < currentChannelsNum + gpChannelsNum; ++s) {
        baselineTracking.append(false);
    }
    for (int p = 0; p < totalChannelsNum; ++p) {
        channelColors.append(QColor());
    }

    voltageGrid = makeGrid();
    currentGrid = makeGrid();
    gpGrid = makeGrid();

    vx4CommLib::getVoltageRange(voltageRange);
    for (int c = 0; c < currentChannelsNum; ++c) {
        vx4CommLib::getCurrentRange(currentRanges[c], uint16_t(c));
    }
    for (int g = 0; g < gpChannelsNum; ++g) {
        vx4CommLib::getGpRange(gpRanges[g], uint16_t(g));
    }
    gpNames = gpChannelNames(gpChannelsNum);

    for (int v = 0; v < voltageChannelsNum; ++v) {
        makeSubPlot(ProtocolSubPlot::VoltageKind, v);
    }
    for (int c = 0; c < currentChannelsNum; ++c) {
        makeSubPlot(ProtocolSubPlot::CurrentKind, c);
    }
    // Only the developer sees every general-purpose channel at start; the
    // others stay in the arrangement and come back when it is applied
    // again. Their plots are made when they are first shown: until then a
    // channel has its curve (which takes the consumer's arrays) and no plot.
    const bool everyGpChannel = debugMarkerPresent();
    for (int g = 0; g < gpChannelsNum; ++g) {
        auto *curve = new Curve(0, 1.0);
        curve->setTitle(gpNames[g]);
        gpCurves.append(curve);
        gpPlots.append(nullptr);
        gpSubPlots.append(nullptr);
        triggerChannelBox->addItem(gpNames[g]);
        if (g == 0 || everyGpChannel) {
            makeSubPlot(ProtocolSubPlot::GpKind, g);
        }
    }
    collectPlots();

    for (QGridLayout *grid : {currentGrid, voltageGrid, gpGrid}) {
        auto *holder = new QWidget;
        holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        holder->setLayout(grid);
        plotsSplitter->addWidget(holder);
    }
}

ProtocolSubPlot *PlotTab::makeSubPlot(int subPlotKind, int k) {
    const int firstPlotIdx = subPlotKind == ProtocolSubPlot::VoltageKind   ? 0
                             : subPlotKind == ProtocolSubPlot::CurrentKind ? voltageChannelsNum
                                                                           : voltageChannelsNum + currentChannelsNum;
    auto *plot = new ProtocolDataPlot(firstPlotIdx + k, nullptr, QString(), QString());
    QString name;
    vx4cl::RangedMeasurement_t range;
    Curve *curve = nullptr;
    QGridLayout *grid = nullptr;
    switch (subPlotKind) {
    case ProtocolSubPlot::VoltageKind:
        name = voltageChannelsNum <= 1 ? QStringLiteral("V") : QStringLiteral("V%1").arg(k + 1);
        range = voltageRange;
        voltagePlots.append(plot);
        grid = voltageGrid;
        break;
    case ProtocolSubPlot::CurrentKind:
        name = QStringLiteral("Ch%1").arg(k + 1);
        range = currentRanges[k];
        currentPlots.append(plot);
        grid = currentGrid;
        break;
    default:
        name = gpNames[k];
        range = symmetric(gpRanges[k]);
        gpPlots[k] = plot;
        curve = gpCurves[k];
        grid = gpGrid;
        break;
    }
    if (curve == nullptr) {
        triggerChannelBox->addItem(name);
        curve = new Curve(0, 1.0);
        curve->setTitle(name);
        (subPlotKind == ProtocolSubPlot::VoltageKind ? voltageCurves : currentCurves).append(curve);
    }
    plot->setTitleLabel(name);
    plot->setXLabel(QStringLiteral("s"));
    curve->attach(plot);
    plot->setAxisRange(range, plotAxis::yLeft);

    auto *subPlot = new ProtocolSubPlot(subPlotKind);
    subPlot->setPlot(plot);
    connectTriggerRelay(plot);
    switch (subPlotKind) {
    case ProtocolSubPlot::VoltageKind:
        voltageSubPlots.append(subPlot);
        grid->addWidget(subPlot, k % 4, k / 4);
        return subPlot;
    case ProtocolSubPlot::CurrentKind:
        currentSubPlots.append(subPlot);
        grid->addWidget(subPlot, k % 4, k / 4);
        break;
    default:
        gpSubPlots[k] = subPlot;
        grid->addWidget(subPlot, k % 4, k / 4);
        break;
    }
    connect(subPlot, &ProtocolSubPlot::baselineTracking, this, &PlotTab::onBaselineTracking);
    connect(subPlot, &ProtocolSubPlot::maximizeChannel, this, &PlotTab::onMaximizeChannel);
    connect(subPlot, &ProtocolSubPlot::maximizeNextChannel, this, &PlotTab::onMaximizeNextChannel);
    connect(subPlot, &ProtocolSubPlot::maximizePreviousChannel, this, &PlotTab::onMaximizePreviousChannel);
    if (subPlotKind == ProtocolSubPlot::CurrentKind) {
        connect(subPlot, &ProtocolSubPlot::selectStimulusChannel, this, &PlotTab::onSelectStimulusChannel);
        connect(subPlot, &ProtocolSubPlot::digitalOffsetCompensation, this, &PlotTab::onDigitalOffsetCompensation);
        connect(subPlot, &ProtocolSubPlot::zap, this, &PlotTab::onZap);
    }
    connect(subPlot, &ProtocolSubPlot::switchChannelOn, this, &PlotTab::onSwitchChannelOn);
    if (subPlotKind == ProtocolSubPlot::CurrentKind) {
        connect(subPlot, &ProtocolSubPlot::monitorMembraneStateChanged, this, &PlotTab::monitorMembraneStateChanged);
    }
    return subPlot;
}

void PlotTab::collectPlots() {
    allPlots = voltagePlots + currentPlots;
    for (ProtocolDataPlot *plot : qAsConst(gpPlots)) {
        if (plot != nullptr) {
            allPlots.append(plot);
        }
    }
}

ProtocolSubPlot *PlotTab::shownGpSubPlot(int g) {
    if (g < 0 || g >= gpChannelsNum) {
        return nullptr;
    }
    if (gpSubPlots[g] != nullptr) {
        return gpSubPlots[g];
    }
    // Made hidden, with everything the tab told the other plots since the
    // connect: the caller shows it.
    ProtocolSubPlot *subPlot = makeSubPlot(ProtocolSubPlot::GpKind, g);
    subPlot->hide();
    if (gpArranged) {
        gpArranged = true;
        regrid(gpGrid, gpSubPlots, gpSubPlotShown);
    }
    collectPlots();
    ProtocolDataPlot *plot = gpPlots[g];
    connectZoomSynchronization(plot);
    const int channel = currentChannelsNum + g;
    subPlot->yZoomSynchronized = yZoomSync;
    if (!gpChannelOn[g]) {
        subPlot->onCheckSwitchChannelOn(false, 0);
    }
    if (baselineTracking[channel]) {
        subPlot->onCheckBaselineTracking(true, 0);
    }
    subPlot->onCheckEnlarged(channelMaximized && channel == maximizedChannel);
    if (plotDuration > 0.0) {
        plot->onDurationUpdated(plotDuration);
    }
    if (triggerButton->isChecked()) {
        plot->onEnableTriggerPicker();
    }
    if (plotColorsSet) {
        paintChannelPlot(channel);
    }
    // The curve has had the consumer's arrays all along: the plot's first
    // paint draws what they hold.
    plot->replot();
    return subPlot;
}

void PlotTab::buildOverlapView() {
    overlapWidget = new QWidget(this);
    QGridLayout *grid = makeGrid();
    overlapWidget->setLayout(grid);

    vx4CommLib::getVoltageRange(voltageRange);
    if (currentChannelsNum > 0) {
        vx4CommLib::getCurrentRange(currentRanges[0], 0);
    }

    overlapPlot = new ProtocolDataPlot(-1, nullptr, QString(), QString());
    plotAxis::setEnabled(*overlapPlot, plotAxis::yRight, true);
    overlapPlot->setXLabel(QStringLiteral("s"));
    overlapPlot->setAxisRange(currentChannelsNum > 0 ? currentRanges[0] : vx4cl::RangedMeasurement_t(),
                              plotAxis::yLeft);
    overlapPlot->setAxisRange(voltageRange, plotAxis::yRight);
    connectTriggerRelay(overlapPlot);

    overlapSubPlot = new ProtocolSubPlot(ProtocolSubPlot::OverlapKind);
    overlapSubPlot->setPlot(overlapPlot);
    connect(overlapSubPlot, &ProtocolSubPlot::selectStimulusChannel, this, &PlotTab::onSelectStimulusChannel);
    connect(overlapSubPlot, &ProtocolSubPlot::digitalOffsetCompensation, this, &PlotTab::onDigitalOffsetCompensation);
    connect(overlapSubPlot, &ProtocolSubPlot::zap, this, &PlotTab::onZap);
    connect(overlapSubPlot, &ProtocolSubPlot::switchChannelOn, this, &PlotTab::onSwitchChannelOn);
    grid->addWidget(overlapSubPlot, 0, 0);
    for (int p = 0; p < totalChannelsNum; ++p) {
        overlapSubPlot->curveVisibility.append(true);
    }
    overlapWidget->hide();
}

void PlotTab::connectTriggerRelay(ProtocolDataPlot *plot) {
    connect(plot, &ProtocolDataPlot::disableTriggerPicker, this, &PlotTab::disableTriggerPicker);
    connect(plot, &ProtocolDataPlot::updateTriggerX, this, [this](double x) {
        updatingTriggerBoxes = true;
        triggerX = x;
        triggerXBox->setValue(x);
        updatingTriggerBoxes = false;
    });
    connect(plot, &ProtocolDataPlot::updateTriggerY, this, [this](double y) {
        updatingTriggerBoxes = true;
        triggerY = y;
        triggerYBox->setValue(y);
        updatingTriggerBoxes = false;
    });
    connect(this, &PlotTab::disableTriggerPicker, plot, &ProtocolDataPlot::onDisableTriggerPicker);
    connect(this, &PlotTab::triggerDisabled, plot, &ProtocolDataPlot::onDisableTriggerMarker);
    if (plot->channel() < 0) {
        // The overlap plot: armed on the channel chosen in the box, and a
        // level set on a voltage channel is read off the right axis.
        connect(this, &PlotTab::enableTriggerPicker, plot, [this, plot] {
            plot->setChannel(triggerChannelBox->currentIndex());
            plot->onEnableTriggerPicker();
        });
        connect(plot, &ProtocolDataPlot::triggerEnabled, this,
                [this, plot](ProtocolDataPlot::TriggerType_t type, double x, double y, int channel, bool notify) {
                    if (channel >= 0 && channel < voltageChannelsNum) {
                        const double pixel = plotAxis::transform(*plot, plotAxis::yLeft, y);
                        y = plotAxis::invTransform(*plot, plotAxis::yRight, pixel);
                    }
                    relayTrigger(type, x, y, channel, notify);
                });
        return;
    }
    connect(this, &PlotTab::enableTriggerPicker, plot, &ProtocolDataPlot::onEnableTriggerPicker);
    connect(plot, &ProtocolDataPlot::triggerEnabled, this,
            [this, plot](ProtocolDataPlot::TriggerType_t type, double x, double y, int channel, bool notify) {
                relayTrigger(type, x, y, channel, notify);
                // One trigger marker among the channel plots.
                for (ProtocolDataPlot *other : qAsConst(allPlots)) {
                    if (other != plot) {
                        other->onDisableTriggerMarker();
                    }
                }
            });
}

QVector<QwtInterval> PlotTab::changedTimes(int first, int count) const {
    const int size = consumer ? consumer->plotDataSize() : 0;
    const double *times = consumer ? consumer->plotTimeValues() : nullptr;
    if (count <= 0) {
        return {};
    }
    if (times == nullptr || size <= 0 || count >= size || first < 0 || first >= size) {
        return {QwtInterval()};
    }
    // From the point before the first changed one to the point after the
    // last: the lines joining them changed too.
    QVector<QwtInterval> spans;
    auto addSpan = [&](int from, int to) {
        spans.append(QwtInterval(times[std::max(from, 0)], times[std::min(to, size - 1)]));
    };
    const int end = first + count;
    if (end <= size) {
        addSpan(first - 1, end);
    } else {
        addSpan(first - 1, size - 1);
        addSpan(0, end - size);
    }
    return spans;
}

void PlotTab::connectConsumer() {
    connect(this, &PlotTab::triggerDisabled, this, [this] {
        if (consumer) {
            consumer->onTriggerDisabled();
        }
    });
    if (!consumer) {
        return;
    }
    GapFreePlotConsumer *source = consumer.data();
    connect(
        source, &PlotConsumer::plotDataUpdated, this,
        [this](int first, int count) {
            const QVector<QwtInterval> changed = changedTimes(first, count);
            for (ProtocolDataPlot *plot : qAsConst(allPlots)) {
                plot->showNewData(changed);
            }
            overlapPlot->showNewData(changed);
        },
        Qt::QueuedConnection);
    connect(source, &PlotConsumer::voltageRangeUpdated, this, [this](vx4cl::RangedMeasurement_t range) {
        for (ProtocolDataPlot *plot : qAsConst(voltagePlots)) {
            plot->onRangeUpdated(range, plotAxis::yLeft);
        }
        overlapPlot->onRangeUpdated(range, plotAxis::yRight);
    });
    connect(source, &PlotConsumer::currentRangeUpdated, this, [this](vx4cl::RangedMeasurement_t range, int channel) {
        if (channel >= 0 && channel < currentPlots.size()) {
            currentPlots[channel]->onRangeUpdated(range, plotAxis::yLeft);
        }
        if (channel == 0) {
            overlapPlot->onRangeUpdated(range, plotAxis::yLeft);
        }
    });
    connect(source, &PlotConsumer::gpRangeUpdated, this, [this](vx4cl::RangedMeasurement_t range, int channel) {
        if (channel >= 0 && channel < gpPlots.size()) {
            // Also the range a plot made later starts with.
            gpRanges[channel] = range;
            if (gpPlots[channel] != nullptr) {
                gpPlots[channel]->onRangeUpdated(symmetric(range), plotAxis::yLeft);
            }
        }
    });
    connect(source, &PlotConsumer::durationUpdated, this, [this](double duration) {
        plotDuration = duration;
        for (ProtocolDataPlot *plot : qAsConst(allPlots)) {
            plot->onDurationUpdated(duration);
        }
        overlapPlot->onDurationUpdated(duration);
    });
    connect(source, &PlotConsumer::baselinesAvailable, this, &PlotTab::onBaselinesAvailable);
    connect(source, &GapFreePlotConsumer::setPlotData, this, &PlotTab::onSetGapFreePlotData, Qt::QueuedConnection);
    // Emitted after the consumer's arrays are freed, before anything can draw
    // again in this thread.
    connect(source, &QObject::destroyed, this, &PlotTab::releaseCurveData);

    // The arrays exist from the consumer's construction: the curves use them
    // at once, whether or not the consumer announced them yet.
    onSetGapFreePlotData(source->plotTimeValues(), source->plotVoltageValues(), source->plotCurrentValues(),
                         source->plotGpValues(), source->plotDataSize());
}

void PlotTab::connectZoomSynchronization() {
    for (ProtocolDataPlot *plot : qAsConst(allPlots)) {
        connectZoomSynchronization(plot);
    }
    connect(overlapPlot, &Plot::zoomInRequest, this,
            [this](Rect4 *rect) { overlapPlot->onZoomInRequest(rect, ZoomSynchBoth); });
    connect(overlapPlot, &Plot::zoomOutRequest, this, [this] { overlapPlot->onZoomOutRequest(ZoomSynchX); });
    connect(overlapPlot, &Plot::zoomResetRequest, this, [this] { overlapPlot->onZoomResetRequest(ZoomSynchX); });
    for (auto signal : {&Plot::bothAxisZoomed, &Plot::xAxisZoomed, &Plot::zoomPopped, &Plot::zoomReset}) {
        connect(overlapPlot, signal, this, &PlotTab::handOverDuration);
    }
}

void PlotTab::connectZoomSynchronization(ProtocolDataPlot *plot) {
    auto others = [](ProtocolDataPlot *sender, const QList<ProtocolDataPlot *> &group, auto action) {
        for (ProtocolDataPlot *other : group) {
            if (other != sender) {
                action(other);
            }
        }
    };
    connect(plot, &Plot::zoomInRequest, this,
            [this, plot](Rect4 *rect) { plot->onZoomInRequest(rect, yZoomSync ? ZoomSynchBoth : ZoomSynchX); });
    connect(plot, &Plot::zoomOutRequest, this, [plot] { plot->onZoomOutRequest(ZoomSynchX); });
    connect(plot, &Plot::zoomResetRequest, this, [plot] { plot->onZoomResetRequest(ZoomSynchX); });
    connect(plot, &Plot::xAxisZoomed, this, [this, plot, others](Rect4 *rect) {
        others(plot, allPlots, [rect](ProtocolDataPlot *p) { p->onHorzZoomInRequest(rect, ZoomSynchNone); });
        handOverDuration(rect);
    });
    connect(plot, &Plot::zoomPopped, this, [this, plot, others](Rect4 *rect) {
        others(plot, allPlots, [](ProtocolDataPlot *p) { p->onZoomOutRequest(ZoomSynchNone); });
        handOverDuration(rect);
    });
    connect(plot, &Plot::zoomReset, this, [this, plot, others](Rect4 *rect) {
        others(plot, allPlots, [](ProtocolDataPlot *p) { p->onZoomResetRequest(ZoomSynchNone); });
        handOverDuration(rect);
    });
    // The y axis is shared within the voltage and within the current plots
    // only; a zoom of both axes still changes the duration.
    const QList<ProtocolDataPlot *> *group = voltagePlots.contains(plot)   ? &voltagePlots
                                             : currentPlots.contains(plot) ? &currentPlots
                                                                           : nullptr;
    if (group == nullptr) {
        connect(plot, &Plot::bothAxisZoomed, this, &PlotTab::handOverDuration);
        return;
    }
    connect(plot, &Plot::yAxisZoomed, this, [plot, group, others](Rect4 *rect) {
        others(plot, *group, [rect](ProtocolDataPlot *p) { p->onVertZoomInRequest(rect, ZoomSynchNone); });
    });
    connect(plot, &Plot::bothAxisZoomed, this, [this, plot, group, others](Rect4 *rect) {
        others(plot, *group, [rect](ProtocolDataPlot *p) { p->onZoomInRequest(rect, ZoomSynchNone); });
        handOverDuration(rect);
    });
}

// ---- Consumer hand-overs ------------------------------------------------------------------

void PlotTab::handOverDuration(const Rect4 *rect) {
    const QwtInterval time = rect->at(plotAxis::xBottom);
    requestDuration(time.isValid() ? time.width() : 0.0);
}

void PlotTab::requestDuration(double duration) {
    if (consumer) {
        consumer->onDurationChanged(vx4cl::Measurement_t(duration, vx4cl::noPrefixIndex, ""));
    }
}

void PlotTab::relayTrigger(ProtocolDataPlot::TriggerType_t type, double x, double y, int channel, bool notifyPlotTab) {
    if (consumer) {
        consumer->onTriggerEnabled(int(type), x, y, channel);
    }
    if (!notifyPlotTab) {
        return;
    }
    updatingTriggerBoxes = true;
    triggerChannel = channel;
    triggerRising = type == ProtocolDataPlot::RisingEdgeTrigger;
    triggerX = x;
    triggerY = y;
    triggerXBox->setEnabled(true);
    triggerXBox->setValue(x);
    triggerYBox->setEnabled(true);
    triggerYBox->setValue(y);
    updatingTriggerBoxes = false;
}

void PlotTab::onTriggerBoxEdited(bool timeBox, double value) {
    if (updatingTriggerBoxes || triggerChannel < 0 || triggerChannel >= totalChannelsNum) {
        return;
    }
    ProtocolDataPlot *plot = nullptr;
    for (ProtocolDataPlot *candidate : qAsConst(allPlots)) {
        if (candidate->channel() == triggerChannel) {
            plot = candidate;
        }
    }
    if (plot == nullptr) {
        // A general-purpose channel chosen in the overlap view's box.
        ProtocolSubPlot *subPlot = shownGpSubPlot(triggerChannel - voltageChannelsNum - currentChannelsNum);
        if (subPlot == nullptr) {
            return;
        }
        plot = subPlot->plot();
    }
    updatingTriggerBoxes = true;
    // The other coordinate keeps its full precision, not the box's three
    // decimals.
    (timeBox ? triggerX : triggerY) = value;
    const QPointF point(triggerX, triggerY);
    if (triggerRising) {
        plot->onRiseTriggerRequest(point, false);
    } else {
        plot->onFallTriggerRequest(point, false);
    }
    updatingTriggerBoxes = false;
}

void PlotTab::onSetGapFreePlotData(double *timeValues, QList<double *> *voltageValues, QList<double *> *currentValues,
                                   QList<double *> *gpValues, int dataSize) {
    // A hand-over still queued when the consumer went away points at freed
    // arrays.
    if (!consumer) {
        return;
    }
    const int size = timeValues != nullptr ? std::max(dataSize, 0) : 0;
    auto feed = [timeValues, size](const QList<Curve *> &curves, const QList<double *> *values) {
        for (int i = 0; i < curves.size(); ++i) {
            const bool present = values != nullptr && i < values->size() && values->at(i) != nullptr;
            curves[i]->setRawSamples(timeValues, present ? values->at(i) : nullptr, present ? size : 0);
        }
    };
    feed(voltageCurves, voltageValues);
    feed(currentCurves, currentValues);
    feed(gpCurves, gpValues);
}

void PlotTab::releaseCurveData() {
    for (const QList<Curve *> *curves : {&voltageCurves, &currentCurves, &gpCurves}) {
        for (Curve *curve : *curves) {
            curve->setRawSamples(nullptr, nullptr, 0);
        }
    }
}

// ---- Ranges, duration, zooms --------------------------------------------------------------

void PlotTab::onVoltageRangeChanged(vx4cl::RangedMeasurement_t newVoltageRange) {
    voltageRange = newVoltageRange;
}

void PlotTab::onCurrentRangeChanged(vx4cl::RangedMeasurement_t newCurrentRange, int channelIdx) {
    if (channelIdx >= 0 && channelIdx < currentRanges.size()) {
        currentRanges[channelIdx] = newCurrentRange;
    }
}

void PlotTab::onGpRangeChanged(vx4cl::RangedMeasurement_t newGpRange, int channelIdx) {
    if (channelIdx >= 0 && channelIdx < gpRanges.size()) {
        gpRanges[channelIdx] = newGpRange;
    }
}

void PlotTab::setDuration(double duration) {
    plotDuration = duration;
    for (ProtocolDataPlot *plot : qAsConst(allPlots)) {
        plot->onDurationUpdated(duration);
    }
}

void PlotTab::onHorzZoomIn() {
    if (!allPlots.isEmpty()) {
        const QwtInterval shown = plotAxis::interval(*allPlots.first(), plotAxis::xBottom);
        onHorzZoom((shown.isValid() ? shown.width() : 0.0) * 0.5);
    }
}

void PlotTab::onHorzZoomOut() {
    if (!allPlots.isEmpty()) {
        const QwtInterval shown = plotAxis::interval(*allPlots.first(), plotAxis::xBottom);
        onHorzZoom((shown.isValid() ? shown.width() : 0.0) * 2.0);
    }
}

void PlotTab::onHorzZoom(double totalTime) {
    Rect4 view;
    view[plotAxis::xBottom] = QwtInterval(0.0, totalTime);
    requestDuration(totalTime);
    for (ProtocolDataPlot *plot : qAsConst(allPlots)) {
        plot->onHorzZoomInRequest(&view, ZoomSynchNone);
    }
}

void PlotTab::zoomSubPlots(const QList<ProtocolSubPlot *> &subPlots, bool zoomIn) {
    // Without the y synchronisation each plot zooms exactly once.
    for (ProtocolSubPlot *subPlot : subPlots) {
        if (subPlot == nullptr) {
            continue; // not made yet
        }
        subPlot->yZoomSynchronized = false;
        if (zoomIn) {
            subPlot->onZoomIn(plotAxis::yLeft);
        } else {
            subPlot->onZoomOut(plotAxis::yLeft);
        }
        subPlot->yZoomSynchronized = yZoomSync;
    }
}

void PlotTab::zoomOverlap(plotAxis::Id axis, bool zoomIn) {
    if (zoomIn) {
        overlapSubPlot->onZoomIn(axis);
    } else {
        overlapSubPlot->onZoomOut(axis);
    }
}

void PlotTab::onVertZoomInCurrentPlots() {
    plotsOverlapped ? zoomOverlap(plotAxis::yLeft, true) : zoomSubPlots(currentSubPlots, true);
}

void PlotTab::onVertZoomInVoltagePlots() {
    plotsOverlapped ? zoomOverlap(plotAxis::yRight, true) : zoomSubPlots(voltageSubPlots, true);
}

void PlotTab::onVertZoomInGpPlots() {
    if (!plotsOverlapped) {
        zoomSubPlots(gpSubPlots, true);
    }
}

void PlotTab::onVertZoomOutCurrentPlots() {
    plotsOverlapped ? zoomOverlap(plotAxis::yLeft, false) : zoomSubPlots(currentSubPlots, false);
}

void PlotTab::onVertZoomOutVoltagePlots() {
    plotsOverlapped ? zoomOverlap(plotAxis::yRight, false) : zoomSubPlots(voltageSubPlots, false);
}

void PlotTab::onVertZoomOutGpPlots() {
    if (!plotsOverlapped) {
        zoomSubPlots(gpSubPlots, false);
    }
}

void PlotTab::onZoomReset() {
    if (plotsOverlapped) {
        overlapPlot->onZoomResetRequest(ZoomSynchNone);
    } else if (!currentPlots.isEmpty()) {
        currentPlots.first()->onZoomResetRequest(ZoomSynchX);
    } else if (!voltagePlots.isEmpty()) {
        voltagePlots.first()->onZoomResetRequest(ZoomSynchX);
    }
}

void PlotTab::onDisableTrigger() {
    emit disableTriggerPicker();
    emit triggerDisabled();
    triggerXBox->setEnabled(false);
    triggerYBox->setEnabled(false);
}

// ---- Channel commands ------------------------------------------------------------------------

ProtocolSubPlot *PlotTab::subPlotOf(int channelIdx) const {
    if (channelIdx >= 0 && channelIdx < currentChannelsNum) {
        return currentSubPlots[channelIdx];
    }
    const int gp = channelIdx - currentChannelsNum;
    return gp >= 0 && gp < gpChannelsNum ? gpSubPlots[gp] : nullptr;
}

ProtocolSubPlot *PlotTab::shownSubPlot(int channelIdx) {
    if (channelIdx >= 0 && channelIdx < currentChannelsNum) {
        return currentSubPlots[channelIdx];
    }
    return shownGpSubPlot(channelIdx - currentChannelsNum);
}

void PlotTab::setSubPlotVisible(int channelIdx, bool visible) {
    if (ProtocolSubPlot *subPlot = visible ? shownSubPlot(channelIdx) : subPlotOf(channelIdx)) {
        subPlot->setVisible(visible);
    }
}

bool PlotTab::isChannelOn(int channelIdx) const {
    return channelIdx < currentChannelsNum ? currentChannelOn.value(channelIdx)
                                           : gpChannelOn.value(channelIdx - currentChannelsNum);
}

void PlotTab::setChannelOn(int channelIdx, bool on) {
    (channelIdx < currentChannelsNum ? currentChannelOn[channelIdx] : gpChannelOn[channelIdx - currentChannelsNum]) =
        on;
}

bool PlotTab::isSubPlotShown(int channelIdx) const {
    return channelIdx < currentChannelsNum ? currentSubPlotShown.value(channelIdx)
                                           : gpSubPlotShown.value(channelIdx - currentChannelsNum);
}

void PlotTab::setSubPlotShown(int channelIdx, bool shown) {
    (channelIdx < currentChannelsNum ? currentSubPlotShown[channelIdx]
                                     : gpSubPlotShown[channelIdx - currentChannelsNum]) = shown;
}

void PlotTab::onSwitchChannelOn(int channelIdx, bool on) {
    const int allChannels = currentChannelsNum + gpChannelsNum;
    if (channelIdx < 0 || channelIdx > allChannels) {
        return;
    }
    const bool all = channelIdx == allChannels;
    if (all) {
        vx4CommLib::switchChannelOn(uint16_t(currentChannelsNum), on);
    } else if (channelIdx < currentChannelsNum) {
        vx4CommLib::switchChannelOn(uint16_t(channelIdx), on);
    }
    const int first = all ? 0 : channelIdx;
    const int end = all ? allChannels : channelIdx + 1;
    for (int channel = first; channel < end; ++channel) {
        emit switchChannelOn(channel, on);
        if (ProtocolSubPlot *subPlot = subPlotOf(channel)) {
            subPlot->onCheckSwitchChannelOn(on, 0);
        }
        setChannelOn(channel, on);
        if (channel < currentChannelsNum) {
            onCurrentColorChanged(channel);
        } else {
            onGpColorChanged(channel - currentChannelsNum);
        }
        const bool shown = !hideOffChannels || on;
        setSubPlotShown(channel, shown);
        if (!channelMaximized || channel == maximizedChannel) {
            setSubPlotVisible(channel, shown);
        }
    }
    if (all) {
        overlapSubPlot->onCheckSwitchChannelOn(on, allChannels);
    } else if (channelIdx < currentChannelsNum) {
        overlapSubPlot->onCheckSwitchChannelOn(on, channelIdx);
    }
    onPlotColorsChanged(backgroundColor);
    arrangeSubPlots(RegridMode);
}

void PlotTab::onSelectStimulusChannel(int channelIdx, bool on) {
    if (channelIdx < 0 || channelIdx > currentChannelsNum) {
        return;
    }
    vx4CommLib::selectStimulusChannel(uint16_t(channelIdx), on);
    for (int c = 0; c < currentChannelsNum; ++c) {
        if (channelIdx == currentChannelsNum || c == channelIdx) {
            currentSubPlots[c]->onCheckSelectStimulusChannel(on, 0);
        }
    }
    overlapSubPlot->onCheckSelectStimulusChannel(on, channelIdx);
}

void PlotTab::onDigitalOffsetCompensation(int channelIdx, bool on) {
    if (channelIdx < 0 || channelIdx > currentChannelsNum) {
        return;
    }
    vx4CommLib::digitalOffsetCompensation(uint16_t(channelIdx), on);
    for (int c = 0; c < currentChannelsNum; ++c) {
        if (channelIdx == currentChannelsNum || c == channelIdx) {
            currentSubPlots[c]->onCheckDigitalOffsetCompensation(on, 0);
        }
    }
    overlapSubPlot->onCheckDigitalOffsetCompensation(on, channelIdx);
}

void PlotTab::onZap(int channelIdx) {
    if (channelIdx >= 0 && channelIdx <= currentChannelsNum) {
        vx4CommLib::zap(uint16_t(channelIdx));
    }
}

void PlotTab::onMembraneMonitorEnabled(bool enabled) {
    for (ProtocolSubPlot *subPlot : qAsConst(currentSubPlots)) {
        subPlot->onMembraneMonitorEnabled(enabled, 0);
    }
    overlapSubPlot->onMembraneMonitorEnabled(enabled, currentChannelsNum + gpChannelsNum);
}

void PlotTab::onBaselineTracking(int channelIdx, bool on) {
    const int allChannels = currentChannelsNum + gpChannelsNum;
    if (channelIdx < 0 || channelIdx > allChannels) {
        return;
    }
    const int first = channelIdx == allChannels ? 0 : channelIdx;
    const int end = channelIdx == allChannels ? allChannels : channelIdx + 1;
    for (int channel = first; channel < end; ++channel) {
        if (ProtocolSubPlot *subPlot = subPlotOf(channel)) {
            subPlot->onCheckBaselineTracking(on, 0);
        }
        baselineTracking[channel] = on;
    }
}

void PlotTab::onBaselinesAvailable(QList<double> baselines) {
    for (int channel = 0; channel < currentChannelsNum + gpChannelsNum && channel < baselines.size(); ++channel) {
        ProtocolSubPlot *subPlot = subPlotOf(channel);
        if (baselineTracking[channel] && subPlot != nullptr) {
            subPlot->plot()->onUpdateBaseline(plotAxis::yLeft, baselines[channel]);
        }
    }
}

// ---- Colours -------------------------------------------------------------------------------------

void PlotTab::applyCurveColor(Curve *curve, const QColor &color, bool on) {
    curve->setColor(!on ? offTextColor : color.isValid() ? color : unsetCurveColor);
    if (QwtPlot *plot = curve->plot()) {
        plot->replot();
    }
}

void PlotTab::onVoltageColorChanged(int channelIdx, QColor color) {
    if (channelIdx >= 0 && channelIdx < voltageChannelsNum) {
        channelColors[channelIdx] = color;
        onVoltageColorChanged(channelIdx);
    }
}

void PlotTab::onVoltageColorChanged(int channelIdx) {
    if (channelIdx >= 0 && channelIdx < voltageChannelsNum) {
        applyCurveColor(voltageCurves[channelIdx], channelColors[channelIdx], true);
    }
}

void PlotTab::onCurrentColorChanged(int channelIdx, QColor color) {
    if (channelIdx >= 0 && channelIdx < currentChannelsNum) {
        channelColors[voltageChannelsNum + channelIdx] = color;
        onCurrentColorChanged(channelIdx);
    }
}

void PlotTab::onCurrentColorChanged(int channelIdx) {
    if (channelIdx >= 0 && channelIdx < currentChannelsNum) {
        applyCurveColor(currentCurves[channelIdx], channelColors[voltageChannelsNum + channelIdx],
                        currentChannelOn[channelIdx]);
    }
}

void PlotTab::onGpColorChanged(int channelIdx, QColor color) {
    if (channelIdx >= 0 && channelIdx < gpChannelsNum) {
        channelColors[voltageChannelsNum + currentChannelsNum + channelIdx] = color;
        onGpColorChanged(channelIdx);
    }
}

void PlotTab::onGpColorChanged(int channelIdx) {
    if (channelIdx >= 0 && channelIdx < gpChannelsNum) {
        applyCurveColor(gpCurves[channelIdx], channelColors[voltageChannelsNum + currentChannelsNum + channelIdx],
                        gpChannelOn[channelIdx]);
    }
}

void PlotTab::paintPlot(ProtocolDataPlot *plot, const QColor &canvas, const QColor &text) {
    plot->setCanvasBackground(QBrush(canvas));
    QwtText title = plot->titleLabelText();
    title.setColor(text);
    plot->setTitleLabelText(title);
    QwtText x = plot->xLabelText();
    x.setColor(text);
    plot->setXLabelText(x);
    QwtText y = plot->yLabelText();
    y.setColor(text);
    plot->setYLabelText(y);
    plot->replot();
}

void PlotTab::onPlotColorsChanged(QColor newBackgroundColor) {
    backgroundColor = newBackgroundColor;
    plotColorsSet = true;
    const QColor canvas = backgroundColor.isValid() ? backgroundColor : unsetBackgroundColor;
    foregroundColor = complement(canvas);
    for (ProtocolDataPlot *plot : qAsConst(voltagePlots)) {
        paintPlot(plot, canvas, foregroundColor);
    }
    for (int channel = 0; channel < currentChannelsNum + gpChannelsNum; ++channel) {
        paintChannelPlot(channel);
    }
    paintPlot(overlapPlot, canvas, foregroundColor);
}

void PlotTab::paintChannelPlot(int channelIdx) {
    ProtocolSubPlot *subPlot = subPlotOf(channelIdx);
    if (subPlot == nullptr) {
        return; // painted when made
    }
    const QColor canvas = backgroundColor.isValid() ? backgroundColor : unsetBackgroundColor;
    const bool on = isChannelOn(channelIdx);
    paintPlot(subPlot->plot(), on ? canvas : offCanvasColor, on ? foregroundColor : offTextColor);
}

void PlotTab::onPlotColorsChanged() {
    onPlotColorsChanged(backgroundColor);
}

// ---- Arrangement ---------------------------------------------------------------------------------

void PlotTab::onMaximizeChannel(int channelIdx, bool on) {
    if (channelIdx < 0 || channelIdx >= currentChannelsNum + gpChannelsNum) {
        return;
    }
    maximizedChannel = channelIdx;
    channelMaximized = on;
    arrangeSubPlots(MaximizeMode);
}

void PlotTab::onMaximizeNextChannel(int channelIdx) {
    const int n = currentChannelsNum + gpChannelsNum;
    for (int k = 1; k < n; ++k) {
        const int candidate = ((channelIdx + k) % n + n) % n;
        if (isChannelOn(candidate)) {
            maximizedChannel = candidate;
            arrangeSubPlots(MaximizeMode);
            return;
        }
    }
}

void PlotTab::onMaximizePreviousChannel(int channelIdx) {
    const int n = currentChannelsNum + gpChannelsNum;
    for (int k = n - 1; k >= 1; --k) {
        const int candidate = ((channelIdx + k) % n + n) % n;
        if (isChannelOn(candidate)) {
            maximizedChannel = candidate;
            arrangeSubPlots(MaximizeMode);
            return;
        }
    }
}

void PlotTab::onHideOffedChannels(bool hide) {
    hideOffChannels = hide;
    for (int channel = 0; channel < currentChannelsNum + gpChannelsNum; ++channel) {
        const bool on = isChannelOn(channel);
        if (!on && (!channelMaximized || channel == maximizedChannel)) {
            setSubPlotVisible(channel, !hide);
        }
        setSubPlotShown(channel, !hide || on);
    }
    arrangeSubPlots(RegridMode);
}

void PlotTab::arrangeSubPlots(int mode) {
    const int allChannels = currentChannelsNum + gpChannelsNum;
    if (mode == RegridMode) {
        regrid(currentGrid, currentSubPlots, currentSubPlotShown);
        if (channelMaximized && maximizedChannel < currentChannelsNum && !isSubPlotShown(maximizedChannel)) {
            channelMaximized = false;
            arrangeSubPlots(MaximizeMode);
        }
        regrid(gpGrid, gpSubPlots, gpSubPlotShown);
        if (channelMaximized && maximizedChannel >= currentChannelsNum && !isSubPlotShown(maximizedChannel)) {
            channelMaximized = false;
            arrangeSubPlots(MaximizeMode);
        }
    } else if (mode == MaximizeMode) {
        for (int channel = 0; channel < allChannels; ++channel) {
            const bool enlarged = channelMaximized && channel == maximizedChannel;
            setSubPlotVisible(channel, channelMaximized ? enlarged : isSubPlotShown(channel));
            if (ProtocolSubPlot *subPlot = subPlotOf(channel)) {
                subPlot->onCheckEnlarged(enlarged);
            }
        }
        if (channelMaximized) {
            setSubPlotVisible(maximizedChannel, isSubPlotShown(maximizedChannel));
        }
    }
}

// ---- Overlap view ------------------------------------------------------------------------------

void PlotTab::onOverlapPlots(bool on) {
    plotsOverlapped = on;
    if (on) {
        for (Curve *curve : qAsConst(voltageCurves)) {
            curve->detach();
            curve->setYAxis(plotAxis::yRight);
            curve->attach(overlapPlot);
        }
        for (Curve *curve : qAsConst(currentCurves)) {
            curve->detach();
            curve->attach(overlapPlot);
        }
        overlapSubPlot->updateLegend();
        overlapPlot->updateLayout();
        triggerChannelBox->setEnabled(true);
        plotsSplitter->hide();
        overlapWidget->show();
        return;
    }
    for (int v = 0; v < voltageCurves.size(); ++v) {
        Curve *curve = voltageCurves[v];
        curve->detach();
        curve->setYAxis(plotAxis::yLeft);
        curve->attach(voltagePlots[v]);
        curve->setVisible(true);
        voltagePlots[v]->replot();
    }
    for (int c = 0; c < currentCurves.size(); ++c) {
        Curve *curve = currentCurves[c];
        curve->detach();
        curve->attach(currentPlots[c]);
        curve->setVisible(true);
        currentPlots[c]->replot();
    }
    triggerChannelBox->setEnabled(false);
    overlapWidget->hide();
    plotsSplitter->show();
}
