#include "acquisition/datdatawriterconsumer.h"

#include "acquisition/datahook.h"
#include "devicelib/measurement.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

DatDataWriterConsumer::DatDataWriterConsumer(QObject *owner, SampleRing &ring)
    : DataWriterConsumer(owner, ring, 0, QStringLiteral(".dat"), QString()),
      output(std::max<std::size_t>(outputValues, totalChannels)), scales(totalChannels, 1.0) {
    rows.reserve(std::size_t(SampleRing::rowCount) * totalChannels);
    columns.reserve(totalChannels);
}

DatDataWriterConsumer::~DatDataWriterConsumer() {
    DataWriterConsumer::onStopConsuming();
}

void DatDataWriterConsumer::onStartConsuming() {
    DataWriterConsumer::onStopConsuming();
    scales.assign(totalChannels, 1.0);
    DataWriterConsumer::onStartConsuming();
}

void DatDataWriterConsumer::applyRangeChange(uint32_t column, const vx4cl::RangedMeasurement_t &range) {
    const vx4cl::RangedMeasurement_t previous = rangeInUse(column);
    DataWriterConsumer::applyRangeChange(column, range);
    if (previous.unit != range.unit) {
        return; // no common scale: the values stay as converted
    }
    const int steps = range.prefix - previous.prefix;
    const double factor = steps >= 0 ? vx4cl::powerOf1000(steps) : 1.0 / vx4cl::powerOf1000(-steps);
    // One voltage range serves every voltage channel.
    const uint32_t first = column < voltageChannels ? 0 : column;
    const uint32_t last = column < voltageChannels ? voltageChannels : column + 1;
    for (uint32_t c = first; c < last && c < scales.size(); ++c) {
        scales[c] *= factor;
    }
}

bool DatDataWriterConsumer::openFile() {
    QString path;
    if (!prepareNextFile(path)) {
        return false;
    }
    dataFile.setFileName(path);
    // Unbuffered: every block goes to the system at once, and a failing disk
    // shows at the write that meets it.
    return dataFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
}

bool DatDataWriterConsumer::beginFile() {
    columns.clear();
    for (uint32_t c = 0; c < currentChannels; ++c) {
        if (activeFlagsInUse[c]) {
            columns.push_back(voltageChannels + c);
        }
    }
    for (uint32_t g = 0; g < gpChannels; ++g) {
        if (activeFlagsInUse[currentChannels + g]) {
            columns.push_back(voltageChannels + currentChannels + g);
        }
    }
    for (uint32_t v = 0; v < voltageChannels; ++v) {
        columns.push_back(v);
    }
    return DataWriterConsumer::beginFile();
}

bool DatDataWriterConsumer::closeFile() {
    bool stored = true;
    if (dataFile.isOpen()) {
        dataFile.unsetError();
        dataFile.close();
        stored = dataFile.error() == QFileDevice::NoError;
    }
    return DataWriterConsumer::closeFile() && stored;
}

int64_t DatDataWriterConsumer::readValues() {
    dataHook->read(rows, filteredData.load(), 1, 0);
    return static_cast<int64_t>(rows.size());
}

bool DatDataWriterConsumer::writeValues(int64_t offset, int64_t count) {
    if (!dataFile.isOpen()) {
        return false;
    }
    const std::size_t width = columns.size();
    const std::size_t blockRows = std::max<std::size_t>(1, output.size() / width);
    const double *row = rows.data() + offset;
    for (int64_t rowsLeft = count / totalChannels; rowsLeft > 0;) {
        const std::size_t n = std::min<std::size_t>(blockRows, static_cast<std::size_t>(rowsLeft));
        uint32_t *out = output.data();
        for (std::size_t r = 0; r < n; ++r, row += totalChannels) {
            for (uint32_t column : columns) {
                const float value = static_cast<float>(row[column] * scales[column]);
                uint32_t bits;
                std::memcpy(&bits, &value, sizeof bits);
                *out++ = qToLittleEndian(bits);
            }
        }
        const qint64 bytes = static_cast<qint64>(n * width * sizeof(uint32_t));
        if (dataFile.write(reinterpret_cast<const char *>(output.data()), bytes) != bytes) {
            return false;
        }
        rowsLeft -= static_cast<int64_t>(n);
    }
    return true;
}
