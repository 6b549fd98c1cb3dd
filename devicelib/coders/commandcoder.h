#ifndef VX4_DEVICELIB_CODERS_COMMANDCODER_H
#define VX4_DEVICELIB_CODERS_COMMANDCODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx4CommLib {

// Packs the place of a field in the command message into one word:
// bits 0-15 the first byte, bits 16-23 the first bit in it, bits 24-31 the width.
constexpr uint32_t fieldWord(uint16_t initialByte, uint8_t initialBit, uint8_t bitsNum) {
    return static_cast<uint32_t>(initialByte) | (static_cast<uint32_t>(initialBit) << 16) |
           (static_cast<uint32_t>(bitsNum) << 24);
}

// One bit field of the command message. Every message byte after the start
// byte carries 7 payload bits (bits 0 to 6); a field starts at `initialBit` of
// `initialByte` and continues in bits 0 to 6 of the following bytes, least
// significant bits first. A coder only ever touches the bits of its own field,
// so fields may share a byte.
class CommandCoder {
public:
    CommandCoder(uint16_t initialByte, uint8_t initialBit, uint8_t bitsNum);
    virtual ~CommandCoder();

    CommandCoder(const CommandCoder &) = delete;
    CommandCoder &operator=(const CommandCoder &) = delete;

    uint16_t getInitialByte() const { return initialByte; }
    uint8_t getInitialBit() const { return initialBit; }
    uint8_t getBitsNum() const { return bitsNum; }
    uint8_t getBytesNum() const { return bytesNum; }
    const std::vector<uint8_t> &getBitOffsets() const { return bitOffsets; }
    const std::vector<uint8_t> &getMasks() const { return masks; }

    // True when the field lies inside a message of `messageLength` bytes.
    bool fitsIn(std::size_t messageLength) const;

    // Writes the low bits of `value` into the field; the other bits of the
    // message are left as they are. A message too short for the field is
    // left untouched.
    void encodeValue(uint32_t value, std::vector<uint8_t> &message) const;
    // Reads the field back as an unsigned number (the low 32 bits of it).
    uint32_t decodeValue(const std::vector<uint8_t> &message) const;

protected:
    uint16_t initialByte;
    uint8_t initialBit;
    uint8_t bitsNum;
    uint8_t bytesNum;
    std::vector<uint8_t> bitOffsets;
    std::vector<uint8_t> masks;
};

} // namespace vx4CommLib

#endif
