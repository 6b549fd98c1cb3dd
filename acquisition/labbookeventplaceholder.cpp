/*
 * Prints the reservation as a written note with nothing between its quotes; its short form is
 * empty.
 */
#include "acquisition/labbookeventplaceholder.h"

LabbookEventPlaceholder::LabbookEventPlaceholder(int type) : LabbookEvent(type) {}

QString LabbookEventPlaceholder::toText() {
    return head(QStringLiteral("Written Note")) + QStringLiteral("''");
}

QString LabbookEventPlaceholder::toShortText() {
    return QString();
}
