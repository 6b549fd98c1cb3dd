// The simulated-devices list (VEXA4_SIM_DEVICES): any text parses into
// devices within their fields' ranges, with every refused entry described.
#include "platform/ftdi/simdriver.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> errors;
    const std::vector<ftdi::SimDeviceConfig_t> devices = ftdi::parseSimDevices(text, errors);
    for (const ftdi::SimDeviceConfig_t &device : devices) {
        if (device.serial.empty()) {
            std::abort(); // a device without a serial cannot be listed
        }
    }
    // Whatever parsed can be plugged into the back end.
    ftdi::SimDriver driver(devices);
    uint32_t count = 0;
    driver.listCount(count);
    return 0;
}
