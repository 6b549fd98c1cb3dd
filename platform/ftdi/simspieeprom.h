#ifndef VX4_PLATFORM_FTDI_SIMSPIEEPROM_H
#define VX4_PLATFORM_FTDI_SIMSPIEEPROM_H

#include "platform/clock/clock.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ftdi {

// Model of the serial EEPROM on the amplifiers' SPI bus: 2048 bytes, 16-byte
// pages, 16-bit addresses, the instructions READ (0x03), WRITE (0x02), WREN
// (0x06), WRDI (0x04) and RDSR (0x05). The status register holds the
// write-in-progress flag in bit 0 and the write-enable latch in bit 1.
// Like the real part, a write that runs past the end of its page wraps to the
// start of that page, and while a write cycle runs (timed on the active clock)
// only RDSR is obeyed. Not thread-safe: its owner serialises access.
class SimSpiEeprom {
public:
    static constexpr size_t Size = 2048;
    static constexpr size_t PageSize = 16;

    static constexpr uint8_t OpRead = 0x03;
    static constexpr uint8_t OpWrite = 0x02;
    static constexpr uint8_t OpWriteEnable = 0x06;
    static constexpr uint8_t OpWriteDisable = 0x04;
    static constexpr uint8_t OpReadStatus = 0x05;

    static constexpr uint8_t StatusWriteInProgress = 0x01;
    static constexpr uint8_t StatusWriteEnableLatch = 0x02;

    // `contents` is padded with 0xFF (erased) to Size bytes, or cut to it.
    explicit SimSpiEeprom(std::vector<uint8_t> contents = {});

    // Chip select asserted / released. Releasing ends the instruction: a WREN
    // sets the latch, a WRITE with data starts the write cycle.
    void select();
    void deselect();
    bool selected() const { return selected_; }
    // One full-duplex byte: `mosi` goes in, the answer comes out (0xFF when the
    // chip drives nothing).
    uint8_t transfer(uint8_t mosi);

    const std::vector<uint8_t> &contents() const { return memory_; }
    void setContents(std::vector<uint8_t> contents);

    // Length of one write cycle; a very long one models a part stuck busy.
    void setWriteCycleTime(vx4::Clock::Duration duration) { writeCycle_ = duration; }
    bool writeInProgress() const;
    uint8_t status() const;
    // Write cycles started so far (one per page programmed).
    size_t writeCycles() const { return writeCycles_; }

private:
    enum class State_t { Idle, Opcode, Address, DataOut, DataIn, StatusOut, Latched, Ignore };

    std::vector<uint8_t> memory_;
    vx4::Clock::Duration writeCycle_ = std::chrono::milliseconds(5);
    vx4::Clock::TimePoint busyUntil_{};
    bool selected_ = false;
    bool writeEnabled_ = false;
    State_t state_ = State_t::Idle;
    uint8_t opcode_ = 0;
    int addressBytes_ = 0;
    uint16_t address_ = 0;
    std::vector<uint8_t> page_;
    size_t pageBase_ = 0;
    bool pageTouched_ = false;
    size_t writeCycles_ = 0;
};

} // namespace ftdi

#endif
