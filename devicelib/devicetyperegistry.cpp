#include "devicelib/devicetyperegistry.h"

#include "devicelib/deviceidtable.h"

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

// The built families register once, before anything else touches the
// registry, so that what a caller registers or drops afterwards stays as the
// caller left it. Their registration comes back through registerDeviceType on
// the same thread, which must not wait for itself.
thread_local bool registeringBuiltInFamilies = false;

void ensureBuiltInFamilies() {
    if (registeringBuiltInFamilies) {
        return;
    }
    static std::once_flag once;
    std::call_once(once, [] {
        registeringBuiltInFamilies = true;
        registerDeviceFamilies();
        registeringBuiltInFamilies = false;
    });
}

} // namespace

bool registerDeviceType(int typeCode, DeviceConstructor_t constructor) {
    if (!validTypeCode(typeCode) || !constructor) {
        return false;
    }
    ensureBuiltInFamilies();
    Registry_t &r = registry();
    std::lock_guard<std::mutex> lock(r.lock);
    r.constructors[static_cast<size_t>(typeCode)] = std::move(constructor);
    return true;
}

void unregisterDeviceType(int typeCode) {
    if (!validTypeCode(typeCode)) {
        return;
    }
    ensureBuiltInFamilies();
    Registry_t &r = registry();
    std::lock_guard<std::mutex> lock(r.lock);
    r.constructors[static_cast<size_t>(typeCode)] = nullptr;
}

DeviceConstructor_t deviceConstructor(int typeCode) {
    if (!validTypeCode(typeCode)) {
        return nullptr;
    }
    ensureBuiltInFamilies();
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
