/*
 * Turns one channel's mean and rms current into a full line or a short form. Each text normalizes
 * both currents first, and the event's flag makes the second pass do nothing.
 */
#include "acquisition/labbookeventnoisereport.h"

LabbookEventNoiseReport::LabbookEventNoiseReport(int type) : LabbookEvent(type) {}

QString LabbookEventNoiseReport::toText() {
    normalizeUnits();
    return head(QStringLiteral("Noise Report")) + joined({QStringLiteral("Channel: ") + QString::number(channel),
                                                          QStringLiteral("Mean Current: ") + longValue(meanCurrent),
                                                          QStringLiteral("Current Rms: ") + longValue(currentRms)});
}

QString LabbookEventNoiseReport::toShortText() {
    normalizeUnits();
    return joined({QStringLiteral("Ch: ") + QString::number(channel),
                   QStringLiteral("avg I: ") + shortValue(meanCurrent),
                   QStringLiteral("rms I: ") + shortValue(currentRms)});
}

void LabbookEventNoiseReport::normalizeUnits() {
    // Each current gets its own prefix, so the two may be printed in different units.
    normalizeOnce({&meanCurrent, &currentRms});
}
