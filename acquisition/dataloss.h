#ifndef VX4_ACQUISITION_DATALOSS_H
#define VX4_ACQUISITION_DATALOSS_H

#include <QMetaType>
#include <QString>

#include <cstdint>

// One loss of sample rows: where in the stream, how many (when anyone can
// tell) and what gave it away. Every loss is told in the labbook, tagged in
// the open recording at its row and lit on the lost-data lamp.
struct DataLoss_t {
    enum Cause_t : int {
        // The device library discarded bytes of the stream (resynchronisation,
        // purge after a stall).
        DeviceLostData,
        DeviceBufferOverflow,
        // Fewer rows arrived than the sampling rate predicts.
        StreamGap,
        // A reader fell a full ring behind: the rows were overwritten before
        // it copied them.
        ReaderLapped,
        // The recording was stopped while the disk had not yet taken the
        // rows that had arrived: the writer stopped without them.
        RecordingCutShort,
        // The rate predicted rows while the connection to the device was lost
        // that never came.
        ConnectionLost
    };

    Cause_t cause = DeviceLostData;
    // Rows lost; unknownRows where only a flag tells.
    int64_t rows = unknownRows;
    // The ring row just after the missing rows (a shortfall's: the first not
    // received when it began; a lost connection's: the first after data returned).
    uint64_t position = 0;
    // Rows that came too slowly went missing somewhere from `position` up to
    // this row (at or before `position`: all at `position`).
    uint64_t spreadUntil = 0;
    // For ReaderLapped: the reader that fell behind as the user knows it
    // ("the live view"); empty for a recording.
    QString reader;

    static constexpr int64_t unknownRows = -1;
};

Q_DECLARE_METATYPE(DataLoss_t)

// The labbook line's note: "Lost data: 1200 rows (fewer rows arrived than the
// sampling rate predicts)".
QString dataLossText(const DataLoss_t &loss);
// The short form used as a recording's tag comment: "Lost 1200 rows".
QString dataLossTag(const DataLoss_t &loss);
class LabbookEvent;
// The labbook's written note of the loss (the caller hands it to the labbook).
LabbookEvent *makeDataLossEvent(const DataLoss_t &loss);
// A labbook note about a recording (a range change, an empty recording).
LabbookEvent *makeRecordingNoteEvent(const QString &note);
// Makes DataLoss_t cross queued connections; idempotent.
void registerDataLossMetaType();

#endif
