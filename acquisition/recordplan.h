#ifndef VX4_ACQUISITION_RECORDPLAN_H
#define VX4_ACQUISITION_RECORDPLAN_H

#include <QString>
#include <QtGlobal>

#include <limits>

// How long a recording runs and how it is cut, as the recording writers take
// it at every start. Sample counts are per channel (rows of the ring).
struct RecordDataSize_t {
    bool unlimited = false;     // "Record for" is 0: until stopped
    bool limitFileSize = false; // files are kept below maxFileSizeMb
    bool chunked = false;       // the recording is cut into chunk files of chunkSamples
    bool episodic = false;      // ABF files are cut into sweeps of sweepSamples
    double recordSamples = 0.0;
    double chunkSamples = -1.0;
    double sweepSamples = -1.0;
    double maxFileSizeMb = std::numeric_limits<double>::max();
};

// The names one recording's files are made from: its folder (ending in "/"),
// that folder relative to the record path, the file name, and the number of
// the next chunk. Each recording keeps its own, so that recordings that
// overlap (one still storing after Stop beside the next) name their chunks
// apart.
//
// A recording whose folder must be a new one (newFolder) names its record
// path too: its thread makes the folder there as `fileName`, or, where
// something of that name is there already, as the first free of
// `fileName_1`, `fileName_2`... (numberFolder), and the names of its files
// follow the folder made. Else the folder is made where named, or used when
// it is there.
struct RecordNaming_t {
    QString folder;
    QString relativeFolder;
    QString fileName;
    int chunkCounter = 0;
    bool newFolder = false;
    QString recordPath;
    // Tells apart the recordings a plan named.
    quint64 serial = 0;
};

// Gives a recording with a record path the folder numbered `number` there
// (0: `fileName` itself, else `fileName_<number>`).
inline void numberFolder(RecordNaming_t &naming, int number) {
    const QString name = number == 0 ? naming.fileName : naming.fileName + QStringLiteral("_%1").arg(number);
    naming.folder = naming.recordPath + name + QLatin1Char('/');
    naming.relativeFolder = name + QLatin1Char('/');
}

// The number of a recording's chunk in its file names: "000", "001"...
inline QString chunkNumber(int counter) {
    return QStringLiteral("%1").arg(counter, 3, 10, QLatin1Char('0'));
}

// The names of a file of the recording `naming` whose name ends in `tail`
// (the channel marker "%1" of per-channel files, then the chunk number):
// the full path with extension (the marker kept), and the name shown (the
// relative folder, file name and tail, the marker naming channel 001).
inline void nameRecordFile(const RecordNaming_t &naming, const QString &tail, const QString &extension,
                           QString &filePath, QString &displayName) {
    QString shownTail = tail;
    const int marker = shownTail.indexOf(QStringLiteral("%1"));
    if (marker >= 0) {
        shownTail.replace(marker, 2, QStringLiteral("001"));
    }
    displayName = naming.relativeFolder + naming.fileName + shownTail;
    filePath = naming.folder + naming.fileName + tail + extension;
}

// Names a recording's further chunk from its naming state alone (the next
// chunk number is taken).
inline void nameNextChunk(RecordNaming_t &naming, const QString &channelPart, const QString &extension,
                          QString &filePath, QString &displayName) {
    nameRecordFile(naming, channelPart + QLatin1Char('_') + chunkNumber(naming.chunkCounter++), extension, filePath,
                   displayName);
}

// What a recording writer takes from the record settings: the format chosen,
// how long the recording runs and how it is cut (both read at every start, in
// the GUI thread), and the names of its files. The program's record settings
// dialog answers (RecordSettingsDialog). A writer names a recording's first
// file in the GUI thread, from the settings alone, and its further chunks in
// its own thread, each with the recording's own naming state (nameFiles);
// the recording's thread makes the folder (and numbers it when the name is
// taken: folderMade).
class RecordPlan {
public:
    virtual ~RecordPlan() = default;

    // 0 for ".dat", 1 for ".abf".
    virtual int getRecordFormat() const = 0;
    virtual RecordDataSize_t getDataSize() const = 0;
    // The file name and folder (ending in "/") of the recording most recently
    // named by makeFileNames.
    virtual QString getFileName() const = 0;
    virtual QString getRecordFolder() const = 0;
    // Names the next file of a recording: the first (nextChunk false) or a
    // further chunk. filePath receives the full path with extension (an ABF
    // path keeps the "%1" of channelPart for the channel number);
    // displayName the relative folder, file name and tail without extension.
    virtual void makeFileNames(bool nextChunk, QString &filePath, QString &displayName, QString channelPart,
                               QString extension) = 0;
    // As makeFileNames, with the recording's own naming state: the first
    // file (nextChunk false) fills `naming`, a further chunk is named from it
    // alone. A plan without state of its own per recording names through
    // makeFileNames, and keeps the chunk count in `naming` (a recording that
    // names its further chunks without the plan, nameNextChunk, goes on
    // from it).
    virtual void nameFiles(RecordNaming_t &naming, bool nextChunk, QString &filePath, QString &displayName,
                           QString channelPart, QString extension) {
        makeFileNames(nextChunk, filePath, displayName, channelPart, extension);
        if (!nextChunk) {
            naming.folder = getRecordFolder();
            naming.fileName = getFileName();
            naming.chunkCounter = 1;
        } else {
            ++naming.chunkCounter;
        }
    }
    // A recording's thread has made the folder of `naming`, which a
    // recording with a record path may have numbered past the name it was
    // given: getFileName and getRecordFolder follow it when it is the
    // recording most recently named. Any thread.
    virtual void folderMade(const RecordNaming_t & /*naming*/) {}
};

#endif
