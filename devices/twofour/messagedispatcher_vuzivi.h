#ifndef VX4_DEVICES_TWOFOUR_MESSAGEDISPATCHER_VUZIVI_H
#define VX4_DEVICES_TWOFOUR_MESSAGEDISPATCHER_VUZIVI_H

#include "devicelib/messagedispatcher.h"

#include <cstdint>
#include <string>

namespace vx4CommLib {

// Front-end chip debug board read out as four current channels. Stimulus
// selection and offset compensation act on channels 0 and 2 only; the chip's
// debug settings are offered as generic device options and numeric
// parameters; a voltage reference with its own low-pass filter.
//
// Only channels 0 and 1 have voltage-offset fields of their own (bytes 11 and
// 13); the fields that would follow for channels 2 and 3 are the holding and
// pulse voltages, so the board has no offset coders for them.
class MessageDispatcher_Vuzivi_debug : public MessageDispatcher {
public:
    explicit MessageDispatcher_Vuzivi_debug(std::string deviceId);
    ~MessageDispatcher_Vuzivi_debug() override = default;

    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
};

// The same board with the interval voltage clamp mode: bit 0 of bytes 5 and 8
// is set in every command.
class MessageDispatcher_Vuzivi_debug_interval_vcm : public MessageDispatcher_Vuzivi_debug {
public:
    explicit MessageDispatcher_Vuzivi_debug_interval_vcm(std::string deviceId);
};

} // namespace vx4CommLib

#endif
