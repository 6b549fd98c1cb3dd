#ifndef VX4_DEVICES_COMMON_FIELDTABLES_H
#define VX4_DEVICES_COMMON_FIELDTABLES_H

#include "devices/common/definitionbuilder.h"

#include <cstdint>
#include <vector>

// The framing, command fields and rate and range tables that the layouts of
// several families repeat.
namespace vx4CommLib {

// Packets and commands travel on interface B.
constexpr char dataChannel = 'B';
constexpr uint32_t newFrameSyncWord = 0x7FFF8000;
constexpr uint32_t legacyFrameSyncWord = 0xFFFF0000;
constexpr uint8_t commandSyncByte = 0x80;

// One voltage channel and 16 samples per packet on interface B, with the
// sync word of the frame.
Framing_t channelBFraming(bool legacyFrame, uint16_t currentChannelsNum, uint16_t gpChannelsNum, uint16_t txDataBytes,
                          uint32_t infoRegistersNum);

// The time and count fields most layouts have, by first byte.
// Thold and Tpulse: 28-bit two's complement counting ms up to 2^28 - 1.
constexpr DoubleField_t durationField(uint16_t byte) {
    return {DoubleCoding_t::TwosComp, byte, 0, 28, 1.0, 0.0, 268435455.0};
}
// Tstep and Tramp are sign-magnitude: 27 magnitude bits, so their limits stop
// at 2^27 - 1 ms (-2^27 or 2^28 - 1 would overflow into the sign bit, writing
// 0 or a negative ramp); their pools stop there too.
constexpr double maxSignedDuration = 134217727.0;
constexpr DoubleField_t stepDurationField(uint16_t byte) {
    return {DoubleCoding_t::SignAbs, byte, 0, 28, 1.0, -maxSignedDuration, maxSignedDuration};
}
constexpr DoubleField_t rampDurationField(uint16_t byte) {
    return {DoubleCoding_t::SignAbs, byte, 0, 28, 1.0, 0.0, maxSignedDuration};
}
// Vamp counts 25 mV steps in bits 0 and 1; TPeriod follows in bits 2 to 6
// and 5 bits of the next byte.
constexpr DoubleField_t amplitudeField(uint16_t byte) {
    return {DoubleCoding_t::SignAbs, byte, 0, 2, 25.0, 25.0, 100.0};
}
constexpr DoubleField_t periodField(uint16_t byte) {
    return {DoubleCoding_t::TwosComp, byte, 2, 10, 1.0, 0.0, 1023.0};
}
// N and NR.
constexpr DoubleField_t countField(uint16_t byte, DoubleCoding_t coding = DoubleCoding_t::TwosComp) {
    return {coding, byte, 0, 10, 1.0, 0.0, 1023.0};
}
constexpr DoubleField_t insertionDurationField(uint16_t byte) {
    return {DoubleCoding_t::TwosComp, byte, 0, 14, 1.0, 1.0, 15000.0};
}

// The seven rates 1.25 to 200 kHz and the eight with 2.5 kHz. Below 50 kHz the real
// rate is the nominal one divided by 1.024.
const std::vector<SamplingRate_t> &sevenSamplingRates();
const std::vector<SamplingRate_t> &eightSamplingRates();
// ±200 pA, ±2 nA, ±20 nA, ±200 nA.
const std::vector<CurrentRange_t> &decadeCurrentRanges();

} // namespace vx4CommLib

#endif
