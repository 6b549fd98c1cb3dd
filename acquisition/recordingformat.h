#ifndef VX4_ACQUISITION_RECORDINGFORMAT_H
#define VX4_ACQUISITION_RECORDINGFORMAT_H

#include "acquisition/dataloss.h"
#include "devicelib/measurement.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class DataHook;

// The files of one recording in one format (raw floats, ABF): what the
// recording's thread asks of them. One is made with each recording and
// holds that format's state of it; it knows files and rows, not
// recordings. The writer counts the rows of each file and decides when a
// file ends; the engine stores them. Calls that touch the files are made
// under the writer's fileMutex (the tags of the GUI thread share it).
class RecordingFormat {
public:
    // What a recording's files take from the writer that makes them: the
    // ring's row, the channels and sweeps of the recording, and, lent by the
    // writer (which outlives its recordings), the rate and ranges in use and
    // where the files tell of themselves.
    struct Files_t {
        uint32_t voltageChannels = 0;
        uint32_t currentChannels = 0;
        uint32_t gpChannels = 0;
        uint32_t totalChannels = 0;
        // Current channels first, then general-purpose channels.
        std::vector<bool> recorded;
        bool episodic = false;
        int64_t sweepSamples = -1;
        int64_t sweepValues = 0;
        const double *samplingRate = nullptr;
        const vx4cl::RangedMeasurement_t *voltageRange = nullptr;
        const std::vector<vx4cl::RangedMeasurement_t> *currentRanges = nullptr;
        const std::vector<vx4cl::RangedMeasurement_t> *gpRanges = nullptr;
        // True once a stop no longer waits for the disk.
        std::function<bool()> writesAbandoned;
        // A line for the recording's labbook.
        std::function<void(const QString &)> note;
    };

    virtual ~RecordingFormat() = default;

    // The rows it stores, read from the ring through `hook` (whole rows;
    // the number of values read). At a disconnect the GUI thread reads into
    // spare rows, which the thread then takes as those of its last read.
    virtual int64_t readRows(DataHook &hook, bool filtered) = 0;
    virtual int64_t readSpareRows(DataHook &hook, bool filtered) = 0;
    virtual void useSpareRows() = 0;

    // Begins a file: opens the files at `path` (`first`: the recording's
    // first), nothing of them open on failure; then lays them out, false
    // when a write of their headers failed.
    virtual bool openFile(const QString &path, bool first) = 0;
    virtual bool beginFile() = 0;
    // Writes values [offset, offset + count) of the last read (whole rows);
    // false when a write failed. Then told the file's values so far and its
    // share.
    virtual bool writeRows(int64_t offset, int64_t count) = 0;
    virtual void rowsCommitted(int64_t /*valuesWritten*/, int64_t /*fileLimit*/) {}
    // Marks a loss just before `row` of the current file.
    virtual void markLoss(int64_t /*row*/, const DataLoss_t & /*loss*/) {}
    // The range of recorded ring column `column` changes from `previous` to
    // `range` before the next row (`text` names the change). True when the
    // current files end here and the recording goes on in the next ones.
    virtual bool switchRange(uint32_t column, const vx4cl::RangedMeasurement_t &previous,
                             const vx4cl::RangedMeasurement_t &range, const QString &text) = 0;
    // Closes the current files (`valuesWritten`: what they hold); false when
    // storing it failed.
    virtual bool closeFile(int64_t valuesWritten) = 0;

    // Tags (GUI thread, fileMutex held). False: the format keeps none and
    // the tags need not wait for the files.
    virtual bool keepsTags() const { return false; }
    // `open`: the recording runs, although its first file may not be open.
    virtual void markTag(bool /*open*/) {}
    virtual void saveTag(bool /*open*/, const QString & /*text*/) {}
};

#endif
