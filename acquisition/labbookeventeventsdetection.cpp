/*
 * Turns one channel's event statistics into a full line or a short form. Both normalize the three
 * measurements in place first, so whichever text is asked for first changes the fields and the
 * other finds them ready. A measurement set after that keeps the prefix it came with.
 */
#include "acquisition/labbookeventeventsdetection.h"

LabbookEventEventsDetection::LabbookEventEventsDetection(int type) : LabbookEvent(type) {}

QString LabbookEventEventsDetection::toText() {
    normalizeUnits();
    return head(QStringLiteral("Events Detection")) +
           joined({QStringLiteral("Channel: ") + QString::number(channel),
                   QStringLiteral("Average Dwell Time: ") + longValue(dwellTime),
                   QStringLiteral("Average Inter Event Time: ") + longValue(interEventTime),
                   QStringLiteral("Events Rate: ") + longValue(eventsRate)});
}

QString LabbookEventEventsDetection::toShortText() {
    normalizeUnits();
    // Without the head, so the short form carries no times.
    return joined({QStringLiteral("Ch: ") + QString::number(channel), QStringLiteral("dwell: ") + shortValue(dwellTime),
                   QStringLiteral("inter: ") + shortValue(interEventTime),
                   QStringLiteral("rate: ") + shortValue(eventsRate)});
}

void LabbookEventEventsDetection::normalizeUnits() {
    normalizeOnce({&dwellTime, &interEventTime, &eventsRate});
}
