#include "devicelib/devicetyperegistry.h"

#include "devicelib/deviceidtable.h"
#include "devices/devicefamilies.h"

#include <array>
#include <mutex>

namespace vx4CommLib {

namespace {

struct Registry_t {
    std::mutex lock;
    std::array<DeviceConstructor_t, deviceTypesNum> constructors;
};

Registry_t &registry() {
    static Registry_t instance;
    return instance;
}

bool validTypeCode(int typeCode) {
    return typeCode >= 0 && typeCode < deviceTypesNum;
}

// Every family that is built registers its classes once, before the registry
// is first used; registrations made later (tests) replace theirs. The
// families register through registerDeviceType, which must not wait for the
// registration that is running it.
thread_local bool registeringFamilies = false;

void ensureFamiliesRegistered() {
    static std::once_flag once;
    if (registeringFamilies) {
        return;
    }
    std::call_once(once, [] {
        registeringFamilies = true;
        registerDeviceFamilies();
        registeringFamilies = false;
    });
}

} // namespace

bool registerDeviceType(int typeCode, DeviceConstructor_t constructor) {
    ensureFamiliesRegistered();
    if (!validTypeCode(typeCode) || !constructor) {
        return false;
    }
    Registry_t &r = registry();
    std::lock_guard<std::mutex> lock(r.lock);
    r.constructors[static_cast<size_t>(typeCode)] = std::move(constructor);
    return true;
}

void unregisterDeviceType(int typeCode) {
    ensureFamiliesRegistered();
    if (!validTypeCode(typeCode)) {
        return;
    }
    Registry_t &r = registry();
    std::lock_guard<std::mutex> lock(r.lock);
    r.constructors[static_cast<size_t>(typeCode)] = nullptr;
}

DeviceConstructor_t deviceConstructor(int typeCode) {
    ensureFamiliesRegistered();
    if (!validTypeCode(typeCode)) {
        return nullptr;
    }
    Registry_t &r = registry();
    std::lock_guard<std::mutex> lock(r.lock);
    return r.constructors[static_cast<size_t>(typeCode)];
}

ErrorCodes_t findDeviceConstructor(const DeviceTuple_t &tuple, DeviceConstructor_t &constructor, int *typeCode) {
    const int type = findDeviceType(tuple);
    if (typeCode != nullptr) {
        *typeCode = type;
    }
    DeviceConstructor_t found = deviceConstructor(type);
    if (!found) {
        return ErrorDeviceTypeNotRecognized;
    }
    constructor = std::move(found);
    return Success;
}

} // namespace vx4CommLib
