/*
 * Defines two boards that differ in their description but behave alike. Each constructor hands a
 * positional description to the shared Gen2 builder, and the methods then give the finished
 * dispatcher to shared helpers. Both classes derive directly from MessageDispatcher, so a method
 * changed in one must be changed in the other too. The current ranges, the protocol check and the
 * denoiser rule are defined once and used by both.
 */
#include "devices/onechannel/messagedispatcher_vurklightgen2.h"

#include "devices/common/protocolchecks.h"
#include "devices/common/sharedoverrides.h"
#include "devices/onechannel/onechannellayout.h"

namespace vx4CommLib {

using namespace onechannel;

namespace {

// The order pairs with the codes {0, 3} in both constructors: 200 pA sends 0 and 20 nA sends 3. A
// range added here needs a code in each of those lists.
const std::vector<CurrentRange_t> &lightRanges() {
    static const std::vector<CurrentRange_t> ranges = {{200.0, picoPrefix}, {20.0, nanoPrefix}};
    return ranges;
}

// voltageLimits500 goes with the 500.0 in both board descriptions, so they must change together.
const OneChannelCheck_t vurkLightCheck{voltageLimits500, OneChannelCatalog_t::Ramps, false};
constexpr DenoiserRule_t gen2Denoiser{DenoiserForm_t::RateOnly, 4};

} // namespace

// The two filter options carry their scale differently: 0.1 with the unit text kHz is 100 Hz,
// while 10 with the kilo prefix and Hz is 10 kHz.
MessageDispatcher_VurkLight_Gen2_KT03c_PCBV01::MessageDispatcher_VurkLight_Gen2_KT03c_PCBV01(std::string deviceId)
    : MessageDispatcher(std::move(deviceId)) {
    // The check range is ±511 mV; the messages quote 500.
    buildGen2Board(*this, {lightRanges(),
                           {0, 3},
                           500.0,
                           false,
                           {{0.1, noPrefixIndex, "kHz"}, {10.0, kiloPrefix, "Hz"}},
                           1,
                           0x04,
                           1.0,
                           millivoltRange(-511.0, 511.0, 0.0625),
                           "Ostrevin Vurk Light"});
}

ErrorCodes_t
MessageDispatcher_VurkLight_Gen2_KT03c_PCBV01::getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) {
    return voltageOffsetsFromRegisters(infoRegistersSnapshot(), *this, voltageOffsets);
}

void MessageDispatcher_VurkLight_Gen2_KT03c_PCBV01::initializeDevice() {
    initializeOneChannelDevice(*this);
}

bool MessageDispatcher_VurkLight_Gen2_KT03c_PCBV01::checkProtocolValidity(std::string &message) {
    return checkOneChannelProtocol(*this, vurkLightCheck, message);
}

void MessageDispatcher_VurkLight_Gen2_KT03c_PCBV01::setupRawDataFilter() {
    configureRawDataFilter(denoiserWindow(gen2Denoiser, *this));
}

MessageDispatcher_VurkLight_Gen2_KT03c_PCBULNV067::MessageDispatcher_VurkLight_Gen2_KT03c_PCBULNV067(
    std::string deviceId)
    : MessageDispatcher(std::move(deviceId)) {
    buildGen2Board(*this, {lightRanges(),
                           {0, 3},
                           500.0,
                           false,
                           {{10.0, noPrefixIndex, "Hz"}, {10.0, kiloPrefix, "Hz"}},
                           3,
                           0x0C,
                           0.0625,
                           millivoltRange(-500.0, 500.0, 0.0625),
                           "Ostrevin Vurk Light"});
}

// Raw offsets count in the step given to the builder, so a value of 16 is 1 mV on this board but
// 16 mV on the first one.
ErrorCodes_t
MessageDispatcher_VurkLight_Gen2_KT03c_PCBULNV067::getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) {
    return voltageOffsetsFromRegisters(infoRegistersSnapshot(), *this, voltageOffsets);
}

void MessageDispatcher_VurkLight_Gen2_KT03c_PCBULNV067::initializeDevice() {
    initializeOneChannelDevice(*this);
}

bool MessageDispatcher_VurkLight_Gen2_KT03c_PCBULNV067::checkProtocolValidity(std::string &message) {
    return checkOneChannelProtocol(*this, vurkLightCheck, message);
}

void MessageDispatcher_VurkLight_Gen2_KT03c_PCBULNV067::setupRawDataFilter() {
    configureRawDataFilter(denoiserWindow(gen2Denoiser, *this));
}

} // namespace vx4CommLib
