/*
 * Edits the two waveforms of a fast-pulses protocol in a grid of boxes sized by the device's
 * answers, checks their timing, previews them and stages them in the device library. A box has two
 * paths out: valueChanged updates segments_ or pulses_ and reruns the timing rules and previews,
 * while editingFinished hands the value to the library. Code that sets a box itself therefore has
 * to emit editingFinished too. The boxes are also the source and the target of the waveform file,
 * which is read at construction and written at destruction.
 */
#include "controls/fastpulsescustomprotocolwidget.h"

#include "controls/fastpulsescustomprotocolpreview.h"
#include "controls/fastpulseswaveformfile.h"
#include "devicelib/vx4commlib.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include <functional>

namespace {

constexpr int microPrefix = 3;
// Stands in until a query fills the range, so that labels and boxes can be built even if the
// device offers nothing.
const vx4cl::RangedMeasurement_t unsetRange(0.0, 0.0, 0.0, 5, std::string());

QString unitText(const vx4cl::RangedMeasurement_t &range) {
    return QString::fromStdString(range.getPrefixedUnit());
}

vx4cl::Measurement_t measurement(double value, const vx4cl::RangedMeasurement_t &range) {
    return vx4cl::Measurement_t(value, range.prefix, range.unit);
}

double in(const vx4cl::Measurement_t &m, int prefix) {
    // convertValue changes the object it is called on, so a copy is converted and the caller's
    // measurement keeps its prefix.
    vx4cl::Measurement_t copy = m;
    copy.convertValue(prefix);
    return copy.value;
}

QLabel *centred(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

} // namespace

FastPulsesCustomProtocolWidget::FastPulsesCustomProtocolWidget(QWidget *parent)
    : QWidget(parent), w1VoltageRange_(unsetRange), w1DurationRange_(unsetRange), w2VoltageRange_(unsetRange),
      w2WaitTimeRange_(unsetRange), w2DurationRange_(unsetRange), periodRange_(unsetRange) {
    // A query that fails leaves its count at 0.
    vx4cl::getFastPulsesWaveform1Ranges(w1VoltageRange_, w1DurationRange_, maxSegments_);
    // Waveform 2 comes in two forms, single pulses or pulse trains. A device that refuses the
    // single-pulse query is treated as one with trains, which adds the period and pulse-count
    // columns.
    if (vx4cl::getFastPulsesWaveform2Ranges(w2VoltageRange_, w2WaitTimeRange_, w2DurationRange_, maxPulses_) !=
        vx4cl::Success) {
        hasPulseTrains_ = true;
        vx4cl::getFastPulsesTrainRanges(w2VoltageRange_, w2WaitTimeRange_, w2DurationRange_, periodRange_,
                                        maxTrainPulses_, maxPulses_);
    }
    // Sized before the build functions run, because these write the starting values by index.
    segments_.resize(maxSegments_);
    pulses_.resize(maxPulses_);

    setWindowTitle(QStringLiteral("Custom protocol controls"));
    auto *layout = new QHBoxLayout(this);
    auto *controlsColumn = new QVBoxLayout();
    auto *previewsColumn = new QVBoxLayout();
    layout->addLayout(controlsColumn);
    layout->addLayout(previewsColumn);

    buildWaveform1(controlsColumn);
    buildWaveform2(controlsColumn);
    auto *filler = new QWidget(this);
    filler->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    controlsColumn->addWidget(filler);
    durationErrorLabel_ = new QLabel(QStringLiteral("Error: T1 < T2\nPlease choose the parameters so that waveform "
                                                    "1\nlasts at least as much as waveform 2"),
                                     this);
    periodErrorLabel_ = new QLabel(QStringLiteral("Error: Period <= Duration\nPlease choose the parameters so that in "
                                                  "waveform 2\npulses last less than the pulse period"),
                                   this);
    for (QLabel *label : {durationErrorLabel_, periodErrorLabel_}) {
        label->setStyleSheet(QStringLiteral("QLabel { color : red; }"));
        label->hide();
        controlsColumn->addWidget(label);
    }

    // The order is fixed: checkRules() draws waveform 1, waveform 2 and their sum into entries 0,
    // 1 and 2.
    for (const char *title : {"Waveform 1", "Waveform 2", "Full protocol"}) {
        auto *preview = new FastPulsesCustomProtocolPreview(QString::fromLatin1(title), this);
        previews_ << preview;
        previewsColumn->addWidget(preview);
    }

    // Comes last in the constructor, because filling the boxes runs checkRules(), which needs the
    // three previews and both error labels. Without a usable file the boxes keep their starting
    // values, and the previews stay empty until the first change.
    if (QFileInfo::exists(lastWaveformsPath())) {
        loadFromFile(lastWaveformsPath());
    }
}

FastPulsesCustomProtocolWidget::~FastPulsesCustomProtocolWidget() {
    // The boxes are child widgets, which the base class deletes after this body, so their values
    // can still be read here.
    QDir().mkpath(QFileInfo(lastWaveformsPath()).absolutePath());
    saveToFile(lastWaveformsPath());
}

QString FastPulsesCustomProtocolWidget::lastWaveformsPath() {
    return QDir::homePath() + "/Vexa4/Protocols/" + "last" + ".txt";
}

QDoubleSpinBox *FastPulsesCustomProtocolWidget::makeBox(const vx4cl::RangedMeasurement_t &range) {
    auto *box = new QDoubleSpinBox(this);
    // A new box holds 0, and setRange moves that to the nearest limit if 0 is outside: a range of
    // 10 to 1000 starts at 10. No slot is connected yet, so nothing is reported. With no decimals,
    // values are whole numbers in the range's own prefix.
    box->setRange(range.min, range.max);
    box->setDecimals(0);
    return box;
}

void FastPulsesCustomProtocolWidget::buildWaveform1(QLayout *column) {
    column->addWidget(centred(QStringLiteral("Waveform 1"), this));
    auto *grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    grid->addWidget(new QLabel(QStringLiteral("Voltage [%1]").arg(unitText(w1VoltageRange_)), this), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Duration [%1]").arg(unitText(w1DurationRange_)), this), 0, 2);
    for (int i = 0; i < maxSegments_; ++i) {
        grid->addWidget(new QLabel(QStringLiteral("Segment %1").arg(i + 1), this), i + 1, 0);
        QDoubleSpinBox *voltage = makeBox(w1VoltageRange_);
        QDoubleSpinBox *duration = makeBox(w1DurationRange_);
        grid->addWidget(voltage, i + 1, 1);
        grid->addWidget(duration, i + 1, 2);
        w1VoltageBoxes_ << voltage;
        w1DurationBoxes_ << duration;
        // Prefix and unit are set here once; later changes replace the value alone, so
        // checkRules() depends on this initialisation.
        segments_[i].voltage = measurement(voltage->value(), w1VoltageRange_);
        segments_[i].duration = measurement(duration->value(), w1DurationRange_);

        const auto segment = static_cast<uint32_t>(i);
        // Fires while the value is still changing, to keep the timing check and the previews
        // current. Field 0 is the voltage and field 1 the duration.
        connect(voltage, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                [this, i](double v) { onParameterChanged(0, i, 0, v); });
        connect(duration, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                [this, i](double v) { onParameterChanged(0, i, 1, v); });
        // The library gets the value when the edit ends, with Enter or loss of focus, so
        // half-typed numbers are not staged. The box is read at that moment rather than taking a
        // value from the signal.
        connect(voltage, &QDoubleSpinBox::editingFinished, this, [this, voltage, segment] {
            vx4cl::setFastPulsesWaveform1Voltage(segment, measurement(voltage->value(), w1VoltageRange_));
        });
        connect(duration, &QDoubleSpinBox::editingFinished, this, [this, duration, segment] {
            vx4cl::setFastPulsesWaveform1Duration(segment, measurement(duration->value(), w1DurationRange_));
        });
    }
    column->addItem(grid);
}

void FastPulsesCustomProtocolWidget::buildWaveform2(QLayout *column) {
    column->addWidget(centred(QStringLiteral("Waveform 2"), this));
    auto *grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    grid->addWidget(new QLabel(QStringLiteral("Voltage [%1]").arg(unitText(w2VoltageRange_)), this), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Wait time [%1]").arg(unitText(w2WaitTimeRange_)), this), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Duration [%1]").arg(unitText(w2DurationRange_)), this), 0, 3);
    if (hasPulseTrains_) {
        grid->addWidget(new QLabel(QStringLiteral("Period [%1]").arg(unitText(periodRange_)), this), 0, 4);
        grid->addWidget(new QLabel(QStringLiteral("Pulses"), this), 0, 5);
    }
    using Setter = vx4cl::ErrorCodes_t (*)(uint32_t, vx4cl::Measurement_t);
    struct Column_t {
        QList<QDoubleSpinBox *> *boxes;
        const vx4cl::RangedMeasurement_t *range;
        // A pointer to member lets one loop fill a different field of FastPulsesPulse_t for each
        // column.
        vx4cl::Measurement_t FastPulsesPulse_t::*member;
        Setter stage;
        double sign;
    };
    // The position in this list is used as the field number and, plus one, as the grid column. It
    // has to agree with the header labels above, the cases in onParameterChanged() and the table
    // in valueBox().
    std::vector<Column_t> columns = {
        {&w2VoltageBoxes_, &w2VoltageRange_, &FastPulsesPulse_t::voltage, &vx4cl::setFastPulsesWaveform2Voltage, -1.0},
        {&w2WaitTimeBoxes_, &w2WaitTimeRange_, &FastPulsesPulse_t::waitTime, &vx4cl::setFastPulsesWaveform2WaitTime,
         1.0},
        {&w2DurationBoxes_, &w2DurationRange_, &FastPulsesPulse_t::duration, &vx4cl::setFastPulsesWaveform2Duration,
         1.0},
    };
    if (hasPulseTrains_) {
        columns.push_back(
            {&w2PeriodBoxes_, &periodRange_, &FastPulsesPulse_t::period, &vx4cl::setFastPulsesWaveform2Period, 1.0});
    }
    for (int i = 0; i < maxPulses_; ++i) {
        grid->addWidget(new QLabel(QStringLiteral("Pulse %1").arg(i + 1), this), i + 1, 0);
        const auto pulse = static_cast<uint32_t>(i);
        for (size_t c = 0; c < columns.size(); ++c) {
            const Column_t &column = columns[c];
            QDoubleSpinBox *box = makeBox(*column.range);
            grid->addWidget(box, i + 1, static_cast<int>(c) + 1);
            *column.boxes << box;
            // Stored with the sign shown in the box; the sign factor is applied just for the
            // device.
            pulses_[i].*column.member = measurement(box->value(), *column.range);
            const int field = static_cast<int>(c);
            connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                    [this, i, field](double v) { onParameterChanged(1, i, field, v); });
            // The device takes waveform 2's voltage with the opposite sign.
            connect(box, &QDoubleSpinBox::editingFinished, this, [box, column, pulse] {
                // The lambda holds its own copy of the column, since the list is gone once this
                // function returns; the range it points to is a member and lives on. With a sign
                // of -1, a box showing 300 is staged as -300, while the previews and the file keep
                // 300.
                column.stage(pulse, measurement(column.sign * box->value(), *column.range));
            });
        }
        if (hasPulseTrains_) {
            auto *count = new QSpinBox(this);
            // At least one pulse per train: the box would otherwise start at 0, and setRange
            // raises that to 1 before the value is copied below.
            count->setRange(1, maxTrainPulses_);
            grid->addWidget(count, i + 1, 5);
            w2PulsesNumberBoxes_ << count;
            pulses_[i].pulsesNumber = static_cast<uint16_t>(count->value());
            connect(count, qOverload<int>(&QSpinBox::valueChanged), this,
                    [this, i](int v) { onParameterChanged(1, i, PulsesNumber, v); });
            connect(count, &QSpinBox::editingFinished, this, [count, pulse] {
                vx4cl::setFastPulsesWaveform2PulsesNumber(pulse, static_cast<uint16_t>(count->value()));
            });
        }
    }
    column->addItem(grid);
}

QDoubleSpinBox *FastPulsesCustomProtocolWidget::valueBox(int waveform, int index, int field) const {
    const QList<QDoubleSpinBox *> *lists[2][4] = {
        {&w1VoltageBoxes_, &w1DurationBoxes_, nullptr, nullptr},
        {&w2VoltageBoxes_, &w2WaitTimeBoxes_, &w2DurationBoxes_, &w2PeriodBoxes_},
    };
    // Waveform 1 has two fields, so its fields 2 and 3 give null here. The period of a device
    // without trains passes this test but gives null below, because its list is empty.
    if (waveform < 0 || waveform > 1 || field < 0 || field > 3 || lists[waveform][field] == nullptr) {
        return nullptr;
    }
    const QList<QDoubleSpinBox *> &boxes = *lists[waveform][field];
    return index >= 0 && index < boxes.size() ? boxes[index] : nullptr;
}

QSpinBox *FastPulsesCustomProtocolWidget::pulsesNumberBox(int index) const {
    return index >= 0 && index < w2PulsesNumberBoxes_.size() ? w2PulsesNumberBoxes_[index] : nullptr;
}

FastPulsesCustomProtocolPreview *FastPulsesCustomProtocolWidget::preview(int which) const {
    return which >= 0 && which < previews_.size() ? previews_[which] : nullptr;
}

void FastPulsesCustomProtocolWidget::onParameterChanged(int waveform, int index, int field, double value) {
    // An index without a record changes nothing, but the rules are still checked below.
    if (waveform == 0 && index >= 0 && static_cast<size_t>(index) < segments_.size()) {
        FastPulsesSegment_t &segment = segments_[static_cast<size_t>(index)];
        (field == 0 ? segment.voltage : segment.duration).value = value;
    } else if (waveform == 1 && index >= 0 && static_cast<size_t>(index) < pulses_.size()) {
        FastPulsesPulse_t &pulse = pulses_[static_cast<size_t>(index)];
        switch (field) {
        case PulseVoltage:
            pulse.voltage.value = value;
            break;
        case PulseWaitTime:
            pulse.waitTime.value = value;
            break;
        case PulseDuration:
            pulse.duration.value = value;
            break;
        case PulsePeriod:
            pulse.period.value = value;
            break;
        default:
            // The pulse count travels as a double like the other fields and is narrowed here; its
            // box limits it to between 1 and maxTrainPulses_.
            pulse.pulsesNumber = static_cast<uint16_t>(value);
            break;
        }
    }
    checkRules();
}

void FastPulsesCustomProtocolWidget::checkRules() {
    // T1: the length of waveform 1, in microseconds.
    vx4cl::Measurement_t t1(0.0, microPrefix, "s");
    for (const FastPulsesSegment_t &segment : segments_) {
        // Durations are brought to one prefix before they are added, since the device may state
        // its ranges in another.
        t1.value += in(segment.duration, microPrefix);
        t1.unit = segment.duration.unit;
    }
    // T2: the length of waveform 2 (active pulses only), in microseconds.
    periodError_ = false;
    vx4cl::Measurement_t t2(0.0, microPrefix, "s");
    for (const FastPulsesPulse_t &pulse : pulses_) {
        // A wait time of 0 marks a pulse as unused: it adds no length, and its period is not
        // checked.
        if (pulse.waitTime.value <= 0.0) {
            continue;
        }
        if (hasPulseTrains_) {
            // The duration is converted to the period's prefix before the comparison. Equality
            // counts as an error too: 20 us pulses with a 20 us period would leave no gap between
            // them.
            if (pulse.duration.unit == pulse.period.unit &&
                in(pulse.duration, pulse.period.prefix) >= pulse.period.value) {
                periodError_ = true;
            }
            // A train lasts its wait time plus one period per pulse: a 10 us wait and 5 pulses
            // with a 20 us period make 10 + 20 * 5 = 110 us.
            t2.value += in(pulse.waitTime, microPrefix) + in(pulse.period, microPrefix) * pulse.pulsesNumber;
            t2.unit = pulse.period.unit;
        } else {
            t2.value += in(pulse.waitTime, microPrefix) + in(pulse.duration, microPrefix);
            t2.unit = pulse.duration.unit;
        }
    }
    // Equal lengths are accepted. With a T2 of 110 us, segments of 60 and 40 us give a T1 of 100
    // us and raise the error, while 60 and 50 us pass. Lengths in different units are not
    // compared.
    durationError_ = t1.unit == t2.unit && t1.value < t2.value;

    // While isValid() is false the previews keep the last curves drawn, and the labels below tell
    // the user why.
    if (isValid()) {
        previews_[0]->setWaveforms(segments_, pulses_, FastPulsesWaveform1, hasPulseTrains_);
        previews_[1]->setWaveforms(segments_, pulses_, FastPulsesWaveform2, hasPulseTrains_);
        previews_[2]->setWaveforms(segments_, pulses_, FastPulsesFullProtocol, hasPulseTrains_);
    }
    durationErrorLabel_->setVisible(durationError_);
    periodErrorLabel_->setVisible(periodError_);
}

void FastPulsesCustomProtocolWidget::putValue(QDoubleSpinBox *box, double value) {
    // setValue fits the value to the box's range and whole-number steps, and reports it through
    // valueChanged if it differs from the old one. It does not emit editingFinished, so that is
    // done by hand; the staging slot then reads the fitted value back from the box.
    box->setValue(value);
    emit box->editingFinished();
}

void FastPulsesCustomProtocolWidget::stageAll() {
    // Replays the end of editing for the boxes, so that values the user has not touched reach the
    // library as well. The box values and the previews do not change. Without pulse trains the
    // period and count lists are empty and add nothing.
    for (const QList<QDoubleSpinBox *> *boxes : {&w1VoltageBoxes_, &w1DurationBoxes_, &w2VoltageBoxes_,
                                                 &w2WaitTimeBoxes_, &w2DurationBoxes_, &w2PeriodBoxes_}) {
        for (QDoubleSpinBox *box : *boxes) {
            emit box->editingFinished();
        }
    }
    for (QSpinBox *box : w2PulsesNumberBoxes_) {
        emit box->editingFinished();
    }
}

bool FastPulsesCustomProtocolWidget::saveToFile(QString path) {
    FastPulsesWaveformFile_t file;
    // The device's identity goes into the header, where loadFromFile() compares it with the device
    // present at that time.
    vx4cl::getDeviceInfo(file.header.version, file.header.subversion, file.header.firmware);
    file.pulseTrains = hasPulseTrains_;
    for (int i = 0; i < maxSegments_; ++i) {
        FastPulsesWaveformRow_t row;
        // Rows hold the plain numbers shown in the boxes, in the prefix of the device's ranges and
        // without the sign change made for waveform 2.
        row.voltage = w1VoltageBoxes_[i]->value();
        row.duration = w1DurationBoxes_[i]->value();
        file.segments.push_back(row);
    }
    for (int i = 0; i < maxPulses_; ++i) {
        FastPulsesWaveformRow_t row;
        row.voltage = w2VoltageBoxes_[i]->value();
        row.waitTime = w2WaitTimeBoxes_[i]->value();
        row.duration = w2DurationBoxes_[i]->value();
        if (hasPulseTrains_) {
            row.period = w2PeriodBoxes_[i]->value();
            row.pulsesNumber = w2PulsesNumberBoxes_[i]->value();
        }
        file.pulses.push_back(row);
    }
    return saveProtocolFileText(path, formatWaveformFile(file));
}

bool FastPulsesCustomProtocolWidget::loadFromFile(QString path) {
    QByteArray text;
    const FileRefusal_t refusal = readProtocolFileText(path, text);
    // Written on each call, so a message from an earlier refused file does not linger.
    refusal_ = fileRefusalMessage(QStringLiteral("Fast-pulses waveform file"), path, refusal);
    if (refusal != FileRefusal_t::None) {
        return false;
    }
    FastPulsesWaveformFile_t file;
    // The parser is given this device's row counts and pulse form, because the loops below index
    // the parsed rows by those counts.
    const bool sound = parseWaveformFile(text, maxSegments_, maxPulses_, hasPulseTrains_, file);
    ProtocolFileHeader_t device;
    vx4cl::getDeviceInfo(device.version, device.subversion, device.firmware);
    // A file that does not parse, or that was saved with another device version or firmware, is
    // turned down before a box is touched, so the values on screen and in the library stay as they
    // were.
    if (!sound || !(file.header == device)) {
        return false;
    }

    // The whole file is sound: now the boxes take it, each staged in turn.
    for (int i = 0; i < maxSegments_; ++i) {
        // The rules run again after each box that changes, so old and new values mix for a moment
        // and an error may be found in between. The last change settles the result for the
        // complete set.
        putValue(w1VoltageBoxes_[i], file.segments[static_cast<size_t>(i)].voltage);
        putValue(w1DurationBoxes_[i], file.segments[static_cast<size_t>(i)].duration);
    }
    for (int i = 0; i < maxPulses_; ++i) {
        const FastPulsesWaveformRow_t &row = file.pulses[static_cast<size_t>(i)];
        putValue(w2VoltageBoxes_[i], row.voltage);
        putValue(w2WaitTimeBoxes_[i], row.waitTime);
        putValue(w2DurationBoxes_[i], row.duration);
        if (hasPulseTrains_) {
            putValue(w2PeriodBoxes_[i], row.period);
            // The same two steps as putValue(), which takes a double box and cannot be used for
            // this integer one.
            w2PulsesNumberBoxes_[i]->setValue(row.pulsesNumber);
            emit w2PulsesNumberBoxes_[i]->editingFinished();
        }
    }
    return true;
}
