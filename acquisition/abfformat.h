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

// A recording's ABF files: one per recorded current or general-purpose
// channel, each holding that channel and the device's voltage as scaled
// 16-bit codes, gap-free or in sweeps. A tag is one event for all files.
//
// File times (sweep starts, tags) count rows, and every 32-bit count must
// fit, so a file holds at most maxFileRows rows; longer recordings go on in
// chunk files, as they do after a range change of a recorded channel (the
// next files' first tag names it).
//
// A failed write ends the recording but the files are still finished, their
// headers counting the rows each holds; the labbook is told why.
//
// Tags come from the GUI thread while the recording thread writes: the tag
// table, the pending tag and the file switches share the writer's fileMutex.
// Tags marked before the first file opens belong to it.
class AbfFormat : public RecordingFormat {
public:
    // 2 x rows (the sample count) fits a signed 32-bit count.
    static constexpr int64_t maxFileRows = std::numeric_limits<int32_t>::max() / 2;
    // The user cancelled: the tag stays pending.
    static constexpr const char *invalidTagText = "__INVALIDTAG__";

    // `createFile` makes an unopened file object per channel file;
    // `holdingVoltage` (false: none known) is taken at the first file as
    // the files' DAC holding level.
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
    // A tag still pending is first saved as "Empty tag N".
    void markTag(bool open) override;
    // Comments are cut at 56 bytes, never inside a UTF-8 character.
    void saveTag(bool open, const QString &text) override;

private:
    static constexpr int rowsPerBlock = 2048;
    // 8 KiB blocks would put the same row of every file in one cache set:
    // each is padded by a cache line.
    static constexpr std::size_t blockStride = 2 * rowsPerBlock + 32;

    // On failure none stays open.
    bool openChannelFiles();
    QString channelPath(int channel) const;
    bool layOutHeaders();
    bool layOutHeader(ABF &abf, int channel);
    // Stores the buffers, closing sections and headers; false on any failure.
    bool finishFiles();
    // Sweeps and sweep table gone, tags in rows.
    void closeAsGapFree();
    bool anyFileOpen() const;
    // fileMutex held.
    int32_t currentTagTime() const;
    int32_t tagTimeOf(int64_t row) const;
    // In rows: those before `row` plus those lost before it, so that sweeps
    // and tags after a loss sit where they were made (fileMutex held).
    int32_t realTimeOf(int64_t row) const;
    // fileMutex held.
    void storeTag(const QString &comment);

    const Files_t given;
    const std::function<std::unique_ptr<ABF>()> createFile;
    const std::function<bool(vx4cl::Measurement_t &)> holdingVoltage;

    // Index = current channel, then C + general-purpose channel.
    std::vector<std::unique_ptr<ABF>> channelFiles;
    // In channel order.
    std::vector<int> fileChannels;
    // One block of (channel, voltage) pairs per file channel, blockStride apart.
    std::vector<int16_t> channelBuffers;
    // Room for a full ring.
    ReadBuffer_t<int16_t> rows;
    // Copied out by a disconnect.
    ReadBuffer_t<int16_t> spareRows;

    float sampleInterval = 1.0e6f; // microseconds
    bool sweeps = false;
    int64_t sweepIndex = 0;
    int64_t sweepStart = 0;
    std::vector<AbfSynch_t> synchTable;
    // (row they came before, rows lost or 0 where unknown), in mark order.
    std::vector<std::pair<int64_t, int64_t>> fileLosses;
    // With the channel marker.
    QString filePath;
    // Taken at the first file.
    bool recordingHoldingKnown = false;
    vx4cl::Measurement_t recordingHoldingVoltage;

    std::atomic<int64_t> rowsWritten{0};
    // fileMutex.
    std::vector<AbfTag_t> tagTable;
    bool tagPending = false;
    int emptyTagCounter = 1;
    int32_t pendingTagTime = 0;
    // Tags that open the next files (range changes).
    std::vector<QString> openingTags;
};

#endif
