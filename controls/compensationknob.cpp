/*
 * Wraps a Qwt knob with a title, a digital read-out and a painted limit mark. Changes of the inner
 * knob pass through onKnobValueChanged(), and emitValue() enters the same path without a change.
 * Scale, step size, limit and display thresholds are separate pieces of state that have to agree,
 * which is why reconfigure() sets them in a fixed order. The child widgets are placed by hand in
 * resizeEvent(), and sizeHint() has to use matching arithmetic.
 */
#include "controls/compensationknob.h"

#include "controls/compensationvalues.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include <qwt_dial_needle.h>
#include <qwt_knob.h>
#include <qwt_round_scale_draw.h>
#include <qwt_scale_map.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int digitWidth = 16;
constexpr int displayHeight = 25;

} // namespace

CompensationDisplay::CompensationDisplay(QWidget *parent, int decimals, bool wide)
    : LcdDisplay(parent), decimals_(decimals) {
    const int digits = wide ? 5 : 4;
    setDigitCount(digits);
    setFixedHeight(displayHeight);
    setFixedWidth(digitWidth * digits);
}

// The off value, threshold and decimals are read only here, so a change through their setters
// stays invisible until the next call.
void CompensationDisplay::showValue(double x) {
    text_ = compensationDisplayText(x, offValue_, errorThreshold_, decimals_);
    display(text_);
}

CompensationKnob::CompensationKnob(QString title, double min, double max, int decimals, QWidget *parent)
    : QWidget(parent), decimals_(decimals) {
    knob_ = new QwtKnob(this);
    knob_->setScale(min, max);
    knob_->setScaleMaxMajor(8);
    knob_->setKnobStyle(QwtKnob::Raised);
    knob_->setKnobWidth(40);
    knob_->setBorderWidth(2);
    knob_->setMarkerStyle(QwtKnob::Triangle);
    knob_->setMarkerSize(8);
    knob_->setStepAlignment(true);
    knob_->setTotalAngle(210.0);
    knob_->setAlignment(Qt::AlignTop);
    knob_->scaleDraw()->setTickLength(QwtScaleDiv::MinorTick, 4);
    knob_->scaleDraw()->setTickLength(QwtScaleDiv::MediumTick, 4);
    knob_->scaleDraw()->setTickLength(QwtScaleDiv::MajorTick, 6);
    knob_->setToolTip(QStringLiteral("Usage: click and hold to move freely,\nuse the mouse wheel to make fine steps,\n"
                                     "hold shift to increase mouse wheel steps.\nAlternatively use arrows for fine "
                                     "steps,\nor use pag up/down to increase the step."));
    titleGap_ = knob_->fontMetrics().height() + 6;

    needle_ = new QwtDialSimpleNeedle(QwtDialSimpleNeedle::Ray, true, Qt::red, Qt::darkGray);

    display_ = new CompensationDisplay(this, decimals, false);
    display_->setOffValue(min);
    display_->showValue(min);

    connect(knob_, &QwtKnob::valueChanged, this, &CompensationKnob::onKnobValueChanged);
    // Nothing outside can be connected yet, so this report only refreshes the display.
    emitValue();
    limit_ = max;
    display_->setErrorThreshold(max);
    display_->showValue(knob_->value());
    update();

    titleLabel_ = new QLabel(title, this);
    titleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
}

CompensationKnob::~CompensationKnob() {
    // The needle is not a QObject, so no parent deletes it, unlike the child widgets.
    delete needle_;
}

void CompensationKnob::onKnobValueChanged(double value) {
    display_->showValue(value);
    emit valueChanged(value);
}

void CompensationKnob::setSteps(int n) {
    // At least one step is kept, so the division below never has a zero divisor. A scale of 0 to
    // 10 with 100 steps gives a step size of 0.1. setValue() snaps to that size, so this has to
    // run before it, and again after a change of scale.
    const int steps = compensationKnobSteps(n);
    knob_->setTotalSteps(static_cast<uint>(steps));
    stepSize_ = (knob_->upperBound() - knob_->lowerBound()) / steps;
}

void CompensationKnob::setValue(double x) {
    knob_->setValue(snapCompensationValue(x, knob_->lowerBound(), knob_->upperBound(), stepSize_));
}

double CompensationKnob::value() const {
    return knob_->value();
}

void CompensationKnob::emitValue() {
    onKnobValueChanged(knob_->value());
}

void CompensationKnob::setLimit(double x) {
    limit_ = x;
    display_->setErrorThreshold(x);
    display_->showValue(knob_->value());
    // The needle is painted by this widget, not by the knob, so a new limit needs a repaint here.
    // The value is unchanged, so valueChanged is not emitted.
    update();
}

void CompensationKnob::reconfigure(double min, double max, int decimals, int steps, double limit) {
    // Read first, since a new scale may move the knob's value. The steps follow the scale they are
    // derived from, the value follows the steps it is snapped to, and the limit comes last because
    // it redraws the text with all the new settings. A value of 5 on a new scale of 0 to 3 ends at
    // 3.
    const double kept = knob_->value();
    knob_->setScale(min, max);
    display_->setOffValue(min);
    setSteps(steps);
    decimals_ = decimals;
    display_->setDecimals(decimals);
    setValue(kept);
    setLimit(limit);
    updateGeometry();
}

int CompensationKnob::scaleExtent() const {
    return static_cast<int>(std::ceil(knob_->scaleDraw()->extent(knob_->font())));
}

double CompensationKnob::needleDirection() const {
    // The scale map gives degrees clockwise from the top, from -105 to 105 for the total angle of
    // 210. A limit at mid-scale gives 90, straight up; one at the maximum gives -15.
    return 90.0 - knob_->scaleMap().transform(limit_);
}

void CompensationKnob::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    painter.setClipRegion(event->region());
    QPalette::ColorGroup group = QPalette::Disabled;
    if (isEnabled()) {
        group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    }
    const int e = scaleExtent() + 1;
    const QRect rect = knob_->geometry().adjusted(e, e, -e, -e);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // A parent is painted before its children, so the needle lies beneath the knob. It has to be
    // longer than the radius to show: a rectangle 60 pixels high gives a length of 42, against a
    // half height of 30.
    needle_->draw(&painter, QRectF(rect).center(), 0.7 * rect.height(), needleDirection(), group);
    painter.restore();
}

void CompensationKnob::resizeEvent(QResizeEvent *event) {
    const QSize size = event->size();
    const int e = scaleExtent();
    const int displayWidth = digitWidth * display_->digitCount();
    const int h1 = display_->sizeHint().height();
    display_->setGeometry((size.width() - displayWidth) / 2, size.height() - h1, displayWidth, h1);
    const int h2 = knob_->sizeHint().height();
    // The knob's box overlaps the display by e + 4 pixels, using the room at the bottom that the
    // 210 degree arc leaves empty. The display must already be placed, because its y is read here.
    const int knobTop = display_->y() - h2 + e + 4;
    knob_->setGeometry(0, knobTop, size.width(), h2);
    const int h3 = titleLabel_->sizeHint().height();
    titleLabel_->setGeometry(0, knobTop - h3 + e - titleGap_, size.width(), h3);
}

QSize CompensationKnob::sizeHint() const {
    const int e = scaleExtent();
    const int width =
        std::max({titleLabel_->sizeHint().width(), knob_->sizeHint().width(), digitWidth * display_->digitCount()});
    // At exactly this height resizeEvent() puts the title at 0. With title 20, knob 100, display
    // 25, gap 22 and extent 15 the height is 133: display at 108, knob at 27, title at 27 - 20 +
    // 15 - 22 = 0.
    const int height =
        titleLabel_->sizeHint().height() + knob_->sizeHint().height() + displayHeight + titleGap_ - 2 * e - 4;
    return {width, height};
}
