#ifndef VX4_ACQUISITION_ROWSTORE_H
#define VX4_ACQUISITION_ROWSTORE_H

#include "acquisition/samplering.h"
#include "devicelib/vx4commlib.h"

#include <cstdint>

// The producer's inner loop, apart so that its throughput is measured alone:
// stores `frames` frames of the library's two frame buffers (set A filtered,
// set B unfiltered) as rows of `batch`, raw and converted through the
// library's per-value calls, set A before set B for each value (a dithering
// device draws its dither in that order). Needs a connected device whose
// rows have the ring's width. No allocation, no lock per value.
void storeConvertedRows(SampleRing::Batch &batch, const SampleRing::ChannelCounts_t &counts, const int16_t *framesA,
                        const int16_t *framesB, uint32_t frames);

// One row of codes converted with the device library's conversion factors
// (vx4cl::getConversionFactors): as many values as the factors have.
inline void convertRow(const vx4cl::ConversionFactors_t &factors, const int16_t *codes, double *values) {
    const uint32_t signedEnd = factors.voltageChannels + factors.currentChannels;
    const uint32_t total = signedEnd + factors.gpChannels;
    const double *steps = factors.steps.data();
    const double *offsets = factors.offsets.data();
    // Voltage and current codes are signed, general-purpose codes not.
    for (uint32_t i = 0; i < signedEnd; ++i) {
        values[i] = codes[i] * steps[i];
    }
    for (uint32_t i = signedEnd; i < total; ++i) {
        values[i] = static_cast<uint16_t>(codes[i]) * steps[i] + offsets[i];
    }
}

// The same with the library's conversion factors taken before the batch: no
// call per value, the same doubles while the factors are exact.
void storeConvertedRows(SampleRing::Batch &batch, const vx4cl::ConversionFactors_t &factors, const int16_t *framesA,
                        const int16_t *framesB, uint32_t frames);

// The producer's batch: takes the device library's conversion factors into
// `factors` (kept by the caller, so that taking them allocates nothing) and
// converts with them, or per value while they are not exact or do not fit
// the rows.
void storeRows(SampleRing::Batch &batch, const SampleRing::ChannelCounts_t &counts, vx4cl::ConversionFactors_t &factors,
               const int16_t *framesA, const int16_t *framesB, uint32_t frames);

#endif
