/*
 * Shows the state of an acquisition: lamps for saturation and lost data, bandwidth, measured rate
 * and, if the device answers, a temperature; its filter controls also set the device's raw data
 * filter. Outside events arrive through slots, of which the sampling rate one also sets the limits
 * of the cut-off. A cut-off read from the settings stays pending until a usable rate arrives or
 * the user edits the value, and saving respects that. The layout has to exist before the
 * constructor connects signals and loads settings, since both use its widgets.
 */
#include "app/acquisitioninfodockwidget.h"

#include "devicelib/vx4commlib.h"
#include "resources/resources.h"
#include "widgets/activationbutton.h"
#include "widgets/sharedimages.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One step above no prefix. The cut-off, its limits and both sampling rates are kept in it, so
// their plain values can be compared.
constexpr int kilo = vx4cl::noPrefixIndex + 1;

// Loading and saving share these two keys; a key changed here would make settings already stored
// fall back to their defaults.
const char *const cutoffKey = "Parameters/Filters/rawFilterCutoffFrequency";
const char *const filterTypeKey = "Parameters/Filters/rawFilterType";
constexpr int defaultFilterType = 0;
// Has to match the number of entries buildLayout puts in the filter type box, as it bounds the
// stored index.
constexpr int filterTypesNum = 2;

const char *const lampOffImage = ":/imgs/led off.png";
const char *const lampOnImage = ":/imgs/red led on.png";
constexpr int lampSize = 32;
const char *const lostDataIdleTip = "Lost data LED";
// How long the saturation lamp stays lit after the latest report.
constexpr int saturationHoldMs = 500;
constexpr int temperaturePeriodMs = 1000;

const char *const valueStyle = "font-size:12px; font-weight:bold";

// Every device connects with its raw-data filter off (this cut-off and kind
// are only placeholders for the device's stored state).
const vx4cl::Measurement_t initialFilterCutoff(0.1, kilo, "Hz");

QString text(const std::string &s) {
    return QString::fromStdString(s);
}

QLabel *valueLabel(const QString &initialText, const char *objectName, QWidget *parent) {
    auto *label = new QLabel(initialText, parent);
    label->setObjectName(QLatin1String(objectName));
    // Shown as given: a device's answer is never taken for rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QHBoxLayout *row(int margins, int spacing) {
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(margins, margins, margins, margins);
    layout->setSpacing(spacing);
    return layout;
}

QVBoxLayout *column(int margins, int spacing) {
    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(margins, margins, margins, margins);
    layout->setSpacing(spacing);
    return layout;
}

// The settings store may hold anything (a hand-edited file, another
// version's value): only a finite number is taken as the cut-off.
double storedCutoff(const QSettings &settings, double defaultValue) {
    bool ok = false;
    // The conversion clears ok for text that is no number, but "nan" and "inf" convert
    // successfully, hence the separate finite test. The limits are not checked here, as the spin
    // box clamps the value when it is set.
    const double value = settings.value(QLatin1String(cutoffKey), defaultValue).toDouble(&ok);
    return ok && std::isfinite(value) ? value : defaultValue;
}

// Only an index of the filter type box is taken; anything else is low pass.
int storedFilterType(const QSettings &settings) {
    bool ok = false;
    // A missing key gives 0 as well; a stored 2 is refused, since only 0 and 1 exist.
    const int value = settings.value(QLatin1String(filterTypeKey), defaultFilterType).toInt(&ok);
    return ok && value >= 0 && value < filterTypesNum ? value : defaultFilterType;
}

} // namespace

// The range of 0 to 1 kHz in steps of 0.5 serves only until the first usable sampling rate
// replaces it.
AcquisitionInfoDockWidget::AcquisitionInfoDockWidget()
    : cutoffRange_(0.0, 1.0, 0.5, kilo, "Hz"), baseSamplingRate_(0.0, kilo, "Hz"), samplingRate_(0.0, kilo, "Hz"),
      lowEdge_(0.0, kilo, "Hz"), highEdge_(0.0, kilo, "Hz"), measuredRate_(0.0, vx4cl::noPrefixIndex, "sps") {
    // Comes first because buildLayout reads the lamp images from resource paths.
    vx4::initResources();
    setWindowTitle(QStringLiteral("Acquisition info"));
    buildLayout();

    std::vector<vx4cl::Measurement_t> temperatures;
    // Whether there is a temperature display is decided once, here: without a Success answer
    // neither label nor timer is made. The label starts empty and gets its first reading when the
    // timer first fires, after one second.
    if (vx4cl::getTemperatures(temperatures) == vx4cl::Success) {
        temperatureLabel_ = valueLabel(QString(), "temperatureLabel", widget());
        widget()->layout()->addWidget(temperatureLabel_);
        temperatureTimer_ = new QTimer(this);
        temperatureTimer_->setInterval(temperaturePeriodMs);
        connect(temperatureTimer_, &QTimer::timeout, this, &AcquisitionInfoDockWidget::updateTemperature);
        temperatureTimer_->start();
    }

    connect(saturationTimer_, &QTimer::timeout, this, &AcquisitionInfoDockWidget::onExitSaturation);
    connect(filterSwitch_, &ActivationButton::clicked, this, &AcquisitionInfoDockWidget::onFilterSwitchClicked);
    connect(filterType_, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &AcquisitionInfoDockWidget::onFilterTypeChanged);
    // Unlike valueChanged, editingFinished comes on Enter or loss of focus, so half-typed numbers
    // are not sent to the device. It is also not emitted by setValue, which keeps a restored or
    // clamped value from counting as the user's edit.
    connect(cutoffSpinBox_, &QDoubleSpinBox::editingFinished, this, &AcquisitionInfoDockWidget::onCutoffEdited);

    // Sent before the settings are loaded, because onLoadSettings asks the device for its cut-off
    // and uses the answer as the default.
    vx4cl::setRawDataFilter(initialFilterCutoff, true, false);
    onLoadSettings();
}

AcquisitionInfoDockWidget::~AcquisitionInfoDockWidget() {
    // The child widgets are still alive here; the base class deletes them only after this body, so
    // their values can be read.
    onSaveSettings();
}

void AcquisitionInfoDockWidget::buildLayout() {
    auto *content = new QWidget(this);
    content->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *layout = row(1, 1);
    content->setLayout(layout);

    saturationLamp_ = new QLabel(content);
    saturationLamp_->setObjectName(QStringLiteral("saturationLamp"));
    saturationLamp_->setFixedSize(lampSize, lampSize);
    // Scales the lamp image to the fixed size of the label.
    saturationLamp_->setScaledContents(true);
    saturationLamp_->setToolTip(QStringLiteral("Saturation LED"));
    showLamp(lampOffImage);
    layout->addWidget(saturationLamp_);
    saturationTimer_ = new QTimer(this);
    // Single-shot, so each run ends in one call of onExitSaturation, which turns the lamp off.
    saturationTimer_->setSingleShot(true);
    saturationTimer_->setInterval(saturationHoldMs);

    // A button and not a label, because this lamp stays lit until the user clicks it, whereas the
    // saturation lamp goes out by itself.
    lostDataLamp_ = new QToolButton(content);
    lostDataLamp_->setObjectName(QStringLiteral("lostDataLamp"));
    lostDataLamp_->setFixedSize(lampSize, lampSize);
    lostDataLamp_->setIconSize(QSize(lampSize - 4, lampSize - 4));
    lostDataLamp_->setAutoRaise(true);
    lostDataLamp_->setIcon(QIcon(QLatin1String(lampOffImage)));
    lostDataLamp_->setToolTip(QLatin1String(lostDataIdleTip));
    connect(lostDataLamp_, &QToolButton::clicked, this, &AcquisitionInfoDockWidget::onAcknowledgeDataLoss);
    layout->addWidget(lostDataLamp_);

    auto *filterGroup = new QGroupBox(QStringLiteral("Digital filtering"), content);
    auto *filterLayout = column(1, 2);
    filterGroup->setLayout(filterLayout);
    auto *switchRow = row(0, 2);
    filterSwitch_ = new ActivationButton(filterGroup);
    filterSwitch_->setObjectName(QStringLiteral("filterSwitch"));
    filterSwitch_->setToolTip(QStringLiteral("Filter"));
    filterType_ = new QComboBox(filterGroup);
    filterType_->setObjectName(QStringLiteral("filterType"));
    // The order matters: index 0 is taken as low pass by lowPass and onFilterTypeChanged, and the
    // index itself is what the settings store.
    filterType_->addItems({QStringLiteral("Low pass"), QStringLiteral("High pass")});
    switchRow->addWidget(filterSwitch_);
    switchRow->addWidget(filterType_);
    auto *cutoffRow = row(0, 2);
    cutoffSpinBox_ = new QDoubleSpinBox(filterGroup);
    cutoffSpinBox_->setObjectName(QStringLiteral("cutoffSpinBox"));
    // Two decimals in kHz set the cut-off to the nearest 10 Hz.
    cutoffSpinBox_->setDecimals(2);
    cutoffSpinBox_->setRange(cutoffRange_.min, cutoffRange_.max);
    cutoffSpinBox_->setSingleStep(cutoffRange_.step);
    cutoffRow->addWidget(new QLabel(QStringLiteral("Cut frequency"), filterGroup));
    cutoffRow->addWidget(cutoffSpinBox_);
    cutoffRow->addWidget(new QLabel(QStringLiteral("kHz"), filterGroup));
    filterLayout->addLayout(switchRow);
    filterLayout->addLayout(cutoffRow);
    layout->addWidget(filterGroup);

    auto *bandColumn = column(0, 2);
    bandwidthLabel_ = valueLabel(QStringLiteral("0  Hz"), "bandwidthLabel", content);
    bandColumn->addWidget(new QLabel(QStringLiteral("Bandwidth:   "), content));
    bandColumn->addWidget(bandwidthLabel_);
    layout->addLayout(bandColumn);

    rateLabel_ = valueLabel(QStringLiteral("0  sps"), "rateLabel", content);
    layout->addWidget(rateLabel_);

    // Both widths are measured in the bandwidth label's own (style sheet) font.
    bandwidthLabel_->setStyleSheet(QLatin1String(valueStyle));
    rateLabel_->setStyleSheet(QLatin1String(valueStyle));
    // Applies the style sheet now; otherwise font() could still return the default font and the
    // widths would be measured for the wrong text size.
    bandwidthLabel_->ensurePolished();
    const QFontMetrics metrics(bandwidthLabel_->font());
    // Fixed widths for long sample texts keep the dock from shifting as the numbers change.
    bandwidthLabel_->setFixedWidth(metrics.horizontalAdvance(QStringLiteral("888.8 - 888.8 kHz    ")));
    rateLabel_->setFixedWidth(metrics.horizontalAdvance(QStringLiteral("    888.8 Msps ")));

    setWidget(content);
}

// Takes over both rates, derives the cut-off limits from the second one and leaves the first for
// the bandwidth's upper end.
void AcquisitionInfoDockWidget::onSamplingRateChanged(vx4cl::Measurement_t baseSamplingRate,
                                                      vx4cl::Measurement_t samplingRate) {
    baseSamplingRate_ = baseSamplingRate;
    baseSamplingRate_.convertValue(kilo);
    samplingRate_ = samplingRate;
    samplingRate_.convertValue(kilo);

    // The limits are taken from the rate in kHz, whatever prefix it came
    // with: the spin box, its "kHz" label and the stored value are in kHz.
    const double minimum = samplingRate_.value / 100.0;
    // At 200 kHz the limits are 2 and 50 kHz with a step of 1; at 50 kHz they are 0.5 and 12.5
    // with a step of 0.1, the power of ten at or below the minimum.
    const double maximum = samplingRate_.value * 0.25;
    // A rate of zero would send log10 to minus infinity, and NaN fails the comparison; in such
    // cases the earlier limits stay and a restored cut-off remains pending.
    if (std::isfinite(maximum) && minimum > 0.0) {
        cutoffRange_.min = minimum;
        cutoffRange_.max = maximum;
        cutoffRange_.step = std::pow(10.0, std::floor(std::log10(minimum)));
        cutoffSpinBox_->setRange(cutoffRange_.min, cutoffRange_.max);
        cutoffSpinBox_->setSingleStep(cutoffRange_.step);
        // The first setValue may have been clamped by the start range: a stored 20 kHz showed as 1
        // and becomes 20 here once the limits are 2 to 50. Clearing the flag makes later rate
        // changes work from what the box shows.
        if (restoredCutoffPending_) {
            cutoffSpinBox_->setValue(restoredCutoff_);
            restoredCutoffPending_ = false;
        }
    }
    // Runs even when the limits were left alone, as the base rate may have changed.
    updateBandwidthLabel();
}

void AcquisitionInfoDockWidget::onBitRateComputed(double kbps) {
    measuredRate_.value = kbps;
    rateLabel_->setText(text(measuredRate_.niceLabel()));
}

void AcquisitionInfoDockWidget::onSaturation() {
    // Starting a running timer restarts it, so repeated reports keep the lamp lit: with reports at
    // 0 and 300 ms it goes out at about 800 ms.
    saturationTimer_->start();
    showLamp(lampOnImage);
}

void AcquisitionInfoDockWidget::onDataLost(DataLoss_t loss) {
    // Counts up until onAcknowledgeDataLoss resets it, while the tool tip describes only the
    // latest loss.
    ++unacknowledgedLosses_;
    lostDataLamp_->setIcon(QIcon(QLatin1String(lampOnImage)));
    lostDataLamp_->setToolTip(QStringLiteral("Losses of data since the last acknowledgement: %1; the last: %2\n"
                                             "Click to acknowledge")
                                  .arg(unacknowledgedLosses_)
                                  .arg(dataLossText(loss)));
}

void AcquisitionInfoDockWidget::onAcknowledgeDataLoss() {
    unacknowledgedLosses_ = 0;
    lostDataLamp_->setIcon(QIcon(QLatin1String(lampOffImage)));
    lostDataLamp_->setToolTip(QLatin1String(lostDataIdleTip));
}

void AcquisitionInfoDockWidget::onExitSaturation() {
    showLamp(lampOffImage);
}

void AcquisitionInfoDockWidget::onLoadSettings() {
    vx4cl::RangedMeasurement_t unusedRange;
    // Kept when no device answers.
    vx4cl::Measurement_t defaultCutoff(cutoffSpinBox_->value(), kilo, cutoffRange_.unit);
    vx4cl::getRawDataFilterCutoffFrequency(unusedRange, defaultCutoff);
    // The device may answer in another prefix, while the spin box and the stored value are in kHz.
    defaultCutoff.convertValue(kilo);

    const QSettings settings;
    // Kept apart from the box, which may clamp it to the limits in force now;
    // onSamplingRateChanged sets it again under the real ones.
    restoredCutoff_ = storedCutoff(settings, defaultCutoff.value);
    restoredCutoffPending_ = true;
    cutoffSpinBox_->setValue(restoredCutoff_);
    // The filter switch is off here, so this sends nothing to the device.
    filterType_->setCurrentIndex(storedFilterType(settings));
}

void AcquisitionInfoDockWidget::onSaveSettings() {
    QSettings settings;
    saveSettings(settings);
}

void AcquisitionInfoDockWidget::saveSettings(QSettings &settings) const {
    // Every write makes the store rewrite its file at the next sync.
    const auto store = [&settings](const QString &key, const QVariant &value) {
        // An absent key reads as an invalid QVariant, which differs from the new value, so a first
        // save is still written.
        if (settings.value(key) != value) {
            settings.setValue(key, value);
        }
    };
    // While the restored cut-off is pending, the box may hold only its clamped form. If 20 kHz was
    // stored and no rate ever came, 20 is saved again and not the 1 on show.
    store(QLatin1String(cutoffKey), restoredCutoffPending_ ? restoredCutoff_ : cutoffSpinBox_->value());
    store(QLatin1String(filterTypeKey), filterType_->currentIndex());
}

// Sends the filter in both positions, unlike the two handlers below, because switching off has to
// reach the device too.
void AcquisitionInfoDockWidget::onFilterSwitchClicked(bool on) {
    updateBandwidthLabel();
    vx4cl::setRawDataFilter(cutoff(), lowPass(), on);
}

void AcquisitionInfoDockWidget::onFilterTypeChanged(int index) {
    // With the filter off the choice only stays in the box; the next click on the switch sends it
    // together with the cut-off.
    if (!filterSwitch_->isChecked()) {
        return;
    }
    updateBandwidthLabel();
    vx4cl::setRawDataFilter(cutoff(), index == 0, true);
}

void AcquisitionInfoDockWidget::onCutoffEdited() {
    // The user's value now stands for the one restored from the settings.
    restoredCutoffPending_ = false;
    // The edit already counts for saving; only the label and the device wait for the filter to be
    // on.
    if (!filterSwitch_->isChecked()) {
        return;
    }
    updateBandwidthLabel();
    vx4cl::setRawDataFilter(cutoff(), lowPass(), true);
}

vx4cl::Measurement_t AcquisitionInfoDockWidget::cutoff() const {
    return vx4cl::Measurement_t(cutoffSpinBox_->value(), cutoffRange_.prefix, cutoffRange_.unit);
}

bool AcquisitionInfoDockWidget::lowPass() const {
    return filterType_->currentIndex() == 0;
}

// Shows the band that passes. With a base rate of 200 kHz and a cut-off of 20 kHz it is 0 to 100
// with the filter off, 0 to 20 for low pass and 20 to 100 for high pass.
void AcquisitionInfoDockWidget::updateBandwidthLabel() {
    // Both rates are kept in kHz.
    const vx4cl::Measurement_t nyquist(baseSamplingRate_.value * 0.5, baseSamplingRate_.prefix, baseSamplingRate_.unit);
    const vx4cl::Measurement_t zero(0.0, kilo, cutoffRange_.unit);
    // The cut-off limits come from the other sampling rate, so the edge is capped at half the base
    // rate; otherwise the low edge of a high pass could lie above the high one.
    const vx4cl::Measurement_t edge(std::min(cutoffSpinBox_->value(), nyquist.value), kilo, cutoffRange_.unit);
    if (!filterSwitch_->isChecked()) {
        lowEdge_ = zero;
        highEdge_ = nyquist;
    } else if (lowPass()) {
        lowEdge_ = zero;
        highEdge_ = edge;
    } else {
        lowEdge_ = edge;
        highEdge_ = nyquist;
    }
    // The high edge chooses the prefix and the low edge follows it, because the text carries a
    // single unit, after the second number. Converting first would use the prefix from before the
    // normalisation.
    highEdge_.normalizePrefix();
    lowEdge_.convertValue(highEdge_.prefix);
    bandwidthLabel_->setText(text(lowEdge_.valueLabel(4) + "-" + highEdge_.label(4)));
}

// Called by the timer, which is created together with the label, so the label exists whenever this
// runs.
void AcquisitionInfoDockWidget::updateTemperature() {
    std::vector<vx4cl::Measurement_t> temperatures;
    // A device may answer with no temperature at all: nothing is read then,
    // and no stale value stays on show.
    if (vx4cl::getTemperatures(temperatures) != vx4cl::Success || temperatures.empty()) {
        temperatureLabel_->clear();
        return;
    }
    // Only the first temperature is shown, even when the device reports several.
    temperatureLabel_->setText(text(temperatures.front().niceLabel()));
}

// Changes the saturation lamp only; the lost data lamp is a button and has its icon set directly.
void AcquisitionInfoDockWidget::showLamp(const char *image) {
    saturationLamp_->setPixmap(vx4::sharedPixmap(QLatin1String(image)));
}
