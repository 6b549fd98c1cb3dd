/*
 * Sets up one Gen2 board from a positional description and routes the rest to shared helpers. The
 * voltage offset is decoded from the info registers on each call; the protocol check and the
 * denoiser window follow small rules passed along with the dispatcher.
 */
#include "devices/onechannel/messagedispatcher_vurkplusgen2.h"

#include "devices/common/protocolchecks.h"
#include "devices/common/sharedoverrides.h"
#include "devices/onechannel/onechannellayout.h"

namespace vx4CommLib {

using namespace onechannel;

// The range codes skip 1: the second range sends 2 and the fourth sends 7, so an option index is
// not itself a code. In steps of 0.0625 mV the check range runs from -32768 to 32752, which fits a
// signed 16-bit number.
MessageDispatcher_VurkPlus_Gen2_KT03c_PCBV01::MessageDispatcher_VurkPlus_Gen2_KT03c_PCBV01(std::string deviceId)
    : MessageDispatcher(std::move(deviceId)) {
    // The check range reaches the field's [-2048, 2047] mV; the messages quote 2000.
    buildGen2Board(*this, {decadeCurrentRanges(),
                           {0, 2, 3, 7},
                           2000.0,
                           true,
                           {{3.0, noPrefixIndex, "Hz"}, {180.0, kiloPrefix, "Hz"}},
                           1,
                           0x04,
                           0.0625,
                           millivoltRange(-2048.0, 2047.0, 0.0625),
                           "Ostrevin Vurk Plus"});
}

ErrorCodes_t
MessageDispatcher_VurkPlus_Gen2_KT03c_PCBV01::getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) {
    return voltageOffsetsFromRegisters(infoRegistersSnapshot(), *this, voltageOffsets);
}

void MessageDispatcher_VurkPlus_Gen2_KT03c_PCBV01::initializeDevice() {
    initializeOneChannelDevice(*this);
}

bool MessageDispatcher_VurkPlus_Gen2_KT03c_PCBV01::checkProtocolValidity(std::string &message) {
    return checkOneChannelProtocol(*this, {voltageLimits2000, OneChannelCatalog_t::Ramps, false}, message);
}

void MessageDispatcher_VurkPlus_Gen2_KT03c_PCBV01::setupRawDataFilter() {
    configureRawDataFilter(denoiserWindow({DenoiserForm_t::RateOnly, 4}, *this));
}

} // namespace vx4CommLib
