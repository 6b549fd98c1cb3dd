#ifndef VX4_PLATFORM_FTDI_DRIVER_H
#define VX4_PLATFORM_FTDI_DRIVER_H

#include <cstdint>
#include <string>
#include <vector>

namespace ftdi {

// Result of every driver call: 0 is success, anything else a driver status
// that callers pass through unchanged. The named values are the ones our back
// ends produce.
using Status = uint32_t;

enum StatusCode_t : Status {
    StatusOk = 0,
    StatusInvalidHandle = 1,
    StatusDeviceNotFound = 2,
    StatusDeviceNotOpened = 3,
    StatusIoError = 4,
    StatusInsufficientResources = 5,
    StatusInvalidParameter = 6,
    StatusEepromReadFailed = 11,
    StatusNotSupported = 17,
    StatusOtherError = 18,
    // The `sim` back end the program selected lists the device, but nothing
    // simulates it (no simulator installed): opened, it would never send.
    StatusNotSimulated = 0x100,
};

// Opaque handles: a data channel opened by serial, and an SPI channel opened
// through the SPI operations. A null handle is never valid.
using Handle = void *;
using SpiHandle = void *;

// The only open mode our back ends support: by serial number (with the
// channel letter appended).
constexpr uint32_t OpenBySerialNumber = 1;

// Purge masks.
constexpr uint32_t PurgeReceive = 1;
constexpr uint32_t PurgeTransmit = 2;

// Flow-control modes.
constexpr uint16_t FlowNone = 0x0000;
constexpr uint16_t FlowRtsCts = 0x0100;
constexpr uint16_t FlowDtrDsr = 0x0200;
constexpr uint16_t FlowXonXoff = 0x0400;

// Bit modes used by the device library.
constexpr uint8_t BitModeReset = 0x00;
constexpr uint8_t BitModeMpsse = 0x02;
constexpr uint8_t BitModeSyncFifo = 0x40;

// SPI transfer options: chip select asserted before the transfer, released
// after it. Sizes are always in bytes.
constexpr uint32_t SpiChipSelectEnable = 0x02;
constexpr uint32_t SpiChipSelectDisable = 0x04;

// Configuration of an SPI channel.
struct SpiConfig_t {
    uint32_t clockRate = 3000000; // Hz
    uint8_t latencyTimer = 1;     // ms
    // Bits 0-1: SPI mode; bits 2-4: chip-select line (0 = DBUS3 ... 4 = DBUS7);
    // bit 5: chip select active low.
    uint32_t configOptions = 0x28;
    // Low byte lines: bits 0-7 initial direction, 8-15 initial value,
    // 16-23 final direction, 24-31 final value.
    uint32_t pins = 0x2323;
    uint16_t reserved = 0;
};

// What the SPI channel search sees of one channel.
struct SpiChannelInfo_t {
    std::string serialNumber; // serial with the channel letter, e.g. "AB12345A"
    std::string description;
};

// A chip the back end found attached but could not open to read its
// identity: on Linux, the user lacks the permission to open it.
struct InaccessibleChip_t {
    std::string location;  // where it is attached, as lsusb shows it: "bus 001 device 007"
    uint32_t channels = 0; // its interfaces, each a channel once it can be opened
};

// The operations the device library needs of the FTDI driver. Every call
// returns a Status; out arguments are written only on success. Implementations
// are safe to call from several threads; calls on one handle are serialised by
// the caller (the device library's access layer).
class Driver {
public:
    virtual ~Driver() = default;

    // Name of the back end ("sim", "libftdi", ...).
    virtual std::string name() const = 0;

    // Listing: number of device channels, and the serial (with its channel
    // letter) of the channel at `index`.
    virtual Status listCount(uint32_t &count) = 0;
    virtual Status listSerial(uint32_t index, std::string &serial) = 0;
    // The chips found but not accessible at the last count (not listed by
    // it). A back end that opens whatever it finds has none: the default.
    virtual Status listInaccessible(std::vector<InaccessibleChip_t> &chips);
    // Whether the device `serial` (without channel letter) can send data once
    // opened, as far as the back end knows: StatusNotSimulated for a device
    // of the `sim` back end that nothing simulates; StatusOk otherwise (the
    // default: real chips are judged by opening them).
    virtual Status checkStreaming(const std::string &serial);

    // Opens the channel named by `text` (serial followed by the channel letter)
    // when `openBy` is OpenBySerialNumber.
    virtual Status openEx(const std::string &text, uint32_t openBy, Handle &handle) = 0;
    virtual Status close(Handle handle) = 0;

    virtual Status read(Handle handle, void *buffer, uint32_t bytesToRead, uint32_t &bytesRead) = 0;
    virtual Status write(Handle handle, const void *buffer, uint32_t bytesToWrite, uint32_t &bytesWritten) = 0;
    virtual Status queueStatus(Handle handle, uint32_t &rxBytes) = 0;
    virtual Status purge(Handle handle, uint32_t mask) = 0;
    virtual Status setBitMode(Handle handle, uint8_t mask, uint8_t mode) = 0;
    virtual Status setFlowControl(Handle handle, uint16_t mode, uint8_t xon, uint8_t xoff) = 0;
    virtual Status setLatencyTimer(Handle handle, uint8_t milliseconds) = 0;
    virtual Status setUsbParameters(Handle handle, uint32_t inTransferSize, uint32_t outTransferSize) = 0;
    virtual Status readEepromWord(Handle handle, uint32_t wordAddress, uint16_t &value) = 0;

    // SPI over MPSSE.
    virtual Status spiChannelCount(uint32_t &count) = 0;
    virtual Status spiChannelInfo(uint32_t index, SpiChannelInfo_t &info) = 0;
    virtual Status spiOpen(uint32_t index, SpiHandle &handle) = 0;
    virtual Status spiInit(SpiHandle handle, const SpiConfig_t &config) = 0;
    virtual Status spiClose(SpiHandle handle) = 0;
    virtual Status spiRead(SpiHandle handle, uint8_t *buffer, uint32_t count, uint32_t &transferred,
                           uint32_t options) = 0;
    virtual Status spiWrite(SpiHandle handle, const uint8_t *buffer, uint32_t count, uint32_t &transferred,
                            uint32_t options) = 0;
    // Drives the high byte lines: `direction` bits are outputs, `value` their levels.
    virtual Status gpioWrite(SpiHandle handle, uint8_t direction, uint8_t value) = 0;
};

// A driver that offers nothing: listing fails and every other call answers
// `status`. It stands in for a back end that is not available, and is the base
// of test doubles that override only what they need.
class UnavailableDriver : public Driver {
public:
    explicit UnavailableDriver(std::string name = "unavailable", Status status = StatusDeviceNotFound);

    std::string name() const override;
    Status listCount(uint32_t &count) override;
    Status listSerial(uint32_t index, std::string &serial) override;
    Status openEx(const std::string &text, uint32_t openBy, Handle &handle) override;
    Status close(Handle handle) override;
    Status read(Handle handle, void *buffer, uint32_t bytesToRead, uint32_t &bytesRead) override;
    Status write(Handle handle, const void *buffer, uint32_t bytesToWrite, uint32_t &bytesWritten) override;
    Status queueStatus(Handle handle, uint32_t &rxBytes) override;
    Status purge(Handle handle, uint32_t mask) override;
    Status setBitMode(Handle handle, uint8_t mask, uint8_t mode) override;
    Status setFlowControl(Handle handle, uint16_t mode, uint8_t xon, uint8_t xoff) override;
    Status setLatencyTimer(Handle handle, uint8_t milliseconds) override;
    Status setUsbParameters(Handle handle, uint32_t inTransferSize, uint32_t outTransferSize) override;
    Status readEepromWord(Handle handle, uint32_t wordAddress, uint16_t &value) override;
    Status spiChannelCount(uint32_t &count) override;
    Status spiChannelInfo(uint32_t index, SpiChannelInfo_t &info) override;
    Status spiOpen(uint32_t index, SpiHandle &handle) override;
    Status spiInit(SpiHandle handle, const SpiConfig_t &config) override;
    Status spiClose(SpiHandle handle) override;
    Status spiRead(SpiHandle handle, uint8_t *buffer, uint32_t count, uint32_t &transferred, uint32_t options) override;
    Status spiWrite(SpiHandle handle, const uint8_t *buffer, uint32_t count, uint32_t &transferred,
                    uint32_t options) override;
    Status gpioWrite(SpiHandle handle, uint8_t direction, uint8_t value) override;

private:
    std::string name_;
    Status status_;
};

// Channel letters: interface 0 is 'A', 1 is 'B', and so on.
inline char interfaceLetter(unsigned interfaceIndex) {
    return static_cast<char>('A' + interfaceIndex);
}

} // namespace ftdi

#endif
