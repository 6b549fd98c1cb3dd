#ifndef VX4_DEVICES_NANOPORE_NANOPORELAYOUT_H
#define VX4_DEVICES_NANOPORE_NANOPORELAYOUT_H

#include "devices/common/definitionbuilder.h"
#include "devices/common/fieldtables.h"
#include "devices/common/sharedoverrides.h"

#include <cstdint>
#include <string>
#include <vector>

// What the nanopore readers share: the one-channel reader's tables (the base
// of the Kz, legacy-frame and two-channel boards), the high-current boards'
// tables, and the voltage-limit texts and denoiser of their checks.
namespace vx4CommLib {
namespace nanopore {

// The reader's front-end reset denoiser: the range-dependent window, bypassed
// from range 3 on at 20 kHz, over rows of 2048 samples (200 kHz x 4).
constexpr DenoiserRule_t denoiser{DenoiserForm_t::RangeDependent, 3};
constexpr uint32_t denoiserRowLength = 2048;

// A 12-bit sign-and-magnitude voltage field of 1 mV from bit 4, within ±limit.
constexpr DoubleField_t millivoltField(uint16_t byte, double limit) {
    return {DoubleCoding_t::SignAbs, byte, 4, 12, 1.0, -limit, limit};
}

// The "Ultra Low Noise" (±700 mV) and "Low Noise" (±2000 mV) ranges of
// 0.0625 mV, and their names.
const std::vector<RangedMeasurement_t> &lowNoiseVoltageRanges();
const std::vector<std::string> &lowNoiseRangeNames();

// The one-channel reader on either frame: one current channel, four decade
// ranges, two voltage ranges, seven rates with oversampling by 4, both
// filters, the denoiser, the standard catalogue with ±2000 mV parameters and
// the 49-byte message (voltage zero 0x8000 on the legacy frame).
void buildReader(DeviceDefinition_t &d, bool legacyFrame);

// The high-current readers' tables without their command fields: ±200 nA and
// ±4 µA, the low-noise voltage ranges, `rates`, the reference filter, the
// standard catalogue in 0.0625 mV steps, the insertion pulse and the header.
void buildHighCurrentTables(DeviceDefinition_t &d, const std::vector<SamplingRate_t> &rates, uint16_t txDataBytes,
                            uint32_t infoRegistersNum);
// The high-current rates 1.5 to 100 kHz (and 200 kHz with `fastest`): the
// real rates are 97.65625 kHz divided by 64, 16, 8, 4, 2, 1 (and 0.5).
std::vector<SamplingRate_t> highCurrentRates(bool fastest);

} // namespace nanopore
} // namespace vx4CommLib

#endif
