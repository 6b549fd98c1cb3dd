#include "devices/onechannel/messagedispatcher_vurkulngen2.h"

#include "devices/common/protocolchecks.h"
#include "devices/common/sharedoverrides.h"
#include "devices/onechannel/onechannellayout.h"

namespace vx4CommLib {

using namespace onechannel;

MessageDispatcher_VurkULN_Gen2_KT03c_PCBV06::MessageDispatcher_VurkULN_Gen2_KT03c_PCBV06(std::string deviceId)
    : MessageDispatcher(std::move(deviceId)) {
    buildGen2Board(*this, {decadeCurrentRanges(),
                           {0, 2, 3, 7},
                           700.0,
                           false,
                           {{10.0, noPrefixIndex, "Hz"}, {10.0, kiloPrefix, "Hz"}},
                           3,
                           0x0C,
                           0.0625,
                           millivoltRange(-700.0, 700.0, 0.0625),
                           "Ostrevin Vurk ULN"});
}

ErrorCodes_t
MessageDispatcher_VurkULN_Gen2_KT03c_PCBV06::getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) {
    return voltageOffsetsFromRegisters(infoRegistersSnapshot(), *this, voltageOffsets);
}

void MessageDispatcher_VurkULN_Gen2_KT03c_PCBV06::initializeDevice() {
    initializeOneChannelDevice(*this);
}

bool MessageDispatcher_VurkULN_Gen2_KT03c_PCBV06::checkProtocolValidity(std::string &message) {
    return checkOneChannelProtocol(*this, {voltageLimits700, OneChannelCatalog_t::Ramps, false}, message);
}

void MessageDispatcher_VurkULN_Gen2_KT03c_PCBV06::setupRawDataFilter() {
    configureRawDataFilter(denoiserWindow({DenoiserForm_t::RateOnly, 4}, *this));
}

} // namespace vx4CommLib
