// Device setting commands of MessageDispatcher whose bodies come with the
// setting commands and voltage protocols. Until then the base refuses them.
#include "devicelib/messagedispatcher.h"

namespace vx4CommLib {

ErrorCodes_t MessageDispatcher::setCurrentRange(uint16_t, uint16_t, bool) {
    return ErrorCommandNotImplemented;
}

ErrorCodes_t MessageDispatcher::setGpRange(uint16_t, uint16_t, bool) {
    return ErrorCommandNotImplemented;
}

ErrorCodes_t MessageDispatcher::setSamplingRate(uint16_t, bool) {
    return ErrorCommandNotImplemented;
}

ErrorCodes_t MessageDispatcher::setOversamplingRatio(uint16_t, bool) {
    return ErrorCommandNotImplemented;
}

ErrorCodes_t MessageDispatcher::selectStimulusChannel(uint16_t, bool, bool) {
    return ErrorCommandNotImplemented;
}

ErrorCodes_t MessageDispatcher::digitalOffsetCompensation(uint16_t, bool, bool) {
    return ErrorCommandNotImplemented;
}

ErrorCodes_t MessageDispatcher::digitalOffsetCompensationAutostop(bool, bool) {
    return ErrorCommandNotImplemented;
}

ErrorCodes_t MessageDispatcher::setProtocolVoltage(uint16_t, Measurement_t, bool) {
    return ErrorCommandNotImplemented;
}

} // namespace vx4CommLib
