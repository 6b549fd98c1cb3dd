/*
 * Sets and switches the CFast compensation for one current channel or for all, keeping the
 * controls, the saved settings and the device library in step. Two lists hold a value and an
 * on/off flag per channel, and the knob and activation button show the selected channel's entries.
 * Knob reports go to applyCFast() and activation clicks to switchOn(); both update the lists and
 * the library, which works on one addressed channel at a time. Selecting a channel addresses it
 * first and then loads its entries into the controls.
 */
#include "controls/compensationsdockwidget.h"

#include "controls/compensationknob.h"
#include "devicelib/vx4commlib.h"
#include "widgets/activationbutton.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSettings>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>

namespace {

constexpr int vertical = 2;
constexpr int horizontal = 1;

// The key uses the zero-based index, while the combo box and the recording tag count from 1: "Ch.
// 1" is stored under cFast0.
QString cFastKey(int channel) {
    return QStringLiteral("Compensations/cFast%1").arg(channel);
}

QString knobTitle(const vx4cl::CompensationControl_t &control) {
    const QString name = QString::fromStdString(control.name);
    if (control.unit.empty()) {
        return name;
    }
    return name + " [" + QString::fromStdString(vx4cl::prefixText(control.prefix) + control.unit) + "]";
}

} // namespace

CompensationsGroupBox::CompensationsGroupBox(QString title, int orientation, QWidget *parent)
    : QWidget(parent), title_(std::move(title)), orientation_(orientation) {
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(1, 3, 1, 1);
    outer_->setSpacing(1);

    auto *header = new QHBoxLayout;
    // `title` has been moved from in the initializer list, so the member is used here.
    titleLabel_ = new QLabel(title_, this);
    titleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    activationButton_ = new ActivationButton(this);
    activationButton_->setToolTip(QStringLiteral("Activate/deactivate compensation"));
    auto *filler = new QWidget(this);
    filler->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    header->addWidget(titleLabel_);
    header->addWidget(activationButton_);
    header->addWidget(filler);
    outer_->addLayout(header);

    groupBox_ = new QGroupBox(this);
    // An orientation other than `vertical` gives a horizontal row.
    if (orientation_ == vertical) {
        inner_ = new QVBoxLayout(groupBox_);
    } else {
        inner_ = new QHBoxLayout(groupBox_);
    }
    inner_->setContentsMargins(1, 1, 1, 1);
    inner_->setSpacing(1);
    outer_->addWidget(groupBox_);

    connect(activationButton_, &ActivationButton::clicked, this, &CompensationsGroupBox::activateCompensation);
}

void CompensationsGroupBox::addWidget(QWidget *widget) {
    inner_->addWidget(widget);
    widgets_ << widget;
}

void CompensationsGroupBox::insertWidget(QWidget *widget) {
    // The counter puts each widget after those inserted earlier, so they appear in the order of
    // the calls and ahead of the rows added in the constructor.
    outer_->insertWidget(insertedRows_, widget);
    ++insertedRows_;
}

bool CompensationsGroupBox::isActivated() const {
    return activationButton_->isChecked();
}

void CompensationsGroupBox::setActivated(bool on) {
    activationButton_->setChecked(on);
}

void CompensationsGroupBox::activate(bool on) {
    // Goes through the button's click rather than setChecked(), because activateCompensation is
    // wired to clicked.
    activationButton_->click(on);
}

CompensationsDockWidget::CompensationsDockWidget() : QDockWidget(nullptr) {
    auto *content = new QWidget(this);
    content->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    setWidget(content);
    setWindowTitle(QStringLiteral("Compensations"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    vx4CommLib::getChannelsNumber(voltageChannelsNum_, currentChannelsNum_, gpChannelsNum_);
    const int channels = static_cast<int>(currentChannelsNum_);

    channelCombo_ = new QComboBox;
    channelCombo_->setObjectName(QStringLiteral("channelCombo"));
    for (int i = 0; i < channels; ++i) {
        channelCombo_->addItem(QStringLiteral("Ch. %1").arg(i + 1));
    }
    // With one channel there is nothing to choose, so the box is hidden and gets no "All Ch."
    // entry. Otherwise that entry comes last and its index equals the channel count: with 4
    // channels, 0 to 3 are channels and 4 means all.
    if (channels == 1) {
        channelCombo_->hide();
        channelCombo_->setCurrentIndex(0);
    } else {
        channelCombo_->addItem(QStringLiteral("All Ch."));
    }
    layout->addWidget(channelCombo_);
    // Connected after the box is filled, since adding the first entry already changes the current
    // index and would call the slot on a half-built dock.
    connect(channelCombo_, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &CompensationsDockWidget::onChannelSelected);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    layout->addLayout(row);

    // This return and the one after the control query leave the group or the knob uncreated, which
    // is why the slots below test both pointers before use.
    if (vx4CommLib::hasCFastCompensation() != vx4CommLib::Success) {
        return;
    }
    cFastGroup_ = new CompensationsGroupBox(QStringLiteral("CFast"), horizontal);
    row->addWidget(cFastGroup_);
    for (int i = 0; i < channels; ++i) {
        cFastActivations_ << false;
    }
    connect(cFastGroup_, &CompensationsGroupBox::activateCompensation, this, &CompensationsDockWidget::switchOn);
    vx4CommLib::switchCFastCompensationOn(false);

    std::vector<std::string> options;
    if (vx4CommLib::getCFastCompensationOptions(options) == vx4CommLib::Success) {
        auto *optionsCombo = new QComboBox;
        optionsCombo->setObjectName(QStringLiteral("cFastOptions"));
        for (const std::string &option : options) {
            optionsCombo->addItem(QString::fromStdString(option));
        }
        cFastGroup_->insertWidget(optionsCombo);
        connect(optionsCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
                [](int index) { vx4CommLib::setCFastCompensationOptions(static_cast<uint16_t>(index)); });
    }

    vx4cl::CompensationControl_t control;
    if (vx4CommLib::getCFastCompensationControl(control) != vx4CommLib::Success) {
        return;
    }
    QSettings settings;
    for (int i = 0; i < channels; ++i) {
        // The settings hold a bare number, so prefix and unit come from the control; a channel
        // with nothing saved starts at the control's default value.
        cFastValues_ << vx4cl::Measurement_t(settings.value(cFastKey(i), control.value).toDouble(), control.prefix,
                                             control.unit);
    }
    cFastKnob_ = new CompensationKnob(knobTitle(control), control.min, control.max, control.decimals);
    cFastKnob_->setObjectName(QStringLiteral("cFastKnob"));
    // The control's `steps` is taken as a number of positions, one more than the intervals between
    // them: 101 positions make 100 steps. It has to precede setValue(), which snaps to the step
    // size.
    cFastKnob_->setSteps(static_cast<int>(std::lround(control.steps)) - 1);
    if (!cFastValues_.isEmpty()) {
        cFastKnob_->setValue(cFastValues_[0].value);
    }
    cFastGroup_->addWidget(cFastKnob_);
    // Connected after the first setValue(), so that loading a stored value is not taken for a
    // user's change and written back.
    connect(cFastKnob_, &CompensationKnob::valueChanged, this, &CompensationsDockWidget::applyCFast);

    // Every channel starts with its own stored value.
    for (int i = 0; i < channels; ++i) {
        vx4CommLib::setCompensatedChannel(static_cast<uint16_t>(i));
        vx4CommLib::setCFastCompensation(cFastValues_[i]);
    }
    // The loop leaves the last channel addressed; this returns to the first, which is the entry
    // the combo box starts on.
    vx4CommLib::setCompensatedChannel(0);
}

void CompensationsDockWidget::switchOn(bool on) {
    if (!allSelected()) {
        // No channel is passed: the call relies on onChannelSelected() having addressed the
        // selected one.
        vx4CommLib::switchCFastCompensationOn(on);
        cFastActivations_[selectedChannel_] = on;
        return;
    }
    // The library addresses one channel at a time.
    for (int i = 0; i < cFastActivations_.size(); ++i) {
        vx4CommLib::setCompensatedChannel(static_cast<uint16_t>(i));
        vx4CommLib::switchCFastCompensationOn(on);
        cFastActivations_[i] = on;
    }
}

void CompensationsDockWidget::storeValue(int channel, double value) {
    QSettings().setValue(cFastKey(channel), value);
    // Only the number changes; the prefix and unit set in the constructor stay, so `value` must be
    // in that prefix.
    cFastValues_[channel].value = value;
}

void CompensationsDockWidget::applyCFast(double value) {
    if (cFastValues_.isEmpty()) {
        return;
    }
    if (!allSelected()) {
        // Stored first, because the library is then given the measurement from the list, complete
        // with prefix and unit.
        storeValue(selectedChannel_, value);
        vx4CommLib::setCFastCompensation(cFastValues_[selectedChannel_]);
        return;
    }
    for (int i = 0; i < cFastValues_.size(); ++i) {
        storeValue(i, value);
        vx4CommLib::setCompensatedChannel(static_cast<uint16_t>(i));
        vx4CommLib::setCFastCompensation(cFastValues_[i]);
    }
}

void CompensationsDockWidget::onChannelSelected(int channelIdx) {
    // QComboBox reports -1 when no entry is current.
    if (channelIdx < 0) {
        return;
    }
    selectedChannel_ = channelIdx;
    if (!allSelected()) {
        vx4CommLib::setCompensatedChannel(static_cast<uint16_t>(channelIdx));
    }
    if (cFastGroup_ == nullptr) {
        return;
    }
    if (!allSelected()) {
        // The button only mirrors the flag already kept for this channel.
        cFastGroup_->setActivated(cFastActivations_[channelIdx]);
        if (cFastKnob_ != nullptr) {
            // Reported, and so stored and applied, only when it changes.
            cFastKnob_->setValue(cFastValues_[channelIdx].value);
        }
    } else {
        // What the dock shows now holds for every channel.
        emit cFastGroup_->activateCompensation(cFastGroup_->isActivated());
        // emitValue() reports even though the knob has not moved, so applyCFast() overwrites every
        // channel's value, the saved ones included. If channel 1 has 3 and channel 2 has 5,
        // choosing "All Ch." while 3 is shown leaves both at 3.
        if (cFastKnob_ != nullptr) {
            cFastKnob_->emitValue();
        }
    }
    // Read again after each selection, because the library may now be addressing a different
    // channel.
    vx4cl::CompensationControl_t control;
    if (cFastKnob_ != nullptr && vx4CommLib::getCFastCompensationControl(control) == vx4CommLib::Success) {
        cFastKnob_->setLimit(control.maxCompensable);
    }
}

void CompensationsDockWidget::onCompensateCFast(int channelIdx, vx4cl::Measurement_t cp) {
    // An index outside the current channels leaves the library's addressing as it is.
    if (channelIdx >= 0 && channelIdx < static_cast<int>(currentChannelsNum_)) {
        vx4CommLib::setCompensatedChannel(static_cast<uint16_t>(channelIdx));
    }
    vx4cl::CompensationControl_t control;
    if (cFastKnob_ == nullptr || cFastValues_.isEmpty() ||
        vx4CommLib::getCFastCompensationControl(control) != vx4CommLib::Success) {
        return;
    }
    // Neighbouring prefixes differ by a factor of 1000. If `cp` is one prefix above the knob's,
    // 0.005 becomes 0.005 * 1000 = 5; if one below, 5000 becomes 5; with equal prefixes the scale
    // is 1 and the value stays.
    const int p = cFastValues_[allSelected() ? 0 : selectedChannel_].prefix;
    const double scale = std::pow(1000.0, std::abs(cp.prefix - p));
    const double converted = cp.prefix > p ? cp.value * scale : cp.value / scale;
    cFastKnob_->setValue(converted);
    // setValue() reports only a change, so this makes sure the value is applied even if the knob
    // already stood there. Activation follows, once the value is in place.
    cFastKnob_->emitValue();
    cFastGroup_->activate(true);
}

void CompensationsDockWidget::onConfigurationChanged() {
    vx4cl::CompensationControl_t control;
    if (cFastKnob_ != nullptr && vx4CommLib::getCFastCompensationControl(control) == vx4CommLib::Success) {
        // The knob keeps its value where the new range allows. If it has to move, the report
        // reaches applyCFast(), so the adjusted value is stored and applied too.
        cFastKnob_->reconfigure(control.min, control.max, control.decimals,
                                static_cast<int>(std::lround(control.steps)) - 1, control.maxCompensable);
    }
}

void CompensationsDockWidget::onRecording(bool flag) {
    // Only the start of a recording produces a tag; `flag` is false when it ends.
    if (!flag || cFastKnob_ == nullptr || cFastValues_.isEmpty()) {
        return;
    }
    QString tag = QStringLiteral("Cp\n");
    // With several channels each gets a numbered entry: with the first on and the second off, the
    // tag has " c1 " and the value's label, then " c2 off". A single channel gets no number.
    if (cFastValues_.size() > 1) {
        for (int i = 0; i < cFastValues_.size(); ++i) {
            if (cFastActivations_[i]) {
                tag += QStringLiteral(" c%1 ").arg(i + 1) + QString::fromStdString(cFastValues_[i].label(5));
            } else {
                tag += QStringLiteral(" c%1 off").arg(i + 1);
            }
        }
    } else {
        tag += cFastActivations_[0] ? " " + QString::fromStdString(cFastValues_[0].label(5)) : QStringLiteral(" off");
    }
    // The time mark is emitted before the text, so directly connected receivers get them in that
    // order.
    emit markTagTime(0);
    emit saveTagString(tag);
}
