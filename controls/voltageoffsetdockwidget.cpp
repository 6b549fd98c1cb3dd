/*
 * Builds a page of constant offsets and, where the device reports ramp ranges, a second page of
 * ramps, with one grid row per current channel. Editing a voltage box asks the device for a
 * verdict, which goes to the protocol dock; constant offsets are sent later and just while that
 * dock reports valid parameters. A timer refreshes the automatic offsets independently of this.
 * The channel count has to be read before the pages are built, since it sets their rows and the
 * sizes of the vectors.
 */
#include "controls/voltageoffsetdockwidget.h"

#include "controls/protocoldockwidget.h"
#include "devicelib/vx4commlib.h"
#include "widgets/steppedspinbox.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString unitText(int prefix, const std::string &unit) {
    return QString::fromStdString(vx4cl::prefixText(prefix) + unit);
}

// A page's grid with the "Ch.1" ... labels of its rows 1 to `channels`.
QGridLayout *channelGrid(QWidget *page, uint32_t channels) {
    // Row 0 stays free for column headings, so the channel with zero-based index k sits in row k +
    // 1 and is labelled "Ch." followed by k + 1.
    auto *grid = new QGridLayout(page);
    grid->setSpacing(1);
    grid->setContentsMargins(1, 1, 1, 1);
    for (uint32_t i = 1; i <= channels; ++i) {
        auto *label = new QLabel(QStringLiteral("Ch.%1").arg(i), page);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(label, static_cast<int>(i), 0);
    }
    return grid;
}

QLabel *centredLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// The expanding widget below the last channel takes up the surplus height, which keeps the channel
// rows packed together at the top.
void addSpacer(QGridLayout *grid, QWidget *parent, int row) {
    auto *spacer = new QWidget(parent);
    spacer->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::MinimumExpanding);
    grid->addWidget(spacer, row, 0);
}

} // namespace

VoltageOffsetDockWidget::VoltageOffsetDockWidget(ProtocolDockWidget *protocolDock)
    : QDockWidget(nullptr), protocolDock_(protocolDock) {
    auto *content = new QWidget(this);
    setWidget(content);
    setWindowTitle("Voltage offsets");
    vx4cl::getChannelsNumber(voltageChannels_, currentChannels_, gpChannels_);

    // The pages are created without a parent; adding them to the tab widget or to the layout of
    // the content widget gives them one, and with it an owner. A null ramp page means no tab bar
    // is needed.
    QWidget *constant = buildConstantTab();
    QWidget *ramp = buildRampTab();
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (ramp != nullptr) {
        auto *tabs = new QTabWidget(content);
        tabs->addTab(constant, "Constant");
        tabs->addTab(ramp, "Ramp");
        layout->addWidget(tabs);
    } else {
        layout->addWidget(constant);
    }
}

QWidget *VoltageOffsetDockWidget::buildConstantTab() {
    auto *page = new QWidget();
    QGridLayout *grid = channelGrid(page, currentChannels_);

    vx4cl::RangedMeasurement_t range;
    // When no range is available, manualBoxes_ stays empty, and manualBox() then returns null for
    // each channel.
    if (vx4cl::getVoltageOffsetRange(range) == vx4cl::Success) {
        grid->addWidget(centredLabel("manual", page), 0, 1);
        for (uint32_t k = 0; k < currentChannels_; ++k) {
            auto *box = new SteppedSpinBox(page);
            // The signal is connected before range and value are set, so building the page can
            // already trigger a check. That works because checkOffset uses the box it is handed,
            // not manualBoxes_, and protocolDock_ is set in the initializer list.
            connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                    [this, k, box](double) { checkOffset(k, box); });
            // Typing only runs the check; the offset is sent when editing ends, by Return or loss
            // of focus, so half-typed numbers do not reach the device.
            connect(box, &QDoubleSpinBox::editingFinished, this, [this, k] { applyOffset(k); });
            box->setMeasurementRange(range, 0);
            box->setValue(0.0);
            grid->addWidget(box, static_cast<int>(k) + 1, 1);
            grid->addWidget(new QLabel(unitText(range.prefix, range.unit), page), static_cast<int>(k) + 1, 2);
            manualBoxes_.push_back(box);
        }
    }

    // The vector gets one entry per current channel before the call that fills it. The emptiness
    // test below protects the access to element 0 on a device without current channels.
    autoOffsets_.resize(currentChannels_);
    if (vx4cl::getAutoVoltageOffsets(autoOffsets_) == vx4cl::Success && !autoOffsets_.empty()) {
        // The unit is taken once from the first channel and reused by each refresh, so the labels
        // rely on all channels keeping that prefix.
        autoUnit_ = unitText(autoOffsets_[0].prefix, autoOffsets_[0].unit);
        // Column 3: the manual boxes' unit labels hold column 2.
        grid->addWidget(centredLabel("auto", page), 0, 3);
        for (uint32_t k = 0; k < currentChannels_; ++k) {
            // The labels start empty and get their first text when the timer first fires, or
            // earlier if refreshAutoOffsets is called directly.
            QLabel *label = centredLabel(QString(), page);
            grid->addWidget(label, static_cast<int>(k) + 1, 3);
            autoLabels_.push_back(label);
        }
        refreshTimer_ = new QTimer(this);
        refreshTimer_->setInterval(500);
        connect(refreshTimer_, &QTimer::timeout, this, &VoltageOffsetDockWidget::refreshAutoOffsets);
        refreshTimer_->start();
    }
    addSpacer(grid, page, static_cast<int>(currentChannels_) + 1);
    return page;
}

QWidget *VoltageOffsetDockWidget::buildRampTab() {
    std::vector<vx4cl::RangedMeasurement_t> voltageRanges;
    vx4cl::RangedMeasurement_t durationRange;
    // The first voltage range serves all channels; an empty list counts as having no ramps, which
    // also keeps the access to element 0 valid.
    if (vx4cl::getVoltageOffsetRampRanges(voltageRanges, durationRange) != vx4cl::Success || voltageRanges.empty()) {
        return nullptr;
    }
    hasRampPage_ = true;
    const vx4cl::RangedMeasurement_t &voltageRange = voltageRanges[0];
    auto *page = new QWidget();
    QGridLayout *grid = channelGrid(page, currentChannels_);
    grid->addWidget(centredLabel("initial voltage", page), 0, 1, 1, 2);
    grid->addWidget(centredLabel("final voltage", page), 0, 3, 1, 2);
    grid->addWidget(centredLabel("duration", page), 0, 5, 1, 2);

    for (uint32_t k = 0; k < currentChannels_; ++k) {
        const int row = static_cast<int>(k) + 1;
        auto *initial = new SteppedSpinBox(page);
        auto *final = new SteppedSpinBox(page);
        auto *duration = new SteppedSpinBox(page);
        // Both end voltages go through the same check as a constant offset, each on its own; the
        // duration has no check. All boxes share one message, so the latest check decides what is
        // shown.
        connect(initial, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                [this, k, initial](double) { checkOffset(k, initial); });
        connect(final, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                [this, k, final](double) { checkOffset(k, final); });
        initial->setMeasurementRange(voltageRange, 0);
        initial->setValue(0.0);
        final->setMeasurementRange(voltageRange, 0);
        final->setValue(100.0);
        duration->setMeasurementRange(durationRange, 0);
        duration->setValue(100.0);
        auto *start = new QPushButton("Start", page);
        // Sent whatever the protocol dock's check shows.
        connect(start, &QPushButton::clicked, this, [k, initial, final, duration] {
            vx4cl::setVoltageOffsetRamp(k, initial->getValue(), final->getValue(), duration->getValue());
        });
        grid->addWidget(initial, row, 1);
        grid->addWidget(new QLabel(unitText(voltageRange.prefix, voltageRange.unit), page), row, 2);
        grid->addWidget(final, row, 3);
        grid->addWidget(new QLabel(unitText(voltageRange.prefix, voltageRange.unit), page), row, 4);
        grid->addWidget(duration, row, 5);
        grid->addWidget(new QLabel(unitText(durationRange.prefix, durationRange.unit), page), row, 6);
        grid->addWidget(start, row, 7);
    }
    addSpacer(grid, page, static_cast<int>(currentChannels_) + 1);
    return page;
}

// Reads the value from the box rather than from the signal's argument, because the check needs a
// measurement with its prefix and unit, not a bare number.
void VoltageOffsetDockWidget::checkOffset(uint32_t channel, SteppedSpinBox *box) {
    std::string message;
    const vx4cl::ErrorCodes_t code = vx4cl::checkVoltageOffset(channel, box->getValue(), message);
    protocolDock_->setCheckMessage(code == vx4cl::Success, QString::fromStdString(message));
}

// The channel comes from the loop that filled manualBoxes_, so the index matches its box without a
// bounds test.
void VoltageOffsetDockWidget::applyOffset(uint32_t channel) {
    if (protocolDock_->areParametersValid()) {
        vx4cl::setVoltageOffset(channel, manualBoxes_[channel]->getValue());
    }
}

void VoltageOffsetDockWidget::refreshAutoOffsets() {
    vx4cl::getAutoVoltageOffsets(autoOffsets_);
    // Both sizes limit the loop, so neither vector is indexed past its end if their lengths
    // differ.
    for (size_t i = 0; i < autoLabels_.size() && i < autoOffsets_.size(); ++i) {
        const double number = autoOffsets_[i].value;
        // Adds a plus sign by hand, since a negative number brings its own minus: with the unit
        // mV, 12.34 shows as "+12.3 mV" and -3 as "-3.0 mV".
        autoLabels_[i]->setText(
            QStringLiteral("%1%2 %3").arg(number >= 0.0 ? "+" : "").arg(number, 0, 'f', 1).arg(autoUnit_));
    }
}

SteppedSpinBox *VoltageOffsetDockWidget::manualBox(int channel) const {
    // The sign is tested before the cast, because a negative channel would turn into a huge
    // unsigned index.
    return channel >= 0 && static_cast<size_t>(channel) < manualBoxes_.size() ? manualBoxes_[channel] : nullptr;
}

QLabel *VoltageOffsetDockWidget::autoLabel(int channel) const {
    return channel >= 0 && static_cast<size_t>(channel) < autoLabels_.size() ? autoLabels_[channel] : nullptr;
}

vx4cl::Measurement_t VoltageOffsetDockWidget::getConstantOffset(int channel) {
    SteppedSpinBox *box = manualBox(channel);
    return box != nullptr ? box->getValue() : vx4cl::Measurement_t(0.0, vx4cl::noPrefixIndex, "V");
}

bool VoltageOffsetDockWidget::applyConstantOffset(int channel, vx4cl::Measurement_t value) {
    SteppedSpinBox *box = manualBox(channel);
    if (box == nullptr) {
        return false;
    }
    // The spin box holds a bare number in its own prefix, so the value is converted first: for a
    // box in mV, 0.01 V becomes 10.
    value.convertValue(box->getRangePrefix());
    // A changed value runs checkOffset before setValue returns, so the test below sees the new
    // verdict. An unchanged value emits no signal, and the last verdict stands.
    box->setValue(value.value);
    if (!protocolDock_->areParametersValid()) {
        return false;
    }
    // setValue does not emit editingFinished, so the offset must be sent here. It is read back
    // from the box, which may have rounded it or limited it to its range.
    vx4cl::setVoltageOffset(static_cast<uint32_t>(channel), box->getValue());
    return true;
}
