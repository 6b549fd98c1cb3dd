/*
 * Turns a loss record into the wording shown to the user, long for the labbook and short for a
 * tag, and wraps such text in a labbook event.
 */
#include "acquisition/dataloss.h"

#include "acquisition/labbookeventwrittennote.h"

namespace {

QString causeText(const DataLoss_t &loss) {
    switch (loss.cause) {
    case DataLoss_t::DeviceLostData:
        return QStringLiteral("the device stream lost bytes");
    case DataLoss_t::DeviceBufferOverflow:
        return QStringLiteral("the device buffer overflowed");
    case DataLoss_t::StreamGap:
        return QStringLiteral("fewer rows arrived than the sampling rate predicts");
    case DataLoss_t::ReaderLapped:
        // With reader "the live view" this gives "the live view fell a full ring behind".
        return QStringLiteral("%1 fell a full ring behind")
            .arg(loss.reader.isEmpty() ? QStringLiteral("the recording") : loss.reader);
    case DataLoss_t::RecordingCutShort:
        return QStringLiteral("the recording stopped before the disk had taken them");
    case DataLoss_t::ConnectionLost:
        return QStringLiteral("the connection to the device was lost");
    }
    // Reached only by a value outside the enum; the switch has no default, so compilers can warn
    // about an unhandled cause.
    return QString();
}

// Any negative count, not just unknownRows, reads as "unknown".
QString rowCount(const DataLoss_t &loss) {
    return loss.rows < 0 ? QStringLiteral("unknown") : QString::number(static_cast<qlonglong>(loss.rows));
}

} // namespace

QString dataLossText(const DataLoss_t &loss) {
    // Both arguments go into one arg call, so a "%1" inside the cause text is not replaced in
    // turn.
    return QStringLiteral("Lost data: %1 rows (%2)").arg(rowCount(loss), causeText(loss));
}

QString dataLossTag(const DataLoss_t &loss) {
    return QStringLiteral("Lost %1 rows").arg(rowCount(loss));
}

LabbookEvent *makeDataLossEvent(const DataLoss_t &loss) {
    return makeRecordingNoteEvent(dataLossText(loss));
}

LabbookEvent *makeRecordingNoteEvent(const QString &text) {
    auto *note = new LabbookEventWrittenNote(1);
    note->note = text;
    return note;
}

void registerDataLossMetaType() {
    qRegisterMetaType<DataLoss_t>("DataLoss_t");
}
