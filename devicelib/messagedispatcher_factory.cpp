// Detection and factory of MessageDispatcher: from the USB bus to a running
// dispatcher of the right device class.
#include "devicelib/messagedispatcher.h"

#include "devicelib/devicedetection.h"
#include "devicelib/devicetyperegistry.h"
#include "devicelib/ftdieeprom.h"
#include "platform/ftdi/activedriver.h"

#include <memory>
#include <new>

namespace vx4CommLib {

ErrorCodes_t MessageDispatcher::detectDevices(std::vector<std::string> &deviceIds) {
    return detectDeviceIdentifiers(deviceIds);
}

ErrorCodes_t MessageDispatcher::connectDevice(std::string deviceId, MessageDispatcher *&messageDispatcher) {
    messageDispatcher = nullptr;
    std::unique_ptr<FtdiEeprom> eeprom = createEepromReader(deviceId);
    if (!eeprom) {
        return ErrorDeviceTypeNotRecognized;
    }
    if (!eeprom->hasReadIdentity()) {
        return ErrorEepromReadFailed;
    }
    DeviceConstructor_t construct;
    if (findDeviceConstructor(eeprom->getDeviceTuple(), construct) != Success) {
        return ErrorDeviceTypeNotRecognized;
    }
    // A simulated device that nothing simulates would connect and stay silent.
    if (ftdi::activeDriver().checkStreaming(deviceId) == ftdi::StatusNotSimulated) {
        return ErrorSimulatorNotInstalled;
    }
    std::unique_ptr<MessageDispatcher> dispatcher;
    try {
        dispatcher.reset(construct(deviceId));
    } catch (const std::bad_alloc &) {
        return ErrorInitializationFailed;
    }
    if (!dispatcher) {
        return ErrorInitializationFailed;
    }
    ErrorCodes_t code = dispatcher->initialize();
    if (code != Success) {
        return code;
    }
    // From here on the dispatcher owns the reader, whatever connect answers.
    code = dispatcher->connect(eeprom.release());
    if (code != Success) {
        dispatcher->disconnect();
        return code;
    }
    messageDispatcher = dispatcher.release();
    return Success;
}

} // namespace vx4CommLib
