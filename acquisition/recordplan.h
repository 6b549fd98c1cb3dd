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
// that folder relative to the record path, the file name and the next chunk's
// number; each recording keeps its own, so overlapping recordings name their
// chunks apart. With newFolder, its thread makes the folder in `recordPath`
// as `fileName`, else the first free of `fileName_1`, `fileName_2`...
// (numberFolder); else the folder is made where named, or used.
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

// The full path (the channel marker "%1" kept) and the name shown (relative,
// the marker naming channel 001) of a file of `naming` ending in `tail`.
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

// Names a recording's further chunk from its naming state alone.
inline void nameNextChunk(RecordNaming_t &naming, const QString &channelPart, const QString &extension,
                          QString &filePath, QString &displayName) {
    nameRecordFile(naming, channelPart + QLatin1Char('_') + chunkNumber(naming.chunkCounter++), extension, filePath,
                   displayName);
}

// What a recording writer takes from the record settings (the program's:
// RecordSettingsDialog): the format and the data size, read at every start in
// the GUI thread, and the names of its files: the first named in the GUI
// thread, further chunks in the recording's thread with its own naming state.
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
    // Names the next file of a recording: the full path with extension (an
    // ABF path keeps the "%1" of channelPart) and the name shown.
    virtual void makeFileNames(bool nextChunk, QString &filePath, QString &displayName, QString channelPart,
                               QString extension) = 0;
    // As makeFileNames, with the recording's own naming state: the first
    // file fills `naming`, a further chunk is named from it alone.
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
    // A recording's thread made the folder of `naming`, perhaps numbered:
    // getFileName and getRecordFolder follow it for the newest. Any thread.
    virtual void folderMade(const RecordNaming_t & /*naming*/) {}
};

#endif
