#ifndef VX4_DEVICES_TWOFOUR_MESSAGEDISPATCHER_QUIBNSINEINPUTSYNC_H
#define VX4_DEVICES_TWOFOUR_MESSAGEDISPATCHER_QUIBNSINEINPUTSYNC_H

#include "devices/twofour/messagedispatcher_quibn.h"

#include <string>

namespace vx4CommLib {

// The Quibn board that adds a low-frequency sine to every protocol, waits for
// a digital trigger and has a second reset bit to start several boards
// together. It runs "Triangular" (with and without sine) as cyclic
// voltammetry whose limits and ramp time it derives before the start.
class MessageDispatcher_Quibn_SineInputSync : public MessageDispatcher_Quibn_V01 {
public:
    explicit MessageDispatcher_Quibn_SineInputSync(std::string deviceId);

    bool checkProtocolValidity(std::string &message) override;
    void updateDerivedProtocolParameters() override;
};

} // namespace vx4CommLib

#endif
