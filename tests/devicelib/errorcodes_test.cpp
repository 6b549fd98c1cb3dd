/*
 * Pins the numeric value of a set of error codes and the class that errorClass derives from each,
 * so that renumbering a code fails here.
 */
#include "devicelib/errorcodes.h"

#include <gtest/gtest.h>

namespace {

TEST(ErrorCodes, ValuesAndClasses) {
    // For the listed codes the class equals the upper 16 bits of the value: 0x3000A belongs to
    // class 3. Success gives 0, and ErrorUnknown, being -1, keeps -1 as its class.
    const struct {
        vx4cl::ErrorCodes_t code;
        int32_t value;
        int cls;
    } cases[] = {
        {vx4cl::Success, 0, 0},
        {vx4cl::ErrorNoDeviceFound, 0x10001, 1},
        {vx4cl::ErrorListDeviceFailed, 0x10002, 1},
        {vx4cl::ErrorEepromNotConnected, 0x20004, 2},
        {vx4cl::ErrorEepromNotRecognized, 0x20007, 2},
        {vx4cl::ErrorDeviceTypeNotRecognized, 0x30002, 3},
        {vx4cl::ErrorDeviceCommunicationFailed, 0x30008, 3},
        {vx4cl::ErrorConnectingDifferentDevices, 0x30009, 3},
        {vx4cl::ErrorSimulatorNotInstalled, 0x3000A, 3},
        {vx4cl::ErrorValueOutOfRange, 0x40003, 4},
        {vx4cl::ErrorInvalidProtocolParameters, 0x40006, 4},
        {vx4cl::ErrorFeatureNotImplemented, 0x50000, 5},
        {vx4cl::ErrorUpgradesNotAvailable, 0x50001, 5},
        {vx4cl::ErrorUnknown, -1, -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(static_cast<int32_t>(c.code), c.value);
        EXPECT_EQ(vx4cl::errorClass(c.code), c.cls) << std::hex << c.value;
    }
    static_assert(sizeof(vx4cl::ErrorCodes_t) == 4, "codes travel as 32-bit integers");
}

} // namespace
