#include "acquisition/labbookeventwrittennote.h"

LabbookEventWrittenNote::LabbookEventWrittenNote(int type) : LabbookEventPlaceholder(type) {}

// The note goes between single quotes as it is, without escaping.
QString LabbookEventWrittenNote::toText() {
    return head(QStringLiteral("Written Note")) + QStringLiteral("'") + note + QStringLiteral("'");
}

QString LabbookEventWrittenNote::toShortText() {
    return note;
}
