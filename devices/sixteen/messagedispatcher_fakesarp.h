#ifndef VX4_DEVICES_SIXTEEN_MESSAGEDISPATCHER_FAKESARP_H
#define VX4_DEVICES_SIXTEEN_MESSAGEDISPATCHER_FAKESARP_H

#include "devices/common/demonstrationdevice.h"
#include "devices/sixteen/messagedispatcher_sarpfastpulses.h"
#include "devices/sixteen/messagedispatcher_sarpn.h"

#include <string>

// The sixteen-channel demonstration devices: the standard board with its
// washer, and the fast-pulses board, whose drain thread empties the command
// ring. No identity leads to them; their type codes build them.
class MessageDispatcher_fake_Sarpn : public vx4CommLib::DemonstrationDevice<vx4CommLib::MessageDispatcher_Sarpn_V01> {
public:
    using DemonstrationDevice::DemonstrationDevice;
};

class MessageDispatcher_fake_SarpFastPulses
    : public vx4CommLib::DrainingDemonstrationDevice<vx4CommLib::MessageDispatcher_SarpFastPulses_V02> {
public:
    using DrainingDemonstrationDevice::DrainingDemonstrationDevice;
};

#endif
