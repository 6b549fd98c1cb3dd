#include "devices/devicefamilies.h"

#include "devices/nanopore/nanoporedevices.h"
#include "devices/onechannel/onechanneldevices.h"
#include "devices/sixteen/sixteendevices.h"
#include "devices/twofour/twofourdevices.h"

namespace vx4CommLib {

namespace {

// One row per family that is built: the function that registers its classes
// and the device the `sim` back end offers for it. A new family adds its row.
struct DeviceFamily_t {
    void (*registerDevices)();
    SimulatedIdentity_t (*defaultSimulatedIdentity)();
};

const DeviceFamily_t families[] = {
    {&registerTwoFourDevices, &twoFourSimulatedIdentity},
    {&registerOneChannelDevices, &oneChannelSimulatedIdentity},
    {&registerSixteenDevices, &sixteenSimulatedIdentity},
    {&registerNanoporeDevices, &nanoporeSimulatedIdentity},
    // The sixteen-channel family offers two more devices (registering again changes nothing).
    {&registerSixteenDevices, &sarpnSimulatedIdentity},
    {&registerSixteenDevices, &fastPulsesSimulatedIdentity},
};

} // namespace

void registerDeviceFamilies() {
    for (const DeviceFamily_t &family : families) {
        family.registerDevices();
    }
}

std::vector<SimulatedIdentity_t> defaultSimulatedIdentities() {
    std::vector<SimulatedIdentity_t> identities;
    for (const DeviceFamily_t &family : families) {
        identities.push_back(family.defaultSimulatedIdentity());
    }
    return identities;
}

} // namespace vx4CommLib
