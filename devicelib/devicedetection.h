#ifndef VX4_DEVICELIB_DEVICEDETECTION_H
#define VX4_DEVICELIB_DEVICEDETECTION_H

#include "devicelib/errorcodes.h"
#include "devicelib/ftdieeprom.h"

#include <memory>
#include <string>
#include <vector>

namespace vx4CommLib {

// The identifier of the demonstration device, compared byte for byte.
extern const char *const demoDeviceId;

// The identifiers of the attached devices: every serial listed on two or more
// FTDI channels, without its channel letter, once, sorted byte-wise.
// - ErrorListDeviceFailed when the channels cannot be counted (`deviceIds`
//   is left as it was);
// - ErrorNoDeviceFound when fewer than two channels are listed (`deviceIds`
//   emptied);
// - Success otherwise (a channel whose serial cannot be listed is skipped).
ErrorCodes_t detectDeviceIdentifiers(std::vector<std::string> &deviceIds);

// Where the attached chips are that could be devices but that the user may
// not open (on Linux: no USB permission), e.g. "bus 001 device 007"; such a
// chip is not among detectDeviceIdentifiers' devices. A chip counts when it
// has two or more channels, as a device needs two.
// - ErrorListDeviceFailed when the chips cannot be counted (`locations` is
//   left as it was);
// - Success otherwise (`locations` empty when there are none).
ErrorCodes_t detectInaccessibleDevices(std::vector<std::string> &locations);

// The identification EEPROM reader for a device identifier: the
// demonstration reader for exactly demoDeviceId (no driver call), otherwise a
// hardware reader, which has read the chip when this returns.
std::unique_ptr<FtdiEeprom> createEepromReader(const std::string &deviceId);

} // namespace vx4CommLib

#endif
