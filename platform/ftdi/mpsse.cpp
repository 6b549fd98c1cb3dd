/*
 * Turns an SPI configuration and a transfer request into the bytes of MPSSE commands, without
 * touching hardware itself. The line helpers derive the low byte's levels and directions from the
 * configuration, and the append functions add whole commands to the caller's buffer in the order
 * the chip is to run them. A channel's stream starts with the init bytes, goes on with transfers
 * and ends with the final line state.
 */
#include "platform/ftdi/mpsse.h"

#include <algorithm>

namespace ftdi {
namespace mpsse {

namespace {

constexpr uint8_t clockLine = 0x01;
constexpr uint8_t dataOutLine = 0x02;
constexpr uint32_t masterClockHalf = 30000000; // 60 MHz master, two edges per bit

unsigned spiMode(const SpiConfig_t &config) {
    return config.configOptions & 0x03;
}
// Options bits 2 to 4 pick the line, clamped so the result stays within bits 3 to 7: a field of 1
// gives 0x10, while 6 is cut to 4 and gives 0x80.
uint8_t chipSelectLine(const SpiConfig_t &config) {
    return static_cast<uint8_t>(1u << (3 + std::min(4u, (config.configOptions >> 2) & 0x07)));
}
bool chipSelectActiveLow(const SpiConfig_t &config) {
    return (config.configOptions & 0x20) != 0;
}
bool clockIdleHigh(const SpiConfig_t &config) {
    return spiMode(config) >= 2;
}
// Modes 0 and 3 sample on the rising edge and shift out on the falling one;
// modes 1 and 2 the other way round.
bool samplesOnRisingEdge(const SpiConfig_t &config) {
    return spiMode(config) == 0 || spiMode(config) == 3;
}

// The configured levels are the starting point, but the clock's idle level and the chip select
// override them. With an active-low select, asserting clears its bit and releasing sets it.
uint8_t withChipSelect(const SpiConfig_t &config, bool asserted) {
    uint8_t value = static_cast<uint8_t>((config.pins >> 8) & 0xFF);
    value = clockIdleHigh(config) ? static_cast<uint8_t>(value | clockLine) : static_cast<uint8_t>(value & ~clockLine);
    const bool high = asserted != chipSelectActiveLow(config);
    const uint8_t cs = chipSelectLine(config);
    return high ? static_cast<uint8_t>(value | cs) : static_cast<uint8_t>(value & ~cs);
}

void appendLowByte(std::vector<uint8_t> &out, uint8_t value, uint8_t direction) {
    out.insert(out.end(), {SetLowByte, value, direction});
}

// The chip takes the length less one, low byte first, so 65536 goes out as FF FF. The count must
// be 1 to 65536; the callers' loops never pass zero.
void appendLength(std::vector<uint8_t> &out, uint32_t count) {
    const uint32_t field = count - 1;
    out.push_back(static_cast<uint8_t>(field & 0xFF));
    out.push_back(static_cast<uint8_t>(field >> 8));
}

// Wraps `body` in the chip-select changes that `options` ask for.
template <typename Body>
void framed(std::vector<uint8_t> &out, const SpiConfig_t &config, uint32_t options, Body body) {
    if ((options & SpiChipSelectEnable) != 0) {
        appendLowByte(out, selectedLowByte(config), lowByteDirection(config));
    }
    body();
    if ((options & SpiChipSelectDisable) != 0) {
        appendLowByte(out, idleLowByte(config), lowByteDirection(config));
    }
}

} // namespace

uint16_t clockDivisor(uint32_t clockRate) {
    if (clockRate == 0) {
        return 0xFFFF;
    }
    // Rounding the divisor up keeps the clock at or below the request: 7 MHz gives 5, sent as 4,
    // which makes 6 MHz. Rates too slow for the field are held at 65536, sent as 0xFFFF.
    const uint32_t divisor = (masterClockHalf + clockRate - 1) / clockRate;
    return static_cast<uint16_t>(std::clamp<uint32_t>(divisor, 1, 0x10000) - 1);
}

uint8_t idleLowByte(const SpiConfig_t &config) {
    return withChipSelect(config, false);
}
uint8_t selectedLowByte(const SpiConfig_t &config) {
    return withChipSelect(config, true);
}
uint8_t lowByteDirection(const SpiConfig_t &config) {
    return static_cast<uint8_t>((config.pins & 0xFF) | clockLine | dataOutLine | chipSelectLine(config));
}

void appendInit(std::vector<uint8_t> &out, const SpiConfig_t &config) {
    const uint16_t divisor = clockDivisor(config.clockRate);
    out.insert(out.end(), {DisableClockDivideBy5, DisableAdaptiveClocking, DisableThreePhaseClocking, SetClockDivisor,
                           static_cast<uint8_t>(divisor & 0xFF), static_cast<uint8_t>(divisor >> 8), DisableLoopback});
    appendLowByte(out, idleLowByte(config), lowByteDirection(config));
}

// Unlike the idle state, these levels and directions go out as configured, with no clock or chip
// select forced.
void appendFinal(std::vector<uint8_t> &out, const SpiConfig_t &config) {
    appendLowByte(out, static_cast<uint8_t>((config.pins >> 24) & 0xFF),
                  static_cast<uint8_t>((config.pins >> 16) & 0xFF));
}

void appendWrite(std::vector<uint8_t> &out, const SpiConfig_t &config, const uint8_t *data, uint32_t count,
                 uint32_t options) {
    const uint8_t command = samplesOnRisingEdge(config) ? BytesOutOnFallingEdge : BytesOutOnRisingEdge;
    // The framing sits outside the loop, so the chip select holds across chunks: 100000 bytes go
    // as 65536 and 34464 within one selection.
    framed(out, config, options, [&] {
        for (uint32_t done = 0; done < count;) {
            const uint32_t chunk = std::min(maxTransfer, count - done);
            out.push_back(command);
            appendLength(out, chunk);
            out.insert(out.end(), data + done, data + done + chunk);
            done += chunk;
        }
    });
}

void appendRead(std::vector<uint8_t> &out, const SpiConfig_t &config, uint32_t count, uint32_t options) {
    const uint8_t command = samplesOnRisingEdge(config) ? BytesInOnRisingEdge : BytesInOnFallingEdge;
    framed(out, config, options, [&] {
        for (uint32_t done = 0; done < count;) {
            const uint32_t chunk = std::min(maxTransfer, count - done);
            out.push_back(command);
            appendLength(out, chunk);
            done += chunk;
        }
    });
    // Makes the chip return the bytes without waiting for its buffer to fill or its latency timer
    // to run out.
    out.push_back(SendImmediate);
}

void appendGpioWrite(std::vector<uint8_t> &out, uint8_t direction, uint8_t value) {
    out.insert(out.end(), {SetHighByte, value, direction});
}

} // namespace mpsse
} // namespace ftdi
