#ifndef VX4_DEVICELIB_ERRORCODES_H
#define VX4_DEVICELIB_ERRORCODES_H

#include <cstdint>

namespace vx4CommLib {

// Result of every device-library call. The high 16 bits name the class
// (1 detection, 2 EEPROM, 3 connection, 4 commands/values/data, 5 features),
// the low 16 bits the member within it. -1 belongs to no class.
enum ErrorCodes_t : int32_t {
    Success = 0x00000,

    ErrorNoDeviceFound = 0x10001,
    ErrorListDeviceFailed = 0x10002,

    ErrorEepromConnectionFailed = 0x20001,
    ErrorEepromOpenFailed = 0x20002,
    ErrorEepromDisconnectionFailed = 0x20003,
    ErrorEepromNotConnected = 0x20004,
    ErrorEepromReadFailed = 0x20005,
    ErrorEepromNotRecognized = 0x20007,

    ErrorInitializationFailed = 0x30001,
    ErrorDeviceTypeNotRecognized = 0x30002,
    ErrorDeviceAlreadyConnected = 0x30003,
    ErrorDeviceNotConnected = 0x30004,
    ErrorDeviceConnectionFailed = 0x30005,
    ErrorFtdiConfigurationFailed = 0x30006,
    ErrorDeviceDisconnectionFailed = 0x30007,
    ErrorDeviceCommunicationFailed = 0x30008,
    ErrorConnectingDifferentDevices = 0x30009,
    // The `sim` FTDI back end is selected and lists the device, but the
    // program installed no simulator, so the device would never send data.
    ErrorSimulatorNotInstalled = 0x3000A,

    ErrorSendMessageFailed = 0x40001,
    ErrorCommandNotImplemented = 0x40002,
    ErrorValueOutOfRange = 0x40003,
    WarningNoDataAvailable = 0x40004,
    WarningNotEnoughAvailableData = 0x40005,
    ErrorInvalidProtocolParameters = 0x40006,

    ErrorFeatureNotImplemented = 0x50000,
    ErrorUpgradesNotAvailable = 0x50001,

    ErrorUnknown = -1
};

// The class of a code: its value shifted right by 16 (0 for success); -1 for
// the unknown error, which belongs to no class.
constexpr int errorClass(int32_t code) {
    return code < 0 ? -1 : code >> 16;
}

} // namespace vx4CommLib

namespace vx4cl = vx4CommLib;

#endif
