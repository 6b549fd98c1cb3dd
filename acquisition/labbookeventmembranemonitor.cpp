/*
 * Prints which channel was switched off; with no measurements to print, it leaves normalizeUnits
 * as the base's empty one.
 */
#include "acquisition/labbookeventmembranemonitor.h"

LabbookEventMembraneMonitor::LabbookEventMembraneMonitor(int type) : LabbookEvent(type) {}

QString LabbookEventMembraneMonitor::toText() {
    return head(QStringLiteral("Membrane Monitor")) + QStringLiteral("Channel switched off: ") +
           QString::number(channel);
}

QString LabbookEventMembraneMonitor::toShortText() {
    return QStringLiteral("Ch: ") + QString::number(channel);
}
