#ifndef VX4_DEVICES_TWOFOUR_TWOFOURLAYOUT_H
#define VX4_DEVICES_TWOFOUR_TWOFOURLAYOUT_H

#include "devicelib/devicedefinition.h"
#include "devices/common/definitionbuilder.h"

#include <cstdint>
#include <vector>

// What the layouts of the two- and four-channel devices share: the packet
// framing, the time and count fields, the rate and range tables, and the
// whole layout of the Quibe and Quibn boards.
namespace vx4CommLib {
namespace twofour {

// Packets and commands travel on interface B.
constexpr char dataChannel = 'B';
constexpr uint32_t newFrameSyncWord = 0x7FFF8000;
constexpr uint32_t legacyFrameSyncWord = 0xFFFF0000;
constexpr uint8_t commandSyncByte = 0x80;

// One voltage channel and 16 samples per packet on interface B, with the
// sync word of the frame.
Framing_t framing(bool legacyFrame, uint16_t currentChannelsNum, uint16_t gpChannelsNum, uint16_t txDataBytes,
                  uint32_t infoRegistersNum);

// The time and count fields every layout of the family has, by first byte.
// Thold and Tpulse: 28-bit two's complement counting ms up to 2^28 - 1.
constexpr DoubleField_t durationField(uint16_t byte) {
    return {DoubleCoding_t::TwosComp, byte, 0, 28, 1.0, 0.0, 268435455.0};
}
// Tstep and Tramp are sign-magnitude: 27 magnitude bits, so their limits stop
// at 2^27 - 1 ms; the pools' -2^27 and 2^28 - 1 would overflow into the sign
// bit (writing 0, or a negative ramp).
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

// The seven rates of the Quib and Doskuln boards (1.25 to 200 kHz) and the
// eight of the Roriza and Vuzivi boards (with 2.5 kHz). Below 50 kHz the real
// rate is the nominal one divided by 1.024.
const std::vector<SamplingRate_t> &sevenSamplingRates();
const std::vector<SamplingRate_t> &eightSamplingRates();
// ±200 pA, ±2 nA, ±20 nA, ±200 nA.
const std::vector<CurrentRange_t> &quibCurrentRanges();

// ---- The Quib layout ----------------------------------------------------------

// The features every Quib board offers: stimulus selection, offset
// compensation, zap and channel switches per channel, voltage offsets and
// insertion pulses of ±500 mV (pulses up to 15 s), and a 100 Hz or 10 kHz
// stimulus filter.
void offerQuibFeatures(DeviceDefinition_t &d);

// The pool fields every Quib layout places alike.
struct QuibPoolCoders_t {
    DoubleCoder *vHold, *vPulse, *vStep, *vAmp;
    DoubleCoder *tHold, *tPulse, *tStep, *tPeriod;
    DoubleCoder *n, *nr;
};

// The control fields of bytes 0 to 6 (without the device switch) and the
// fields of bytes 7 to 42 that every Quib layout places alike;
// `vHoldCoding` is the coding of the holding voltage.
QuibPoolCoders_t quibFields(DeviceDefinition_t &d, DoubleCoding_t vHoldCoding);

// The tables and fields of the Quibe and Quibn boards: four current
// channels on one range field, seven rates, the standard catalogue, the
// 51-byte command (the trigger board adds fields after it).
void buildQuib(DeviceDefinition_t &d, const Framing_t &framing);

} // namespace twofour
} // namespace vx4CommLib

#endif
