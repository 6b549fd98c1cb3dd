#include "devices/devicefamilies.h"

#include "devices/twofour/twofourdevices.h"

namespace vx4CommLib {

void registerDeviceFamilies() {
    registerTwoFourDevices();
}

} // namespace vx4CommLib
