#ifndef VX4_DEVICES_ONECHANNEL_ONECHANNELLAYOUT_H
#define VX4_DEVICES_ONECHANNEL_ONECHANNELLAYOUT_H

#include "devices/common/definitionbuilder.h"
#include "devices/common/fieldtables.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

// What the layouts of the one-channel devices share: one voltage and one
// current channel on interface B, and the voltage fields' limits.
namespace vx4CommLib {
namespace onechannel {

// One current channel, no general-purpose channel.
Framing_t framing(bool legacyFrame, uint16_t txDataBytes, uint32_t infoRegistersNum);

// A sign-and-magnitude voltage field of `bits` bits in millivolts: its
// limits are ±`limit`, which must fit the magnitude bits.
constexpr DoubleField_t voltageField(uint16_t byte, uint8_t bit, uint8_t bits, double resolution, double limit) {
    return {DoubleCoding_t::SignAbs, byte, bit, bits, resolution, -limit, limit};
}

// The pool entries `indexes` of `pool` spanning ±limit mV instead of the
// voltage range, for parameters whose fields hold less than the range.
void narrowVoltages(std::vector<ProtocolPoolEntry_t> &pool, std::initializer_list<uint16_t> indexes, double limit);

// The second-generation board (new frame, 67-byte command, eight rates,
// 16-bit two's complement voltages of 0.0625 mV within ±voltageLimit, the
// measured offset in info registers 0 and 1) and what its variants change.
struct Gen2Board_t {
    std::vector<CurrentRange_t> currentRanges;
    std::vector<uint32_t> rangeCodes;
    double voltageLimit;
    // The filter at byte 13 bit 0: the voltage reference filter, or else the
    // voltage command filter, with its options.
    bool referenceFilter;
    std::vector<Measurement_t> filterOptions;
    uint8_t voltageRangeBits;
    uint8_t templateByte1;
    double offsetStep;
    RangedMeasurement_t voltageCheckRange;
    const char *model;
    // What the high-current variant changes: rate codes in a 6-bit field
    // (none: the rate index in 4 bits), the current range field's width, no
    // zap and no denoiser, and the template's byte 2.
    std::vector<uint32_t> rateCodes = {};
    uint8_t rangeBits = 3;
    bool zapAndDenoiser = true;
    uint8_t templateByte2 = 0x00;
};
void buildGen2Board(DeviceDefinition_t &d, const Gen2Board_t &board);

// The 52-byte board of the VurkPlus KT03f and VurkHc boards, on either
// frame (voltage zero 0x8000 on the legacy one): 12-bit sign-and-magnitude
// voltages of 1 mV from bit 4 within ±fieldLimit, seven rates, the reference
// filter; the VurkPlus boards add the "Trigger selection" switch.
struct Kt03fBoard_t {
    bool legacyFrame;
    std::vector<CurrentRange_t> currentRanges;
    std::vector<uint32_t> rangeCodes;
    double voltageRangeLimit;
    double fieldLimit;
    double insertionPulseLimit;
    double checkLimit;
    bool triggerSwitch;
};
void buildKt03fBoard(DeviceDefinition_t &d, const Kt03fBoard_t &board);

} // namespace onechannel
} // namespace vx4CommLib

#endif
