#ifndef VX4_DEVICELIB_DEVICETYPEREGISTRY_H
#define VX4_DEVICELIB_DEVICETYPEREGISTRY_H

#include "devicelib/errorcodes.h"
#include "devicelib/ftdieeprom.h"

#include <functional>
#include <string>

namespace vx4CommLib {

class MessageDispatcher;

// Builds the device class of one type code for a device identifier; the
// caller owns the result.
using DeviceConstructor_t = std::function<MessageDispatcher *(std::string)>;

// Registers the constructors of every device family built into this library.
// Declared here, defined by the device families (devices/devicefamilies.cpp),
// which compile into the same library: the registry calls it once, before its
// first use, so a program that links the library finds every built family
// without a call of its own. Idempotent: a later call registers the same
// constructors again (replacing what a caller registered for those codes).
void registerDeviceFamilies();

// Device families register the constructor of each type code they build. The
// registry holds every built family from its first use on (each function
// below registers them first, once per process). Registering a code again
// replaces its constructor. False for a code outside 0..deviceTypesNum - 1 or
// an empty constructor.
bool registerDeviceType(int typeCode, DeviceConstructor_t constructor);
// Drops a registration (tests); it stays dropped until the code is registered
// again.
void unregisterDeviceType(int typeCode);
// The constructor of a type code; empty when none is registered.
DeviceConstructor_t deviceConstructor(int typeCode);

// The constructor for an identity: looks the identity up in the device
// identification table and takes its type code's constructor. Answers
// ErrorDeviceTypeNotRecognized when no row matches or no family registered
// the type code; `constructor` is left untouched then. `typeCode`, when given,
// receives the row's code (-1 without a row).
ErrorCodes_t findDeviceConstructor(const DeviceTuple_t &tuple, DeviceConstructor_t &constructor,
                                   int *typeCode = nullptr);

} // namespace vx4CommLib

#endif
