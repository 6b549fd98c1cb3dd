/*
 * Spreads a number over message bytes that carry seven payload bits each. The constructor prepares
 * an offset and a mask per byte; encodeValue and decodeValue walk these in the same order, once
 * fitsIn has confirmed the message is long enough.
 */
#include "devicelib/coders/commandcoder.h"

#include <algorithm>

namespace vx4CommLib {

namespace {

constexpr int payloadBitsPerByte = 7;

} // namespace

// The byte count rounds up: first bit 5 and width 4 give (5 + 4 + 6) / 7 = 2 bytes, with offsets 5
// and 0 and masks 0x60 and 0x03.
CommandCoder::CommandCoder(uint16_t initialByte, uint8_t initialBit, uint8_t bitsNum)
    : initialByte(initialByte), initialBit(initialBit), bitsNum(bitsNum),
      bytesNum(static_cast<uint8_t>((initialBit + bitsNum + payloadBitsPerByte - 1) / payloadBitsPerByte)) {
    bitOffsets.reserve(bytesNum);
    masks.reserve(bytesNum);
    int b = initialBit;
    int r = bitsNum;
    for (int i = 0; i < bytesNum; i++) {
        // A first bit beyond the payload bits (a malformed field word) takes nothing from this byte.
        const int g = std::max(std::min(b + r, payloadBitsPerByte) - b, 0);
        bitOffsets.push_back(static_cast<uint8_t>(b));
        masks.push_back(static_cast<uint8_t>((((1u << g) - 1u) << std::min(b, 7)) & 0xFFu));
        b = 0;
        r -= g;
    }
}

CommandCoder::~CommandCoder() = default;

bool CommandCoder::fitsIn(std::size_t messageLength) const {
    return static_cast<size_t>(initialByte) + bytesNum <= messageLength;
}

void CommandCoder::encodeValue(uint32_t value, std::vector<uint8_t> &message) const {
    if (!fitsIn(message.size())) {
        return;
    }
    for (int i = 0; i < bytesNum; i++) {
        uint8_t &byte = message[initialByte + i];
        // The old bits are cleared first, because the OR below can set bits but not reset them.
        byte = static_cast<uint8_t>(byte & ~masks[i]);
        byte = static_cast<uint8_t>(byte | (static_cast<uint8_t>((value & 0xFFu) << bitOffsets[i]) & masks[i]));
        // Drops the bits just written: at offset 5 a byte takes two.
        value >>= (payloadBitsPerByte - std::min<int>(bitOffsets[i], payloadBitsPerByte));
    }
}

uint32_t CommandCoder::decodeValue(const std::vector<uint8_t> &message) const {
    if (!fitsIn(message.size())) {
        return 0;
    }
    uint64_t value = 0;
    int shift = 0;
    for (int i = 0; i < bytesNum && shift < 32; i++) {
        const uint32_t bits = static_cast<uint32_t>(message[initialByte + i] & masks[i]) >> bitOffsets[i];
        // A late byte can reach past bit 31; the wider sum holds those bits and the final cast
        // drops them.
        value |= static_cast<uint64_t>(bits) << shift;
        shift += payloadBitsPerByte - std::min<int>(bitOffsets[i], payloadBitsPerByte);
    }
    return static_cast<uint32_t>(value);
}

} // namespace vx4CommLib
