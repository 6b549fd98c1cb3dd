#ifndef VX4_PLATFORM_FTDI_LIBFTDIDRIVER_H
#define VX4_PLATFORM_FTDI_LIBFTDIDRIVER_H

#include "platform/ftdi/driver.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ftdi {

// What the `libftdi` back end asks of the USB bus when it lists the chips:
// the attached FTDI chips, then each chip's serial and description, which
// takes opening the chip. The back end's own bus goes through libftdi and
// libusb; a test hands in one whose open fails as it does without permission.
struct UsbChip_t {
    uint16_t productId = 0;
    uint16_t bcdDevice = 0;
    uint8_t bus = 0;
    uint8_t address = 0;
};

// libusb's code for an open the user has no permission for
// (LIBUSB_ERROR_ACCESS).
constexpr int usbErrorAccess = -3;

class UsbBus {
public:
    virtual ~UsbBus() = default;
    // The attached FTDI chips of FTDI's default product ids; a negative code
    // when the bus cannot be searched.
    virtual int findChips(std::vector<UsbChip_t> &chips) = 0;
    // Opens chip `index` of the last findChips to read its strings, and
    // closes it again: 0, or libusb's negative error code (usbErrorAccess
    // when the user may not open it).
    virtual int readStrings(size_t index, std::string &serial, std::string &description) = 0;
};

// The `libftdi` back end: real FTDI chips on Linux through libftdi1.
// - Every interface of a multi-interface chip is listed as its serial
//   followed by the interface letter.
// - Each open data channel has a reader thread that drains the chip into a
//   user-space buffer (at most maxBufferedBytes), which serves the queue
//   status and the reads; a read returns what is buffered, up to the count
//   asked for, without waiting.
// - SPI runs on the MPSSE engine with command bytes of our own (mpsse.h).
// - A chip whose strings cannot be read is not listed; one that the user may
//   not open is reported by listInaccessible.
class LibftdiDriver final : public Driver {
public:
    static constexpr size_t maxBufferedBytes = 32 * 1024 * 1024;

    LibftdiDriver();
    explicit LibftdiDriver(std::unique_ptr<UsbBus> bus);
    ~LibftdiDriver() override;
    LibftdiDriver(const LibftdiDriver &) = delete;
    LibftdiDriver &operator=(const LibftdiDriver &) = delete;

    std::string name() const override;
    Status listCount(uint32_t &count) override;
    Status listSerial(uint32_t index, std::string &serial) override;
    Status listInaccessible(std::vector<InaccessibleChip_t> &chips) override;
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
    struct Port;
    struct Listed_t {
        std::string name; // as listed: serial, with the interface letter on multi-interface chips
        std::string description;
        uint8_t bus = 0;
        uint8_t address = 0;
        unsigned interfaceIndex = 0;
        bool mpsse = false;
    };

    // Lists the chips' interfaces; the chips the user may not open go to
    // `inaccessible` when it is given.
    Status enumerate(std::vector<Listed_t> &list, std::vector<InaccessibleChip_t> *inaccessible = nullptr);
    Status openPort(const Listed_t &target, bool spi, void *&handle);
    std::shared_ptr<Port> findPort(void *handle, bool spi);
    Status closePort(void *handle, bool spi);
    Status writeCommands(Port &port, const std::vector<uint8_t> &commands);
    // Runs `body` (Port &) on the port of `handle` with its call lock held.
    template <typename Body> Status withPort(void *handle, bool spi, Body &&body);

    std::mutex busMutex_; // one listing at a time on bus_
    std::unique_ptr<UsbBus> bus_;
    std::mutex mutex_; // guards ports_ and the listing snapshots
    std::map<void *, std::shared_ptr<Port>> ports_;
    std::vector<Listed_t> listed_;
    std::vector<Listed_t> spiListed_;
    std::vector<InaccessibleChip_t> inaccessible_;
};

} // namespace ftdi

#endif
