/*
 * Talks to the simulated EEPROM as an SPI master would, one chip-select frame at a time. The
 * helpers build reads, writes and status polls from frame(), and a write cycle ends when the
 * manual clock is advanced, so timing does not depend on the machine.
 */
#include "platform/ftdi/simspieeprom.h"
#include "tests/support/manualclock.h"

#include <gtest/gtest.h>

using ftdi::SimSpiEeprom;
using namespace std::chrono_literals;

namespace {

class SpiEepromChip : public ::testing::Test {
protected:
    // One chip-select frame: the bytes out, the bytes that came back.
    std::vector<uint8_t> frame(const std::vector<uint8_t> &out) {
        std::vector<uint8_t> in;
        chip.select();
        for (uint8_t byte : out) {
            in.push_back(chip.transfer(byte));
        }
        chip.deselect();
        return in;
    }
    std::vector<uint8_t> read(uint16_t address, size_t count) {
        std::vector<uint8_t> out = {SimSpiEeprom::OpRead, static_cast<uint8_t>(address >> 8),
                                    static_cast<uint8_t>(address & 0xFF)};
        // Pads with zeros because the chip returns a byte only for a byte sent; the first three
        // answers belong to opcode and address and are cut off.
        out.resize(3 + count, 0);
        std::vector<uint8_t> in = frame(out);
        return {in.begin() + 3, in.end()};
    }
    void write(uint16_t address, const std::vector<uint8_t> &data) {
        // Write enable needs a frame of its own, ended before the write begins.
        frame({SimSpiEeprom::OpWriteEnable});
        std::vector<uint8_t> out = {SimSpiEeprom::OpWrite, static_cast<uint8_t>(address >> 8),
                                    static_cast<uint8_t>(address & 0xFF)};
        out.insert(out.end(), data.begin(), data.end());
        frame(out);
    }
    uint8_t status() { return frame({SimSpiEeprom::OpReadStatus, 0})[1]; }

    vx4test::ManualClock clock;
    SimSpiEeprom chip{{0x10, 0x11, 0x12}};
};

TEST_F(SpiEepromChip, ReadsSequentiallyAndWrapsAtTheEnd) {
    EXPECT_EQ(read(0, 4), (std::vector<uint8_t>{0x10, 0x11, 0x12, 0xFF}));
    // 2047 is the last address, so the second byte comes from address 0.
    EXPECT_EQ(read(2047, 3), (std::vector<uint8_t>{0xFF, 0x10, 0x11}));
}

TEST_F(SpiEepromChip, WritesOnlyAfterWriteEnableAndWrapsWithinThePage) {
    frame({SimSpiEeprom::OpWrite, 0x00, 0x00, 0xAA});
    EXPECT_EQ(read(0, 1)[0], 0x10) << "no write enable, no write";
    EXPECT_EQ(chip.writeCycles(), 0u);

    // Pages hold 16 bytes: 1 and 2 fill 0x0E and 0x0F, then 3 and 4 land at 0x00 and 0x01.
    write(0x000E, {1, 2, 3, 4});
    EXPECT_EQ(status() & SimSpiEeprom::StatusWriteInProgress, SimSpiEeprom::StatusWriteInProgress);
    EXPECT_EQ(status() & SimSpiEeprom::StatusWriteEnableLatch, 0) << "the latch clears with the write";
    clock.advance(5ms);
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(read(0x000E, 2), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(read(0x0000, 2), (std::vector<uint8_t>{3, 4})) << "bytes past the page end wrap to its start";
    EXPECT_EQ(read(0x0010, 1)[0], 0xFF) << "the next page is untouched";
}

TEST_F(SpiEepromChip, IgnoresEverythingButStatusWhileBusy) {
    chip.setWriteCycleTime(1s);
    write(0x0100, {0x55});
    EXPECT_EQ(read(0x0100, 1)[0], 0xFF) << "a read during the write cycle gets nothing";
    // Dropped together with its write enable, so 0x55 stays and one cycle is counted.
    write(0x0100, {0x66});
    clock.advance(1s);
    EXPECT_EQ(read(0x0100, 1)[0], 0x55);
    EXPECT_EQ(chip.writeCycles(), 1u);
}

} // namespace
