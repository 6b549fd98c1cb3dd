#include "acquisition/labbookeventrcestimation.h"

#include <cmath>

namespace {

bool isMissing(const vx4cl::Measurement_t &measurement) {
    return std::isnan(measurement.value) || measurement.value < 0.0;
}

} // namespace

LabbookEventRCEstimation::LabbookEventRCEstimation(int type) : LabbookEvent(type) {}

QString LabbookEventRCEstimation::toText() {
    normalizeUnits();
    return head(QStringLiteral("RC Estimation")) +
           joined({QStringLiteral("Channel: ") + QString::number(channel),
                   QStringLiteral("Resistance: ") + longValue(resistance, isMissing(resistance)),
                   QStringLiteral("Capacitance: ") + longValue(capacitance, isMissing(capacitance))});
}

QString LabbookEventRCEstimation::toShortText() {
    normalizeUnits();
    return joined({QStringLiteral("Ch: ") + QString::number(channel),
                   QStringLiteral("R: ") + shortValue(resistance, isMissing(resistance)),
                   QStringLiteral("C: ") + shortValue(capacitance, isMissing(capacitance))});
}

void LabbookEventRCEstimation::normalizeUnits() {
    normalizeOnce({&capacitance, &resistance});
}
