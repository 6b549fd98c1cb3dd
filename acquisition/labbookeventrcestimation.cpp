/*
 * Turns the resistance and capacitance estimates of one channel into a full line or a short form.
 * Both texts pass each estimate through the same choice between a number, a dash and the word for
 * saturation.
 */
#include "acquisition/labbookeventrcestimation.h"

#include <cmath>

namespace {

bool isMissing(const vx4cl::Measurement_t &measurement) {
    // NaN needs its own test because it compares false with everything; zero counts as a real
    // value.
    return std::isnan(measurement.value) || measurement.value < 0.0;
}

} // namespace

LabbookEventRCEstimation::LabbookEventRCEstimation(int type) : LabbookEvent(type) {}

QString LabbookEventRCEstimation::toText() {
    normalizeUnits();
    return head(QStringLiteral("RC Estimation")) +
           joined({QStringLiteral("Channel: ") + QString::number(channel),
                   QStringLiteral("Resistance: ") + estimateText(resistance, resistanceSaturated, true),
                   QStringLiteral("Capacitance: ") + estimateText(capacitance, capacitanceSaturated, true)});
}

QString LabbookEventRCEstimation::toShortText() {
    normalizeUnits();
    return joined({QStringLiteral("Ch: ") + QString::number(channel),
                   QStringLiteral("R: ") + estimateText(resistance, resistanceSaturated, false),
                   QStringLiteral("C: ") + estimateText(capacitance, capacitanceSaturated, false)});
}

// Saturation is tested first, so it wins over a negative or NaN value.
QString LabbookEventRCEstimation::estimateText(const vx4cl::Measurement_t &estimate, bool saturated, bool full) {
    if (saturated) {
        // No number: "saturated" in its place (the long form keeps the unit).
        const QString word = QStringLiteral("saturated");
        // mid(1) cuts the dash off the missing form: "- [pF]" leaves " [pF]", giving "saturated
        // [pF]".
        return full ? word + longValue(estimate, true).mid(1) : word;
    }
    return full ? longValue(estimate, isMissing(estimate)) : shortValue(estimate, isMissing(estimate));
}

void LabbookEventRCEstimation::normalizeUnits() {
    normalizeOnce({&capacitance, &resistance});
}
