#ifndef VX4_ACQUISITION_RAWFORMAT_H
#define VX4_ACQUISITION_RAWFORMAT_H

#include "acquisition/datahook.h"
#include "acquisition/recordingformat.h"

#include <QFile>

#include <cstdint>
#include <vector>

// A recording's raw files: ".dat" files without header or trailer, one row
// per sampling instant, each row the selected current channels, then the
// selected general-purpose channels, then every voltage channel, as 32-bit
// little-endian floats in the unit and prefix that each channel's range had
// when the recording started: after a range change the values are rescaled
// to that prefix, so a file's values never change unit. Raw files carry no
// tags.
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

    // Creates (truncates) the raw file; false when it cannot be opened. The
    // one place a raw file is made.
    static bool createDataFile(QFile &file);

    const Files_t given;
    QFile dataFile;
    // Float bits, little-endian, of the rows of one write.
    std::vector<uint32_t> output;
    // Converted rows of the last read; room for a full ring.
    ReadBuffer_t<double> rows;
    // The rows a disconnect copied out for the thread.
    ReadBuffer_t<double> spareRows;
    // A file row as runs of neighbouring ring columns: the selected
    // channels are mostly whole blocks of the ring row, which convert in
    // one straight loop each.
    struct ColumnRun_t {
        uint32_t first;
        uint32_t count;
    };
    std::vector<ColumnRun_t> runs;
    // Values of a file row (the sum of the runs' counts).
    std::size_t fileRowValues = 0;
    // Per ring column: the factor from the prefix of the range in use to
    // the prefix the recording started with.
    std::vector<double> scales;
};

#endif
