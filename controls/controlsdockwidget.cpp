/*
 * Builds a dock of device controls from the option lists the device library reports, and sends
 * each choice back to it. The constructor reads the channel counts, creates the sections from top
 * to bottom and then applies the voltage range. A button's index is also the index into the
 * matching option list, so lists and buttons must stay in the same order. The range and rate
 * handlers call the library first and store or announce the new value only after Success. While a
 * recording runs, rangesLocked_ refuses current and general-purpose range changes, whether they
 * come from a button or from other code.
 */
#include "controls/controlsdockwidget.h"

#include "controls/filteroptions.h"

#include "devicelib/vx4commlib.h"
#include "widgets/collapsiblesection.h"
#include "widgets/steppedspinbox.h"
#include "widgets/widgetavailability.h"

#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegion>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int labelPrecision = 8;
// These have the values of Qt::Horizontal and Qt::Vertical, passed as plain ints.
constexpr int horizontal = 1;
constexpr int vertical = 2;
// LEDs the device gives no colour for.
constexpr uint32_t greyLed = 0x808080;

QString text(const std::string &s) {
    return QString::fromStdString(s);
}

// Decimals a value of that step needs: whole within 0.05 after shifting,
// at most 3.
int decimalsForStep(double step) {
    int decimals = 0;
    double scaled = step;
    // A step of 0.25 is tried as 0.25, 2.5 and 25, so it gets 2 decimals. The test for scaled
    // below 1 keeps a step such as 0.01 from passing as a whole 0. The limit of 3 ends the loop
    // for a step of 0, which no scaling makes whole.
    while ((std::fabs(scaled - std::round(scaled)) > 0.05 || scaled < 1.0) && decimals < 3) {
        ++decimals;
        scaled *= 10.0;
    }
    return decimals;
}

} // namespace

ControlsDockWidget::ControlsDockWidget() : QDockWidget(nullptr) {
    auto *content = new QWidget(this);
    content->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    setWidget(content);
    setWindowTitle(QStringLiteral("Controls"));
    layout_ = new QVBoxLayout(content);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(1);

    // Must come before the sections are created: the current and general-purpose sections loop
    // over these counts, and the current channel count doubles as the "every channel" index.
    vx4CommLib::getChannelsNumber(voltageChannelsNum_, currentChannelsNum_, gpChannelsNum_);

    createVoltageRangeSection();
    createFilterSection(StimulusFilter);
    createCurrentRangeSections();
    createGpRangeSections();
    createSamplingSections();
    createVoltageReference();
    createFilterSection(ReferenceFilter);
    createLeds();
    createCustomControls();
    // Reads the range indices that both createFilterSection calls store, so it has to follow them,
    // and it has to precede the applyFilterAvailability call below.
    buildFilterAvailability();
    layout_->addSpacerItem(new QSpacerItem(1, 1, QSizePolicy::Fixed, QSizePolicy::Expanding));

    // The voltage range in force decides which filters are offered.
    if (voltageRangeSection_ != nullptr) {
        const int idx = voltageRangeSection_->getCurrentIndex();
        if (vx4CommLib::setVoltageRange(static_cast<uint16_t>(idx)) == vx4CommLib::Success) {
            emit voltageRangeChanged(voltageRanges_[static_cast<size_t>(idx)]);
            applyFilterAvailability(idx);
        }
    }
}

ControlsDockWidget::~ControlsDockWidget() = default;

CollapsibleSection *ControlsDockWidget::addSection(const QString &title, int orientation) {
    // Created without a parent. Adding the section to layout_ hands it to the content widget, so
    // every caller must do that or the section is neither shown nor deleted with the dock.
    auto *section = new CollapsibleSection(title, orientation);
    section->setObjectName(title);
    return section;
}

template <typename Handler>
CollapsibleSection *ControlsDockWidget::addChoiceSection(const QString &title, const QStringList &texts, int defaultIdx,
                                                         Handler handler) {
    CollapsibleSection *section = addSection(title, vertical);
    // Connected before any button exists, so a toggle raised by checking the default already
    // reaches the handler. Handlers passed here must therefore cope with a dock that is only
    // partly built.
    connect(section, &CollapsibleSection::buttonToggled, this, handler);
    layout_->addWidget(section);
    // With a single option there is nothing to choose: the section only holds the fixed text and
    // stays hidden. It still exists, so callers can keep and use the pointer.
    if (texts.size() == 1) {
        section->setFixedOption(texts.front());
        section->hide();
    } else {
        section->setShowSelection(true);
        for (int i = 0; i < texts.size(); ++i) {
            section->addRadioButton(texts[i], i == defaultIdx);
        }
        section->setExclusive(true);
    }
    return section;
}

void ControlsDockWidget::createVoltageRangeSection() {
    uint16_t defaultIdx = 0;
    std::vector<std::string> extensions;
    vx4CommLib::getVoltageRanges(voltageRanges_, defaultIdx, extensions);
    // Without ranges no section is made, which is why the constructor and onRecording test the
    // pointer before using it.
    if (voltageRanges_.empty()) {
        return;
    }
    QStringList texts;
    for (size_t i = 0; i < voltageRanges_.size(); ++i) {
        QString label = text(voltageRanges_[i].label(labelPrecision));
        // The list of extensions may be shorter than the list of ranges; a range without one keeps
        // its plain label.
        if (i < extensions.size()) {
            label += " - " + text(extensions[i]);
        }
        texts << label;
    }
    voltageRangeSection_ = addChoiceSection(QStringLiteral("Voltage range"), texts, defaultIdx,
                                            &ControlsDockWidget::onVoltageRangeToggled);
}

void ControlsDockWidget::createCurrentRangeSections() {
    std::vector<uint16_t> defaults;
    vx4CommLib::getCurrentRanges(currentRanges_, defaults);
    currentRangesNum_ = static_cast<int>(currentRanges_.size());
    // The library gives the defaults of one device's channels; a channel of
    // a further device takes the default of the same channel of its device.
    auto defaultOf = [&defaults](uint32_t channel) {
        // With defaults for 4 channels, channel 5 takes defaults[1]. The empty test also keeps the
        // modulo from dividing by zero.
        return defaults.empty() ? 0 : defaults[channel % defaults.size()];
    };
    currentRangeIdx_ = defaultOf(0);
    if (currentRanges_.empty()) {
        return;
    }
    QStringList texts;
    for (const vx4cl::RangedMeasurement_t &range : currentRanges_) {
        texts << text(range.label(labelPrecision));
    }

    if (vx4CommLib::hasAutoCurrentRange() != vx4CommLib::Success) {
        // One section for every channel, with "Auto" after the ranges.
        CollapsibleSection *section = addSection(QStringLiteral("Current range"), vertical);
        connect(section, &CollapsibleSection::buttonToggled, this, [this](int index, bool on) {
            // An index equal to the channel count stands for every channel. With 4 current
            // channels, 0 to 3 address one channel each and 4 addresses all of them;
            // applyCurrentRange relies on the same rule.
            onCurrentRangeToggled(index, static_cast<int>(currentChannelsNum_), on);
        });
        layout_->addWidget(section);
        if (texts.size() == 1) {
            section->setFixedOption(texts.front());
            section->hide();
        } else {
            section->setShowSelection(true);
            for (int i = 0; i < texts.size(); ++i) {
                section->addRadioButton(texts[i], i == currentRangeIdx_);
            }
            // "Auto" must be added last, so that its index equals currentRangesNum_. With 4 ranges
            // the buttons 0 to 3 are ranges and 4 is "Auto", which is how onCurrentRangeToggled
            // tells them apart.
            section->addRadioButton(QStringLiteral("Auto"), false);
            section->setExclusive(true);
        }
        currentRangeSections_ << section;
        return;
    }

    for (uint32_t channel = 0; channel < currentChannelsNum_; ++channel) {
        const int c = static_cast<int>(channel);
        // Each section's handler carries its own channel number, because buttonToggled only
        // delivers the button index and the state.
        currentRangeSections_ << addChoiceSection(
            QStringLiteral("Current range %1").arg(channel + 1), texts, defaultOf(channel),
            [this, c](int index, bool on) { onCurrentRangeToggled(index, c, on); });
    }
}

void ControlsDockWidget::createGpRangeSections() {
    std::vector<uint16_t> defaults;
    std::vector<std::string> names;
    if (vx4CommLib::getGpRanges(gpRanges_, defaults, names) != vx4CommLib::Success) {
        // Emptying the list makes onSetGpRange turn down every channel, since it checks the
        // channel against this size.
        gpRanges_.clear();
        return;
    }
    // Both lists get an entry for every element of gpRanges_, also for one that ends up without a
    // section, so all three can be indexed by channel number.
    for (size_t g = 0; g < gpRanges_.size(); ++g) {
        gpRangesNum_.push_back(static_cast<int>(gpRanges_[g].size()));
        selectedGpRanges_.push_back(g < defaults.size() ? defaults[g] : 0);
    }
    for (uint32_t g = 0; g < gpChannelsNum_ && g < gpRanges_.size(); ++g) {
        QStringList texts;
        for (const vx4cl::RangedMeasurement_t &range : gpRanges_[g]) {
            texts << text(range.label(labelPrecision));
        }
        if (texts.isEmpty()) {
            continue;
        }
        // Captured because the position in gpRangeSections_ can differ from the channel: if
        // channel 0 has no ranges, the first section belongs to channel 1.
        const int channel = static_cast<int>(g);
        gpRangeSections_ << addChoiceSection(
            g < names.size() ? text(names[g]) : QString(), texts, selectedGpRanges_[g],
            [this, channel](int index, bool on) { onGpRangeToggled(index, channel, on); });
    }
}

// The nominal rates only label the buttons, while the real rates are what gets stored and
// announced. Both lists are read with the same index, so entry n of one must describe entry n of
// the other.
void ControlsDockWidget::createSamplingSections() {
    uint16_t defaultIdx = 0;
    vx4CommLib::getSamplingRates(nominalSamplingRates_, defaultIdx);
    vx4CommLib::getRealSamplingRates(realSamplingRates_);
    if (!nominalSamplingRates_.empty()) {
        QStringList texts;
        for (const vx4cl::Measurement_t &rate : nominalSamplingRates_) {
            texts << text(rate.label(labelPrecision));
        }
        samplingRateSection_ = addChoiceSection(QStringLiteral("Sampling rate"), texts, defaultIdx,
                                                &ControlsDockWidget::onSamplingRateToggled);
    }

    if (vx4CommLib::getOversamplingRatios(oversamplingRatios_) != vx4CommLib::Success) {
        // An empty list leaves onOversamplingRatioToggled without a valid index, and no section is
        // created for it.
        oversamplingRatios_.clear();
        return;
    }
    oversamplingSection_ = addSection(QStringLiteral("Oversampling"), vertical);
    connect(oversamplingSection_, &CollapsibleSection::buttonToggled, this,
            &ControlsDockWidget::onOversamplingRatioToggled);
    layout_->addWidget(oversamplingSection_);
    oversamplingSection_->setShowSelection(true);
    for (size_t i = 0; i < oversamplingRatios_.size(); ++i) {
        oversamplingSection_->addRadioButton(QStringLiteral("x%1").arg(oversamplingRatios_[i]), i == 0);
    }
    oversamplingSection_->setExclusive(true);
}

void ControlsDockWidget::createFilterSection(FilterKind_t kind) {
    const bool stimulus = kind == StimulusFilter;
    std::vector<vx4cl::Measurement_t> &options = stimulus ? stimulusFilterOptions_ : referenceFilterOptions_;
    uint16_t defaultIdx = 0;
    int16_t rangeIdx = -1;
    const vx4CommLib::ErrorCodes_t code = stimulus ? vx4CommLib::getVoltageStimulusLpfs(options, defaultIdx, rangeIdx)
                                                   : vx4CommLib::getVoltageReferenceLpfs(options, defaultIdx, rangeIdx);
    if (code != vx4CommLib::Success || options.empty()) {
        // A filter the device does not offer leaves no options and no section behind;
        // applyFilterAvailability passes over a missing section.
        options.clear();
        return;
    }
    CollapsibleSection *section = addSection(
        stimulus ? QStringLiteral("Voltage command filter") : QStringLiteral("Voltage reference filter"), vertical);
    if (stimulus) {
        connect(section, &CollapsibleSection::buttonToggled, this, &ControlsDockWidget::onVoltageStimulusLpfToggled);
        stimulusFilterSection_ = section;
        stimulusFilterRangeIdx_ = rangeIdx;
    } else {
        connect(section, &CollapsibleSection::buttonToggled, this, &ControlsDockWidget::onVoltageReferenceLpfToggled);
        referenceFilterSection_ = section;
        referenceFilterRangeIdx_ = rangeIdx;
    }

    // The order of the cut-offs matters twice: it goes into the choice of the bandwidth names, and
    // the stored ascending flag later tells applyFilterAvailability at which end the lowest
    // cut-off is.
    const bool descending = filterOptionsDescending(options);
    (stimulus ? stimulusFilterAscending_ : referenceFilterAscending_) = !descending;
    const QStringList names = bandwidthNames(options.size(), descending);

    layout_->addWidget(section);
    if (options.size() == 1) {
        section->setFixedOption(text(options[0].label(labelPrecision)));
        section->hide();
        return;
    }
    section->setShowSelection(true);
    for (size_t i = 0; i < options.size(); ++i) {
        QString label = text(options[i].label(labelPrecision));
        // The names may be missing, in which case the buttons show the cut-off alone.
        if (!names.isEmpty()) {
            label += " - " + names[static_cast<int>(i)];
        }
        section->addRadioButton(label, i == defaultIdx);
    }
    section->setExclusive(true);
}

void ControlsDockWidget::createVoltageReference() {
    uint16_t defaultIdx = 0;
    if (vx4CommLib::getVoltageReferenceRanges(voltageReferenceRanges_, defaultIdx) != vx4CommLib::Success ||
        voltageReferenceRanges_.empty()) {
        voltageReferenceRanges_.clear();
        return;
    }
    QStringList texts;
    for (const vx4cl::RangedMeasurement_t &range : voltageReferenceRanges_) {
        texts << text(range.label(labelPrecision));
    }
    // This section is connected before the spin box below is created. The null test in
    // onVoltageReferenceRangeToggled covers a toggle that arrives in between.
    voltageReferenceRangeSection_ = addChoiceSection(QStringLiteral("Voltage reference range"), texts, defaultIdx,
                                                     &ControlsDockWidget::onVoltageReferenceRangeToggled);

    auto *row = new QFrame;
    row->setLineWidth(1);
    row->setMidLineWidth(1);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setSpacing(1);
    rowLayout->setContentsMargins(1, 1, 1, 1);
    rowLayout->addWidget(new QLabel(QStringLiteral("Voltage reference")), 0, Qt::AlignLeft);
    voltageReferenceSpinBox_ = new SteppedSpinBox;
    voltageReferenceSpinBox_->setObjectName(QStringLiteral("voltageReference"));
    // A default index beyond the list falls back to the first range instead of reading past the
    // end.
    const size_t shown = defaultIdx < voltageReferenceRanges_.size() ? defaultIdx : 0;
    voltageReferenceSpinBox_->setMeasurementRange(voltageReferenceRanges_[shown], 0);
    voltageReferenceSpinBox_->setValue(0.0);
    rowLayout->addWidget(voltageReferenceSpinBox_, 0, Qt::AlignLeft);
    rowLayout->addWidget(new QLabel(QStringLiteral("mV")), 1, Qt::AlignLeft);
    layout_->addWidget(row);

    // editingFinished comes on Enter or when the box loses focus, so a half-typed number is not
    // sent to the device. reapplyVoltageReference emits the same signal to send the value again.
    connect(voltageReferenceSpinBox_, &QDoubleSpinBox::editingFinished, this,
            [this] { vx4CommLib::setVoltageReference(voltageReferenceSpinBox_->getValue()); });
    // Setting the value in code does not emit editingFinished, so the starting value is sent
    // explicitly to match what the box shows.
    vx4CommLib::setVoltageReference(voltageReferenceSpinBox_->getValue());
}

void ControlsDockWidget::createLeds() {
    ledSection_ = addSection(QStringLiteral("LEDs"), horizontal);
    layout_->addWidget(ledSection_);
    connect(ledSection_, &CollapsibleSection::buttonToggled, this, &ControlsDockWidget::onLedToggled);
    uint16_t count = 0;
    if (vx4CommLib::getLedsNumber(count) != vx4CommLib::Success) {
        ledSection_->hide();
        return;
    }
    std::vector<uint32_t> colors;
    vx4CommLib::getLedsColors(colors);
    // LEDs are independent of each other: several may be lit at once, and a second click switches
    // one off again.
    ledSection_->setExclusive(false);
    for (uint16_t i = 0; i < count; ++i) {
        ledSection_->addButton(createLedButton(i < colors.size() ? colors[i] : greyLed), true);
    }
    ledSection_->addStretch();
}

// The colour is packed as 0xRRGGBB: 0xFF8000 gives rgb(255, 128, 0). The elliptic mask cuts the
// square button to a disc 18 pixels wide, which also limits where it can be clicked.
QPushButton *ControlsDockWidget::createLedButton(uint32_t color) {
    auto *button = new QPushButton;
    button->setCheckable(true);
    button->setChecked(false);
    button->setFixedSize(20, 20);
    button->setMask(QRegion(QRect(0, 0, 18, 18), QRegion::Ellipse));
    button->setStyleSheet(QStringLiteral("background-color: rgb(%1, %2, %3)")
                              .arg((color >> 16) & 0xFF)
                              .arg((color >> 8) & 0xFF)
                              .arg(color & 0xFF));
    return button;
}

void ControlsDockWidget::createCustomControls() {
    std::vector<std::string> flagNames;
    std::vector<bool> flagDefaults;
    if (vx4CommLib::getCustomFlags(flagNames, flagDefaults) == vx4CommLib::Success) {
        for (size_t i = 0; i < flagNames.size(); ++i) {
            const auto idx = static_cast<uint16_t>(i);
            const bool on = i < flagDefaults.size() && flagDefaults[i];
            auto *button = new QPushButton(text(flagNames[i]));
            button->setCheckable(true);
            button->setChecked(on);
            // clicked follows a user's click but not setChecked, so the default is not sent by the
            // connection and needs the explicit call below.
            connect(button, &QPushButton::clicked, this,
                    [idx](bool checked) { vx4CommLib::setCustomFlag(idx, checked); });
            vx4CommLib::setCustomFlag(idx, on);
            layout_->addWidget(button);
        }
    }

    std::vector<std::string> optionNames;
    std::vector<std::vector<std::string>> choices;
    std::vector<uint16_t> optionDefaults;
    if (vx4CommLib::getCustomOptions(optionNames, choices, optionDefaults) == vx4CommLib::Success) {
        // The loop ends with the shorter list. An option without choices is skipped, yet idx
        // remains the position in the library's list, so later options still address the right
        // entry.
        for (size_t i = 0; i < optionNames.size() && i < choices.size(); ++i) {
            if (choices[i].empty()) {
                continue;
            }
            const auto idx = static_cast<uint16_t>(i);
            const uint16_t choice = i < optionDefaults.size() ? optionDefaults[i] : 0;
            vx4CommLib::setCustomOption(idx, choice);
            CollapsibleSection *section = addSection(text(optionNames[i]), vertical);
            section->setShowSelection(true);
            for (size_t k = 0; k < choices[i].size(); ++k) {
                section->addRadioButton(text(choices[i][k]), k == choice);
            }
            section->setExclusive(true);
            layout_->addWidget(section);
            // Connected after the default is checked: the default goes out once.
            connect(section, &CollapsibleSection::buttonToggled, this, [this, idx](int index, bool on) {
                // A button going off is ignored, since the one going on carries the new choice.
                // The real sampling rates are read again only if the library accepted it.
                if (on && vx4CommLib::setCustomOption(idx, static_cast<uint16_t>(index)) == vx4CommLib::Success) {
                    refreshRealSamplingRates();
                }
            });
        }
    }

    std::vector<std::string> doubleNames;
    std::vector<vx4cl::RangedMeasurement_t> ranges;
    std::vector<double> doubleDefaults;
    if (vx4CommLib::getCustomDoubles(doubleNames, ranges, doubleDefaults) == vx4CommLib::Success) {
        for (size_t i = 0; i < doubleNames.size() && i < ranges.size(); ++i) {
            const auto idx = static_cast<uint16_t>(i);
            const vx4cl::RangedMeasurement_t &range = ranges[i];
            auto *label = new QLabel(text(doubleNames[i]) + " [" + text(vx4cl::prefixText(range.prefix)) +
                                     text(range.unit) + "]");
            // A QLabel guesses the format by default; plain text shows a name containing something
            // like a tag literally.
            label->setTextFormat(Qt::PlainText);
            layout_->addWidget(label);
            auto *box = new QDoubleSpinBox;
            box->setObjectName(text(doubleNames[i]));
            // The order of these calls matters. QDoubleSpinBox rounds its limits and value to the
            // decimals set, and clamps the value to the range set. With its defaults of 2 decimals
            // and 0 to 99.99, a value of 0.125 would be rounded and one of 500 cut down.
            box->setDecimals(decimalsForStep(range.step));
            box->setRange(range.min, range.max);
            const double value = i < doubleDefaults.size() ? doubleDefaults[i] : range.min;
            box->setValue(value);
            connect(box, &QDoubleSpinBox::editingFinished, this,
                    [idx, box] { vx4CommLib::setCustomDouble(idx, box->value()); });
            vx4CommLib::setCustomDouble(idx, value);
            layout_->addWidget(box);
        }
    }
}

void ControlsDockWidget::buildFilterAvailability() {
    filterAvailability_ = filterAvailability(voltageRanges_.size(), stimulusFilterRangeIdx_, referenceFilterRangeIdx_);
}

void ControlsDockWidget::applyFilterAvailability(int voltageRangeIdx) {
    // The table is still empty while the sections are being created, so a voltage range toggle at
    // that time ends here. The constructor therefore applies the range once more when everything
    // is built.
    if (voltageRangeIdx < 0 || static_cast<size_t>(voltageRangeIdx) >= filterAvailability_.size()) {
        return;
    }
    const int code = filterAvailability_[static_cast<size_t>(voltageRangeIdx)];
    struct Filter_t {
        CollapsibleSection *section;
        bool available;
        bool ascending;
        size_t optionsNum;
    };
    const Filter_t filters[] = {
        {stimulusFilterSection_, (code & CommandFilterOffered) != 0, stimulusFilterAscending_,
         stimulusFilterOptions_.size()},
        {referenceFilterSection_, (code & ReferenceFilterOffered) != 0, referenceFilterAscending_,
         referenceFilterOptions_.size()},
    };
    for (const Filter_t &filter : filters) {
        if (filter.section == nullptr) {
            continue;
        }
        if (filter.available) {
            setWidgetAvailability(filter.section, true, QString());
        } else {
            setWidgetAvailability(filter.section, false,
                                  QStringLiteral("Filtering option not available\nfor this voltage range"));
            // The lowest cut-off is applied while the filter is not offered.
            filter.section->onClickButton(filter.ascending ? 0 : static_cast<int>(filter.optionsNum) - 1);
        }
    }
}

// A new range changes what the box can express, so its value has to go to the device again.
// Emitting editingFinished runs the handler connected in createVoltageReference. The spin box must
// exist; both callers test it first.
void ControlsDockWidget::reapplyVoltageReference(const vx4cl::RangedMeasurement_t &range) {
    voltageReferenceSpinBox_->setMeasurementRange(range, 0);
    emit voltageReferenceSpinBox_->editingFinished();
}

void ControlsDockWidget::onVoltageReferenceRangeToggled(int index, bool on) {
    if (!on || index < 0 || static_cast<size_t>(index) >= voltageReferenceRanges_.size()) {
        return;
    }
    if (vx4CommLib::setVoltageReferenceRange(static_cast<uint16_t>(index)) == vx4CommLib::Success &&
        voltageReferenceSpinBox_ != nullptr) {
        reapplyVoltageReference(voltageReferenceRanges_[static_cast<size_t>(index)]);
    }
}

void ControlsDockWidget::onVoltageRangeToggled(int index, bool on) {
    if (!on || index < 0 || static_cast<size_t>(index) >= voltageRanges_.size()) {
        return;
    }
    // If the library refuses the range, neither the signal nor the filter change follows, so
    // listeners and filters stay with the range in force.
    if (vx4CommLib::setVoltageRange(static_cast<uint16_t>(index)) != vx4CommLib::Success) {
        return;
    }
    emit voltageRangeChanged(voltageRanges_[static_cast<size_t>(index)]);
    applyFilterAvailability(index);
}

void ControlsDockWidget::onCurrentRangeToggled(int index, int channelIdx, bool on) {
    if (!on) {
        return;
    }
    if (index >= currentRangesNum_) {
        // "Auto" sends nothing to the device here; it only announces the mode. The ranges then
        // arrive through onSetCurrentRange.
        emit currentRangeAuto(true);
        return;
    }
    emit currentRangeAuto(false);
    applyCurrentRange(index, channelIdx);
}

// Unlike a click on a range button, this does not emit currentRangeAuto(false), so a range set
// this way does not end automatic ranging. An index at or past the "Auto" button is ignored.
void ControlsDockWidget::onSetCurrentRange(int index, int channelIdx) {
    if (index >= currentRangesNum_) {
        return;
    }
    applyCurrentRange(index, channelIdx);
}

void ControlsDockWidget::applyCurrentRange(int index, int channelIdx) {
    const int channels = static_cast<int>(currentChannelsNum_);
    // channelIdx may equal the channel count, meaning every channel, hence the test with > and not
    // >=. The upper limit of index is not tested here: both callers have to rule out values from
    // currentRangesNum_ on.
    if (index < 0 || rangesLocked_ || channelIdx < 0 || channelIdx > channels) {
        return;
    }
    if (vx4CommLib::setCurrentRange(static_cast<uint16_t>(index), static_cast<uint16_t>(channelIdx)) !=
        vx4CommLib::Success) {
        return;
    }
    // Stored only once accepted: automatic ranging steps from the range in force.
    currentRangeIdx_ = index;
    const vx4cl::RangedMeasurement_t &range = currentRanges_[static_cast<size_t>(index)];
    if (channelIdx < channels) {
        emit currentRangeChanged(range, channelIdx);
        return;
    }
    // Listeners get one signal per channel and never see the "every channel" index: with 4
    // channels, a channelIdx of 4 becomes signals for 0 to 3.
    for (int ch = 0; ch < channels; ++ch) {
        emit currentRangeChanged(range, ch);
    }
}

void ControlsDockWidget::onGpRangeToggled(int index, int channelIdx, bool on) {
    if (on) {
        onSetGpRange(index, channelIdx);
    }
}

void ControlsDockWidget::onSetGpRange(int index, int channelIdx) {
    if (channelIdx < 0 || static_cast<uint32_t>(channelIdx) >= gpChannelsNum_ ||
        static_cast<size_t>(channelIdx) >= gpRanges_.size()) {
        return;
    }
    const auto g = static_cast<size_t>(channelIdx);
    // gpRangesNum_ is indexed only after the channel has been checked above. A change during a
    // recording is dropped without any signal.
    if (index < 0 || index >= gpRangesNum_[g] || rangesLocked_) {
        return;
    }
    if (vx4CommLib::setGpRange(static_cast<uint16_t>(index), static_cast<uint16_t>(channelIdx)) !=
        vx4CommLib::Success) {
        return;
    }
    selectedGpRanges_[g] = index;
    // A general-purpose range can move the voltage reference range.
    vx4cl::RangedMeasurement_t referenceRange;
    if (voltageReferenceSpinBox_ != nullptr &&
        vx4CommLib::getVoltageReferenceRange(referenceRange) == vx4CommLib::Success) {
        // The reference is read back and sent again before gpRangeChanged goes out, so listeners
        // are told once the reference has been updated too.
        reapplyVoltageReference(referenceRange);
    }
    emit gpRangeChanged(gpRanges_[g][static_cast<size_t>(index)], channelIdx);
}

void ControlsDockWidget::onSamplingRateToggled(int index, bool on) {
    // Checked against the real rates, not the nominal ones, because that is the list read below.
    if (!on || index < 0 || static_cast<size_t>(index) >= realSamplingRates_.size()) {
        return;
    }
    if (vx4CommLib::setSamplingRate(static_cast<uint16_t>(index)) != vx4CommLib::Success) {
        return;
    }
    baseSamplingRate_ = realSamplingRates_[static_cast<size_t>(index)];
    announceSamplingRate();
}

void ControlsDockWidget::onOversamplingRatioToggled(int index, bool on) {
    if (!on || index < 0 || static_cast<size_t>(index) >= oversamplingRatios_.size()) {
        return;
    }
    if (vx4CommLib::setOversamplingRatio(static_cast<uint16_t>(index)) != vx4CommLib::Success) {
        return;
    }
    // Stored only after Success, since every later rate announcement multiplies by it, including
    // those caused by a new base rate.
    oversamplingRatio_ = oversamplingRatios_[static_cast<size_t>(index)];
    announceSamplingRate();
}

void ControlsDockWidget::refreshRealSamplingRates() {
    // An option may divide the device's clock: its real rates are read again
    // and a changed rate goes out as a rate change, so that time axes,
    // recordings and the loss check follow the rows the device now sends.
    std::vector<vx4cl::Measurement_t> rates;
    // A list of another length would no longer line up with the buttons, so the old rates are
    // kept.
    if (vx4CommLib::getRealSamplingRates(rates) != vx4CommLib::Success || rates.size() != realSamplingRates_.size()) {
        return;
    }
    realSamplingRates_ = rates;
    const int index = samplingRateSection_ != nullptr ? samplingRateSection_->getCurrentIndex() : -1;
    if (index < 0 || static_cast<size_t>(index) >= rates.size()) {
        return;
    }
    const vx4cl::Measurement_t &rate = rates[static_cast<size_t>(index)];
    // An unchanged rate is not announced, which spares listeners a needless rate change. The
    // prefix is compared as well, because 1 with a kilo prefix and 1 without are different rates.
    if (rate.value == baseSamplingRate_.value && rate.prefix == baseSamplingRate_.prefix) {
        return;
    }
    baseSamplingRate_ = rate;
    announceSamplingRate();
}

void ControlsDockWidget::announceSamplingRate() {
    // The ratio multiplies the value and leaves the prefix alone: 500 kHz with a ratio of 4
    // becomes 2000 kHz, not 2 MHz. The signal carries the base rate first and the multiplied one
    // second.
    samplingRate_ = vx4cl::Measurement_t(baseSamplingRate_.value * oversamplingRatio_, baseSamplingRate_.prefix,
                                         baseSamplingRate_.unit);
    emit samplingRateChanged(baseSamplingRate_, samplingRate_);
}

void ControlsDockWidget::onVoltageStimulusLpfToggled(int index, bool on) {
    if (on && index >= 0) {
        vx4CommLib::setVoltageStimulusLpf(static_cast<uint16_t>(index));
    }
}

void ControlsDockWidget::onVoltageReferenceLpfToggled(int index, bool on) {
    if (on && index >= 0) {
        vx4CommLib::setVoltageReferenceLpf(static_cast<uint16_t>(index));
    }
}

void ControlsDockWidget::onLedToggled(int index, bool on) {
    // Both states are passed on, unlike in the other handlers, because switching an LED off is a
    // command of its own.
    if (index >= 0) {
        vx4CommLib::switchLedOn(static_cast<uint16_t>(index), on);
    }
}

void ControlsDockWidget::onRequestSamplingRate(int rateIndex) {
    // Going through the button rather than the library keeps a requested rate on the same path as
    // a user's click, including the checks in onSamplingRateToggled.
    if (samplingRateSection_ != nullptr) {
        samplingRateSection_->onClickButton(rateIndex);
    }
}

void ControlsDockWidget::onRecording(bool flag) {
    // Disabling the buttons stops only the user; this flag also stops onSetCurrentRange and
    // onSetGpRange when other code calls them.
    rangesLocked_ = flag;
    // The general-purpose ranges too: a click refused while recording would
    // leave its button showing a range the device is not in.
    for (CollapsibleSection *section : currentRangeSections_ + gpRangeSections_) {
        section->onSetEnabled(!flag);
    }
    // A device may lack some of these controls, so each pointer is tested. Filters, LEDs and
    // custom controls are not touched and stay usable during a recording.
    for (CollapsibleSection *section : {voltageRangeSection_, samplingRateSection_, oversamplingSection_}) {
        if (section != nullptr) {
            section->onSetEnabled(!flag);
        }
    }
}
