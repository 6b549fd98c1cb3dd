/*
 * Builds the tab that draws the device's channels: one sub-plot per shown channel in a splitter,
 * an initially hidden overlap view that puts the curves in one plot, and a row of tools. Channels
 * share one numbering, voltage first, then current, then general-purpose, which the plots and the
 * trigger box rely on. The consumer owns the sample arrays; its signals bring new data, ranges and
 * durations, which are passed to the channel plots and the overlap plot. Triggers and zooms travel
 * the other way: a plot reports one, and the tab relays it and brings the other plots into line.
 */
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

QPushButton *makeToolButton(const QString &image, const QString &toolTip, bool checkable) {
    auto *button = new QPushButton;
    button->setIcon(vx4::sharedIcon(QStringLiteral(":/imgs/") + image));
    button->setIconSize(QSize(toolIconSize, toolIconSize));
    button->setFixedSize(toolButtonSize, toolButtonSize);
    button->setToolTip(toolTip);
    button->setCheckable(checkable);
    return button;
}

// Takes up spare width: at the end of the left tool group it pushes the tools to the left, at the
// start of the right group it pushes the button to the right.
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

// Starts disabled. The value is set before buildToolRow connects valueChanged, so creating a box
// does not count as an edit.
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
    // The range is a copy, so the caller's stored range keeps its own minimum. A range of 0 to 10
    // is shown as -10 to 10.
    range.min = -range.max;
    return range;
}

QGridLayout *makeGrid() {
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    return grid;
}

} // namespace

PlotTab::PlotTab(GapFreePlotConsumer *plotConsumer) : QWidget(nullptr), consumer(plotConsumer) {
    // Has to come before buildToolRow, which takes its icons from the resource paths under
    // :/imgs/.
    vx4::initResources();
    uint32_t voltage = 0;
    uint32_t current = 0;
    uint32_t gp = 0;
    vx4CommLib::getChannelsNumber(voltage, current, gp);
    voltageChannelsNum = int(voltage);
    currentChannelsNum = int(current);
    gpChannelsNum = int(gp);
    totalChannelsNum = voltageChannelsNum + currentChannelsNum + gpChannelsNum;
    // One default range per channel, so that buildChannelPlots and buildOverlapView can have the
    // entries filled in by index.
    for (int c = 0; c < currentChannelsNum; ++c) {
        currentRanges.append(vx4cl::RangedMeasurement_t());
    }
    for (int g = 0; g < gpChannelsNum; ++g) {
        gpRanges.append(vx4cl::RangedMeasurement_t());
    }

    // The order of these steps matters. The tool row creates triggerChannelBox, to which
    // buildChannelPlots adds the channel names; the channel plots fill allPlots, which the zoom
    // connections walk through; and the overlap plot has to exist before the zoom and consumer
    // connections use it.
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
    // Entries of general-purpose channels that were never shown are null, and deleting those does
    // nothing.
    qDeleteAll(gpSubPlots);
    voltageSubPlots.clear();
    currentSubPlots.clear();
    gpSubPlots.clear();
    // Curves still in the overlap plot detach themselves.
    qDeleteAll(voltageCurves);
    // Curves go last because a plot that is still alive would otherwise hold pointers to deleted
    // curves.
    qDeleteAll(currentCurves);
    qDeleteAll(gpCurves);
}

// ---- Construction ------------------------------------------------------------------------

QHBoxLayout *PlotTab::buildToolRow() {
    // The row is returned without a parent widget; its widgets are adopted when the constructor
    // installs the layout that contains it.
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
    // Filled by buildChannelPlots in channel order, so an item's position is also its channel
    // number. The overlap plot takes currentIndex as its channel, so items must not be sorted or
    // left out.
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
    // A spin box emits valueChanged for setValue as well as for typing, so values written by
    // connectTriggerRelay arrive here too; updatingTriggerBoxes is raised during those writes.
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
        // The zoom handlers read yZoomSync when a zoom is requested, so a change takes effect
        // without connecting anything again.
        yZoomSync = checked;
        for (const QList<ProtocolSubPlot *> *subPlots : {&voltageSubPlots, &currentSubPlots, &gpSubPlots}) {
            for (ProtocolSubPlot *subPlot : *subPlots) {
                // Channels that have not been shown yet hold a null sub-plot.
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

    // Equal stretch on both outer groups and none in the middle shares the spare width evenly
    // between the two sides of the zoom buttons.
    row->addWidget(leftGroup, 1);
    row->addWidget(middleGroup, 0);
    row->addWidget(rightGroup, 1);

    // Whoever ends the picker, the button is released here. setChecked does not emit clicked, so
    // this does not emit disableTriggerPicker a second time.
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
    // Voltage channels have no entry here, so an index into this list is not the channel number
    // that counts voltage channels first.
    for (int s = 0; s < currentChannelsNum + gpChannelsNum; ++s) {
        baselineTracking.append(false);
    }
    for (int p = 0; p < totalChannelsNum; ++p) {
        channelColors.append(QColor());
    }

    voltageGrid = makeGrid();
    currentGrid = makeGrid();
    gpGrid = makeGrid();

    // The ranges and names are read first because makeSubPlot takes each plot's title and axis
    // range from them.
    vx4CommLib::getVoltageRange(voltageRange);
    for (int c = 0; c < currentChannelsNum; ++c) {
        vx4CommLib::getCurrentRange(currentRanges[c], uint16_t(c));
    }
    for (int g = 0; g < gpChannelsNum; ++g) {
        vx4CommLib::getGpRange(gpRanges[g], uint16_t(g));
    }
    gpNames = gpChannelNames(gpChannelsNum);

    // Voltage, then current, then general-purpose: this order fills the trigger box in step with
    // the channel numbers. With 1 voltage and 2 current channels, V is item 0, Ch1 and Ch2 are 1
    // and 2, and the general-purpose channels start at 3.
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
        // The null entries keep both lists as long as the channel count, so index g means the same
        // channel whether or not its plot exists.
        gpPlots.append(nullptr);
        gpSubPlots.append(nullptr);
        triggerChannelBox->addItem(gpNames[g]);
        if (g == 0 || everyGpChannel) {
            makeSubPlot(ProtocolSubPlot::GpKind, g);
        }
    }
    // Needed after the plots are made and before the zoom and consumer connections, which reach
    // the channel plots through allPlots.
    collectPlots();

    // The order on screen, with currents on top, is independent of the channel numbering.
    for (QGridLayout *grid : {currentGrid, voltageGrid, gpGrid}) {
        auto *holder = new QWidget;
        holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        holder->setLayout(grid);
        plotsSplitter->addWidget(holder);
    }
}

// Makes the plot and sub-plot of channel k of one kind, and its curve too unless the kind is
// general-purpose. Voltage and current entries are appended, so they have to be made once each in
// ascending k; a general-purpose one fills its reserved slot and can be made at any time. It
// neither adds the plot to allPlots nor connects its zoom signals, which collectPlots and
// connectZoomSynchronization do.
ProtocolSubPlot *PlotTab::makeSubPlot(int subPlotKind, int k) {
    const int firstPlotIdx = subPlotKind == ProtocolSubPlot::VoltageKind   ? 0
                             : subPlotKind == ProtocolSubPlot::CurrentKind ? voltageChannelsNum
                                                                           : voltageChannelsNum + currentChannelsNum;
    // The plot gets the number that counts across kinds: with 1 voltage and 4 current channels,
    // general-purpose channel k = 2 becomes 1 + 4 + 2 = 7.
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
    // Only voltage and current channels get here. A general-purpose channel already has its curve
    // and its trigger box item, and adding a second item would shift the numbers after it.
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
        // Columns of four filled from the top: k = 5 goes to row 1, column 1.
        grid->addWidget(subPlot, k % 4, k / 4);
        // Returns before the connections below, so voltage sub-plots are not wired to baseline,
        // maximize or channel switching commands.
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
    // Stimulus selection, offset compensation and zap are wired for current channels but not for
    // general-purpose ones.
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
    // Starts from a fresh list, so calling it again after a plot is added makes no duplicates.
    // Plots that do not exist are left out, so a position in allPlots can differ from the channel
    // number: with only the last of three general-purpose plots made, it directly follows the
    // currents. The overlap plot is not included, so callers handle it separately.
    allPlots = voltagePlots + currentPlots;
    for (ProtocolDataPlot *plot : qAsConst(gpPlots)) {
        if (plot != nullptr) {
            allPlots.append(plot);
        }
    }
}

void PlotTab::buildOverlapView() {
    overlapWidget = new QWidget(this);
    QGridLayout *grid = makeGrid();
    overlapWidget->setLayout(grid);

    vx4CommLib::getVoltageRange(voltageRange);
    if (currentChannelsNum > 0) {
        vx4CommLib::getCurrentRange(currentRanges[0], 0);
    }

    // The channel -1 marks the overlap plot; connectTriggerRelay tests for a negative channel to
    // tell it from the channel plots.
    overlapPlot = new ProtocolDataPlot(-1, nullptr, QString(), QString());
    plotAxis::setEnabled(*overlapPlot, plotAxis::yRight, true);
    overlapPlot->setXLabel(QStringLiteral("s"));
    // Currents share the left axis, voltages use the right one. The left axis starts with the
    // range of current channel 0, or with a default range if the device has no current channels.
    overlapPlot->setAxisRange(currentChannelsNum > 0 ? currentRanges[0] : vx4cl::RangedMeasurement_t(),
                              plotAxis::yLeft);
    overlapPlot->setAxisRange(voltageRange, plotAxis::yRight);
    // Has to run while the plot still has channel -1, because arming the trigger later gives it a
    // real channel number.
    connectTriggerRelay(overlapPlot);

    overlapSubPlot = new ProtocolSubPlot(ProtocolSubPlot::OverlapKind);
    overlapSubPlot->setPlot(overlapPlot);
    connect(overlapSubPlot, &ProtocolSubPlot::selectStimulusChannel, this, &PlotTab::onSelectStimulusChannel);
    connect(overlapSubPlot, &ProtocolSubPlot::digitalOffsetCompensation, this, &PlotTab::onDigitalOffsetCompensation);
    connect(overlapSubPlot, &ProtocolSubPlot::zap, this, &PlotTab::onZap);
    connect(overlapSubPlot, &ProtocolSubPlot::switchChannelOn, this, &PlotTab::onSwitchChannelOn);
    grid->addWidget(overlapSubPlot, 0, 0);
    // One visibility flag per channel over all three kinds, all shown at first.
    for (int p = 0; p < totalChannelsNum; ++p) {
        overlapSubPlot->curveVisibility.append(true);
    }
    overlapWidget->hide();
}

// Connects a plot's trigger signals to the tab and the tab's back to the plot. Sending them
// through the tab lets a picker that ends on one plot end on the others as well.
void PlotTab::connectTriggerRelay(ProtocolDataPlot *plot) {
    connect(plot, &ProtocolDataPlot::disableTriggerPicker, this, &PlotTab::disableTriggerPicker);
    connect(plot, &ProtocolDataPlot::updateTriggerX, this, [this](double x) {
        // The flag is up exactly while setValue emits valueChanged, which happens inside the call,
        // and marks that change as coming from a plot and not from the user. triggerX is taken
        // from x and not from the box, which rounds to three decimals and does not go below 0.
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
                        // The level arrives in left-axis units. Going through the pixel position
                        // finds the value at the same height on the right axis: with linear scales
                        // of -100 to 100 on the left and -10 to 10 on the right, 50 becomes 5.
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
                    // The list is read when a trigger is set, so plots added to allPlots after
                    // this connection are covered too.
                    if (other != plot) {
                        other->onDisableTriggerMarker();
                    }
                }
            });
}

// Turns a run of changed samples in the consumer's circular arrays into time spans to redraw. No
// change gives an empty list. When the arrays are absent, the start is out of range or the whole
// buffer changed, the result is a single default interval, which is invalid in Qwt and so names no
// particular span.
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
    // The clamps keep the neighbours inside the arrays. With 100 points, first 10 and count 5, the
    // span runs from times[9] to times[15]; with first 0 it starts at times[0], and with first 95
    // it ends at times[99].
    auto addSpan = [&](int from, int to) {
        spans.append(QwtInterval(times[std::max(from, 0)], times[std::min(to, size - 1)]));
    };
    const int end = first + count;
    // Past the end the run continues at index 0 and needs two spans. With 100 points, first 95 and
    // count 10, end is 105: one span covers times[94] to times[99], the other times[0] to
    // times[5], where 5 is the point after the last changed one.
    if (end <= size) {
        addSpan(first - 1, end);
    } else {
        addSpan(first - 1, size - 1);
        addSpan(0, end - size);
    }
    return spans;
}

void PlotTab::connectConsumer() {
    // The consumer is tested when the signal fires and not only when connecting, because it can be
    // gone by then.
    connect(this, &PlotTab::triggerDisabled, this, [this] {
        if (consumer) {
            consumer->onTriggerDisabled();
        }
    });
    if (!consumer) {
        return;
    }
    GapFreePlotConsumer *source = consumer.data();
    // Queued, so the drawing happens later from the tab's event loop and not inside the consumer's
    // emit. The samples are read at that time, and changedTimes tests the consumer again.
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
        // The overlap plot shows voltages on its right axis, so the same range goes to a different
        // axis there.
        overlapPlot->onRangeUpdated(range, plotAxis::yRight);
    });
    connect(source, &PlotConsumer::currentRangeUpdated, this, [this](vx4cl::RangedMeasurement_t range, int channel) {
        if (channel >= 0 && channel < currentPlots.size()) {
            currentPlots[channel]->onRangeUpdated(range, plotAxis::yLeft);
        }
        // The left axis of the overlap plot follows current channel 0 alone, as when it was built;
        // ranges of other current channels leave it unchanged.
        if (channel == 0) {
            overlapPlot->onRangeUpdated(range, plotAxis::yLeft);
        }
    });
    connect(source, &PlotConsumer::gpRangeUpdated, this, [this](vx4cl::RangedMeasurement_t range, int channel) {
        if (channel >= 0 && channel < gpPlots.size()) {
            // Also the range a plot made later starts with.
            gpRanges[channel] = range;
            // The range is stored as received and made symmetric only for display, here and in
            // makeSubPlot. A channel without a plot just keeps the stored range.
            if (gpPlots[channel] != nullptr) {
                gpPlots[channel]->onRangeUpdated(symmetric(range), plotAxis::yLeft);
            }
        }
    });
    connect(source, &PlotConsumer::durationUpdated, this, [this](double duration) {
        // Kept in the tab as well, since a plot made later was not there to receive this signal.
        plotDuration = duration;
        for (ProtocolDataPlot *plot : qAsConst(allPlots)) {
            plot->onDurationUpdated(duration);
        }
        overlapPlot->onDurationUpdated(duration);
    });
    connect(source, &PlotConsumer::baselinesAvailable, this, &PlotTab::onBaselinesAvailable);
    // Queued like plotDataUpdated. Events posted to the tab keep their order, so arrays announced
    // before a data update are in the curves before that update is drawn.
    connect(source, &GapFreePlotConsumer::setPlotData, this, &PlotTab::onSetGapFreePlotData, Qt::QueuedConnection);
    // Emitted after the consumer's arrays are freed, before anything can draw
    // again in this thread.
    connect(source, &QObject::destroyed, this, &PlotTab::releaseCurveData);

    // The arrays exist from the consumer's construction: the curves use them
    // at once, whether or not the consumer announced them yet.
    onSetGapFreePlotData(source->plotTimeValues(), source->plotVoltageValues(), source->plotCurrentValues(),
                         source->plotGpValues(), source->plotDataSize());
}

// Covers the plots in allPlots at the time of the call; a plot made later needs its own call of
// the overload below. The overlap plot stands alone: its zooms change no channel plot directly and
// only hand over the duration.
void PlotTab::connectZoomSynchronization() {
    for (ProtocolDataPlot *plot : qAsConst(allPlots)) {
        connectZoomSynchronization(plot);
    }
    connect(overlapPlot, &Plot::zoomInRequest, this,
            [this](Rect4 *rect) { overlapPlot->onZoomInRequest(rect, ZoomSynchBoth); });
    connect(overlapPlot, &Plot::zoomOutRequest, this, [this] { overlapPlot->onZoomOutRequest(ZoomSynchX); });
    connect(overlapPlot, &Plot::zoomResetRequest, this, [this] { overlapPlot->onZoomResetRequest(ZoomSynchX); });
    // The braced list needs one common pointer type, so a signal added here must have the same
    // signature, with a single Rect4 pointer.
    for (auto signal : {&Plot::bothAxisZoomed, &Plot::xAxisZoomed, &Plot::zoomPopped, &Plot::zoomReset}) {
        connect(overlapPlot, signal, this, &PlotTab::handOverDuration);
    }
}

// A zoom takes two steps. The plot's request comes back to the plot itself with the axes to
// synchronize, and once it has zoomed, its own signals make the other plots follow. Those are
// called with ZoomSynchNone, which sets the copied zooms apart from the one the user asked for.
void PlotTab::connectZoomSynchronization(ProtocolDataPlot *plot) {
    auto others = [](ProtocolDataPlot *sender, const QList<ProtocolDataPlot *> &group, auto action) {
        for (ProtocolDataPlot *other : group) {
            if (other != sender) {
                action(other);
            }
        }
    };
    // The mode is chosen at each request, so the synchronization button works on plots connected
    // long before.
    connect(plot, &Plot::zoomInRequest, this,
            [this, plot](Rect4 *rect) { plot->onZoomInRequest(rect, yZoomSync ? ZoomSynchBoth : ZoomSynchX); });
    connect(plot, &Plot::zoomOutRequest, this, [plot] { plot->onZoomOutRequest(ZoomSynchX); });
    connect(plot, &Plot::zoomResetRequest, this, [plot] { plot->onZoomResetRequest(ZoomSynchX); });
    // The time axis is common to all kinds, so every other plot in allPlots follows. The list is
    // read when the signal arrives, which includes plots made after this connection.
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
    // Neither list contains a general-purpose plot, so its y axis stays independent. A voltage or
    // current plot has to be in its list before this method runs, or it would be treated the same
    // way.
    if (group == nullptr) {
        connect(plot, &Plot::bothAxisZoomed, this, &PlotTab::handOverDuration);
        return;
    }
    // The captured group points to the tab's own list and not to a copy, so it stays valid for as
    // long as the tab lives.
    connect(plot, &Plot::yAxisZoomed, this, [plot, group, others](Rect4 *rect) {
        others(plot, *group, [rect](ProtocolDataPlot *p) { p->onVertZoomInRequest(rect, ZoomSynchNone); });
    });
    // Both axes are copied only within the plot's own kind, because a y range in volts means
    // nothing on a current plot. The duration is handed over once, by the plot that was zoomed.
    connect(plot, &Plot::bothAxisZoomed, this, [this, plot, group, others](Rect4 *rect) {
        others(plot, *group, [rect](ProtocolDataPlot *p) { p->onZoomInRequest(rect, ZoomSynchNone); });
        handOverDuration(rect);
    });
}
