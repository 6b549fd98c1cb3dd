/*
 * Builds the text parts that the labbook's event types share. A subclass puts the head, made of
 * the two stamped times and the kind's name, before its own pieces, and prints its measurements
 * through the two value formats. The times are read as the text is built, so they must be set
 * before it is asked for.
 */
#include "acquisition/labbookevent.h"

namespace {

QString unitText(const vx4cl::Measurement_t &measurement) {
    return QString::fromStdString(vx4cl::prefixText(measurement.prefix) + measurement.unit);
}

} // namespace

LabbookEvent::LabbookEvent(int type) : type(type), separator(QStringLiteral(", ")), unitsNormalized(false) {}

LabbookEvent::~LabbookEvent() = default;

QString LabbookEvent::toText() {
    return wallTime + QStringLiteral(", ") + recordingTime;
}

QString LabbookEvent::toShortText() {
    return QString();
}

void LabbookEvent::normalizeUnits() {}

QString LabbookEvent::head(const QString &kindName) const {
    return wallTime + QStringLiteral(", ") + recordingTime + QStringLiteral(", ") + kindName + QStringLiteral(", ");
}

QString LabbookEvent::joined(const QStringList &pieces) const {
    return pieces.join(separator);
}

// Six significant digits, not six decimals: 1234.5678 prints as 1234.57. A missing value still
// shows its unit.
QString LabbookEvent::longValue(const vx4cl::Measurement_t &measurement, bool missing) {
    const QString number = missing ? QStringLiteral("-") : QString::number(measurement.value, 'g', 6);
    return number + QStringLiteral(" [") + unitText(measurement) + QStringLiteral("]");
}

QString LabbookEvent::shortValue(const vx4cl::Measurement_t &measurement, bool missing) {
    const QString number = missing ? QStringLiteral("-") : QString::number(measurement.value, 'f', 2);
    return number + unitText(measurement);
}

// One flag covers the whole event, so a subclass must pass all its measurements in a single call;
// a second call does nothing.
void LabbookEvent::normalizeOnce(std::initializer_list<vx4cl::Measurement_t *> measurements) {
    if (unitsNormalized) {
        return;
    }
    for (vx4cl::Measurement_t *measurement : measurements) {
        measurement->normalizePrefix();
    }
    unitsNormalized = true;
}
