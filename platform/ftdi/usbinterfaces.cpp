/*
 * Tells from a chip's USB ids how many interfaces it has and how many of them have an MPSSE, and
 * translates between an interface index and its listed name.
 */
#include "platform/ftdi/usbinterfaces.h"

#include "platform/ftdi/driver.h"

#include <cstdio>

namespace ftdi {

namespace {

constexpr uint16_t productDual = 0x6010;    // FT2232C/D/H
constexpr uint16_t productQuad = 0x6011;    // FT4232H
constexpr uint16_t productSingleH = 0x6014; // FT232H
constexpr uint16_t bcdDualH = 0x0700;       // the FT2232H among the dual chips

} // namespace

unsigned interfaceCount(uint16_t productId) {
    switch (productId) {
    case productDual:
        return 2;
    case productQuad:
        return 4;
    default:
        // An unknown chip counts as one interface, so listedName() gives its plain serial.
        return 1;
    }
}

unsigned mpsseInterfaceCount(uint16_t productId, uint16_t bcdDevice) {
    switch (productId) {
    case productDual:
        // The FT2232C/D has its MPSSE on interface A only.
        return bcdDevice == bcdDualH ? 2 : 1;
    case productQuad:
        return 2;
    case productSingleH:
        return 1;
    default:
        return 0;
    }
}

std::string listedName(const std::string &serial, unsigned interfaceIndex, unsigned interfaces) {
    return interfaces > 1 ? serial + interfaceLetter(interfaceIndex) : serial;
}

std::string usbLocation(uint8_t bus, uint8_t address) {
    // Large enough: the longest text, "bus 255 device 255", has 18 characters.
    char text[32] = {};
    std::snprintf(text, sizeof text, "bus %03u device %03u", static_cast<unsigned>(bus),
                  static_cast<unsigned>(address));
    return text;
}

bool matchListedName(const std::string &text, const std::string &serial, unsigned interfaces,
                     unsigned &interfaceIndex) {
    // Compares with the names listedName() builds, so listing and matching cannot drift apart.
    // Without a match, as with zero interfaces, interfaceIndex keeps its old value.
    for (unsigned i = 0; i < interfaces; ++i) {
        if (text == listedName(serial, i, interfaces)) {
            interfaceIndex = i;
            return true;
        }
    }
    return false;
}

} // namespace ftdi
