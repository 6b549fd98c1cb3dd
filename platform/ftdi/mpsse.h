#ifndef VX4_PLATFORM_FTDI_MPSSE_H
#define VX4_PLATFORM_FTDI_MPSSE_H

#include "platform/ftdi/driver.h"

#include <cstdint>
#include <vector>

namespace ftdi {

// Command bytes for an SPI master on the MPSSE engine of an FTDI chip. The low
// byte lines carry SCK (bit 0), MOSI (bit 1), MISO (bit 2) and the chip
// select named by the configuration (DBUS3..DBUS7); the high byte lines are
// general-purpose outputs. Every builder appends to `out`.
namespace mpsse {

constexpr uint8_t SetLowByte = 0x80;
constexpr uint8_t SetHighByte = 0x82;
constexpr uint8_t DisableLoopback = 0x85;
constexpr uint8_t SetClockDivisor = 0x86;
constexpr uint8_t SendImmediate = 0x87;
constexpr uint8_t DisableClockDivideBy5 = 0x8A;
constexpr uint8_t DisableThreePhaseClocking = 0x8D;
constexpr uint8_t DisableAdaptiveClocking = 0x97;
// Byte transfers, most significant bit first.
constexpr uint8_t BytesOutOnRisingEdge = 0x10;
constexpr uint8_t BytesOutOnFallingEdge = 0x11;
constexpr uint8_t BytesInOnRisingEdge = 0x20;
constexpr uint8_t BytesInOnFallingEdge = 0x24;

// Longest transfer one command carries.
constexpr uint32_t maxTransfer = 65536;

// Clock divisor for `clockRate` on the 60 MHz master clock (the rate is
// rounded down to one the chip can make).
uint16_t clockDivisor(uint32_t clockRate);
// Low byte levels with the chip select released / asserted, and the low byte
// directions, for this configuration.
uint8_t idleLowByte(const SpiConfig_t &config);
uint8_t selectedLowByte(const SpiConfig_t &config);
uint8_t lowByteDirection(const SpiConfig_t &config);

// Clock set-up and the initial line state.
void appendInit(std::vector<uint8_t> &out, const SpiConfig_t &config);
// The final line state, sent before the channel is closed.
void appendFinal(std::vector<uint8_t> &out, const SpiConfig_t &config);
// `count` bytes out; `options` (SpiChipSelectEnable, SpiChipSelectDisable)
// frame the transfer with the chip select.
void appendWrite(std::vector<uint8_t> &out, const SpiConfig_t &config, const uint8_t *data, uint32_t count,
                 uint32_t options);
// `count` bytes in, followed by a request to send them at once.
void appendRead(std::vector<uint8_t> &out, const SpiConfig_t &config, uint32_t count, uint32_t options);
// High byte lines.
void appendGpioWrite(std::vector<uint8_t> &out, uint8_t direction, uint8_t value);

} // namespace mpsse
} // namespace ftdi

#endif
