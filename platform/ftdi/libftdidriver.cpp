/*
 * Drives FTDI chips through libftdi and libusb, with one Port per opened interface. Listing walks
 * the bus and keeps snapshots that later lookups by index read, while opening a data channel by
 * name walks the bus afresh. A data port has a reader thread that moves bytes from the chip into a
 * buffer, and read and queueStatus work from that buffer; an SPI port has no thread and reads the
 * chip within the call. A call finds its Port under mutex_, releases that lock, then holds
 * callMutex. Nested port locks follow the order callMutex, usbMutex, bufferMutex.
 */
#include "platform/ftdi/libftdidriver.h"

#include "platform/clock/clock.h"
#include "platform/ftdi/mpsse.h"
#include "platform/ftdi/usbinterfaces.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace ftdi {

using namespace std::chrono_literals;

namespace {

constexpr int usbReadTimeoutMs = 100; // bounds how long the reader keeps the chip busy
// Serves both as the size of one read by the reader thread and as the least consumed length that
// makes take compact the buffer.
constexpr size_t readerChunk = 64 * 1024;
constexpr auto spiReadTimeout = 1s;

// Only a negative result is a failure, so this also suits libftdi calls that return a count.
Status fromLibftdi(int result) {
    return result < 0 ? StatusIoError : StatusOk;
}

// Frees a libftdi context on every path.
struct ContextDeleter {
    void operator()(ftdi_context *context) const { ftdi_free(context); }
};
using ContextPtr = std::unique_ptr<ftdi_context, ContextDeleter>;

} // namespace

// One open interface. Calls on it hold `callMutex`, so a close waits for the
// call in progress; the reader thread's chip reads and the configuration calls
// that touch libftdi's read buffer hold `usbMutex`.
struct LibftdiDriver::Port {
    ContextPtr context;
    // The kind of the port, fixed at opening. Lookups compare it, so a data handle passed to an
    // SPI operation, or the reverse, is answered with StatusInvalidHandle.
    bool spi = false;
    // Stored by spiInit and used by the later transfers and by the closing commands. Until spiInit
    // runs it holds the defaults of SpiConfig_t.
    SpiConfig_t spiConfig;
    std::mutex callMutex;
    std::mutex usbMutex;
    std::thread reader;
    std::atomic<bool> stop{false};
    // Guards buffer and head, which the reader thread and the callers share.
    std::mutex bufferMutex;
    std::vector<uint8_t> buffer;
    // Bytes before head have already been handed out; head never exceeds buffer.size(), so size
    // minus head is the number still waiting.
    size_t head = 0;
    // The last negative libftdi result of the reader. An empty read leaves it in place; only a
    // read that brings bytes resets it.
    std::atomic<int> readError{0};

    // Takes bufferMutex itself, which is not recursive, so it must not be called with that lock
    // held.
    size_t buffered() {
        std::lock_guard<std::mutex> lock(bufferMutex);
        return buffer.size() - head;
    }

    // Runs on the port's thread until stop is set. It never takes callMutex, which is why
    // closePort can join it while holding that lock.
    void readerLoop() {
        std::vector<uint8_t> chunk(readerChunk);
        while (!stop.load(std::memory_order_acquire)) {
            // The limit is tested before the read, so the buffer can pass it by less than one
            // chunk. While it is full the chip is not read at all, and the data waits on the
            // device side.
            if (buffered() >= maxBufferedBytes) {
                vx4::activeClock().sleepFor(1ms);
                continue;
            }
            int n = 0;
            {
                // The lock covers one read, not the loop, so a configuration call waits for at
                // most the read in progress before it can compete for the chip.
                std::lock_guard<std::mutex> lock(usbMutex);
                n = ftdi_read_data(context.get(), chunk.data(), static_cast<int>(chunk.size()));
            }
            if (n > 0) {
                std::lock_guard<std::mutex> lock(bufferMutex);
                buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + n);
                readError.store(0, std::memory_order_release);
            } else if (n < 0) {
                readError.store(n, std::memory_order_release);
                vx4::activeClock().sleepFor(10ms);
            } else {
                // Nothing arrived; usbMutex is free during this pause, which gives waiting
                // configuration calls a chance to take it.
                vx4::activeClock().sleepFor(200us);
            }
        }
    }

    // Hands out up to count bytes in arrival order without waiting for more, and returns how many
    // it copied.
    size_t take(uint8_t *out, size_t count) {
        std::lock_guard<std::mutex> lock(bufferMutex);
        const size_t n = std::min(count, buffer.size() - head);
        // Leaves before memcpy, so a null out pointer with a count of 0 is never passed on.
        if (n == 0) {
            return 0;
        }
        std::memcpy(out, buffer.data() + head, n);
        head += n;
        if (head == buffer.size()) {
            buffer.clear();
            head = 0;
        } else if (head > readerChunk && head > buffer.size() / 2) {
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(head));
            head = 0;
        }
        return n;
    }

    void clearBuffer() {
        std::lock_guard<std::mutex> lock(bufferMutex);
        buffer.clear();
        head = 0;
    }
};

namespace {

// The bus as libftdi finds it. The strings are read through libusb itself, so
// that an open refused for lack of permission keeps libusb's code.
class LibusbBus final : public UsbBus {
public:
    LibusbBus() = default;
    LibusbBus(const LibusbBus &) = delete;
    LibusbBus &operator=(const LibusbBus &) = delete;
    // The device list must go before the context, whose release ends the libusb session the
    // devices belong to. The destructor body runs ahead of the members' destruction and so gives
    // that order.
    ~LibusbBus() override { release(); }

    int findChips(std::vector<UsbChip_t> &chips) override {
        // Drops the previous device list, so indexes from an earlier findChips no longer refer to
        // the same devices.
        release();
        chips.clear();
        // The context is made on the first search and kept, because the device pointers in found
        // need its libusb session alive.
        if (!context) {
            context.reset(ftdi_new());
            if (!context) {
                // Kept apart from the I/O error below, since enumerate turns this code into
                // StatusInsufficientResources and other negative ones into StatusIoError.
                return LIBUSB_ERROR_NO_MEM;
            }
        }
        if (ftdi_usb_find_all(context.get(), &devices, 0, 0) < 0) {
            return LIBUSB_ERROR_IO;
        }
        for (ftdi_device_list *item = devices; item != nullptr; item = item->next) {
            libusb_device_descriptor descriptor{};
            if (libusb_get_device_descriptor(item->dev, &descriptor) != 0) {
                continue;
            }
            // found and chips grow together, and a device without a readable descriptor enters
            // neither, so an index into chips names the same device in readStrings.
            found.push_back(item->dev);
            chips.push_back(UsbChip_t{descriptor.idProduct, descriptor.bcdDevice, libusb_get_bus_number(item->dev),
                                      libusb_get_device_address(item->dev)});
        }
        return 0;
    }

    int readStrings(size_t index, std::string &serial, std::string &description) override {
        if (index >= found.size()) {
            return LIBUSB_ERROR_NOT_FOUND;
        }
        libusb_device_descriptor descriptor{};
        if (int result = libusb_get_device_descriptor(found[index], &descriptor)) {
            return result;
        }
        libusb_device_handle *handle = nullptr;
        // The libusb code goes back unchanged: enumerate tells a permission failure from the
        // others by it.
        if (int result = libusb_open(found[index], &handle)) {
            return result;
        }
        int result = readString(handle, descriptor.iSerialNumber, serial);
        // The first failure decides the result, but the handle is closed on both paths.
        if (result == 0) {
            result = readString(handle, descriptor.iProduct, description);
        }
        libusb_close(handle);
        return result;
    }

private:
    static int readString(libusb_device_handle *handle, uint8_t descriptorIndex, std::string &text) {
        unsigned char buffer[64] = {};
        const int length = libusb_get_string_descriptor_ascii(handle, descriptorIndex, buffer, sizeof buffer);
        if (length < 0) {
            return length;
        }
        // The length returned by libusb leaves out the terminating zero, so at most 63 characters
        // fit the 64-byte buffer.
        text.assign(reinterpret_cast<const char *>(buffer), static_cast<size_t>(length));
        return 0;
    }

    void release() {
        // These pointers are borrowed from the list freed below and would dangle if they stayed.
        found.clear();
        if (devices != nullptr) {
            ftdi_list_free(&devices);
            devices = nullptr;
        }
    }

    ContextPtr context;
    ftdi_device_list *devices = nullptr;
    std::vector<libusb_device *> found; // the devices of the last findChips, in its order
};

} // namespace

// enumerate compares results with usbErrorAccess; if the two values differed, chips without access
// would be dropped as unidentifiable instead of being reported.
static_assert(usbErrorAccess == LIBUSB_ERROR_ACCESS, "the access code of the bus is libusb's");

LibftdiDriver::LibftdiDriver() : LibftdiDriver(std::make_unique<LibusbBus>()) {}

LibftdiDriver::LibftdiDriver(std::unique_ptr<UsbBus> bus) : bus_(std::move(bus)) {}

LibftdiDriver::~LibftdiDriver() {
    // The handles are copied first because closePort locks mutex_ itself and erases from ports_,
    // which would deadlock or break the iteration if done inside the loop above.
    std::vector<std::pair<void *, bool>> open;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto &[handle, port] : ports_) {
            open.emplace_back(handle, port->spi);
        }
    }
    for (const auto &[handle, spi] : open) {
        closePort(handle, spi);
    }
}

std::string LibftdiDriver::name() const {
    return "libftdi";
}

// Builds one entry per interface of each chip whose strings can be read. On a failed search both
// out lists keep their old content; inaccessible may be null when the caller has no use for it.
Status LibftdiDriver::enumerate(std::vector<Listed_t> &list, std::vector<InaccessibleChip_t> *inaccessible) {
    // Held over the search and all string reads, since readStrings works by index into the latest
    // findChips and another search in between would shift it.
    std::lock_guard<std::mutex> lock(busMutex_);
    std::vector<UsbChip_t> chips;
    const int found = bus_->findChips(chips);
    if (found == LIBUSB_ERROR_NO_MEM) {
        return StatusInsufficientResources;
    }
    if (found < 0) {
        return StatusIoError;
    }
    list.clear();
    if (inaccessible != nullptr) {
        inaccessible->clear();
    }
    for (size_t index = 0; index < chips.size(); ++index) {
        const UsbChip_t &chip = chips[index];
        const unsigned interfaces = interfaceCount(chip.productId);
        std::string serial;
        std::string description;
        const int read = bus_->readStrings(index, serial, description);
        if (read == usbErrorAccess) {
            if (inaccessible != nullptr) {
                inaccessible->push_back(InaccessibleChip_t{usbLocation(chip.bus, chip.address), interfaces});
            }
            continue;
        }
        if (read != 0) {
            continue; // a chip we cannot identify is not listed
        }
        const unsigned mpsseInterfaces = mpsseInterfaceCount(chip.productId, chip.bcdDevice);
        for (unsigned i = 0; i < interfaces; ++i) {
            // MPSSE interfaces are the first ones of a chip: with 4 interfaces of which 2 have
            // MPSSE, entries 0 and 1 are marked and 2 and 3 are not.
            list.push_back(Listed_t{listedName(serial, i, interfaces), description, chip.bus, chip.address, i,
                                    i < mpsseInterfaces});
        }
    }
    return StatusOk;
}

Status LibftdiDriver::listCount(uint32_t &count) {
    std::vector<Listed_t> list;
    std::vector<InaccessibleChip_t> inaccessible;
    // The bus is walked before mutex_ is taken, so slow USB traffic does not hold up handle
    // lookups on open ports.
    if (Status status = enumerate(list, &inaccessible)) {
        return status;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Both snapshots are replaced under one lock and come from the same walk, so a chip is not
    // missing from one because the other is newer.
    listed_ = std::move(list);
    inaccessible_ = std::move(inaccessible);
    count = static_cast<uint32_t>(listed_.size());
    return StatusOk;
}

// Serves the snapshot of the last count, as a listing by index follows it.
Status LibftdiDriver::listSerial(uint32_t index, std::string &serial) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= listed_.size()) {
        return StatusDeviceNotFound;
    }
    serial = listed_[index].name;
    return StatusOk;
}

Status LibftdiDriver::listInaccessible(std::vector<InaccessibleChip_t> &chips) {
    std::lock_guard<std::mutex> lock(mutex_);
    chips = inaccessible_;
    return StatusOk;
}

// Opens one interface by bus and address and registers it. On each early return the context
// pointer frees what was opened so far.
Status LibftdiDriver::openPort(const Listed_t &target, bool spi, void *&handle) {
    ContextPtr context(ftdi_new());
    if (!context) {
        return StatusInsufficientResources;
    }
    // libftdi numbers interfaces from INTERFACE_A = 1, so index 0 gives A and index 1 gives B. The
    // choice has to come before the open, which claims that interface.
    if (ftdi_set_interface(context.get(), static_cast<ftdi_interface>(INTERFACE_A + target.interfaceIndex)) < 0) {
        return StatusInvalidParameter;
    }
    if (ftdi_usb_open_bus_addr(context.get(), target.bus, target.address) < 0) {
        return StatusDeviceNotOpened;
    }
    // Set before the reader starts, so that its first read is already bounded.
    context->usb_read_timeout = usbReadTimeoutMs;
    auto port = std::make_shared<Port>();
    port->context = std::move(context);
    port->spi = spi;
    if (!spi) {
        // The thread gets a raw pointer, so it does not keep the Port alive; closePort must join
        // it before the last shared pointer goes.
        port->reader = std::thread([raw = port.get()] { raw->readerLoop(); });
    }
    // The address of the Port is the handle and the map key. It is read here because the pointer
    // is moved from below.
    handle = port.get();
    std::lock_guard<std::mutex> lock(mutex_);
    ports_[handle] = std::move(port);
    return StatusOk;
}

Status LibftdiDriver::openEx(const std::string &text, uint32_t openBy, Handle &handle) {
    if (openBy != OpenBySerialNumber) {
        return StatusInvalidParameter;
    }
    std::vector<Listed_t> list;
    if (Status status = enumerate(list)) {
        return status;
    }
    // The match is exact, channel letter included, and is made on a fresh walk, so the bus address
    // is current and the snapshot of listCount stays untouched.
    auto it = std::find_if(list.begin(), list.end(), [&](const Listed_t &item) { return item.name == text; });
    if (it == list.end()) {
        return StatusDeviceNotFound;
    }
    return openPort(*it, false, handle);
}

// The shared pointer it returns keeps the Port alive for the caller even if a close removes it
// from the map meanwhile.
std::shared_ptr<LibftdiDriver::Port> LibftdiDriver::findPort(void *handle, bool spi) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = ports_.find(handle);
    return it != ports_.end() && it->second->spi == spi ? it->second : nullptr;
}

Status LibftdiDriver::closePort(void *handle, bool spi) {
    std::shared_ptr<Port> port;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = ports_.find(handle);
        if (it == ports_.end() || it->second->spi != spi) {
            return StatusInvalidHandle;
        }
        port = std::move(it->second);
        // Once erased, the handle is unknown to new calls, and a second close gets
        // StatusInvalidHandle.
        ports_.erase(it);
    }
    // Waits for the call in progress. The guard is declared after port, so it unlocks before the
    // Port that holds the mutex can be destroyed.
    std::lock_guard<std::mutex> call(port->callMutex);
    port->stop.store(true, std::memory_order_release);
    // An SPI port has no thread and skips the join.
    if (port->reader.joinable()) {
        port->reader.join();
    }
    if (spi) {
        std::vector<uint8_t> commands;
        // Sends the final pin states while the chip is still in MPSSE mode, then resets the mode.
        // The results are not looked at, so the interface is closed even if these steps fail.
        mpsse::appendFinal(commands, port->spiConfig);
        ftdi_write_data(port->context.get(), commands.data(), static_cast<int>(commands.size()));
        ftdi_set_bitmode(port->context.get(), 0, BitModeReset);
    }
    return fromLibftdi(ftdi_usb_close(port->context.get()));
}

Status LibftdiDriver::close(Handle handle) {
    return closePort(handle, false);
}

// Runs body with callMutex held, which serialises calls on one port while other ports carry on.
template <typename Body> Status LibftdiDriver::withPort(void *handle, bool spi, Body &&body) {
    std::shared_ptr<Port> port = findPort(handle, spi);
    if (!port) {
        return StatusInvalidHandle;
    }
    std::lock_guard<std::mutex> lock(port->callMutex);
    return body(*port);
}

Status LibftdiDriver::read(Handle handle, void *buffer, uint32_t bytesToRead, uint32_t &bytesRead) {
    return withPort(handle, false, [&](Port &port) -> Status {
        if (buffer == nullptr && bytesToRead > 0) {
            return StatusInvalidParameter;
        }
        const size_t n = port.take(static_cast<uint8_t *>(buffer), bytesToRead);
        // Bytes received before an error are delivered first; the error shows once the buffer is
        // empty. With no error, an empty buffer gives success and 0 bytes.
        if (n == 0 && bytesToRead > 0 && port.readError.load(std::memory_order_acquire) != 0) {
            return StatusIoError;
        }
        bytesRead = static_cast<uint32_t>(n);
        return StatusOk;
    });
}

Status LibftdiDriver::write(Handle handle, const void *buffer, uint32_t bytesToWrite, uint32_t &bytesWritten) {
    return withPort(handle, false, [&](Port &port) -> Status {
        if (buffer == nullptr && bytesToWrite > 0) {
            return StatusInvalidParameter;
        }
        // libftdi takes an int length, so a request of 3000000000 bytes is cut to 2147483647;
        // bytesWritten tells the caller how much went out.
        const int n = ftdi_write_data(port.context.get(), static_cast<const unsigned char *>(buffer),
                                      static_cast<int>(std::min<uint32_t>(bytesToWrite, INT32_MAX)));
        if (n < 0) {
            return StatusIoError;
        }
        bytesWritten = static_cast<uint32_t>(n);
        return StatusOk;
    });
}

Status LibftdiDriver::queueStatus(Handle handle, uint32_t &rxBytes) {
    return withPort(handle, false, [&](Port &port) -> Status {
        const size_t n = port.buffered();
        if (n == 0 && port.readError.load(std::memory_order_acquire) != 0) {
            return StatusIoError;
        }
        rxBytes = static_cast<uint32_t>(std::min<size_t>(n, UINT32_MAX));
        return StatusOk;
    });
}

Status LibftdiDriver::purge(Handle handle, uint32_t mask) {
    return withPort(handle, false, [&](Port &port) -> Status {
        // An unknown bit is refused before anything is flushed: mask 3 clears both directions,
        // mask 4 clears none.
        if ((mask & ~(PurgeReceive | PurgeTransmit)) != 0) {
            return StatusInvalidParameter;
        }
        // Keeps the reader out of the chip during the flush, which also resets libftdi's own read
        // buffer.
        std::lock_guard<std::mutex> usb(port.usbMutex);
        if ((mask & PurgeReceive) != 0) {
            if (ftdi_tciflush(port.context.get()) < 0) {
                return StatusIoError;
            }
            port.clearBuffer();
        }
        if ((mask & PurgeTransmit) != 0 && ftdi_tcoflush(port.context.get()) < 0) {
            return StatusIoError;
        }
        return StatusOk;
    });
}

Status LibftdiDriver::setBitMode(Handle handle, uint8_t mask, uint8_t mode) {
    return withPort(handle, false, [&](Port &port) -> Status {
        std::lock_guard<std::mutex> usb(port.usbMutex);
        return fromLibftdi(ftdi_set_bitmode(port.context.get(), mask, mode));
    });
}

Status LibftdiDriver::setFlowControl(Handle handle, uint16_t mode, uint8_t xon, uint8_t xoff) {
    return withPort(handle, false, [&](Port &port) -> Status {
        switch (mode) {
        case FlowNone:
            return fromLibftdi(ftdi_setflowctrl(port.context.get(), SIO_DISABLE_FLOW_CTRL));
        case FlowRtsCts:
            return fromLibftdi(ftdi_setflowctrl(port.context.get(), SIO_RTS_CTS_HS));
        case FlowDtrDsr:
            return fromLibftdi(ftdi_setflowctrl(port.context.get(), SIO_DTR_DSR_HS));
        case FlowXonXoff:
            return fromLibftdi(ftdi_setflowctrl_xonxoff(port.context.get(), xon, xoff));
        default:
            return StatusInvalidParameter;
        }
    });
}

Status LibftdiDriver::setLatencyTimer(Handle handle, uint8_t milliseconds) {
    return withPort(handle, false, [&](Port &port) -> Status {
        // libftdi accepts 1 to 255 ms, so 0 is the one value of this type out of range. spiInit
        // raises it to 1 instead.
        if (milliseconds == 0) {
            return StatusInvalidParameter;
        }
        return fromLibftdi(ftdi_set_latency_timer(port.context.get(), milliseconds));
    });
}

Status LibftdiDriver::setUsbParameters(Handle handle, uint32_t inTransferSize, uint32_t outTransferSize) {
    return withPort(handle, false, [&](Port &port) -> Status {
        // Resizing replaces libftdi's read buffer: never while the reader reads.
        std::lock_guard<std::mutex> usb(port.usbMutex);
        if (ftdi_read_data_set_chunksize(port.context.get(), inTransferSize) < 0 ||
            ftdi_write_data_set_chunksize(port.context.get(), outTransferSize) < 0) {
            return StatusIoError;
        }
        return StatusOk;
    });
}

Status LibftdiDriver::readEepromWord(Handle handle, uint32_t wordAddress, uint16_t &value) {
    return withPort(handle, false, [&](Port &port) -> Status {
        std::lock_guard<std::mutex> usb(port.usbMutex);
        unsigned short word = 0;
        if (ftdi_read_eeprom_location(port.context.get(), static_cast<int>(wordAddress), &word) < 0) {
            return StatusEepromReadFailed;
        }
        value = word;
        return StatusOk;
    });
}

// ---- SPI ----

Status LibftdiDriver::spiChannelCount(uint32_t &count) {
    std::vector<Listed_t> list;
    if (Status status = enumerate(list)) {
        return status;
    }
    // Indexes count MPSSE channels only and so differ from those of listSerial. This snapshot
    // serves spiChannelInfo and spiOpen, which find no device until a count has been made.
    list.erase(std::remove_if(list.begin(), list.end(), [](const Listed_t &item) { return !item.mpsse; }), list.end());
    std::lock_guard<std::mutex> lock(mutex_);
    spiListed_ = std::move(list);
    count = static_cast<uint32_t>(spiListed_.size());
    return StatusOk;
}

Status LibftdiDriver::spiChannelInfo(uint32_t index, SpiChannelInfo_t &info) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= spiListed_.size()) {
        return StatusDeviceNotFound;
    }
    info.serialNumber = spiListed_[index].name;
    info.description = spiListed_[index].description;
    return StatusOk;
}

Status LibftdiDriver::spiOpen(uint32_t index, SpiHandle &handle) {
    Listed_t target;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (index >= spiListed_.size()) {
            return StatusDeviceNotFound;
        }
        // Copied so that mutex_ is free before openPort, which locks it again to register the
        // port.
        target = spiListed_[index];
    }
    return openPort(target, true, handle);
}

Status LibftdiDriver::writeCommands(Port &port, const std::vector<uint8_t> &commands) {
    const int n = ftdi_write_data(port.context.get(), commands.data(), static_cast<int>(commands.size()));
    // A short write counts as failure too, because the chip would be left with part of a command
    // sequence.
    return n == static_cast<int>(commands.size()) ? StatusOk : StatusIoError;
}

Status LibftdiDriver::spiInit(SpiHandle handle, const SpiConfig_t &config) {
    return withPort(handle, true, [&](Port &port) -> Status {
        ftdi_context *context = port.context.get();
        // The reset comes before MPSSE mode is entered, and the flush comes last, so no stale
        // bytes are taken for the answer of a later spiRead.
        if (ftdi_set_latency_timer(context, std::max<uint8_t>(config.latencyTimer, 1)) < 0 ||
            ftdi_set_bitmode(context, 0, BitModeReset) < 0 || ftdi_set_bitmode(context, 0, BitModeMpsse) < 0 ||
            ftdi_tcioflush(context) < 0) {
            return StatusIoError;
        }
        // Later transfers build their commands from this copy.
        port.spiConfig = config;
        std::vector<uint8_t> commands;
        mpsse::appendInit(commands, config);
        return writeCommands(port, commands);
    });
}

Status LibftdiDriver::spiClose(SpiHandle handle) {
    return closePort(handle, true);
}

Status LibftdiDriver::spiRead(SpiHandle handle, uint8_t *buffer, uint32_t count, uint32_t &transferred,
                              uint32_t options) {
    return withPort(handle, true, [&](Port &port) -> Status {
        if (buffer == nullptr && count > 0) {
            return StatusInvalidParameter;
        }
        std::vector<uint8_t> commands;
        mpsse::appendRead(commands, port.spiConfig, count, options);
        if (Status status = writeCommands(port, commands)) {
            return status;
        }
        // The one-second limit runs from the moment the commands are written and is not renewed by
        // progress. It is tested only when a read brings nothing, so a transfer that keeps
        // delivering may run longer.
        const auto deadline = vx4::activeClock().now() + spiReadTimeout;
        uint32_t done = 0;
        while (done < count) {
            const int n = ftdi_read_data(port.context.get(), buffer + done, static_cast<int>(count - done));
            if (n < 0) {
                return StatusIoError;
            }
            done += static_cast<uint32_t>(n);
            if (n == 0) {
                if (vx4::activeClock().now() >= deadline) {
                    return StatusIoError;
                }
                vx4::activeClock().sleepFor(100us);
            }
        }
        // Reached only with all count bytes in the buffer; after a failure transferred is
        // unchanged, though the buffer may be partly filled.
        transferred = done;
        return StatusOk;
    });
}

Status LibftdiDriver::spiWrite(SpiHandle handle, const uint8_t *buffer, uint32_t count, uint32_t &transferred,
                               uint32_t options) {
    return withPort(handle, true, [&](Port &port) -> Status {
        if (buffer == nullptr && count > 0) {
            return StatusInvalidParameter;
        }
        std::vector<uint8_t> commands;
        mpsse::appendWrite(commands, port.spiConfig, buffer, count, options);
        if (Status status = writeCommands(port, commands)) {
            return status;
        }
        // Means that the commands were handed over in full; no answer from the chip is awaited.
        transferred = count;
        return StatusOk;
    });
}

Status LibftdiDriver::gpioWrite(SpiHandle handle, uint8_t direction, uint8_t value) {
    return withPort(handle, true, [&](Port &port) -> Status {
        std::vector<uint8_t> commands;
        mpsse::appendGpioWrite(commands, direction, value);
        return writeCommands(port, commands);
    });
}

} // namespace ftdi
