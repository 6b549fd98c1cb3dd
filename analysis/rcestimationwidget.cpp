/*
 * Drives resistance and capacitance estimation from one panel of protocol parameter boxes and a
 * result table with one row per channel. A catalogue says which parameters each estimation
 * protocol uses, and a set of callbacks selects, checks and stages them, so the panel logic
 * reaches the device library only through these two. The panel is filled by initialize and wired
 * by connectConsumers before a run can start. A start stages the parameters, requests a protocol
 * and starts its consumer; with both estimations checked, each result stops its own consumer and
 * starts the other. Results are kept per channel for the table, the export and the labbook.
 */
#include "analysis/rcestimationwidget.h"

#include "acquisition/labbookeventrcestimation.h"
#include "analysis/analysisexportdialog.h"
#include "analysis/noisereportwidget.h"
#include "devicelib/vx4commlib.h"
#include "widgets/copyabletable.h"
#include "widgets/steppedspinbox.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSettings>
#include <QTextStream>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Builds the frame that holds one estimation's parameter rows. It has no parent until the caller
// puts it in a layout, and rows are added later through its own layout().
QFrame *overridesBox(const char *tooltip) {
    auto *box = new QFrame;
    box->setFrameShape(QFrame::Box);
    box->setFrameShadow(QFrame::Raised);
    box->setLineWidth(0);
    box->setMidLineWidth(1);
    box->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    box->setToolTip(QString::fromUtf8(tooltip));
    auto *layout = new QVBoxLayout(box);
    layout->setSpacing(2);
    layout->setContentsMargins(0, 0, 0, 0);
    return box;
}

// Tells whether a parameter, given by its position in its pool, belongs to a protocol.
// lists[protocol] holds the positions that protocol uses, so a negative protocol (none on the
// device) or one past the end uses nothing.
bool uses(const std::vector<std::vector<uint16_t>> &lists, int protocol, size_t position) {
    if (protocol < 0 || size_t(protocol) >= lists.size()) {
        return false;
    }
    const std::vector<uint16_t> &list = lists[size_t(protocol)];
    return std::find(list.begin(), list.end(), uint16_t(position)) != list.end();
}

// The export prefixes (resistance, capacitance) for channel 1's range prefix.
std::pair<int, int> exportPrefixes(int currentPrefix) {
    // The pair keeps exported numbers readable for the current range: millivolts over nanoamperes
    // give megaohms, over microamperes kiloohms, over picoamperes gigaohms. With a nA range, 1.5e8
    // Ω is exported as 150 MΩ and 1e-11 F as 0.01 nF.
    switch (currentPrefix) {
    case vx4cl::noPrefixIndex - 3: // n
        return {vx4cl::noPrefixIndex + 2, currentPrefix};
    case vx4cl::noPrefixIndex - 2: // u
        return {vx4cl::noPrefixIndex + 1, currentPrefix};
    default: // p and anything else
        // Picofarads are named outright instead of reusing currentPrefix, because this branch also
        // takes ranges such as plain amperes, whose prefix would not suit a capacitance.
        return {vx4cl::noPrefixIndex + 3, vx4cl::noPrefixIndex - 4};
    }
}

QString unitText(const vx4cl::Measurement_t &m) {
    return QString::fromStdString(vx4cl::prefixText(m.prefix) + m.unit);
}

} // namespace

// Reads the parameter pools and the two estimation protocol indices from the device library.
// Names, ranges, defaults and the positions in lists all refer to the same order within a pool,
// which is why a parameter is addressed by pool and position everywhere else.
RCEstimationWidget::Catalogue_t RCEstimationWidget::deviceCatalogue() {
    Catalogue_t c;
    std::vector<std::string> names, images;
    vx4cl::getProtocolList(names, images, c.pools[Voltages].lists, c.pools[Times].lists, c.pools[Slopes].lists,
                           c.pools[Frequencies].lists, c.pools[Adimensionals].lists);
    vx4cl::getProtocolVoltages(c.pools[Voltages].names, c.pools[Voltages].ranges, c.pools[Voltages].defaults);
    vx4cl::getProtocolTimes(c.pools[Times].names, c.pools[Times].ranges, c.pools[Times].defaults);
    vx4cl::getProtocolSlopes(c.pools[Slopes].names, c.pools[Slopes].ranges, c.pools[Slopes].defaults);
    vx4cl::getProtocolFrequencies(c.pools[Frequencies].names, c.pools[Frequencies].ranges,
                                  c.pools[Frequencies].defaults);
    vx4cl::getProtocolAdimensionals(c.pools[Adimensionals].names, c.pools[Adimensionals].ranges,
                                    c.pools[Adimensionals].defaults);
    uint16_t index = 0;
    // On failure the field keeps the value Catalogue_t gave it. The rest of the class reads a
    // negative index as "no such protocol" and then disables that estimation.
    if (vx4cl::getREstimationProtocolIndex(index) == vx4cl::Success) {
        c.resistanceProtocol = index;
    }
    if (vx4cl::getCEstimationProtocolIndex(index) == vx4cl::Success) {
        c.capacitanceProtocol = index;
    }
    return c;
}

// Binds the callbacks to the device library. Neither check nor stage takes a protocol, so callers
// select the protocol first.
RCEstimationWidget::ProtocolAccess_t RCEstimationWidget::deviceAccess() {
    ProtocolAccess_t a;
    a.select = [](uint16_t protocol) { vx4cl::selectVoltageProtocol(protocol); };
    // The library's status is passed on as a plain int; the caller takes 0 as accepted and
    // anything else as a refusal explained by message.
    a.check = [](Pool_t pool, uint32_t position, vx4cl::Measurement_t value, std::string &message) -> int {
        switch (pool) {
        case Voltages:
            return int(vx4cl::checkProtocolVoltage(position, value, message));
        case Times:
            return int(vx4cl::checkProtocolTime(position, value, message));
        case Slopes:
            return int(vx4cl::checkProtocolSlope(position, value, message));
        case Frequencies:
            return int(vx4cl::checkProtocolFrequency(position, value, message));
        default:
            return int(vx4cl::checkProtocolAdimensional(position, value, message));
        }
    };
    // Reports no outcome, so a value has to pass check beforehand; onApplyParameters stages
    // nothing while the last check stands as failed.
    a.stage = [](Pool_t pool, uint32_t position, vx4cl::Measurement_t value) {
        switch (pool) {
        case Voltages:
            vx4cl::setProtocolVoltage(position, value);
            break;
        case Times:
            vx4cl::setProtocolTime(position, value);
            break;
        case Slopes:
            vx4cl::setProtocolSlope(position, value);
            break;
        case Frequencies:
            vx4cl::setProtocolFrequency(position, value);
            break;
        default:
            vx4cl::setProtocolAdimensional(position, value);
            break;
        }
    };
    return a;
}

// Sets up titles, export key and sizing only. The parameter boxes, the check boxes and the table
// do not exist until initialize has run.
RCEstimationWidget::RCEstimationWidget(int currentChannelIdx, const ChannelCounts_t &counts, QWidget *parent)
    : AnalysisWidget(currentChannelIdx, counts, parent) {
    title_ = QStringLiteral("RC Estimation");
    setWindowTitle(title_);
    exportDialog()->setExportKey(analysisKey());
    plotFrame_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::MinimumExpanding);
}

// The parameter boxes are child widgets, deleted only by the base class destructors that run after
// this body, so their values can still be read here.
RCEstimationWidget::~RCEstimationWidget() {
    saveSettings();
}

// The key is built from the parameter's name alone, without its pool or position: a stored value
// survives a reordering of the parameters, but two parameters of the same name share one entry.
QString RCEstimationWidget::settingsKey(const std::string &name) {
    return QStringLiteral("Analysis/Online/RCEstimation/%1").arg(QString::fromStdString(name));
}

// Null for a position outside the pool, negative ones included.
SteppedSpinBox *RCEstimationWidget::parameterBox(Pool_t pool, int position) const {
    const std::vector<SteppedSpinBox *> &boxes = boxes_[pool];
    return position >= 0 && size_t(position) < boxes.size() ? boxes[size_t(position)] : nullptr;
}

// Builds the panel from the catalogue; meant to run once, before connectConsumers. The access
// callbacks may be left empty: without check no value is judged, without stage none is sent. If
// either of them is set, select must be set too, as it is called without a test.
void RCEstimationWidget::initialize(int currentChannels, const Catalogue_t &catalogue, ProtocolAccess_t access) {
    catalogue_ = catalogue;
    access_ = std::move(access);

    // The pointers are taken by reference so that the new widgets land in the members passed in.
    auto addEstimationRow = [this](QCheckBox *&box, QFrame *&overrides, const char *text, const char *tooltip) {
        auto *row = new QHBoxLayout;
        row->setSpacing(2);
        row->setContentsMargins(0, 0, 0, 0);
        box = new QCheckBox(QString::fromUtf8(text));
        box->setChecked(true);
        overrides = overridesBox(tooltip);
        row->addWidget(box);
        row->addWidget(overrides);
        plotLayout_->addLayout(row);
    };
    addEstimationRow(resistanceBox_, resistanceOverrides_, "Estimate\nResistance",
                     "Use this box to override protocol parameters/nduring resistance estimation");
    addEstimationRow(capacitanceBox_, capacitanceOverrides_, "Estimate\nCapacitance",
                     "Use this box to override protocol parameters/nduring capacitance estimation");

    messageLabel_ = new QLabel;
    QFont font = messageLabel_->font();
    font.setPointSize(12);
    messageLabel_->setFont(font);
    messageLabel_->setStyleSheet(
        QStringLiteral("QLabel { background-color : rgb(255, 255, 128); color : rgb(255, 0, 0) }"));
    plotLayout_->addWidget(messageLabel_);

    for (int p = 0; p < PoolsNum; ++p) {
        const Pool_s &pool = catalogue_.pools[p];
        const size_t count = pool.names.size();
        // The three vectors are indexed by the parameter's position in the pool, so every
        // parameter gets an entry and a box, even one that no estimation protocol uses.
        boxes_[p].assign(count, nullptr);
        inResistance_[p].assign(count, false);
        inCapacitance_[p].assign(count, false);
        for (size_t i = 0; i < count; ++i) {
            auto *row = new QWidget;
            // Hidden explicitly because Qt would otherwise show the row together with its parent.
            // Rows that find a place in an overrides box are shown again below; the others stay
            // invisible.
            row->hide();
            auto *layout = new QHBoxLayout(row);
            layout->setSpacing(1);
            layout->setContentsMargins(1, 1, 1, 1);
            // The holding voltage comes from the protocol dock.
            const bool holding = p == Voltages && i == 0;
            inResistance_[p][i] = !holding && uses(pool.lists, catalogue_.resistanceProtocol, i);
            inCapacitance_[p][i] = !holding && uses(pool.lists, catalogue_.capacitanceProtocol, i);
            // One widget stands in one box: a row of both protocols goes to
            // the capacitance overrides.
            if (inCapacitance_[p][i]) {
                capacitanceOverrides_->layout()->addWidget(row);
                row->show();
            } else if (inResistance_[p][i]) {
                resistanceOverrides_->layout()->addWidget(row);
                row->show();
            }
            auto *name = new QLabel(QString::fromStdString(pool.names[i]));
            name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            auto *box = new SteppedSpinBox;
            // Taken by a click only: the window's first focus stays off the
            // panel, so "+" and "-" keep zooming the plots.
            box->setFocusPolicy(Qt::ClickFocus);
            // Stored before the signal is connected and the range and value are set, since
            // checkParameter looks the box up by pool and position.
            boxes_[p][i] = box;
            connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                    [this, p, i] { checkParameter(Pool_t(p), i); });
            const vx4cl::RangedMeasurement_t range =
                i < pool.ranges.size() ? pool.ranges[i] : vx4cl::RangedMeasurement_t(0, 1, 1, 5, "");
            // The range goes in before the value, because a spin box clamps what it is given to
            // its current range.
            box->setMeasurementRange(range, 0);
            if (i < pool.defaults.size()) {
                vx4cl::Measurement_t value = pool.defaults[i];
                // The box holds a bare number in the range's prefix, so the default is converted
                // first: 0.1 V becomes 100 in a box whose range is in mV.
                value.convertValue(range.prefix);
                box->setValue(value.value);
            }
            auto *unit = new QLabel(QString::fromStdString(range.getPrefixedUnit()));
            layout->addWidget(name, 2);
            layout->addWidget(box, 3);
            layout->addWidget(unit, 1);
            // A row of neither protocol has no parent yet. Giving it this one lets Qt delete it
            // with the panel, while its box keeps its value and is still staged with the others.
            if (row->parent() == nullptr) {
                row->setParent(this);
            }
        }
    }

    // At least one channel, so the table and the result vectors are never empty after this point.
    channels_ = std::max(1, currentChannels);
    table_ = new CopyableTable;
    table_->setRowCount(channels_);
    table_->setColumnCount(2);
    plotLayout_->addWidget(table_);
    // The table sees this widget's events before the widget does.
    installEventFilter(table_);

    toolBar_->show();
    for (QAction *hidden : {roiAction_, viewDataAction_, secondSeparator_, linearFitAction_, boltzmannSigmoidFitAction_,
                            gaussianFitAction_, viewFitAction_, thirdSeparator_}) {
        hidden->setVisible(false);
    }
    for (QAction *shown : {firstSeparator_, labbookAction_, exportAction_}) {
        shown->setVisible(true);
    }
    // Nothing to save yet; the first result enables both actions in takeResult.
    labbookAction_->setEnabled(false);
    exportAction_->setEnabled(false);

    // NaN in the base unit stands for "not measured". All four vectors have one entry per table
    // row, which takeResult and exportText rely on when they use one index for several of them.
    resistances_.assign(size_t(channels_), {NAN, vx4cl::noPrefixIndex, "Ω"});
    capacitances_.assign(size_t(channels_), {NAN, vx4cl::noPrefixIndex, "F"});
    resistancesSaturated_.assign(size_t(channels_), false);
    capacitancesSaturated_.assign(size_t(channels_), false);
    table_->setHorizontalHeaderLabels({QStringLiteral("Resistance"), QStringLiteral("Capacitance")});
    QStringList rows;
    for (int c = 0; c < channels_; ++c) {
        rows << QStringLiteral("Ch. %1").arg(c + 1);
    }
    table_->setVerticalHeaderLabels(rows);
    table_->verticalHeader()->setDefaultSectionSize(20);
    for (int r = 0; r < channels_; ++r) {
        // The items must exist before the first result, because takeResult writes through
        // table_->item() without a null test.
        table_->setItem(r, 0, new QTableWidgetItem);
        table_->setItem(r, 1, new QTableWidgetItem);
    }

    // An estimation the device has no protocol for is never offered.
    hasResistance_ = catalogue_.resistanceProtocol >= 0;
    hasCapacitance_ = catalogue_.capacitanceProtocol >= 0;
    // setChecked emits toggled but not clicked, so the handlers connected below react to the user
    // alone.
    resistanceBox_->setChecked(hasResistance_);
    capacitanceBox_->setChecked(hasCapacitance_);
    setLocked(false);
    startAction_->setEnabled(hasResistance_ || hasCapacitance_);
    // At least one estimation stays checked.
    auto oneChecked = [](QCheckBox *clicked, QCheckBox *other, bool otherOffered) {
        // Unchecking the last checked box checks the other one if the device offers it, otherwise
        // the click is undone. If both were checked, the other simply stays checked. Either way
        // the caller's setLocked(false) then matches the overrides to the new state.
        if (!clicked->isChecked()) {
            if (otherOffered) {
                other->setChecked(true);
            } else {
                clicked->setChecked(true);
            }
        }
    };
    connect(resistanceBox_, &QCheckBox::clicked, this, [this, oneChecked] {
        oneChecked(resistanceBox_, capacitanceBox_, hasCapacitance_);
        setLocked(false);
    });
    connect(capacitanceBox_, &QCheckBox::clicked, this, [this, oneChecked] {
        oneChecked(capacitanceBox_, resistanceBox_, hasResistance_);
        setLocked(false);
    });
    connect(this, &AnalysisWidget::startConsuming, this, [this] { setLocked(true); });
    connect(this, &AnalysisWidget::stopConsuming, this, [this] { setLocked(false); });
    // Until here checkParameter returned at once, so filling in ranges and defaults ran no checks.
    // Stored values are loaded after the flag is set and are therefore checked like typed ones
    // whenever they change a box.
    built_ = true;
    loadSettings();
}

// Both pointers must be valid and stay so as long as the panel can start or stop: the handlers use
// them without a null test. A consumer of another type is started and stopped as well, but its
// results are not connected.
void RCEstimationWidget::connectConsumers(RcEstimationConsumer *resistance, RcEstimationConsumer *capacitance) {
    resistanceConsumer_ = resistance;
    capacitanceConsumer_ = capacitance;
    if (auto *r = qobject_cast<REstimationConsumer *>(resistance)) {
        // Queued, so a result is handled from this widget's event loop and not inside the
        // consumer's call. It may therefore arrive after the user has pressed stop, which is why
        // onResult asks isRunning() before it starts the other consumer.
        connect(r, &REstimationConsumer::result, this,
                QOverload<REstimationConsumer::Result_t>::of(&RCEstimationWidget::onResult), Qt::QueuedConnection);
    }
    if (auto *c = qobject_cast<CEstimationConsumer *>(capacitance)) {
        connect(c, &CEstimationConsumer::result, this,
                QOverload<CEstimationConsumer::Result_t>::of(&RCEstimationWidget::onResult), Qt::QueuedConnection);
    }
    connect(this, &AnalysisWidget::startConsuming, this, &RCEstimationWidget::startSequence);
    connect(this, &AnalysisWidget::resetConsuming, this, &RCEstimationWidget::resetSequence);
    // Stops both without asking which one is active, since with both estimations checked it may be
    // either.
    connect(this, &AnalysisWidget::stopConsuming, this, [this] {
        resistanceConsumer_->onStopConsuming();
        capacitanceConsumer_->onStopConsuming();
    });
    stopWhenClosed();
}

bool RCEstimationWidget::isRunning() const {
    return startButton_->isChecked();
}

void RCEstimationWidget::checkParameter(Pool_t pool, size_t position) {
    if (!built_ || !access_.check) {
        return;
    }
    const vx4cl::Measurement_t value = boxes_[pool][position]->getValue();
    // The value is judged against the estimation protocols that use it (the
    // resistance protocol for any other parameter).
    std::vector<int> protocols;
    // A parameter of both protocols is checked against resistance first, then capacitance. One of
    // neither still gets a check, against the resistance protocol.
    if (inResistance_[pool][position] || !inCapacitance_[pool][position]) {
        protocols.push_back(catalogue_.resistanceProtocol);
    }
    if (inCapacitance_[pool][position]) {
        protocols.push_back(catalogue_.capacitanceProtocol);
    }
    std::string message;
    int code = 0;
    for (int protocol : protocols) {
        if (protocol < 0) {
            continue;
        }
        // The check judges against the selected protocol, so selecting has to come first each time
        // round the loop.
        access_.select(uint16_t(protocol));
        code = access_.check(pool, uint32_t(position), value, message);
        // Leaving at the first refusal keeps its message; a later accepting check would otherwise
        // reset the code to 0.
        if (code != 0) {
            break;
        }
    }
    checkFailed_ = code != 0;
    messageLabel_->setText(checkFailed_ ? QString::fromStdString(message) : QString());
    messageLabel_->setVisible(checkFailed_);
    startAction_->setEnabled(!checkFailed_ && (hasResistance_ || hasCapacitance_));
    // The checks may have moved the library's protocol selection, so outside a run the panel
    // announces that it lays no claim to it. During a run the estimation still needs the protocol,
    // and the signal is held back.
    if (!isRunning()) {
        emit protocolReleased();
    }
}

// Unlocking does not enable everything: a check box also needs its protocol on the device, and an
// overrides box needs its check box checked. Locking during a run keeps the user from changing the
// choice that onResult reads to decide what comes next.
void RCEstimationWidget::setLocked(bool locked) {
    resistanceBox_->setEnabled(!locked && hasResistance_);
    capacitanceBox_->setEnabled(!locked && hasCapacitance_);
    resistanceOverrides_->setEnabled(!locked && resistanceBox_->isChecked());
    capacitanceOverrides_->setEnabled(!locked && capacitanceBox_->isChecked());
}

void RCEstimationWidget::onApplyParameters() {
    if (checkFailed_ || !access_.stage) {
        return;
    }
    // Selects the protocol that startSequence requests first, which is resistance when both are
    // checked.
    const int protocol = resistanceBox_->isChecked() ? catalogue_.resistanceProtocol : catalogue_.capacitanceProtocol;
    if (protocol >= 0) {
        access_.select(uint16_t(protocol));
    }
    for (int p = 0; p < PoolsNum; ++p) {
        for (size_t i = 0; i < boxes_[p].size(); ++i) {
            access_.stage(Pool_t(p), uint32_t(i), boxes_[p][i]->getValue());
        }
    }
}

// Values are staged only here; neither a reset nor the switch between the two estimations stages
// them again. With both checked the consumers are set to non-continuous and resistance goes first,
// capacitance being started by its result. A single estimation runs continuously, as no result
// handler would restart it.
void RCEstimationWidget::startSequence() {
    onApplyParameters();
    if (resistanceBox_->isChecked()) {
        emit resistanceEstimationRequest();
        if (capacitanceBox_->isChecked()) {
            resistanceConsumer_->setContinuous(false);
            capacitanceConsumer_->setContinuous(false);
        } else {
            resistanceConsumer_->setContinuous(true);
        }
        resistanceConsumer_->onStartConsuming();
        return;
    }
    emit capacitanceEstimationRequest();
    capacitanceConsumer_->setContinuous(true);
    capacitanceConsumer_->onStartConsuming();
}

void RCEstimationWidget::resetSequence() {
    if (resistanceBox_->isChecked()) {
        emit resistanceEstimationRequest();
        if (capacitanceBox_->isChecked()) {
            // With both checked, capacitance may be the one measuring now. It is stopped so that
            // the sequence begins again with resistance and the two never run side by side.
            capacitanceConsumer_->onStopConsuming();
            resistanceConsumer_->setContinuous(false);
            capacitanceConsumer_->setContinuous(false);
        } else {
            resistanceConsumer_->setContinuous(true);
        }
        resistanceConsumer_->onResetConsuming();
        return;
    }
    emit capacitanceEstimationRequest();
    capacitanceConsumer_->setContinuous(true);
    capacitanceConsumer_->onResetConsuming();
}

void RCEstimationWidget::takeResult(const std::vector<double> &values, const std::vector<bool> &saturated,
                                    std::vector<vx4cl::Measurement_t> &stored, std::vector<bool> &storedSaturated,
                                    int column) {
    // Stops at the shorter of the two: surplus values are dropped, and channels without a new
    // value keep their previous estimate.
    for (size_t i = 0; i < stored.size() && i < values.size(); ++i) {
        // A value from clipped current is no value, whatever the machine gave.
        storedSaturated[i] = i < saturated.size() && saturated[i];
        // The prefix is set back to none because values arrive in ohms or farads, while exportText
        // may have left the stored entry in, say, GΩ. Keeping that prefix would make the new
        // number wrong by a factor of 1e9.
        stored[i] = {storedSaturated[i] ? NAN : values[i], vx4cl::noPrefixIndex, stored[i].unit};
        table_->item(int(i), column)
            ->setText(storedSaturated[i] ? QString::fromLatin1(saturatedText) : NoiseReportWidget::cellText(stored[i]));
    }
    labbookAction_->setEnabled(true);
    exportAction_->setEnabled(true);
}

void RCEstimationWidget::onResult(REstimationConsumer::Result_t result) {
    takeResult(result.values, result.saturated, resistances_, resistancesSaturated_, 0);
    // The result is stored before the hand-over. The capacitance protocol is requested first, then
    // this consumer stops and the other starts. If only resistance is checked nothing is switched
    // and the consumer goes on by itself.
    if (capacitanceBox_->isChecked() && isRunning()) {
        emit capacitanceEstimationRequest();
        resistanceConsumer_->onStopConsuming();
        capacitanceConsumer_->onStartConsuming();
    }
}

void RCEstimationWidget::onResult(CEstimationConsumer::Result_t result) {
    takeResult(result.values, result.saturated, capacitances_, capacitancesSaturated_, 1);
    // Mirrors the resistance handler and so closes the loop: resistance, capacitance, resistance,
    // until the panel is stopped.
    if (resistanceBox_->isChecked() && isRunning()) {
        emit resistanceEstimationRequest();
        capacitanceConsumer_->onStopConsuming();
        resistanceConsumer_->onStartConsuming();
    }
}

// Converts the stored estimates in place to the export prefixes, so a labbook entry saved
// afterwards carries those prefixes too; the quantities stay the same. Without a known current
// range, picoamperes are assumed.
QString RCEstimationWidget::exportText() {
    const int currentPrefix = currentRanges_.empty() ? vx4cl::noPrefixIndex - 4 : currentRanges_[0].prefix;
    const std::pair<int, int> prefixes = exportPrefixes(currentPrefix);
    for (vx4cl::Measurement_t &r : resistances_) {
        r.convertValue(prefixes.first);
    }
    for (vx4cl::Measurement_t &c : capacitances_) {
        c.convertValue(prefixes.second);
    }
    QString text;
    QTextStream out(&text);
    const QString &sep = separator_;
    const vx4cl::Measurement_t noR{NAN, prefixes.first, "Ω"}, noC{NAN, prefixes.second, "F"};
    out << "Channel:" << sep
        << csvField("Resistance [" + unitText(resistances_.empty() ? noR : resistances_[0]) + "]:", sep) << sep
        << csvField("Capacitance [" + unitText(capacitances_.empty() ? noC : capacitances_[0]) + "]:", sep) << "\n";
    const auto value = [](const vx4cl::Measurement_t &estimate, bool saturated) {
        QString number;
        // A text stream writes six significant digits by default, so 123.456789 is exported as
        // 123.457.
        QTextStream(&number) << estimate.value;
        return saturated ? QString::fromLatin1(saturatedText) : number;
    };
    for (size_t i = 0; i < resistances_.size(); ++i) {
        out << i + 1 << sep << value(resistances_[i], resistancesSaturated_[i]) << sep
            << value(capacitances_[i], capacitancesSaturated_[i]) << "\n";
    }
    out.flush();
    return text;
}

// Emits one event per channel, numbered from 1, with both estimates even if just one was measured;
// the other is then still NaN. The event is neither kept nor deleted here, so it is up to the
// receiver to dispose of it.
void RCEstimationWidget::onSaveToLabbook() {
    for (size_t i = 0; i < resistances_.size(); ++i) {
        auto *event = new LabbookEventRCEstimation(4);
        event->channel = int(i) + 1;
        event->resistance = resistances_[i];
        event->capacitance = capacitances_[i];
        event->resistanceSaturated = resistancesSaturated_[i];
        event->capacitanceSaturated = capacitancesSaturated_[i];
        emit labbookEvent(event);
    }
}

void RCEstimationWidget::loadSettings() {
    QSettings settings;
    for (int p = 0; p < PoolsNum; ++p) {
        for (size_t i = 0; i < boxes_[p].size(); ++i) {
            const QString key = settingsKey(catalogue_.pools[p].names[i]);
            if (settings.contains(key)) {
                // The stored number has no unit and is read in the prefix of the box's current
                // range. The spin box clamps it if it lies outside that range.
                boxes_[p][i]->setValue(settings.value(key).toDouble());
            }
        }
    }
}

void RCEstimationWidget::saveSettings() {
    QSettings settings;
    saveSettings(settings);
}

void RCEstimationWidget::saveSettings(QSettings &settings) const {
    // A refused value is not saved, so it does not come back at the next start; the whole set is
    // then skipped and the earlier entries remain. Before initialize there are no boxes to save.
    if (checkFailed_ || !built_) {
        return;
    }
    // Every write makes the store rewrite its file at the next sync.
    for (int p = 0; p < PoolsNum; ++p) {
        for (size_t i = 0; i < boxes_[p].size(); ++i) {
            const QString key = settingsKey(catalogue_.pools[p].names[i]);
            const QVariant value = boxes_[p][i]->value();
            // A key not stored yet gives an invalid QVariant, which differs from the box's number,
            // so new parameters are written the first time.
            if (settings.value(key) != value) {
                settings.setValue(key, value);
            }
        }
    }
}
