#ifndef VX4_ACQUISITION_DATDATAWRITERCONSUMER_H
#define VX4_ACQUISITION_DATDATAWRITERCONSUMER_H

#include "acquisition/datahook.h"
#include "acquisition/datawriterconsumer.h"

#include <QFile>

#include <cstdint>
#include <vector>

// The raw recording writer: ".dat" files without header or trailer, one row
// per sampling instant, each row the selected current channels, then the
// selected general-purpose channels, then every voltage channel, as 32-bit
// little-endian floats in the unit and prefix of each channel's range. Raw
// files carry no tags.
class DatDataWriterConsumer : public DataWriterConsumer {
    Q_OBJECT

public:
    explicit DatDataWriterConsumer(QObject *owner, SampleRing &ring = SampleRing::instance());
    ~DatDataWriterConsumer() override;

public slots:
    void onMarkTagTime() override {}
    void onSaveTagString(QString /*tagString*/) override {}

protected:
    bool openFile() override;
    bool beginFile() override;
    bool closeFile() override;
    int64_t readValues() override;
    bool writeValues(int64_t offset, int64_t count) override;

private:
    static constexpr std::size_t outputValues = 65536; // one write of 256 KiB: fewer system calls per row

    QFile dataFile;
    // Float bits, little-endian, of the rows of one write.
    std::vector<uint32_t> output;
    // Converted rows of the last read; room for a full ring.
    ReadBuffer_t<double> rows;
    // The ring column of each value of a file row.
    std::vector<uint32_t> columns;
};

#endif
