/*
 * Checks how a device's identity and calibration are read from its EEPROM, and how the SPI channel
 * opens, closes, reads and writes, all against a simulated driver. The fixtures share one
 * simulator per test: a test adds devices, injects faults, runs a reader or channel, then compares
 * results with the simulator's call counts and open handles. A reader does its reading on
 * construction, so faults must be in place before it is built. Injected faults and call counts
 * last beyond one case, so the loops clear the former and subtract the latter.
 */
#include "devicelib/ftdieeprom56.h"
#include "devicelib/ftdieepromdemo.h"
#include "devicelib/spichannel.h"
#include "tests/support/simdriverfixture.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace vx4CommLib;
using ftdi::SimCall_t;
using namespace std::chrono_literals;

namespace {

class IdentificationEeprom : public vx4test::SimDriverTest {};

// The firmware word stays unsigned, so 0xFFFF reads as 65535, while the calibration word is taken
// as two's complement: 0xFFF4 is 65524 - 65536 = -12, and 0x8000 is the lowest value, -32768.
TEST_F(IdentificationEeprom, DecodesIdentityAndSignedCalibration) {
    struct Case_t {
        uint8_t version, subversion;
        uint16_t firmware, calibration;
        DeviceTuple_t tuple;
        int16_t expectedCalibration;
    };
    const Case_t cases[] = {
        {8, 2, 129, 1650, {8, 2, 129}, 1650},
        {254, 21, 129, 0xFFF4, {254, 21, 129}, -12},
        {9, 10, 0xFFFF, 0x8000, {9, 10, 65535}, -32768},
    };
    for (const Case_t &c : cases) {
        // Each case gets its own serial, such as ID254x21, because the devices of earlier cases
        // stay in the simulator.
        auto config = device("ID" + std::to_string(c.version) + "x" + std::to_string(c.subversion), c.version,
                             c.subversion, c.firmware);
        config.calibration = c.calibration;
        sim.addDevice(config);
        FtdiEeprom56 reader(config.serial);
        EXPECT_EQ(reader.getDeviceTuple(), c.tuple);
        EXPECT_EQ(reader.getCalibration(), c.expectedCalibration);
        EXPECT_EQ(reader.getConnectionText(), config.serial + "A");
        EXPECT_FALSE(reader.isConnected());
    }
    EXPECT_EQ(sim.openHandleCount(), 0u);
}

// Every failing step, on every try, leaves the identity unread (or as far as
// it got) and no handle open.
TEST_F(IdentificationEeprom, EveryFailurePathClosesItsHandle) {
    struct Case_t {
        const char *what;
        SimCall_t call;
        uint32_t skip;
        int32_t times;
        DeviceTuple_t tuple;
    };
    // The skip count picks the failing word, since a try reads 116, 117 and then the calibration.
    // Times of -1 makes the fault last through the repeated tries. The identity needs both of the
    // first two words; once it has them, a failed calibration or close no longer takes it back.
    const Case_t cases[] = {
        {"open fails", SimCall_t::Open, 0, -1, FtdiEeprom::unreadTuple},
        {"word 116 fails", SimCall_t::ReadEepromWord, 0, -1, FtdiEeprom::unreadTuple},
        {"word 117 fails", SimCall_t::ReadEepromWord, 1, -1, FtdiEeprom::unreadTuple},
        {"calibration fails", SimCall_t::ReadEepromWord, 2, -1, {8, 2, 129}},
        {"close fails", SimCall_t::Close, 0, 1, {8, 2, 129}},
    };
    sim.addDevice(device("SIM00001", 8, 2, 129));
    for (const Case_t &c : cases) {
        sim.injectFault({c.call, ftdi::StatusIoError, "SIM00001", c.skip, c.times, 0});
        {
            // The inner block ends the reader's life before the handles are counted, so its
            // destructor is covered too.
            FtdiEeprom56 reader("SIM00001");
            EXPECT_EQ(reader.getDeviceTuple(), c.tuple) << c.what;
        }
        EXPECT_EQ(sim.openHandleCount(), 0u) << c.what;
        sim.clearFaults();
    }

    FtdiEeprom56 absent("NOSUCH01");
    EXPECT_EQ(absent.getDeviceTuple(), FtdiEeprom::unreadTuple);
    EXPECT_EQ(absent.getCalibration(), FtdiEeprom::unreadCalibration);

    FtdiEeprom56 reader("SIM00001");
    // The reader was built without faults, so this one hits the third word of the explicit call.
    // It fires once and the call still returns false: the repeated tries belong to construction,
    // not to readEeprom. The next readEeprom succeeds because the fault is used up.
    sim.injectFault({SimCall_t::ReadEepromWord, ftdi::StatusIoError, "", 2, 1, 0});
    EXPECT_FALSE(reader.readEeprom()) << "a failed calibration read fails the whole read";
    EXPECT_FALSE(reader.isConnected());
    uint16_t word = 0;
    EXPECT_FALSE(reader.readEepromWord(116, word)) << "not connected";
    EXPECT_TRUE(reader.readEeprom());
    EXPECT_EQ(sim.openHandleCount(), 0u);
}

TEST_F(IdentificationEeprom, AFailedReadIsTriedAgainUpToThreeTimes) {
    struct Case_t {
        const char *what;
        SimCall_t call;
        uint32_t skip;
        int32_t times;
        bool read;
        size_t tries; // channel opens
    };
    // A failed word ends its try at once. With word 116 failing twice, tries one and two each use
    // up one fault and the third succeeds, giving three opens. The last case counts as unread
    // although both identity words arrive: hasReadIdentity also needs the calibration.
    const Case_t cases[] = {
        {"open fails once", SimCall_t::Open, 0, 1, true, 2},
        {"word 116 fails twice", SimCall_t::ReadEepromWord, 0, 2, true, 3},
        {"open fails three times", SimCall_t::Open, 0, 3, false, 3},
        {"word 116 fails three times", SimCall_t::ReadEepromWord, 0, 3, false, 3},
        // 116 read, then 117, 116 and 117 fail: three broken tries.
        {"word 117 fails on every try", SimCall_t::ReadEepromWord, 1, 3, false, 3},
        {"calibration fails on every try", SimCall_t::ReadEepromWord, 2, -1, false, 3},
    };
    sim.addDevice(device("SIM00001", 8, 2, 129));
    for (const Case_t &c : cases) {
        sim.clearFaults();
        sim.injectFault({c.call, ftdi::StatusIoError, "SIM00001", c.skip, c.times, 0});
        // The simulator's count runs on through the whole test, so each case compares only its own
        // opens.
        const size_t opensBefore = sim.callCount(SimCall_t::Open);
        FtdiEeprom56 reader("SIM00001");
        EXPECT_EQ(reader.hasReadIdentity(), c.read) << c.what;
        if (c.read) {
            EXPECT_EQ(reader.getDeviceTuple(), (DeviceTuple_t{8, 2, 129})) << c.what;
        }
        EXPECT_EQ(sim.callCount(SimCall_t::Open) - opensBefore, c.tries) << c.what;
        EXPECT_EQ(sim.openHandleCount(), 0u) << c.what;
    }
}

TEST_F(IdentificationEeprom, DemonstrationReaderAnswersFromTheIdentifier) {
    // An identifier that matches no known name gets the same tuple as Zoph Demo.
    const std::pair<const char *, DeviceTuple_t> cases[] = {
        {"Zoph Demo", {253, 3, 129}},
        {"Tarnix Demo", {253, 1, 129}},
        {"Kv8 Demo", {253, 2, 129}},
        {"Anything", {253, 3, 129}},
    };
    for (const auto &[identifier, tuple] : cases) {
        FtdiEepromDemo reader(identifier);
        EXPECT_EQ(reader.getDeviceTuple(), tuple) << identifier;
        EXPECT_FALSE(reader.isConnected());
        EXPECT_TRUE(reader.readCalibration());
        EXPECT_EQ(reader.getCalibration(), 1650);
        EXPECT_TRUE(reader.readEeprom());
        EXPECT_TRUE(reader.hasReadIdentity());
    }
    EXPECT_EQ(sim.callCount(SimCall_t::Open) + sim.callCount(SimCall_t::ReadEepromWord), 0u) << "no driver call";
}

// Opens the channel on a memory where each byte holds the low eight bits of its address, so a read
// from a wrong place shows up in the data: 0x0123 holds 0x23. If opening fails, the fatal
// assertion in SetUp keeps the test body from running.
class SpiEeprom : public vx4test::SimDriverTest {
protected:
    void SetUp() override {
        std::vector<uint8_t> contents(SpiChannel::eepromSize);
        std::iota(contents.begin(), contents.end(), uint8_t{0});
        auto config = device("SIM00001");
        config.spiEeprom = contents;
        sim.addDevice(config);
        ASSERT_TRUE(spi.open("SIM00001A"));
    }

    // Reads the simulated memory directly, so that checks on writes do not depend on the channel's
    // own read.
    std::vector<uint8_t> contents() { return sim.spiEepromContents("SIM00001"); }

    SpiChannel spi;
};

TEST_F(SpiEeprom, OpensOnceFramesTheSessionAndClosesWithoutDriverCallsWhenClosed) {
    // SetUp has already opened this channel, so a second open must succeed without another
    // SpiOpen.
    EXPECT_TRUE(spi.open("SIM00001A"));
    EXPECT_EQ(sim.callCount(SimCall_t::SpiOpen), 1u);
    EXPECT_EQ(sim.spiState("SIM00001", 'A').config.configOptions, 0x28u);
    EXPECT_EQ(sim.spiState("SIM00001", 'A').config.pins, 0x2323u);

    EXPECT_TRUE(spi.close());
    const auto gpio = sim.spiState("SIM00001", 'A').gpioWrites;
    EXPECT_EQ(gpio, (std::vector<std::pair<uint8_t, uint8_t>>{{9, 0}, {9, 9}}));
    EXPECT_EQ(sim.openHandleCount(), 0u);
    const uint64_t closes = sim.callCount(SimCall_t::SpiClose);
    EXPECT_TRUE(spi.close());
    EXPECT_EQ(sim.callCount(SimCall_t::SpiClose), closes);
    EXPECT_EQ(sim.callCount(SimCall_t::GpioWrite), 2u);
}

TEST_F(SpiEeprom, FailedSetUpOrCloseKeepsNoStrayHandle) {
    // An open channel would return early from open and never reach the injected faults.
    spi.close();
    // Both steps come after the driver has handed out a handle, so a failed open must give it
    // back.
    for (SimCall_t call : {SimCall_t::SpiInit, SimCall_t::GpioWrite}) {
        sim.injectFault({call, ftdi::StatusIoError, "", 0, 1, 0});
        EXPECT_FALSE(spi.open("SIM00001A"));
        EXPECT_FALSE(spi.isOpen());
        EXPECT_EQ(sim.openHandleCount(), 0u);
    }
    EXPECT_FALSE(spi.open("SIM00001")) << "the channel is found by its exact text";
    EXPECT_FALSE(spi.open("NOSUCH01A"));
    EXPECT_EQ(sim.openHandleCount(), 0u);

    ASSERT_TRUE(spi.open("SIM00001A"));
    sim.injectFault({SimCall_t::SpiClose, ftdi::StatusIoError, "", 0, 1, 0});
    EXPECT_FALSE(spi.close());
    EXPECT_TRUE(spi.isOpen()) << "a failed close leaves the channel open";
    {
        // The fixture's channel is closed first so that this one can take over the same device.
        // Its destructor then runs under a lasting GpioWrite fault.
        SpiChannel dropped;
        ASSERT_TRUE(spi.close());
        ASSERT_TRUE(dropped.open("SIM00001A"));
        sim.injectFault({SimCall_t::GpioWrite, ftdi::StatusIoError, "", 0, -1, 0});
    }
    EXPECT_EQ(sim.openHandleCount(), 0u) << "destruction closes even when the lines do not answer";
}

TEST_F(SpiEeprom, RefusesRangesPastTheEnd) {
    struct Case_t {
        uint16_t address;
        uint32_t count;
        bool read, write;
    };
    // A range is accepted while address plus count is at most 2048: 2044 + 4 just fits, 2045 + 4 =
    // 2049 does not. 0xFFFF + 1 would wrap to 0 in 16 bits, so the sum must be formed in a wider
    // type.
    const Case_t cases[] = {
        {0, 2048, true, true},   {2047, 1, true, true},   {2044, 4, true, true},     {2045, 4, false, false},
        {2047, 4, false, false}, {2048, 1, false, false}, {0xFFFF, 1, false, false}, {0, 2049, false, false},
    };
    // Larger than the greatest count tried, so even a range wrongly accepted stays inside the
    // buffer.
    std::vector<uint8_t> buffer(4096, 0xEE);
    for (const Case_t &c : cases) {
        EXPECT_EQ(spi.spiEepromRead(buffer.data(), c.address, c.count), c.read) << c.address << "+" << c.count;
        EXPECT_EQ(spi.spiEepromWrite(buffer.data(), c.address, c.count), c.write) << c.address << "+" << c.count;
    }
    spi.close();
    EXPECT_FALSE(spi.spiEepromRead(buffer.data(), 0, 1)) << "closed";
    EXPECT_FALSE(spi.spiEepromWrite(buffer.data(), 0, 1)) << "closed";
}

TEST_F(SpiEeprom, ReadsAndWritesAcrossPageBoundaries) {
    uint8_t read[4] = {};
    ASSERT_TRUE(spi.spiEepromRead(read, 0x0123, 4));
    EXPECT_EQ(std::vector<uint8_t>(read, read + 4), (std::vector<uint8_t>{0x23, 0x24, 0x25, 0x26}));

    std::vector<uint8_t> data(20);
    std::iota(data.begin(), data.end(), uint8_t{0xA0});
    std::vector<uint8_t> expected = contents();
    std::copy(data.begin(), data.end(), expected.begin() + 10);
    // Pages are 16 bytes, so the write must be split at address 16 into 6 and 14 bytes.
    ASSERT_TRUE(spi.spiEepromWrite(data.data(), 10, 20));
    EXPECT_EQ(contents(), expected) << "no byte wrapped inside a page";
    EXPECT_EQ(sim.spiEepromWriteCycles("SIM00001"), 2u) << "bytes 10..15 and 16..29";

    ASSERT_TRUE(spi.spiEepromWrite(data.data(), 32, 16));
    EXPECT_EQ(sim.spiEepromWriteCycles("SIM00001"), 3u) << "one aligned page, one cycle";
}

TEST_F(SpiEeprom, WriteInProgressPollGivesUpAfterItsTimeOut) {
    const uint8_t data[2] = {1, 2};
    // A failed status poll is repeated.
    sim.injectFault({SimCall_t::SpiRead, ftdi::StatusIoError, "", 0, 2, 0});
    EXPECT_TRUE(spi.spiEepromWrite(data, 0, 2));

    // The memory now stays busy far longer than the poll waits. The upper bound of 10 ms shows
    // that polling stops soon after the limit.
    sim.setSpiEepromWriteCycleTime("SIM00001", 10s);
    const auto start = clock.now();
    EXPECT_FALSE(spi.spiEepromWrite(data, 64, 2));
    const auto waited = clock.now() - start;
    EXPECT_GE(waited, SpiChannel::writePollTimeout);
    EXPECT_LT(waited, SpiChannel::writePollTimeout + 10ms);

    // Lets one SpiWrite through and fails the next. The clock is moved on first so that the
    // previous write cycle has ended and cannot be the reason for the refusal.
    sim.injectFault({SimCall_t::SpiWrite, ftdi::StatusIoError, "", 1, 1, 0});
    clock.advance(10s);
    EXPECT_FALSE(spi.spiEepromWrite(data, 128, 2)) << "a failed write command";
}

} // namespace
