/*
 * Drives the washer through pulsed request bits in the device's command message and decodes its
 * answers from the info registers. The constructor creates the coders in the shared definition,
 * and the request methods encode into its txMessage and queue it through the dispatcher. Answers
 * are not returned by the requests: the caller passes register contents to status or presetSpeeds
 * afterwards. presetSpeeds also refreshes reportedSpeeds, which setPresetSpeeds compares against
 * to decide whether a write is needed.
 */
#include "devices/sixteen/sixteenwasher.h"

#include "devicelib/messagedispatcher.h"
#include "devices/common/definitionbuilder.h"

#include <chrono>

namespace vx4CommLib {
namespace sixteen {

namespace {

constexpr int requestWaitMs = 10;
constexpr int writeWaitMs = 30;
constexpr uint8_t statusRegister = 0;
constexpr uint8_t firstPresetRegister = 1;

} // namespace

SixteenWasher::SixteenWasher(MessageDispatcher &device, DeviceDefinition_t &definition)
    : device(device), d(definition) {
    DefinitionBuilder b(d);
    d.washerImplemented = true;
    d.washerSpeedRange = {-100.0, 100.0, 1.0, noPrefixIndex, "rpm"};
    d.washerResetErrorCoder = b.boolField<BoolArrayCoder>(5, 3, 1);
    d.washerStatusRequestCoder = b.boolField<BoolArrayCoder>(5, 4, 1);
    d.washerSpeedsRequestCoder = b.boolField<BoolArrayCoder>(5, 5, 1);
    d.washerSpeedsWriteCoder = b.boolField<BoolArrayCoder>(5, 6, 1);
    d.washerStartCoder = b.boolField<BoolArrayCoder>(8, 4, 1);
    d.washerPresetIndexCoder = b.boolField<BoolArrayCoder>(8, 5, 2);
    // Emptied first because the coders are appended and later looked up by preset index.
    d.washerPresetSpeedCoders.clear();
    for (uint16_t i = 0; i < presetsNum; i++) {
        d.washerPresetSpeedCoders.push_back(b.doubleField({DoubleCoding_t::TwosComp, uint16_t(86 + 2 * i), 0, 8, 1.0,
                                                           d.washerSpeedRange.min, d.washerSpeedRange.max}));
    }
}

// The message has to be queued before the bit is cleared, or the request would never be seen as a
// 1. The call blocks for waitMs.
void SixteenWasher::pulse(BoolCoder *coder, int waitMs) {
    coder->encode(1, d.txMessage);
    device.stackOutgoingMessage(d.txMessage);
    coder->encode(0, d.txMessage);
    vx4::activeClock().sleepFor(std::chrono::milliseconds(waitMs));
}

// The status request that follows also carries the reset bit back to 0. The two waits add up to 20
// ms.
ErrorCodes_t SixteenWasher::resetError() {
    pulse(d.washerResetErrorCoder, requestWaitMs);
    pulse(d.washerStatusRequestCoder, requestWaitMs);
    return Success;
}

ErrorCodes_t SixteenWasher::setPresetSpeeds(const std::vector<int8_t> &speeds) {
    if (speeds.size() < presetsNum) {
        return ErrorValueOutOfRange;
    }
    bool changed = false;
    for (size_t i = 0; i < presetsNum; i++) {
        d.washerPresetSpeedCoders[i]->encode(speeds[i], d.txMessage);
        // reportedSpeeds starts as zeros, so until presetSpeeds has run, four zero speeds count as
        // unchanged and send no pulse.
        changed |= speeds[i] != reportedSpeeds[i];
    }
    if (changed) {
        pulse(d.washerSpeedsWriteCoder, writeWaitMs);
        pulse(d.washerSpeedsRequestCoder, requestWaitMs);
    }
    return Success;
}

ErrorCodes_t SixteenWasher::start(uint16_t presetIdx) {
    if (presetIdx >= presetsNum) {
        return ErrorValueOutOfRange;
    }
    // The index is encoded before the pulse so that it travels in the same message as the start
    // bit. Its field has two bits, enough for 0 to 3.
    d.washerPresetIndexCoder->encode(presetIdx, d.txMessage);
    pulse(d.washerStartCoder, requestWaitMs);
    return Success;
}

ErrorCodes_t SixteenWasher::requestStatus() {
    pulse(d.washerStatusRequestCoder, requestWaitMs);
    return Success;
}

ErrorCodes_t SixteenWasher::requestPresetSpeeds() {
    pulse(d.washerSpeedsRequestCoder, requestWaitMs);
    return Success;
}

ErrorCodes_t SixteenWasher::speedRange(RangedMeasurement_t &range) const {
    range = d.washerSpeedRange;
    return Success;
}

// A register value of 0x35 gives status 3 and error 5.
ErrorCodes_t SixteenWasher::status(const InfoRegisters_t &registers, int &status, int &error) {
    status = registers[statusRegister] >> 4;
    error = registers[statusRegister] & 0x0F;
    return Success;
}

// Needs at least five registers. The low byte is read as signed, so 0x9C becomes -100 rpm.
// Elements beyond the fourth in a longer vector are left as they were.
ErrorCodes_t SixteenWasher::presetSpeeds(const InfoRegisters_t &registers, std::vector<int8_t> &speeds) {
    if (speeds.size() < presetsNum) {
        speeds.resize(presetsNum);
    }
    for (size_t i = 0; i < presetsNum; i++) {
        reportedSpeeds[i] = static_cast<int8_t>(registers[firstPresetRegister + i]);
        speeds[i] = reportedSpeeds[i];
    }
    return Success;
}

} // namespace sixteen
} // namespace vx4CommLib
