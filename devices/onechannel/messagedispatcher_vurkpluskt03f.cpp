/*
 * Defines the same board twice, once per frame format. Both constructors get their description
 * from one helper that varies only the frame flag, and both classes use one check and one denoiser
 * rule, so these values cannot drift apart. The base classes differ, so the short overrides are
 * repeated. Only the new-frame class decodes voltage offsets.
 */
#include "devices/onechannel/messagedispatcher_vurkpluskt03f.h"

#include "devices/common/protocolchecks.h"
#include "devices/common/sharedoverrides.h"
#include "devices/onechannel/onechannellayout.h"

namespace vx4CommLib {

namespace {

const OneChannelCheck_t vurkPlusCheck{voltageLimits2000, OneChannelCatalog_t::Ramps, false};
constexpr DenoiserRule_t kt03fDenoiser{DenoiserForm_t::RangeDependent, 3};

// 11 magnitude bits hold ±2047 mV, not the range's 2047.9375 mV.
onechannel::Kt03fBoard_t vurkPlusBoard(bool legacyFrame) {
    // 2047.9375 mV is 32767 steps of 0.0625 mV, so around the legacy zero code 0x8000 the codes
    // run from 1 to 65535 and fit 16 bits.
    return {legacyFrame, decadeCurrentRanges(), {0, 2, 3, 7}, 2047.9375, 2047.0, 2000.0, 2000.0, true};
}

} // namespace

MessageDispatcher_VurkPlus_KT03f_FWV03::MessageDispatcher_VurkPlus_KT03f_FWV03(std::string deviceId)
    : MessageDispatcher(std::move(deviceId)) {
    onechannel::buildKt03fBoard(*this, vurkPlusBoard(false));
    // Set after the builder, so nothing the builder writes can replace it. At this step a raw
    // offset of 16 reads as 1 mV.
    voltageOffsetLsb = millivolts(0.0625);
}

ErrorCodes_t MessageDispatcher_VurkPlus_KT03f_FWV03::getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) {
    return voltageOffsetsFromRegisters(infoRegistersSnapshot(), *this, voltageOffsets);
}

void MessageDispatcher_VurkPlus_KT03f_FWV03::initializeDevice() {
    initializeOneChannelDevice(*this);
}

bool MessageDispatcher_VurkPlus_KT03f_FWV03::checkProtocolValidity(std::string &message) {
    return checkOneChannelProtocol(*this, vurkPlusCheck, message);
}

void MessageDispatcher_VurkPlus_KT03f_FWV03::setupRawDataFilter() {
    configureRawDataFilter(denoiserWindow(kt03fDenoiser, *this));
}

MessageDispatcher_VurkPlus_Kt03f_LegacyVexa3_V00::MessageDispatcher_VurkPlus_Kt03f_LegacyVexa3_V00(std::string deviceId)
    : MessageDispatcherLegacyVexa3(std::move(deviceId)) {
    onechannel::buildKt03fBoard(*this, vurkPlusBoard(true));
}

void MessageDispatcher_VurkPlus_Kt03f_LegacyVexa3_V00::initializeDevice() {
    initializeOneChannelDevice(*this);
}

bool MessageDispatcher_VurkPlus_Kt03f_LegacyVexa3_V00::checkProtocolValidity(std::string &message) {
    return checkOneChannelProtocol(*this, vurkPlusCheck, message);
}

void MessageDispatcher_VurkPlus_Kt03f_LegacyVexa3_V00::setupRawDataFilter() {
    configureRawDataFilter(denoiserWindow(kt03fDenoiser, *this));
}

} // namespace vx4CommLib
