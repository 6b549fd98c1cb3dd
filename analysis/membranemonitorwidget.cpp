/*
 * Lets the user choose between saturation mode and fixed current limits, and switches off a
 * channel when the consumer reports it. Control settings travel as one Options_t through
 * setOptions to the consumer; its results come back queued to onResult, which asks the plot tab to
 * switch the channel off. The plot tab's state changes then update both the icons here and the
 * consumer's monitored flags. Call initialize first, then connectConsumer, then connectPlotTab,
 * because each builds on what the one before has set up.
 */
#include "analysis/membranemonitorwidget.h"

#include "acquisition/labbookeventmembranemonitor.h"
#include "analysis/analysisexportdialog.h"
#include "plots/plottab.h"
#include "widgets/sharedimages.h"

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Prefix index used both to convert the range and to tag the limits in options(); it has to agree
// with the nA suffix in limitBox.
constexpr int nanoPrefix = 2;
constexpr int limitDecimals = 3;
// The smallest gap the limit boxes keep between them.
const double limitGap = std::pow(10.0, -limitDecimals);

QHBoxLayout *tightRow() {
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    return row;
}

// Decimals and range are set before the value, since a spin box rounds and clamps to its current
// settings and the defaults would not admit a negative limit. The box starts disabled because
// saturation mode starts checked.
QDoubleSpinBox *limitBox(double value) {
    auto *box = new QDoubleSpinBox;
    box->setSuffix(QStringLiteral(" nA"));
    box->setDecimals(limitDecimals);
    box->setRange(-1e9, 1e9);
    box->setSingleStep(0.1);
    box->setValue(value);
    box->setEnabled(false);
    return box;
}

QPixmap icon(const char *name) {
    return vx4::sharedPixmap(QString::fromUtf8(name), 24);
}

} // namespace

MembraneMonitorWidget::MembraneMonitorWidget(int currentChannelIdx, const ChannelCounts_t &counts, QWidget *parent)
    : AnalysisWidget(currentChannelIdx, counts, parent) {
    title_ = QStringLiteral("Membrane Monitor");
    setWindowTitle(title_);
    exportDialog()->setExportKey(analysisKey());
    plotFrame_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Maximum);
}

void MembraneMonitorWidget::initialize(int channelCount, const vx4cl::RangedMeasurement_t &firstRange) {
    channelCount_ = std::max(channelCount, 0);
    keepStartAndStopOnly();

    QHBoxLayout *hint = tightRow();
    hint->addWidget(new QLabel(QStringLiteral("Click play button to start\nmonitoring membrane ruptures.")));
    hint->addStretch();
    plotLayout_->addLayout(hint);
    plotLayout_->addWidget(new QLabel(
        QStringLiteral("Switched off channels are not monitored.\nThe icons below show the state of each channel.")));

    saturationBox_ = new QCheckBox(QStringLiteral("Switch off on saturation"));
    saturationBox_->setChecked(true);
    connect(saturationBox_, &QCheckBox::clicked, this, &MembraneMonitorWidget::onOpenOnSaturation);
    plotLayout_->addWidget(saturationBox_);

    // The limits start at the ends of channel 1's range, in nA.
    const double toNano = prefixScale(firstRange.prefix) / prefixScale(nanoPrefix);
    // A range of -200 to 200 pA has toNano = 0.001 and starts the boxes at -0.2 and 0.2 nA.
    double lower = firstRange.min * toNano;
    double upper = firstRange.max * toNano;
    // Written as a negation so that a NaN limit also takes the fallback, along with an empty or
    // reversed range.
    if (!(lower < upper)) {
        lower = -1.0;
        upper = 1.0;
    }
    minCurrentBox_ = limitBox(lower);
    maxCurrentBox_ = limitBox(upper);
    minCurrentBox_->setMaximum(upper - limitGap);
    maxCurrentBox_->setMinimum(lower + limitGap);
    // Each limit bounds the other: crossed limits would switch off every
    // channel.
    connect(minCurrentBox_, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this](double value) { maxCurrentBox_->setMinimum(value + limitGap); });
    // The handlers move only the other box's bound. Raising the lower limit to 0.05 lets the upper
    // one go no further down than 0.051; as the gap already holds, the other value stays put and
    // the two do not trigger each other.
    connect(maxCurrentBox_, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this](double value) { minCurrentBox_->setMaximum(value - limitGap); });
    minDurationBox_ = new QDoubleSpinBox;
    minDurationBox_->setSuffix(QStringLiteral(" ms"));
    // The minimum of 1 also lifts the spin box's initial 0 to 1 ms, the same duration a default
    // Options_t carries.
    minDurationBox_->setRange(1, 1000000);
    minDurationBox_->setEnabled(false);
    // Options go out when an edit ends, not on each keystroke; every set sent makes the consumer
    // restart its counters.
    connect(minCurrentBox_, &QDoubleSpinBox::editingFinished, this, &MembraneMonitorWidget::onRangeSet);
    connect(maxCurrentBox_, &QDoubleSpinBox::editingFinished, this, &MembraneMonitorWidget::onRangeSet);
    connect(minDurationBox_, &QDoubleSpinBox::editingFinished, this, &MembraneMonitorWidget::onDurationSet);
    QHBoxLayout *limits = tightRow();
    limits->addWidget(new QLabel(QStringLiteral("min I")));
    limits->addWidget(minCurrentBox_);
    limits->addWidget(new QLabel(QStringLiteral("max I")));
    limits->addWidget(maxCurrentBox_);
    limits->addWidget(new QLabel(QStringLiteral("min T")));
    limits->addWidget(minDurationBox_);
    plotLayout_->addLayout(limits);

    powerOnIcon_ = icon(":/imgs/power on.png");
    monitoringIcon_ = icon(":/imgs/data monitor.png");
    switchedOffIcon_ = icon(":/imgs/warning icon.png");

    // Columns of four channels.
    channelGrid_ = new QGridLayout;
    for (int i = 0; i < channelCount_; ++i) {
        QHBoxLayout *cell = tightRow();
        auto *name = new QLabel(QStringLiteral("Ch%1").arg(i + 1));
        name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto *state = new QLabel;
        state->setFixedSize(26, 26);
        state->setPixmap(powerOnIcon_);
        cell->addWidget(name);
        cell->addWidget(state);
        cell->addStretch();
        // Fills downwards: index 5, labelled Ch6, lands in row 1, column 1. The position in
        // stateLabels_ is the zero-based channel index.
        channelGrid_->addLayout(cell, i % 4, i / 4);
        stateLabels_.push_back(state);
    }
    channelOn_.assign(size_t(channelCount_), true);
    plotLayout_->addLayout(channelGrid_);
}

QLabel *MembraneMonitorWidget::stateLabel(int channel) const {
    return channel >= 0 && size_t(channel) < stateLabels_.size() ? stateLabels_[size_t(channel)] : nullptr;
}

void MembraneMonitorWidget::connectConsumer(AnalysisConsumer *consumer) {
    AnalysisWidget::connectConsumer(consumer);
    consumer_ = qobject_cast<MembraneMonitorConsumer *>(consumer);
    if (consumer_ == nullptr) {
        return;
    }
    // Results are emitted on the analysis thread while it holds stateMutex, so they are queued to
    // reach the labels on the GUI thread. Options can go directly because onSetOptions only stages
    // them under its own lock.
    connect(consumer_, &MembraneMonitorConsumer::result, this, &MembraneMonitorWidget::onResult, Qt::QueuedConnection);
    connect(this, &MembraneMonitorWidget::setOptions, consumer_, &MembraneMonitorConsumer::onSetOptions,
            Qt::DirectConnection);
    emit setOptions(options());
}

void MembraneMonitorWidget::connectPlotTab(PlotTab *plotTab) {
    if (plotTab == nullptr) {
        return;
    }
    connect(this, &MembraneMonitorWidget::switchChannelOn, plotTab, &PlotTab::onSwitchChannelOn);
    connect(this, &AnalysisWidget::startConsuming, plotTab, [plotTab] { plotTab->onMembraneMonitorEnabled(true); });
    connect(this, &AnalysisWidget::stopConsuming, plotTab, [plotTab] { plotTab->onMembraneMonitorEnabled(false); });
    connect(plotTab, &PlotTab::monitorMembraneStateChanged, this, &MembraneMonitorWidget::onSetIconStatus);
    // Without a consumer from connectConsumer, channel changes would reach the icons but not the
    // monitored flags. The direct connection stages a flag before the plot tab's emit returns.
    if (consumer_ != nullptr) {
        connect(plotTab, &PlotTab::monitorMembraneStateChanged, consumer_,
                &MembraneMonitorConsumer::onChannelStatusChanged, Qt::DirectConnection);
    }
}

// Until the boxes exist this yields the default limits and duration. The duration's prefix index,
// one below noPrefixIndex, stands for milli and matches the ms suffix: a value of 5 means 0.005 s.
MembraneMonitorConsumer::Options_t MembraneMonitorWidget::options() const {
    MembraneMonitorConsumer::Options_t options;
    options.switchOffOnSaturation = saturationBox_ == nullptr || saturationBox_->isChecked();
    if (minCurrentBox_ != nullptr) {
        options.currentLimits =
            vx4cl::RangedMeasurement_t(minCurrentBox_->value(), maxCurrentBox_->value(), 0.1, nanoPrefix, "A");
        options.minDuration = vx4cl::Measurement_t(minDurationBox_->value(), vx4cl::noPrefixIndex - 1, "s");
    }
    return options;
}

// A true flag locks the three boxes but keeps their values. The consumer then ignores the limits,
// yet still applies the duration last entered.
void MembraneMonitorWidget::onOpenOnSaturation(bool flag) {
    for (QDoubleSpinBox *box : {minCurrentBox_, maxCurrentBox_, minDurationBox_}) {
        box->setEnabled(!flag);
    }
    emit setOptions(options());
}

void MembraneMonitorWidget::onRangeSet() {
    // Passes the current mode back in, so the boxes keep their enabled state and the complete
    // options are sent again.
    onOpenOnSaturation(saturationBox_->isChecked());
}

void MembraneMonitorWidget::onDurationSet() {
    onOpenOnSaturation(saturationBox_->isChecked());
}

void MembraneMonitorWidget::onSetIconStatus(int channelIdx, bool checked, bool enabled) {
    QLabel *label = stateLabel(channelIdx);
    if (label == nullptr) {
        return;
    }
    if (!checked) {
        label->setPixmap(switchedOffIcon_);
        label->setToolTip(QStringLiteral("Channel switched off."));
    } else if (enabled) {
        label->setPixmap(monitoringIcon_);
        label->setToolTip(QStringLiteral("Monitoring for membrane rupture enabled."));
    } else {
        label->setPixmap(powerOnIcon_);
        label->setToolTip(QStringLiteral("Channel switched on."));
    }
    // stateLabel has already bounded the index, and channelOn_ has one entry per label. onResult
    // reads this flag.
    channelOn_[size_t(channelIdx)] = checked;
}

void MembraneMonitorWidget::onResult(MembraneMonitorConsumer::Result_t result) {
    const int channel = result.channelIdx;
    // Results are queued, so one may arrive after its channel was switched off; dropping it avoids
    // a second switch request and labbook entry.
    if (channel < 0 || size_t(channel) >= channelOn_.size() || !channelOn_[size_t(channel)]) {
        return;
    }
    // The plot tab answers through onSetIconStatus before this returns; the
    // channel counts as off from here on even if nothing answers.
    emit switchChannelOn(channel, false);
    channelOn_[size_t(channel)] = false;
    auto *event = new LabbookEventMembraneMonitor(2);
    // The labbook counts channels from 1, like the Ch labels: index 2 is recorded as 3.
    event->channel = channel + 1;
    emit labbookEvent(event);
}
