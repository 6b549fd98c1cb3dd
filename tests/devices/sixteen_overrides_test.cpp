// The operations the high-current sixteen-channel boards override: the
// voltage reference built from the EEPROM calibration word, the coupling of
// the "Voltage reference" channel's range with the reference range, the
// measured offsets read as whole words and the general-purpose conversion.
#include "devicelib/devicetyperegistry.h"
#include "devices/common/definitionbuilder.h"
#include "devices/common/sharedoverrides.h"
#include "devices/devicefamilies.h"
#include "tests/devices/commandcases.h"
#include "tests/devices/definitionview.h"

#include <gtest/gtest.h>

#include <memory>

namespace vx4test {
namespace sixteenoverrides {
namespace {

// Registers the families on every call, so a test needs no fixture or set-up order. The result is
// null when no constructor is registered for the code. The dispatcher comes back uninitialised:
// tests that feed packets through a probe call initialize() first, while those that only set or
// read ranges, or look at the transmit message, do not.
std::unique_ptr<MessageDispatcher> build(int typeCode) {
    registerDeviceFamilies();
    DeviceConstructor_t construct = deviceConstructor(typeCode);
    return std::unique_ptr<MessageDispatcher>(construct ? construct("SIX00002") : nullptr);
}

// The 16-bit code the reference field at byte 86 holds.
uint32_t referenceCode(const std::vector<uint8_t> &message) {
    // The field is spread over 7 + 7 + 2 bits, low bits first. Code 26400, for example, is 32 in
    // byte 86, 78 in byte 87 and 1 in the low bits of byte 88: 32 + 78 * 128 + 16384. The mask on
    // byte 88 keeps its upper six bits out of the result.
    return message[86] | (message[87] << 7) | ((message[88] & 0x03) << 14);
}

// The word is a signed count of steps, and each step lowers the coder's minimum by one LSB of its
// range. Word 16 moves range 0 by 16 * 0.0625 = 1 mV and range 1 by 16 * 0.625 = 10 mV, so one
// word serves both ranges.
TEST(SixteenReference, CalibrationWordShiftsTheZeroButNeverWrapsTheField) {
    const struct {
        uint16_t word;
        double range0Min;
        double range1Min;
        // Code that stands for 0 mV in range 0, which is -range0Min / 0.0625: 1650 / 0.0625 =
        // 26400, and 1651 / 0.0625 = 26416.
        uint32_t zeroCode;
    } cases[] = {
        {0, -1650, -16500, 26400},
        {16, -1651, -16510, 26416},
        {0xFFF0, -1649, -16490, 26384},
        // -32768 steps: the zero lies below the field, 0 mV is held at code 0.
        {0x8000, 398, 3980, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        DeviceDefinition_t d;
        // The offered limits of 1250 and 15000 mV are narrower than what the coders span; the
        // minimums checked below come from the calibration word and the step, not from these
        // limits.
        DefinitionBuilder(d).offerVoltageReference(
            {millivoltRange(-1250.0, 1250.0, 0.0625), millivoltRange(-15000.0, 15000.0, 0.625)}, false, false);
        // The cast makes 0xFFF0 count as -16 and 0x8000 as -32768. Byte 86 must match the position
        // referenceCode() reads.
        buildCalibratedVoltageReferenceCoders(d, static_cast<int16_t>(c.word), 86);
        ASSERT_EQ(d.voltageReferenceCoders.size(), 2u);
        const DoubleCoder &range0 = *d.voltageReferenceCoders[0];
        const DoubleCoder &range1 = *d.voltageReferenceCoders[1];
        EXPECT_DOUBLE_EQ(range0.getMinValue(), c.range0Min);
        EXPECT_DOUBLE_EQ(range1.getMinValue(), c.range1Min);
        // Each coder spans exactly its 65536 codes.
        EXPECT_DOUBLE_EQ(range0.getMaxValue(), c.range0Min + 65535 * 0.0625);
        EXPECT_DOUBLE_EQ(range1.getMaxValue(), c.range1Min + 65535 * 0.625);
        // 89 bytes is the shortest message that still holds byte 88, the last one of the field.
        std::vector<uint8_t> message(89, 0);
        d.voltageReferenceCoders[0]->encode(0.0, message);
        EXPECT_EQ(referenceCode(message), c.zeroCode);
        // The top of the range is the top code, never a wrapped low one.
        d.voltageReferenceCoders[0]->encode(1e6, message);
        EXPECT_EQ(referenceCode(message), 65535u);
        // The message still holds 65535 from the encode above, so reading 0 here also shows that
        // encoding clears the old bits and does not just add new ones.
        d.voltageReferenceCoders[1]->encode(-1e6, message);
        EXPECT_EQ(referenceCode(message), 0u);
    }
}

TEST(SixteenReference, OnlyTheCoupledBoardsHideTheSecondRange) {
    const struct {
        int type;
        size_t offered;
    } cases[] = {{20, 1}, {21, 2}, {22, 2}, {23, 1}, {24, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        std::unique_ptr<MessageDispatcher> d = build(c.type);
        std::vector<RangedMeasurement_t> ranges;
        // Starts at a value that is no valid index, so the 0 expected below must have been written
        // by the call.
        uint16_t defaultIdx = 9;
        ASSERT_EQ(d->getVoltageReferenceRanges(ranges, defaultIdx), Success);
        ASSERT_EQ(ranges.size(), c.offered);
        EXPECT_EQ(ranges[0].max, 1250.0);
        EXPECT_EQ(defaultIdx, 0);
    }
}

// Range 1 on channel 0 has to move two things at once: the reference range, to 15000 mV, and the
// channel's own conversion range. setGpRange() takes the range first and the channel second.
TEST(SixteenReference, TheReferenceChannelsRangeSelectsTheReferenceRange) {
    for (int type : {23, 24}) {
        SCOPED_TRACE(type);
        std::unique_ptr<MessageDispatcher> d = build(type);
        RangedMeasurement_t reference, gp;
        ASSERT_EQ(d->setGpRange(1, 0, false), Success);
        ASSERT_EQ(d->getVoltageReferenceRange(reference), Success);
        EXPECT_EQ(reference.max, 15000.0);
        ASSERT_EQ(d->getGpRange(gp, 0), Success);
        EXPECT_EQ(gp.min, -18377.324685869586);
        // A refused index leaves both where they were.
        EXPECT_EQ(d->setGpRange(2, 0, false), ErrorValueOutOfRange);
        d->getVoltageReferenceRange(reference);
        EXPECT_EQ(reference.max, 15000.0);
        if (type == 24) {
            // The "Voffset" channels leave the reference alone.
            ASSERT_EQ(d->setGpRange(0, 5, false), Success);
            d->getVoltageReferenceRange(reference);
            EXPECT_EQ(reference.max, 15000.0);
        }
    }
}

TEST(SixteenReference, AppliedReferenceShiftsTheSamplesOfTheNegatingBoards) {
    // V02 sends the reference negated and adds it to every voltage sample in
    // 0.5 mV units; a range switch that holds the reference moves the shift.
    std::unique_ptr<MessageDispatcher> d = build(21);
    ASSERT_EQ(d->initialize(), Success);
    ASSERT_EQ(d->setVoltageReferenceRange(1, false), Success);
    // 5000 mV fits range 1 only. The switch to range 0 on the next line holds it at 1250 mV, which
    // is 1250 / 0.5 = 2500 units; a shift left at the old reference would give 10010 instead of
    // 2510.
    ASSERT_EQ(d->setVoltageReference(mV(5000), false), Success);
    ASSERT_EQ(d->setVoltageReferenceRange(0, false), Success);
    const DispatcherProbe probe(*d);
    std::vector<uint16_t> row(d->getTotalChannelsNum(), 0);
    row[0] = 80; // 10 units of 0.5 mV once divided by 8
    std::vector<uint8_t> bytes = newPacket(0, 0, row);
    const std::vector<uint8_t> second = newPacket(0, 0, row);
    bytes.insert(bytes.end(), second.begin(), second.end());
    probe.receive(bytes);
    const std::vector<std::vector<int16_t>> rows = parsedRows(*d);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0][0], 10 + 2500) << "1250 mV held in range 0";
    d->deinitialize();
}

// Each channel's word takes two registers, low byte at twice the channel number and high byte
// after it. 0xF6 and 0xFF join to 0xFFF6, which is -10 as a signed word; the other two cases are
// the ends of the 16-bit range.
TEST(SixteenOffsets, MeasuredOffsetsAreWholeSignedWordsOfOneMillivolt) {
    const struct {
        uint8_t low, high;
        double millivolts;
    } cases[] = {{0xF6, 0xFF, -10}, {0x00, 0x80, -32768}, {0xFF, 0x7F, 32767}};
    for (int type : {20, 21, 22, 23, 24}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::to_string(type) + " " + std::to_string(c.millivolts));
            std::unique_ptr<MessageDispatcher> d = build(type);
            ASSERT_EQ(d->initialize(), Success);
            const DispatcherProbe probe(*d);
            const std::vector<uint16_t> row(d->getTotalChannelsNum(), 0);
            // Channel 15's word: registers 30 and 31.
            std::vector<uint8_t> bytes = newPacket(30, c.low, row);
            for (const std::vector<uint8_t> &p : {newPacket(31, c.high, row), newPacket(0, 0, row)}) {
                bytes.insert(bytes.end(), p.begin(), p.end());
            }
            probe.receive(bytes);
            std::vector<Measurement_t> offsets(16);
            ASSERT_EQ(d->getVoltageOffsets(offsets), Success);
            EXPECT_EQ(offsets[15].value, c.millivolts);
            EXPECT_EQ(offsets[15].prefix, 4);
            EXPECT_EQ(offsets[15].unit, "V");
            // Channel 0 staying at zero shows that the word landed in channel 15 alone.
            EXPECT_EQ(offsets[0].value, 0.0);
            d->deinitialize();
        }
    }
}

// Raw 0 gives the minimum of the selected range and each count adds one step. With -2048 mV and
// 0.0625 mV per count, 32768 lands on 0 and 65535 on 2047.9375. The two rows for type 23 differ
// only in range, so they show that the selection reaches the conversion.
TEST(SixteenGpChannels, RawSamplesConvertWithTheSelectedRange) {
    const struct {
        int type;
        uint16_t channel;
        uint16_t range;
        uint16_t raw;
        double millivolts;
    } cases[] = {
        {23, 0, 0, 0, -1650},  {23, 0, 1, 0, -18377.324685869586}, {22, 0, 0, 0, -2048},
        {22, 15, 0, 32768, 0}, {24, 16, 0, 65535, 2047.9375},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " channel " + std::to_string(c.channel));
        std::unique_ptr<MessageDispatcher> d = build(c.type);
        ASSERT_EQ(d->setGpRange(c.range, c.channel, false), Success);
        double value = 0;
        d->convertGpValue(c.raw, c.channel, value);
        EXPECT_DOUBLE_EQ(value, c.millivolts);
    }
}

// In these rows the range alone decides alpha, while the length depends on both settings: at rate
// 4, range 2 gives 128 and range 3 gives 32. A length of 1 goes with bypass.
TEST(SixteenFpgaBoard, DenoiserWindowFollowsRateAndChannel0Range) {
    const struct {
        int type;
        uint16_t rate;
        uint16_t range;
        uint32_t length;
        bool bypass;
        double alpha;
    } cases[] = {
        {17, 3, 3, 1, true, 2.0 / 1026.0},
        {17, 3, 0, 2, false, 2.0 / 258.0},
        {17, 6, 0, 512, false, 2.0 / 258.0},
        {17, 4, 2, 128, false, 2.0 / 258.0},
        {17, 4, 3, 32, false, 2.0 / 1026.0},
        // The Nox board's window is the same.
        {19, 5, 3, 64, false, 2.0 / 1026.0},
        {19, 3, 0, 2, false, 2.0 / 258.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + ": " + std::to_string(c.rate) + " " + std::to_string(c.range));
        std::unique_ptr<MessageDispatcher> d = build(c.type);
        ASSERT_EQ(d->initialize(), Success);
        ASSERT_EQ(d->setSamplingRate(c.rate, false), Success);
        ASSERT_EQ(d->setCurrentRange(c.range, 0, false), Success);
        const DispatcherProbe probe(*d);
        EXPECT_EQ(probe.rawDataFilterLength(), c.length);
        EXPECT_EQ(probe.rawDataFilterBypass(), c.bypass);
        // Alpha is compared only while the filter runs; the value in a bypassed row is not
        // checked.
        if (!c.bypass) {
            EXPECT_DOUBLE_EQ(probe.rawDataFilterAlpha(), c.alpha);
        }
        d->deinitialize();
    }
}

TEST(SixteenNoxBoard, InitialisationSelectsTheStimulusChannelsTheTemplateLeavesOut) {
    std::unique_ptr<MessageDispatcher> d = build(19);
    // Taken as a copy, so that initializeDevice() cannot change the bytes to compare with.
    const std::vector<uint8_t> before = d->getTxMessage();
    EXPECT_EQ(std::vector<uint8_t>(before.begin() + 13, before.begin() + 16), (std::vector<uint8_t>{63, 63, 3}));
    d->initializeDevice();
    const std::vector<uint8_t> &after = d->getTxMessage();
    // The three bytes carry 7 + 7 + 2 = 16 selection bits. Going from 63 to 127 sets the top one
    // of the seven in each of the first two bytes, after which all 16 are set.
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + 13, after.begin() + 16), (std::vector<uint8_t>{127, 127, 3}));
}

TEST(SixteenNoxBoard, OffsetsAndStimulusFiltersAreItsOwn) {
    std::unique_ptr<MessageDispatcher> d = build(19);
    RangedMeasurement_t offsets;
    ASSERT_EQ(d->getVoltageOffsetRange(offsets), Success);
    EXPECT_EQ(offsets.min, -15000.0);
    EXPECT_EQ(offsets.max, 15000.0);
    EXPECT_EQ(offsets.step, 1.0);
    EXPECT_EQ(offsets.prefix, 4);
    std::vector<Measurement_t> options;
    uint16_t defaultIdx = 9;
    int16_t rangeOffset = 0;
    ASSERT_EQ(d->getVoltageStimulusLpfs(options, defaultIdx, rangeOffset), Success);
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].value, 100.0);
    EXPECT_EQ(options[0].prefix, noPrefixIndex);
    EXPECT_EQ(options[1].value, 10.0);
    EXPECT_EQ(options[1].prefix, kiloPrefix);
    EXPECT_EQ(defaultIdx, 0);
}

// 15000 splits into 24 in the low seven bits and 117 above them. 16000 would still fit the 14
// bits, whose limit is 16383, so it is the coder's range and not the field width that holds it at
// 15000.
TEST(SixteenNoxBoard, InsertionPulseDurationTakesTheFreePairBetweenTpulseAndTstep) {
    // With every bit of Tpulse and Tstep set, the longest pulse writes its
    // 15000 ms into bytes 80 and 81 and leaves both neighbours whole; a
    // longer one is held at 15000 ms.
    for (double duration : {15000.0, 16000.0}) {
        SCOPED_TRACE(duration);
        std::unique_ptr<MessageDispatcher> d = build(19);
        // 268435455 is 2^28 - 1. The negative time below is -(2^27 - 1), which leaves one of the
        // 28 bits for the sign.
        ASSERT_EQ(d->setProtocolTime(1, ms(268435455), false), Success);
        ASSERT_EQ(d->setProtocolTime(2, ms(-134217727), false), Success);
        const DeviceDefinition_t &v = d->definition();
        const std::vector<uint8_t> before = d->getTxMessage();
        d->applyInsertionPulse(mV(-300), ms(duration));
        const std::vector<uint8_t> &after = d->getTxMessage();
        EXPECT_EQ(after[80], 15000 & 0x7F);
        EXPECT_EQ(after[81], 15000 >> 7);
        EXPECT_EQ(v.insertionPulseDurationCoder->decode(after), 15000.0);
        // The neighbours are compared as decoded values before and after the pulse, so a stray bit
        // in either one shows up as a changed time.
        EXPECT_EQ(v.protocolTimeCoders[1]->decodeValue(after), v.protocolTimeCoders[1]->decodeValue(before));
        EXPECT_EQ(v.protocolTimeCoders[2]->decodeValue(after), v.protocolTimeCoders[2]->decodeValue(before));
        EXPECT_EQ(v.insertionPulseVoltageCoder->decode(after), -300.0);
    }
}

// A measured-offset word of 0xFFFF on channel 0 reads as minus one LSB.
void expectMinusOneCount(int type, double lsb);

TEST(SixteenFpgaBoard, MeasuredOffsetCountsAreTheBoardsLsb) {
    // Only the first entry spells out the pair type; the second is converted to it.
    for (const auto &[type, lsb] : {std::pair<int, double>{17, 0.10663822980538525}, {18, 0.0625}}) {
        SCOPED_TRACE(type);
        expectMinusOneCount(type, lsb);
    }
}

// Registers 0 and 1 both carry 0xFF, giving the word 0xFFFF. Read as signed it is -1 count, so the
// result is the LSB itself, negated; read as unsigned it would be 65535 LSBs.
void expectMinusOneCount(int type, double lsb) {
    std::unique_ptr<MessageDispatcher> d = build(type);
    ASSERT_EQ(d->initialize(), Success);
    const DispatcherProbe probe(*d);
    const std::vector<uint16_t> row(d->getTotalChannelsNum(), 0);
    std::vector<uint8_t> bytes = newPacket(0, 0xFF, row);
    // The closing packet writes register 2, which belongs to channel 1, and so leaves channel 0's
    // word as it was.
    for (const std::vector<uint8_t> &p : {newPacket(1, 0xFF, row), newPacket(2, 0, row)}) {
        bytes.insert(bytes.end(), p.begin(), p.end());
    }
    probe.receive(bytes);
    std::vector<Measurement_t> offsets(16);
    ASSERT_EQ(d->getVoltageOffsets(offsets), Success);
    EXPECT_DOUBLE_EQ(offsets[0].value, -lsb);
    d->deinitialize();
}

} // namespace
} // namespace sixteenoverrides
} // namespace vx4test
