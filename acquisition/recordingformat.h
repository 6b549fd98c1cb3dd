#ifndef VX4_ACQUISITION_RECORDINGFORMAT_H
#define VX4_ACQUISITION_RECORDINGFORMAT_H

#include "acquisition/dataloss.h"
#include "devicelib/measurement.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class DataHook;

// One recording's files in one format, as its thread uses them: it knows
// files and rows, not recordings. The recording counts each file's rows and
// decides when a file ends. Calls touching the files hold the writer's
// fileMutex, which the GUI thread's tags share.
class RecordingFormat {
public:
    // The pointers are lent by the writer, which outlives its recordings.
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
        std::function<bool()> writesAbandoned;
        // A labbook line.
        std::function<void(const QString &)> note;
    };

    virtual ~RecordingFormat() = default;

    // Whole rows; returns the values read. At a disconnect the GUI thread
    // reads spare rows, which the thread takes as its last read.
    virtual int64_t readRows(DataHook &hook, bool filtered) = 0;
    virtual int64_t readSpareRows(DataHook &hook, bool filtered) = 0;
    virtual void useSpareRows() = 0;

    // openFile leaves nothing open on failure; beginFile is false when a
    // header write failed.
    virtual bool openFile(const QString &path, bool first) = 0;
    virtual bool beginFile() = 0;
    // Values [offset, offset + count) of the last read; false when a write
    // failed.
    virtual bool writeRows(int64_t offset, int64_t count) = 0;
    virtual void rowsCommitted(int64_t /*valuesWritten*/, int64_t /*fileLimit*/) {}
    // Marks a loss just before `row` of the current file.
    virtual void markLoss(int64_t /*row*/, const DataLoss_t & /*loss*/) {}
    // Before the next row. True when the current files end here and the
    // recording goes on in the next ones.
    virtual bool switchRange(uint32_t column, const vx4cl::RangedMeasurement_t &previous,
                             const vx4cl::RangedMeasurement_t &range, const QString &text) = 0;
    // False when storing failed.
    virtual bool closeFile(int64_t valuesWritten) = 0;

    // Tags (GUI thread, fileMutex held). False: tags need not wait for the
    // files.
    virtual bool keepsTags() const { return false; }
    // `open`: the recording runs; its first file may not be open yet.
    virtual void markTag(bool /*open*/) {}
    virtual void saveTag(bool /*open*/, const QString & /*text*/) {}
};

#endif
