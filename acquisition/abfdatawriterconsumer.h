#ifndef VX4_ACQUISITION_ABFDATAWRITERCONSUMER_H
#define VX4_ACQUISITION_ABFDATAWRITERCONSUMER_H

#include "acquisition/datahook.h"
#include "acquisition/datawriterconsumer.h"
#include "platform/abf/abf.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

// The ABF recording writer: one ABF file per selected current or
// general-purpose channel, each holding two signals as 16-bit codes, the
// channel and the device's voltage, with the scaling that turns them into
// physical values. Gap-free or in sweeps; tags (time marks with a comment)
// are one event for all files of a recording.
//
// Times in the file (sweep starts, tag times) count rows: the synch time unit
// is the sampling interval, gap-free and in sweeps. Every 32-bit count of a
// file must fit, so a
// file holds at most maxFileRows rows; a longer recording goes on in further
// chunk files.
//
// Sweep starts are real times: the rows written before a sweep plus the
// rows lost before it, so that sweeps after a loss sit where they were
// made; tags in sweep files count the same way. A recording whose last
// sweep is partial says so in its labbook.
//
// A write that fails (a full disk) ends the recording as the base does; the
// files are still finished: the header then counts the rows that reached
// each file, so every reader opens them. A recording in sweeps whose data
// met a failed write is closed as gap-free files, every file of the
// recording cut to the rows all of them hold (their headers lie in blocks
// they already hold, so no new space is needed); so is one whose sweep table
// or tag table cannot be stored behind the data. The labbook is told why.
//
// A stop that no longer waits for the disk (writesAbandoned) ends the
// laying out of the files' headers; files that hold no row are then closed
// and removed without any further write.
//
// A range change of a recorded channel ends the current files at the row of
// the change; the recording goes on in the next numbered files, with the new
// scale, and their first tag names the change. Files that received no row
// are removed when they close (some readers cannot open them).
//
// Tags come from the GUI thread while the thread writes: the tag table, the
// pending tag and the file switches share the base's fileMutex.
class AbfDataWriterConsumer : public DataWriterConsumer {
    Q_OBJECT

public:
    explicit AbfDataWriterConsumer(QObject *owner, SampleRing &ring = SampleRing::instance());
    ~AbfDataWriterConsumer() override;

    // 2 x rows (the file's sample count) stays within a signed 32-bit count.
    static constexpr int64_t maxFileRows = std::numeric_limits<int32_t>::max() / 2;
    // Tag text that leaves a pending tag pending (the user cancelled).
    static constexpr const char *invalidTagText = "__INVALIDTAG__";

public slots:
    // The holding voltage the protocol applies; a recording's files give the
    // one in force at its start as the DAC holding level.
    void onHoldingVoltageChanged(vx4cl::Measurement_t voltage);

protected:
    // Marks a tag at the current time of the open files; a tag still pending
    // is first saved as "Empty tag N".
    void markTagTime() override;
    // Names the pending tag and stores it in every file of the recording;
    // comments are cut at 56 bytes, never inside a UTF-8 character.
    void saveTagString(const QString &tagString) override;
    DataWriterConsumer *makeSibling() override;
    void configureSibling(DataWriterConsumer &sibling) override;
    std::unique_ptr<Recording_t> newRecording() override;
    // A new, unopened file object for each channel file.
    virtual std::unique_ptr<ABF> createFile();
    bool openFile() override;
    bool beginFile() override;
    bool closeFile() override;
    int64_t readValues() override;
    int64_t readSpareValues() override;
    void useSpareValues() override;
    bool writeValues(int64_t offset, int64_t count) override;
    void valuesCommitted() override;
    void applyRangeChange(uint32_t column, const vx4cl::RangedMeasurement_t &range) override;

private:
    static constexpr int rowsPerBlock = 2048;
    // Values from one file's block to the next: a block of 8 KiB each would
    // put the same row of every file in the same cache set, so each is
    // followed by one cache line of padding.
    static constexpr std::size_t blockStride = 2 * rowsPerBlock + 32;

    // Opens one file per recorded channel at `filePath`; on failure none
    // stays open.
    bool openChannelFiles();
    // The path of channel `channel`'s file.
    QString channelPath(int channel) const;
    bool layOutHeaders();
    bool layOutHeader(ABF &abf, int channel);
    // Stores what the open files hold and writes their closing sections
    // and headers; false when anything of it failed.
    bool finishFiles();
    // Rewrites the open files' headers as gap-free files (sweeps and sweep
    // table gone, tags in rows).
    void closeAsGapFree();
    bool anyFileOpen() const;
    // The time of the current row in the file's unit (fileMutex held).
    int32_t currentTagTime() const;
    // A file time of `row` rows in the file's unit.
    int32_t tagTimeOf(int64_t row) const;
    // The real time of the current file's row `row`, in rows: the rows
    // before it plus those lost before it (fileMutex held).
    int32_t realTimeOf(int64_t row) const;
    void markLoss(int64_t row, const DataLoss_t &loss) override;
    // Stores the pending tag with this comment (fileMutex held).
    void saveTag(const QString &comment);

    // Index = current channel, then C + general-purpose channel.
    std::vector<std::unique_ptr<ABF>> channelFiles;
    // The channels of the open files, in channel order.
    std::vector<int> fileChannels;
    // One block of (channel, voltage) pairs per file channel, blockStride apart.
    std::vector<int16_t> channelBuffers;
    // Raw rows of the last read; room for a full ring.
    ReadBuffer_t<int16_t> rows;
    // The rows a disconnect copied out for the thread.
    ReadBuffer_t<int16_t> spareRows;

    float sampleInterval = 1.0e6f; // microseconds
    bool sweeps = false;
    int64_t sweepIndex = 0;
    int64_t sweepStart = 0;
    std::vector<AbfSynch_t> synchTable;
    // The losses of the current files: the row they came before, and the
    // rows lost (0 where unknown), in the order they were marked.
    std::vector<std::pair<int64_t, int64_t>> fileLosses;
    // The current files' path, with the channel marker.
    QString filePath;
    // settingsMutex: the holding voltage received (valid once set); the
    // recording's, taken at its first file.
    bool holdingVoltageKnown = false;
    vx4cl::Measurement_t receivedHoldingVoltage;
    bool recordingHoldingKnown = false;
    vx4cl::Measurement_t recordingHoldingVoltage;

    // A recording with the ABF's part of it: what its tags need. Tags
    // marked before its first file opens belong to that file.
    struct AbfRecording_t : Recording_t {
        // Rows in the current files.
        std::atomic<int64_t> rowsWritten{0};
        // fileMutex: the current files' tags, and the time of the one
        // marked and not yet named.
        std::vector<AbfTag_t> tagTable;
        int32_t pendingTagTime = 0;
        // Comments of the tags that open the next files (range changes).
        std::vector<QString> openingTags;
    };
    AbfRecording_t &own() { return static_cast<AbfRecording_t &>(*current); }
    const AbfRecording_t &own() const { return static_cast<const AbfRecording_t &>(*current); }
};

#endif
