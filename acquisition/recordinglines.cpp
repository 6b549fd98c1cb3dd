#include "acquisition/recordinglines.h"

namespace recordinglines {
namespace {

// A line that tells `rows` rows: their device time and their count.
QString lackNote(const char *text, uint64_t rows, double samplingRate) {
    const double seconds = samplingRate > 0.0 ? double(rows) / samplingRate : 0.0;
    const QString time = seconds < 1.0 ? QString::number(seconds * 1000.0, 'g', 3) + QStringLiteral(" ms")
                                       : QString::number(seconds, 'g', 3) + QStringLiteral(" s");
    return QString::fromLatin1(text).arg(time).arg(static_cast<qulonglong>(rows));
}

using Step = RecordingStage::Step_t;

QString neverBegan(const RecordingClose_t &end, RecordingAccount &account) {
    const bool waited =
        account.stage().has(Step::Withdrawn) ? end.waitedFor : account.lateCause() == RecordingAccount::ResetWaited;
    const bool byDisconnect = !account.stage().has(Step::Stopped);
    return lackNote(RecordingTexts::neverBeganText, account.tellNeverBegan(), end.samplingRate)
        .arg(QLatin1String(waited ? RecordingTexts::stillWaitedCauseText : RecordingTexts::resetNotComeCauseText),
             QLatin1String(byDisconnect ? "Disconnect" : "Stop"));
}

// What the recording lacks at its end: the first cause that applies.
QString endLack(const RecordingClose_t &end, const RecordingAccount &account, uint64_t rows) {
    using T = RecordingTexts;
    const char *cause = account.lappedPastEnd()                                         ? T::lappedCauseText
                        : account.cutByReset()                                          ? T::resetCauseText
                        : end.cutShort                                                  ? T::diskCauseText
                        : end.disconnected && account.stage().has(Step::ConnectionLost) ? T::connectionLostCauseText
                        : end.disconnected                                              ? T::disconnectCauseText
                        : end.streamEnded                                               ? T::streamEndedCauseText
                        : account.rowsLostAfterLast() < rows / 2                        ? T::lateCauseText
                                                                                        : T::gapCauseText;
    // A last sweep that was to go on past the Stop's row lacks rows made
    // after the Stop too, whether or not the files reach the Stop.
    const char *text = end.byDisconnect                           ? T::disconnectNotReachedText
                       : account.spanEndRow() > account.stopRow() ? T::sweepNotReachedText
                                                                  : T::stopNotReachedText;
    return lackNote(text, rows, end.samplingRate).arg(QLatin1String(cause));
}

} // namespace

QString lateStart(RecordingAccount &account, double samplingRate) {
    const uint64_t rows = account.tellLateStart();
    if (rows == 0) {
        return {};
    }
    const char *cause = account.lateCause() == RecordingAccount::ResetWaited ? RecordingTexts::resetWaitedCauseText
                        : account.lateCause() == RecordingAccount::ResetLate ? RecordingTexts::resetLateCauseText
                                                                             : RecordingTexts::lateCauseText;
    return lackNote(RecordingTexts::lateStartText, rows, samplingRate).arg(QLatin1String(cause));
}

QStringList closing(const RecordingClose_t &end, RecordingAccount &account) {
    QStringList lines;
    const RecordingStage &stage = account.stage();
    const bool failed = stage.has(Step::Failed);
    if (account.neverBegan()) {
        // One line: it never began, why, and the rows between its clicks.
        lines << neverBegan(end, account);
    } else if (!end.anyRows && !end.cutShort && end.filesMade) {
        lines << QString::fromLatin1(RecordingTexts::emptyRecordingText);
    }
    // The late start (unless told with the first row), then every row it
    // lacks before its end however it went missing (too late for the disk, a
    // lap past the end, a reset, a stand at the Stop); one that reached its
    // length lacks nothing at its end.
    if (!failed) {
        const QString late = lateStart(account, end.samplingRate);
        if (!late.isEmpty()) {
            lines << late;
        }
        const uint64_t lacking = account.lacking(end.storedEnd);
        if ((stage.has(Step::FilesEndSet) || !stage.has(Step::ReachedEnd)) && lacking > 0) {
            lines << endLack(end, account, lacking);
        }
    } else {
        // The labbooks keep the cause with the recording, beside the box.
        lines << end.failure;
    }
    return lines;
}

} // namespace recordinglines
