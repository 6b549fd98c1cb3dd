/*
 * Builds a panel that turns a consumer's threshold reports into applied voltages and puts the
 * earlier setting back when a single-shot timer fires. Settings travel from the controls through
 * the panel's signals to the consumer; reports come back to onResult, which takes the offsets way
 * or the protocol way depending on the actions installed. Both ways share actions_, the restore
 * timers and the saved state: one offset per channel, or one temporary file. The controls are null
 * until initialize has run, and setActions sizes its timers by the channel count stored there, so
 * initialize goes first, then setActions, then connectConsumer.
 */
#include "analysis/voltageautomaticcontrollerwidget.h"

#include "analysis/analysisexportdialog.h"
#include "widgets/errormanager.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTemporaryFile>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// One step below no prefix; it serves both the ms of the durations and the mV of the voltages.
constexpr int milliPrefix = vx4cl::noPrefixIndex - 1;

vx4cl::Measurement_t milliseconds(double value) {
    return vx4cl::Measurement_t(value, milliPrefix, "s");
}

// 3 - floor(log10(max)) decimals, within what a spin box can show.
int thresholdDecimals(double max) {
    // The negated test also catches NaN. Zero, negative or infinite limits must not reach log10,
    // whose result could not be converted to an int.
    if (!(max > 0) || !std::isfinite(max)) {
        return 3;
    }
    // A limit of 200 gives 3 - 2 = 1 decimal and 0.5 gives 3 + 1 = 4; 20000 gives -1, which the
    // clamp raises to 0.
    return std::clamp(3 - int(std::floor(std::log10(max))), 0, 10);
}

QString unitText(const vx4cl::RangedMeasurement_t &range) {
    return QString::fromStdString(vx4cl::prefixText(range.prefix) + range.unit);
}

// The decimals are set before the value because a QDoubleSpinBox rounds a value to the decimals in
// force: 0.125 set under the default two would lose its last digit. The box starts disabled, like
// the unchecked row it belongs to, and gets its parent when the layout holding it is installed in
// a widget.
QDoubleSpinBox *spinBox(double min, double max, int decimals, double value) {
    auto *box = new QDoubleSpinBox;
    box->setDecimals(decimals);
    box->setRange(min, max);
    box->setValue(value);
    box->setEnabled(false);
    return box;
}

} // namespace

VoltageAutomaticControllerWidget::VoltageAutomaticControllerWidget(int currentChannelIdx, const ChannelCounts_t &counts,
                                                                   QWidget *parent)
    : AnalysisWidget(currentChannelIdx, counts, parent),
      restoreErrorReporter_([](const QString &message) { ErrorManager error(message, QString()); }) {
    title_ = QStringLiteral("Voltage auto controller");
    setWindowTitle(title_);
    exportDialog()->setExportKey(analysisKey());
}

// Defined here because the header only forward-declares QTemporaryFile, and the unique_ptr holding
// one needs the complete type to delete it.
VoltageAutomaticControllerWidget::~VoltageAutomaticControllerWidget() = default;

// The controls get their ranges and values before their signals are connected, so building the
// panel emits no setting; emitEverything sends the whole state later.
void VoltageAutomaticControllerWidget::initialize(int channelCount, const vx4cl::RangedMeasurement_t &currentRange,
                                                  const vx4cl::RangedMeasurement_t &voltageRange) {
    // A negative count would turn into a huge size when setActions sizes the saved offsets.
    channelCount_ = std::max(channelCount, 0);
    keepStartAndStopOnly();
    // The boxes start in the unit of this range: it is channel 1's range
    // until the session says otherwise.
    if (!currentRanges_.empty()) {
        currentRanges_[0] = currentRange;
    }

    auto *channelRow = new QHBoxLayout;
    channelRow->setContentsMargins(0, 0, 0, 0);
    channelRow->setSpacing(2);
    channelBox_ = new QSpinBox;
    channelBox_->setWrapping(true);
    if (channelCount_ < 2) {
        // With one channel or none there is nothing to choose, so the box is fixed at 1; the lower
        // bound of 1 keeps the range valid for a count of 0.
        channelBox_->setRange(1, std::max(channelCount_, 1));
    } else {
        // A new spin box holds 0, which is the special value here, so a device with several
        // channels starts on "all".
        channelBox_->setRange(0, channelCount_);
        channelBox_->setSpecialValueText(QStringLiteral("all"));
    }
    channelRow->addWidget(new QLabel(QStringLiteral("Channel")));
    channelRow->addWidget(channelBox_);
    channelRow->addStretch();
    plotLayout_->addLayout(channelRow);
    // The box counts from 1 and the consumer from 0, with the channel count standing for all: with
    // 8 channels, 3 sends 2 and 0 sends 8.
    connect(channelBox_, qOverload<int>(&QSpinBox::valueChanged), this,
            [this](int value) { emit channelChanged(value <= 0 ? channelCount_ : value - 1); });

    auto *group = new QGroupBox(QStringLiteral("Parameters"));
    auto *grid = new QGridLayout(group);
    grid->setContentsMargins(3, 3, 3, 3);
    grid->setSpacing(6);

    // Voltages in mV whatever the unit of the voltage range.
    vx4cl::Measurement_t lowest(voltageRange.min, voltageRange.prefix, voltageRange.unit);
    vx4cl::Measurement_t highest(voltageRange.max, voltageRange.prefix, voltageRange.unit);
    // Converted before the boxes are made: limits of -0.7 and 0.7 V become -700 and 700.
    lowest.convertValue(milliPrefix);
    highest.convertValue(milliPrefix);
    const int decimals = thresholdDecimals(currentRange.max);
    highBox_ = new QCheckBox(QStringLiteral("If I >"));
    lowBox_ = new QCheckBox(QStringLiteral("If I <"));
    // The thresholds start halfway to the limits: a range of -200 to 200 gives 100 for the high
    // row and -100 for the low one.
    highCurrentBox_ = spinBox(currentRange.min, currentRange.max, decimals, currentRange.max * 0.5);
    lowCurrentBox_ = spinBox(currentRange.min, currentRange.max, decimals, currentRange.min * 0.5);
    highUnitLabel_ = new QLabel(unitText(currentRange));
    lowUnitLabel_ = new QLabel(unitText(currentRange));
    // The 10 ms shown at the start equals the consumer's own initial duration.
    highDurationBox_ = spinBox(0, 10000, 0, 10);
    lowDurationBox_ = spinBox(0, 10000, 0, 10);
    highVoltageBox_ = spinBox(lowest.value, highest.value, 0, 0);
    lowVoltageBox_ = spinBox(lowest.value, highest.value, 0, 0);
    struct Row_t {
        QCheckBox *box;
        QDoubleSpinBox *current;
        QLabel *unit;
        QDoubleSpinBox *duration, *voltage;
    };
    // The lambda for the check box copies its row, so it stays usable after this array is gone.
    const Row_t rows[] = {{highBox_, highCurrentBox_, highUnitLabel_, highDurationBox_, highVoltageBox_},
                          {lowBox_, lowCurrentBox_, lowUnitLabel_, lowDurationBox_, lowVoltageBox_}};
    for (int r = 0; r < 2; ++r) {
        const Row_t &row = rows[r];
        grid->addWidget(row.box, r, 0);
        grid->addWidget(row.current, r, 1);
        grid->addWidget(row.unit, r, 2);
        grid->addWidget(new QLabel(QStringLiteral("for t >")), r, 3);
        grid->addWidget(row.duration, r, 4);
        grid->addWidget(new QLabel(QStringLiteral("ms, apply")), r, 5);
        grid->addWidget(row.voltage, r, 6);
        grid->addWidget(new QLabel(QStringLiteral("mV")), r, 7);
        const bool high = r == 0;
        // A row switched off switches its test off in the consumer.
        connect(row.box, &QCheckBox::clicked, this, [this, row, high](bool checked) {
            // Tied to clicked, which setChecked does not emit: checking a box from code neither
            // enables these fields nor tells the consumer.
            for (QDoubleSpinBox *box : {row.current, row.duration, row.voltage}) {
                box->setEnabled(checked);
            }
            // The threshold goes out before the switch, so the consumer already has the value on
            // show when the test is turned on. The emit keyword expands to nothing, which is why
            // it can stand before a conditional expression that picks the signal to call.
            if (checked) {
                emit high ? highCurrentChanged(thresholdOf(row.current->value()))
                          : lowCurrentChanged(thresholdOf(row.current->value()));
            }
            emit high ? highActiveChanged(checked) : lowActiveChanged(checked);
        });
        connect(row.current, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this, high](double value) {
            emit high ? highCurrentChanged(thresholdOf(value)) : lowCurrentChanged(thresholdOf(value));
        });
        connect(row.duration, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this, high](double value) {
            emit high ? highDurationChanged(milliseconds(value)) : lowDurationChanged(milliseconds(value));
        });
    }
    restoreBox_ = new QCheckBox(QStringLiteral("Restore protocol after"));
    // Unlike the durations, this starts at 1 ms, so neither the hold-off nor the restore timer is
    // given a zero time.
    restoreTimeBox_ = spinBox(1, 10000, 0, 100);
    // Spanning four columns puts the restore time under the two duration boxes.
    grid->addWidget(restoreBox_, 2, 0, 1, 4);
    grid->addWidget(restoreTimeBox_, 2, 4);
    grid->addWidget(new QLabel(QStringLiteral("ms")), 2, 5);
    // The restore time is the hold-off after every report, restore or not.
    connect(restoreBox_, &QCheckBox::clicked, restoreTimeBox_, &QWidget::setEnabled);
    connect(restoreTimeBox_, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this](double value) { emit resetTimeChanged(milliseconds(value)); });
    plotLayout_->addWidget(group);
    plotLayout_->addStretch();
}

// Starts over with new actions: the old timers are deleted, so a restore still waiting is
// cancelled and not run through the new actions.
void VoltageAutomaticControllerWidget::setActions(Actions_t actions) {
    // Must come before the calls of hasOffsets below, which look at the actions just stored.
    actions_ = std::move(actions);
    // Deleting a timer also takes it off the panel's list of children, so the panel will not
    // delete it a second time.
    for (QTimer *timer : restoreTimers_) {
        delete timer;
    }
    restoreTimers_.clear();
    // Offsets are restored channel by channel, each at its own time; a protocol concerns the whole
    // device, so one timer is enough.
    const int timers = hasOffsets() ? channelCount_ : 1;
    for (int i = 0; i < timers; ++i) {
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        if (hasOffsets()) {
            // The index is captured by value, which ties each timer to its own channel.
            connect(timer, &QTimer::timeout, this, [this, i] { restoreChannel(i); });
        } else {
            connect(timer, &QTimer::timeout, this, &VoltageAutomaticControllerWidget::restoreProtocol);
        }
        restoreTimers_.push_back(timer);
    }
    // The 0 V entries are placeholders: resultWithOffsets stores the channel's real offset before
    // it starts that channel's timer.
    savedOffsets_.assign(size_t(channelCount_), vx4cl::Measurement_t(0, vx4cl::noPrefixIndex, "V"));
}

void VoltageAutomaticControllerWidget::connectConsumer(AnalysisConsumer *consumer) {
    AnalysisWidget::connectConsumer(consumer);
    auto *controller = qobject_cast<VoltageAutomaticControllerConsumer *>(consumer);
    if (controller != nullptr) {
        using C = VoltageAutomaticControllerConsumer;
        using W = VoltageAutomaticControllerWidget;
        // Results are emitted on the analysis thread, while onResult works on widgets and must run
        // in the GUI thread, hence the queue.
        connect(controller, &C::result, this, &W::onResult, Qt::QueuedConnection);
        // Direct, because the consumer's slots only stage a value under a lock and can run in the
        // GUI thread; the analysis thread picks it up before its next chunk.
        connect(this, &W::channelChanged, controller, &C::onChannelChanged, Qt::DirectConnection);
        connect(this, &W::highActiveChanged, controller, &C::onHighThActive, Qt::DirectConnection);
        connect(this, &W::lowActiveChanged, controller, &C::onLowThActive, Qt::DirectConnection);
        connect(this, &W::highCurrentChanged, controller, &C::onHighThCurrentChanged, Qt::DirectConnection);
        connect(this, &W::lowCurrentChanged, controller, &C::onLowThCurrentChanged, Qt::DirectConnection);
        connect(this, &W::highDurationChanged, controller, &C::onHighThDurationChanged, Qt::DirectConnection);
        connect(this, &W::lowDurationChanged, controller, &C::onLowThDurationChanged, Qt::DirectConnection);
        connect(this, &W::resetTimeChanged, controller, &C::onResetTimeChanged, Qt::DirectConnection);
    }
    // Comes after the connections, since a signal emitted earlier would not reach this consumer,
    // which would then keep its own start values.
    emitEverything();
}

void VoltageAutomaticControllerWidget::emitEverything() {
    // This one box stands for all the controls, as initialize creates them together.
    if (channelBox_ == nullptr) {
        return;
    }
    const int channel = channelBox_->value();
    emit channelChanged(channel <= 0 ? channelCount_ : channel - 1);
    emit highActiveChanged(highBox_->isChecked());
    emit lowActiveChanged(lowBox_->isChecked());
    emit highCurrentChanged(thresholdOf(highCurrentBox_->value()));
    emit lowCurrentChanged(thresholdOf(lowCurrentBox_->value()));
    emit highDurationChanged(milliseconds(highDurationBox_->value()));
    emit lowDurationChanged(milliseconds(lowDurationBox_->value()));
    emit resetTimeChanged(milliseconds(restoreTimeBox_->value()));
}

// Tags a box value with the prefix and unit of the first current range, which is what both
// threshold boxes show; without any range it counts as plain amperes.
vx4cl::Measurement_t VoltageAutomaticControllerWidget::thresholdOf(double value) const {
    const vx4cl::RangedMeasurement_t &range =
        currentRanges_.empty() ? vx4cl::RangedMeasurement_t(0, 1, 1, vx4cl::noPrefixIndex, "A") : currentRanges_[0];
    return vx4cl::Measurement_t(value, range.prefix, range.unit);
}

// Only the first channel's range moves the threshold boxes. A change on another channel, or one
// before the controls exist, is left to the base class.
void VoltageAutomaticControllerWidget::onCurrentRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) {
    if (channelIdx != 0 || highCurrentBox_ == nullptr || currentRanges_.empty()) {
        AnalysisWidget::onCurrentRangeChanged(range, channelIdx);
        return;
    }
    // The old values and prefix are read before the base class is given the new range, because the
    // conversion needs the prefix they were entered in.
    double high = highCurrentBox_->value();
    double low = lowCurrentBox_->value();
    const int oldPrefix = currentRanges_[0].prefix;
    if (range.prefix != oldPrefix) {
        // The same current in the new prefix.
        const double factor = prefixScale(oldPrefix) / prefixScale(range.prefix);
        // Going from micro to nano the factor is 1e-6 / 1e-9 = 1000, so 0.5 becomes 500.
        high *= factor;
        low *= factor;
        highUnitLabel_->setText(unitText(range));
        lowUnitLabel_->setText(unitText(range));
    }
    AnalysisWidget::onCurrentRangeChanged(range, channelIdx);
    // Quiet while the limits move (they would clamp the old value and send
    // it), then both thresholds once, in the new prefix.
    for (auto [box, value] : {std::make_pair(highCurrentBox_, high), std::make_pair(lowCurrentBox_, low)}) {
        // Blocks one box for one pass of the loop. The value is set last, under the new limits and
        // decimals, so a threshold outside the new range ends at the nearer limit: 500 becomes 200
        // when the maximum is 200.
        const QSignalBlocker quiet(box);
        box->setRange(range.min, range.max);
        box->setDecimals(thresholdDecimals(range.max));
        box->setValue(value);
    }
    // Read back from the box and not taken from the computed value, so the consumer gets the
    // threshold after clamping and rounding.
    emit highCurrentChanged(thresholdOf(highCurrentBox_->value()));
    emit lowCurrentChanged(thresholdOf(lowCurrentBox_->value()));
}

int VoltageAutomaticControllerWidget::restoreMilliseconds() const {
    // Rounds to the nearest whole millisecond, as a plain cast would cut 99.9999 to 99.
    return int(std::floor(restoreTimeBox_->value() + 0.5));
}

void VoltageAutomaticControllerWidget::onResult(VoltageAutomaticControllerConsumer::Result_t result) {
    // A report can do nothing before both initialize and setActions have run.
    if (highBox_ == nullptr || restoreTimers_.empty()) {
        return;
    }
    QDoubleSpinBox *voltageBox = result.high ? highVoltageBox_ : lowVoltageBox_;
    const vx4cl::Measurement_t voltage(voltageBox->value(), milliPrefix, "V");
    // A report queued before the user switched the row off can still arrive afterwards, so the
    // switch is looked at again here.
    const bool rowOn = result.high ? highBox_->isChecked() : lowBox_->isChecked();
    if (hasOffsets()) {
        // The index is used on the timers and the saved offsets, so it is checked before either is
        // touched.
        if (result.channelIdx >= 0 && result.channelIdx < channelCount_) {
            resultWithOffsets(result.channelIdx, rowOn, voltage);
        }
    } else {
        resultWithProtocol(rowOn, voltage);
    }
}

void VoltageAutomaticControllerWidget::resultWithOffsets(int channel, bool rowOn, const vx4cl::Measurement_t &voltage) {
    QTimer *timer = restoreTimers_[size_t(channel)];
    if (restoreBox_->isChecked()) {
        // While a restore is pending, the channel's offset is the voltage applied by the earlier
        // report; saving it now would overwrite the one to go back to.
        if (timer->isActive()) {
            return;
        }
        savedOffsets_[size_t(channel)] = actions_.constantOffset(channel);
    }
    if (!rowOn) {
        return;
    }
    // From an offset of 0 mV with a row voltage of 20 mV and a restore time of 100 ms, 0 has been
    // saved, 20 is applied here, and restoreChannel brings back 0 about 100 ms later.
    actions_.applyConstantOffset(channel, voltage);
    if (actions_.selectStimulusChannel) {
        actions_.selectStimulusChannel(channel, false);
    }
    if (restoreBox_->isChecked()) {
        timer->start(restoreMilliseconds());
    }
}

void VoltageAutomaticControllerWidget::resultWithProtocol(bool rowOn, const vx4cl::Measurement_t &voltage) {
    QTimer *timer = restoreTimers_.front();
    const bool restore = restoreBox_->isChecked();
    if ((restore && timer->isActive()) || !rowOn) {
        return;
    }
    if (restore) {
        // Kept where no one else writes: the user's own files are never
        // touched, and the file goes after the restore or with the panel.
        auto file =
            std::make_unique<QTemporaryFile>(QDir::temp().filePath(QStringLiteral("vexa4-protocol-XXXXXX.txt")));
        // Opening a QTemporaryFile creates it and fixes its unique name; it is closed again, with
        // the comma expression yielding true, so that the action can write it by path. A failing
        // or absent write action counts as not saved.
        const bool saved = file->open() && (file->close(), true) && actions_.writeProtocolFile &&
                           actions_.writeProtocolFile(file->fileName());
        if (!saved) {
            reportRestoreError(QStringLiteral("The protocol could not be saved for its restore; the voltage was not "
                                              "applied."));
            return;
        }
        // The member keeps the file on disk until the restore; on the early return above, the
        // local owner removes it.
        savedProtocol_ = std::move(file);
    }
    // Setting the holding voltage does not apply it, so it has to be in place before the protocol
    // is started.
    if (actions_.setHoldingVoltage) {
        actions_.setHoldingVoltage(voltage);
    }
    if (actions_.startProtocol) {
        actions_.startProtocol(0);
    }
    if (restore) {
        timer->start(restoreMilliseconds());
    }
}

// Undoes both steps of resultWithOffsets: the saved offset is applied again and the channel
// rejoins the stimulus.
void VoltageAutomaticControllerWidget::restoreChannel(int channel) {
    actions_.applyConstantOffset(channel, savedOffsets_[size_t(channel)]);
    if (actions_.selectStimulusChannel) {
        actions_.selectStimulusChannel(channel, true);
    }
}

void VoltageAutomaticControllerWidget::restoreProtocol() {
    // Moved into a local owner, so the file is deleted on every way out of this method and
    // savedProtocolPath is empty from here on.
    const std::unique_ptr<QTemporaryFile> file = std::move(savedProtocol_);
    if (file == nullptr || !actions_.readProtocolFile || !actions_.readProtocolFile(file->fileName())) {
        reportRestoreError(QStringLiteral("The protocol could not be read back; it was not restored."));
        return;
    }
    if (actions_.startProtocol) {
        // Applies the current selection, whose parameters have just been read back, without
        // choosing another protocol.
        actions_.startProtocol(-1);
    }
}

QString VoltageAutomaticControllerWidget::savedProtocolPath() const {
    return savedProtocol_ != nullptr ? savedProtocol_->fileName() : QString();
}

void VoltageAutomaticControllerWidget::reportRestoreError(const QString &message) {
    // The reporter can be replaced by an empty function, in which case failures stay silent.
    if (restoreErrorReporter_) {
        restoreErrorReporter_(message);
    }
}
