/*
 * Answers an SPI master byte by byte. select() starts an instruction, the first byte given to
 * transfer() picks the state that handles the bytes after it, and deselect() carries out what has
 * to wait for the end: latch changes and page programming. Written bytes gather in page_ and reach
 * memory_ only in deselect().
 */
#include "platform/ftdi/simspieeprom.h"

#include <algorithm>

namespace ftdi {

SimSpiEeprom::SimSpiEeprom(std::vector<uint8_t> contents) {
    setContents(std::move(contents));
}

void SimSpiEeprom::setContents(std::vector<uint8_t> contents) {
    contents.resize(Size, 0xFF);
    memory_ = std::move(contents);
}

bool SimSpiEeprom::writeInProgress() const {
    return vx4::activeClock().now() < busyUntil_;
}

uint8_t SimSpiEeprom::status() const {
    return static_cast<uint8_t>((writeInProgress() ? StatusWriteInProgress : 0) |
                                (writeEnabled_ ? StatusWriteEnableLatch : 0));
}

void SimSpiEeprom::select() {
    // A repeated select must not restart the instruction in progress.
    if (selected_) {
        return;
    }
    selected_ = true;
    state_ = State_t::Opcode;
    opcode_ = 0;
    addressBytes_ = 0;
    address_ = 0;
    pageTouched_ = false;
}

void SimSpiEeprom::deselect() {
    if (!selected_) {
        return;
    }
    selected_ = false;
    if (state_ == State_t::Latched) {
        // Only WREN and WRDI lead to Latched, so any opcode but WREN here clears the latch.
        writeEnabled_ = opcode_ == OpWriteEnable;
    } else if (state_ == State_t::DataIn && pageTouched_) {
        // page_ began as a copy of the stored page, so bytes the master did not send are written
        // back unchanged.
        std::copy(page_.begin(), page_.end(), memory_.begin() + static_cast<std::ptrdiff_t>(pageBase_));
        // Each programmed page uses up the latch; the next WRITE needs a new WREN.
        writeEnabled_ = false;
        busyUntil_ = vx4::activeClock().now() + writeCycle_;
        ++writeCycles_;
    }
    state_ = State_t::Idle;
}

uint8_t SimSpiEeprom::transfer(uint8_t mosi) {
    switch (state_) {
    case State_t::Idle:
    case State_t::Ignore:
    case State_t::Latched:
        return 0xFF;
    case State_t::Opcode:
        opcode_ = mosi;
        if (writeInProgress() && mosi != OpReadStatus) {
            state_ = State_t::Ignore;
        } else if (mosi == OpRead || (mosi == OpWrite && writeEnabled_)) {
            state_ = State_t::Address;
        } else if (mosi == OpReadStatus) {
            state_ = State_t::StatusOut;
        } else if (mosi == OpWriteEnable || mosi == OpWriteDisable) {
            state_ = State_t::Latched;
        } else {
            state_ = State_t::Ignore;
        }
        return 0xFF;
    case State_t::Address:
        address_ = static_cast<uint16_t>((address_ << 8) | mosi);
        if (++addressBytes_ == 2) {
            // Addresses beyond the memory wrap: 0x0805 becomes 0x0005.
            address_ = static_cast<uint16_t>(address_ % Size);
            if (opcode_ == OpRead) {
                state_ = State_t::DataOut;
            } else {
                state_ = State_t::DataIn;
                // Rounds down to the page start: 0x0123 gives 0x0120.
                pageBase_ = address_ - address_ % PageSize;
                page_.assign(memory_.begin() + static_cast<std::ptrdiff_t>(pageBase_),
                             memory_.begin() + static_cast<std::ptrdiff_t>(pageBase_ + PageSize));
            }
        }
        return 0xFF;
    case State_t::DataOut: {
        const uint8_t value = memory_[address_];
        // Reads run on across pages and from byte 2047 to byte 0.
        address_ = static_cast<uint16_t>((address_ + 1) % Size);
        return value;
    }
    case State_t::DataIn:
        page_[address_ - pageBase_] = mosi;
        pageTouched_ = true;
        // Stays within the page: after 0x012F comes 0x0120.
        address_ = static_cast<uint16_t>(pageBase_ + (address_ - pageBase_ + 1) % PageSize);
        return 0xFF;
    case State_t::StatusOut:
        // Computed afresh for each byte, so one selection can poll until the write cycle ends.
        return status();
    }
    return 0xFF;
}

} // namespace ftdi
