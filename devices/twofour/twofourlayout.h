#ifndef VX4_DEVICES_TWOFOUR_TWOFOURLAYOUT_H
#define VX4_DEVICES_TWOFOUR_TWOFOURLAYOUT_H

#include "devicelib/devicedefinition.h"
#include "devices/common/definitionbuilder.h"
#include "devices/common/fieldtables.h"

#include <cstdint>
#include <vector>

// The whole layout of the Quibe and Quibn boards, which several two- and
// four-channel classes share (framing, fields and tables of every family are
// in common/fieldtables.h).
namespace vx4CommLib {
namespace twofour {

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
