/*
 * Value snapping and text formatting for a compensation knob and its display, with no state kept
 * between calls.
 */
#include "controls/compensationvalues.h"

#include <algorithm>
#include <cmath>

double snapCompensationValue(double x, double lower, double upper, double stepSize) {
    double v = x;
    if (stepSize > 0.0 && std::isfinite(stepSize)) {
        // With lower 0, upper 10 and step 3, x = 11 rounds to 12, which the clamp below turns into
        // 10.
        v = lower + std::round((x - lower) / stepSize) * stepSize;
    }
    v = std::max(v, lower);
    return std::min(v, upper);
}

int compensationKnobSteps(int steps) {
    return std::max(steps, 1);
}

QString compensationDisplayText(double x, double offValue, double errorThreshold, int decimals) {
    if (std::isnan(x) || x == offValue) {
        return QStringLiteral("OFF");
    }
    if (x > errorThreshold) {
        return QStringLiteral("Err");
    }
    // With one decimal, -1.5 gives "-001.5" and 1.5 gives "001.5".
    const int width = x < 0.0 ? 6 : 5;
    const QString magnitude = QString::number(std::fabs(x), 'f', std::max(decimals, 0));
    const QString sign = x < 0.0 ? QStringLiteral("-") : QString();
    // The zeros go between the sign and the digits.
    return sign + QString(std::max(0, width - sign.size() - magnitude.size()), QLatin1Char('0')) + magnitude;
}
