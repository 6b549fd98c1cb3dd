/*
 * Turns frames of signed 16-bit codes from the two data sets into committed ring rows, keeping the
 * raw codes beside the doubles made from them. storeRows picks one of two converters for the whole
 * call: multiplication with prepared factors, or a library call for each value. Both walk the
 * frames alike: they ask the batch for a slot, fill its four rows and commit, and the slot has to
 * be full before commitRow moves the batch on.
 */
#include "acquisition/rowstore.h"

#include "devicelib/vx4commlib.h"

#include <algorithm>

namespace {

// Converts one value of both sets, set A first.
template <typename Convert>
inline void convertValue(const SampleRing::WriteRow_t &row, uint32_t at, int16_t codeA, int16_t codeB,
                         Convert &&convert) {
    // The cast keeps the 16 bits and changes only how they are read: code -1 reaches the converter
    // as 65535.
    convert(static_cast<uint16_t>(codeA), row.convertedA[at]);
    convert(static_cast<uint16_t>(codeB), row.convertedB[at]);
}

} // namespace

void storeConvertedRows(SampleRing::Batch &batch, const SampleRing::ChannelCounts_t &counts, const int16_t *framesA,
                        const int16_t *framesB, uint32_t frames) {
    // Running ends of the channel groups: with 4 voltage, 8 current and 2 general-purpose channels
    // they are 4, 12 and 14, so index 13 becomes general-purpose channel 1.
    const uint32_t voltageEnd = counts.voltage;
    const uint32_t currentEnd = voltageEnd + counts.current;
    const uint32_t total = counts.total();
    for (uint32_t f = 0; f < frames; ++f, framesA += total, framesB += total) {
        const SampleRing::WriteRow_t row = batch.row();
        std::copy_n(framesA, total, row.rawA);
        std::copy_n(framesB, total, row.rawB);
        uint32_t i = 0;
        for (; i < voltageEnd; ++i) {
            convertValue(row, i, framesA[i], framesB[i],
                         [](uint16_t raw, double &value) { vx4cl::convertVoltageValue(raw, value); });
        }
        for (; i < currentEnd; ++i) {
            const auto channel = static_cast<uint16_t>(i - voltageEnd);
            convertValue(row, i, framesA[i], framesB[i],
                         [channel](uint16_t raw, double &value) { vx4cl::convertCurrentValue(raw, channel, value); });
        }
        for (; i < total; ++i) {
            const auto channel = static_cast<uint16_t>(i - currentEnd);
            convertValue(row, i, framesA[i], framesB[i],
                         [channel](uint16_t raw, double &value) { vx4cl::convertGpValue(raw, channel, value); });
        }
        batch.commitRow();
    }
}

void storeConvertedRows(SampleRing::Batch &batch, const vx4cl::ConversionFactors_t &factors, const int16_t *framesA,
                        const int16_t *framesB, uint32_t frames) {
    const uint32_t total = factors.voltageChannels + factors.currentChannels + factors.gpChannels;
    for (uint32_t f = 0; f < frames; ++f, framesA += total, framesB += total) {
        const SampleRing::WriteRow_t row = batch.row();
        std::copy_n(framesA, total, row.rawA);
        std::copy_n(framesB, total, row.rawB);
        convertRow(factors, framesA, row.convertedA);
        convertRow(factors, framesB, row.convertedB);
        batch.commitRow();
    }
}

void storeRows(SampleRing::Batch &batch, const SampleRing::ChannelCounts_t &counts, vx4cl::ConversionFactors_t &factors,
               const int16_t *framesA, const int16_t *framesB, uint32_t frames) {
    // The order matters: exact and steps are read only after the call has succeeded. A step count
    // other than the row width falls back to the per-value path.
    if (vx4cl::getConversionFactors(factors) == vx4cl::Success && factors.exact &&
        factors.steps.size() == counts.total()) {
        storeConvertedRows(batch, factors, framesA, framesB, frames);
    } else {
        storeConvertedRows(batch, counts, framesA, framesB, frames);
    }
}
