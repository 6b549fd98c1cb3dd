#include "acquisition/dataloss.h"

#include "acquisition/labbookeventwrittennote.h"

#include <algorithm>
#include <cmath>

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
        return QStringLiteral("%1 fell a full ring behind")
            .arg(loss.reader.isEmpty() ? QStringLiteral("the recording") : loss.reader);
    case DataLoss_t::RecordingCutShort:
        return QStringLiteral("the recording stopped before the disk had taken them");
    case DataLoss_t::ConnectionLost:
        return QStringLiteral("the connection to the device was lost");
    }
    return QString();
}

QString rowCount(const DataLoss_t &loss) {
    return loss.rows < 0 ? QStringLiteral("unknown") : QString::number(static_cast<qlonglong>(loss.rows));
}

} // namespace

bool recordingShareOfLoss(const DataLoss_t &loss, uint64_t firstRow, DataLoss_t &share) {
    share = loss;
    if (loss.position >= firstRow) {
        return true;
    }
    const uint64_t end = std::max(loss.spreadUntil, loss.position);
    if (end <= firstRow || loss.rows <= 0) {
        return false; // missing before the recording's first row
    }
    // Rows that came too slowly went missing evenly over the stretch.
    const double inside = static_cast<double>(end - firstRow) / static_cast<double>(end - loss.position);
    share.rows = std::llround(static_cast<double>(loss.rows) * inside);
    share.position = firstRow;
    return share.rows > 0;
}

QString dataLossText(const DataLoss_t &loss) {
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
