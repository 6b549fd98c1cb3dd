/*
 * Turns the driver's channel list into device identifiers and chooses the EEPROM reader for an
 * identifier. Both detection functions empty the caller's list only once the driver has answered,
 * so a failed listing leaves the earlier result in place. Nothing is kept between calls; each
 * detection asks the driver afresh.
 */
#include "devicelib/devicedetection.h"

#include "devicelib/ftdiaccess.h"
#include "devicelib/ftdieeprom56.h"
#include "devicelib/ftdieepromdemo.h"

#include <algorithm>

namespace vx4CommLib {

const char *const demoDeviceId = "Zoph Demo";

ErrorCodes_t detectDeviceIdentifiers(std::vector<std::string> &deviceIds) {
    uint32_t count = 0;
    if (!ftdiListDeviceCount(count)) {
        return ErrorListDeviceFailed;
    }
    deviceIds.clear();
    if (count < 2) {
        return ErrorNoDeviceFound;
    }
    // A device is listed once per channel; it is offered when a second
    // channel with its serial shows up, and only once however many follow.
    std::vector<std::string> seen;
    for (uint32_t index = 0; index < count; ++index) {
        // The count and each serial come from separate driver calls, so a channel that vanishes in
        // between can give an empty serial. Stripped serials A, A, B, A give A alone; A, B, C give
        // an empty list and still Success.
        const std::string serial = ftdiListDeviceString(index, true);
        if (serial.empty()) {
            continue;
        }
        if (std::find(seen.begin(), seen.end(), serial) == seen.end()) {
            seen.push_back(serial);
        } else if (std::find(deviceIds.begin(), deviceIds.end(), serial) == deviceIds.end()) {
            deviceIds.push_back(serial);
        }
    }
    std::sort(deviceIds.begin(), deviceIds.end());
    return Success;
}

ErrorCodes_t detectInaccessibleDevices(std::vector<std::string> &locations) {
    std::vector<ftdi::InaccessibleChip_t> chips;
    if (ftdiListInaccessible(chips) != ftdi::StatusOk) {
        return ErrorListDeviceFailed;
    }
    locations.clear();
    for (const ftdi::InaccessibleChip_t &chip : chips) {
        if (chip.channels >= 2) {
            locations.push_back(chip.location);
        }
    }
    return Success;
}

std::unique_ptr<FtdiEeprom> createEepromReader(const std::string &deviceId) {
    if (deviceId == demoDeviceId) {
        return std::make_unique<FtdiEepromDemo>(deviceId);
    }
    return std::make_unique<FtdiEeprom56>(deviceId);
}

} // namespace vx4CommLib
