#ifndef VX4_DEVICELIB_DEVICEIDTABLE_H
#define VX4_DEVICELIB_DEVICEIDTABLE_H

#include "devicelib/ftdieeprom.h"

#include <array>

namespace vx4CommLib {

// One row of the device identification table: an identity and the type code
// of the device class that serves it.
struct DeviceTypeEntry_t {
    int version;
    int subversion;
    int fwVersion;
    int type;
};

// Type codes run from 0 to deviceTypesNum - 1.
constexpr int deviceTypesNum = 75;
constexpr size_t deviceIdTableRows = 101;

// Every known identity, each once. Rows stand by version: 9 (one-channel
// devices), 8, 4, 3, 11 and 12, 6, 254, and last 253/3/129, the demonstration
// identity. Type codes 65, 72, 73 and 74 have no row.
extern const std::array<DeviceTypeEntry_t, deviceIdTableRows> deviceIdTable;

// The type code of the first row with this identity; -1 when none.
int findDeviceType(const DeviceTuple_t &tuple);

} // namespace vx4CommLib

#endif
