#ifndef VX4_ACQUISITION_RAWFORMAT_H
#define VX4_ACQUISITION_RAWFORMAT_H

#include "acquisition/datahook.h"
#include "acquisition/recordingformat.h"

#include <QFile>

#include <cstdint>
#include <vector>

// A recording's raw ".dat" files, without header or tags: per row the
// selected current channels, the selected general-purpose channels, then
// every voltage channel, as little-endian 32-bit floats in the prefix each
// channel's range had at the start (later ranges are rescaled to it).
class RawFormat : public RecordingFormat {
public:
    explicit RawFormat(Files_t files);

    int64_t readRows(DataHook &hook, bool filtered) override;
    int64_t readSpareRows(DataHook &hook, bool filtered) override;
    void useSpareRows() override;
    bool openFile(const QString &path, bool first) override;
    bool beginFile() override;
    bool writeRows(int64_t offset, int64_t count) override;
    bool switchRange(uint32_t column, const vx4cl::RangedMeasurement_t &previous,
                     const vx4cl::RangedMeasurement_t &range, const QString &text) override;
    bool closeFile(int64_t valuesWritten) override;

private:
    static constexpr std::size_t outputValues = 65536; // one write of 256 KiB: fewer system calls per row
    static constexpr uint32_t readLimitRows = 2048;

    // Creates (truncates) the file; false when it cannot be opened.
    static bool createDataFile(QFile &file);

    const Files_t given;
    QFile dataFile;
    // Little-endian float bits of one write.
    std::vector<uint32_t> output;
    // Room for a full ring.
    ReadBuffer_t<double> rows;
    // Copied out by a disconnect.
    ReadBuffer_t<double> spareRows;
    // A file row as runs of neighbouring ring columns, each converted in one
    // straight loop.
    struct ColumnRun_t {
        uint32_t first;
        uint32_t count;
    };
    std::vector<ColumnRun_t> runs;
    // Sum of the runs' counts.
    std::size_t fileRowValues = 0;
    // Per ring column: from the prefix in use to the starting one.
    std::vector<double> scales;
};

#endif
