#ifndef VX4_DEVICELIB_SPICHANNEL_H
#define VX4_DEVICELIB_SPICHANNEL_H

#include "platform/clock/clock.h"
#include "platform/ftdi/driver.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace vx4CommLib {

// The on-board 2048-byte SPI EEPROM, reached through one FTDI channel in
// MPSSE mode (3 MHz, SPI mode 0, chip select on DBUS5 active low). One per
// dispatcher, used only from the GUI thread while the device's data channels
// are closed. Transfers go straight to the active driver; only the channel
// search takes the global FTDI lock.
class SpiChannel {
public:
    static constexpr uint32_t eepromSize = 2048;
    static constexpr uint32_t eepromPageSize = 16;
    static constexpr uint8_t opRead = 0x03;
    static constexpr uint8_t opWriteEnable = 0x06;
    static constexpr uint8_t opWrite = 0x02;
    static constexpr uint8_t opReadStatus = 0x05;
    static constexpr uint8_t statusWriteInProgress = 0x01;
    // The high byte lines 0 and 3 that frame an EEPROM session.
    static constexpr uint8_t gpioDirection = 0x09;
    static constexpr uint8_t gpioSessionLevels = 0x00;
    static constexpr uint8_t gpioIdleLevels = 0x09;
    // How long one page write may keep the part busy, and the poll period.
    static constexpr std::chrono::milliseconds writePollTimeout{100};
    static constexpr std::chrono::microseconds writePollPeriod{500};

    SpiChannel();
    // Closes a channel still open, whatever the lines answer.
    ~SpiChannel();
    SpiChannel(const SpiChannel &) = delete;
    SpiChannel &operator=(const SpiChannel &) = delete;

    // Opens the SPI channel named by the device serial followed by its SPI
    // channel letter, initialises it and drives the session lines low. True
    // when open (at once when already open); a channel that fails to set up
    // is closed again.
    bool open(const std::string &name);
    // Drives the session lines high and closes; false (and still open) when
    // either step fails. True at once when not open.
    bool close();
    bool isOpen() const { return channelOpen; }

    // Reads `count` bytes from `address`; refused when not open or when the
    // range passes the end of the EEPROM.
    bool spiEepromRead(uint8_t *buffer, uint16_t address, uint32_t count);
    // Writes `count` bytes at `address`, one write cycle per page touched,
    // waiting for each to end (false when the part stays busy past
    // writePollTimeout); refused when not open or past the end.
    bool spiEepromWrite(const uint8_t *buffer, uint16_t address, uint32_t count);

    const ftdi::SpiConfig_t &config() const { return channelConfig; }

private:
    bool writeBytes(const uint8_t *bytes, uint32_t count, uint32_t options);
    bool readBytes(uint8_t *bytes, uint32_t count, uint32_t options);
    bool writePage(const uint8_t *buffer, uint16_t address, uint32_t count);
    bool waitWhileBusy();
    void forceClose();

    ftdi::SpiConfig_t channelConfig;
    ftdi::SpiHandle handle = nullptr;
    bool channelOpen = false;
    uint8_t commandBuffer[256] = {};
    uint8_t responseBuffer[256] = {};
};

} // namespace vx4CommLib

#endif
