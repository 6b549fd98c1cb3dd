/*
 * Turns the fit of an I/V graph into a full line or a short form, normalizing its three
 * measurements before the first text.
 */
#include "acquisition/labbookeventivgraph.h"

LabbookEventIVGraph::LabbookEventIVGraph(int type) : LabbookEvent(type) {}

// The validity flag is negated because longValue asks whether the value is missing: with false, a
// potential in mV prints as "- [mV]".
QString LabbookEventIVGraph::toText() {
    normalizeUnits();
    return head(QStringLiteral("I/V graph")) +
           joined({QStringLiteral("Channel: ") + QString::number(channel),
                   QStringLiteral("Conductance: ") + longValue(conductance),
                   QStringLiteral("Current Offset: ") + longValue(currentOffset),
                   QStringLiteral("Reverse Potential: ") + longValue(reversePotential, !reversePotentialValid)});
}

QString LabbookEventIVGraph::toShortText() {
    normalizeUnits();
    return joined({QStringLiteral("Ch: ") + QString::number(channel), QStringLiteral("G: ") + shortValue(conductance),
                   QStringLiteral("Ioff: ") + shortValue(currentOffset),
                   QStringLiteral("Vrev: ") + shortValue(reversePotential, !reversePotentialValid)});
}

void LabbookEventIVGraph::normalizeUnits() {
    // An invalid potential is normalized too, since its unit is printed even without a number.
    normalizeOnce({&reversePotential, &currentOffset, &conductance});
}
