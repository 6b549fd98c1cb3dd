/*
 * Builds the widgets of one plot cell and links them to the plot and to whoever listens to its
 * signals. The constructor prepares an empty grid and reads the channel counts; setPlot works out
 * channelIdx and the device's offers before it builds the columns, because the builders read both.
 * Clicks leave as signals or go straight to protocolPlot as zoom requests. States return through
 * the onCheck slots, and since push buttons are connected through clicked, which setChecked does
 * not emit, a reported state is not sent out again.
 */
#include "plots/protocolsubplot.h"

#include "devicelib/vx4commlib.h"
#include "plots/membranemonitorbutton.h"
#include "plots/protocoldataplot.h"
#include "plots/rect4.h"
#include "resources/resources.h"
#include "widgets/sharedimages.h"

#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_plot_item.h>

namespace {

constexpr int buttonIconSize = 24;
constexpr int buttonSize = 26;
// The frame style of the cell: a styled panel.
constexpr int cellFrameStyle = 6;

const char *const maximizeToolTip = "Maximize this channel's plot size";
const char *const restoreToolTip = "Return this channel's plot to normal size";

// The widget has no parent yet; the layout it is put into hands it to the frame. With an expanding
// policy it takes up the free space, so the buttons beside it stay together.
QWidget *spacer(QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical) {
    auto *widget = new QWidget;
    widget->setSizePolicy(horizontal, vertical);
    return widget;
}

QIcon imageIcon(const QString &image) {
    return vx4::sharedIcon(QStringLiteral(":/imgs/") + image);
}

} // namespace

ProtocolSubPlot::ProtocolSubPlot(int kind) : QFrame(nullptr), subPlotKind(kind) {
    vx4::initResources();
    cellLayout = new QGridLayout;
    cellLayout->setContentsMargins(2, 2, 2, 2);
    cellLayout->setSpacing(0);
    setLayout(cellLayout);
    setFrameStyle(cellFrameStyle);

    uint32_t voltage = 0;
    uint32_t current = 0;
    uint32_t gp = 0;
    vx4CommLib::getChannelsNumber(voltage, current, gp);
    voltageChannelsNum = int(voltage);
    currentChannelsNum = int(current);
    gpChannelsNum = int(gp);
}

// The plot and the buttons are child widgets and go with the frame.
ProtocolSubPlot::~ProtocolSubPlot() = default;

QPushButton *ProtocolSubPlot::makeButton(const QString &image, const QString &toolTip, bool checkable, bool checked) {
    auto *button = new QPushButton;
    button->setIcon(imageIcon(image));
    button->setIconSize(QSize(buttonIconSize, buttonIconSize));
    button->setFixedSize(buttonSize, buttonSize);
    button->setToolTip(toolTip);
    button->setCheckable(checkable);
    // setChecked has no effect on a button that is not checkable, so setCheckable comes first.
    button->setChecked(checkable && checked);
    return button;
}

void ProtocolSubPlot::setPlot(ProtocolDataPlot *plot) {
    // A second call keeps the first plot and builds no button twice; a null plot leaves the cell
    // empty and open to a later call.
    if (protocolPlot != nullptr || plot == nullptr) {
        return;
    }
    protocolPlot = plot;
    // With 1 voltage, 4 current and 2 general-purpose channels, plot channel 1 gives index 0 and
    // plot channel 5 gives index 4. Voltage and overlap cells keep -1.
    if (subPlotKind == CurrentKind || subPlotKind == GpKind) {
        channelIdx = plot->channel() - voltageChannelsNum;
    }

    // The per-channel forms; the all-channels forms belong to the controls.
    bool single = false;
    bool all = false;
    bool autostop = false;
    vx4CommLib::hasStimulusChannelSelection(single, all);
    stimulusSelectionOffered = single;
    // Cleared before the next query so that the previous answer cannot carry over. The argument
    // order differs between the queries: zap and channel switches take the all-channels flag
    // first.
    single = false;
    vx4CommLib::hasDigitalOffsetCompensation(single, all, autostop);
    offsetCompensationOffered = single;
    single = false;
    vx4CommLib::hasZap(all, single);
    zapOffered = single;
    single = false;
    vx4CommLib::hasChannelSwitches(all, single);
    channelSwitchesOffered = single;

    auto *left = new QVBoxLayout;
    cellLayout->addLayout(left, 0, 0);
    buildLeftColumn(left);
    cellLayout->addWidget(plot, 0, 1);
    auto *right = new QVBoxLayout;
    cellLayout->addLayout(right, 0, 2);
    buildRightColumn(right);
    if (subPlotKind == OverlapKind) {
        buildLegendArea();
    }
}

void ProtocolSubPlot::buildLeftColumn(QVBoxLayout *column) {
    // In the overlap cell this column zooms yLeft and names the plain keys, while the right column
    // zooms yRight and names SHIFT.
    const bool plainKeys = subPlotKind == CurrentKind || subPlotKind == OverlapKind;
    QPushButton *zoomIn = makeButton(
        QStringLiteral("zoom+.png"),
        plainKeys ? QStringLiteral("Y-Axis zoom in (+)") : QStringLiteral("Y-Axis zoom in (SHIFT +)"), false);
    connect(zoomIn, &QPushButton::clicked, this, [this] { onZoomIn(plotAxis::yLeft); });
    column->addWidget(zoomIn);
    QPushButton *zoomOut = makeButton(
        QStringLiteral("zoom-.png"),
        plainKeys ? QStringLiteral("Y-Axis zoom out (-)") : QStringLiteral("Y-Axis zoom out (SHIFT -)"), false);
    connect(zoomOut, &QPushButton::clicked, this, [this] { onZoomOut(plotAxis::yLeft); });
    column->addWidget(zoomOut);
    QPushButton *fullZoom =
        makeButton(QStringLiteral("zoom full.png"), QStringLiteral("Full trace zoom (CTRL R)"), false);
    // The plot needs no null check here, as the button is built only after setPlot has stored it.
    // yZoomSynchronized is read at click time, so later changes to it count.
    connect(fullZoom, &QPushButton::clicked, this,
            [this] { protocolPlot->onVertZoomFullRequest(yZoomSynchronized ? ZoomSynchY : ZoomSynchX); });
    column->addWidget(fullZoom);

    if (subPlotKind == CurrentKind || subPlotKind == GpKind) {
        QPushButton *baseline = makeButton(
            QStringLiteral("baseline.png"),
            subPlotKind == CurrentKind ? QStringLiteral("Switch ON/OFF Y-Axis automatic current baseline tracking")
                                       : QStringLiteral("Switch ON/OFF Y-Axis automatic baseline tracking"),
            true, false);
        connect(baseline, &QPushButton::clicked, this, [this](bool on) { emit baselineTracking(channelIdx, on); });
        baselineButtons.append(baseline);
        column->addWidget(baseline);

        // With a single channel the three buttons are not made and their pointers stay null, which
        // onCheckEnlarged tests for.
        if (currentChannelsNum + gpChannelsNum >= 2) {
            maximizeButton = makeButton(QStringLiteral("maximize.png"), QString::fromLatin1(maximizeToolTip), true);
            connect(maximizeButton, &QPushButton::clicked, this, [this](bool on) {
                emit maximizeChannel(channelIdx, on);
                setMaximizeLook(on);
            });
            column->addWidget(maximizeButton);
            nextChannelButton =
                makeButton(QStringLiteral("forward.png"), QStringLiteral("Maximize next channel"), false);
            connect(nextChannelButton, &QPushButton::clicked, this, [this] { emit maximizeNextChannel(channelIdx); });
            // An explicit hide survives the frame being shown, so the button stays out of sight
            // until setMaximizeLook(true).
            nextChannelButton->hide();
            column->addWidget(nextChannelButton);
            previousChannelButton =
                makeButton(QStringLiteral("backward.png"), QStringLiteral("Maximize previous channel"), false);
            connect(previousChannelButton, &QPushButton::clicked, this,
                    [this] { emit maximizePreviousChannel(channelIdx); });
            previousChannelButton->hide();
            column->addWidget(previousChannelButton);
        }
    }
    column->addWidget(spacer(QSizePolicy::Maximum, QSizePolicy::MinimumExpanding));
}

void ProtocolSubPlot::buildRightColumn(QVBoxLayout *column) {
    switch (subPlotKind) {
    case CurrentKind:
        for (QWidget *button : makeChannelButtons(channelIdx)) {
            column->addWidget(button);
        }
        break;
    case GpKind:
        if (channelSwitchesOffered) {
            column->addWidget(makeSwitchButton(channelIdx));
        }
        break;
    case OverlapKind: {
        QPushButton *zoomIn =
            makeButton(QStringLiteral("zoom+.png"), QStringLiteral("Y-Axis zoom in (SHIFT +)"), false);
        connect(zoomIn, &QPushButton::clicked, this, [this] { onZoomIn(plotAxis::yRight); });
        column->addWidget(zoomIn);
        QPushButton *zoomOut =
            makeButton(QStringLiteral("zoom-.png"), QStringLiteral("Y-Axis zoom out (SHIFT -)"), false);
        connect(zoomOut, &QPushButton::clicked, this, [this] { onZoomOut(plotAxis::yRight); });
        column->addWidget(zoomOut);
        QPushButton *fullZoom =
            makeButton(QStringLiteral("zoom full.png"), QStringLiteral("Full trace zoom (CTRL R)"), false);
        connect(fullZoom, &QPushButton::clicked, this,
                [this] { protocolPlot->onVertZoomFullRequest(yZoomSynchronized ? ZoomSynchY : ZoomSynchX); });
        column->addWidget(fullZoom);
        break;
    }
    default:
        break;
    }
    // Keeps the column 26 pixels wide, also when it holds no button.
    QWidget *filler = spacer(QSizePolicy::Fixed, QSizePolicy::MinimumExpanding);
    filler->setFixedWidth(buttonSize);
    column->addWidget(filler);
}

// A button's place in the result depends on the device: with only zap and switches offered, zap is
// at 0 and the switch at 1. Each call adds at most one entry to a feature list, so buildLegendArea
// must call in ascending channel order for list index and channel to agree.
QList<QWidget *> ProtocolSubPlot::makeChannelButtons(int channel) {
    QList<QWidget *> buttons;
    if (stimulusSelectionOffered) {
        QPushButton *button = makeButton(QStringLiteral("select channel.png"),
                                         QStringLiteral("Apply voltage stimulus to this channel"), true, true);
        // The channel is captured by value, so each button in the overlap cell reports its own
        // channel.
        connect(button, &QPushButton::clicked, this,
                [this, channel](bool on) { emit selectStimulusChannel(channel, on); });
        stimulusButtons.append(button);
        buttons.append(button);
    }
    if (offsetCompensationOffered) {
        QPushButton *button = makeButton(QStringLiteral("digital offset compensation.png"),
                                         QStringLiteral("Apply digital offset compensation to this channel"), true);
        connect(button, &QPushButton::clicked, this,
                [this, channel](bool on) { emit digitalOffsetCompensation(channel, on); });
        offsetButtons.append(button);
        buttons.append(button);
    }
    if (zapOffered) {
        QPushButton *button = makeButton(QStringLiteral("zap.png"), QStringLiteral("Zap this channel"), false);
        connect(button, &QPushButton::clicked, this, [this, channel] { emit zap(channel); });
        zapButtons.append(button);
        buttons.append(button);
    }
    if (channelSwitchesOffered) {
        buttons.append(makeSwitchButton(channel));
    }
    return buttons;
}

// The button gets its channel at construction, and its signals are chained to the signals of the
// same name here, so the index sent out is the one the button emits.
MembraneMonitorButton *ProtocolSubPlot::makeSwitchButton(int channel) {
    auto *button = new MembraneMonitorButton(channel);
    button->setIconSize(QSize(buttonIconSize, buttonIconSize));
    button->setFixedSize(buttonSize, buttonSize);
    connect(button, &MembraneMonitorButton::switchChannelOn, this, &ProtocolSubPlot::switchChannelOn);
    connect(button, &MembraneMonitorButton::monitorMembraneStateChanged, this,
            &ProtocolSubPlot::monitorMembraneStateChanged);
    switchButtons.append(button);
    return button;
}

void ProtocolSubPlot::buildLegendArea() {
    auto *area = new QGridLayout;
    cellLayout->addLayout(area, 1, 1);
    area->addWidget(spacer(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed), 0, 0);

    auto *legendButtons = new QVBoxLayout;
    legendButtons->setContentsMargins(2, 2, 2, 2);
    legendButtons->setSpacing(2);
    auto *exclusive = new QPushButton(QStringLiteral("Exclusive legends"));
    exclusive->setCheckable(true);
    exclusive->setToolTip(QStringLiteral("When this button is unchecked the curves visibility can be toggled\n"
                                         "independently by clicking on the corresponding legend entry.\n"
                                         "When this button is checked clicking a legend entry will set\n"
                                         "only the corresponding curve visible."));
    connect(exclusive, &QPushButton::clicked, this, &ProtocolSubPlot::onExclusiveLegends);
    legendButtons->addWidget(exclusive);
    auto *viewAll = new QPushButton(QStringLiteral("View all curves"));
    viewAll->setToolTip(QStringLiteral("Click this button to conveniently set all curves visible."));
    connect(viewAll, &QPushButton::clicked, this, &ProtocolSubPlot::onAllLegendsChecked);
    legendButtons->addWidget(viewAll);
    legendButtons->addWidget(spacer(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding));

    int rows = 1;
    for (int channel = 0; channel < currentChannelsNum; ++channel) {
        // Column 0 holds the left spacer and column 1 the legend buttons. With 4 current channels
        // their columns are 2 to 5 and the right spacer lands in 6.
        const int column = 2 + channel;
        auto *label = new QLabel(QStringLiteral("Ch%1").arg(channel + 1));
        label->setAlignment(Qt::AlignCenter);
        area->addWidget(label, 0, column);
        const QList<QWidget *> buttons = makeChannelButtons(channel);
        for (int b = 0; b < buttons.size(); ++b) {
            area->addWidget(buttons[b], 1 + b, column);
        }
        // Ends as the label row plus the longest stack of buttons: all four features give 5, and
        // no current channel leaves 1.
        rows = std::max(rows, 1 + int(buttons.size()));
    }
    // Added after the loop because the row span is known only then.
    area->addLayout(legendButtons, 0, 1, rows, 1);
    area->addWidget(spacer(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed), 0, 2 + currentChannelsNum);
}

// Needs all three buttons, so maximizeButton must be known to be set. The checked state is not
// touched: a click has already changed it, and onCheckEnlarged sets it itself.
void ProtocolSubPlot::setMaximizeLook(bool on) {
    maximizeButton->setIcon(imageIcon(on ? QStringLiteral("minimize.png") : QStringLiteral("maximize.png")));
    maximizeButton->setToolTip(QString::fromLatin1(on ? restoreToolTip : maximizeToolTip));
    nextChannelButton->setVisible(on);
    previousChannelButton->setVisible(on);
}

// Keeps the centre of the axis: -100 to 100 has width 200, so the request is for -50 to 50. An
// invalid interval counts as width 0 and gives a request of zero width.
void ProtocolSubPlot::onZoomIn(plotAxis::Id axisIdx) {
    if (protocolPlot == nullptr || axisIdx < 0 || axisIdx >= plotAxis::count) {
        return;
    }
    const QwtInterval shown = plotAxis::interval(*protocolPlot, axisIdx);
    const double width = shown.isValid() ? shown.width() : 0.0;
    // Starts from the plot's current intervals, so the other three axes are passed on unchanged.
    // The view is a local, so its address is good only during the request below.
    Rect4 view(*protocolPlot);
    view[axisIdx] = QwtInterval(shown.minValue() + 0.25 * width, shown.minValue() + 0.75 * width);
    protocolPlot->onVertZoomInRequest(&view, yZoomSynchronized ? ZoomSynchY : ZoomSynchX);
}

// Reverses onZoomIn: 250 to 750 has width 500 and gives 0 to 1000. The wider view goes through the
// same zoom-in request, which is handed intervals rather than a direction.
void ProtocolSubPlot::onZoomOut(plotAxis::Id axisIdx) {
    if (protocolPlot == nullptr || axisIdx < 0 || axisIdx >= plotAxis::count) {
        return;
    }
    const QwtInterval shown = plotAxis::interval(*protocolPlot, axisIdx);
    const double width = shown.isValid() ? shown.width() : 0.0;
    Rect4 view(*protocolPlot);
    view[axisIdx] = QwtInterval(shown.minValue() - 0.5 * width, shown.minValue() + 1.5 * width);
    protocolPlot->onVertZoomInRequest(&view, yZoomSynchronized ? ZoomSynchY : ZoomSynchX);
}

// The index is a position in the list, and the all-channels value is tested first. In an overlap
// cell with 4 current and 2 general-purpose channels the switch list has 4 entries: index 2 picks
// the third, 5 picks none and 6 picks all four. The list of a single-channel cell has its button
// at 0, whatever channel the cell shows.
template <class Button, class Action>
void ProtocolSubPlot::forIndexedButtons(const QList<Button *> &buttons, int channelIdx, int allChannelsIdx,
                                        Action action) {
    if (channelIdx == allChannelsIdx) {
        for (Button *button : buttons) {
            action(button);
        }
    } else if (channelIdx >= 0 && channelIdx < buttons.size()) {
        action(buttons[channelIdx]);
    }
}

// The parameter hides the member channelIdx, here and in the slots below that take one, so it does
// not mean this cell's own channel.
void ProtocolSubPlot::onCheckBaselineTracking(bool on, int channelIdx) {
    forIndexedButtons(baselineButtons, channelIdx, currentChannelsNum + gpChannelsNum,
                      [on](QPushButton *button) { button->setChecked(on); });
}

void ProtocolSubPlot::onCheckEnlarged(bool on) {
    // Cells without a maximise button ignore the call, and an unchanged state skips reloading the
    // icon.
    if (maximizeButton == nullptr || maximizeButton->isChecked() == on) {
        return;
    }
    maximizeButton->setChecked(on);
    setMaximizeLook(on);
}

void ProtocolSubPlot::onCheckSelectStimulusChannel(bool on, int channelIdx) {
    if (!stimulusSelectionOffered) {
        return;
    }
    forIndexedButtons(stimulusButtons, channelIdx, currentChannelsNum,
                      [on](QPushButton *button) { button->setChecked(on); });
}

void ProtocolSubPlot::onCheckDigitalOffsetCompensation(bool on, int channelIdx) {
    if (!offsetCompensationOffered) {
        return;
    }
    forIndexedButtons(offsetButtons, channelIdx, currentChannelsNum,
                      [on](QPushButton *button) { button->setChecked(on); });
}

void ProtocolSubPlot::onCheckSwitchChannelOn(bool on, int channelIdx) {
    if (!channelSwitchesOffered) {
        return;
    }
    forIndexedButtons(switchButtons, channelIdx, currentChannelsNum + gpChannelsNum,
                      [on](MembraneMonitorButton *button) {
                          button->setChecked(on);
                          button->refreshState(on);
                      });
}

void ProtocolSubPlot::onMembraneMonitorEnabled(bool enable, int channelIdx) {
    if (!channelSwitchesOffered) {
        return;
    }
    forIndexedButtons(switchButtons, channelIdx, currentChannelsNum + gpChannelsNum,
                      [enable](MembraneMonitorButton *button) { button->onEnable(enable); });
}

// Null before updateLegend has created the legend, and also for an item that has no entry of this
// label type.
QwtLegendLabel *ProtocolSubPlot::legendLabel(QwtPlotItem *item) const {
    if (legend == nullptr || protocolPlot == nullptr) {
        return nullptr;
    }
    return qobject_cast<QwtLegendLabel *>(legend->legendWidget(protocolPlot->itemToInfo(item)));
}

// Brings legend entry, curve and stored flag into line. QwtLegendLabel::setChecked blocks the
// label's signals, so this does not lead back into onCurveLegendChecked. An index past the flags
// still changes the curve but is not stored. Callers replot once after their loop.
void ProtocolSubPlot::setCurveShown(int curveIdx, QwtPlotItem *curve, bool shown) {
    if (QwtLegendLabel *label = legendLabel(curve)) {
        label->setChecked(shown);
    }
    curve->setVisible(shown);
    if (curveIdx >= 0 && curveIdx < curveVisibility.size()) {
        curveVisibility[curveIdx] = shown;
    }
}

void ProtocolSubPlot::updateLegend() {
    if (protocolPlot == nullptr) {
        return;
    }
    if (legend == nullptr) {
        legend = new QwtLegend;
        // Must precede insertLegend, because the entries made on insertion take their mode from
        // it, and only checkable entries emit checked.
        legend->setDefaultItemMode(QwtLegendData::Checkable);
        protocolPlot->insertLegend(legend, QwtPlot::BottomLegend);
        connect(legend, &QwtLegend::checked, this, &ProtocolSubPlot::onCurveLegendChecked);
    }
    const QwtPlotItemList curves = protocolPlot->itemList(QwtPlotItem::Rtti_PlotCurve);
    for (int i = 0; i < curves.size(); ++i) {
        // With 2 flags and 3 curves the third curve is shown, and no flag is added for it.
        const bool shown = i < curveVisibility.size() ? curveVisibility[i] : true;
        setCurveShown(i, curves[i], shown);
    }
    protocolPlot->replot();
}

void ProtocolSubPlot::onCurveLegendChecked(QVariant itemInfo, bool on, int /*labelIdx*/) {
    if (protocolPlot == nullptr) {
        return;
    }
    QwtPlotItem *clicked = protocolPlot->infoToItem(itemInfo);
    const QwtPlotItemList curves = protocolPlot->itemList(QwtPlotItem::Rtti_PlotCurve);
    // An item that is not a curve, or no item, gives -1 here and the click is dropped.
    const int clickedIdx = curves.indexOf(clicked);
    if (clickedIdx < 0) {
        return;
    }
    if (!exclusiveLegends) {
        // The click has already toggled the legend entry, so only the curve and its flag have to
        // follow.
        clicked->setVisible(on);
        if (clickedIdx < curveVisibility.size()) {
            curveVisibility[clickedIdx] = on;
        }
    } else {
        // The on argument plays no part here: clicking the only visible curve unchecks its entry,
        // and setCurveShown checks it again. Curves without an entry keep their state.
        for (int i = 0; i < curves.size(); ++i) {
            if (legendLabel(curves[i]) != nullptr) {
                setCurveShown(i, curves[i], i == clickedIdx);
            }
        }
    }
    protocolPlot->replot();
}

void ProtocolSubPlot::onExclusiveLegends(bool flag) {
    // Takes effect with the next click on an entry; the curves shown now stay as they are.
    exclusiveLegends = flag;
}

void ProtocolSubPlot::onAllLegendsChecked() {
    if (protocolPlot == nullptr) {
        return;
    }
    const QwtPlotItemList curves = protocolPlot->itemList(QwtPlotItem::Rtti_PlotCurve);
    // The flags are set as well, so a later updateLegend keeps these curves visible.
    for (int i = 0; i < curves.size(); ++i) {
        if (legendLabel(curves[i]) != nullptr) {
            setCurveShown(i, curves[i], true);
        }
    }
    protocolPlot->replot();
}
