#ifndef VX4_ACQUISITION_ROWSTORE_H
#define VX4_ACQUISITION_ROWSTORE_H

#include "acquisition/samplering.h"
#include "devicelib/vx4commlib.h"

#include <cstdint>

// The data producer's inner loop, kept apart so that its throughput can be
// measured on its own.
//
// Stores `frames` frames of the device library's two frame buffers (set A:
// filtered currents, set B: unfiltered; counts.total() codes per frame) as
// rows at the write position of `batch`, committing one row per frame. Each
// value is stored raw and converted through the device library: voltage
// channels with convertVoltageValue, current channels with
// convertCurrentValue, general-purpose channels with convertGpValue; for each
// value set A is converted before set B, so a device that dithers its
// conversions draws its dither values in that order. Requires a connected
// device whose rows have the ring's width. No allocation, no lock per value.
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

// The same with the device library's conversion factors, taken before the
// batch (vx4cl::getConversionFactors): no call into the library per value.
// The stored doubles are those of the per-value conversions as long as the
// factors are exact; the rows have as many values as the factors.
void storeConvertedRows(SampleRing::Batch &batch, const vx4cl::ConversionFactors_t &factors, const int16_t *framesA,
                        const int16_t *framesB, uint32_t frames);

// The producer's batch: takes the device library's conversion factors into
// `factors` (kept by the caller, so that taking them allocates nothing) and
// converts with them, or per value while they are not exact or do not fit
// the rows.
void storeRows(SampleRing::Batch &batch, const SampleRing::ChannelCounts_t &counts, vx4cl::ConversionFactors_t &factors,
               const int16_t *framesA, const int16_t *framesB, uint32_t frames);

#endif
