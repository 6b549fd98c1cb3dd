#ifndef VX4_DEVICES_SIXTEEN_SIXTEENLAYOUT_H
#define VX4_DEVICES_SIXTEEN_SIXTEENLAYOUT_H

#include "devicelib/devicedefinition.h"
#include "devices/common/definitionbuilder.h"
#include "devices/common/fieldtables.h"

#include <cstdint>
#include <string>
#include <vector>

// The board sheets several sixteen-channel classes share (framing, fields
// and tables of every family are in common/fieldtables.h).
namespace vx4CommLib {
namespace sixteen {

// ---- The high-current boards ------------------------------------------------------

// Packets and commands share interface A; 16 current channels, 32 info
// registers (two per channel: the measured offset), an 89-byte command.
Framing_t highCurrentFraming(uint16_t gpChannelsNum);

// The voltage-reference value field (16 bits from byte 86).
constexpr uint16_t highCurrentReferenceByte = 86;

// The "Voltage reference" GP channel: its two ranges follow the two
// reference ranges; selected at byte 2 bit 4 (the top bit of the reference
// range code).
GpChannel_t voltageReferenceGpChannel(DeviceDefinition_t &d);
// A "Voffset <n>" channel: one range, -2048 mV and 65535 steps of 0.0625 mV
// above it, no range field.
GpChannel_t voltageOffsetGpChannel(int number);

// Everything of the high-current board with one "Voltage reference" channel
// but its GP channels, which follow the framing's count and are set by the
// caller: two current ranges on one field, seven rates, the standard
// catalogue within ±511 mV, two reference ranges whose value the field
// receives unchanged (the samples are not shifted), measured offsets, LED,
// and the 89-byte command.
void buildHighCurrent(DeviceDefinition_t &d, uint16_t gpChannelsNum, bool fifoMode);

// ---- The FPGA boards -----------------------------------------------------------

// The Sarpe board: sixteen channels on four decade ranges (one field), seven
// rates, the standard catalogue, zap, measured offsets of 0.1066 mV and the
// denoiser, on interface A with a ±1250 mV reference sent negated and an
// 87-byte command; `legacy`: the legacy frame on interface B (voltage zero
// 0x2000) without reference, with an 84-byte command and 1 or 10 kHz
// stimulus filters.
void buildSarpe(DeviceDefinition_t &d, bool legacy);

} // namespace sixteen
} // namespace vx4CommLib

#endif
