/*
 * Splits the configuration word into first byte, first bit and width; the default word 0 gives a
 * field without bytes.
 */
#include "devicelib/coders/boolcoder.h"

namespace vx4CommLib {

BoolCoder::BoolCoder(uint32_t configuration)
    : CommandCoder(static_cast<uint16_t>(configuration & 0xFFFFu), static_cast<uint8_t>((configuration >> 16) & 0xFFu),
                   static_cast<uint8_t>((configuration >> 24) & 0xFFu)),
      configuration(configuration) {}

BoolCoder::BoolCoder() : BoolCoder(0) {}

} // namespace vx4CommLib
