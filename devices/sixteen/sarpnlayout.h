#ifndef VX4_DEVICES_SIXTEEN_SARPNLAYOUT_H
#define VX4_DEVICES_SIXTEEN_SARPNLAYOUT_H

#include "devicelib/devicedefinition.h"
#include "devices/common/definitionbuilder.h"

#include <cstdint>

// The sheets of the standard sixteen-channel amplifier (Sarpn, its washer,
// sine, ramps and KT08a boards) and of the fast-pulses amplifier: both carry
// one voltage and sixteen current channels on interface B, and their command
// messages start with the same fields.
namespace vx4CommLib {
namespace sixteen {

// Where the fields that move between the layouts lie.
struct SixteenPlaces_t {
    uint16_t vfinalByte;
    uint16_t vinitByte;
    uint16_t trampByte;
    // Bit of byte 8 of the (never written) compensation-reset field.
    uint8_t compensationResetBit;
};
// Sarpn: Vfinal 80, Vinit 83, Tramp 76, reset bit 3.
constexpr SixteenPlaces_t sarpnPlaces{80, 83, 76, 3};
// Fast pulses V02 and the FPGA (Sarpe) boards: Vinit moves to 82.
constexpr SixteenPlaces_t fastPulsesV02Places{80, 82, 76, 3};
constexpr SixteenPlaces_t sarpePlaces = fastPulsesV02Places;
// Fast pulses V01 (and the legacy board): Vfinal 78, Vinit 80, Tramp after the waveforms.
constexpr SixteenPlaces_t fastPulsesV01Places{78, 80, 331, 2};

// The tables both amplifiers share: four decade current ranges on one field
// (codes 0, 2, 3, 7), ±511 mV in 0.0625 mV, seven rates, the standard
// catalogue within ±511 mV, stimulus selection, offset compensation, zap,
// channel switches, the denoiser, ±500 mV offsets and the insertion pulse.
void buildSixteenTables(DeviceDefinition_t &d, uint16_t txDataBytes, uint32_t infoRegistersNum,
                        const RangedMeasurement_t &voltageCheckRange);
// The command fields both amplifiers share, from the voltage range bit to
// Vinit, at the places given.
void setSixteenCommandFields(DeviceDefinition_t &d, const SixteenPlaces_t &places);

// The standard board: a 94-byte command, five info registers (the washer's),
// the compensation autostop, 1 or 10 kHz stimulus filters and the serial
// temperature controller. The washer fields come with the washer.
void buildSarpn(DeviceDefinition_t &d);

// The fast-pulses boards: CFast on every channel, the reference pulse and
// both fast-pulse waveforms. V02: the 270-byte command with pulse trains
// (waveform 2 and the reference pulse), 32 info registers (the measured
// offsets); V01: the 335-byte command with single pulses; the legacy board:
// V01 on the legacy frame (voltage zero 0x8000, one info register), its
// waveform-2 durations starting at 1 µs.
enum class FastPulsesBoard_t { V02, V01, LegacyV03 };
void buildSarpFastPulses(DeviceDefinition_t &d, FastPulsesBoard_t board);

} // namespace sixteen
} // namespace vx4CommLib

#endif
