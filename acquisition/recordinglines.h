#ifndef VX4_ACQUISITION_RECORDINGLINES_H
#define VX4_ACQUISITION_RECORDINGLINES_H

#include "acquisition/recordingaccount.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// The texts of a recording's labbook lines of its start and end, and the
// order of the closing lines.
struct RecordingTexts {
    static constexpr const char *openFailedText = "Couldn't open the recording file";
    static constexpr const char *writeFailedText = "Couldn't write the recording file: the recording has been stopped";
    // Labbook lines (and, in ABF files, tag comments).
    static constexpr const char *rangeChangedText = "Range of %1 changed to %2";
    static constexpr const char *emptyRecordingText = "The recording is empty: no rows arrived";
    static constexpr const char *heavyLossText =
        "The recording has lost more than 10 % of its rows within a minute: the labbook lists the losses. "
        "The disk may be too slow for this sampling rate.";
    // Rows made before Stop that the files lack: device time and rows.
    static constexpr const char *stopNotReachedText =
        "The recording ended %1 before Stop: the last %2 rows the device made before Stop did not reach it (%3)";
    // First row later than lateStartLimit after the click, and why.
    static constexpr const char *lateStartText =
        "The recording began %1 after Record: the first %2 rows the device made after Record are not in it (%3)";
    static constexpr const char *resetWaitedCauseText = "its reset waited for the last rows of the recording before it";
    static constexpr const char *resetLateCauseText = "the device's reset came late";
    // At the click: the reset waits for a recording before's last sweep.
    static constexpr const char *resetWaitsText =
        "The recording waits for the last sweep of the recording before it: it begins with the device's reset once "
        "that sweep's rows have arrived";
    // Stopped or disconnected before its reset came (%4 names which).
    static constexpr const char *neverBeganText =
        "The recording never began: at %4 %3. None of the %2 rows the device made in the %1 between Record and "
        "%4 is in it";
    static constexpr const char *stillWaitedCauseText = "its reset still waited for the last rows of the recording "
                                                        "before it";
    static constexpr const char *resetNotComeCauseText = "the device's reset had not come yet";
    // Files in sweeps ending before the last sweep's end: the rows lacking
    // lie past the Stop too.
    static constexpr const char *sweepNotReachedText = "The recording ended %1 before the end of its last sweep: the "
                                                       "last %2 rows of that sweep did not reach it (%3)";
    // Rows made by a Disconnect that the files lack.
    static constexpr const char *disconnectNotReachedText =
        "The recording ended %1 before Disconnect: the last %2 rows the device made before Disconnect did not reach "
        "it (%3)";
    // What kept the last rows from the files.
    static constexpr const char *lappedCauseText = "the recording fell a full ring behind";
    static constexpr const char *resetCauseText = "the next recording's reset dropped them";
    static constexpr const char *diskCauseText = "the disk had not taken them in time";
    static constexpr const char *disconnectCauseText = "the device was disconnected first";
    static constexpr const char *connectionLostCauseText = "the connection to the device was lost";
    static constexpr const char *streamEndedCauseText = "the stream ended first";
    static constexpr const char *lateCauseText = "they did not arrive in time";
    static constexpr const char *gapCauseText = "fewer rows arrived than the sampling rate predicts";
};

// What the thread found at the close, beside the stage.
struct RecordingClose_t {
    QString failure;           // the text of the failure that ended it
    bool waitedFor = false;    // its reset was to wait for a recording before
    bool byDisconnect = false; // a Disconnect ended it, no Stop before
    bool disconnected = false; // a Disconnect had come when its stores ended
    bool streamEnded = false;  // the stream had ended (or was no longer its)
    bool anyRows = false;      // its files hold a row
    bool cutShort = false;     // a stop that could not wait dropped rows
    bool filesMade = false;    // its first file was opened
    uint64_t storedEnd = 0;    // the stream position its files end before
    double samplingRate = 0.0;
};

namespace recordinglines {

// Empty when the first row came in time or was told already; counts what it
// tells in the account.
QString lateStart(RecordingAccount &account, double samplingRate);
// The lines that close the recording, in order: that it never began or is
// empty, its late start, what it lacks at its end, its failure.
QStringList closing(const RecordingClose_t &end, RecordingAccount &account);

} // namespace recordinglines

#endif
