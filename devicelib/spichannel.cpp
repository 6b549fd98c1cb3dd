/*
 * Runs EEPROM sessions over an SPI channel: open finds and sets up the channel, reads and writes
 * follow, and close ends the session. A command is split into several transfers that belong
 * together because chip select is enabled by the first and released only by the last. Writes are
 * cut at page boundaries, and each page is enabled, programmed and polled until the part is ready.
 * All commands share one command buffer, so calls must not overlap.
 */
#include "devicelib/spichannel.h"

#include "devicelib/ftdiaccess.h"
#include "platform/ftdi/activedriver.h"

#include <algorithm>

namespace vx4CommLib {

SpiChannel::SpiChannel() = default;

SpiChannel::~SpiChannel() {
    // close could fail and leave the channel open, so the destructor uses the variant that ignores
    // failures.
    if (channelOpen) {
        forceClose();
    }
}

bool SpiChannel::open(const std::string &name) {
    if (channelOpen) {
        return true;
    }
    handle = openSpiChannelByName(name);
    if (handle == nullptr) {
        return false;
    }
    ftdi::Driver &driver = ftdi::activeDriver();
    // The lines are driven only after a successful initialisation. On failure the handle is given
    // back and channelOpen stays false, so a later open starts afresh.
    if (driver.spiInit(handle, channelConfig) != ftdi::StatusOk ||
        driver.gpioWrite(handle, gpioDirection, gpioSessionLevels) != ftdi::StatusOk) {
        driver.spiClose(handle);
        handle = nullptr;
        return false;
    }
    channelOpen = true;
    return true;
}

bool SpiChannel::close() {
    if (!channelOpen) {
        return true;
    }
    ftdi::Driver &driver = ftdi::activeDriver();
    // On failure the handle and channelOpen are kept, so close can be called again. If the lines
    // cannot be driven, spiClose is not tried.
    if (driver.gpioWrite(handle, gpioDirection, gpioIdleLevels) != ftdi::StatusOk ||
        driver.spiClose(handle) != ftdi::StatusOk) {
        return false;
    }
    handle = nullptr;
    channelOpen = false;
    return true;
}

void SpiChannel::forceClose() {
    ftdi::Driver &driver = ftdi::activeDriver();
    driver.gpioWrite(handle, gpioDirection, gpioIdleLevels);
    driver.spiClose(handle);
    handle = nullptr;
    channelOpen = false;
}

bool SpiChannel::writeBytes(const uint8_t *bytes, uint32_t count, uint32_t options) {
    uint32_t transferred = 0;
    return ftdi::activeDriver().spiWrite(handle, bytes, count, transferred, options) == ftdi::StatusOk;
}

bool SpiChannel::readBytes(uint8_t *bytes, uint32_t count, uint32_t options) {
    uint32_t transferred = 0;
    return ftdi::activeDriver().spiRead(handle, bytes, count, transferred, options) == ftdi::StatusOk;
}

bool SpiChannel::spiEepromRead(uint8_t *buffer, uint16_t address, uint32_t count) {
    // The address is checked first so that the subtraction cannot wrap. At address 2040, 8 bytes
    // fit and 9 are refused.
    if (!channelOpen || address >= eepromSize || count > eepromSize - address || (buffer == nullptr && count > 0)) {
        return false;
    }
    if (count == 0) {
        return true;
    }
    // The address goes out high byte first: 0x0123 is sent as 03 01 23.
    commandBuffer[0] = opRead;
    commandBuffer[1] = static_cast<uint8_t>(address >> 8);
    commandBuffer[2] = static_cast<uint8_t>(address & 0xFF);
    return writeBytes(commandBuffer, 3, ftdi::SpiChipSelectEnable) &&
           readBytes(buffer, count, ftdi::SpiChipSelectDisable);
}

bool SpiChannel::spiEepromWrite(const uint8_t *buffer, uint16_t address, uint32_t count) {
    if (!channelOpen || address >= eepromSize || count > eepromSize - address || (buffer == nullptr && count > 0)) {
        return false;
    }
    // The part programs one page per write cycle and wraps inside the page,
    // so a range that crosses a page boundary is written page by page.
    for (uint32_t done = 0; done < count;) {
        const uint32_t at = address + done;
        // Writing 20 bytes at address 10 gives a chunk of 6 up to the boundary at 16, then one of
        // 14.
        const uint32_t chunk = std::min(count - done, eepromPageSize - at % eepromPageSize);
        if (!writePage(buffer + done, static_cast<uint16_t>(at), chunk)) {
            return false;
        }
        done += chunk;
    }
    return true;
}

bool SpiChannel::writePage(const uint8_t *buffer, uint16_t address, uint32_t count) {
    commandBuffer[0] = opWriteEnable;
    // Write enable needs a chip select cycle of its own, and the part drops it after each write
    // cycle, so it is sent again for every page.
    if (!writeBytes(commandBuffer, 1, ftdi::SpiChipSelectEnable | ftdi::SpiChipSelectDisable)) {
        return false;
    }
    commandBuffer[0] = opWrite;
    commandBuffer[1] = static_cast<uint8_t>(address >> 8);
    commandBuffer[2] = static_cast<uint8_t>(address & 0xFF);
    if (!writeBytes(commandBuffer, 3, ftdi::SpiChipSelectEnable) ||
        !writeBytes(buffer, count, ftdi::SpiChipSelectDisable) || !channelOpen) {
        return false;
    }
    return waitWhileBusy();
}

// Polls the status register until the write-in-progress bit clears; a failed
// poll is repeated. Gives up after writePollTimeout.
bool SpiChannel::waitWhileBusy() {
    vx4::Clock &clock = vx4::activeClock();
    const auto deadline = clock.now() + writePollTimeout;
    for (;;) {
        commandBuffer[0] = opReadStatus;
        if (writeBytes(commandBuffer, 1, ftdi::SpiChipSelectEnable) &&
            readBytes(responseBuffer, 1, ftdi::SpiChipSelectDisable) &&
            (responseBuffer[0] & statusWriteInProgress) == 0) {
            return true;
        }
        // The deadline is checked after the poll, so the status is read at least once.
        if (clock.now() >= deadline) {
            return false;
        }
        clock.sleepFor(writePollPeriod);
    }
}

} // namespace vx4CommLib
