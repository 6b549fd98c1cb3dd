#ifndef VX4_DEVICELIB_FTDIACCESS_H
#define VX4_DEVICELIB_FTDIACCESS_H

#include "platform/ftdi/driver.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vx4CommLib {

// The locked layer through which the device library calls the active FTDI
// driver (ftdi::activeDriver()). Every function passes its arguments through
// and returns the driver's status unchanged (0 = success) unless said
// otherwise.
//
// Locks: ftdiGlobalMutex serialises the calls bound to no open handle
// (listing, open, close, the SPI channel search); one mutex per handle,
// kept in a registry, serialises the calls on that handle. The only nesting
// is the registry lock inside the global lock, in ftdiCloseLocked; a handle
// mutex is never taken while the global lock or the registry lock is held.

using FtdiHandle = ftdi::Handle;
using FtdiStatus = ftdi::Status;

// Flags of ftdiListDevices.
constexpr uint32_t ftdiListNumberOnly = 0x80000000;
constexpr uint32_t ftdiListByIndex = 0x40000000;
// Open flag of ftdiOpenEx: by serial number.
constexpr uint32_t ftdiOpenBySerialNumber = ftdi::OpenBySerialNumber;
// Size of the text buffer a listing by index fills (NUL included).
constexpr uint32_t ftdiListTextSize = 64;

extern std::mutex ftdiGlobalMutex;

// Listing. With ftdiListNumberOnly, `arg1` points at a uint32_t that receives
// the number of device channels. With ftdiListByIndex, `arg1` carries the
// index (as a pointer-sized integer) and `arg2` points at a text buffer of
// ftdiListTextSize bytes that receives the NUL-terminated serial with its
// channel letter (cut to fit). Other flags: StatusInvalidParameter.
FtdiStatus ftdiListDevices(void *arg1, void *arg2, uint32_t flags);
// Number of device channels; sets `count` to 0 first. True on success.
bool ftdiListDeviceCount(uint32_t &count);
// The serial listed at `index`, without its last character (the channel
// letter) when `strip` is set; empty when the listing fails.
std::string ftdiListDeviceString(uint32_t index, bool strip);

// The chips found but not accessible, as of a count taken now (both calls
// under the global lock, so no other listing comes between them).
FtdiStatus ftdiListInaccessible(std::vector<ftdi::InaccessibleChip_t> &chips);

FtdiStatus ftdiOpenEx(const char *text, uint32_t openBy, FtdiHandle &handle);
// Closes under the global lock; on success the handle's mutex is dropped from
// the registry before the global lock is released, so a handle value the
// driver hands out again gets a fresh mutex.
FtdiStatus ftdiCloseLocked(FtdiHandle handle);

FtdiStatus ftdiRead(FtdiHandle handle, void *buffer, uint32_t bytesToRead, uint32_t &bytesRead);
FtdiStatus ftdiWrite(FtdiHandle handle, const void *buffer, uint32_t bytesToWrite, uint32_t &bytesWritten);
FtdiStatus ftdiGetQueueStatus(FtdiHandle handle, uint32_t &rxBytes);
// mask: 1 receive buffer, 2 transmit buffer, 3 both.
FtdiStatus ftdiPurge(FtdiHandle handle, uint32_t mask);
FtdiStatus ftdiSetBitMode(FtdiHandle handle, uint8_t mask, uint8_t mode);
FtdiStatus ftdiSetFlowControl(FtdiHandle handle, uint16_t mode, uint8_t xon, uint8_t xoff);
FtdiStatus ftdiSetLatencyTimer(FtdiHandle handle, uint8_t milliseconds);
FtdiStatus ftdiSetUsbParameters(FtdiHandle handle, uint32_t inTransferSize, uint32_t outTransferSize);

// The handle's mutex, created on first use; the caller holds the pointer for
// the length of one call, so an entry erased meanwhile stays alive for it.
// A null handle has no mutex (nullptr).
std::shared_ptr<std::mutex> ftdiHandleMutex(FtdiHandle handle);
void ftdiEraseHandleMutex(FtdiHandle handle);

// Opens the SPI channel whose serial text (device serial followed by the SPI
// channel letter) equals `name` byte for byte: the first such channel that
// opens. nullptr when none does.
ftdi::SpiHandle openSpiChannelByName(const std::string &name);

} // namespace vx4CommLib

#endif
