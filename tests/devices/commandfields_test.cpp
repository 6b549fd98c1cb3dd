// Every device class's command fields as plain rows: where each field lies
// (first byte, first bit, width) and, for a field of a real value, its
// resolution, limits and coding; the codes of its table fields, and the
// bytes every code of a field split over several places writes; the protocol
// check limits; the denoiser rule of each class; the washer's pauses.
// Each row is checked by encoding through the class's own coders (no
// simulator), and the bits they write are compared with reference encoders
// written here from the codings alone: the simulator decodes with the
// devices' own coders, so only rows like these can tell a wrong number or a
// wrong coding in a device table.
#include "devicelib/messagedispatcher.h"
#include "platform/clock/clock.h"
#include "tests/devices/classrows.h"
#include "tests/devices/commandcases.h"
#include "tests/devices/commandfieldrows.h"
#include "tests/devices/definitionview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vx4test {
namespace commandfields {
namespace {

CommandCoder *findField(const DeviceDefinition_t &definition, const std::string &name) {
    for (const NamedField_t &f : definitionFields(definition)) {
        if (f.name == name) {
            return f.coder;
        }
    }
    return nullptr;
}

// A message of `length` zero bytes with the bits of the field set: 7 payload
// bits per byte after the first, from `bit` of `byte` on.
std::vector<uint8_t> fieldBits(size_t length, size_t byte, unsigned bit, unsigned bits) {
    std::vector<uint8_t> message(length, 0);
    for (unsigned i = 0; i < bits; i++) {
        const size_t at = byte + (bit + i) / 7;
        if (at < length) {
            message[at] |= static_cast<uint8_t>(1u << ((bit + i) % 7));
        }
    }
    return message;
}

double roundTrip(DoubleCoder &coder, double value, size_t length) {
    std::vector<uint8_t> message(length, 0);
    coder.encode(value, message);
    return coder.decode(message);
}

// ---- Reference coding, written from the coders' description alone: the
// raw bits a value must leave in its field, whatever the project's coders do.

int64_t stepsHalfAway(double steps) {
    return static_cast<int64_t>(steps < 0 ? std::ceil(steps - 0.5) : std::floor(steps + 0.5));
}

// The field's bits for `value` (clamped to the row's limits), or nothing
// when the row's coding cannot write it (a negative value of an unsigned row).
bool referenceBits(const FieldRow_t &row, double value, uint32_t &bits) {
    const double v = std::min(std::max(value, row.min), row.max);
    const uint64_t mask = (uint64_t(1) << row.bits) - 1;
    const uint64_t top = uint64_t(1) << (row.bits - 1);
    switch (row.coding) {
    case OffsetBin:
        bits = static_cast<uint32_t>(static_cast<uint64_t>(stepsHalfAway((v - row.min) / row.resolution)) & mask);
        return true;
    case TwosComp:
        bits = static_cast<uint32_t>(static_cast<uint64_t>(stepsHalfAway(v / row.resolution)) & mask);
        return true;
    case SignMag: {
        const int64_t n = stepsHalfAway(v / row.resolution);
        const uint64_t magnitude = static_cast<uint64_t>(n < 0 ? -n : n);
        bits = static_cast<uint32_t>((magnitude + (v < 0 ? top : 0)) & mask);
        return true;
    }
    case Unsigned: {
        const int64_t n = stepsHalfAway(v / row.resolution);
        bits = static_cast<uint32_t>(static_cast<uint64_t>(n) & mask);
        return n >= 0;
    }
    }
    return false;
}

// The reference encoders on the worked examples of the coders' description.
TEST(CommandFields, ReferenceCodingsFollowTheirDescriptions) {
    const struct {
        FieldRow_t row;
        double value;
        uint32_t bits;
    } cases[] = {
        {{{}, "sign and magnitude", 0, 0, 11, 0.0625, -511, 511, SignMag}, -1.0, 1040},
        {{{}, "sign and magnitude, half a step", 0, 0, 11, 0.0625, -511, 511, SignMag}, 0.03125, 1},
        {{{}, "sign and magnitude, 16 bits", 0, 0, 16, 0.0625, -2000, 2000, SignMag}, -1.0, 0x8010},
        {{{}, "sign and magnitude, pulse voltage", 0, 0, 13, 1250.0 / 2047, -1200, 1200, SignMag},
         -1200,
         0x1000 | 1965},
        {{{}, "two's complement", 0, 0, 16, 0.0625, -2000, 2000, TwosComp}, -1.0, 0xFFF0},
        {{{}, "two's complement, clamped", 0, 0, 16, 0.0625, -511, 511, TwosComp}, 600, 511 * 16},
        {{{}, "two's complement, half a step down", 0, 0, 8, 1, -100, 100, TwosComp}, -2.5, 0xFD},
        {{{}, "offset binary, minimum", 0, 0, 8, 0.5, -10, 10, OffsetBin}, -10, 0},
        {{{}, "offset binary", 0, 0, 8, 0.5, -10, 10, OffsetBin}, 2.26, 25},
        {{{}, "unsigned", 0, 0, 4, 2, 0, 30}, 30, 15},
    };
    for (const auto &c : cases) {
        uint32_t bits = 0;
        EXPECT_TRUE(referenceBits(c.row, c.value, bits)) << c.row.field;
        EXPECT_EQ(bits, c.bits) << c.row.field;
    }
    uint32_t bits = 0;
    EXPECT_FALSE(referenceBits({{}, "unsigned", 0, 0, 8, 1, -100, 100}, -1, bits)) << "a negative unsigned value";
}

// True when the code of `value` fits the field without wrapping, so that
// reading the field back must give the value.
bool holdsValue(const FieldRow_t &row, double value) {
    const int64_t span = int64_t(1) << row.bits;
    const int64_t half = span / 2;
    const int64_t n = stepsHalfAway((row.coding == OffsetBin ? value - row.min : value) / row.resolution);
    switch (row.coding) {
    case SignMag:
        return n > -half && n < half;
    case TwosComp:
        return n >= -half && n < half;
    case OffsetBin:
    case Unsigned:
        return n >= 0 && n < span;
    }
    return false;
}

// Values on the field's grid worth a look: both limits, one step either side
// of zero, -1 and +1 in the field's unit, and a value inside each half.
std::vector<double> codingProbes(const FieldRow_t &row) {
    std::vector<double> values;
    const double r = row.resolution;
    const auto add = [&](double v) {
        if (v >= row.min && v <= row.max) {
            values.push_back(v);
        }
    };
    if (row.coding == OffsetBin) {
        const double k = std::floor((row.max - row.min) / r + 1e-9);
        for (double steps : {0.0, 1.0, std::floor(k / 3), k - 1, k}) {
            add(row.min + steps * r);
        }
        add(row.min + std::round(-row.min / r) * r);
        add(row.min + std::round((-1 - row.min) / r) * r);
        return values;
    }
    const double low = std::ceil(row.min / r - 1e-9), high = std::floor(row.max / r + 1e-9);
    for (double steps : {low, std::ceil(low / 3), -1.0, 1.0, std::floor(high / 3), high}) {
        add(steps * r);
    }
    add(-std::max(1.0, std::round(1 / r)) * r);
    add(std::max(1.0, std::round(1 / r)) * r);
    return values;
}

// The raw bits each probe leaves in the field are the row's coding of it,
// and reading them back gives the value wherever its code fits the field.
void expectCoding(const FieldRow_t &row, DoubleCoder &coder, size_t length) {
    for (double value : codingProbes(row)) {
        SCOPED_TRACE("value " + std::to_string(value));
        uint32_t expected = 0;
        ASSERT_TRUE(referenceBits(row, value, expected)) << "the row reaches below 0 and names no signed coding";
        std::vector<uint8_t> message(length, 0);
        coder.encode(value, message);
        EXPECT_EQ(coder.decodeValue(message), expected) << "raw bits of the field";
        if (holdsValue(row, value)) {
            std::vector<uint8_t> sent(length, 0);
            coder.encodeValue(expected, sent);
            EXPECT_NEAR(coder.decode(sent), value, 1e-9 * std::fabs(row.resolution) + 1e-12)
                << "the bits the board gets read back as another value";
        }
    }
}

// One row on one class; a missing class or field ends this check only.
void expectField(const FieldRow_t &row, int type) {
    SCOPED_TRACE("type " + std::to_string(type) + " " + row.field);
    const std::unique_ptr<MessageDispatcher> d = buildRegistered(type, "FIELDS01");
    ASSERT_NE(d, nullptr);
    const DeviceDefinition_t &v = d->definition();
    CommandCoder *coder = findField(v, row.field);
    ASSERT_NE(coder, nullptr) << "no such field";
    const size_t length = v.txMessage.size();
    std::vector<uint8_t> all(length, 0);
    coder->encodeValue(0xFFFFFFFFu, all);
    EXPECT_EQ(all, fieldBits(length, row.byte, row.bit, row.bits))
        << "expected byte " << row.byte << " bit " << int(row.bit) << " width " << int(row.bits) << ", found "
        << coder->getInitialByte() << " " << int(coder->getInitialBit()) << " " << int(coder->getBitsNum());
    if (row.resolution == 0.0) {
        return;
    }
    auto *value = dynamic_cast<DoubleCoder *>(coder);
    ASSERT_NE(value, nullptr) << "not a field of a real value";
    const double tolerance = 1e-9 * std::fabs(row.resolution);
    EXPECT_NEAR(value->getResolution(), row.resolution, tolerance);
    EXPECT_NEAR(value->getMinValue(), row.min, tolerance);
    EXPECT_NEAR(value->getMaxValue(), row.max, tolerance);
    // Three steps above the lowest value the field holds come back whole, a
    // value 0.4 step beyond them as well (unless the field is narrower than
    // its range and wraps its top code, as the 2-bit Vamp does); values
    // beyond the limits are held at them.
    const double lowest = roundTrip(*value, row.min, length);
    const double step3 = lowest + 3 * row.resolution;
    const bool holdsItsRange = std::fabs(roundTrip(*value, row.max, length) - row.max) <= row.resolution;
    if (holdsItsRange && step3 <= row.max) {
        EXPECT_NEAR(roundTrip(*value, step3, length), step3, tolerance);
        EXPECT_NEAR(roundTrip(*value, step3 + 0.4 * row.resolution, length), step3, tolerance);
    }
    EXPECT_EQ(roundTrip(*value, row.min - 10 * row.resolution, length), lowest);
    EXPECT_EQ(roundTrip(*value, row.max + 10 * row.resolution, length), roundTrip(*value, row.max, length));
    expectCoding(row, *value, length);
}

void expectFields(const FieldRow_t *rows, size_t count) {
    for (size_t r = 0; r < count; r++) {
        for (int type : rows[r].types) {
            expectField(rows[r], type);
        }
    }
}

template <size_t N> void expectFields(const FieldRow_t (&rows)[N]) {
    expectFields(rows, N);
}

TEST(CommandFields, TwoAndFourChannelClasses) {
    expectFields(twoFourFields);
}

TEST(CommandFields, OneChannelClasses) {
    expectFields(oneChannelFields);
}

TEST(CommandFields, NanoporeClasses) {
    expectFields(nanoporeFields);
}

TEST(CommandFields, SixteenChannelClasses) {
    expectFields(sixteenFields);
}

// ---- Codes of the table fields: code i is what index i writes, and the
// table has exactly as many entries (so the last code is the last rate's).

struct CodeRow_t {
    List_t<int> types;
    const char *field; // a field that takes a table index
    List_t<uint32_t> codes;
};

const CodeRow_t fieldCodes[] = {
    {{56}, "sampling rate", {17, 8}},
    {{46, 57}, "sampling rate", {1, 9, 17}},
    {{47, 58}, "sampling rate", {5, 11, 17, 24, 32}},
    {{46, 47, 56, 57, 58}, "current range 0", {1, 0}},
    {{46, 47, 56, 57, 58}, "current range 1", {1, 0}},
    {{69, 33, 34, 35, 38, 36, 37}, "sampling rate", {0, 1, 2, 3, 8, 9, 10}},
    {{69, 33, 34, 35, 38, 36, 37}, "current range 0", {0, 2, 3, 7}},
    {{31, 32}, "sampling rate", {48, 49, 50, 51, 52, 8, 9, 10}},
    {{31, 32}, "current range 0", {0, 0, 1}},
    {{39, 40}, "sampling rate", {16, 17, 18, 19, 20, 8, 9, 10}},
    {{39}, "current range 0", {4, 2, 0, 1}},
    {{40}, "current range 0", {2}},
    {{0, 1, 6, 7}, "current range 0", {0, 2, 3, 7}},
    {{0, 1, 6, 8, 3}, "sampling rate", {0, 1, 2, 3, 8, 9, 10}},
    {{8, 3}, "current range 0", {0, 3}},
    {{61, 62, 63, 67}, "sampling rate", {0, 1, 2, 3, 8, 9, 10}},
    {{61, 62, 63, 67}, "current range 0", {0, 2, 3, 7}},
    {{62, 67}, "current range 1", {0, 4, 6, 14}},
    {{28, 29}, "current range 0", {1, 0}},
    {{44, 42, 41, 43}, "sampling rate", {0, 1, 2, 3, 8, 9, 10}},
    {{44, 42, 41, 43}, "current range 0", {0, 2, 3, 7}},
    {{48}, "sampling rate", {0, 1, 2, 3, 8, 9, 10}},
    {{49}, "current range 0", {1, 0}},
    {{52}, "sampling rate", {0x10, 0x11, 0x12, 0x13, 0x04, 0x05}},
    {{53}, "sampling rate", {0, 1, 2, 3, 4, 5, 6, 7}},
    {{53}, "current range 0", {1, 3, 5, 7, 0, 2, 4, 6}},
    {{9, 15}, "sampling rate", {0, 1, 2, 3, 4, 5, 6, 7}},
    {{9, 15}, "current range 0", {0, 3}},
    {{13, 14, 12, 55}, "current range 0", {0, 2, 3, 7}},
    {{10, 4}, "current range 0", {2, 3, 7}},
    {{10, 4, 12, 55}, "sampling rate", {0, 1, 2, 3, 8, 9, 10}},
    {{11}, "sampling rate", {0x20, 0x21, 0x22, 0x23, 0x14, 0x15, 0x06, 0x07}},
    {{16, 17, 18, 19}, "sampling rate", {0, 1, 2, 3, 8, 9, 10}},
    {{16, 17, 18, 19}, "current range 0", {0, 2, 3, 7}},
    {{20, 21, 22, 23}, "sampling rate", {16, 17, 18, 19, 8, 9, 10}},
    {{24}, "sampling rate", {16, 18, 19, 20, 8, 9, 10}},
    {{20, 21, 22, 23, 24}, "current range 0", {1, 0}},
    {{45}, "sampling rate", {3, 19, 34, 50, 69, 85, 104}},
    {{45}, "current range 0", {0, 2, 1, 3}},
    // Filter options, inverted where option 0 writes 1.
    {{69, 35, 38, 33, 34, 36, 37, 12, 55, 27, 61, 62, 63, 67, 44, 41, 42, 43, 16, 17, 19, 48},
     "stimulus low-pass",
     {1, 0}},
    {{46, 47, 56, 57, 58, 49}, "stimulus low-pass", {1}},
    {{18}, "stimulus low-pass", {0, 1}},
    {{31, 32}, "stimulus low-pass", {0, 1, 2}},
    {{45, 54}, "stimulus low-pass", {3, 0, 1, 2}},
    // Voltage and voltage-reference ranges, general-purpose ranges, device options.
    {{12}, "voltage range", {1}},
    {{28, 29}, "voltage range", {1, 0}},
    {{31, 32, 61, 62, 63, 67, 17, 18, 49}, "voltage-reference range", {0}},
    {{22, 23, 24}, "voltage-reference range", {1, 6}},
    {{21}, "voltage-reference range", {1, 2}},
    {{20}, "voltage-reference range", {0}},
    {{23, 24}, "general-purpose range 0", {0, 1}},
    {{52}, "option 0", {0, 1, 2, 3}},
    // The sine boards' own protocol fields: Triangular runs as cyclic voltammetry.
    {{64, 66}, "protocol selection", {0, 7, 2, 3, 4, 5, 6, 7, 8, 15, 10, 11, 12, 13, 14, 15}},
};

// Entries of the table a table field indexes.
size_t tableSize(const DeviceDefinition_t &v, const std::string &field) {
    const auto index = [&](const char *prefix) { return std::stoul(field.substr(std::string(prefix).size())); };
    if (field == "sampling rate") {
        return v.samplingRatesNum;
    }
    if (field.rfind("current range ", 0) == 0) {
        return v.currentRangesNum;
    }
    if (field == "stimulus low-pass") {
        return v.voltageStimulusLpfOptionsNum;
    }
    if (field == "protocol selection") {
        return v.protocolsNames.size();
    }
    if (field == "voltage range") {
        return v.voltageRangesNum;
    }
    if (field == "voltage-reference range") {
        return v.voltageReferenceRangesNum;
    }
    if (field.rfind("general-purpose range ", 0) == 0) {
        return v.gpRangesNum.at(index("general-purpose range "));
    }
    return v.deviceOptionsChoices.at(index("option ")).size();
}

TEST(CommandFields, TableFieldsWriteTheirCodes) {
    for (const CodeRow_t &row : fieldCodes) {
        for (int type : row.types) {
            SCOPED_TRACE("type " + std::to_string(type) + " " + row.field);
            const std::unique_ptr<MessageDispatcher> d = buildRegistered(type, "FIELDS01");
            ASSERT_NE(d, nullptr);
            const DeviceDefinition_t &v = d->definition();
            auto *coder = dynamic_cast<BoolCoder *>(findField(v, row.field));
            ASSERT_NE(coder, nullptr) << "no such table field";
            EXPECT_EQ(tableSize(v, row.field), row.codes.size());
            uint32_t index = 0;
            for (uint32_t code : row.codes) {
                std::vector<uint8_t> message(v.txMessage.size(), 0);
                coder->encode(index, message);
                EXPECT_EQ(coder->decodeValue(message), code) << "index " << index;
                index++;
            }
        }
    }
}

// ---- Table fields told as the bytes they write (settings split over several
// fields, one-hot fields, codes shifted into their byte): what each index
// leaves in the whole message, byte by byte (bytes not named stay 0), for
// every index.

struct ByteAt_t {
    uint16_t byte;
    uint8_t value;
};

struct ByteCodeRow_t {
    List_t<int> types;
    const char *field; // a field that takes a table index
    List_t<List_t<ByteAt_t>> bytesOfIndex;
};

const ByteCodeRow_t byteCodeFields[] = {
    // Nanopore reader HC KT06g: code bits 0-3 and 4-5 in byte 2, bit 6 in byte 14.
    {{30},
     "sampling rate",
     {{}, {{2, 1}}, {{2, 2}}, {{2, 3}}, {{2, 4}}, {{2, 5}, {14, 1}}, {{2, 6}, {14, 1}}, {{2, 7}, {14, 1}}}},
    // KT08b: the rate index in byte 2 bits 0-3, two bits more there, two in byte 14.
    {{54},
     "sampling rate",
     {{{2, 0x30}},
      {{2, 0x31}},
      {{2, 0x32}},
      {{2, 0x23}, {14, 1}},
      {{2, 0x14}, {14, 2}},
      {{2, 0x15}, {14, 3}},
      {{2, 0x06}, {14, 3}},
      {{2, 0x07}, {14, 3}}}},
    // KT03ce: two bits at byte 8 bit 1, the third at byte 9 bit 4.
    {{48}, "current range 0", {{}, {{8, 0x02}}, {{8, 0x06}}, {{8, 0x06}, {9, 0x10}}}},
    // Nanopore readers HC V01 and V02: the rate codes 1, 5, 7, 9, 11, 12 (and
    // 14) in byte 2 bits 2-6.
    {{28}, "sampling rate", {{{2, 0x04}}, {{2, 0x14}}, {{2, 0x1C}}, {{2, 0x24}}, {{2, 0x2C}}, {{2, 0x30}}}},
    {{29},
     "sampling rate",
     {{{2, 0x04}}, {{2, 0x14}}, {{2, 0x1C}}, {{2, 0x24}}, {{2, 0x2C}}, {{2, 0x30}}, {{2, 0x38}}}},
    // Vuzivi: channels 0 and 2 set their one bit only for +-100 nA; channels 1
    // and 3 set bit 3 + i of their byte for range i.
    {{31, 32}, "current range 0", {{}, {}, {{3, 0x01}}}},
    {{31, 32}, "current range 1", {{{5, 0x08}}, {{5, 0x10}}, {{5, 0x20}}}},
    {{31, 32}, "current range 2", {{}, {}, {{6, 0x01}}}},
    {{31, 32}, "current range 3", {{{8, 0x08}}, {{8, 0x10}}, {{8, 0x20}}}},
};

// The coder of a table field as the definition holds it: a field split over
// several places is one ensemble there, where definitionFields names its parts.
BoolCoder *wholeTableField(const DeviceDefinition_t &v, const std::string &field) {
    const std::string currentRange = "current range ";
    if (field == "sampling rate") {
        return v.samplingRateCoder;
    }
    if (field.rfind(currentRange, 0) == 0) {
        const size_t channel = std::stoul(field.substr(currentRange.size()));
        return channel < v.currentRangeCoders.size() ? v.currentRangeCoders[channel] : nullptr;
    }
    return dynamic_cast<BoolCoder *>(findField(v, field));
}

TEST(CommandFields, TableFieldsWriteEveryCodeAsBytes) {
    for (const ByteCodeRow_t &row : byteCodeFields) {
        for (int type : row.types) {
            SCOPED_TRACE("type " + std::to_string(type) + " " + row.field);
            const std::unique_ptr<MessageDispatcher> d = buildRegistered(type, "FIELDS01");
            ASSERT_NE(d, nullptr);
            const DeviceDefinition_t &v = d->definition();
            BoolCoder *coder = wholeTableField(v, row.field);
            ASSERT_NE(coder, nullptr) << "no such table field";
            EXPECT_EQ(tableSize(v, row.field), row.bytesOfIndex.size());
            uint32_t index = 0;
            for (const List_t<ByteAt_t> &bytes : row.bytesOfIndex) {
                std::vector<uint8_t> expected(v.txMessage.size(), 0);
                for (const ByteAt_t &b : bytes) {
                    expected.at(b.byte) = b.value;
                }
                std::vector<uint8_t> message(v.txMessage.size(), 0);
                coder->encode(index, message);
                EXPECT_EQ(message, expected) << "index " << index;
                index++;
            }
        }
    }
}

// ---- Protocol check limits of the one-channel classes: Vhold in the
// Constant protocol passes at both limits and one step inside them, and
// fails one millivolt beyond.

struct CheckLimitRow_t {
    List_t<int> types;
    double min;
    double max;
    int voltageRange = -1; // selected first when not -1 (the limits follow it)
};

const CheckLimitRow_t oneChannelCheckLimits[] = {
    {{0, 1, 2, 5, 6}, -2000, 2000}, {{7, 11}, -2048, 2047},    {{8, 3, 15}, -500, 500},
    {{9, 55}, -511, 511},           {{13, 14, 12}, -700, 700}, {{10, 4}, -1800, 1800},
};

// The other families, as their device descriptions give the check ranges.
const CheckLimitRow_t otherCheckLimits[] = {
    // Two- and four-channel classes.
    {{46, 47, 56, 57, 58}, -500, 500},
    {{69}, -700, 700},
    {{31, 32}, -500, 500},
    {{35, 38, 68}, -500, 500},
    {{39, 40}, -500, 500},
    {{33, 34}, -500, 500},
    {{36, 37, 64}, -500, 500},
    // Nanopore readers: the limits of the selected voltage range.
    {{25, 26, 27, 28, 29, 30}, -700, 700, 0},
    {{25, 26, 27, 28, 29, 30}, -2000, 2000, 1},
    {{59, 60}, -700, 700},
    {{61, 62, 63, 67}, -500, 500},
    // Sixteen-channel classes and chip boards.
    {{44, 45, 65, 66, 70}, -500, 500},
    {{17, 18}, -500, 500},
    {{16}, -511, 512},
    {{19}, -511, 511},
    {{20, 21, 22, 23, 24}, -511, 512},
    {{41, 42, 43}, -511, 512},
    {{48}, -512, 511},
    {{49, 50, 51, 52}, -500, 500},
    {{53}, -500, 500},
    {{54}, -500, 500},
};

// Vhold in the Constant protocol passes at both limits and one millivolt
// inside them, and fails one millivolt beyond.
void expectCheckLimits(const CheckLimitRow_t *rows, size_t count) {
    for (size_t r = 0; r < count; r++) {
        const CheckLimitRow_t &row = rows[r];
        for (int type : row.types) {
            const std::unique_ptr<MessageDispatcher> d = buildRegistered(type, "FIELDS01");
            ASSERT_NE(d, nullptr) << type;
            if (row.voltageRange >= 0) {
                ASSERT_EQ(d->setVoltageRange(static_cast<uint16_t>(row.voltageRange), false), Success) << type;
            }
            std::string message;
            ASSERT_EQ(d->checkSelectedProtocol(0, message), Success) << type;
            const struct {
                double millivolts;
                bool passes;
            } cases[] = {{row.max - 1, true}, {row.max, true}, {row.max + 1, false},
                         {row.min + 1, true}, {row.min, true}, {row.min - 1, false}};
            for (const auto &c : cases) {
                const ErrorCodes_t code = d->checkProtocolVoltage(0, mV(c.millivolts), message);
                EXPECT_EQ(code, c.passes ? Success : ErrorInvalidProtocolParameters)
                    << "type " << type << " range " << row.voltageRange << " Vhold " << c.millivolts
                    << " mV: " << message;
            }
        }
    }
}

TEST(CommandFields, OneChannelCheckLimits) {
    expectCheckLimits(oneChannelCheckLimits, std::size(oneChannelCheckLimits));
}

TEST(CommandFields, CheckLimitsOfTheOtherFamilies) {
    expectCheckLimits(otherCheckLimits, std::size(otherCheckLimits));
}

// ---- The denoiser rule of each class, read from what it does at the rate
// and range where its threshold decides.

enum DenoiserKind_t { RangeDependent, RateOnly, NoDenoiser };

struct DenoiserRow_t {
    List_t<int> types;
    DenoiserKind_t kind;
    uint16_t threshold;
};

// clang-format off
const DenoiserRow_t denoisers[] = {
    // One-channel classes.
    {{0, 1, 2, 5, 6, 12}, RangeDependent, 3},
    {{10, 4}, RangeDependent, 2},
    {{8, 3}, RateOnly, 3},
    {{7, 9, 15, 13, 14}, RateOnly, 4},
    {{11, 55}, NoDenoiser, 0},
    // Two- and four-channel classes.
    {{69, 35, 38, 68, 34, 36, 37, 64}, RangeDependent, 3},
    {{46, 47, 56, 57, 58, 31, 32, 33, 39, 40}, NoDenoiser, 0},
    // Nanopore readers.
    {{27, 25, 26, 59, 60, 61, 62, 63, 67}, RangeDependent, 3},
    {{28, 29, 30}, NoDenoiser, 0},
    // Sixteen-channel classes and chip boards.
    {{16, 17, 18, 19, 41, 42, 43, 44, 65, 66, 70}, RangeDependent, 3},
    {{20, 21, 22, 23, 24, 45, 48, 49, 50, 51, 52}, NoDenoiser, 0},
};
// clang-format on

TEST(CommandFields, DenoiserRules) {
    for (const DenoiserRow_t &row : denoisers) {
        for (int type : row.types) {
            SCOPED_TRACE("type " + std::to_string(type));
            const std::unique_ptr<MessageDispatcher> d = buildRegistered(type, "FIELDS01");
            ASSERT_NE(d, nullptr);
            const DispatcherProbe probe(*d);
            const uint16_t t = row.threshold;
            switch (row.kind) {
            case RangeDependent:
                // At 20 kHz (rate 3) the range below the threshold smooths
                // over two samples, the threshold's range not at all.
                ASSERT_EQ(d->setSamplingRate(3, false), Success);
                ASSERT_EQ(d->setCurrentRange(t - 1, 0, false), Success);
                EXPECT_FALSE(probe.rawDataFilterBypass());
                EXPECT_EQ(probe.rawDataFilterLength(), 2u);
                EXPECT_DOUBLE_EQ(probe.rawDataFilterAlpha(), 2.0 / 258);
                ASSERT_EQ(d->setCurrentRange(t, 0, false), Success);
                EXPECT_TRUE(probe.rawDataFilterBypass());
                EXPECT_EQ(probe.rawDataFilterLength(), 1u);
                EXPECT_DOUBLE_EQ(probe.rawDataFilterAlpha(), 2.0 / 1026);
                break;
            case RateOnly:
                // Up to the threshold's rate nothing, the next rate denoises.
                ASSERT_EQ(d->setSamplingRate(t, false), Success);
                EXPECT_TRUE(probe.rawDataFilterBypass());
                ASSERT_EQ(d->setSamplingRate(t + 1, false), Success);
                EXPECT_FALSE(probe.rawDataFilterBypass());
                EXPECT_EQ(probe.rawDataFilterLength() % 32, 0u);
                EXPECT_DOUBLE_EQ(probe.rawDataFilterAlpha(), 2.0 / 1026);
                break;
            case NoDenoiser:
                ASSERT_EQ(d->setSamplingRate(static_cast<uint16_t>(d->definition().samplingRatesNum - 1), false),
                          Success);
                EXPECT_TRUE(probe.rawDataFilterBypass());
                EXPECT_EQ(d->enableFrontEndResetDenoiser(true), ErrorFeatureNotImplemented);
                break;
            }
        }
    }
}

// ---- The washer's pauses after each request, on a clock that records them.

class PauseRecorder final : public vx4::Clock {
public:
    PauseRecorder() { vx4::setActiveClock(this); }
    ~PauseRecorder() override { vx4::setActiveClock(nullptr); }
    PauseRecorder(const PauseRecorder &) = delete;
    PauseRecorder &operator=(const PauseRecorder &) = delete;

    TimePoint now() const override {
        std::lock_guard<std::mutex> lock(mutex);
        return time;
    }
    void sleepFor(Duration duration) override {
        std::lock_guard<std::mutex> lock(mutex);
        time += duration;
        pauses.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
    }
    std::vector<long> take() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(pauses, {});
    }

private:
    mutable std::mutex mutex;
    TimePoint time{Duration(1000000000)};
    std::vector<long> pauses;
};

struct WasherRow_t {
    const char *what;
    ErrorCodes_t (*call)(MessageDispatcher &);
    List_t<long> pausesMs; // after each message, in order
};

const WasherRow_t washerPauses[] = {
    {"reset error, then status request", [](MessageDispatcher &d) { return d.resetWasherError(); }, {10, 10}},
    {"changed presets: write, then speeds request",
     [](MessageDispatcher &d) {
         return d.setWasherPresetSpeeds({10, -20, 30, 0});
     },
     {30, 10}},
    {"the presets the board reported",
     [](MessageDispatcher &d) {
         return d.setWasherPresetSpeeds({0, 0, 0, 0});
     },
     {}},
    {"start", [](MessageDispatcher &d) { return d.startWasher(3); }, {10}},
    {"status request", [](MessageDispatcher &d) { return d.updateWasherStatus(); }, {10}},
    {"speeds request", [](MessageDispatcher &d) { return d.updateWasherPresetSpeeds(); }, {10}},
};

TEST(CommandFields, WasherPausesAfterItsRequests) {
    PauseRecorder clock;
    const std::unique_ptr<MessageDispatcher> d = buildRegistered(44, "FIELDS01");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->initialize(), Success);
    for (const WasherRow_t &row : washerPauses) {
        SCOPED_TRACE(row.what);
        clock.take();
        EXPECT_EQ(row.call(*d), Success);
        EXPECT_EQ(clock.take(), std::vector<long>(row.pausesMs));
    }
    d->deinitialize();
}

} // namespace
} // namespace commandfields
} // namespace vx4test
