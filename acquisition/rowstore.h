#ifndef VX4_ACQUISITION_ROWSTORE_H
#define VX4_ACQUISITION_ROWSTORE_H

#include "acquisition/samplering.h"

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

#endif
