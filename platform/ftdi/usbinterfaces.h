#ifndef VX4_PLATFORM_FTDI_USBINTERFACES_H
#define VX4_PLATFORM_FTDI_USBINTERFACES_H

#include <cstdint>
#include <string>

namespace ftdi {

// How the chips of FTDI's default USB product ids are listed: a chip with
// several interfaces lists each one as its serial followed by the interface
// letter ("FT1234A", "FT1234B"); a single-interface chip lists its plain
// serial.

constexpr uint16_t ftdiVendorId = 0x0403;

// Interfaces of the chip with this product id (1 when unknown).
unsigned interfaceCount(uint16_t productId);
// Interfaces 0 .. n-1 of the chip that have an MPSSE engine (0 when none).
unsigned mpsseInterfaceCount(uint16_t productId, uint16_t bcdDevice);
// The listed text of interface `interfaceIndex` of a chip with `interfaces`
// interfaces.
std::string listedName(const std::string &serial, unsigned interfaceIndex, unsigned interfaces);
// Where a chip is attached, as lsusb shows it: "bus 001 device 007".
std::string usbLocation(uint8_t bus, uint8_t address);
// Whether `text` names one interface of the chip with serial `serial`; if so,
// which one.
bool matchListedName(const std::string &text, const std::string &serial, unsigned interfaces, unsigned &interfaceIndex);

} // namespace ftdi

#endif
