/*
 * Passes one board description to the shared KT03f builder and leaves the behaviour to shared
 * helpers that take the finished dispatcher. The second class adds only a constructor, so a change
 * to the first one reaches both.
 */
#include "devices/onechannel/messagedispatcher_vurkhclegacy.h"

#include "devices/common/protocolchecks.h"
#include "devices/common/sharedoverrides.h"
#include "devices/onechannel/onechannellayout.h"

namespace vx4CommLib {

MessageDispatcher_VurkHc_Kt03f_LegacyVexa3_V00::MessageDispatcher_VurkHc_Kt03f_LegacyVexa3_V00(std::string deviceId)
    : MessageDispatcherLegacyVexa3(std::move(deviceId)) {
    // Codes pair with the ranges by position: 2 µA sends 2, 20 µA sends 3 and 200 µA sends 7. One
    // limit of 1800 mV can serve in all four places because 11 magnitude bits reach 2047.
    onechannel::buildKt03fBoard(*this, {true,
                                        {{2.0, microPrefix}, {20.0, microPrefix}, {200.0, microPrefix}},
                                        {2, 3, 7},
                                        1800.0,
                                        1800.0,
                                        1800.0,
                                        1800.0,
                                        false});
}

void MessageDispatcher_VurkHc_Kt03f_LegacyVexa3_V00::initializeDevice() {
    initializeOneChannelDevice(*this);
}

bool MessageDispatcher_VurkHc_Kt03f_LegacyVexa3_V00::checkProtocolValidity(std::string &message) {
    return checkOneChannelProtocol(*this, {voltageLimits1800, OneChannelCatalog_t::Ramps, false}, message);
}

void MessageDispatcher_VurkHc_Kt03f_LegacyVexa3_V00::setupRawDataFilter() {
    configureRawDataFilter(denoiserWindow({DenoiserForm_t::RangeDependent, 2}, *this));
}

MessageDispatcher_VurkHc_Kt03c_LegacyVexa3_V00::MessageDispatcher_VurkHc_Kt03c_LegacyVexa3_V00(std::string deviceId)
    : MessageDispatcher_VurkHc_Kt03f_LegacyVexa3_V00(std::move(deviceId)) {}

} // namespace vx4CommLib
