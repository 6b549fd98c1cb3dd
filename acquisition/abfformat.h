#ifndef VX4_ACQUISITION_ABFFORMAT_H
#define VX4_ACQUISITION_ABFFORMAT_H

#include "acquisition/datahook.h"
#include "acquisition/recordingformat.h"
#include "platform/abf/abf.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

// A recording's ABF files: one per selected current or general-purpose
// channel, each holding two signals as 16-bit codes, the channel and the
// device's voltage, with the scaling that turns them into physical values.
// Gap-free or in sweeps; tags (time marks with a comment) are one event for
// all files of a recording.
//
// Times in the file (sweep starts, tag times) count rows: the synch time unit
// is the sampling interval, gap-free and in sweeps. Every 32-bit count of a
// file must fit, so a file holds at most maxFileRows rows; a longer
// recording goes on in further chunk files.
//
// Sweep starts are real times: the rows written before a sweep plus the
// rows lost before it, so that sweeps after a loss sit where they were
// made; tags in sweep files count the same way. A recording whose last
// sweep is partial says so in its labbook.
//
// A write that fails (a full disk) ends the recording; the files are still
// finished: the header then counts the rows that reached each file, so
// every reader opens them. A recording in sweeps whose data met a failed
// write is closed as gap-free files, every file of the recording cut to the
// rows all of them hold (their headers lie in blocks they already hold, so
// no new space is needed); so is one whose sweep table or tag table cannot
// be stored behind the data. The labbook is told why.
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
// pending tag and the file switches share the writer's fileMutex. Tags
// marked before the first file opens belong to that file.
class AbfFormat : public RecordingFormat {
public:
    // 2 x rows (the file's sample count) stays within a signed 32-bit count.
    static constexpr int64_t maxFileRows = std::numeric_limits<int32_t>::max() / 2;
    // Tag text that leaves a pending tag pending (the user cancelled).
    static constexpr const char *invalidTagText = "__INVALIDTAG__";

    // `createFile` makes a new, unopened file object for each channel file;
    // `holdingVoltage` gives the holding voltage the protocol applies (false:
    // none known), taken at the first file: the files give it as the DAC
    // holding level.
    AbfFormat(Files_t files, std::function<std::unique_ptr<ABF>()> createFile,
              std::function<bool(vx4cl::Measurement_t &)> holdingVoltage);

    int64_t readRows(DataHook &hook, bool filtered) override;
    int64_t readSpareRows(DataHook &hook, bool filtered) override;
    void useSpareRows() override;
    bool openFile(const QString &path, bool first) override;
    bool beginFile() override;
    bool writeRows(int64_t offset, int64_t count) override;
    void rowsCommitted(int64_t valuesWritten, int64_t fileLimit) override;
    void markLoss(int64_t row, const DataLoss_t &loss) override;
    bool switchRange(uint32_t column, const vx4cl::RangedMeasurement_t &previous,
                     const vx4cl::RangedMeasurement_t &range, const QString &text) override;
    bool closeFile(int64_t valuesWritten) override;
    bool keepsTags() const override { return true; }
    // Marks a tag at the current time of the open files; a tag still pending
    // is first saved as "Empty tag N".
    void markTag(bool open) override;
    // Names the pending tag and stores it in every file of the recording;
    // comments are cut at 56 bytes, never inside a UTF-8 character.
    void saveTag(bool open, const QString &text) override;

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
    // Stores the pending tag with this comment (fileMutex held).
    void storeTag(const QString &comment);

    const Files_t given;
    const std::function<std::unique_ptr<ABF>()> createFile;
    const std::function<bool(vx4cl::Measurement_t &)> holdingVoltage;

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
    // The recording's holding voltage, taken at its first file.
    bool recordingHoldingKnown = false;
    vx4cl::Measurement_t recordingHoldingVoltage;

    // Rows in the current files.
    std::atomic<int64_t> rowsWritten{0};
    // fileMutex: the current files' tags, whether one is marked and not yet
    // named, and its time.
    std::vector<AbfTag_t> tagTable;
    bool tagPending = false;
    int emptyTagCounter = 1;
    int32_t pendingTagTime = 0;
    // Comments of the tags that open the next files (range changes).
    std::vector<QString> openingTags;
};

#endif
