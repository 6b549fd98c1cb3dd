/*
 * Checks the arithmetic behind the USB back end without hardware. The first test goes both ways
 * between a chip serial with an interface index and the listed name. The Mpsse tests compare whole
 * byte sequences, so a changed order, length field or pin level fails as surely as a wrong
 * command. They use the default SpiConfig_t, so changing its defaults changes the expected bytes
 * too.
 */
#include "platform/ftdi/mpsse.h"
#include "platform/ftdi/usbinterfaces.h"

#include <gtest/gtest.h>

using namespace ftdi;

namespace {

TEST(UsbInterfaces, ListsInterfacesWithTheirLetters) {
    struct Case_t {
        uint16_t product;
        uint16_t bcd;
        unsigned interfaces;
        unsigned mpsse;
        std::vector<std::string> names;
    };
    // The first two rows share product 0x6010 and differ in bcd alone, so the MPSSE count has to
    // depend on both values.
    const Case_t cases[] = {
        {0x6010, 0x0700, 2, 2, {"FT12AB34A", "FT12AB34B"}},                           // FT2232H
        {0x6010, 0x0500, 2, 1, {"FT12AB34A", "FT12AB34B"}},                           // FT2232D
        {0x6011, 0x0800, 4, 2, {"FT12AB34A", "FT12AB34B", "FT12AB34C", "FT12AB34D"}}, // FT4232H
        {0x6014, 0x0900, 1, 1, {"FT12AB34"}},                                         // FT232H
        {0x6001, 0x0600, 1, 0, {"FT12AB34"}},                                         // FT232R
    };
    for (const Case_t &c : cases) {
        EXPECT_EQ(interfaceCount(c.product), c.interfaces) << std::hex << c.product;
        EXPECT_EQ(mpsseInterfaceCount(c.product, c.bcd), c.mpsse) << std::hex << c.product;
        for (unsigned i = 0; i < c.interfaces; ++i) {
            EXPECT_EQ(listedName("FT12AB34", i, c.interfaces), c.names[i]);
            // Starts at a value that is no valid index, so a match that forgets to write it is
            // caught.
            unsigned index = 99;
            EXPECT_TRUE(matchListedName(c.names[i], "FT12AB34", c.interfaces, index));
            EXPECT_EQ(index, i);
        }
    }
    unsigned index = 0;
    EXPECT_FALSE(matchListedName("FT12AB34", "FT12AB34", 2, index)) << "a dual chip needs its letter";
    EXPECT_FALSE(matchListedName("FT12AB34C", "FT12AB34", 2, index));
    // Dropping the final letter leaves FT12AB3, which is not the serial.
    EXPECT_FALSE(matchListedName("FT12AB3A", "FT12AB34", 2, index));
}

TEST(Mpsse, ClockDivisorFromTheSixtyMegahertzMaster) {
    // The rate is 30 MHz / (divisor + 1): 9 gives 3 MHz, and 10 gives about 2.73 MHz for the 2.9
    // MHz request. Very low requests stop at the 16-bit limit.
    EXPECT_EQ(mpsse::clockDivisor(3000000), 9);
    EXPECT_EQ(mpsse::clockDivisor(30000000), 0);
    EXPECT_EQ(mpsse::clockDivisor(2900000), 10) << "rounded down to a rate the chip makes";
    EXPECT_EQ(mpsse::clockDivisor(1), 0xFFFF);
}

TEST(Mpsse, CommandBytesOfTheEepromConfiguration) {
    const SpiConfig_t config; // 3 MHz, mode 0, chip select on DBUS5 active low, pins 0x2323
    std::vector<uint8_t> init;
    mpsse::appendInit(init, config);
    // Clock set-up, then SCK low (mode 0), chip select high (released).
    EXPECT_EQ(init, (std::vector<uint8_t>{0x8A, 0x97, 0x8D, 0x86, 0x09, 0x00, 0x85, 0x80, 0x22, 0x23}));

    const uint8_t readCommand[] = {0x03, 0x07, 0xFF};
    std::vector<uint8_t> write;
    mpsse::appendWrite(write, config, readCommand, 3, SpiChipSelectEnable);
    // Lengths are sent as count minus one, low byte first: 3 bytes become 0x02 0x00. Pin value
    // 0x02 against 0x22 differs in bit 5, the chip select.
    EXPECT_EQ(write, (std::vector<uint8_t>{0x80, 0x02, 0x23, 0x11, 0x02, 0x00, 0x03, 0x07, 0xFF}));

    std::vector<uint8_t> read;
    mpsse::appendRead(read, config, 4, SpiChipSelectDisable);
    EXPECT_EQ(read, (std::vector<uint8_t>{0x20, 0x03, 0x00, 0x80, 0x22, 0x23, 0x87}));

    std::vector<uint8_t> both;
    const uint8_t writeEnable = 0x06;
    mpsse::appendWrite(both, config, &writeEnable, 1, SpiChipSelectEnable | SpiChipSelectDisable);
    EXPECT_EQ(both, (std::vector<uint8_t>{0x80, 0x02, 0x23, 0x11, 0x00, 0x00, 0x06, 0x80, 0x22, 0x23}));

    std::vector<uint8_t> gpio;
    mpsse::appendGpioWrite(gpio, 9, 0);
    EXPECT_EQ(gpio, (std::vector<uint8_t>{0x82, 0x00, 0x09}));
}

TEST(Mpsse, LongTransfersSplitIntoCommandsOfAtMost64KiB) {
    const SpiConfig_t config;
    std::vector<uint8_t> read;
    mpsse::appendRead(read, config, mpsse::maxTransfer + 2, 0);
    // The first command carries 65536 bytes (0xFFFF + 1), the second the remaining 2; the closing
    // 0x87 comes once, after both.
    EXPECT_EQ(read, (std::vector<uint8_t>{0x20, 0xFF, 0xFF, 0x20, 0x01, 0x00, 0x87}));
}

} // namespace
