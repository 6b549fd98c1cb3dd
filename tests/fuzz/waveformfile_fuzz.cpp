// Fast-pulses waveform files as a user could hand them over: any bytes are
// either refused, leaving the output untouched, or read into exactly the rows
// asked for, every value finite; what was read writes back and reads again
// the same rows (values to the six digits the file keeps). The first input byte picks the counts and whether pulses are
// trains.
#include "controls/fastpulseswaveformfile.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

bool finiteRow(const FastPulsesWaveformRow_t &row) {
    return std::isfinite(row.voltage) && std::isfinite(row.waitTime) && std::isfinite(row.duration) &&
           std::isfinite(row.period);
}

// Equal to the six significant digits the file keeps.
bool close(double a, double b) {
    return std::fabs(a - b) <= 1e-5 * std::max(std::fabs(a), std::fabs(b));
}

bool sameRows(const std::vector<FastPulsesWaveformRow_t> &a, const std::vector<FastPulsesWaveformRow_t> &b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (!close(a[i].voltage, b[i].voltage) || !close(a[i].waitTime, b[i].waitTime) ||
            !close(a[i].duration, b[i].duration) || !close(a[i].period, b[i].period) ||
            a[i].pulsesNumber != b[i].pulsesNumber) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const int segments = data[0] & 0x07;
    const int pulses = (data[0] >> 3) & 0x07;
    const bool trains = (data[0] & 0x40) != 0;
    const QByteArray contents(reinterpret_cast<const char *>(data + 1), static_cast<int>(size - 1));

    FastPulsesWaveformFile_t out;
    out.segments.assign(2, FastPulsesWaveformRow_t{7.0, 0.0, 7.0, 0.0, 1});
    const FastPulsesWaveformFile_t before = out;
    if (!parseWaveformFile(contents, segments, pulses, trains, out)) {
        if (!sameRows(out.segments, before.segments) || !out.pulses.empty()) {
            std::abort(); // a refused file changes nothing
        }
        return 0;
    }
    if (out.segments.size() != static_cast<size_t>(segments) || out.pulses.size() != static_cast<size_t>(pulses)) {
        std::abort();
    }
    for (const auto *rows : {&out.segments, &out.pulses}) {
        for (const FastPulsesWaveformRow_t &row : *rows) {
            if (!finiteRow(row)) {
                std::abort();
            }
        }
    }
    // Six digits can round the largest doubles past the largest double: the
    // editor's boxes never hold such values, so they are not written back.
    for (const auto *rows : {&out.segments, &out.pulses}) {
        for (const FastPulsesWaveformRow_t &row : *rows) {
            for (double v : {row.voltage, row.waitTime, row.duration, row.period}) {
                if (std::fabs(v) > 1e300) {
                    return 0;
                }
            }
        }
    }
    FastPulsesWaveformFile_t again;
    if (!parseWaveformFile(formatWaveformFile(out), segments, pulses, trains, again) ||
        !sameRows(again.segments, out.segments) || !sameRows(again.pulses, out.pulses) ||
        !(again.header == out.header)) {
        std::abort();
    }
    return 0;
}
