#ifndef VX4_DEVICES_SIXTEEN_SIXTEENWASHER_H
#define VX4_DEVICES_SIXTEEN_SIXTEENWASHER_H

#include "devicelib/devicedefinition.h"
#include "devicelib/dispatchertypes.h"
#include "devicelib/errorcodes.h"
#include "devicelib/measurement.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vx4CommLib {

class MessageDispatcher;

namespace sixteen {

// The washer of the partner instrument, carried by the standard
// sixteen-channel board: four request bits in byte 5 (reset error, status
// request, speeds request, speeds write), the start bit and the preset index
// in byte 8, and four preset speeds of -100 to 100 rpm as 8-bit two's
// complement at bytes 86, 88, 90 and 92. The board answers in info register
// 0 (status in bits 4 to 7, error code in bits 0 to 3) and registers 1 to 4
// (the stored presets).
//
// A request is a pulse: the bit is set, the message queued, the bit cleared
// (the 0 travels with the next message), then the caller waits for the
// washer on the active clock.
class SixteenWasher {
public:
    static constexpr size_t presetsNum = 4;

    // Creates the washer fields in the device's definition (its washer
    // coders) and declares the washer. `device` owns `definition` and
    // outlives the washer.
    SixteenWasher(MessageDispatcher &device, DeviceDefinition_t &definition);

    // Reset-error pulse, then the status request.
    ErrorCodes_t resetError();
    // Writes the four presets; when one differs from what the board last
    // reported, the write pulse and (30 ms later) the speeds request follow.
    // Fewer than four speeds are refused and nothing is written.
    ErrorCodes_t setPresetSpeeds(const std::vector<int8_t> &speeds);
    // One rotation at preset `presetIdx` (0 to 3).
    ErrorCodes_t start(uint16_t presetIdx);
    ErrorCodes_t requestStatus();
    ErrorCodes_t requestPresetSpeeds();

    ErrorCodes_t speedRange(RangedMeasurement_t &range) const;
    static ErrorCodes_t status(const InfoRegisters_t &registers, int &status, int &error);
    // The presets the board stored (lengthens a shorter vector to four).
    ErrorCodes_t presetSpeeds(const InfoRegisters_t &registers, std::vector<int8_t> &speeds);

private:
    void pulse(BoolCoder *coder, int waitMs);

    MessageDispatcher &device;
    // The device's definition: its command message and washer fields.
    DeviceDefinition_t &d;
    std::array<int8_t, presetsNum> reportedSpeeds{};
};

} // namespace sixteen
} // namespace vx4CommLib

#endif
