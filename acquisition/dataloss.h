#ifndef VX4_ACQUISITION_DATALOSS_H
#define VX4_ACQUISITION_DATALOSS_H

#include <QMetaType>
#include <QString>

#include <cstdint>

// One loss of sample rows: where in the stream it happened, how many rows
// went missing (when anyone can tell) and what gave it away. Every loss the
// program notices is reported to the user: a labbook line, a tag in the open
// recording at that row, and the lost-data lamp of the acquisition
// information.
struct DataLoss_t {
    enum Cause_t : int {
        // The device library discarded bytes of the stream (resynchronisation,
        // purge after a stall).
        DeviceLostData,
        // The device library's frame buffer overflowed.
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
    // The ring row just after the missing rows: where the loss was noticed,
    // or for a shortfall against the rate the first row not yet received
    // when it began (for a lost connection, the first row made after data
    // returned).
    uint64_t position = 0;
    // A shortfall of rows that came too slowly went missing over a stretch of
    // the stream: from `position` up to this ring row, where it last grew
    // (how many at each row nobody measured). At or before `position` (the
    // default): every row went missing at `position`.
    uint64_t spreadUntil = 0;
    // For ReaderLapped: the reader that fell behind as the user knows it
    // ("the live view"); empty for a recording.
    QString reader;

    static constexpr int64_t unknownRows = -1;
};

Q_DECLARE_METATYPE(DataLoss_t)

// The labbook line's note: "Lost data: 1200 rows (fewer rows arrived than the
// sampling rate predicts)", with "unknown" for the count where only a flag
// tells.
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
