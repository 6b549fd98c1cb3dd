#include "acquisition/rawformat.h"

#include "acquisition/datahook.h"
#include "acquisition/samplering.h"
#include "devicelib/measurement.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <utility>

// The buffers are made by the recording's thread at its first file, not at
// the Record click.
RawFormat::RawFormat(Files_t files) : given(std::move(files)), scales(this->given.totalChannels, 1.0) {}

bool RawFormat::createDataFile(QFile &file) {
    // Unbuffered: every block goes to the system at once, and a failing disk
    // shows at the write that meets it.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
}

bool RawFormat::switchRange(uint32_t column, const vx4cl::RangedMeasurement_t &previous,
                            const vx4cl::RangedMeasurement_t &range, const QString & /*text*/) {
    if (previous.unit != range.unit) {
        return false; // no common scale: the values stay as converted
    }
    const int steps = range.prefix - previous.prefix;
    const double factor = steps >= 0 ? vx4cl::powerOf1000(steps) : 1.0 / vx4cl::powerOf1000(-steps);
    // One voltage range serves every voltage channel.
    const uint32_t voltageChannels = given.voltageChannels;
    const uint32_t first = column < voltageChannels ? 0 : column;
    const uint32_t last = column < voltageChannels ? voltageChannels : column + 1;
    for (uint32_t c = first; c < last && c < scales.size(); ++c) {
        scales[c] *= factor;
    }
    return false;
}

bool RawFormat::openFile(const QString &path, bool /*first*/) {
    dataFile.setFileName(path);
    return createDataFile(dataFile);
}

bool RawFormat::beginFile() {
    if (output.empty()) {
        output.resize(std::max<std::size_t>(outputValues, given.totalChannels));
        rows.reserve(std::size_t(SampleRing::rowCount) * given.totalChannels);
        runs.reserve(given.totalChannels);
    }
    runs.clear();
    fileRowValues = 0;
    auto add = [this](uint32_t column) {
        if (!runs.empty() && runs.back().first + runs.back().count == column) {
            ++runs.back().count;
        } else {
            runs.push_back({column, 1});
        }
        ++fileRowValues;
    };
    for (uint32_t c = 0; c < given.currentChannels; ++c) {
        if (given.recorded[c]) {
            add(given.voltageChannels + c);
        }
    }
    for (uint32_t g = 0; g < given.gpChannels; ++g) {
        if (given.recorded[given.currentChannels + g]) {
            add(given.voltageChannels + given.currentChannels + g);
        }
    }
    for (uint32_t v = 0; v < given.voltageChannels; ++v) {
        add(v);
    }
    return true;
}

bool RawFormat::closeFile(int64_t /*valuesWritten*/) {
    bool stored = true;
    if (dataFile.isOpen()) {
        dataFile.unsetError();
        dataFile.close();
        stored = dataFile.error() == QFileDevice::NoError;
    }
    return stored;
}

int64_t RawFormat::readRows(DataHook &hook, bool filtered) {
    // Reads of a few hundred kilobytes stay in the processor's cache between
    // the copy out of the ring and the conversion.
    hook.setReadLimit(readLimitRows);
    hook.read(rows, filtered, 1, 0);
    return static_cast<int64_t>(rows.size());
}

int64_t RawFormat::readSpareRows(DataHook &hook, bool filtered) {
    // Every row not read yet (the stop lifts the read limit).
    hook.read(spareRows, filtered, 1, 0);
    return static_cast<int64_t>(spareRows.size());
}

void RawFormat::useSpareRows() {
    rows.swap(spareRows);
}

namespace {

// count values of `in`, each times its scale, as float bits in file order.
inline uint32_t *convertRun(const double *in, const double *scale, uint32_t count, uint32_t *out) {
    for (uint32_t k = 0; k < count; ++k) {
        const float value = static_cast<float>(in[k] * scale[k]);
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        out[k] = qToLittleEndian(bits);
    }
    return out + count;
}

} // namespace

bool RawFormat::writeRows(int64_t offset, int64_t count) {
    if (!dataFile.isOpen()) {
        return false;
    }
    const uint32_t totalChannels = given.totalChannels;
    const std::size_t width = fileRowValues;
    const std::size_t blockRows = std::max<std::size_t>(1, output.size() / std::max<std::size_t>(1, width));
    const double *row = rows.data() + offset;
    const double *scale = scales.data();
    for (int64_t rowsLeft = count / totalChannels; rowsLeft > 0;) {
        const std::size_t n = std::min<std::size_t>(blockRows, static_cast<std::size_t>(rowsLeft));
        uint32_t *out = output.data();
        for (std::size_t r = 0; r < n; ++r, row += totalChannels) {
            for (const ColumnRun_t &run : runs) {
                out = convertRun(row + run.first, scale + run.first, run.count, out);
            }
        }
        const qint64 bytes = static_cast<qint64>(n * width * sizeof(uint32_t));
        if (dataFile.write(reinterpret_cast<const char *>(output.data()), bytes) != bytes) {
            // A write that failed part-way (a full disk) may have left part
            // of a row: the file is cut back to the rows it holds whole.
            const qint64 rowBytes = static_cast<qint64>(width * sizeof(uint32_t));
            const qint64 size = dataFile.size();
            if (size % rowBytes != 0) {
                dataFile.resize(size - size % rowBytes);
            }
            return false;
        }
        rowsLeft -= static_cast<int64_t>(n);
    }
    return true;
}
