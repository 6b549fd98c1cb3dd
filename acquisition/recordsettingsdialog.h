#ifndef VX4_ACQUISITION_RECORDSETTINGSDIALOG_H
#define VX4_ACQUISITION_RECORDSETTINGSDIALOG_H

#include "acquisition/recordplan.h"
#include "devicelib/measurement.h"

#include <QDateTime>
#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class SteppedSpinBox;

// The modal "Recording properties" dialog (folder, name, date suffix,
// trigger, format, duration, size limit, chunks and sweeps, with an estimate
// of the size on disk), kept under "Protocol/Settings/", and the maker of
// every recording's file names. GUI thread, but for the naming of further
// chunks, getFileName, getRecordFolder and folderMade, which a recording's
// thread calls: the naming state they share has a lock of its own.
class RecordSettingsDialog : public QDialog, public RecordPlan {
    Q_OBJECT

public:
    // Gives the current local date and time (the date suffix); tests pass their own.
    using Clock_t = std::function<QDateTime()>;

    RecordSettingsDialog();
    explicit RecordSettingsDialog(Clock_t clock);
    ~RecordSettingsDialog() override;

    QString getRecordPath() const;
    QString getRecordName() const;
    int getRecordFormat() const override;
    // True also when the device has no digital trigger (no such box).
    bool isRecordTriggered() const;
    RecordDataSize_t getDataSize() const override;
    QString getFileName() const override;
    QString getRecordFolder() const override;

    // The first file gets a fresh folder under the record path (collisions
    // add "_1", "_2"...) and the first free chunk number; each further chunk
    // the next number, without looking at the disk.
    void makeFileNames(bool nextChunk, QString &filePath, QString &displayName, QString channelPart,
                       QString extension) override;
    void nameFiles(RecordNaming_t &naming, bool nextChunk, QString &filePath, QString &displayName, QString channelPart,
                   QString extension) override;
    void folderMade(const RecordNaming_t &naming) override;

    // The home directory followed by "/Vexa4/Recordings/".
    static QString defaultRecordPath();
    // Letters, digits, underscore and blank only; the empty name is valid.
    static bool isValidRecordName(const QString &name);

    static constexpr const char *recordPathKey = "Protocol/Settings/recordPath";
    static constexpr const char *recordNameKey = "Protocol/Settings/recordName";
    static constexpr const char *addDateKey = "Protocol/Settings/addDate";
    static constexpr const char *recordTriggeredKey = "Protocol/Settings/recordTriggered";
    static constexpr const char *recordFormatKey = "Protocol/Settings/recordFormat";
    static constexpr const char *recordDurationKey = "Protocol/Settings/recordDuration";
    static constexpr const char *bigFileClipKey = "Protocol/Settings/bigFileClip";
    static constexpr const char *chunkDurationKey = "Protocol/Settings/chunkDuration";
    static constexpr const char *episodicDurationKey = "Protocol/Settings/episodicDuration";

signals:
    void newRecordPath();

public slots:
    void onSamplingRateChanged(vx4cl::Measurement_t baseSamplingRate, vx4cl::Measurement_t samplingRate);
    void onRecordPathBrowseBtnClicked();
    void onDataFormatSelected(bool clicked);
    void onDurationSelected();
    void onLoadSettings();
    void onSaveSettings();
    // Whether channel `pos` is recorded (current channels 0..C-1, then
    // general-purpose channels C..C+G-1), as the writers are told; the size
    // estimate counts the recorded channels. Every channel is recorded until
    // told otherwise.
    void setChannelActive(int pos, bool active);
    void onAccept();
    void onReject();

public:
    // Escape also undoes the user's edits, as "Cancel" does.
    void reject() override;

private:
    void buildLayout();
    // Size model of the checked format button; the sweep box only for ".abf".
    void applyDataFormat();
    // Label text of the size estimate; may switch chunks and sweeps on or off.
    QString estimateSize();

    Clock_t clock;

    QLineEdit *pathEdit = nullptr;
    QPushButton *browseButton = nullptr;
    QLineEdit *nameEdit = nullptr;
    QCheckBox *addDateCheck = nullptr;
    QCheckBox *triggerCheck = nullptr; // only when the device has a digital trigger
    QRadioButton *datButton = nullptr;
    QRadioButton *abfButton = nullptr;
    QDoubleSpinBox *durationSpin = nullptr;
    QCheckBox *limitSizeCheck = nullptr;
    SteppedSpinBox *chunkSpin = nullptr;
    QDoubleSpinBox *sweepSpin = nullptr;
    QLabel *sizeLabel = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;

    // Size model.
    int formatIdx = 0;
    uint32_t voltageChannels = 1;
    uint32_t currentChannels = 1;
    uint32_t gpChannels = 0;
    double bytesPerValue = 4.0;
    double valuesPerRow = 2.0;
    double fileCount = 1.0;
    double samplingRate = 1000.0;
    std::vector<bool> channelActive;
    RecordDataSize_t dataSize;

    mutable std::mutex namingMutex;
    // The recording most recently named (getFileName, getRecordFolder) and
    // the naming state of makeFileNames.
    RecordNaming_t latest;
    RecordNaming_t ownNaming;
    // With `fresh` the folder is left to the recording's thread (nameFiles),
    // else the first free one is named now (makeFileNames).
    void nameWith(RecordNaming_t &naming, bool nextChunk, QString &filePath, QString &displayName,
                  const QString &channelPart, const QString &extension, bool fresh);
    // The serial of the last recording named by nameFiles.
    quint64 lastSerial = 0;
};

#endif
