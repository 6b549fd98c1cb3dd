/*
 * Keeps a spin box on a grid of whole steps and tied to a prefix and unit. setMeasurementRange()
 * installs limits, step and decimals and carries the old value over; typed text passes through
 * validate() and, if off the grid, fixup(); arrows go through stepBy(). The shown number is the
 * master, and value_ is refreshed from it.
 */
#include "widgets/steppedspinbox.h"

#include <cmath>

namespace {

// Number of decimals a step needs, within 0.05 of a whole number, at most 3.
int decimalsForStep(double step) {
    // A step of 0.25 is scaled to 2.5 and then 25, giving 2 decimals. A step of 0 never reaches 1
    // and ends at the limit of 3.
    int decimals = 0;
    double scaled = step;
    while ((std::fabs(scaled - std::round(scaled)) > 0.05 || scaled < 1.0) && decimals < 3) {
        ++decimals;
        scaled *= 10.0;
    }
    return decimals;
}

double roundHalfAway(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

} // namespace

SteppedSpinBox::SteppedSpinBox(QWidget *parent)
    : QDoubleSpinBox(parent), range_(0.0, 1.0, 1.0, vx4cl::noPrefixIndex, " "), value_(0.0, vx4cl::noPrefixIndex, " ") {
    // Fixed-up text is written like the spin box's own text: no group separators.
    locale_.setNumberOptions(locale_.numberOptions() | QLocale::OmitGroupSeparator);
}

void SteppedSpinBox::setMeasurementRange(vx4cl::RangedMeasurement_t range, int mode) {
    const int previousPrefix = range_.prefix;
    // Read before the limits change, since setRange() would clamp the old number against limits
    // meant for the new prefix.
    value_.value = value();
    value_.prefix = previousPrefix;
    value_.unit = range.unit;

    switch (mode) {
    case 0:
        setRange(range.min, range.max);
        break;
    case 1:
        setRange(0.0, range.max);
        break;
    case 2:
        setRange(-(range.max - range.min), range.max - range.min);
        break;
    default:
        break;
    }

    // A step that is not a positive number means "no grid".
    const double step = range.step > 0.0 && std::isfinite(range.step) ? range.step : 0.0;
    setSingleStep(step);
    // Must precede setValue(), which rounds to the current number of decimals.
    setDecimals(decimalsForStep(step));

    // The argument is moved from here on; the conversion below needs the new prefix in range_.
    range_ = std::move(range);
    value_.convertValue(range_.prefix);
    setValue(value_.value);
    // Zero steps: only snaps the converted value to the new grid and limits.
    stepBy(0);
}

vx4cl::Measurement_t SteppedSpinBox::getValue() {
    value_.value = value();
    return value_;
}

int SteppedSpinBox::getRangePrefix() const {
    return range_.prefix;
}

bool SteppedSpinBox::parse(const QString &text, double &value) const {
    QString number = text;
    if (!prefix().isEmpty() && number.startsWith(prefix())) {
        number.remove(0, prefix().size());
    }
    if (!suffix().isEmpty() && number.endsWith(suffix())) {
        number.chop(suffix().size());
    }
    bool ok = false;
    value = locale_.toDouble(number.trimmed(), &ok);
    return ok && std::isfinite(value);
}

QValidator::State SteppedSpinBox::validate(QString &text, int &pos) const {
    const QValidator::State state = QDoubleSpinBox::validate(text, pos);
    const double step = singleStep();
    if (state != QValidator::Acceptable || step <= 0.0) {
        return state;
    }
    double typed = 0.0;
    if (!parse(text, typed)) {
        return QValidator::Intermediate;
    }
    const double steps = typed / step;
    // Distance to the nearest grid point in units of the last decimal. With step 0.25 and 2
    // decimals, 0.30 is 1.2 steps, which gives 5 and is intermediate; less than half a unit passes
    // as rounding.
    const double offGrid = std::fabs(steps - std::round(steps)) * step * std::pow(10.0, decimals());
    return offGrid >= 0.5 ? QValidator::Intermediate : QValidator::Acceptable;
}

void SteppedSpinBox::fixup(QString &text) const {
    const double step = singleStep();
    double typed = 0.0;
    if (step <= 0.0 || !parse(text, typed)) {
        QDoubleSpinBox::fixup(text);
        return;
    }
    // Rounding may cross a limit, so one step back follows: with step 0.25 and maximum 0.9, typing
    // 0.9 gives 1.0 and then 0.75.
    double snapped = std::round(typed / step) * step;
    if (snapped > maximum()) {
        snapped -= step;
    } else if (snapped < minimum()) {
        snapped += step;
    }
    text = locale_.toString(snapped, 'g', 6);
    const int point = text.indexOf(locale_.decimalPoint());
    // Six significant digits can still exceed the box's decimals: 0.0625 with 3 decimals is
    // rewritten as 0.063.
    if (point >= 0 && text.size() - point - 1 > decimals()) {
        text = locale_.toString(roundHalfAway(snapped, decimals()), 'f', decimals());
    }
}

void SteppedSpinBox::stepBy(int steps) {
    const double step = singleStep();
    double target = value();
    if (step > 0.0) {
        target = (std::round(target / step) + steps) * step;
    }
    // Limits are applied after snapping, so they win over the grid. The negated comparison also
    // sends a NaN to the minimum.
    if (!(target > minimum())) {
        target = minimum();
    }
    target = std::min(target, maximum());
    setValue(target);
    // Read back because setValue() may have rounded the target.
    value_.value = value();
}
