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

} // namespace sixteen
} // namespace vx4CommLib

#endif
