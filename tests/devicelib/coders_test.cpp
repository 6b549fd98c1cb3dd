/*
 * Checks coders that write a value into a run of bits in a byte message and read it back. The
 * tests start from a message filled with 0x55, and the byte-exact ones compare the whole message,
 * so a stray write outside the field fails just as a wrong value inside it does. Integer coders
 * are checked alone and joined in an ensemble; real-valued coders are also checked against what
 * encode() returns. Round trips, non-finite input and a field that overruns the message are
 * covered too.
 */
#include "devicelib/coders/coders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>

namespace {

using namespace vx4CommLib;
using Message = std::vector<uint8_t>;

// Alternating bits, so a coder that fails to clear a 1 or to set a 0 inside its field shows up.
constexpr uint8_t fill = 0x55;
constexpr size_t messageLength = 6;

Message filledMessage() {
    return Message(messageLength, fill);
}

// The message after writing, given as the bytes that differ from the fill.
Message expected(std::initializer_list<std::pair<size_t, uint8_t>> changes) {
    Message message = filledMessage();
    for (const auto &change : changes) {
        // The index is not checked and must be below messageLength; if a byte is listed twice, the
        // later value wins.
        message[change.first] = change.second;
    }
    return message;
}

DoubleCoderConfig_t doubleField(uint16_t byte, uint8_t bit, uint8_t bits, double resolution, double min, double max) {
    return {byte, bit, bits, resolution, min, max};
}

TEST(CommandCoders, IntegerCodersWriteOnlyTheirBits) {
    auto randomArray = [] {
        // make_unique cannot deduce a bare braced list, so its type is spelled out. Value 2 picks
        // entry 3 (0b011) for bits 2-4: 0x55 with those bits cleared is 0x41, and adding 0x0C
        // gives 0x4D.
        return std::make_unique<BoolRandomArrayCoder>(fieldWord(1, 2, 3), std::initializer_list<uint32_t>{0, 2, 3, 7});
    };
    const struct {
        const char *name;
        std::function<std::unique_ptr<BoolCoder>()> make;
        uint32_t value;
        Message bytes;
    } cases[] = {
        // 4 bits from bit 5 of byte 3: 0b11 into bits 5-6 of byte 3, 0b10 into bits 0-1 of byte 4.
        {"array across bytes", [] { return std::make_unique<BoolArrayCoder>(fieldWord(3, 5, 4)); }, 0b1011,
         expected({{3, 0x75}, {4, 0x56}})},
        {"array zero clears the field", [] { return std::make_unique<BoolArrayCoder>(fieldWord(3, 5, 4)); }, 0,
         expected({{3, 0x15}, {4, 0x54}})},
        // 11 bits from byte 2: 7 in byte 2, 4 in byte 3; bit 7 of a payload byte is never written.
        {"array full width", [] { return std::make_unique<BoolArrayCoder>(0x0B000002); }, 0x7FF,
         expected({{2, 0x7F}, {3, 0x5F}})},
        {"array keeps the low bits only", [] { return std::make_unique<BoolArrayCoder>(fieldWord(1, 0, 2)); }, 0xFE,
         expected({{1, 0x56}})},
        {"negated", [] { return std::make_unique<BoolNegatedArrayCoder>(fieldWord(1, 0, 4)); }, 0b0001,
         expected({{1, 0x5E}})},
        {"one-hot", [] { return std::make_unique<BoolOneHotCoder>(fieldWord(1, 0, 4)); }, 3, expected({{1, 0x58}})},
        {"one-hot modulo 32", [] { return std::make_unique<BoolOneHotCoder>(fieldWord(1, 0, 4)); }, 35,
         expected({{1, 0x58}})},
        {"random array", randomArray, 2, expected({{1, 0x4D}})},
        {"random array beyond the table", randomArray, 9, expected({{1, 0x41}})},
    };
    for (const auto &c : cases) {
        Message message = filledMessage();
        c.make()->encode(c.value, message);
        EXPECT_EQ(message, c.bytes) << c.name;
    }
}

TEST(CommandCoders, EnsembleSplitsItsCodeLeastSignificantBitsFirst) {
    BoolArrayCoder low(fieldWord(1, 0, 3));
    BoolArrayCoder high(fieldWord(2, 0, 2));
    EnsembleCoder ensemble;
    // The order of adding decides which bits each coder gets: the first takes the low 3 bits of
    // the code, the second the next 2. 0b10110 therefore puts 0b110 into byte 1 and 0b10 into byte
    // 2.
    ensemble.addCoder(&low);
    ensemble.addCoder(&high);
    ensemble.addCode(0b00000);
    ensemble.addCode(0b10110);
    EXPECT_EQ(ensemble.getBytesNum(), 0);

    Message message = filledMessage();
    ensemble.encode(1, message);
    EXPECT_EQ(message, expected({{1, 0x56}, {2, 0x56}}));
    EXPECT_EQ(ensemble.decode(message), 1u);

    // A value beyond the table writes the first code.
    ensemble.encode(7, message);
    EXPECT_EQ(message, expected({{1, 0x50}, {2, 0x54}}));
    EXPECT_EQ(ensemble.decode(message), 0u);
}

TEST(CommandCoders, RealCodersClampRoundAndReturnWhatTheyWrote) {
    const struct {
        const char *name;
        std::function<std::unique_ptr<DoubleCoder>()> make;
        double value;
        Message bytes;
        // What encode() returns: the value after clamping and rounding, not the one asked for.
        // Offset binary counts steps from the minimum, so (2.26 + 10) / 0.5 = 24.52 becomes 25
        // (0x19), and 25 * 0.5 - 10 is 2.5. In the two signed formats half steps round away from
        // zero.
        double written;
    } cases[] = {
        // -1.0 / 0.0625 = -16, in 14-bit two's complement 0x3FF0.
        {"twos complement negative",
         [] { return std::make_unique<DoubleTwosCompCoder>(doubleField(2, 0, 14, 0.0625, -511, 511)); }, -1.0,
         expected({{2, 0x70}, {3, 0x7F}}), -1.0},
        {"twos complement clamped",
         [] { return std::make_unique<DoubleTwosCompCoder>(doubleField(2, 0, 14, 0.0625, -511, 511)); }, 600.0,
         expected({{2, 0x70}, {3, 0x3F}}), 511.0},
        {"twos complement half step up",
         [] { return std::make_unique<DoubleTwosCompCoder>(doubleField(2, 0, 14, 1.0, -100, 100)); }, 2.5,
         expected({{2, 0x03}, {3, 0x00}}), 3.0},
        {"twos complement half step down",
         [] { return std::make_unique<DoubleTwosCompCoder>(doubleField(2, 0, 14, 1.0, -100, 100)); }, -2.5,
         expected({{2, 0x7D}, {3, 0x7F}}), -3.0},
        {"offset binary minimum",
         [] { return std::make_unique<DoubleOffsetBinaryCoder>(doubleField(2, 0, 8, 0.5, -10, 10)); }, -10.0,
         expected({{2, 0x00}, {3, 0x54}}), -10.0},
        {"offset binary rounds",
         [] { return std::make_unique<DoubleOffsetBinaryCoder>(doubleField(2, 0, 8, 0.5, -10, 10)); }, 2.26,
         expected({{2, 0x19}, {3, 0x54}}), 2.5},
        {"offset binary clamped below",
         [] { return std::make_unique<DoubleOffsetBinaryCoder>(doubleField(2, 0, 8, 0.5, -10, 10)); }, -50.0,
         expected({{2, 0x00}, {3, 0x54}}), -10.0},
        // 16 with bit 10 set is 1040.
        {"sign and magnitude negative",
         [] { return std::make_unique<DoubleSignAbsCoder>(doubleField(2, 0, 11, 0.0625, -64, 64)); }, -1.0,
         expected({{2, 0x10}, {3, 0x58}}), -1.0},
        {"sign and magnitude half step",
         [] { return std::make_unique<DoubleSignAbsCoder>(doubleField(2, 0, 11, 0.0625, -64, 64)); }, 0.03125,
         expected({{2, 0x01}, {3, 0x50}}), 0.0625},
        {"sign and magnitude half step negative",
         [] { return std::make_unique<DoubleSignAbsCoder>(doubleField(2, 0, 11, 1.0, -64, 64)); }, -2.5,
         expected({{2, 0x03}, {3, 0x58}}), -3.0},
        {"sign and magnitude clamped",
         [] { return std::make_unique<DoubleSignAbsCoder>(doubleField(2, 0, 11, 1.0, -64, 64)); }, -1000.0,
         expected({{2, 0x40}, {3, 0x58}}), -64.0},
    };
    for (const auto &c : cases) {
        Message message = filledMessage();
        EXPECT_DOUBLE_EQ(c.make()->encode(c.value, message), c.written) << c.name;
        EXPECT_EQ(message, c.bytes) << c.name;
    }
}

TEST(CommandCoders, NonFiniteValuesLeaveTheFieldAlone) {
    std::vector<std::unique_ptr<DoubleCoder>> coders;
    coders.push_back(std::make_unique<DoubleTwosCompCoder>(doubleField(2, 3, 14, 0.5, -100, 100)));
    coders.push_back(std::make_unique<DoubleOffsetBinaryCoder>(doubleField(2, 3, 14, 0.5, -100, 100)));
    coders.push_back(std::make_unique<DoubleSignAbsCoder>(doubleField(2, 3, 14, 0.5, -100, 100)));
    for (auto &coder : coders) {
        Message message = filledMessage();
        // 12.5 is exactly 25 steps of 0.5, so the field holds a known value that differs from the
        // fill before the bad values arrive.
        const double before = coder->encode(12.5, message);
        const Message written = message;
        for (double bad :
             {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
            // The result has to describe what the field still holds, so it stays at 12.5.
            EXPECT_DOUBLE_EQ(coder->encode(bad, message), before);
            EXPECT_EQ(message, written);
        }
    }
}

TEST(CommandCoders, DecodeInvertsEncode) {
    std::mt19937 random(7);
    std::vector<std::unique_ptr<DoubleCoder>> realCoders;
    // The 28-bit field takes its full range, -2^27 to 2^27 - 1, and ends in the last byte of the
    // message. The 12-bit one also uses every code: (523.75 + 500) / 0.25 = 4095.
    realCoders.push_back(std::make_unique<DoubleTwosCompCoder>(doubleField(1, 4, 28, 1.0, -134217728, 134217727)));
    realCoders.push_back(std::make_unique<DoubleOffsetBinaryCoder>(doubleField(2, 1, 12, 0.25, -500, 523.75)));
    realCoders.push_back(std::make_unique<DoubleSignAbsCoder>(doubleField(1, 6, 14, 0.13427734375, -1000, 1000)));
    for (auto &coder : realCoders) {
        std::uniform_real_distribution<double> values(coder->getMinValue(), coder->getMaxValue());
        for (int i = 0; i < 200; i++) {
            Message message = filledMessage();
            const double value = values(random);
            const double written = coder->encode(value, message);
            // Rounding to nearest is off by at most half a step; the tiny factor leaves room for
            // floating-point error.
            EXPECT_NEAR(written, value, coder->getResolution() / 2 * (1 + 1e-12));
            EXPECT_DOUBLE_EQ(coder->decode(message), written);
        }
        for (double limit : {coder->getMinValue(), coder->getMaxValue()}) {
            Message message = filledMessage();
            coder->encode(limit, message);
            // A limit need not be a multiple of the step: 1000 / 0.13427734375 is about 7447.3, so
            // a full step of error is allowed.
            EXPECT_NEAR(coder->decode(message), limit, coder->getResolution());
        }
    }

    BoolArrayCoder array(fieldWord(1, 3, 9));
    BoolNegatedArrayCoder negated(fieldWord(1, 3, 9));
    BoolOneHotCoder oneHot(fieldWord(1, 3, 9));
    // The entries are unsorted and 300 needs all 9 bits. decode() returns a position in this
    // table, not the code.
    BoolRandomArrayCoder randomArray(fieldWord(1, 3, 9), {5, 17, 300, 9});
    // One-hot coding spends one bit on each value, so 9 bits end at value 8. The three coders
    // share one field, and each must overwrite what the previous one left.
    for (uint32_t value = 0; value < 9; value++) {
        Message message = filledMessage();
        array.encode(value, message);
        EXPECT_EQ(array.decode(message), value);
        negated.encode(value, message);
        EXPECT_EQ(negated.decode(message), value);
        oneHot.encode(value, message);
        EXPECT_EQ(oneHot.decode(message), value);
    }
    for (uint32_t value = 0; value < 4; value++) {
        Message message = filledMessage();
        randomArray.encode(value, message);
        EXPECT_EQ(randomArray.decode(message), value);
    }
    Message message = filledMessage();
    // The plain coder puts 6, which the table lacks, into the shared field; the 4 read back is the
    // table's size, one past its last index.
    array.encode(6, message);
    EXPECT_EQ(randomArray.decode(message), 4u) << "a code outside the table decodes beyond it";
}

TEST(CommandCoders, FieldOutsideTheMessageIsNeverWritten) {
    // Six bits from bit 4 need bits 4-6 of byte 5 and bits 0-2 of byte 6, and the message ends at
    // byte 5.
    BoolArrayCoder coder(fieldWord(5, 4, 6));
    EXPECT_EQ(coder.getBytesNum(), 2);
    EXPECT_FALSE(coder.fitsIn(messageLength));
    Message message = filledMessage();
    coder.encode(0x3F, message);
    // The half that would fit into byte 5 is not written either: a field goes in whole or not at
    // all.
    EXPECT_EQ(message, filledMessage());
    EXPECT_EQ(coder.decode(message), 0u);
}

} // namespace
