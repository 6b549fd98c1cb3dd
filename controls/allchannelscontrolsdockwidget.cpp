/*
 * Builds a dock whose controls are decided once, in the constructor, mostly by asking the device
 * library what it can do. Clicks in the first row become signals of the dock, while the two pulse
 * groups call the library directly with whatever their spin boxes hold at that moment. The dock
 * has no members for this: the widgets themselves carry the state, and the lambdas capture
 * pointers to them. The helpers at the top give buttons and value rows their common shape.
 */
#include "controls/allchannelscontrolsdockwidget.h"

#include "controls/pulsekeypressmanagers.h"
#include "devicelib/vx4commlib.h"
#include "resources/resources.h"
#include "widgets/sharedimages.h"
#include "widgets/steppedspinbox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

namespace {

// The icon is 2 pixels smaller than the button each way, which leaves a rim of 1 pixel around it.
const QSize iconSize(30, 30);
const QSize buttonSize(32, 32);

// The button is returned without a parent and gets one when the caller adds it to a layout, so
// each caller has to do that.
QPushButton *iconButton(const QString &objectName, const QString &icon, const QString &tooltip) {
    auto *button = new QPushButton;
    button->setObjectName(objectName);
    button->setIcon(vx4::sharedIcon(icon));
    button->setIconSize(iconSize);
    button->setFixedSize(buttonSize);
    button->setToolTip(tooltip);
    return button;
}

// The initial state is set before the caller connects anything, and setChecked() raises toggled
// rather than clicked, so a button that starts checked announces nothing. Receivers have to assume
// the same starting state themselves.
QPushButton *checkableButton(const QString &objectName, const QString &icon, const QString &tooltip, bool on) {
    QPushButton *button = iconButton(objectName, icon, tooltip);
    button->setCheckable(true);
    button->setChecked(on);
    return button;
}

// The range with whole-unit steps, in its own prefix.
vx4cl::RangedMeasurement_t wholeSteps(vx4cl::RangedMeasurement_t range) {
    // `range` is a copy, so the caller's range keeps the step the device gave.
    range.step = 1.0;
    return range;
}

// One value row of a pulse grid: name, spin box, unit; the box is returned.
SteppedSpinBox *addValueRow(QGridLayout *grid, int row, int column, const QString &name,
                            const vx4cl::RangedMeasurement_t &range, double start) {
    // A row takes three grid columns from `column` on: for column 1 the name is in 1, the box in 2
    // and the unit in 3. A neighbour to its right must start at least three columns further.
    auto *label = new QLabel(name);
    grid->addWidget(label, row, column, Qt::AlignRight);
    auto *box = new SteppedSpinBox;
    box->setObjectName(name);
    box->setMeasurementRange(range, 0);
    // `start` is a bare number in the range's own prefix, the one the unit label shows: 100.0 on a
    // range in mV means 100 mV.
    box->setValue(start);
    grid->addWidget(box, row, column + 1);
    auto *unit = new QLabel(QString::fromStdString(vx4cl::prefixText(range.prefix) + range.unit));
    grid->addWidget(unit, row, column + 2, Qt::AlignLeft);
    return box;
}

// The grid is attached to the outer layout before anything is put in it. That layout is already
// installed on the dock's content, so widgets added to the grid get the content as their parent at
// once and are destroyed with it.
QGridLayout *pulseGrid(QBoxLayout *outer) {
    auto *grid = new QGridLayout;
    grid->setContentsMargins(1, 1, 1, 1);
    grid->setSpacing(1);
    outer->addLayout(grid);
    return grid;
}

} // namespace

AllChannelsControlsDockWidget::AllChannelsControlsDockWidget() : QDockWidget(nullptr) {
    // Comes first because the buttons made below load their icons from resource paths.
    vx4::initResources();
    auto *content = new QWidget(this);
    content->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setWidget(content);
    setWindowTitle(QStringLiteral("All channels controls"));

    auto *outer = new QHBoxLayout(content);
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(1);
    auto *row = new QHBoxLayout;
    outer->addLayout(row);
    createRowButtons(row);
    createInsertionPulseGroup(outer);
    createReferencePulseGroup(outer);
    auto *filler = new QWidget;
    filler->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::MinimumExpanding);
    outer->addWidget(filler);
}

// Of each query only the all-channels output is looked at; `single` and `autostop` just give the
// calls somewhere to write. Return codes are not examined, so a failed query means "no button" as
// long as it leaves `all` false.
void AllChannelsControlsDockWidget::createRowButtons(QLayout *row) {
    QPushButton *baseline = checkableButton(
        QStringLiteral("baselineButton"), QStringLiteral(":/imgs/baseline.png"),
        QStringLiteral("Switch ON/OFF Y-Axis automatic current baseline tracking on all channels"), false);
    connect(baseline, &QPushButton::clicked, this, &AllChannelsControlsDockWidget::baselineTracking);
    row->addWidget(baseline);

    // Each query names its all-channels output: the order of the outputs
    // differs between queries.
    bool single = false;
    bool all = false;
    bool autostop = false;
    vx4CommLib::hasStimulusChannelSelection(single, all);
    if (all) {
        QPushButton *stimulus =
            checkableButton(QStringLiteral("stimulusButton"), QStringLiteral(":/imgs/select channel.png"),
                            QStringLiteral("Apply voltage stimulus to all channels"), true);
        connect(stimulus, &QPushButton::clicked, this, &AllChannelsControlsDockWidget::selectStimulusChannel);
        row->addWidget(stimulus);
    }
    // Reset before each further query, so that a true left by the previous one cannot produce a
    // button when the next query does not write its output.
    all = false;
    vx4CommLib::hasDigitalOffsetCompensation(single, all, autostop);
    if (all) {
        QPushButton *offset =
            checkableButton(QStringLiteral("offsetButton"), QStringLiteral(":/imgs/digital offset compensation.png"),
                            QStringLiteral("Apply digital offset compensation to all channels"), false);
        connect(offset, &QPushButton::clicked, this, &AllChannelsControlsDockWidget::digitalOffsetCompensation);
        row->addWidget(offset);
    }
    all = false;
    vx4CommLib::hasZap(all, single);
    if (all) {
        QPushButton *zapButton = iconButton(QStringLiteral("zapButton"), QStringLiteral(":/imgs/zap.png"),
                                            QStringLiteral("Zap all channels"));
        connect(zapButton, &QPushButton::clicked, this, &AllChannelsControlsDockWidget::zap);
        row->addWidget(zapButton);
    }
    all = false;
    vx4CommLib::hasChannelSwitches(all, single);
    if (all) {
        QPushButton *power = checkableButton(
            QStringLiteral("channelsOnButton"), QStringLiteral(":/imgs/power on.png"),
            QStringLiteral("Switch all channels on/off.\nNOTE: voltage compensation is applied to switched off\n"
                           "channels to reduce cross-talk with other channels.\nNOTE: switched off channels are "
                           "not recorded."),
            true);
        // `checked` is the state after the click. The button starts on, so the first click passes
        // false, shows the warning icon and emits switchChannelsOn(false).
        connect(power, &QPushButton::clicked, this, [this, power](bool checked) {
            power->setIcon(vx4::sharedIcon(checked ? QStringLiteral(":/imgs/power on.png")
                                                   : QStringLiteral(":/imgs/warning icon.png")));
            emit switchChannelsOn(checked);
        });
        row->addWidget(power);

        QPushButton *hide = checkableButton(
            QStringLiteral("hideButton"), QStringLiteral(":/imgs/hide.png"),
            QStringLiteral("Show/hide switched off channels.\nWhen this button is checked switched off channels "
                           "disappear\nto make more room for switched on channels.\nUnchecked this button to show "
                           "all channels."),
            false);
        // The icon shows what the next click will do, not the present state: while the button is
        // checked it is show.png.
        connect(hide, &QPushButton::clicked, this, [this, hide](bool checked) {
            hide->setIcon(
                vx4::sharedIcon(checked ? QStringLiteral(":/imgs/show.png") : QStringLiteral(":/imgs/hide.png")));
            emit hideSwitchedOffChannels(checked);
        });
        row->addWidget(hide);
    }
}

void AllChannelsControlsDockWidget::createInsertionPulseGroup(QBoxLayout *outer) {
    vx4cl::RangedMeasurement_t voltage;
    vx4cl::RangedMeasurement_t duration;
    // Checked before pulseGrid() is called, since that would already add an empty grid to the dock
    // for a device without insertion pulses.
    if (vx4CommLib::getInsertionPulseRanges(voltage, duration) != vx4CommLib::Success) {
        return;
    }
    QGridLayout *grid = pulseGrid(outer);
    QPushButton *pulse =
        iconButton(QStringLiteral("insertionPulseButton"), QStringLiteral(":/imgs/insertion pulse.png"),
                   QStringLiteral("Apply an insertion pulse with\namplitude VIns and duration TIns"));
    grid->addWidget(pulse, 0, 0, 2, 1);
    // Unlike the reference pulse rows, these two keep the step reported by the device.
    SteppedSpinBox *vIns = addValueRow(grid, 0, 1, QStringLiteral("VIns"), voltage, 100.0);
    SteppedSpinBox *tIns = addValueRow(grid, 1, 1, QStringLiteral("TIns"), duration, 100.0);
    // The boxes are read when the button is clicked, not when the connection is made, so edits
    // need no handling of their own.
    connect(pulse, &QPushButton::clicked, this,
            [vIns, tIns] { vx4CommLib::applyInsertionPulse(vIns->getValue(), tIns->getValue()); });
    // One manager filters the events of both boxes. The button owns it, and Qt drops an event
    // filter when the filter object is destroyed.
    auto *keys = new InsertionPulseKeyPressManager(pulse);
    keys->setParent(pulse);
    vIns->installEventFilter(keys);
    tIns->installEventFilter(keys);
}

void AllChannelsControlsDockWidget::createReferencePulseGroup(QBoxLayout *outer) {
    vx4cl::RangedMeasurement_t voltage;
    vx4cl::RangedMeasurement_t duration;
    vx4cl::RangedMeasurement_t period;
    uint16_t maxPulses = 0;
    // The train is asked about only when the single pulse is refused, so `voltage` and `duration`
    // end up with the ranges of the form in use. On a device that offers both, the single pulse
    // wins.
    const bool single = vx4CommLib::getReferencePulseRanges(voltage, duration) == vx4CommLib::Success;
    const bool train = !single && vx4CommLib::getReferencePulseTrainRanges(voltage, duration, period, maxPulses) ==
                                      vx4CommLib::Success;
    if (!single && !train) {
        return;
    }
    QGridLayout *grid = pulseGrid(outer);
    QPushButton *pulse = iconButton(
        QStringLiteral("referencePulseButton"), QStringLiteral(":/imgs/reference pulse.png"),
        single ? QStringLiteral("Apply a reference pulse with\namplitude Vref and duration Tref")
               : QStringLiteral("Apply a reference pulse train with\namplitude Vref, pulse duration Tref, pulse "
                                "period\nPref and Nref pulses"));
    grid->addWidget(pulse, 0, 0, 2, 1);
    QPushButton *override = checkableButton(
        QStringLiteral("overrideButton"), QStringLiteral(":/imgs/reference pulse override.png"),
        QStringLiteral("Override of the reference pulse:\n if this button is checked, \n Vref is continously applied"),
        false);
    // Acts as soon as it is clicked, without the pulse button; only the flag is passed, and the
    // Vref box is not read here.
    connect(override, &QPushButton::clicked, this, [](bool checked) { vx4CommLib::overrideReferencePulse(checked); });
    grid->addWidget(override, 0, 1, 2, 1);
    // The two buttons, each two rows high, occupy columns 0 and 1. These rows therefore fill
    // columns 2 to 4, and the extra values of the train start at 5.
    SteppedSpinBox *vRef = addValueRow(grid, 0, 2, QStringLiteral("Vref"), wholeSteps(voltage), 100.0);
    SteppedSpinBox *tRef = addValueRow(grid, 1, 2, QStringLiteral("Tref"), wholeSteps(duration), 100.0);

    if (single) {
        connect(pulse, &QPushButton::clicked, this,
                [vRef, tRef] { vx4CommLib::applyReferencePulse(vRef->getValue(), tRef->getValue()); });
    } else {
        SteppedSpinBox *pRef = addValueRow(grid, 0, 5, QStringLiteral("Pref"), wholeSteps(period), 200.0);
        // A count has no unit or prefix, so Nref gets a plain integer box instead of going through
        // addValueRow().
        grid->addWidget(new QLabel(QStringLiteral("Nref")), 1, 5, Qt::AlignRight);
        auto *nRef = new QSpinBox;
        nRef->setObjectName(QStringLiteral("Nref"));
        // The upper bound is a uint16_t, so a value from this box fits the cast made when the
        // train is applied. If it is 0, QSpinBox makes the lower bound the only legal value and
        // Nref stays at 1.
        nRef->setRange(1, maxPulses);
        nRef->setValue(1);
        grid->addWidget(nRef, 1, 6);
        connect(pulse, &QPushButton::clicked, this, [vRef, tRef, pRef, nRef] {
            vx4CommLib::applyReferencePulseTrain(vRef->getValue(), tRef->getValue(), pRef->getValue(),
                                                 static_cast<uint16_t>(nRef->value()));
        });
    }
    auto *keys = new ReferencePulseKeyPressManager(pulse);
    keys->setParent(pulse);
    vRef->installEventFilter(keys);
    tRef->installEventFilter(keys);
}
