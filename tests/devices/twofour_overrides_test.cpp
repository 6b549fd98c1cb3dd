// The overrides the two- and four-channel devices share: the denoiser window,
// the measured voltage offsets from the info registers, the temperature
// limits; and what their packets turn into (legacy voltage zero, the digital
// trigger word).
#include "devicelib/devicetyperegistry.h"
#include "devices/common/sharedoverrides.h"
#include "devices/twofour/twofourdevices.h"
#include "tests/devices/definitionview.h"

#include <gtest/gtest.h>

#include <memory>

namespace vx4test {
namespace twofouroverrides {
namespace {

// The device is built but not initialized; tests that feed packets call initialize themselves and
// deinitialize when done.
std::unique_ptr<MessageDispatcher> build(int typeCode) {
    registerTwoFourDevices();
    DeviceConstructor_t construct = deviceConstructor(typeCode);
    return std::unique_ptr<MessageDispatcher>(construct ? construct("OVR00001") : nullptr);
}

TEST(TwoFourOverrides, DenoiserWindowFollowsRateAndChannel0Range) {
    // The smoothing factor depends on channel 0's range alone: about 0.00775 for ranges 0 to 2 and
    // 0.00195 for range 3. It is expected even where the filter is bypassed.
    const double smallRanges = 2.0 / 258, largeRange = 2.0 / 1026;
    // Rates and ranges are indexes, so rate 4 is 50 kHz and range 3 is 200 nA. From 50 kHz the
    // window doubles with the rate, and range 3 gets a quarter of the others' length, for example
    // 512 against 128 at 200 kHz. Wherever the length comes out as 1, the filter is bypassed.
    const struct {
        uint16_t rate, range;
        uint32_t length;
        bool bypass;
        double alpha;
    } cases[] = {
        {0, 0, 1, true, smallRanges},    {2, 2, 1, true, smallRanges},    {2, 3, 1, true, largeRange},
        {3, 0, 2, false, smallRanges},   {3, 3, 1, true, largeRange},     {4, 0, 128, false, smallRanges},
        {4, 3, 32, false, largeRange},   {5, 1, 256, false, smallRanges}, {5, 3, 64, false, largeRange},
        {6, 2, 512, false, smallRanges}, {6, 3, 128, false, largeRange},
    };
    for (int type : {36, 69, 38, 35, 68, 64}) {
        std::unique_ptr<MessageDispatcher> d = build(type);
        const DispatcherProbe probe(*d);
        for (const auto &c : cases) {
            SCOPED_TRACE(std::to_string(type) + " rate " + std::to_string(c.rate) + " range " +
                         std::to_string(c.range));
            // One device runs through all the cases, so both settings are made each time and
            // nothing from the previous case remains. Neighbours such as {2, 2} and {2, 3} differ
            // in range alone, which shows that a range change also updates the filter.
            ASSERT_EQ(d->setSamplingRate(c.rate, false), Success);
            ASSERT_EQ(d->setCurrentRange(c.range, 0, false), Success);
            EXPECT_EQ(probe.rawDataFilterLength(), c.length);
            EXPECT_EQ(probe.rawDataFilterBypass(), c.bypass);
            EXPECT_DOUBLE_EQ(probe.rawDataFilterAlpha(), c.alpha);
        }
    }
    // The boards without the denoiser keep one sample, bypassed.
    for (int type : {56, 31, 39, 33}) {
        std::unique_ptr<MessageDispatcher> d = build(type);
        const DeviceDefinition_t &v = d->definition();
        const DispatcherProbe probe(*d);
        // Uses the highest rate, where the denoiser boards have their longest windows, so a window
        // enabled by mistake would show up.
        d->setSamplingRate(static_cast<uint16_t>(v.samplingRatesNum - 1), false);
        EXPECT_EQ(probe.rawDataFilterLength(), 1u) << type;
        EXPECT_TRUE(probe.rawDataFilterBypass()) << type;
    }
    // Oversampling multiplies the window.
    const RawDataFilterWindow_t twice = fourChannelDenoiserWindow(5, 0, {100.0, 6, "Hz"}, 2);
    // Rate 5 with range 0 has a window of 256 in the table above, and a factor of 2 makes it 512.
    // The next check takes 2 to 4 in the same way.
    EXPECT_EQ(twice.length, 512u);
    EXPECT_EQ(fourChannelDenoiserWindow(3, 0, {19.53125, 6, "Hz"}, 2).length, 4u);
}

TEST(TwoFourOverrides, MeasuredOffsetsAreSignedRegisterPairs) {
    const Measurement_t lsb(100.0 / 1023, 4, "V");
    // Each channel has two registers, low byte first, read as a signed 16-bit count. 0x01, 0x80 is
    // 0x8001 = -32767, and 0x01, 0xFC is 0xFC01 = -1023. In the last case the lone 0x03 is channel
    // 1's low byte; its high byte reads as 0, so the count is 3.
    const struct {
        std::vector<uint8_t> registers;
        size_t vectorSize;
        std::vector<double> counts;
    } cases[] = {
        {{0x0A, 0x00, 0, 0, 0, 0, 0, 0}, 4, {10, 0, 0, 0}},
        {{0x01, 0x80, 0xFF, 0x7F, 0, 0, 0, 0}, 4, {-32767, 32767, 0, 0}},
        {{0, 0, 0xF8, 0xFF, 0xFF, 0x03, 0x01, 0xFC}, 4, {0, -8, 1023, -1023}},
        // A caller's vector that is too short is lengthened, never overrun.
        {{0x02, 0, 0x03, 0, 0x04, 0, 0x05, 0}, 1, {2, 3, 4, 5}},
        // Registers the device does not have read as 0.
        {{0x02, 0, 0x03}, 4, {2, 3, 0, 0}},
    };
    for (const auto &c : cases) {
        std::vector<Measurement_t> offsets(c.vectorSize);
        ASSERT_EQ(
            readVoltageOffsetRegisters(c.registers.data(), static_cast<uint32_t>(c.registers.size()), 4, lsb, offsets),
            Success);
        ASSERT_EQ(offsets.size(), 4u);
        for (size_t i = 0; i < 4; i++) {
            EXPECT_DOUBLE_EQ(offsets[i].value, c.counts[i] * lsb.value) << i;
            EXPECT_EQ(offsets[i].prefix, 4);
            EXPECT_EQ(offsets[i].unit, "V");
        }
    }
}

TEST(TwoFourOverrides, OffsetsArriveThroughTheInfoRegisters) {
    // The two bytes are channel 0's registers 0 and 1. For the Roriza, 0xF8 and 0xFF form 0xFFF8 =
    // -8 counts, and -8 * 0.125 mV gives -1.0.
    const struct {
        int type;
        uint8_t low, high;
        double channel0;
    } cases[] = {
        {38, 0x0A, 0x00, 10 * 100.0 / 1023}, // Quibe: 100/1023 mV per count
        {39, 0xF8, 0xFF, -1.0},              // Roriza: 0.125 mV per count
        {69, 0x01, 0x80, -32767 * 100.0 / 1023},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        std::unique_ptr<MessageDispatcher> d = build(c.type);
        ASSERT_EQ(d->initialize(), Success);
        const DeviceDefinition_t &v = d->definition();
        const DispatcherProbe probe(*d);
        const std::vector<uint16_t> row(d->getTotalChannelsNum(), 0);
        // A packet carries one register address and one byte, so a 16-bit offset takes two
        // packets, low byte at address 0 and high byte at 1. The third packet uses address 200,
        // past the 8 or 4 registers these boards have.
        std::vector<uint8_t> bytes = newPacket(0, c.low, row);
        for (const std::vector<uint8_t> &p : {newPacket(1, c.high, row), newPacket(200, 0x55, row)}) {
            bytes.insert(bytes.end(), p.begin(), p.end());
        }
        probe.receive(bytes);
        std::vector<Measurement_t> offsets(v.currentChannelsNum);
        ASSERT_EQ(d->getVoltageOffsets(offsets), Success);
        EXPECT_DOUBLE_EQ(offsets[0].value, c.channel0);
        EXPECT_EQ(offsets[1].value, 0.0) << "an address beyond the registers is ignored";
        d->deinitialize();
    }
    std::unique_ptr<MessageDispatcher> legacy = build(35);
    std::vector<Measurement_t> offsets(4);
    EXPECT_EQ(legacy->getVoltageOffsets(offsets), ErrorFeatureNotImplemented);
}

TEST(TwoFourOverrides, LegacyParsersSubtractTheirVoltageZero) {
    // The expected count is the word minus the board's zero: 500 - 512 = -12 on code 33, where a
    // count is 1 mV, and 8193 - 8192 = 1 on code 35, where it is 0.0625 mV.
    const struct {
        int type;
        uint16_t word;
        int16_t counts;
        double millivolts;
    } cases[] = {
        {35, 8192, 0, 0}, {35, 8193, 1, 0.0625}, {34, 8192, 0, 0},
        {33, 512, 0, 0},  {33, 513, 1, 1},       {33, 500, -12, -12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " word " + std::to_string(c.word));
        std::unique_ptr<MessageDispatcher> d = build(c.type);
        ASSERT_EQ(d->initialize(), Success);
        const DispatcherProbe probe(*d);
        // The current words have their zero at 0x8000, unlike the voltage word, so 0x8000, 0x8001
        // and 0x7FFF must come out as 0, 1 and -1.
        const std::vector<uint16_t> row = {c.word, 0x8000, 0x8001, 0x7FFF, 0x8000};
        std::vector<uint8_t> bytes = legacyPacket(row);
        const std::vector<uint8_t> second = legacyPacket(row);
        bytes.insert(bytes.end(), second.begin(), second.end());
        probe.receive(bytes);
        const std::vector<std::vector<int16_t>> rows = parsedRows(*d);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0], (std::vector<int16_t>{c.counts, 0, 1, -1, 0}));
        d->fillDitherBuffer(true); // as connect does: real devices add no dither
        double value = 0;
        // The cast keeps the bit pattern, so -12 is passed as 0xFFF4 and the conversion has to
        // read it as signed to return -12 mV.
        d->convertVoltageValue(static_cast<uint16_t>(rows[0][0]), value);
        EXPECT_DOUBLE_EQ(value, c.millivolts);
        d->deinitialize();
    }
}

TEST(TwoFourOverrides, DigitalTriggerIsTheSixthWordReadUnsigned) {
    std::unique_ptr<MessageDispatcher> d = build(68);
    ASSERT_EQ(d->initialize(), Success);
    const DispatcherProbe probe(*d);
    // The words are one voltage, four currents and the trigger, which therefore has index 5 in a
    // parsed row.
    std::vector<uint8_t> bytes = newPacket(0, 0, {0, 1, 2, 3, 4, 0xFFFF});
    const std::vector<uint8_t> second = newPacket(0, 0, {0, 1, 2, 3, 4, 0x8000});
    bytes.insert(bytes.end(), second.begin(), second.end());
    ASSERT_EQ(bytes.size(), 2u * 198);
    probe.receive(bytes);
    const std::vector<std::vector<int16_t>> rows = parsedRows(*d);
    // A packet holds 16 rows, so row 16 is the first one of the second packet and at least 17 rows
    // are needed to read it.
    ASSERT_GE(rows.size(), 17u);
    double value = 0;
    // The parsed row stores 0xFFFF as -1, and the cast restores 65535, which is full scale at 3.3
    // V. The 0x8000 below gives 3.3 * 32768 / 65535 = 1.650025 V; a signed reading would make it
    // negative.
    d->convertGpValue(static_cast<uint16_t>(rows[0][5]), 0, value);
    EXPECT_DOUBLE_EQ(value, 3.3);
    d->convertGpValue(static_cast<uint16_t>(rows[16][5]), 0, value);
    EXPECT_NEAR(value, 1.65003, 1e-5);
    d->deinitialize();
}

} // namespace
} // namespace twofouroverrides
} // namespace vx4test
