#ifndef VX4_DEVICES_COMMON_REGISTRATION_H
#define VX4_DEVICES_COMMON_REGISTRATION_H

#include "devicelib/devicetyperegistry.h"
#include "devicelib/messagedispatcher.h"

#include <cstddef>
#include <string>
#include <utility>

// The registration table of a family: one row per type code with the class
// that serves it (a class may serve several codes).
namespace vx4CommLib {

template <class Device> MessageDispatcher *constructDevice(std::string deviceId) {
    return new Device(std::move(deviceId));
}

struct DeviceRegistration_t {
    int typeCode;
    MessageDispatcher *(*construct)(std::string);
};

// Registers every row with the device type registry.
template <std::size_t N> void registerDevices(const DeviceRegistration_t (&rows)[N]) {
    for (const DeviceRegistration_t &row : rows) {
        registerDeviceType(row.typeCode, row.construct);
    }
}

} // namespace vx4CommLib

#endif
