/*
 * Passes the library's driver calls on to the active FTDI driver under the right lock. Listing,
 * opening, closing and the SPI search hold ftdiGlobalMutex for their whole length. Calls on an
 * open handle go through onHandle, which fetches that handle's mutex from the registry and holds
 * it during the driver call. A handle's mutex appears on its first use and goes when
 * ftdiCloseLocked succeeds, so reads on one device do not wait for another's.
 */
#include "devicelib/ftdiaccess.h"

#include "platform/ftdi/activedriver.h"

#include <cstring>
#include <map>

namespace vx4CommLib {

// Not recursive: a function that holds it must call the driver directly, as ftdiListInaccessible
// does for its count, and not another function here that locks it.
std::mutex ftdiGlobalMutex;

namespace {

// Registry of handle mutexes, with its own lock. Built on first use and never
// destroyed, so a device thread still running at exit never finds it gone.
struct HandleRegistry_t {
    // Guards only the map. It is released before a handle's mutex is locked, so a long read on one
    // handle does not block lookups for others.
    std::mutex lock;
    std::map<FtdiHandle, std::shared_ptr<std::mutex>> mutexes;
};

HandleRegistry_t &registry() {
    static HandleRegistry_t *instance = new HandleRegistry_t;
    return *instance;
}

// One call on one handle, with the handle's mutex held for its length.
template <typename Call> FtdiStatus onHandle(FtdiHandle handle, Call call) {
    // Declared before the lock guard so that it is destroyed after it: the mutex is unlocked while
    // this pointer still keeps it alive, even if a close has erased the registry entry.
    const std::shared_ptr<std::mutex> mutex = ftdiHandleMutex(handle);
    if (!mutex) {
        return ftdi::StatusInvalidHandle;
    }
    std::lock_guard<std::mutex> lock(*mutex);
    return call(ftdi::activeDriver());
}

} // namespace

std::shared_ptr<std::mutex> ftdiHandleMutex(FtdiHandle handle) {
    if (handle == nullptr) {
        return nullptr;
    }
    HandleRegistry_t &r = registry();
    std::lock_guard<std::mutex> lock(r.lock);
    // Indexing inserts an empty pointer for an unknown handle, which the next step fills. The
    // returned copy is made while the registry lock is still held.
    std::shared_ptr<std::mutex> &entry = r.mutexes[handle];
    if (!entry) {
        entry = std::make_shared<std::mutex>();
    }
    return entry;
}

void ftdiEraseHandleMutex(FtdiHandle handle) {
    HandleRegistry_t &r = registry();
    std::lock_guard<std::mutex> lock(r.lock);
    r.mutexes.erase(handle);
}

FtdiStatus ftdiListDevices(void *arg1, void *arg2, uint32_t flags) {
    std::lock_guard<std::mutex> lock(ftdiGlobalMutex);
    ftdi::Driver &driver = ftdi::activeDriver();
    if (flags == ftdiListNumberOnly) {
        if (arg1 == nullptr) {
            return ftdi::StatusInvalidParameter;
        }
        return driver.listCount(*static_cast<uint32_t *>(arg1));
    }
    if (flags == ftdiListByIndex) {
        if (arg2 == nullptr) {
            return ftdi::StatusInvalidParameter;
        }
        // Here `arg1` is a number in pointer form and is never dereferenced: index 2 arrives as
        // address 2 and is cast back to 2. Index 0 arrives as a null pointer, which is why only
        // `arg2` is checked for null.
        const auto index = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg1));
        std::string serial;
        // StatusOk is 0, so any non-zero status enters the branch and leaves the caller's buffer
        // untouched.
        if (FtdiStatus status = driver.listSerial(index, serial)) {
            return status;
        }
        // One byte is kept for the terminator: a serial of 70 characters is cut to 63, with the
        // NUL at position 63.
        const size_t length = std::min<size_t>(serial.size(), ftdiListTextSize - 1);
        std::memcpy(arg2, serial.data(), length);
        static_cast<char *>(arg2)[length] = '\0';
        return ftdi::StatusOk;
    }
    return ftdi::StatusInvalidParameter;
}

bool ftdiListDeviceCount(uint32_t &count) {
    count = 0;
    return ftdiListDevices(&count, nullptr, ftdiListNumberOnly) == ftdi::StatusOk;
}

std::string ftdiListDeviceString(uint32_t index, bool strip) {
    char text[ftdiListTextSize] = {};
    if (ftdiListDevices(reinterpret_cast<void *>(static_cast<uintptr_t>(index)), text, ftdiListByIndex) !=
        ftdi::StatusOk) {
        return {};
    }
    std::string serial(text);
    // A listed "AB12A" becomes "AB12", so both channels of a device give the same text. A
    // one-character serial becomes empty, which callers cannot tell from a failed listing.
    if (strip && !serial.empty()) {
        serial.pop_back();
    }
    return serial;
}

FtdiStatus ftdiListInaccessible(std::vector<ftdi::InaccessibleChip_t> &chips) {
    std::lock_guard<std::mutex> lock(ftdiGlobalMutex);
    ftdi::Driver &driver = ftdi::activeDriver();
    uint32_t count = 0;
    // The count's value is not used; the call is made so that the list below reflects the present
    // state. If it fails, `chips` is left as it was.
    if (FtdiStatus status = driver.listCount(count)) {
        return status;
    }
    return driver.listInaccessible(chips);
}

FtdiStatus ftdiOpenEx(const char *text, uint32_t openBy, FtdiHandle &handle) {
    if (text == nullptr) {
        return ftdi::StatusInvalidParameter;
    }
    std::lock_guard<std::mutex> lock(ftdiGlobalMutex);
    return ftdi::activeDriver().openEx(text, openBy, handle);
}

FtdiStatus ftdiCloseLocked(FtdiHandle handle) {
    std::lock_guard<std::mutex> lock(ftdiGlobalMutex);
    const FtdiStatus status = ftdi::activeDriver().close(handle);
    // A failed close keeps the mutex, so later calls on the handle still share it. The handle's
    // own mutex is not taken here, so a call still running on the handle is not waited for.
    if (status == ftdi::StatusOk) {
        ftdiEraseHandleMutex(handle);
    }
    return status;
}

FtdiStatus ftdiRead(FtdiHandle handle, void *buffer, uint32_t bytesToRead, uint32_t &bytesRead) {
    // The lambda captures by reference, which holds because onHandle runs it before returning. For
    // a null handle it never runs, and `bytesRead` keeps the caller's value.
    return onHandle(handle, [&](ftdi::Driver &d) { return d.read(handle, buffer, bytesToRead, bytesRead); });
}

FtdiStatus ftdiWrite(FtdiHandle handle, const void *buffer, uint32_t bytesToWrite, uint32_t &bytesWritten) {
    return onHandle(handle, [&](ftdi::Driver &d) { return d.write(handle, buffer, bytesToWrite, bytesWritten); });
}

FtdiStatus ftdiGetQueueStatus(FtdiHandle handle, uint32_t &rxBytes) {
    return onHandle(handle, [&](ftdi::Driver &d) { return d.queueStatus(handle, rxBytes); });
}

FtdiStatus ftdiPurge(FtdiHandle handle, uint32_t mask) {
    return onHandle(handle, [&](ftdi::Driver &d) { return d.purge(handle, mask); });
}

FtdiStatus ftdiSetBitMode(FtdiHandle handle, uint8_t mask, uint8_t mode) {
    return onHandle(handle, [&](ftdi::Driver &d) { return d.setBitMode(handle, mask, mode); });
}

FtdiStatus ftdiSetFlowControl(FtdiHandle handle, uint16_t mode, uint8_t xon, uint8_t xoff) {
    return onHandle(handle, [&](ftdi::Driver &d) { return d.setFlowControl(handle, mode, xon, xoff); });
}

FtdiStatus ftdiSetLatencyTimer(FtdiHandle handle, uint8_t milliseconds) {
    return onHandle(handle, [&](ftdi::Driver &d) { return d.setLatencyTimer(handle, milliseconds); });
}

FtdiStatus ftdiSetUsbParameters(FtdiHandle handle, uint32_t inTransferSize, uint32_t outTransferSize) {
    return onHandle(handle,
                    [&](ftdi::Driver &d) { return d.setUsbParameters(handle, inTransferSize, outTransferSize); });
}

ftdi::SpiHandle openSpiChannelByName(const std::string &name) {
    // Held over the whole search, so no other listing or opening through this layer comes between
    // reading a channel's name and opening it by index.
    std::lock_guard<std::mutex> lock(ftdiGlobalMutex);
    ftdi::Driver &driver = ftdi::activeDriver();
    uint32_t count = 0;
    if (driver.spiChannelCount(count) != ftdi::StatusOk) {
        return nullptr;
    }
    for (uint32_t index = 0; index < count; ++index) {
        ftdi::SpiChannelInfo_t info;
        // Comparing as C strings ignores anything after a first NUL in the serial text. A channel
        // whose info cannot be read is passed over and does not end the search.
        if (driver.spiChannelInfo(index, info) != ftdi::StatusOk ||
            std::strcmp(info.serialNumber.c_str(), name.c_str()) != 0) {
            continue;
        }
        ftdi::SpiHandle handle = nullptr;
        // Success with a null handle counts as not opened. The loop then goes on, since a later
        // channel may carry the same name.
        if (driver.spiOpen(index, handle) == ftdi::StatusOk && handle != nullptr) {
            return handle;
        }
    }
    return nullptr;
}

} // namespace vx4CommLib
